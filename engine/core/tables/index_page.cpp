#include "engine/core/tables/index_page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/core/engine/errors.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"

namespace korvel {

using namespace tfbytes;

namespace {

constexpr int kPhPageType = 0;
constexpr int kPhNumberOfKeys = 1;
constexpr int kPhLeftNumber = 3;
constexpr int kPhRightNumber = 7;
constexpr int kPhCompressedSize = 11;
static_assert(kPhCompressedSize + 2 == kPageHeaderSize);

// Offsets inside an unpacked entry.
inline size_t RecOff(uint16_t k) { return k; }
inline size_t CountOff(uint16_t k) { return static_cast<size_t>(k) + 4; }
inline size_t DupOff(uint16_t k) { return static_cast<size_t>(k) + 8; }
inline size_t TrailOff(uint16_t k) { return static_cast<size_t>(k) + 9; }

int32_t NonLeafEntrySize(const TPageFormat& f) { return f.KeySize + (f.NoKeyStatistics ? 4 : 8); }

// Whether the kept key bytes are one run (unique keys, scheme 1, and non-unique keys of scheme 3 with
// fewer than 5 bytes after the duplicate part, which keep their zeros) or a head and the 4-byte
// record part of a non-unique key with the zeros between them dropped.
bool StoredLikeUnique(const TPageFormat& f, uint8_t duplicate) {
    return f.KeyUnique || f.KeyCompressionType == 1 || (f.KeyCompressionType == 3 && f.KeySize - duplicate < 5);
}

// Copies the kept key bytes of an entry (from `duplicate`, `trailing` zeros dropped) to dest.
int32_t PackKeyBytes(const TPageFormat& f, const uint8_t* key, uint8_t duplicate, uint8_t trailing, uint8_t* dest) {
    const int32_t k = f.KeySize;
    if (StoredLikeUnique(f, duplicate)) {
        int32_t n = k - duplicate - trailing;
        std::memcpy(dest, key + duplicate, static_cast<size_t>(n));
        return n;
    }
    int32_t head = k - 4 - duplicate - trailing;
    std::memcpy(dest, key + duplicate, static_cast<size_t>(head));
    std::memcpy(dest + head, key + k - 4, 4);
    return head + 4;
}

}  // namespace

void PackPageHeader(const TPageHeader& h, uint8_t* out) {
    PutU8(out + kPhPageType, h.PageType);
    PutU16(out + kPhNumberOfKeys, h.NumberOfKeys);
    PutI32(out + kPhLeftNumber, h.LeftNumber);
    PutI32(out + kPhRightNumber, h.RightNumber);
    PutU16(out + kPhCompressedSize, h.CompressedSize);
}

TPageHeader UnpackPageHeader(const uint8_t* in) {
    TPageHeader h;
    h.PageType = GetU8(in + kPhPageType);
    h.NumberOfKeys = GetU16(in + kPhNumberOfKeys);
    h.LeftNumber = GetI32(in + kPhLeftNumber);
    h.RightNumber = GetI32(in + kPhRightNumber);
    h.CompressedSize = GetU16(in + kPhCompressedSize);
    return h;
}

int32_t PageMaximumKeys(const TPageFormat& f, uint8_t pageType) {
    const int32_t per = (!IsLeafPageType(pageType) && !f.NoKeyStatistics) ? f.KeySize + 8 : f.KeySize + 4;
    return per > 0 ? f.BodySize() / per : 0;
}

int32_t PackedLeafEntrySize(const TPageFormat& f, uint8_t duplicate, uint8_t trailing) {
    switch (f.KeyCompressionType) {
        case 1: return f.KeySize - duplicate + 5;
        case 2: return f.KeySize - trailing + 5;
        case 3: return f.KeySize - duplicate - trailing + 6;
        default: return f.KeySize + 4;
    }
}

namespace {

// Copies n bytes in 8-byte words: the page's entries are a few bytes each, where a call to memcpy
// costs more than the copy. It may read up to 7 bytes past the source's n (the caller keeps them
// inside the entry) and write up to 7 past the destination's n (the caller keeps them inside dest;
// they are overwritten by the next entry or by the block's zero tail).
inline void CopyWords(uint8_t* dest, const uint8_t* src, int32_t n) {
    for (int32_t i = 0; i < n; i += 8) std::memcpy(dest + i, src + i, 8);
}

// The bytes two keys share from their start, at most limit.
inline int32_t SharedHead(const uint8_t* a, const uint8_t* b, int32_t limit) {
    int32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) break;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// The zero bytes that end at last, at most limit.
inline int32_t ZeroTail(const uint8_t* last, int32_t limit) {
    int32_t n = 0;
    while (n < limit && last[-n] == 0) ++n;
    return n;
}

}  // namespace

bool PackPageBody(const TPageFormat& f, const TPageHeader& h, const uint8_t* body, uint8_t* dest, int32_t& packedBytes) {
    packedBytes = 0;
    const int32_t bodySize = f.BodySize();
    if (h.PageType == ptRaw) {
        std::memcpy(dest, body, static_cast<size_t>(bodySize));
        packedBytes = bodySize;
        return true;
    }
    const uint16_t k = f.KeySize;
    const size_t stride = f.EntrySize();
    const bool leaf = IsLeafPageType(h.PageType);
    // Word copies write inside dest while this much room is left after the entry. They read inside
    // the body: a packed leaf entry's kept bytes end at its key, at least kEntryExtraSize (8 or
    // more) bytes before the entry's end; a whole entry is copied by words only while another
    // entry follows it.
    constexpr int32_t kSlack = 8;
    static_assert(kEntryExtraSize >= 8);
    int32_t pos = 0;
    if (!leaf || f.KeyCompressionType == 0) {
        const int32_t size = leaf ? k + 4 : NonLeafEntrySize(f);
        if (static_cast<int64_t>(h.NumberOfKeys) * size > bodySize) return false;
        for (int32_t i = 0; i < h.NumberOfKeys; ++i, pos += size) {
            const uint8_t* e = body + static_cast<size_t>(i) * stride;
            if (pos + size + kSlack <= bodySize && i + 1 < h.NumberOfKeys)
                CopyWords(dest + pos, e, size);
            else
                std::memcpy(dest + pos, e, static_cast<size_t>(size));
        }
        packedBytes = pos;
        return true;
    }
    const uint8_t scheme = f.KeyCompressionType;
    for (int32_t i = 0; i < h.NumberOfKeys; ++i) {
        const uint8_t* e = body + static_cast<size_t>(i) * stride;
        // The stored counts, never more than the keys really share or end with: a count left stale by
        // a change elsewhere must not make the page read back other keys than the ones it holds.
        uint8_t d = (i == 0 || scheme == 2) ? 0 : e[DupOff(k)];
        if (d > 0) d = static_cast<uint8_t>(SharedHead(e - stride, e, std::min<int32_t>({d, k, 254})));
        uint8_t t = scheme == 1 ? 0 : e[TrailOff(k)];
        if (t > 0) {
            int32_t zeros = 0;
            if (f.KeyUnique) zeros = ZeroTail(e + k - 1, std::min<int32_t>({t, k - d, 254}));
            else if (!StoredLikeUnique(f, d) && k - d - 4 > 0) zeros = ZeroTail(e + k - 5, std::min<int32_t>({t, k - d - 4, 254}));
            t = static_cast<uint8_t>(zeros);
        }
        if (d > k || t > k || d + t > k) return false;
        const bool likeUnique = StoredLikeUnique(f, d);
        if (!likeUnique && d + t + 4 > k) return false;
        if (likeUnique && !f.KeyUnique && t != 0) return false;
        const int32_t size = PackedLeafEntrySize(f, d, t);
        if (pos + size > bodySize) return false;
        uint8_t* p = dest + pos;
        if (scheme != 2) *p++ = d;
        if (scheme != 1) *p++ = t;
        if (pos + size + kSlack <= bodySize) {
            // The kept key bytes (from d, t zeros dropped; a non-unique key's zeros between its head
            // and its 4-byte record part dropped too), then the record number.
            if (likeUnique) {
                const int32_t n = k - d - t;
                CopyWords(p, e + d, n);
                p += n;
            } else {
                const int32_t head = k - 4 - d - t;
                CopyWords(p, e + d, head);
                std::memcpy(p + head, e + k - 4, 4);
                p += head + 4;
            }
            std::memcpy(p, e + RecOff(k), 4);
        } else {
            p += PackKeyBytes(f, e, d, t, p);
            std::memcpy(p, e + RecOff(k), 4);
        }
        pos += size;
    }
    packedBytes = pos;
    return true;
}

namespace {

// Walks the packed entries of a page. With Store false it only checks them and answers the unpacked
// size; with Store true (only after a check passed) it also writes every byte of the unpacked entries
// to body, so that the destination needs no clearing beforehand. -1 for a damaged page.
template <bool Store>
int64_t WalkPackedBody(const TPageFormat& f, const TPageHeader& h, const uint8_t* src, uint8_t* body) {
    const int32_t bodySize = f.BodySize();
    const uint16_t k = f.KeySize;
    if (h.PageType > ptRaw || bodySize <= 0) return -1;
    if (h.PageType == ptRaw) {
        if (Store) std::memcpy(body, src, static_cast<size_t>(bodySize));
        return bodySize;
    }
    if (h.NumberOfKeys == 0) return 0;
    if (k == 0 || k > kMaxKeyBufferSize || f.KeyCompressionType > 3) return -1;
    const bool leaf = IsLeafPageType(h.PageType);
    const bool compressed = leaf && f.KeyCompressionType != 0;
    // Every packed entry takes at least 5 bytes: a count no larger than this is all the body can hold,
    // which also bounds the memory the unpacked page takes.
    const int32_t minEntry = compressed ? 5 : (leaf ? k + 4 : NonLeafEntrySize(f));
    if (static_cast<int64_t>(h.NumberOfKeys) * minEntry > bodySize) return -1;
    const size_t stride = f.EntrySize();
    const int64_t unpackedSize = static_cast<int64_t>(h.NumberOfKeys) * static_cast<int64_t>(stride);
    // What an entry does not store (dropped zeros, counts of another page type) reads as zeros.
    if (Store) std::memset(body, 0, static_cast<size_t>(unpackedSize));
    if (!compressed) {
        if (leaf && h.CompressedSize != 0) return -1;
        if (Store) {
            const int32_t size = leaf ? k + 4 : NonLeafEntrySize(f);
            // memmove, not memcpy: the compiler expands a memcpy of a bounded size into a string move
            // that costs several times the library copy on these few dozen bytes.
            for (int32_t i = 0; i < h.NumberOfKeys; ++i)
                std::memmove(body + static_cast<size_t>(i) * stride, src + static_cast<size_t>(i) * size,
                             static_cast<size_t>(size));
        }
        return unpackedSize;
    }
    int32_t pos = 0;
    int64_t total = 0;
    for (int32_t i = 0; i < h.NumberOfKeys; ++i) {
        const int32_t countBytes = f.KeyCompressionType == 3 ? 2 : 1;
        if (pos + countBytes > bodySize) return -1;
        uint8_t d = 0, t = 0;
        if (f.KeyCompressionType != 2) d = src[pos];
        if (f.KeyCompressionType == 2) t = src[pos];
        if (f.KeyCompressionType == 3) t = src[pos + 1];
        if (d > k || t > k) return -1;
        if (i == 0) d = 0;  // the first entry's count byte is not read back
        if (d + t > k) return -1;
        const bool likeUnique = StoredLikeUnique(f, d);
        if (likeUnique) {
            if (!f.KeyUnique && t != 0) return -1;
        } else if (d + t + 4 > k) {
            return -1;
        }
        const int32_t size = PackedLeafEntrySize(f, d, t);
        if (pos + size > bodySize) return -1;
        if (Store) {
            uint8_t* e = body + static_cast<size_t>(i) * stride;
            if (d > 0) std::memcpy(e, e - stride, d);  // leading bytes of the previous unpacked key
            const uint8_t* p = src + pos + countBytes;
            if (likeUnique) {
                const int32_t n = k - d - t;
                std::memcpy(e + d, p, static_cast<size_t>(n));
                p += n;
            } else {
                const int32_t head = k - 4 - d - t;
                std::memcpy(e + d, p, static_cast<size_t>(head));
                std::memcpy(e + k - 4, p + head, 4);
                p += head + 4;
            }
            std::memcpy(e + RecOff(k), p, 4);
            e[DupOff(k)] = d;
            e[TrailOff(k)] = t;
        }
        pos += size;
        total += size;
    }
    return total == h.CompressedSize ? unpackedSize : -1;
}

}  // namespace

int64_t UnpackedPageBodySize(const TPageFormat& f, const TPageHeader& h, const uint8_t* src) {
    return WalkPackedBody<false>(f, h, src, nullptr);
}

void UnpackCheckedPageBody(const TPageFormat& f, const TPageHeader& h, const uint8_t* src, uint8_t* body) {
    WalkPackedBody<true>(f, h, src, body);
}

bool UnpackPageBody(const TPageFormat& f, const TPageHeader& h, const uint8_t* src, std::vector<uint8_t>& body) {
    const int64_t size = UnpackedPageBodySize(f, h, src);
    if (size < 0) return false;
    body.resize(static_cast<size_t>(size));
    UnpackCheckedPageBody(f, h, src, body.data());
    return true;
}

// ---- TPage ------------------------------------------------------------------------------------------

TPage::TPage(TBufferedFile* owner) : TBuffer(owner), FIndexFile(dynamic_cast<TIndexFile*>(owner)) {
    FVersionedBySetters = true;
    FWritesWholeBlock = true;
    FWritesBeforeReads = true;
    if (owner) FFormat.PageSize = owner->IOBlockSize();
}

void TPage::PageCorrupt() const {
    if (FBufferedFile) FBufferedFile->BuffersCorrupt();
    RaiseError(KORVEL_INDEXCORRUPT);
}

void TPage::Prepare(uint8_t definitionPos) {
    TBuffer::Prepare(definitionPos);
    FHeader = TPageHeader{};
    FIndexPos = definitionPos;
    FStride = FFormat.EntrySize();
    TIndexFile* file = FIndexFile;
    if (!file) return;
    FFormat = TPageFormat{};
    FFormat.PageSize = file->IOBlockSize();
    FStride = FFormat.EntrySize();
    if (definitionPos == 128 || definitionPos == 255 || definitionPos > 31) return;
    const TIndexDefinition& d = file->GetIndexDefinition(definitionPos);
    FFormat.KeySize = d.KeySize;
    FFormat.KeyUnique = d.KeyUnique;
    FFormat.KeyCompressionType = d.KeyCompressionType;
    FFormat.NoKeyStatistics = d.NoKeyStatistics;
    FStride = FFormat.EntrySize();
}

void TPage::WidenEntries() {
    const int32_t narrow = FStride;
    const int32_t wide = FFormat.EntrySize();
    const int32_t n = FHeader.NumberOfKeys;
    FStride = wide;
    SizeBodyForKeys(FHeader.NumberOfKeys);  // keeps the bytes
    uint8_t* body = Buffer();
    // From the last entry down: each one's new place lies at or above its old one and above every
    // entry still to move.
    for (int32_t i = n - 1; i >= 0; --i) {
        uint8_t* to = body + static_cast<size_t>(i) * wide;
        std::memmove(to, body + static_cast<size_t>(i) * narrow, static_cast<size_t>(narrow));
        std::memset(to + narrow, 0, static_cast<size_t>(wide - narrow));
    }
}

void TPage::Copy(const TBuffer& toCopy) {
    const TPage* other = toCopy.AsIndexPage();
    if (other) SetSize(other->Size());
    TBuffer::Copy(toCopy);
    if (!other) return;
    FHeader = other->FHeader;
    FFormat = other->FFormat;
    FStride = other->FStride;
    FIndexPos = other->FIndexPos;
}

void TPage::AllocateBuffer() { SetSize(FFormat.BodySize()); }

void TPage::SizeBodyForKeys(uint16_t keys) { SizeBody(static_cast<int32_t>(keys) * FStride); }

int32_t TPage::StoredStride(uint8_t pageType) const {
    if (pageType == ptRaw || (IsLeafPageType(pageType) && FFormat.KeyCompressionType != 0)) return FFormat.EntrySize();
    return IsLeafPageType(pageType) ? FFormat.KeySize + 4 : NonLeafEntrySize(FFormat);
}

void TPage::SizeBody(int32_t bytes) {
    // A page grows one entry at a time: the room of a full page and the entry that overflows it is
    // taken at once, instead of a new allocation and a copy of the body for every key inserted. A
    // compressed page holds more keys than that room: past it the room grows by half at a time.
    if (bytes > FBufferSize) {
        const int64_t full = (static_cast<int64_t>(PageMaximumKeys(FFormat, ptLeaf)) + 1) * FFormat.EntrySize();
        const int64_t grown = std::max<int64_t>(full, static_cast<int64_t>(FBufferSize) + FBufferSize / 2);
        if (grown > bytes && grown <= INT32_MAX) SetSize(static_cast<int32_t>(grown));
    }
    SetSize(bytes);
}

void TPage::Read(const uint8_t* readBuffer) {
    if (FUseCount > 0 || FIsDirty || FReadFlag) {
        FReadFlag = false;
        return;
    }
    const int32_t pageSize = FFormat.PageSize;
    if (pageSize <= kPageHeaderSize) PageCorrupt();
    const uint8_t* page = readBuffer;
    TIndexFile* file = FIndexFile;
    if (file && file->Encrypted()) {
        // Deciphered in a scratch copy kept per thread: the block read stays as it came from disk.
        thread_local std::vector<uint8_t> plain;
        plain.assign(readBuffer, readBuffer + pageSize);
        file->DecryptUnit(plain.data(), pageSize);
        page = plain.data();
    }
    TPageHeader h = UnpackPageHeader(page);
    // Checked first, so that a damaged page leaves this one as it was; then unpacked in place.
    const int64_t size = UnpackedPageBodySize(FFormat, h, page + kPageHeaderSize);
    if (size < 0) PageCorrupt();
    FHeader = h;
    FStride = FFormat.EntrySize();
    const bool leaf = IsLeafPageType(h.PageType);
    if (h.PageType != ptRaw && h.NumberOfKeys > 0 && !(leaf && FFormat.KeyCompressionType != 0)) {
        // Entries without key compression stay as stored (see Narrow): one copy instead of a move
        // per entry. The check above bounds them by the body.
        const int32_t stored = leaf ? FFormat.KeySize + 4 : NonLeafEntrySize(FFormat);
        const int32_t bytes = static_cast<int32_t>(h.NumberOfKeys) * stored;
        SizeBody(bytes);
        std::memcpy(Buffer(), page + kPageHeaderSize, static_cast<size_t>(bytes));
        FStride = stored;
    } else {
        SizeBody(static_cast<int32_t>(size));
        if (size > 0) UnpackCheckedPageBody(FFormat, h, page + kPageHeaderSize, Buffer());
    }
    FIsDirty = false;
    FVersion = 0;
}

void TPage::Write(uint8_t* writeBuffer) {
    const int32_t pageSize = FFormat.PageSize;
    int32_t packed = 0;
    // Entries in any other form than the page type's stored one are packed from the unpacked form.
    if (Narrow() && FStride != StoredStride(FHeader.PageType)) WidenEntries();
    if (Narrow() && FHeader.NumberOfKeys > 0 && FHeader.PageType != ptRaw) {
        // Entries still as stored are their own packed form.
        packed = static_cast<int32_t>(FHeader.NumberOfKeys) * FStride;
        if (packed > pageSize - kPageHeaderSize) PageCorrupt();
        std::memcpy(writeBuffer + kPageHeaderSize, Buffer(), static_cast<size_t>(packed));
    } else if ((FHeader.NumberOfKeys > 0 || FHeader.PageType == ptRaw) &&
        !PackPageBody(FFormat, FHeader, Buffer(), writeBuffer + kPageHeaderSize, packed)) {
        std::memset(writeBuffer, 0, static_cast<size_t>(pageSize));
        PageCorrupt();  // an overflowed page is never written: it would not read back
    }
    // Packing wrote the body's first bytes; the rest of the block is zeros.
    std::memset(writeBuffer + kPageHeaderSize + packed, 0, static_cast<size_t>(pageSize - kPageHeaderSize - packed));
    // The header carries the bytes really packed, which is what reading the page back checks.
    FHeader.CompressedSize = Compressed() ? static_cast<uint16_t>(packed) : 0;
    PackPageHeader(FHeader, writeBuffer);
    TIndexFile* file = FIndexFile;
    if (file && file->Encrypted()) file->EncryptUnit(writeBuffer, pageSize);
    FWriteFlag = false;
    FIsDirty = false;
}

void TPage::SetPageType(uint8_t v) {
    if (FHeader.PageType == v) return;
    // The entries keep their form when it is also the new type's stored form (or the unpacked one).
    if (FHeader.NumberOfKeys == 0)
        FStride = StoredStride(v);
    else if (FStride != FFormat.EntrySize() && FStride != StoredStride(v))
        WidenEntries();
    FHeader.PageType = v;
    if (v == ptRaw) AllocateBuffer();
    MarkChanged();
}

void TPage::SetNumberOfKeys(uint16_t v) {
    if (FHeader.NumberOfKeys == v) return;
    if (v == 0) FStride = StoredStride(FHeader.PageType);  // no entry left to move
    FHeader.NumberOfKeys = v;
    SizeBodyForKeys(v);
    MarkChanged();
}

void TPage::SetLeftNumber(int32_t v) {
    if (FHeader.LeftNumber == v) return;
    FHeader.LeftNumber = v;
    MarkChanged();
}

void TPage::SetRightNumber(int32_t v) {
    if (FHeader.RightNumber == v) return;
    FHeader.RightNumber = v;
    MarkChanged();
}

int32_t TPage::GetRecordNumber(int32_t keyCounter) const {
    if (FHeader.NumberOfKeys == 0 || keyCounter < 1 || keyCounter > FHeader.NumberOfKeys) return 0;
    return GetI32(Entry(keyCounter) + RecOff(FFormat.KeySize));
}

void TPage::CopyRecordNumbers(int32_t first, int32_t last, int32_t* out) const {
    assert(first >= 1 && last <= FHeader.NumberOfKeys);
    const uint8_t* p = Entry(first) + RecOff(FFormat.KeySize);
    for (int32_t k = first; k <= last; ++k, p += FStride) *out++ = GetI32(p);
}

void TPage::SetRecordNumber(int32_t keyCounter, int32_t value) {
    if (FHeader.NumberOfKeys == 0 || keyCounter < 1 || keyCounter > FHeader.NumberOfKeys) return;
    // The number lies where the unpacked form has it also in an entry kept as stored: the page
    // stays in its stored form, which is then written as it is.
    PutI32(Entry(keyCounter) + RecOff(FFormat.KeySize), value);
    MarkChanged();
}

void TPage::InsertKey(const uint8_t* newBuffer, int32_t& keyCounter) {
    const uint16_t n = FHeader.NumberOfKeys;
    // An empty page takes its type's stored form; entries are then added in the form they have.
    if (n == 0) FStride = StoredStride(FHeader.PageType);
    if (keyCounter < 0) keyCounter = 0;
    if (keyCounter > n) keyCounter = n;
    const size_t stride = static_cast<size_t>(FStride);
    FHeader.NumberOfKeys = static_cast<uint16_t>(n + 1);
    SizeBodyForKeys(FHeader.NumberOfKeys);
    uint8_t* at = Buffer() + static_cast<size_t>(keyCounter) * stride;
    std::memmove(at + stride, at, static_cast<size_t>(n - keyCounter) * stride);
    std::memcpy(at, newBuffer, FFormat.KeySize);
    std::memset(at + FFormat.KeySize, 0, stride - FFormat.KeySize);
    ++keyCounter;
    MarkChanged();
}

void TPage::UpdateKey(const uint8_t* newBuffer, int32_t keyCounter) {
    if (keyCounter < 1 || keyCounter > FHeader.NumberOfKeys) return;
    if (Compressed()) Widen();
    if (Compressed()) UpdateKeyCompression(keyCounter, false, false);
    std::memcpy(Entry(keyCounter), newBuffer, FFormat.KeySize);
    if (Compressed()) UpdateKeyCompression(keyCounter, true, false);
    MarkChanged();
}

void TPage::DeleteKey(int32_t& keyCounter) {
    const uint16_t n = FHeader.NumberOfKeys;
    if (keyCounter < 1 || keyCounter > n) return;
    const size_t stride = static_cast<size_t>(FStride);
    uint8_t* at = Entry(keyCounter);
    std::memmove(at, at + stride, static_cast<size_t>(n - keyCounter) * stride);
    FHeader.NumberOfKeys = static_cast<uint16_t>(n - 1);
    if (keyCounter > FHeader.NumberOfKeys) keyCounter = FHeader.NumberOfKeys;
    MarkChanged();
}

int32_t TPage::GetLowerKeyCount(int32_t keyCounter) const {
    if (FHeader.NumberOfKeys == 0) return 0;
    if (IsLeaf()) return 1;
    // Never set without statistics (and not stored: a page kept as stored has no bytes for it).
    if (FFormat.NoKeyStatistics || keyCounter < 1 || keyCounter > FHeader.NumberOfKeys) return 0;
    return GetI32(Entry(keyCounter) + CountOff(FFormat.KeySize));
}

void TPage::SetLowerKeyCount(int32_t keyCounter, int32_t value) {
    if (IsLeaf() || FHeader.NumberOfKeys == 0 || FFormat.NoKeyStatistics) return;
    if (keyCounter < 1 || keyCounter > FHeader.NumberOfKeys) return;
    // As for the record number: a page with statistics keeps the count in its stored entries.
    PutI32(Entry(keyCounter) + CountOff(FFormat.KeySize), value);
    MarkChanged();
}

void TPage::IncLowerKeyCount(int32_t keyCounter) {
    if (IsLeaf() || FHeader.NumberOfKeys == 0 || FFormat.NoKeyStatistics) return;
    SetLowerKeyCount(keyCounter, GetLowerKeyCount(keyCounter) + 1);
}

void TPage::DecLowerKeyCount(int32_t keyCounter) {
    if (IsLeaf() || FHeader.NumberOfKeys == 0 || FFormat.NoKeyStatistics) return;
    SetLowerKeyCount(keyCounter, GetLowerKeyCount(keyCounter) - 1);
}

// The counts of the first n entries of an inner page, read along the entries (see GetLowerKeyCount).
int32_t TPage::SumLowerKeyCounts(int32_t n) const {
    if (FFormat.NoKeyStatistics) return 0;
    n = std::min<int32_t>(n, FHeader.NumberOfKeys);
    const size_t stride = static_cast<size_t>(FStride);
    const uint8_t* count = Buffer() + CountOff(FFormat.KeySize);
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i, count += stride) sum += GetI32(count);
    return sum;
}

