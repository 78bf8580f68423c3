// The volume information dialog: what it shows on opening, its checks and
// their texts, OK, "標準に設定(&F)" and Cancel.
#include <fstream>
#include <memory>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/dialogs/image_app.h"
#include "app/dialogs/volume_info_dlg.h"
#include "app/gui/volume_info_window.h"
#include "app_test.h"
#include "core/volume_settings.h"
#include "platform/hooks.h"
#include "platform/profile.h"
#include "platform/string_table.h"

namespace {

class VolumeInfoDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGlobalState();
        m_strSavedProfile = theApp.m_strProfileName;
        theApp.m_strProfileName = m_temp / "zorvane.INI";
    }

    void TearDown() override
    {
        m_pWindow.reset();
        theApp.m_strProfileName = m_strSavedProfile;
        ResetGlobalState();
    }

    // Opens the dialog as the main dialog does, with its date and time.
    void Open()
    {
        m_pWindow.reset();
        m_pDlg = std::make_unique<CVolumeInfoDlg>();
        m_pDlg->m_creationTime.wYear = 2024;
        m_pDlg->m_creationTime.wMonth = 7;
        m_pDlg->m_creationTime.wDay = 8;
        m_pDlg->m_creationTime.wHour = 9;
        m_pDlg->m_creationTime.wMinute = 10;
        m_pDlg->m_creationTime.wSecond = 11;
        m_pWindow = std::make_unique<CVolumeInfoWindow>(m_pDlg.get());
        m_pWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        m_pWindow->activateWindow();
        // Activation is best effort on the offscreen platform; the tests
        // send their keys to the edit boxes directly.
        (void)QTest::qWaitForWindowActive(m_pWindow.get());
    }

    QLineEdit* Edit(int id) { return Control<QLineEdit>(m_pWindow.get(), id); }
    std::string Text(int id) { return Edit(id)->text().toStdString(); }
    void Set(int id, const std::string& text) { Edit(id)->setText(QString::fromStdString(text)); }
    void Click(int id) { QTest::mouseClick(Control<QPushButton>(m_pWindow.get(), id), Qt::LeftButton); }

    TempFolder m_temp;
    BoxCapture m_boxes;
    std::unique_ptr<CVolumeInfoDlg> m_pDlg;
    std::unique_ptr<CVolumeInfoWindow> m_pWindow;
    CString m_strSavedProfile;
};

}  // namespace

TEST_F(VolumeInfoDialogTest, FirstOpeningShowsTheDefaultsAndTheMainDialogsDate)
{
    Open();
    EXPECT_EQ(m_pWindow->windowTitle().toStdString(), "ボリューム情報の設定");
    for (int id : {IDC_SYSTEM_ID, IDC_VOLUME_SET, IDC_PUBLISHER, IDC_PREPARER, IDC_APPLICATION, IDC_COPYRIGHT_FILE,
                   IDC_ABSTRACT_FILE, IDC_BIBLIOGRAPHIC_FILE, IDC_UDF_IMPL_ID})
        EXPECT_EQ(Text(id), "") << id;
    EXPECT_EQ(Text(IDC_VOLUME_SET_SIZE), "1");
    EXPECT_EQ(Text(IDC_VOLUME_SEQUENCE), "1");
    const char* creation[] = {"2024", "7", "8", "9", "10", "11"};
    for (int i = 0; i < DATE_ROW_BOXES; ++i)
        EXPECT_EQ(Text(IDC_CREATION_YEAR + i), creation[i]);
    for (int id = IDC_MODIFICATION_YEAR; id < IDC_EFFECTIVE_YEAR + DATE_ROW_BOXES; ++id)
        EXPECT_EQ(Text(id), "0") << id;
    EXPECT_EQ(Control<QPushButton>(m_pWindow.get(), IDC_SET_DEFAULT)->text().toStdString(), "標準に設定(&F)");
    EXPECT_EQ(Control<QPushButton>(m_pWindow.get(), IDC_BUTTON_CANCEL)->text().toStdString(), "ｷｬﾝｾﾙ");
    EXPECT_TRUE(Control<QPushButton>(m_pWindow.get(), IDC_BUTTON_CANCEL)->isDefault());
}

