// The ISO 9660 and Joliet format checks of --verify: one small image of
// each tool, damaged one field at a time (each case a byte patch and the
// fault it must be named as), and images of genisoimage and xorriso that
// must verify without a fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "iso9660/record_fields.h"
#include "iso9660/rock_ridge_fields.h"
#include "iso9660/volume_descriptor_fields.h"
#include "support/fixture_tree.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

// Writes the bytes as they are, replacing what the path held before. It returns void because
// ASSERT_TRUE leaves a function by a plain return; a failure here marks the test failed but does
// not stop the caller, which goes on to its next statement.
void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps bytes of the image that equal a line end from being translated on
    // platforms that do so. Truncation matters because VerifyDamaged writes one path again for
    // each case.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

constexpr size_t SECTOR_BYTES = 2048;
// Byte offsets of the first three volume descriptors: 32768, 34816 and 36864. ISO 9660 puts the
// first one at sector 16; the other two hold for images with exactly one Joliet descriptor after
// the primary, so they must change if a build puts another descriptor between them.
constexpr size_t PVD = 16 * SECTOR_BYTES, SVD = 17 * SECTOR_BYTES, TERMINATOR = 18 * SECTOR_BYTES;

// Bytes written over the image from an absolute offset. Nothing is inserted or removed, so offsets
// taken from the clean image stay right when a case holds several patches.
struct Patch {
    size_t nOffset;
    std::vector<uint8_t> bytes;
};

// One damage and what --verify must make of it. The patches of a case are applied together, which
// lets a case keep the two halves of a number equal or swap two fields.
struct DamageCase {
    const char* what;
    std::vector<Patch> patches;
    // In these tables 1 goes with a fault that is named and 3 with a feature that is not read,
    // such as a volume set of 2 or a logical block size of 4096.
    int exitCode;
    // Searched for as a substring of the standard output, so it can stop before a part that
    // varies, and other lines may stand around it.
    std::string line;  // a part of the line that names the fault
};

// Holds the source folder, the lookup of records and the damage loop that the tests share.
// GoogleTest makes a new fixture object for each test, so a test may rewrite its sources without
// changing what the next one builds from.
class IsoChecksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixed time 1700000000 is 2023-11-14 22:13:20 UTC, which expected lines below quote.
        // The six files hold 5 + 5 + 6 + 6 + 0 + 4 = 26 bytes, and the byte counts expected
        // further down follow from that; a file added here changes them and the path table offsets
        // if it brings a folder.
        m_temp.File("src/a.txt", "hello", 1700000000);
        m_temp.File("src/b.txt", "world", 1700000000);
        m_temp.File("src/sub/c.txt", "deeper", 1700000000);
        m_temp.File("src/sub2/d.txt", "beside", 1700000000);
        m_temp.File("src/empty", "", 1700000000);
        m_temp.File("src/A Long Name.text", "long", 1700000000);
    }
    std::string Source() const { return m_temp / "src"; }

    // The byte offset of the record named `id` (as recorded) in the
    // directory extent of the volume descriptor at `vd`'s root.
    static size_t RecordOf(const std::string& image, size_t vd, const std::string& id)
    {
        // Unsigned bytes are needed because a record's length is one byte: read through a signed
        // char, a length of 128 or more would turn negative and the walk would go backwards.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(image.data());
        const size_t root = size_t(GetLE32(p + vd + VD_ROOT_DIRECTORY_RECORD + DR_LOCATION_OF_EXTENT)) * SECTOR_BYTES;
        // The first byte of a record is its length, so adding it leads to the next record, and a
        // length of 0 ends the walk. Just the first sector of the root is searched, so the root
        // must stay small enough for its records to fit there. The identifier's length is compared
        // before its bytes, which keeps "sub" from matching "sub2".
        for (size_t at = root; at < root + SECTOR_BYTES && p[at] != 0; at += p[at])
            if (p[at + DR_FILE_IDENTIFIER_LENGTH] == id.size() &&
                std::memcmp(p + at + DR_FILE_IDENTIFIER, id.data(), id.size()) == 0)
                return at;
        // ADD_FAILURE is used since a fatal assertion cannot stand in a function that returns a
        // value. The caller carries on with offset 0, so the messages that follow this one may be
        // mere consequences of it.
        ADD_FAILURE() << "no record " << id;
        return 0;
    }

    // Each case's patches applied to the clean image, verified against the
    // folder: its exit status and its line.
    void VerifyDamaged(const std::string& clean, const std::vector<DamageCase>& cases,
                       const std::vector<std::string>& env);

    TempFolder m_temp{"zorvane-iso-checks"};
};

