// The writing half of the image context: one forward pass over the planned
// sector map, sector by sector, in exactly the order the planner placed the
// structures. Sector k of the image is the k-th buffer handed to the sink;
// nothing is written out of order and nothing seeks.
//
// File data is read in blocks of WRITER_READ_BLOCK bytes and handed to the
// sink one sector at a time straight from the read block, so a large file
// costs one read request per block, not one per sector.

#include "writer/image_writer.h"

#include <cassert>
#include <cstring>

#include "core/message_list.h"
#include "layout/sector_map.h"
#include "platform/file.h"
#include "platform/string_table.h"

BOOL CImageBuilder::EmitSector(const uint8_t* buffer)
{
    if (m_pfnSink == nullptr)
        return TRUE;
    return m_pfnSink(SINK_DATA, m_pSinkContext, buffer, m_nSectorSize) ? TRUE : FALSE;
}

BOOL CImageBuilder::Write()
{
    CImageWriter writer(*this);
    return writer.Write();
}

CImageWriter::CImageWriter(CImageBuilder& image) : m_image(image) {}

BOOL CImageWriter::Write()
{
    assert(m_image.m_nSectorSize == SECTOR_SIZE);
    assert(m_image.m_nBufferSize >= SECTOR_SIZE && m_image.m_nBufferSize % SECTOR_SIZE == 0);
    if (m_image.m_nSectorSize != SECTOR_SIZE || m_image.m_nBufferSize < SECTOR_SIZE ||
        m_image.m_nBufferSize % SECTOR_SIZE != 0)
        return FALSE;

    m_nBufferBytes = m_image.GetExtentBufferBytes();
    m_pBuffer = std::make_unique<uint8_t[]>(m_nBufferBytes);  // zeroed
    m_pZero = std::make_unique<uint8_t[]>(SECTOR_SIZE);
    m_nSector = 0;
    m_bStopped = FALSE;
    m_bFailed = FALSE;

    // Every extent begins where the one before it ended, and where the
    // image's descriptors say it lies.
    for (const SectorExtent& extent : m_image.m_sectorMap) {
        if (!AtPlannedSector(extent.nFirst) || !AtPlannedSector(RecordedSector(m_image, extent)))
            break;
        if (extent.kind == EXTENT_ZERO) {
            EmitZerosUpTo(extent.nFirst + extent.nCount);
        } else if (extent.kind == EXTENT_FILE_DATA) {
            if (!EmitFileData(extent.pNode))
                return FALSE;  // the source file's failure is in the message list
        } else {
            EmitStructure(extent);
        }
    }

    if (Running() && m_nSector != m_image.m_nTotalSectors) {
        assert(!"emitted sector count differs from the plan");
        Fail();
    }
    return m_bStopped ? FALSE : TRUE;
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
    for (uint32_t i = 0; i < sectors && Running(); ++i)
        EmitOne(m_pBuffer.get() + size_t(i) * SECTOR_SIZE);
}

void CImageWriter::EmitZerosUpTo(uint32_t sector)
{
    while (Running() && m_nSector < sector)
        EmitOne(m_pZero.get());
}

bool CImageWriter::PrepareBuffer(uint64_t bytes)
{
    if (bytes > m_nBufferBytes) {
        assert(!"structure larger than the planned emission buffer");
        Fail();
        return false;
    }
    std::memset(m_pBuffer.get(), 0, size_t(bytes));
    return true;
}

bool CImageWriter::AtPlannedSector(uint64_t planned)
{
    if (!Running())
        return false;
    if (m_nSector != planned) {
        assert(!"emission left the planned order");
        Fail();
        return false;
    }
    return true;
}

void CImageWriter::Fail()
{
    m_bFailed = TRUE;
    m_bStopped = TRUE;
}

// --- Structures -------------------------------------------------------------

// One structure of the map, built whole by its builder and emitted in
// slices.
void CImageWriter::EmitStructure(const SectorExtent& extent)
{
    if (!PrepareBuffer(uint64_t(extent.nCount) * SECTOR_SIZE))
        return;
    if (!m_image.BuildExtent(extent, m_pBuffer.get())) {
        assert(!"structure length differs from the plan");
        Fail();
        return;
    }
    EmitSlices(extent.nCount);
}

// --- File data --------------------------------------------------------------

BOOL CImageWriter::EmitFileData(const CFileEntry* file)
{
    const uint64_t size = file->m_nUdfSize;
    const uint64_t planned =
        m_image.m_bUdf ? uint64_t(file->m_nUdfDataBlock) + m_image.m_nPartitionStart : file->m_nIsoLocation;
    if (!AtPlannedSector(planned))
        return TRUE;  // stopped; Write reports the result

    CFile source;
    try {
        source.Open(file->m_strPath, CFile::modeRead);
    } catch (const CFileException& e) {
        g_messageList.AddFileError(IDS_SOURCE_OPEN_FAILED, e);
        m_bStopped = TRUE;
        return FALSE;
    }

    try {
        if (size == 0) {
            EmitOne(m_pZero.get());  // the empty file's reserved sector
        } else {
            if (!m_pReadBuffer)
                m_pReadBuffer = std::make_unique<uint8_t[]>(WRITER_READ_BLOCK);
            uint8_t* block = m_pReadBuffer.get();
            uint64_t remaining = size;
            bool atEnd = false;  // the file delivered fewer bytes than planned
            while (remaining > 0 && Running()) {
                const size_t want = remaining < WRITER_READ_BLOCK ? size_t(remaining) : WRITER_READ_BLOCK;
                size_t got = 0;
                if (!atEnd) {
                    got = source.Read(block, want);
                    if (got < want)
                        atEnd = true;  // shrunk since planning: the rest is zeros
                }
                // Zero what the file did not deliver, up to the sector boundary.
                const size_t sectors = (want + SECTOR_SIZE - 1) / SECTOR_SIZE;
                std::memset(block + got, 0, sectors * SECTOR_SIZE - got);
                for (size_t i = 0; i < sectors && Running(); ++i)
                    EmitOne(block + i * SECTOR_SIZE);
                remaining -= want;
            }
            // A file that grew since planning contributes only its planned
            // bytes; the rest is not read.
        }
        source.Close();
    } catch (const CFileException& e) {
        source.Abort();
        g_messageList.AddFileError(IDS_SOURCE_READ_FAILED, e);
        m_bStopped = TRUE;
        return FALSE;
    }
    return TRUE;
}
