// Byte-level tests of the text and number encodings: both-byte-order swaps,
// UCS-2 big-endian strings, OSTA CS0 d-strings and the fixed-width fields.
#include "core/encoded_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte_fields.h"

namespace {

// Checks the encoders by comparing the bytes they write, including terminators, padding and guard
// bytes, with expected runs built by hand. Small helpers copy raw buffers into vectors and join
// repeated pieces, so that a mismatch is printed as bytes. The tests go from byte swaps through
// the string classes, which own or share their buffers, to the fixed-width fields those strings
// are cut to fit. The tests share no state, and most are driven by a table whose rows lie at or
// around a limit.
typedef std::vector<uint8_t> Bytes;

// A null buffer becomes an empty vector, so an encoder that produced nothing shows up as a
// mismatch instead of a crash. For other pointers the caller must know that n bytes are readable.
Bytes BytesOf(const uint8_t* p, size_t n)
{
    return p == nullptr ? Bytes() : Bytes(p, p + n);
}

// Big-endian UCS-2 of an ASCII text.
Bytes Ucs2Of(const std::string& ascii)
{
    Bytes out;
    // The high byte goes first and is zero, which holds for ASCII alone; other characters are
    // written as byte lists in the tables.
    for (char c : ascii) {
        out.push_back(0);
        out.push_back(uint8_t(c));
    }
    return out;
}

Bytes Repeat(const Bytes& unit, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Neighbouring letters differ, so a cut or shift by one shows. Shorter results are prefixes of
// longer ones: Letters(16) is what remains of Letters(20) after a cut to 16.
std::string Letters(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('A' + i % 26);
    return s;
}

TEST(SwapBytes, ReversesByteOrder)
{
    EXPECT_EQ(SwapBytes32(0x04030201u), 0x01020304u);
    EXPECT_EQ(SwapBytes16(0x0100), 0x0001);
    EXPECT_EQ(SwapBytes16(0x0001), 0x0100);
    // Swapping twice must give the value back.
    EXPECT_EQ(SwapBytes32(SwapBytes32(0xDEADBEEFu)), 0xDEADBEEFu);
}

TEST(SwapBytes, SwappedValueStoredLittleEndianIsTheBigEndianHalf)
{
    // 2048 as a both-byte-order 32-bit field is 00 08 00 00 00 00 08 00, and
    // 1 as a 16-bit field is 01 00 00 01.
    uint8_t f32[8];
    PutLE32(f32, 2048);
    // Writing the swapped value low byte first puts the original's high byte first, so one
    // little-endian writer can fill both halves.
    PutLE32(f32 + 4, SwapBytes32(2048));
    EXPECT_EQ(BytesOf(f32, 8), (Bytes{0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}));
    uint8_t f16[4];
    PutLE16(f16, 1);
    PutLE16(f16 + 2, SwapBytes16(1));
    EXPECT_EQ(BytesOf(f16, 4), (Bytes{0x01, 0x00, 0x00, 0x01}));
}

TEST(Ucs2String, AsciiTextIsBigEndianWithTerminator)
{
    CUcs2String s(CString("AB"));
    EXPECT_EQ(s.GetLength(), 2);
    // The length in bytes leaves out the terminator; the next check reads two bytes more to see
    // it.
    EXPECT_EQ(s.GetByteLength(), 4);
    EXPECT_EQ(BytesOf(s.GetBuffer(), 6), (Bytes{0x00, 0x41, 0x00, 0x42, 0x00, 0x00}));
}

TEST(Ucs2String, EmptyTextHasNoBuffer)
{
    CUcs2String s(CString(""));
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetByteLength(), 0);
    EXPECT_EQ(s.GetBuffer(), nullptr);

    // Replacing a text by an empty one frees the old buffer.
    CUcs2String t(CString("xyz"));
    t = CString();
    EXPECT_EQ(t.GetLength(), 0);
    EXPECT_EQ(t.GetBuffer(), nullptr);
}

TEST(Ucs2String, OneUnitPerCharacter)
{
    struct Case {
        const char* text;
        Bytes bytes;  // without the terminator
    } cases[] = {
        {"\xE3\x81\x82", {0x30, 0x42}},                    // HIRAGANA A, one unit
        {"a\xE6\xBC\xA2z", {0x00, 0x61, 0x6F, 0x22, 0x00, 0x7A}},  // a, KANJI, z
        {"\xC3\xA9", {0x00, 0xE9}},                        // e acute
        {"\xFF", {0xFF, 0xFD}},                            // invalid byte -> U+FFFD
    };
    for (const Case& c : cases) {
        CUcs2String s(CString(c.text));
        // Must stop on a mismatch, since the comparison after it reads as many bytes as the row
        // expects, plus the terminator.
        ASSERT_EQ(s.GetByteLength(), int(c.bytes.size())) << c.text;
        EXPECT_EQ(BytesOf(s.GetBuffer(), c.bytes.size() + 2), Cat({c.bytes, Bytes{0, 0}})) << c.text;
    }
}

TEST(Ucs2String, AllocateLeavesRoomAndTerminates)
{
    CUcs2String s;
    // Three units take six bytes, so the terminator lies at bytes 6 and 7.
    EXPECT_EQ(s.Allocate(3), 3);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetBuffer()[6], 0);
    EXPECT_EQ(s.GetBuffer()[7], 0);
    EXPECT_EQ(s.Allocate(0), 0);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    // A negative count is handed back as it came, but the string is left empty with no buffer.
    EXPECT_EQ(s.Allocate(-2), -2);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetBuffer(), nullptr);
}

