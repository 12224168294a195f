/*
 * Copies whole files between file objects, either as plain bytes or as a signed stream of
 * length-prefixed compressed blocks. Writing goes through WriteCopy, which cuts the source into
 * blocks and compresses each on its own; reading goes through ReadHeader, which picks the plain or
 * compressed path, and then ReadChunk. The entry points differ in who owns the handles: two open a
 * named file through the registry and close it again, the other three work on handles the caller
 * keeps. File sections are held for the whole transfer, progress callbacks included. Failures
 * during a transfer are raised, not returned.
 */
#include "engine/core/files/compressed_copy.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/memory_budget.h"
#include "engine/lib/support/engine_error.h"
#include "platform/os/os_error.h"

namespace korvel {

// MD5 digest of the 11 bytes "KORVEL_COMP".
const std::array<uint8_t, 16> CompressedCopySignature = {3,   184, 214, 28,  50,  108, 204, 38,
                                                         234, 251, 45,  199, 175, 166, 102, 46};

namespace {

constexpr uint16_t kReadError = KORVEL_READERR;
constexpr uint16_t kWriteError = 9218;
constexpr uint16_t kCompressError = 15001;
constexpr uint16_t kUncompressError = 15002;
// 16 signature bytes plus the level byte. CopyFromFile takes this off the file size so that its
// progress total covers chunks alone.
constexpr int32_t kHeaderSize = 17;

// The refusal text depends on the last OS error, so raise straight after the failed write, before
// another system call can replace that error.
[[noreturn]] void Raise(uint16_t code, TBaseFile* file) {
    TErrorContext context;
    if (file) context.TableName = file->FileName();
    // An in-memory copy refused for its budget says so, as the engine's files do.
    if (code == kWriteError && file && file->IsMemory() && platform::LastOSError() == platform::oserr::NotEnoughMemory)
        context.Message = TMemoryBudget::TakeRefusalText();
    RaiseError(code, context);
}

// Compression goes through the engine's hooks when an engine object is installed, zlib otherwise.
void Compress(const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out, TBaseFile* file) {
    if (TDataEngine* engine = GetDataEngine()) {
        engine->Compress(in, inBytes, level, out);
        // The size is stored as a positive int32 and a length of 0 reads back as the end of the
        // copy, so an empty or larger result from the hook cannot be written as a chunk.
        if (out.empty() || out.size() > static_cast<size_t>(INT32_MAX)) Raise(kCompressError, file);
        return;
    }
    // compressBound is zlib's worst case for this input, so incompressible data still fits. outLen
    // goes in as the room available and comes back as the bytes used, to which the vector is then
    // trimmed.
    uLongf outLen = compressBound(static_cast<uLong>(inBytes));
    out.resize(outLen);
    // zlib accepts no level above 9, while the parameter can hold up to 255.
    int zlevel = level > 9 ? 9 : level;
    if (compress2(out.data(), &outLen, in, static_cast<uLong>(inBytes), zlevel) != Z_OK) Raise(kCompressError, file);
    out.resize(outLen);
}

// One chunk's output never exceeds one source block; anything else is a damaged copy.
void Decompress(const uint8_t* in, int32_t inBytes, std::vector<uint8_t>& out, TBaseFile* file) {
    if (TDataEngine* engine = GetDataEngine()) {
        engine->Decompress(in, inBytes, out);
        if (out.size() > static_cast<size_t>(CopyBlockSize)) Raise(kUncompressError, file);
        return;
    }
    out.resize(CopyBlockSize);
    // The room offered is exactly one source block, so zlib itself fails on a chunk that would
    // expand further. The hook path has no such limit and is checked by size afterwards.
    uLongf outLen = CopyBlockSize;
    if (uncompress(out.data(), &outLen, in, static_cast<uLong>(inBytes)) != Z_OK) Raise(kUncompressError, file);
    out.resize(outLen);
}

// Holds the file sections of two file objects, taken in one global order (by address) whatever
// the direction of the copy, so that two copies between the same files cannot deadlock.
class TTwoSections {
public:
    TTwoSections(TBaseFile* a, TBaseFile* b) {
        // When both handles belong to one file object, its section is taken once and released
        // once.
        if (a == b) b = nullptr;
        // std::less gives a total order even for unrelated pointers, which the built-in comparison
        // does not promise. Copies A to B and B to A therefore both start with the lower address.
        if (a && b && std::less<TBaseFile*>()(b, a)) std::swap(a, b);
        first_ = a;
        second_ = b;
        if (first_) first_->LockFileSection();
        if (second_) second_->LockFileSection();
    }
    ~TTwoSections() {
        if (second_) second_->UnlockFileSection();
        if (first_) first_->UnlockFileSection();
    }
    // A copied holder would unlock the same sections a second time.
    TTwoSections(const TTwoSections&) = delete;
    TTwoSections& operator=(const TTwoSections&) = delete;

private:
    TBaseFile* first_;
    TBaseFile* second_;
};

// Limits callbacks to steps of at least step_ percent. With ten equal blocks and a step of 25, Add
// sees 10, 20, 30 and so on, and the callback gets 0, 30, 60, 90 and finally 100 from Finish. A
// step of 0 reports on each Add once the total is positive.
class TProgress {
public:
    TProgress(void* clientData, pCopyFileCallback callback, uint16_t step, const std::string& fileName)
        : clientData_(clientData), callback_(callback), step_(step), fileName_(fileName) {}
    void Start(int64_t total) {
        total_ = total;
        Report(0);
    }
    void Add(int64_t bytes) {
        done_ += bytes;
        // An empty source has a total of 0; returning here avoids dividing by it, and the callback
        // then sees just 0 and 100.
        if (!callback_ || total_ <= 0) return;
        // done / total * 100 with the fraction dropped, in 128 bits so large files cannot overflow.
        unsigned __int128 pct = static_cast<unsigned __int128>(done_ < 0 ? 0 : done_) * 100u /
                                static_cast<unsigned __int128>(total_);
        uint32_t p = pct > 100 ? 100 : static_cast<uint32_t>(pct);
        // The threshold counts from the percentage last reported, not from fixed multiples of the
        // step. The sum is made in 32 bits, so a large step cannot wrap around.
        if (p >= static_cast<uint32_t>(last_) + step_) Report(static_cast<uint16_t>(p));
    }
    void Finish() { Report(100); }

private:
    void Report(uint16_t p) {
        last_ = p;
        if (callback_) callback_(clientData_, fileName_, p);
    }
    void* clientData_;
    pCopyFileCallback callback_;
    uint16_t step_;
    std::string fileName_;
    int64_t total_ = 0;
    int64_t done_ = 0;
    uint16_t last_ = 0;
};

// A short write counts as a failure. A count of 0 is accepted and skipped, which the plain loop in
// CopyFromFile relies on when its last read returns nothing.
void WriteAll(TBaseFile* to, int32_t toHandle, const void* data, int32_t n) {
    if (n > 0 && to->Write(toHandle, data, n) != n) Raise(kWriteError, to);
}

// Only a negative result raises. Short reads are handed back, because callers use them to
// recognise the end of the data.
int32_t ReadSome(TBaseFile* from, int32_t fromHandle, void* data, int32_t n) {
    int32_t r = from->Read(fromHandle, data, n);
    if (r < 0) Raise(kReadError, from);
    return r;
}

// Steps 3 to 7 of a writer: header, then the source from its start in 64 KB blocks.
void WriteCopy(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle, uint8_t compression,
               TProgress& progress) {
    // The destination is not repositioned, so header and data land wherever toHandle stands. Level
    // 0 writes no header and yields a plain byte copy; an empty source at another level yields the
    // 17 header bytes alone.
    if (compression != 0) {
        WriteAll(toFile, toHandle, CompressedCopySignature.data(), 16);
        WriteAll(toFile, toHandle, &compression, 1);
    }
    // Seeking to the end returns the size, which serves progress only; the loop below finds the
    // end by itself.
    int64_t total = fromFile->Seek(fromHandle, 0, 2);
    fromFile->Seek(fromHandle, 0, 0);
    progress.Start(total);
    std::vector<uint8_t> block(CopyBlockSize), packed;
    for (;;) {
        int32_t n = ReadSome(fromFile, fromHandle, block.data(), CopyBlockSize);
        if (n > 0) {
            if (compression != 0) {
                Compress(block.data(), n, compression, packed, fromFile);
                uint8_t len[4];
                uint32_t size = static_cast<uint32_t>(packed.size());
                // Least significant byte first on any host, as ReadChunk reassembles it: a size of
                // 300 is stored as 44, 1, 0, 0.
                for (int i = 0; i < 4; ++i) len[i] = static_cast<uint8_t>(size >> (8 * i));
                WriteAll(toFile, toHandle, len, 4);
                WriteAll(toFile, toHandle, packed.data(), static_cast<int32_t>(packed.size()));
                // The next call starts with an empty vector, so a hook that produces nothing is
                // caught by the check in Compress instead of passing on the previous block's
                // bytes.
                packed.clear();
                packed.shrink_to_fit();
            } else {
                WriteAll(toFile, toHandle, block.data(), n);
            }
            progress.Add(n);
        }
        // A short read marks the end of the source. 140000 bytes arrive as 65536, 65536 and 8928;
        // exactly 131072 bytes need a third read, which returns 0 and writes no chunk.
        if (n < CopyBlockSize) break;
    }
    progress.Finish();
}

// Reads the signature at the current position. Returns true for a compressed copy (the level byte
// consumed); otherwise the position is back where it was.
bool ReadHeader(TBaseFile* from, int32_t fromHandle) {
    // A seek of 0 from the current position only reports it, so a copy embedded in a larger file
    // can be rewound to its own start.
    int64_t start = from->Seek(fromHandle, 0, 1);
    uint8_t sig[16];
    int32_t n = ReadSome(from, fromHandle, sig, 16);
    if (n == 16 && std::memcmp(sig, CompressedCopySignature.data(), 16) == 0) {
        uint8_t level;
        // The level is consumed but not kept, since decompression does not need it. A source that
        // ends before this byte is treated as plain.
        if (ReadSome(from, fromHandle, &level, 1) == 1) return true;
    }
    from->Seek(fromHandle, start, 0);
    return false;
}

// Reads one chunk. False when the copy ends here (no complete length, or a length of 0). A chunk
// that cannot be genuine (negative, larger than the reader's buffer, cut short, not decompressible,
// more than one source block) raises 15002 before anything of it is written.
bool ReadChunk(TBaseFile* from, int32_t fromHandle, std::vector<uint8_t>& packed, std::vector<uint8_t>& out,
               int64_t& chunkBytes) {
    uint8_t len[4];
    if (ReadSome(from, fromHandle, len, 4) < 4) return false;
    // Widening to unsigned first keeps the shift of the top byte well defined; the cast to signed
    // then turns lengths of 2^31 and above into negatives, which are refused below.
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(len[0]) | static_cast<uint32_t>(len[1]) << 8 |
                                     static_cast<uint32_t>(len[2]) << 16 | static_cast<uint32_t>(len[3]) << 24);
    if (n == 0) return false;
    if (n < 0 || n > CopyReaderBufferSize) Raise(kUncompressError, from);
    // The caller must have sized packed to CopyReaderBufferSize; the range check above keeps the
    // read inside it.
    if (ReadSome(from, fromHandle, packed.data(), n) != n) Raise(kUncompressError, from);
    Decompress(packed.data(), n, out, from);
    // Counts the length prefix too, so the chunk sizes of a copy add up to its file size less the
    // header.
    chunkBytes = static_cast<int64_t>(n) + 4;
    return true;
}

// Reads one copy of totalBytes bytes from the source's position; writes it to the destination when
// one is given. Never produces more than totalBytes bytes.
void ReadCopy(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle, int64_t totalBytes,
              TProgress* progress) {
    bool compressed = ReadHeader(fromFile, fromHandle);
    // With no destination the chunks are still read and decompressed, because only their expanded
    // size tells where the copy ends.
    if (toFile) toFile->Seek(toHandle, 0, 0);
    if (progress) progress->Start(totalBytes);
    int64_t produced = 0;
    if (compressed) {
        std::vector<uint8_t> packed(CopyReaderBufferSize), out;
        int64_t chunkBytes = 0;
        while (produced < totalBytes) {
            if (!ReadChunk(fromFile, fromHandle, packed, out, chunkBytes)) break;
            int64_t size = static_cast<int64_t>(out.size());
            // Checked before writing. With totalBytes at 100000 and 65536 already produced, a
            // chunk may expand to at most 34464 bytes.
            if (size > totalBytes - produced) Raise(kUncompressError, fromFile);
            if (toFile) WriteAll(toFile, toHandle, out.data(), static_cast<int32_t>(size));
            produced += size;
            if (progress) progress->Add(size);
        }
    } else {
        std::vector<uint8_t> block(CopyBlockSize);
        while (produced < totalBytes) {
            // Asking for no more than the remainder leaves the source just behind the copy, so
            // data following it in a larger file stays unread. Unlike in WriteCopy, a short read
            // does not end the loop; only a read of nothing does.
            int64_t want = totalBytes - produced;
            if (want > CopyBlockSize) want = CopyBlockSize;
            int32_t n = ReadSome(fromFile, fromHandle, block.data(), static_cast<int32_t>(want));
            if (n < 1) break;
            if (toFile) WriteAll(toFile, toHandle, block.data(), n);
            produced += n;
            if (progress) progress->Add(n);
        }
    }
    if (progress) progress->Finish();
}

}  // namespace

