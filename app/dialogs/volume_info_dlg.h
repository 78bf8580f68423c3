// The volume information dialog: edits every stored volume setting (texts,
// set size and sequence number, the four dates, the UDF implementation name,
// Rock Ridge)
// and stores them into g_volumeSettings (OK) or also into the INI file
// ("標準に設定(&F)").
#pragma once

#include <cstdint>

#include "app/dialogs/dialog.h"
#include "app/shared/image_choices.h"
#include "core/image_plan.h"
#include "platform/framework.h"

// Controls of the volume information dialog.
enum {
    IDC_SYSTEM_ID = 1109,
    IDC_VOLUME_SET_SIZE = 1110,
    IDC_VOLUME_SEQUENCE = 1111,
    IDC_VOLUME_SET = 1112,
    IDC_PUBLISHER = 1113,
    IDC_ABSTRACT_FILE = 1114,
    IDC_APPLICATION = 1123,
    IDC_COPYRIGHT_FILE = 1124,
    IDC_BIBLIOGRAPHIC_FILE = 1125,
    IDC_PREPARER = 1126,
    IDC_UDF_IMPL_ID = 1128,
    IDC_CREATION_YEAR = 1129,      // 1129 to 1134: year to second
    IDC_MODIFICATION_YEAR = 1135,  // 1135 to 1140
    IDC_EXPIRATION_YEAR = 1141,    // 1141 to 1146
    IDC_EFFECTIVE_YEAR = 1147,     // 1147 to 1152
    IDC_ROCK_RIDGE = 1153,         // check box
    IDC_SET_DEFAULT = 4,
};

// The boxes of a date row, from the id of its year box on.
constexpr int DATE_ROW_YEAR = 0;
constexpr int DATE_ROW_MONTH = 1;
constexpr int DATE_ROW_DAY = 2;
constexpr int DATE_ROW_HOUR = 3;
constexpr int DATE_ROW_MINUTE = 4;
constexpr int DATE_ROW_SECOND = 5;
constexpr int DATE_ROW_BOXES = 6;

class CVolumeInfoDlg : public CDialog {
public:
    CVolumeInfoDlg() = default;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSetDefault();
    // Copies every member into g_volumeSettings.
    void StoreSettings();

    CString m_strSystemId;
    CString m_strVolumeSet;
    CString m_strPublisher;
    CString m_strPreparer;
    CString m_strApplication;
    CString m_strCopyrightFile;
    CString m_strAbstractFile;
    CString m_strBibliographicFile;
    CString m_strUdfImplId;
    int16_t m_nVolumeSequence = 1;
    int16_t m_nVolumeSetSize = 1;
    SYSTEMTIME m_creationTime;
    SYSTEMTIME m_modificationTime;
    SYSTEMTIME m_expirationTime;
    SYSTEMTIME m_effectiveTime;
    // Rock Ridge in the ISO 9660 tree (CVolumeSettings::m_nRockRidge on).
    BOOL m_bRockRidge = FALSE;
    // The kind chosen in the main dialog (FileSystemKind). Rock Ridge lives
    // in the ISO 9660 hierarchy: for the kinds without one its box is
    // disabled and the stored choice kept.
    int m_nKind = FS_JOLIET;

protected:
    BOOL DoDataExchange(CDataExchange* pDX) override;
};
