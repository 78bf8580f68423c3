/*
 * Builds compact UDF and ISO 9660 images whose structures point many times at the same sectors or
 * claim far more data than is stored, so that reading them naively costs much more than their size
 * suggests. A builder works out the layout, allocates the image at its final size, writes the
 * volume frame and then adds the unusual folders, files or path table. The helpers write through
 * bare pointers into that buffer, so its size must not change in between. WriteImage puts the
 * result on disk and can lengthen the file beyond the stored bytes.
 */
#include "support/hostile_images.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/byte_fields.h"
#include "iso9660/record_fields.h"
#include "iso9660/volume_descriptor_fields.h"
#include "udf/descriptor_tag.h"
#include "udf/file_entry_descriptor.h"
#include "udf/file_identifier.h"
#include "udf/file_structure_fields.h"
#include "udf/volume_structure_fields.h"

namespace hostile {

namespace {

constexpr uint64_t SECTOR = 2048;

// --- UDF -------------------------------------------------------------------
// Sectors 16 to 18 the recognition sequence, 32 the main and 48 the reserve
// volume descriptor sequence (partition, logical volume, terminating
// descriptor), 64 the integrity sequence, 256 the anchor, and from 257 the
// partition: block 0 the file set descriptor, block 1 the root's File Entry.
constexpr uint32_t MAIN_SEQUENCE = 32;
constexpr uint32_t RESERVE_SEQUENCE = 48;
constexpr uint32_t SEQUENCE_SECTORS = 3;
constexpr uint32_t INTEGRITY_SEQUENCE = 64;
constexpr uint32_t ANCHOR = 256;
constexpr uint32_t PARTITION_START = 257;
constexpr uint32_t FILE_SET_BLOCK = 0;
constexpr uint32_t ROOT_BLOCK = 1;
// Extent type 1 (ECMA-167 4/14.14.1.1): allocated, not recorded.
constexpr uint32_t EXTENT_TYPE_ALLOCATED_NOT_RECORDED = 1;
// The largest extent a length of 30 bits holds in whole blocks.
constexpr uint32_t LARGEST_EXTENT = 0x40000000u - uint32_t(SECTOR);

// Nothing checks the range here: the image must already reach past this sector, and resizing it
// makes the pointer invalid.
uint8_t* Sector(Bytes& image, uint64_t sector)
{
    return image.data() + sector * SECTOR;
}

// UDF addresses inside the partition count from its start, so block 1 is sector 258 of the image.
uint8_t* Block(Bytes& image, uint64_t block)
{
    return Sector(image, PARTITION_START + block);
}

void VolumeStructure(uint8_t* p, const char* identifier)
{
    p[VSD_STRUCTURE_TYPE] = 0;
    // Copies a fixed number of characters without a terminating zero, so the identifier must have
    // at least that many.
    std::memcpy(p + VSD_STANDARD_IDENTIFIER, identifier, VSD_STANDARD_IDENTIFIER_SIZE);
    p[VSD_STRUCTURE_VERSION] = 1;
}

// Writes the same three descriptors at `first` for the main or the reserve sequence. Only the tags
// differ, as a tag records the sector it stands in.
void Sequence(Bytes& image, uint32_t first, uint32_t partitionBlocks)
{
    uint8_t* pd = Sector(image, first);
    PutLE32(pd + PD_VDS_NUMBER, 1);
    PutLE16(pd + PD_PARTITION_NUMBER, 0);
    PutLE32(pd + PD_PARTITION_STARTING_LOCATION, PARTITION_START);
    PutLE32(pd + PD_PARTITION_LENGTH, partitionBlocks);
    // The tag carries a checksum over the descriptor's content, so it is set after the fields; a
    // field changed later would no longer match it.
    UdfSetTag(pd, UDF_TAG_PARTITION, first, UDF_PARTITION_LENGTH);

    uint8_t* lvd = Sector(image, first + 1);
    PutLE32(lvd + LVD_VDS_NUMBER, 2);
    PutLE32(lvd + LVD_LOGICAL_BLOCK_SIZE, uint32_t(SECTOR));
    PutLE32(lvd + LVD_FSD_EXTENT_LENGTH, uint32_t(SECTOR));
    PutLE32(lvd + LVD_FSD_BLOCK, FILE_SET_BLOCK);
    PutLE32(lvd + LVD_MAP_TABLE_LENGTH, PARTITION_MAP_TYPE_1_LENGTH);
    PutLE32(lvd + LVD_NUMBER_OF_PARTITION_MAPS, 1);
    // Two sectors: the integrity descriptor at 64 and its terminating descriptor at 65.
    PutLE32(lvd + LVD_INTEGRITY_SEQUENCE_LENGTH, 2 * uint32_t(SECTOR));
    PutLE32(lvd + LVD_INTEGRITY_SEQUENCE_LOCATION, INTEGRITY_SEQUENCE);
    uint8_t* map = lvd + LVD_PARTITION_MAPS;
    map[PM_TYPE] = PARTITION_MAP_TYPE_1;
    map[PM_LENGTH] = PARTITION_MAP_TYPE_1_LENGTH;
    PutLE16(map + PM_VOLUME_SEQUENCE_NUMBER, 1);
    PutLE16(map + PM_PARTITION_NUMBER, 0);
    UdfSetTag(lvd, UDF_TAG_LOGICAL_VOLUME, first + 1, UDF_LOGICAL_VOLUME_LENGTH);

    UdfSetTag(Sector(image, first + 2), UDF_TAG_TERMINATING, first + 2, UDF_TERMINATING_LENGTH);
}

// The frame of a UDF volume around a partition of the given blocks; image
// must hold at least the sectors up to the partition's third block.
void UdfFrame(Bytes& image, uint32_t partitionBlocks)
{
    VolumeStructure(Sector(image, 16), "BEA01");
    VolumeStructure(Sector(image, 17), "NSR02");
    VolumeStructure(Sector(image, 18), "TEA01");
    // The partition length is merely recorded here and may exceed what the image holds;
    // UdfUnrecordedRoot relies on that.
    Sequence(image, MAIN_SEQUENCE, partitionBlocks);
    Sequence(image, RESERVE_SEQUENCE, partitionBlocks);

    uint8_t* lvid = Sector(image, INTEGRITY_SEQUENCE);
    PutLE32(lvid + LVID_INTEGRITY_TYPE, INTEGRITY_TYPE_CLOSE);
    PutLE32(lvid + LVID_NUMBER_OF_PARTITIONS, 1);
    PutLE32(lvid + LVID_LENGTH_OF_IMPLEMENTATION_USE, LVIU_LENGTH);
    // The tag's length reaches to the end of the implementation use behind the table for one
    // partition, so that part is covered too.
    UdfSetTag(lvid, UDF_TAG_LOGICAL_VOLUME_INTEGRITY, INTEGRITY_SEQUENCE,
              uint32_t(LvidImplementationUse(1) + LVIU_LENGTH));
    UdfSetTag(Sector(image, INTEGRITY_SEQUENCE + 1), UDF_TAG_TERMINATING, INTEGRITY_SEQUENCE + 1,
              UDF_TERMINATING_LENGTH);

    uint8_t* avdp = Sector(image, ANCHOR);
    PutLE32(avdp + AVDP_MAIN_VDS_LENGTH, SEQUENCE_SECTORS * uint32_t(SECTOR));
    PutLE32(avdp + AVDP_MAIN_VDS_LOCATION, MAIN_SEQUENCE);
    PutLE32(avdp + AVDP_RESERVE_VDS_LENGTH, SEQUENCE_SECTORS * uint32_t(SECTOR));
    PutLE32(avdp + AVDP_RESERVE_VDS_LOCATION, RESERVE_SEQUENCE);
    UdfSetTag(avdp, UDF_TAG_ANCHOR, ANCHOR, UDF_ANCHOR_LENGTH);

    uint8_t* fsd = Block(image, FILE_SET_BLOCK);
    PutLE32(fsd + FSD_ROOT_ICB_LENGTH, uint32_t(SECTOR));
    PutLE32(fsd + FSD_ROOT_ICB_BLOCK, ROOT_BLOCK);
    // Inside the partition a tag records the block number, here 0, and not the image's sector 257.
    UdfSetTag(fsd, UDF_TAG_FILE_SET, FILE_SET_BLOCK, UDF_FILE_SET_LENGTH);
}

struct ShortAd {
    uint32_t nLength;  // with the extent type in the top two bits
    uint32_t nBlock;
};

// Writes a File Entry of one block with its short allocation descriptors. informationLength is
// recorded as given, so the caller must make it agree with the extents.
void FileEntry(Bytes& image, uint32_t block, uint8_t fileType, uint64_t informationLength,
               const std::vector<ShortAd>& ads)
{
    uint8_t* fe = Block(image, block);
    PutLE16(fe + FE_ICB_STRATEGY_TYPE, ICB_STRATEGY_4);
    PutLE16(fe + FE_ICB_MAX_ENTRIES, 1);
    fe[FE_ICB_FILE_TYPE] = fileType;
    PutLE16(fe + FE_ICB_FLAGS, ICB_AD_SHORT);
    PutLE16(fe + FE_FILE_LINK_COUNT, 1);
    PutLE64(fe + FE_INFORMATION_LENGTH, informationLength);
    const uint32_t adBytes = uint32_t(ads.size()) * UDF_SHORT_AD_SIZE;
    PutLE32(fe + FE_LENGTH_OF_ALLOCATION_DESCRIPTORS, adBytes);
    for (size_t i = 0; i < ads.size(); ++i) {
        // There are no extended attributes, so the descriptors start right where these would be.
        // They must fit in the rest of the block: behind the 176 bytes of the fixed part there is
        // room for 234 of 8 bytes.
        uint8_t* ad = fe + FE_EXTENDED_ATTRIBUTES + i * UDF_SHORT_AD_SIZE;
        PutLE32(ad + SAD_EXTENT_LENGTH, ads[i].nLength);
        PutLE32(ad + SAD_EXTENT_POSITION, ads[i].nBlock);
    }
    UdfSetTag(fe, UDF_TAG_FILE_ENTRY, block, FE_EXTENDED_ATTRIBUTES + adBytes);
}

// Appends a File Identifier Descriptor to a stream that begins at
// firstBlock; name is the d-string as recorded (empty for the parent).
void AppendFid(Bytes& stream, uint32_t firstBlock, uint8_t characteristics, uint32_t icbBlock,
               const std::string& name)
{
    const size_t offset = stream.size();
    // The length is padded to a multiple of four: 38 fixed bytes and a name of 3 make 41, recorded
    // as 44.
    const uint32_t length = UdfFidLength(uint32_t(name.size()));
    stream.resize(offset + length);
    // Taken after the resize, which may move the stream's buffer.
    uint8_t* fid = stream.data() + offset;
    PutLE16(fid + FID_FILE_VERSION_NUMBER, 1);
    fid[FID_FILE_CHARACTERISTICS] = characteristics;
    fid[FID_LENGTH_OF_FILE_IDENTIFIER] = uint8_t(name.size());
    PutLE32(fid + FID_ICB_EXTENT_LENGTH, uint32_t(SECTOR));
    PutLE32(fid + FID_ICB_BLOCK, icbBlock);
    // No implementation use is recorded, so the name takes its place directly. Its length is kept
    // in one byte, which limits it to 255.
    std::memcpy(fid + FID_IMPLEMENTATION_USE, name.data(), name.size());
    // The tag names the block in which the descriptor begins: at offset 2100 that is firstBlock +
    // 1. A descriptor may run over into the next block.
    UdfSetTag(fid, UDF_TAG_FILE_IDENTIFIER, firstBlock + uint32_t(offset / SECTOR), length);
}

uint32_t Sectors(uint64_t bytes)
{
    // Rounds up: 0 bytes need no sector, 2048 need one and 2049 need two.
    return uint32_t((bytes + SECTOR - 1) / SECTOR);
}

// --- ISO 9660 --------------------------------------------------------------

// A directory record; returns its length.
unsigned Record(uint8_t* rec, uint32_t extent, uint32_t length, uint8_t flags, const char* id, unsigned idLength)
{
    // Records have an even length, so an identifier of even length gets a padding byte: one
    // character gives 33 + 1 = 34, two give 33 + 2 + 1 = 36.
    const unsigned recLength = DR_HEAD_SIZE + idLength + (idLength % 2 == 0 ? 1 : 0);
    rec[DR_LENGTH] = uint8_t(recLength);
    PutBoth32(rec + DR_LOCATION_OF_EXTENT, extent);
    PutBoth32(rec + DR_DATA_LENGTH, length);
    rec[DR_FILE_FLAGS] = flags;
    PutBoth16(rec + DR_VOLUME_SEQUENCE_NUMBER, DR_VOLUME_SEQUENCE);
    rec[DR_FILE_IDENTIFIER_LENGTH] = uint8_t(idLength);
    std::memcpy(rec + DR_FILE_IDENTIFIER, id, idLength);
    return recLength;
}

// The primary volume descriptor at 16 and the terminator at 17.
void IsoVolume(Bytes& image, uint32_t rootSector, uint32_t rootLength, uint32_t pathL, uint32_t pathM,
               uint32_t pathSize)
{
    uint8_t* pvd = Sector(image, 16);
    pvd[VD_TYPE] = VD_TYPE_PRIMARY;
    std::memcpy(pvd + VD_STANDARD_IDENTIFIER, VD_STANDARD_ID, VD_STANDARD_IDENTIFIER_SIZE);
    pvd[VD_VERSION] = 1;
    // Taken from the buffer, so the image must have its final size before this call.
    PutBoth32(pvd + VD_VOLUME_SPACE_SIZE, uint32_t(image.size() / SECTOR));
    PutBoth16(pvd + VD_VOLUME_SET_SIZE, 1);
    PutBoth16(pvd + VD_VOLUME_SEQUENCE_NUMBER, 1);
    PutBoth16(pvd + VD_LOGICAL_BLOCK_SIZE, uint16_t(SECTOR));
    PutBoth32(pvd + VD_PATH_TABLE_SIZE, pathSize);
    // The two path tables hold the same records in different byte order, L little-endian and M
    // big-endian; the descriptor's pointers to them follow suit.
    PutLE32(pvd + VD_TYPE_L_PATH_TABLE, pathL);
    PutBE32(pvd + VD_TYPE_M_PATH_TABLE, pathM);
    // The root's identifier is a single byte, passed by address with length 1 and not as a
    // terminated string.
    const char self = char(DR_SELF_IDENTIFIER);
    Record(pvd + VD_ROOT_DIRECTORY_RECORD, rootSector, rootLength, DR_FLAG_DIRECTORY, &self, 1);
    pvd[VD_FILE_STRUCTURE_VERSION] = 1;

    uint8_t* end = Sector(image, 17);
    end[VD_TYPE] = VD_TYPE_TERMINATOR;
    std::memcpy(end + VD_STANDARD_IDENTIFIER, VD_STANDARD_ID, VD_STANDARD_IDENTIFIER_SIZE);
    end[VD_VERSION] = 1;
}

// One path table record of a one-byte identifier (ECMA-119 9.4), in both
// tables; returns its length.
unsigned PathRecord(uint8_t* l, uint8_t* m, uint32_t extent, uint16_t parent, char id)
{
    for (uint8_t* p : {l, m}) {
        p[PT_DIRECTORY_IDENTIFIER_LENGTH] = 1;
        p[PT_DIRECTORY_IDENTIFIER] = uint8_t(id);
    }
    PutLE32(l + PT_LOCATION_OF_EXTENT, extent);
    PutLE16(l + PT_PARENT_DIRECTORY_NUMBER, parent);
    PutBE32(m + PT_LOCATION_OF_EXTENT, extent);
    PutBE16(m + PT_PARENT_DIRECTORY_NUMBER, parent);
    // A one-byte identifier gives a record as long as the root's: 8 bytes, the identifier and a
    // padding byte, 10 in all.
    return PT_ROOT_RECORD_SIZE;
}

}  // namespace

// Gives one file many names: the identifiers all point to the same File Entry, so a reader that
// expands the extents for each name handles identifiers times extents of them.
Bytes UdfSharedFileEntry(uint32_t identifiers, uint32_t extents)
{
    const uint32_t fileBlock = ROOT_BLOCK + 1;
    const uint32_t streamBlock = fileBlock + 1;
    Bytes stream;
    // The parent entry comes first; the root is its own parent.
    AppendFid(stream, streamBlock, UDF_FID_PARENT | UDF_FID_DIRECTORY, ROOT_BLOCK, std::string());
    for (uint32_t i = 0; i < identifiers; ++i)
        AppendFid(stream, streamBlock, 0, fileBlock, "\x08" + std::to_string(i));
    // With 100 identifiers the stream has 40 + 10 * 40 + 90 * 44 = 4400 bytes, so 3 blocks from
    // block 3, and the data begins at block 6.
    const uint32_t dataBlock = streamBlock + Sectors(stream.size());
    const uint32_t partitionBlocks = dataBlock + 2 * extents;
    Bytes image(size_t(PARTITION_START + partitionBlocks) * SECTOR);
    UdfFrame(image, partitionBlocks);
    FileEntry(image, ROOT_BLOCK, UDF_FILE_TYPE_DIRECTORY, stream.size(),
              {{uint32_t(stream.size()), streamBlock}});
    std::vector<ShortAd> scattered;
    // Every second block is left out, so neighbouring extents never touch and cannot be merged:
    // from block 6, four extents lie at 6, 8, 10 and 12.
    for (uint32_t i = 0; i < extents; ++i)
        scattered.push_back({uint32_t(SECTOR), dataBlock + 2 * i});
    FileEntry(image, fileBlock, UDF_FILE_TYPE_BYTES, uint64_t(extents) * SECTOR, scattered);
    std::copy(stream.begin(), stream.end(), Block(image, streamBlock));
    return image;
}

Bytes UdfUnrecordedRoot(uint64_t folderBytes, uint64_t imageBytes)
{
    // imageBytes must be more than 257 sectors, or the subtraction wraps around. The partition is
    // described at this full size although the buffer ends after the root's File Entry; the length
    // given to WriteImage can supply the rest.
    const uint32_t partitionBlocks = uint32_t(imageBytes / SECTOR - PARTITION_START);
    Bytes image(size_t(PARTITION_START + ROOT_BLOCK + 1) * SECTOR);
    UdfFrame(image, partitionBlocks);
    std::vector<ShortAd> ads;
    for (uint64_t left = folderBytes; left > 0;) {
        // 3 GiB need four descriptors: three of 1,073,739,776 bytes and one of the remaining 6144.
        const uint32_t length = uint32_t(std::min<uint64_t>(left, LARGEST_EXTENT));
        // The length stays below 2^30, so the type in the top two bits does not collide with it.
        // The block is 0 because such an extent has no recorded data to point to.
        ads.push_back({length | (EXTENT_TYPE_ALLOCATED_NOT_RECORDED << 30), 0});
        left -= length;
    }
    FileEntry(image, ROOT_BLOCK, UDF_FILE_TYPE_DIRECTORY, folderBytes, ads);
    return image;
}

// Lets folders overlap: folder k begins k sectors into the run and reaches to its end. With 4
// sectors and 3 folders they cover 20 to 23, 21 to 23 and 22 to 23, so 4 stored sectors are read
// as 9. `folders` must not exceed `sectors`, and the records of the folders must fit in the first
// sector.
Bytes IsoFoldersOverOneRun(uint32_t sectors, uint32_t folders)
{
    constexpr uint32_t PATH_L = 18, PATH_M = 19, RUN = 20;
    Bytes image(size_t(RUN + sectors) * SECTOR);
    IsoVolume(image, RUN, sectors * uint32_t(SECTOR), PATH_L, PATH_M, PT_ROOT_RECORD_SIZE);
    // The path table lists the root alone; the other folders are found through the directory
    // records.
    PathRecord(Sector(image, PATH_L), Sector(image, PATH_M), RUN, PT_ROOT_DIRECTORY_NUMBER, '\0');
    const char self = char(DR_SELF_IDENTIFIER), parent = char(DR_PARENT_IDENTIFIER);
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t* p = Sector(image, RUN + s);
        unsigned at = 0;
        if (s == 0) {
            at += Record(p + at, RUN, sectors * uint32_t(SECTOR), DR_FLAG_DIRECTORY, &self, 1);
            at += Record(p + at, RUN, sectors * uint32_t(SECTOR), DR_FLAG_DIRECTORY, &parent, 1);
            for (uint32_t k = 1; k < folders; ++k) {
                const std::string name = "D" + std::to_string(k);
                at += Record(p + at, RUN + k, (sectors - k) * uint32_t(SECTOR), DR_FLAG_DIRECTORY, name.data(),
                             unsigned(name.size()));
            }
        }
        // Fills the sector with 34-byte records of an empty file, 60 in a sector without folders.
        // A record may not cross a sector boundary, so the last 8 bytes stay unused.
        while (at + DR_DOT_RECORD_SIZE <= SECTOR)
            at += Record(p + at, 0, 0, 0, "F", 1);
    }
    return image;
}

