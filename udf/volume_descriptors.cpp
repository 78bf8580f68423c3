// The volume descriptors of a UDF volume: the Anchor Volume Descriptor
// Pointer and the six descriptors of a volume descriptor sequence (Primary,
// Implementation Use, Partition, Logical Volume, Unallocated Space and
// Terminating), ECMA-167 3/10 as profiled by OSTA UDF 1.02 2.2.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byte_fields.h"
#include "core/volume_settings.h"
#include "platform/clock.h"
#include "udf/descriptor_tag.h"
#include "udf/udf_builder.h"
#include "udf/file_structure_fields.h"
#include "udf/volume_structure_fields.h"

namespace {

// FNV-1a over the bytes of one value after another.
class CContentHash {
public:
    void Add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            m_nHash = (m_nHash ^ bytes[i]) * 16777619u;
    }
    void Add(const CString& text)
    {
        Add(text.data(), text.size() + 1);  // with its end, so texts stay apart
    }
    void Add(uint64_t n) { Add(&n, sizeof n); }
    uint32_t Get() const { return m_nHash; }

private:
    uint32_t m_nHash = 2166136261u;
};

// The seed of the random part of the volume set identifier in a
// reproducible build: what the image holds (label, volume set, creation
// date and every folder and file with its place in the tree, size and
// time), so that the same tree gives the same identifier wherever it lies.
unsigned ContentSeed(const ImagePlan& image)
{
    CContentHash hash;
    hash.Add(g_volumeSettings.m_strLabel);
    hash.Add(g_volumeSettings.m_strVolumeSet);
    const SYSTEMTIME& c = g_volumeSettings.m_creationTime;
    for (uint16_t part : {c.wYear, c.wMonth, c.wDay, c.wHour, c.wMinute, c.wSecond})
        hash.Add(uint64_t(part));
    const size_t rootLength = image.m_root.GetTreePath().size();
    for (const CFileEntryArray* list : {&image.m_dirs, &image.m_files}) {
        for (const CFileEntry* entry : *list) {
            // The path below the root, with its end (one path made per entry).
            const CString path = entry->GetTreePath();
            const size_t skip = path.size() >= rootLength ? rootLength : 0;
            hash.Add(path.data() + skip, path.size() - skip + 1);
            hash.Add(uint64_t(entry->m_nUdfSize));
            hash.Add(uint64_t(entry->m_time.GetTime()));
        }
    }
    return hash.Get();
}

// Volume Descriptor Sequence Numbers of the descriptors of one sequence.
constexpr uint32_t VDS_NUMBER_PRIMARY = 0;
constexpr uint32_t VDS_NUMBER_IMPLEMENTATION_USE = 1;
constexpr uint32_t VDS_NUMBER_PARTITION = 2;
constexpr uint32_t VDS_NUMBER_LOGICAL_VOLUME = 3;
constexpr uint32_t VDS_NUMBER_UNALLOCATED_SPACE = 4;

// Primary: one volume (OSTA UDF 2.2.2.1).
constexpr uint16_t PVD_LEVEL = 2;
// Implementation use: the logical volume information.
constexpr char UDF_LV_INFO[] = "*UDF LV Info";
// Partition: allocated, read-only, holding NSR02 structures; no space
// tables or bitmaps in its contents use.
constexpr uint16_t PARTITION_FLAG_ALLOCATED = 1;
constexpr uint32_t ACCESS_TYPE_READ_ONLY = 1;
constexpr char NSR02[] = "+NSR02";
constexpr char NSR03[] = "+NSR03";
// OSTA UDF 2.50 2.2.10: the metadata partition's map.
constexpr char METADATA_PARTITION[] = "*UDF Metadata Partition";

static_assert(LVD_PARTITION_MAPS + PARTITION_MAP_TYPE_1_LENGTH == int(UDF_LOGICAL_VOLUME_LENGTH));
static_assert(LVD_PARTITION_MAPS + PARTITION_MAP_TYPE_1_LENGTH + PARTITION_MAP_TYPE_2_LENGTH ==
              int(UDF_LOGICAL_VOLUME_LENGTH_250));

}  // namespace

