#pragma once
// Little-endian field access for the on-disk layouts of the table files: every header, definition,
// record prefix, page and block is written and read through these, never by copying a struct.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/lib/crypto/md5.h"

namespace korvel::tfbytes {

inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline uint8_t GetU8(const uint8_t* p) { return p[0]; }

inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

inline void PutU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline void PutF64(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutU64(p, bits);
}
inline double GetF64(const uint8_t* p) {
    uint64_t bits = GetU64(p);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

inline void PutDigest(uint8_t* p, const TMD5Digest& d) { MD5DigestToBytes(d, p); }
inline TMD5Digest GetDigest(const uint8_t* p) { return MD5DigestFromBytes(p); }

// A short string of fixed width: a length byte, then up to `width` characters; the bytes after the
// text are zero when written and not interpreted when read. A text longer than the width is cut; a
// stored length byte above the width is taken as the width (the bytes beyond belong to the next
// member).
inline void PutShortString(uint8_t* p, int width, const std::string& s) {
    size_t n = s.size() < static_cast<size_t>(width) ? s.size() : static_cast<size_t>(width);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, s.data(), n);
    std::memset(p + 1 + n, 0, static_cast<size_t>(width) - n);
}
inline std::string GetShortString(const uint8_t* p, int width) {
    size_t n = p[0] < width ? p[0] : static_cast<size_t>(width);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

}  // namespace korvel::tfbytes
