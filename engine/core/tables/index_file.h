#pragma once
// The table index file (".idx"): the 512-byte index header, the 32 index definitions of 768 bytes
// (slot 0 primary, 1-30 secondary, 31 full text) and the file object that reads, writes, adds and
// removes them. Pages of IndexPageSize bytes follow at 25088.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/tables/data_file.h"
#include "engine/lib/support/strings.h"

namespace korvel {

inline constexpr int32_t kIndexDefinitionSize = 768;
inline constexpr int32_t kIndexSlotCount = 32;
inline constexpr int32_t kIndexDefinitionAreaSize = kIndexDefinitionSize * kIndexSlotCount;  // 24576
inline constexpr int32_t kIndexFileHeaderSize = kTableHeaderSize + kIndexDefinitionAreaSize;  // 25088
inline constexpr uint8_t kMaxSecondaryIndexes = 30;
inline constexpr uint8_t kTextIndexSlot = 31;
inline constexpr int32_t kMaxKeyFields = 128;
inline constexpr int32_t kMaxKeySizeSum = 4106;
inline constexpr uint16_t kTextIndexKeySize = 68;
inline constexpr const char* kTextIndexName = "Sys Text";
inline constexpr int32_t kMinIndexPageSize = 1024;
inline constexpr int32_t kMaxIndexPageSize = 16384;

// ---- Index header ---------------------------------------------------------------------------------
// The first kTableHeaderSize bytes of the index file, enciphered with the table.
//
//   Offset  Size  Field           Meaning
//        0    25  (common header)
//       25     4  NextFreePage    first page of the chain of free pages; 0 when none is free
//       29     4  NextEndingPage  pages in the file + 1: the page the file grows by next
//       33     1  IndexCount      secondary indexes (slots 1 to IndexCount)
//       34   128  RootPages       per slot, 32 of 4 bytes: the index's root page; 0 when empty
//      162   128  DataRootPages   per slot, 32 of 4 bytes; slot 31's is the first page of the
//                                 full-text parameter chain
//      290     1  IsDirty         the header's changed flag as it stood when written
//      291   221  EmptySpace2     zero
inline constexpr int32_t kIhNextFreePage = 25;
inline constexpr int32_t kIhNextEndingPage = 29;
inline constexpr int32_t kIhIndexCount = 33;
inline constexpr int32_t kIhRootPages = 34;
inline constexpr int32_t kIhDataRootPages = 162;
inline constexpr int32_t kIhIsDirty = 290;
inline constexpr int32_t kIhEmptySpace2 = 291;
static_assert(kCommonHeaderSize == kIhNextFreePage && kIhIndexCount + 1 == kIhRootPages);
static_assert(kIhRootPages + 4 * kIndexSlotCount == kIhDataRootPages);
static_assert(kIhDataRootPages + 4 * kIndexSlotCount == kIhIsDirty && kIhEmptySpace2 + 221 == kTableHeaderSize);

struct TIndexHeader {
    TCommonFileHeader Common;
    int32_t NextFreePage = 0;
    int32_t NextEndingPage = 0;
    uint8_t IndexCount = 0;
    std::array<int32_t, 32> RootPages{};
    std::array<int32_t, 32> DataRootPages{};
    bool IsDirty = false;
};
void PackIndexHeader(const TIndexHeader& h, uint8_t* out);  // 512 bytes
TIndexHeader UnpackIndexHeader(const uint8_t* in);

// ---- Index definition -----------------------------------------------------------------------------
// kIndexSlotCount definitions of kIndexDefinitionSize bytes follow the index header, enciphered with
// the table.
//
//   Offset  Size  Field                Meaning
//        0    61  IndexName            short string of at most 60 characters; empty for the primary
//                                      index
//       61     2  KeySize              bytes of a key
//       63     1  KeyForeign           foreign-key settings
//       64     1  KeyForeignRule
//       65    61  KeyForeignTable      short string of at most 60 characters
//      126     1  KeyDescending        1 when the whole key sorts descending
//      127     1  KeyCaseInsensitive   1 when string keys compare without case
//      128     1  KeyUnique            1 when a key may occur once only
//      129     1  KeyCompressionType   0 none, 1 duplicate bytes, 2 trailing zeros, 3 both
//      130     1  KeyFieldCount        key fields in use
//      131   128  KeyDescendingFields  per key field, 1 when it sorts descending
//      259   256  KeyFields            per key field, 128 of 2 bytes: the field number (0xFFFF the
//                                      record ID, 0xFFFE the record hash, 0 unused)
//      515     1  NoKeyStatistics      1 when the non-leaf pages keep no lower-key counts
//      516     1  IndexChanged
//      517     1  RemoveIndex
//      518   250  EmptySpace           zero
inline constexpr int32_t kIdIndexName = 0;
inline constexpr int32_t kIdKeySize = 61;
inline constexpr int32_t kIdKeyForeign = 63;
inline constexpr int32_t kIdKeyForeignRule = 64;
inline constexpr int32_t kIdKeyForeignTable = 65;
inline constexpr int32_t kIdKeyDescending = 126;
inline constexpr int32_t kIdKeyCaseInsensitive = 127;
inline constexpr int32_t kIdKeyUnique = 128;
inline constexpr int32_t kIdKeyCompressionType = 129;
inline constexpr int32_t kIdKeyFieldCount = 130;
inline constexpr int32_t kIdKeyDescendingFields = 131;
inline constexpr int32_t kIdKeyFields = 259;
inline constexpr int32_t kIdNoKeyStatistics = 515;
inline constexpr int32_t kIdIndexChanged = 516;
inline constexpr int32_t kIdRemoveIndex = 517;
inline constexpr int32_t kIdEmptySpace = 518;
static_assert(kIdIndexName + 1 + kNameWidth == kIdKeySize && kIdKeyForeignTable + 1 + kNameWidth == kIdKeyDescending);
static_assert(kIdKeyDescendingFields + kMaxKeyFields == kIdKeyFields);
static_assert(kIdKeyFields + 2 * kMaxKeyFields == kIdNoKeyStatistics && kIdEmptySpace + 250 == kIndexDefinitionSize);

struct TIndexDefinition {
    std::string IndexName;  // at most 60; empty for the primary index
    uint16_t KeySize = 0;
    uint8_t KeyForeign = 0;
    uint8_t KeyForeignRule = 0;
    std::string KeyForeignTable;  // at most 60
    bool KeyDescending = false;
    bool KeyCaseInsensitive = false;
    bool KeyUnique = false;
    uint8_t KeyCompressionType = 0;  // 0 none, 1 duplicate bytes, 2 trailing zeros, 3 both
    uint8_t KeyFieldCount = 0;
    std::array<bool, 128> KeyDescendingFields{};
    std::array<uint16_t, 128> KeyFields{};  // 0xFFFF record ID, 0xFFFE record hash, 0 unused
    bool NoKeyStatistics = false;
    bool IndexChanged = false;
    bool RemoveIndex = false;
};
void PackIndexDefinition(const TIndexDefinition& d, uint8_t* out);  // 768 bytes
TIndexDefinition UnpackIndexDefinition(const uint8_t* in);

using TIndexDefinitions = std::array<TIndexDefinition, kIndexSlotCount>;

// The automatic primary index: unique, one key field (the record ID), key size 5.
TIndexDefinition AutoPrimaryIndexDefinition();
// The sum of the key field sizes (each field's key size + 1, record ID 5, record hash 17) up to the
// first 0 entry, without the 4 bytes of non-unique indexes. Unknown field numbers add nothing.
int32_t CalcKeySizeSum(const TIndexDefinition& d, const std::vector<TFieldDefinition>& fields);
// The first field definition with that number (pseudo numbers excluded), or nullptr.
const TFieldDefinition* FindFieldByNumber(const std::vector<TFieldDefinition>& fields, uint16_t fieldNum);
// Installs a definition (its key size and field count already set) as AddPrimaryIndex does in slot
// 0, or AddSecondaryIndex in a new last slot; the definition's checks are the caller's.
void AddIndexSlot(TIndexHeader& header, TIndexDefinitions& defs, bool primary, const TIndexDefinition& d);
// Removes or resets a slot of the header and definitions as DeleteIndex does.
void DeleteIndexSlot(TIndexHeader& header, TIndexDefinitions& defs, uint8_t indexPos, bool adjustIndexDefinitions);

// The full-text index parameters, kept in a chain of raw pages named by entry 31 of DataRootPages:
// the stop-word count (4), per stop word its length (4) and characters, then 32 (4) and the 32-byte
// set of space characters, 32 (4) and the 32-byte set of include characters (code c is bit c mod 8 of
// byte c div 8). No item is split across pages: one that does not fit the rest of a body starts the
// next body.
struct TTextIndexParams {
    std::vector<std::string> StopWords;
    TCharSet SpaceChars;
    TCharSet IncludeChars;
};
// The page bodies (bodySize bytes each, zero after the last item), in chain order.
std::vector<std::vector<uint8_t>> PackTextIndexParams(const TTextIndexParams& params, int32_t bodySize);
// False for bytes that are not a parameter chain (counts or lengths beyond what the bodies hold).
bool UnpackTextIndexParams(const std::vector<std::vector<uint8_t>>& bodies, TTextIndexParams& params);

class TIndexFile : public TTableFile {
public:
    // The data file supplies the page size and the field definitions.
    TIndexFile(IBufferedFileOwner* owner, TDataFile* dataFile);
    ~TIndexFile() override;

