#include "engine/core/remote/message.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/memory_budget.h"
#include "platform/net/socket.h"
#include "platform/os/memory.h"

namespace korvel {

namespace {

void PutI32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetI32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

const TMD5Digest& DefaultSignatureDigest() {
    static const TMD5Digest digest = MD5DigestOfString(kDefaultSignature);
    return digest;
}

}  // namespace

void WriteMessageHeader(const TMessageHeader& header, uint8_t* out) {
    MD5DigestToBytes(header.Signature, out);
    PutI32(out + 16, header.TotalSize);
    out[20] = header.Compression;
    out[21] = static_cast<uint8_t>(header.Code);
    out[22] = static_cast<uint8_t>(header.Code >> 8);
    PutI32(out + 23, header.ParamSize);
}

TMessageHeader ReadMessageHeader(const uint8_t* in) {
    TMessageHeader header;
    header.Signature = MD5DigestFromBytes(in);
    header.TotalSize = GetI32(in + 16);
    header.Compression = in[20];
    header.Code = static_cast<uint16_t>(in[21] | (in[22] << 8));
    header.ParamSize = GetI32(in + 23);
    return header;
}

int32_t MessageTotalSize(int32_t paramSize) {
    const int64_t total = (static_cast<int64_t>(kMessageHeaderSize) + paramSize + 7) / 8 * 8;
    return static_cast<int32_t>(total);
}

uint8_t ChooseCompressionLevel(int64_t peerVersion, uint8_t declared, int32_t paramSize) {
    if (peerVersion >= kVersionSmallCompression && declared != 0) {
        if (paramSize <= 16) return 0;
        if (paramSize <= 1024) return 1;
    }
    return declared;
}

bool AcceptedSignature(const TDataEngine& engine, const uint8_t* bytes) {
    const TMD5Digest digest = MD5DigestFromBytes(bytes);
    return MD5DigestsEqual(digest, engine.SignatureDigest()) || MD5DigestsEqual(digest, DefaultSignatureDigest());
}

// ---- Buffers ------------------------------------------------------------------------------------

TMessageBuffer::TMessageBuffer(const TMessageBuffer& other) { *this = other; }

TMessageBuffer& TMessageBuffer::operator=(const TMessageBuffer& other) {
    if (this == &other) return *this;
    Free();
    Resize(other.Size(), false);
    if (FSize > 0) std::memcpy(FData, other.FData, FSize);
    return *this;
}

TMessageBuffer::TMessageBuffer(TMessageBuffer&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)),
      FSize(std::exchange(other.FSize, 0)),
      FTracker(std::exchange(other.FTracker, nullptr)),
      FCounted(std::exchange(other.FCounted, 0)) {}

TMessageBuffer& TMessageBuffer::operator=(TMessageBuffer&& other) noexcept {
    if (this != &other) {
        Free();
        FData = std::exchange(other.FData, nullptr);
        FSize = std::exchange(other.FSize, 0);
        FTracker = std::exchange(other.FTracker, nullptr);
        FCounted = std::exchange(other.FCounted, 0);
    }
    return *this;
}

void TMessageBuffer::Recount() {
    // Only when the size changes, which a reply of the usual size never makes it do.
    TMemoryTracker::Credit(std::exchange(FTracker, nullptr), std::exchange(FCounted, 0));
    // Only where the process measures what its holders allocate (elsewhere its bounds count what
    // the holders charge).
    if (FSize == 0 || !TMemoryTracker::Measuring()) return;
    FTracker = TMemoryTracker::Charge(static_cast<int64_t>(FSize));
    if (FTracker) FCounted = static_cast<int64_t>(FSize);
}

void TMessageBuffer::Resize(int64_t size, bool shrink) {
    if (size < 0) size = 0;
    const int64_t rounded = (size + kMessageBufferStep - 1) / kMessageBufferStep * kMessageBufferStep;
    const auto target = static_cast<std::size_t>(rounded);
    if (target > FSize || (shrink && target < FSize)) {
        FData = static_cast<uint8_t*>(platform::ResizePages(FData, FSize, target));
        FSize = target;
        Recount();
    }
}

void TMessageBuffer::Free() {
    platform::FreePages(FData, FSize);
    FData = nullptr;
    FSize = 0;
    TMemoryTracker::Credit(std::exchange(FTracker, nullptr), std::exchange(FCounted, 0));
}

// ---- Packing ------------------------------------------------------------------------------------

void TMessage::BeginPack() {
    Pos = kMessageHeaderSize;
    Header.ParamSize = 0;
    Buffer.Resize(kMessageHeaderSize, false);
}

void TMessage::Pack(const void* data, int32_t count) {
    if (count < 0) count = 0;
    Buffer.Resize(static_cast<int64_t>(Pos) + 4 + count, false);
    PutI32(Buffer.Data() + Pos, count);
    if (count > 0) std::memcpy(Buffer.Data() + Pos + 4, data, static_cast<std::size_t>(count));
    Pos += 4 + count;
    Header.ParamSize += 4 + count;
}

