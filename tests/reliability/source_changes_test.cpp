// The source tree changes between planning and writing, or while a file is
// being copied: the image stays consistent with its own records, or the run
// ends with the text that names the file (a file that vanished, or one whose
// size changed).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/message_list.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "writer/read_ahead.h"
#include "support/reliability.h"
#include "support/fixture_tree.h"
#include "support/reference_image.h"
#include "support/sector_sinks.h"

using namespace testsupport;
using namespace reliability;

namespace {

// Several read blocks, more than the stream of the large files reads ahead
// of the writer, and still more than that once shrunk: the change comes
// while the file is read.
constexpr uint64_t BIG_SIZE = 2 * STREAM_BLOCK * (STREAM_BLOCKS + 1);
constexpr uint64_t SHRUNK_SIZE = BIG_SIZE / 2;

// Keeps the sectors in memory and changes the tree when the sector numbered
// m_nAt is about to be accepted.
struct MutatingSink {
    MemorySink memory;
    int64_t m_nAt = -1;
    std::function<void()> action;

    static BOOL Callback(int kind, void* context, const uint8_t* buffer, uint32_t length)
    {
        auto* self = static_cast<MutatingSink*>(context);
        if (int64_t(self->memory.Sectors()) == self->m_nAt && self->action)
            self->action();
        return MemorySink::Callback(kind, &self->memory, buffer, length);
    }
};

void Truncate(const std::string& path, uint64_t size)
{
    ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0) << path;
}

void Append(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())) << path;
    ::close(fd);
}

class SourceChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplyFixedSettings();
        MakePatternFile(m_dir / "src/a.txt", 100, 1);
        MakePatternFile(m_dir / "src/data/big.bin", BIG_SIZE, 2);
        MakePatternFile(m_dir / "src/data/small.bin", 5000, 3);
        MakePatternFile(m_dir / "src/z.txt", 300, 4);
    }
public:
    std::string Src(const std::string& relative) const
    {
        return relative.empty() ? m_dir / "src" : m_dir / ("src/" + relative);
    }

protected:
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-changes"};
};

}  // namespace

// Changes while a file is copied (at its first data sector, when the blocks
// read ahead of it have been read) or after planning: the image is complete, its
// records are the planned ones, and the file's bytes are what the file held
// when each block was read, zeros where it had ended.
// A file whose size is no longer the planned one, whether it changed before
// the write began or while it was copied, fails the image with the text
// that names it; what was emitted before it is the planned image. A file
// deleted while it is copied is still read whole through its descriptor.
TEST_F(SourceChanges, FileThatChangesSizeFailsTheImageNamingIt)
{
    struct Case {
        const char* name;
        bool whileCopying;  // at the file's first data sector, else before Write
        std::function<void(SourceChanges&)> change;
        bool fails;         // else the image is the planned one
    };
    const Case cases[] = {
        {"shrinks while copied", true, [](SourceChanges& t) { Truncate(t.Src("data/big.bin"), SHRUNK_SIZE); }, true},
        {"grows while copied", true, [](SourceChanges& t) { Append(t.Src("data/big.bin"), "more bytes"); }, true},
        {"deleted while copied", true, [](SourceChanges& t) { ::unlink(t.Src("data/big.bin").c_str()); }, false},
        {"emptied before writing", false, [](SourceChanges& t) { Truncate(t.Src("data/big.bin"), 0); }, true},
        {"grows before writing", false,
         [](SourceChanges& t) { Append(t.Src("data/big.bin"), std::string(10000, 'x')); }, true},
        {"small one grows before writing", false, [](SourceChanges& t) { Append(t.Src("data/small.bin"), "x"); },
         true},
        {"small one shrinks before writing", false, [](SourceChanges& t) { Truncate(t.Src("data/small.bin"), 4999); },
         true},
    };
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.name);
            MakePatternFile(Src("data/big.bin"), BIG_SIZE, 2);
            MakePatternFile(Src("data/small.bin"), 5000, 3);
            CImageBuilder image;
            ASSERT_TRUE(image.Plan(Src(""), kind));
            const CFileEntry* big = FindNode(image, "data/big.bin");
            ASSERT_NE(big, nullptr);
            const std::string reference = AssembleReferenceImage(image);

            MutatingSink sink;
            const uint64_t firstData = big->DataSector();
            if (c.whileCopying) {
                sink.m_nAt = int64_t(firstData);
                sink.action = [&] { c.change(*this); };
            } else {
                c.change(*this);
            }
            image.SetSink(&MutatingSink::Callback, &sink);
            if (c.fails) {
                EXPECT_FALSE(image.Write());
                const std::string changed = std::string(c.name).find("small") == 0 ? "data/small.bin" : "data/big.bin";
                EXPECT_EQ(g_messageList.GetMessages(),
                          CStringList{FormatText(LoadText(IDS_FILE_CHANGED), {Src(changed)})});
                EXPECT_LT(sink.memory.Sectors(), image.m_nTotalSectors);
                EXPECT_EQ(CheckWholeSectorPrefix(image, sink.memory.Bytes(), reference), "");
            } else {
                EXPECT_TRUE(image.Write());
                EXPECT_FALSE(g_messageList.HasMessages());
                EXPECT_EQ(sink.memory.Sectors(), image.m_nTotalSectors);
                EXPECT_EQ(CompareWithReference(image, sink.memory.Bytes(), reference), "");
            }
            g_messageList.TakeAll();
        }
    }
}

