#include "app_test.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QThread>

#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/hooks.h"
#include "support/volume_defaults.h"

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvane-app-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    if (made == nullptr)
        ADD_FAILURE() << "mkdtemp failed";
    else
        m_strPath = made;
}

TempFolder::~TempFolder()
{
    if (!m_strPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_strPath, ignored);
    }
}

std::string TempFolder::MakeFolder(const std::string& relative) const
{
    std::string path = Sub(relative);
    std::filesystem::create_directories(path);
    return path;
}

std::string TempFolder::MakeFile(const std::string& relative, size_t size) const
{
    std::string path = Sub(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i)
        out.put(static_cast<char>('A' + i % 26));
    return path;
}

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
