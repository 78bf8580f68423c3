#include "app/gui/volume_info_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/string_table.h"

namespace {

QLineEdit* NewEdit(int id, int minimumWidth)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::number(id));
    edit->setMinimumWidth(minimumWidth);
    return edit;
}

QPushButton* NewButton(int id, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setObjectName(QString::number(id));
    return button;
}

}  // namespace

CVolumeInfoWindow::CVolumeInfoWindow(CVolumeInfoDlg* pDlg, QWidget* parent) : CQtDialog(pDlg, parent), m_pDlg(pDlg)
{
    setObjectName(QStringLiteral("130"));
    setWindowTitle(QString::fromUtf8(TextIn("ボリューム情報の設定", "Volume information")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    // The fields scroll when the screen is too low for them all (a large
    // scale); the buttons below them always show.
    auto* fields = new QWidget;
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("fields"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    top->addWidget(scroll);

    const int charWidth = fontMetrics().averageCharWidth();
    const int textWidth = charWidth * 40;
    const int yearWidth = charWidth * 6;
    const int fieldWidth = charWidth * 4;

    struct TextRow {
        const char* label;
        const char* english;
        int id;
    };
    static const TextRow textRows[] = {
        {"&OS:", "&OS:", IDC_SYSTEM_ID},
        {"ディスクセット名(&S):", "Volume &set:", IDC_VOLUME_SET},
        {"ディスク枚数(&D):", "&Discs in the set:", IDC_VOLUME_SET_SIZE},
        {"ディスク番号(&N):", "Volume &number:", IDC_VOLUME_SEQUENCE},
        {"出版社(&P):", "&Publisher:", IDC_PUBLISHER},
        {"編集者(&E):", "Data pr&eparer:", IDC_PREPARER},
        {"作成ソフト(&L):", "App&lication:", IDC_APPLICATION},
        {"著作権ファイル名(&R):", "Copy&right file:", IDC_COPYRIGHT_FILE},
        {"抄録ファイル名(&A):", "&Abstract file:", IDC_ABSTRACT_FILE},
        {"書誌ファイル名(&B):", "&Bibliographic file:", IDC_BIBLIOGRAPHIC_FILE},
    };
    // A date row: year, month, day, hour, minute and second boxes, each
    // followed by its unit; in English the date and the time of day read
    // as they are written, 2026-12-20 22:05:00.
    static const char* const units[] = {"年", "月", "日", "時", "分", "秒"};
    static const char* const englishUnits[] = {"-", "-", "", ":", ":", ""};
    const int dateColumns = 2 * 6;
    int row = 0;
    auto addTextRow = [&](const char* labelText, int id) {
        auto* label = new QLabel(QString::fromUtf8(labelText));
        grid->addWidget(label, row, 0);
        QLineEdit* edit;
        if (id == IDC_VOLUME_SET_SIZE || id == IDC_VOLUME_SEQUENCE) {
            edit = NewEdit(id, yearWidth);
            edit->setMaximumWidth(yearWidth);
            grid->addWidget(edit, row, 1);
        } else {
            edit = NewEdit(id, textWidth);
            grid->addWidget(edit, row, 1, 1, dateColumns);
        }
        label->setBuddy(edit);
        ++row;
    };
    for (const TextRow& r : textRows)
        addTextRow(TextIn(r.label, r.english), r.id);

    struct DateRow {
        const char* label;
        const char* english;
        int firstId;
    };
    static const DateRow dateRows[] = {
        {"作成日時(&C):", "&Creation:", IDC_CREATION_YEAR},
        {"更新日時(&M):", "&Modification:", IDC_MODIFICATION_YEAR},
        {"失効日時(&X):", "E&xpiration:", IDC_EXPIRATION_YEAR},
        {"発行日時(&E):", "&Effective:", IDC_EFFECTIVE_YEAR},
    };
    for (const DateRow& r : dateRows) {
        auto* label = new QLabel(QString::fromUtf8(TextIn(r.label, r.english)));
        grid->addWidget(label, row, 0);
        for (int i = 0; i < 6; ++i) {
            QLineEdit* edit = NewEdit(r.firstId + i, i == 0 ? yearWidth : fieldWidth);
            edit->setMaximumWidth(i == 0 ? yearWidth : fieldWidth);
            if (i == 0)
                label->setBuddy(edit);
            grid->addWidget(edit, row, 1 + 2 * i);
            grid->addWidget(new QLabel(QString::fromUtf8(TextIn(units[i], englishUnits[i]))), row, 2 + 2 * i);
        }
        ++row;
    }
    addTextRow(TextIn("&UDF作成システム名:", "&UDF implementation:"), IDC_UDF_IMPL_ID);
    {
        auto* rockRidge = new QCheckBox(QString::fromUtf8(LoadText(IDS_ROCK_RIDGE_OPTION).c_str()));
        rockRidge->setObjectName(QString::number(IDC_ROCK_RIDGE));
        grid->addWidget(rockRidge, row, 1, 1, dateColumns);
        ++row;
    }

    auto* buttons = new QHBoxLayout;
    QPushButton* ok = NewButton(IDC_BUTTON_OK, "OK");
    QPushButton* setDefault = NewButton(IDC_SET_DEFAULT, TextIn("標準に設定(&F)", "Set as de&fault"));
    QPushButton* cancel = NewButton(IDC_BUTTON_CANCEL, TextIn("ｷｬﾝｾﾙ", "Cancel"));
    for (QPushButton* b : {ok, setDefault, cancel})
        b->setAutoDefault(false);
    cancel->setDefault(true);  // Enter cancels
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(setDefault);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    scroll->setWidget(fields);
    FitFieldsToScreen();

    QObject::connect(ok, &QPushButton::clicked, this, [this] { m_pDlg->OnOK(); });
    QObject::connect(setDefault, &QPushButton::clicked, this, [this] { m_pDlg->OnSetDefault(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { m_pDlg->OnCancel(); });

    m_pDlg->OnInitDialog();
}

void CVolumeInfoWindow::FitFieldsToScreen()
{
    auto* scroll = findChild<QScrollArea*>(QStringLiteral("fields"));
    QWidget* fields = scroll->widget();
    const QSize wanted = fields->sizeHint();
    // What the rest of the dialog takes: its margins, the spacing and the
    // buttons, and the window's frame and title bar.
    const QMargins margins = layout()->contentsMargins();
    const int buttonsHeight = layout()->itemAt(1)->sizeHint().height();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int around = margins.top() + margins.bottom() + layout()->spacing() + buttonsHeight + titleBar + 2 * 8;
    QScreen* shown = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    const int room = shown->availableGeometry().height() - around;
    if (wanted.height() <= room) {
        scroll->setFixedSize(wanted);
        return;
    }
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFixedSize(wanted.width() + scroll->verticalScrollBar()->sizeHint().width(), std::max(room, 0));
}
