// The planning half of the image context: scans the source folder, flattens
// the tree into the directory and file lists, gives every structure and
// every file its sector, records each in the sector map in the order the
// writer emits them, and refuses what the formats cannot hold.
#include "layout/planner.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/layout_limits.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "iso9660/directory_record.h"
#include "iso9660/hierarchy.h"
#include "iso9660/path_table.h"
#include "platform/file_error.h"
#include "platform/file_find.h"
#include "platform/check.h"
#include "platform/string_table.h"
#include "udf/file_entry_descriptor.h"
#include "udf/file_identifier.h"

// Refusals: a source that is not a folder is reported by Plan (IDS_FOLDER_NOT_FOUND), and so
// is an image whose size in sectors does not fit 32 bits (IDS_IMAGE_TOO_LARGE):
// no honest size can be shown for it, so the size display fails as well.
// What the chosen formats cannot hold (names, more than 65,535 folders with
// ISO 9660, a file needing more UDF extents than a File Entry holds) is
// refused by CheckNames: the size is still shown, the build writes nothing.
CStepOutcome CLayoutPlanner::Plan(const CString& sourcePath, int kind)
{
    // Start from scratch.
    m_root.DeleteChildren();
    m_dirs.clear();
    m_files.clear();
    m_nIsoPathTableSize = m_nJolietPathTableSize = 0;
    m_sectorMap.clear();
    m_shortenedNames.clear();
    m_nMapEnd = 0;
    m_nPartitionStart = PARTITION_START;
    m_nPartitionLength = FILE_SET_BLOCKS;
    m_nMetadataStart = PARTITION_START;
    m_nMetadataBlocks = 0;
    m_nMetadataFirstExtent = m_nMetadataEndExtent = 0;
    m_nNextUniqueId = FIRST_UNIQUE_ID;
    m_nTotalSectors = 0;
    m_nSectorSize = SECTOR_SIZE;
    m_nBufferSize = SECTOR_SIZE;

    // The structures of the kind.
    m_bIso = kind == FS_JOLIET || kind == FS_UDF_BRIDGE;
    m_bJoliet = m_bIso;
    m_bUdf = kind == FS_UDF_BRIDGE || kind == FS_UDF || kind == FS_UDF250;
    m_bMetadata = kind == FS_UDF250;
    m_nUdfRevision = m_bMetadata ? 0x0250 : 0x0102;
    m_bRockRidge = m_bIso && g_volumeSettings.m_nRockRidge != ROCK_RIDGE_OFF;
    m_bRationalRock = m_bRockRidge && g_volumeSettings.m_nRockRidge == ROCK_RIDGE_RATIONAL;
    m_bStoreLinks = g_volumeSettings.m_bStoreLinks;
    m_strSourcePath = sourcePath;

    // The source tree. A path that is not a folder is refused: the extents
    // planned for a root would have no records.
    // The POSIX attributes are kept only for the structures that record them.
    SetLinksStored(m_bStoreLinks != FALSE);
    SetScanKeepsAttributes(m_bRockRidge || m_bStoreLinks);
    const CStepOutcome scanned = m_sources.empty() ? m_root.InitRoot(sourcePath, m_strExcludedFile)
                                                   : m_root.InitSources(m_sources, m_strExcludedFile);
    SetLinksStored(false);
    SetScanKeepsAttributes(false);
    // A scan that a stop cut short has reported nothing, a failed one its
    // message.
    if (!scanned)
        return scanned;
    INTERNAL_CHECK(m_root.m_bDirectory);
    if (m_options.bStrict && !m_root.GetLeftOut().empty()) {
        g_messageList.Add(IDS_LEFT_OUT_STRICT);
        return CStepOutcome::FAILED;
    }

    // The directory and file lists.
    BuildLists();
    if (m_bJoliet && m_options.bJolietTruncate)
        ShortenJolietNames();
    if (m_bRockRidge && !m_bUdf) {
        // The serial numbers of Rock Ridge, numbered as UDF numbers its
        // unique ids when it is planned.
        m_root.m_nUniqueId = 0;
        uint32_t id = FIRST_UNIQUE_ID;
        for (size_t i = 1; i < m_dirs.size(); ++i)
            m_dirs[i]->m_nUniqueId = id++;
        for (CFileEntry* file : m_files)
            file->m_nUniqueId = id++;
    }
    {
        // The extents to come, reserved at once: a map grown by doubling
        // would at its peak hold three times what it needs.
        const size_t nodes = m_dirs.size() + m_files.size();
        const size_t extents = 64 + m_files.size() + (m_bIso ? 2 * (m_dirs.size() + 2) : 0) +
                               (m_bUdf ? nodes + m_dirs.size() : 0);
        m_sectorMap.reserve(extents + extents / 16);
    }

    // Path table sizes and directory numbers.
    for (size_t i = 0; i < m_dirs.size(); ++i)
        m_dirs[i]->m_nDirNumber = uint16_t(i + 1);  // more than 65,535 are refused by CheckNames
    for (IsoHierarchyId id : ISO_HIERARCHIES) {
        const IsoHierarchy& h = GetHierarchy(id);
        uint64_t table = 0;
        for (size_t i = 0; i < m_dirs.size(); ++i)
            table += PathRecordLength(*m_dirs[i], i == 0, h);
        this->*h.pPathTableSize = uint32_t(std::min<uint64_t>(table, UINT32_MAX));
    }

    // The ISO 9660 volume descriptors (primary, Joliet, terminator) after
    // the system area.
    uint64_t next = FIRST_VOLUME_DESCRIPTOR;
    if (m_bIso) {
        next = Place(EXTENT_PRIMARY_DESCRIPTOR, next, 1);
        if (m_bJoliet)
            next = Place(EXTENT_JOLIET_DESCRIPTOR, next, 1);
        next = Place(EXTENT_SET_TERMINATOR, next, 1);
    }

    // UDF volume structure and partition, or the ISO 9660 and Joliet
    // tables and directories.
    if (m_bUdf) {
        uint64_t afterRecognition = Place(EXTENT_RECOGNITION, next, RECOGNITION_SEQUENCE_SECTORS);
        const uint64_t mainVds = (afterRecognition + VDS_ALIGNMENT - 1) / VDS_ALIGNMENT * VDS_ALIGNMENT;
        if (mainVds + INTEGRITY_OFFSET >= FIRST_ANCHOR)
            return CStepOutcome::FAILED;
        Place(EXTENT_MAIN_VDS, mainVds, VDS_DESCRIPTORS);
        Place(EXTENT_RESERVE_VDS, mainVds + RESERVE_VDS_OFFSET, VDS_DESCRIPTORS);
        Place(EXTENT_INTEGRITY, mainVds + INTEGRITY_OFFSET, INTEGRITY_SEQUENCE_SECTORS);
        Place(EXTENT_ANCHOR, FIRST_ANCHOR, 1);
        if (m_bMetadata) {
            m_nPartitionStart = METADATA_PARTITION_START;
            next = AllocateMirror();
        } else {
            m_nPartitionStart = PARTITION_START;
            m_nMetadataStart = m_nPartitionStart;
            Place(EXTENT_FILE_SET, m_nPartitionStart, FILE_SET_BLOCKS);
            next = AllocateUdf(ROOT_FILE_ENTRY_SECTOR);
            // With Rock Ridge the primary hierarchy comes before the file data
            // and Joliet: a reader that reads forward only (libarchive) takes
            // the Rock Ridge tree only when it meets it before Joliet, and
            // reads a record's continuation area only when it lies between the
            // record's folder and the file's data.
            if (m_bRockRidge)
                next = AllocateHierarchy(HIERARCHY_ISO, next);
        }
    } else if (m_bIso) {
        next = AllocateHierarchy(HIERARCHY_ISO, next);
        if (m_bJoliet)
            next = AllocateHierarchy(HIERARCHY_JOLIET, next);
    }

    // The file data.
    next = AllocateFiles(next);

    // The bridge's ISO 9660 structures after the partition, then the
    // tail with the second anchor.
    if (m_bUdf) {
        if (m_bMetadata)
            next = AllocateMetadataFile(next);
        m_nPartitionLength = uint32_t(std::min<uint64_t>(next - m_nPartitionStart, MAX_IMAGE_SECTORS));
        if (m_bIso) {
            if (m_bJoliet)
                next = AllocateHierarchy(HIERARCHY_JOLIET, next);
            if (!m_bRockRidge)
                next = AllocateHierarchy(HIERARCHY_ISO, next);
        }
        next = (next + TAIL_ALIGNMENT) / TAIL_ALIGNMENT * TAIL_ALIGNMENT;
        Place(EXTENT_ANCHOR, next - 1, 1);
    }

    // The size of the image (and of the metadata file's entry).
    if (next > MAX_IMAGE_SECTORS ||
        (m_bMetadata && uint64_t(m_nMetadataBlocks) * SECTOR_SIZE > UDF_MAX_METADATA_EXTENTS * UDF_MAX_METADATA_EXTENT)) {
        m_sectorMap.clear();
        g_messageList.Add(IDS_IMAGE_TOO_LARGE);
        return CStepOutcome::FAILED;
    }
    INTERNAL_CHECK(m_nMapEnd == next);
    m_nTotalSectors = uint32_t(next);

    // 11.
    m_nBufferSize = ComputeBufferSize();
    return CStepOutcome::DONE;
}

