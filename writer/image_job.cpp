// One image build from plan to closed file.
//
// Output failures: a write that fails, at any sector or at the last flush of
// the file's buffer, is reported once as a write failure (10074) where it
// happens; only a failing close itself is reported as a close failure
// (10073).

#include "writer/image_job.h"

#include "core/message_list.h"
#include "platform/string_table.h"

CImageJob::CImageJob(CJobObserver* pProgress) : m_pProgress(pProgress) {}

CImageJob::~CImageJob()
{
    if (m_file.IsOpen())
        m_file.Abort();
}

BOOL CImageJob::Run(const CString& sourcePath, const CString& imagePath, int kind)
{
    m_bCancelled = FALSE;
    m_bWriteFailed = FALSE;
    CImageBuilder image;
    if (m_pProgress != nullptr)
        m_pProgress->OnJobPrepare();
    image.SetSink(&CImageJob::SectorCallback, this);
    // The image may lie inside its own source folder: it must never be read
    // into itself.
    image.SetExcludedFile(imagePath);

    if (!image.Plan(sourcePath, kind))
        return FALSE;
    if (image.CheckNames() > 0)
        return FALSE;

    if (m_pProgress != nullptr)
        m_pProgress->OnJobStart(image.GetImageBytes());

    try {
        m_file.Open(imagePath, CFile::modeCreateWrite);
    } catch (const CFileException& e) {
        if (IsStopError(e)) {
            m_bCancelled = TRUE;  // stopped while the open waited (a FIFO)
            return TRUE;
        }
        CFileException named(e.m_cause, imagePath, e.m_lOsError);
        g_messageList.AddFileError(IDS_IMAGE_CREATE_FAILED, named);
        return FALSE;
    }

    BOOL result = image.Write();
    // A source file whose open or read a stop interrupted ends the image
    // without a message, as the stop at a sector does.
    if (!result && !m_bCancelled && !g_messageList.HasMessages() && IsStopRequested())
        m_bCancelled = TRUE;

    // The last buffered block reaches the file here; its failure is a write
    // failure like any other.
    if (!m_bWriteFailed) {
        try {
            m_file.Flush();
        } catch (const CFileException& e) {
            if (IsStopError(e))
                m_bCancelled = TRUE;
            else
                g_messageList.AddFileError(IDS_IMAGE_WRITE_FAILED, e);
            m_bWriteFailed = TRUE;
            result = FALSE;
        }
    }

    if (m_bCancelled && !g_messageList.HasMessages())
        result = TRUE;

    if (m_bWriteFailed) {
        // The failure is reported; what is still buffered cannot be written.
        // A block that reached the file only in part may end inside a
        // sector: the image keeps the whole sectors that were written.
        m_file.DropPartialTail(SECTOR_SIZE);
        m_file.Abort();
        // A write that a stop interrupted is the user's stop, not a fault.
        return m_bCancelled && !g_messageList.HasMessages();
    }
    try {
        m_file.Close();
    } catch (const CFileException& e) {
        g_messageList.AddFileError(IDS_IMAGE_CLOSE_FAILED, e);
        return FALSE;
    }
    return result;
}

BOOL CImageJob::SectorCallback(int kind, void* context, const uint8_t* buffer, uint32_t length)
{
    if (context == nullptr)
        return TRUE;
    return static_cast<CImageJob*>(context)->OnSector(kind, buffer, length);
}

BOOL CImageJob::OnSector(int kind, const uint8_t* buffer, uint32_t length)
{
    if (kind != SINK_DATA)
        return TRUE;
    try {
        m_file.Write(buffer, length);
    } catch (const CFileException& e) {
        if (IsStopError(e))
            m_bCancelled = TRUE;  // the write waited (a full pipe) and the user stopped it
        else
            g_messageList.AddFileError(IDS_IMAGE_WRITE_FAILED, e);
        m_bWriteFailed = TRUE;
        return FALSE;
    }
    if (m_pProgress != nullptr && m_pProgress->OnJobProgress(length)) {
        m_bCancelled = TRUE;
        return FALSE;
    }
    return TRUE;
}
