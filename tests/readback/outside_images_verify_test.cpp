// Images made by other programs, each verified against the folder it was
// made of: the outcome is 0 (the image holds the folder), 1 with a true
// fault or difference named, or 3 with what is not read named. A row whose
// outcome is not yet right holds the output of today's reader (its
// `expected` cell), so that the row changes when the reader does. {TIME}
// in a cell stands for a recorded date and time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture_tree.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

constexpr const char* MATCHES = "The image matches the folder.\n";
constexpr const char* TREE_COUNT = "4 files, 70,008 bytes compared.\n";
constexpr const char* EMPTY_COUNT = "0 files, 0 bytes compared.\n";

// The source of every image but mkudffs's (which makes empty volumes).
void MakeTree(const TempFolder& tmp)
{
    const int64_t t = 1700000000;
    tmp.File("src/a.txt", "hello\n", t);
    tmp.PatternFile("src/sub/b.bin", 70000, 5);
    tmp.File("src/sub/deeper/Long Name File.text", "x\n", t);
    tmp.File("src/empty", "", t);
    tmp.Folder("empty");
    // Every entry of the tree dated in the past (folders last), so that a
    // tool that records the time of the build always differs from it.
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    for (const char* path : {"src/sub/b.bin", "src/sub/deeper", "src/sub", "src"})
        EXPECT_EQ(utimensat(AT_FDCWD, (tmp / path).c_str(), times, 0), 0) << path;
}

// pycdlib: the tree, as ISO 9660 with Joliet, with Rock Ridge, or with UDF.
const char PYCDLIB[] = R"(
import os, sys, pycdlib
kind, src, out = sys.argv[1:]
iso = pycdlib.PyCdlib()
iso.new(**{'joliet': {'joliet': 3}, 'rr': {'rock_ridge': '1.09'}, 'udf': {'udf': '2.60'}}[kind])
def names(path, iso_path):
    return dict(joliet_path=path if kind == 'joliet' else None,
                rr_name=os.path.basename(path) if kind == 'rr' else None,
                udf_path=path if kind == 'udf' else None)
for d, iso_d in (('/sub', '/SUB'), ('/sub/deeper', '/SUB/DEEPER')):
    iso.add_directory(iso_d, **names(d, iso_d))
for f, iso_f in (('/a.txt', '/A.TXT;1'), ('/sub/b.bin', '/SUB/B.BIN;1'),
                 ('/sub/deeper/Long Name File.text', '/SUB/DEEPER/LONGNAME.TEX;1'), ('/empty', '/EMPTY.;1')):
    iso.add_file(src + f, iso_f, **names(f, iso_f))
iso.write(out)
iso.close()
)";

struct Case {
    std::string name;
    std::vector<std::string> make;  // {IMAGE} and {SRC} stand for the image and the tree
    bool empty;                     // verified against an empty folder
    int exitCode;                   // -1: the image cannot be made (the tool refuses)
    std::string expected;           // the whole standard output
};