// The root first, then the tree level by level: the folder list doubles as
// the queue of folders whose children are still to be listed, so each level's
// folders and files follow the order of their parents and then each folder's
// own (collated) order. Then each list is sorted, lower depth first and equal
// depths by collated full path; the level order is usually that order
// already.
void CLayoutPlanner::BuildLists()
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
    INTERNAL_CHECK(m_dirs.front() == &m_root);
}

uint64_t CLayoutPlanner::Place(ExtentKind kind, uint64_t first, uint64_t count, const CFileEntry* node,
                             IsoHierarchyId hierarchy)
{
    INTERNAL_CHECK(first >= m_nMapEnd);
    // Past MAX_IMAGE_SECTORS the plan fails and the map is dropped; until
    // then its numbers are clamped, never wrapped.
    auto clamp = [](uint64_t n) { return uint32_t(std::min<uint64_t>(n, MAX_IMAGE_SECTORS)); };
    if (first > m_nMapEnd)
        m_sectorMap.push_back({clamp(m_nMapEnd), clamp(first - m_nMapEnd), EXTENT_ZERO, HIERARCHY_ISO, nullptr});
    m_sectorMap.push_back({clamp(first), clamp(count), kind, hierarchy, node});
    m_nMapEnd = first + count;
    return m_nMapEnd;
}

