// What the chosen formats cannot hold: names, the number of folders and
// files too large for one UDF File Entry.
#include <gtest/gtest.h>

#include <string>

#include "udf/file_entry_descriptor.h"
#include "layout/planner.h"
#include "core/layout_limits.h"
#include "core/message_list.h"
#include "support/planner_fixture.h"
#include "support/hand_tree.h"
#include "platform/string_table.h"

namespace {


CString NamesMessage(std::initializer_list<CString> names, int id)
{
    CString text;
    for (const CString& n : names)
        text += n + "\n";
    return text + LoadText(id);
}

void SetKind(CLayoutPlanner& b, int kind)
{
    b.m_bIso = b.m_bJoliet = kind == FS_JOLIET || kind == FS_UDF_BRIDGE;
    b.m_bUdf = kind != FS_JOLIET;
    b.m_bMetadata = kind == FS_UDF250;
}

class CheckNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TakeMessages();
        hand_tree::InitRoot(b);
    }
    void TearDown() override { TakeMessages(); }

    CFileEntry* AddFile(const CString& name, const CString& shortName = CString(), uint64_t size = 1)
    {
        CFileEntry* e = hand_tree::Add(&b.m_root, name, false, size, shortName);
        b.m_files.push_back(e);
        return e;
    }
    CFileEntry* AddDir(const CString& name, const CString& shortName = CString())
    {
        CFileEntry* e = hand_tree::Add(&b.m_root, name, true, 0, shortName);
        b.m_dirs.push_back(e);
        return e;
    }
    // CheckNames for one kind: its result and the messages it added.
    int Check(int kind, CStringList* pMessages)
    {
        SetKind(b, kind);
        int n = b.CheckNames();
        *pMessages = TakeMessages();
        return n;
    }

    CLayoutPlanner b;
};

const int ALL_KINDS[] = {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF};

TEST_F(CheckNamesTest, AcceptableNamesPass)
{
    AddFile("a.txt");
    AddFile(std::string(64, 'j'), "JJJJJJ~1");
    AddDir("sub");
    AddDir("日本語", "A~1");
    CStringList messages;
    for (int kind : ALL_KINDS) {
        EXPECT_EQ(Check(kind, &messages), 0) << kind;
        EXPECT_TRUE(messages.empty());
    }
}

// A 13-character name without an 8.3 name cannot be an ISO 9660 name.
TEST_F(CheckNamesTest, NameWithoutShortNameFailsIsoKindsOnly)
{
    AddFile("thirteen.char");  // 13 bytes
    CStringList messages;
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
        EXPECT_EQ(Check(kind, &messages), 1) << kind;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], NamesMessage({"thirteen.char"}, IDS_NO_SHORT_NAME));
    }
    EXPECT_EQ(Check(FS_UDF, &messages), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(CheckNamesTest, FolderShortNameOverEightBytesFails)
{
    AddDir("abcdefgh.ijk");
    AddDir("abcdefgh");  // 8 bytes: fine
    AddFile("abcdefgh.ijk");  // 12 bytes for a file: fine
    CStringList messages;
    EXPECT_EQ(Check(FS_JOLIET, &messages), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({"abcdefgh.ijk"}, IDS_NO_SHORT_NAME));
}

TEST_F(CheckNamesTest, RootIsCheckedAndFoldersComeBeforeFiles)
{
    hand_tree::Name(&b.m_root, "rootfolder", CString());  // 10 bytes
    AddFile("file-name-x.txt");
    AddDir("folder-name");
    CStringList messages;
    EXPECT_EQ(Check(FS_UDF_BRIDGE, &messages), 3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({"rootfolder", "folder-name", "file-name-x.txt"}, IDS_NO_SHORT_NAME));
}

TEST_F(CheckNamesTest, JolietNameOver64Characters)
{
    CString name65(65, 'n');
    AddFile(name65, "NNNNNN~1");
    AddDir("日本語の長いフォルダ名" + std::string(55, 'x'), "DIR~1");  // 66 characters
    CStringList messages;
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
        EXPECT_EQ(Check(kind, &messages), 2) << kind;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], NamesMessage({"日本語の長いフォルダ名" + std::string(55, 'x'), name65}, IDS_NAMES_TOO_LONG_64));
    }
    EXPECT_EQ(Check(FS_UDF, &messages), 0);
}

