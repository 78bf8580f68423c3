// The reader on small images whose structures multiply its work: memory and
// time stay a small multiple of the bytes the image records, and what was
// cut short is said.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/mapped_file.h"
#include "platform/string_table.h"
#include "reader/image_listing.h"
#include "reader/image_reader.h"
#include "support/fixture_tree.h"
#include "support/hostile_images.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

constexpr uint64_t MIB = 1 << 20;

// This process's data segment in bytes (VmData of /proc/self/status).
uint64_t DataBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmData:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

struct Reading {
    std::string problems;  // every line
    size_t nProblems = 0;
    size_t nListed = 0;
    size_t nNodes = 0;
    size_t nSharedLists = 0;  // distinct extent lists of the files
};

// Reads and lists the image in a child whose data segment may grow by no
// more than `allowance` (the image is mapped from its file, which the
// limit does not count): a reader that holds more dies there, and one that
// works without end is stopped by the time limit.
std::string ReadBounded(const std::string& image, uint64_t allowance, Reading* out)
{
    const ChildResult child = RunInChild(
        [&]() -> std::string {
            if (!SANITIZED_BUILD) {
                const rlimit limit{rlim_t(DataBytes() + allowance), rlim_t(DataBytes() + allowance)};
                if (setrlimit(RLIMIT_DATA, &limit) != 0)
                    return "setrlimit failed";
            }
            CMappedFile file;
            int err = 0;
            if (!file.Open(image, &err))
                return "cannot map " + image;
            CImageReader reader(file.Data(), file.Size());
            reader.Read();
            size_t listed = 0;
            ListImage(reader, true, [&listed](const CString&) { ++listed; });
            Reading r;
            r.nProblems = reader.m_problems.size();
            for (const ImageProblem& p : reader.m_problems)
                r.problems += ProblemLine(p) + "\n";
            r.nListed = listed;
            std::vector<const void*> lists;
            for (const ImageHierarchy& h : reader.m_hierarchies)
                for (const ImageNode& n : h.nodes) {
                    ++r.nNodes;
                    if (!n.bDirectory && std::find(lists.begin(), lists.end(), n.extents.Identity()) == lists.end())
                        lists.push_back(n.extents.Identity());
                }
            r.nSharedLists = lists.size();
            // The child reports through its text: counts first, then the lines.
            return "OK " + std::to_string(r.nProblems) + " " + std::to_string(r.nListed) + " " +
                   std::to_string(r.nNodes) + " " + std::to_string(r.nSharedLists) + "\n" + r.problems;
        },
        60);
    if (!child.exited || child.exitCode != 0 || child.report.rfind("OK ", 0) != 0)
        return "the reading did not end well: " + DescribeChild(child) + " " + child.report.substr(0, 300);
    std::sscanf(child.report.c_str(), "OK %zu %zu %zu %zu", &out->nProblems, &out->nListed, &out->nNodes,
                &out->nSharedLists);
    out->problems = child.report.substr(child.report.find('\n') + 1);
    return "";
}

// The peak resident memory of the program's own --list and --verify of the
// image, in bytes above the image's size (which the page cache holds), the
// larger of the two; "" or what went wrong.
std::string PeakAboveImage(const std::string& image, uint64_t imageBytes, uint64_t* above)
{
    *above = 0;
    for (const char* command : {"--list", "--verify"}) {
        // A child of its own, so that its children's peak is this run's.
        const ChildResult child = RunInChild(
            [&]() -> std::string {
                const ProcessResult run = RunZorvane({command, image});
                if (!run.started || run.signal != 0)
                    return "the run did not end well";
                rusage usage{};
                getrusage(RUSAGE_CHILDREN, &usage);
                return "OK " + std::to_string(uint64_t(usage.ru_maxrss) * 1024);
            },
            60);
        if (!child.exited || child.report.rfind("OK ", 0) != 0)
            return std::string(command) + ": " + DescribeChild(child) + " " + child.report;
        const uint64_t peak = std::stoull(child.report.substr(3));
        *above = std::max(*above, peak > imageBytes ? peak - imageBytes : 0);
    }
    return "";
}

class ReaderBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { SetTextLanguage(TEXT_ENGLISH); }  // the lines below are matched in English
    void TearDown() override { SetTextLanguage(TEXT_JAPANESE); }
    std::string Write(const std::string& name, const hostile::Bytes& bytes, uint64_t length = 0)
    {
        const std::string path = m_temp / name;
        EXPECT_TRUE(hostile::WriteImage(path, bytes, length)) << path;
        return path;
    }

    TempFolder m_temp{"zorvane-reader-bounds"};
};

// 87,000 identifiers name one File Entry of 230 scattered extents: one list
// of extents, held once, and every name listed.
TEST_F(ReaderBoundsTest, IdentifiersSharingOneFileEntryHoldItsExtentsOnce)
{
    const hostile::Bytes bytes = hostile::UdfSharedFileEntry(87000, 230);
    const std::string image = Write("shared.udf", bytes);
    Reading r;
    ASSERT_EQ(ReadBounded(image, 4 * bytes.size() + 32 * MIB, &r), "");
    // A bare volume: the fields it leaves out are named, nothing of its
    // extents or identifiers.
    std::istringstream lines(r.problems);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.find("character set") != std::string::npos || line.find("domain identifier") != std::string::npos ||
                    line.find("anchor") != std::string::npos || line.find("link count") != std::string::npos ||
                    line.find("unique id") != std::string::npos || line.find("number of") != std::string::npos ||
                    line.find("size table") != std::string::npos || line.find("UDF revisions") != std::string::npos ||
                    line.find("interchange level") != std::string::npos ||
                    line.find("logical blocks recorded") != std::string::npos)
            << line;
    EXPECT_EQ(r.nNodes, 87001u);
    EXPECT_EQ(r.nListed, 87001u);
    EXPECT_EQ(r.nSharedLists, 1u);
}

