#pragma once
// MD5 message digest (RFC 1321), and the digest record stored in headers and messages.
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel {

// The 16 digest bytes as four 32-bit words, A holding the first four bytes little-endian.
struct TMD5Digest {
    uint32_t A = 0;
    uint32_t B = 0;
    uint32_t C = 0;
    uint32_t D = 0;
};
static_assert(sizeof(TMD5Digest) == 16);

struct TMD5Context {
    uint32_t State[4];
    uint32_t Count[2];  // message length in bits, low word first
    uint8_t Buffer[64];
};
static_assert(sizeof(TMD5Context) == 88);

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Data, size_t Count);
// Pads, writes the digest and clears the context.
void MD5Final(TMD5Digest& Digest, TMD5Context& Context);
void MD5Transform(uint32_t State[4], const uint8_t Block[64]);

TMD5Digest MD5DigestOfBuffer(const void* Buffer, size_t Count);
TMD5Digest MD5DigestOfString(const std::string& Text);
bool MD5DigestsEqual(const TMD5Digest& Digest1, const TMD5Digest& Digest2);
// 32 upper-case hexadecimal digits, two per digest byte in byte order.
std::string MD5DigestToHexString(const TMD5Digest& Digest);

// The 16 digest bytes in order, and the digest of 16 bytes.
void MD5DigestToBytes(const TMD5Digest& Digest, uint8_t Bytes[16]);
TMD5Digest MD5DigestFromBytes(const uint8_t Bytes[16]);

}  // namespace korvel
