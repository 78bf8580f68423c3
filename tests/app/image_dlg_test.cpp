// The main dialog driven through its controls: the size line, the label a
// folder gives, button 1's checks, the kind change, and whole builds with
// their progress display, stop and end box.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QUrl>

#include "app/dialogs/image_dlg.h"
#include "app/dialogs/volume_info_dlg.h"
#include "app/shared/image_choices.h"
#include "app/gui/image_dlg_window.h"
#include "app/gui/qt_dialog.h"
#include "app_test.h"
#include "writer/image_builder.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/file.h"
#include "platform/hooks.h"
#include "platform/string_table.h"

namespace {

const char DONE_TEXT[] = "イメージの作成が終了しました。";
const char STOPPED_TEXT[] = "中止します。";
const char FAILED_TAIL[] = "イメージファイルの作成に失敗しました。";

std::string Text(QWidget* window, int id)
{
    QWidget* w = window->findChild<QWidget*>(QString::number(id));
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text().toStdString();
    if (auto* button = qobject_cast<QPushButton*>(w))
        return button->text().toStdString();
    ADD_FAILURE() << "no text control " << id;
    return std::string();
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The size line the dialog should show for a folder and kind, from a plan of
// the test's own.
std::string ExpectedSizeLine(const std::string& folder, int kind)
{
    CImageBuilder builder;
    if (!builder.Plan(folder, kind)) {
        ADD_FAILURE() << "plan of " << folder;
        return std::string();
    }
    std::string line = "作成されるイメージファイルの大きさ : " + FormatWithSeparators(builder.m_nTotalSectors) +
                       " Sectors  " + FormatWithSeparators(builder.GetImageBytes()) + " BYTE（" +
                       MediaFitText(builder.m_nTotalSectors) + "）";
    g_messageList.TakeAll();
    return line;
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Holds the build still after its first written sector until the test lets
// it go, so the test can act while a run is surely in progress.
class CPausingImageDlg : public CImageDlg {
public:
    using CImageDlg::CImageDlg;

    BOOL OnJobProgress(uint32_t bytes) override
    {
        if (bytes > 0 && m_bPauseArmed.exchange(false)) {
            m_bPaused = true;
            while (!m_bReleased)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return CImageDlg::OnJobProgress(bytes);
    }

    std::atomic<bool> m_bPauseArmed{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bReleased{false};
};

// What the dialog showed at the moment an end box appeared.
struct DialogAtBox {
    std::string counter;
    std::string percent;
    std::string exitCaption;
    bool bStartEnabled = true;
    bool bMenuEnabled = true;
};

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobalState(); }

    void TearDown() override
    {
        if (m_pPausing)
            m_pPausing->m_bReleased = true;
        if (m_pWindow && m_pDlg->IsRunning())
            WaitUntil([&] { return !m_pDlg->IsRunning(); });
        m_pWindow.reset();
        m_pDlg.reset();
        SetFileChooserHook(nullptr);
        ResetGlobalState();
    }

    void Open(bool pausing = false)
    {
        m_pWindow.reset();  // the window waits on its dialog as it goes
        if (pausing) {
            m_pPausing = new CPausingImageDlg(m_documents.Path());
            m_pDlg.reset(m_pPausing);
        } else {
            m_pDlg = std::make_unique<CImageDlg>(m_documents.Path());
        }
        m_pWindow = std::make_unique<CImageDlgWindow>(m_pDlg.get());
        m_pWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    }

    QWidget* W() const { return m_pWindow.get(); }

    // Drops mime on a control as a drag from another program does; true
    // when the control took the drop.
    bool DropOn(QWidget* target, const QMimeData& mime)
    {
        QPoint pos = target->rect().center();
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    void Drop(const std::string& path)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QPoint pos = W()->rect().center();
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(W(), &enter);
        QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(W(), &drop);
    }

    void Click(int id) { QTest::mouseClick(Control<QPushButton>(W(), id), Qt::LeftButton); }

    void SetEdit(int id, const std::string& text) { Control<QLineEdit>(W(), id)->setText(QString::fromStdString(text)); }

    // Picks a kind in the list as a user does, with the keyboard.
    void ChooseKind(int kind)
    {
        auto* combo = Control<QComboBox>(W(), IDC_KIND);
        while (combo->currentIndex() < kind)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > kind)
            QTest::keyClick(combo, Qt::Key_Up);
    }

    // Records the dialog's look whenever a box appears.
    void WatchBoxes()
    {
        m_boxes.onBox = [this](const CapturedBox&) {
            DialogAtBox seen;
            seen.counter = Text(W(), IDC_COUNTER);
            seen.percent = Text(W(), IDC_PERCENT);
            seen.exitCaption = Text(W(), IDC_EXIT);
            seen.bStartEnabled = Control<QPushButton>(W(), IDC_START)->isEnabled();
            seen.bMenuEnabled = W()->findChild<QAction*>(QString::number(ID_VOLUME_INFO))->isEnabled() &&
                                !W()->findChildren<QMenuBar*>().isEmpty() &&
                                W()->findChildren<QMenuBar*>().first()->actions().first()->isEnabled();
            m_atBoxes.push_back(seen);
        };
    }

    // Waits until the run has ended and its box was shown.
    void WaitForRunEnd(size_t boxes = 1)
    {
        ASSERT_TRUE(WaitUntil([&] { return !m_pDlg->IsRunning() && m_boxes.Count() >= boxes; }));
    }

    // A small source folder: two files, a sub-folder, a Japanese name.
    std::string MakeSource(const std::string& name)
    {
        std::string root = m_temp.Folder(name);
        m_temp.PatternFile(name + "/a.txt", 5000);
        m_temp.PatternFile(name + "/sub/b.bin", 70000);
        m_temp.PatternFile(name + "/日本語のファイル.txt", 10);
        return root;
    }

    TempFolder m_temp;
    TempFolder m_documents;
    BoxCapture m_boxes;
    std::vector<DialogAtBox> m_atBoxes;
    std::unique_ptr<CImageDlg> m_pDlg;
    CPausingImageDlg* m_pPausing = nullptr;
    std::unique_ptr<CImageDlgWindow> m_pWindow;
};

}  // namespace

TEST_F(MainDialogTest, OpensWithTheControlsOfTheTemplate)
{
    Open();
    EXPECT_EQ(W()->windowTitle().toStdString(), "Zorvane");
    EXPECT_EQ(Text(W(), IDC_FOLDER), m_documents.Path());
    EXPECT_EQ(Text(W(), IDC_IMAGE_PATH), m_documents.Path());
    EXPECT_EQ(Text(W(), IDC_STATUS), "");
    EXPECT_EQ(Text(W(), IDC_COUNTER), "");
    EXPECT_EQ(Text(W(), IDC_PERCENT), "");
    EXPECT_EQ(Text(W(), IDC_START), "作成開始(&E)");
    EXPECT_EQ(Text(W(), IDC_EXIT), "終了(&X)");
    EXPECT_EQ(Text(W(), IDC_BROWSE_FOLDER), "...");
    EXPECT_EQ(Text(W(), IDC_BROWSE_IMAGE), "...");
    auto* combo = Control<QComboBox>(W(), IDC_KIND);
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(0).toStdString(), "Joliet  (CD-ROM)");
    EXPECT_EQ(combo->itemText(1).toStdString(), "UDF Bridge  (DVD-ROM)");
    EXPECT_EQ(combo->itemText(2).toStdString(), "UDF");
    EXPECT_EQ(combo->itemText(3).toStdString(), "UDF 2.50  (BD-ROM)");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(Control<QDateEdit>(W(), IDC_DATE)->date(), QDate::currentDate());
    EXPECT_NE(Control<QWidget>(W(), IDC_PROGRESS), nullptr);
    EXPECT_GT(m_pDlg->m_nBarRange, 0);
    for (int id : {ID_APP_EXIT, ID_VOLUME_INFO, ID_APP_ABOUT})
        EXPECT_NE(W()->findChild<QAction*>(QString::number(id)), nullptr) << id;
    EXPECT_EQ(W()->findChild<QAction*>(QString::number(ID_VOLUME_INFO))->text().toStdString(), "ボリューム情報(&V)...");
    EXPECT_TRUE(W()->acceptDrops());
}

