#include "support/sector_sinks.h"

#include "core/message_list.h"
#include "platform/hooks.h"

namespace testsupport {

BOOL MemorySink::Callback(int kind, void* context, const uint8_t* buffer, uint32_t length)
{
    MemorySink* self = static_cast<MemorySink*>(context);
    if (kind == SINK_RUN || kind == SINK_ZEROS) {
        // A stop may leave an announcement unused; the next one after it
        // never comes, since the writer stops for good.
        if (self->m_nRunLeft > 0 || self->m_nZerosLeft > 0 || length % SECTOR_SIZE != 0 || length == 0)
            ++self->m_nBadAnnouncement;
        if (kind == SINK_RUN) {
            ++self->m_nRuns;
            self->m_pRunNext = buffer;
            self->m_nRunLeft = length / SECTOR_SIZE;
        } else {
            ++self->m_nZeroRuns;
            self->m_nZeroSectors += length / SECTOR_SIZE;
            self->m_nZerosLeft = length / SECTOR_SIZE;
        }
        return TRUE;
    }
    ++self->m_nCalls;
    if (kind != SINK_DATA)
        ++self->m_nBadKind;
    if (length != SECTOR_SIZE)
        ++self->m_nBadLength;
    if (self->m_nRunLeft > 0) {
        if (buffer != self->m_pRunNext)
            ++self->m_nBadAnnouncement;
        self->m_pRunNext += length;
        --self->m_nRunLeft;
    } else if (self->m_nZerosLeft > 0) {
        if (std::string(reinterpret_cast<const char*>(buffer), length) != std::string(length, '\0'))
            ++self->m_nBadAnnouncement;
        --self->m_nZerosLeft;
    }
    if (self->m_nFailAt >= 0 && int64_t(self->Sectors()) >= self->m_nFailAt)
        return FALSE;
    self->m_image.append(reinterpret_cast<const char*>(buffer), length);
    return TRUE;
}

QuietMessages::QuietMessages()
{
    SetMessageBoxHandler([this](const CString& text, const CString&, int, int) {
        m_shown.push_back(text);
        return int(IDOK);
    });
    SetBeepHandler([] {});
    g_messageList.TakeAll();
}

QuietMessages::~QuietMessages()
{
    g_messageList.TakeAll();
    SetMessageBoxHandler(nullptr);
    SetBeepHandler(nullptr);
}

}  // namespace testsupport
