#pragma once
// The table BLOB file (".blb"): the 512-byte BLOB header and blocks of BlobBlockSize bytes, each an
// 18-byte block header and a data area. A value is a chain of blocks from the first block that the
// record names; free blocks form a chain of their own.
#include <cstdint>
#include <vector>

#include "engine/core/tables/data_file.h"

namespace korvel {

inline constexpr int32_t kBlockHeaderSize = 18;
inline constexpr int32_t kMinBlobBlockSize = 64;
inline constexpr int32_t kMaxBlobBlockSize = 65536;

// ---- BLOB header ----------------------------------------------------------------------------------
// The first kTableHeaderSize bytes of the BLOB file, enciphered with the table; block n follows at
// kTableHeaderSize + (n - 1) * BlobBlockSize.
//
//   Offset  Size  Field            Meaning
//        0    25  (common header)
//       25     4  NextFreeBlock    first block of the chain of free blocks; 0 when none is free
//       29     4  NextEndingBlock  blocks in the file + 1: the block the file grows by next
//       33     1  IsDirty          the header's changed flag as it stood when written
//       34   478  EmptySpace       zero
inline constexpr int32_t kBhNextFreeBlock = 25;
inline constexpr int32_t kBhNextEndingBlock = 29;
inline constexpr int32_t kBhIsDirty = 33;
inline constexpr int32_t kBhEmptySpace = 34;
static_assert(kCommonHeaderSize == kBhNextFreeBlock && kBhEmptySpace + 478 == kTableHeaderSize);

struct TBlobHeader {
    TCommonFileHeader Common;
    int32_t NextFreeBlock = 0;
    int32_t NextEndingBlock = 0;
    bool IsDirty = false;
};
void PackBlobHeader(const TBlobHeader& h, uint8_t* out);  // 512 bytes
TBlobHeader UnpackBlobHeader(const uint8_t* in);

// ---- Block header ---------------------------------------------------------------------------------
// The first kBlockHeaderSize bytes of each block; the data area follows.
//
//   Offset  Size  Field        Meaning
//        0     4  PrevNumber   the block before in the chain; 0 for the first
//        4     4  NextNumber   the block after in the chain; 0 for the last
//        8     2  Length       bytes of the data area in use
//       10     4  Signature    the value's BLOB signature
//       14     4  TotalLength  the value's stored length in its first block; 0 in the others
inline constexpr int32_t kBkPrevNumber = 0;
inline constexpr int32_t kBkNextNumber = 4;
inline constexpr int32_t kBkLength = 8;
inline constexpr int32_t kBkSignature = 10;
inline constexpr int32_t kBkTotalLength = 14;
static_assert(kBkTotalLength + 4 == kBlockHeaderSize);

struct TBlockHeader {
    int32_t PrevNumber = 0;
    int32_t NextNumber = 0;
    uint16_t Length = 0;
    int32_t Signature = 0;
    int32_t TotalLength = 0;
};
void PackBlockHeader(const TBlockHeader& h, uint8_t* out);  // 18 bytes
TBlockHeader UnpackBlockHeader(const uint8_t* in);

// True when a block header read from disk can be used: Length within the data area, the value's
// total length not negative, chain numbers not negative.
bool IsSoundBlockHeader(const TBlockHeader& h, int32_t blobBlockSize);

// Reads the stored bytes of a value through a chain of blocks. GetBlock(n) gives block n's header
// and data area (false when n is not a block of the file). Raises 8963 for a broken chain: a first
// block with another signature is answered false instead (the value was replaced), a total length
// that the chain cannot hold, a cycle, a block number outside the file, a length beyond a data area.
using TBlockReader = std::function<bool(int32_t blockNumber, TBlockHeader& header, const uint8_t*& data)>;
bool ReadBlobChain(int32_t firstBlock, int32_t signature, int32_t blobBlockSize, int32_t blocksInFile,
                   const TBlockReader& getBlock, std::vector<uint8_t>& value, const std::function<void()>& raiseCorrupt);

class TBlobFile : public TTableFile {
public:
    TBlobFile(IBufferedFileOwner* owner, TDataFile* dataFile);
    ~TBlobFile() override;

    void OpenFile() override;
    void CreateFile() override;
    void ReadHeader() override;
    bool WriteHeader(bool forceHeader) override;
    void UpdateHeaderStamp() override;
    void ClearHeader() override;
    void CheckHeader() override;
    bool RepairHeader(TDataCursor* dataCursor, bool verifyOnly) override;

    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void BuffersCorrupt() override;
    void IncIOBlocksUsed() override;
    int32_t CalcMaxBuffers() override;
    int32_t CalcReadAheadBuffers() override { return 1; }
    int32_t IOBlockSize() const override { return FDataFile->BlobBlockSize(); }
    int32_t BufferSize() const override { return FDataFile->BlobBlockSize() - kBlockHeaderSize; }
    int64_t HeaderSize() const override { return kTableHeaderSize; }
    int32_t IOBlocksUsed() const override { return FHeader.NextEndingBlock - 1; }
    int32_t LastUpdateStamp() const override { return FHeader.Common.UpdateStamp; }
    uint8_t MRUBuffers() const override { return 4; }
    uint8_t BufferExpand() const override { return 32; }

    const TBlobHeader& Header() const { return FHeader; }
    void GetHeader(TBlobHeader& header) const { header = FHeader; }
    int32_t GetNextFreeBlockNumber() const;
    void SetNextFreeBlockNumber(int32_t value);
    bool IsValidBlockNumber(int32_t blockNumber) const;
    // Cuts the file after its first `blocks` blocks (a repair's cut of blocks nothing holds).
    void CutAfterBlock(int32_t blocks);
    // A table on a server: the 512 header bytes of its table information (8961 when shorter).
    void UnpackStaticTableInfo(const uint8_t* info, size_t size);
    bool Encrypted() const { return FDataFile->Encrypted(); }

private:
    void CheckBlockSize() const;

    TDataFile* FDataFile;
    TBlobHeader FHeader;
};

class TBlock : public TBuffer {
public:
    explicit TBlock(TBufferedFile* owner);

    void Prepare(uint8_t definitionPos) override;
    void Copy(const TBuffer& toCopy) override;
    // One block as on disk; Read raises 8963 for a block header that cannot be sound.
    void Read(const uint8_t* readBuffer) override;
    void Write(uint8_t* writeBuffer) override;

    const TBlockHeader& Header() const { return FHeader; }
    // Bytes of the data area in use; setting it also sets the buffer's used size (Size()).
    uint16_t Length() const { return FHeader.Length; }
    void SetLength(uint16_t v);
    int32_t TotalLength() const { return FHeader.TotalLength; }
    void SetTotalLength(int32_t v);
    int32_t Signature() const { return FHeader.Signature; }
    void SetSignature(int32_t v);
    int32_t PrevNumber() const { return FHeader.PrevNumber; }
    void SetPrevNumber(int32_t v);
    int32_t NextNumber() const { return FHeader.NextNumber; }
    void SetNextNumber(int32_t v);

    // Data-area transfers; lengths or offsets beyond the data area raise 10029.
    uint16_t GetBlockData(uint16_t offset, uint16_t lengthToGet, uint8_t* blobBuffer) const;
    uint16_t PutBlockData(uint16_t offset, uint16_t lengthToSet, const uint8_t* blobBuffer);
    void TruncateBlockData(uint16_t offset);

private:
    int32_t DataAreaSize() const;
    [[noreturn]] void RaiseBlockError(uint16_t code) const;

    TBlockHeader FHeader;
};

}  // namespace korvel
