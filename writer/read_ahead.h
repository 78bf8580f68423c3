// The read-ahead window of the writer: worker threads open and read the
// small files that come next in emission order into a bounded ring of
// buffers, so that the writer, taking them in the same order, rarely waits
// for an open or a read. A large file is never read ahead: the writer
// streams it itself in large blocks.
//
// Nothing a worker learns reaches the message list: a failure is kept with
// the file and the writer reports it when the file's data is due, so errors
// come in emission order and only for files the writer reaches. A worker
// that runs short of descriptors leaves the file to the writer, and the
// writer can hold the workers' opens while it opens a file itself, so a
// shortage of descriptors never turns into a missing file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/file_entry.h"
#include "core/source_folders.h"
#include "platform/file.h"

class CReadAhead {
public:
    // Workers that help on this machine: none on one or two processors.
    static unsigned DefaultWorkers();
    // Workers that may help when files keep the writer waiting.
    static unsigned MostWorkers();
    // Tests: DefaultWorkers and MostWorkers give `workers` from now on (-1: the machine's).
    static void SetWorkersForTesting(int workers);

    // `files` in emission order; those of fewer than `smallLimit` bytes are
    // read ahead (an empty one is only opened). Starts `workers` threads
    // (fewer when the system refuses some), and more, up to `mostWorkers`,
    // while the writer keeps waiting for files. The entries must outlive
    // the object.
    CReadAhead(std::vector<const CFileEntry*> files, uint64_t smallLimit, unsigned workers,
               unsigned mostWorkers = 0);
    // Stops the workers and waits for them: no thread outlives the object.
    ~CReadAhead();
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    unsigned Workers() const { return unsigned(m_threads.size()); }

    // What the window holds for one file.
    struct Result {
        enum State { OWN, READY, OPEN_FAILED, READ_FAILED } state = OWN;
        // READY: the file's planned sectors, zeros past what it delivered.
        const uint8_t* data = nullptr;
        std::optional<CFileException> error;  // the two failures
    };
    // The file numbered `index` (its place in `files`), waiting until a
    // worker is done with it. Files are taken in order, each once, and
    // each released before the next is taken. OWN: the writer opens and
    // reads the file itself (a large file, a shortage of descriptors, or
    // one no worker had reached yet).
    Result Take(size_t index);
    // Gives the file's buffer back to the window.
    void Release(size_t index);

    // While held, no worker opens a file, and every descriptor of a worker
    // (its files and the folder it keeps) has been closed: the writer's own
    // open can then have the descriptors.
    void HoldOpens();
    void ResumeOpens();

private:
    enum SlotState { UNCLAIMED, CLAIMED, DONE };
    struct Slot {
        // Set DONE by whoever finished the file, after its result; the
        // writer resets the slot before it lets a worker claim it again.
        std::atomic<int> state{UNCLAIMED};
        Result result;
        size_t span = 0;  // ring bytes it took, with any stretch skipped at the ring's end
    };
    // The files a worker claimed at once: [first, first + count), their
    // buffers at `offsets` (small files only).
    struct Claim {
        size_t first = 0;
        size_t count = 0;
        size_t offsets[16];
    };

    // Starts one more worker; false when the system refuses it.
    bool StartWorker();
    void Work();
    // Claims the next files that have room (m_mutex held); false when the
    // next one has none.
    bool ClaimFiles(Claim& claim);
    // Opens and reads one file into `data` (sized for its planned sectors).
    void ReadOne(const CFileEntry& file, CSourceFolders& folders, uint8_t* data, Result& result);
    // Marks a file done and wakes the writer if it waits for it.
    void Finish(Slot& slot);
    Slot& SlotOf(size_t index) { return m_slots[index % m_slots.size()]; }

    const std::vector<const CFileEntry*> m_files;
    const uint64_t m_nSmallLimit;
    std::vector<Slot> m_slots;  // the window's files, by index modulo its size
    CIoBlock m_pRing;
    size_t m_nRingSize = 0;

    // Claims, the hold and the ends go through m_mutex; a file's result and
    // the writer's releases through the atomics, each waking the other side
    // only when it waits.
    std::mutex m_mutex;
    std::condition_variable m_cvWorkers;  // room in the window, or an end
    std::condition_variable m_cvWriter;   // a file is done, or no open is left
    size_t m_nNext = 0;      // next file to claim
    std::atomic<size_t> m_nTaken{0};     // files before it are released by the writer
    size_t m_nRingHead = 0;  // where the next buffer starts
    std::atomic<size_t> m_nRingUsed{0};
    unsigned m_nOpen = 0;    // workers between their claim and its end
    unsigned m_nFolders = 0; // workers that keep a folder open
    std::atomic<bool> m_bHeld{false};
    bool m_bQuit = false;
    std::atomic<bool> m_bWriterWaits{false};
    std::atomic<unsigned> m_nWorkersWaiting{0};
    unsigned m_nMostWorkers = 0;
    unsigned m_nLongWaits = 0;  // the writer's long waits for a file (its thread only)
    std::vector<std::thread> m_threads;  // started and joined by the writer's thread
};