TEST_F(MainDialogTest, DroppedFolderShowsItsSizeLine)
{
    std::string source = MakeSource("Photos.2004");
    Open();
    Drop(source);
    EXPECT_EQ(Text(W(), IDC_FOLDER), source);
    EXPECT_EQ(Text(W(), IDC_VOLUME_LABEL), "Photos");
    EXPECT_EQ(Text(W(), IDC_STATUS), ExpectedSizeLine(source, FS_JOLIET));
    EXPECT_TRUE(m_pDlg->m_bSized);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(MainDialogTest, BrowsedFolderGivesLabelFromItsFirst15Characters)
{
    std::string source = MakeSource("ABCDEFGHIJKLMNOPQRST");
    Open();
    std::string preselected;
    SetFileChooserHook([&](int command, CString& path) {
        EXPECT_EQ(command, IDC_BROWSE_FOLDER);
        preselected = path;
        path = source;
        return TRUE;
    });
    Click(IDC_BROWSE_FOLDER);
    EXPECT_EQ(preselected, m_documents.Path());
    EXPECT_EQ(Text(W(), IDC_FOLDER), source);
    EXPECT_EQ(Text(W(), IDC_VOLUME_LABEL), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(Text(W(), IDC_STATUS), ExpectedSizeLine(source, FS_JOLIET));
}

TEST_F(MainDialogTest, BrowsedImageNameIsShown)
{
    Open();
    SetFileChooserHook([&](int command, CString& path) {
        EXPECT_EQ(command, IDC_BROWSE_IMAGE);
        path = m_temp / "chosen.iso";
        return TRUE;
    });
    Click(IDC_BROWSE_IMAGE);
    EXPECT_EQ(Text(W(), IDC_IMAGE_PATH), m_temp / "chosen.iso");
}

// The label box takes 30 bytes as a double-byte code page counts them: 15
// kanji, 30 ASCII characters or half-width katakana.
TEST_F(MainDialogTest, LabelTypingStopsAtThirtyDoubleByteBytes)
{
    Open();
    auto* edit = Control<QLineEdit>(W(), IDC_VOLUME_LABEL);
    struct Case {
        std::string typed;
        std::string kept;
    } cases[] = {
        {Repeat("写", 20), Repeat("写", 15)},
        {Repeat("a", 40), Repeat("a", 30)},
        {Repeat("ｱ", 40), Repeat("ｱ", 30)},
        {Repeat("写", 14) + "abc", Repeat("写", 14) + "ab"},
    };
    for (const Case& c : cases) {
        SetEdit(IDC_VOLUME_LABEL, "");
        for (QChar ch : QString::fromUtf8(c.typed.c_str())) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
        }
        EXPECT_EQ(edit->text().toStdString(), c.kept);
    }
}

// The longest label that can be typed stands whole in the box, nothing of
// it scrolled out of sight, in either language.
TEST_F(MainDialogTest, LongestLabelStandsWholeInTheBox)
{
    for (TextLanguage language : {TEXT_JAPANESE, TEXT_ENGLISH}) {
        SetTextLanguage(language);
        Open();
        auto* edit = Control<QLineEdit>(W(), IDC_VOLUME_LABEL);
        for (const std::string& label : {Repeat("写", 15), Repeat("X", 30)}) {
            SetEdit(IDC_VOLUME_LABEL, label);
            EXPECT_TRUE(ShowsWhole(edit)) << label << " in language " << language;
        }
    }
    SetTextLanguage(TEXT_JAPANESE);
}

TEST_F(MainDialogTest, SixteenCharacterLabelIsRefusedAndNothingStarts)
{
    std::string source = MakeSource("src");
    Open();
    Drop(source);
    SetEdit(IDC_IMAGE_PATH, m_temp / "out.iso");
    SetEdit(IDC_VOLUME_LABEL, "ABCDEFGHIJKLMNOP");
    Click(IDC_START);
    std::vector<CapturedBox> boxes = m_boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "15 文字以内で入力してください。");
    EXPECT_EQ(boxes[0].icon, MB_ICON_WARNING);
    EXPECT_FALSE(m_pDlg->IsRunning());
    QTest::qWait(0);
    EXPECT_FALSE(std::filesystem::exists(m_temp / "out.iso"));
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(W(), IDC_VOLUME_LABEL));

    // Fifteen double-byte characters pass.
    m_boxes.Clear();
    SetEdit(IDC_VOLUME_LABEL, Repeat("写", 15));
    Click(IDC_START);
    WaitForRunEnd();
    EXPECT_EQ(m_boxes.Boxes()[0].text, DONE_TEXT);
}

