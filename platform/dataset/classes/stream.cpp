/*
 * Implements whole-buffer transfers and stream copying on top of the virtual Read, Write and Seek,
 * then those primitives for memory and for files. Read and Write report a short count instead of
 * raising; ReadBuffer and WriteBuffer turn that count into an EStreamError.
 */
#include "platform/dataset/classes/stream.h"

#include <algorithm>
#include <cstring>

namespace platform {

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

// Writes at this stream's current position; with a count of 0 just the source is rewound. A copy
// of 150000 bytes moves pieces of 65536, 65536 and 18928. An empty source gives a zero count, so
// the loop is skipped.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 65536)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPosition >= Size()) return 0;
    const int64_t n = std::min(count, Size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // A position beyond the end is legal. With 4 bytes stored and the position at 10, writing 2
    // bytes grows the data to 12, and resize fills bytes 4 to 9 with zeros.
    if (FPosition + count > Size()) FData.resize(static_cast<size_t>(FPosition + count));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPosition : Size();
    const int64_t p = base + offset;
    // Only a negative target is refused. Seeking past the end leaves the size alone until
    // something is written there.
    if (p < 0) throw EStreamError("Stream seek error");
    FPosition = p;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Stream write error");
    FData.resize(static_cast<size_t>(size));
    // Truncation pulls the position back to the new end; growth leaves it where it was.
    FPosition = std::min(FPosition, size);
}

TFileStream::TFileStream(const std::string& fileName, TFileStreamMode mode) {
    bool ok = false;
    if (mode == TFileStreamMode::fmCreate) {
        ok = FFile.Create(fileName);
        if (!ok) throw EStreamError("Cannot create file \"" + fileName + "\"");
        return;
    }
    ok = FFile.Open(fileName, mode == TFileStreamMode::fmOpenRead ? FileAccess::ReadOnly : FileAccess::ReadWrite,
                    mode == TFileStreamMode::fmOpenRead ? FileShare::Shared : FileShare::Exclusive);
    if (!ok) throw EStreamError("Cannot open file \"" + fileName + "\"");
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    const int64_t n = FFile.Read(buffer, count);
    // A failed read becomes 0 bytes, which ReadBuffer then reports as an error for a nonzero
    // count.
    return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    const int64_t n = FFile.Write(buffer, count);
    return n < 0 ? 0 : n;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t p = FFile.Seek(offset, origin == TSeekOrigin::soBeginning ? SeekOrigin::Begin
                                         : origin == TSeekOrigin::soCurrent ? SeekOrigin::Current
                                                                            : SeekOrigin::End);
    if (p < 0) throw EStreamError("Stream seek error");
    return p;
}

int64_t TFileStream::Size() { return FFile.Size(); }

void TFileStream::SetSize(int64_t size) {
    if (!FFile.Resize(size)) throw EStreamError("Stream write error");
}

}  // namespace platform
