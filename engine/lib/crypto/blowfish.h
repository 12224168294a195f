#pragma once
// Blowfish block cipher (16 rounds, tables from the hexadecimal digits of pi) in cipher-block
// chaining mode over 8-byte blocks. A block's two 32-bit halves are big-endian. The engine resets
// the chain after each buffer, so every buffer is chained from the initial value independently.
#include <cstddef>
#include <cstdint>

namespace korvel {

struct TBlowfishContext {
    uint8_t IV[8];
    uint8_t Chain[8];  // the CBC register: the last ciphertext block
    uint32_t S[4][256];
    uint32_t P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);

// Runs the key schedule over KeyLength (>= 1) key bytes; IV may be null (zeros).
void BlowfishCryptoInit(TBlowfishContext& Context, const void* Key, size_t KeyLength,
                        const void* IV);
// One block through the cipher, without chaining. Source and Dest may be the same.
void BlowfishEncipher(const TBlowfishContext& Context, const void* Source, void* Dest);
void BlowfishDecipher(const TBlowfishContext& Context, const void* Source, void* Dest);
// One block in CBC mode. Source and Dest may be the same buffer.
void BlowfishEncryptBlock(TBlowfishContext& Context, const void* Source, void* Dest);
void BlowfishDecryptBlock(TBlowfishContext& Context, const void* Source, void* Dest);
// Restarts the chain from the IV.
void BlowfishCryptoReset(TBlowfishContext& Context);
// Dest[i] = Source[i] xor Key[i] for i < Count.
void XorBlock(const void* Source, const void* Key, void* Dest, size_t Count);

}  // namespace korvel
