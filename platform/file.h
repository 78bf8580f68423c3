// File services: a binary file with buffered writing, whose every
// failure is raised as a CFileException carrying a cause code and the name
// (file_error.h). Its parts: file.cpp (what reading and writing share),
// file_input.cpp (opening and reading a source), file_output.cpp (buffered
// writing with holes); paths of any length in path_at.h, folders in
// folder.h.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/file_error.h"
#include "platform/folder.h"
#include "platform/framework.h"
#include "platform/path_at.h"
#include "platform/result.h"

// Tests: called with the path before every open of a source file or folder
// for reading (CFile::Open, CFile::OpenIn, ListFolder), on whatever thread
// opens it: a file system that does not answer, simulated. Null: none. Set
// it while no other thread opens files.
typedef void (*SourceOpenHook)(const CString& path);
void SetSourceOpenHookForTesting(SourceOpenHook hook);
void CallSourceOpenHook(const CString& path);

// How long an open of a source file waits at most for a lease that another
// program holds on it (F_SETLEASE): past the system's lease-break time the
// system breaks the lease itself.
constexpr int LEASE_WAIT_EXTRA_SECONDS = 5;

// Sets SIGXFSZ to be ignored, so that writing past the file-size limit
// (ulimit -f) fails with EFBIG (disk full) instead of ending the process.
// CFile::Open calls it once on the first open for writing; applications may
// call it earlier.
void IgnoreFileSizeSignal();

// A zeroed block of memory at a page boundary, for file reads and writes:
// the kernel copies into and out of a page-aligned buffer markedly faster
// than into one that starts a few bytes past a boundary. Throws
// std::bad_alloc.
struct CIoBlockFree {
    void operator()(uint8_t* p) const;
};
using CIoBlock = std::unique_ptr<uint8_t[], CIoBlockFree>;
CIoBlock AllocateIoBlock(size_t size);

// Errors, by call (every one a CFileException with m_nOperation set):
//   Open            FILE_OP_OPEN  (also when a path to read names a folder)
//   Read            FILE_OP_READ
//   Write           FILE_OP_WRITE: a buffered block that fails to reach the
//                   file raises in the Write that fills the buffer, not later
//   Flush           FILE_OP_WRITE: the bytes still buffered fail to reach it
//   Close           FILE_OP_WRITE when its flush fails (the file is closed
//                   all the same), FILE_OP_CLOSE when close() itself fails
// After a write failure every later Write, Flush and Close raises the same
// error again, so a caller that goes on writing cannot miss it; Abort (or
// the destructor) closes without raising once the failure is reported. A
// caller that must tell write failures from close failures (the image file)
// can call Flush before Close: Close then raises only FILE_OP_CLOSE.
// Opens, reads and writes are retried on EINTR (unless a stop was asked
// for, see SetStopRequestFlag) and continued after short transfers.
class CFile {
public:
    enum OpenMode { modeRead, modeCreateWrite };

    // Size of the write buffer.
    static constexpr size_t IO_BLOCK_SIZE = 1 << 20;
    // A Write of at least this many bytes goes from the caller's memory to
    // the file in one request together with what is buffered, not through
    // the buffer.
    static constexpr size_t DIRECT_WRITE_MIN = 64 << 10;
    // The shortest zero run left as a hole (one block of the usual file
    // systems; a shorter hole saves no disk and costs a request).
    static constexpr uint64_t ZERO_SKIP_MIN = 4096;

