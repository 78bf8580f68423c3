// One image build from plan to closed file.
//
// Output failures: a write that fails, at any sector or at the last flush of
// the file's buffer, is reported once as a write failure
// (IDS_IMAGE_WRITE_FAILED) where it happens; only a failing close itself is
// reported as a close failure (IDS_IMAGE_CLOSE_FAILED).
//
// The writer announces runs of sectors (SINK_RUN, SINK_ZEROS) before it
// hands them one by one: a data run is written from the writer's block in
// one request, a zero run becomes a hole of a regular image file (the file
// is extended over a hole that ends it when it is flushed). Progress and
// stop requests are still taken sector by sector, and a stop inside a run
// writes exactly the sectors accepted before it.

#include "writer/image_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>

#include "core/message_list.h"
#include "platform/check.h"
#include "platform/string_table.h"
#include "platform/text.h"

CImageJob::CImageJob(CJobObserver* pProgress) : m_pProgress(pProgress) {}

CImageJob::~CImageJob()
{
    if (m_nReadBackFd >= 0)
        ::close(m_nReadBackFd);
    if (m_file.IsOpen())
        m_file.Abort();
}

std::vector<std::pair<CString, CString>> ShortenedJolietNames(const CImageBuilder& image)
{
    std::vector<std::pair<CString, CString>> names;
    for (const CFileEntry* node : image.GetShortenedJolietNames()) {
        const CUcs2String& joliet = node->GetJolietName();
        std::u16string units;
        for (int i = 0; i < joliet.GetLength(); ++i)
            units.push_back(char16_t((joliet.GetBuffer()[2 * i] << 8) | joliet.GetBuffer()[2 * i + 1]));
        names.emplace_back(node->GetPath(), Utf16ToUtf8(units));
    }
    return names;
}

