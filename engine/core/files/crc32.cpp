// CRC-32 of the zlib polynomial (reflected 0xEDB88320), as the commit journal and the swap record
// store it. On x86-64 processors with carry-less multiplication the bulk of the bytes is folded
// 64 bytes at a time with PCLMULQDQ and reduced to 32 bits by a Barrett step; zlib's table routine
// takes short inputs and the last bytes that do not fill 16.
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
    // 128 bits to 64 (with 32 zero bits appended), then to 32 by the Barrett reduction.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(k1, x1, 0x01), _mm_srli_si128(x1, 8));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k64, 0x00), _mm_srli_si128(x1, 4));
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x1), 1));
}

bool HasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* p, size_t n) {
#ifdef KORVEL_CLMUL_CRC
    if (n >= 64 && HasClmul()) {
        const size_t bulk = n & ~size_t{15};
        // zlib's value is the register inverted before and after.
        crc = ~ClmulCrc32(~crc, p, bulk);
        p += bulk;
        n -= bulk;
    }
#endif
    return static_cast<uint32_t>(crc32_z(crc, p, n));
}

}  // namespace korvel
