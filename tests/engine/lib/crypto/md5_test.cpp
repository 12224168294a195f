/*
 * Checks MD5 against known digests, then the byte order of the digest words, hashing in pieces and
 * the lengths where padding changes. The one-shot helpers hash a whole text, while the piecewise
 * test goes through MD5Init, MD5Update and MD5Final and must reach the same digest.
 */
#include "engine/lib/crypto/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

struct MD5Case {
    std::string Text;
    std::string Hex;
};

// The test suite of RFC 1321, written in upper case.
const MD5Case RfcSuite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

TEST(MD5, ReproducesTheRfcSuiteInUpperCaseHex) {
    for (const auto& c : RfcSuite)
        EXPECT_EQ(MD5DigestToHexString(MD5DigestOfString(c.Text)), c.Hex) << '"' << c.Text << '"';
}

TEST(MD5, DigestWordsHoldTheBytesLittleEndian) {
    const TMD5Digest d = MD5DigestOfString("abc");  // 90 01 50 98 3C D2 4F B0 ...
    // The first byte is the lowest one: 90 01 50 98 becomes 98500190.
    EXPECT_EQ(d.A, 0x98500190u);
    EXPECT_EQ(d.B, 0xB04FD23Cu);
    uint8_t bytes[16];
    MD5DigestToBytes(d, bytes);
    EXPECT_EQ(bytes[0], 0x90);
    EXPECT_TRUE(MD5DigestsEqual(MD5DigestFromBytes(bytes), d));
    EXPECT_FALSE(MD5DigestsEqual(d, MD5DigestOfString("abd")));
}

TEST(MD5, PiecewiseUpdatesGiveTheSameDigest) {
    std::string data;
    // The values wrap to a byte and repeat only after 256, so neighbouring 64-byte blocks differ.
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7 + 3));
    const TMD5Digest whole = MD5DigestOfBuffer(data.data(), data.size());
    for (size_t piece : {1u, 63u, 64u, 65u}) {
        TMD5Context ctx;
        MD5Init(ctx);
        // The last piece is cut to what remains: with 63 bytes, 15 pieces cover 945 and the last
        // has 55.
        for (size_t pos = 0; pos < data.size(); pos += piece)
            MD5Update(ctx, data.data() + pos, std::min(piece, data.size() - pos));
        TMD5Digest d;
        MD5Final(d, ctx);
        EXPECT_TRUE(MD5DigestsEqual(d, whole)) << "piece " << piece;
        EXPECT_EQ(ctx.State[0], 0u) << "the context is cleared";
    }
}

TEST(MD5, PaddingBoundaries) {
    // 55 bytes fit the length in one block; 56 need a second padding block; 64 a whole one.
    EXPECT_EQ(MD5DigestToHexString(MD5DigestOfString(std::string(55, 'a'))),
              "EF1772B6DFF9A122358552954AD0DF65");
    // One mark byte and eight length bytes follow the text: 55 + 1 + 8 is exactly 64, while 56 + 1
    // leaves only 7 bytes for the length.
    EXPECT_EQ(MD5DigestToHexString(MD5DigestOfString(std::string(56, 'a'))),
              "3B0C8AC703F828B04C6C197006D17218");
    EXPECT_EQ(MD5DigestToHexString(MD5DigestOfString(std::string(64, 'a'))),
              "014842D480B571495A4A0363793F7367");
}

}  // namespace
}  // namespace korvel
