// The image reader on images of every kind, ours (built here by the
// writer's library) and other tools', on damaged images, and against the
// source folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "writer/image_builder.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/mapped_file.h"
#include "platform/string_table.h"
#include "reader/image_listing.h"
#include "reader/image_reader.h"
#include "reader/source_compare.h"
#include "support/fixture_tree.h"
#include "support/outside_readers.h"
#include "support/run_process.h"
#include "writer/image_job.h"

using namespace testsupport;

namespace {

// A folder with what every hierarchy must carry: nested folders, an empty
// file and an empty folder, a hidden file, long, Japanese and non-BMP names,
// files over several sectors and one without extension.
void MakeTree(const std::string& root)
{
    // Other tests rely on these names and sizes. At 2048 bytes a sector, the 20000-byte file takes
    // ten sectors and "noext" fills exactly one. "a long file name.data" must stay longer than
    // 5000 bytes, because one test flips its byte 5000 and another points a record at its second
    // sector.
    MakePatternFile(root + "/readme.txt", 100, 1);
    MakePatternFile(root + "/a long file name.data", 20000, 2);
    MakePatternFile(root + "/sub/deeper/third/file.bin", 5000, 3);
    MakePatternFile(root + "/sub/日本語のファイル.txt", 3000, 4);
    MakePatternFile(root + "/sub/noext", 2048, 5);
    MakeFile(root + "/empty.txt", "");
    MakeFile(root + "/.hidden", "hidden");
    MakeFolders(root + "/empty folder");
}

// Our own images also carry a name outside the Basic Multilingual Plane
// (other tools each record it their own way).
void MakeTreeWithNonBmpName(const std::string& root)
{
    MakeTree(root);
    MakePatternFile(root + "/emoji \xF0\x9F\x98\x80.txt", 10, 6);
}

// The reader works on the mapped bytes, so the mapping must outlive it. Members are destroyed in
// reverse order, so the reader goes first; keep "file" declared above "reader".
struct Loaded {
    CMappedFile file;
    std::unique_ptr<CImageReader> reader;
};

// The pair lives on the heap, so the mapping and the reader on it stay put while the pointer is
// handed on. The check is an EXPECT because ASSERT works only in functions that return void.
std::unique_ptr<Loaded> Load(const std::string& image)
{
    auto loaded = std::make_unique<Loaded>();
    int err = 0;
    EXPECT_TRUE(loaded->file.Open(image, &err)) << image << ": errno " << err;
    loaded->reader = std::make_unique<CImageReader>(loaded->file.Data(), loaded->file.Size());
    loaded->reader->Read();
    return loaded;
}

// Gives an empty string when there are no problems, which is why the tests compare the result with
// "".
std::string Lines(const std::vector<ImageProblem>& problems)
{
    std::string text;
    for (const ImageProblem& p : problems)
        text += ProblemLine(p) + "\n";
    return text;
}

// The faults and the differences from the source, one line each.
std::string VerifyAgainst(const std::string& image, const std::string& source)
{
    auto loaded = Load(image);
    std::string text = Lines(loaded->reader->m_problems);
    CFileEntry root;
    // This text takes the place of any problems already collected. It is not empty, so a test that
    // expects "" still fails.
    if (!root.InitRoot(source, image))
        return "source not found";
    CSourceComparison comparison(*loaded->reader, root);
    comparison.Run(nullptr);
    return text + Lines(comparison.m_differences);
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are global, so each test sets them again. Neither path is meant to exist,
        // which keeps the settings files of the machine out of the images.
        g_volumeSettings.LoadProfile("/nonexistent/zorvane-reader.INI");
        g_volumeSettings.LoadExcludeList("/nonexistent/except.txt");
        // The date and the time travel in separate structures. The braces zero the fields not set
        // below, so the minute and second are 0 and the volume gets 12:00:00 on a fixed day.
        SYSTEMTIME date{}, time{};
        date.wYear = 2024;
        date.wMonth = 5;
        date.wDay = 1;
        time.wHour = 12;
        g_volumeSettings.ApplyLabelAndDate("READER", &date, &time);
        MakeTree(m_temp / "src");
        MakeTreeWithNonBmpName(m_temp / "ours");
        SetTextLanguage(TEXT_ENGLISH);  // the lines below are matched in English
    }
    // The language is global and would carry over into later tests. GoogleTest also calls this
    // after a failed assertion in the test body.
    void TearDown() override { SetTextLanguage(TEXT_JAPANESE); }

    std::string Build(int kind)
    {
        // The name depends on the kind alone, so building a kind again in the same test writes to
        // the same path; OneFlippedByteIsNamed does so after damaging the file. The image lies
        // beside the source folder, not inside it.
        const std::string image = m_temp / ("ours" + std::to_string(kind) + ".iso");
        // Empties the shared list first, so that the text shown if the job fails comes from this
        // job alone.
        g_messageList.TakeAll();
        CImageJob job(nullptr);
        EXPECT_EQ(job.Run(Source(), image, kind), JobOutcome::BUILT) << g_messageList.TakeAll();
        return image;
    }

