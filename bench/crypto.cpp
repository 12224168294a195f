// MD5 and Blowfish CBC throughput on 4 KiB buffers, against the system's OpenSSL run side by side.
// Blowfish is reset to the zero IV for every buffer, as the engine does per record or block.
// Prints MB/s of each and the ratio (our time / OpenSSL's time; below 1 means faster).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/lib/crypto/blowfish.h"
#include "engine/lib/crypto/md5.h"

namespace {

// Must be a multiple of 8, the Blowfish block size, because the loops below step through whole
// blocks.
constexpr size_t BufferSize = 4096;
constexpr size_t Buffers = 16384;  // 64 MiB per pass

// Keeps the fastest of five passes, so one slowed by other work does not set the figure.
double BestSeconds(const std::function<void()>& pass) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    return best;
}

void Report(const char* what, double ours, double peer, bool same) {
    // Comes to 64, so a pass of 0.2 s is reported as 320 MB/s.
    const double mb = double(BufferSize) * Buffers / (1024.0 * 1024.0);
    std::printf("%-14s ours %8.1f MB/s   openssl %8.1f MB/s   ratio %.2f   %s\n", what, mb / ours,
                mb / peer, ours / peer, same ? "outputs equal" : "OUTPUTS DIFFER");
}

}  // namespace

int main() {
    std::vector<uint8_t> data(BufferSize);
    // A fixed pattern cut to eight bits, starting 7, 138, 13, so every run hashes and encrypts the
    // same bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    // Each pass folds some output into this volatile, so the work cannot be optimized away.
    volatile uint32_t sink = 0;

    // MD5 of every buffer.
    korvel::TMD5Digest ours{};
    unsigned char peerDigest[16] = {};
    const double md5Ours = BestSeconds([&] {
        for (size_t i = 0; i < Buffers; ++i) {
            // Varies the input from buffer to buffer. The value wraps at 256 and ends at 255 in
            // each pass, so both sides finish on identical data.
            data[0] = static_cast<uint8_t>(i);
            ours = korvel::MD5DigestOfBuffer(data.data(), data.size());
            sink = sink + ours.A;
        }
    });
    // Allocated once outside the timing; each buffer only initializes it again.
    EVP_MD_CTX* mdctx = EVP_MD_CTX_new();
    const EVP_MD* md5 = EVP_md5();
    const double md5Peer = BestSeconds([&] {
        for (size_t i = 0; i < Buffers; ++i) {
            data[0] = static_cast<uint8_t>(i);
            unsigned int len = 0;
            EVP_DigestInit_ex(mdctx, md5, nullptr);
            EVP_DigestUpdate(mdctx, data.data(), data.size());
            EVP_DigestFinal_ex(mdctx, peerDigest, &len);
            sink = sink + peerDigest[0];
        }
    });
    EVP_MD_CTX_free(mdctx);
    uint8_t ourBytes[16];
    korvel::MD5DigestToBytes(ours, ourBytes);
    // Compares the digests of the last buffer only, since each one overwrites the one before.
    Report("MD5", md5Ours, md5Peer, std::memcmp(ourBytes, peerDigest, 16) == 0);

    // Blowfish CBC with a 16-byte key (the engine keys with a password's MD5 digest).
    const uint8_t key[16] = {0x9E, 0x10, 0x7D, 0x3A, 0x55, 0x21, 0x00, 0xFF,
                             0x42, 0x13, 0x77, 0x8C, 0xC4, 0x0B, 0xE9, 0x61};
    auto ctx = std::make_unique<korvel::TBlowfishContext>();
    korvel::BlowfishCryptoInit(*ctx, key, sizeof(key), nullptr);
    std::vector<uint8_t> ourOut(BufferSize), peerOut(BufferSize);
    const double bfOurs = BestSeconds([&] {
        for (size_t i = 0; i < Buffers; ++i) {
            data[0] = static_cast<uint8_t>(i);
            // The chaining value is kept in the context between calls, so blocks must be passed in
            // order with no reset inside a buffer.
            for (size_t off = 0; off < BufferSize; off += 8)
                korvel::BlowfishEncryptBlock(*ctx, data.data() + off, ourOut.data() + off);
            // Ends the chain, so the next buffer starts from the initial vector again, as the
            // fresh array does on the OpenSSL side.
            korvel::BlowfishCryptoReset(*ctx);
            sink = sink + ourOut[8];
        }
    });
    BF_KEY bfKey;
    // The key is expanded outside the timed pass, as it is for our context.
    BF_set_key(&bfKey, sizeof(key), key);
    const double bfPeer = BestSeconds([&] {
        for (size_t i = 0; i < Buffers; ++i) {
            data[0] = static_cast<uint8_t>(i);
            // BF_cbc_encrypt overwrites the vector with the last cipher block, so it is zeroed
            // anew for every buffer.
            unsigned char iv[8] = {};
            BF_cbc_encrypt(data.data(), peerOut.data(), static_cast<long>(BufferSize), &bfKey, iv,
                           BF_ENCRYPT);
            sink = sink + peerOut[8];
        }
    });
    Report("Blowfish CBC", bfOurs, bfPeer, ourOut == peerOut);

    // Decryption of the same buffers.
    std::vector<uint8_t> back(BufferSize);
    // Decrypts the one ciphertext left by the last encryption over and over; the reset that ended
    // that pass leaves the context ready for the first block.
    const double bfdOurs = BestSeconds([&] {
        for (size_t i = 0; i < Buffers; ++i) {
            for (size_t off = 0; off < BufferSize; off += 8)
                korvel::BlowfishDecryptBlock(*ctx, ourOut.data() + off, back.data() + off);
            korvel::BlowfishCryptoReset(*ctx);
            sink = sink + back[8];
        }
    });
    std::vector<uint8_t> peerBack(BufferSize);
    const double bfdPeer = BestSeconds([&] {
        for (size_t i = 0; i < Buffers; ++i) {
            unsigned char iv[8] = {};
            BF_cbc_encrypt(peerOut.data(), peerBack.data(), static_cast<long>(BufferSize), &bfKey,
                           iv, BF_DECRYPT);
            sink = sink + peerBack[8];
        }
    });
    // Both decryptions must agree and also give back data, which has not changed since the last
    // buffer was encrypted.
    Report("Blowfish CBC-d", bfdOurs, bfdPeer, back == peerBack && back == data);
    return 0;
}
