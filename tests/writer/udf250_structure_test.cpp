// The UDF 2.50 structures of the udf250 kind, field by field, on the worked
// example (a.txt of 100 bytes and the empty folder sub): descriptor version
// 3, NSR03, the type 2 map of the metadata partition, the integrity
// descriptor's two partitions and revisions, the Extended File Entries and
// the metadata file and its mirror; and the allocation descriptors of large
// files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "writer/image_builder.h"
#include "support/fixture_tree.h"
#include "support/hand_tree.h"
#include "support/reference_image.h"
#include "support/udf_checks.h"
#include "support/written_image.h"
#include "udf/descriptor_tag.h"
#include "udf/file_entry_descriptor.h"
#include "udf/file_structure_fields.h"
#include "udf/volume_structure_fields.h"

using namespace testsupport;

namespace {

// Checks one image layout in three ways. The fixture plans a tiny tree and assembles its image in
// memory, and its tests read that image at fixed sectors, so a change of layout shows up as a
// wrong number at a known place. Another test builds single file entries from hand-made nodes, for
// sizes no fixture tree could hold. The last one writes a tree of many files while a callback
// decides how the second copy of the metadata is obtained, then compares the result with an
// assembled reference or checks where the writing ended.
constexpr uint32_t S = 2048;
constexpr uint16_t V3 = 3;

// Each test gets a fresh fixture, so the tree is planned and assembled anew for each one. Pointers
// from Sector lead into m_bytes, which must stay unchanged while they are in use.
class Udf250StructureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.PatternFile("src/a.txt", 100, 1);
        m_dir.Folder("src/sub");
        // The order matters: the names are checked and the image assembled from a finished plan. A
        // fatal failure here also keeps the test body from running, which would otherwise index
        // into an empty m_bytes.
        ASSERT_TRUE(m_image.Plan(m_dir / "src", FS_UDF250));
        ASSERT_EQ(m_image.CheckNames(), 0);
        m_bytes = AssembleReferenceImage(m_image);
    }

    // There is no range check: n has to lie inside the assembled image. Widening n before the
    // multiplication keeps the byte offset from wrapping at 32 bits.
    const uint8_t* Sector(uint32_t n) const { return reinterpret_cast<const uint8_t*>(m_bytes.data()) + size_t(n) * S; }

    // Takes exactly n bytes and does not stop at a zero, so callers pass the length of the
    // identifier they expect and leave out the padding behind it.
    static std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

    TempFolder m_dir{"zorvane-udf250"};
    CImageBuilder m_image;
    std::string m_bytes;
};

