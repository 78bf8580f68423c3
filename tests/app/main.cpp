// The application's tests run on Qt's offscreen platform: no display needed.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/hooks.h"

namespace {

QtMessageHandler g_defaultQtHandler = nullptr;

// The offscreen platform notes every window operation it lacks (raise(),
// size hints); those notes are no test output.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    if (g_defaultQtHandler)
        g_defaultQtHandler(type, context, message);
}

}  // namespace

// Allocations that Qt's platform plugins, fontconfig and GLib keep until the
// process ends are no leaks of ours (read by LeakSanitizer when it runs).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libQt6Core.so\n"
           "leak:libQt6Widgets.so\n"
           "leak:libQt6DBus.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_defaultQtHandler = qInstallMessageHandler(FilterQtMessages);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    SetAppTitle("zorvane");
    return RUN_ALL_TESTS();
}
