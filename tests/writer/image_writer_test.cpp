// The emission pass driven directly through a sector sink: the layout
// tables of the three kinds sector for sector, file data of every awkward
// size, stops at any sector, and the failures of source files.

#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/byte_fields.h"
#include "iso9660/directory_record.h"
#include "writer/image_builder.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "layout/extent_kinds.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "support/byte_compare.h"
#include "support/fixture_tree.h"
#include "support/reference_image.h"
#include "support/sector_sinks.h"
#include "support/system_time.h"
#include "support/written_image.h"
#include "writer/read_ahead.h"
#include "iso9660/iso_builder.h"

using namespace testsupport;

namespace {

constexpr int64_t FIXED_TIME = 1104537600;  // 2005-01-01 00:00:00 UTC

void ApplyFixedVolume()
{
    const SYSTEMTIME date = MakeSystemTime(2005, 1, 2, 0, 0, 0);
    const SYSTEMTIME time = MakeSystemTime(0, 0, 0, 3, 4, 5);
    g_volumeSettings.ApplyLabelAndDate("WORKED", &date, &time);
}

// The worked example of the layout tables: a.txt of 100 bytes and the
// empty folder sub.
void MakeWorkedExample(const TempFolder& dir)
{
    MakePatternFile(dir / "src/a.txt", 100, 7);
    MakeFolders(dir / "src/sub");
    SetFileTime(dir / "src/a.txt", FIXED_TIME);
    SetFileTime(dir / "src/sub", FIXED_TIME);
    SetFileTime(dir / "src", FIXED_TIME);
}

uint16_t TagId(const std::string& sector)
{
    return GetLE16(reinterpret_cast<const uint8_t*>(sector.data()));
}
uint32_t TagLocation(const std::string& sector)
{
    return GetLE32(reinterpret_cast<const uint8_t*>(sector.data()) + 12);
}
bool IsZero(const std::string& sector)
{
    return sector.find_first_not_of('\0') == std::string::npos;
}

// Expected content of one sector of a worked example, told independently of
// the builders' bytes: a volume descriptor type and identifier, or a UDF
// tag identifier with its location, or zeros, or a.txt's data.
struct SectorKind {
    enum What { ZERO, ISO_VD, VRS, TAG, DATA, ANY } what;
    int isoType = 0;          // ISO_VD: descriptor type
    const char* vrsId = "";   // VRS: "BEA01", "NSR02", "TEA01"
    uint16_t tagId = 0;       // TAG
    uint32_t tagLocation = 0; // TAG
};

struct Span {
    uint32_t first;
    uint32_t last;
    SectorKind kind;
};

SectorKind Zero() { return {SectorKind::ZERO}; }
SectorKind Vd(int type) { SectorKind k{SectorKind::ISO_VD}; k.isoType = type; return k; }
SectorKind Vrs(const char* id) { SectorKind k{SectorKind::VRS}; k.vrsId = id; return k; }
SectorKind Tag(uint16_t id, uint32_t location) { SectorKind k{SectorKind::TAG}; k.tagId = id; k.tagLocation = location; return k; }
SectorKind Data() { return {SectorKind::DATA}; }
SectorKind Any() { return {SectorKind::ANY}; }

// ECMA-167 3/7.2.1 tag identifiers.
constexpr uint16_t PVD = 1, AVDP = 2, IUVD = 4, PD = 5, LVD = 6, USD = 7, TD = 8, LVID = 9, FSD = 256, FID = 257,
                   FE = 261;

std::vector<Span> UdfPartitionSpans()
{
    return {
        {32, 32, Tag(PVD, 32)},   {33, 33, Tag(IUVD, 33)}, {34, 34, Tag(PD, 34)},   {35, 35, Tag(LVD, 35)},
        {36, 36, Tag(USD, 36)},   {37, 37, Tag(TD, 37)},   {38, 47, Zero()},        {48, 48, Tag(PVD, 48)},
        {49, 49, Tag(IUVD, 49)},  {50, 50, Tag(PD, 50)},   {51, 51, Tag(LVD, 51)},  {52, 52, Tag(USD, 52)},
        {53, 53, Tag(TD, 53)},    {54, 63, Zero()},        {64, 64, Tag(LVID, 64)}, {65, 65, Tag(TD, 65)},
        {66, 255, Zero()},        {256, 256, Tag(AVDP, 256)}, {257, 257, Tag(FSD, 0)}, {258, 258, Tag(TD, 1)},
        {259, 259, Tag(FE, 2)},   {260, 260, Tag(FID, 3)}, {261, 261, Tag(FE, 4)},  {262, 262, Tag(FE, 5)},
        {263, 263, Tag(FID, 6)},  {264, 264, Data()},
    };
}

struct WorkedCase {
    const char* name;
    int kind;
    uint32_t totalSectors;
    std::vector<Span> spans;
};

std::vector<WorkedCase> WorkedCases()
{
    std::vector<WorkedCase> cases;
    cases.push_back({"joliet", FS_JOLIET, 28,
                     {{0, 15, Zero()}, {16, 16, Vd(1)}, {17, 17, Vd(2)}, {18, 18, Vd(255)}, {19, 26, Any()},
                      {27, 27, Data()}}});
    std::vector<Span> udf = {{0, 15, Zero()}, {16, 16, Vrs("BEA01")}, {17, 17, Vrs("NSR02")},
                             {18, 18, Vrs("TEA01")}, {19, 31, Zero()}};
    for (const Span& s : UdfPartitionSpans())
        udf.push_back(s);
    udf.push_back({265, 270, Zero()});
    udf.push_back({271, 271, Tag(AVDP, 271)});
    cases.push_back({"udf", FS_UDF, 272, udf});
    std::vector<Span> bridge = {{0, 15, Zero()},         {16, 16, Vd(1)},         {17, 17, Vd(2)},
                                {18, 18, Vd(255)},       {19, 19, Vrs("BEA01")},  {20, 20, Vrs("NSR02")},
                                {21, 21, Vrs("TEA01")},  {22, 31, Zero()}};
    for (const Span& s : UdfPartitionSpans())
        bridge.push_back(s);
    bridge.push_back({265, 272, Any()});
    bridge.push_back({273, 286, Zero()});
    bridge.push_back({287, 287, Tag(AVDP, 287)});
    cases.push_back({"bridge", FS_UDF_BRIDGE, 288, bridge});
    return cases;
}

void CheckSectorKind(const std::string& sector, const SectorKind& kind, const std::string& data, uint32_t n)
{
    SCOPED_TRACE("sector " + std::to_string(n));
    switch (kind.what) {
    case SectorKind::ZERO:
        EXPECT_TRUE(IsZero(sector));
        break;
    case SectorKind::ISO_VD:
        EXPECT_EQ(uint8_t(sector[0]), kind.isoType);
        EXPECT_EQ(sector.substr(1, 5), "CD001");
        break;
    case SectorKind::VRS:
        EXPECT_EQ(sector.substr(1, 5), kind.vrsId);
        break;
    case SectorKind::TAG:
        EXPECT_EQ(TagId(sector), kind.tagId);
        EXPECT_EQ(TagLocation(sector), kind.tagLocation);
        break;
    case SectorKind::DATA: {
        std::string expected = data;
        expected.resize(SECTOR_SIZE, '\0');
        EXPECT_EQ(DescribeFirstDifference(expected, sector), "");
        break;
    }
    case SectorKind::ANY:
        break;
    }
}

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override { ApplyFixedVolume(); }
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-writer"};
};

}  // namespace

