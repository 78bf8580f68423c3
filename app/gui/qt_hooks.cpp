#include "app/gui/qt_hooks.h"

#include <algorithm>

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include "app/gui/qt_dialog.h"
#include "platform/hooks.h"

namespace {

// Room kept for the window frame and title bar around a box.
constexpr int FRAME_ALLOWANCE = 64;

// The long form of a box: the icon, the text as a read-only list that
// scrolls, and the buttons below it.
class CLongMessageBox : public QDialog {
public:
    CLongMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                    QMessageBox::StandardButtons buttons, QWidget* parent)
        : QDialog(parent)
    {
        setWindowTitle(caption);
        setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
        auto* top = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        if (icon != QMessageBox::NoIcon) {
            auto* iconLabel = new QLabel;
            const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
            if (icon == QMessageBox::Warning)
                pixmap = QStyle::SP_MessageBoxWarning;
            else if (icon == QMessageBox::Critical)
                pixmap = QStyle::SP_MessageBoxCritical;
            else if (icon == QMessageBox::Question)
                pixmap = QStyle::SP_MessageBoxQuestion;
            iconLabel->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(extent, extent));
            iconLabel->setAlignment(Qt::AlignTop);
            row->addWidget(iconLabel);
        }
        auto* list = new QPlainTextEdit;
        list->setObjectName(QStringLiteral("messageList"));
        list->setReadOnly(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        list->setPlainText(text);
        list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->addWidget(list, 1);
        top->addLayout(row, 1);
        auto* box = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttons)));
        top->addWidget(box);
        QObject::connect(box, &QDialogButtonBox::clicked, this,
                         [this, box](QAbstractButton* b) { done(int(box->standardButton(b))); });
        if (QPushButton* first = box->buttons().isEmpty() ? nullptr : qobject_cast<QPushButton*>(box->buttons().first()))
            first->setDefault(true);
        m_nEscape = buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
                    : buttons.testFlag(QMessageBox::No) ? QMessageBox::No
                                                         : QMessageBox::Ok;

        // As wide as its longest line allows and as tall as the screen
        // allows, with room for the frame.
        QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        const QFontMetrics metrics = list->fontMetrics();
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const int chrome = list->frameWidth() * 2 + list->verticalScrollBar()->sizeHint().width() + 4 * metrics.averageCharWidth();
        const int width = std::min(widest + chrome + (icon != QMessageBox::NoIcon ? 64 : 0) + 2 * top->contentsMargins().left(),
                                   available.width() * 9 / 10);
        const int height = available.height() * 8 / 10 - FRAME_ALLOWANCE / 2;
        resize(std::max(width, 320), std::max(height, 200));
        move(available.center() - rect().center());
    }

    void reject() override { done(m_nEscape); }

private:
    int m_nEscape;
};

QMessageBox::Icon QtIcon(int icon)
{
    switch (icon) {
    case MB_ICON_INFORMATION:
        return QMessageBox::Information;
    case MB_ICON_WARNING:
        return QMessageBox::Warning;
    case MB_ICON_ERROR:
        return QMessageBox::Critical;
    case MB_ICON_QUESTION:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

int ShowQtMessageBox(const CString& text, const CString& caption, int icon, int buttons)
{
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    std::unique_ptr<QDialog> box = CreateMessageBox(text, caption, icon, buttons, parent);
    switch (box->exec()) {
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

std::unique_ptr<QDialog> CreateMessageBox(const CString& text, const CString& caption, int icon, int buttons,
                                          QWidget* parent)
{
    QMessageBox::StandardButtons qbuttons = QMessageBox::Ok;
    if (buttons == MB_BUTTONS_YESNO)
        qbuttons = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == MB_BUTTONS_OKCANCEL)
        qbuttons = QMessageBox::Ok | QMessageBox::Cancel;
    auto box = std::make_unique<QMessageBox>(QtIcon(icon), ToQString(caption), ToQString(text), qbuttons, parent);
    box->setTextFormat(Qt::PlainText);
    QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (box->sizeHint().height() <= screen->availableGeometry().height() - FRAME_ALLOWANCE)
        return box;
    return std::make_unique<CLongMessageBox>(QtIcon(icon), ToQString(caption), ToQString(text), qbuttons, parent);
}

void InstallQtMessageHooks()
{
    SetMessageBoxHandler([](const CString& text, const CString& caption, int icon, int buttons) {
        int result = IDOK;
        OnUiThread([&] { result = ShowQtMessageBox(text, caption, icon, buttons); });
        return result;
    });
    SetBeepHandler([] { OnUiThread([] { QApplication::beep(); }); });
}
