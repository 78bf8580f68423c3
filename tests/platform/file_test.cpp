/*
 * Checks opening, buffered reading and writing, sparse files, text lines and folder creation
 * against real files, FIFOs, pipes and devices. A test drives CFile through its open, transfer and
 * close calls, and Catch turns a raised CFileException into a value whose cause, system error,
 * operation and file name can be compared. Written bytes are read back through ReadAll, which uses
 * standard streams and so does not depend on the class under test. Steps that give up root, lower
 * resource limits or install a signal handler run in a child process, whose lambda returns an
 * empty string for success or a description of what went wrong. The stop flag is handed over by
 * address, so it has to outlive the calls that may look at it.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/run_process.h"
#include "support/fixture_tree.h"

namespace {

using testsupport::TempFolder;

// The unit of most writes here. The I/O block must be a multiple of it, since the buffer-filling
// test divides one by the other: 1 MiB / 2048 = 512 sectors.
constexpr size_t SECTOR = 2048;

// Copies the whole stream buffer in binary mode, so NUL bytes and line ends survive. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct ErrnoCase {
    int err;
    int cause;
};

// Several errno values share one cause, for example ENOSPC, EDQUOT and EFBIG all count as a full
// disk. 0 pins the "no error" result, and 12345, which is no system error, pins the fallback to
// the generic cause.
const ErrnoCase ERRNO_CASES[] = {
    {0, FILE_ERR_NONE},
    {ENOENT, FILE_ERR_NOT_FOUND},
    {ENOTDIR, FILE_ERR_BAD_PATH},
    {ENAMETOOLONG, FILE_ERR_BAD_PATH},
    {ELOOP, FILE_ERR_BAD_PATH},
    {EMFILE, FILE_ERR_TOO_MANY_OPEN},
    {ENFILE, FILE_ERR_TOO_MANY_OPEN},
    {EACCES, FILE_ERR_ACCESS_DENIED},
    {EPERM, FILE_ERR_ACCESS_DENIED},
    {EROFS, FILE_ERR_ACCESS_DENIED},
    {EISDIR, FILE_ERR_ACCESS_DENIED},
    {EBADF, FILE_ERR_INVALID_HANDLE},
    {EBUSY, FILE_ERR_REMOVE_CURRENT_DIR},
    {EIO, FILE_ERR_HARD_IO},
    {ETXTBSY, FILE_ERR_SHARING_VIOLATION},
    {ENOSPC, FILE_ERR_DISK_FULL},
    {EDQUOT, FILE_ERR_DISK_FULL},
    {EFBIG, FILE_ERR_DISK_FULL},
    {EINVAL, FILE_ERR_GENERIC},
    {EAGAIN, FILE_ERR_GENERIC},
    {EEXIST, FILE_ERR_GENERIC},
    {12345, FILE_ERR_GENERIC},
};

TEST(FileErrors, ErrnoMapping)
{
    for (const ErrnoCase& c : ERRNO_CASES)
        EXPECT_EQ(FileCauseFromErrno(c.err), c.cause) << "errno " << c.err;
}

// Runs f and returns the exception it raised (cause -1 when none).
template <typename F>
CFileException Catch(F f)
{
    // Only CFileException is turned into a result. Another exception type passes through and fails
    // the test by itself instead of being mistaken for a cause.
    try {
        f();
    } catch (const CFileException& e) {
        return e;
    }
    return CFileException(-1, "");
}

TEST(FileErrors, OpenFailuresCarryCauseAndName)
{
    TempFolder root;
    const std::string file = root.File("f", "x");
    // 300 characters exceed the 255 that Linux file systems usually allow for one name, so the
    // open fails with ENAMETOOLONG although the whole path is short.
    const std::string longName = root / std::string(300, 'n');
    struct OpenCase {
        std::string path;
        CFile::OpenMode mode;
        int cause;
    };
    // The same cause must come out of both modes where the path itself is at fault: a missing
    // parent is "not found", a regular file used as a folder is "bad path", and an existing folder
    // opened as a file is "access denied".
    const OpenCase cases[] = {
        {root / "missing", CFile::modeRead, FILE_ERR_NOT_FOUND},
        {root / "missing/x", CFile::modeCreateWrite, FILE_ERR_NOT_FOUND},
        {file + "/x", CFile::modeRead, FILE_ERR_BAD_PATH},
        {file + "/x", CFile::modeCreateWrite, FILE_ERR_BAD_PATH},
        {longName, CFile::modeRead, FILE_ERR_BAD_PATH},
        {root.Path(), CFile::modeRead, FILE_ERR_ACCESS_DENIED},
        {root.Path(), CFile::modeCreateWrite, FILE_ERR_ACCESS_DENIED},
        {"", CFile::modeRead, FILE_ERR_NOT_FOUND},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.path);
        // A new object for each case, so the IsOpen check below speaks of this failed open alone.
        CFile f;
        const CFileException e = Catch([&] { f.Open(c.path, c.mode); });
        EXPECT_EQ(e.m_cause, c.cause);
        EXPECT_EQ(e.m_strFileName, c.path);
        EXPECT_EQ(e.m_nOperation, FILE_OP_OPEN);
        EXPECT_NE(e.m_lOsError, 0);
        EXPECT_FALSE(f.IsOpen());
    }
}

TEST(FileErrors, PermissionDenied)
{
    TempFolder root;
    // The child runs as another user and must be able to pass through the temporary folder.
    // Otherwise the refusal would come from this folder and not from the two entries under test.
    ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);
    const std::string locked = root.Folder("locked");
    const std::string secret = root.File("secret", "s");
    // Mode 0 refuses even the owner, so the read fails whether or not the test started as root.
    // Mode 0555 below still allows lookups in the folder but no new entries.
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    // Root is not refused by permissions: check as an ordinary user, in a
    // child process that gives up root.
    const std::string CANNOT_GIVE_UP_ROOT = "cannot give up root";
    const testsupport::ChildResult r = testsupport::RunInChild(
        [&]() -> std::string {
            // The group has to go first: once setuid has given up root, the process may no longer
            // change its group.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return CANNOT_GIVE_UP_ROOT;
            CFile f;
            const CFileException create = Catch([&] { f.Open(locked + "/new", CFile::modeCreateWrite); });
            const CFileException read = Catch([&] { f.Open(secret, CFile::modeRead); });
            const bool ok = create.m_cause == FILE_ERR_ACCESS_DENIED && create.m_lOsError == EACCES &&
                            read.m_cause == FILE_ERR_ACCESS_DENIED && read.m_strFileName == secret;
            return ok ? "" : "create: cause " + std::to_string(create.m_cause) + ", read: cause " +
                                 std::to_string(read.m_cause) + " for " + read.m_strFileName;
        },
        60);
    // The skip is decided here because a skip inside the child would not reach the parent's test
    // result. The child therefore reports an agreed text.
    if (r.report == CANNOT_GIVE_UP_ROOT)
        GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(testsupport::DescribeChild(r), "");
}

TEST(File, WriteSectorsAndReadThemBack)
{
    TempFolder root;
    const std::string path = root / "image.iso";
    std::string expected;
    {
        CFile f;
        f.Open(path, CFile::modeCreateWrite);
        EXPECT_TRUE(f.IsOpen());
        EXPECT_EQ(f.GetFilePath(), path);
        std::vector<uint8_t> sector(SECTOR);
        for (int s = 0; s < 1500; ++s) {  // crosses the 1 MiB buffer twice
            // The start value moves by 7 per sector: sector 0 begins with 0, sector 1 with 7,
            // sector 2 with 14. Neighbouring sectors that were swapped or repeated would show in
            // the comparison.
            for (size_t i = 0; i < SECTOR; ++i)
                sector[i] = uint8_t(s * 7 + i);
            f.Write(sector.data(), sector.size());
            expected.append(reinterpret_cast<const char*>(sector.data()), sector.size());
        }
        // A write of more than a buffer at once, unaligned.
        std::string big(3 * CFile::IO_BLOCK_SIZE + 123, 'z');
        // The 1500 sectors are 3,072,000 bytes, so two full blocks have gone out and 974,848 bytes
        // are still buffered when this write comes. They must reach the file before the new bytes,
        // or the order is lost.
        f.Write(big.data(), big.size());
        expected += big;
        f.Write("tail", 4);
        expected += "tail";
        f.Close();
        EXPECT_FALSE(f.IsOpen());
    }
    // Read only after Close, since until then the last bytes may still be in the buffer.
    EXPECT_EQ(ReadAll(path), expected);

    // Read back in pieces of awkward sizes, then the short read at the end.
    CFile f;
    f.Open(path, CFile::modeRead);
    std::string back;
    // Sizes below, equal to and just above one block alternate, so reads start at unaligned
    // offsets and cross block borders. The buffer of two blocks holds the largest of them.
    const size_t sizes[] = {1, SECTOR, 4095, CFile::IO_BLOCK_SIZE, CFile::IO_BLOCK_SIZE + 17, 100000};
    std::vector<char> buffer(2 * CFile::IO_BLOCK_SIZE);
    for (size_t k = 0;; ++k) {
        const size_t want = sizes[k % (sizeof sizes / sizeof sizes[0])];
        const size_t got = f.Read(buffer.data(), want);
        back.append(buffer.data(), got);
        // A read shorter than asked means the end of the file. The file has 6,217,855 bytes and
        // one round of sizes takes 2,203,313, so the end comes in the third round, where 1,048,593
        // bytes are asked for and 756,509 are left.
        if (got < want)
            break;
    }
    EXPECT_EQ(back, expected);
    EXPECT_EQ(f.Read(buffer.data(), 10), 0u);  // at the end: nothing, no error
    f.Close();
}

TEST(File, ShortReadAtEndOfFile)
{
    TempFolder root;
    const std::string path = root.File("five", "12345");
    CFile f;
    f.Open(path, CFile::modeRead);
    EXPECT_EQ(f.GetLength(), 5u);
    char buffer[SECTOR];
    EXPECT_EQ(f.Read(buffer, 3), 3u);
    // Two of the five bytes are left after the first read, so a large request returns 2 and not an
    // error. The next one returns 0.
    EXPECT_EQ(f.Read(buffer, SECTOR), 2u);
    EXPECT_EQ(std::string(buffer, 2), "45");
    EXPECT_EQ(f.Read(buffer, SECTOR), 0u);
}

// What is opened for reading must be a regular file at the moment it is
// opened: a FIFO (with or without a writer), a device or a link to one is
// refused at once with cause 5 and the name, never waited on or read.
TEST(File, OnlyRegularFilesAreOpenedForReading)
{
    TempFolder root;
    const std::string fifo = root / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (root / "zero").c_str()), 0);
    const std::vector<std::string> paths = {fifo, "/dev/null", root / "zero"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // A system without the device skips that path. access follows links, so the link is
        // skipped when its target is missing.
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        // Before the check an open of the FIFO would wait for a writer.
        // Opened by its path and by its name in its folder.
        for (bool inFolder : {false, true}) {
            SCOPED_TRACE(inFolder ? "in its folder" : "by its path");
            // Each open runs in its own child, so that one that blocks or reads without end does
            // not hold up the test process itself.
            const testsupport::ChildResult r = testsupport::RunInChild(
                [&]() -> std::string {
                    CFile f;
                    CFolder folder;
                    // Splits the path at its last separator: "/dev/null" becomes the folder "/dev"
                    // and the name "null". The error must still carry the joined path in both
                    // variants.
                    const size_t slash = path.rfind('/');
                    const CFileException e = Catch([&] {
                        if (!inFolder) {
                            f.Open(path, CFile::modeRead);
                            return;
                        }
                        folder.Open(path.substr(0, slash));
                        f.OpenIn(folder, path.substr(slash + 1));
                    });
                    if (e.m_cause != FILE_ERR_ACCESS_DENIED || e.m_strFileName != path ||
                        e.m_nOperation != FILE_OP_OPEN)
                        return "cause " + std::to_string(e.m_cause) + " for " + e.m_strFileName;
                    return f.IsOpen() ? "still open" : "";
                },
                20);
            EXPECT_EQ(testsupport::DescribeChild(r), "");
        }
    }
    // A FIFO with a writer waiting on it is refused as well.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // This open blocks until a reader appears, and the parent's short pause gives the child
        // time to get there. _exit leaves without running the destructors of the objects inherited
        // from the parent.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ::sleep(2);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    ::usleep(100000);
    CFile f;
    EXPECT_EQ(Catch([&] { f.Open(fifo, CFile::modeRead); }).m_cause, FILE_ERR_ACCESS_DENIED);
    // Without some reader the child could stay in its open and the waitpid below would never
    // return. O_NONBLOCK keeps this open from waiting in turn.
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer's open finish
    int status = 0;
    ::waitpid(writer, &status, 0);
    if (unblock >= 0)
        ::close(unblock);
}

// A kept folder opens its files by name; a failure names the file's whole
// path, with the cause an open of that path gives. The folder is the one
// that was opened, wherever it has gone since.
TEST(File, OpensFilesInAKeptFolder)
{
    TempFolder root;
    const std::string dir = root / "dir";
    testsupport::MakePatternFile(dir + "/a.bin", 3000, 5);
    testsupport::MakeFolders(dir + "/sub");
    const std::string content = ReadAll(dir + "/a.bin");
    CFolder folder;
    ASSERT_TRUE(folder.Open(dir));
    CFile f;
    f.OpenIn(folder, "a.bin");
    EXPECT_EQ(f.GetFilePath(), dir + "/a.bin");
    std::string got(4000, '\0');
    // More bytes are asked for than the file has, then the string is cut to the count that Read
    // returned, so the comparison covers the length as well.
    got.resize(f.Read(got.data(), got.size()));
    EXPECT_EQ(got, content);
    f.Close();

    struct Case {
        const char* name;
        int cause;
        int osError;
    };
    // Each name fails for a different reason: no such entry, a folder in place of a file, and a
    // path that goes through a regular file. The system error is checked too, because one cause
    // covers several of them.
    const Case cases[] = {{"missing.bin", FILE_ERR_NOT_FOUND, ENOENT},
                          {"sub", FILE_ERR_ACCESS_DENIED, EISDIR},
                          {"a.bin/x", FILE_ERR_BAD_PATH, ENOTDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same CFile is used again after each failure, so a failed open must leave it closed
        // and fit for the next one.
        const CFileException e = Catch([&] { f.OpenIn(folder, c.name); });
        EXPECT_EQ(e.m_cause, c.cause);
        EXPECT_EQ(e.m_lOsError, c.osError);
        EXPECT_EQ(e.m_strFileName, dir + "/" + c.name);
        EXPECT_EQ(e.m_nOperation, FILE_OP_OPEN);
        EXPECT_FALSE(f.IsOpen());
    }

    // Renamed after it was opened: its files are still found in it.
    ASSERT_EQ(::rename(dir.c_str(), (root / "moved").c_str()), 0);
    // The old path no longer exists, so this works only if the folder is held open and not looked
    // up by its name again.
    f.OpenIn(folder, "a.bin");
    EXPECT_TRUE(f.IsOpen());
    f.Close();
    // A folder that cannot be opened raises its cause at the open of its file.
    const std::pair<std::string, int> badFolders[] = {{dir, FILE_ERR_NOT_FOUND},
                                                      {root / "moved/a.bin", FILE_ERR_BAD_PATH}};
    for (const auto& [path, cause] : badFolders) {
        SCOPED_TRACE(path);
        CFolder bad;
        // The folder's Open reports failure by its result and raises nothing. The object keeps the
        // reason, and OpenIn raises it with the path of the file that was wanted.
        EXPECT_FALSE(bad.Open(path));
        const CFileException e = Catch([&] { f.OpenIn(bad, "a.bin"); });
        EXPECT_EQ(e.m_cause, cause);
        EXPECT_EQ(e.m_strFileName, path + "/a.bin");
        EXPECT_EQ(e.m_nOperation, FILE_OP_OPEN);
    }
}

TEST(File, ReadsAFileDeeperThanPathMax)
{
    TempFolder root;
    const std::string content = "at the bottom of a deep tree";
    const std::string deep = testsupport::MakeDeepChain(root.Path(), 45, 200, "leaf.txt", content);
    ASSERT_FALSE(deep.empty());
    const std::string path = root / deep + "/leaf.txt";
    // Makes sure the path is long enough to matter: 45 folders of 200 characters with their
    // separators come to 9045, above twice the Linux PATH_MAX of 4096. One intermediate step on
    // the way down would not be enough.
    ASSERT_GT(path.size(), size_t(2 * PATH_MAX));
    CFile f;
    ASSERT_NO_THROW(f.Open(path, CFile::modeRead));
    char buffer[100];
    EXPECT_EQ(std::string(buffer, f.Read(buffer, sizeof buffer)), content);
    f.Close();
    // A missing file down there still names its cause.
    EXPECT_EQ(Catch([&] { f.Open(root / deep + "/missing", CFile::modeRead); }).m_cause, FILE_ERR_NOT_FOUND);
    EXPECT_EQ(Catch([&] { f.Open(root / deep + "/leaf.txt/x", CFile::modeRead); }).m_cause, FILE_ERR_BAD_PATH);
    CPathAt at(path);
    EXPECT_TRUE(at.IsValid());
    // The kernel refuses a path of PATH_MAX bytes or more in one call, so what is left over after
    // the descent must be shorter than that.
    EXPECT_LT(std::string(at.Rest()).size(), size_t(PATH_MAX));
}

namespace {

// Both are atomic because a signal handler changes them while the interrupted code may be reading
// them. The parent never runs the handler, so each forked child starts again from false and 0.
std::atomic<bool> g_bStopFlag{false};
std::atomic<int> g_nSignals{0};

// Counts the alarms; the second one asks to stop.
extern "C" void OnAlarm(int)
{
    // The first alarm only interrupts the waiting call, which must then be retried. The second
    // sets the flag before the call returns with EINTR, so the retry loop finds it set.
    if (++g_nSignals >= 2)
        g_bStopFlag.store(true);
}

}  // namespace

// A call that waits (an open of a FIFO nobody reads, a write into a full
// pipe) and is interrupted by a signal: retried while no stop is asked for,
// ended with a stop error once one is (as Ctrl-C asks).
TEST(File, InterruptedCallStopsWhenAStopIsAsked)
{
    TempFolder root;
    for (bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "write into a full pipe" : "open of a FIFO without a reader");
        const std::string fifo = root / (withReader ? "full" : "unread");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const testsupport::ChildResult r = testsupport::RunInChild(
            [&]() -> std::string {
                // A reader must exist before the open for writing, or that open would be the call
                // that waits. It never reads, so the pipe fills up. Without it, the open itself
                // blocks.
                const int reader = withReader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
                struct sigaction action;
                std::memset(&action, 0, sizeof action);
                action.sa_handler = OnAlarm;  // no SA_RESTART: the call returns EINTR
                ::sigaction(SIGALRM, &action, nullptr);
                SetStopRequestFlag(&g_bStopFlag);
                // The first alarm comes after 200 ms and then one every 200 ms, so the stop is
                // asked for at about 400 ms. A single alarm would leave the retried call waiting
                // for good.
                struct itimerval every = {{0, 200000}, {0, 200000}};
                ::setitimer(ITIMER_REAL, &every, nullptr);
                CFile f;
                const CFileException e = Catch([&] {
                    f.Open(fifo, CFile::modeCreateWrite);
                    // One block is 1 MiB while a Linux pipe holds 64 KiB by default, so the write
                    // cannot finish without a reader. Flush covers data that Write may have kept
                    // in its buffer.
                    std::vector<uint8_t> block(CFile::IO_BLOCK_SIZE, 0x55);
                    f.Write(block.data(), block.size());
                    f.Flush();
                });
                if (reader >= 0)
                    ::close(reader);
                // -1 is what Catch returns when nothing was raised, so the calls ended without
                // being stopped.
                if (e.m_cause == -1)
                    return std::string("not stopped");
                if (!IsStopError(e))
                    return "not a stop: errno " + std::to_string(e.m_lOsError);
                if (e.m_nOperation != (withReader ? FILE_OP_WRITE : FILE_OP_OPEN))
                    return "stopped in operation " + std::to_string(e.m_nOperation);
                // Fewer than two alarms means the call gave up at the first interruption, before a
                // stop had been asked for.
                if (g_nSignals.load() < 2)
                    return std::string("the first interruption was not retried");
                return std::string();
            },
            20);
        EXPECT_EQ(testsupport::DescribeChild(r), "");
    }
}

TEST(File, CreateTruncatesAndHonoursTheUmask)
{
    TempFolder root;
    // The old content is much longer than the new, so any byte that truncation left behind would
    // show in the comparison.
    const std::string path = root.File("old", std::string(10000, 'o'));
    // The mask belongs to the whole process and is put back before the assertions, one of which
    // can leave the test early. With 027 a file created with mode 0666 gets 0640.
    const mode_t old = ::umask(027);
    CFile f;
    f.Open(path, CFile::modeCreateWrite);
    f.Write("new", 3);
    f.Close();
    const std::string fresh = root / "fresh";
    f.Open(fresh, CFile::modeCreateWrite);
    f.Close();
    ::umask(old);
    EXPECT_EQ(ReadAll(path), "new");
    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, 0);
}

// A regular file is one writer's own: a second open for writing is refused
// while the first holds it, and the first's bytes stay. A device is shared
// by nature: two writers of /dev/null (or of /dev/full, as parallel tests
// are) both open it.
TEST(File, OnlyARegularFileIsLockedForItsWriter)
{
    TempFolder root;
    const std::string path = root / "image.iso";
    CFile first;
    first.Open(path, CFile::modeCreateWrite);
    first.Write("first", 5);
    // Puts the five bytes into the file before the second open. A second open that truncated
    // before finding the lock would erase them, and the content check below would catch it.
    first.Flush();
    CFile second;
    const CFileException e = Catch([&] { second.Open(path, CFile::modeCreateWrite); });
    EXPECT_EQ(e.m_cause, FILE_ERR_SHARING_VIOLATION);
    first.Close();
    EXPECT_EQ(ReadAll(path), "first");
    for (const char* device : {"/dev/null", "/dev/full"}) {
        SCOPED_TRACE(device);
        CFile a, b;
        a.Open(device, CFile::modeCreateWrite);
        EXPECT_NO_THROW(b.Open(device, CFile::modeCreateWrite));
        a.Abort();
        b.Abort();
    }
}

// Number of write system calls this process has made so far.
long WriteCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long value;
    // The file holds pairs such as "syscw: 12", so the key is read together with its colon. -1
    // tells the caller that the count is not available.
    while (io >> key >> value)
        if (key == "syscw:")
            return value;
    return -1;
}

TEST(File, SectorWritesAreBuffered)
{
    if (WriteCalls() < 0)
        GTEST_SKIP() << "no /proc/self/io";
    TempFolder root;
    CFile f;
    f.Open(root / "image.iso", CFile::modeCreateWrite);
    std::vector<uint8_t> sector(SECTOR, 0xA5);
    const long before = WriteCalls();
    for (int s = 0; s < 2048; ++s)  // 4 MiB
        f.Write(sector.data(), sector.size());
    f.Close();
    const long calls = WriteCalls() - before;
    // 4 MiB in blocks of 1 MiB takes four writes, and the limit leaves room for two more.
    // Unbuffered sectors would take 2048.
    EXPECT_LE(calls, 6) << "one write per block, not per sector";
}

TEST(File, DiskFullRaisesAtTheFlush)
{
    CFile f;
    // /dev/full can be opened for writing, but each write to it fails with ENOSPC, which gives a
    // full disk without filling one.
    f.Open("/dev/full", CFile::modeCreateWrite);
    std::vector<uint8_t> sector(SECTOR, 1);
    f.Write(sector.data(), sector.size());  // only buffered
    CFileException e = Catch([&] { f.Flush(); });
    EXPECT_EQ(e.m_cause, FILE_ERR_DISK_FULL);
    EXPECT_EQ(e.m_lOsError, ENOSPC);
    EXPECT_EQ(e.m_strFileName, "/dev/full");
    EXPECT_EQ(e.m_nOperation, FILE_OP_WRITE);
    // The failure sticks: every later call raises it again.
    EXPECT_EQ(Catch([&] { f.Write(sector.data(), sector.size()); }).m_cause, FILE_ERR_DISK_FULL);
    EXPECT_EQ(Catch([&] { f.Flush(); }).m_cause, FILE_ERR_DISK_FULL);
    // Close raises the kept failure but must still let go of the file. The operation stays
    // "write", since that is what failed first.
    e = Catch([&] { f.Close(); });
    EXPECT_EQ(e.m_cause, FILE_ERR_DISK_FULL);
    EXPECT_EQ(e.m_nOperation, FILE_OP_WRITE);
    EXPECT_FALSE(f.IsOpen());
}

TEST(File, DiskFullRaisesAtCloseWhenNotFlushed)
{
    CFile f;
    f.Open("/dev/full", CFile::modeCreateWrite);
    f.Write("x", 1);
    // The byte is still buffered here, so Close has to write it out and is the first call that can
    // notice the full disk. Ignoring its exception would lose the data unseen.
    const CFileException e = Catch([&] { f.Close(); });
    EXPECT_EQ(e.m_cause, FILE_ERR_DISK_FULL);
    EXPECT_EQ(e.m_nOperation, FILE_OP_WRITE);
    EXPECT_FALSE(f.IsOpen());
}

TEST(File, DiskFullRaisesInTheWriteThatFillsTheBuffer)
{
    CFile f;
    f.Open("/dev/full", CFile::modeCreateWrite);
    std::vector<uint8_t> sector(SECTOR, 1);
    const size_t perBlock = CFile::IO_BLOCK_SIZE / SECTOR;
    // Stops one sector short of a full block: 511 of 512 sectors fit in the buffer and raise
    // nothing, so the failure belongs to the next write alone.
    for (size_t s = 0; s + 1 < perBlock; ++s)
        f.Write(sector.data(), sector.size());
    const CFileException e = Catch([&] { f.Write(sector.data(), sector.size()); });
    EXPECT_EQ(e.m_cause, FILE_ERR_DISK_FULL);
    EXPECT_EQ(e.m_nOperation, FILE_OP_WRITE);
    // Unlike Close, Abort must not raise the kept failure again. It only has to leave the object
    // closed.
    f.Abort();
    EXPECT_FALSE(f.IsOpen());
}

TEST(File, FileSizeLimitGivesDiskFullNotASignal)
{
    // In a child process, so that the limit does not touch the others.
    TempFolder root;
    const std::string path = root / "big";
    const testsupport::ChildResult r = testsupport::RunInChild(
        [&]() -> std::string {
            // Both the soft and the hard limit are 1 MiB, and the write below asks for 3 MiB. The
            // first part may succeed, so the code must go on after a partial write to meet EFBIG.
            struct rlimit limit = {1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                CFile f;
                f.Open(path, CFile::modeCreateWrite);
                std::vector<uint8_t> data(3 << 20, 2);
                f.Write(data.data(), data.size());
                f.Close();
            } catch (const CFileException& e) {
                if (e.m_cause == FILE_ERR_DISK_FULL && e.m_lOsError == EFBIG)
                    return "";
                return "cause " + std::to_string(e.m_cause) + ", error " + std::to_string(e.m_lOsError);
            }
            return "the write past the limit succeeded";
        },
        60);
    // Going past the limit also raises SIGXFSZ, whose default action ends the process. A zero here
    // shows that the signal did not get in the way of the error code.
    EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
    EXPECT_EQ(testsupport::DescribeChild(r), "");
}

TEST(File, MisuseRaisesInvalidHandle)
{
    CFile f;
    char c;
    EXPECT_EQ(Catch([&] { f.Read(&c, 1); }).m_cause, FILE_ERR_INVALID_HANDLE);
    EXPECT_EQ(Catch([&] { f.Write(&c, 1); }).m_cause, FILE_ERR_INVALID_HANDLE);
    EXPECT_EQ(Catch([&] { f.GetLength(); }).m_cause, FILE_ERR_INVALID_HANDLE);
    f.Close();  // nothing open: nothing to do
    f.Abort();
    TempFolder root;
    f.Open(root.File("r", "r"), CFile::modeRead);
    // A file opened for reading is no valid handle for writing, so this gives the same cause as no
    // file at all.
    EXPECT_EQ(Catch([&] { f.Write(&c, 1); }).m_cause, FILE_ERR_INVALID_HANDLE);
}

TEST(File, ReopenAbortsTheFormerFile)
{
    TempFolder root;
    CFile f;
    f.Open(root / "one", CFile::modeCreateWrite);
    f.Write("discarded", 9);
    f.Open(root.File("two", "2"), CFile::modeRead);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1u);
    EXPECT_EQ(c, '2');
    // The nine bytes were still in the buffer when the second Open came. They must be dropped and
    // not written late, into either file.
    EXPECT_EQ(ReadAll(root / "one"), "");
}

struct LinesCase {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
};

// A line feed ends a line, one carriage return directly before it is removed, and a final line
// feed adds no empty line after it. So "a\r\r\n" gives "a\r". The binary entry passes its length
// of 7, because its NUL would otherwise end the literal.
const LinesCase LINES_CASES[] = {
    {"empty file", "", {}},
    {"one line without end", "thumbs.db", {"thumbs.db"}},
    {"line feeds", "a\nb\n", {"a", "b"}},
    {"carriage returns dropped before line feeds", "a\r\nb\r\nc", {"a", "b", "c"}},
    {"lone carriage return kept", "a\rb\r", {"a\rb\r"}},
    {"only the last carriage return dropped", "a\r\r\n", {"a\r"}},
    {"empty lines", "\n\n", {"", ""}},
    {"blanks kept", " a.txt\t\n", {" a.txt\t"}},
    {"binary", std::string("x\0y\n\xFF\xFE\n", 7), {std::string("x\0y", 3), "\xFF\xFE"}},
    {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\r\n", {"\xE6\x97\xA5\xE6\x9C\xAC"}},
};

TEST(TextLines, Table)
{
    TempFolder root;
    for (const LinesCase& c : LINES_CASES) {
        SCOPED_TRACE(c.label);
        const std::string path = root.File("except.txt", c.content);
        CStringList lines;
        ASSERT_TRUE(ReadTextLines(path, lines));
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(TextLines, LongFileAndFailures)
{
    TempFolder root;
    std::string content;
    // The text comes to 1,088,890 bytes, slightly more than one 1 MiB block, so a reader that
    // works in blocks has to join a line across the border.
    for (int i = 0; i < 100000; ++i)
        content += "name" + std::to_string(i) + "\r\n";
    const std::string path = root.File("long.txt", content);
    CStringList lines;
    ASSERT_TRUE(ReadTextLines(path, lines));
    ASSERT_EQ(lines.size(), 100000u);
    EXPECT_EQ(lines[99999], "name99999");

    // The list starts with an entry to show that a failed read neither clears it nor adds to it,
    // for a missing file and for a folder alike.
    CStringList untouched = {"keep"};
    EXPECT_FALSE(ReadTextLines(root / "missing", untouched));
    EXPECT_FALSE(ReadTextLines(root.Path(), untouched));
    EXPECT_EQ(untouched, CStringList{"keep"});
}

TEST(Folders, CreateFolderPath)
{
    TempFolder root;
    struct stat st;
    EXPECT_TRUE(CreateFolderPath(root / "a/b/c"));
    EXPECT_EQ(::stat((root / "a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(CreateFolderPath(root / "a/b/c"));        // already there
    EXPECT_TRUE(CreateFolderPath(root / "a//d/"));        // doubled and trailing separators
    EXPECT_EQ(::stat((root / "a/d").c_str(), &st), 0);
    EXPECT_TRUE(CreateFolderPath(root.Path()));
    EXPECT_TRUE(CreateFolderPath("/"));

    const std::string file = root.File("file", "f");
    // A failure names the folder that could not be made.
    for (const std::string& path : {file, file + "/sub"}) {
        const CStatus made = CreateFolderPath(path);
        // The failure details are read only after this assertion, since they mean something only
        // when the call failed. For "file/sub" they name the file that stands in the way, not the
        // last part of the path.
        ASSERT_FALSE(made) << path;
        EXPECT_EQ(made.Errno(), ENOTDIR) << path;
        EXPECT_EQ(made.Failure().strPath, file) << path;
    }
    EXPECT_FALSE(CreateFolderPath(""));
}

}  // namespace

namespace {

uint64_t AllocatedBytes(const std::string& path)
{
    struct stat st;
    // st_blocks counts units of 512 bytes whatever the block size of the file system is. This is
    // the space really used, which for a file with holes is less than its length.
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

// The steps of one output: data bytes (a letter) or zero runs.
struct Piece {
    char fill;  // '\0' for WriteZeros
    size_t bytes;
};

std::string Expected(const std::vector<Piece>& pieces)
{
    std::string out;
    // The fill of a zero run is itself the zero byte, so runs and letters need no separate
    // treatment here.
    for (const Piece& p : pieces)
        out.append(p.bytes, p.fill);
    return out;
}

void WritePieces(CFile& f, const std::vector<Piece>& pieces)
{
    for (const Piece& p : pieces) {
        if (p.fill == '\0') {
            f.WriteZeros(p.bytes);
        } else {
            const std::string bytes(p.bytes, p.fill);
            f.Write(bytes.data(), bytes.size());
        }
    }
}

}  // namespace

// Zero runs into a regular file become holes (long runs) or zero bytes
// (runs shorter than a block); a run at the end is covered by extending
// the file. A pipe gets the same bytes written. What reads back is always
// the bytes written.
TEST(File, ZeroRunsReadBackAsWrittenThroughAFileAndAPipe)
{
    const size_t MiB = size_t(1) << 20;
    // The cases place runs at the start, middle and end, and vary whether they begin on a sector
    // border. In the last one two separate runs of 2048 bytes must add up to 4096 zeros between
    // the letters.
    const std::vector<std::vector<Piece>> cases = {
        {{'\0', 32 * 1024}, {'a', SECTOR}, {'\0', 8 * MiB}, {'b', 3 * SECTOR}},
        {{'a', 100}, {'\0', SECTOR}, {'b', 5000}, {'\0', 2 * SECTOR}, {'c', 1}},  // short runs are buffered
        {{'a', SECTOR}, {'\0', 4 * MiB}},                                     // ends in a hole
        {{'\0', 3 * MiB}},                                                     // nothing but zeros
        {{'a', 2 * MiB + 7}, {'\0', SECTOR}, {'\0', SECTOR}, {'b', 200 * 1024}},  // runs add up; a direct write
    };
    TempFolder root;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string expected = Expected(cases[i]);
        const std::string path = root / ("zeros" + std::to_string(i));
        CFile f;
        f.Open(path, CFile::modeCreateWrite);
        WritePieces(f, cases[i]);
        f.Close();
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of content.
        EXPECT_TRUE(ReadAll(path) == expected);
        uint64_t zeros = 0;
        for (const Piece& p : cases[i])
            zeros += p.fill == '\0' ? p.bytes : 0;
        // Short runs are stored as bytes, so only cases with at least 1 MiB of zeros are checked
        // for holes. For one sector and 4 MiB of zeros, the file may use 2048 + 65,536 bytes,
        // where the slack allows for rounding to file system blocks.
        if (zeros >= MiB) {
            EXPECT_LE(AllocatedBytes(path), expected.size() - zeros + 64 * 1024);
        }

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Lets CFile open the pipe by a path. The child resolves /proc/self to itself, and the
        // descriptor has the same number there after the fork.
        const std::string pipePath = "/proc/self/fd/" + std::to_string(fds[1]);
        std::string piped;
        // A second process is needed because the data is larger than a pipe holds: a single one
        // would block in its write with nobody reading.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            CFile out;
            out.Open(pipePath, CFile::modeCreateWrite);
            WritePieces(out, cases[i]);
            out.Close();
            ::_exit(0);
        }
        ::close(fds[1]);
        char block[65536];
        // Reading ends at the end of the stream, which comes only when no write end is left. That
        // is why the parent closed its own above, and the child's go when it exits. Draining comes
        // before waitpid, or both sides would wait for each other.
        for (;;) {
            const ssize_t n = ::read(fds[0], block, sizeof block);
            if (n <= 0)
                break;
            piped.append(block, size_t(n));
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(piped == expected) << piped.size() << " bytes through the pipe";
    }
}

// The extension over a final hole is a write: past the file-size limit it
// fails as a full disk, at the Flush, and the failure sticks.
TEST(File, ExtensionOverAFinalHolePastTheSizeLimitFails)
{
    TempFolder root;
    const std::string path = root / "limited";
    const testsupport::ChildResult r = testsupport::RunInChild(
        [&]() -> std::string {
            struct rlimit limit = {1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            CFile f;
            try {
                f.Open(path, CFile::modeCreateWrite);
                f.Write("x", 1);
                // The run would bring the length to 4,194,305 bytes, well past the limit of 1 MiB,
                // although a hole takes up no space.
                f.WriteZeros(4 << 20);
                f.Flush();
            } catch (const CFileException& e) {
                if (e.m_cause != FILE_ERR_DISK_FULL || e.m_lOsError != EFBIG || e.m_nOperation != FILE_OP_WRITE)
                    return "cause " + std::to_string(e.m_cause) + ", error " + std::to_string(e.m_lOsError);
                try {
                    // The same failure has to come again here, so a caller that missed the first
                    // exception cannot take the file for complete.
                    f.Close();
                    return "the failure did not stick: Close succeeded";
                } catch (const CFileException&) {
                }
                return "";
            }
            return "the extension past the limit succeeded";
        },
        60);
    EXPECT_EQ(testsupport::DescribeChild(r), "");
    // The one byte was stored before the extension failed, and the file keeps that length with no
    // part of the zero run.
    EXPECT_EQ(ReadAll(path), "x");
}

// FindData tells the data of a sparse file from its holes, and leaves the
// read position where it was asked from.
TEST(File, FindDataSkipsTheHolesOfASparseFile)
{
    TempFolder root;
    const std::string path = root / "sparse";
    const uint64_t MiB = 1 << 20;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Four bytes at 3 MiB leave a hole before them, and the ftruncate below adds another up to
        // 8 MiB, so the file has one small piece of data between two holes.
        ASSERT_EQ(::pwrite(fd, "data", 4, off_t(3 * MiB)), 4);
        ASSERT_EQ(::ftruncate(fd, off_t(8 * MiB)), 0);
        ::close(fd);
    }
    if (AllocatedBytes(path) >= MiB)
        GTEST_SKIP() << "the file system keeps no holes";
    CFile f;
    f.Open(path, CFile::modeRead);
    uint64_t start = 0, end = 0;
    ASSERT_TRUE(f.FindData(0, &start, &end));
    // The file system reports data in whole blocks, so the range may begin before the four bytes
    // and end after them. The limits accept that rounding but not a megabyte of it.
    EXPECT_LE(start, 3 * MiB);
    EXPECT_GT(start, 2 * MiB);  // the first megabytes are a hole
    EXPECT_GE(end, 3 * MiB + 4);
    EXPECT_LT(end, 4 * MiB);
    char four[4] = {};
    ASSERT_TRUE(f.FindData(3 * MiB, &start, &end));
    // Nothing sets the position between the two calls, so this read finds the bytes only if
    // FindData left it at the 3 MiB it was asked from.
    ASSERT_EQ(f.Read(four, 4), 4u);
    EXPECT_EQ(std::string(four, 4), "data");
    // Finding no more data is a success, not a failure. The caller recognises it by both ends
    // being UINT64_MAX.
    ASSERT_TRUE(f.FindData(5 * MiB, &start, &end));
    EXPECT_EQ(start, UINT64_MAX);  // nothing but a hole to the end
    EXPECT_EQ(end, UINT64_MAX);
    f.Close();
}

TEST(File, IoBlocksArePageAlignedAndZeroed)
{
    for (size_t size : {size_t(1), size_t(2048), size_t(1) << 20}) {
        const CIoBlock block = AllocateIoBlock(size);
        // The address must be a multiple of the page size even for a block of one byte.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % uintptr_t(::sysconf(_SC_PAGESIZE)), 0u);
        EXPECT_EQ(std::count(block.get(), block.get() + size, 0), std::ptrdiff_t(size));
    }
}

// A write lease that another process holds on a source file: the open waits
// for the holder to let it go, as a blocking open would, and a stop ends
// the wait at once.
TEST(FileLease, OpenWaitsForALeaseAndAStopEndsTheWait)
{
    TempFolder dir("zorvane-lease");
    const std::string path = dir / "leased.bin";
    {
        // The temporary stream closes at the end of this statement. It has to, because a write
        // lease is granted only while nobody else has the file open.
        std::ofstream(path) << "leased contents";
    }
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while waiting" : "lease given up");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            ::close(ready[0]);
            // The kernel announces a lease break with SIGIO, whose default action would end the
            // holder and so release the lease too early.
            std::signal(SIGIO, SIG_IGN);  // the break request is not needed: the lease is let go in time
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
            // The byte tells the parent that the lease is in place, so its open cannot come first.
            // The holder then keeps the lease for 5 s in the stop round and 0.4 s otherwise, and
            // stays alive afterwards until it is killed.
            if (::write(ready[1], &ok, 1) != 1 || ok != 'y')
                ::_exit(1);
            ::usleep(stop ? 5000000 : 400000);
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 'n';
        const bool told = ::read(ready[0], &ok, 1) == 1;
        ::close(ready[0]);
        // A holder that ended early gives a read of 0 bytes and is treated like one that got no
        // lease. It is killed and reaped before the skip leaves the test.
        if (!told || ok != 'y') {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
            GTEST_SKIP() << "this file system gives no leases";
        }
        std::atomic<bool> flag{false};
        SetStopRequestFlag(&flag);
        std::thread stopper;
        // The stop comes after 300 ms, long before the 5 s lease ends, so only the stop can
        // account for an early return.
        if (stop)
            stopper = std::thread([&flag] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                flag.store(true);
            });
        const auto start = std::chrono::steady_clock::now();
        CFile file;
        std::string read;
        int err = 0;
        try {
            file.Open(path, CFile::modeRead);
            read.resize(64);
            read.resize(file.Read(read.data(), read.size()));
        } catch (const CFileException& e) {
            err = e.m_lOsError;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // The thread refers to the flag of this round and must have ended before the flag goes.
        // Destroying a thread that is still joinable would also terminate the program.
        if (stopper.joinable())
            stopper.join();
        // The registered flag is a local variable of this round, so its address is withdrawn
        // before the variable is gone.
        SetStopRequestFlag(nullptr);
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        if (stop) {
            EXPECT_EQ(err, EINTR);
            // Well under the 5 s of the lease, yet generous for a slow machine after the stop at
            // 300 ms.
            EXPECT_LT(took, std::chrono::seconds(2));
        } else {
            EXPECT_EQ(err, 0) << std::strerror(err);
            EXPECT_EQ(read, "leased contents");
            // The lease runs for 400 ms from slightly before the clock started, so the lower limit
            // is set at 300 ms. A shorter time would mean that the open did not wait.
            EXPECT_GE(took, std::chrono::milliseconds(300));
        }
    }
}