TEST_F(MainDialogTest, ButtonOneWithAMissingFolderDoesNothing)
{
    Open();
    SetEdit(IDC_FOLDER, m_temp / "absent");
    SetEdit(IDC_IMAGE_PATH, m_temp / "out.iso");
    Click(IDC_START);
    EXPECT_FALSE(m_pDlg->IsRunning());
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_temp / "out.iso"));
}

TEST_F(MainDialogTest, KindChangeSizesAgainOnlyAfterAFolderWasSized)
{
    std::string source = MakeSource("src");
    m_temp.PatternFile("src/big.bin", 3 * 1024 * 1024);
    Open();
    ChooseKind(FS_UDF_BRIDGE);
    EXPECT_EQ(Text(W(), IDC_STATUS), "");
    EXPECT_FALSE(m_pDlg->m_bSized);
    ChooseKind(FS_JOLIET);

    Drop(source);
    EXPECT_EQ(Text(W(), IDC_STATUS), ExpectedSizeLine(source, FS_JOLIET));
    for (int kind : {FS_UDF_BRIDGE, FS_UDF, FS_UDF250, FS_JOLIET}) {
        ChooseKind(kind);
        EXPECT_EQ(Text(W(), IDC_STATUS), ExpectedSizeLine(source, kind)) << kind;
    }
    EXPECT_NE(ExpectedSizeLine(source, FS_UDF_BRIDGE), ExpectedSizeLine(source, FS_JOLIET));
}

