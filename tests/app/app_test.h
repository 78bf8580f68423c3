// Helpers of the application's tests: message boxes
// captured instead of shown, waiting while Qt runs its events, and finding a
// dialog's controls by their ids.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/framework.h"
#include "support/fixture_tree.h"

using testsupport::Repeat;
using testsupport::TempFolder;

struct CapturedBox {
    std::string text;
    std::string caption;
    int icon = 0;
};

// Captures every message box (answering OK) and every beep while it lives.
// onBox, when set, runs at the moment a box appears, on the thread that shows
// it, before the box counts as shown.
class BoxCapture {
public:
    BoxCapture();
    ~BoxCapture();

    std::vector<CapturedBox> Boxes() const;
    size_t Count() const;
    int Beeps() const;
    void Clear();
    std::function<void(const CapturedBox&)> onBox;

private:
    mutable std::mutex m_mutex;
    std::vector<CapturedBox> m_boxes;
    int m_nBeeps = 0;
};

// Runs Qt's events until condition holds; false when it still does not after
// a generous time (a hang guard, not a measurement).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(300));

// The control with the given id in a window.
template <class T>
T* Control(QWidget* window, int id)
{
    T* control = window->findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

// Puts g_volumeSettings and g_messageList back to their state at start-up.
void ResetGlobalState();

// UTF-8 text of n copies of a character.
std::string Repeat(const std::string& character, int n);

// True when an edit box shows its whole text: with the cursor at the end of
// the text, its first character still stands at the box's left edge.
bool ShowsWhole(QLineEdit* edit);