TEST_F(Udf250StructureTest, VolumeStructureOfUdf250)
{
    // Fatal on purpose: the fixed sector numbers below, up to 431, are within m_bytes only if the
    // image has this size.
    ASSERT_EQ(m_image.m_nTotalSectors, 432u);
    EXPECT_EQ(Text(Sector(17) + VSD_STANDARD_IDENTIFIER, VSD_STANDARD_IDENTIFIER_SIZE), "NSR03");
    EXPECT_TRUE(IsUdfTag(Sector(256), 2, 256, 512, V3));
    EXPECT_TRUE(IsUdfTag(Sector(431), 2, 431, 512, V3));
    // The volume descriptor sequence is recorded twice, at 32 and at 48. Each descriptor's tag
    // carries its own sector number, so the second sequence cannot be a plain byte copy of the
    // first.
    for (uint32_t vds : {32u, 48u}) {
        SCOPED_TRACE(vds);
        EXPECT_TRUE(IsUdfTag(Sector(vds), 1, vds, 512, V3));
        const uint8_t* iuvd = Sector(vds + 1);
        EXPECT_TRUE(IsUdfTag(iuvd, 4, vds + 1, 512, V3));
        EXPECT_EQ(Text(iuvd + IUVD_IMPLEMENTATION_IDENTIFIER + REGID_IDENTIFIER, 12), "*UDF LV Info");
        EXPECT_EQ(GetLE16(iuvd + IUVD_IMPLEMENTATION_IDENTIFIER + REGID_SUFFIX), 0x0250u);

        const uint8_t* pd = Sector(vds + 2);
        EXPECT_TRUE(IsUdfTag(pd, 5, vds + 2, 512, V3));
        EXPECT_EQ(Text(pd + PD_PARTITION_CONTENTS + REGID_IDENTIFIER, 6), "+NSR03");
        EXPECT_EQ(GetLE32(pd + PD_PARTITION_STARTING_LOCATION), 288u) << "partition start, a multiple of 32";
        // Four units of 32 blocks: the mirror's entry padded to a unit (blocks 0 to 31), its
        // content (32 to 63), the file data and the metadata file's entry, padded (64 to 95), and
        // the second content (96 to 127).
        EXPECT_EQ(GetLE32(pd + PD_PARTITION_LENGTH), 128u) << "mirror, data, metadata file";

        const uint8_t* lvd = Sector(vds + 3);
        // The length covers the partition maps too: 440 fixed bytes plus the 70 of the map table,
        // which are 6 for the first map and 64 for the second.
        EXPECT_TRUE(IsUdfTag(lvd, 6, vds + 3, 510, V3));
        EXPECT_EQ(Text(lvd + LVD_DOMAIN_IDENTIFIER + REGID_IDENTIFIER, 19), "*OSTA UDF Compliant");
        EXPECT_EQ(GetLE16(lvd + LVD_DOMAIN_IDENTIFIER + REGID_SUFFIX), 0x0250u);
        EXPECT_EQ(GetLE32(lvd + LVD_FSD_BLOCK), 0u) << "file set descriptor: metadata block 0";
        EXPECT_EQ(GetLE16(lvd + LVD_FSD_PARTITION), 1u) << "in the metadata partition";
        EXPECT_EQ(GetLE32(lvd + LVD_MAP_TABLE_LENGTH), 70u);
        EXPECT_EQ(GetLE32(lvd + LVD_NUMBER_OF_PARTITION_MAPS), 2u);
        const uint8_t* map1 = lvd + LVD_PARTITION_MAPS;
        EXPECT_EQ(map1[PM_TYPE], 1u);
        EXPECT_EQ(map1[PM_LENGTH], 6u);
        const uint8_t* map2 = map1 + PARTITION_MAP_TYPE_1_LENGTH;
        EXPECT_EQ(map2[PM_TYPE], 2u);
        EXPECT_EQ(map2[PM_LENGTH], 64u);
        EXPECT_EQ(Text(map2 + MPM_PARTITION_TYPE_IDENTIFIER + REGID_IDENTIFIER, 23), "*UDF Metadata Partition");
        EXPECT_EQ(GetLE16(map2 + MPM_PARTITION_TYPE_IDENTIFIER + REGID_SUFFIX), 0x0250u);
        EXPECT_EQ(GetLE16(map2 + MPM_VOLUME_SEQUENCE_NUMBER), 1u) << "volume sequence number";
        EXPECT_EQ(GetLE16(map2 + MPM_PARTITION_NUMBER), 0u) << "over partition 0";
        // a.txt takes a single block, 64, so the entry follows at 65. Like the mirror's location,
        // this counts from the partition start, not from sector 0.
        EXPECT_EQ(GetLE32(map2 + MPM_METADATA_FILE_LOCATION), 65u) << "metadata file after the data";
        EXPECT_EQ(GetLE32(map2 + MPM_METADATA_MIRROR_FILE_LOCATION), 0u) << "mirror at block 0";
        EXPECT_EQ(GetLE32(map2 + MPM_METADATA_BITMAP_FILE_LOCATION), 0xFFFFFFFFu) << "no bitmap file";
        EXPECT_EQ(GetLE32(map2 + MPM_ALLOCATION_UNIT_SIZE), 32u);
        EXPECT_EQ(GetLE16(map2 + MPM_ALIGNMENT_UNIT_SIZE), 32u);
        EXPECT_EQ(map2[MPM_FLAGS], 1u) << "the mirror holds a copy of its own";

        EXPECT_TRUE(IsUdfTag(Sector(vds + 4), 7, vds + 4, 24, V3));
        EXPECT_TRUE(IsUdfTag(Sector(vds + 5), 8, vds + 5, 512, V3));
    }

    const uint8_t* lvid = Sector(64);
    // 142 bytes are 80 fixed ones, two tables of 4 bytes for each of the two partitions, and 46
    // bytes of implementation use.
    EXPECT_TRUE(IsUdfTag(lvid, 9, 64, 142, V3));
    EXPECT_EQ(GetLE32(lvid + LVID_NUMBER_OF_PARTITIONS), 2u) << "partitions";
    EXPECT_EQ(GetLE32(lvid + LVID_FREE_SPACE_TABLE), 0u);
    EXPECT_EQ(GetLE32(lvid + LVID_FREE_SPACE_TABLE + 4), 0u);
    // The size table comes after the free space table, so its offset depends on the number of
    // partitions, here 2. The entry 4 bytes further on belongs to the second partition.
    EXPECT_EQ(GetLE32(lvid + LvidSizeTable(2)), 128u) << "size of partition 0";
    EXPECT_EQ(GetLE32(lvid + LvidSizeTable(2) + 4), 32u) << "size of the metadata partition";
    const uint8_t* use = lvid + LvidImplementationUse(2);
    EXPECT_EQ(GetLE32(use + LVIU_NUMBER_OF_FILES), 1u) << "files";
    EXPECT_EQ(GetLE32(use + LVIU_NUMBER_OF_DIRECTORIES), 2u) << "folders";
    for (int revision : {LVIU_MIN_UDF_READ_REVISION, LVIU_MIN_UDF_WRITE_REVISION, LVIU_MAX_UDF_WRITE_REVISION})
        EXPECT_EQ(GetLE16(use + revision), 0x0250u) << revision;
    EXPECT_TRUE(IsUdfTag(Sector(65), 8, 65, 512, V3));
}

