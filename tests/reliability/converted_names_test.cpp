// Names after their conversion to the 16-bit units of Joliet and UDF:
// characters above U+FFFF keep their identity as surrogate pairs and read
// back as themselves; names that still become equal (bytes that are not
// UTF-8) are refused before anything is written; names with control
// characters are shown escaped on the terminal, one line each.

#include <gtest/gtest.h>

#include "core/message_list.h"
#include "platform/string_table.h"
#include "support/reliability.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"
#include "support/sector_sinks.h"

using namespace testsupport;
using namespace reliability;

namespace {

class ConvertedNames : public ::testing::Test {
protected:
    void SetUp() override { ApplyFixedSettings(); }
    void TearDown() override { ApplyFixedSettings(); }
    std::string Src() const { return m_dir / "src"; }
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-names"};
};

}  // namespace

// Emoji that differ only in their last UTF-8 byte were one name when every
// character above U+FFFF became U+FFFD; now every reader extracts each file
// with its own name and bytes, in every kind.
TEST_F(ConvertedNames, CharactersAboveTheBmpReadBackAsThemselves)
{
    const char* const names[] = {
        "a😀.txt", "a😁.txt", "a😂.txt", "😀", "家族👨‍👩‍👧.txt", "𠀋𡈽𡌛.txt", "music 🎵🎶.mp3",
    };
    uint32_t seed = 1;
    for (const char* name : names)
        MakePatternFile(Src() + "/" + name, 500 + seed * 1000, seed), ++seed;
    MakePatternFile(Src() + "/🗂 folder😀/inner😁.txt", 3000, seed++);
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        SCOPED_TRACE(KindName(kind));
        CImageBuilder plan;
        ASSERT_TRUE(plan.Plan(Src(), kind));
        ASSERT_EQ(plan.CheckNames(), 0) << g_messageList.TakeAll();
        for (const CFileEntry* file : plan.m_files)
            EXPECT_EQ(StoredName(*file), file->m_strName);  // each its own name, nothing replaced
        EXPECT_EQ(BuildAndReadBack(Src(), kind, m_dir / "emoji.iso", m_dir.Path(), true), "");
    }
}

// Two names of one folder that differ only in bytes that are not UTF-8
// become the same Joliet and UDF name: the build is refused with both
// source paths (shown escaped on the terminal) and no image appears. The
// same names in different folders, and an ISO 9660 view alone, are fine.
TEST_F(ConvertedNames, UndecodableNamesThatCollideAreRefused)
{
    MakeFile(Src() + "/a\xff.txt", "first");
    MakeFile(Src() + "/a\xfe.txt", "second");
    MakeFile(Src() + "/one/b\xff", "apart");
    MakeFile(Src() + "/two/b\xfe", "apart");
    const std::string message = CliLine(Src() + "/a\\xfe.txt", LoadEachNameText(IDS_NAMES_EQUAL_IN_IMAGE)) +
                                CliLine(Src() + "/a\\xff.txt", LoadEachNameText(IDS_NAMES_EQUAL_IN_IMAGE));
    for (const char* kind : {"joliet", "bridge", "udf"}) {
        SCOPED_TRACE(kind);
        const std::string image = m_dir / "refused.iso";
        const ProcessResult r = RunProcess(ZorvaneCommand({"--kind", kind, Src(), image}));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(PathExists(image));
    }
    // In the plan, the pair is named by its source paths as they are.
    CImageBuilder plan;
    ASSERT_TRUE(plan.Plan(Src(), FS_UDF));
    EXPECT_EQ(plan.CheckNames(), 1);
    EXPECT_EQ(g_messageList.TakeAll(),
              Src() + "/a\xfe.txt\n" + Src() + "/a\xff.txt\n" + LoadText(IDS_NAMES_EQUAL_IN_IMAGE));
    // One of them alone is taken, and reads back with U+FFFD in its name.
    RemoveTree(Src() + "/a\xfe.txt");
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF})
        EXPECT_EQ(BuildAndReadBack(Src(), kind, m_dir / "single.iso", m_dir.Path()), "") << KindName(kind);
}

// A name with an escape sequence or a line break cannot reach the terminal
// as it is: the sector map and the messages show it escaped, one line per
// entry.
TEST_F(ConvertedNames, ControlCharactersAreEscapedOnTheTerminal)
{
    MakeFile(Src() + "/evil\x1b[2J\x1b[1;1H.txt", "clear screen");
    MakeFile(Src() + "/two\nlines.txt", "break");
    MakeFile(Src() + "/c1\xc2\x9b" "31m.txt", "csi");
    MakeFile(Src() + "/bad\xff\x01.txt", "bytes");
    const ProcessResult map = RunProcess(ZorvaneCommand({"--map", "--kind", "bridge", Src()}));
    ASSERT_EQ(map.exitCode, 0) << map.err;
    for (const char* shown : {"data of evil\\x1b[2J\\x1b[1;1H.txt (", "data of two\\nlines.txt (",
                              "data of c1\\u009b31m.txt (", "data of bad\\xff\\x01.txt ("})
        EXPECT_NE(map.out.find(shown), std::string::npos) << shown << "\n" << map.out;
    for (char c : map.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    EXPECT_EQ(map.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(map.out.find("\xff"), std::string::npos);

    // A message naming such files: two names that collide.
    const std::string other = m_dir / "other";
    MakeFile(other + "/line\nbreak\x1b[K\xff.txt", "one");
    MakeFile(other + "/line\nbreak\x1b[K\xfe.txt", "two");
    const ProcessResult r = RunProcess(ZorvaneCommand({other, m_dir / "out.iso"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(CliLine(other + "/line\\nbreak\\x1b[K\\xfe.txt", LoadEachNameText(IDS_NAMES_EQUAL_IN_IMAGE)) +
                         CliLine(other + "/line\\nbreak\\x1b[K\\xff.txt", LoadEachNameText(IDS_NAMES_EQUAL_IN_IMAGE))),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}
