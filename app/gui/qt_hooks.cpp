#include "app/gui/qt_hooks.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "app/gui/qt_dialog.h"
#include "platform/hooks.h"

namespace {

int ShowQtMessageBox(const CString& text, const CString& caption, int icon, int buttons)
{
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case MB_ICON_INFORMATION:
        qicon = QMessageBox::Information;
        break;
    case MB_ICON_WARNING:
        qicon = QMessageBox::Warning;
        break;
    case MB_ICON_ERROR:
        qicon = QMessageBox::Critical;
        break;
    case MB_ICON_QUESTION:
        qicon = QMessageBox::Question;
        break;
    default:
        break;
    }
    QMessageBox::StandardButtons qbuttons = QMessageBox::Ok;
    if (buttons == MB_BUTTONS_YESNO)
        qbuttons = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == MB_BUTTONS_OKCANCEL)
        qbuttons = QMessageBox::Ok | QMessageBox::Cancel;

    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(qicon, ToQString(caption), ToQString(text), qbuttons, parent);
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

// Runs fn on the application's thread and waits for it.
template <class Fn>
void OnUiThread(Fn fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

}  // namespace

void InstallQtMessageHooks()
{
    SetMessageBoxHandler([](const CString& text, const CString& caption, int icon, int buttons) {
        int result = IDOK;
        OnUiThread([&] { result = ShowQtMessageBox(text, caption, icon, buttons); });
        return result;
    });
    SetBeepHandler([] { OnUiThread([] { QApplication::beep(); }); });
}