void CUdfBuilder::BuildAnchor(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    PutLE32(buffer + AVDP_MAIN_VDS_LENGTH, VDS_EXTENT_SECTORS * m_plan.m_nSectorSize);
    PutLE32(buffer + AVDP_MAIN_VDS_LOCATION, m_plan.SectorOf(EXTENT_MAIN_VDS));
    PutLE32(buffer + AVDP_RESERVE_VDS_LENGTH, VDS_EXTENT_SECTORS * m_plan.m_nSectorSize);
    PutLE32(buffer + AVDP_RESERVE_VDS_LOCATION, m_plan.SectorOf(EXTENT_RESERVE_VDS));
    UdfSetTag(buffer, UDF_TAG_ANCHOR, location, UDF_ANCHOR_LENGTH, UdfDescriptorVersion(m_plan.m_nUdfRevision));
}

void CUdfBuilder::BuildVolumeSetId(uint8_t* field, uint8_t size) const
{
    // OSTA UDF 2.2.2.5: the identifier begins with 16 characters that make
    // it unique: the creation time in seconds and two random numbers.
    const SYSTEMTIME& creation = g_volumeSettings.m_creationTime;
    int64_t seconds = 0;
    if (creation.wYear >= 1900) {
        CTime time;
        seconds = LocalSystemTimeToTime(creation, &time) ? time.GetTime() : -1;
    }
    CTime epoch;
    SeedRandom(GetSourceDateEpoch(&epoch) ? ContentSeed(m_plan) : unsigned(CTime::GetCurrentTime().GetTime()));
    const int r1 = NextRandom();
    const int r2 = NextRandom();

    char text[48];
    if (seconds < 0)
        std::snprintf(text, sizeof(text), "%X%04X%04X", unsigned(uint32_t(seconds)), unsigned(r2), unsigned(r1));
    else
        std::snprintf(text, sizeof(text), "%llX%04X%04X", static_cast<unsigned long long>(seconds), unsigned(r2),
                      unsigned(r1));
    const CDString unique{CString(text)};

    const int room = int(size) - 1;
    const int lq = std::min(unique.GetLength(), room);
    if (lq > 0)
        std::memcpy(field, unique.GetBuffer(), size_t(lq));

    // The volume set text follows without its compression byte, so that the
    // field holds one d-string.
    const CDString& volumeSet = g_volumeSettings.m_dVolumeSet;
    const int c = std::max(0, std::min(room - lq, volumeSet.GetLength() - 1));
    if (c > 0)
        std::memcpy(field + lq, volumeSet.GetBuffer() + 1, size_t(c));
    field[size - 1] = uint8_t(lq + c);
}

void CUdfBuilder::BuildUdfPvd(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    PutLE32(buffer + PVD_VDS_NUMBER, VDS_NUMBER_PRIMARY);
    PutLE32(buffer + PVD_NUMBER, 0);
    g_volumeSettings.m_dLabel.WriteField(buffer + PVD_VOLUME_IDENTIFIER, PVD_VOLUME_IDENTIFIER_SIZE);
    PutLE16(buffer + PVD_VOLUME_SEQUENCE_NUMBER, 1);
    PutLE16(buffer + PVD_MAX_VOLUME_SEQUENCE_NUMBER, 1);
    PutLE16(buffer + PVD_INTERCHANGE_LEVEL, PVD_LEVEL);
    PutLE16(buffer + PVD_MAX_INTERCHANGE_LEVEL, PVD_LEVEL);
    PutLE32(buffer + PVD_CHARACTER_SET_LIST, CHARACTER_SET_LIST_CS0);
    PutLE32(buffer + PVD_MAX_CHARACTER_SET_LIST, CHARACTER_SET_LIST_CS0);
    BuildVolumeSetId(buffer + PVD_VOLUME_SET_IDENTIFIER, PVD_VOLUME_SET_IDENTIFIER_SIZE);
    UdfSetCharspec(buffer + PVD_DESCRIPTOR_CHARACTER_SET);
    UdfSetCharspec(buffer + PVD_EXPLANATORY_CHARACTER_SET);
    UdfTimestampFromSystemTime(buffer + PVD_RECORDING_DATE_AND_TIME, g_volumeSettings.m_creationTime,
                               g_nTimeZoneMinutes);
    UdfSetImplId(buffer + PVD_IMPLEMENTATION_IDENTIFIER);
    UdfSetTag(buffer, UDF_TAG_PRIMARY_VOLUME, location, UDF_PRIMARY_VOLUME_LENGTH, UdfDescriptorVersion(m_plan.m_nUdfRevision));
}

