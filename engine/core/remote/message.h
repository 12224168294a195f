#pragma once
// The message framing of the client/server protocol, shared by the engine's remote client and the
// database server. Every request and reply is a 27-byte header, items [length i32][bytes], and
// padding up to a multiple of 8 bytes:
//   0  signature     16 bytes, MD5 digest of the engine signature text
//   16 total size    i32, 27 + parameter bytes as sent, rounded up to a multiple of 8
//   20 compression   u8, units digit: the level used; tens digit: the sender's declared level
//   21 code          u16, request code / result code
//   23 param size    i32, parameter bytes as sent (compressed size when compressed)
// Encryption covers the bytes from offset 20 to the end in whole 8-byte blocks; as the total is a
// multiple of 8, the last 4 bytes stay plain, and so do the signature and the total size, which
// the receiver needs to frame the message.
// Nothing read off the wire is trusted: the announced total is capped, decompression is capped,
// and every item must lie inside the real parameters (error 15002 otherwise).
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/engine/hooks.h"
#include "engine/lib/crypto/md5.h"

namespace platform {
class Socket;
}

namespace korvel {

class TDataEngine;
class TMemoryTracker;

inline constexpr int32_t kMessageHeaderSize = 27;
inline constexpr int32_t kMessageBufferStep = 65536;
// Default cap on an announced message and on decompressed parameters.
inline constexpr int32_t kDefaultMaxMessageSize = 64 * 1024 * 1024;
// Engine versions (version × 10000) that switch protocol features.
inline constexpr int64_t kEngineVersion = 44300;
inline constexpr int64_t kVersionLineAndColumn = 40900;   // error replies carry line and column
inline constexpr int64_t kVersionSmallCompression = 41100;  // small bodies go uncompressed or at level 1

// TRequestHeader and TReplyHeader share one layout.
struct TMessageHeader {
    TMD5Digest Signature{};
    int32_t TotalSize = 0;
    uint8_t Compression = 0;
    uint16_t Code = 0;       // request code, or result code of a reply
    int32_t ParamSize = 0;
};
using TRequestHeader = TMessageHeader;
using TReplyHeader = TMessageHeader;

void WriteMessageHeader(const TMessageHeader& header, uint8_t* out);
TMessageHeader ReadMessageHeader(const uint8_t* in);

// 27 + paramSize rounded up to a multiple of 8.
int32_t MessageTotalSize(int32_t paramSize);
// The level a compression byte says was used (c below 10: c, else c mod 10) and the level the
// sender declared for itself (c below 10: c, else c div 10).
inline uint8_t CompressionLevelUsed(uint8_t code) { return code < 10 ? code : code % 10; }
inline uint8_t CompressionDeclared(uint8_t code) { return code < 10 ? code : code / 10; }
// The level a sender uses for paramSize bytes: from peer version 4.11 on, 0 up to 16 bytes and 1 up
// to 1024 bytes whatever was declared; older peers (and 0, unknown) get the declared level.
uint8_t ChooseCompressionLevel(int64_t peerVersion, uint8_t declared, int32_t paramSize);
// The compression byte: the level when it equals the declared one, else level + 10 × declared.
inline uint8_t CompressionCode(uint8_t level, uint8_t declared) {
    return level == declared ? level : static_cast<uint8_t>(level + 10 * declared);
}

// A block whose size is always a multiple of 65536 bytes; growth zero-fills. Its pages come from
// the system as they are first written and go back to it when the block shrinks or is freed, so
// that a large request sized at once from its announcement costs only the bytes that arrive, and
// leaves nothing behind in the heap. Though they come from outside the allocator, its pages count
// like the allocator's blocks against the memory tracker active on the thread when the block takes
// its size (a server session's, while a request of the session is served), and go back to that
// tracker when the block changes size or is freed.
class TMessageBuffer {
public:
    TMessageBuffer() = default;
    TMessageBuffer(const TMessageBuffer& other);
    TMessageBuffer& operator=(const TMessageBuffer& other);
    TMessageBuffer(TMessageBuffer&& other) noexcept;
    TMessageBuffer& operator=(TMessageBuffer&& other) noexcept;
    ~TMessageBuffer() { Free(); }

    uint8_t* Data() { return FData; }
    const uint8_t* Data() const { return FData; }
    int32_t Size() const { return static_cast<int32_t>(FSize); }
    // Makes the buffer hold at least size bytes (size rounded up to the step); with shrink it may
    // also become smaller.
    void Resize(int64_t size, bool shrink);
    void Free();

private:
    // Counts the block's size against the thread's tracker in place of what was counted.
    void Recount();

    uint8_t* FData = nullptr;
    std::size_t FSize = 0;
    TMemoryTracker* FTracker = nullptr;  // what the pages count against (nullptr: nothing)
    int64_t FCounted = 0;
};

// One message being packed or unpacked: its header, its buffer (header bytes included) and the
// position of the next item.
class TMessage {
public:
    TMessageHeader Header;
    TMessageBuffer Buffer;
    int32_t Pos = 0;