uint8_t* TMessage::PackSpace(int32_t count) {
    if (count < 0) count = 0;
    Buffer.Resize(static_cast<int64_t>(Pos) + 4 + count, false);
    PutI32(Buffer.Data() + Pos, count);
    uint8_t* space = Buffer.Data() + Pos + 4;
    Pos += 4 + count;
    Header.ParamSize += 4 + count;
    return space;
}

void TMessage::EndPack(TDataEngine& engine, uint8_t declaredCompression, int64_t peerVersion,
                       TCryptoContext* cipher) {
    const uint8_t level = ChooseCompressionLevel(peerVersion, declaredCompression, Header.ParamSize);
    if (level != 0) {
        std::vector<uint8_t> packed;
        engine.Compress(Buffer.Data() + kMessageHeaderSize, Header.ParamSize, level, packed);
        if (packed.size() > static_cast<std::size_t>(INT32_MAX - 64)) engine.RaiseError(KORVEL_COMPRESS);
        Header.ParamSize = static_cast<int32_t>(packed.size());
        Buffer.Resize(static_cast<int64_t>(kMessageHeaderSize) + Header.ParamSize, false);
        if (!packed.empty()) std::memcpy(Buffer.Data() + kMessageHeaderSize, packed.data(), packed.size());
    }
    Header.Signature = engine.SignatureDigest();
    Header.Compression = CompressionCode(level, declaredCompression);
    Header.TotalSize = MessageTotalSize(Header.ParamSize);
    Buffer.Resize(Header.TotalSize, false);
    const int32_t end = kMessageHeaderSize + Header.ParamSize;
    std::memset(Buffer.Data() + end, 0, static_cast<std::size_t>(Header.TotalSize - end));
    WriteMessageHeader(Header, Buffer.Data());
    if (cipher) engine.Encrypt(*cipher, Buffer.Data() + 20, Header.TotalSize - 20);
}

// ---- Unpacking ----------------------------------------------------------------------------------

void TMessage::BeginUnpack(TDataEngine& engine, int32_t receivedSize, TCryptoContext* cipher, int32_t maxSize) {
    BeginUnpack(engine, receivedSize, cipher, [maxSize](int32_t tried) { return tried == 0 ? maxSize : 0; });
}

void TMessage::BeginUnpack(TDataEngine& engine, int32_t receivedSize, TCryptoContext* cipher,
                           const std::function<int32_t(int32_t tried)>& inflateLimit) {
    Pos = 0;
    if (receivedSize < kMessageHeaderSize || receivedSize > Buffer.Size()) engine.RaiseError(KORVEL_UNCOMPRESS);
    if (cipher) engine.Decrypt(*cipher, Buffer.Data() + 20, receivedSize - 20);
    Header = ReadMessageHeader(Buffer.Data());
    Pos = kMessageHeaderSize;
    if (Header.ParamSize < 0 || Header.ParamSize > receivedSize - kMessageHeaderSize)
        engine.RaiseError(KORVEL_UNCOMPRESS);
    if (CompressionLevelUsed(Header.Compression) != 0) {
        // Inflated straight into a buffer of its own, whose pages come as they are written and
        // grow without a copy, as far as inflateLimit allows; the compressed bytes go once it is
        // whole.
        int32_t maxSize = inflateLimit(0);
        TMessageBuffer plain;
        const std::size_t size = engine.DecompressInto(
            Buffer.Data() + kMessageHeaderSize, Header.ParamSize, [&](std::size_t wanted, std::size_t& given) -> uint8_t* {
                while (static_cast<int64_t>(wanted) > int64_t{maxSize} - kMessageHeaderSize) {
                    const int32_t more = inflateLimit(maxSize);
                    if (more <= maxSize) break;
                    maxSize = more;
                }
                const int64_t room = std::min<int64_t>(static_cast<int64_t>(wanted), int64_t{maxSize} - kMessageHeaderSize);
                if (room <= 0) return nullptr;
                plain.Resize(kMessageHeaderSize + room, false);
                given = static_cast<std::size_t>(std::min<int64_t>(plain.Size() - kMessageHeaderSize, int64_t{maxSize} - kMessageHeaderSize));
                return plain.Data() + kMessageHeaderSize;
            });
        Header.ParamSize = static_cast<int32_t>(size);
        plain.Resize(kMessageHeaderSize, false);
        Buffer = std::move(plain);
    }
    Header.TotalSize = Header.ParamSize + kMessageHeaderSize;
    WriteMessageHeader(Header, Buffer.Data());
}

int32_t TMessage::NextItemLength() {
    if (Pos < kMessageHeaderSize || Pos > Header.TotalSize - 4 || Header.TotalSize > Buffer.Size())
        RaiseError(KORVEL_UNCOMPRESS);
    const int32_t length = GetI32(Buffer.Data() + Pos);
    Pos += 4;
    if (length < 0 || length > Header.TotalSize - Pos) RaiseError(KORVEL_UNCOMPRESS);
    return length;
}