void CUdfBuilder::BuildImplUseVd(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    PutLE32(buffer + IUVD_VDS_NUMBER, VDS_NUMBER_IMPLEMENTATION_USE);
    uint8_t suffix[REGID_SUFFIX_SIZE];
    UdfSetUdfIdSuffix(suffix, m_plan.m_nUdfRevision);
    UdfSetEntityId(buffer + IUVD_IMPLEMENTATION_IDENTIFIER, UDF_LV_INFO, suffix);
    UdfSetCharspec(buffer + IUVD_LVI_CHARSET);
    g_volumeSettings.m_dLabel.WriteField(buffer + IUVD_LOGICAL_VOLUME_IDENTIFIER, LOGICAL_VOLUME_IDENTIFIER_SIZE);
    UdfSetImplId(buffer + IUVD_IMPLEMENTATION_ID);
    UdfSetTag(buffer, UDF_TAG_IMPLEMENTATION_USE_VOLUME, location, UDF_IMPLEMENTATION_USE_VOLUME_LENGTH, UdfDescriptorVersion(m_plan.m_nUdfRevision));
}

void CUdfBuilder::BuildPartitionDesc(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    PutLE32(buffer + PD_VDS_NUMBER, VDS_NUMBER_PARTITION);
    PutLE16(buffer + PD_PARTITION_FLAGS, PARTITION_FLAG_ALLOCATED);
    PutLE16(buffer + PD_PARTITION_NUMBER, 0);
    UdfSetEntityId(buffer + PD_PARTITION_CONTENTS, m_plan.m_bMetadata ? NSR03 : NSR02, nullptr);
    PutLE32(buffer + PD_ACCESS_TYPE, ACCESS_TYPE_READ_ONLY);
    PutLE32(buffer + PD_PARTITION_STARTING_LOCATION, m_plan.m_nPartitionStart);
    PutLE32(buffer + PD_PARTITION_LENGTH, m_plan.m_nPartitionLength);
    UdfSetImplId(buffer + PD_IMPLEMENTATION_IDENTIFIER);
    UdfSetTag(buffer, UDF_TAG_PARTITION, location, UDF_PARTITION_LENGTH, UdfDescriptorVersion(m_plan.m_nUdfRevision));
}