TEST_F(VolumeInfoDialogTest, StoredValuesAreShownSignedAndStoredBitForBit)
{
    g_volumeSettings.m_strPublisher = "出版社";
    g_volumeSettings.m_nVolumeSetSize = 40000;
    g_volumeSettings.m_creationTime.wYear = 1999;
    g_volumeSettings.m_creationTime.wMonth = 12;
    g_volumeSettings.m_creationTime.wDay = 31;
    g_volumeSettings.m_expirationTime.wMonth = 13;  // shown as it is
    Open();
    EXPECT_EQ(Text(IDC_PUBLISHER), "出版社");
    EXPECT_EQ(Text(IDC_VOLUME_SET_SIZE), "-25536");
    EXPECT_EQ(Text(IDC_CREATION_YEAR), "1999");
    EXPECT_EQ(Text(IDC_CREATION_YEAR + DATE_ROW_HOUR), "0");  // the stored date replaces the whole row
    EXPECT_EQ(Text(IDC_EXPIRATION_YEAR + DATE_ROW_MONTH), "13");

    Set(IDC_VOLUME_SET_SIZE, "-1");
    Set(IDC_EXPIRATION_YEAR + DATE_ROW_MONTH, "12");
    Click(IDC_BUTTON_OK);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(m_pWindow->isVisible());
    EXPECT_EQ(m_pWindow->result(), DIALOG_OK);
    EXPECT_EQ(g_volumeSettings.m_nVolumeSetSize, 65535);
    EXPECT_EQ(g_volumeSettings.m_expirationTime.wMonth, 12);
}

namespace {

struct CheckCase {
    const char* what;
    int id;
    std::string value;
    const char* refusal;  // nullptr: accepted
};

}  // namespace

