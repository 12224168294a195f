/*
 * Computes MD5 digests, either incrementally or in one call, and converts them to and from bytes
 * and hexadecimal text. A context passes through MD5Init, any number of MD5Update calls and one
 * MD5Final, carrying the running state, the message length in bits and up to 63 bytes that do not
 * yet fill a block. MD5Update feeds each full 64-byte block to MD5Transform, and MD5Final pads
 * through MD5Update so that the last block is processed the same way. Byte order is fixed as
 * little-endian, so results do not depend on the host.
 */
#include "engine/lib/crypto/md5.h"

#include <bit>
#include <cstring>

namespace korvel {

namespace {

inline uint32_t ReadLE32(const uint8_t* p) {
    // Each byte is widened before shifting, since a promoted int could overflow at << 24. Bytes 01
    // 02 03 04 give 0x04030201.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void WriteLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

void MD5Init(TMD5Context& Context) {
    std::memset(&Context, 0, sizeof(Context));
    Context.State[0] = 0x67452301;
    Context.State[1] = 0xefcdab89;
    Context.State[2] = 0x98badcfe;
    Context.State[3] = 0x10325476;
}

// One step of a round: a = b + ((a + f(b, c, d) + x + k) <<< s).
#define MD5_STEP(f, a, b, c, d, x, k, s) a = b + std::rotl(a + f(b, c, d) + (x) + (k), s)
// F and G in their select form d ^ (b & (c ^ d)): one operation fewer than and-or-not.
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
// Takes the bits of b where d is set and those of c elsewhere.
#define MD5_G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

// Mixes one 64-byte block into State. Blocks must be passed in message order, because each call
// starts from the state the previous one left.
void MD5Transform(uint32_t State[4], const uint8_t Block[64]) {
    uint32_t x[16];
    // The words are little-endian by definition, so a matching host can copy them whole; memcpy
    // also allows a Block that is not aligned.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(x, Block, 64);
    } else {
        for (int i = 0; i < 16; ++i) x[i] = ReadLE32(Block + 4 * i);
    }
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
    // The 64 steps written out, so every message index, constant and shift is an immediate.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    // The variables rotate by one place on each line, so the value just written becomes the b of
    // the next step. Every step depends on the one before it, and the lines cannot be reordered.
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // The second round takes the message words in steps of 5 from 1, modulo 16: 1, 6, 11, 0.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // The third round steps by 3 from 5, modulo 16: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // The fourth round steps by 7 from 0, modulo 16: 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);
    // Adding to the old state, modulo 2^32, chains the blocks and keeps the steps from simply
    // being run backwards.
    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

void MD5Update(TMD5Context& Context, const void* Data, size_t Count) {
    const uint8_t* input = static_cast<const uint8_t*>(Data);
    // Count[0] holds bits, so >> 3 gives bytes and the mask gives how many wait in Buffer: 480
    // bits mean 60 bytes.
    size_t index = (Context.Count[0] >> 3) & 0x3F;
    const uint64_t bits = uint64_t(Count) << 3;
    const uint32_t low = Context.Count[0] + uint32_t(bits);
    // A sum below the old value has wrapped, so a carry is due: 0xFFFFFFF8 plus 16 bits leaves 8.
    // The bits of Count above the low word are added separately below.
    if (low < Context.Count[0]) ++Context.Count[1];
    Context.Count[0] = low;
    Context.Count[1] += uint32_t(uint64_t(Count) >> 29);

    size_t i = 0;
    const size_t partLen = 64 - index;
    // Fills the waiting block first, then hashes whole blocks straight from the input. With 60
    // bytes waiting and Count 100, 4 bytes complete the first block, bytes 4 to 67 form another,
    // and the last 32 go to the start of Buffer.
    if (Count >= partLen) {
        std::memcpy(Context.Buffer + index, input, partLen);
        MD5Transform(Context.State, Context.Buffer);
        for (i = partLen; i + 63 < Count; i += 64) MD5Transform(Context.State, input + i);
        index = 0;
    }
    // With Count 0 nothing is copied, so Data is not read in that case.
    if (Count > i) std::memcpy(Context.Buffer + index, input + i, Count - i);
}

void MD5Final(TMD5Digest& Digest, TMD5Context& Context) {
    uint8_t bits[8];
    // The length must be saved before padding, because MD5Update counts the padding bytes too.
    WriteLE32(bits, Context.Count[0]);
    WriteLE32(bits + 4, Context.Count[1]);
    static const uint8_t padding[64] = {0x80};
    const size_t index = (Context.Count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. Index 3 needs 53 bytes;
    // index 56 has no room left and needs 64, the full padding array. At least one byte is always
    // added, so the 0x80 marker is always present.
    const size_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(Context, padding, padLen);
    MD5Update(Context, bits, 8);
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i) WriteLE32(bytes + 4 * i, Context.State[i]);
    Digest = MD5DigestFromBytes(bytes);
    // The wiped context has no valid starting state, so it needs MD5Init before another message.
    std::memset(&Context, 0, sizeof(Context));
}

TMD5Digest MD5DigestOfBuffer(const void* Buffer, size_t Count) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, Buffer, Count);
    TMD5Digest digest;
    MD5Final(digest, context);
    return digest;
}

TMD5Digest MD5DigestOfString(const std::string& Text) {
    // Hashes size() bytes, so embedded zero bytes count and no terminator is included.
    return MD5DigestOfBuffer(Text.data(), Text.size());
}

bool MD5DigestsEqual(const TMD5Digest& Digest1, const TMD5Digest& Digest2) {
    return Digest1.A == Digest2.A && Digest1.B == Digest2.B && Digest1.C == Digest2.C &&
           Digest1.D == Digest2.D;
}

void MD5DigestToBytes(const TMD5Digest& Digest, uint8_t Bytes[16]) {
    WriteLE32(Bytes, Digest.A);
    WriteLE32(Bytes + 4, Digest.B);
    WriteLE32(Bytes + 8, Digest.C);
    WriteLE32(Bytes + 12, Digest.D);
}

// Inverse of MD5DigestToBytes: A comes from the first four bytes and D from the last four.
TMD5Digest MD5DigestFromBytes(const uint8_t Bytes[16]) {
    TMD5Digest digest;
    digest.A = ReadLE32(Bytes);
    digest.B = ReadLE32(Bytes + 4);
    digest.C = ReadLE32(Bytes + 8);
    digest.D = ReadLE32(Bytes + 12);
    return digest;
}

std::string MD5DigestToHexString(const TMD5Digest& Digest) {
    static const char hex[] = "0123456789ABCDEF";
    uint8_t bytes[16];
    MD5DigestToBytes(Digest, bytes);
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // The high half of each byte comes first: 0xD4 at i = 1 puts 'D' at position 2 and '4' at
        // position 3.
        text[2 * i] = hex[bytes[i] >> 4];
        text[2 * i + 1] = hex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace korvel
