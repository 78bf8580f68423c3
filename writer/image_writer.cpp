// The writing half of the image context: one forward pass over the planned
// sector map, sector by sector, in exactly the order the planner placed the
// structures. Sector k of the image is the k-th buffer handed to the sink;
// nothing is written out of order and nothing seeks.
//
// File data is read in page-aligned blocks of WRITER_READ_BLOCK bytes and
// handed to the sink one sector at a time straight from the read block,
// each block announced as one run, so a large file costs one read request
// per block, not one per sector, and the sink can write the block from where
// it was read. Zero sectors (the system area, the gaps between descriptor
// sequences, the sector of an empty file, the holes of a sparse file) are
// announced as zero runs, which a sink writing to a regular file leaves as
// holes.

#include "writer/image_writer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "core/message_list.h"
#include "layout/extent_kinds.h"
#include "platform/check.h"
#include "platform/file.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace {

// The longest run one announcement describes (its length is 32-bit bytes).
constexpr uint64_t MAX_ANNOUNCED_SECTORS = (uint64_t(1) << 31) / SECTOR_SIZE;

}  // namespace

BOOL CImageBuilder::EmitSector(const uint8_t* buffer)
{
    if (m_pfnSink == nullptr)
        return TRUE;
    return m_pfnSink(SINK_DATA, m_pSinkContext, buffer, m_nSectorSize) ? TRUE : FALSE;
}

void CImageBuilder::SetSink(SectorSink sink, void* context)
{
    m_pfnSink = sink;
    m_pSinkContext = context;
}

void CImageBuilder::SetReadBack(ImageReadBack readBack, void* context)
{
    m_pfnReadBack = readBack;
    m_pReadBackContext = context;
}

CStepOutcome CImageBuilder::Write()
{
    CImageWriter writer(*this);
    return writer.Write();
}

CImageWriter::CImageWriter(CImageBuilder& image) : m_image(image) {}

CStepOutcome CImageWriter::Write()
{
    INTERNAL_CHECK(m_image.m_nSectorSize == SECTOR_SIZE);
    INTERNAL_CHECK(m_image.m_nBufferSize >= SECTOR_SIZE && m_image.m_nBufferSize % SECTOR_SIZE == 0);

    m_nBufferBytes = m_image.GetExtentBufferBytes();
    m_pBuffer = AllocateIoBlock(m_nBufferBytes);  // zeroed
    m_pZero = AllocateIoBlock(SECTOR_SIZE);
    m_nSector = 0;
    m_bStopped = FALSE;
    m_bFailed = FALSE;

    StartReadAhead();

    // Every extent begins where the one before it ended (where the records
    // that point at it say it lies, each builder checks).
    for (const SectorExtent& extent : m_image.m_sectorMap) {
        if (!AtPlannedSector(extent.nFirst, &extent))
            break;
        if (extent.kind == EXTENT_ZERO) {
            EmitZerosUpTo(extent.nFirst + extent.nCount);
        } else if (extent.kind == EXTENT_FILE_DATA) {
            if (!EmitFileData(extent)) {
                m_pReadAhead.reset();
                return CStepOutcome::FAILED;  // the source file's failure is in the message list
            }
        } else if (extent.kind == EXTENT_METADATA_FILE) {
            EmitMetadataCopy(extent);
        } else {
            EmitStructure(extent);
        }
    }
    m_pReadAhead.reset();  // its workers end here

    if (Running() && m_nSector != m_image.m_nTotalSectors)
        Fail(nullptr);
    if (m_bFailed)
        return CStepOutcome::FAILED;
    return m_bStopped ? CStepOutcome::STOPPED : CStepOutcome::DONE;
}

// --- Emission primitives ---------------------------------------------------

void CImageWriter::EmitOne(const uint8_t* sector)
{
    if (!Running())
        return;
    if (!m_image.EmitSector(sector))
        m_bStopped = TRUE;
    ++m_nSector;
}

void CImageWriter::EmitSlices(uint32_t sectors)
{
    if (sectors > 1)
        EmitRun(m_pBuffer.get(), sectors);
    else if (sectors == 1)
        EmitOne(m_pBuffer.get());
}

void CImageWriter::EmitRun(const uint8_t* block, uint32_t sectors)
{
    if (!Running())
        return;
    Announce(SINK_RUN, block, uint64_t(sectors) * SECTOR_SIZE);
    for (uint32_t i = 0; i < sectors && Running(); ++i)
        EmitOne(block + size_t(i) * SECTOR_SIZE);
}

