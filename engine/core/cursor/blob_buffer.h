#pragma once
#include <cassert>
#include <cstdint>
#include <vector>

namespace korvel {

// One open BLOB value of a cursor: the whole value in memory, found by its handle (the record
// image holds -handle in place of the first block number while the value is open).
struct TBlobBuffer {
    int32_t Handle = 0;
    bool IsDirty = false;
    int32_t Signature = 0;
    uint16_t FieldNum = 0;      // in the numbering the buffer was opened with
    bool UsePhysicalFields = false;
    uint16_t FieldOffset = 0;   // the field's null byte in the record image
    uint8_t Compression = 0;    // 0 none, 1-9 level
    int32_t BlockNumber = 0;    // first block of the stored chain, 0 none
    int32_t RecordNumber = 0;
    std::vector<uint8_t> Buffer;     // the plain value
    std::vector<uint8_t> OldBuffer;  // the value as loaded (for the full-text index)
    bool HasOldBuffer = false;
    uint8_t OpenMode = 0;  // 1 read, 2 write, 3 private copy
    uint16_t UseCount = 0;
    bool EngineAllocated = false;
    int32_t RemoteID = 0;
    std::vector<uint8_t> Stored;  // the bytes to store (compressed when the field asks), built before writing
    bool Prepared = false;
    bool HeldApart = false;  // open for another record than the one being written: left out of the write
    bool WritableCopy = false;  // a private copy that becomes the value to store when opened for writing

    int32_t Size() const { return static_cast<int32_t>(Buffer.size()); }
    // Resizes the value (new bytes read as zero); dirty when the size changes.
    void SetSize(int32_t n);
    void IncUseCount() { ++UseCount; }
    void DecUseCount() {
        assert(UseCount > 0);  // each use is released once: a second release is a fault of its holder
        if (UseCount > 0) --UseCount;
    }
    void SaveBuffer() {
        OldBuffer = Buffer;
        HasOldBuffer = true;
    }
};

}  // namespace korvel