TEST_F(VolumeInfoDialogTest, ChecksWhenSaving)
{
    const std::string dbcs = "出";
    const CheckCase cases[] = {
        {"month 13", IDC_CREATION_YEAR + DATE_ROW_MONTH, "13", "0 から 12 までの整数を入力してください。"},
        {"month 12", IDC_CREATION_YEAR + DATE_ROW_MONTH, "12", nullptr},
        {"minute 60", IDC_CREATION_YEAR + DATE_ROW_MINUTE, "60", nullptr},
        {"minute 61", IDC_CREATION_YEAR + DATE_ROW_MINUTE, "61", "0 から 60 までの整数を入力してください。"},
        {"second 60", IDC_CREATION_YEAR + DATE_ROW_SECOND, "60", nullptr},
        {"second 61", IDC_CREATION_YEAR + DATE_ROW_SECOND, "61", "0 から 60 までの整数を入力してください。"},
        {"hour 24", IDC_CREATION_YEAR + DATE_ROW_HOUR, "24", "0 から 23 までの整数を入力してください。"},
        {"day 32", IDC_CREATION_YEAR + DATE_ROW_DAY, "32", "0 から 31 までの整数を入力してください。"},
        {"negative day", IDC_CREATION_YEAR + DATE_ROW_DAY, "-1", "0 から 31 までの整数を入力してください。"},
        {"modification month 13", IDC_MODIFICATION_YEAR + DATE_ROW_MONTH, "13", "0 から 12 までの整数を入力してください。"},
        {"set size 40000", IDC_VOLUME_SET_SIZE, "40000", "整数を入力してください。"},
        {"set size empty", IDC_VOLUME_SET_SIZE, "", "整数を入力してください。"},
        {"set size 7 with spaces", IDC_VOLUME_SET_SIZE, " \t7 ", nullptr},
        {"sequence abc", IDC_VOLUME_SEQUENCE, "7x", "整数を入力してください。"},
        {"year 32767", IDC_CREATION_YEAR, "32767", nullptr},
        {"year 32768", IDC_CREATION_YEAR, "32768", "整数を入力してください。"},
        {"year -32768", IDC_CREATION_YEAR, "-32768", nullptr},
        {"publisher 64 double-byte", IDC_PUBLISHER, Repeat(dbcs, 64), nullptr},
        {"publisher 65 double-byte", IDC_PUBLISHER, Repeat(dbcs, 65), "64 文字以内で入力してください。"},
        {"preparer 65", IDC_PREPARER, Repeat("p", 65), "64 文字以内で入力してください。"},
        {"application 100 single-byte", IDC_APPLICATION, Repeat("a", 100), "64 文字以内で入力してください。"},
        {"volume set 56", IDC_VOLUME_SET, Repeat(dbcs, 56), nullptr},
        {"volume set 57", IDC_VOLUME_SET, Repeat(dbcs, 57), "56 文字以内で入力してください。"},
        // The UDF name counts bytes as a double-byte code page does: 2 for a
        // kanji, 1 for ASCII and half-width katakana.
        {"UDF name 11 double-byte", IDC_UDF_IMPL_ID, Repeat(dbcs, 11), nullptr},
        {"UDF name 12 double-byte", IDC_UDF_IMPL_ID, Repeat(dbcs, 12), "22 文字以内で入力してください。"},
        {"UDF name 10 double-byte and 2 ASCII", IDC_UDF_IMPL_ID, Repeat(dbcs, 10) + "ab", nullptr},
        {"UDF name 22 half-width katakana", IDC_UDF_IMPL_ID, Repeat("ｱ", 22), nullptr},
        {"UDF name 23 half-width katakana", IDC_UDF_IMPL_ID, Repeat("ｱ", 23), "22 文字以内で入力してください。"},
        {"UDF name 23 ASCII", IDC_UDF_IMPL_ID, Repeat("u", 23), "22 文字以内で入力してください。"},
        {"OS unchecked", IDC_SYSTEM_ID, Repeat("o", 300), nullptr},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetGlobalState();
        m_boxes.Clear();
        Open();
        Set(c.id, c.value);
        Click(IDC_BUTTON_OK);
        std::vector<CapturedBox> boxes = m_boxes.Boxes();
        if (c.refusal == nullptr) {
            EXPECT_EQ(boxes.size(), 0u);
            EXPECT_FALSE(m_pWindow->isVisible());
            EXPECT_EQ(m_pWindow->result(), DIALOG_OK);
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.refusal);
        EXPECT_EQ(boxes[0].icon, MB_ICON_WARNING);
        EXPECT_TRUE(m_pWindow->isVisible());
        // Nothing was stored, the failing box has the focus with its text
        // selected.
        EXPECT_EQ(g_volumeSettings.m_strPublisher, "");
        EXPECT_EQ(g_volumeSettings.m_nVolumeSetSize, 1);
        EXPECT_TRUE(IsDateUnset(&g_volumeSettings.m_creationTime));
        EXPECT_EQ(QApplication::focusWidget(), Edit(c.id));
        EXPECT_EQ(Edit(c.id)->selectedText(), Edit(c.id)->text());
    }
}

TEST_F(VolumeInfoDialogTest, AcceptedValuesAreStored)
{
    Open();
    Set(IDC_SYSTEM_ID, "LINUX");
    Set(IDC_VOLUME_SET_SIZE, " 7 ");
    Set(IDC_VOLUME_SEQUENCE, "2");
    Set(IDC_PUBLISHER, Repeat("出", 64));
    Set(IDC_UDF_IMPL_ID, "*Zorvane");
    Set(IDC_EFFECTIVE_YEAR, "2030");
    Set(IDC_EFFECTIVE_YEAR + DATE_ROW_MONTH, "1");
    Click(IDC_BUTTON_OK);
    ASSERT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(g_volumeSettings.m_strSystemId, "LINUX");
    EXPECT_EQ(g_volumeSettings.m_nVolumeSetSize, 7);
    EXPECT_EQ(g_volumeSettings.m_nVolumeSequence, 2);
    EXPECT_EQ(g_volumeSettings.m_strPublisher, Repeat("出", 64));
    EXPECT_EQ(g_volumeSettings.m_strUdfImplId, "*Zorvane");
    EXPECT_EQ(g_volumeSettings.m_effectiveTime.wYear, 2030);
    EXPECT_EQ(g_volumeSettings.m_effectiveTime.wMonth, 1);
    EXPECT_EQ(g_volumeSettings.m_creationTime.wYear, 2024);
    EXPECT_FALSE(std::ifstream(theApp.m_strProfileName).good());  // OK writes no INI file
}