// Three ways of counting meet here. Sector takes image sectors, partition blocks start at sector
// 288, and metadata blocks start at sector 320, where the mirror's content lies. The tags and
// addresses inside the metadata use the last: metadata block 4 is sector 324.
TEST_F(Udf250StructureTest, MetadataPartitionHoldsTheFileSetEntriesAndStreams)
{
    // The mirror's entry at partition block 0, its content from block 32.
    const uint8_t* mirror = Sector(288);
    // The tag's location is the block within the partition, hence 0 for sector 288. The length is
    // 216 fixed bytes plus one short descriptor of 8.
    EXPECT_TRUE(IsUdfTag(mirror, 266, 0, 224, V3));
    EXPECT_EQ(mirror[FE_ICB_FILE_TYPE], 251u);
    EXPECT_EQ(GetLE16(mirror + FE_ICB_FLAGS) & ICB_FLAGS_AD_MASK, 0u) << "short allocation descriptors";
    EXPECT_EQ(GetLE64(mirror + FE_INFORMATION_LENGTH), 32u * S);
    EXPECT_EQ(GetLE64(mirror + EFE_LOGICAL_BLOCKS_RECORDED), 32u);
    EXPECT_EQ(GetLE32(mirror + EFE_LENGTH_OF_ALLOCATION_DESCRIPTORS), 8u);
    EXPECT_EQ(GetLE32(mirror + EFE_EXTENDED_ATTRIBUTES + SAD_EXTENT_LENGTH), 32u * S);
    EXPECT_EQ(GetLE32(mirror + EFE_EXTENDED_ATTRIBUTES + SAD_EXTENT_POSITION), 32u);
    // The metadata file's entry after the data, its content on the next
    // allocation unit: the same blocks.
    const uint8_t* metadata = Sector(353);
    EXPECT_TRUE(IsUdfTag(metadata, 266, 65, 224, V3));
    EXPECT_EQ(metadata[FE_ICB_FILE_TYPE], 250u);
    EXPECT_EQ(GetLE32(metadata + EFE_EXTENDED_ATTRIBUTES + SAD_EXTENT_LENGTH), 32u * S);
    // The entry is at block 65, so the next free block is 66, and rounding up to a multiple of 32
    // gives 96, which is sector 288 + 96 = 384.
    EXPECT_EQ(GetLE32(metadata + EFE_EXTENDED_ATTRIBUTES + SAD_EXTENT_POSITION), 96u);
    EXPECT_EQ(std::memcmp(Sector(320), Sector(384), 32 * S), 0);

    // Metadata block 0: the file set descriptor, the root in the metadata
    // partition.
    const uint8_t* fsd = Sector(320);
    EXPECT_TRUE(IsUdfTag(fsd, 256, 0, 512, V3));
    EXPECT_EQ(GetLE32(fsd + FSD_ROOT_ICB_BLOCK), 2u);
    EXPECT_EQ(GetLE16(fsd + FSD_ROOT_ICB_PARTITION), 1u);
    EXPECT_EQ(GetLE16(fsd + FSD_DOMAIN_IDENTIFIER + REGID_SUFFIX), 0x0250u);
    EXPECT_TRUE(IsUdfTag(Sector(321), 8, 1, 512, V3));

    // The root: an Extended File Entry whose stream is in the metadata
    // partition (short_ad), identifiers of version 3 pointing there.
    const uint8_t* root = Sector(322);
    EXPECT_TRUE(IsUdfTag(root, 266, 2, 224, V3));
    EXPECT_EQ(root[FE_ICB_FILE_TYPE], 4u);
    // Two identifiers point at the root: its own parent entry and the parent entry of sub.
    EXPECT_EQ(GetLE16(root + FE_FILE_LINK_COUNT), 2u) << "link count";
    // The stream holds the parent entry of 40 bytes, a.txt with 52 and sub with 48. An identifier
    // has 38 fixed bytes and then the name, padded to a multiple of 4.
    EXPECT_EQ(GetLE64(root + FE_INFORMATION_LENGTH), 140u);
    EXPECT_EQ(GetLE64(root + EFE_OBJECT_SIZE), 140u) << "object size";
    EXPECT_EQ(GetLE32(root + EFE_LENGTH_OF_EXTENDED_ATTRIBUTES), 0u) << "no extended attributes";
    EXPECT_EQ(GetLE32(root + EFE_EXTENDED_ATTRIBUTES + SAD_EXTENT_LENGTH), 140u);
    EXPECT_EQ(GetLE32(root + EFE_EXTENDED_ATTRIBUTES + SAD_EXTENT_POSITION), 3u);
    const uint8_t* stream = Sector(323);
    EXPECT_TRUE(IsUdfTag(stream, 257, 3, 40, V3));
    // Starts at 40 to pass over the parent entry; a.txt begins there and sub at 40 + 52 = 92.
    for (uint32_t offset : {40u, 92u}) {
        const uint8_t* fid = stream + offset;
        EXPECT_EQ(GetLE16(fid + TAG_IDENTIFIER), 257u);
        EXPECT_EQ(GetLE16(fid + TAG_DESCRIPTOR_VERSION), 3u);
        EXPECT_EQ(GetLE16(fid + FID_ICB_PARTITION), 1u) << "entry in the metadata partition";
    }
    EXPECT_EQ(GetLE32(stream + 40 + FID_ICB_BLOCK), 4u) << "a.txt at metadata block 4";

    // The file: long_ad into partition 0, where its data lies.
    const uint8_t* file = Sector(324);
    EXPECT_TRUE(IsUdfTag(file, 266, 4, 232, V3));
    EXPECT_EQ(file[FE_ICB_FILE_TYPE], 5u);
    EXPECT_EQ(GetLE16(file + FE_ICB_FLAGS) & ICB_FLAGS_AD_MASK, 1u) << "long allocation descriptors";
    EXPECT_EQ(GetLE64(file + FE_INFORMATION_LENGTH), 100u);
    EXPECT_EQ(GetLE64(file + EFE_LOGICAL_BLOCKS_RECORDED), 1u);
    // UDF keeps the ids below 16 back, so the first one given out is 16.
    EXPECT_EQ(GetLE64(file + EFE_UNIQUE_ID), 16u) << "unique id";
    EXPECT_EQ(GetLE32(file + EFE_LENGTH_OF_ALLOCATION_DESCRIPTORS), 16u);
    EXPECT_EQ(GetLE32(file + EFE_EXTENDED_ATTRIBUTES + LAD_EXTENT_LENGTH), 100u);
    EXPECT_EQ(GetLE32(file + EFE_EXTENDED_ATTRIBUTES + LAD_LOGICAL_BLOCK_NUMBER), 64u) << "sector 352";
    EXPECT_EQ(GetLE16(file + EFE_EXTENDED_ATTRIBUTES + LAD_PARTITION_REFERENCE_NUMBER), 0u) << "partition 0";
}