// A name the build refuses (over 64 Joliet units) fails the size line of the
// kinds with Joliet, with the build's own refusal kept for the next run's
// box, instead of a size that Create then refuses; UDF alone sizes it.
TEST_F(MainDialogTest, SizeLineRefusesWhatTheBuildRefuses)
{
    std::string source = MakeSource("src");
    m_temp.PatternFile("src/" + std::string(70, 'n') + ".txt", 100);
    Open();
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        SCOPED_TRACE(kind);
        g_messageList.TakeAll();
        ChooseKind(kind);
        Drop(source);  // a folder whose size failed is not sized again by a kind change
        const std::string shown = Text(W(), IDC_STATUS);
        const std::string kept = g_messageList.TakeAll();
        CImageBuilder build;
        ASSERT_TRUE(build.Plan(source, kind));
        if (build.CheckNames() == 0) {
            g_messageList.TakeAll();
            EXPECT_EQ(shown, ExpectedSizeLine(source, kind));
            EXPECT_EQ(kept, "");
            continue;
        }
        EXPECT_EQ(shown, LoadText(IDS_SIZE_FAILED));
        EXPECT_EQ(kept, g_messageList.TakeAll());
        EXPECT_NE(kept.find(std::string(70, 'n')), std::string::npos) << kept;
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(MainDialogTest, DroppingKeepsWhatWasChosenInTheOtherControls)
{
    // Before any folder was sized a kind change computes nothing; a drop
    // then sizes the folder for the kind shown, not for the one last stored.
    std::string source = MakeSource("src");
    Open();
    ChooseKind(FS_UDF);
    SetEdit(IDC_IMAGE_PATH, m_temp / "typed.iso");
    Drop(source);
    EXPECT_EQ(Control<QComboBox>(W(), IDC_KIND)->currentIndex(), FS_UDF);
    EXPECT_EQ(Text(W(), IDC_IMAGE_PATH), m_temp / "typed.iso");
    EXPECT_EQ(Text(W(), IDC_STATUS), ExpectedSizeLine(source, FS_UDF));
}

TEST_F(MainDialogTest, FullBuildOfEachKindEndsWithTheDoneBox)
{
    std::string source = MakeSource("src");
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF, FS_UDF250}) {
        SCOPED_TRACE(kind);
        m_boxes.Clear();
        m_atBoxes.clear();
        Open();
        WatchBoxes();
        Drop(source);
        ChooseKind(kind);
        // No extension: ".iso" is appended and the missing folder created.
        std::string typed = m_temp / ("out" + std::to_string(kind) + ".old/disc");
        SetEdit(IDC_IMAGE_PATH, typed);
        Click(IDC_START);
        WaitForRunEnd();

        std::vector<CapturedBox> boxes = m_boxes.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, DONE_TEXT);
        EXPECT_EQ(boxes[0].icon, MB_ICON_NONE);
        EXPECT_GE(m_boxes.Beeps(), 1);

        std::string image = typed + ".iso";
        uint64_t size = FileSize(image);
        ASSERT_GT(size, 0u) << image;
        EXPECT_EQ(size % 2048, 0u);
        ASSERT_EQ(m_atBoxes.size(), 1u);
        // While the box is up the dialog keeps its running look, with the
        // final count in the counter.
        std::string total = FormatWithSeparators(size);
        EXPECT_EQ(m_atBoxes[0].counter, total + " / " + total + " byte");
        EXPECT_EQ(m_atBoxes[0].percent, "100%");
        EXPECT_EQ(m_atBoxes[0].exitCaption, "中止");
        EXPECT_FALSE(m_atBoxes[0].bStartEnabled);
        EXPECT_FALSE(m_atBoxes[0].bMenuEnabled);

        // Idle again: counter, percentage and bar cleared, the size shown.
        EXPECT_EQ(Text(W(), IDC_COUNTER), "");
        EXPECT_EQ(Text(W(), IDC_PERCENT), "");
        EXPECT_EQ(Text(W(), IDC_EXIT), "終了");
        EXPECT_EQ(Text(W(), IDC_IMAGE_PATH), typed);  // the box keeps what was typed
        EXPECT_EQ(Text(W(), IDC_STATUS), ExpectedSizeLine(source, kind));
        QTest::qWait(0);
        EXPECT_EQ(Control<QProgressBar>(W(), IDC_PROGRESS)->value(), 0);
        EXPECT_TRUE(Control<QPushButton>(W(), IDC_START)->isEnabled());
        EXPECT_TRUE(W()->findChild<QAction*>(QString::number(ID_VOLUME_INFO))->isEnabled());
        EXPECT_TRUE(W()->isVisible());
        m_pWindow.reset();
        m_pDlg.reset();
    }
}

