#include "app/gui/image_dlg_window.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "app/gui/about_dlg.h"
#include "app/gui/volume_info_window.h"
#include "platform/hooks.h"
#include "platform/string_table.h"

namespace {

FileChooserHook g_fileChooserHook;

// Width of the edit boxes, in average characters of the dialog's font.
const int EDIT_WIDTH_CHARS = 40;

QString IdName(int id)
{
    return QString::number(id);
}

QLabel* AddLabel(QGridLayout* grid, int row, const char* text, QWidget* buddy)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setBuddy(buddy);
    grid->addWidget(label, row, 0);
    return label;
}

}  // namespace

FileChooserHook SetFileChooserHook(FileChooserHook hook)
{
    FileChooserHook previous = std::move(g_fileChooserHook);
    g_fileChooserHook = std::move(hook);
    return previous;
}

QStringList NameFiltersFromText(const CString& filter)
{
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

CStringList LocalPathsOf(const QMimeData* mime)
{
    CStringList paths;
    if (mime == nullptr || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.push_back(FromQString(url.toLocalFile()));
    }
    return paths;
}

CImageDlgWindow::CImageDlgWindow(CImageDlg* pDlg, QWidget* parent) : CQtDialog(pDlg, parent), m_pDlg(pDlg)
{
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("Zorvane"));
    setAcceptDrops(true);
    // Its own task-bar button, a minimise box, no context help button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    CreateControls();
    CreateMenu();
    m_timer.setSingleShot(false);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { m_pDlg->OnTimer(m_nTimerId); });
    m_pDlg->OnInitDialog();
}

CImageDlgWindow::~CImageDlgWindow()
{
    // The worker touches the window no more once the dialog is idle; wait
    // for it to end before the window goes.
    m_pDlg->WaitForWorker();
}

