// The planning half of the image context: scans the source folder, flattens
// the tree into the directory and file lists, gives every structure and
// every file its sector, and refuses what the formats cannot hold.
#include "core/image_builder.h"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <unordered_map>

#include "core/layout_limits.h"
#include "core/message_list.h"
#include "iso9660/path_table.h"
#include "platform/clock.h"
#include "platform/string_table.h"
#include "udf/file_identifier.h"

int32_t g_nTimeZoneMinutes = 0;

namespace {

// Fixed places of the layout, in sectors.
constexpr uint32_t SYSTEM_AREA_SECTORS = 16;  // sectors 0 to 15, all zero
constexpr uint32_t FIRST_DESCRIPTOR = SYSTEM_AREA_SECTORS;  // ISO primary descriptor, or the UDF recognition sequence
constexpr uint32_t RECOGNITION_SEQUENCE_SECTORS = 3;
constexpr uint32_t VDS_ALIGNMENT = 16;        // volume descriptor sequences start on a multiple of 16
constexpr uint32_t RESERVE_VDS_OFFSET = 16;   // from the main sequence
constexpr uint32_t INTEGRITY_OFFSET = 32;     // from the main sequence
constexpr uint32_t FIRST_ANCHOR = 256;
constexpr uint32_t PARTITION_START = 257;
// Blocks 0 and 1: file set descriptor and its terminating descriptor.
constexpr uint32_t FILE_SET_BLOCKS = 2;
constexpr uint32_t ROOT_FILE_ENTRY_SECTOR = PARTITION_START + FILE_SET_BLOCKS;
constexpr uint32_t FIRST_UNIQUE_ID = 16;  // ids 1 to 15 are reserved (OSTA UDF 3.2.1.1)
// The tail of a UDF image: zero sectors up to and including the second
// anchor, which ends the image on the next multiple of 16.
constexpr uint32_t TAIL_ALIGNMENT = 16;

// Name limits of CheckNames.
constexpr size_t ISO_MAX_FOLDER_NAME = 8;   // bytes of an 8.3 folder name
constexpr size_t ISO_MAX_FILE_NAME = 12;    // bytes of an 8.3 file name, dot included
constexpr int JOLIET_MAX_NAME = 64;         // 16-bit units
constexpr int UDF_MAX_NAME_BYTES = 255;     // d-string bytes: 127 characters

// UDF File Identifier Descriptors (ECMA-167 4/14.4): 38 bytes before the
// identifier, the whole padded to a multiple of 4; the parent's has none.

constexpr uint64_t MAX_IMAGE_SECTORS = 0xFFFFFFFFu;

uint64_t SectorsFor(uint64_t bytes) { return (bytes + SECTOR_SIZE - 1) / SECTOR_SIZE; }


}  // namespace

CImageBuilder::CImageBuilder()
{
    bool valid = false;
    int minutes = GetStandardTimeZoneMinutes(&valid);
    g_nTimeZoneMinutes = valid ? minutes : 0;
}

CImageBuilder::~CImageBuilder() = default;

void CImageBuilder::SetSink(SectorSink sink, void* context)
{
    m_pfnSink = sink;
    m_pSinkContext = context;
}

