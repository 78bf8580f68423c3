#include "platform/hooks.h"
#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace {

TEST(Hooks, InstalledHandlersReceiveTheCallsAndCanBeRestored)
{
    struct Seen {
        CString text, caption;
        int icon = -1, buttons = -1, boxes = 0, beeps = 0;
    } seen;
    MessageBoxHandler previous = SetMessageBoxHandler([&](const CString& t, const CString& c, int icon, int buttons) {
        seen.text = t;
        seen.caption = c;
        seen.icon = icon;
        seen.buttons = buttons;
        ++seen.boxes;
        return int(IDNO);
    });
    BeepHandler previousBeep = SetBeepHandler([&] { ++seen.beeps; });

    EXPECT_EQ(ShowMessageBox("line 1\nline 2", "Title", MB_ICON_ERROR, MB_BUTTONS_YESNO), IDNO);
    EXPECT_EQ(seen.text, "line 1\nline 2");
    EXPECT_EQ(seen.caption, "Title");
    EXPECT_EQ(seen.icon, MB_ICON_ERROR);
    EXPECT_EQ(seen.buttons, MB_BUTTONS_YESNO);
    ShowMessageBox("warn", "T");
    EXPECT_EQ(seen.icon, MB_ICON_WARNING);
    EXPECT_EQ(seen.buttons, MB_BUTTONS_OK);
    Beep();
    Beep();
    EXPECT_EQ(seen.boxes, 2);
    EXPECT_EQ(seen.beeps, 2);

    // Restoring the defaults: they answer at once without anyone to ask.
    EXPECT_TRUE(bool(SetMessageBoxHandler(nullptr)));
    SetBeepHandler(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageBox("text", "caption"), IDOK);
    EXPECT_EQ(ShowMessageBox("text", "caption", MB_ICON_QUESTION, MB_BUTTONS_YESNO), IDYES);
    Beep();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("text"), std::string::npos);
    EXPECT_EQ(seen.boxes, 2);
    EXPECT_EQ(seen.beeps, 2);
    SetMessageBoxHandler(previous);
    SetBeepHandler(previousBeep);
}

TEST(Hooks, AppTitle)
{
    const CString old = GetAppTitle();
    EXPECT_FALSE(old.empty());
    SetAppTitle("イメージ作成");
    EXPECT_EQ(GetAppTitle(), "イメージ作成");
    SetAppTitle(old);
}

TEST(Module, PathOfTheRunningExecutable)
{
    const CString path = GetModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "test_platform");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
