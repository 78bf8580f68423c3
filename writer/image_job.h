// Runs one image build: plan, check the names, create the output file, write
// every sector through the sink into it, report progress, honour stops.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "writer/image_builder.h"
#include "writer/md5_implant.h"
#include "platform/file.h"
#include "platform/output_target.h"
#include "platform/framework.h"

// The progress observer of a build (the main dialog, the command line).
class CJobObserver {
public:
    virtual ~CJobObserver() = default;
    virtual void OnJobPrepare() = 0;
    virtual void OnJobStart(uint64_t totalBytes) = 0;
    // Nonzero asks the job to stop at once.
    virtual BOOL OnJobProgress(uint32_t bytes) = 0;
    // Asked once planning and the name checks are done, before the output
    // file is created: nonzero ends the run as stopped, leaving any file of
    // the image's name as it was (a stop asked for during the scan).
    virtual BOOL IsStopRequested() { return FALSE; }
    // Asked once the plan passed its checks, before the output file is
    // created: FALSE fails the run (the observer has said why in the
    // message list), leaving any file of the image's name as it was.
    virtual BOOL AcceptsPlan(const CImageBuilder&) { return TRUE; }
};

// The source path and the Joliet name of every node whose Joliet name the
// plan of image shortened.
std::vector<std::pair<CString, CString>> ShortenedJolietNames(const CImageBuilder& image);

// How a build ended.
enum class JobOutcome {
    // The image was written whole and put in place. The message list may
    // hold notices of what it records otherwise than the folder holds.
    BUILT,
    // A stop that the user asked for ended it (at any point, planning
    // included); nothing is wrong.
    STOPPED,
    // A fault ended it; what went wrong is in the message list.
    FAILED,
};

class CImageJob {
public:
    explicit CImageJob(CJobObserver* pProgress);
    virtual ~CImageJob();

    // The whole build, and how it ended. An exception that ends it (an
    // internal error, a shortage of memory) is caught here and reported as
    // a failed run.
    JobOutcome Run(const CString& sourcePath, const CString& imagePath, int kind);
    static BOOL SectorCallback(int kind, void* context, const uint8_t* buffer, uint32_t length);
    BOOL OnSector(int kind, const uint8_t* buffer, uint32_t length);
    // The image's read-back (ImageReadBack): the bytes written to a regular
    // output file, read through a descriptor of its own while they are in
    // the page cache; READ_BACK_NONE for any other output, and for bytes
    // that would have to be read from the disk. A length of 0 asks whether
    // it can.
    static int ReadBackCallback(void* context, uint64_t offset, uint8_t* buffer, uint32_t length);
    int ReadBack(uint64_t offset, uint8_t* buffer, uint32_t length);

    // The build's choices beyond source and kind.
    ImageOptions m_options;
    // --implant-md5: the checksum of checkisomd5 in the Primary Volume
    // Descriptor (writer/md5_implant.h). Needs an ISO 9660 volume and an
    // output that can be written back into; refused otherwise
    // (IDS_MD5_NEEDS_ISO, IDS_MD5_NEEDS_FILE) before anything is written.
    bool m_bImplantMd5 = false;
    // Several or grafted sources (CImageBuilder::SetSources); empty: the
    // folder given to Run.
    std::vector<SourceGraft> m_sources;
    // After Run: what the scan left out besides the user's exclusions.
    std::vector<LeftOutEntry> m_leftOut;
    // After Run: the source path and the Joliet name of every entry whose
    // Joliet name the plan shortened (ImageOptions::bJolietTruncate).
    std::vector<std::pair<CString, CString>> m_shortenedNames;

    CFile m_file;
    // Where the image goes (a partial file renamed over the image path, or
    // the device, FIFO or descriptor written in place). It keeps the image
    // locked from its creation until the job is destroyed or runs again, so
    // a read-back after Run still holds it.
    COutputTarget m_output;
    // After Run: the text that says where a run that did not complete left
    // the image's name (IDS_OLD_IMAGE_KEPT, IDS_NO_IMAGE_LEFT,
    // IDS_IMAGE_INCOMPLETE with the image path), 0 when there is nothing to
    // say (the image was written, or nothing was touched in place).
    int m_nOutputNote = 0;
    // The text of m_nOutputNote for the user.
    CString OutputNoteText(const CString& imagePath) const;
    // When 0 or more, the image is written into this open descriptor (the
    // standard output) instead of a file created at the image path, which
    // then only names it in messages.
    int m_nOutputFd = -1;
    CJobObserver* m_pProgress = nullptr;

private:
    // Run's steps: plan, check, create, write, close.
    JobOutcome Build(const CString& sourcePath, const CString& imagePath, int kind);
    // Writes the planned image into the output created. FALSE when a fault
    // ended it (reported); TRUE when it was written or stopped
    // (m_bCancelled).
    BOOL WriteImage(CImageBuilder& image);
    // After the image was written whole: puts it in place. False (reported)
    // when that fails.
    bool FinishOutput();
    // Sets m_nOutputNote for a run that ended without its image in place.
    void NoteUnfinishedOutput(bool bWritten);
    // Writes `bytes` to m_file; false (reported) when that fails.
    bool WriteToImage(const uint8_t* buffer, size_t bytes);
    // Notes a failed write or flush of m_file (reported unless a stop).
    void WriteFailed(const CFileException& e);
    // Where the image begins in a regular output file that can be read
    // back (the descriptor's position before the first write), or -1.
    void NoteImageStart();
    // Opens the output file again for reading (m_nReadBackFd), once.
    void OpenReadBack();
    // Refuses --implant-md5 where it cannot be written (reported); true
    // when it can, or was not asked for.
    bool CanImplantMd5(int kind, const CString& imagePath);
    // After the image was written and flushed: the checksum into its
    // sector 16. False (reported) when that write fails.
    bool ImplantMd5();

    // A stop reached the run (the observer asked for it, or a wait of the
    // output or of a source was interrupted).
    BOOL m_bCancelled = FALSE;
    // A write to m_file failed (already reported); the file is then closed
    // without writing what is still buffered.
    BOOL m_bWriteFailed = FALSE;
    // A write to m_file failed otherwise than by a stop (reported).
    BOOL m_bWriteReported = FALSE;

    std::unique_ptr<CMd5Implant> m_pMd5;  // while an image with --implant-md5 is written

    // The run the writer announced (SINK_RUN): its sectors are counted as
    // they are handed and reach the file in one piece when the last of them
    // is accepted or the image stops inside the run.
    const uint8_t* m_pRun = nullptr;
    uint32_t m_nRunSectors = 0;
    uint32_t m_nRunAccepted = 0;
    // Zero sectors announced (SINK_ZEROS) and not yet handed.
    uint64_t m_nZerosAhead = 0;

    // Read-back: the image's first byte in the output file (-1: none), the
    // descriptor that reads it, the bytes handed to m_file and those of
    // them known to have left its buffer.
    int64_t m_nImageStart = -1;
    int m_nReadBackFd = -1;
    bool m_bReadBackOpened = false;
    bool m_bReadBackNoWait = true;  // reads that do not wait for the disk
    uint64_t m_nHandedBytes = 0;
    uint64_t m_nFlushedBytes = 0;
};
