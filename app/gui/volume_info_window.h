// The volume information dialog's window: the edit boxes of template 130
// with their ids as object names and the buttons OK (1), 標準に設定(&F) (4)
// and ｷｬﾝｾﾙ (2, the default). The logic lives in CVolumeInfoDlg.
#pragma once

#include "app/gui/qt_dialog.h"
#include "app/dialogs/volume_info_dlg.h"

class CVolumeInfoWindow : public CQtDialog<CDialogSite> {
public:
    CVolumeInfoWindow(CVolumeInfoDlg* pDlg, QWidget* parent = nullptr);

private:
    // The fields stand whole when the screen holds them; else they scroll
    // in the height the screen leaves beside the buttons.
    void FitFieldsToScreen();

    CVolumeInfoDlg* m_pDlg;
};