TEST_F(WriterTest, WorkedExamplesSectorForSector)
{
    MakeWorkedExample(m_dir);
    const std::string data = ReadWholeFile(m_dir / "src/a.txt");
    for (const WorkedCase& c : WorkedCases()) {
        SCOPED_TRACE(c.name);
        WriteAndCompare(m_dir / "src", c.kind, [&](CImageBuilder& image, const MemorySink& sink) {
            ASSERT_EQ(image.m_nTotalSectors, c.totalSectors);
            EXPECT_GE(sink.m_nZeroSectors, 16u);  // the system area at least
            for (const Span& span : c.spans)
                for (uint32_t n = span.first; n <= span.last; ++n)
                    CheckSectorKind(sink.Sector(n), span.kind, data, n);
        });
    }
}

TEST_F(WriterTest, JolietWorkedExamplePlacesTheTablesAndExtents)
{
    MakeWorkedExample(m_dir);
    CImageBuilder image;
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_JOLIET));
    EXPECT_EQ(image.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_ISO), 19u);
    EXPECT_EQ(image.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_ISO), 20u);
    EXPECT_EQ(image.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_JOLIET), 23u);
    EXPECT_EQ(image.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_JOLIET), 24u);
    ASSERT_EQ(image.m_dirs.size(), 2u);
    EXPECT_EQ(image.m_dirs[0]->DirectorySector(HIERARCHY_ISO), 21u);
    EXPECT_EQ(image.m_dirs[1]->DirectorySector(HIERARCHY_ISO), 22u);
    EXPECT_EQ(image.m_dirs[0]->DirectorySector(HIERARCHY_JOLIET), 25u);
    EXPECT_EQ(image.m_dirs[1]->DirectorySector(HIERARCHY_JOLIET), 26u);
}

