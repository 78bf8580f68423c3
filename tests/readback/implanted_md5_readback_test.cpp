// --implant-md5 read back by Debian's checkisomd5, and compared with what
// implantisomd5 writes into the same image; --verify's check of it; the
// outputs that cannot take it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "writer/image_builder.h"
#include "iso9660/volume_descriptor_fields.h"
#include "support/fixture_tree.h"
#include "support/oracles.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;
using namespace readers;

namespace {

constexpr size_t FIELD = 16 * SECTOR_SIZE + VD_APPLICATION_USE;  // of the PVD
constexpr size_t FIELD_SIZE = VD_APPLICATION_USE_SIZE;

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

}  // namespace

// A tree of about 1 MB (fragments of two reads each, where implantisomd5
// and checkisomd5 agree) and one of a few sectors (reads that reach two
// fragments at once), in both kinds that hold a primary volume descriptor.
TEST(ImplantedMd5Readback, Checkisomd5AcceptsItAndItIsWhatImplantisomd5Writes)
{
    const bool implant = ReaderAvailable("implantisomd5");
    TempFolder tmp("md5");
    tmp.PatternFile("large/data.bin", 1200000, 3);
    tmp.File("large/notes/a.txt", "a");
    tmp.File("small/a.txt", "small");
    const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1700000000", "TZ=UTC", "LC_ALL=C"};
    for (const char* kind : {"joliet", "bridge"}) {
        for (const char* tree : {"large", "small"}) {
            SCOPED_TRACE(std::string(kind) + " " + tree);
            const std::string plain = tmp / (std::string(kind) + tree + ".iso");
            const std::string summed = tmp / (std::string(kind) + tree + "-md5.iso");
            ASSERT_EQ(RunZorvane({"-q", "-k", kind, tmp / tree, plain}, env).exitCode, 0);
            const ProcessResult built = RunZorvane({"-q", "-k", kind, "--implant-md5", tmp / tree, summed}, env);
            ASSERT_EQ(built.exitCode, 0) << built.err;
            const std::string a = ReadWholeFile(plain);
            const std::string b = ReadWholeFile(summed);
            // Only the field differs; the image without the option keeps
            // zeros there.
            ASSERT_EQ(a.size(), b.size());
            EXPECT_EQ(a.substr(0, FIELD), b.substr(0, FIELD));
            EXPECT_EQ(a.substr(FIELD + FIELD_SIZE), b.substr(FIELD + FIELD_SIZE));
            EXPECT_EQ(a.substr(FIELD, FIELD_SIZE), std::string(FIELD_SIZE, '\0'));
            EXPECT_EQ(b.compare(FIELD, 13, "ISO MD5SUM = "), 0);

            ImageToRead read;
            read.image = summed;
            read.kind = std::string(kind) == "joliet" ? FS_JOLIET : FS_UDF_BRIDGE;
            EXPECT_EQ(ReadBack(read, {{"checkisomd5", View::ISO}}), "");
            if (implant && std::string(tree) == "large") {
                // implantisomd5 refuses a field that is not blank unless forced.
                const ProcessResult r = RunProcess({"implantisomd5", "--force", plain});
                ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
                EXPECT_TRUE(ReadWholeFile(plain) == b) << "implantisomd5 writes another field";
            }

            const ProcessResult v = RunZorvane({"--verify", summed, tmp / tree}, env);
            EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
            EXPECT_NE(v.out.find("The embedded MD5 checksum (as checkisomd5 reads it) was checked: it matches the image."),
                      std::string::npos)
                << v.out;

            // One changed byte among the summed sectors: both checks fail it.
            std::string damaged = b;
            damaged[damaged.size() - 16 * 2048 - 5] ^= 0x20;
            const std::string bad = tmp / "damaged.iso";
            WriteWholeFile(bad, damaged);
            const ProcessResult d = RunZorvane({"--verify", bad}, env);
            EXPECT_EQ(d.exitCode, 1) << d.out;
            EXPECT_NE(d.out.find("sector 16: the embedded MD5 checksum does not match: it records "), std::string::npos)
                << d.out;
            if (ReaderAvailable("checkisomd5")) {
                EXPECT_EQ(RunProcess({"checkisomd5", bad}).exitCode, 1);
            }
        }
    }
}

TEST(ImplantedMd5Readback, OutputsThatCannotTakeItAreRefused)
{
    TempFolder tmp("md5");
    tmp.File("src/a.txt", "a");
    const std::vector<std::string> en = {"LC_ALL=C"};
    // UDF alone has no primary volume descriptor: bad usage, in both languages.
    ProcessResult r = RunZorvane({"-k", "udf", "--implant-md5", tmp / "src", tmp / "u.iso"}, en);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("which an image of UDF alone does not have"), std::string::npos) << r.err;
    r = RunZorvane({"-k", "udf", "--implant-md5", tmp / "src", tmp / "u.iso"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("UDF だけのイメージにはこの記述子がありません"), std::string::npos) << r.err;
    EXPECT_FALSE(access((tmp / "u.iso").c_str(), F_OK) == 0);
    r = RunZorvane({"-k", "udf250", "--implant-md5", tmp / "src", tmp / "u.iso"}, en);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(access((tmp / "u.iso").c_str(), F_OK) == 0);
    // Standard output: bad usage before anything is written.
    r = RunZorvane({"--implant-md5", tmp / "src", "-"}, en);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("zorvane: -: --implant-md5 writes the checksum into sector 16"), std::string::npos) << r.err;
    // A FIFO: refused once it is seen, before it is opened.
    const std::string fifo = tmp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    r = RunZorvane({"--implant-md5", tmp / "src", fifo}, en);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("fifo: --implant-md5 writes the checksum into sector 16"), std::string::npos) << r.err;
}