TEST_F(VolumeInfoDialogTest, TypingStopsAtTheLimits)
{
    // Typed character by character, as an input method delivers them.
    auto type = [](QLineEdit* edit, const std::string& text) {
        for (QChar c : QString::fromUtf8(text.c_str())) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    };
    Open();
    QTest::keyClicks(Edit(IDC_PUBLISHER), QString(Repeat("a", 130).c_str()));
    EXPECT_EQ(Text(IDC_PUBLISHER), Repeat("a", 128));
    // The UDF name: 22 as a double-byte code page counts, 11 kanji.
    type(Edit(IDC_UDF_IMPL_ID), Repeat("出", 13));
    EXPECT_EQ(Text(IDC_UDF_IMPL_ID), Repeat("出", 11));
    type(Edit(IDC_UDF_IMPL_ID), "x");
    EXPECT_EQ(Text(IDC_UDF_IMPL_ID), Repeat("出", 11));
    Set(IDC_UDF_IMPL_ID, "");
    type(Edit(IDC_UDF_IMPL_ID), Repeat("ｱ", 25));
    EXPECT_EQ(Text(IDC_UDF_IMPL_ID), Repeat("ｱ", 22));
    // The checked texts take twice their character limit in that width.
    struct Box {
        int id;
        int width;
    } boxes[] = {{IDC_VOLUME_SET, 112}, {IDC_PUBLISHER, 128}, {IDC_PREPARER, 128}, {IDC_APPLICATION, 128}};
    for (const Box& b : boxes) {
        Set(b.id, "");
        type(Edit(b.id), Repeat("出", b.width));
        EXPECT_EQ(Text(b.id), Repeat("出", b.width / 2)) << b.id;
        type(Edit(b.id), "ｱ");
        EXPECT_EQ(Text(b.id), Repeat("出", b.width / 2)) << b.id;
    }
}

// Values from the INI file meet the same checks when the dialog saves them:
// shown as they are, refused with their limit.
TEST_F(VolumeInfoDialogTest, ValuesFromTheIniFileAreCheckedTheSameWay)
{
    {
        std::ofstream ini(theApp.m_strProfileName);
        ini << "[VolumeInfo]\nISO_PVD_Publisher=" << Repeat("出", 65) << "\nUDF_PVD_ImplID=" << Repeat("出", 11)
            << "\n";
    }
    g_volumeSettings.LoadProfile(theApp.m_strProfileName);
    Open();
    EXPECT_EQ(Text(IDC_PUBLISHER), Repeat("出", 65));
    EXPECT_EQ(Text(IDC_UDF_IMPL_ID), Repeat("出", 11));
    Click(IDC_BUTTON_OK);
    std::vector<CapturedBox> boxes = m_boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "64 文字以内で入力してください。");
    Set(IDC_PUBLISHER, Repeat("出", 64));
    m_boxes.Clear();
    Click(IDC_BUTTON_OK);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(g_volumeSettings.m_strUdfImplId, Repeat("出", 11));
}

TEST_F(VolumeInfoDialogTest, SetDefaultStoresAndWritesAndCancelKeepsIt)
{
    Open();
    Set(IDC_PUBLISHER, "出版社X");
    Set(IDC_VOLUME_SET_SIZE, "2");
    Click(IDC_SET_DEFAULT);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_TRUE(m_pWindow->isVisible());
    EXPECT_EQ(g_volumeSettings.m_strPublisher, "出版社X");
    EXPECT_EQ(g_volumeSettings.m_nVolumeSetSize, 2);
    EXPECT_EQ(GetProfileText(theApp.m_strProfileName, "VolumeInfo", "ISO_PVD_Publisher", "?"), "出版社X");
    EXPECT_EQ(GetProfileNumber(theApp.m_strProfileName, "VolumeInfo", "ISO_PVD_VolSetSize", 0), 2u);
    EXPECT_EQ(GetProfileNumber(theApp.m_strProfileName, "VolumeInfo", "ISO_PVD_Creation_Year", 0), 2024u);

    Set(IDC_PUBLISHER, "changed");
    Click(IDC_BUTTON_CANCEL);
    EXPECT_FALSE(m_pWindow->isVisible());
    EXPECT_EQ(m_pWindow->result(), DIALOG_CANCEL);
    EXPECT_EQ(g_volumeSettings.m_strPublisher, "出版社X");
    EXPECT_EQ(GetProfileText(theApp.m_strProfileName, "VolumeInfo", "ISO_PVD_Publisher", "?"), "出版社X");

    CVolumeSettings next;
    next.LoadProfile(theApp.m_strProfileName);
    EXPECT_EQ(next.m_strPublisher, "出版社X");
    EXPECT_EQ(next.m_nVolumeSetSize, 2);
}