// Refusals: a source that is not a folder is reported by Plan (10039), and so
// is an image whose size in sectors does not fit 32 bits (IDS_IMAGE_TOO_LARGE):
// no honest size can be shown for it, so the size display fails as well.
// What the chosen formats cannot hold (names, more than 65,535 folders with
// ISO 9660, a file needing more UDF extents than a File Entry holds) is
// refused by CheckNames: the size is still shown, the build writes nothing.
BOOL CImageBuilder::Plan(const CString& sourcePath, int kind)
{
    // 1. Start from scratch.
    m_root.DeleteChildren();
    m_dirs.clear();
    m_files.clear();
    m_nIsoPathTableL = m_nIsoPathTableM = m_nIsoPathTableSize = 0;
    m_nJolietPathTableL = m_nJolietPathTableM = m_nJolietPathTableSize = 0;
    m_nMainVds = 32;
    m_nReserveVds = m_nMainVds + RESERVE_VDS_OFFSET;
    m_nPartitionStart = PARTITION_START;
    m_nPartitionLength = FILE_SET_BLOCKS;
    m_nIntegrity = m_nMainVds + INTEGRITY_OFFSET;
    m_nNextUniqueId = FIRST_UNIQUE_ID;
    m_nTotalSectors = 0;
    m_nSectorSize = SECTOR_SIZE;
    m_nBufferSize = SECTOR_SIZE;

    // 2. The structures of the kind.
    m_bIso = kind == FS_JOLIET || kind == FS_UDF_BRIDGE;
    m_bJoliet = m_bIso;
    m_bUdf = kind == FS_UDF_BRIDGE || kind == FS_UDF;
    m_strSourcePath = sourcePath;

    // 3. The source tree. A path that is not a folder is refused like a
    // missing one: the extents planned for a root would have no records.
    const int scanned = m_root.InitRoot(sourcePath, m_strExcludedFile);
    if (scanned == SCAN_FAILED)
        return FALSE;  // the folder that could not be read is reported
    if (scanned == -1 || !m_root.m_bDirectory) {
        m_root.DeleteChildren();
        g_messageList.AddFormat(IDS_FOLDER_NOT_FOUND, sourcePath);
        return FALSE;
    }

    // 4. The directory and file lists.
    BuildLists();

    // 5. Path table sizes and directory numbers.
    uint64_t isoTable = 0;
    uint64_t jolietTable = 0;
    for (size_t i = 0; i < m_dirs.size(); ++i) {
        CFileEntry* dir = m_dirs[i];
        dir->m_nDirNumber = uint16_t(i + 1);  // more than 65,535 are refused by CheckNames
        isoTable += IsoPathRecordLength(*dir, i == 0);
        jolietTable += JolietPathRecordLength(*dir, i == 0);
    }
    m_nIsoPathTableSize = uint32_t(std::min<uint64_t>(isoTable, UINT32_MAX));
    m_nJolietPathTableSize = uint32_t(std::min<uint64_t>(jolietTable, UINT32_MAX));

    // 6. The first sector after the ISO 9660 volume descriptors (primary,
    // Joliet, terminator).
    uint64_t next = FIRST_DESCRIPTOR;
    if (m_bIso)
        next = FIRST_DESCRIPTOR + 2 + (m_bJoliet ? 1 : 0);

    // 7. UDF volume structure and partition, or the ISO 9660 and Joliet
    // tables and directories.
    if (m_bUdf) {
        uint64_t afterRecognition = next + RECOGNITION_SEQUENCE_SECTORS;
        m_nMainVds = uint32_t((afterRecognition + VDS_ALIGNMENT - 1) / VDS_ALIGNMENT * VDS_ALIGNMENT);
        m_nReserveVds = m_nMainVds + RESERVE_VDS_OFFSET;
        m_nIntegrity = m_nMainVds + INTEGRITY_OFFSET;
        if (m_nIntegrity >= FIRST_ANCHOR)
            return FALSE;
        m_nPartitionStart = PARTITION_START;
        next = AllocateUdf(ROOT_FILE_ENTRY_SECTOR);
    } else if (m_bIso) {
        next = AllocateIsoTables(next);
        if (m_bJoliet)
            next = AllocateJolietTables(next);
    }

    // 8. The file data.
    next = AllocateFiles(next);

    // 9. The bridge's ISO 9660 structures after the partition, then the
    // tail with the second anchor.
    if (m_bUdf) {
        m_nPartitionLength = uint32_t(next - m_nPartitionStart);
        if (m_bIso) {
            if (m_bJoliet)
                next = AllocateJolietTables(next);
            next = AllocateIsoTables(next);
        }
        next = (next + TAIL_ALIGNMENT) / TAIL_ALIGNMENT * TAIL_ALIGNMENT;
    }

    // 10. The size of the image.
    if (next > MAX_IMAGE_SECTORS) {
        g_messageList.Add(IDS_IMAGE_TOO_LARGE);
        return FALSE;
    }
    m_nTotalSectors = uint32_t(next);

    // 11.
    m_nBufferSize = ComputeBufferSize();
    return TRUE;
}

// The root first, then the tree level by level: the folder list doubles as
// the queue of folders whose children are still to be listed, so each level's
// folders and files follow the order of their parents and then each folder's
// own (collated) order. Then each list is sorted, lower depth first and equal
// depths by collated full path; the level order is usually that order
// already.
void CImageBuilder::BuildLists()
{
    m_dirs.push_back(&m_root);
    for (size_t i = 0; i < m_dirs.size(); ++i) {
        for (CFileEntry* child : m_dirs[i]->m_children) {
            if (child->m_bDirectory)
                m_dirs.push_back(child);
            else
                m_files.push_back(child);
        }
    }
    SortEntries(m_dirs);
    SortEntries(m_files);
    assert(m_dirs.front() == &m_root);
}