TEST_F(WriterTest, BridgeTailHoldsJolietThenIsoStructures)
{
    MakeWorkedExample(m_dir);
    CImageBuilder image;
    MemorySink sink;
    sink.Install(image);
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_UDF_BRIDGE));
    EXPECT_EQ(image.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_JOLIET), 265u);
    EXPECT_EQ(image.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_JOLIET), 266u);
    EXPECT_EQ(image.m_dirs[0]->DirectorySector(HIERARCHY_JOLIET), 267u);
    EXPECT_EQ(image.m_dirs[1]->DirectorySector(HIERARCHY_JOLIET), 268u);
    EXPECT_EQ(image.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_ISO), 269u);
    EXPECT_EQ(image.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_ISO), 270u);
    EXPECT_EQ(image.m_dirs[0]->DirectorySector(HIERARCHY_ISO), 271u);
    EXPECT_EQ(image.m_dirs[1]->DirectorySector(HIERARCHY_ISO), 272u);
    ASSERT_TRUE(image.Write());
    std::vector<uint8_t> b(image.m_nBufferSize);
    CIsoBuilder(image).BuildJolietPathTableL(b.data());
    EXPECT_EQ(DescribeFirstDifference(std::string(reinterpret_cast<char*>(b.data()), SECTOR_SIZE), sink.Sector(265)),
              "");
    std::fill(b.begin(), b.end(), 0);
    BuildIsoDirectory(*image.m_dirs[1], b.data(), SECTOR_SIZE);
    EXPECT_EQ(DescribeFirstDifference(std::string(reinterpret_cast<char*>(b.data()), SECTOR_SIZE), sink.Sector(272)),
              "");
}

TEST_F(WriterTest, WithoutSinkWritesToTheEnd)
{
    MakeWorkedExample(m_dir);
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        CImageBuilder image;
        ASSERT_TRUE(image.Plan(m_dir / "src", kind));
        EXPECT_TRUE(image.Write());
    }
    EXPECT_FALSE(g_messageList.HasMessages());
}

TEST_F(WriterTest, SinkRefusingTheFirstSectorIsCalledOnceAndOpensNoFile)
{
    MakeWorkedExample(m_dir);
    CImageBuilder image;
    MemorySink sink(0);
    sink.Install(image);
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_JOLIET));
    // Were the file opened, its absence would be reported.
    ASSERT_EQ(::unlink((m_dir / "src/a.txt").c_str()), 0);
    EXPECT_FALSE(image.Write());
    EXPECT_EQ(sink.m_nCalls, 1u);
    EXPECT_EQ(sink.Sectors(), 0u);
    EXPECT_FALSE(g_messageList.HasMessages());
}

// Stopping at any sector leaves exactly the first sectors of the full image.
TEST_F(WriterTest, StopAtEverySectorLeavesAPrefixOfTheImage)
{
    MakeWorkedExample(m_dir);
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
        SCOPED_TRACE(kind);
        CImageBuilder image;
        MemorySink full;
        full.Install(image);
        ASSERT_TRUE(image.Plan(m_dir / "src", kind));
        ASSERT_TRUE(image.Write());
        for (uint32_t stopAt = 0; stopAt < image.m_nTotalSectors; ++stopAt) {
            MemorySink part(stopAt);
            part.Install(image);
            ASSERT_FALSE(image.Write()) << stopAt;
            ASSERT_EQ(part.Sectors(), stopAt);
            ASSERT_EQ(part.m_nCalls, uint64_t(stopAt) + 1);
            ASSERT_EQ(CheckPrefix(image, full.Bytes(), part.Bytes()), "") << "stopped at " << stopAt;
        }
    }
}

TEST_F(WriterTest, StopDuringTheVolumeDescriptorSequencesEndsBeforeTheAnchor)
{
    MakeWorkedExample(m_dir);
    CImageBuilder image;
    MemorySink sink(40);  // inside the reserve sequence gap
    sink.Install(image);
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_UDF));
    EXPECT_FALSE(image.Write());
    EXPECT_EQ(sink.Sectors(), 40u);
    EXPECT_LT(sink.Sectors(), 256u);
    EXPECT_FALSE(g_messageList.HasMessages());
}

