// The Qt application: start-up checks, the application object's life and
// the main dialog's modal run.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

#include "app/entry_points.h"
#include "app/gui/about_dlg.h"
#include "app/dialogs/image_app.h"
#include "app/dialogs/image_dlg.h"
#include "app/gui/image_dlg_window.h"
#include "app/gui/qt_hooks.h"
#include "core/volume_settings.h"
#include "platform/hooks.h"
#include "platform/module.h"
#include "platform/string_table.h"

namespace {

// Japanese faces for the dialogs, best first; the first installed one is
// used (the window system's default face otherwise).
const char* const JAPANESE_FONTS[] = {"Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic", "VL PGothic",
                                      "TakaoPGothic"};

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// True when Qt can be expected to find a window system: a platform chosen
// explicitly (other than X11 without an X display), or an X11 or Wayland
// display.
bool HasDisplay()
{
    if (IsSet("QT_QPA_PLATFORM")) {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (std::strncmp(platform, "xcb", 3) == 0)
            return IsSet("DISPLAY");
        if (std::strncmp(platform, "wayland", 7) == 0)
            return IsSet("WAYLAND_DISPLAY");
        return true;
    }
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void ApplyJapaneseFont()
{
    const QStringList families = QFontDatabase::families();
    for (const char* name : JAPANESE_FONTS) {
        QString family = QString::fromUtf8(name);
        if (families.contains(family)) {
            QFont font = QApplication::font();
            font.setFamily(family);
            QApplication::setFont(font);
            return;
        }
    }
}

CString DocumentsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return FromQString(documents);
}

}  // namespace

bool LoadQtTranslation(QTranslator* translator)
{
    if (GetTextLanguage() != TEXT_JAPANESE)
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qt_ja", "qtbase_ja"}) {
        if (translator->load(QString::fromUtf8(name), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    return false;
}

BOOL CImageApp::InitInstance(int& argc, char** argv)
{
    QApplication app(argc, argv);
    QTranslator qtTranslator;
    LoadQtTranslation(&qtTranslator);
    QApplication::setWindowIcon(GetAppIcon());
    QApplication::setDesktopFileName(QStringLiteral("zorvane"));
    ApplyJapaneseFont();
    SetAppTitle(AppTitleFromModulePath(GetModulePath()));
    InstallQtMessageHooks();

    SetIniPath();
    g_volumeSettings.LoadProfile(m_strProfileName);
    g_volumeSettings.LoadExcludeList();

    {
        CImageDlg dlg(DocumentsFolder());
        CImageDlgWindow window(&dlg);
        window.exec();
    }
    SetMessageBoxHandler(nullptr);
    SetBeepHandler(nullptr);
    return FALSE;
}

int RunGuiApplication(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fputs("zorvane: no display is available for the window; use the command line instead "
                   "(zorvane [options] SOURCE IMAGE).\n",
                   stderr);
        return 1;
    }
    theApp.InitInstance(argc, argv);
    return 0;
}