// A name kept in blocks or in an allocation of its own reads back as the
// text it was given; a shared name points at bytes kept in blocks, and is a
// copy of its own otherwise (so releasing either leaves the other whole).
TEST(NameString, KeptInBlocksOrOwnedSharedOnlyFromBlocks)
{
    // Declared before the names so that it is destroyed after them: kept and fromKept point into
    // its memory.
    CTextBlocks blocks;
    CNameString kept, owned, fromKept, fromOwned, empty;
    kept.Assign("kept.txt", &blocks);
    owned = CString("owned name.txt");
    fromKept.Share(kept);
    fromOwned.Share(owned);
    EXPECT_EQ(kept, "kept.txt");
    EXPECT_EQ(owned, "owned name.txt");
    // Equal addresses prove that the text was shared and not copied.
    EXPECT_EQ(fromKept.data(), kept.data());
    EXPECT_NE(fromOwned.data(), owned.data());
    // Released before fromOwned is read again, which would go wrong if the two shared one
    // allocation.
    owned.Release();
    EXPECT_TRUE(owned.empty());
    EXPECT_EQ(fromOwned, "owned name.txt");
    EXPECT_EQ(std::strlen(fromOwned.c_str()), fromOwned.size());

    // Assigned its own text, a name keeps it.
    fromOwned = fromOwned.view().substr(6);
    // The view pointed into the very text being replaced, so the assignment has to take the new
    // text before it lets go of the old. Skipping 6 characters drops "owned ".
    EXPECT_EQ(fromOwned, "name.txt");
    EXPECT_EQ("/" + fromOwned + "/", "/name.txt/");

    empty = CString();
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_STREQ(empty.c_str(), "");

    // A text too long for a block gets one of its own.
    const std::string longText(40000, 'n');
    CNameString large;
    large.Assign(longText, &blocks);
    EXPECT_EQ(large, longText);
    // Taking in the large text must not move or overwrite names stored earlier.
    EXPECT_EQ(kept, "kept.txt");
}

TEST(DString, FromTextAndFromUcs2AreTheSame)
{
    const Bytes expected{0x10, 0x00, 0x41, 0x00, 0x42};
    CDString fromText(CString("AB"));
    // One byte for the compression id 16 (0x10) and two for each character: 1 + 2 * 2 = 5.
    EXPECT_EQ(fromText.GetLength(), 5);
    // Two zero bytes follow the string and are not part of its length.
    EXPECT_EQ(BytesOf(fromText.GetBuffer(), 7), Cat({expected, Bytes{0, 0}}));

    CUcs2String ucs2(CString("AB"));
    CDString fromUcs2;
    fromUcs2 = ucs2;
    EXPECT_EQ(fromUcs2.GetLength(), 5);
    EXPECT_EQ(BytesOf(fromUcs2.GetBuffer(), 7), Cat({expected, Bytes{0, 0}}));

    // The closing zero is for FromWideZ, which finds the end itself; FromWide is told the count.
    const uint16_t wide[] = {0x0041, 0x0042, 0};
    CDString fromWide;
    EXPECT_EQ(fromWide.FromWide(2, wide), 5);
    EXPECT_EQ(BytesOf(fromWide.GetBuffer(), 5), expected);
    CDString fromWideZ;
    EXPECT_EQ(fromWideZ.FromWideZ(wide), 5);
    EXPECT_EQ(BytesOf(fromWideZ.GetBuffer(), 5), expected);
}