void CImageDlgWindow::CreateControls()
{
    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    const int editWidth = fontMetrics().averageCharWidth() * EDIT_WIDTH_CHARS;

    auto* folder = new QLineEdit;
    folder->setObjectName(IdName(IDC_FOLDER));
    folder->setMinimumWidth(editWidth);
    auto* browseFolder = new QPushButton(QStringLiteral("..."));
    browseFolder->setObjectName(IdName(IDC_BROWSE_FOLDER));
    browseFolder->setAutoDefault(false);
    AddLabel(grid, 0, TextIn("フォルダ(&F):", "&Folder:"), folder);
    grid->addWidget(folder, 0, 1, 1, 3);
    grid->addWidget(browseFolder, 0, 4);

    auto* image = new QLineEdit;
    image->setObjectName(IdName(IDC_IMAGE_PATH));
    // A drop on either box sets its path (never the URL as text).
    folder->installEventFilter(this);
    image->installEventFilter(this);
    auto* browseImage = new QPushButton(QStringLiteral("..."));
    browseImage->setObjectName(IdName(IDC_BROWSE_IMAGE));
    browseImage->setAutoDefault(false);
    AddLabel(grid, 1, TextIn("イメージ名(&I):", "&Image name:"), image);
    grid->addWidget(image, 1, 1, 1, 3);
    grid->addWidget(browseImage, 1, 4);
    const int browseWidth = fontMetrics().horizontalAdvance(QStringLiteral("....")) + 2 * fontMetrics().height();
    browseFolder->setFixedWidth(browseWidth);
    browseImage->setFixedWidth(browseWidth);

    auto* label = new QLineEdit;
    label->setObjectName(IdName(IDC_VOLUME_LABEL));
    // Wide enough for the longest label typing allows: 15 double-byte
    // characters, or 30 single-byte ones.
    label->setMinimumWidth(std::max(EditWidthFor(label, QString(15, QChar(0x5199))),
                                    EditWidthFor(label, QString(30, QLatin1Char('X')))));
    AddLabel(grid, 2, TextIn("ボリュームラベル(&V):", "&Volume label:"), label);
    grid->addWidget(label, 2, 1, 1, 2);

    auto* date = new QDateEdit;
    date->setObjectName(IdName(IDC_DATE));
    date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    date->setMinimumDate(QDate(1601, 1, 1));
    date->setMaximumDate(QDate(9999, 12, 31));
    date->setAlignment(Qt::AlignRight);
    auto* time = new QTimeEdit;
    time->setObjectName(IdName(IDC_TIME));
    time->setDisplayFormat(QStringLiteral("H:mm:ss"));
    time->setAlignment(Qt::AlignRight);
    AddLabel(grid, 3, TextIn("作成日時(&T):", "Creation &time:"), date);
    grid->addWidget(date, 3, 1);
    grid->addWidget(time, 3, 2);

    auto* kind = new QComboBox;
    kind->setObjectName(IdName(IDC_KIND));
    kind->addItems({QStringLiteral("Joliet  (CD-ROM)"), QStringLiteral("UDF Bridge  (DVD-ROM)"), QStringLiteral("UDF"),
                    QStringLiteral("UDF 2.50  (BD-ROM)")});
    AddLabel(grid, 4, TextIn("ファイルシステム(&S):", "File &system:"), kind);
    grid->addWidget(kind, 4, 1, 1, 2);
    grid->setColumnStretch(3, 1);

    const int lineHeight = fontMetrics().height();
    auto* status = new QLabel(QString::fromUtf8(TextIn("さて、どうする", "Ready.")));
    status->setObjectName(IdName(IDC_STATUS));
    status->setAlignment(Qt::AlignCenter);
    // Two lines, as wide as the controls above: a long size line wraps
    // instead of widening the window.
    status->setWordWrap(true);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status->setFixedHeight(2 * lineHeight);
    top->addWidget(status);
    auto* counter = new QLabel(QStringLiteral(" "));
    counter->setObjectName(IdName(IDC_COUNTER));
    counter->setAlignment(Qt::AlignCenter);
    counter->setMinimumHeight(lineHeight);
    top->addWidget(counter);

    auto* barRow = new QHBoxLayout;
    m_pProgress = new QProgressBar;
    m_pProgress->setObjectName(IdName(IDC_PROGRESS));
    m_pProgress->setTextVisible(false);
    auto* percent = new QLabel(QStringLiteral("0%"));
    percent->setObjectName(IdName(IDC_PERCENT));
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    barRow->addWidget(m_pProgress, 1);
    barRow->addWidget(percent);
    top->addLayout(barRow);

    auto* buttons = new QHBoxLayout;
    auto* start = new QPushButton(QString::fromUtf8(TextIn("作成開始(&E)", "Cr&eate")));
    start->setObjectName(IdName(IDC_START));
    start->setDefault(true);
    auto* exit = new QPushButton(QString::fromUtf8(TextIn("終了(&X)", "E&xit")));
    exit->setObjectName(IdName(IDC_EXIT));
    buttons->addStretch(1);
    buttons->addWidget(start);
    buttons->addWidget(exit);
    top->addLayout(buttons);

    QObject::connect(browseFolder, &QPushButton::clicked, this, [this] { m_pDlg->OnBrowseFolder(); });
    QObject::connect(browseImage, &QPushButton::clicked, this, [this] { m_pDlg->OnBrowseImage(); });
    QObject::connect(kind, &QComboBox::activated, this, [this] { m_pDlg->OnKindChanged(); });
    QObject::connect(start, &QPushButton::clicked, this, [this] { m_pDlg->OnOK(); });
    QObject::connect(exit, &QPushButton::clicked, this, [this] { m_pDlg->OnCancel(); });
}

void CImageDlgWindow::CreateMenu()
{
    m_pMenuBar = new QMenuBar(this);
    m_pMenuBar->setNativeMenuBar(false);
    layout()->setMenuBar(m_pMenuBar);

    QMenu* system = m_pMenuBar->addMenu(QString::fromUtf8(TextIn("ｼｽﾃﾑ(&X)", "S&ystem")));
    QAction* exit = system->addAction(QString::fromUtf8(TextIn("終了(&X)", "E&xit")));
    exit->setObjectName(IdName(ID_APP_EXIT));
    // The application's exit command: a close request, which acts as button 2.
    QObject::connect(exit, &QAction::triggered, this, [this] { close(); });

    QMenu* extra = m_pMenuBar->addMenu(QString::fromUtf8(TextIn("追加情報(&P)", "&Properties")));
    QAction* volumeInfo = extra->addAction(QString::fromUtf8(TextIn("ボリューム情報(&V)...", "&Volume information...")));
    volumeInfo->setObjectName(IdName(ID_VOLUME_INFO));
    QObject::connect(volumeInfo, &QAction::triggered, this, [this] { m_pDlg->OnVolumeInfo(); });

    QMenu* help = m_pMenuBar->addMenu(QString::fromUtf8(TextIn("ﾍﾙﾌﾟ(&H)", "&Help")));
    QAction* about = help->addAction(QString::fromUtf8(TextIn("奥付(&A)...", "&About...")));
    about->setObjectName(IdName(ID_APP_ABOUT));
    QObject::connect(about, &QAction::triggered, this, [this] { m_pDlg->OnAppAbout(); });
}