uint64_t CLayoutPlanner::AllocateHierarchy(IsoHierarchyId hierarchy, uint64_t sector)
{
    const IsoHierarchy& h = GetHierarchy(hierarchy);
    const uint64_t tableSectors = SectorsFor(this->*h.pPathTableSize);
    sector = Place(EXTENT_PATH_TABLE_L, sector, tableSectors, nullptr, hierarchy);
    sector = Place(EXTENT_PATH_TABLE_M, sector, tableSectors, nullptr, hierarchy);
    return AllocateIsoDirectories(hierarchy, sector);
}

uint64_t CLayoutPlanner::AllocateIsoDirectories(IsoHierarchyId hierarchy, uint64_t sector)
{
    const IsoHierarchy& h = GetHierarchy(hierarchy);
    const bool rockRidge = m_bRockRidge && hierarchy == HIERARCHY_ISO;
    RockRidgeRecords rr;
    rr.bRational = m_bRationalRock != FALSE;
    for (CFileEntry* dir : m_dirs) {
        rr.space = ContinuationSpace();
        uint64_t sectors = SectorsFor(DirectoryExtentLength(*dir, h, m_nSectorSize, rockRidge ? &rr : nullptr));
        dir->SetDirectorySector(hierarchy, uint32_t(sector));
        dir->*h.pSize = sectors * m_nSectorSize;
        sector = Place(EXTENT_DIRECTORY, sector, sectors, dir, hierarchy);
        // The continuation areas of its records right after it (where the
        // records' CE entries find them).
        if (rr.space.nUsed > 0)
            sector = Place(EXTENT_SUSP_CONTINUATION, sector, SectorsFor(rr.space.nUsed), dir, hierarchy);
    }
    return sector;
}