TEST_F(CheckNamesTest, UdfNameOver127Characters)
{
    AddFile(CString(127, 'u'), "UUUUUU~1");
    CStringList messages;
    EXPECT_EQ(Check(FS_UDF, &messages), 0);
    CString name128(128, 'v');
    AddFile(name128, "VVVVVV~1");
    EXPECT_EQ(Check(FS_UDF, &messages), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({name128}, IDS_NAMES_TOO_LONG_127));
    // With Joliet the same names are already too long for Joliet.
    EXPECT_EQ(Check(FS_UDF_BRIDGE, &messages), 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({CString(127, 'u'), name128}, IDS_NAMES_TOO_LONG_64));
}

// Only the first failing check reports; names it reported are not repeated.
TEST_F(CheckNamesTest, OnlyTheFirstFailingCheckReports)
{
    CString longName(130, 'w');  // no 8.3 name, too long for Joliet and UDF
    AddFile(longName);
    CStringList messages;
    EXPECT_EQ(Check(FS_UDF_BRIDGE, &messages), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({longName}, IDS_NO_SHORT_NAME));
    EXPECT_EQ(Check(FS_UDF, &messages), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({longName}, IDS_NAMES_TOO_LONG_127));
}

// Directory numbers of the path tables are 16-bit.
TEST_F(CheckNamesTest, MoreThan65535FoldersRefusedWithIso)
{
    CFileEntry* sub = AddDir("sub");
    b.m_dirs.resize(ISO_MAX_DIRECTORIES, sub);  // the root and 65,534 others
    CStringList messages;
    for (int kind : ALL_KINDS) {
        EXPECT_EQ(Check(kind, &messages), 0) << kind;
        EXPECT_TRUE(messages.empty());
    }
    b.m_dirs.push_back(sub);
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
        EXPECT_EQ(Check(kind, &messages), 1) << kind;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], LoadText(IDS_TOO_MANY_FOLDERS));
        EXPECT_FALSE(messages[0].empty());
    }
    EXPECT_EQ(Check(FS_UDF, &messages), 0);
}

// 217 allocation descriptors of UDF_MAX_EXTENT bytes fit in a File Entry.
TEST_F(CheckNamesTest, UdfFileNeedingMoreThan217ExtentsRefused)
{
    const uint64_t largest = UDF_MAX_ALLOCATION_DESCRIPTORS * UDF_MAX_EXTENT;
    AddFile("ok.bin", CString(), largest);
    CStringList messages;
    for (int kind : ALL_KINDS)
        EXPECT_EQ(Check(kind, &messages), 0) << kind;
    AddFile("big.bin", CString(), largest + 1);
    EXPECT_EQ(Check(FS_JOLIET, &messages), 0);
    for (int kind : {FS_UDF_BRIDGE, FS_UDF}) {
        EXPECT_EQ(Check(kind, &messages), 1) << kind;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], NamesMessage({"big.bin"}, IDS_FILE_TOO_LARGE_UDF));
    }
}

// UDF 2.50: 114 long allocation descriptors fit in an Extended File Entry.
TEST_F(CheckNamesTest, Udf250FileNeedingMoreThan114ExtentsRefused)
{
    const uint64_t largest = UDF_MAX_LONG_ALLOCATION_DESCRIPTORS * UDF_MAX_EXTENT;
    AddFile("ok.bin", CString(), largest);
    CStringList messages;
    EXPECT_EQ(Check(FS_UDF250, &messages), 0);
    AddFile("big.bin", CString(), largest + 1);
    EXPECT_EQ(Check(FS_UDF, &messages), 0);
    EXPECT_EQ(Check(FS_UDF250, &messages), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({"big.bin"}, IDS_FILE_TOO_LARGE_UDF250));
}

TEST(UdfExtentCountTest, OnePerMaxExtent)
{
    EXPECT_EQ(UdfExtentCount(0), 1u);
    EXPECT_EQ(UdfExtentCount(1), 1u);
    EXPECT_EQ(UdfExtentCount(UDF_MAX_EXTENT), 1u);
    EXPECT_EQ(UdfExtentCount(UDF_MAX_EXTENT + 1), 2u);
    EXPECT_EQ(UdfExtentCount(217 * UDF_MAX_EXTENT), 217u);
}