void CImageWriter::EmitZeros(uint64_t count)
{
    while (count > 0 && Running()) {
        const uint64_t run = std::min(count, MAX_ANNOUNCED_SECTORS);
        Announce(SINK_ZEROS, nullptr, run * SECTOR_SIZE);
        for (uint64_t i = 0; i < run && Running(); ++i)
            EmitOne(m_pZero.get());
        count -= run;
    }
}

void CImageWriter::EmitZerosUpTo(uint32_t sector)
{
    if (m_nSector < sector)
        EmitZeros(sector - m_nSector);
}

void CImageWriter::Announce(int kind, const uint8_t* buffer, uint64_t bytes)
{
    INTERNAL_CHECK(bytes <= std::numeric_limits<uint32_t>::max());
    if (m_image.m_pfnSink != nullptr)
        m_image.m_pfnSink(kind, m_image.m_pSinkContext, buffer, uint32_t(bytes));
}

bool CImageWriter::PrepareBuffer(const SectorExtent& extent)
{
    const uint64_t bytes = uint64_t(extent.nCount) * SECTOR_SIZE;
    if (bytes > m_nBufferBytes) {
        Fail(&extent);  // larger than the emission buffer the plan sized
        return false;
    }
    std::memset(m_pBuffer.get(), 0, size_t(bytes));
    return true;
}

bool CImageWriter::AtPlannedSector(uint64_t planned, const SectorExtent* extent)
{
    if (!Running())
        return false;
    if (m_nSector != planned) {
        Fail(extent);
        return false;
    }
    return true;
}

void CImageWriter::Fail(const SectorExtent* extent)
{
    m_bFailed = TRUE;
    m_bStopped = TRUE;
    const CString what = extent != nullptr
                             ? DescribeExtent(m_image, *extent)
                             : "end of the image, planned at sector " + std::to_string(m_image.m_nTotalSectors);
    g_messageList.AddText(
        FormatText(LoadText(IDS_WRITER_OFF_PLAN), {std::to_string(m_nSector), EscapeControlCharacters(what)}));
}

// --- Structures -------------------------------------------------------------

// One structure of the map, built whole by its builder and emitted in
// slices.
void CImageWriter::EmitStructure(const SectorExtent& extent)
{
    if (!PrepareBuffer(extent))
        return;
    if (!BuildExtent(m_image, extent, m_pBuffer.get())) {
        Fail(&extent);  // its builder gave another length than the plan
        return;
    }
    EmitSlices(extent.nCount);
}

void CImageWriter::EmitMetadataCopy(const SectorExtent& copy)
{
    // The mirror's content lies before the copy: where the output can be
    // read back, its sectors are taken from there rather than built again.
    const bool readBack = m_image.m_pfnReadBack != nullptr &&
                          m_image.m_pfnReadBack(m_image.m_pReadBackContext, 0, nullptr, 0) == READ_BACK_DONE;
    constexpr uint64_t BLOCK_SECTORS = WRITER_READ_BLOCK / SECTOR_SIZE;
    const uint64_t offset = uint64_t(copy.nFirst) - m_image.m_nMetadataStart;
    const size_t end = m_image.m_nMetadataEndExtent;
    size_t i = m_image.m_nMetadataFirstExtent;
    while (i < end && Running()) {
        const SectorExtent& part = m_image.m_sectorMap[i];
        if (!AtPlannedSector(part.nFirst + offset, &copy))
            return;
        if (part.kind == EXTENT_ZERO) {
            EmitZeros(part.nCount);  // a hole again, as in the mirror
            ++i;
            continue;
        }
        // The structures that follow back to back and fill one read block.
        uint64_t sectors = part.nCount;
        size_t next = i + 1;
        while (next < end && m_image.m_sectorMap[next].kind != EXTENT_ZERO &&
               m_image.m_sectorMap[next].nFirst == part.nFirst + sectors &&
               sectors + m_image.m_sectorMap[next].nCount <= BLOCK_SECTORS) {
            sectors += m_image.m_sectorMap[next].nCount;
            ++next;
        }
        if (readBack && sectors <= BLOCK_SECTORS) {
            if (part.nFirst + sectors > copy.nFirst) {
                Fail(&copy);  // the mirror would not have been emitted yet
                return;
            }
            const int read = EmitWrittenAgain(part.nFirst, uint32_t(sectors));
            if (read != READ_BACK_NONE) {
                i = next;
                continue;
            }
        }
        // Not to be read back (a structure larger than the read block, or
        // bytes the output does not have at hand): built again.
        for (; i < next && Running(); ++i) {
            if (!AtPlannedSector(m_image.m_sectorMap[i].nFirst + offset, &copy))
                return;
            EmitStructure(m_image.m_sectorMap[i]);
        }
    }
}