// Every file's data is contiguous; an empty file still owns one sector.
uint64_t CLayoutPlanner::AllocateFiles(uint64_t sector)
{
    for (CFileEntry* file : m_files) {
        if (file->IsSymlink()) {
            // A link has no data: its target is in its entries.
            file->SetDataSector(0);
            continue;
        }
        // The one place of the data, which every hierarchy's records give.
        file->SetDataSector(uint32_t(sector));
        uint64_t sectors = SectorsFor(file->m_nIsoSize);
        sector = Place(EXTENT_FILE_DATA, sector, sectors ? sectors : 1, file);
    }
    return sector;
}

// UDF numbering in partition-relative blocks: the root's File Entry and
// identifier stream, then for each folder of the directory list the File
// Entries of its files, then for each of its subfolders the File Entry
// followed by the subfolder's identifier stream. Returns a sector.
uint64_t CLayoutPlanner::AllocateUdf(uint64_t sector)
{
    m_root.m_nUniqueId = 0;
    m_root.m_nUdfIcbBlock = uint32_t(sector - m_nMetadataStart);
    Place(EXTENT_FILE_ENTRY, sector, 1, &m_root);
    uint64_t block = SizeUdfDirectory(&m_root, m_root.m_nUdfIcbBlock + 1);
    m_nNextUniqueId = FIRST_UNIQUE_ID;
    for (CFileEntry* dir : m_dirs)
        block = AssignUdfBlocks(dir, block);
    return block + m_nMetadataStart;
}

// UDF 2.50: the mirror's Extended File Entry at partition block 0, then
// from block METADATA_CONTENT_BLOCK its content, numbered in metadata blocks
// as AllocateUdf numbers a partition: the file set descriptor, the entries
// and streams, zeros up to a whole allocation unit. Returns the sector
// after it.
//
// The mirror comes first and the metadata file after the file data, so
// that the file data lies between the two copies, and a reader that takes
// the image's end from the last extent it reads (7-Zip reads the metadata
// file only) finds the end of the image there.
uint64_t CLayoutPlanner::AllocateMirror()
{
    Place(EXTENT_MIRROR_FILE_ENTRY, m_nPartitionStart, 1);
    m_nMetadataStart = m_nPartitionStart + METADATA_CONTENT_BLOCK;
    Place(EXTENT_FILE_SET, m_nMetadataStart, FILE_SET_BLOCKS);
    m_nMetadataFirstExtent = m_sectorMap.size() - 1;
    const uint64_t used = AllocateUdf(m_nMetadataStart + FILE_SET_BLOCKS) - m_nMetadataStart;
    const uint64_t blocks = (used + METADATA_ALIGNMENT - 1) / METADATA_ALIGNMENT * METADATA_ALIGNMENT;
    if (blocks > used)
        Place(EXTENT_ZERO, m_nMetadataStart + used, blocks - used);
    m_nMetadataEndExtent = m_sectorMap.size();
    m_nMetadataBlocks = uint32_t(std::min<uint64_t>(blocks, MAX_IMAGE_SECTORS));
    return m_nMetadataStart + blocks;
}

// UDF 2.50: after the file data, the metadata file's Extended File Entry,
// then on the next allocation unit its content, the mirror's blocks again.
// Returns the sector after it.
uint64_t CLayoutPlanner::AllocateMetadataFile(uint64_t sector)
{
    sector = Place(EXTENT_METADATA_FILE_ENTRY, sector, 1);
    const uint64_t block =
        (sector - m_nPartitionStart + METADATA_ALIGNMENT - 1) / METADATA_ALIGNMENT * METADATA_ALIGNMENT;
    return Place(EXTENT_METADATA_FILE, block + m_nPartitionStart, m_nMetadataBlocks);
}