int32_t CopyToFile(TFileRegistry& registry, TBaseFile* fromFile, int32_t fromHandle, bool toIsMemory,
                   const std::string& toName, uint8_t compression, void* clientData,
                   pCopyFileCallback copyFileCallback, uint16_t progressPercent) {
    // The registry is asked before any file section is held: registry operations take the
    // registry's section and then a file's, never the other way round.
    TBaseFile* toFile = nullptr;
    int32_t toHandle = registry.CreateFile(toName, toIsMemory, toFile, false, false);
    // A negative result is the error code itself, and there is no handle to close.
    if (toHandle < 0) return toHandle;
    try {
        // The sections live inside the try block, so they are released before either CloseFile
        // call. That keeps the order of registry section first, file section second.
        TTwoSections sections(fromFile, toFile);
        TProgress progress(clientData, copyFileCallback, progressPercent, fromFile->FileName());
        WriteCopy(fromFile, fromHandle, toFile, toHandle, compression, progress);
    } catch (...) {
        registry.CloseFile(toFile, toIsMemory, toHandle);
        throw;
    }
    registry.CloseFile(toFile, toIsMemory, toHandle);
    return 0;
}

// Replaces the contents of toHandle from offset 0 with the named file. The uncompressed length is
// not known here, so the copy runs until the source file ends instead of going through ReadCopy.
int32_t CopyFromFile(TFileRegistry& registry, TBaseFile* toFile, int32_t toHandle, bool fromIsMemory,
                     const std::string& fromName, void* clientData, pCopyFileCallback copyFileCallback,
                     uint16_t progressPercent) {
    TBaseFile* fromFile = nullptr;
    bool marked = false, readOnly = true;
    int32_t fromHandle = registry.OpenFile(fromName, fromIsMemory, fromFile, marked, readOnly, true, false, false);
    if (fromHandle < 0) return fromHandle;
    try {
        TTwoSections sections(toFile, fromFile);
        TProgress progress(clientData, copyFileCallback, progressPercent, toFile->FileName());
        int64_t size = fromFile->Seek(fromHandle, 0, 2);
        fromFile->Seek(fromHandle, 0, 0);
        bool compressed = ReadHeader(fromFile, fromHandle);
        toFile->Seek(toHandle, 0, 0);
        if (compressed) {
            // Progress counts compressed bytes here, prefixes included. A file of 20021 bytes
            // holding one chunk of 20000 has a total of 20004, and that chunk's Add brings it to
            // 100 percent.
            progress.Start(size - kHeaderSize);
            std::vector<uint8_t> packed(CopyReaderBufferSize), out;
            int64_t chunkBytes = 0;
            while (ReadChunk(fromFile, fromHandle, packed, out, chunkBytes)) {
                WriteAll(toFile, toHandle, out.data(), static_cast<int32_t>(out.size()));
                progress.Add(chunkBytes);
            }
        } else {
            progress.Start(size);
            std::vector<uint8_t> block(CopyBlockSize);
            for (;;) {
                int32_t n = ReadSome(fromFile, fromHandle, block.data(), CopyBlockSize);
                WriteAll(toFile, toHandle, block.data(), n);
                progress.Add(n);
                if (n < CopyBlockSize) break;
            }
        }
        progress.Finish();
    } catch (...) {
        registry.CloseFile(fromFile, fromIsMemory, fromHandle);
        throw;
    }
    registry.CloseFile(fromFile, fromIsMemory, fromHandle);
    return 0;
}

