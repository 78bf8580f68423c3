#include "support/sector_sinks.h"

#include "core/message_list.h"
#include "platform/hooks.h"

namespace testsupport {

BOOL MemorySink::Callback(int kind, void* context, const uint8_t* buffer, uint32_t length)
{
    MemorySink* self = static_cast<MemorySink*>(context);
    ++self->m_nCalls;
    if (kind != SINK_DATA)
        ++self->m_nBadKind;
    if (length != SECTOR_SIZE)
        ++self->m_nBadLength;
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