TEST(DString, JapaneseCharacterIsTwoBytes)
{
    CDString d(CString("\xE3\x81\x82\xE3\x81\x84"));  // two hiragana
    EXPECT_EQ(BytesOf(d.GetBuffer(), size_t(d.GetLength())), (Bytes{0x10, 0x30, 0x42, 0x30, 0x44}));
}

TEST(DString, EveryConversionOfEmptyTextGivesTheCompressionByte)
{
    CDString fromText(CString(""));
    CUcs2String emptyUcs2;
    CDString fromUcs2;
    fromUcs2 = emptyUcs2;
    CDString fromWide;
    fromWide.FromWide(0, nullptr);
    CDString fromWideZ;
    fromWideZ.FromWideZ(nullptr);
    // A null pointer counts as empty text here, and the result has length 1, unlike a new
    // CDString, which has length 0 and no buffer.
    for (CDString* d : {&fromText, &fromUcs2, &fromWide, &fromWideZ}) {
        EXPECT_EQ(d->GetLength(), 1);
        EXPECT_EQ(BytesOf(d->GetBuffer(), 3), (Bytes{0x10, 0x00, 0x00}));
    }
}

TEST(DString, NewReleasedAndCopiedEmptyAreEmpty)
{
    CDString fresh;
    EXPECT_EQ(fresh.GetLength(), 0);
    EXPECT_EQ(fresh.GetBuffer(), nullptr);

    CDString released(CString("x"));
    released.Release();
    EXPECT_EQ(released.GetLength(), 0);
    EXPECT_EQ(released.GetBuffer(), nullptr);

    // Starts with a text so that copying an empty string has something to drop.
    CDString copy(CString("abc"));
    EXPECT_EQ(copy.Copy(fresh), 0);
    EXPECT_EQ(copy.GetBuffer(), nullptr);
}

TEST(DString, CopyDuplicatesBytes)
{
    CDString source(CString("AB"));
    CDString copy;
    EXPECT_EQ(copy.Copy(source), 5);
    // Each string must have a buffer of its own; equal bytes alone would not show that.
    ASSERT_NE(copy.GetBuffer(), source.GetBuffer());
    EXPECT_EQ(BytesOf(copy.GetBuffer(), 7), BytesOf(source.GetBuffer(), 7));
    // Copying a string onto itself keeps it.
    EXPECT_EQ(copy.Copy(copy), 5);
    EXPECT_EQ(BytesOf(copy.GetBuffer(), 5), (Bytes{0x10, 0x00, 0x41, 0x00, 0x42}));
}

TEST(DString, EncodersSizeAndWriteBothForms)
{
    const uint16_t units[] = {0x3042, 0x0041};
    // The same two characters as in units, already in big-endian order, so both encoders must give
    // the same bytes.
    const uint8_t ucs2[] = {0x30, 0x42, 0x00, 0x41};
    struct Case {
        int id;
        int size;
        Bytes bytes;
    } cases[] = {
        {16, 5, {0x10, 0x30, 0x42, 0x00, 0x41}},
        {8, 3, {0x08, 0x42, 0x41}},  // high bytes dropped
    };
    for (const Case& c : cases) {
        // Without an output buffer the encoders just return the size, which lets a caller allocate
        // before writing.
        EXPECT_EQ(CDString::EncodeWide(2, c.id, units, nullptr), c.size);
        EXPECT_EQ(CDString::EncodeUcs2(2, c.id, ucs2, nullptr), c.size);
        uint8_t out[8] = {};
        EXPECT_EQ(CDString::EncodeWide(2, c.id, units, out), c.size);
        EXPECT_EQ(BytesOf(out, size_t(c.size)), c.bytes);
        uint8_t out2[8] = {};
        EXPECT_EQ(CDString::EncodeUcs2(2, c.id, ucs2, out2), c.size);
        EXPECT_EQ(BytesOf(out2, size_t(c.size)), c.bytes);
    }
    const uint16_t one = 0x3042;
    uint8_t out[4] = {};
    EXPECT_EQ(CDString::EncodeWide(1, 8, &one, out), 2);
    EXPECT_EQ(out[1], 0x42);
    // Zero characters: just the id.
    EXPECT_EQ(CDString::EncodeWide(0, 16, units, out), 1);
    EXPECT_EQ(out[0], 0x10);
    // Unknown compression ids.
    for (int id : {0, 1, 7, 9, 15, 17, 254, 255}) {
        // An unknown id gives -1 whether or not there is a buffer to write to.
        EXPECT_EQ(CDString::EncodeWide(2, id, units, nullptr), -1) << id;
        EXPECT_EQ(CDString::EncodeUcs2(2, id, ucs2, out), -1) << id;
    }
    // Plain ASCII gets 16 as well, although id 8 could hold it in half the space.
    EXPECT_EQ(CDString::GetCompressionId(CString("ABC")), 16);
    EXPECT_EQ(CDString::GetCompressionId(CString("\xE3\x81\x82")), 16);
}

