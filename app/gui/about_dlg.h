// The about box: the program's icon, name, version and purpose.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The application's icon (resource ":/zorvane/zorvane.png").
QIcon GetAppIcon();
