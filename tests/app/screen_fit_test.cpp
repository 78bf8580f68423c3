// Windows that must stay within the screen: a message box of more lines
// than a screen holds, and the volume information dialog on a low screen
// (1600 x 1000 pixels at a scale of 2, run in a child process, since the
// scale is read once when the application starts).
#include <filesystem>
#include <memory>
#include <string>

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/dialogs/volume_info_dlg.h"
#include "app/gui/qt_hooks.h"
#include "app/gui/volume_info_window.h"
#include "app_test.h"
#include "platform/hooks.h"
#include "platform/string_table.h"
#include "support/run_process.h"

namespace {

// True when the whole of widget lies on the screen's available area.
bool OnScreen(QWidget* widget)
{
    const QRect available = widget->screen()->availableGeometry();
    const QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return available.contains(shown);
}

}  // namespace

TEST(ScreenFit, ManyLinesScrollInAListWithTheButtonsOnScreen)
{
    std::string text = "The names below are longer than Joliet allows (64 characters):";
    for (int i = 0; i < 1227; ++i)
        text += "\n/photos/" + std::string(70, 'n') + "-" + std::to_string(i) + ".jpg";
    std::unique_ptr<QDialog> box = CreateMessageBox(text, "zorvane", MB_ICON_WARNING, MB_BUTTONS_OK, nullptr);
    ASSERT_EQ(qobject_cast<QMessageBox*>(box.get()), nullptr) << "a long text needs the scrolling list";
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_TRUE(OnScreen(box.get())) << box->width() << "x" << box->height();
    auto* list = box->findChild<QPlainTextEdit*>(QStringLiteral("messageList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->document()->blockCount(), 1228);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    auto* buttons = box->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(OnScreen(ok));
    int result = -1;
    QObject::connect(box.get(), &QDialog::finished, [&](int r) { result = r; });
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(result, int(QMessageBox::Ok));

    // A few lines keep the plain message box.
    std::unique_ptr<QDialog> small = CreateMessageBox("One line.\nTwo lines.", "zorvane", MB_ICON_NONE, MB_BUTTONS_OK,
                                                      nullptr);
    EXPECT_NE(qobject_cast<QMessageBox*>(small.get()), nullptr);
}

// In both languages the dialog and its three buttons stand on the screen;
// when the screen is lower than the fields, they scroll and every field
// can be reached.
TEST(ScreenFit, VolumeInformationDialogFitsTheScreen)
{
    const bool bLowScreen = qEnvironmentVariableIsSet("ZORVANE_LOW_SCREEN");
    if (bLowScreen) {
        // The child: 1000 pixels at a scale of 2 are 500 logical ones.
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().height(), 500);
    }
    const TextLanguage saved = GetTextLanguage();
    for (TextLanguage language : {TEXT_JAPANESE, TEXT_ENGLISH}) {
        SetTextLanguage(language);
        CVolumeInfoDlg dlg;
        CVolumeInfoWindow window(&dlg);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        SCOPED_TRACE(window.windowTitle().toStdString());
        EXPECT_LE(window.frameGeometry().height(), window.screen()->availableGeometry().height());
        EXPECT_TRUE(OnScreen(&window));
        for (int id : {int(IDC_BUTTON_OK), int(IDC_SET_DEFAULT), int(IDC_BUTTON_CANCEL)}) {
            QPushButton* button = Control<QPushButton>(&window, id);
            EXPECT_TRUE(button->isVisible()) << id;
            EXPECT_TRUE(OnScreen(button)) << id;
        }
        auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("fields"));
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), bLowScreen);
        // The last field is brought into view when it takes the focus.
        QLineEdit* last = Control<QLineEdit>(&window, IDC_UDF_IMPL_ID);
        window.FocusItem(IDC_UDF_IMPL_ID, TRUE);
        QTest::qWait(10);
        const QRect inView(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
        EXPECT_TRUE(inView.contains(QRect(last->mapToGlobal(QPoint(0, 0)), last->size()))) << "last field";
    }
    SetTextLanguage(saved);
}

TEST(ScreenFit, VolumeInformationDialogOnAThousandPixelScreenAtScaleTwo)
{
    TempFolder temp;
    const std::string config = temp.PatternFile("screen.json", 0);
    {
        FILE* f = std::fopen(config.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("{\"screens\": [{\"name\": \"low\", \"x\": 0, \"y\": 0, \"width\": 1600, \"height\": 1000,"
                   " \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n",
                   f);
        std::fclose(f);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const testsupport::ProcessResult child =
        testsupport::RunProcess({self, "--gtest_filter=ScreenFit.VolumeInformationDialogFitsTheScreen"}, nullptr,
                                {"ZORVANE_LOW_SCREEN=1", "QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen:configfile=" + config});
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}
