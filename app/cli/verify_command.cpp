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

// Reads, checks and compares; the lines go to out. Returns the number of
// faults and differences; *pUnsupported: the things the image uses that
// the reader does not read (named on out too).
// bCounts: the closing count of files and bytes, and the entries the scan
// leaves out (which a build leaves out too) named as differences.
// kind: the FileSystemKind the image must be of, or -1 for any.
size_t Verify(const CString& image, const std::vector<SourceGraft>& sources, int kind, FILE* out, bool bCounts,
              bool bLock,
              bool* pReadable, size_t* pUnsupported)
{
    *pReadable = false;
    *pUnsupported = 0;
    CMappedFile file;
    if (!OpenImage(image, &file, bLock))
        return 1;
    CImageReader reader(file.Data(), file.Size());
    reader.Read();
    size_t count = reader.m_problems.size();
    for (const ImageProblem& problem : reader.m_problems)
        PrintProblem(ProblemLine(problem), out);
    // What the reader did not read: said, not counted.
    for (const CString& note : reader.m_notes)
        PrintProblem(note, out);
    for (const ImageProblem& unsupported : reader.m_unsupported)
        PrintProblem(UnsupportedLine(unsupported), out);
    *pUnsupported = reader.m_unsupported.size();
    for (const ImageProblem& problem : CheckKind(reader, kind)) {
        PrintProblem(ProblemLine(problem), out);
        ++count;
    }
    // The embedded checksum of checkisomd5, when the image holds one: summed
    // beside the comparison with the source (the sum reads the whole image
    // once, at the speed of MD5), and said after it.
    CString md5Fault;
    std::future<int> md5 =
        std::async(std::launch::async, [&reader, &md5Fault] { return CheckImplantedMd5(reader, &md5Fault); });
    auto md5Outcome = [&]() -> size_t {
        if (!md5.valid())
            return 0;
        switch (md5.get()) {
        case IMPLANTED_MD5_MATCHES:
            if (bCounts)
                PrintProblem(LoadText(IDS_MD5_MATCHES), out);
            return 0;
        case IMPLANTED_MD5_WRONG: {
            ImageProblem problem;
            problem.strWhere = "sector " + std::to_string(reader.m_nPrimary);
            problem.strWhat = md5Fault;
            PrintProblem(ProblemLine(problem), out);
            return 1;
        }
        default:
            return 0;
        }
    };
    // Said last, where it cannot be missed: what was read is not the image.
    auto shrank = [&]() -> size_t {
        if (!file.Shrank())
            return 0;
        PrintProblem(LoadText(IDS_IMAGE_SHRANK), out);
        return 1;
    };
    if (sources.empty()) {
        *pReadable = true;
        count += md5Outcome();
        return count + shrank();
    }
    // Links are compared as links when the image stores them (or the build
    // was asked to).
    bool storesLinks = g_volumeSettings.m_bStoreLinks;
    for (const ImageHierarchy& h : reader.m_hierarchies)
        for (const ImageNode& n : h.nodes)
            storesLinks = storesLinks || n.bSymlink;
    // One folder for the root is scanned as a build of it scans it.
    const CString& source = sources[0].strSource;
    bool bOneFolder = sources.size() == 1 && sources[0].strImagePath.empty();
    if (bOneFolder) {
        CFileFindEx find;
        bOneFolder = !find.FindFile(source) || !find.FindNextFile() || find.IsDirectory();
    }
    CFileEntry root;
    SetLinksStored(storesLinks);
    const int scanned = bOneFolder ? root.InitRoot(source, image) : root.InitSources(sources, image);
    SetLinksStored(false);
    if (scanned == SCAN_FAILED) {
        PrintCollectedMessages();  // the folder that could not be read
        return count + md5Outcome() + 1;
    }
    if (scanned == -1 || !root.m_bDirectory) {
        PrintPathError(RefusedRootText(source), source);
        return count + md5Outcome() + 1;
    }
    CSourceComparison comparison(reader, root);
    // Read back after a build (no closing counts), the image is this
    // program's; otherwise its application identifier may say so.
    comparison.m_bOwnImage = !bCounts || CSourceComparison::MadeByThisProgram(reader);
    comparison.m_nImageFd = file.Fd();
    CCompareProgress progress;
    comparison.Run([&progress](uint64_t done, uint64_t total) { return progress.Update(done, total); });
    progress.Finish();
    if (bCounts) {
        // The build leaves these out as this scan does: the image cannot
        // hold the folder exactly (unless its Rock Ridge tree holds them).
        for (const LeftOutEntry& entry : root.GetLeftOut()) {
            if (comparison.m_heldByRockRidge.count(entry.strPath))
                continue;
            ImageProblem left;
            left.strWhere = entry.strPath;
            left.strWhat = FormatText(LoadText(IDS_LEFT_OUT_BY_BUILD), {LeftOutReasonText(entry.nReason)});
            PrintProblem(ProblemLine(left), out);
            ++count;
        }
    }
    for (const ImageProblem& difference : comparison.m_differences)
        PrintProblem(ProblemLine(difference), out);
    for (const CString& note : comparison.m_notes)
        PrintProblem(note, out);
    count += comparison.m_differences.size();
    count += md5Outcome();
    if (bCounts)
        std::fprintf(out, "%s\n",
                 FormatText(LoadText(IDS_VERIFY_COMPARED), {FormatWithSeparators(comparison.m_nFiles),
                                                            FormatWithSeparators(comparison.m_nBytes)})
                     .c_str());
    *pReadable = true;
    return count + shrank();
}

}  // namespace

int RunVerify(const CString& image, const std::vector<SourceGraft>& sources, int kind, FILE* out)
{
    bool readable = false;
    size_t unsupported = 0;
    const size_t count = Verify(image, sources, kind, out, true, true, &readable, &unsupported);
    if (!readable)
        return VERIFY_EXIT_DIFFERS;
    if (count > 0)
        std::fprintf(out, "%s\n", FormatText(LoadText(IDS_VERIFY_DIFFERS), {FormatWithSeparators(count)}).c_str());
    else if (unsupported > 0)
        std::fprintf(out, "%s\n",
                     FormatText(LoadText(IDS_VERIFY_UNSUPPORTED), {FormatWithSeparators(unsupported)}).c_str());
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
    bool readable = false;
    size_t unsupported = 0;
    // A part of its own image that the reader cannot read is not verified.
    const size_t count = Verify(image, sources, kind, stderr, false, false, &readable, &unsupported);
    if (readable && count == 0 && unsupported == 0)
        return true;
    PrintMessageLine(MessageLine(CString(), LoadText(IDS_VERIFY_AFTER_FAILED)));
    return false;
}