uint64_t CImageBuilder::AllocateIsoTables(uint64_t sector)
{
    uint64_t tableSectors = SectorsFor(m_nIsoPathTableSize);
    m_nIsoPathTableL = uint32_t(sector);
    m_nIsoPathTableM = uint32_t(sector + tableSectors);
    return AllocateIsoDirectories(sector + 2 * tableSectors);
}

uint64_t CImageBuilder::AllocateJolietTables(uint64_t sector)
{
    uint64_t tableSectors = SectorsFor(m_nJolietPathTableSize);
    m_nJolietPathTableL = uint32_t(sector);
    m_nJolietPathTableM = uint32_t(sector + tableSectors);
    return AllocateJolietDirectories(sector + 2 * tableSectors);
}

uint64_t CImageBuilder::AllocateIsoDirectories(uint64_t sector)
{
    for (CFileEntry* dir : m_dirs) {
        uint64_t sectors = SectorsFor(dir->IsoDirectoryLength(m_nSectorSize));
        dir->m_nIsoLocation = uint32_t(sector);
        dir->m_nIsoSize = sectors * m_nSectorSize;
        sector += sectors;
    }
    return sector;
}

uint64_t CImageBuilder::AllocateJolietDirectories(uint64_t sector)
{
    for (CFileEntry* dir : m_dirs) {
        uint64_t sectors = SectorsFor(dir->JolietDirectoryLength(m_nSectorSize));
        dir->m_nJolietLocation = uint32_t(sector);
        dir->m_nJolietSize = sectors * m_nSectorSize;
        sector += sectors;
    }
    return sector;
}

// Every file's data is contiguous; an empty file still owns one sector.
uint64_t CImageBuilder::AllocateFiles(uint64_t sector)
{
    for (CFileEntry* file : m_files) {
        file->m_nIsoLocation = uint32_t(sector);
        file->m_nJolietLocation = uint32_t(sector);
        // Meaningful only when UDF is planned.
        file->m_nUdfDataBlock = uint32_t(sector - m_nPartitionStart);
        uint64_t sectors = SectorsFor(file->m_nIsoSize);
        sector += sectors ? sectors : 1;
    }
    return sector;
}

// UDF numbering in partition-relative blocks: the root's File Entry and
// identifier stream, then for each folder of the directory list the File
// Entries of its files, then for each of its subfolders the File Entry
// followed by the subfolder's identifier stream. Returns a sector.
uint64_t CImageBuilder::AllocateUdf(uint64_t sector)
{
    m_root.m_nUniqueId = 0;
    m_root.m_nUdfIcbBlock = uint32_t(sector - m_nPartitionStart);
    uint64_t block = SizeUdfDirectory(&m_root, m_root.m_nUdfIcbBlock + 1);
    m_nNextUniqueId = FIRST_UNIQUE_ID;
    for (CFileEntry* dir : m_dirs)
        block = AssignUdfBlocks(dir, block);
    return block + m_nPartitionStart;
}

uint64_t CImageBuilder::AssignUdfBlocks(CFileEntry* dir, uint64_t block)
{
    dir->m_nLinkCount = 1;
    for (CFileEntry* child : dir->m_children) {
        if (child->m_bDirectory)
            continue;
        child->m_nUdfIcbBlock = uint32_t(block);
        child->m_nUniqueId = m_nNextUniqueId++;
        block += 1;
    }
    for (CFileEntry* child : dir->m_children) {
        if (!child->m_bDirectory)
            continue;
        child->m_nUdfIcbBlock = uint32_t(block);
        child->m_nUniqueId = m_nNextUniqueId++;
        block = SizeUdfDirectory(child, block + 1);
        // ECMA-167 4/14.9.6: a 16-bit count; it saturates rather than wraps.
        if (dir->m_nLinkCount < UINT16_MAX)
            dir->m_nLinkCount++;
    }
    return block;
}

uint64_t CImageBuilder::SizeUdfDirectory(CFileEntry* dir, uint64_t block)
{
    // Sized by the same length rule that writes the identifiers.
    const uint64_t total = UdfDirectoryStreamLength(*dir);
    dir->m_nUdfSize = total;
    dir->m_nUdfDataBlock = uint32_t(block);
    return block + SectorsFor(total);
}

