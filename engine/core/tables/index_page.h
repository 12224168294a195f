#pragma once
// One page of an index B-tree: its 13-byte header, the fixed-stride unpacked form the engine
// searches and changes in memory (KeySize + 10 bytes per entry: key, record or child number, lower-
// key count, duplicate count, trailing count) and the packed form on disk under the four key
// compression schemes (0 none, 1 duplicate leading bytes, 2 trailing zero bytes, 3 both).
#include <cstdint>
#include <vector>

#include "engine/core/files/buffer_cache.h"

namespace korvel {

inline constexpr int32_t kPageHeaderSize = 13;
inline constexpr int32_t kEntryExtraSize = 10;

// Page types.
inline constexpr uint8_t ptRoot = 0;      // root with children
inline constexpr uint8_t ptInner = 1;
inline constexpr uint8_t ptLeaf = 2;
inline constexpr uint8_t ptRootLeaf = 3;  // root that is also a leaf
inline constexpr uint8_t ptRaw = 4;       // bytes that are not keys

struct TPageHeader {
    uint8_t PageType = 0;
    uint16_t NumberOfKeys = 0;
    int32_t LeftNumber = 0;
    int32_t RightNumber = 0;
    uint16_t CompressedSize = 0;
};
void PackPageHeader(const TPageHeader& h, uint8_t* out);  // 13 bytes
TPageHeader UnpackPageHeader(const uint8_t* in);

// The index members that decide a page's entry format.
struct TPageFormat {
    uint16_t KeySize = 0;
    bool KeyUnique = false;
    uint8_t KeyCompressionType = 0;
    bool NoKeyStatistics = false;
    int32_t PageSize = 0;  // IndexPageSize
    int32_t BodySize() const { return PageSize - kPageHeaderSize; }
    int32_t EntrySize() const { return KeySize + kEntryExtraSize; }
};

inline bool IsLeafPageType(uint8_t pageType) { return pageType == ptLeaf || pageType == ptRootLeaf; }

// Capacity: (body) / (KeySize + 8) for a non-leaf page with key statistics, else / (KeySize + 4).
int32_t PageMaximumKeys(const TPageFormat& f, uint8_t pageType);
// Bytes of one packed leaf entry from its counts (schemes 1-3).
int32_t PackedLeafEntrySize(const TPageFormat& f, uint8_t duplicate, uint8_t trailing);

// Packs the unpacked body into dest (the bytes after the page header, BodySize() of them) and
// answers the packed byte count. False when the entries do not fit (never the case for a page
// that has not overflowed).
bool PackPageBody(const TPageFormat& f, const TPageHeader& h, const uint8_t* body, uint8_t* dest, int32_t& packedBytes);
// Unpacks the packed bytes after the page header (BodySize() of them) into body (resized). False
// for a damaged page: an unknown page type, more keys than the body can hold, a count byte beyond
// the key, or an entry running past the page body.
bool UnpackPageBody(const TPageFormat& f, const TPageHeader& h, const uint8_t* src, std::vector<uint8_t>& body);
// The same in two steps without a temporary: the unpacked byte count of a sound page (-1 for a
// damaged one), then the unpacking of a page that passed that check into body (that many bytes,
// every one of them written).
int64_t UnpackedPageBodySize(const TPageFormat& f, const TPageHeader& h, const uint8_t* src);
void UnpackCheckedPageBody(const TPageFormat& f, const TPageHeader& h, const uint8_t* src, uint8_t* body);

class TIndexFile;

class TPage : public TBuffer {
public:
    // An owner of nullptr gives a page outside any file (format from SetFormat).
    explicit TPage(TBufferedFile* owner);

    void Prepare(uint8_t definitionPos) override;
    TPage* AsIndexPage() override { return this; }
    const TPage* AsIndexPage() const override { return this; }
    void Copy(const TBuffer& toCopy) override;
    // One page as on disk (IndexPageSize bytes). Read deciphers in place when the table is
    // encrypted and raises 8965 for a damaged page.
    void Read(const uint8_t* readBuffer) override;
    void Write(uint8_t* writeBuffer) override;
    void AllocateBuffer();

    void SetFormat(const TPageFormat& format) {
        Widen();
        FFormat = format;
        FStride = format.EntrySize();
        FVersion = 0;
    }
    const TPageFormat& Format() const { return FFormat; }
    const TPageHeader& Header() const { return FHeader; }
    // The index slot the page was last read or allocated for (kept in memory only): a page number
    // held from an earlier look may since belong to another index of the same format.
    uint8_t IndexPos() const { return FIndexPos; }