// Takes an image that has already verified without a fault, and needs the source folder unchanged
// since the build; otherwise differences of the folder would mix with the fault under test. The
// checks in the loop are EXPECTs, so one wrong case does not hide the results of those after it.
void IsoChecksTest::VerifyDamaged(const std::string& clean, const std::vector<DamageCase>& cases,
                                  const std::vector<std::string>& env)
{
    const std::string damaged = m_temp / "damaged.iso";
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so that damage does not add up from one case to the next.
        std::string bytes = clean;
        // The string's index operator checks no range, so each patch must lie within the image;
        // the length of the image stays the same.
        for (const Patch& patch : c.patches)
            for (size_t i = 0; i < patch.bytes.size(); ++i)
                bytes[patch.nOffset + i] = char(patch.bytes[i]);
        WriteWholeFile(damaged, bytes);
        // The environment fixes the language of the output, and with it whether the expected lines
        // can be found at all.
        const ProcessResult run = RunZorvane({"--verify", damaged, Source()}, env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    }
}

// Turns ASCII into the big-endian 16-bit units of Joliet identifiers: "sub" becomes the six bytes
// 00 73 00 75 00 62. The result is twice as long as the input, and RecordOf compares that length
// in bytes.
std::string Joliet(const std::string& ascii)
{
    std::string units;
    // The zero byte is made by count and character because the literal "\0" would be read as an
    // empty C string and add nothing.
    for (char c : ascii)
        units += std::string(1, '\0') + c;
    return units;
}