    CFile();
    ~CFile();  // as Abort: bytes still buffered are discarded; call Close
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens for reading, or creates for writing (O_CREAT, mode 0666 less the
    // umask). A file already open is aborted first. Throws.
    // A file to read is opened without waiting (O_NONBLOCK, so a FIFO or a
    // device in its place cannot hang the open) and must then be a regular
    // file: a folder is refused with EISDIR, anything else (FIFO, device,
    // socket) with cause 5 and no errno. Paths of any length are opened
    // (CPathAt).
    // For writing, the file is shared with nobody: an exclusive advisory
    // lock (flock) is taken first, and a regular file is truncated only once
    // the lock is held (and only when it is not empty already); a lock held
    // by another raises cause 11 (EWOULDBLOCK) and leaves the file
    // untouched. Devices and FIFOs are written as they are.
    void Open(const CString& path, OpenMode mode);
    // Opens the file `name` of `folder` for reading, checked as Open checks
    // it; errors name the folder's path + "/" + name. A folder that could
    // not be opened raises its error here. Throws.
    void OpenIn(const CFolder& folder, const CString& name);
    // Takes over an open descriptor for writing (standard output, a file
    // made by COutputTarget), under the same lock as Open but without
    // truncating; `name` stands for it in messages. Writing goes on at the
    // descriptor's position; the bytes the file holds are overwritten, and
    // only past its present end are zeros left unwritten. Close closes it.
    // Throws.
    void AttachForWriting(int fd, const CString& name);
    bool IsOpen() const;
    // The open descriptor (-1 when closed), for calls on the file itself
    // (its mode, its owner, fdatasync) that this class does not make.
    int GetDescriptor() const { return m_fd; }
    CString GetFilePath() const;
    // Current size of the open file in bytes (what the file system says now;
    // bytes still buffered for writing not counted). Throws FILE_OP_READ.
    uint64_t GetLength() const;

    // Reads up to count bytes; returns the number read (less only at the end
    // of the file). Throws on a read error.
    size_t Read(void* buffer, size_t count);
    // Writes all count bytes (buffered). Throws on a write error, also when
    // an earlier buffered block fails to reach the file now.
    void Write(const void* buffer, size_t count);
    // Writes `count` zero bytes (buffered, like Write). Into a regular file
    // (not opened for appending) a run of at least ZERO_SKIP_MIN zero bytes
    // that lies where the file is known to hold zeros (past the end it had
    // when it was opened, or when Open cut it) is not written at all: the
    // file position moves past it, leaving a hole that reads back as zeros,
    // and Flush extends the file over a run that ends it. Elsewhere (the old
    // bytes of a file written over, a pipe, a device) the zeros are written.
    void WriteZeros(uint64_t count);
    // Writes `count` bytes at `offset` with one positioned write, after the
    // buffered bytes were flushed (Flush): for a patch of bytes written
    // earlier. The file position does not move. Throws on a write error.
    void WriteAt(uint64_t offset, const void* buffer, size_t count);
    // Writes the buffered bytes out and extends the file over the zeros
    // still pending; a failure of either is a write failure. Throws.
    void Flush();
    // Flushes and closes. A failed flush throws the write error; a failed
    // close() throws the close error. The file is closed in either case.
    void Close();
    // Closes without flushing or raising (error paths).
    void Abort();

    // --- Reading helpers (files opened for reading) ---
    // The next stretch of data at or after `from`: [*start, *end). Between
    // `from` and *start lies a hole (a range the file system keeps no data
    // for; it reads as zeros). With no data at or after `from`, both are
    // the largest uint64_t; an *end the system cannot tell is the same.
    // Leaves the read position at `from`. Never raises; false when nothing
    // could be learnt (the caller then reads everything).
    bool FindData(uint64_t from, uint64_t* start, uint64_t* end);
    // Whether the file may hold holes: false when the blocks the file system
    // gives it (st_blocks) cover its length, so that asking for its holes
    // would find none worth skipping. Never raises (true when unknown).
    bool MayHaveHoles() const;
    // Moves the read position. Throws FILE_OP_READ.
    void Seek(uint64_t offset);
    // Tells the system the file will be read from start to end once.
    void AdviseSequential();
    // After a failed write: cuts a regular file opened for writing back to a
    // whole number of `unit`-byte pieces, dropping a piece that reached it
    // only in part (a full disk or the file-size limit can stop a write in
    // the middle of one). Never raises; false when the file could not be
    // examined or cut (a device, for instance, has no length to cut).
    bool DropPartialTail(uint64_t unit);

    // How long a write waits for room once a stop is asked for.
    static constexpr int STOP_WRITE_GRACE_MS = 1000;

private:
    void WriteOut(const uint8_t* data, size_t count);  // unbuffered, throws
    // Writes the parts in order, each request taking what is left of them
    // (write for one part, writev for more); empty parts are passed over.
    void WriteOutParts(struct iovec* parts, int count);
    // Around each write request: the bounded wait once a stop is asked for,
    // and what a failed request does (returns to retry, else throws).
    void BeforeWriteRequest();
    void AfterFailedWriteRequest(int err);
    // Writes the buffered bytes, then `count` bytes of `data`, in one request
    // where the system allows. Throws.
    void WriteOutWithBuffer(const uint8_t* data, size_t count);
    // Turns pending zeros into a hole or into buffered zero bytes.
    void SettleZeros();
    // Appends `zeros` zero bytes to the buffer, writing out full blocks.
    void AppendZeros(uint64_t zeros);
    // After an open: where a regular file is known to hold zeros (past its
    // end), and the descriptor's position.
    void LearnZeros();
    bool CanSkipZeros();
    // Locks fd for this writer and, when asked, cuts a regular file to 0;
    // a failure at this file's path carries the errno (EWOULDBLOCK:
    // another writer holds the lock).
    CStatus LockAndTruncate(int fd, bool truncate) const;
    // Raises an open failure; EWOULDBLOCK from the lock is cause 11.
    [[noreturn]] void RaiseOpenFailure(int err) const;
    // Makes the file's writes non-blocking and waits for room up to the
    // grace; false when none came.
    bool WaitForRoomAfterStop();
    [[noreturn]] void Raise(int err, int operation) const;
    // Closes what is open and sets the state of a new open.
    void Begin(const CString& path, OpenMode mode);
    // The two halves of Open (after Begin). Throw.
    void OpenPathForReading(const CString& path);
    void OpenPathForWriting(const CString& path);
    // Opens `rest` relative to `folder` for reading: O_NONBLOCK, then
    // proved a regular file. Throws.
    void OpenForReading(int folder, const char* rest);
    // The open of `rest` that a lease of another program refused
    // (EWOULDBLOCK), made again until the lease is gone: the descriptor, or
    // -1 with errno (EINTR on a stop, EWOULDBLOCK past the time allowed).
    static int WaitForLease(int folder, const char* rest);
    // Called once a read found the descriptor non-blocking: a regular file
    // is read blocking, whatever its file system makes of O_NONBLOCK.
    void ClearNonBlocking();

    int m_fd = -1;
    CString m_strPath;  // the path, or the name in m_pFolderPath
    std::shared_ptr<const CString> m_pFolderPath;  // opened by OpenIn: its folder's path
    OpenMode m_mode = modeRead;
    CIoBlock m_pBuffer;
    size_t m_nBufferUsed = 0;  // bytes pending to be written
    uint64_t m_nPendingZeros = 0;  // zero bytes that follow the buffered ones
    int m_nSkipZeros = -1;         // -1 not yet known, 0 write them, 1 skip runs
    static constexpr uint64_t NO_KNOWN_ZEROS = ~uint64_t(0);
    uint64_t m_nPosition = 0;      // the descriptor's offset (a regular file)
    uint64_t m_nZerosFrom = NO_KNOWN_ZEROS;  // from here on the file holds zeros
    bool m_bHoleAtEnd = false;     // the last zeros were skipped, not written
    int m_nPendingWriteError = 0;
    bool m_bBoundedWaits = false;  // writes made non-blocking after a stop request
};

// Reads a text file line by line, as SplitLines splits (line feed ends a
// line, a carriage return before it is dropped, a last line without an end
// still counts). Lines are
// appended to lines as bytes, whatever they hold. Returns false when the
// file cannot be opened or read, or is not a regular file of at most
// SMALL_FILE_MAX_BYTES (lines is then left unchanged).
bool ReadTextLines(const CString& path, CStringList& lines);