TEST(DString, WriteFieldCutsAtWidthMinusOne)
{
    // The last byte of a field holds the number of bytes used, so at most width - 1 are left for
    // the string. Sixteen characters make 33 bytes; a width of 32 leaves 31, the id and 15
    // characters, while 128 takes them all.
    struct Case {
        int characters;
        uint8_t width;
        int copied;
    } cases[] = {
        {0, 32, 1},     // 0x10 at byte 0, 0x01 at byte 31
        {16, 32, 31},   // id + 15 characters
        {16, 128, 33},  // all of it
        {15, 32, 31},
        {63, 128, 127},
        {64, 128, 127},
        {3, 8, 7},
    };
    for (const Case& c : cases) {
        CDString d(CString(Letters(c.characters)));
        EXPECT_EQ(d.GetLength(), 1 + 2 * c.characters);
        Bytes field(c.width, 0);
        d.WriteField(field.data(), c.width);
        Bytes expected(c.width, 0);
        std::memcpy(expected.data(), d.GetBuffer(), size_t(c.copied));
        // Bytes between the copied text and this count stay zero.
        expected[c.width - 1] = uint8_t(c.copied);
        EXPECT_EQ(field, expected) << c.characters << " characters, width " << int(c.width);
    }
}

TEST(DString, WriteFieldNeverCutsASurrogatePair)
{
    // 14 letters, then U+1F600 as units 15 and 16: a 32-byte field holds 15
    // units, so the pair is left out whole.
    CDString d(CString(Letters(14) + "\xF0\x9F\x98\x80" + "x"));
    ASSERT_EQ(d.GetLength(), 1 + 2 * 17);
    // Offset 29 is the id plus 14 letters of two bytes each; the pair D83D DE00 begins there.
    EXPECT_EQ(BytesOf(d.GetBuffer() + 29, 4), (Bytes{0xD8, 0x3D, 0xDE, 0x00}));
    Bytes field(32, 0);
    d.WriteField(field.data(), 32);
    Bytes expected(32, 0);
    std::memcpy(expected.data(), d.GetBuffer(), 29);
    // The count shrinks with the text, to 29 and not 31, so a reader does not take the two unused
    // bytes for a character.
    expected[31] = 29;
    EXPECT_EQ(field, expected);
    // When the pair fits it is written whole.
    CDString fits(CString(Letters(13) + "\xF0\x9F\x98\x80" + "x"));
    fits.WriteField(field.data(), 32);
    // Thirteen letters and the pair are 15 units: 1 + 2 * 15 = 31 bytes, exactly what the width
    // allows. The "x" is left out, and the pair begins at 1 + 2 * 13 = 27.
    EXPECT_EQ(field[31], 31);
    EXPECT_EQ(BytesOf(field.data() + 27, 4), (Bytes{0xD8, 0x3D, 0xDE, 0x00}));
}

TEST(DString, WriteFieldOfEmptyStringWritesOnlyLength)
{
    CDString fresh;
    uint8_t field[32];
    std::memset(field, 0, sizeof field);
    fresh.WriteField(field, 32);
    // A new string has no compression byte, so the count in the last byte is 0; an encoded empty
    // text would give 0x10 and a count of 1.
    EXPECT_EQ(BytesOf(field, 32), Bytes(32, 0));
}