namespace {

// A folder in the image's place is named as such, not as a file that
// cannot be created.
bool IsFolder(const CString& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An earlier image lies at the image's name when its sector 16 begins a
// volume descriptor: "CD001" (ECMA-119 8.1) or "BEA01" (ECMA-167 2/9.2).
bool HoldsAnImage(const COutputTarget& output)
{
    constexpr uint64_t FIRST_DESCRIPTOR = uint64_t(16) * SECTOR_SIZE;
    const uint64_t size = output.OldFileSize();
    if (size < FIRST_DESCRIPTOR + SECTOR_SIZE || size % SECTOR_SIZE != 0)
        return false;
    char id[5];
    if (!output.ReadOldFile(FIRST_DESCRIPTOR + 1, id, sizeof id))
        return false;
    const std::string text(id, sizeof id);
    return text == "CD001" || text == "BEA01";
}

}  // namespace

JobOutcome CImageJob::Run(const CString& sourcePath, const CString& imagePath, int kind)
{
    try {
        return Build(sourcePath, imagePath, kind);
    } catch (...) {
        // A fault of this program (a failed check) or of the machine (no
        // memory), here or on a helper thread that handed it over: the run
        // fails with its message, and what was written is dropped.
        const bool written = m_file.IsOpen();
        if (m_file.IsOpen())
            m_file.Abort();
        if (m_output.GetPlacement() != COutputTarget::PLACE_NONE)
            NoteUnfinishedOutput(written);
        m_output.Discard();
        g_messageList.AddCaughtException();
        return JobOutcome::FAILED;
    }
}

JobOutcome CImageJob::Build(const CString& sourcePath, const CString& imagePath, int kind)
{
    m_bCancelled = FALSE;
    m_bWriteFailed = FALSE;
    m_bWriteReported = FALSE;
    m_nOutputNote = 0;
    m_pRun = nullptr;
    m_nRunSectors = m_nRunAccepted = 0;
    m_nZerosAhead = 0;
    CImageBuilder image;
    if (m_pProgress != nullptr)
        m_pProgress->OnJobPrepare();
    image.SetSink(&CImageJob::SectorCallback, this);
    image.SetReadBack(&CImageJob::ReadBackCallback, this);

    // The output is claimed before the tree is read: an image that another
    // run writes is refused at once, and a partial file that a killed run
    // left is gone before the scan could meet it.
    try {
        if (m_nOutputFd >= 0)
            m_output.PrepareDescriptor(m_nOutputFd, imagePath);
        else
            m_output.Prepare(imagePath);
    } catch (const CFileException& e) {
        if (e.m_lOsError == EISDIR || IsFolder(imagePath)) {
            g_messageList.AddFormat(IDS_IMAGE_IS_A_FOLDER, imagePath);
            return JobOutcome::FAILED;
        }
        CFileException named(e.m_cause, imagePath, e.m_lOsError);
        g_messageList.AddFileError(IDS_IMAGE_CREATE_FAILED, named);
        return JobOutcome::FAILED;
    }

    if (!CanImplantMd5(kind, imagePath)) {
        m_output.Discard();
        return JobOutcome::FAILED;
    }

    // The image may lie inside its own source folder: it must never be read
    // into itself.
    image.SetExcludedFile(m_nOutputFd >= 0 ? "/proc/self/fd/" + std::to_string(m_nOutputFd) : imagePath);
    image.SetOptions(m_options);
    image.SetSources(m_sources);

    m_leftOut.clear();
    const CStepOutcome planned = image.PlanAndCheck(sourcePath, kind);
    m_leftOut = image.GetLeftOut();
    m_shortenedNames = ShortenedJolietNames(image);
    if (!planned) {
        m_output.Discard();
        // A scan that a stop cut short: the run was stopped.
        if (planned.Stopped()) {
            m_bCancelled = TRUE;
            return JobOutcome::STOPPED;
        }
        return JobOutcome::FAILED;
    }
    BOOL result = TRUE;
    // A file of the source at the image's name is left out of the image;
    // it may be replaced only when it is empty or an earlier image, never
    // when it is one of the files the image is made of.
    if (result && !image.GetExcludedFilePath().empty() && m_output.OldFileSize() > 0 && !HoldsAnImage(m_output)) {
        g_messageList.AddText(FormatText(LoadText(IDS_IMAGE_IS_SOURCE_FILE),
                                         {g_messageList.ShownName(imagePath),
                                          g_messageList.ShownName(image.GetExcludedFilePath())}));
        result = FALSE;
    }
    if (result && m_pProgress != nullptr && !m_pProgress->AcceptsPlan(image))
        result = FALSE;
    // A run that ends before it writes leaves the name as it was and says
    // nothing of it.
    if (!result) {
        m_output.Discard();
        return JobOutcome::FAILED;
    }
    if (m_pProgress != nullptr && m_pProgress->IsStopRequested()) {
        m_bCancelled = TRUE;
        m_output.Discard();
        return JobOutcome::STOPPED;
    }

    if (m_pProgress != nullptr)
        m_pProgress->OnJobStart(image.GetImageBytes());

    try {
        m_output.Create(m_file);
    } catch (const CFileException& e) {
        NoteUnfinishedOutput(false);
        m_output.Discard();
        if (IsStopError(e)) {
            m_bCancelled = TRUE;  // stopped while the open waited (a FIFO)
            return JobOutcome::STOPPED;
        }
        if (e.m_lOsError == EISDIR) {
            g_messageList.AddFormat(IDS_IMAGE_IS_A_FOLDER, imagePath);
            return JobOutcome::FAILED;
        }
        CFileException named(e.m_cause, imagePath, e.m_lOsError);
        g_messageList.AddFileError(IDS_IMAGE_CREATE_FAILED, named);
        return JobOutcome::FAILED;
    }

    if (kind == FS_UDF250)
        NoteImageStart();  // its metadata file repeats its mirror
    if (m_bImplantMd5)
        m_pMd5 = std::make_unique<CMd5Implant>(uint32_t(image.GetImageBytes() / SECTOR_SIZE));
    result = WriteImage(image);
    if (result && !m_bCancelled && !m_bWriteFailed && m_pMd5)
        result = ImplantMd5();
    m_pMd5.reset();
    if (result && !m_bCancelled && !m_bWriteFailed) {
        if (FinishOutput()) {
            // What the written image holds otherwise than the folder does.
            image.AddNotices();
            return JobOutcome::BUILT;
        }
        result = FALSE;
    }
    // Stopped or failed: a partial file is removed, and the old image keeps
    // every byte.
    if (m_file.IsOpen())
        m_file.Abort();
    NoteUnfinishedOutput(true);
    m_output.Discard();
    // A stop that reached the write without a fault is the user's stop.
    return result ? JobOutcome::STOPPED : JobOutcome::FAILED;
}

BOOL CImageJob::WriteImage(CImageBuilder& image)
{
    m_nHandedBytes = m_nFlushedBytes = 0;
    const CStepOutcome written = image.Write();
    if (m_nReadBackFd >= 0)
        ::close(m_nReadBackFd);
    m_nReadBackFd = -1;
    m_bReadBackOpened = false;
    m_nImageStart = -1;
    // Every announced run ends in its last sector or in a stop, which writes
    // what it accepted; nothing may be left behind in the writer's block.
    INTERNAL_CHECK(m_nRunAccepted == m_nRunSectors);
    m_pRun = nullptr;
    m_nRunSectors = m_nRunAccepted = 0;
    m_nZerosAhead = 0;
    // The writer stops when this job's sink answers 0 (a stop, or a write
    // failure, both noted here) and when a stop interrupted a source file's
    // open or read, which ends the image without a message as the stop at
    // a sector does.
    if (written.Stopped() && !m_bWriteFailed)
        m_bCancelled = TRUE;
    // A failure that ends the image has been reported: the writer's, or a
    // write of the file's.
    bool failed = written.Failed() || m_bWriteReported;

    // The last buffered block reaches the file here; its failure is a write
    // failure like any other.
    if (!m_bWriteFailed) {
        try {
            m_file.Flush();
        } catch (const CFileException& e) {
            if (IsStopError(e)) {
                m_bCancelled = TRUE;
            } else {
                g_messageList.AddFileError(IDS_IMAGE_WRITE_FAILED, e);
                failed = true;
            }
            m_bWriteFailed = TRUE;
        }
    }

    if (m_bWriteFailed) {
        // The failure is reported; what is still buffered cannot be written.
        // A block that reached the file only in part may end inside a
        // sector: what is written in place keeps the whole sectors written.
        m_file.DropPartialTail(SECTOR_SIZE);
        m_file.Abort();
        // A write that a stop interrupted is the user's stop, not a fault.
        return !failed;
    }
    if (!written.Done()) {
        if (m_output.GetPlacement() == COutputTarget::PLACE_IN_PLACE) {
            // What was accepted stays where it was written.
            try {
                m_file.Close();
            } catch (const CFileException& e) {
                g_messageList.AddFileError(IDS_IMAGE_CLOSE_FAILED, e);
                return FALSE;
            }
        }
    }
    return !failed;
}

bool CImageJob::CanImplantMd5(int kind, const CString& imagePath)
{
    if (!m_bImplantMd5)
        return true;
    if (kind == FS_UDF || kind == FS_UDF250) {
        g_messageList.AddText(LoadText(IDS_MD5_NEEDS_ISO));
        return false;
    }
    // Sector 16 is written again at the end: a stream cannot take that.
    const int type = m_output.TargetType();
    if (m_output.IsDescriptor() || (type != 0 && type != S_IFREG && type != S_IFBLK)) {
        g_messageList.AddFormat(IDS_MD5_NEEDS_FILE, m_output.IsDescriptor() ? CString("-") : imagePath);
        return false;
    }
    return true;
}

bool CImageJob::ImplantMd5()
{
    try {
        m_pMd5->Implant(m_file);
    } catch (const CFileException& e) {
        g_messageList.AddFileError(IDS_IMAGE_WRITE_FAILED, e);
        m_bWriteFailed = TRUE;
        return false;
    }
    return true;
}

bool CImageJob::FinishOutput()
{
    try {
        m_output.Seal(m_file);
    } catch (const CFileException& e) {
        g_messageList.AddFileError(IDS_IMAGE_WRITE_FAILED, e);
        return false;
    }
    try {
        if (!m_output.Commit(m_file)) {
            // Someone else put a file at the name, or took the old one away.
            g_messageList.AddFormat(IDS_FILE_CHANGED, m_file.GetFilePath());
            return false;
        }
    } catch (const CFileException& e) {
        g_messageList.AddFileError(IDS_IMAGE_CLOSE_FAILED, e);
        return false;
    }
    // Closed once in place: until then its lock keeps other runs off.
    try {
        m_file.Close();
    } catch (const CFileException& e) {
        g_messageList.AddFileError(IDS_IMAGE_CLOSE_FAILED, e);
        m_output.Withdraw();
        return false;
    }
    return true;
}

void CImageJob::NoteUnfinishedOutput(bool bWritten)
{
    switch (m_output.GetPlacement()) {
    case COutputTarget::PLACE_REPLACE:
        m_nOutputNote = m_output.HadOldFile() ? IDS_OLD_IMAGE_KEPT : IDS_NO_IMAGE_LEFT;
        break;
    case COutputTarget::PLACE_IN_PLACE:
        // A stream (a pipe, a terminal, a FIFO) has nothing left to tell of;
        // a file or device written in place holds what was written.
        if (bWritten)
            m_nOutputNote = m_output.TargetType() == S_IFREG || m_output.TargetType() == S_IFBLK ? IDS_IMAGE_INCOMPLETE : 0;
        else
            m_nOutputNote = m_output.HadOldFile() && !m_output.IsDescriptor() ? IDS_OLD_IMAGE_KEPT : 0;
        break;
    default:
        m_nOutputNote = 0;
        break;
    }
}

CString CImageJob::OutputNoteText(const CString& imagePath) const
{
    if (m_nOutputNote == 0)
        return CString();
    return FormatText(LoadText(m_nOutputNote), {g_messageList.ShownName(imagePath)});
}

BOOL CImageJob::SectorCallback(int kind, void* context, const uint8_t* buffer, uint32_t length)
{
    if (context == nullptr)
        return TRUE;
    return static_cast<CImageJob*>(context)->OnSector(kind, buffer, length);
}

bool CImageJob::WriteToImage(const uint8_t* buffer, size_t bytes)
{
    try {
        if (buffer == nullptr)
            m_file.WriteZeros(bytes);
        else
            m_file.Write(buffer, bytes);
    } catch (const CFileException& e) {
        WriteFailed(e);
        return false;
    }
    m_nHandedBytes += bytes;
    return true;
}

void CImageJob::WriteFailed(const CFileException& e)
{
    if (IsStopError(e))
        m_bCancelled = TRUE;  // the write waited (a full pipe) and the user stopped it
    else {
        g_messageList.AddFileError(IDS_IMAGE_WRITE_FAILED, e);
        m_bWriteReported = TRUE;
    }
    m_bWriteFailed = TRUE;
}

void CImageJob::NoteImageStart()
{
    m_nImageStart = -1;
    const int fd = m_file.GetDescriptor();
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Appended writes go to the end wherever the position is.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0)
        return;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0)
        m_nImageStart = at;
}