// The tests above look only at the assembled bytes; this comparison is what carries their findings
// over to the image the writer produces.
TEST_F(Udf250StructureTest, WrittenImageIsTheAssembledOne)
{
    WriteAndCompare(m_dir / "src", FS_UDF250);
}

// Extents below 2^30 bytes at block boundaries, back to back, in the
// physical partition; one of length 0 for an empty file.
TEST(Udf250FileEntryTest, LongAllocationDescriptorsOfLargeFiles)
{
    struct Case {
        uint64_t size;
        std::vector<uint32_t> lengths;
    };
    // The largest multiple of the block size below 2^30, that is 2^30 - 2048. The upper two bits
    // of an extent's length field hold its type, and only a file's last extent may end inside a
    // block.
    const uint32_t M = uint32_t(UDF_MAX_EXTENT);
    const uint64_t fiveGiB = 5ull << 30;
    // The last case fills the entry: 216 + 114 * 16 = 2040 bytes, and a further descriptor would
    // need 2056, more than the block of 2048.
    const Case cases[] = {
        {0, {0}},
        {1, {1}},
        {UDF_MAX_EXTENT, {M}},
        {UDF_MAX_EXTENT + 1, {M, 1}},
        {fiveGiB, {M, M, M, M, M, uint32_t(fiveGiB - 5 * UDF_MAX_EXTENT)}},  // 5 GiB: 10,240 bytes in the sixth
        {UDF250_MAX_FILE_SIZE, std::vector<uint32_t>(114, M)},
    };
    std::unique_ptr<CFileEntry> root(hand_tree::UdfNode(nullptr, "root", true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CFileEntry* f = hand_tree::UdfNode(root.get(), "f" + std::to_string(c.size), false, c.size);
        f->m_nUdfIcbBlock = 7;
        // Placed 1000 sectors into the partition, so the first descriptor must give block 1000:
        // the position is relative to the partition start handed to the builder.
        f->SetDataSector(METADATA_PARTITION_START + 1000);
        // Filled with a nonzero pattern so that the last loop can tell bytes the builder cleared
        // from bytes it never touched.
        std::vector<uint8_t> block(S, 0xEE);
        const uint32_t length = BuildExtendedFileEntry(*f, METADATA_PARTITION_START, block.data(), S);
        const uint32_t ads = uint32_t(c.lengths.size()) * 16;
        ASSERT_EQ(length, 216 + ads);
        EXPECT_TRUE(IsUdfTag(block.data(), 266, 7, length, V3));
        EXPECT_EQ(GetLE64(block.data() + 56), c.size);
        EXPECT_EQ(GetLE64(block.data() + 72), (c.size + S - 1) / S);
        EXPECT_EQ(GetLE32(block.data() + 212), ads);
        uint32_t position = 1000;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            const uint8_t* ad = block.data() + 216 + 16 * i;
            EXPECT_EQ(GetLE32(ad), c.lengths[i]) << i;
            EXPECT_EQ(GetLE32(ad + 4), position) << i;
            EXPECT_EQ(GetLE16(ad + 8), 0u) << i;
            // Each extent starts where the blocks of the one before end. A full extent covers
            // 524,287 blocks, so the second one starts at 1000 + 524,287 = 525,287.
            position += (c.lengths[i] + S - 1) / S;
        }
        for (uint32_t i = length; i < S; ++i)
            ASSERT_EQ(block[i], 0u) << i;
    }
}

}  // namespace