    // Our images are built from the tree with the non-BMP name, other
    // tools' from the plain one.
    std::string Source() const { return m_temp / "ours"; }
    std::string PlainSource() const { return m_temp / "src"; }

    TempFolder m_temp{"zorvane-reader"};
};

// Tells presence only: the result is 0 or 1, even if the reader held two hierarchies of the same
// kind.
size_t CountHierarchies(const CImageReader& reader, int kind)
{
    return reader.Find(kind) ? 1 : 0;
}

TEST_F(ReaderTest, OurImagesOfEveryKindVerifyAgainstTheirFolder)
{
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        SCOPED_TRACE(kind);
        const std::string image = Build(kind);
        EXPECT_EQ(VerifyAgainst(image, Source()), "");
        auto loaded = Load(image);
        // Together the three checks say that FS_JOLIET carries ISO 9660 and Joliet, FS_UDF carries
        // UDF alone, and the bridge carries all three.
        EXPECT_EQ(CountHierarchies(*loaded->reader, HIER_ISO9660), kind == FS_UDF ? 0u : 1u);
        EXPECT_EQ(CountHierarchies(*loaded->reader, HIER_JOLIET), kind == FS_UDF ? 0u : 1u);
        EXPECT_EQ(CountHierarchies(*loaded->reader, HIER_UDF), kind == FS_JOLIET ? 0u : 1u);
    }
}

