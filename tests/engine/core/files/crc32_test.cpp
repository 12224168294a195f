#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "engine/core/files/write_journal.h"

using namespace korvel;

namespace {

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

uint32_t Zlib(uint32_t crc, const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32_z(crc, p, n)); }

}  // namespace

// The journal's CRC is zlib's for every length (short ones, whole and partial 16- and 64-byte
// blocks, and long runs folded 256 bytes at a time, whole and partial), start address and running
// value, and a CRC continued over pieces equals the whole one.
TEST(Crc32, EqualsZlibForEveryLengthOffsetAndStart) {
    const std::vector<uint8_t> data = Bytes(300000, 7);
    for (size_t offset : {0, 1, 3, 8, 15}) {
        for (size_t n = 0; n <= 600; ++n)
            ASSERT_EQ(Crc32(0, data.data() + offset, n), Zlib(0, data.data() + offset, n)) << offset << " " << n;
        for (size_t n : {1023u, 4096u, 4097u, 65536u + 13u, 262144u, 262144u + 16u, 262144u + 240u + 13u})
            ASSERT_EQ(Crc32(0, data.data() + offset, n), Zlib(0, data.data() + offset, n)) << offset << " " << n;
    }
    for (uint32_t start : {0x00000000u, 0xFFFFFFFFu, 0x12345678u})
        EXPECT_EQ(Crc32(start, data.data(), 5000), Zlib(start, data.data(), 5000)) << start;
    uint32_t pieces = 0;
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 997 + 1)
        pieces = Crc32(pieces, data.data() + at, std::min(step, data.size() - at));
    EXPECT_EQ(pieces, Zlib(0, data.data(), data.size()));
    // A known value: the CRC-32 check string.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(0, check, sizeof check), 0xCBF43926u);
}
