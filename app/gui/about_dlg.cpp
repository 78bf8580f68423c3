#include "app/gui/about_dlg.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/string_table.h"

#ifndef ZORVANE_VERSION
#define ZORVANE_VERSION "1.0.0"
#endif


static void InitAppResources()
{
    // The resources live in a static library: registered by hand.
    Q_INIT_RESOURCE(zorvane);
}

QIcon GetAppIcon()
{
    InitAppResources();
    return QIcon(QStringLiteral(":/zorvane/zorvane.png"));
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QString::fromUtf8(TextIn("Zorvane の奥付", "About Zorvane")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    auto* body = new QHBoxLayout;
    top->addLayout(body);

    auto* icon = new QLabel;
    icon->setPixmap(GetAppIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    body->addWidget(icon);

    auto* text = new QLabel(QString::fromUtf8("Zorvane Version " ZORVANE_VERSION "\n\n") +
                            QString::fromUtf8(TextIn("フォルダからディスクイメージを作成します。\n",
                                                     "Makes a disc image of a folder.\n")) +
                            QStringLiteral("Joliet  (CD-ROM) / UDF Bridge  (DVD-ROM) / UDF / UDF 2.50  (BD-ROM)\n\n") +
                            QStringLiteral(ZORVANE_COPYRIGHT "\n") +
                            QString::fromUtf8(TextIn("MIT ライセンスのフリーソフトウェアです。",
                                                     "Free software under the MIT licence.")));
    body->addWidget(text);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    top->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
