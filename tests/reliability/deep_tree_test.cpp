// Trees as deep as the formats can hold, in a small stack: one chain of
// 100,000 one-character folders (paths far longer than PATH_MAX, made and
// removed relative to each folder's descriptor), entered at its top and
// 35,000 levels down for a tree of 65,000 levels. Every kind sizes the tree
// that it holds; the ISO 9660 kinds refuse the deeper one with their folder
// limit (the path table's 16-bit parent numbers); a real image of the
// 65,000 levels is written, verified against its folder and listed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "writer/image_builder.h"
#include "core/sector_map.h"
#include "platform/string_table.h"
#include "support/reliability.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;
using namespace reliability;

namespace {

constexpr size_t DEEPEST = 100000;   // levels of the chain
constexpr size_t HELD = 65000;       // levels of the tree entered below its top
constexpr size_t STACK_BYTES = 256 * 1024;  // the stack every run gets
constexpr const char LEAF[] = "leaf.txt";   // the file at the bottom of the chain
constexpr const char LEAF_CONTENT[] = "the deepest file";

class DeepTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The chain in memory: on a disk its removal alone takes half a minute.
        s_dir = std::make_unique<TempFolder>("zorvane-deep", MemoryBackedTempParent());
        MakeFolders(s_dir->Path() + "/chain");
        s_chain = MakeDeepChain(s_dir->Path() + "/chain", DEEPEST, 1, LEAF, LEAF_CONTENT);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // The top of the chain: a tree of `levels` folders below the source.
    static std::string Source(size_t levels)
    {
        size_t cut = 0;
        for (size_t i = 0; i < DEEPEST - levels; ++i)
            cut = s_chain.find('/', cut) + 1;
        return s_dir->Path() + "/chain" + (cut == 0 ? "" : "/" + s_chain.substr(0, cut - 1));
    }
    // The command line with a stack of STACK_BYTES (threads included).
    static ProcessResult RunSmallStack(const std::vector<std::string>& args,
                                       const OutputConsumer& consumer = nullptr)
    {
        std::vector<std::string> argv = {"prlimit", "--stack=" + std::to_string(STACK_BYTES)};
        const std::vector<std::string> command = ZorvaneCommand(args);
        argv.insert(argv.end(), command.begin(), command.end());
        return RunProcess(argv, consumer);
    }
    static std::string Describe(const ProcessResult& r)
    {
        return "exit " + std::to_string(r.exitCode) + ", signal " + std::to_string(r.signal) + ": " + r.err;
    }
    static uint64_t PrintedSize(const ProcessResult& r) { return r.out.empty() ? 0 : std::stoull(r.out); }

    static std::unique_ptr<TempFolder> s_dir;
    static std::string s_chain;  // relative to chain/, "" when it could not be made
};

std::unique_ptr<TempFolder> DeepTree::s_dir;
std::string DeepTree::s_chain;

}  // namespace

