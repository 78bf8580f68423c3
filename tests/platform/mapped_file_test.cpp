// Files mapped for reading: what may be mapped, and a file that becomes
// shorter while it is mapped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/mapped_file.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

TEST(MappedFile, MapsFilesAndRefusesWhatIsNoFile)
{
    TempFolder temp("zorvane-mapped");
    MakeFile(temp / "a.bin", std::string(5000, 'a'));
    MakeFile(temp / "empty", "");
    ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool ok;
        int err;
        uint64_t size;
    };
    const Case cases[] = {
        {temp / "a.bin", true, 0, 5000},
        {temp / "empty", true, 0, 0},
        {temp.Path(), false, EISDIR, 0},
        {temp / "fifo", false, CMappedFile::NOT_A_FILE, 0},  // at once, with no writer
        {"/dev/null", false, CMappedFile::NOT_A_FILE, 0},
        {temp / "missing", false, ENOENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CMappedFile file;
        int err = 0;
        EXPECT_EQ(file.Open(c.path, &err), c.ok);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(file.Size(), c.size);
        EXPECT_FALSE(file.Shrank());
    }
}

// The pages past the new end read as zeros instead of raising SIGBUS (in a
// child, so that a signal fails the test instead of ending the suite).
TEST(MappedFile, AFileThatShrinksReadsAsZerosAndSaysSo)
{
    TempFolder temp("zorvane-mapped");
    const std::string path = temp / "image.iso";
    const size_t length = 64 * 4096;
    MakeFile(path, std::string(length, 'x'));
    const ChildResult child = RunInChild(
        [&]() -> std::string {
            CMappedFile file;
            int err = 0;
            if (!file.Open(path, &err, true))
                return "open failed";
            if (file.Data()[length - 1] != 'x' || file.Shrank())
                return "not read as it was";
            if (::truncate(path.c_str(), 4096) != 0)
                return "truncate failed";
            if (!file.Shrank())
                return "the shorter size is not seen";
            unsigned sum = 0;
            for (size_t i = 4096; i < length; i += 4096)
                sum += file.Data()[i];
            if (sum != 0 || file.Data()[0] != 'x')
                return "the lost pages do not read as zeros";
            file.Close();
            CMappedFile again;
            if (!again.Open(path, &err) || again.Size() != 4096 || again.Shrank())
                return "a new mapping is not clean";
            return "";
        },
        30);
    EXPECT_EQ(DescribeChild(child), "");
}

}  // namespace