// The configuration folder of an installed copy does not exist before the
// first save: "標準に設定" creates it.
TEST_F(VolumeInfoDialogTest, SetDefaultCreatesTheConfigurationFolder)
{
    theApp.m_strProfileName = m_temp / "config/zorvane/zorvane.INI";
    Open();
    Set(IDC_PUBLISHER, "FIRST SAVE");
    Click(IDC_SET_DEFAULT);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(GetProfileText(theApp.m_strProfileName, "VolumeInfo", "ISO_PVD_Publisher", "?"), "FIRST SAVE");
}

// In English every label, button and caption of the dialog is English.
TEST_F(VolumeInfoDialogTest, EnglishDialogHasNoJapaneseText)
{
    SetTextLanguage(TEXT_ENGLISH);
    Open();
    std::string all = m_pWindow->windowTitle().toStdString();
    for (QLabel* label : m_pWindow->findChildren<QLabel*>())
        all += label->text().toStdString();
    for (QPushButton* button : m_pWindow->findChildren<QPushButton*>())
        all += button->text().toStdString();
    SetTextLanguage(TEXT_JAPANESE);
    EXPECT_NE(all.find("Set as de&fault"), std::string::npos) << all;
    for (unsigned char c : all)
        EXPECT_LT(c, 0x80) << all;
}

TEST_F(VolumeInfoDialogTest, SetDefaultWithAFailedCheckStoresNothing)
{
    Open();
    Set(IDC_PUBLISHER, "P");
    Set(IDC_CREATION_YEAR + DATE_ROW_MONTH, "13");
    Click(IDC_SET_DEFAULT);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(g_volumeSettings.m_strPublisher, "");
    EXPECT_FALSE(std::ifstream(theApp.m_strProfileName).good());
}

TEST_F(VolumeInfoDialogTest, EnterAndEscapeCancel)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        Open();
        Set(IDC_PUBLISHER, "typed");
        QTest::keyClick(Edit(IDC_PUBLISHER), key);
        EXPECT_FALSE(m_pWindow->isVisible()) << key;
        EXPECT_EQ(m_pWindow->result(), DIALOG_CANCEL);
        EXPECT_EQ(g_volumeSettings.m_strPublisher, "");
    }
}

// The Rock Ridge check box: off by default, "標準に設定" keeps it in the INI
// file, and a rational Rock Ridge from the INI file stays rational while
// it is checked.
TEST_F(VolumeInfoDialogTest, RockRidgeCheckBoxIsStoredInTheIniFile)
{
    struct Case {
        uint16_t before;
        bool click;  // toggle the box
        uint16_t after;
    };
    const Case cases[] = {
        {ROCK_RIDGE_OFF, true, ROCK_RIDGE_AS_FOUND},
        {ROCK_RIDGE_AS_FOUND, true, ROCK_RIDGE_OFF},
        {ROCK_RIDGE_RATIONAL, false, ROCK_RIDGE_RATIONAL},
        {ROCK_RIDGE_OFF, false, ROCK_RIDGE_OFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + (c.click ? " clicked" : ""));
        g_volumeSettings.m_nRockRidge = c.before;
        Open();
        auto* box = Control<QCheckBox>(m_pWindow.get(), IDC_ROCK_RIDGE);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), c.before != ROCK_RIDGE_OFF);
        if (c.click)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        Click(IDC_SET_DEFAULT);
        EXPECT_EQ(m_boxes.Count(), 0u);
        EXPECT_EQ(g_volumeSettings.m_nRockRidge, c.after);
        EXPECT_EQ(GetProfileNumber(theApp.m_strProfileName, "VolumeInfo", "ISO_RockRidge", 9), c.after);
    }
    CVolumeSettings fresh;
    EXPECT_EQ(fresh.m_nRockRidge, ROCK_RIDGE_OFF);
}