TEST_F(ReaderTest, AFolderThatDiffersIsNamed)
{
    // The image must be built before the folder is edited, as the three edits are what the
    // comparison has to find: one file added, one removed and one with other contents.
    const std::string image = Build(FS_UDF_BRIDGE);
    MakePatternFile(Source() + "/added.txt", 10, 9);
    std::remove((Source() + "/readme.txt").c_str());
    MakePatternFile(Source() + "/sub/noext", 2048, 77);  // same size, other bytes
    const std::string lines = VerifyAgainst(image, Source());
    EXPECT_NE(lines.find("ISO 9660: /added.txt: file missing from the image"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Joliet: /added.txt: file missing from the image"), std::string::npos) << lines;
    EXPECT_NE(lines.find("UDF: /readme.txt: file not in the source folder"), std::string::npos) << lines;
    // One line names all three hierarchies for the changed data, while an added file is reported
    // per hierarchy. "From byte 0" holds only if the patterns of seeds 5 and 77 differ in their
    // first byte.
    EXPECT_NE(lines.find("ISO 9660, Joliet, UDF: /sub/noext: its data differ from the source from byte 0"),
              std::string::npos)
        << lines;
}

// Other tools' images of the same folder.
TEST_F(ReaderTest, OtherToolsImagesVerifyAgainstTheFolder)
{
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        int hierarchies;
    };
    const std::string out = m_temp / "other.iso";
    const std::vector<Case> cases = {
        {"genisoimage", {"genisoimage", "-quiet", "-J", "-o", out, PlainSource()}, 2},
        {"genisoimage", {"genisoimage", "-quiet", "-J", "-udf", "-o", out, PlainSource()}, 3},
        // xorriso's mkisofs writes Rock Ridge unasked: ISO 9660, Rock Ridge, Joliet.
        {"xorriso", {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", out, PlainSource()}, 3},
    };
    for (const Case& c : cases) {
        // A tool that is not installed is skipped, so on a machine with none of them the test
        // passes without checking an image.
        if (!ReaderAvailable(c.tool))
            continue;
        // Arguments 2 and 3 tell the two genisoimage cases apart ("-J -o" and "-J -udf"), so a new
        // case needs at least four arguments.
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
        // All cases write to the same path. Removing the last image ensures that a tool that
        // writes nothing cannot pass on its predecessor's output.
        std::remove(out.c_str());
        const ProcessResult run = RunProcess(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(VerifyAgainst(out, PlainSource()), "");
        EXPECT_EQ(Load(out)->reader->m_hierarchies.size(), size_t(c.hierarchies));
    }
}

TEST_F(ReaderTest, AnEmptyVolumeOfMkudffsReads)
{
    if (!ReaderAvailable("mkudffs"))
        return;
    const std::string image = m_temp / "empty.udf";
    // The existing file gives the volume its size: 4 MiB, or 2048 blocks of 2048 bytes.
    MakeFile(image, std::string(4 << 20, '\0'));
    const ProcessResult run = RunProcess({"mkudffs", "--media-type=hd", "--blocksize=2048", "--label=EMPTY", image});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    MakeFolders(m_temp / "nothing");
    EXPECT_EQ(VerifyAgainst(image, m_temp / "nothing"), "");
    auto loaded = Load(image);
    ASSERT_NE(loaded->reader->Find(HIER_UDF), nullptr);
    // The root folder counts as a node, so an empty volume has one and not zero.
    EXPECT_EQ(loaded->reader->Find(HIER_UDF)->nodes.size(), 1u);
}

// --- Damaged images ----------------------------------------------------------

std::string ReadAll(const std::string& path)
{
    return ReadWholeFile(path);
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the caller opens the file again.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// The byte offset of a structure in a clean image, found through the reader.
struct Target {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything and get all they need
    // from the reader and the plan. A result of 0 means that the structure was not found.
    int kind;
    // Offset to flip, from the clean image's reading; the text its line must hold.
    uint64_t (*offset)(const CImageReader& reader, const CImageBuilder& plan);
    const char* expected;
};

// Compares the bare name, not the path, and returns the first match, so a name looked up here
// should occur once in the tree. The callers use the result unchecked, and it points into the
// reader's nodes, so it is valid only while the reader lives.
const ImageNode* NodeNamed(const ImageHierarchy& h, const std::u16string& name)
{
    for (const ImageNode& n : h.nodes)
        if (n.name == name)
            return &n;
    return nullptr;
}

TEST_F(ReaderTest, OneFlippedByteIsNamed)
{
    const Target targets[] = {
        {"file data", FS_UDF_BRIDGE,
         [](const CImageReader& r, const CImageBuilder&) {
             return NodeNamed(*r.Find(HIER_JOLIET), u"a long file name.data")->extents[0].nOffset + 5000;
         },
         "ISO 9660, Joliet, UDF: /a long file name.data: its data differ from the source from byte 5000"},
        {"directory record", FS_JOLIET,
         [](const CImageReader& r, const CImageBuilder&) {
             // The Location of Extent of readme.txt's record in the Joliet root.
             const ImageNode* n = NodeNamed(*r.Find(HIER_JOLIET), u"readme.txt");
             const uint64_t sector = n->nRecordSector;
             const uint8_t* p = r.m_pData + sector * 2048;
             // A record's first byte is its length; a 0 means no more records in this sector, and
             // the step of 2048 ends the loop. The bound of 40 keeps the eight bytes compared from
             // offset 33 inside the sector.
             for (uint64_t o = 0; o + 40 < 2048; o += p[o] ? p[o] : 2048)
                 if (p[o] && p[o + 32] == 2 * 12 && std::memcmp(p + o + 33, "\0r\0e\0a\0d", 8) == 0)
                     return sector * 2048 + o + 2;
             return uint64_t(0);
         },
         "Joliet: /readme.txt (record at byte"},
        {"path table", FS_JOLIET,
         [](const CImageReader& r, const CImageBuilder& plan) {
             (void)r;
             // The reader is not needed here, as the plan knows where the table lies. The 2 skips
             // the identifier length and the extended attribute length of the first entry.
             return uint64_t(plan.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_ISO)) * 2048 + 2;  // root's Location of Extent
         },
         "ISO 9660: type L path table"},
        {"File Entry", FS_UDF,
         [](const CImageReader& r, const CImageBuilder&) {
             // Byte 60 falls in the Information Length field, which takes bytes 56 to 63 of the
             // entry. The sector counts from the start of the image, not of the partition.
             return uint64_t(NodeNamed(*r.Find(HIER_UDF), u"readme.txt")->nRecordSector) * 2048 + 60;
         },
         "UDF: /readme.txt (File Entry, block"},
        {"anchor", FS_UDF,
         [](const CImageReader&, const CImageBuilder&) { return uint64_t(256) * 2048 + 20; },
         "UDF: sector 256: anchor volume descriptor pointer: descriptor CRC wrong"},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.what);
        const std::string image = Build(t.kind);
        // Plans the same unchanged folder again to learn the layout of the image just built; the
        // image itself is left out of the plan.
        CImageBuilder plan;
        plan.SetExcludedFile(image);
        ASSERT_TRUE(plan.Plan(Source(), t.kind));
        std::string bytes = ReadAll(image);
        uint64_t offset;
        {
            // The block ends the mapping before the file is rewritten. The offset has to be worked
            // out inside it, while the reader is alive.
            auto clean = Load(image);
            // An image without problems before the flip shows that the line found afterwards comes
            // from the flip.
            ASSERT_EQ(Lines(clean->reader->m_problems), "");
            offset = t.offset(*clean->reader, plan);
        }
        ASSERT_GT(offset, 0u);
        ASSERT_LT(offset, bytes.size());
        // An exclusive or with 0x40 changes the byte whatever it held, for example 0x00 to 0x40,
        // and leaves the file size alone.
        bytes[offset] = char(bytes[offset] ^ 0x40);
        WriteAll(image, bytes);
        const std::string lines = VerifyAgainst(image, Source());
        EXPECT_NE(lines.find(t.expected), std::string::npos) << lines;
    }
}

// A record moved onto another file's data: the two overlap, and the
// hierarchies no longer agree on the file.
TEST_F(ReaderTest, OverlappingFilesAreNamed)
{
    const std::string image = Build(FS_JOLIET);
    std::string bytes = ReadAll(image);
    uint64_t record = 0, target = 0;
    {
        auto clean = Load(image);
        const ImageHierarchy& joliet = *clean->reader->Find(HIER_JOLIET);
        // The second sector of the long file. The 100 bytes of readme.txt then fall on bytes 2048
        // to 2147 of that file, well inside its 20000.
        target = NodeNamed(joliet, u"a long file name.data")->extents[0].nOffset / 2048 + 1;
        const ImageNode* readme = NodeNamed(joliet, u"readme.txt");
        const uint32_t at = uint32_t(readme->extents[0].nOffset / 2048);
        const uint8_t* p = clean->reader->m_pData + uint64_t(readme->nRecordSector) * 2048;
        // Finds the record by the extent it points to, not by its name, and stops at the zero
        // length byte after the last record.
        for (uint64_t o = 0; o + 34 < 2048 && p[o]; o += p[o])
            if (GetLE32(p + o + 2) == at)
                record = uint64_t(readme->nRecordSector) * 2048 + o + 2;
    }
    ASSERT_GT(record, 0u);
    uint8_t field[8];
    // ISO 9660 stores this number twice, low byte first and then high byte first. All eight bytes
    // are replaced so that the two copies agree and only the location is wrong.
    PutBoth32(field, uint32_t(target));
    bytes.replace(record, 8, reinterpret_cast<const char*>(field), 8);
    WriteAll(image, bytes);
    auto damaged = Load(image);
    const std::string lines = Lines(damaged->reader->m_problems);
    EXPECT_NE(lines.find("Joliet: /readme.txt: its data (bytes"), std::string::npos) << lines;
    EXPECT_NE(lines.find("overlaps the data of"), std::string::npos) << lines;
    // Only the Joliet record was moved. The ISO 9660 record still points to the old place, so the
    // two no longer share their data.
    EXPECT_NE(lines.find("Joliet: /readme.txt: no file of ISO 9660 holds the same data"), std::string::npos) << lines;
}

TEST_F(ReaderTest, ATruncatedImageFailsClearly)
{
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        SCOPED_TRACE(kind);
        const std::string image = Build(kind);
        std::string bytes = ReadAll(image);
        // Images are whole sectors of 2048 bytes, so half plus 1000 always cuts inside a sector:
        // 400 sectors become 200 and 1000 bytes.
        bytes.resize(bytes.size() / 2 + 1000);
        WriteAll(image, bytes);
        const std::string lines = VerifyAgainst(image, Source());
        EXPECT_NE(lines.find("truncated"), std::string::npos) << lines;
    }
}

// --- Listing -----------------------------------------------------------------

TEST_F(ReaderTest, TheListingHasOneLinePerEntryWithNamesEscaped)
{
    // The name holds a real tab, which would break the tab-separated listing if written as it is.
    // The file must exist before the image is built.
    MakePatternFile(Source() + "/tab\there", 1, 8);
    const std::string image = Build(FS_UDF_BRIDGE);
    auto loaded = Load(image);
    std::vector<CString> lines;
    ListImage(*loaded->reader, true, [&lines](const CString& line) { lines.push_back(line); });
    size_t entries = 0;
    for (const ImageHierarchy& h : loaded->reader->m_hierarchies)
        entries += h.nodes.size();
    // Equal counts mean no heading lines, no entry left out, and each hierarchy's root listed too.
    EXPECT_EQ(lines.size(), entries);
    bool found = false;
    // The line starts with the hierarchy and the size, here 1 byte. The doubled backslash looks
    // for a backslash and a "t" in place of the tab.
    for (const CString& line : lines)
        if (line.rfind("UDF\t1\t", 0) == 0 && line.find("\t/tab\\there") != CString::npos)
            found = true;
    EXPECT_TRUE(found);
    // An empty file has no extents.
    bool empty = false;
    // The ending, a dash between tabs and then "/empty.txt", is 13 characters long. The size is
    // checked first because the unsigned subtraction would wrap on a shorter line.
    for (const CString& line : lines)
        if (line.rfind("Joliet\t0\t", 0) == 0 && line.size() > 13 &&
            line.compare(line.size() - 13, 13, "\t-\t/empty.txt") == 0)
            empty = true;
    EXPECT_TRUE(empty);
}

}  // namespace