    // Packing.
    void BeginPack();
    void Pack(const void* data, int32_t count);
    void PackString(const std::string& text) { Pack(text.data(), static_cast<int32_t>(text.size())); }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void PackValue(const T& value) {
        Pack(&value, static_cast<int32_t>(sizeof(T)));
    }
    // Appends an item of count bytes and gives where its bytes go, for the caller to fill (a
    // value copied straight into the message rather than through a buffer of its own).
    uint8_t* PackSpace(int32_t count);
    // Finishes the packed message: chooses the level, compresses, writes signature, sizes and
    // compression byte into the header bytes, zeroes the padding, and encrypts from byte 20 when a
    // cipher context is given (raises 15001 when compression fails).
    void EndPack(TDataEngine& engine, uint8_t declaredCompression, int64_t peerVersion, TCryptoContext* cipher);

    // Unpacking a message of receivedSize bytes in the buffer: decrypts from byte 20 when a cipher
    // context is given, reads the header, checks the parameter size against the bytes received,
    // inflates at most maxSize bytes, and sets TotalSize to 27 + the real parameter size so that
    // padding is never unpacked. Raises 15002 for a bad size or a failed decompression.
    void BeginUnpack(TDataEngine& engine, int32_t receivedSize, TCryptoContext* cipher,
                     int32_t maxSize = kDefaultMaxMessageSize);
    // The same, the most a compressed message may inflate to asked of inflateLimit, only when the
    // message is compressed: first with 0, then, each time the message does not inflate within
    // the last answer, with that answer, until it gives no more (the failure is then raised).
    void BeginUnpack(TDataEngine& engine, int32_t receivedSize, TCryptoContext* cipher,
                     const std::function<int32_t(int32_t tried)>& inflateLimit);
    // The next item into dest (at most destSize bytes); returns its length. Raises 15002 when the
    // length or the item reaches past TotalSize, the length is negative or the item is longer than
    // the destination; Pos is then after the length field.
    int32_t Unpack(void* dest, int32_t destSize);
    int32_t UnpackString(std::string& text);
    int32_t SkipUnpack();
    // The next item as a value: an item shorter than T fills its first bytes (the rest zero), a
    // longer one raises 15002.
    template <class T>
        requires std::is_trivially_copyable_v<T>
    T UnpackValue() {
        T value{};
        Unpack(&value, static_cast<int32_t>(sizeof(T)));
        return value;
    }
    int32_t Remaining() const { return Header.TotalSize - Pos; }

private:
    int32_t NextItemLength();
};

// Whether 16 received bytes are an accepted signature: the engine's digest or that of the default
// signature text.
bool AcceptedSignature(const TDataEngine& engine, const uint8_t* bytes);

enum TReceiveResult : uint8_t { rrTimeout = 0, rrComplete = 1, rrFailed = 2, rrRefused = 3 };

struct TReceiveOptions {
    int WaitMs = 300000;               // wait for the first bytes and for the size
    int64_t MessageDeadlineMs = -1;    // whole message once it began (monotonic ms), -1: none
    int PieceWaitMs = -1;              // wait for each later piece, -1: WaitMs
    int32_t MaxMessageSize = kDefaultMaxMessageSize;
    // Asked before the buffer holds the given number of bytes; false refuses the message: the rest
    // of it is read and dropped, and the receive gives rrRefused.
    std::function<bool(int64_t bytes)> MayHold;
    // Asked once data is there, before any byte of it is read; false leaves it unread and gives
    // rrFailed (the receiver no longer takes requests on this connection).
    std::function<bool()> MayBegin;
};

// Reads one message into the buffer: waits for data (time-out: rrTimeout), reads the 16 signature
// bytes and checks them, waits again (time-out: rrTimeout), reads the 4-byte total, which must be
// at least 27 and at most the cap, then the rest in pieces of at most 65536 bytes, into a buffer
// sized once to the total. rrFailed for a wrong signature, a bad total or a message that does not
// arrive whole; rrRefused for one the receiver may not hold (read to its end, kept nowhere).
// Short reads are resumed; progress (optional) is told every piece.
using TReceiveProgress = void (*)(void* clientData, int32_t done, int32_t total);
TReceiveResult ReceiveMessage(platform::Socket& socket, const TDataEngine& engine, TMessageBuffer& buffer,
                              int32_t& receivedSize, const TReceiveOptions& options,
                              TReceiveProgress progress = nullptr, void* progressData = nullptr);

// The login credential block: user-name length (1 byte), user name, password length (1 byte),
// password, zero padding to a multiple of 8, encrypted whole with the connection's cipher.
std::vector<uint8_t> BuildCredentialBlock(TDataEngine& engine, TCryptoContext& cipher, const std::string& user,
                                          const std::string& password);
// Decrypts a block in place and reads it; false when the lengths reach beyond its bytes.
bool ReadCredentialBlock(TDataEngine& engine, TCryptoContext& cipher, std::vector<uint8_t>& block, std::string& user,
                         std::string& password);

}  // namespace korvel