std::vector<Case> Cases()
{
    const std::string tree = std::string(TREE_COUNT) + MATCHES;
    std::vector<Case> cases = {
        {"genisoimage -J", {"genisoimage", "-quiet", "-J", "-o", "{IMAGE}", "{SRC}"}, false, 0, tree},
        {"genisoimage -J -udf", {"genisoimage", "-quiet", "-J", "-udf", "-o", "{IMAGE}", "{SRC}"}, false, 0, tree},
        {"genisoimage -R", {"genisoimage", "-quiet", "-R", "-o", "{IMAGE}", "{SRC}"}, false, 0, tree},
        {"xorriso -joliet on",
         {"xorriso", "-report_about", "SORRY", "-outdev", "{IMAGE}", "-joliet", "on", "-map", "{SRC}", "/", "-commit"},
         false, 0, tree},
        {"xorriso -rockridge on",
         {"xorriso", "-report_about", "SORRY", "-outdev", "{IMAGE}", "-rockridge", "on", "-map", "{SRC}", "/",
          "-commit"},
         false, 0, tree},
        {"xorriso -md5 on",
         {"xorriso", "-report_about", "SORRY", "-outdev", "{IMAGE}", "-md5", "on", "-joliet", "on", "-map", "{SRC}",
          "/", "-commit"},
         false, 0, "Rock Ridge: System Use entries \"AL\" are not read\n" + tree},
        // pycdlib records the time of the build, not the source's ({DATES}:
        // those lines, true differences, whichever hierarchies name them),
        // and no modes.
        {"pycdlib Joliet", {"/usr/bin/python3", "-c", PYCDLIB, "joliet", "{SRC}", "{IMAGE}"}, false, 1,
         std::string("{DATES}") + TREE_COUNT + "{N} faults or differences were found in the image.\n"},
        {"pycdlib Rock Ridge", {"/usr/bin/python3", "-c", PYCDLIB, "rr", "{SRC}", "{IMAGE}"}, false, 1,
         "{DATES}Rock Ridge: every entry has owner 0 and no write bits, as -r records them: modes and owners are not "
         "compared with the source\n" +
             std::string(TREE_COUNT) + "{N} faults or differences were found in the image.\n"},
        // Besides: the descriptor CRC length of its integrity descriptor is
        // wrong (OSTA UDF 2.2.1.2: the descriptor's size less the tag's), and
        // the parent identifier of /sub/deeper names the root: true faults.
        // (Its File Entries record the build's time 8 days early; 7-Zip
        // shows the same date.)
        {"pycdlib UDF", {"/usr/bin/python3", "-c", PYCDLIB, "udf", "{SRC}", "{IMAGE}"}, false, 1,
         "{DATES}UDF: integrity sequence, sector {N}: logical volume integrity descriptor: descriptor CRC length 496 "
         "runs past the descriptor (134 bytes with its tag)\n"
         "UDF: /sub/deeper (identifier at byte 0 of its stream): the parent's identifier names block 2, not the parent "
         "folder's File Entry\n"
         "UDF: /: file link count 2, but 3 identifiers name its File Entry (4/14.9.6)\n"
         "UDF: /sub: file link count 2, but 1 identifiers name its File Entry (4/14.9.6)\n" +
             std::string(TREE_COUNT) + "{N} faults or differences were found in the image.\n"},
    };
    // mkudffs: every revision and media type, of an empty volume.
    const std::string matchesEmpty = std::string(EMPTY_COUNT) + MATCHES;
    const std::string sectors512 =
        "UDF: not read: sectors of 512 bytes (the anchor lies at byte 131072; only 2048-byte sectors are read)\n" +
        std::string(EMPTY_COUNT) +
        "The image uses 1 thing that this program does not read (named above): nothing is said about it. No fault "
        "was found in what was read.\n";
    // Outcome per media type (hd dvd dvdram dvdrw dvdr worm mo cdrw cdr cd bdr) and revision.
    const char* media[] = {"hd", "dvd", "dvdram", "dvdrw", "dvdr", "worm", "mo", "cdrw", "cdr", "cd", "bdr"};
    const struct {
        const char* revision;
        // A letter per media type: m matches (the Non-Allocatable Space of
        // UDF 1.50, OSTA UDF 2.3.13, is the volume's file, not the tree's),
        // 5 512-byte sectors not read, x mkudffs refuses the pair.
        const char* outcomes;
    } revisions[] = {
        {"1.02", "5mmxxxxxxmx"}, {"1.50", "5mmmmxxmmmx"}, {"2.00", "5mmmmxxmmmx"},
        {"2.01", "5mmmmxxmmmx"}, {"2.50", "xxxxmxxxmxm"},
    };
    for (const auto& r : revisions)
        for (size_t m = 0; m < sizeof media / sizeof media[0]; ++m) {
            const char o = r.outcomes[m];
            cases.push_back({std::string("mkudffs ") + r.revision + " " + media[m],
                             {"mkudffs", "--media-type=" + std::string(media[m]), "--udfrev=" + std::string(r.revision),
                              "{IMAGE}"},
                             true, o == 'm' ? 0 : o == '5' ? 3 : -1, o == 'm' ? matchesEmpty : sectors512});
        }
    return cases;
}

std::string Substitute(std::vector<std::string> argv, const std::string& image, const std::string& src, size_t i)
{
    return i < argv.size() ? (argv[i] == "{IMAGE}" ? image : argv[i] == "{SRC}" ? src : argv[i]) : std::string();
}

