#include "app/cli/verify_command.h"

#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/cli/terminal_messages.h"
#include "app/cli/terminal_progress.h"
#include "app/shared/image_choices.h"
#include "core/file_entry.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/file.h"
#include "platform/file_find.h"
#include "platform/mapped_file.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "reader/image_listing.h"
#include "reader/image_reader.h"
#include "reader/implanted_md5_check.h"
#include "reader/source_compare.h"

namespace {

// The line of a build, for the bytes compared (when standard error is a
// terminal).
class CCompareProgress {
public:
    CCompareProgress()
    {
        if (isatty(STDERR_FILENO) != 0)
            m_pLine = std::make_unique<CProgressLine>(true);
    }

    bool Update(uint64_t done, uint64_t total)
    {
        if (m_pLine)
            m_pLine->Update(done, total, done >= total);
        return true;
    }

    void Finish()
    {
        if (m_pLine)
            m_pLine->Finish();
    }

private:
    std::unique_ptr<CProgressLine> m_pLine;
};

// A fault or difference: a line of the report on standard output, a
// message on standard error.
void PrintProblem(const CString& line, FILE* out)
{
    if (out == stderr)
        PrintMessageLine(line);
    else
        std::fprintf(out, "%s\n", line.c_str());
}

// bLock: a shared lock held while the image is read (a build that holds it
// refuses the read with cause 11); the check after a build reads under the
// build's own lock instead.
bool OpenImage(const CString& image, CMappedFile* file, bool bLock)
{
    int err = 0;
    if (file->Open(image, &err, bLock))
        return true;
    const CString cause =
        err == CMappedFile::NOT_A_FILE ? LoadText(IDS_IMAGE_NOT_A_FILE) : FileCauseText(FileCauseFromErrno(err));
    PrintPathError(IDS_IMAGE_OPEN_FAILED, image, cause);
    return false;
}

// How a check runs: for --verify (the closing count of files and bytes, the
// entries the scan leaves out named as differences, the image locked while
// it is read), or as the read-back after a build (none of these: it reads
// under the build's own lock).
struct VerifyWay {
    FILE* out;  // where the lines go
    bool bCounts;
    bool bLock;
};

// What a check found.
struct VerifyFindings {
    bool bReadable = false;   // the image was read (and the sources, when given)
    size_t nFaults = 0;       // faults and differences
    size_t nUnsupported = 0;  // things the image uses that the reader does not read (named, not counted)
};

// The reader's own findings, then the kind's: kind is the FileSystemKind
// the image must be of, or -1 for any.
void PrintReaderFindings(const CImageReader& reader, int kind, FILE* out, VerifyFindings* found)
{
    found->nFaults += reader.m_problems.size();
    for (const ImageProblem& problem : reader.m_problems)
        PrintProblem(ProblemLine(problem), out);
    // What the reader did not read: said, not counted.
    for (const CString& note : reader.m_notes)
        PrintProblem(note, out);
    for (const ImageProblem& unsupported : reader.m_unsupported)
        PrintProblem(UnsupportedLine(unsupported), out);
    found->nUnsupported = reader.m_unsupported.size();
    for (const ImageProblem& problem : CheckKind(reader, kind)) {
        PrintProblem(ProblemLine(problem), out);
        ++found->nFaults;
    }
}

// The embedded checksum of checkisomd5, when the image holds one: summed on
// a helper from construction on, beside the comparison with the source (the
// sum reads the whole image once, at the speed of MD5), and said after it.
class CImplantedMd5Sum {
public:
    explicit CImplantedMd5Sum(const CImageReader& reader)
        : m_reader(reader),
          m_sum(std::async(std::launch::async, [this] { return CheckImplantedMd5(m_reader, &m_fault); }))
    {
    }

