// The UDF reader on other tools' images of every media type and revision,
// and the three outcomes of --verify and --list: right, wrong (each fault
// named), or using something the reader does not read (named).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "reader/image_reader.h"
#include "udf/descriptor_tag.h"
#include "support/fixture_tree.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

constexpr size_t SECTOR_BYTES = 2048;

// The reader's problems with an image held in memory, one line each.
std::string Problems(const std::string& image)
{
    CImageReader reader(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    reader.Read();
    std::string lines;
    for (const ImageProblem& p : reader.m_problems)
        lines += ProblemLine(p) + "\n";
    return lines;
}

uint8_t* At(std::string& image, size_t offset)
{
    return reinterpret_cast<uint8_t*>(image.data()) + offset;
}

// A descriptor tag at this offset made right again over its CRC length:
// the damage is "wrong but consistent".
void Retag(std::string& image, size_t offset)
{
    uint8_t* p = At(image, offset);
    const uint16_t length = GetLE16(p + 10);
    PutLE16(p + 8, UdfCrc(p + 16, length));
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = uint8_t(sum + p[i]);
    p[4] = sum;
}

// The byte offsets of the descriptors with this tag identifier whose tag
// checksum holds: at the start of a sector, or, for file identifiers
// (which lie in streams and in File Entries), on any 4-byte boundary.
std::vector<size_t> Descriptors(const std::string& image, uint16_t id)
{
    std::vector<size_t> found;
    const size_t step = id == 257 ? 4 : SECTOR_BYTES;
    for (size_t at = 0; at + 16 <= image.size(); at += step) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(image.data()) + at;
        if (GetLE16(p) != id || (GetLE16(p + 2) != 2 && GetLE16(p + 2) != 3))
            continue;
        uint8_t sum = 0;
        for (int i = 0; i < 16; ++i)
            if (i != 4)
                sum = uint8_t(sum + p[i]);
        if (sum == p[4])
            found.push_back(at);
    }
    return found;
}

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
        // ICB strategy 4096 without indirect entries.
        {"hd", {"2.01"}, {"--strategy=4096", "--blocksize=2048"}, 0, ""},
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
                EXPECT_NE(verify.out.find("The image uses 1 thing that this program does not read"),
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

// The metadata partition of a UDF 2.50 image: a Metadata File that
// cannot be read is stood in for by its Mirror (the fault named, the tree
// read); a Mirror that differs is named; the identifiers' unique ids (2.00
// on) are checked against their entries'.
TEST_F(UdfReaderTest, TheMetadataPartitionAndItsMirror)
{
    MakePatternFile(m_temp / "src/a.txt", 100, 1);
    MakePatternFile(m_temp / "src/sub/c.bin", 5000, 3);
    const std::string source = m_temp / "src";
    const std::string built = m_temp / "bd.iso";
    ASSERT_EQ(RunZorvane({"-q", "--kind", "udf250", source, built}).exitCode, 0);
    const std::string clean = ReadWholeFile(built);
    ASSERT_EQ(Problems(clean), "");
    // The Metadata File and its Mirror: Extended File Entries of file
    // types 250 and 251.
    auto metadataFile = [](const std::string& image, uint8_t type) {
        for (size_t at : Descriptors(image, 266))
            if (uint8_t(image[at + 27]) == type)
                return at;
        return size_t(0);
    };
    const size_t main = metadataFile(clean, 250), mirror = metadataFile(clean, 251);
    ASSERT_NE(main, 0u);
    ASSERT_NE(mirror, 0u);

    std::string image = clean;
    At(image, main + 4)[0] ^= 1;  // its tag checksum
    std::string lines = Problems(image);
    EXPECT_NE(lines.find("the Metadata File (block "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Mirror"), std::string::npos) << lines;
    MakeFile(m_temp / "main.iso", image);
    const ProcessResult verify = RunZorvane({"--verify", m_temp / "main.iso", source}, ENGLISH);
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.out.find("2 files, 5,100 bytes compared."), std::string::npos) << verify.out;
    EXPECT_EQ(verify.out.find("missing"), std::string::npos) << verify.out;

    // A byte of the Mirror's data (its first extent's last byte).
    image = clean;
    const uint32_t mirrorBlock = GetLE32(At(image, mirror + 216 + 4));
    const uint32_t mirrorLength = GetLE32(At(image, mirror + 216)) & 0x3FFFFFFF;
    // The partition starts where the Mirror's entry lies, less its block.
    const size_t partitionStart = mirror / SECTOR_BYTES - GetLE32(At(image, mirror + 12));
    image[(partitionStart + mirrorBlock) * SECTOR_BYTES + mirrorLength - 1] ^= 0x55;
    lines = Problems(image);
    EXPECT_NE(lines.find("UDF: the Metadata Mirror File: differs from the Metadata File"), std::string::npos) << lines;

    // The unique id in the identifier of a.txt (in the Metadata File and
    // in its Mirror), its name in either compression.
    image = clean;
    const std::string names[] = {std::string("\x08" "a.txt"), std::string("\x10\0a\0.\0t\0x\0t", 11)};
    for (size_t fid : Descriptors(image, 257))
        if (std::any_of(std::begin(names), std::end(names), [&](const std::string& name) {
                return size_t(uint8_t(image[fid + 19])) == name.size() &&
                       image.compare(fid + 38 + GetLE16(At(image, fid + 36)), name.size(), name) == 0;
            })) {
            PutLE32(At(image, fid + 20 + 12), 999);
            Retag(image, fid);
        }
    lines = Problems(image);
    EXPECT_NE(lines.find("UDF: /a.txt: its identifier's unique id 999 is not its File Entry's"), std::string::npos)
        << lines;
}

// pycdlib's UDF and genisoimage's -udf, with files: pycdlib's integrity
// descriptor has a CRC length of a 512-byte descriptor over its 134 bytes,
// and its times are not the files'; genisoimage's are right.
TEST_F(UdfReaderTest, PycdlibAndGenisoimageUdfImagesEndInTheirOutcome)
{
    MakePatternFile(m_temp / "src/a.txt", 100, 1);
    MakePatternFile(m_temp / "src/sub/b.bin", 70000, 2);
    const std::string source = m_temp / "src";
    if (ReaderAvailable("pycdlib")) {
        const std::string image = m_temp / "pycdlib.iso";
        const std::string script = "import pycdlib, sys\n"
                                   "iso = pycdlib.PyCdlib()\n"
                                   "iso.new(udf='2.60')\n"
                                   "iso.add_file(sys.argv[1] + '/a.txt', '/A.TXT;1', udf_path='/a.txt')\n"
                                   "iso.add_directory('/SUB', udf_path='/sub')\n"
                                   "iso.add_file(sys.argv[1] + '/sub/b.bin', '/SUB/B.BIN;1', udf_path='/sub/b.bin')\n"
                                   "iso.write(sys.argv[2])\n";
        const ProcessResult made = RunProcess({SYSTEM_PYTHON, "-c", script, source, image});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const ProcessResult verify = RunZorvane({"--verify", image, source}, ENGLISH);
        EXPECT_EQ(verify.exitCode, 1);
        EXPECT_NE(verify.out.find("UDF: integrity sequence, sector 64: logical volume integrity descriptor: descriptor "
                                  "CRC length 496 runs past the descriptor (134 bytes with its tag)\n"),
                  std::string::npos)
            << verify.out;
        // Its File Entries record the time of the build (and a date 8 days
        // early, as 7-Zip shows it too), not the files'.
        EXPECT_NE(verify.out.find("UDF: /a.txt: modified at "), std::string::npos) << verify.out;
    }
    if (ReaderAvailable("genisoimage")) {
        const std::string image = m_temp / "genisoimage.iso";
        ASSERT_EQ(RunProcess({"genisoimage", "-quiet", "-udf", "-o", image, source}).exitCode, 0);
        const ProcessResult verify = RunZorvane({"--verify", image, source}, ENGLISH);
        EXPECT_EQ(verify.exitCode, 0) << verify.out;
    }
}

// Each file's modification time against the source's, to the second that
// the image records (its fractions zero), in the zone it names.
TEST_F(UdfReaderTest, ModificationTimesAreComparedWithTheSource)
{
    MakePatternFile(m_temp / "src/a.txt", 100, 1);
    MakePatternFile(m_temp / "src/b.txt", 10, 2);
    const std::string source = m_temp / "src";
    const std::string built = m_temp / "udf.iso";
    ASSERT_EQ(RunZorvane({"-q", "--kind", "udf", source, built}).exitCode, 0);
    EXPECT_EQ(RunZorvane({"--verify", built, source}).exitCode, 0);
    std::string image = ReadWholeFile(built);
    // The File Entry of a.txt: the first of a file (type 5) of 100 bytes.
    size_t at = 0;
    for (size_t fe : Descriptors(image, 261))
        if (image[fe + 27] == 5 && GetLE64(At(image, fe + 56)) == 100)
            at = fe;
    ASSERT_NE(at, 0u);
    uint8_t* stamp = At(image, at + 84);
    // One minute more in the zone, the same instant: still equal.
    const uint16_t typeZone = GetLE16(stamp);
    int zone = typeZone & 0x0FFF;
    if (zone & 0x800)
        zone -= 0x1000;
    ASSERT_NE(zone, -2047);
    std::string sameInstant = image;
    uint8_t* moved = At(sameInstant, at + 84);
    const int minute = moved[7];
    const int shift = minute == 59 ? -1 : 1;
    moved[7] = uint8_t(minute + shift);
    PutLE16(moved, uint16_t(0x1000 | ((zone + shift) & 0x0FFF)));
    Retag(sameInstant, at);
    MakeFile(m_temp / "same.iso", sameInstant);
    const ProcessResult same = RunZorvane({"--verify", m_temp / "same.iso", source}, ENGLISH);
    EXPECT_EQ(same.exitCode, 0) << same.out;
    // Two seconds off (more than any cutting or rounding): a difference,
    // named.
    stamp[8] = uint8_t(stamp[8] >= 2 ? stamp[8] - 2 : stamp[8] + 2);
    Retag(image, at);
    MakeFile(m_temp / "later.iso", image);
    const ProcessResult later = RunZorvane({"--verify", m_temp / "later.iso", source}, ENGLISH);
    EXPECT_EQ(later.exitCode, 1) << later.out;
    EXPECT_NE(later.out.find("UDF: /a.txt: modified at "), std::string::npos) << later.out;
    EXPECT_EQ(later.out.find("/b.txt"), std::string::npos) << later.out;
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
    EXPECT_NE(verify.out.find("1 fault or difference was found"), std::string::npos) << verify.out;
    // In Japanese too.
    const ProcessResult japanese = RunZorvane({"--verify", image}, {"LANG=ja_JP.UTF-8"});
    EXPECT_EQ(japanese.exitCode, 3);
    EXPECT_NE(japanese.out.find("このプログラムが読み取らない 1 件の機能"), std::string::npos) << japanese.out;
}

// One field at a time, made wrong and the tag recomputed, on a small image
// of each UDF kind: each is named.
TEST_F(UdfReaderTest, EachFieldMadeWrongButConsistentIsNamed)
{
    MakePatternFile(m_temp / "src/a.txt", 100, 1);
    MakePatternFile(m_temp / "src/b.txt", 3000, 2);
    MakePatternFile(m_temp / "src/sub/c.txt", 10, 3);
    const std::string built = m_temp / "udf.iso";
    ASSERT_EQ(RunZorvane({"-q", "--kind", "udf", m_temp / "src", built}).exitCode, 0);
    const std::string clean = ReadWholeFile(built);
    ASSERT_EQ(Problems(clean), "");

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* expected;
    };
    // The File Entries of the two files of the root (file type 5).
    auto fileEntry = [](std::string& image, int n) {
        int seen = 0;
        for (size_t at : Descriptors(image, 261))
            if (image[at + 27] == 5 && seen++ == n)
                return at;
        return size_t(0);
    };
    auto patch32 = [](uint16_t id, size_t field, uint32_t value, int which = 0) {
        return [=](std::string& image) {
            const size_t at = Descriptors(image, id).at(size_t(which));
            PutLE32(At(image, at + field), value);
            Retag(image, at);
        };
    };
    const std::vector<Case> cases = {
        {"integrity: number of files", patch32(9, 80 + 8 + 32, 7), "number of files 7, the hierarchy holds 3"},
        {"integrity: number of directories", patch32(9, 80 + 8 + 36, 9), "number of directories 9, the hierarchy holds 2"},
        {"integrity: next unique id", patch32(9, 40, 1), "next unique id 1, not above the highest"},
        {"link count",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 0);
             PutLE16(At(image, at + 48), 2);
             Retag(image, at);
         },
         "file link count 2, but 1 identifiers name its File Entry"},
        {"unique id twice",
         [&](std::string& image) {
             const size_t a = fileEntry(image, 0), b = fileEntry(image, 1);
             std::memcpy(At(image, b + 160), At(image, a + 160), 8);
             Retag(image, b);
         },
         "unique id "},
        {"permissions",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 0);
             PutLE32(At(image, at + 44), GetLE32(At(image, at + 44)) | 0x100000);
             Retag(image, at);
         },
         "set reserved bits"},
        {"descriptor version",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 1);
             PutLE16(At(image, at + 2), 3);
             Retag(image, at);
         },
         "of descriptor version 3, not 2 as NSR02 asks (1 descriptors)"},
        {"tag serial",
         [&](std::string& image) {
             const size_t at = Descriptors(image, 5).at(0);
             PutLE16(At(image, at + 6), 77);
             Retag(image, at);
         },
         "of tag serial number 77, not 0"},
        {"domain revision",
         [&](std::string& image) {
             const size_t at = Descriptors(image, 6).at(0);
             PutLE16(At(image, at + 216 + 24), 0x0250);
             Retag(image, at);
         },
         "domain revision 2.50 asks for NSR03, the recognition sequence has NSR02"},
        {"reserve partition length", patch32(5, 192, 12345, 1), "its partition descriptor differs from the main sequence's"},
        {"file set character set",
         [&](std::string& image) {
             const size_t at = Descriptors(image, 256).at(0);
             At(image, at + 240)[0] = 1;
             Retag(image, at);
         },
         "file set character set: is not CS0"},
        {"tag location", patch32(256, 12, 5), "file set descriptor: tag location 5, not 0"},
        {"parent identifier deleted",
         [&](std::string& image) {
             const size_t at = Descriptors(image, 257).at(0);
             At(image, at + 18)[0] |= 0x04;
             Retag(image, at);
         },
         ": its stream has no identifier of the parent folder"},
        {"timestamp type",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 0);
             PutLE16(At(image, at + 84), uint16_t((GetLE16(At(image, at + 84)) & 0x0FFF) | 0x2000));
             Retag(image, at);
         },
         "its modification time: type 2, not 1 (local time) (1 timestamps)"},
        {"timestamp month",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 1);
             At(image, at + 72 + 4)[0] = 13;
             Retag(image, at);
         },
         "its access time: a field out of its range"},
        {"cut by two sectors", [](std::string& image) { image.resize(image.size() - 2 * SECTOR_BYTES); },
         "an anchor volume descriptor pointer in only one of sectors 256, N - 256 and N"},
        {"recognition: TEA01 misspelt", [](std::string& image) { At(image, image.find("TEA01"))[2] ^= 1; },
         "has no TEA01 at its end"},
        {"recognition: BEA01 version", [](std::string& image) { At(image, image.find("BEA01"))[5] = 2; },
         "structure type 0 and version 2 (0 and 1)"},
        {"recognition: NSR reserved byte", [](std::string& image) { At(image, image.find("NSR02"))[100] = 1; },
         "its reserved bytes (from byte 7) are not zero"},
        {"primary volume: volume identifier past its length", patch32(1, 24 + 24, 0x41),
         "its volume identifier is a d-string with bytes after its length"},
        {"primary volume: interchange level", patch32(1, 60, 0x00020004), "interchange level 4, maximum 2"},
        {"primary volume: character set list", patch32(1, 64, 3), "its character set lists are not CS0 alone"},
        {"integrity: number of partitions", patch32(9, 72, 2), "number of partitions 2, the logical volume has 1"},
        {"integrity: free space", patch32(9, 80, 1), "free space 1 blocks, its unallocated space set holds 0"},
        {"integrity: size table", patch32(9, 84, 99), "size table 99 blocks, its partition descriptor says"},
        {"integrity: minimum read revision", patch32(9, 80 + 8 + 40, 0x01020103),
         "minimum read, minimum write and maximum write UDF revisions 1.03, 1.02 and 1.02"},
        {"integrity: its terminating descriptor",
         [](std::string& image) {
             const size_t at = Descriptors(image, 9).at(0) + SECTOR_BYTES;
             At(image, at)[100] = 1;
             Retag(image, at);
         },
         "the terminating descriptor's reserved bytes are not zero"},
        {"file set: logical volume identifier",
         [](std::string& image) {
             const size_t at = Descriptors(image, 256).at(0);
             At(image, at + 112 + 3)[0] ^= 1;
             Retag(image, at);
         },
         "its logical volume identifier is not the logical volume descriptor's"},
        {"file set: file set number", patch32(256, 40, 1), "file set number 1 and descriptor number 0"},
        {"file set: interchange level", patch32(256, 28, 0x00030002), "interchange level 2, maximum 3"},
        {"file set: reserved", patch32(256, 500, 1), "its reserved bytes (480 to 511) are not zero"},
        {"file set: next extent without length", patch32(256, 452, 5), "its next extent has no length"},
        {"file set: system stream directory in UDF 1.02", patch32(256, 464, 2048),
         "its system stream directory ICB field holds bytes"},
        {"file set: domain reserved byte", patch32(256, 416 + 28, 1),
         "its domain identifier has reserved bits or bytes that are not zero"},
        {"file set: root ICB length", patch32(256, 400, 2049),
         "root directory ICB: its ICB's extent length field is 2049, not 2048"},
        {"file set: root ICB erased", patch32(256, 410, 1), "the root directory ICB's flags mark it erased"},
        {"File Entry: logical blocks recorded",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 0);
             PutLE32(At(image, at + 64), 9);
             Retag(image, at);
         },
         "logical blocks recorded 9, its recorded extents hold 1"},
        {"File Entry: record length",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 0);
             At(image, at + 52)[0] = 1;
             Retag(image, at);
         },
         "its record format, record display attributes or record length is not 0"},
        {"File Entry: extent longer than the information length",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 0);
             uint8_t* ad = At(image, at + 176 + GetLE32(At(image, at + 168)));
             PutLE32(ad, GetLE32(ad) + 1);
             Retag(image, at);
         },
         "its allocation descriptors hold 101 bytes, its information length is 100"},
        {"File Entry: allocation descriptors of another form",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 0);
             At(image, at + 34)[0] |= 1;  // long_ad in 8 bytes
             Retag(image, at);
         },
         "its allocation descriptors take 8 bytes, not a multiple of 16"},
        {"File Entry: closing descriptor past the partition",
         [&](std::string& image) {
             const size_t at = fileEntry(image, 0);
             const uint32_t ea = GetLE32(At(image, at + 168));
             PutLE32(At(image, at + 172), 16);
             PutLE32(At(image, at + 176 + ea + 8), 0);
             PutLE32(At(image, at + 176 + ea + 12), 0x7FFFFFFF);
             PutLE16(At(image, at + 10), uint16_t(GetLE16(At(image, at + 10)) + 8));
             Retag(image, at);
         },
         "its closing allocation descriptor names block 2147483647, past the partition"},
        {"identifier: padding",
         [](std::string& image) {
             const size_t at = Descriptors(image, 257).at(0);  // the parent's: 38 bytes and 2 of padding
             At(image, at + 38)[0] = 1;
             Retag(image, at);
         },
         "the padding of a file identifier descriptor is not zero"},
        {"identifier: ICB length",
         [](std::string& image) {
             const size_t at = Descriptors(image, 257).at(1);
             PutLE32(At(image, at + 20), 2048 + 65536);
             Retag(image, at);
         },
         "its ICB's extent length field is 67584, not 2048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = clean;
        c.damage(image);
        const std::string lines = Problems(image);
        EXPECT_NE(lines.find(c.expected), std::string::npos) << lines;
    }
}

}  // namespace