void CImageDlgWindow::RunOnUiThread(const std::function<void()>& fn)
{
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

void CImageDlgWindow::RunAside(const std::function<void()>& work)
{
    if (QThread::currentThread() != thread()) {
        work();
        return;
    }
    // The window's events go on while the work runs; the work's end quits
    // the loop (a quit that comes before the loop runs waits in its queue).
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void CImageDlgWindow::PostBarPos(int pos)
{
    QMetaObject::invokeMethod(this, [this, pos] { m_pProgress->setValue(pos); }, Qt::QueuedConnection);
}

int CImageDlgWindow::GetBarWidth() const
{
    const_cast<CImageDlgWindow*>(this)->layout()->activate();
    int width = m_pProgress->contentsRect().width();
    return width > 0 ? width : 1;
}

void CImageDlgWindow::SetBarRange(int range)
{
    m_pProgress->setRange(0, range);
}

void CImageDlgWindow::SetBarPos(int pos)
{
    m_pProgress->setValue(pos);
}

unsigned CImageDlgWindow::StartTimer(unsigned id, unsigned periodMs)
{
    m_nTimerId = id;
    m_timer.start(static_cast<int>(periodMs));
    return m_timer.isActive() ? id : 0;
}

void CImageDlgWindow::KillTimer(unsigned)
{
    m_timer.stop();
}

void CImageDlgWindow::BeginWaitCursor()
{
    m_pFocusBeforeBusy = QApplication::focusWidget();
    // The window still paints and its stop button still works: the busy
    // cursor, not the one that says the program does not answer.
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void CImageDlgWindow::EndWaitCursor()
{
    QApplication::restoreOverrideCursor();
    if (m_pFocusBeforeBusy && m_pFocusBeforeBusy->isEnabled())
        m_pFocusBeforeBusy->setFocus(Qt::OtherFocusReason);
    m_pFocusBeforeBusy = nullptr;
}

void CImageDlgWindow::EnableMenuBar(BOOL enable)
{
    for (QAction* action : m_pMenuBar->actions())
        action->setEnabled(enable != FALSE);
    m_pMenuBar->update();
}

BOOL CImageDlgWindow::SuspendScreenSaver()
{
    return m_screenSaver.Inhibit(QStringLiteral("Zorvane"), QString::fromUtf8(TextIn("イメージファイルを作成しています", "Writing an image file")));
}

void CImageDlgWindow::ResumeScreenSaver()
{
    m_screenSaver.Release();
}

void CImageDlgWindow::ActivateWindow()
{
    raise();
    activateWindow();
}

BOOL CImageDlgWindow::BrowseFolder(const CString& title, CString& path)
{
    if (g_fileChooserHook)
        return g_fileChooserHook(IDC_BROWSE_FOLDER, path);
    QString chosen = QFileDialog::getExistingDirectory(this, ToQString(title), ToQString(path),
                                                       QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return FALSE;
    path = FromQString(chosen);
    return TRUE;
}

BOOL CImageDlgWindow::BrowseImage(const CString& title, const CString& filter, const CString& defaultExtension,
                                  const CString& initialName, CString& path)
{
    if (g_fileChooserHook)
        return g_fileChooserHook(IDC_BROWSE_IMAGE, path);
    QFileDialog dialog(this, ToQString(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(ToQString(defaultExtension));
    dialog.setNameFilters(NameFiltersFromText(filter));
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.selectFile(ToQString(initialName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FALSE;
    path = FromQString(dialog.selectedFiles().first());
    return TRUE;
}

int CImageDlgWindow::RunVolumeInfoDlg(CVolumeInfoDlg& dlg)
{
    CVolumeInfoWindow window(&dlg, this);
    return window.exec();
}

void CImageDlgWindow::RunAboutDlg()
{
    CAboutDlg about(this);
    about.exec();
}

bool CImageDlgWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return CQtDialog::eventFilter(watched, event);
    // The box's own handling (which would insert the URL's text) never
    // runs: a local path is taken, anything else refused without a word.
    auto* drop = static_cast<QDropEvent*>(event);
    const CStringList paths = LocalPathsOf(drop->mimeData());
    if (paths.empty() || m_pDlg->IsBusy()) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (type == QEvent::Drop) {
        if (watched->objectName() == IdName(IDC_IMAGE_PATH))
            m_pDlg->OnDropImage(paths.front());
        else
            m_pDlg->OnDropFiles(paths);
    }
    return true;
}

void CImageDlgWindow::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void CImageDlgWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_pDlg->IsBusy() && !LocalPathsOf(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CImageDlgWindow::dropEvent(QDropEvent* event)
{
    const CStringList paths = LocalPathsOf(event->mimeData());
    if (paths.empty() || m_pDlg->IsBusy()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_pDlg->OnDropFiles(paths);
}