void CImageJob::OpenReadBack()
{
    m_bReadBackOpened = true;
    const int fd = m_file.GetDescriptor();
    struct stat written, opened;
    if (m_nImageStart < 0 || fd < 0 || ::fstat(fd, &written) != 0 || !S_ISREG(written.st_mode))
        return;
    // The output was opened for writing only: the same file opened again
    // for reading (without /proc, or without leave to read it, the bytes
    // are built again instead).
    const CString self = "/proc/self/fd/" + std::to_string(fd);
    const int reader = ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
        return;
    if (::fstat(reader, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != written.st_dev ||
        opened.st_ino != written.st_ino) {
        ::close(reader);
        return;
    }
    m_nReadBackFd = reader;
    m_bReadBackNoWait = true;
}

int CImageJob::ReadBackCallback(void* context, uint64_t offset, uint8_t* buffer, uint32_t length)
{
    return static_cast<CImageJob*>(context)->ReadBack(offset, buffer, length);
}

int CImageJob::ReadBack(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    if (!m_bReadBackOpened)
        OpenReadBack();
    if (m_nReadBackFd < 0)
        return READ_BACK_NONE;
    if (length == 0)
        return READ_BACK_DONE;
    // What is asked for has been handed; the part still in the file's
    // buffer is written out first.
    INTERNAL_CHECK(offset + length <= m_nHandedBytes);
    if (offset + length > m_nFlushedBytes) {
        try {
            m_file.Flush();
        } catch (const CFileException& e) {
            WriteFailed(e);
            return READ_BACK_STOPPED;
        }
        m_nFlushedBytes = m_nHandedBytes;
    }
    size_t done = 0;
    while (done < length) {
        const off_t at = off_t(uint64_t(m_nImageStart) + offset + done);
        // Bytes that would have to come from the disk are built again
        // rather than waited for (RWF_NOWAIT), where the system can tell.
        struct iovec rest = {buffer + done, length - done};
        const ssize_t n = m_bReadBackNoWait ? ::preadv2(m_nReadBackFd, &rest, 1, at, RWF_NOWAIT)
                                            : ::pread(m_nReadBackFd, buffer + done, length - done, at);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && m_bReadBackNoWait && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)) {
            m_bReadBackNoWait = false;
            continue;
        }
        if (n < 0 && errno == EAGAIN)
            return READ_BACK_NONE;
        if (n < 0 && RetryAfterInterrupt())
            continue;
        if (n < 0 && errno == EINTR) {
            m_bCancelled = TRUE;  // a stop was asked for
            return READ_BACK_STOPPED;
        }
        // A read error, or the file is shorter than what was written to it
        // (another program cut it): the image cannot be completed.
        if (n < 0)
            g_messageList.AddFileError(IDS_IMAGE_OPEN_FAILED,
                                       CFileException(FileCauseFromErrno(errno), m_file.GetFilePath(), errno, FILE_OP_READ));
        else
            g_messageList.AddText(g_messageList.ShownName(m_file.GetFilePath()) + "\n" + LoadText(IDS_IMAGE_SHRANK));
        return READ_BACK_FAILED;
    }
    return READ_BACK_DONE;
}

