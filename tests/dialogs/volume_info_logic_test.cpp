// The volume information dialog's logic driven through a window of plain
// members: the data exchange and its checks work without any window system.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/dialogs/volume_info_dlg.h"
#include "core/image_plan.h"
#include "core/volume_settings.h"
#include "platform/hooks.h"
#include "udf/descriptor_tag.h"

namespace {

class PlainSite : public CDialogSite {
public:
    CString GetItemText(int id) const override
    {
        auto it = texts.find(id);
        return it == texts.end() ? CString() : it->second;
    }
    void SetItemText(int id, const CString& text) override { texts[id] = text; }
    int GetItemIndex(int id) const override
    {
        auto it = indexes.find(id);
        return it == indexes.end() ? -1 : it->second;
    }
    void SetItemIndex(int id, int index) override { indexes[id] = index; }
    void GetItemDateTime(int, SYSTEMTIME*) const override {}
    void SetItemDateTime(int, const SYSTEMTIME&) override {}
    BOOL IsEditBox(int) const override { return TRUE; }
    void LimitItemText(int id, int width) override { limits[id] = width; }
    void FocusItem(int id, BOOL) override { focused = id; }
    void EnableItem(int id, BOOL enable) override { enabled[id] = enable; }
    void EndDialog(int r) override { result = r; }

    std::map<int, CString> texts;
    std::map<int, int> limits;
    std::map<int, int> indexes;
    std::map<int, BOOL> enabled;
    int focused = 0;
    int result = 0;
};

class VolumeInfoLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = SetMessageBoxHandler([this](const CString& text, const CString&, int, int) {
            boxes.push_back(text);
            return int(IDOK);
        });
        dlg.SetSite(&site);
        ASSERT_TRUE(dlg.OnInitDialog());
    }
    void TearDown() override { SetMessageBoxHandler(m_previous); }

    PlainSite site;
    CVolumeInfoDlg dlg;
    std::vector<CString> boxes;

private:
    MessageBoxHandler m_previous;
};

TEST_F(VolumeInfoLogicTest, LoadingFillsEveryBoxAndSetsTheTypingLimits)
{
    EXPECT_EQ(site.texts[IDC_VOLUME_SET_SIZE], "1");
    EXPECT_EQ(site.texts[IDC_VOLUME_SEQUENCE], "1");
    EXPECT_EQ(site.limits[IDC_UDF_IMPL_ID], UDF_IMPL_NAME_MAX);
    EXPECT_EQ(site.limits[IDC_PUBLISHER], 2 * DESCRIPTOR_TEXT_MAX_CHARS);
}

// A box that fails its check shows one message, gets the focus back and
// keeps the dialog open; corrected, the same OK closes it with the value.
TEST_F(VolumeInfoLogicTest, ARefusedNumberKeepsTheDialogOpenUntilCorrected)
{
    struct Case {
        int id;
        CString bad;
    } cases[] = {
        {IDC_VOLUME_SET_SIZE, "abc"},
        {IDC_VOLUME_SEQUENCE, "40000"},
        {IDC_CREATION_YEAR + DATE_ROW_MONTH, "13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CString good = site.texts[c.id];
        site.texts[c.id] = c.bad;
        boxes.clear();
        site.result = 0;
        dlg.OnOK();
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(site.focused, c.id);
        EXPECT_EQ(site.result, 0);
        site.texts[c.id] = good;
    }
    site.texts[IDC_VOLUME_SET_SIZE] = " 7 ";
    boxes.clear();
    dlg.OnOK();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(site.result, DIALOG_OK);
    EXPECT_EQ(dlg.m_nVolumeSetSize, 7);
}

// Rock Ridge lives in the ISO 9660 hierarchy: for the UDF-only kinds its box
// is disabled, and OK keeps the stored choice (also a rational one) as it is.
TEST_F(VolumeInfoLogicTest, RockRidgeBoxIsDisabledForTheKindsWithoutIso9660)
{
    const uint16_t saved = g_volumeSettings.m_nRockRidge;
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF, FS_UDF250}) {
        for (uint16_t stored : {ROCK_RIDGE_OFF, ROCK_RIDGE_AS_FOUND, ROCK_RIDGE_RATIONAL}) {
            SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(stored));
            g_volumeSettings.m_nRockRidge = stored;
            PlainSite kindSite;
            CVolumeInfoDlg kindDlg;
            kindDlg.m_nKind = kind;
            kindDlg.SetSite(&kindSite);
            ASSERT_TRUE(kindDlg.OnInitDialog());
            ASSERT_EQ(kindSite.enabled.count(IDC_ROCK_RIDGE), 1u);
            EXPECT_EQ(kindSite.enabled[IDC_ROCK_RIDGE], kind == FS_JOLIET || kind == FS_UDF_BRIDGE);
            EXPECT_EQ(kindSite.indexes[IDC_ROCK_RIDGE], stored != ROCK_RIDGE_OFF ? 1 : 0);
            kindDlg.OnOK();
            EXPECT_EQ(kindSite.result, DIALOG_OK);
            EXPECT_EQ(g_volumeSettings.m_nRockRidge, stored);
        }
    }
    g_volumeSettings.m_nRockRidge = saved;
}

}  // namespace
