// The UDF reader on other tools' images of every media type and revision,
// and the three outcomes of --verify and --list: right, wrong (each fault
// named), or using something the reader does not read (named).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_tree.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

const std::vector<std::string> ENGLISH = {"LANG=en_US.UTF-8"};

class UdfReaderTest : public ::testing::Test {
protected:
    // An empty volume of mkudffs in a file of the given size.
    std::string Mkudffs(const std::string& name, const std::vector<std::string>& options, size_t megabytes = 4)
    {
        const std::string image = m_temp / name;
        MakeFile(image, std::string(megabytes << 20, '\0'));
        std::vector<std::string> args = {"mkudffs"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(image);
        const ProcessResult run = RunProcess(args);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        return image;
    }

    TempFolder m_temp{"zorvane-udf-reader"};
};

// Every media type and revision mkudffs offers, each with the outcome it
// must have: 0, or 3 naming what is not read. No image of mkudffs is a
// fault.
TEST_F(UdfReaderTest, MkudffsImagesOfEveryMediaTypeEndInTheirOutcome)
{
    if (!ReaderAvailable("mkudffs"))
        return;
    struct Case {
        const char* media;
        std::vector<const char*> revisions;
        std::vector<std::string> extra;
        int status;
        const char* line;  // in the output of --verify (status 3)
    };
    const std::vector<Case> cases = {
        {"hd", {"1.02", "1.50", "2.00", "2.01"}, {}, 0, ""},
        {"dvd", {"1.02", "2.01"}, {}, 0, ""},
        {"dvdram", {"1.02", "2.01"}, {}, 0, ""},
        {"cd", {"1.02", "2.01"}, {}, 0, ""},
        // Sparable partitions (sparing tables).
        {"dvdrw", {"1.50", "2.01"}, {}, 0, ""},
        {"cdrw", {"1.50", "2.01"}, {}, 0, ""},
        // Virtual partitions (the VAT at the last sector recorded), in
        // its form of 1.50 and of 2.00 on.
        {"cdr", {"1.50", "2.01", "2.60"}, {}, 0, ""},
        {"cdr", {"2.01"}, {"--closed", "--blocksize=2048"}, 0, ""},
        {"dvdr", {"2.01", "2.50"}, {}, 0, ""},
        // mkudffs makes BD-R volumes as write-once ones, with a VAT.
        {"bdr", {"2.50", "2.60"}, {}, 0, ""},
        {"hd", {"2.01"}, {"--blocksize=512"}, 3, "UDF: not read: sectors of 512 bytes (the anchor lies at byte 131072"},
    };
    for (const Case& c : cases) {
        for (const char* revision : c.revisions) {
            const std::string name = std::string(c.media) + "-" + revision + (c.extra.empty() ? "" : "-x") + ".udf";
            SCOPED_TRACE(name);
            std::vector<std::string> options = {std::string("--media-type=") + c.media,
                                                std::string("--udfrev=") + revision};
            options.insert(options.end(), c.extra.begin(), c.extra.end());
            if (c.extra.empty())
                options.push_back("--blocksize=2048");
            const std::string image = Mkudffs(name, options);
            const ProcessResult verify = RunZorvane({"--verify", image}, ENGLISH);
            EXPECT_EQ(verify.exitCode, c.status) << verify.out << verify.err;
            if (c.status == 3) {
                EXPECT_NE(verify.out.find(c.line), std::string::npos) << verify.out;
                EXPECT_NE(verify.out.find("The image uses 1 things that this program does not read"),
                          std::string::npos)
                    << verify.out;
            } else {
                EXPECT_EQ(verify.out, "No fault was found in the image.\n");
            }
            const ProcessResult list = RunZorvane({"--list", image}, ENGLISH);
            EXPECT_EQ(list.exitCode, c.status) << list.err;
        }
    }
}

// A fault comes before what is not read: status 1, both named.
TEST_F(UdfReaderTest, AFaultOutweighsWhatIsNotRead)
{
    if (!ReaderAvailable("mkudffs"))
        return;
    const std::string image = Mkudffs("hd512.udf", {"--media-type=hd", "--blocksize=512"});
    // A leftover byte: the image is no whole number of sectors.
    MakeFile(image + ".cut", ReadWholeFile(image) + "x");
    const ProcessResult verify = RunZorvane({"--verify", image + ".cut"}, ENGLISH);
    EXPECT_EQ(verify.exitCode, 1) << verify.out;
    EXPECT_NE(verify.out.find("not read: sectors of 512 bytes"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("1 faults or differences were found"), std::string::npos) << verify.out;
    // In Japanese too.
    const ProcessResult japanese = RunZorvane({"--verify", image}, {"LANG=ja_JP.UTF-8"});
    EXPECT_EQ(japanese.exitCode, 3);
    EXPECT_NE(japanese.out.find("このプログラムが読み取らない 1 件の機能"), std::string::npos) << japanese.out;
}

}  // namespace