// An image written into its own source folder is left out of the size line
// as the build leaves it out of the image: after the run, and when the
// folder is chosen again, the line gives the size of the image file.
TEST_F(MainDialogTest, SizeLineLeavesOutTheImageInsideTheSource)
{
    std::string source = MakeSource("src");
    Open();
    WatchBoxes();
    Drop(source);
    const std::string image = source + "/self.iso";
    SetEdit(IDC_IMAGE_PATH, image);
    Click(IDC_START);
    WaitForRunEnd();
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, DONE_TEXT);
    const uint64_t size = FileSize(image);
    ASSERT_GT(size, 0u);
    const std::string expected = " " + FormatWithSeparators(size / 2048) + " Sectors  " + FormatWithSeparators(size) +
                                 " BYTE（" + MediaFitText(size / 2048) + "）";
    EXPECT_TRUE(EndsWith(Text(W(), IDC_STATUS), expected)) << Text(W(), IDC_STATUS);
    Drop(source);
    EXPECT_TRUE(EndsWith(Text(W(), IDC_STATUS), expected)) << Text(W(), IDC_STATUS);
}

TEST_F(MainDialogTest, StopMidRunThenASecondRunCompletes)
{
    std::string source = MakeSource("src");
    m_temp.PatternFile("src/big.bin", 2 * 1024 * 1024);
    std::string other = MakeSource("other");
    Open(/*pausing=*/true);
    Drop(source);
    SetEdit(IDC_IMAGE_PATH, m_temp / "out.iso");
    m_pPausing->m_bPauseArmed = true;
    Click(IDC_START);
    ASSERT_TRUE(WaitUntil([&] { return m_pPausing->m_bPaused.load(); }));

    // While running: the look, and the inputs that must not act.
    EXPECT_TRUE(m_pDlg->IsRunning());
    EXPECT_EQ(Text(W(), IDC_STATUS), "イメージファイルを作成しています...");
    EXPECT_EQ(Text(W(), IDC_EXIT), "中止");
    for (int id : {IDC_START, IDC_IMAGE_PATH, IDC_FOLDER, IDC_VOLUME_LABEL, IDC_KIND, IDC_DATE, IDC_TIME})
        EXPECT_FALSE(Control<QWidget>(W(), id)->isEnabled()) << id;
    EXPECT_TRUE(Control<QWidget>(W(), IDC_BROWSE_FOLDER)->isEnabled());
    bool chooserCalled = false;
    SetFileChooserHook([&](int, CString&) {
        chooserCalled = true;
        return FALSE;
    });
    Click(IDC_BROWSE_FOLDER);
    Click(IDC_BROWSE_IMAGE);
    Drop(other);
    EXPECT_FALSE(chooserCalled);
    EXPECT_EQ(m_pDlg->m_strFolder, source);

    // Button 2 only asks the run to stop; the dialog stays.
    Click(IDC_EXIT);
    W()->close();  // so does the close box
    EXPECT_TRUE(W()->isVisible());
    m_pPausing->m_bReleased = true;
    WaitForRunEnd();
    std::vector<CapturedBox> boxes = m_boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // No image was there before, and none (nor a partial file) is left.
    EXPECT_EQ(boxes[0].text, std::string(STOPPED_TEXT) + "\n" + LoadText(IDS_NO_IMAGE_LEFT));
    EXPECT_TRUE(W()->isVisible());
    EXPECT_FALSE(std::filesystem::exists(m_temp / "out.iso"));
    EXPECT_FALSE(std::filesystem::exists(m_temp / "out.iso.zorvane-partial"));

    // The second run is not stopped by the first one's request.
    m_boxes.Clear();
    Click(IDC_START);
    WaitForRunEnd();
    boxes = m_boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, DONE_TEXT);
    EXPECT_GT(FileSize(m_temp / "out.iso"), 2u * 1024 * 1024);

    // Idle, button 2 closes the dialog.
    Click(IDC_EXIT);
    EXPECT_FALSE(W()->isVisible());
    EXPECT_EQ(m_pWindow->result(), DIALOG_CANCEL);
}

