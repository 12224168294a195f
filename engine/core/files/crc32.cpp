// CRC-32 of the zlib polynomial (reflected 0xEDB88320), as the commit journal and the swap record
// store it. On x86-64 processors with carry-less multiplication the bulk of the bytes is folded
// 64 bytes at a time with PCLMULQDQ (256 at a time with VPCLMULQDQ, for long runs, where the
// processor has it; 16 at a time below 64 bytes) and reduced to 32 bits by a Barrett step; zlib's
// table routine takes inputs shorter than 16 bytes and the last bytes that do not fill 16.
#include <zlib.h>

#include <cstdint>

#include "engine/core/files/write_journal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KORVEL_CLMUL_CRC 1
#endif

namespace korvel {

namespace {

#ifdef KORVEL_CLMUL_CRC

// Folding constants for the reflected polynomial: x^(4*128+32) and x^(4*128-32) mod P (fold by
// four lanes), x^(128+32) and x^(128-32) mod P (fold by one), x^64 mod P, and the Barrett pair
// P' and floor(x^64 / P), each bit-reflected.
constexpr uint64_t kFold4Lo = 0x154442bd4, kFold4Hi = 0x1c6e41596;
constexpr uint64_t kFold1Lo = 0x1751997d0, kFold1Hi = 0x0ccaa009e;
constexpr uint64_t kFold64 = 0x163cd6124;
constexpr uint64_t kPoly = 0x1db710641, kMu = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// 128 bits of running remainder to the CRC register: to 64 bits (with 32 zero bits appended), then
// to 32 by the Barrett reduction.
__attribute__((target("pclmul,sse4.1"))) uint32_t Reduce128(__m128i x1) {
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold1Hi), static_cast<long long>(kFold1Lo));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(k1, x1, 0x01), _mm_srli_si128(x1, 8));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k64, 0x00), _mm_srli_si128(x1, 4));
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x1), 1));
}

// The running register (not inverted) over n bytes, n a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulCrc32(uint32_t crc, const uint8_t* p, size_t n) {
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k4 = _mm_set_epi64x(static_cast<long long>(kFold4Hi), static_cast<long long>(kFold4Lo));
    while (n >= 64) {
        x1 = Fold(x1, k4, load(p));
        x2 = Fold(x2, k4, load(p + 16));
        x3 = Fold(x3, k4, load(p + 32));
        x4 = Fold(x4, k4, load(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold1Hi), static_cast<long long>(kFold1Lo));
    x1 = Fold(x1, k1, x2);
    x1 = Fold(x1, k1, x3);
    x1 = Fold(x1, k1, x4);
    while (n >= 16) {
        x1 = Fold(x1, k1, load(p));
        p += 16;
        n -= 16;
    }
    return Reduce128(x1);
}

// Where the processor folds four 128-bit lanes in one instruction (VPCLMULQDQ on 512-bit
// registers): 256 bytes at a time in four registers, folded into one, its four lanes into one,
// and the rest as above. Constants: x^(2048+32) and x^(2048-32) mod P (fold by 256 bytes), and
// x^(384+-32) and x^(256+-32) mod P (a register's lanes onto its last), bit-reflected.
constexpr uint64_t kFold16Lo = 0x11542778a, kFold16Hi = 0x1322d1430;
constexpr uint64_t kFold3Lo = 0x03db1ecdc, kFold3Hi = 0x174359406;
constexpr uint64_t kFold2Lo = 0x0f1da05aa, kFold2Hi = 0x15a546366;

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

// The running register over n bytes, n a multiple of 16 and at least 256.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint32_t WideClmulCrc32(uint32_t crc, const uint8_t* p,
                                                                                        size_t n) {
    // (Lambdas would not take the function's target: the loads and constants are written out.)
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128), x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    const auto hi16 = static_cast<long long>(kFold16Hi), lo16 = static_cast<long long>(kFold16Lo);
    const __m512i k16 = _mm512_set_epi64(hi16, lo16, hi16, lo16, hi16, lo16, hi16, lo16);
    while (n >= 256) {
        x0 = Fold512(x0, k16, _mm512_loadu_si512(p));
        x1 = Fold512(x1, k16, _mm512_loadu_si512(p + 64));
        x2 = Fold512(x2, k16, _mm512_loadu_si512(p + 128));
        x3 = Fold512(x3, k16, _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    const auto hi4 = static_cast<long long>(kFold4Hi), lo4 = static_cast<long long>(kFold4Lo);
    const __m512i k4 = _mm512_set_epi64(hi4, lo4, hi4, lo4, hi4, lo4, hi4, lo4);
    x0 = Fold512(x0, k4, x1);
    x0 = Fold512(x0, k4, x2);
    x0 = Fold512(x0, k4, x3);
    const __m128i k3 = _mm_set_epi64x(static_cast<long long>(kFold3Hi), static_cast<long long>(kFold3Lo));
    const __m128i k2 = _mm_set_epi64x(static_cast<long long>(kFold2Hi), static_cast<long long>(kFold2Lo));
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold1Hi), static_cast<long long>(kFold1Lo));
    __m128i lane[4];
    _mm512_storeu_si512(lane, x0);
    __m128i x = lane[3];
    x = Fold(lane[2], k1, x);
    x = Fold(lane[1], k2, x);
    x = Fold(lane[0], k3, x);
    while (n >= 16) {
        x = Fold(x, k1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    return Reduce128(x);
}

// The running register over n bytes, n a multiple of 16 from 16 to 48: the journal's entry heads.
__attribute__((target("pclmul,sse4.1"))) uint32_t ShortClmulCrc32(uint32_t crc, const uint8_t* p, size_t n) {
    __m128i x1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(static_cast<int>(crc)));
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold1Hi), static_cast<long long>(kFold1Lo));
    for (size_t at = 16; at < n; at += 16) x1 = Fold(x1, k1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
    return Reduce128(x1);
}

bool HasWideClmul() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
                            __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

bool HasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* p, size_t n) {
#ifdef KORVEL_CLMUL_CRC
    // The 512-bit registers pay only on long runs: a commit's journal goes a block at a time, and
    // 512-bit work between its system calls made a one-record commit slower by 3 to 4 us (the
    // processor slows down for a while after such work), more than the folding saves.
    constexpr size_t kWideRun = size_t{256} << 10;
    if (n >= 16 && HasClmul()) {
        const size_t bulk = n & ~size_t{15};
        // zlib's value is the register inverted before and after. Short runs (an entry's head) fold
        // 16 bytes at a time as well: zlib's table routine takes some 3 cycles a byte.
        crc = bulk >= kWideRun && HasWideClmul() ? ~WideClmulCrc32(~crc, p, bulk)
              : bulk >= 64                       ? ~ClmulCrc32(~crc, p, bulk)
                                                 : ~ShortClmulCrc32(~crc, p, bulk);
        p += bulk;
        n -= bulk;
    }
#endif
    return static_cast<uint32_t>(crc32_z(crc, p, n));
}

}  // namespace korvel