int32_t TMessage::Unpack(void* dest, int32_t destSize) {
    const int32_t length = NextItemLength();
    if (length > destSize) RaiseError(KORVEL_UNCOMPRESS);
    if (length > 0) std::memcpy(dest, Buffer.Data() + Pos, static_cast<std::size_t>(length));
    Pos += length;
    return length;
}

int32_t TMessage::UnpackString(std::string& text) {
    const int32_t length = NextItemLength();
    text.assign(reinterpret_cast<const char*>(Buffer.Data() + Pos), static_cast<std::size_t>(length));
    Pos += length;
    return length;
}

int32_t TMessage::SkipUnpack() {
    const int32_t length = NextItemLength();
    Pos += length;
    return length;
}

// ---- Receiving ----------------------------------------------------------------------------------

TReceiveResult ReceiveMessage(platform::Socket& socket, const TDataEngine& engine, TMessageBuffer& buffer,
                              int32_t& receivedSize, const TReceiveOptions& options, TReceiveProgress progress,
                              void* progressData) {
    receivedSize = 0;
    try {
        if (!socket.WaitForData(options.WaitMs)) return socket.Connected() ? rrTimeout : rrFailed;
        if (options.MayBegin && !options.MayBegin()) return rrFailed;
        if (progress) progress(progressData, 0, 0);
        const int64_t start = platform::MonotonicMilliseconds();
        const int64_t deadline = options.MessageDeadlineMs < 0 ? -1 : start + options.MessageDeadlineMs;
        const int pieceWait = options.PieceWaitMs < 0 ? options.WaitMs : options.PieceWaitMs;
        uint8_t head[20];
        if (socket.ReceiveAll(head, 16, pieceWait, deadline) != 16) return rrFailed;
        if (!AcceptedSignature(engine, head)) return rrFailed;
        if (!socket.WaitForData(options.WaitMs)) return socket.Connected() ? rrTimeout : rrFailed;
        if (socket.ReceiveAll(head + 16, 4, pieceWait, deadline) != 4) return rrFailed;
        const int32_t total = GetI32(head + 16);
        if (total < kMessageHeaderSize || total > options.MaxMessageSize) return rrFailed;
        // The buffer is sized once, from the announced total; its pages are taken only as the
        // bytes arrive, so an announcement alone costs the receiver nothing.
        buffer.Resize(total, false);
        std::memcpy(buffer.Data(), head, sizeof head);
        int32_t done = sizeof head;
        while (done < total) {
            const int32_t piece = std::min<int32_t>(total - done, kMessageBufferStep);
            if (options.MayHold && !options.MayHold(int64_t{done} + piece)) {
                // Refused: what arrived goes, and the rest is read past so that the peer, still
                // sending, gets its answer on a connection that stays in step.
                buffer.Resize(kMessageBufferStep, true);
                uint8_t* scratch = buffer.Data();
                while (done < total) {
                    const int32_t skip = std::min<int32_t>(total - done, kMessageBufferStep);
                    const int64_t n = socket.ReceiveAll(scratch, skip, pieceWait, deadline);
                    done += static_cast<int32_t>(n);
                    if (n != skip) return rrFailed;
                }
                return rrRefused;
            }
            const int64_t n = socket.ReceiveAll(buffer.Data() + done, piece, pieceWait, deadline);
            done += static_cast<int32_t>(n);
            if (progress) progress(progressData, done, total);
            if (n != piece) return rrFailed;
        }
        receivedSize = total;
        return rrComplete;
    } catch (...) {
        return rrFailed;
    }
}

// ---- Credentials --------------------------------------------------------------------------------

std::vector<uint8_t> BuildCredentialBlock(TDataEngine& engine, TCryptoContext& cipher, const std::string& user,
                                          const std::string& password) {
    const std::size_t userLength = std::min<std::size_t>(user.size(), 255);
    const std::size_t passwordLength = std::min<std::size_t>(password.size(), 255);
    const std::size_t used = userLength + passwordLength + 2;
    std::vector<uint8_t> block((used + 7) / 8 * 8, 0);
    block[0] = static_cast<uint8_t>(userLength);
    std::memcpy(block.data() + 1, user.data(), userLength);
    block[1 + userLength] = static_cast<uint8_t>(passwordLength);
    std::memcpy(block.data() + 2 + userLength, password.data(), passwordLength);
    engine.Encrypt(cipher, block.data(), static_cast<int32_t>(block.size()));
    return block;
}

bool ReadCredentialBlock(TDataEngine& engine, TCryptoContext& cipher, std::vector<uint8_t>& block, std::string& user,
                         std::string& password) {
    user.clear();
    password.clear();
    if (block.empty() || block.size() > 1024) return false;
    engine.Decrypt(cipher, block.data(), static_cast<int32_t>(block.size()));
    const std::size_t userLength = block[0];
    if (1 + userLength + 1 > block.size()) return false;
    const std::size_t passwordLength = block[1 + userLength];
    if (2 + userLength + passwordLength > block.size()) return false;
    user.assign(reinterpret_cast<const char*>(block.data() + 1), userLength);
    password.assign(reinterpret_cast<const char*>(block.data() + 2 + userLength), passwordLength);
    return true;
}

}  // namespace korvel
