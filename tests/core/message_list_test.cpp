// The collector of user messages: texts of file errors, name lists, formats,
// and the one box that shows them all.
#include "core/message_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/string_table.h"

namespace {

// Feeds CMessageList through its add methods and checks both the stored messages and the three
// ways of emptying it: a box, one joined string, or lines for the terminal. The tests that must
// see or rule out a box put CapturedHooks in place first, which records boxes and beeps instead of
// showing them. Most expected texts are literal Japanese, so the tests depend on Japanese being
// the current text language. That language is shared state, and a test that changes it has to set
// it back.
struct ShownBox {
    CString text;
    CString caption;
    int icon;
    int buttons;
};

// Captures message boxes and beeps for the life of one test.
class CapturedHooks {
public:
    // Each setter hands back the handler it replaces, which is kept for the destructor. The new
    // handlers capture this, so the object must stay at its address while they are installed.
    CapturedHooks()
    {
        m_prevBox = SetMessageBoxHandler([this](const CString& text, const CString& caption, int icon, int buttons) {
            boxes.push_back({text, caption, icon, buttons});
            events.push_back("box");
            // Answers as if the user had pressed OK, so Show returns at once and no test waits for
            // input.
            return int(IDOK);
        });
        m_prevBeep = SetBeepHandler([this] { events.push_back("beep"); });
    }
    // Puts the earlier handlers back; otherwise the installed ones would point to a destroyed
    // object when a later test shows a box.
    ~CapturedHooks()
    {
        SetMessageBoxHandler(m_prevBox);
        SetBeepHandler(m_prevBeep);
    }
    std::vector<ShownBox> boxes;
    // Boxes and beeps share one sequence, because their order relative to each other is checked
    // too.
    std::vector<std::string> events;

private:
    MessageBoxHandler m_prevBox;
    BeepHandler m_prevBeep;
};

TEST(MessageList, FileErrorCauseTexts)
{
    struct Case {
        int cause;
        const char* text;
    } cases[] = {
        {0, "原因は不明です。"},
        {1, "原因は不明です。"},
        {2, "ファイルが見つかりません。"},
        {3, "パスが不正です。"},
        {4, "これ以上ファイルを開けません。"},
        {5, "アクセスが禁止されています。"},
        {6, "ハンドルが不正です。"},
        {7, "フォルダを使用中です。"},
        {8, "ディレクトリが満杯です。"},
        {9, "ファイルポインタの位置が不正です。"},
        {10, "ハードウェアのエラーです。"},
        {11, "ファイルを使用中です。"},
        {12, "既にロックされています。"},
        {13, "ディスクが満杯です。"},
        {15, "原因は不明です。"},
        {99, "原因は不明です。"},
        {-1, "原因は不明です。"},
    };
    // Codes outside the known range, such as 99 and -1, must fall back to the "unknown" text. The
    // table goes from 13 to 15; end of file, which adds no message, has a test of its own.
    for (const Case& c : cases) {
        CMessageList list;
        list.AddFileError(IDS_SOURCE_READ_FAILED, CFileException(c.cause, "/src/x.bin"));
        ASSERT_EQ(list.GetMessages().size(), 1u) << c.cause;
        // A file error is a single message of three parts joined by line breaks: the path, what
        // failed, and the cause.
        EXPECT_EQ(list.GetMessages()[0], CString("/src/x.bin\nファイルの読み取りに失敗しました。\n") + c.text)
            << c.cause;
        EXPECT_EQ(FileCauseText(c.cause), CString(c.text)) << c.cause;
    }
}

// A file error whose cause code says no more than "generic" is told by its
// errno: every errno the system knows has a text that says what happened,
// none of them "the cause is unknown".
TEST(MessageList, EveryErrnoHasACauseTextThatSaysWhatHappened)
{
    const CString unknown = LoadText(IDS_CAUSE_UNKNOWN);
    // Linux numbers its errors up to 133, with a few gaps; strerrorname_np returns null for the
    // gaps, and those are skipped.
    for (int err = 1; err < 134; ++err) {
        if (::strerrorname_np(err) == nullptr)
            continue;  // not an errno of this system
        // The errno travels beside the cause code, since several errnos can share one generic
        // cause and only the number still tells them apart.
        const CString text = FileCauseText(CFileException(FileCauseFromErrno(err), "/src/x.bin", err));
        EXPECT_FALSE(text.empty()) << err;
        EXPECT_NE(text, unknown) << ::strerrorname_np(err);
    }
    struct Case {
        int err;
        const char* text;
    } cases[] = {
        {EWOULDBLOCK, "ほかのプログラムがファイルを使用中（リースまたはロック）で、時間内に解放されませんでした。"},
        {EPIPE, "パイプの読み手が終了しました。"},
        {ENOMEM, "メモリが足りません。"},
        {EPROTO, "システムのエラーです（EPROTO: Protocol error）。"},  // one without a text of its own
        {ENOENT, "ファイルが見つかりません。"},  // the cause code's text where there is one
    };
    for (const Case& c : cases) {
        CMessageList list;
        list.AddFileError(IDS_SOURCE_READ_FAILED, CFileException(FileCauseFromErrno(c.err), "/src/x.bin", c.err));
        EXPECT_EQ(list.GetMessages(), CStringList{CString("/src/x.bin\nファイルの読み取りに失敗しました。\n") + c.text});
    }
}

TEST(MessageList, EndOfFileAddsNothing)
{
    CMessageList list;
    // An earlier message is put in first, so the check shows that end of file neither adds an
    // entry nor disturbs those already there.
    list.AddText("earlier");
    list.AddFileError(IDS_SOURCE_READ_FAILED, CFileException(FILE_ERR_END_OF_FILE, "/src/x.bin"));
    EXPECT_EQ(list.GetMessages(), CStringList{"earlier"});
    EXPECT_EQ(FileCauseText(FILE_ERR_END_OF_FILE), CString());
}

TEST(MessageList, ImageCreationDeniedIsThreeLines)
{
    CMessageList list;
    list.AddFileError(IDS_IMAGE_CREATE_FAILED, CFileException(FILE_ERR_ACCESS_DENIED, "/out/disc.iso"));
    ASSERT_TRUE(list.HasMessages());
    EXPECT_EQ(list.GetMessages()[0], CString("/out/disc.iso\nイメージファイルを開けませんでした。\nアクセスが禁止されています。"));
}

TEST(MessageList, AddNamesPutsEachNameOnItsLine)
{
    CMessageList list;
    list.AddNames(IDS_NAMES_TOO_LONG_64, CStringList{"x", "y"});
    ASSERT_EQ(list.GetMessages().size(), 1u);
    // All names go into one message, not one message each. The resource text has a line break of
    // its own, so two names make four lines.
    EXPECT_EQ(list.GetMessages()[0], CString("x\ny\n以上のファイル名が長すぎます。\nファイル名は64文字以内です。"));
    EXPECT_EQ(list.GetMessages()[0], CString("x\ny\n") + LoadText(IDS_NAMES_TOO_LONG_64));
}

// The name filter reaches every name and nothing else: the texts' own line
// breaks stay.
TEST(MessageList, NameFilterShowsNamesOnly)
{
    CMessageList list;
    // The brackets make the filter's reach visible: it must wrap each listed name, the format
    // argument and the path of the file error, but not the fixed texts around them.
    list.SetNameFilter([](const CString& name) { return "<" + name + ">"; });
    list.AddNames(IDS_NAMES_TOO_LONG_64, CStringList{"x", "y"});
    list.AddFormat(IDS_FOLDER_NOT_FOUND, "/src");
    list.AddFileError(IDS_SOURCE_READ_FAILED, CFileException(FILE_ERR_ACCESS_DENIED, "/src/x.bin"));
    list.Add(IDS_DONE);
    EXPECT_EQ(list.GetMessages(), (CStringList{"<x>\n<y>\n" + LoadText(IDS_NAMES_TOO_LONG_64), "</src>\nフォルダが見つかりません。",
                                               "</src/x.bin>\n" + LoadText(IDS_SOURCE_READ_FAILED) + "\n" + FileCauseText(FILE_ERR_ACCESS_DENIED),
                                               LoadText(IDS_DONE)}));
}

TEST(MessageList, AddFormatInsertsArgumentLiterally)
{
    // The argument may hold percent signs, as any path can. Were it read as a format, "%s%d%n"
    // would take arguments that were not passed, and "%n" would even write through one. An empty
    // argument still leaves its line break in front.
    struct Case {
        const char* arg;
        const char* text;
    } cases[] = {
        {"/home/u/src", "/home/u/src\nフォルダが見つかりません。"},
        {"/tmp/100%s%d%n", "/tmp/100%s%d%n\nフォルダが見つかりません。"},  // no directive read from the path
        {"", "\nフォルダが見つかりません。"},
    };
    for (const Case& c : cases) {
        CMessageList list;
        list.AddFormat(IDS_FOLDER_NOT_FOUND, c.arg);
        ASSERT_EQ(list.GetMessages().size(), 1u);
        EXPECT_EQ(list.GetMessages()[0], CString(c.text)) << c.arg;
    }
}

TEST(MessageList, AddKeepsResourceText)
{
    CMessageList list;
    list.Add(IDS_FAILED);
    // The leading line break belongs to the resource text and is kept here; only the terminal form
    // drops the empty line it makes.
    EXPECT_EQ(list.GetMessages(), CStringList{"\nイメージファイルの作成に失敗しました。"});
}

TEST(MessageList, ShowJoinsBeepsAndEmpties)
{
    CapturedHooks hooks;
    CMessageList list;
    EXPECT_FALSE(list.HasMessages());
    list.AddText("first");
    list.AddNames(IDS_NAMES_TOO_LONG_64, CStringList{"x"});
    EXPECT_TRUE(list.HasMessages());
    // Show returns the number of messages it showed, not of boxes: two messages here, joined by a
    // line break in one box.
    EXPECT_EQ(list.Show(), 2);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0].text, CString("first\nx\n") + LoadText(IDS_NAMES_TOO_LONG_64));
    EXPECT_EQ(hooks.boxes[0].caption, GetAppTitle());
    EXPECT_EQ(hooks.boxes[0].icon, MB_ICON_WARNING);
    EXPECT_EQ(hooks.boxes[0].buttons, MB_BUTTONS_OK);
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"beep", "box"}));
    EXPECT_FALSE(list.HasMessages());

    // With nothing collected Show does nothing, so the counts of boxes and events stay as the
    // first call left them.
    EXPECT_EQ(list.Show(), 0);
    EXPECT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.events.size(), 2u);
}

