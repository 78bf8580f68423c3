#include "app/gui/qt_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimeEdit>

#include "platform/text.h"

QString ToQString(const CString& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

CString FromQString(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    return CString(bytes.constData(), static_cast<size_t>(bytes.size()));
}

int EditWidthFor(const QLineEdit* edit, const QString& text)
{
    // Inside its frame a line edit keeps 2 pixels each side, its text
    // margins and one pixel for the cursor.
    const QMargins margins = edit->textMargins();
    const QFontMetrics metrics = edit->fontMetrics();
    QSize contents(metrics.horizontalAdvance(text) + 2 * 2 + margins.left() + margins.right() + 1, metrics.height());
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, edit).width();
}

CLimitValidator::CLimitValidator(QObject* parent, int limit) : QValidator(parent), m_nLimit(limit) {}

int CLimitValidator::Measure(const QString& text) const
{
    return DoubleByteWidth(FromQString(text));
}

QValidator::State CLimitValidator::validate(QString& input, int&) const
{
    int length = Measure(input);
    if (length <= m_nLimit || length <= Measure(m_last)) {
        m_last = input;
        return Acceptable;
    }
    return Invalid;
}

QWidget* CQtControls::Item(int id) const
{
    return m_pRoot->findChild<QWidget*>(QString::number(id));
}

CString CQtControls::GetItemText(int id) const
{
    QWidget* w = Item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return FromQString(edit->text());
    if (auto* label = qobject_cast<QLabel*>(w))
        return FromQString(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return FromQString(button->text());
    return CString();
}

void CQtControls::SetItemText(int id, const CString& text)
{
    QWidget* w = Item(id);
    QString q = ToQString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (auto* limit = dynamic_cast<CLimitValidator*>(const_cast<QValidator*>(edit->validator())))
            limit->Reset(q);
        edit->setText(q);
        edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(q);
        label->repaint();  // shown at once, also before a long computation
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(q);
    }
}

int CQtControls::GetItemIndex(int id) const
{
    QWidget* w = Item(id);
    if (auto* check = qobject_cast<QCheckBox*>(w))
        return check->isChecked() ? 1 : 0;
    auto* combo = qobject_cast<QComboBox*>(w);
    return combo ? combo->currentIndex() : -1;
}

void CQtControls::SetItemIndex(int id, int index)
{
    QWidget* w = Item(id);
    if (auto* check = qobject_cast<QCheckBox*>(w))
        check->setChecked(index == 1);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setCurrentIndex(index);
}

void CQtControls::GetItemDateTime(int id, SYSTEMTIME* pTime) const
{
    auto found = m_records.find(id);
    *pTime = found != m_records.end() ? found->second : SYSTEMTIME();
    QWidget* w = Item(id);
    if (auto* timeEdit = qobject_cast<QTimeEdit*>(w)) {
        QTime t = timeEdit->time();
        pTime->wHour = static_cast<uint16_t>(t.hour());
        pTime->wMinute = static_cast<uint16_t>(t.minute());
        pTime->wSecond = static_cast<uint16_t>(t.second());
    } else if (auto* dateEdit = qobject_cast<QDateEdit*>(w)) {
        QDate d = dateEdit->date();
        pTime->wYear = static_cast<uint16_t>(d.year());
        pTime->wMonth = static_cast<uint16_t>(d.month());
        pTime->wDay = static_cast<uint16_t>(d.day());
    }
}

void CQtControls::SetItemDateTime(int id, const SYSTEMTIME& time)
{
    // A record that does not form a valid date (or time of day) is refused
    // and the picker keeps what it held.
    QWidget* w = Item(id);
    if (auto* timeEdit = qobject_cast<QTimeEdit*>(w)) {
        QTime t(time.wHour, time.wMinute, time.wSecond);
        if (!t.isValid())
            return;
        timeEdit->setTime(t);
    } else if (auto* dateEdit = qobject_cast<QDateEdit*>(w)) {
        QDate d(time.wYear, time.wMonth, time.wDay);
        if (!d.isValid() || d < dateEdit->minimumDate() || d > dateEdit->maximumDate())
            return;
        dateEdit->setDate(d);
    } else {
        return;
    }
    m_records[id] = time;
}

BOOL CQtControls::IsEditBox(int id) const
{
    return qobject_cast<QLineEdit*>(Item(id)) != nullptr;
}

void CQtControls::LimitItemText(int id, int limit)
{
    auto* edit = qobject_cast<QLineEdit*>(Item(id));
    if (!edit)
        return;
    auto* current = dynamic_cast<CLimitValidator*>(const_cast<QValidator*>(edit->validator()));
    if (current && current->GetLimit() == limit)
        return;
    auto* validator = new CLimitValidator(edit, limit);
    validator->Reset(edit->text());
    edit->setValidator(validator);
    delete current;
}

void CQtControls::FocusItem(int id, BOOL selectAll)
{
    QWidget* w = Item(id);
    if (!w)
        return;
    w->setFocus(Qt::OtherFocusReason);
    // A field in a scrolling part of the dialog is brought into view.
    for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            scroll->ensureWidgetVisible(w);
            break;
        }
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && selectAll)
        edit->selectAll();
}

void CQtControls::EnableItem(int id, BOOL enable)
{
    if (QWidget* w = Item(id))
        w->setEnabled(enable != FALSE);
}