    uint8_t PageType() const { return FHeader.PageType; }
    void SetPageType(uint8_t v);
    uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
    void SetNumberOfKeys(uint16_t v);
    int32_t LeftNumber() const { return FHeader.LeftNumber; }
    void SetLeftNumber(int32_t v);
    int32_t RightNumber() const { return FHeader.RightNumber; }
    void SetRightNumber(int32_t v);
    uint16_t CompressedSize() const { return FHeader.CompressedSize; }
    bool IsLeaf() const { return IsLeafPageType(FHeader.PageType); }

    // Key counters are 1-based entry positions.
    uint8_t* GetKey(int32_t keyCounter) { return Entry(keyCounter); }
    int32_t GetRecordNumber(int32_t keyCounter) const;
    // The record (or child) numbers of entries first to last (1 <= first <= last <= NumberOfKeys)
    // into out, in order.
    void CopyRecordNumbers(int32_t first, int32_t last, int32_t* out) const;
    void SetRecordNumber(int32_t keyCounter, int32_t value);
    void InsertKey(const uint8_t* newBuffer, int32_t& keyCounter);
    // Overwrites the key bytes. On a compressed leaf the counts are recomputed around the entry, since
    // stale counts would corrupt the packed page.
    void UpdateKey(const uint8_t* newBuffer, int32_t keyCounter);
    void DeleteKey(int32_t& keyCounter);
    int32_t GetLowerKeyCount(int32_t keyCounter) const;
    void SetLowerKeyCount(int32_t keyCounter, int32_t value);
    void IncLowerKeyCount(int32_t keyCounter);
    void DecLowerKeyCount(int32_t keyCounter);
    int32_t GetPageKeyCount(int32_t keyCounter) const;
    int32_t TotalLowerKeyCount() const;
    int32_t MaximumKeys() const { return PageMaximumKeys(FFormat, FHeader.PageType); }
    bool PageDataOverflowed() const;
    void UpdateKeyCompression(int32_t keyCounter, bool inserted, bool countsOnly);
    void RecalculateCompressedSize();
    uint8_t CalcDuplicateCount(int32_t entryA, int32_t entryB) const;
    uint8_t CalcTrailingCount(int32_t entry, uint8_t duplicateCount) const;
    uint8_t GetDuplicateCount(int32_t entry) const;
    void SetDuplicateCount(int32_t entry, uint8_t value);
    uint8_t GetTrailingCount(int32_t entry) const;
    void SetTrailingCount(int32_t entry, uint8_t value);

    // The unpacked body: NumberOfKeys * (KeySize + 10) bytes (a raw page: the whole body).
    const uint8_t* Body() {
        Widen();
        return Buffer();
    }

private:
    bool Compressed() const { return IsLeaf() && FFormat.KeyCompressionType != 0; }
    // A page without key compression keeps its entries as stored (key, record or child number, and
    // the lower-key count of a non-leaf page with statistics): those fields lie where the unpacked
    // form has them, only closer together. Reading, changing and writing such a page need nothing
    // else, so it stays in that form (writing it is one copy); only a compressed leaf, or a type
    // change to one whose stored form differs, turns the entries into the unpacked form.
    bool Narrow() const { return FStride != FFormat.EntrySize(); }
    // The bytes per entry the page type stores (the unpacked entry size for compressed leaves).
    int32_t StoredStride(uint8_t pageType) const;
    void Widen() {
        if (Narrow()) WidenEntries();
    }
    void WidenEntries();
    uint8_t* Entry(int32_t keyCounter) { return Buffer() + static_cast<size_t>(keyCounter - 1) * FStride; }
    const uint8_t* Entry(int32_t keyCounter) const { return Buffer() + static_cast<size_t>(keyCounter - 1) * FStride; }
    int32_t Contribution(int32_t entry) const;
    int32_t SumLowerKeyCounts(int32_t n) const;
    void SizeBodyForKeys(uint16_t keys);
    // Sets the body size, reserving a full page's room when it grows.
    void SizeBody(int32_t bytes);
    [[noreturn]] void PageCorrupt() const;

    TPageHeader FHeader;
    TPageFormat FFormat;
    int32_t FStride = kEntryExtraSize;  // bytes per entry in the buffer
    uint8_t FIndexPos = 0;
    TIndexFile* FIndexFile;  // the owner when it is an index file (looked up once, not per page read)
};

}  // namespace korvel
