// The read-ahead window of the writer: worker threads open and read the
// small files that come next in emission order into a bounded ring of
// buffers, so that the writer, taking them in the same order, rarely waits
// for an open or a read. The large files are read by one more thread of
// their own, the stream, in blocks (a few at most ahead of the writer), so
// that the next block of a large file, or the opening of the next large
// file, is read while the writer writes the block before.
//
// Nothing a worker learns reaches the message list: a failure is kept with
// the file and the writer reports it when the file's data is due, so errors
// come in emission order and only for files the writer reaches. A worker
// that runs short of descriptors leaves the file to the writer, and the
// writer can hold the workers' opens while it opens a file itself, so a
// shortage of descriptors never turns into a missing file.
//
// Bounded waits: the writer waits for a file only while no stop is asked
// for (IsStopRequested), and the end of the window waits for its workers at
// most READ_AHEAD_END_WAIT. A worker still inside an open or a read then (a
// file system that does not answer) is left to end on its own: from the
// moment it is left it touches neither the tree nor anything of the
// writer's again, and the last such worker frees the window. Whatever a
// worker throws (no memory, a failed check) reaches the writer with the
// file it was reading and is thrown again there.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "core/file_entry.h"
#include "core/source_folders.h"
#include "platform/file.h"

// How long the end of the window waits for a worker at most.
constexpr auto READ_AHEAD_END_WAIT = std::chrono::milliseconds(300);
// How often a wait of the writer looks at the stop request.
constexpr auto READ_AHEAD_STOP_POLL = std::chrono::milliseconds(20);

class CReadAheadWindow;  // the state the workers share (read_ahead.cpp)

// Size of the blocks in which the stream reads a large file, and how many
// of them it reads ahead of the writer at most.
constexpr size_t STREAM_BLOCK = size_t(4) << 20;
constexpr size_t STREAM_BLOCKS = 3;

// Raised by ReadPlannedSectors for a file that is no longer its planned size.
struct SourceSizeChanged {};

// Reads the planned sectors of the open source file `source` of `size`
// bytes (more than 0) front to back once. Whole sectors of its holes are
// handed to zeros(count) without being read; they are asked for only in a
// file of at least `holeMin` bytes that may hold holes (MayHaveHoles). The
// rest is read in pieces of at most `blockBytes` bytes into the buffers
// next() gives (one a piece), with zeros after the file's last byte up to
// the sector boundary, and handed to data(buffer, sectors). The sectors at
// the edges of a hole are read (a hole reads as zeros), so the bytes are
// those a plain read gives. False when next() gave no buffer or a callee
// answered false (the reading ends there). Throws CFileException, and
// SourceSizeChanged when the file is no longer `size` bytes long: before
// its first sector is handed on, at a short read, or at its end.
bool ReadPlannedSectors(CFile& source, uint64_t size, uint64_t holeMin, size_t blockBytes,
                        const std::function<uint8_t*()>& next, const std::function<bool(uint64_t)>& zeros,
                        const std::function<bool(const uint8_t*, uint32_t)>& data);

class CReadAhead {
public:
    // Workers that help on this machine (PoolWorkers).
    static unsigned DefaultWorkers();
    // Workers that may help when files keep the writer waiting.
    static unsigned MostWorkers();
    // Tests: DefaultWorkers and MostWorkers give `workers` from now on (-1: the machine's).
    static void SetWorkersForTesting(int workers);

    // Whether a stream for the large files helps on this machine: where the
    // pools start helpers (PoolWorkers), with descriptors to spare.
    static bool StreamHelps();

    // `files` in emission order; those of fewer than `smallLimit` bytes are
    // read ahead (an empty one is only opened). Starts `workers` threads
    // (fewer when the system refuses some), and more, up to `mostWorkers`,
    // while the writer keeps waiting for files; with `stream`, the stream
    // thread for the others. The entries must outlive the object.
    CReadAhead(std::vector<const CFileEntry*> files, uint64_t smallLimit, unsigned workers,
               unsigned mostWorkers = 0, bool stream = false);
    // Stops the workers and waits for them, at most READ_AHEAD_END_WAIT
    // (see above): once it returns, no worker uses the entries or the
    // buffers it gave.
    ~CReadAhead();
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    unsigned Workers() const;

    // What the window holds for one file.
    struct Result {
        // CHANGED: the file's size is no longer the planned one (it grew or
        // shrank since the tree was scanned).
        enum State { OWN, READY, OPEN_FAILED, READ_FAILED, FAILED, STOPPED, CHANGED } state = OWN;
        // READY: the file's planned sectors, zeros past its last byte.
        const uint8_t* data = nullptr;
        std::optional<CFileException> error;  // OPEN_FAILED, READ_FAILED, CHANGED (naming the file)
        std::exception_ptr failure;           // FAILED: what the worker threw
    };
    // The file numbered `index` (its place in `files`), waiting until a
    // worker is done with it. Files are taken in order, each once, and
    // each released before the next is taken. OWN: the writer opens and
    // reads the file itself (a large file, a shortage of descriptors, or
    // one no worker had reached yet). FAILED: the worker's exception, to be
    // thrown again (after Release). STOPPED: a stop was asked for while the
    // writer waited; the image ends there (no Release).
    Result Take(size_t index);
    // Gives the file's buffer back to the window.
    void Release(size_t index);

    // Whether the file numbered `index` (taken and released as OWN) is read
    // by the stream: its pieces are then taken with TakePiece.
    bool Streamed(size_t index) const;
    // One piece of a streamed file's planned sectors, in order.
    struct Piece {
        // DATA: `sectors` sectors at `data`, given back with ReleasePiece once
        // emitted. ZEROS: `sectors` zero sectors (a hole). END: the file is
        // whole. OWN: the writer reads the file itself (from its start; no
        // piece of it was given). The failures as in Result; STOPPED: a stop
        // was asked for while the writer waited.
        enum Kind { DATA, ZEROS, END, OWN, OPEN_FAILED, READ_FAILED, CHANGED, FAILED, STOPPED } kind = OWN;
        const uint8_t* data = nullptr;
        uint64_t sectors = 0;
        std::optional<CFileException> error;
        std::exception_ptr failure;
    };
    // The next piece of the file numbered `index`, waiting until the stream
    // has made it. The pieces of one file are taken until its END, OWN or
    // failure, and the files in the order of their indexes.
    Piece TakePiece(size_t index);
    // Gives the buffer of the last DATA piece taken back to the stream.
    void ReleasePiece();

    // While held, no worker opens a file, and every descriptor of a worker
    // (its files and the folder it keeps) has been closed: the writer's own
    // open can then have the descriptors. A stop ends the wait early.
    void HoldOpens();
    void ResumeOpens();

private:
    CReadAheadWindow* m_pWindow;  // freed here, or by its last worker when one was left
};
