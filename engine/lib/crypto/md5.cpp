#include "engine/lib/crypto/md5.h"

#include <bit>
#include <cstring>

namespace korvel {

namespace {

constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline uint32_t ReadLE32(const uint8_t* p) {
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
#define MD5_F(b, c, d) (((b) & (c)) | (~(b) & (d)))
#define MD5_G(b, c, d) (((b) & (d)) | ((c) & ~(d)))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

void MD5Transform(uint32_t State[4], const uint8_t Block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = ReadLE32(Block + 4 * i);
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
    for (int i = 0; i < 16; i += 4) {
        MD5_STEP(MD5_F, a, b, c, d, x[i], K[i], S[0]);
        MD5_STEP(MD5_F, d, a, b, c, x[i + 1], K[i + 1], S[1]);
        MD5_STEP(MD5_F, c, d, a, b, x[i + 2], K[i + 2], S[2]);
        MD5_STEP(MD5_F, b, c, d, a, x[i + 3], K[i + 3], S[3]);
    }
    for (int i = 16; i < 32; i += 4) {
        MD5_STEP(MD5_G, a, b, c, d, x[(5 * i + 1) % 16], K[i], S[16]);
        MD5_STEP(MD5_G, d, a, b, c, x[(5 * i + 6) % 16], K[i + 1], S[17]);
        MD5_STEP(MD5_G, c, d, a, b, x[(5 * i + 11) % 16], K[i + 2], S[18]);
        MD5_STEP(MD5_G, b, c, d, a, x[(5 * i + 16) % 16], K[i + 3], S[19]);
    }
    for (int i = 32; i < 48; i += 4) {
        MD5_STEP(MD5_H, a, b, c, d, x[(3 * i + 5) % 16], K[i], S[32]);
        MD5_STEP(MD5_H, d, a, b, c, x[(3 * i + 8) % 16], K[i + 1], S[33]);
        MD5_STEP(MD5_H, c, d, a, b, x[(3 * i + 11) % 16], K[i + 2], S[34]);
        MD5_STEP(MD5_H, b, c, d, a, x[(3 * i + 14) % 16], K[i + 3], S[35]);
    }
    for (int i = 48; i < 64; i += 4) {
        MD5_STEP(MD5_I, a, b, c, d, x[(7 * i) % 16], K[i], S[48]);
        MD5_STEP(MD5_I, d, a, b, c, x[(7 * i + 7) % 16], K[i + 1], S[49]);
        MD5_STEP(MD5_I, c, d, a, b, x[(7 * i + 14) % 16], K[i + 2], S[50]);
        MD5_STEP(MD5_I, b, c, d, a, x[(7 * i + 21) % 16], K[i + 3], S[51]);
    }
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
    size_t index = (Context.Count[0] >> 3) & 0x3F;
    const uint64_t bits = uint64_t(Count) << 3;
    const uint32_t low = Context.Count[0] + uint32_t(bits);
    if (low < Context.Count[0]) ++Context.Count[1];
    Context.Count[0] = low;
    Context.Count[1] += uint32_t(uint64_t(Count) >> 29);

    size_t i = 0;
    const size_t partLen = 64 - index;
    if (Count >= partLen) {
        std::memcpy(Context.Buffer + index, input, partLen);
        MD5Transform(Context.State, Context.Buffer);
        for (i = partLen; i + 63 < Count; i += 64) MD5Transform(Context.State, input + i);
        index = 0;
    }
    if (Count > i) std::memcpy(Context.Buffer + index, input + i, Count - i);
}

void MD5Final(TMD5Digest& Digest, TMD5Context& Context) {
    uint8_t bits[8];
    WriteLE32(bits, Context.Count[0]);
    WriteLE32(bits + 4, Context.Count[1]);
    static const uint8_t padding[64] = {0x80};
    const size_t index = (Context.Count[0] >> 3) & 0x3F;
    const size_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(Context, padding, padLen);
    MD5Update(Context, bits, 8);
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i) WriteLE32(bytes + 4 * i, Context.State[i]);
    Digest = MD5DigestFromBytes(bytes);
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
        text[2 * i] = hex[bytes[i] >> 4];
        text[2 * i + 1] = hex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace korvel