uint64_t CLayoutPlanner::AssignUdfBlocks(CFileEntry* dir, uint64_t block)
{
    dir->m_nLinkCount = 1;
    for (CFileEntry* child : dir->m_children) {
        if (child->m_bDirectory)
            continue;
        child->m_nUdfIcbBlock = uint32_t(block);
        child->m_nUniqueId = m_nNextUniqueId++;
        Place(EXTENT_FILE_ENTRY, block + m_nMetadataStart, 1, child);
        block += 1;
    }
    for (CFileEntry* child : dir->m_children) {
        if (!child->m_bDirectory)
            continue;
        child->m_nUdfIcbBlock = uint32_t(block);
        child->m_nUniqueId = m_nNextUniqueId++;
        Place(EXTENT_FILE_ENTRY, block + m_nMetadataStart, 1, child);
        block = SizeUdfDirectory(child, block + 1);
        // ECMA-167 4/14.9.6: a 16-bit count; it saturates rather than wraps.
        if (dir->m_nLinkCount < UINT16_MAX)
            dir->m_nLinkCount++;
    }
    return block;
}

uint64_t CLayoutPlanner::SizeUdfDirectory(CFileEntry* dir, uint64_t block)
{
    // Sized by the same length rule that writes the identifiers.
    const uint64_t total = UdfDirectoryStreamLength(*dir);
    dir->m_nUdfSize = total;
    // Right after the folder's File Entry, where its entry's descriptors say.
    INTERNAL_CHECK(uint32_t(block) == dir->UdfStreamBlock());
    Place(EXTENT_IDENTIFIERS, block + m_nMetadataStart, SectorsFor(total), dir);
    return block + SectorsFor(total);
}

// The emission buffer holds the largest structure built whole: a path table,
// a directory extent or an identifier stream of the planned hierarchies.
uint32_t CLayoutPlanner::ComputeBufferSize() const
{
    uint64_t largest = SECTOR_SIZE;
    for (IsoHierarchyId id : ISO_HIERARCHIES) {
        if (!(id == HIERARCHY_JOLIET ? m_bJoliet : m_bIso))
            continue;
        const IsoHierarchy& h = GetHierarchy(id);
        largest = std::max<uint64_t>(largest, this->*h.pPathTableSize);
        for (const CFileEntry* dir : m_dirs)
            largest = std::max<uint64_t>(largest, uint32_t(dir->*h.pSize));
    }
    if (m_bUdf)
        for (const CFileEntry* dir : m_dirs)
            largest = std::max<uint64_t>(largest, uint32_t(dir->m_nUdfSize));
    if (m_bRockRidge)
        for (const SectorExtent& extent : m_sectorMap)
            if (extent.kind == EXTENT_SUSP_CONTINUATION)
                largest = std::max<uint64_t>(largest, uint64_t(extent.nCount) * SECTOR_SIZE);
    uint64_t rounded = SectorsFor(largest) * SECTOR_SIZE;
    return uint32_t(std::min<uint64_t>(rounded, UINT32_MAX - SECTOR_SIZE + 1));
}

// Two entries of one folder whose Joliet names are the same 16-bit units
// (every byte that is not UTF-8 becomes U+FFFD, so "a\xff" and "a\xfe" do)
// would be one name to every reader, in Joliet and in UDF alike (the UDF
// identifier is made from the same units). Adds one message naming each such
// pair by its source paths; returns the number of pairs.
int CLayoutPlanner::RefuseEqualNames() const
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