// Each field damaged alone in an image of this program, compared with its
// folder: the fault is named (1), or what is not read is said (3).
TEST_F(IsoChecksTest, EachDamagedFieldIsNamed)
{
    const std::string image = m_temp / "clean.iso";
    ASSERT_EQ(RunZorvane({"-q", Source(), image}).exitCode, 0);
    const std::string clean = ReadWholeFile(image);
    // The undamaged image must pass first, or a fault found later could not be put down to its
    // patch.
    ASSERT_EQ(RunZorvane({"--verify", image, Source()}).exitCode, 0);
    // The identifier is the seven bytes "a.txt;1". Offset 5 is therefore the semicolon, and
    // writing 'x' there gives "a.txtx1", a name without a version.
    const size_t a = RecordOf(clean, PVD, "a.txt;1");
    const size_t b = RecordOf(clean, PVD, "b.txt;1");
    // The same name in Joliet takes 14 bytes. Offsets 0 and 1 are the high and low byte of its
    // first letter, so 0xD8 at 0 makes U+D861, a high surrogate followed by a full stop. Offset 13
    // is the low byte of the version digit, and 14 is the padding byte that brings the record to
    // an even length.
    const size_t ja = RecordOf(clean, SVD, Joliet("a.txt;1"));
    const size_t empty = RecordOf(clean, PVD, "empty;1");
    // The build's 8.3 form of "A Long Name.text". In it offset 7 is the digit after the tilde and
    // offset 9 the first letter of the extension, which the last cases on this name change.
    const size_t longName = RecordOf(clean, PVD, "ALONGN~1.TEX;1");
    // The Joliet record of the folder, so subExtent below is the folder's extent in the Joliet
    // hierarchy and damage there is expected under "Joliet: /sub".
    const size_t sub = RecordOf(clean, SVD, Joliet("sub"));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(clean.data());
    const uint32_t sectors = GetLE32(p + PVD + VD_VOLUME_SPACE_SIZE);
    // A path table record takes 8 bytes and the identifier, padded to an even length: 10 for the
    // root, 12 for "sub" and 12 for "sub2", so 34 in all. The size case writes 35 and expects both
    // numbers in the line.
    const uint32_t tableSize = GetLE32(p + PVD + VD_PATH_TABLE_SIZE);
    const size_t rootExtent = size_t(GetLE32(p + PVD + VD_ROOT_DIRECTORY_RECORD + DR_LOCATION_OF_EXTENT)) * SECTOR_BYTES;
    const size_t subExtent = size_t(GetLE32(p + sub + DR_LOCATION_OF_EXTENT)) * SECTOR_BYTES;
    // The type L path table: the root's record (10 bytes), "sub" (12), "sub2".
    const size_t pathL = size_t(GetLE32(p + PVD + VD_TYPE_L_PATH_TABLE)) * SECTOR_BYTES;
    // Record 2 starts at 10 and record 3 at 10 + 12 = 22. The order case swaps these two locations
    // and leaves the identifiers where they are.
    const uint32_t subAt = GetLE32(p + pathL + 10 + PT_LOCATION_OF_EXTENT);
    const uint32_t sub2At = GetLE32(p + pathL + 22 + PT_LOCATION_OF_EXTENT);
    // For the type L path table, whose numbers are held in little-endian order alone.
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // The form of most 32-bit numbers in ISO 9660: little-endian, then big-endian. Writing both
    // halves keeps a case from stopping at the fault that the halves disagree. 4096 becomes 00 10
    // 00 00 00 00 10 00.
    auto both32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24),
                                    uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    // Where a new value depends on the clean one, it is derived so that it stays valid but
    // differs: a day d becomes d % 28 + 1 (14 gives 15, 28 gives 1), a minute wraps at 60, and a
    // year digit is flipped by 1 and stays a digit. The month case replaces the tens digit, so the
    // month reads 9x; its line ends at "month 9" because the units digit depends on the date of
    // the build.
    const std::vector<DamageCase> cases = {
        {"descriptor version", {{PVD + VD_VERSION, {2}}}, 1, "ISO 9660: sector 16: volume descriptor version 2"},
        {"one half of the volume set size", {{PVD + VD_VOLUME_SET_SIZE, {2}}}, 1,
         "the two halves of the Volume Set Size field disagree"},
        {"volume sequence beyond the set", {{PVD + VD_VOLUME_SEQUENCE_NUMBER, {2, 0, 0, 2}}}, 1,
         "volume 2 of a volume set of 1"},
        {"a volume set of two", {{PVD + VD_VOLUME_SET_SIZE, {2, 0, 0, 2}}}, 3, "not read: a volume set of 2 volumes"},
        {"logical block size", {{PVD + VD_LOGICAL_BLOCK_SIZE, {0, 16, 16, 0}}}, 3, "not read: logical block size 4096"},
        {"volume space size", {{PVD + VD_VOLUME_SPACE_SIZE, both32(sectors - 1)}}, 1,
         "lie beyond the volume space of " + std::to_string(sectors - 1) + " sectors"},
        {"creation date month", {{PVD + VD_CREATION_DATE + 4, {'9'}}}, 1, "Volume Creation Date: a date with month 9"},
        {"file structure version", {{SVD + VD_FILE_STRUCTURE_VERSION, {2}}}, 1, "Joliet: sector 17: file structure version 2"},
        {"terminator", {{TERMINATOR + 100, {1}}}, 1, "byte 100 of the set terminator is not zero"},
        {"Joliet escape sequence", {{SVD + VD_ESCAPE_SEQUENCES + 2, {'F'}}}, 1, "the escape sequence %/F is none of Joliet's"},
        {"Joliet volume flags", {{SVD + VD_VOLUME_FLAGS, {1}}}, 1, "the escape sequences are not registered"},
        {"extended attribute record length", {{a + DR_EXTENDED_ATTRIBUTE_LENGTH, {90}}}, 1,
         "not read: extended attribute records"},
        {"reserved file flags", {{a + DR_FILE_FLAGS, {0x20}}}, 1, "with reserved bits set"},
        {"file unit size", {{a + DR_FILE_UNIT_SIZE, {1}}}, 3, "not read: interleaved files"},
        {"record volume sequence", {{a + DR_VOLUME_SEQUENCE_NUMBER, {2, 0, 0, 2}}}, 1,
         "Volume Sequence Number 2, the volume's is 1"},
        {"recording date", {{a + DR_RECORDING_DATE + RD_MONTH, {13}}}, 1, "a recording date with month 13"},
        {"a slash in a name", {{a + DR_FILE_IDENTIFIER, {'/'}}}, 1, "a file identifier with the byte 47 at 0"},
        {"no version", {{a + DR_FILE_IDENTIFIER + 5, {'x'}}}, 1, "a file identifier without \";\" and version number"},
        {"a name held twice", {{b + DR_FILE_IDENTIFIER, {'a'}}}, 1, "ISO 9660: /a.txt: a second entry of this name"},
        {"an unpaired surrogate", {{ja + DR_FILE_IDENTIFIER, {0xD8}}}, 1, "a surrogate that has no pair"},
        {"a star in a Joliet name", {{ja + DR_FILE_IDENTIFIER + 1, {'*'}}}, 1, "the character U+002A at 0"},
        {"Joliet padding", {{ja + DR_FILE_IDENTIFIER + 14, {1}}}, 1, "the Padding Field after the identifier is not zero"},
        {"parent record's length", {{subExtent + DR_DOT_RECORD_SIZE + DR_DATA_LENGTH, both32(4096)}}, 1,
         "the parent record gives 4096 bytes, the folder has 2048"},
        {"a byte after the last record", {{rootExtent + SECTOR_BYTES - 1, {1}}}, 1,
         "byte 2047 of sector " + std::to_string(rootExtent / SECTOR_BYTES) + " after its last record is not zero"},
        {"path table extended attribute length", {{pathL + 10 + PT_EXTENDED_ATTRIBUTE_LENGTH, {1}}}, 1,
         "type L path table (sector " + std::to_string(pathL / SECTOR_BYTES) +
             "), record 2: Extended Attribute Record Length 1"},
        {"path table order", {{pathL + 10 + PT_LOCATION_OF_EXTENT, le32(sub2At)}, {pathL + 22 + PT_LOCATION_OF_EXTENT, le32(subAt)}},
         1, "record 3: out of order (ECMA-119 6.9.1"},
        {"path table size", {{PVD + VD_PATH_TABLE_SIZE, both32(tableSize + 1)}}, 1,
         "its records take " + std::to_string(tableSize) + " bytes, the Path Table Size says " +
             std::to_string(tableSize + 1)},
        {"an unused byte", {{PVD + 72, {1}}}, 1, "ISO 9660: sector 16: byte 72 of the volume descriptor is not zero"},
        {"an escape sequence in the primary", {{PVD + VD_ESCAPE_SEQUENCES, {'%'}}}, 1,
         "byte 88 of the volume descriptor is not zero"},
        {"a reserved byte of the Joliet descriptor", {{SVD + 1500, {1}}}, 1,
         "Joliet: sector 17: byte 1500 of the volume descriptor is not zero"},
        {"a volume partition descriptor", {{SVD + VD_TYPE, {3}}}, 3, "not read: a volume partition descriptor"},
        {"a reserved descriptor type", {{SVD + VD_TYPE, {7}}}, 1, "sector 17: volume descriptor type 7"},
        {"the root record's volume", {{PVD + VD_ROOT_DIRECTORY_RECORD + DR_VOLUME_SEQUENCE_NUMBER, {0, 0, 0, 0}}}, 1,
         "the root directory record: Volume Sequence Number 0, the volume's is 1"},
        {"the root record's extended attribute length",
         {{PVD + VD_ROOT_DIRECTORY_RECORD + DR_EXTENDED_ATTRIBUTE_LENGTH, {1}}}, 1,
         "ISO 9660: / (record at byte 0 of sector " + std::to_string(rootExtent / SECTOR_BYTES) +
             "): the folder's own record gives an extended attribute record of 0 sectors, the volume descriptor's "
             "root record 1"},
        {"the flags of a folder's own record", {{subExtent + DR_FILE_FLAGS, {DR_FLAG_DIRECTORY | DR_FLAG_EXISTENCE}}}, 1,
         "Joliet: /sub (record at byte 0 of sector " + std::to_string(subExtent / SECTOR_BYTES) +
             "): the folder's own record gives File Flags 3, the folder's record in its parent 2"},
        {"the date of a parent record", {{subExtent + DR_DOT_RECORD_SIZE + DR_RECORDING_DATE + RD_MINUTE,
           {uint8_t((p[subExtent + DR_DOT_RECORD_SIZE + DR_RECORDING_DATE + RD_MINUTE] + 1) % 60)}}}, 1,
         "the parent record gives another recording date than the parent's own record"},
        {"the Joliet creation date", {{SVD + VD_CREATION_DATE + 3, {uint8_t(p[SVD + VD_CREATION_DATE + 3] ^ 1)}}}, 1,
         "Joliet: sector 17: its Volume Creation Date differs from the primary volume descriptor's"},
        {"a Joliet identifier the primary has not", {{SVD + VD_SYSTEM_IDENTIFIER, {1}}}, 1,
         "Joliet: sector 17: its System Identifier \"\u0100\" is not the primary volume descriptor's \"\""},
        {"a copyright file that is not there", {{PVD + VD_COPYRIGHT_FILE_IDENTIFIER, {'X'}}}, 1,
         "ISO 9660: sector 16: its Copyright File Identifier \"X\" names no file of the root"},
        {"a letter of an ISO 9660 name", {{a + DR_FILE_IDENTIFIER, {'c'}}}, 1,
         "ISO 9660: /c.txt: its name cannot stand for the Joliet name of the same data (Joliet /a.txt)"},
        {"a letter of an ISO 9660 folder's name", {{RecordOf(clean, PVD, "sub2") + DR_FILE_IDENTIFIER, {'x'}}}, 1,
         "ISO 9660: /xub2: its name stands for no Joliet folder of its folder"},
        {"the hidden flag of one hierarchy", {{a + DR_FILE_FLAGS, {DR_FLAG_EXISTENCE}}}, 1,
         "ISO 9660: /a.txt: hidden, in Joliet not hidden (Joliet /a.txt)"},
        {"the zone of a Joliet date", {{ja + DR_RECORDING_DATE + RD_GMT_OFFSET, {4}}}, 1,
         "ISO 9660: /a.txt: recorded at 2023-11-14 22:13:20 +00:00, in Joliet at 2023-11-14 22:13:20 +01:00"},
        {"an empty file's extent", {{empty + DR_LOCATION_OF_EXTENT, both32(GetLE32(p + empty + DR_LOCATION_OF_EXTENT) + 1)}},
         1, "ISO 9660: /empty: an empty file at sector"},
        {"a number after a tilde from 0", {{longName + DR_FILE_IDENTIFIER + 7, {'0'}}}, 1,
         "ISO 9660: /ALONGN~0.TEX: its name cannot stand for the Joliet name of the same data"},
        {"a letter of an 8.3 extension", {{longName + DR_FILE_IDENTIFIER + 9, {'E'}}}, 1,
         "ISO 9660: /ALONGN~1.EEX: its name cannot stand for the Joliet name of the same data"},
        {"the date of the root's parent record", {{rootExtent + DR_DOT_RECORD_SIZE + DR_RECORDING_DATE + RD_DAY,
           {uint8_t(p[rootExtent + DR_DOT_RECORD_SIZE + DR_RECORDING_DATE + RD_DAY] % 28 + 1)}}},
         1, "ISO 9660: /: the root's parent record gives another recording date than Joliet's"},
        {"a Joliet parent record naming its own folder",
         {{subExtent + DR_DOT_RECORD_SIZE + DR_LOCATION_OF_EXTENT, both32(uint32_t(subExtent / SECTOR_BYTES))}}, 1,
         "Joliet: /sub: the parent record points to the folder itself, where 1 other folders' point to their parents"},
        {"a Joliet version number 0", {{ja + DR_FILE_IDENTIFIER + 13, {'0'}}}, 1,
         "a Joliet identifier whose version is not a number from 1 to 32767"},
    };
    // The expected lines are English, so the C locale is set whatever the user's own is.
    VerifyDamaged(clean, cases, {"LC_ALL=C"});
}