int CImageWriter::EmitWrittenAgain(uint64_t first, uint32_t sectors)
{
    if (!m_pReadBuffer)
        m_pReadBuffer = AllocateIoBlock(WRITER_READ_BLOCK);
    const int read = m_image.m_pfnReadBack(m_image.m_pReadBackContext, first * SECTOR_SIZE, m_pReadBuffer.get(),
                                           sectors * SECTOR_SIZE);
    if (read == READ_BACK_DONE) {
        EmitRun(m_pReadBuffer.get(), sectors);
    } else if (read != READ_BACK_NONE) {
        m_bStopped = TRUE;
        m_bFailed = read == READ_BACK_FAILED;
    }
    return read;
}

// --- File data --------------------------------------------------------------

// The small files are read ahead, in the map's order, while the structures
// and the files before them are emitted.
void CImageWriter::StartReadAhead()
{
    m_nFileIndex = 0;
    const unsigned workers = CReadAhead::DefaultWorkers();
    const bool stream = CReadAhead::StreamHelps();
    if (workers == 0 && !stream)
        return;
    std::vector<const CFileEntry*> files;
    bool large = false;
    for (const SectorExtent& extent : m_image.m_sectorMap)
        if (extent.kind == EXTENT_FILE_DATA) {
            files.push_back(extent.pNode);
            large = large || extent.pNode->m_nUdfSize >= WRITER_HOLE_CHECK_MIN;
        }
    // Without workers, the window is only the stream of the large files.
    if ((workers > 0 && files.size() > 1) || (stream && large))
        m_pReadAhead = std::make_unique<CReadAhead>(std::move(files), WRITER_HOLE_CHECK_MIN, workers,
                                                    CReadAhead::MostWorkers(), stream);
}

BOOL CImageWriter::EmitFileData(const SectorExtent& extent)
{
    // Write has checked that the running sector is the extent's; it is where
    // the file's records say its data lies.
    const CFileEntry* file = extent.pNode;
    INTERNAL_CHECK(file->DataSector() == extent.nFirst);
    const uint64_t size = file->m_nUdfSize;
    if (!m_pReadAhead)
        return CopySourceFile(file);

    const size_t index = m_nFileIndex++;
    const CReadAhead::Result ahead = m_pReadAhead->Take(index);
    BOOL result = TRUE;
    switch (ahead.state) {
    case CReadAhead::Result::READY:
        if (size == 0)
            EmitZeros(1);  // the empty file's reserved sector
        else
            EmitRun(ahead.data, SectorsFor(size));
        break;
    case CReadAhead::Result::OPEN_FAILED:
        result = SourceFailed(*ahead.error, IDS_SOURCE_OPEN_FAILED);
        break;
    case CReadAhead::Result::READ_FAILED:
        result = SourceFailed(*ahead.error, IDS_SOURCE_READ_FAILED);
        break;
    case CReadAhead::Result::CHANGED:
        result = SourceChanged(ahead.error->m_strFileName);
        break;
    case CReadAhead::Result::OWN:
        m_pReadAhead->Release(index);
        if (m_pReadAhead->Streamed(index))
            return EmitStreamed(file, index);
        return CopySourceFile(file);
    case CReadAhead::Result::FAILED:
        m_pReadAhead->Release(index);
        std::rethrow_exception(ahead.failure);  // the job reports it
    case CReadAhead::Result::STOPPED:
        m_bStopped = TRUE;
        return TRUE;  // the user's stop; Write reports it
    }
    m_pReadAhead->Release(index);
    return result;
}