namespace {

std::u16string UnitsOf(const CUcs2String& name)
{
    std::u16string units;
    const uint8_t* p = name.GetBuffer();
    for (int i = 0; p && i < name.GetLength(); ++i)
        units.push_back(char16_t((p[2 * i] << 8) | p[2 * i + 1]));
    return units;
}

// Joliet names as Windows tells them apart: ASCII letters in one case.
std::u16string JolietKey(std::u16string units)
{
    for (char16_t& c : units)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return units;
}

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

// Every name too long for Joliet becomes its first units, then "~N" when
// that is needed to tell it from the other names of its folder, then its
// extension: "A very long title ... .flac" gives "A very long ti.flac" or
// "A very long t~1.flac". Names are unique in a folder without regard to
// the case of ASCII letters, as Windows reads them; a surrogate pair is
// never cut. Folders and files are shortened alike, in the order of their
// folder's children.
void CLayoutPlanner::ShortenJolietNames()
{
    const size_t limit = size_t(m_options.bJolietLong ? JOLIET_LONG_MAX_NAME : JOLIET_MAX_NAME);
    std::set<std::u16string> taken;
    for (CFileEntry* dir : m_dirs) {
        taken.clear();
        for (const CFileEntry* child : dir->m_children)
            if (size_t(child->m_ucs2Name.GetLength()) <= limit)
                taken.insert(JolietKey(UnitsOf(child->m_ucs2Name)));
        for (CFileEntry* child : dir->m_children) {
            if (size_t(child->m_ucs2Name.GetLength()) <= limit)
                continue;
            const std::u16string units = UnitsOf(child->m_ucs2Name);
            const size_t extension = KeptJolietExtension(units);
            for (uint64_t n = 0;; ++n) {
                std::u16string suffix;
                if (n > 0)
                    for (char c : "~" + std::to_string(n))
                        suffix.push_back(char16_t(c));
                size_t stem = limit - extension - suffix.size();
                if (stem > 0 && IsHighSurrogate(units[stem - 1]))
                    --stem;
                const std::u16string candidate = units.substr(0, stem) + suffix + units.substr(units.size() - extension);
                if (taken.insert(JolietKey(candidate)).second) {
                    child->SetJolietName(candidate);
                    m_shortenedNames.push_back(child);
                    break;
                }
            }
        }
    }
}

// Counts what the chosen formats cannot hold and, when there is any, adds
// one message: too many folders for the 16-bit path table numbers, then
// names (ISO 9660 8.3, Joliet, UDF, in that order; then names that Joliet
// and UDF cannot tell apart), then files too large for one UDF File Entry.
// Only the first failing check reports.
int CLayoutPlanner::CheckNames()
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
    if (count == 0 && m_bJoliet) {
        const int limit = m_options.bJolietLong ? JOLIET_LONG_MAX_NAME : JOLIET_MAX_NAME;
        count = refuse(m_options.bJolietLong ? IDS_NAMES_TOO_LONG_103 : IDS_NAMES_TOO_LONG_64,
                       [limit](const CFileEntry& e) { return e.GetJolietName().GetLength() > limit; }, true);
    }
    if (count == 0 && m_bUdf)
        count = refuse(IDS_NAMES_TOO_LONG_127,
                       [](const CFileEntry& e) { return e.GetDNameLength() > int(UDF_MAX_IDENTIFIER_BYTES); }, true);
    if (count == 0 && (m_bJoliet || m_bUdf))
        count = RefuseEqualNames();
    if (count == 0 && m_bUdf && !m_bMetadata)
        count = refuse(IDS_FILE_TOO_LARGE_UDF, [](const CFileEntry& e) {
            return UdfExtentCount(e.m_nUdfSize) > UDF_MAX_ALLOCATION_DESCRIPTORS;
        }, false);
    if (count == 0 && m_bMetadata)
        count = refuse(IDS_FILE_TOO_LARGE_UDF250, [](const CFileEntry& e) {
            return UdfExtentCount(e.m_nUdfSize) > UDF_MAX_LONG_ALLOCATION_DESCRIPTORS;
        }, false);
    if (count == 0 && m_bUdf && m_bStoreLinks)
        count = refuse(IDS_LINK_TOO_LONG_UDF, [](const CFileEntry& e) {
            if (!e.IsSymlink() || !e.Posix() || e.Posix()->LinkTarget().empty())
                return false;
            const uint32_t bytes = BuildPathComponents(e.Posix()->LinkTarget(), nullptr);
            return bytes == 0 || bytes > UDF_MAX_EMBEDDED_LENGTH;  // also within an Extended File Entry
        }, false);
    return count;
}

void CLayoutPlanner::AddNotices() const
{
    for (const CString& path : m_root.LinksLeadingOut())
        g_messageList.AddFormat(IDS_LINK_LEADS_OUT, path);
    size_t links = 0;
    for (const CFileEntry* file : m_files)
        links += file->IsSymlink() ? 1 : 0;
    if (links == 0)
        return;
    if (m_bJoliet)
        g_messageList.AddFormat(links == 1 ? IDS_ONE_LINK_NOT_IN_JOLIET : IDS_LINKS_NOT_IN_JOLIET, std::to_string(links));
    if (m_bIso && !m_bRockRidge)
        g_messageList.AddFormat(links == 1 ? IDS_ONE_LINK_NOT_IN_ISO : IDS_LINKS_NOT_IN_ISO, std::to_string(links));
}