// A file or folder that is gone (or is no longer a regular file: a folder,
// a FIFO, a device) when its data is due: the run ends with IDS_SOURCE_OPEN_FAILED naming the first file that cannot be opened,
// with the cause; the image ends just before that file's data, every sector
// as the complete build has it, and (UDF) without the closing anchor.
TEST_F(SourceChanges, FileOrFolderGoneBeforeItsDataEndsTheImage)
{
    struct Case {
        const char* name;
        const char* failing;  // the file named in the message
        int cause;
        std::function<void(SourceChanges&)> change;
    };
    const Case cases[] = {
        {"file deleted", "data/small.bin", FILE_ERR_NOT_FOUND,
         [](SourceChanges& t) { ::unlink(t.Src("data/small.bin").c_str()); }},
        {"folder deleted", "data/big.bin", FILE_ERR_NOT_FOUND, [](SourceChanges& t) { RemoveTree(t.Src("data")); }},
        {"source folder deleted", "a.txt", FILE_ERR_NOT_FOUND, [](SourceChanges& t) { RemoveTree(t.Src("")); }},
        {"file replaced by a folder", "z.txt", FILE_ERR_ACCESS_DENIED,
         [](SourceChanges& t) {
             ::unlink(t.Src("z.txt").c_str());
             MakeFolders(t.Src("z.txt"));
         }},
        // Opening a FIFO for reading would wait for a writer for ever.
        {"file replaced by a FIFO", "data/small.bin", FILE_ERR_ACCESS_DENIED,
         [](SourceChanges& t) {
             ::unlink(t.Src("data/small.bin").c_str());
             ASSERT_EQ(::mkfifo(t.Src("data/small.bin").c_str(), 0600), 0);
         }},
        // A device would give its bytes in place of the file's.
        {"file replaced by a link to a device", "z.txt", FILE_ERR_ACCESS_DENIED,
         [](SourceChanges& t) {
             ::unlink(t.Src("z.txt").c_str());
             ASSERT_EQ(::symlink("/dev/zero", t.Src("z.txt").c_str()), 0);
         }},
    };
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.name);
            RemoveTree(Src(""));
            SetUp();
            CImageBuilder image;
            ASSERT_TRUE(image.Plan(Src(""), kind));
            MemorySink complete;
            complete.Install(image);
            ASSERT_TRUE(image.Write());

            c.change(*this);
            MemorySink sink;
            sink.Install(image);
            EXPECT_FALSE(image.Write());
            const CFileEntry* failing = FindNode(image, c.failing);
            ASSERT_NE(failing, nullptr);
            const uint64_t dataSector = failing->DataSector();
            EXPECT_EQ(sink.Sectors(), dataSector);
            EXPECT_EQ(CheckWholeSectorPrefix(image, sink.Bytes(), complete.Bytes()), "");
            EXPECT_EQ(g_messageList.GetMessages(),
                      CStringList{failing->GetPath() + "\n" + LoadText(IDS_SOURCE_OPEN_FAILED) + "\n" + FileCauseText(c.cause)});
            g_messageList.TakeAll();
        }
    }
}
