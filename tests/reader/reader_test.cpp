// The image reader on bytes alone: the names it decodes, and bytes that are
// no image.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "reader/image_reader.h"

namespace {

// Names as the hierarchies record them, decoded.
TEST(ReaderNames, DStringsAndSurrogatePairsDecode)
{
    struct Case {
        std::string bytes;  // a d-string as recorded
        bool ok;
        std::string utf8;
    };
    const Case cases[] = {
        {std::string("\x08" "abc", 4), true, "abc"},
        {std::string("\x08\xE9", 2), true, "\xC3\xA9"},                       // Latin-1 é
        {std::string("\x10\x65\xE5\x67\x2C", 5), true, "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本
        {std::string("\x10\xD8\x3D\xDE\x00", 5), true, "\xF0\x9F\x98\x80"},          // a surrogate pair
        {std::string("\x10\xD8\x3D", 3), true, "\xEF\xBF\xBD"},                      // a lone surrogate
        {std::string("\x10\x00", 2), false, ""},                                     // odd length
        {std::string("\xFE\x00\x41", 3), false, ""},                                 // no such compression
    };
    for (const Case& c : cases) {
        std::u16string units;
        EXPECT_EQ(DecodeDString(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &units), c.ok)
            << c.utf8;
        if (c.ok) {
            EXPECT_EQ(Utf16ToUtf8(units), c.utf8);
        }
    }
}

// Bytes that are no image give a clear line, never a crash.
TEST(ReaderDamage, NoImageAtAll)
{
    const std::string nothing(100, 'x');
    CImageReader small(reinterpret_cast<const uint8_t*>(nothing.data()), nothing.size());
    small.Read();
    ASSERT_FALSE(small.m_problems.empty());
    EXPECT_NE(ProblemLine(small.m_problems.back()).find("sector 16"), std::string::npos)
        << ProblemLine(small.m_problems.back());
    const std::string zeros(600 * 2048, '\0');
    CImageReader empty(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size());
    empty.Read();
    ASSERT_EQ(empty.m_problems.size(), 1u);
    EXPECT_EQ(ProblemLine(empty.m_problems[0]), "no ISO 9660, Joliet or UDF volume found");
}

}  // namespace