// Every kind sizes 65,000 levels; at 100,000 levels (100,001 folders) the
// kinds with ISO 9660 refuse with their folder limit and UDF sizes it. An
// empty folder gives the fixed part: each level adds one directory extent
// per hierarchy, and a path table record of 10 bytes to each of the four
// path tables; UDF adds a File Entry and an identifier stream.
TEST_F(DeepTree, EveryKindSizesWhatItHoldsAndRefusesTheRest)
{
    ASSERT_FALSE(s_chain.empty());
    const std::string empty = s_dir->Folder("empty");
    struct Case {
        int kind;
        size_t levels;
        bool held;
    };
    const Case cases[] = {
        {FS_JOLIET, HELD, true},     {FS_UDF_BRIDGE, HELD, true},     {FS_UDF, HELD, true},
        {FS_JOLIET, DEEPEST, false}, {FS_UDF_BRIDGE, DEEPEST, false}, {FS_UDF, DEEPEST, true},
    };
    const std::string refused = CliLine("", LoadText(IDS_SIZE_FAILED)) +
                                CliLine("", "フォルダの数が多すぎます: ISO9660のフォルダは65535個以内です。");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + ", " + std::to_string(c.levels) + " levels");
        const ProcessResult base = RunSmallStack({"--print-size", "-k", KindName(c.kind), empty});
        ASSERT_EQ(base.exitCode, 0) << Describe(base);
        const ProcessResult r = RunSmallStack({"--print-size", "-k", KindName(c.kind), Source(c.levels)});
        if (!c.held) {
            EXPECT_EQ(r.exitCode, 1) << Describe(r);
            EXPECT_EQ(r.err, refused);
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const uint64_t levels = c.levels;
        // Sectors of one path table of the chain beyond the empty root's one.
        const uint64_t tableGrowth = (10 + 10 * levels + 2047) / 2048 - 1;
        // The leaf file's data, and in UDF its File Entry; a UDF image ends
        // on a multiple of TAIL_ALIGNMENT sectors.
        if (c.kind == FS_JOLIET) {
            EXPECT_EQ(PrintedSize(r), PrintedSize(base) + 2 * levels + 4 * tableGrowth + 1);
        } else if (c.kind == FS_UDF) {
            EXPECT_EQ(PrintedSize(r) % TAIL_ALIGNMENT, 0u);
            EXPECT_GE(PrintedSize(r) + TAIL_ALIGNMENT, PrintedSize(base) + 2 * levels + 2);
            EXPECT_LE(PrintedSize(r), PrintedSize(base) + 2 * levels + 2 + TAIL_ALIGNMENT);
        } else {
            EXPECT_GT(PrintedSize(r), PrintedSize(base) + 4 * levels + 4 * tableGrowth);
        }
    }
}

// The 65,000 levels as a bridge image (ISO 9660, Joliet and UDF over one
// tree): written as planned, read back equal to the folder through every
// hierarchy, and listed down to the leaf.
TEST_F(DeepTree, ImageOfSixtyFiveThousandLevelsVerifiesAndLists)
{
    ASSERT_FALSE(s_chain.empty());
    const std::string source = Source(HELD);
    const TempFolder scratch("zorvane-deep-image");  // on disk: the image is half a gigabyte
    const std::string image = scratch / "deep.iso";
    const ProcessResult size = RunSmallStack({"--print-size", "-k", "bridge", source});
    ASSERT_EQ(size.exitCode, 0) << Describe(size);
    const ProcessResult build = RunSmallStack({"-q", "-k", "bridge", source, image});
    ASSERT_EQ(build.exitCode, 0) << Describe(build);
    EXPECT_EQ(FileSize(image), PrintedSize(size) * 2048);

    const ProcessResult verify = RunSmallStack({"--verify", image, source});
    EXPECT_EQ(verify.exitCode, 0) << Describe(verify).substr(0, 2000);

    // One line per folder and file in each of the three hierarchies, the
    // UDF leaf last (lines are counted and their ends kept, not the lines:
    // the paths come to gigabytes).
    uint64_t lines = 0;
    std::string end, lastEnd;  // the end of the line being read, of the last line
    const ProcessResult list = RunSmallStack({"--list", image}, [&](const uint8_t* data, size_t count) {
        const uint8_t* p = data;
        const uint8_t* stop = data + count;
        while (p < stop) {
            const uint8_t* newline = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(stop - p)));
            const uint8_t* to = newline ? newline : stop;
            const size_t keep = std::min<size_t>(size_t(to - p), 64);
            end.append(reinterpret_cast<const char*>(to - keep), keep);
            if (end.size() > 128)
                end.erase(0, end.size() - 64);
            if (!newline)
                break;
            ++lines;
            lastEnd.swap(end);
            end.clear();
            p = newline + 1;
        }
        return true;
    });
    EXPECT_EQ(list.exitCode, 0) << Describe(list).substr(0, 2000);
    EXPECT_EQ(lines, 3 * (HELD + 2));
    const std::string leafEnd = std::string("/") + LEAF;
    EXPECT_EQ(lastEnd.substr(lastEnd.size() - std::min(lastEnd.size(), leafEnd.size())), leafEnd);
}