// Data of every size the sector arithmetic can get wrong, in all kinds; the
// image is checked against the builders at the planned places.
TEST_F(WriterTest, FileDataOfAwkwardSizes)
{
    struct Size {
        const char* name;
        uint64_t bytes;
    };
    const Size sizes[] = {
        {"empty.bin", 0},           {"one.bin", 1},           {"s2047.bin", 2047},
        {"s2048.bin", 2048},        {"s2049.bin", 2049},      {"s5000.bin", 5000},
        {"block.bin", 1u << 20},    {"blocks.bin", (3u << 20) + 5},
    };
    uint32_t seed = 1;
    for (const Size& s : sizes) {
        MakePatternFile(m_dir / (std::string("src/") + s.name), s.bytes, seed++);
    }
    WriteAndCompareEveryKind(m_dir / "src", [&](CImageBuilder& image, const MemorySink& sink) {
        for (const Size& s : sizes) {
            SCOPED_TRACE(s.name);
            const CFileEntry* node = FindNode(image, s.name);
            ASSERT_NE(node, nullptr);
            const uint64_t first =
                node->DataSector();
            const uint64_t sectors = s.bytes == 0 ? 1 : (s.bytes + SECTOR_SIZE - 1) / SECTOR_SIZE;
            std::string expected = ReadWholeFile(node->GetPath());
            expected.resize(size_t(sectors * SECTOR_SIZE), '\0');
            EXPECT_EQ(DescribeFirstDifference(expected, sink.Bytes().substr(size_t(first * SECTOR_SIZE),
                                                                             size_t(sectors * SECTOR_SIZE))),
                      "");
        }
    });
}

// A folder whose ISO extent takes two sectors and whose UDF identifier
// stream spans several blocks, with files before and after it in order.
TEST_F(WriterTest, MultiSectorExtentsAndStreams)
{
    for (int i = 0; i < 60; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "src/wide/a file with a rather long name number %02d.txt", i);
        MakePatternFile(m_dir / name, 10 + i, 100 + i);
    }
    MakePatternFile(m_dir / "src/after/z.txt", 3000, 9);
    MakePatternFile(m_dir / "src/0.txt", 10, 3);
    WriteAndCompareEveryKind(m_dir / "src", [](CImageBuilder& image, const MemorySink&) {
        const CFileEntry* wide = FindNode(image, "wide");
        ASSERT_NE(wide, nullptr);
        if (image.m_bIso) {
            EXPECT_GE(wide->m_nIsoSize, 2u * SECTOR_SIZE);
            EXPECT_GE(wide->m_nJolietSize, 2u * SECTOR_SIZE);
        }
        if (image.m_bUdf) {
            EXPECT_GT(wide->m_nUdfSize, 2u * SECTOR_SIZE);
        }
    });
}

// A file whose size changed since planning fails the image with the text
// that names it, whether the writer reads it itself or a read-ahead worker
// does (small files), and whether it shrank, grew or was emptied.
TEST_F(WriterTest, FileWhoseSizeChangedFailsTheImageNamingIt)
{
    struct Case {
        const char* name;
        uint64_t size;  // the size it has when the image is written
    };
    const Case cases[] = {{"shrank", 4500}, {"grew", 12000}, {"emptied", 0}, {"one byte more", 10001}};
    MakePatternFile(m_dir / "src/a.bin", 3000, 2);
    MakePatternFile(m_dir / "src/b/changes.bin", 10000, 1);
    MakePatternFile(m_dir / "src/c.bin", 3000, 3);
    MakeFile(m_dir / "src/d/empty.bin", "");
    const std::string changing = m_dir / "src/b/changes.bin";
    const std::string empty = m_dir / "src/d/empty.bin";
    for (int workers : {0, 2}) {
        CReadAhead::SetWorkersForTesting(workers);
        for (int kind : {FS_JOLIET, FS_UDF}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", workers " + std::to_string(workers) + ", kind " +
                             std::to_string(kind));
                MakePatternFile(changing, 10000, 1);
                CImageBuilder image;
                MemorySink sink;
                sink.Install(image);
                ASSERT_TRUE(image.Plan(m_dir / "src", kind));
                MakePatternFile(changing, c.size, 1);
                EXPECT_FALSE(image.Write());
                EXPECT_EQ(g_messageList.GetMessages(), CStringList{FormatText(LoadText(IDS_FILE_CHANGED), {changing})});
                EXPECT_LT(sink.Sectors(), image.m_nTotalSectors);
                g_messageList.TakeAll();
            }
            // An empty file that is no longer empty.
            MakePatternFile(changing, 10000, 1);
            CImageBuilder image;
            ASSERT_TRUE(image.Plan(m_dir / "src", kind));
            MakeFile(empty, "x");
            EXPECT_FALSE(image.Write());
            EXPECT_EQ(g_messageList.GetMessages(), CStringList{FormatText(LoadText(IDS_FILE_CHANGED), {empty})});
            g_messageList.TakeAll();
            MakeFile(empty, "");
        }
    }
    CReadAhead::SetWorkersForTesting(-1);
}