// The emission buffer holds the largest structure built whole: a path table,
// a directory extent or an identifier stream of the planned hierarchies.
uint32_t CImageBuilder::ComputeBufferSize() const
{
    uint64_t largest = SECTOR_SIZE;
    if (m_bIso)
        largest = std::max<uint64_t>(largest, m_nIsoPathTableSize);
    if (m_bJoliet)
        largest = std::max<uint64_t>(largest, m_nJolietPathTableSize);
    for (const CFileEntry* dir : m_dirs) {
        if (m_bIso)
            largest = std::max<uint64_t>(largest, uint32_t(dir->m_nIsoSize));
        if (m_bJoliet)
            largest = std::max<uint64_t>(largest, uint32_t(dir->m_nJolietSize));
        if (m_bUdf)
            largest = std::max<uint64_t>(largest, uint32_t(dir->m_nUdfSize));
    }
    uint64_t rounded = SectorsFor(largest) * SECTOR_SIZE;
    return uint32_t(std::min<uint64_t>(rounded, UINT32_MAX - SECTOR_SIZE + 1));
}

// Two entries of one folder whose Joliet names are the same 16-bit units
// (every byte that is not UTF-8 becomes U+FFFD, so "a\xff" and "a\xfe" do)
// would be one name to every reader, in Joliet and in UDF alike (the UDF
// identifier is made from the same units). Adds one message naming each such
// pair by its source paths; returns the number of pairs.
int CImageBuilder::RefuseEqualNames() const
{
    CStringList paths;
    std::unordered_map<std::string_view, const CFileEntry*> seen;
    for (const CFileEntry* dir : m_dirs) {
        seen.clear();
        seen.reserve(dir->m_children.size());
        for (const CFileEntry* child : dir->m_children) {
            const std::string_view units(reinterpret_cast<const char*>(child->m_ucs2Name.GetBuffer()),
                                         size_t(child->m_ucs2Name.GetByteLength()));
            const auto [first, inserted] = seen.emplace(units, child);
            if (!inserted) {
                paths.push_back(first->second->GetPath());
                paths.push_back(child->GetPath());
            }
        }
    }
    if (!paths.empty())
        g_messageList.AddNames(IDS_NAMES_EQUAL_IN_IMAGE, paths);
    return int(std::min<size_t>(paths.size() / 2, INT32_MAX));
}

// Counts what the chosen formats cannot hold and, when there is any, adds
// one message: too many folders for the 16-bit path table numbers, then
// names (ISO 9660 8.3, Joliet, UDF, in that order; then names that Joliet
// and UDF cannot tell apart), then files too large for one UDF File Entry.
// Only the first failing check reports.
int CImageBuilder::CheckNames()
{
    if (m_bIso && m_dirs.size() > ISO_MAX_DIRECTORIES) {
        g_messageList.Add(IDS_TOO_MANY_FOLDERS);
        return int(std::min<size_t>(m_dirs.size() - ISO_MAX_DIRECTORIES, INT32_MAX));
    }

    // Adds one message naming every folder, then every file, that fails the
    // check; returns how many failed.
    auto refuse = [this](int id, auto fails, bool withFolders) {
        CStringList names;
        if (withFolders)
            for (const CFileEntry* dir : m_dirs)
                if (fails(*dir))
                    names.push_back(dir->m_strName);
        for (const CFileEntry* file : m_files)
            if (fails(*file))
                names.push_back(file->m_strName);
        if (!names.empty())
            g_messageList.AddNames(id, names);
        return int(std::min<size_t>(names.size(), INT32_MAX));
    };

    int count = 0;
    if (m_bIso)
        count = refuse(IDS_NO_SHORT_NAME, [](const CFileEntry& e) {
            return e.m_strShortName.size() > (e.m_bDirectory ? ISO_MAX_FOLDER_NAME : ISO_MAX_FILE_NAME);
        }, true);
    if (count == 0 && m_bJoliet)
        count = refuse(IDS_NAMES_TOO_LONG_64,
                       [](const CFileEntry& e) { return e.m_ucs2Name.GetLength() > JOLIET_MAX_NAME; }, true);
    if (count == 0 && m_bUdf)
        count = refuse(IDS_NAMES_TOO_LONG_127,
                       [](const CFileEntry& e) { return e.m_dName.GetLength() > UDF_MAX_NAME_BYTES; }, true);
    if (count == 0 && (m_bJoliet || m_bUdf))
        count = RefuseEqualNames();
    if (count == 0 && m_bUdf)
        count = refuse(IDS_FILE_TOO_LARGE_UDF, [](const CFileEntry& e) {
            return UdfExtentCount(e.m_nUdfSize) > UDF_MAX_ALLOCATION_DESCRIPTORS;
        }, false);
    return count;
}
