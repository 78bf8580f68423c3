// MD5 against the test suite of RFC 1321 (A.5), fed whole and in pieces
// that cross the 64-byte blocks.
#include <gtest/gtest.h>

#include <string>

#include "platform/md5.h"

namespace {

std::string Hex(const CMd5& md5)
{
    char hex[2 * MD5_DIGEST_BYTES];
    Md5Hex(md5.Digest(), hex);
    return std::string(hex, sizeof hex);
}

}  // namespace

TEST(Md5, Rfc1321TestSuite)
{
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        const std::string message = c.message;
        CMd5 whole;
        whole.Update(message.data(), message.size());
        EXPECT_EQ(Hex(whole), c.digest) << message;
        // Byte by byte, and a digest taken half-way leaves the sum going on.
        CMd5 pieces;
        for (size_t i = 0; i < message.size(); ++i) {
            pieces.Update(message.data() + i, 1);
            if (i == message.size() / 2)
                (void)pieces.Digest();
        }
        EXPECT_EQ(Hex(pieces), c.digest) << message;
    }
}

TEST(Md5, LongMessageInUnevenPieces)
{
    // A million 'a's (the FIPS 180 / RFC 1321 companion vector).
    const std::string block(1000, 'a');
    CMd5 md5;
    size_t fed = 0;
    for (size_t piece = 1; fed < 1000000; piece = piece % 997 + 61) {
        const size_t take = std::min(piece, std::min(block.size(), 1000000 - fed));
        md5.Update(block.data(), take);
        fed += take;
    }
    EXPECT_EQ(Hex(md5), "7707d6ae4e027c70eea2a935c2296f21");
}
