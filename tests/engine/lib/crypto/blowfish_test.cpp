/*
 * Checks the Blowfish cipher on single blocks and as a CBC chain, against published vectors and
 * against its own raw block call. The context holds the key schedule and the running chain value,
 * so the CBC calls need BlowfishCryptoReset before they go back to the start of a buffer or change
 * direction; the reset keeps the key. Several calls read and write the same buffer, which the
 * cipher has to allow.
 */
#include "engine/lib/crypto/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Takes two digits at a time, so "F0E1" gives the bytes F0 and E1. An odd last digit is dropped by
// the i + 1 bound.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The key may be a temporary that is gone before the context is used, so the tests rely on the
// context keeping no pointer to it.
std::unique_ptr<TBlowfishContext> Keyed(const std::vector<uint8_t>& key) {
    auto ctx = std::make_unique<TBlowfishContext>();
    BlowfishCryptoInit(*ctx, key.data(), key.size(), nullptr);
    return ctx;
}

// The key length follows from its text, so F0 is a key of one byte. Plain and Cipher must be 16
// digits, as the test compares 8 bytes.
struct Vector {
    const char* Key;
    const char* Plain;
    const char* Cipher;
};

// Published test vectors of the cipher's author (8-byte keys, and the variable-length key set).
const Vector Published[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

// The raw block calls take no part in chaining, so no reset is needed between the two directions.
TEST(Blowfish, PublishedVectorsEncipherAndDecipher) {
    for (const auto& v : Published) {
        auto ctx = Keyed(Hex(v.Key));
        const auto plain = Hex(v.Plain);
        const auto cipher = Hex(v.Cipher);
        uint8_t out[8];
        BlowfishEncipher(*ctx, plain.data(), out);
        EXPECT_EQ(0, std::memcmp(out, cipher.data(), 8)) << v.Key;
        BlowfishDecipher(*ctx, out, out);  // in place
        EXPECT_EQ(0, std::memcmp(out, plain.data(), 8)) << v.Key;
    }
}

// The key schedule reads the key bytes in a circle to fill 32-bit words, so 5A alone and 5A5A5A5A
// feed it the same words.
TEST(Blowfish, OneByteKeyEqualsThatByteRepeatedFourTimes) {
    auto one = Keyed({0x5A});
    auto four = Keyed({0x5A, 0x5A, 0x5A, 0x5A});
    EXPECT_EQ(0, std::memcmp(one->P, four->P, sizeof(one->P)));
    EXPECT_EQ(0, std::memcmp(one->S, four->S, sizeof(one->S)));
}

TEST(Blowfish, CbcChainsWithinABufferAndResetsBetweenBuffers) {
    auto ctx = Keyed(Hex("0123456789ABCDEF"));
    uint8_t buffer[16];
    std::memset(buffer, 0x42, sizeof(buffer));  // two equal blocks
    uint8_t plainBlock[8];
    std::memcpy(plainBlock, buffer, 8);

    // With the zero IV the first block is the plain cipher of that block.
    uint8_t expectedFirst[8];
    BlowfishEncipher(*ctx, plainBlock, expectedFirst);
    BlowfishEncryptBlock(*ctx, buffer, buffer);  // in place
    BlowfishEncryptBlock(*ctx, buffer + 8, buffer + 8);
    EXPECT_EQ(0, std::memcmp(buffer, expectedFirst, 8));
    EXPECT_NE(0, std::memcmp(buffer, buffer + 8, 8)) << "equal blocks must differ when chained";

    // Decrypting without the reset starts from the last ciphertext: the first block is wrong.
    uint8_t out[16];
    BlowfishDecryptBlock(*ctx, buffer, out);
    EXPECT_NE(0, std::memcmp(out, plainBlock, 8));

    BlowfishCryptoReset(*ctx);
    std::memcpy(out, buffer, 16);
    // Input and output are one buffer, so the call must keep the ciphertext block before
    // overwriting it: the next block is XORed with it.
    BlowfishDecryptBlock(*ctx, out, out);
    BlowfishDecryptBlock(*ctx, out + 8, out + 8);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0x42) << i;

    // After a reset the same buffer encrypts to the same ciphertext.
    BlowfishCryptoReset(*ctx);
    uint8_t again[16];
    std::memset(again, 0x42, sizeof(again));
    BlowfishEncryptBlock(*ctx, again, again);
    BlowfishEncryptBlock(*ctx, again + 8, again + 8);
    EXPECT_EQ(0, std::memcmp(again, buffer, 16));
}

// The published CBC vector: a 16-byte key, the IV FEDCBA9876543210 and the 29-byte text
// "7654321 Now is the time for " with its zero, padded with zeros to four blocks.
TEST(Blowfish, PublishedCbcVectorEncryptsAndDecryptsInPlace) {
    const auto key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
    const auto iv = Hex("FEDCBA9876543210");
    auto plain = Hex("37363534333231204E6F77206973207468652074696D6520666F722000000000");
    const auto cipher = Hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    auto ctx = std::make_unique<TBlowfishContext>();
    BlowfishCryptoInit(*ctx, key.data(), key.size(), iv.data());
    std::vector<uint8_t> data = plain;
    // Each call handles 8 bytes and hands the chain on through the context, so the blocks must go
    // in order.
    for (size_t off = 0; off < data.size(); off += 8)
        BlowfishEncryptBlock(*ctx, data.data() + off, data.data() + off);
    EXPECT_EQ(data, cipher);
    BlowfishCryptoReset(*ctx);
    for (size_t off = 0; off < data.size(); off += 8)
        BlowfishDecryptBlock(*ctx, data.data() + off, data.data() + off);
    EXPECT_EQ(data, plain);
}

TEST(Blowfish, GivenIvStartsTheChain) {
    const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto ctx = std::make_unique<TBlowfishContext>();
    const uint8_t key[] = {'k', 'e', 'y'};
    BlowfishCryptoInit(*ctx, key, sizeof(key), iv);
    const uint8_t plain[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    uint8_t mixed[8], expected[8], out[8];
    // The first CBC block is the cipher of plain XOR IV. Nines against 1 to 8 give 08 0B 0A 0D 0C
    // 0F 0E 01.
    XorBlock(plain, iv, mixed, 8);
    BlowfishEncipher(*ctx, mixed, expected);
    BlowfishEncryptBlock(*ctx, plain, out);
    EXPECT_EQ(0, std::memcmp(out, expected, 8));
    // The reset must bring back the given IV and not zeros, or the nines would not return.
    BlowfishCryptoReset(*ctx);
    BlowfishDecryptBlock(*ctx, out, out);
    EXPECT_EQ(0, std::memcmp(out, plain, 8));
}

}  // namespace
}  // namespace korvel
