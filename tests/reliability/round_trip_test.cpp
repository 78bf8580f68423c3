// Seeded random trees (Japanese, long, dotted and case-colliding names;
// several depths; empty, small and multi-sector files) built in all three
// kinds and read back by independent readers: every regular file of the
// tree is in every hierarchy of its kind with its bytes, or the run failed
// with a message that names it. The seed is printed with every failure;
// ZORVANE_SEED=<n> replays one tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "core/message_list.h"
#include "platform/text.h"
#include "support/reliability.h"
#include "support/fixture_tree.h"
#include "support/sector_sinks.h"

using namespace testsupport;
using namespace reliability;

namespace {

constexpr int TREES = 10;

struct RandomTree {
    std::set<std::string> files;  // paths relative to the source, "/a/b.txt"
};

// Builds a random tree below `root`.
RandomTree MakeRandomTree(const std::string& root, uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    static const char* const STEMS[] = {"readme", "README", "Readme", "日本語", "データ", "写真 2004", "a",
                                        "file.with.many.dots", "long name that goes on and on for a while", "x_y-z",
                                        "ÄÖÜ äöü", "名前", ".hidden", "space at end "};
    static const char* const EXTENSIONS[] = {"", ".txt", ".TXT", ".tar.gz", ".jpeg", ".c", ".日本"};
    RandomTree tree;
    MakeFolders(root);
    std::vector<std::string> folders = {""};
    const size_t entries = 10 + pick(40);
    for (size_t i = 0; i < entries; ++i) {
        const std::string parent = folders[pick(folders.size())];
        std::string name = STEMS[pick(sizeof STEMS / sizeof STEMS[0])];
        if (pick(3) == 0)
            name += " " + std::to_string(pick(100));
        if (pick(8) == 0)
            name = std::string(40 + pick(25), "abcdefghij"[pick(10)]);  // up to 64 characters
        const bool folder = pick(4) == 0 && parent.size() < 80;
        if (!folder)
            name += EXTENSIONS[pick(sizeof EXTENSIONS / sizeof EXTENSIONS[0])];
        if (CountUtf16Units(name) > 64)
            continue;
        const std::string path = parent + "/" + name;
        if (PathExists(root + path))
            continue;
        if (folder) {
            MakeFolders(root + path);
            folders.push_back(path);
            continue;
        }
        static const uint64_t SIZES[] = {0, 1, 100, 2047, 2048, 2049, 4096, 5000, 70000, 300001};
        const uint64_t size = SIZES[pick(sizeof SIZES / sizeof SIZES[0])] + (pick(2) ? 0 : pick(3000));
        MakePatternFile(root + path, size, uint32_t(random()));
        SetFileTime(root + path, int64_t(random() % 2000000000u));
        tree.files.insert(path);
    }
    return tree;
}

uint32_t FirstSeed()
{
    if (const char* fixed = std::getenv("ZORVANE_SEED"))
        return uint32_t(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

}  // namespace

TEST(RoundTrip, RandomTreesInEveryKindReadBackByIndependentReaders)
{
    QuietMessages quiet;
    ApplyFixedSettings();
    const bool fixed = std::getenv("ZORVANE_SEED") != nullptr;
    const uint32_t first = FirstSeed();
    for (int t = 0; t < (fixed ? 1 : TREES); ++t) {
        const uint32_t seed = first + uint32_t(t);
        const std::string replay = "seed " + std::to_string(seed) + " (replay with ZORVANE_SEED=" +
                                   std::to_string(seed) + ")";
        SCOPED_TRACE(replay);
        TempFolder dir("zorvane-roundtrip");
        const std::string src = dir / "src";
        const RandomTree tree = MakeRandomTree(src, seed);
        for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
            SCOPED_TRACE(KindName(kind));
            const std::string image = dir / "image.iso";
            CImageBuilder plan;
            ASSERT_TRUE(plan.Plan(src, kind)) << replay;
            // The plan holds exactly the regular files of the tree.
            std::set<std::string> planned;
            for (const CFileEntry* f : plan.m_files)
                planned.insert(f->GetPath().substr(src.size()));
            EXPECT_EQ(planned, tree.files) << replay;

            const std::string problems = BuildAndReadBack(src, kind, image, dir.Path(), true);
            if (problems.rfind("refused: ", 0) == 0) {
                // A refusal must name a file or folder of the tree.
                bool named = false;
                for (const CFileEntry* e : plan.m_files)
                    named = named || problems.find(e->m_strName) != std::string::npos;
                for (const CFileEntry* e : plan.m_dirs)
                    named = named || (e != plan.m_dirs[0] && problems.find(e->m_strName) != std::string::npos);
                EXPECT_TRUE(named) << replay << "\n" << problems;
                continue;
            }
            EXPECT_EQ(problems, "") << replay;
        }
    }
}
