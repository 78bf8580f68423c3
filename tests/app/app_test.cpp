#include "app_test.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QThread>

#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/hooks.h"
#include "support/volume_defaults.h"

BoxCapture::BoxCapture()
{
    SetMessageBoxHandler([this](const CString& text, const CString& caption, int icon, int) {
        CapturedBox box{text, caption, icon};
        if (onBox)
            onBox(box);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back(box);
        return int(IDOK);
    });
    SetBeepHandler([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nBeeps;
    });
}

BoxCapture::~BoxCapture()
{
    SetMessageBoxHandler(nullptr);
    SetBeepHandler(nullptr);
}

std::vector<CapturedBox> BoxCapture::Boxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

size_t BoxCapture::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes.size();
}

int BoxCapture::Beeps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBeeps;
}

void BoxCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxes.clear();
    m_nBeeps = 0;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void ResetGlobalState()
{
    g_messageList.TakeAll();
    ResetVolumeSettings(g_volumeSettings);
}

std::string Repeat(const std::string& character, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += character;
    return s;
}

bool ShowsWhole(QLineEdit* edit)
{
    edit->end(false);
    edit->grab();  // painting is what scrolls the text to the cursor
    const QRect contents = edit->contentsRect();
    const QPoint firstCharacter(contents.left() + edit->textMargins().left() + 3, contents.center().y());
    return edit->cursorPositionAt(firstCharacter) == 0;
}