// A root folder of 1 GiB and of 10 GiB that is not recorded, in sparse
// images of that size: the stream is not copied, and its first identifier
// (zeros) ends it.
TEST_F(ReaderBoundsTest, AnUnrecordedFolderStreamIsNotCopied)
{
    for (uint64_t gib : {1u, 10u}) {
        SCOPED_TRACE(gib);
        const uint64_t length = gib << 30;
        const std::string image = Write("sparse.udf", hostile::UdfUnrecordedRoot(length, length), length);
        Reading r;
        ASSERT_EQ(ReadBounded(image, 32 * MIB, &r), "");
        EXPECT_NE(r.problems.find("UDF: / (identifier at byte 0 of its stream): expected a file identifier "
                                  "descriptor, found tag identifier 0"),
                  std::string::npos)
            << r.problems;
        EXPECT_EQ(r.nNodes, 1u);
    }
}

// Four folders whose directory extents begin one sector apart in one run of
// records of 21 MB: the run is read once, as the first folder that names
// it, and the others are said to overlap it.
TEST_F(ReaderBoundsTest, FoldersOverOneRunOfRecordsAreReadOnce)
{
    const uint32_t sectors = 10250;
    const hostile::Bytes bytes = hostile::IsoFoldersOverOneRun(sectors, 4);
    const std::string image = Write("run.iso", bytes);
    Reading r;
    ASSERT_EQ(ReadBounded(image, 5 * bytes.size() + 32 * MIB, &r), "");
    for (int k = 1; k <= 3; ++k) {
        const std::string line = "ISO 9660: /D" + std::to_string(k) + ": its directory extent (sector " +
                                 std::to_string(20 + k) + ", " + std::to_string((sectors - k) * 2048) +
                                 " bytes) overlaps a folder read before; it is not read\n";
        EXPECT_NE(r.problems.find(line), std::string::npos) << r.problems;
    }
    // The root, its three folders and 60 records a sector, less the first
    // sector's five.
    const size_t nodes = 1 + 3 + 60 * size_t(sectors) - 5;
    EXPECT_EQ(r.nNodes, nodes);
    EXPECT_EQ(r.nListed, nodes);
    // The program itself, over the image in the page cache: under 64 MiB
    // more (600,000 nodes, their names and the root's list of children).
    if (!SANITIZED_BUILD) {
        uint64_t above = 0;
        ASSERT_EQ(PeakAboveImage(image, bytes.size(), &above), "");
        EXPECT_LT(above, 64 * MIB);
    }
}

// Compared with a folder, a run of 1,198 records of one name gives the
// first 200 of its second and later entries a line each and counts the rest.
TEST_F(ReaderBoundsTest, NamesHeldTwiceAreNamedUpToTheCapAndCounted)
{
    const std::string image = Write("names.iso", hostile::IsoFoldersOverOneRun(20, 1));
    const std::string empty = m_temp.Folder("empty");
    const ProcessResult run = RunZorvane({"--verify", image, empty}, {"LC_ALL=C"});
    EXPECT_EQ(run.exitCode, 1);
    size_t named = 0;
    for (size_t at = 0; (at = run.out.find(": two entries of this name in one folder\n", at)) != std::string::npos; ++at)
        ++named;
    EXPECT_EQ(named, CImageReader::MAX_PROBLEMS);
    const size_t records = 60 * 20 - 2;  // less the first sector's "." and ".."
    EXPECT_NE(run.out.find("ISO 9660: " + std::to_string(records - 1 - CImageReader::MAX_PROBLEMS) +
                           " more entries whose name another entry of their folder has, not shown\n"),
              std::string::npos)
        << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
}

// A million path-table records that all name a folder 1,000 levels deep:
// the lines stop at their cap, and no path is put into words for the lines
// not shown (before, two a record: two minutes of work).
TEST_F(ReaderBoundsTest, PathTableRecordsOfOneDeepFolderAreCheckedInLinearTime)
{
    const hostile::Bytes bytes = hostile::IsoDeepPathTable(1000, 1000000);
    const std::string image = Write("deep.iso", bytes);
    Reading r;
    ASSERT_EQ(ReadBounded(image, 32 * MIB, &r), "");
    EXPECT_EQ(r.nProblems, CImageReader::MAX_PROBLEMS + 1);
    EXPECT_NE(r.problems.find("ISO 9660: type L path table (sector 18), record 3: a second record of /D/D/D"),
              std::string::npos)
        << r.problems.substr(0, 2000);
    EXPECT_NE(r.problems.find(" more problems not shown\n"), std::string::npos);
    EXPECT_EQ(r.nNodes, 1001u);
}

}  // namespace