// The expected cell as a pattern: the text itself, {TIME} a date and time,
// {N} a number, {DATES} (at the start) the lines of recorded times that
// differ from the source's.
bool OutputIs(std::string expected, std::string out)
{
    // {DATES}: the lines of recorded times that differ from the source's
    // are left out of the output.
    if (const size_t at = expected.find("{DATES}"); at != std::string::npos) {
        expected.erase(at, 7);
        const std::regex dated("^[^\n]*: [a-z ]+ at [^\n]* in the image, [^\n]* in the source\n");
        std::string kept;
        for (size_t from = 0; from < out.size();) {
            const size_t end = out.find('\n', from);
            const std::string line = out.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
            if (!std::regex_match(line, dated))
                kept += line;
            from = end == std::string::npos ? out.size() : end + 1;
        }
        out = kept;
    }
    std::string pattern;
    for (size_t i = 0; i < expected.size();) {
        if (expected.compare(i, 6, "{TIME}") == 0) {
            pattern += "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC";
            i += 6;
        } else if (expected.compare(i, 3, "{N}") == 0) {
            pattern += "[0-9]+";
            i += 3;
        } else {
            if (std::string("\\^$.|?*+()[]{}").find(expected[i]) != std::string::npos)
                pattern += '\\';
            pattern += expected[i++];
        }
    }
    return std::regex_match(out, std::regex(pattern));
}

}  // namespace

TEST(OutsideImagesVerify, EveryImageEndsInATrueOutcome)
{
    TempFolder tmp("corpus");
    MakeTree(tmp);
    std::vector<std::string> table;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string tool = c.make[0] == "/usr/bin/python3" ? "pycdlib" : c.make[0];
        if (!ReaderAvailable(tool))
            continue;
        const std::string image = tmp / "image";
        RemoveTree(image);
        if (tool == "mkudffs") {
            // An image file of 20 MiB for it to format.
            FILE* f = std::fopen(image.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(ftruncate(fileno(f), 20 << 20), 0);
            std::fclose(f);
        }
        std::vector<std::string> argv;
        for (size_t i = 0; i < c.make.size(); ++i)
            argv.push_back(Substitute(c.make, image, tmp / "src", i));
        const ProcessResult made = RunProcess(argv);
        if (c.exitCode < 0) {
            EXPECT_NE(made.exitCode, 0) << "now made: give it a row";
            continue;
        }
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        const ProcessResult v =
            RunZorvane({"--verify", image, c.empty ? tmp / "empty" : tmp / "src"}, {"LC_ALL=C", "TZ=UTC"});
        EXPECT_EQ(v.exitCode, c.exitCode) << v.out << v.err;
        EXPECT_TRUE(OutputIs(c.expected, v.out)) << "expected:\n" << c.expected << "got:\n" << v.out << v.err;
        table.push_back(c.name + ": " + std::to_string(v.exitCode));
    }
    std::string summary;
    for (const std::string& row : table)
        summary += row + "\n";
    RecordProperty("outcomes", summary);
}

// xorriso with a file of more than 4 GiB (sparse in the source, ISO 9660
// multi-extent in the image): about a minute and 4 GiB of disk, so run only
// when ZORVANE_CORPUS_LARGE is set.
TEST(OutsideImagesVerify, XorrisoFileOver4GiB)
{
    const char* large = std::getenv("ZORVANE_CORPUS_LARGE");
    if (large == nullptr || *large == '\0')
        GTEST_SKIP() << "set ZORVANE_CORPUS_LARGE to run it";
    if (!ReaderAvailable("xorriso"))
        return;
    TempFolder tmp("corpus-large");
    const std::string huge = tmp / "src/huge.bin";
    tmp.File("src/note.txt", "n\n", 1700000000);
    {
        FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), (int64_t(4) << 30) + 3000), 0);
        ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
        std::fputs("tail\n", f);
        std::fclose(f);
    }
    const std::string image = tmp / "image";
    const ProcessResult made =
        RunProcess({"xorriso", "-report_about", "SORRY", "-outdev", image, "-map", tmp / "src", "/", "-commit"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ProcessResult v = RunZorvane({"--verify", image, tmp / "src"}, {"LC_ALL=C"});
    EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
    EXPECT_EQ(v.out, "2 files, 4,294,970,303 bytes compared.\n" + std::string(MATCHES));
}