void CUdfBuilder::BuildLogicalVolumeDesc(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    PutLE32(buffer + LVD_VDS_NUMBER, VDS_NUMBER_LOGICAL_VOLUME);
    UdfSetCharspec(buffer + LVD_DESCRIPTOR_CHARACTER_SET);
    g_volumeSettings.m_dLabel.WriteField(buffer + LVD_LOGICAL_VOLUME_IDENTIFIER, LOGICAL_VOLUME_IDENTIFIER_SIZE);
    PutLE32(buffer + LVD_LOGICAL_BLOCK_SIZE, m_plan.m_nSectorSize);
    UdfSetDomainId(buffer + LVD_DOMAIN_IDENTIFIER, m_plan.m_nUdfRevision);
    PutLE32(buffer + LVD_FSD_EXTENT_LENGTH, FILE_SET_BLOCKS * m_plan.m_nSectorSize);
    PutLE32(buffer + LVD_FSD_BLOCK, 0);
    // With the metadata partition the file set descriptor is its block 0.
    PutLE16(buffer + LVD_FSD_PARTITION, m_plan.m_bMetadata ? UDF_METADATA_PARTITION : UDF_PHYSICAL_PARTITION);
    const uint32_t maps = m_plan.m_bMetadata ? 2 : 1;
    PutLE32(buffer + LVD_MAP_TABLE_LENGTH,
            PARTITION_MAP_TYPE_1_LENGTH + (m_plan.m_bMetadata ? PARTITION_MAP_TYPE_2_LENGTH : 0));
    PutLE32(buffer + LVD_NUMBER_OF_PARTITION_MAPS, maps);
    UdfSetImplId(buffer + LVD_IMPLEMENTATION_IDENTIFIER);
    PutLE32(buffer + LVD_INTEGRITY_SEQUENCE_LENGTH, INTEGRITY_SEQUENCE_SECTORS * m_plan.m_nSectorSize);
    PutLE32(buffer + LVD_INTEGRITY_SEQUENCE_LOCATION, m_plan.SectorOf(EXTENT_INTEGRITY));
    uint8_t* map = buffer + LVD_PARTITION_MAPS;
    map[PM_TYPE] = PARTITION_MAP_TYPE_1;
    map[PM_LENGTH] = PARTITION_MAP_TYPE_1_LENGTH;
    PutLE16(map + PM_VOLUME_SEQUENCE_NUMBER, 1);
    PutLE16(map + PM_PARTITION_NUMBER, 0);
    if (!m_plan.m_bMetadata) {
        UdfSetTag(buffer, UDF_TAG_LOGICAL_VOLUME, location, UDF_LOGICAL_VOLUME_LENGTH);
        return;
    }
    // The metadata partition over partition 0: the mirror at block 0 with a
    // copy of its own, the metadata file after the file data; no bitmap
    // file (read-only media, OSTA UDF 2.50 2.2.13.2).
    map += PARTITION_MAP_TYPE_1_LENGTH;
    map[PM_TYPE] = PARTITION_MAP_TYPE_2;
    map[PM_LENGTH] = PARTITION_MAP_TYPE_2_LENGTH;
    uint8_t suffix[REGID_SUFFIX_SIZE];
    UdfSetUdfIdSuffix(suffix, m_plan.m_nUdfRevision);
    UdfSetEntityId(map + MPM_PARTITION_TYPE_IDENTIFIER, METADATA_PARTITION, suffix);
    PutLE16(map + MPM_VOLUME_SEQUENCE_NUMBER, 1);
    PutLE16(map + MPM_PARTITION_NUMBER, 0);
    PutLE32(map + MPM_METADATA_FILE_LOCATION, m_plan.PartitionBlockOf(EXTENT_METADATA_FILE_ENTRY));
    PutLE32(map + MPM_METADATA_MIRROR_FILE_LOCATION, 0);
    PutLE32(map + MPM_METADATA_BITMAP_FILE_LOCATION, MPM_NO_BITMAP_FILE);
    PutLE32(map + MPM_ALLOCATION_UNIT_SIZE, METADATA_ALIGNMENT);
    PutLE16(map + MPM_ALIGNMENT_UNIT_SIZE, METADATA_ALIGNMENT);
    map[MPM_FLAGS] = MPM_FLAG_DUPLICATE_METADATA;
    UdfSetTag(buffer, UDF_TAG_LOGICAL_VOLUME, location, UDF_LOGICAL_VOLUME_LENGTH_250, UDF_DESCRIPTOR_VERSION_3);
}

void CUdfBuilder::BuildUnallocSpaceDesc(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    PutLE32(buffer + USD_VDS_NUMBER, VDS_NUMBER_UNALLOCATED_SPACE);
    PutLE32(buffer + USD_NUMBER_OF_ALLOCATION_DESCRIPTORS, 0);
    UdfSetTag(buffer, UDF_TAG_UNALLOCATED_SPACE, location, UDF_UNALLOCATED_SPACE_LENGTH, UdfDescriptorVersion(m_plan.m_nUdfRevision));
}

void CUdfBuilder::BuildTerminatingDesc(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    UdfSetTag(buffer, UDF_TAG_TERMINATING, location, UDF_TERMINATING_LENGTH, UdfDescriptorVersion(m_plan.m_nUdfRevision));
}
