// Comparing an image, as the reader found it, with its source folder as a
// build takes it (the core's scan: the same exclusions, hidden entries,
// links and names): every hierarchy must hold exactly the folder's entries
// under the build's names, and every file the folder's bytes.
//
// The data are compared in the order they lie in the image, so the image is
// read once from its start to its end and each source file once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file_entry.h"
#include "core/source_folders.h"
#include "reader/image_reader.h"

class CSourceComparison {
public:
    // Called now and then with the bytes compared and the bytes to compare;
    // false stops the comparison.
    typedef std::function<bool(uint64_t done, uint64_t total)> Progress;

    CSourceComparison(const CImageReader& reader, const CFileEntry& root) : m_reader(reader), m_root(root) {}

    // Compares; the differences are appended to m_differences.
    void Run(const Progress& progress);

    // The name a hierarchy records for a source entry, as the reader decodes
    // it (ISO 9660 in upper case, as names are matched there).
    static std::u16string NameKey(int hierarchy, const CFileEntry& entry);

    std::vector<ImageProblem> m_differences;
    // The image is this program's (read back after a build, or its
    // application identifier says so): its ISO 9660 names must be the ones
    // a build of the folder gives, letter for letter, and its hidden flags
    // and folder times the folder's. Set before Run.
    bool m_bOwnImage = false;
    // True when the application identifier of an ISO 9660 or Joliet volume
    // of the image names this program.
    static bool MadeByThisProgram(const CImageReader& reader);
    // Source paths (as the scan's left-out list names them) of links,
    // FIFOs, sockets and devices that the scan leaves out and the Rock Ridge
    // hierarchy holds as they are on disk.
    std::unordered_set<CString> m_heldByRockRidge;
    // What was not compared, and why (not differences).
    std::vector<CString> m_notes;
    // The image opened for reading (not owned), or -1: its data are then
    // read through the reader's mapping. Set before Run.
    int m_nImageFd = -1;
    uint64_t m_nFiles = 0;    // files whose data were compared
    uint64_t m_nBytes = 0;    // bytes compared
    bool m_bStopped = false;  // the progress callback stopped it

private:
    struct DataJob {
        const CFileEntry* pSource;
        const ImageExtentList* pExtents;
        unsigned nHierarchies;  // bit per ImageHierarchyKind
    };
    void CompareTree(const ImageHierarchy& hierarchy);
    // A place in a file's extents.
    struct ExtentCursor {
        size_t nExtent = 0;
        uint64_t nInExtent = 0;
    };
    // Reads the image's bytes of the next `length` bytes of a file's data
    // from *cursor on into out, and moves it past them.
    void ReadImage(const ImageExtentList& extents, ExtentCursor* cursor, uint64_t length, uint8_t* out) const;
    // The blocks of the source and of the image compared, held for every
    // file.
    std::unique_ptr<uint8_t[]> m_buffers[2];
    // Rock Ridge: a node's mode, owners, modification time and link target
    // against the source path on disk.
    void CompareAttributes(const ImageNode& node, const CString& diskPath, const std::function<CString()>& where);
    // UDF: a file's modification time against the source's; a folder's
    // (folder not null) against its modification time, the time the scan
    // gives it or the volume's recording time (a build records the scan's
    // time, the build's own with SOURCE_DATE_EPOCH).
    void CompareUdfTime(const ImageNode& node, const CFileEntry& entry, const std::function<CString()>& where,
                        const CFileEntry* folder = nullptr, const ImageTime* volume = nullptr);
    // An entry of the Rock Ridge hierarchy the scan does not hold: true when
    // the disk holds it so (a link with its target, a FIFO, a socket).
    bool HeldAsOnDisk(const ImageNode& node, const CString& diskPath, const CString& where);
    void PairByData(const ImageHierarchy& h, const CFileEntry* folder, std::vector<const CFileEntry*>* missing,
                    std::map<std::u16string, int32_t>* extra,
                    std::vector<std::pair<const CFileEntry*, int32_t>>* pairs);
    void PairShortened(const ImageHierarchy& h, std::vector<const CFileEntry*>* missing,
                       std::map<std::u16string, int32_t>* extra,
                       std::vector<std::pair<const CFileEntry*, int32_t>>* pairs);
    void CompareData(const DataJob& job, CSourceFolders& folders, const Progress& progress, uint64_t total);
    void Difference(unsigned hierarchies, const CString& where, const CString& what);
    CString SourcePath(const CFileEntry& entry) const;

    const CImageReader& m_reader;
    const CFileEntry& m_root;
    std::vector<DataJob> m_jobs;
    std::unordered_map<const CFileEntry*, std::vector<size_t>> m_jobsOf;
    // First data offset of each file the long-name hierarchies matched.
    std::unordered_map<uint64_t, const CFileEntry*> m_sourceAt;
    // Source entries a long-name hierarchy holds.
    std::unordered_set<const CFileEntry*> m_inLongNames;
    // Every PX records owners 0 and no write bits: -r, whose modes and
    // owners are not the source's.
    bool m_bRationalRock = false;
    // Entries whose name another of their folder has, by hierarchy: the
    // first MAX_PROBLEMS of each are named.
    size_t m_nDuplicates[4] = {};
    // Recorded times that differ from the source's: said after the data
    // were compared, for the entries whose data agree (a file rewritten
    // since the build is one difference, not two).
    struct TimeDifference {
        const CFileEntry* pSource;
        unsigned nHierarchy;
        CString strWhat;
    };
    std::vector<TimeDifference> m_timeDifferences;
    std::unordered_set<const CFileEntry*> m_dataDiffer;
    void CompareRecordedTime(const ImageNode& node, const CFileEntry& source, unsigned bit);
};