// Both handles stay open and owned by the caller. Writing starts at the current position of
// toHandle, so a copy can be placed inside a larger file, while the source is read from its
// beginning.
int32_t CopyToHandle(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle,
                     uint8_t compression, void* clientData, pCopyFileCallback copyFileCallback,
                     uint16_t progressPercent) {
    TTwoSections sections(fromFile, toFile);
    TProgress progress(clientData, copyFileCallback, progressPercent, fromFile->FileName());
    WriteCopy(fromFile, fromHandle, toFile, toHandle, compression, progress);
    return 0;
}

// The reverse of CopyToHandle: reads from the current position of fromHandle and writes from the
// start of toHandle. totalBytes is the uncompressed length, which the caller has to remember
// because the format has no end mark.
int32_t CopyFromHandle(TBaseFile* toFile, int32_t toHandle, TBaseFile* fromFile, int32_t fromHandle,
                       int64_t totalBytes, void* clientData, pCopyFileCallback copyFileCallback,
                       uint16_t progressPercent) {
    TTwoSections sections(toFile, fromFile);
    TProgress progress(clientData, copyFileCallback, progressPercent, toFile->FileName());
    ReadCopy(fromFile, fromHandle, toFile, toHandle, totalBytes, &progress);
    return 0;
}

// Moves fromHandle past an embedded copy by running ReadCopy without a destination, so a damaged
// chunk raises here just as it would in a real copy. Only the source's section is taken.
int32_t SkipFromHandle(TBaseFile* fromFile, int32_t fromHandle, int64_t totalBytes) {
    TTwoSections sections(fromFile, nullptr);
    ReadCopy(fromFile, fromHandle, nullptr, 0, totalBytes, nullptr);
    return 0;
}

}  // namespace korvel