// The same checks on names as the scan gives them.
TEST(CheckNamesOnDiskTest, LongNamesFromDisk)
{
    TakeMessages();
    PlannerTree tree;
    CString name65(60, 'a');
    name65 += ".text";  // 65 characters
    tree.File(name65, 1);
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    EXPECT_EQ(b.CheckNames(), 1);
    CStringList messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({name65}, IDS_NAMES_TOO_LONG_64));

    PlannerTree other;
    CString name128(128, 'b');
    other.File(name128, 1);
    ASSERT_TRUE(b.Plan(other.Source(), FS_UDF));
    EXPECT_EQ(b.CheckNames(), 1);
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({name128}, IDS_NAMES_TOO_LONG_127));
}

// A character above U+FFFF takes two 16-bit units of the 64 of Joliet and
// the 127 of UDF.
TEST(CheckNamesOnDiskTest, LimitsCountSixteenBitUnits)
{
    const CString emoji = "\xF0\x9F\x98\x80";
    struct Case {
        int kind;
        CString name;
        int refusal;  // 0: accepted
    } cases[] = {
        {FS_JOLIET, CString(62, 'j') + emoji, 0},
        {FS_JOLIET, CString(63, 'j') + emoji, IDS_NAMES_TOO_LONG_64},
        {FS_UDF, CString(125, 'u') + emoji, 0},
        {FS_UDF, CString(126, 'u') + emoji, IDS_NAMES_TOO_LONG_127},
    };
    for (const Case& c : cases) {
        TakeMessages();
        PlannerTree tree;
        ASSERT_TRUE(tree.File(c.name, 1));
        CLayoutPlanner b;
        ASSERT_TRUE(b.Plan(tree.Source(), c.kind));
        EXPECT_EQ(b.CheckNames(), c.refusal ? 1 : 0) << c.name.size();
        const CStringList messages = TakeMessages();
        if (c.refusal)
            EXPECT_EQ(messages, CStringList{NamesMessage({c.name}, c.refusal)});
        else
            EXPECT_TRUE(messages.empty());
    }
}

// Names of one folder that become the same 16-bit units are refused with
// both source paths (the same names in different folders are fine: the
// reliability tests build such a tree).
TEST(CheckNamesOnDiskTest, NamesEqualAfterConversion)
{
    TakeMessages();
    PlannerTree tree;
    tree.File("a\xff.txt", 1);
    tree.File("a\xfe.txt", 1);
    tree.File("a\xef\xbf\xbd.txt", 1);  // U+FFFD itself
    tree.File("a\xF0\x9F\x98\x80.txt", 1);
    tree.File("a\xF0\x9F\x98\x81.txt", 1);
    CLayoutPlanner b;
    for (int kind : ALL_KINDS) {
        ASSERT_TRUE(b.Plan(tree.Source(), kind));
        EXPECT_EQ(b.CheckNames(), 2) << kind;
        CStringList messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        // The three are sorted by their bytes after the collation, which
        // sees each as U+FFFD: the first is paired with each of the others.
        const CString src = tree.Source() + "/";
        EXPECT_EQ(messages[0], NamesMessage({src + "a\xef\xbf\xbd.txt", src + "a\xfe.txt", src + "a\xef\xbf\xbd.txt",
                                             src + "a\xff.txt"},
                                            IDS_NAMES_EQUAL_IN_IMAGE));
    }
}

TEST(CheckNamesOnDiskTest, SparseFileTooLargeForUdf)
{
    TakeMessages();
    PlannerTree tree;
    const uint64_t size = UDF_MAX_ALLOCATION_DESCRIPTORS * UDF_MAX_EXTENT + 1;
    if (!tree.File("huge.bin", size))
        GTEST_SKIP() << "the file system refuses a sparse file of 217 GiB";
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF));
    EXPECT_EQ(b.CheckNames(), 1);
    CStringList messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NamesMessage({"huge.bin"}, IDS_FILE_TOO_LARGE_UDF));
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    EXPECT_EQ(b.CheckNames(), 0);
}

}  // namespace
