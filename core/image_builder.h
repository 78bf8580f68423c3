// The image context: plans where every structure of an image lies and
// records it in the sector map (the planning half, layout/), and emits the
// image sector by sector by walking that map (the writing half, writer/).
// The structure builders are its operations, in iso9660/ and udf/.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_entry.h"
#include "core/sector_map.h"
#include "platform/framework.h"

enum FileSystemKind {
    FS_JOLIET = 0,      // "Joliet  (CD-ROM)"
    FS_UDF_BRIDGE = 1,  // "UDF Bridge  (DVD-ROM)"
    FS_UDF = 2,         // "UDF"
    FS_UDF250 = 3,      // "UDF 2.50  (BD-ROM)": UDF 2.50 with a metadata partition
};

// Kind of buffer handed to a sector sink. SINK_DATA calls carry the image,
// one sector each. The other kinds only announce what the next SINK_DATA
// calls will hand, so that a sink may write a run in one piece; a sink is
// free to ignore them (their answer is not looked at):
//   SINK_RUN    `length` bytes (whole sectors) at `buffer`, which the next
//               length / 2048 SINK_DATA calls hand in order, one sector
//               each; the bytes stay valid and unchanged until the last of
//               those calls returns or the image stops.
//   SINK_ZEROS  the next length / 2048 SINK_DATA calls hand zero sectors
//               (`buffer` is null).
enum { SINK_DATA = 1, SINK_RUN = 2, SINK_ZEROS = 3 };

// Receives each emitted sector; nonzero continues, 0 stops the image.
typedef BOOL (*SectorSink)(int kind, void* context, const uint8_t* buffer, uint32_t length);

// Minutes east of UTC of the standard-time zone, read by every date field.
extern int32_t g_nTimeZoneMinutes;

// The UDF unique id of the first folder or file below the root: ids 1 to 15
// are reserved (OSTA UDF 3.2.1.1), the root's is 0.
constexpr uint32_t FIRST_UNIQUE_ID = 16;

// Choices of a build beyond the source and the kind (the command line's
// options); the defaults give the images of the window.
struct ImageOptions {
    // An entry the scan leaves out (other than by the user's exclusions)
    // fails the plan.
    bool bStrict = false;
    // Joliet names of up to JOLIET_LONG_MAX_NAME units instead of
    // JOLIET_MAX_NAME.
    bool bJolietLong = false;
    // A name too long for Joliet gets a shortened, unique Joliet name
    // (keeping its extension); the UDF tree keeps the full name.
    bool bJolietTruncate = false;
};

// Joliet names: 64 UCS-2 units (the limit Joliet sets), or 103 with
// ImageOptions::bJolietLong (as much as a directory record holds:
// 33 + 2 x 103 + 4 bytes of ";1" and padding stay within 255).
constexpr int JOLIET_MAX_NAME = 64;
constexpr int JOLIET_LONG_MAX_NAME = 103;
// The extension a shortened Joliet name keeps: at most this many units
// from the last "." (none when the name begins there).
constexpr size_t JOLIET_KEPT_EXTENSION = 16;
inline size_t KeptJolietExtension(const std::u16string& units)
{
    const size_t dot = units.rfind(u'.');
    return dot != std::u16string::npos && dot > 0 && units.size() - dot <= JOLIET_KEPT_EXTENSION ? units.size() - dot
                                                                                              : 0;
}

class CImageBuilder {
public:
    CImageBuilder();
    virtual ~CImageBuilder();
    CImageBuilder(const CImageBuilder&) = delete;
    CImageBuilder& operator=(const CImageBuilder&) = delete;

    void SetSink(SectorSink sink, void* context);
    // A file (the image being written) left out of the scan wherever it lies.
    void SetExcludedFile(const CString& path) { m_strExcludedFile = path; }
    void SetOptions(const ImageOptions& options) { m_options = options; }
    // Several sources, or grafted ones (CFileEntry::InitSources): Plan
    // builds the tree from them instead of from its one folder, which then
    // only names the run in messages. Empty: the one folder.
    void SetSources(const std::vector<SourceGraft>& sources) { m_sources = sources; }
    const ImageOptions& GetOptions() const { return m_options; }
    // What the last Plan's scan left out besides the user's exclusions.
    const std::vector<LeftOutEntry>& GetLeftOut() const { return m_root.GetLeftOut(); }
    // The nodes whose Joliet names the last Plan shortened, in the order of
    // the directory list.
    const CFileEntryArray& GetShortenedJolietNames() const { return m_shortenedNames; }
    // Where the last Plan met the excluded file (SetExcludedFile) in the
    // source tree; empty when it is no file of the source.
    const CString& GetExcludedFilePath() const { return m_root.GetExcludedPath(); }

