// The layout planner: scans the source, flattens the tree into the
// directory and file lists, gives every structure and every file its
// sector, records each in the sector map in the order the writer emits
// them, and refuses what the formats cannot hold. Its result is the plain
// data of core/image_plan.h, which it is.
#pragma once

#include <cstdint>
#include <vector>

#include "core/image_plan.h"
#include "platform/framework.h"
#include "platform/result.h"

class CLayoutPlanner : public ImagePlan {
public:
    CLayoutPlanner() = default;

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

    // Done when the image is planned; Stopped when a stop asked for
    // (IsStopRequested) cut the scan short, with nothing reported; Failed
    // with the message added.
    CStepOutcome Plan(const CString& sourcePath, int kind);
    int CheckNames();
    // Plan, then CheckNames: Done only for a plan that a build writes. The
    // one step that the build, --size, --print-size, --map and the window's
    // size line share.
    CStepOutcome PlanAndCheck(const CString& sourcePath, int kind);

    // Fills the zeroed buffer (extent.nCount sectors) with the structure of
    // one extent of the map: anything but zeros and file data. FALSE when
    // the structure did not come out the length the plan gave it
    // (layout/extent_kinds.cpp).
    BOOL BuildExtent(const SectorExtent& extent, uint8_t* buffer) const;

    // Adds the notices of a planned image that is about to be written: the
    // links followed out of the source folder, the stored links that a
    // hierarchy cannot hold.
    void AddNotices() const;

private:
    // Sector and block numbers run in 64 bits while planning, so an image
    // too large for the 32-bit fields is detected instead of wrapping.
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

    CString m_strExcludedFile;
    ImageOptions m_options;
    std::vector<SourceGraft> m_sources;
    CFileEntryArray m_shortenedNames;
    uint64_t m_nMapEnd = 0;  // the sector after the last extent placed
};
