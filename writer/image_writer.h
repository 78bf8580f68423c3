// The emission pass of one image: walks the planned sector map in order,
// fills the emission buffer with each structure's builder and hands every
// sector to the image's sink. One object lives for one CImageBuilder::Write.
#pragma once

#include <cstdint>
#include <memory>

#include "writer/image_builder.h"
#include "writer/read_ahead.h"
#include "platform/file.h"
#include "platform/framework.h"

class CImageWriter {
public:
    explicit CImageWriter(CImageBuilder& image);
    CImageWriter(const CImageWriter&) = delete;
    CImageWriter& operator=(const CImageWriter&) = delete;

    // Emits the whole image (CImageBuilder::Write says how it ends).
    CStepOutcome Write();

private:
    // One structure of the sector map: anything but zeros and file data.
    void EmitStructure(const SectorExtent& extent);
    // UDF 2.50: the metadata file's content, the extents of the mirror's
    // content emitted again where the metadata file lies: read back from
    // the output where the image's read-back allows, else built again.
    void EmitMetadataCopy(const SectorExtent& copy);
    // Emits again the `sectors` sectors (at most one read block) from
    // sector `first`, read back; a read-back that fails or stops ends the
    // image. Returns the read-back's answer (READ_BACK_NONE: nothing was
    // emitted, the caller builds them).
    int EmitWrittenAgain(uint64_t first, uint32_t sectors);
    BOOL EmitFileData(const SectorExtent& extent);
    // Opens, reads and emits a source file in the writer's own thread.
    BOOL CopySourceFile(const CFileEntry* file);
    // Opens a source file, waiting for the read-ahead's descriptors when
    // they are short. Throws CFileException.
    void OpenSource(CFile& source, const CFileEntry* file);
    // Ends the image on a source file's failure: a stop asked for (TRUE,
    // Write reports it) or the message `text` for the file (FALSE).
    BOOL SourceFailed(const CFileException& e, int text);
    // Ends the image on a source file whose size is no longer the planned
    // one: the message for the file at `path` (FALSE).
    BOOL SourceChanged(const CString& path);
    // Emits the file numbered `index` from the pieces of the read-ahead's
    // stream.
    BOOL EmitStreamed(const CFileEntry* file, size_t index);
    // Starts the read-ahead of the small files and the stream of the large
    // ones when they help.
    void StartReadAhead();
    // The planned sectors of a file of `size` bytes (more than 0): its data,
    // its holes as zeros. Throws CFileException, or SourceSizeChanged when
    // the file is no longer `size` bytes long.
    void CopyFileData(CFile& source, uint64_t size);

    // --- Emission primitives ---
    // Hands one sector to the sink and advances the running sector; sets
    // the stop flag when the sink answers 0.
    void EmitOne(const uint8_t* sector);
    // Emits the first `sectors` 2048-byte slices of the emission buffer.
    void EmitSlices(uint32_t sectors);
    // Emits `sectors` consecutive sectors from `block`, announced to the sink
    // as one run (SINK_RUN) so that it can write them in one piece.
    void EmitRun(const uint8_t* block, uint32_t sectors);
    // Emits `count` zero sectors, announced to the sink (SINK_ZEROS).
    void EmitZeros(uint64_t count);
    // Emits zero sectors until the running sector reaches `sector`.
    void EmitZerosUpTo(uint32_t sector);
    // Tells the sink what the next SINK_DATA calls will hand.
    void Announce(int kind, const uint8_t* buffer, uint64_t bytes);
    // Clears the bytes of `extent` in the emission buffer; false (and the
    // image fails) when the structure would not fit the buffer the plan sized.
    bool PrepareBuffer(const SectorExtent& extent);
    // Plan and emission walk the same order: the running sector must be the
    // planned location of the structure about to be emitted. A mismatch is
    // a fault of this program; it stops the image rather than write one that
    // contradicts its own descriptors. `extent`: the structure or the file
    // data about to be emitted.
    bool AtPlannedSector(uint64_t planned, const SectorExtent* extent);
    // Ends the image on a fault of this program: the emission cannot follow
    // its plan at the running sector, at `extent` (null: the end of the
    // image). Reports the internal error (IDS_WRITER_OFF_PLAN).
    void Fail(const SectorExtent* extent);

    bool Running() const { return !m_bStopped; }

    CImageBuilder& m_image;
    CIoBlock m_pBuffer;      // m_nBufferBytes bytes
    uint32_t m_nBufferBytes = 0;
    CIoBlock m_pReadBuffer;  // file data, read in large blocks
    CIoBlock m_pZero;        // one zero sector
    std::unique_ptr<CReadAhead> m_pReadAhead;  // the small files to come, or none
    CSourceFolders m_folders;                  // the writer's own opens
    bool m_bPathsOnly = false;                 // short of descriptors: no folder is kept
    size_t m_nFileIndex = 0;                   // files emitted so far
    uint32_t m_nSector = 0;                    // next sector to be emitted
    BOOL m_bStopped = FALSE;
    BOOL m_bFailed = FALSE;  // stopped by a failure, reported
};

// Size of the block in which file data is read: many sectors per read.
constexpr size_t WRITER_READ_BLOCK = size_t(1) << 20;
static_assert(WRITER_READ_BLOCK % SECTOR_SIZE == 0, "the read block holds whole sectors");
// Files of at least this size are asked for their holes, which become zero
// sectors without being read; smaller ones are read whole.
constexpr uint64_t WRITER_HOLE_CHECK_MIN = WRITER_READ_BLOCK;