    // --- Layout planner ---
    BOOL Plan(const CString& sourcePath, int kind);
    int CheckNames();
    uint64_t GetImageBytes() const { return uint64_t(m_nTotalSectors) * m_nSectorSize; }
    // Bytes of a buffer that holds every extent of the sector map built
    // whole: m_nBufferSize, or a whole volume descriptor sequence.
    uint32_t GetExtentBufferBytes() const
    {
        return m_nBufferSize > FIXED_STRUCTURE_MAX_SECTORS * SECTOR_SIZE ? m_nBufferSize
                                                                          : FIXED_STRUCTURE_MAX_SECTORS * SECTOR_SIZE;
    }

    // --- Image writer (writer/image_writer.cpp) ---
    BOOL Write();

    // --- The planned sector map (layout/sector_map.cpp) ---
    // Fills the zeroed buffer (extent.nCount sectors) with the structure of
    // one extent of the map: anything but zeros and file data. FALSE when
    // the structure did not come out the length the plan gave it.
    BOOL BuildExtent(const SectorExtent& extent, uint8_t* buffer) const;

    // --- ISO 9660 / Joliet path tables (iso9660/path_table.cpp) ---
    int BuildIsoPathTableL(uint8_t* buffer) const;
    int BuildIsoPathTableM(uint8_t* buffer) const;
    int BuildJolietPathTableL(uint8_t* buffer) const;
    int BuildJolietPathTableM(uint8_t* buffer) const;

    // --- ISO 9660 / Joliet volume descriptors (iso9660/volume_descriptor.cpp) ---
    void InitVolumeDescriptor(uint8_t* buffer) const;
    void BuildIsoPvd(uint8_t* buffer) const;
    void BuildJolietSvd(uint8_t* buffer) const;
    void BuildTerminator(uint8_t* buffer) const;

    // --- UDF volume structure (udf/) ---
    void BuildBea01(uint8_t* buffer) const;
    void BuildNsr02(uint8_t* buffer) const;
    void BuildNsr03(uint8_t* buffer) const;
    void BuildTea01(uint8_t* buffer) const;
    void BuildAnchor(uint8_t* buffer, uint32_t location) const;
    void BuildUdfPvd(uint8_t* buffer, uint32_t location) const;
    void BuildImplUseVd(uint8_t* buffer, uint32_t location) const;
    void BuildPartitionDesc(uint8_t* buffer, uint32_t location) const;
    void BuildLogicalVolumeDesc(uint8_t* buffer, uint32_t location) const;
    void BuildUnallocSpaceDesc(uint8_t* buffer, uint32_t location) const;
    void BuildTerminatingDesc(uint8_t* buffer, uint32_t location) const;
    void BuildIntegrityDesc(uint8_t* buffer, uint32_t location) const;
    void BuildFileSetDesc(uint8_t* buffer, uint32_t location) const;
    void BuildVolumeSetId(uint8_t* field, uint8_t size) const;
    // UDF 2.50: the Extended File Entry of the metadata file or of its
    // mirror (OSTA UDF 2.50 2.2.13), at the partition block given.
    void BuildMetadataFileEntry(uint8_t* buffer, uint32_t block, bool mirror) const;

    // Adds the notices of a planned image that is about to be written: the
    // links followed out of the source folder, the stored links that a
    // hierarchy cannot hold.
    void AddNotices() const;