BOOL CImageJob::OnSector(int kind, const uint8_t* buffer, uint32_t length)
{
    switch (kind) {
    case SINK_DATA:
        if (m_pMd5)
            m_pMd5->AddSector(buffer);
        break;
    case SINK_RUN:
        INTERNAL_CHECK(m_nRunAccepted == m_nRunSectors);
        m_pRun = buffer;
        m_nRunSectors = length / SECTOR_SIZE;
        m_nRunAccepted = 0;
        return TRUE;
    case SINK_ZEROS:
        m_nZerosAhead += length / SECTOR_SIZE;
        return TRUE;
    default:
        return TRUE;
    }

    // Inside a run, every sector is the run's next one: the writer keeps
    // its announcement.
    INTERNAL_CHECK(m_nRunAccepted == m_nRunSectors ||
                   (buffer == m_pRun + size_t(m_nRunAccepted) * SECTOR_SIZE && length == SECTOR_SIZE));
    if (m_nRunAccepted < m_nRunSectors) {
        ++m_nRunAccepted;
        const BOOL stop = m_pProgress != nullptr && m_pProgress->OnJobProgress(length);
        if (stop || m_nRunAccepted == m_nRunSectors) {
            const size_t bytes = size_t(m_nRunAccepted) * SECTOR_SIZE;
            m_nRunSectors = m_nRunAccepted = 0;
            if (!WriteToImage(m_pRun, bytes))
                return FALSE;
        }
        if (stop) {
            m_bCancelled = TRUE;
            return FALSE;
        }
        return TRUE;
    }

    const bool zero = m_nZerosAhead > 0;
    if (zero)
        --m_nZerosAhead;
    if (!WriteToImage(zero ? nullptr : buffer, length))
        return FALSE;
    if (m_pProgress != nullptr && m_pProgress->OnJobProgress(length)) {
        m_bCancelled = TRUE;
        return FALSE;
    }
    return TRUE;
}