TEST(TextField, SpacePaddedAndCut)
{
    struct Case {
        std::string text;
        int width;
        int copied;
    } cases[] = {
        {"CDROM", 32, 5},
        {std::string(40, 'x'), 32, 32},
        {"", 32, 0},
        {std::string(32, 'y'), 32, 32},
        {"\xE3\x81\x82", 8, 3},      // a Japanese character: its bytes, no conversion
        {"\xE3\x81\x82", 2, 2},      // cut inside the character
    };
    for (const Case& c : cases) {
        // Two bytes more than the field, filled with a value that is neither the padding nor part
        // of a text, so that a write past the end is seen.
        Bytes field(size_t(c.width) + 2, 0xEE);
        // The result counts the bytes taken from the text, not the padding.
        EXPECT_EQ(SetTextField(field.data(), c.width, CString(c.text)), c.copied) << c.text;
        Bytes expected(size_t(c.width), 0x20);
        std::memcpy(expected.data(), c.text.data(), size_t(c.copied));
        EXPECT_EQ(Bytes(field.begin(), field.begin() + c.width), expected) << c.text;
        // Nothing beyond the field.
        EXPECT_EQ(field[size_t(c.width)], 0xEE);
        EXPECT_EQ(field[size_t(c.width) + 1], 0xEE);
    }
}

TEST(Ucs2Field, LayoutsByWidth)
{
    // A space as a big-endian unit; the zero unit ends a text that is shorter than the field.
    const Bytes pad{0x00, 0x20};
    const Bytes zero{0x00, 0x00};
    // A short text is followed by a zero unit, then spaces, and another zero unit at the end:
    // "ABC" in 32 bytes is 6 + 2 + 22 + 2. A text that fills the field has no terminator. With the
    // odd width 37 there is room for 18 units and one byte, which takes the high byte of the next
    // character: 0x30 for the second hiragana, 0 for a letter.
    struct Case {
        int width;
        std::string text;
        Bytes field;
    } cases[] = {
        {32, "ABC", Cat({Ucs2Of("ABC"), zero, Repeat(pad, 11), zero})},
        {32, "", Cat({zero, Repeat(pad, 14), zero})},
        {32, Letters(16), Ucs2Of(Letters(16))},
        {32, Letters(20), Ucs2Of(Letters(16))},
        {32, Letters(15), Cat({Ucs2Of(Letters(15)), zero})},
        {37, "", Cat({zero, Repeat(pad, 17), Bytes{0x00}})},
        {37, Letters(18), Cat({Ucs2Of(Letters(18)), Bytes{0x00}})},
        {37, Letters(19), Cat({Ucs2Of(Letters(18)), Bytes{0x00}})},  // high byte of the 19th
        {37, "\xE3\x81\x82" + Letters(18), Cat({Bytes{0x30, 0x42}, Ucs2Of(Letters(17)), Bytes{0x00}})},
        {37, Letters(17) + "\xE3\x81\x82\xE3\x81\x84", Cat({Ucs2Of(Letters(17)), Bytes{0x30, 0x42}, Bytes{0x30}})},
        {128, Letters(64), Ucs2Of(Letters(64))},
        {128, "\xE3\x81\x82", Cat({Bytes{0x30, 0x42}, zero, Repeat(pad, 61), zero})},
        // A character above U+FFFF is a surrogate pair: cut before it, not
        // between its two units.
        {32, Letters(15) + "\xF0\x9F\x98\x80", Cat({Ucs2Of(Letters(15)), zero})},
        {32, Letters(14) + "\xF0\x9F\x98\x80", Cat({Ucs2Of(Letters(14)), Bytes{0xD8, 0x3D, 0xDE, 0x00}})},
    };
    for (const Case& c : cases) {
        // Guards the table itself: a row whose pieces do not add up to its width is reported as
        // such, not as a fault of the encoder.
        ASSERT_EQ(int(c.field.size()), c.width) << "table row for width " << c.width;
        Bytes field(size_t(c.width) + 1, 0xEE);
        SetUcs2Field(field.data(), c.width, CString(c.text));
        EXPECT_EQ(Bytes(field.begin(), field.begin() + c.width), c.field) << c.width << " " << c.text;
        EXPECT_EQ(field[size_t(c.width)], 0xEE);
    }
}

}  // namespace