    CString m_strSourcePath;
    // Rock Ridge in the primary hierarchy, as found or rational; symbolic
    // links stored as links (from g_volumeSettings when Plan begins).
    BOOL m_bRockRidge = FALSE;
    BOOL m_bRationalRock = FALSE;
    BOOL m_bStoreLinks = FALSE;
    BOOL m_bIso = FALSE;
    BOOL m_bJoliet = FALSE;
    BOOL m_bUdf = FALSE;
    // UDF 2.50: the File Entries (Extended), the streams and the file set
    // descriptor lie in a metadata partition (OSTA UDF 2.50 2.2.10).
    BOOL m_bMetadata = FALSE;
    // The UDF revision recorded (OSTA UDF 2.1.5.3): 0x0102 or 0x0250.
    uint16_t m_nUdfRevision = 0x0102;
    CFileEntry m_root;
    CFileEntryArray m_dirs;
    CFileEntryArray m_files;
    uint32_t m_nIsoPathTableL = 0;
    uint32_t m_nIsoPathTableM = 0;
    uint32_t m_nIsoPathTableSize = 0;
    uint32_t m_nJolietPathTableL = 0;
    uint32_t m_nJolietPathTableM = 0;
    uint32_t m_nJolietPathTableSize = 0;
    uint32_t m_nMainVds = MAIN_VDS;
    uint32_t m_nReserveVds = MAIN_VDS + RESERVE_VDS_OFFSET;
    uint32_t m_nPartitionStart = PARTITION_START;
    uint32_t m_nPartitionLength = FILE_SET_BLOCKS;
    // The sector of block 0 of the blocks that the file set descriptor, the
    // File Entries and the streams are numbered in and placed at in the
    // sector map: the partition start, or with the metadata partition the
    // first sector of the mirror's content (the metadata file's content,
    // the same blocks, is emitted again from those extents).
    uint32_t m_nMetadataStart = PARTITION_START;
    // With the metadata partition: the length of the metadata file and of
    // its mirror in blocks (a multiple of METADATA_ALIGNMENT), and the
    // partition blocks of the metadata file's Extended File Entry and of
    // its content.
    uint32_t m_nMetadataBlocks = 0;
    uint32_t m_nMetadataEntryBlock = 0;
    uint32_t m_nMetadataBlock = 0;
    // The extents of the sector map that make up the mirror's content:
    // [first, end).
    size_t m_nMetadataFirstExtent = 0;
    size_t m_nMetadataEndExtent = 0;
    uint32_t m_nIntegrity = MAIN_VDS + INTEGRITY_OFFSET;
    uint32_t m_nNextUniqueId = FIRST_UNIQUE_ID;
    uint32_t m_nTotalSectors = 0;
    uint32_t m_nSectorSize = SECTOR_SIZE;
    uint32_t m_nBufferSize = SECTOR_SIZE;
    SectorSink m_pfnSink = nullptr;
    void* m_pSinkContext = nullptr;
    // Every structure where Plan put it, in emission order.
    SectorMap m_sectorMap;

private:
    // Planner steps (layout/image_builder.cpp). Sector and block numbers run
    // in 64 bits while planning, so an image too large for the 32-bit fields
    // is detected instead of wrapping.
    // Records the next structure of the sector map, after the zeros up to
    // its first sector; returns the sector after it.
    uint64_t Place(ExtentKind kind, uint64_t first, uint64_t count, const CFileEntry* node = nullptr,
                   IsoHierarchyId hierarchy = HIERARCHY_ISO);
    // One ISO 9660 hierarchy: its path tables L and M, then its directories.
    uint64_t AllocateHierarchy(IsoHierarchyId hierarchy, uint64_t sector);
    uint64_t AllocateIsoDirectories(IsoHierarchyId hierarchy, uint64_t sector);
    uint64_t AllocateFiles(uint64_t sector);
    uint64_t AllocateUdf(uint64_t sector);
    uint64_t AllocateMirror();
    uint64_t AllocateMetadataFile(uint64_t sector);
    uint64_t AssignUdfBlocks(CFileEntry* dir, uint64_t block);
    uint64_t SizeUdfDirectory(CFileEntry* dir, uint64_t block);
    void BuildLists();
    uint32_t ComputeBufferSize() const;
    int RefuseEqualNames() const;
    void ShortenJolietNames();

    // Writer steps (the emission pass of writer/image_writer.h).
    friend class CImageWriter;
    BOOL EmitSector(const uint8_t* buffer);

    CString m_strExcludedFile;
    ImageOptions m_options;
    std::vector<SourceGraft> m_sources;
    CFileEntryArray m_shortenedNames;
    uint64_t m_nMapEnd = 0;  // the sector after the last extent placed
};