TEST_F(WriterTest, VanishedSourceFileStopsTheImageWith10054)
{
    MakeWorkedExample(m_dir);
    MakePatternFile(m_dir / "src/b.txt", 5000, 4);
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        SCOPED_TRACE(kind);
        MakePatternFile(m_dir / "src/b.txt", 5000, 4);
        CImageBuilder image;
        MemorySink sink;
        sink.Install(image);
        ASSERT_TRUE(image.Plan(m_dir / "src", kind));
        const CFileEntry* b = FindNode(image, "b.txt");
        ASSERT_NE(b, nullptr);
        const uint64_t at = b->DataSector();
        ASSERT_EQ(::unlink(b->GetPath().c_str()), 0);
        EXPECT_FALSE(image.Write());
        // The image ends where the file's data would have begun: no tail,
        // no closing anchor.
        EXPECT_EQ(sink.Sectors(), at);
        ASSERT_EQ(g_messageList.GetMessages().size(), 1u);
        const std::string text = g_messageList.GetMessages()[0];
        EXPECT_EQ(text.substr(0, b->GetPath().size() + 1), b->GetPath() + "\n");
        EXPECT_NE(text.find(LoadText(IDS_SOURCE_OPEN_FAILED)), std::string::npos) << text;
        g_messageList.TakeAll();
    }
}

TEST_F(WriterTest, UnreadableSourceFileStopsTheImageWith10075)
{
    MakePatternFile(m_dir / "src/a.txt", 5000, 4);
    CImageBuilder image;
    MemorySink sink;
    sink.Install(image);
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_JOLIET));
    // A folder in the file's place opens but cannot be read.
    ASSERT_EQ(::unlink((m_dir / "src/a.txt").c_str()), 0);
    MakeFolders(m_dir / "src/a.txt");
    EXPECT_FALSE(image.Write());
    ASSERT_EQ(g_messageList.GetMessages().size(), 1u);
    const std::string text = g_messageList.GetMessages()[0];
    // Either the open (IDS_SOURCE_OPEN_FAILED) or the first read (IDS_SOURCE_READ_FAILED) fails, depending on
    // whether the platform refuses to open a folder as a file.
    EXPECT_TRUE(text.find(LoadText(IDS_SOURCE_READ_FAILED)) != std::string::npos || text.find(LoadText(IDS_SOURCE_OPEN_FAILED)) != std::string::npos)
        << text;
    EXPECT_LT(sink.Sectors(), image.m_nTotalSectors);
}

// A plan that the emission cannot follow is this program's fault: it is
// caught before a single sector lands in the wrong place.
TEST_F(WriterTest, EmissionRefusesToLeaveThePlannedOrder)
{
    // sub's ISO directory extent, due at sector 22, moved in the sector map
    // (a message names it) or in the node, where its records read it (an
    // internal error).
    MakeWorkedExample(m_dir);
    for (const bool inNode : {false, true}) {
        CImageBuilder image;
        MemorySink sink;
        sink.Install(image);
        ASSERT_TRUE(image.Plan(m_dir / "src", FS_JOLIET));
        if (inNode)
            image.m_dirs[1]->SetDirectorySector(HIERARCHY_ISO, 23);
        for (SectorExtent& extent : image.m_sectorMap)
            if (!inNode && extent.kind == EXTENT_DIRECTORY && extent.pNode == image.m_dirs[1])
                extent.nFirst += 1;
        g_messageList.TakeAll();
        if (inNode) {
            EXPECT_THROW(static_cast<void>(image.Write()), CInternalError);
            EXPECT_EQ(sink.Sectors(), 22u);
            continue;
        }
        EXPECT_FALSE(image.Write());
        EXPECT_EQ(sink.Sectors(), 22u);  // stopped where sub's extent was due
        // Reported as this program's fault, with the sector and the structure.
        const SectorExtent* sub = nullptr;
        for (const SectorExtent& extent : image.m_sectorMap)
            if (sub == nullptr && extent.kind == EXTENT_DIRECTORY && extent.pNode == image.m_dirs[1])
                sub = &extent;
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(g_messageList.GetMessages(),
                  CStringList{FormatText(LoadText(IDS_WRITER_OFF_PLAN), {"22", DescribeExtent(image, *sub)})});
        g_messageList.TakeAll();
    }
}