// The same with Rock Ridge: what its entries add to the records.
TEST_F(IsoChecksTest, EachDamagedRockRidgeFieldIsNamed)
{
    const std::string image = m_temp / "rock.iso";
    ASSERT_EQ(RunZorvane({"-q", "-R", Source(), image}).exitCode, 0);
    const std::string clean = ReadWholeFile(image);
    ASSERT_EQ(RunZorvane({"--verify", image, Source()}).exitCode, 0);
    // Offset 2 of this name is the 'O', so the first case turns ALONGN~1 into ALPNGN~1, which can
    // no longer come from the Rock Ridge name.
    const size_t longName = RecordOf(clean, PVD, "ALONGN~1.TEX;1");
    const size_t a = RecordOf(clean, PVD, "a.txt;1");
    // The signature is searched for from the start of the record, as the entry's place depends on
    // the entries before it. The next line makes sure that the match lies inside this record and
    // not in a later one; a search without a match gives npos and fails there too.
    const size_t px = clean.find("PX", a);
    // The cast is needed because a record with Rock Ridge entries can be longer than 127 bytes,
    // which a signed char would show as negative.
    ASSERT_LT(px, a + uint8_t(clean[a]));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(clean.data());
    const size_t parent =
        size_t(GetLE32(p + PVD + VD_ROOT_DIRECTORY_RECORD + DR_LOCATION_OF_EXTENT)) * SECTOR_BYTES + p[PVD + VD_ROOT_DIRECTORY_RECORD];
    const size_t parentPx = clean.find("PX", parent);
    ASSERT_LT(parentPx, parent + p[parent]);
    // The File Links field holds 4 little-endian and 4 big-endian bytes, so offset 4 is the top
    // byte of the big-endian half; setting it leaves the little-endian half as it was, and the two
    // disagree. Changing the first letter of the signature instead makes the whole entry unknown,
    // so the record counts as having no PX.
    const std::vector<DamageCase> cases = {
        {"a letter of an ISO 9660 name", {{longName + DR_FILE_IDENTIFIER + 2, {'P'}}}, 1,
         "ISO 9660: /ALPNGN~1.TEX: its name cannot stand for its Rock Ridge name \"A Long Name.text\""},
        {"one half of a PX field", {{px + PX_FILE_LINKS + 4, {1}}}, 1,
         "Rock Ridge: /a.txt: the two halves of the File Links field of its PX entry disagree"},
        {"an entry's version", {{px + SUE_VERSION, {2}}}, 1, "Rock Ridge: /a.txt: a PX entry of version 2"},
        {"one half of the PX of a parent record", {{parentPx + PX_FILE_MODE + 4, {1}}}, 1,
         "the two halves of the File Mode field of its PX entry disagree"},
        {"the signature of a PX entry", {{px, {'Q'}}}, 1,
         "Rock Ridge: /a.txt: Rock Ridge entries without a PX entry (RRIP 4.1.1)"},
    };
    VerifyDamaged(clean, cases, {"LC_ALL=C"});
}

