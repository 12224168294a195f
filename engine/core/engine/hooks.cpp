/*
 * Runs encryption, compression, text-index filtering and custom functions either through a
 * callback the host has set or through the built-in default, chosen anew on each call. A cipher
 * context made by CryptoInit is passed to the block functions, and Encrypt and Decrypt finish a
 * buffer by resetting it. Compressed data is inflated into space that the caller supplies piece by
 * piece, under a size cap. Failures differ by area: compression errors are turned into engine
 * error codes, while a text filter that throws is treated as if it were not set. Function
 * definitions are filled into owned slots first and then looked up by position or name.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <zlib.h>

#include "engine/core/engine/engine.h"
#include "engine/lib/crypto/blowfish.h"
#include "engine/lib/support/keys.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// Decompressed data is produced in steps of this size and never grows beyond the cap.
constexpr std::size_t kDecompressStep = 64 * 1024;
// Applies also when a caller names no limit or a higher one; see DecompressInto.
constexpr std::size_t kMaxDecompressedSize = 64u * 1024 * 1024;

// Views the context's bytes as the Blowfish state that CryptoInit constructed in them. The size
// test rejects a context that was never initialised or that an init hook made with another length.
// std::launder is needed because the object was created by placement new inside a byte buffer.
TBlowfishContext& BlowfishOf(TCryptoContext& data) {
    if (data.size() != static_cast<std::size_t>(kCryptoContextSize))
        throw platform::Exception("Invalid cipher context");
    return *std::launder(reinterpret_cast<TBlowfishContext*>(data.data()));
}

// compressBound gives the largest size the output can take, so one compress2 call is enough and no
// growing loop is needed. A level above 9 makes compress2 fail, which ends in the exception below.
void DefaultCompress(const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out) {
    if (inBytes < 0 || (inBytes > 0 && !in)) throw platform::Exception("Invalid compression input");
    uLongf outLen = compressBound(static_cast<uLong>(inBytes));
    out.resize(outLen);
    // A null input gets this far only with a length of zero, so this pointer just has to be
    // non-null; no byte is read through it.
    const Bytef* src = in ? in : reinterpret_cast<const Bytef*>("");
    if (compress2(out.data(), &outLen, src, static_cast<uLong>(inBytes), level) != Z_OK)
        throw platform::Exception("zlib compression failed");
    // compress2 has replaced outLen with the number of bytes really written, so the unused part of
    // the bound is cut off and its memory given back.
    out.resize(outLen);
    out.shrink_to_fit();
}

// Inflates into the space grow gives (see TDataEngine::DecompressInto), at most maxSize bytes.
std::size_t DefaultDecompress(const uint8_t* in, int32_t inBytes, const TInflateSpace& grow, std::size_t maxSize) {
    if (inBytes <= 0 || !in) throw platform::Exception("Invalid compressed input");
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw platform::Exception("zlib initialisation failed");
    // Frees zlib's state on every way out of the loop, the return as well as each throw. It is
    // declared after inflateInit has succeeded, so it has a state to end.
    struct End {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end{stream};
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(inBytes);
    // used counts the bytes inflated so far and room the bytes usable in space. Both start at 0,
    // so the first pass asks for space before it inflates.
    std::size_t used = 0, room = 0;
    uint8_t* space = nullptr;
    for (;;) {
        // Asks for more only when the space is full. With maxSize 100000 the first request is for
        // 65536 bytes and the second for 100000 rather than 131072; if those fill up as well and
        // the stream has not ended, the data is refused.
        if (used == room) {
            if (used >= maxSize) throw platform::Exception("Decompressed data too large");
            std::size_t given = 0;
            // The size asked for and the size given are totals, not additions. The space may move
            // between calls, but it must still hold the bytes already inflated.
            space = grow(std::min(maxSize, used + kDecompressStep), given);
            // Space no larger than what is already used would let the loop spin without progress.
            if (!space || given <= used) throw platform::Exception("Decompressed data too large");
            room = std::min(given, maxSize);
        }
        // Set again on each pass from the current space, since grow may have returned a different
        // address.
        stream.next_out = space + used;
        stream.avail_out = static_cast<uInt>(room - used);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        // With room 65536 and 5536 bytes left over, used becomes 60000.
        used = room - stream.avail_out;
        if (rc == Z_STREAM_END) return used;
        // Z_BUF_ERROR with input left means "needs more output"; with none left the data is cut.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream.avail_in > 0))
            throw platform::Exception("zlib decompression failed");
        // Input ran out while output space was still free, so the stream stops before its end
        // marker. If the output is full instead, zlib may still hold pending bytes, and the loop
        // goes round once more with new space.
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out > 0)
            throw platform::Exception("Compressed data is incomplete");
    }
}

}  // namespace

// Each setter replaces the client pointer and the callback together; a null callback brings back
// the default behaviour, whatever the client pointer is. The four cipher hooks are tested
// separately but share one context, so a host that replaces the cipher has to set all four.
void TDataEngine::SetCryptoInitCallback(void* c, TCryptoInitCallback f) { FCryptoInit = {c, f}; }
void TDataEngine::SetEncryptBlockCallback(void* c, TCryptoBlockCallback f) { FEncryptBlock = {c, f}; }
void TDataEngine::SetDecryptBlockCallback(void* c, TCryptoBlockCallback f) { FDecryptBlock = {c, f}; }
void TDataEngine::SetCryptoResetCallback(void* c, TCryptoResetCallback f) { FCryptoReset = {c, f}; }
void TDataEngine::SetCompressCallback(void* c, TCompressCallback f) { FCompress = {c, f}; }
void TDataEngine::SetDecompressCallback(void* c, TDecompressCallback f) { FDecompress = {c, f}; }
void TDataEngine::SetTextIndexFilterCallback(void* c, TTextIndexFilterCallback f) { FTextIndexFilter = {c, f}; }
void TDataEngine::SetTextIndexTokenFilterCallback(void* c, TTextIndexTokenFilterCallback f) {
    FTextIndexTokenFilter = {c, f};
}
void TDataEngine::SetCustomFunctionCallback(void* c, TCustomFunctionCallback f) { FCustomFunction = {c, f}; }
void TDataEngine::SetGetCustomFunctionsCallback(void* c, TGetCustomFunctionsCallback f) {
    FGetCustomFunctions = {c, f};
}
void TDataEngine::SetTriggerCallback(void* c, TTriggerCallback f) { FTrigger = {c, f}; }
void TDataEngine::SetErrorCallback(void* c, TErrorCallback f) { FError = {c, f}; }
void TDataEngine::SetTransactionTriggerCallback(void* c, TTransactionTriggerCallback f) {
    FTransactionTrigger = {c, f};
}
void TDataEngine::SetSQLTriggerCallback(void* c, TSQLTriggerCallback f) { FSQLTrigger = {c, f}; }

// ---- Encryption ---------------------------------------------------------------------------------

void TDataEngine::CryptoInit(const uint8_t* key, int32_t keyLen, TCryptoContext& outData) {
    if (FCryptoInit) {
        FCryptoInit.Callback(FCryptoInit.ClientData, key, keyLen, outData);
        return;
    }
    // Only the built-in cipher checks the key; a hook receives it as the caller passed it.
    if (!key || keyLen < 1) throw platform::Exception("Invalid encryption key");
    // Sizes the buffer before the context is constructed in it, because a later reallocation would
    // leave the pointer below dangling. The exact size is also what BlowfishOf tests for.
    outData.assign(kCryptoContextSize, 0);
    auto* context = new (outData.data()) TBlowfishContext;
    BlowfishCryptoInit(*context, key, static_cast<std::size_t>(keyLen), nullptr);
}

// Source and target are the same 8 bytes, so the result overwrites the input. A hook gets the raw
// context without a size test, which lets its own contexts have any length.
void TDataEngine::EncryptBlock(TCryptoContext& data, uint8_t* blockBuffer) {
    if (FEncryptBlock) {
        FEncryptBlock.Callback(FEncryptBlock.ClientData, data.data(), blockBuffer);
        return;
    }
    BlowfishEncryptBlock(BlowfishOf(data), blockBuffer, blockBuffer);
}

void TDataEngine::DecryptBlock(TCryptoContext& data, uint8_t* blockBuffer) {
    if (FDecryptBlock) {
        FDecryptBlock.Callback(FDecryptBlock.ClientData, data.data(), blockBuffer);
        return;
    }
    BlowfishDecryptBlock(BlowfishOf(data), blockBuffer, blockBuffer);
}

// Called by Encrypt and Decrypt after each buffer, so that one context can serve buffers
// independently of each other.
void TDataEngine::CryptoReset(TCryptoContext& data) {
    if (FCryptoReset) {
        FCryptoReset.Callback(FCryptoReset.ClientData, data.data());
        return;
    }
    BlowfishCryptoReset(BlowfishOf(data));
}

// Works on whole 8-byte blocks in place: 20 bytes give 2 blocks and the last 4 bytes stay as they
// are. Decrypt counts blocks the same way, so both touch the same bytes. A size of zero or less
// processes nothing but still resets the context.
void TDataEngine::Encrypt(TCryptoContext& data, uint8_t* buffer, int32_t bufferSize) {
    try {
        const int32_t blocks = bufferSize > 0 ? bufferSize / 8 : 0;
        for (int32_t i = 0; i < blocks; ++i) EncryptBlock(data, buffer + static_cast<std::ptrdiff_t>(i) * 8);
    } catch (...) {
        // A block hook that throws midway must not leave its state for the next buffer, so the
        // context is reset before the exception goes on.
        CryptoReset(data);
        throw;
    }
    CryptoReset(data);
}

void TDataEngine::Decrypt(TCryptoContext& data, uint8_t* buffer, int32_t bufferSize) {
    try {
        const int32_t blocks = bufferSize > 0 ? bufferSize / 8 : 0;
        for (int32_t i = 0; i < blocks; ++i) DecryptBlock(data, buffer + static_cast<std::ptrdiff_t>(i) * 8);
    } catch (...) {
        CryptoReset(data);
        throw;
    }
    CryptoReset(data);
}

// ---- Compression --------------------------------------------------------------------------------

void TDataEngine::Compress(const uint8_t* inBuffer, int32_t inBytes, uint8_t level, std::vector<uint8_t>& outBuffer) {
    try {
        if (FCompress)
            FCompress.Callback(FCompress.ClientData, inBuffer, inBytes, level, outBuffer);
        else
            DefaultCompress(inBuffer, inBytes, level, outBuffer);
    } catch (...) {
        // Drops partial output first, then reports any failure, from hook or zlib, under the one
        // compression code.
        outBuffer.clear();
        RaiseError(KORVEL_COMPRESS);
    }
}

void TDataEngine::Decompress(const uint8_t* inBuffer, int32_t inBytes, std::vector<uint8_t>& outBuffer,
                             std::size_t maxSize) {
    outBuffer.clear();
    try {
        const std::size_t size = DecompressInto(inBuffer, inBytes, [&](std::size_t wanted, std::size_t& given) {
            // Only ever enlarges the vector, and resize keeps its contents, as the inflating loop
            // requires.
            if (outBuffer.size() < wanted) outBuffer.resize(wanted);
            given = outBuffer.size();
            return outBuffer.data();
        }, maxSize);
        // The vector grows in steps, so it is cut to the real size: 70000 bytes of data first grow
        // it to 65536, then to 131072 if the limit allows.
        outBuffer.resize(size);
    } catch (...) {
        outBuffer.clear();
        throw;
    }
}

std::size_t TDataEngine::DecompressInto(const uint8_t* inBuffer, int32_t inBytes, const TInflateSpace& grow,
                                        std::size_t maxSize) {
    // Zero stands for the default cap, and a larger limit is lowered to it.
    if (maxSize == 0 || maxSize > kMaxDecompressedSize) maxSize = kMaxDecompressedSize;
    try {
        if (!FDecompress) return DefaultDecompress(inBuffer, inBytes, grow, maxSize);
        // A hook returns its whole output in a vector, so the limit can be checked only afterwards
        // and the bytes are copied once into the caller's space.
        std::vector<uint8_t> out;
        FDecompress.Callback(FDecompress.ClientData, inBuffer, inBytes, out);
        if (out.size() > maxSize) throw platform::Exception("Decompressed data too large");
        // Empty output returns before grow is called, so the caller's space may never have been
        // requested.
        if (out.empty()) return 0;
        std::size_t given = 0;
        uint8_t* space = grow(out.size(), given);
        // Space given short of the size asked is taken, then more asked for, as inflating does.
        while (space && given < out.size()) {
            std::size_t more = 0;
            space = grow(out.size(), more);
            // Each further request must bring more than the last one; otherwise the loop gives up.
            // For 100 bytes, space of 40 and then 100 succeeds, while 40 and then 40 fails.
            if (more <= given) space = nullptr;
            given = more;
        }
        if (!space) throw platform::Exception("Decompressed data too large");
        std::memcpy(space, out.data(), out.size());
        return out.size();
    } catch (...) {
        RaiseError(KORVEL_UNCOMPRESS);
    }
}

// ---- Text-index filters -------------------------------------------------------------------------

std::string_view TDataEngine::TextIndexFilter(const std::string& tableName, const std::string& fieldName,
                                              std::string_view in, std::string& storage) {
    if (!FTextIndexFilter) return in;
    try {
        // The hook edits this copy, never the caller's text. The returned view then points into
        // storage, which must outlive it unchanged.
        storage.assign(in);
        FTextIndexFilter.Callback(FTextIndexFilter.ClientData, tableName, fieldName, storage);
        return storage;
    } catch (...) {
        return in;
    }
}

bool TDataEngine::TextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                                       const std::string& textIndexToken) {
    if (!FTextIndexTokenFilter) return true;
    // A hook must always assign Include; starting from True keeps a forgetful hook harmless.
    bool include = true;
    try {
        FTextIndexTokenFilter.Callback(FTextIndexTokenFilter.ClientData, tableName, fieldName, textIndexToken,
                                       include);
    } catch (...) {
        // Keeps the token even if the hook had cleared include before it threw.
        return true;
    }
    return include;
}

// ---- Custom functions ---------------------------------------------------------------------------

void TDataEngine::LoadFunctionDefinitions() {
    // Without a hook the definitions already loaded stay as they are.
    if (!FGetCustomFunctions) return;
    uint16_t count = FFunctionCount;
    FGetCustomFunctions.Callback(FGetCustomFunctions.ClientData, count, FFunctionDefinitions);
    // The hook may claim more definitions than the slots hold, leave holes or overfill the type
    // pairs: keep only the leading, complete definitions, each within its bounds.
    std::size_t kept = 0;
    const std::size_t claimed = std::min<std::size_t>(count, kMaxFunctionDefinitions);
    // Stops at the first empty slot: with 5 claimed and the third slot empty, 2 are kept and the
    // later ones are freed below.
    while (kept < claimed && FFunctionDefinitions[kept]) {
        TFunctionDefinition& def = *FFunctionDefinitions[kept];
        if (def.FunctionName.size() > static_cast<std::size_t>(TFunctionDefinition::MaxNameLength))
            def.FunctionName.resize(TFunctionDefinition::MaxNameLength);
        if (def.ParamCount > TFunctionDefinition::MaxParams) def.ParamCount = TFunctionDefinition::MaxParams;
        ++kept;
    }
    for (std::size_t i = kept; i < kMaxFunctionDefinitions; ++i) FFunctionDefinitions[i].reset();
    FFunctionCount = static_cast<uint16_t>(kept);
}

// The slots own the definitions, so pointers handed out by the two lookups below end here.
void TDataEngine::FreeFunctionDefinitions() {
    for (auto& slot : FFunctionDefinitions) slot.reset();
    FFunctionCount = 0;
}

// Positions count from 1: position 1 is slot 0, and 0 or a position past the count gives null.
const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByPos(uint16_t functionIndex) const {
    if (functionIndex == 0 || functionIndex > FFunctionCount) return nullptr;
    return FFunctionDefinitions[functionIndex - 1].get();
}

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByName(const std::string& nameOfFunction) {
    for (uint16_t i = 0; i < FFunctionCount; ++i) {
        const TFunctionDefinition* def = FFunctionDefinitions[i].get();
        if (def && CompareTextNoCase(def->FunctionName, nameOfFunction) == 0) return def;
    }
    return nullptr;
}

void TDataEngine::CustomFunction(const std::string& functionName, uint16_t inParamCount,
                                 const TFieldDefinition* const* inParamDefinitions, const uint8_t* inRecordBuffer,
                                 uint8_t resultDataType, uint8_t resultSubType, int32_t& resultSize,
                                 std::unique_ptr<uint8_t[]>& resultBuffer) {
    // Clears any earlier result, so a null buffer afterwards means none was produced. Without a
    // hook resultSize keeps the caller's value. Exceptions from the hook reach the caller.
    resultBuffer.reset();
    if (FCustomFunction)
        FCustomFunction.Callback(FCustomFunction.ClientData, functionName, inParamCount, inParamDefinitions,
                                 inRecordBuffer, resultDataType, resultSubType, resultSize, resultBuffer);
}

}  // namespace korvel