    // Waits for the sum and says its outcome (a match only with the closing
    // counts); 1 when the image's checksum is wrong, else 0.
    size_t Report(const VerifyWay& way)
    {
        if (!m_sum.valid())
            return 0;
        switch (m_sum.get()) {
        case IMPLANTED_MD5_MATCHES:
            if (way.bCounts)
                PrintProblem(LoadText(IDS_MD5_MATCHES), way.out);
            return 0;
        case IMPLANTED_MD5_WRONG: {
            ImageProblem problem;
            problem.strWhere = "sector " + std::to_string(m_reader.m_nPrimary);
            problem.strWhat = m_fault;
            PrintProblem(ProblemLine(problem), way.out);
            return 1;
        }
        default:
            return 0;
        }
    }

private:
    const CImageReader& m_reader;
    CString m_fault;  // written by the helper, read once it has ended
    std::future<int> m_sum;
};

// Scans the sources as a build of them scans them (one folder for the root
// as the tree of that folder); false when they cannot be scanned (said).
bool ScanSources(const CImageReader& reader, const std::vector<SourceGraft>& sources, const CString& image,
                 CFileEntry* root)
{
    // Links are compared as links when the image stores them (or the build
    // was asked to).
    bool storesLinks = g_volumeSettings.m_bStoreLinks;
    for (const ImageHierarchy& h : reader.m_hierarchies)
        for (const ImageNode& n : h.nodes)
            storesLinks = storesLinks || n.bSymlink;
    const CString& source = sources[0].strSource;
    bool bOneFolder = sources.size() == 1 && sources[0].strImagePath.empty();
    if (bOneFolder) {
        CFileFindEx find;
        bOneFolder = !find.FindFile(source) || !find.FindNextFile() || find.IsDirectory();
    }
    SetLinksStored(storesLinks);
    const CStepOutcome scanned = bOneFolder ? root->InitRoot(source, image) : root->InitSources(sources, image);
    SetLinksStored(false);
    if (!scanned) {
        PrintCollectedMessages();  // what could not be read (nothing after a stop)
        return false;
    }
    return true;
}

// Compares the image with the scanned sources and says every difference
// (with the closing counts, also what the scan left out); returns their
// number.
size_t CompareWithSources(const CImageReader& reader, const CFileEntry& root, const VerifyWay& way,
                          CSourceComparison* comparison)
{
    // Read back after a build (no closing counts), the image is this
    // program's; otherwise its application identifier may say so.
    comparison->m_bOwnImage = !way.bCounts || CSourceComparison::MadeByThisProgram(reader);
    CCompareProgress progress;
    comparison->Run([&progress](uint64_t done, uint64_t total) { return progress.Update(done, total); });
    progress.Finish();
    size_t count = 0;
    if (way.bCounts) {
        // The build leaves these out as this scan does: the image cannot
        // hold the folder exactly (unless its Rock Ridge tree holds them).
        for (const LeftOutEntry& entry : root.GetLeftOut()) {
            if (comparison->m_heldByRockRidge.count(entry.strPath))
                continue;
            ImageProblem left;
            left.strWhere = entry.strPath;
            left.strWhat = FormatText(LoadText(IDS_LEFT_OUT_BY_BUILD), {LeftOutReasonText(entry.nReason)});
            PrintProblem(ProblemLine(left), way.out);
            ++count;
        }
    }
    for (const ImageProblem& difference : comparison->m_differences)
        PrintProblem(ProblemLine(difference), way.out);
    for (const CString& note : comparison->m_notes)
        PrintProblem(note, way.out);
    return count + comparison->m_differences.size();
}

// Said last, where it cannot be missed: what was read is not the image. 1
// when the image shrank while it was read, else 0.
size_t ReportShrinking(const CMappedFile& file, FILE* out)
{
    if (!file.Shrank())
        return 0;
    PrintProblem(LoadText(IDS_IMAGE_SHRANK), out);
    return 1;
}

// The text of a count: oneId's for 1, else manyId's with the count.
CString CountText(uint64_t count, int oneId, int manyId)
{
    return count == 1 ? LoadText(oneId) : FormatText(LoadText(manyId), {FormatWithSeparators(count)});
}

// "2 files, 5,100 bytes compared.", "1 file, 1 byte compared."
CString ComparedText(uint64_t files, uint64_t bytes)
{
    if (files == 1 && bytes == 1)
        return LoadText(IDS_ONE_FILE_ONE_BYTE);
    if (files == 1)
        return FormatText(LoadText(IDS_ONE_FILE_COMPARED), {FormatWithSeparators(bytes)});
    if (bytes == 1)
        return FormatText(LoadText(IDS_ONE_BYTE_COMPARED), {FormatWithSeparators(files)});
    return FormatText(LoadText(IDS_VERIFY_COMPARED), {FormatWithSeparators(files), FormatWithSeparators(bytes)});
}

// Reads, checks and compares with the sources (none: the image alone); the
// lines go to way.out.
VerifyFindings Verify(const CString& image, const std::vector<SourceGraft>& sources, int kind, const VerifyWay& way)
{
    VerifyFindings found;
    CMappedFile file;
    if (!OpenImage(image, &file, way.bLock)) {
        found.nFaults = 1;
        return found;
    }
    CImageReader reader(file.Data(), file.Size());
    reader.Read();
    PrintReaderFindings(reader, kind, way.out, &found);
    CImplantedMd5Sum md5(reader);
    if (!sources.empty()) {
        CFileEntry root;
        if (!ScanSources(reader, sources, image, &root)) {
            found.nFaults += md5.Report(way) + 1;
            return found;
        }
        CSourceComparison comparison(reader, root);
        comparison.m_nImageFd = file.Fd();
        found.nFaults += CompareWithSources(reader, root, way, &comparison);
        found.nFaults += md5.Report(way);
        if (way.bCounts)
            std::fprintf(way.out, "%s\n", ComparedText(comparison.m_nFiles, comparison.m_nBytes).c_str());
    } else {
        found.nFaults += md5.Report(way);
    }
    found.bReadable = true;
    found.nFaults += ReportShrinking(file, way.out);
    return found;
}

}  // namespace