BOOL CImageWriter::CopySourceFile(const CFileEntry* file)
{
    const uint64_t size = file->m_nUdfSize;
    CFile source;
    try {
        OpenSource(source, file);
    } catch (const CFileException& e) {
        return SourceFailed(e, IDS_SOURCE_OPEN_FAILED);
    }

    try {
        if (size == 0) {
            if (source.GetLength() != 0)
                throw SourceSizeChanged();
            EmitZeros(1);  // the empty file's reserved sector
        } else {
            CopyFileData(source, size);
        }
        source.Close();
    } catch (const CFileException& e) {
        source.Abort();
        return SourceFailed(e, IDS_SOURCE_READ_FAILED);
    } catch (const SourceSizeChanged&) {
        const CString path = source.GetFilePath();
        source.Abort();
        return SourceChanged(path);
    }
    return TRUE;
}

void CImageWriter::OpenSource(CFile& source, const CFileEntry* file)
{
    try {
        if (m_bPathsOnly)
            source.Open(file->GetPath(), CFile::modeRead);
        else
            m_folders.Open(source, *file);
        return;
    } catch (const CFileException& e) {
        if (e.m_lOsError != EMFILE && e.m_lOsError != ENFILE)
            throw;
    }
    // Short of descriptors: the folder kept is let go, and from here on a
    // file is opened by its path, with one descriptor.
    m_folders.Release();
    m_bPathsOnly = true;
    try {
        source.Open(file->GetPath(), CFile::modeRead);
        return;
    } catch (const CFileException& e) {
        if (!m_pReadAhead || (e.m_lOsError != EMFILE && e.m_lOsError != ENFILE))
            throw;
    }
    // The workers hold the descriptors: once they have closed theirs, the
    // open is tried again; only a shortage that remains is a failure.
    m_pReadAhead->HoldOpens();
    try {
        source.Open(file->GetPath(), CFile::modeRead);
    } catch (...) {
        m_pReadAhead->ResumeOpens();
        throw;
    }
    m_pReadAhead->ResumeOpens();
}

BOOL CImageWriter::SourceChanged(const CString& path)
{
    m_bStopped = TRUE;
    m_bFailed = TRUE;
    g_messageList.AddFormat(IDS_FILE_CHANGED, path);
    return FALSE;
}

BOOL CImageWriter::SourceFailed(const CFileException& e, int text)
{
    m_bStopped = TRUE;
    if (IsStopError(e))
        return TRUE;  // the user's stop; Write reports it
    m_bFailed = TRUE;
    g_messageList.AddFileError(text, e);
    return FALSE;
}

void CImageWriter::CopyFileData(CFile& source, uint64_t size)
{
    if (!m_pReadBuffer)
        m_pReadBuffer = AllocateIoBlock(WRITER_READ_BLOCK);
    ReadPlannedSectors(
        source, size, WRITER_HOLE_CHECK_MIN, WRITER_READ_BLOCK, [this] { return m_pReadBuffer.get(); },
        [this](uint64_t sectors) {
            EmitZeros(sectors);
            return Running();
        },
        [this](const uint8_t* block, uint32_t sectors) {
            EmitRun(block, sectors);
            return Running();
        });
}

BOOL CImageWriter::EmitStreamed(const CFileEntry* file, size_t index)
{
    for (;;) {
        CReadAhead::Piece piece = m_pReadAhead->TakePiece(index);
        switch (piece.kind) {
        case CReadAhead::Piece::DATA:
            EmitRun(piece.data, uint32_t(piece.sectors));
            m_pReadAhead->ReleasePiece();
            if (!Running())
                return TRUE;  // stopped; Write reports the result
            break;
        case CReadAhead::Piece::ZEROS:
            EmitZeros(piece.sectors);
            if (!Running())
                return TRUE;
            break;
        case CReadAhead::Piece::END:
            return TRUE;
        case CReadAhead::Piece::OWN:
            return CopySourceFile(file);
        case CReadAhead::Piece::OPEN_FAILED:
            return SourceFailed(*piece.error, IDS_SOURCE_OPEN_FAILED);
        case CReadAhead::Piece::READ_FAILED:
            return SourceFailed(*piece.error, IDS_SOURCE_READ_FAILED);
        case CReadAhead::Piece::CHANGED:
            return SourceChanged(piece.error->m_strFileName);
        case CReadAhead::Piece::FAILED:
            std::rethrow_exception(piece.failure);  // the job reports it
        case CReadAhead::Piece::STOPPED:
            m_bStopped = TRUE;
            return TRUE;  // the user's stop; Write reports it
        }
    }
}