// A signature made unknown where the entry is one every record holds,
// the forms of TF, NM and ER, what follows the last entry, the "." and ".."
// records and the root's SP, the ISO 9660 records against Joliet's, and
// the TF times against the source.
TEST_F(IsoChecksTest, EachDamagedRockRidgeEntryIsNamed)
{
    const std::string image = m_temp / "rock.iso";
    ASSERT_EQ(RunZorvane({"-q", "-R", Source(), image}).exitCode, 0);
    const std::string clean = ReadWholeFile(image);
    ASSERT_EQ(RunZorvane({"--verify", image, Source()}).exitCode, 0);
    // Points into the buffer of clean, which is const and outlives the cases, so the offsets and
    // the lambda below can keep using it.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(clean.data());
    const size_t a = RecordOf(clean, PVD, "a.txt;1");
    const size_t tf = clean.find("TF", a), nm = clean.find("NM", a);
    ASSERT_LT(tf, a + p[a]);
    ASSERT_LT(nm, a + p[a]);
    const size_t root = size_t(GetLE32(p + PVD + VD_ROOT_DIRECTORY_RECORD + DR_LOCATION_OF_EXTENT)) * SECTOR_BYTES;
    // Here the folder's extent is taken from the ISO 9660 hierarchy, as the Rock Ridge entries
    // belong to its records.
    const size_t sub = size_t(GetLE32(p + RecordOf(clean, PVD, "sub") + DR_LOCATION_OF_EXTENT)) * SECTOR_BYTES;
    // The ".." record follows the "." record directly. The step is the recorded length, because
    // System Use entries make the "." record longer than its fixed part.
    const size_t subParent = sub + p[sub];
    const size_t subPx = clean.find("PX", sub);
    // Found by its identifier text and then stepped back to the start of the entry. The search
    // runs from the start of the image, where a two-letter signature could match by chance long
    // before the entry.
    const size_t er = clean.find("IEEE_P1282") - ER_EXT_ID;
    const size_t ce = clean.find("CE", root);
    ASSERT_LT(ce, root + p[root]);
    // The byte after the last entry of the "." record of sub.
    size_t tail = sub + DR_HEAD_SIZE + 1;
    // Starts behind the fixed part and the one-byte identifier of ".", then goes from entry to
    // entry by their lengths. It ends when fewer than 4 bytes, the size of an entry's header, are
    // left or when a length is 0; without the second test a zero length would loop for ever.
    while (tail + 4 <= sub + p[sub] && p[tail + SUE_LENGTH] != 0)
        tail += p[tail + SUE_LENGTH];
    // The case needs a spare byte after the last entry but still inside the record; without one it
    // would damage the ".." record instead.
    ASSERT_LT(tail, sub + p[sub]);
    // The access and attribute change times follow creation (when the
    // source's is known) and modification.
    const uint8_t flags = p[tf + TF_FLAGS];
    const size_t stamps = tf + TF_TIME_STAMPS;
    // Short time stamps take 7 bytes each. With a creation time the access time is at 14 and the
    // change time at 21 from the first stamp, without one at 7 and 14.
    const size_t access = stamps + TF_SHORT_SIZE * ((flags & TF_CREATION) ? 2 : 1);
    const size_t change = access + TF_SHORT_SIZE;
    // Changes one byte relative to its recorded value, modulo 256 and without a carry into its
    // neighbours. At the start of a time stamp that byte is the year since 1900, so 50 more turns
    // 2023 (123) into 2073 (173).
    auto plus = [&](size_t at, int by) { return Patch{at, {uint8_t(p[at] + by)}}; };
    // Fields held in both byte orders get both halves changed: the links case raises the low bytes
    // at 0 and 7, so the fault is the count and not a disagreement. The continuation length is
    // 0x0FA0 = 4000 in both halves, more than a sector of 2048 bytes can hold. The list is not
    // const because one more case may follow.
    std::vector<DamageCase> cases = {
        {"the signature of a TF entry", {{tf + 1, {'G'}}}, 1,
         "Rock Ridge: /a.txt: no TF entry, and an entry \"TG\" that neither SUSP nor Rock Ridge defines"},
        {"the signature of the NM entry of a name the ISO 9660 one gives", {{nm, {'O'}}}, 1,
         "Rock Ridge: /a.txt: no NM entry, and an entry \"OM\""},
        {"the signature of the root's ER entry", {{er, {'D'}}}, 1, "Rock Ridge: /: no ER entry, and an entry \"DR\""},
        {"a letter of the ER identifier", {{er + ER_EXT_ID + 1, {'D'}}}, 1,
         "Rock Ridge: /: its ER entry names the extension \"IDEE_P1282\", not Rock Ridge"},
        {"the source length of the ER entry", {plus(er + ER_LEN_SRC, -1)}, 1, "where its identifier, descriptor and source make"},
        {"an NM entry that says the name goes on", {{nm + NM_FLAGS, {NM_CONTINUE}}}, 1,
         "Rock Ridge: /a.txt: its last NM entry says that the name continues"},
        {"a TF flag without its time stamp", {{tf + TF_FLAGS, {uint8_t(flags | 0x10)}}}, 1,
         "Rock Ridge: /a.txt: a TF entry of length"},
        {"a month 13 in a TF time stamp", {{stamps + 1, {13}}}, 1, "time of its TF entry is no date"},
        {"a byte after the last System Use entry", {{tail, {1}}}, 1,
         "Rock Ridge: /sub (record at byte 0 of sector"},
        {"the check bytes of the root's SP entry", {{root + DR_HEAD_SIZE + 1 + SP_CHECK_BYTES, {0xBF}}}, 1,
         "Rock Ridge: /: the first System Use entry of the root's \".\" record is no whole SP entry"},
        {"the links of a folder's \".\" PX entry", {plus(subPx + PX_FILE_LINKS, 1), plus(subPx + PX_FILE_LINKS + 7, 1)}, 1,
         "the folder's own record gives File Links"},
        {"the recording date of a folder's \"..\" record", {plus(subParent + DR_RECORDING_DATE + 2, 1)}, 1,
         "ISO 9660: /sub (record at byte"},
        {"the hidden flag of a record", {{a + DR_FILE_FLAGS, {DR_FLAG_EXISTENCE}}}, 1,
         "ISO 9660: /a.txt: hidden, in Joliet not hidden"},
        {"the year of the root's \".\" record", {plus(root + DR_RECORDING_DATE, 1)}, 1,
         "ISO 9660: /: the root's own record gives another recording date than Joliet's"},
        {"an access time later than the source's", {plus(access, 50)}, 1,
         "Rock Ridge: /a.txt: accessed at "},
        {"an attribute change time", {plus(change, -1)}, 1, "Rock Ridge: /a.txt: attributes changed at "},
        {"a continuation area longer than its sector",
         {{ce + CE_LENGTH_OF_CONTINUATION_AREA, {0xA0, 0x0F, 0, 0, 0, 0, 0x0F, 0xA0}}}, 1,
         "bytes) runs past the end of its sector"},
    };
    // Without a creation time the first stamp is the modification time, and the expected line
    // would be wrong.
    if (flags & TF_CREATION)
        cases.push_back({"a creation time", {plus(stamps, -1)}, 1, "Rock Ridge: /a.txt: created at "});
    VerifyDamaged(clean, cases, {"LC_ALL=C"});
    // An earlier access time is what a read of the source since the build
    // gives: not a difference.
    std::string earlier = clean;
    // The year byte goes down by one, the opposite of the access case above, and here the image
    // must still pass.
    earlier[access] = char(p[access] - 1);
    WriteWholeFile(m_temp / "earlier.iso", earlier);
    EXPECT_EQ(RunZorvane({"--verify", m_temp / "earlier.iso", Source()}).exitCode, 0);
}