int32_t TPage::GetPageKeyCount(int32_t keyCounter) const {
    if (IsLeaf()) return keyCounter - 1;
    return SumLowerKeyCounts(keyCounter - 1);
}

int32_t TPage::TotalLowerKeyCount() const {
    if (IsLeaf()) return FHeader.NumberOfKeys;
    return SumLowerKeyCounts(FHeader.NumberOfKeys);
}

bool TPage::PageDataOverflowed() const {
    if (Compressed()) return FHeader.CompressedSize > FFormat.BodySize();
    return FHeader.NumberOfKeys > MaximumKeys();
}

uint8_t TPage::CalcDuplicateCount(int32_t entryA, int32_t entryB) const {
    if (entryA < 1 || entryB < 1) return 0;
    return static_cast<uint8_t>(CountDuplicateBytes(Entry(entryA), Entry(entryB), FFormat.KeySize));
}

uint8_t TPage::CalcTrailingCount(int32_t entry, uint8_t duplicateCount) const {
    const int32_t k = FFormat.KeySize;
    const uint8_t* key = Entry(entry);
    if (StoredLikeUnique(FFormat, duplicateCount)) {
        if (!FFormat.KeyUnique) return 0;
        return static_cast<uint8_t>(CountTrailingNullBytes(key + k - 1, k - duplicateCount));
    }
    const int32_t span = k - duplicateCount - 4;
    if (span <= 0) return 0;
    return static_cast<uint8_t>(CountTrailingNullBytes(key + k - 5, span));
}