TEST_F(MainDialogTest, FailedRunShowsOneBoxEndingWithTheFailure)
{
    std::string source = MakeSource("src");
    // The image path is a folder: the image file cannot be created.
    std::string blocked = m_temp.Folder("taken.iso");
    Open();
    Drop(source);
    SetEdit(IDC_IMAGE_PATH, blocked);
    Click(IDC_START);
    WaitForRunEnd();
    std::vector<CapturedBox> boxes = m_boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(EndsWith(boxes[0].text, FAILED_TAIL)) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find(DONE_TEXT), std::string::npos);
    EXPECT_NE(boxes[0].text.find(blocked), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].icon, MB_ICON_WARNING);
    EXPECT_FALSE(g_messageList.HasMessages());
    EXPECT_EQ(Text(W(), IDC_EXIT), "終了");
}

TEST_F(MainDialogTest, EscapeAndTheExitCommandCloseAnIdleDialog)
{
    Open();
    W()->findChild<QAction*>(QString::number(ID_APP_EXIT))->trigger();
    EXPECT_FALSE(W()->isVisible());
    m_pWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W()));
    QTest::keyClick(W(), Qt::Key_Escape);
    EXPECT_FALSE(W()->isVisible());
}

namespace {

// Acts on the volume information dialog once it runs modally.
void WhenVolumeInfoOpens(const std::function<void(QDialog*)>& action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QStringLiteral("130"))
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start(10);
}

void SetRow(QDialog* dialog, int firstId, const std::vector<int>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        Control<QLineEdit>(dialog, firstId + static_cast<int>(i))->setText(QString::number(values[i]));
}

std::vector<std::string> Row(QDialog* dialog, int firstId)
{
    std::vector<std::string> row;
    for (int i = 0; i < DATE_ROW_BOXES; ++i)
        row.push_back(Control<QLineEdit>(dialog, firstId + i)->text().toStdString());
    return row;
}

}  // namespace