// The metadata file's content is its mirror's: read back from what the sink
// took where the image's read-back allows (in blocks of the read buffer),
// built again where it cannot or where a block is not at hand; a read-back
// that fails or stops ends the image where the copy begins.
TEST(Udf250MetadataCopyTest, ReadBackOrBuiltAgain)
{
    QuietMessages quiet;
    TempFolder dir{"zorvane-udf250-copy"};
    // More entries than one read block (512 sectors) holds.
    for (int i = 0; i < 1200; ++i)
        MakeFile(dir / ("src/f" + std::to_string(i)), "");
    CImageBuilder planned;
    ASSERT_TRUE(planned.Plan(dir / "src", FS_UDF250));
    const std::string reference = AssembleReferenceImage(planned);
    const uint64_t copyStart = MetadataFileSector(planned);
    // With a start of 0, the cases that end early would pass even if nothing at all had been
    // written.
    ASSERT_GT(copyStart, 0u);

    // Holds the answers a case prescribes and counts what the writer asks for. It reaches the
    // callback as the context pointer and has to outlive the Write call.
    struct Back {
        const MemorySink* sink;
        int probe;   // the answer to "can it"
        int answer;  // the answer to a read
        bool alternate;  // every second read not at hand
        int reads = 0;
        int outside = 0;  // reads of bytes the sink has not taken
    };
    const ImageReadBack readBack = [](void* context, uint64_t offset, uint8_t* buffer, uint32_t length) {
        Back* back = static_cast<Back*>(context);
        // A length of 0 only asks whether reading back is possible. It is answered before the
        // counter moves, so `reads` counts real reads alone.
        if (length == 0)
            return back->probe;
        ++back->reads;
        // The writer may ask only for bytes it has already handed to the sink. A range beyond them
        // is refused and counted, and the test expects no such read in any case.
        if (offset + length > back->sink->Bytes().size()) {
            ++back->outside;
            return int(READ_BACK_FAILED);
        }
        // The counter has already moved, so the first read is served, the second refused and the
        // third served again. At least three reads therefore show that a refusal does not end the
        // reading back.
        if (back->alternate && back->reads % 2 == 0)
            return int(READ_BACK_NONE);
        if (back->answer == READ_BACK_DONE)
            std::memcpy(buffer, back->sink->Bytes().data() + offset, length);
        return back->answer;
    };
    struct Case {
        const char* name;
        int probe;
        int answer;
        bool alternate;
        int outcome;  // 0 done, 1 stopped, 2 failed
        int reads;    // at least, when done
    };
    const Case cases[] = {
        {"read back", READ_BACK_DONE, READ_BACK_DONE, false, 0, 2},
        {"every second block built again", READ_BACK_DONE, READ_BACK_DONE, true, 0, 3},
        {"cannot be read back: built again", READ_BACK_NONE, READ_BACK_DONE, false, 0, 0},
        {"read back fails", READ_BACK_DONE, READ_BACK_FAILED, false, 2, 1},
        {"read back stops", READ_BACK_DONE, READ_BACK_STOPPED, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageBuilder image;
        ASSERT_TRUE(image.Plan(dir / "src", FS_UDF250));
        MemorySink sink;
        sink.Install(image);
        Back back{&sink, c.probe, c.answer, c.alternate};
        image.SetReadBack(readBack, &back);
        const CStepOutcome written = image.Write();
        EXPECT_EQ(written.Done(), c.outcome == 0);
        EXPECT_EQ(written.Stopped(), c.outcome == 1);
        EXPECT_EQ(written.Failed(), c.outcome == 2);
        EXPECT_EQ(back.outside, 0);
        EXPECT_EQ(sink.m_nBadAnnouncement, 0);
        if (c.outcome == 0) {
            EXPECT_EQ(CompareWithReference(image, sink.Bytes(), reference), "");
            // One sink call for each sector, whether a block of the copy was read back or built
            // again.
            EXPECT_EQ(sink.m_nCalls, image.m_nTotalSectors);
            if (c.reads == 0) {
                EXPECT_EQ(back.reads, 0);
            } else {
                EXPECT_GE(back.reads, c.reads);
            }
        } else {
            // After a failure or a stop the writer neither tries the read again nor falls back to
            // building the block.
            EXPECT_EQ(back.reads, 1);
            EXPECT_EQ(sink.Sectors(), copyStart) << "nothing of the copy";
        }
    }
}