int RunVerify(const CString& image, const std::vector<SourceGraft>& sources, int kind, FILE* out)
{
    const VerifyFindings found = Verify(image, sources, kind, VerifyWay{out, true, true});
    if (!found.bReadable)
        return VERIFY_EXIT_DIFFERS;
    const size_t count = found.nFaults;
    const size_t unsupported = found.nUnsupported;
    if (count > 0)
        std::fprintf(out, "%s\n", CountText(count, IDS_ONE_FAULT, IDS_VERIFY_DIFFERS).c_str());
    else if (unsupported > 0)
        std::fprintf(out, "%s\n", CountText(unsupported, IDS_ONE_UNSUPPORTED, IDS_VERIFY_UNSUPPORTED).c_str());
    else
        std::fprintf(out, "%s\n", LoadText(sources.empty() ? IDS_VERIFY_OK : IDS_VERIFY_OK_SOURCE).c_str());
    std::fflush(out);
    return count > 0 ? VERIFY_EXIT_DIFFERS : unsupported > 0 ? VERIFY_EXIT_UNSUPPORTED : VERIFY_EXIT_OK;
}

int RunList(const CString& image, bool verbose, FILE* out)
{
    CMappedFile file;
    if (!OpenImage(image, &file, true))
        return VERIFY_EXIT_DIFFERS;
    CImageReader reader(file.Data(), file.Size());
    reader.Read();
    ListImage(reader, verbose, [out](const CString& line) { std::fprintf(out, "%s\n", line.c_str()); });
    std::fflush(out);
    for (const ImageProblem& problem : reader.m_problems)
        PrintProblem(ProblemLine(problem), stderr);
    for (const CString& note : reader.m_notes)
        PrintProblem(note, stderr);
    for (const ImageProblem& unsupported : reader.m_unsupported)
        PrintProblem(UnsupportedLine(unsupported), stderr);
    const bool shrank = file.Shrank();
    if (shrank)
        PrintMessageLine(MessageLine(CString(), LoadText(IDS_IMAGE_SHRANK)));
    if (!reader.m_problems.empty() || shrank || std::ferror(out))
        return VERIFY_EXIT_DIFFERS;
    return reader.m_unsupported.empty() ? VERIFY_EXIT_OK : VERIFY_EXIT_UNSUPPORTED;
}

bool VerifyBuiltImage(const CString& image, const std::vector<SourceGraft>& sources, int kind)
{
    // A part of its own image that the reader cannot read is not verified.
    const VerifyFindings found = Verify(image, sources, kind, VerifyWay{stderr, false, false});
    if (found.bReadable && found.nFaults == 0 && found.nUnsupported == 0)
        return true;
    PrintMessageLine(MessageLine(CString(), LoadText(IDS_VERIFY_AFTER_FAILED)));
    return false;
}