// An image this program says it made (its application identifier): its
// ISO 9660 names are the build's letter for letter, its recording dates
// the source's times (under a zone with summer time too), its hidden flags
// the source's (the scan marks no entry below the root hidden). A file rewritten since is one difference, not two.
TEST_F(IsoChecksTest, OwnImagesHoldTheBuildsNamesTimesAndHiddenFlags)
{
    // 1690000000 is 2023-07-22 04:26:40 UTC, when Berlin is at +02:00; the other files date from
    // November, at +01:00. One image thus holds times from both sides of the clock change.
    m_temp.File("src/A Long Name.text", "long", 1690000000);  // July: summer time in Berlin
    const std::vector<std::string> berlin = {"TZ=Europe/Berlin", "LC_ALL=C"};
    const std::string image = m_temp / "own.iso";
    // The application identifier brings in the stricter comparison: the lines "a build of this
    // folder gives" are expected in this test and not in those that build without -A.
    ASSERT_EQ(RunZorvane({"-q", "-A", "Zorvane", Source(), image}, berlin).exitCode, 0);
    const std::string clean = ReadWholeFile(image);
    const ProcessResult same = RunZorvane({"--verify", image, Source()}, berlin);
    ASSERT_EQ(same.exitCode, 0) << same.out;
    const size_t longName = RecordOf(clean, PVD, "ALONGN~1.TEX;1");
    const size_t a = RecordOf(clean, PVD, "a.txt;1");
    // The patches touch the ISO 9660 records alone, so the lines name that hierarchy and not
    // Joliet. In the date case minute 13 becomes 0, and as Berlin's offset is whole hours,
    // 22:13:20 UTC reads 22:00:20.
    const std::vector<DamageCase> cases = {
        {"a letter of an 8.3 name", {{longName + DR_FILE_IDENTIFIER + 1, {'X'}}}, 1,
         "ISO 9660: /A Long Name.text: its ISO 9660 name is \"AXONGN~1.TEX\", a build of this folder gives "
         "\"ALONGN~1.TEX\""},
        {"the letter case of an 8.3 name", {{a + DR_FILE_IDENTIFIER, {'A'}}}, 1,
         "its ISO 9660 name is \"A.txt\", a build of this folder gives \"a.txt\""},
        {"a minute of a recording date", {{a + DR_RECORDING_DATE + RD_MINUTE, {0}}}, 1,
         "ISO 9660: /a.txt: recorded at 2023-11-14 22:00:20 UTC in the image, 2023-11-14 22:13:20 UTC in the source"},
        {"the hidden flag", {{a + DR_FILE_FLAGS, {DR_FLAG_EXISTENCE}}}, 1,
         "ISO 9660: /a.txt: hidden in the image, not in the source"},
    };
    // Must run before the sources are rewritten below, since it compares with the folder as it was
    // built.
    VerifyDamaged(clean, cases, berlin);
    // A time changed: one line for both hierarchies; the data changed too:
    // the data's line alone.
    m_temp.File("src/a.txt", "hello", 1600000000);
    // "other" is as long as "world" and differs in its first letter, so the difference is one of
    // data from byte 0 and not of size.
    m_temp.File("src/b.txt", "other", 1600000000);
    const ProcessResult changed = RunZorvane({"--verify", image, Source()}, berlin);
    EXPECT_EQ(changed.exitCode, 1);
    // One for the time of a.txt, named once for both hierarchies, and one for the data of b.txt,
    // whose changed time is not counted.
    EXPECT_NE(changed.out.find("2 faults or differences"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("ISO 9660, Joliet: /a.txt: recorded at 2023-11-14 22:13:20 UTC in the image, "
                               "2020-09-13 12:26:40 UTC in the source\n"),
              std::string::npos)
        << changed.out;
    EXPECT_EQ(changed.out.find("/b.txt: recorded at"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("/b.txt: its data differ from the source from byte 0\n"), std::string::npos)
        << changed.out;
}

// The lines of a comparison are in the user's language, and a count of 1
// is said in the singular.
TEST_F(IsoChecksTest, DifferencesAreSaidInTheUsersLanguage)
{
    const std::string image = m_temp / "lang.iso";
    ASSERT_EQ(RunZorvane({"-q", Source(), image}, {"LC_ALL=C"}).exitCode, 0);
    m_temp.File("src/a.txt", "jello", 1700000000);  // the same size and time: only the data differ
    const ProcessResult english = RunZorvane({"--verify", image, Source()}, {"LC_ALL=C"});
    EXPECT_EQ(english.exitCode, 1);
    // The whole output is compared, so an extra line fails too. The file that differs is left out
    // of the totals: 6 - 1 = 5 files and 26 - 5 = 21 bytes.
    EXPECT_EQ(english.out, "ISO 9660, Joliet: /a.txt: its data differ from the source from byte 0\n"
                           "5 files, 21 bytes compared.\n1 fault or difference was found in the image.\n");
    m_temp.File("src/new.txt", "x", 1700000000);
    const ProcessResult japanese = RunZorvane({"--verify", image, Source()}, {"LANG=ja_JP.UTF-8"});
    EXPECT_EQ(japanese.exitCode, 1);
    // The missing file gives a line for each hierarchy, while differing data give one for both,
    // which makes 3. The totals stay at 5 files and 21 bytes, because new.txt is not in the image
    // to be compared.
    EXPECT_EQ(japanese.out, "ISO 9660: /new.txt: ファイルがイメージにありません\n"
                            "Joliet: /new.txt: ファイルがイメージにありません\n"
                            "ISO 9660, Joliet: /a.txt: データがバイト 0 から元のファイルと異なります\n"
                            "5 個のファイル、21 バイトを照合しました。\n"
                            "イメージに 3 件の誤りまたは相違が見つかりました。\n");
    // One file of one byte.
    m_temp.File("one/x", "x", 1700000000);
    ASSERT_EQ(RunZorvane({"-q", m_temp / "one", m_temp / "one.iso"}, {"LC_ALL=C"}).exitCode, 0);
    const ProcessResult one = RunZorvane({"--verify", m_temp / "one.iso", m_temp / "one"}, {"LC_ALL=C"});
    EXPECT_EQ(one.out, "1 file, 1 byte compared.\nThe image matches the folder.\n");
}

// Images of other tools, with Joliet and with Rock Ridge, hold no fault.
TEST_F(IsoChecksTest, ImagesOfOtherToolsHoldNoFault)
{
    // Names that have to be changed for ISO 9660: mixed case, spaces and more than one dot, in a
    // file and in a folder.
    m_temp.File("src/Mixed Case/name with spaces.tar.gz", "x", 1700000000);
    m_temp.File("src/Mixed Case/sub.dir/x.y.z", "yz", 1700000000);
    // With the root as level 1, d6 is level 7, within the eight levels that ISO 9660 allows, so no
    // folder has to be moved to make it fit.
    m_temp.File("src/d1/d2/d3/d4/d5/d6/deep.txt", "deep", 1700000000);
    const std::string iso = m_temp / "other.iso";
    // Both tools with Joliet, without and with Rock Ridge. The "-R" in a command is also what the
    // loop looks for to decide whether the source gets a link.
    const std::vector<std::vector<std::string>> tools = {
        {"genisoimage", "-quiet", "-J", "-o", iso, Source()},
        {"genisoimage", "-quiet", "-J", "-R", "-o", iso, Source()},
        {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", iso, Source()},
        {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", iso, Source()},
    };
    for (const auto& tool : tools) {
        // A tool that is not installed is passed over, so on a machine with neither of them the
        // test succeeds without having verified an image.
        if (!ReaderAvailable(tool[0]))
            continue;
        SCOPED_TRACE(tool[0] + " " + tool[3]);
        // The runs share one path, so the image of the run before is removed first. There is none
        // the first time, and the result is ignored.
        std::remove(iso.c_str());
        // With Rock Ridge, a link, which Joliet holds as an empty file.
        const std::string link = Source() + "/link";
        // Removes the link itself and not a.txt. It has to go before each run: symlink fails on a
        // name that exists, and the runs without Rock Ridge need a source without it.
        std::remove(link.c_str());
        if (std::find(tool.begin(), tool.end(), "-R") != tool.end()) {
            // The target is relative, so it names the a.txt beside the link.
            ASSERT_EQ(::symlink("a.txt", link.c_str()), 0);
        }
        ASSERT_EQ(RunProcess(tool).exitCode, 0);
        const ProcessResult run = RunZorvane({"--verify", iso, Source()}, {"LC_ALL=C"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
    }
}

}  // namespace