TEST_F(MainDialogTest, VolumeInfoCreationDateReachesTheDateAndTimeFields)
{
    std::string source = MakeSource("src");
    Open();
    Drop(source);
    QDate date = Control<QDateEdit>(W(), IDC_DATE)->date();
    QTime time = Control<QTimeEdit>(W(), IDC_TIME)->time();
    QAction* volumeInfo = W()->findChild<QAction*>(QString::number(ID_VOLUME_INFO));

    // The creation row opens with the dialog's date and time; a row of zeros
    // stored with OK leaves the fields as they are.
    std::vector<std::string> opened;
    WhenVolumeInfoOpens([&](QDialog* dialog) {
        opened = Row(dialog, IDC_CREATION_YEAR);
        SetRow(dialog, IDC_CREATION_YEAR, {0, 0, 0, 0, 0, 0});
        QTest::mouseClick(Control<QPushButton>(dialog, IDC_BUTTON_OK), Qt::LeftButton);
    });
    volumeInfo->trigger();
    std::vector<std::string> expected = {std::to_string(date.year()), std::to_string(date.month()),
                                         std::to_string(date.day()),  std::to_string(time.hour()),
                                         std::to_string(time.minute()), std::to_string(time.second())};
    EXPECT_EQ(opened, expected);
    EXPECT_TRUE(IsDateUnset(&g_volumeSettings.m_creationTime));
    EXPECT_EQ(Control<QDateEdit>(W(), IDC_DATE)->date(), date);
    EXPECT_EQ(Control<QTimeEdit>(W(), IDC_TIME)->time(), time);

    // A given date replaces them.
    WhenVolumeInfoOpens([&](QDialog* dialog) {
        SetRow(dialog, IDC_CREATION_YEAR, {2001, 2, 3, 4, 5, 6});
        QTest::mouseClick(Control<QPushButton>(dialog, IDC_BUTTON_OK), Qt::LeftButton);
    });
    volumeInfo->trigger();
    EXPECT_EQ(Control<QDateEdit>(W(), IDC_DATE)->date(), QDate(2001, 2, 3));
    EXPECT_EQ(Control<QTimeEdit>(W(), IDC_TIME)->time(), QTime(4, 5, 6));

    // Cancel changes nothing.
    WhenVolumeInfoOpens([&](QDialog* dialog) {
        SetRow(dialog, IDC_CREATION_YEAR, {2010, 10, 10, 10, 10, 10});
        QTest::mouseClick(Control<QPushButton>(dialog, IDC_BUTTON_CANCEL), Qt::LeftButton);
    });
    volumeInfo->trigger();
    EXPECT_EQ(Control<QDateEdit>(W(), IDC_DATE)->date(), QDate(2001, 2, 3));
    EXPECT_EQ(g_volumeSettings.m_creationTime.wYear, 2001);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// The volume information dialog knows the kind chosen: Rock Ridge's box is
// disabled for the kinds without an ISO 9660 hierarchy, its state kept.
TEST_F(MainDialogTest, VolumeInfoRockRidgeBoxFollowsTheKind)
{
    const uint16_t saved = g_volumeSettings.m_nRockRidge;
    g_volumeSettings.m_nRockRidge = ROCK_RIDGE_AS_FOUND;
    Open();
    QAction* volumeInfo = W()->findChild<QAction*>(QString::number(ID_VOLUME_INFO));
    for (int kind : {FS_UDF, FS_UDF250, FS_UDF_BRIDGE, FS_JOLIET}) {
        SCOPED_TRACE(kind);
        ChooseKind(kind);
        bool enabled = false, checked = false;
        WhenVolumeInfoOpens([&](QDialog* dialog) {
            auto* box = Control<QCheckBox>(dialog, IDC_ROCK_RIDGE);
            enabled = box->isEnabled();
            checked = box->isChecked();
            QTest::mouseClick(Control<QPushButton>(dialog, IDC_BUTTON_OK), Qt::LeftButton);
        });
        volumeInfo->trigger();
        EXPECT_EQ(enabled, kind == FS_JOLIET || kind == FS_UDF_BRIDGE);
        EXPECT_TRUE(checked);
        EXPECT_EQ(g_volumeSettings.m_nRockRidge, ROCK_RIDGE_AS_FOUND);
    }
    g_volumeSettings.m_nRockRidge = saved;
}

TEST_F(MainDialogTest, DropsOnThePathBoxesSetLocalPathsAndRefuseTheRest)
{
    std::string source = MakeSource("Photos.2004");
    std::string file = m_temp.PatternFile("old.iso", 10);
    std::string folder = m_temp.Folder("out");
    Open();
    auto* folderBox = Control<QLineEdit>(W(), IDC_FOLDER);
    auto* imageBox = Control<QLineEdit>(W(), IDC_IMAGE_PATH);
    auto localDrop = [&](QWidget* box, const std::string& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        return DropOn(box, mime);
    };

    // The folder box: the folder, its label and size line, never a URL.
    EXPECT_TRUE(localDrop(folderBox, source));
    EXPECT_EQ(Text(W(), IDC_FOLDER), source);
    EXPECT_EQ(Text(W(), IDC_VOLUME_LABEL), "Photos");
    EXPECT_EQ(Text(W(), IDC_STATUS), ExpectedSizeLine(source, FS_JOLIET));

    // The image box: a file is the image; a folder takes the box's file
    // name (image.iso when it held a folder).
    EXPECT_TRUE(localDrop(imageBox, folder));
    EXPECT_EQ(Text(W(), IDC_IMAGE_PATH), folder + "/image.iso");
    SetEdit(IDC_IMAGE_PATH, "/elsewhere/photos.iso");
    EXPECT_TRUE(localDrop(imageBox, folder));
    EXPECT_EQ(Text(W(), IDC_IMAGE_PATH), folder + "/photos.iso");
    EXPECT_TRUE(localDrop(imageBox, file));
    EXPECT_EQ(Text(W(), IDC_IMAGE_PATH), file);
    EXPECT_EQ(Text(W(), IDC_FOLDER), source);  // the source stays

    // Text, a remote URL or nothing: refused, both boxes as they were.
    QMimeData text;
    text.setText(QStringLiteral("file:///tmp/typed"));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/disc.iso"))});
    QMimeData empty;
    for (QLineEdit* box : {folderBox, imageBox}) {
        for (const QMimeData* mime : {&text, &remote, &empty})
            EXPECT_FALSE(DropOn(box, *mime)) << box->objectName().toStdString();
    }
    EXPECT_FALSE(DropOn(W(), text));
    EXPECT_EQ(Text(W(), IDC_FOLDER), source);
    EXPECT_EQ(Text(W(), IDC_IMAGE_PATH), file);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

namespace {

// Holds every listing of a source folder until a stop is asked for, as a
// file system that does not answer would.
std::atomic<bool> g_bHoldListings{false};
std::atomic<int> g_nHeldListings{0};

void HoldListing(const CString&)
{
    if (!g_bHoldListings)
        return;
    ++g_nHeldListings;
    while (g_bHoldListings && !IsStopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST_F(MainDialogTest, SizingRunsAsideTakesNoCommandAndStops)
{
    std::string source = MakeSource("slow");
    for (int i = 0; i < 20; ++i)
        m_temp.Folder("slow/d" + std::to_string(i));
    Open();
    g_bHoldListings = true;
    g_nHeldListings = 0;
    SetSourceOpenHookForTesting(&HoldListing);

    struct Seen {
        bool bRan = false;
        bool bSizing = false;
        bool bStartEnabled = true;
        bool bBrowseEnabled = true;
        bool bLabelEnabled = true;
        bool bMenuEnabled = true;
        bool bBusyCursor = false;
        std::string exitCaption;
        std::string label;
        bool bRunningAfterInput = false;
    } seen;
    // Runs inside the sizing, on the window's thread: the window's events go on.
    QTimer::singleShot(0, W(), [&] {
        ASSERT_TRUE(WaitUntil([&] { return g_nHeldListings > 0; }, std::chrono::seconds(30)));
        seen.bRan = true;
        seen.bSizing = m_pDlg->IsSizing() != FALSE;
        seen.bStartEnabled = Control<QPushButton>(W(), IDC_START)->isEnabled();
        seen.bBrowseEnabled = Control<QPushButton>(W(), IDC_BROWSE_FOLDER)->isEnabled() ||
                              Control<QPushButton>(W(), IDC_BROWSE_IMAGE)->isEnabled();
        seen.bLabelEnabled = Control<QLineEdit>(W(), IDC_VOLUME_LABEL)->isEnabled();
        seen.bMenuEnabled = W()->findChildren<QMenuBar*>().first()->actions().first()->isEnabled();
        seen.bBusyCursor = QApplication::overrideCursor() != nullptr &&
                           QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        seen.exitCaption = Text(W(), IDC_EXIT);
        // What a user types meanwhile starts nothing, now or later.
        QTest::keyClick(W(), Qt::Key_Return);
        QTest::keyClicks(Control<QLineEdit>(W(), IDC_VOLUME_LABEL), "typed");
        Click(IDC_START);
        QTest::keyClick(W(), Qt::Key_Return);
        seen.label = Text(W(), IDC_VOLUME_LABEL);
        seen.bRunningAfterInput = m_pDlg->IsRunning() != FALSE;
        // Button 2 stops the sizing.
        Click(IDC_EXIT);
    });
    Drop(source);
    SetSourceOpenHookForTesting(nullptr);
    g_bHoldListings = false;

    ASSERT_TRUE(seen.bRan);
    EXPECT_TRUE(seen.bSizing);
    EXPECT_FALSE(seen.bStartEnabled);
    EXPECT_FALSE(seen.bBrowseEnabled);
    EXPECT_FALSE(seen.bLabelEnabled);
    EXPECT_FALSE(seen.bMenuEnabled);
    EXPECT_TRUE(seen.bBusyCursor);
    EXPECT_EQ(seen.exitCaption, "中止");
    EXPECT_FALSE(seen.bRunningAfterInput);
    EXPECT_EQ(seen.label.find("typed"), std::string::npos);

    // Stopped: no size, the idle look back, the window still open, and
    // nothing of what was typed happens afterwards.
    EXPECT_EQ(Text(W(), IDC_STATUS), STOPPED_TEXT);
    EXPECT_FALSE(m_pDlg->m_bSized);
    EXPECT_FALSE(m_pDlg->IsSizing());
    EXPECT_TRUE(W()->isVisible());
    EXPECT_EQ(Text(W(), IDC_EXIT), "終了(&X)");
    EXPECT_TRUE(Control<QPushButton>(W(), IDC_START)->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::qWait(50);
    EXPECT_FALSE(m_pDlg->IsRunning());
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_documents / "slow.iso"));

    // Without the hold the same folder is sized.
    Drop(source);
    EXPECT_EQ(Text(W(), IDC_STATUS), ExpectedSizeLine(source, FS_JOLIET));
    EXPECT_TRUE(m_pDlg->m_bSized);
}
