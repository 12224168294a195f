#pragma once
// A client of the wire protocol written from the message layout alone, independent of the
// engine's own framing: it frames requests byte by byte, compresses with zlib and enciphers with
// Blowfish-CBC written out here, and reads replies back the same way.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/lib/crypto/blowfish.h"
#include "engine/lib/crypto/md5.h"
#include "platform/net/socket.h"

namespace rawclient {

using Bytes = std::vector<uint8_t>;

inline void PutI32(Bytes& b, std::size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline int32_t GetI32(const Bytes& b, std::size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline Bytes Item(const std::string& text) {
    Bytes b(4 + text.size());
    PutI32(b, 0, static_cast<int32_t>(text.size()));
    std::memcpy(b.data() + 4, text.data(), text.size());
    return b;
}
template <class T>
Bytes ItemOf(T value) {
    Bytes b(4 + sizeof(T));
    PutI32(b, 0, static_cast<int32_t>(sizeof(T)));
    std::memcpy(b.data() + 4, &value, sizeof(T));
    return b;
}

inline Bytes Zlib(const Bytes& in, int level) {
    uLongf n = compressBound(in.size());
    Bytes out(n);
    compress2(out.data(), &n, in.data(), in.size(), level);
    out.resize(n);
    return out;
}

struct Cipher {
    explicit Cipher(const std::string& password) {
        uint8_t key[16];
        korvel::MD5DigestToBytes(korvel::MD5DigestOfString(password), key);
        korvel::BlowfishCryptoInit(ctx, key, 16, nullptr);
    }
    // CBC with a zero vector over the whole blocks of [from, from + count).
    void Encrypt(uint8_t* p, std::size_t count) const {
        uint8_t chain[8] = {};
        for (std::size_t i = 0; i + 8 <= count; i += 8) {
            for (int k = 0; k < 8; ++k) p[i + k] ^= chain[k];
            korvel::BlowfishEncipher(ctx, p + i, p + i);
            std::memcpy(chain, p + i, 8);
        }
    }
    void Decrypt(uint8_t* p, std::size_t count) const {
        uint8_t chain[8] = {};
        for (std::size_t i = 0; i + 8 <= count; i += 8) {
            uint8_t c[8];
            std::memcpy(c, p + i, 8);
            korvel::BlowfishDecipher(ctx, p + i, p + i);
            for (int k = 0; k < 8; ++k) p[i + k] ^= chain[k];
            std::memcpy(chain, c, 8);
        }
    }
    korvel::TBlowfishContext ctx;
};

// A whole request: header, items (compressed at the units digit of compressionByte), padding to a
// multiple of 8, enciphered from byte 20 when a cipher is given.
inline Bytes Request(uint16_t code, const std::vector<Bytes>& items, uint8_t compressionByte = 0,
                     const Cipher* cipher = nullptr) {
    Bytes body;
    for (const Bytes& i : items) body.insert(body.end(), i.begin(), i.end());
    const int level = compressionByte < 10 ? compressionByte : compressionByte % 10;
    if (level) body = Zlib(body, level);
    const std::size_t total = (27 + body.size() + 7) / 8 * 8;
    Bytes m(total, 0);
    korvel::MD5DigestToBytes(korvel::MD5DigestOfString("KORVEL_SIG"), m.data());
    PutI32(m, 16, static_cast<int32_t>(total));
    m[20] = compressionByte;
    m[21] = static_cast<uint8_t>(code);
    m[22] = static_cast<uint8_t>(code >> 8);
    PutI32(m, 23, static_cast<int32_t>(body.size()));
    if (!body.empty()) std::memcpy(m.data() + 27, body.data(), body.size());
    if (cipher) cipher->Encrypt(m.data() + 20, total - 20);
    return m;
}

// A reply as received (Raw) and decoded (header fields and items).
struct Reply {
    Bytes Raw;
    int32_t Total = 0;
    uint8_t Compression = 0;
    uint16_t Result = 0;
    int32_t ResultSize = 0;
    std::vector<Bytes> Items;
};

// Reads one reply; nothing when none arrives within waitMs or the connection closes.
inline std::optional<Reply> ReadReply(platform::Socket& s, int waitMs, const Cipher* cipher = nullptr) {
    Reply r;
    r.Raw.resize(20);
    if (s.ReceiveAll(r.Raw.data(), 20, waitMs) != 20) return std::nullopt;
    r.Total = GetI32(r.Raw, 16);
    if (r.Total < 27 || r.Total > (64 << 20)) return std::nullopt;
    r.Raw.resize(r.Total);
    if (s.ReceiveAll(r.Raw.data() + 20, r.Total - 20, waitMs) != r.Total - 20) return std::nullopt;
    Bytes m = r.Raw;
    if (cipher) cipher->Decrypt(m.data() + 20, m.size() - 20);
    r.Compression = m[20];
    r.Result = static_cast<uint16_t>(m[21] | (m[22] << 8));
    r.ResultSize = GetI32(m, 23);
    Bytes body(m.begin() + 27, m.begin() + 27 + r.ResultSize);
    if (r.Compression % 10 != 0) {
        Bytes plain(8 << 20);
        uLongf n = plain.size();
        if (uncompress(plain.data(), &n, body.data(), body.size()) != Z_OK) return std::nullopt;
        plain.resize(n);
        body = plain;
    }
    for (std::size_t at = 0; at + 4 <= body.size();) {
        const int32_t n = GetI32(body, at);
        if (n < 0 || at + 4 + n > body.size()) break;
        r.Items.emplace_back(body.begin() + at + 4, body.begin() + at + 4 + n);
        at += 4 + n;
    }
    return r;
}

// True when the server closed the connection within waitMs, without sending a byte.
inline bool ClosedWithoutReply(platform::Socket& s, int waitMs) {
    if (!s.WaitForData(waitMs)) return false;
    uint8_t c;
    return s.Receive(&c, 1) <= 0;
}

}  // namespace rawclient