uint8_t TPage::GetDuplicateCount(int32_t entry) const { return Narrow() ? 0 : Entry(entry)[DupOff(FFormat.KeySize)]; }
void TPage::SetDuplicateCount(int32_t entry, uint8_t value) {
    Widen();
    Entry(entry)[DupOff(FFormat.KeySize)] = value;
    FVersion = 0;
}
uint8_t TPage::GetTrailingCount(int32_t entry) const { return Narrow() ? 0 : Entry(entry)[TrailOff(FFormat.KeySize)]; }
void TPage::SetTrailingCount(int32_t entry, uint8_t value) {
    Widen();
    Entry(entry)[TrailOff(FFormat.KeySize)] = value;
    FVersion = 0;
}

int32_t TPage::Contribution(int32_t entry) const {
    return PackedLeafEntrySize(FFormat, GetDuplicateCount(entry), GetTrailingCount(entry));
}

void TPage::UpdateKeyCompression(int32_t keyCounter, bool inserted, bool countsOnly) {
    if (!Compressed()) {
        FHeader.CompressedSize = 0;
        return;
    }
    const int32_t n = FHeader.NumberOfKeys;
    if (keyCounter < 1 || keyCounter > n) return;
    const uint8_t scheme = FFormat.KeyCompressionType;
    const int32_t a = keyCounter;
    const int32_t p = a - 1;  // 0: none
    const int32_t next = a < n ? a + 1 : 0;
    int32_t size = FHeader.CompressedSize;
    auto recount = [&](int32_t entry, int32_t against) {
        uint8_t d = scheme == 2 ? 0 : CalcDuplicateCount(against, entry);
        SetDuplicateCount(entry, d);
        SetTrailingCount(entry, scheme == 1 ? 0 : CalcTrailingCount(entry, d));
    };
    if (inserted) {
        recount(a, p);
        size += Contribution(a);
        if (next != 0 && scheme != 2) {
            size -= Contribution(next);
            recount(next, a);
            size += Contribution(next);
        }
    } else {
        size -= Contribution(a);
        if (next != 0 && scheme != 2) {
            size -= Contribution(next);
            recount(next, p);
            size += Contribution(next);
        }
    }
    if (!countsOnly) FHeader.CompressedSize = static_cast<uint16_t>(std::clamp(size, 0, 0xFFFF));
    MarkChanged();
}

void TPage::RecalculateCompressedSize() {
    FVersion = 0;
    if (!Compressed()) {
        FHeader.CompressedSize = 0;
        return;
    }
    int64_t size = 0;
    for (int32_t i = 1; i <= FHeader.NumberOfKeys; ++i) size += Contribution(i);
    FHeader.CompressedSize = static_cast<uint16_t>(std::min<int64_t>(size, 0xFFFF));
}

}  // namespace korvel