    void OpenFile() override;
    void CloseFile() override;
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
    int32_t IOBlockSize() const override { return FDataFile->IndexPageSize(); }
    int32_t BufferSize() const override { return FDataFile->IndexPageSize() - 13; }
    int64_t HeaderSize() const override { return kIndexFileHeaderSize; }
    int32_t IOBlocksUsed() const override { return FHeader.NextEndingPage - 1; }
    int32_t LastUpdateStamp() const override { return FHeader.Common.UpdateStamp; }
    uint8_t MRUBuffers() const override { return 2; }
    uint8_t BufferExpand() const override { return 4; }
    bool CachesSmallFileWhole() const override { return true; }

    const TIndexHeader& Header() const { return FHeader; }
    void GetHeader(TIndexHeader& header) const { header = FHeader; }
    void ReadIndexDefinitions();
    bool WriteIndexDefinitions(bool forceDefinitions);
    bool IsValidPageNumber(int32_t pageNumber) const {
        return pageNumber == 0 || (pageNumber >= 1 && pageNumber < FHeader.NextEndingPage);
    }
    int32_t GetRootPageNumber(uint8_t indexPos) const;
    void SetRootPageNumber(uint8_t indexPos, int32_t value);
    int32_t GetDataRootPageNumber(uint8_t indexPos) const;
    void SetDataRootPageNumber(uint8_t indexPos, int32_t value);
    int32_t GetNextFreePageNumber() const;
    void SetNextFreePageNumber(int32_t value);
    uint8_t IndexCount() const { return FHeader.IndexCount; }
    void SetIndexCount(uint8_t value);
    bool AutoPrimaryIndex() const { return FIndexDefinitions[0].KeyFields[0] == kRecordIDFieldNum; }
    TIndexDefinition& GetIndexDefinition(uint8_t indexPos) { return FIndexDefinitions[indexPos & 31]; }
    const TIndexDefinitions& IndexDefinitions() const { return FIndexDefinitions; }
    void SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& buffer);
    void UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& buffer);
    void AddPrimaryIndex(const TIndexDefinition& newIndexDefinition);
    void AddSecondaryIndex(const TIndexDefinition& newIndexDefinition);
    void DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions);
    bool IndexExists(const std::string& newName) const;
    bool IndexesAreDirty() const { return FIndexesAreDirty; }
    // A table on a server: 512 header bytes, then the definitions of slots 0 to IndexCount and of
    // slot 31, 768 bytes each. Bytes that cannot hold what they announce raise 8961.
    void UnpackStaticTableInfo(const uint8_t* info, size_t size);
    bool Encrypted() const { return FDataFile->Encrypted(); }
    TDataFile* DataFile() const { return FDataFile; }

    // False after an open for verification or repair when nothing in the file bore the page size
    // out: its pages cannot be trusted, and a repair rebuilds them.
    bool PageSizeConfirmed() const { return FPageSizeConfirmed; }

private:
    [[noreturn]] void RaiseIndexError(uint16_t code, const std::string& indexName,
                                      const std::string& fieldName = {}) const;
    void CheckKeyFieldsNotBlob(const TIndexDefinition& d, const std::string& indexName) const;

    TDataFile* FDataFile;
    TIndexHeader FHeader;
    bool FIndexesAreDirty = false;
    TIndexDefinitions FIndexDefinitions;
    bool FPageSizeConfirmed = true;
    // An open for verification or repair takes the index count from the definitions' slots.
    void TakeIndexCountFromFile();
    uint8_t FStoredIndexCount = 0, FConfirmedIndexCount = 0;
    bool FCountTaken = false;
};

}  // namespace korvel