// Makes a chain of nested folders, one sector each, and a path table that names the deepest one
// again and again as a child of the root. The table thus disagrees with the directory records
// about where that folder hangs.
Bytes IsoDeepPathTable(uint32_t depth, uint32_t records)
{
    constexpr uint32_t PATH_L = 18;
    const uint32_t tableSize = records * PT_ROOT_RECORD_SIZE;
    // 1000 records take 10,000 bytes, so 5 sectors a table: L at 18, M at 23 and the root at 28.
    // With a depth of 3 the folders end at 31 and the image has 32 sectors.
    const uint32_t pathM = PATH_L + Sectors(tableSize);
    const uint32_t root = pathM + Sectors(tableSize);
    Bytes image(size_t(root + depth + 1) * SECTOR);
    IsoVolume(image, root, uint32_t(SECTOR), PATH_L, pathM, tableSize);
    const char self = char(DR_SELF_IDENTIFIER), parent = char(DR_PARENT_IDENTIFIER);
    for (uint32_t k = 0; k <= depth; ++k) {
        uint8_t* p = Sector(image, root + k);
        unsigned at = Record(p, root + k, uint32_t(SECTOR), DR_FLAG_DIRECTORY, &self, 1);
        // The root names itself as parent; a deeper folder names the sector before its own.
        at += Record(p + at, k == 0 ? root : root + k - 1, uint32_t(SECTOR), DR_FLAG_DIRECTORY, &parent, 1);
        // The last folder gets no child, which ends the chain.
        if (k < depth)
            Record(p + at, root + k + 1, uint32_t(SECTOR), DR_FLAG_DIRECTORY, "D", 1);
    }
    uint8_t* l = Sector(image, PATH_L);
    uint8_t* m = Sector(image, pathM);
    // Records have the same length in both tables, so one offset serves for both.
    size_t at = PathRecord(l, m, root, PT_ROOT_DIRECTORY_NUMBER, '\0');
    for (uint32_t i = 1; i < records; ++i)
        at += PathRecord(l + at, m + at, root + depth, PT_ROOT_DIRECTORY_NUMBER, 'D');
    return image;
}

// Reports failure by its result and throws nothing, unlike the fixture functions that write files.
bool WriteImage(const std::string& path, const Bytes& bytes, uint64_t length)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take only part of the data, so it is repeated from where it stopped; an error
    // leaves `done` short, which the comparison below turns into failure.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == bytes.size();
    // A greater length extends the file with a hole that reads as zeros, so a huge image costs
    // little disk space. A length not above the stored bytes changes nothing.
    if (ok && length > bytes.size())
        ok = ::ftruncate(fd, off_t(length)) == 0;
    // close stands first so that it runs even after a failure, and its result counts because a
    // write error may show only there.
    return ::close(fd) == 0 && ok;
}

}  // namespace hostile