TEST(MessageList, ShowOfOneTextHasNoTrailingBreak)
{
    CapturedHooks hooks;
    CMessageList list;
    list.AddText("only");
    EXPECT_EQ(list.Show(), 1);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0].text, CString("only"));
}

TEST(MessageList, TakeAllJoinsAndEmptiesWithoutBox)
{
    // No box is expected; the hooks are there so that a box or beep would be recorded and fail the
    // last check.
    CapturedHooks hooks;
    CMessageList list;
    EXPECT_EQ(list.TakeAll(), CString());
    list.AddText("a");
    list.AddText("b");
    EXPECT_EQ(list.TakeAll(), CString("a\nb"));
    EXPECT_FALSE(list.HasMessages());
    EXPECT_TRUE(hooks.events.empty());
}

// The command line's form: one line per path, "PATH: text", the text's
// lines joined with ": " (each but the last without its full stop), empty
// lines left out, control characters of both parts escaped.
TEST(MessageList, LinesForTheTerminal)
{
    CMessageList list;
    list.AddFileError(IDS_IMAGE_CREATE_FAILED, CFileException(FILE_ERR_ACCESS_DENIED, "/out/disc.iso"));
    // The escape byte would start a terminal control sequence if printed raw. It must come out as
    // the visible characters \x1b.
    list.AddFormat(IDS_FOLDER_NOT_FOUND, "/src\x1b[2J");
    // Two names give two lines, each with the wording for a single name instead of the plural text
    // that the box shows. The line break inside the second name is escaped, so it cannot split the
    // output line.
    list.AddNames(IDS_NAMES_TOO_LONG_64, CStringList{"x", "two\nlines"});
    list.AddNames(99999, CStringList{"n"});  // no one-name form: the text's own lines
    // Traced through: "first." loses its full stop, the empty line goes, the tab becomes \t, and
    // the parts join as "first: second\tpart.". A text without a path gets no prefix.
    list.AddText("first.\n\nsecond\tpart.");
    list.Add(IDS_FAILED);
    // Six entries become seven lines, because the entry with two names is split.
    EXPECT_EQ(list.GetEntries().size(), 6u);
    EXPECT_EQ(list.TakeLines(), (CStringList{
                                    "/out/disc.iso: イメージファイルを開けませんでした: アクセスが禁止されています。",
                                    "/src\\x1b[2J: フォルダが見つかりません。",
                                    "x: ファイル名が64文字を超えています。",
                                    "two\\nlines: ファイル名が64文字を超えています。",
                                    "n: ",
                                    "first: second\\tpart.",
                                    "イメージファイルの作成に失敗しました。",
                                }));
    EXPECT_FALSE(list.HasMessages());

    SetTextLanguage(TEXT_ENGLISH);
    list.AddFileError(IDS_IMAGE_WRITE_FAILED, CFileException(FILE_ERR_DISK_FULL, "/dev/full"));
    list.AddNames(IDS_NAMES_TOO_LONG_127, CStringList{"long"});
    list.AddFormat(IDS_NOT_A_FOLDER, "a.txt");
    list.AddFormat(IDS_IMAGE_IS_A_FOLDER, "dir");
    EXPECT_EQ(list.TakeLines(), (CStringList{
                                    "/dev/full: Writing to the image file failed: The disk is full.",
                                    "long: The file name is longer than 127 characters.",
                                    "a.txt: This is not a folder.",
                                    "dir: This is a folder; give the name of the image file.",
                                }));
    // The switch would carry over to later tests that expect Japanese. The checks above are
    // EXPECT, not ASSERT, so this line is reached even when one of them fails.
    SetTextLanguage(TEXT_JAPANESE);
}

}  // namespace
