/*
 * Converts a table's index header and definitions between structs and file bytes, and keeps the
 * two in step in memory while indexes are added, changed and removed. An open reads the header,
 * settles the index count and page size, and only then unpacks the definitions. The data file must
 * be ready first, since it supplies the encryption state, page size and field definitions. Edits
 * change memory and raise the header's IsDirty or FIndexesAreDirty, which WriteHeader and
 * WriteIndexDefinitions act on separately. The full-text parameters have their own packer and
 * unpacker, which work on page bodies handed in by the caller and touch no file.
 */
#include "engine/core/tables/index_file.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/tables/header_repair.h"
#include "engine/core/tables/index_page.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"

namespace korvel {

using namespace tfbytes;

// Zeroes the whole block before filling it, so the bytes no field covers reach the file as zeros.
// The buffer must hold kTableHeaderSize bytes.
void PackIndexHeader(const TIndexHeader& h, uint8_t* out) {
    std::memset(out, 0, kTableHeaderSize);
    PackCommonHeader(h.Common, out);
    PutI32(out + kIhNextFreePage, h.NextFreePage);
    PutI32(out + kIhNextEndingPage, h.NextEndingPage);
    PutU8(out + kIhIndexCount, h.IndexCount);
    // Each slot takes 4 bytes in both arrays: slot 2's root page lies at 34 + 8 = 42 and its data
    // root page at 162 + 8 = 170.
    for (int i = 0; i < 32; ++i) {
        PutI32(out + kIhRootPages + 4 * i, h.RootPages[static_cast<size_t>(i)]);
        PutI32(out + kIhDataRootPages + 4 * i, h.DataRootPages[static_cast<size_t>(i)]);
    }
    PutU8(out + kIhIsDirty, h.IsDirty ? 1 : 0);
}

// Checks nothing: counts and page numbers come back as stored, so a caller must test IndexCount
// before using it to index the slots.
TIndexHeader UnpackIndexHeader(const uint8_t* in) {
    TIndexHeader h;
    h.Common = UnpackCommonHeader(in);
    h.NextFreePage = GetI32(in + kIhNextFreePage);
    h.NextEndingPage = GetI32(in + kIhNextEndingPage);
    h.IndexCount = GetU8(in + kIhIndexCount);
    for (int i = 0; i < 32; ++i) {
        h.RootPages[static_cast<size_t>(i)] = GetI32(in + kIhRootPages + 4 * i);
        h.DataRootPages[static_cast<size_t>(i)] = GetI32(in + kIhDataRootPages + 4 * i);
    }
    h.IsDirty = GetU8(in + kIhIsDirty) != 0;
    return h;
}

void PackIndexDefinition(const TIndexDefinition& d, uint8_t* out) {
    std::memset(out, 0, kIndexDefinitionSize);
    PutShortString(out + kIdIndexName, kNameWidth, d.IndexName);
    PutU16(out + kIdKeySize, d.KeySize);
    PutU8(out + kIdKeyForeign, d.KeyForeign);
    PutU8(out + kIdKeyForeignRule, d.KeyForeignRule);
    PutShortString(out + kIdKeyForeignTable, kNameWidth, d.KeyForeignTable);
    PutU8(out + kIdKeyDescending, d.KeyDescending ? 1 : 0);
    PutU8(out + kIdKeyCaseInsensitive, d.KeyCaseInsensitive ? 1 : 0);
    PutU8(out + kIdKeyUnique, d.KeyUnique ? 1 : 0);
    PutU8(out + kIdKeyCompressionType, d.KeyCompressionType);
    PutU8(out + kIdKeyFieldCount, d.KeyFieldCount);
    // All 128 entries are written, not just KeyFieldCount of them, since CalcKeySizeSum and
    // CheckKeyFieldsNotBlob find the end of the key by its first 0. Entry 2 puts its direction at
    // 131 + 2 = 133 and its field number at 259 + 4 = 263.
    for (int i = 0; i < kMaxKeyFields; ++i) {
        PutU8(out + kIdKeyDescendingFields + i, d.KeyDescendingFields[static_cast<size_t>(i)] ? 1 : 0);
        PutU16(out + kIdKeyFields + 2 * i, d.KeyFields[static_cast<size_t>(i)]);
    }
    PutU8(out + kIdNoKeyStatistics, d.NoKeyStatistics ? 1 : 0);
    PutU8(out + kIdIndexChanged, d.IndexChanged ? 1 : 0);
    PutU8(out + kIdRemoveIndex, d.RemoveIndex ? 1 : 0);
}

TIndexDefinition UnpackIndexDefinition(const uint8_t* in) {
    TIndexDefinition d;
    d.IndexName = GetShortString(in + kIdIndexName, kNameWidth);
    d.KeySize = GetU16(in + kIdKeySize);
    d.KeyForeign = GetU8(in + kIdKeyForeign);
    d.KeyForeignRule = GetU8(in + kIdKeyForeignRule);
    d.KeyForeignTable = GetShortString(in + kIdKeyForeignTable, kNameWidth);
    // Any non-zero byte reads as true here and in the flags below, though packing writes only 0 or
    // 1.
    d.KeyDescending = GetU8(in + kIdKeyDescending) != 0;
    d.KeyCaseInsensitive = GetU8(in + kIdKeyCaseInsensitive) != 0;
    d.KeyUnique = GetU8(in + kIdKeyUnique) != 0;
    d.KeyCompressionType = GetU8(in + kIdKeyCompressionType);
    d.KeyFieldCount = GetU8(in + kIdKeyFieldCount);
    for (int i = 0; i < kMaxKeyFields; ++i) {
        d.KeyDescendingFields[static_cast<size_t>(i)] = GetU8(in + kIdKeyDescendingFields + i) != 0;
        d.KeyFields[static_cast<size_t>(i)] = GetU16(in + kIdKeyFields + 2 * i);
    }
    d.NoKeyStatistics = GetU8(in + kIdNoKeyStatistics) != 0;
    d.IndexChanged = GetU8(in + kIdIndexChanged) != 0;
    d.RemoveIndex = GetU8(in + kIdRemoveIndex) != 0;
    return d;
}

TIndexDefinition AutoPrimaryIndexDefinition() {
    TIndexDefinition d;
    d.KeyUnique = true;
    d.KeyFieldCount = 1;
    d.KeyFields[0] = kRecordIDFieldNum;
    // Must agree with the 5 bytes CalcKeySizeSum counts for a record ID.
    d.KeySize = 5;
    return d;
}

// With duplicate numbers the first definition wins. The pointer leads into the caller's vector and
// goes stale once that vector is resized or replaced.
const TFieldDefinition* FindFieldByNumber(const std::vector<TFieldDefinition>& fields, uint16_t fieldNum) {
    for (const auto& f : fields)
        if (f.FieldNum == fieldNum) return &f;
    return nullptr;
}

// Walks KeyFields to the first 0 and ignores KeyFieldCount. A key of one DataType 8 field followed
// by the record ID gives (8 + 1) + 5 = 14.
int32_t CalcKeySizeSum(const TIndexDefinition& d, const std::vector<TFieldDefinition>& fields) {
    int32_t sum = 0;
    for (uint16_t n : d.KeyFields) {
        if (n == 0) break;
        if (n == kRecordIDFieldNum) {
            sum += 5;
        } else if (n == kRecordHashFieldNum) {
            sum += 17;
        } else if (const TFieldDefinition* f = FindFieldByNumber(fields, n)) {
            uint32_t dataSize = FieldDataSize(f->DataType, f->SubType, f->Length);
            // DataType 8 counts as 8 bytes whatever its data size is. Other sizes are capped at
            // 65535 before the cast, so that a huge Length cannot turn the sum negative through
            // one field.
            sum += (f->DataType == 8 ? 8 : static_cast<int32_t>(std::min<uint32_t>(dataSize, 0xFFFF))) + 1;
        }
    }
    return sum;
}

// Sets only the fields listed; the foreign-key fields, IndexChanged and RemoveIndex stay as the
// slot had them. The root pages become 0, so the index starts empty, and pages the old roots led
// to are not freed here.
void AddIndexSlot(TIndexHeader& header, TIndexDefinitions& defs, bool primary, const TIndexDefinition& from) {
    // The count is raised first and the new value is the slot: with 2 secondary indexes the third
    // goes to slot 3. The caller must make sure the count is below 30, or the new index would land
    // on slot 31, the full-text one.
    const size_t s = primary ? 0 : ++header.IndexCount;
    TIndexDefinition& d = defs[s];
    d.IndexName = primary ? std::string() : from.IndexName.substr(0, kNameWidth);
    d.KeyUnique = primary || from.KeyUnique;
    d.KeySize = from.KeySize;
    d.KeyDescending = from.KeyDescending;
    d.KeyCaseInsensitive = from.KeyCaseInsensitive;
    d.KeyCompressionType = from.KeyCompressionType;
    d.NoKeyStatistics = from.NoKeyStatistics;
    d.KeyFieldCount = from.KeyFieldCount;
    d.KeyFields = from.KeyFields;
    d.KeyDescendingFields = from.KeyDescendingFields;
    header.RootPages[s] = 0;
    header.DataRootPages[s] = 0;
    header.IsDirty = true;
}

// Either closes the gap a secondary index leaves or merely empties the slot. In both cases the
// root page number is dropped without freeing the pages below it, so whoever needs to walk them
// must do so beforehand.
void DeleteIndexSlot(TIndexHeader& header, TIndexDefinitions& defs, uint8_t indexPos, bool adjustIndexDefinitions) {
    if (indexPos > 31) return;
    if (adjustIndexDefinitions && indexPos >= 1 && indexPos <= kMaxSecondaryIndexes) {
        // Moves the later slots down together with their root pages, which must stay paired with
        // their definitions. With 3 indexes, deleting slot 2 moves slot 3 to 2, and the count
        // becomes 2. Positions of later indexes held by a caller shift by one; slot 31 is not
        // moved.
        for (int s = indexPos; s < kMaxSecondaryIndexes; ++s) {
            defs[static_cast<size_t>(s)] = defs[static_cast<size_t>(s + 1)];
            header.RootPages[static_cast<size_t>(s)] = header.RootPages[static_cast<size_t>(s + 1)];
            header.DataRootPages[static_cast<size_t>(s)] = header.DataRootPages[static_cast<size_t>(s + 1)];
        }
        defs[kMaxSecondaryIndexes] = TIndexDefinition{};
        header.RootPages[kMaxSecondaryIndexes] = 0;
        header.DataRootPages[kMaxSecondaryIndexes] = 0;
        if (header.IndexCount > 0) --header.IndexCount;
    } else if (indexPos != 0 || defs[0].KeyFields[0] != kRecordIDFieldNum) {
        header.RootPages[indexPos] = 0;
        if (indexPos == 0) defs[0] = AutoPrimaryIndexDefinition();
    }
    header.IsDirty = true;
}

// ---- Full-text parameters ------------------------------------------------------------------------------

namespace {

// Lays items end to end in bodies of equal size and opens a new body when the next item does not
// fit the rest. A body size below 4 would cut even the integers, so the caller must pass at least
// that.
class TParamWriter {
public:
    explicit TParamWriter(int32_t bodySize) : FBodySize(bodySize) {}
    void Item(const uint8_t* bytes, int32_t size) {
        size = std::min(size, FBodySize);
        // At offset 98 of a 100-byte body a 4-byte integer does not fit: the last 2 bytes stay
        // zero and the integer starts the next body. TParamReader skips the same gap by the same
        // test.
        if (FBodies.empty() || FOffset + size > FBodySize) {
            FBodies.emplace_back(static_cast<size_t>(FBodySize), 0);
            FOffset = 0;
        }
        std::memcpy(FBodies.back().data() + FOffset, bytes, static_cast<size_t>(size));
        FOffset += size;
    }
    void Int(int32_t v) {
        uint8_t b[4];
        PutI32(b, v);
        Item(b, 4);
    }
    // Callable only on an rvalue, because it moves the bodies out and leaves the writer spent.
    std::vector<std::vector<uint8_t>> Bodies() && { return std::move(FBodies); }

private:
    int32_t FBodySize;
    int32_t FOffset = 0;
    std::vector<std::vector<uint8_t>> FBodies;
};

// Walks the bodies by the writer's page-break rule, so each body must have the size it was written
// with; another size would move the breaks and misread what follows. It holds a reference, so the
// bodies must outlive both the reader and the pointers it hands out.
class TParamReader {
public:
    explicit TParamReader(const std::vector<std::vector<uint8_t>>& bodies) : FBodies(bodies) {}
    // Answers nullptr when the bodies run out or the item exceeds the next body. The size is 64
    // bits wide so that a large damaged length cannot overflow the sum with the offset; it must
    // not be negative.
    const uint8_t* Item(int64_t size) {
        if (FPage >= FBodies.size()) return nullptr;
        if (FOffset + size > static_cast<int64_t>(FBodies[FPage].size())) {
            ++FPage;
            FOffset = 0;
            if (FPage >= FBodies.size() || size > static_cast<int64_t>(FBodies[FPage].size())) return nullptr;
        }
        const uint8_t* p = FBodies[FPage].data() + FOffset;
        FOffset += size;
        return p;
    }
    bool Int(int32_t& v) {
        const uint8_t* p = Item(4);
        if (p) v = GetI32(p);
        return p != nullptr;
    }

private:
    const std::vector<std::vector<uint8_t>>& FBodies;
    size_t FPage = 0;
    int64_t FOffset = 0;
};

// Writes the byte count 32 before the bits, which GetCharSet checks. Code 65 becomes bit 1 of byte
// 8, since 65 / 8 = 8 and 65 % 8 = 1.
void PutCharSet(TParamWriter& w, const TCharSet& set) {
    uint8_t bytes[32] = {};
    for (int c = 0; c < 256; ++c)
        if (set.test(static_cast<size_t>(c))) bytes[c / 8] = static_cast<uint8_t>(bytes[c / 8] | (1u << (c % 8)));
    w.Int(32);
    w.Item(bytes, 32);
}

// Leaves the set untouched unless both the length and all 32 bytes could be read.
bool GetCharSet(TParamReader& r, TCharSet& set) {
    int32_t size = 0;
    if (!r.Int(size) || size != 32) return false;
    const uint8_t* bytes = r.Item(32);
    if (!bytes) return false;
    set.reset();
    for (int c = 0; c < 256; ++c)
        if (bytes[c / 8] & (1u << (c % 8))) set.set(static_cast<size_t>(c));
    return true;
}

}  // namespace

std::vector<std::vector<uint8_t>> PackTextIndexParams(const TTextIndexParams& params, int32_t bodySize) {
    TParamWriter w(bodySize);
    w.Int(static_cast<int32_t>(params.StopWords.size()));
    for (const auto& word : params.StopWords) {
        // The word is cut to the body size here, before its length is written, so that the stored
        // length matches the bytes Item copies. An empty word takes its length alone.
        const int32_t length = static_cast<int32_t>(std::min<size_t>(word.size(), static_cast<size_t>(bodySize)));
        w.Int(length);
        if (length > 0) w.Item(reinterpret_cast<const uint8_t*>(word.data()), length);
    }
    PutCharSet(w, params.SpaceChars);
    PutCharSet(w, params.IncludeChars);
    // The set of include characters is the last item, so whatever remains of the last body is
    // zero.
    return std::move(w).Bodies();
}

// Fills a local struct and moves it to the caller's only at the end, so a false answer leaves
// params as it was.
bool UnpackTextIndexParams(const std::vector<std::vector<uint8_t>>& bodies, TTextIndexParams& params) {
    TParamReader r(bodies);
    int32_t count = 0;
    if (!r.Int(count) || count < 0) return false;
    int64_t totalBytes = 0;
    for (const auto& b : bodies) totalBytes += static_cast<int64_t>(b.size());
    // Bounds the reservation below by what the bodies could hold: 4000 bytes allow at most 1000
    // words, so a damaged count cannot ask for huge memory.
    if (count > totalBytes / 4) return false;  // every stop word takes at least its length
    TTextIndexParams p;
    p.StopWords.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t length = 0;
        if (!r.Int(length) || length < 0) return false;
        // A word of length 0 gets a non-null pointer, because nullptr means a failed read to the
        // test below.
        const uint8_t* chars = length > 0 ? r.Item(length) : reinterpret_cast<const uint8_t*>("");
        if (!chars) return false;
        p.StopWords.emplace_back(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
    }
    if (!GetCharSet(r, p.SpaceChars) || !GetCharSet(r, p.IncludeChars)) return false;
    params = std::move(p);
    return true;
}

// ---- TIndexFile -------------------------------------------------------------------------------------

TIndexFile::TIndexFile(IBufferedFileOwner* owner, TDataFile* dataFile) : TTableFile(owner), FDataFile(dataFile) {}

TIndexFile::~TIndexFile() = default;

// The order matters: the header gives the count and NextEndingPage, the signature is checked
// before those are relied on, and the page size must be settled before the buffers are set up.
void TIndexFile::OpenFile() {
    TBufferedFile::OpenFile();
    try {
        FHeader = TIndexHeader{};
        FIndexDefinitions = TIndexDefinitions{};
        DefinitionsChanged();
        ReadHeader();
        CheckVersionAndSignature(FHeader.Common);
        // Keeps the count the header held, so that RepairHeader can report a difference from the
        // one taken from the slots.
        FStoredIndexCount = FHeader.IndexCount;
        FCountTaken = false;
        if (FDataFile->GeometryTaken()) TakeIndexCountFromFile();
        // Tested after the slots had their say, so a damaged stored count is fatal only when it
        // was not replaced by one from the file.
        if (FHeader.IndexCount > kMaxSecondaryIndexes) RaiseTableError(KORVEL_HEADERCORRUPT);
        // An open that derives no geometry uses the data file's page size as it stands and reports
        // it as confirmed.
        FPageSizeConfirmed = true;
        if (FDataFile->DeriveGeometry())
            FDataFile->SetConfirmedIndexPageSize(DeriveIndexPageSize(
                FDataFile->IndexPageSize(), FHeader.NextEndingPage, GetSize(),
                [this](int64_t at, uint8_t* out, int32_t n) { ReadAt(at, out, n); }, FPageSizeConfirmed));
        // Pages are read in IndexPageSize units: a size outside the accepted range is damage.
        int32_t pageSize = FDataFile->IndexPageSize();
        // The multiple of 8 is required as well as the range: 1100 lies between 1024 and 16384 but
        // is refused, as 1100 % 8 is 4.
        if (pageSize < kMinIndexPageSize || pageSize > kMaxIndexPageSize || pageSize % 8 != 0)
            RaiseTableError(KORVEL_HEADERCORRUPT);
        ReadIndexDefinitions();
        InitializeBuffers();
    } catch (...) {
        // Definitions read so far are dropped and the file is closed before the error goes on, so
        // a failed open leaves no half-read definitions behind.
        FIndexDefinitions = TIndexDefinitions{};
        DefinitionsChanged();
        TBufferedFile::CloseFile();
        throw;
    }
}

// Replaces the header's count by the highest secondary slot in use. A file too short for the
// definition area keeps the stored count, and ReadIndexDefinitions then raises.
void TIndexFile::TakeIndexCountFromFile() {
    if (GetSize() < kIndexFileHeaderSize) return;
    std::vector<uint8_t> area(kIndexDefinitionAreaSize);
    ReadAt(kTableHeaderSize, area.data(), kIndexDefinitionAreaSize);
    // Slots past the last index are written as zeros: the last slot with any byte set is the last index.
    int32_t last = 0;
    // Covers slots 1 to 30 only, as the primary and full-text slots are not counted. Gaps do not
    // end the search: with bytes set in slots 1, 2 and 4 the count is 4.
    for (int32_t s = 1; s <= kMaxSecondaryIndexes; ++s) {
        const uint8_t* slot = area.data() + static_cast<size_t>(s) * kIndexDefinitionSize;
        if (std::any_of(slot, slot + kIndexDefinitionSize, [](uint8_t b) { return b != 0; })) last = s;
    }
    FHeader.IndexCount = static_cast<uint8_t>(last);
    DefinitionsChanged();
    FCountTaken = true;
    // ReadHeader puts this count back after each later read, so the stored one does not return
    // while the file is open.
    FConfirmedIndexCount = FHeader.IndexCount;
}

void TIndexFile::CloseFile() {
    // From here on ReadHeader takes the count from the header bytes again.
    FCountTaken = false;
    FIndexDefinitions = TIndexDefinitions{};
    DefinitionsChanged();
    TBufferedFile::CloseFile();
}

void TIndexFile::CreateFile() {
    TEngineFile::CreateFile();
    FHeader = TIndexHeader{};
    FIndexDefinitions = TIndexDefinitions{};
    DefinitionsChanged();
    FHeader.Common = NewCommonHeader();
    // Pages are numbered from 1, so 1 as the next page means that the file has none and
    // IOBlocksUsed answers 0.
    FHeader.NextEndingPage = 1;
    FHeader.IsDirty = true;
}

// Replaces the whole header in memory, so unsaved changes are lost. The stored dirty byte is
// ignored: a header just read counts as unchanged.
void TIndexFile::ReadHeader() {
    uint8_t bytes[kTableHeaderSize];
    ReadHeaderBytes(bytes, FDataFile->Encrypted());
    FHeader = UnpackIndexHeader(bytes);
    if (FCountTaken) FHeader.IndexCount = FConfirmedIndexCount;
    FHeader.IsDirty = false;
}

// Answers whether anything was written. The stamp is raised before packing so that the file
// carries the new one, and the dirty flag falls only after the write, so a write that raises
// leaves the header due for another.
bool TIndexFile::WriteHeader(bool forceHeader) {
    if (!forceHeader && !FHeader.IsDirty) return false;
    FHeader.Common.UpdateStamp = NextStamp(FHeader.Common.UpdateStamp);
    uint8_t bytes[kTableHeaderSize];
    PackIndexHeader(FHeader, bytes);
    WriteHeaderBytes(bytes, FDataFile->Encrypted());
    FHeader.IsDirty = false;
    return true;
}

void TIndexFile::UpdateHeaderStamp() { RaiseHeaderStamp(FHeader.Common, FHeader.IsDirty); }

// Empties the indexes but keeps them defined: IndexCount and FIndexDefinitions are not touched,
// while the roots, the free chain and the page count restart.
void TIndexFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    FHeader.Common.VersionNum = kTableFormatVersion;
    FHeader.Common.UpdateStamp = NextStamp(FHeader.Common.UpdateStamp);  // keeps counting upwards
    FHeader.NextEndingPage = 1;
    FHeader.NextFreePage = 0;
    FHeader.RootPages.fill(0);
    FHeader.DataRootPages.fill(0);
    FHeader.IsDirty = true;
}

// Beyond the header's own consistency this needs the file to hold each counted page: with
// NextEndingPage 4 and 4096-byte pages, at least 25088 + 3 * 4096 = 37376 bytes. A longer file
// passes.
void TIndexFile::CheckHeader() {
    uint16_t code = CheckIndexHeader(FHeader, FIndexDefinitions, FDataFile->FieldDefinitions(), FDataFile->IndexPageSize());
    // The pages the header counts must be in the file (a cut file would be read past its end).
    if (code == 0 && IOBlockSize() > 0 && GetSize() < HeaderSize() + int64_t{IOBlocksUsed()} * IOBlockSize())
        code = KORVEL_HEADERCORRUPT;
    if (code != 0) RaiseTableError(code);
}

// Answers true only when neither the count nor the rest of the header needed mending. Under
// verifyOnly no dirty flag is raised, so nothing found here is queued for writing.
bool TIndexFile::RepairHeader(TDataCursor*, bool verifyOnly) {
    bool countValid = true;
    if (FCountTaken && FStoredIndexCount != FHeader.IndexCount) {
        Log(verifyOnly ? "Invalid index count" : "Invalid index count, error fixed");
        countValid = false;
    }
    // The repair call stands left of the && so that it runs even when the count was already found
    // wrong.
    const bool valid = RepairIndexHeader(FHeader, FIndexDefinitions, FDataFile->FieldDefinitions(),
                                         FDataFile->IndexPageSize(), verifyOnly, FRepairLog) && countValid;
    DefinitionsChanged();
    if (!verifyOnly) {
        // Both parts are marked for writing even when nothing was found. The confirmed count
        // follows the mended header, or the next ReadHeader would bring back the count from before
        // the repair.
        FHeader.IsDirty = true;
        FIndexesAreDirty = true;
        FConfirmedIndexCount = FHeader.IndexCount;
    }
    return valid;
}

std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() { return std::make_unique<TPage>(this); }

void TIndexFile::BuffersCorrupt() { RaiseTableError(KORVEL_INDEXCORRUPT); }

void TIndexFile::IncIOBlocksUsed() {
    ++FHeader.NextEndingPage;
    FHeader.IsDirty = true;
}

int32_t TIndexFile::CalcMaxBuffers() {
    TDataEngine* engine = GetDataEngine();
    // Without an engine instance the limits fall back to 65536 for the size and 8192 for the
    // count.
    int32_t maxSize = engine ? engine->MaxIndexBufferSize() : 65536;
    int32_t maxCount = engine ? engine->MaxIndexBufferCount() : 8192;
    return CalcMaxBuffersFor(BufferSize(), maxSize, maxCount, static_cast<int32_t>(sizeof(TPage)));
}

// The header must have been read before, since IndexCount decides which slots are unpacked: a
// count of 2 gives slots 0, 1, 2 and 31, and the others stay at their defaults.
void TIndexFile::ReadIndexDefinitions() {
    if (GetSize() < kIndexFileHeaderSize) RaiseTableError(KORVEL_HEADERCORRUPT);
    std::vector<uint8_t> area(kIndexDefinitionAreaSize);
    ReadAt(kTableHeaderSize, area.data(), kIndexDefinitionAreaSize);
    // The area is deciphered as one unit, just as WriteIndexDefinitions enciphers it, so a single
    // slot cannot be read or written by itself.
    if (FDataFile->Encrypted()) DecryptUnit(area.data(), kIndexDefinitionAreaSize);
    FIndexDefinitions = TIndexDefinitions{};
    DefinitionsChanged();
    const int32_t last = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
    for (int32_t s = 0; s <= last; ++s)
        FIndexDefinitions[static_cast<size_t>(s)] = UnpackIndexDefinition(area.data() + static_cast<size_t>(s) * kIndexDefinitionSize);
    FIndexDefinitions[kTextIndexSlot] = UnpackIndexDefinition(area.data() + static_cast<size_t>(kTextIndexSlot) * kIndexDefinitionSize);
    FIndexesAreDirty = false;
}

bool TIndexFile::WriteIndexDefinitions(bool forceDefinitions) {
    if (!forceDefinitions && !FIndexesAreDirty) return false;
    // Unused slots are written as zeros, so that the file never carries stale memory.
    std::vector<uint8_t> area(kIndexDefinitionAreaSize, 0);
    // The cap at 30 keeps an oversized count from running into slot 31, which is handled by itself
    // below.
    const int32_t last = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
    for (int32_t s = 0; s <= last; ++s)
        PackIndexDefinition(FIndexDefinitions[static_cast<size_t>(s)], area.data() + static_cast<size_t>(s) * kIndexDefinitionSize);
    PackIndexDefinition(FIndexDefinitions[kTextIndexSlot], area.data() + static_cast<size_t>(kTextIndexSlot) * kIndexDefinitionSize);
    // Enciphers the packed copy; the definitions in memory stay readable. The flag falls only
    // after the write has gone through.
    if (FDataFile->Encrypted()) EncryptUnit(area.data(), kIndexDefinitionAreaSize);
    WriteAt(kTableHeaderSize, area.data(), kIndexDefinitionAreaSize);
    FIndexesAreDirty = false;
    return true;
}

// Everything is unpacked into locals and checked first, so bytes that are refused leave the header
// and definitions as they were.
void TIndexFile::UnpackStaticTableInfo(const uint8_t* info, size_t size) {
    if (size < static_cast<size_t>(kTableHeaderSize)) RaiseTableError(KORVEL_HEADERCORRUPT);
    TIndexHeader h = UnpackIndexHeader(info);
    // The 2 stands for the primary and full-text slots: a count of 2 needs 4 definitions, so 512 +
    // 4 * 768 = 3584 bytes. The count is tested first because it also bounds the loop over the
    // slots.
    if (h.IndexCount > kMaxSecondaryIndexes ||
        size - kTableHeaderSize < static_cast<size_t>(h.IndexCount + 2) * kIndexDefinitionSize)
        RaiseTableError(KORVEL_HEADERCORRUPT);
    TIndexDefinitions defs{};
    const uint8_t* p = info + kTableHeaderSize;
    for (int32_t s = 0; s <= h.IndexCount; ++s, p += kIndexDefinitionSize) defs[static_cast<size_t>(s)] = UnpackIndexDefinition(p);
    // The full-text definition follows directly after the last index here, not at slot 31's place
    // as in the file.
    defs[kTextIndexSlot] = UnpackIndexDefinition(p);
    h.IsDirty = false;
    FHeader = h;
    FIndexDefinitions = defs;
    DefinitionsChanged();
    FIndexesAreDirty = false;
}

// The mask keeps the position inside the 32 slots by wrapping it, so 33 would answer for slot 1
// rather than fail.
int32_t TIndexFile::GetRootPageNumber(uint8_t indexPos) const { return FHeader.RootPages[indexPos & 31]; }

void TIndexFile::SetRootPageNumber(uint8_t indexPos, int32_t value) {
    SetHeaderMember(FHeader.RootPages[indexPos & 31], value, FHeader.IsDirty);
}

int32_t TIndexFile::GetDataRootPageNumber(uint8_t indexPos) const { return FHeader.DataRootPages[indexPos & 31]; }

void TIndexFile::SetDataRootPageNumber(uint8_t indexPos, int32_t value) {
    SetHeaderMember(FHeader.DataRootPages[indexPos & 31], value, FHeader.IsDirty);
}

// Answers the head of the free chain, or else the page the file would grow by. With no free page
// and NextEndingPage 8 the answer is 8, which IsValidPageNumber still rejects. Nothing is
// reserved: until the header is changed, a second call answers the same page.
int32_t TIndexFile::GetNextFreePageNumber() const {
    return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(int32_t value) { SetHeaderMember(FHeader.NextFreePage, value, FHeader.IsDirty); }

// Changes the count alone. The definitions must be brought in line by the caller, as the count
// decides which slots are written.
void TIndexFile::SetIndexCount(uint8_t value) { SetHeaderMember(FHeader.IndexCount, value, FHeader.IsDirty); }

// Gives the slot a new key layout, so its root page is set to 0: keys built under the old layout
// would not fit the new one. The foreign-key fields, RemoveIndex and the data root page stay, and
// the old pages are not freed here.
void TIndexFile::SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& buffer) {
    TIndexDefinition& d = FIndexDefinitions[indexPos & 31];
    d.IndexName = buffer.IndexName.substr(0, kNameWidth);
    d.KeySize = buffer.KeySize;
    d.KeyDescending = buffer.KeyDescending;
    d.KeyCaseInsensitive = buffer.KeyCaseInsensitive;
    d.KeyUnique = buffer.KeyUnique;
    d.KeyCompressionType = buffer.KeyCompressionType;
    d.NoKeyStatistics = buffer.NoKeyStatistics;
    d.KeyFieldCount = buffer.KeyFieldCount;
    d.KeyFields = buffer.KeyFields;
    d.KeyDescendingFields = buffer.KeyDescendingFields;
    d.IndexChanged = false;
    DefinitionsChanged();
    FHeader.RootPages[indexPos & 31] = 0;
    FHeader.IsDirty = true;
    FIndexesAreDirty = true;
}

// Renames an index or renumbers its key fields while keeping its root page and so its stored keys.
// KeySize and KeyFieldCount are not taken over, so the new fields must describe keys of the same
// layout.
void TIndexFile::UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& buffer) {
    TIndexDefinition& d = FIndexDefinitions[indexPos & 31];
    d.IndexName = buffer.IndexName.substr(0, kNameWidth);
    d.KeyFields = buffer.KeyFields;
    d.KeyDescendingFields = buffer.KeyDescendingFields;
    DefinitionsChanged();
    FIndexesAreDirty = true;
}

void TIndexFile::RaiseIndexError(uint16_t code, const std::string& indexName, const std::string& fieldName) const {
    TErrorContext context;
    context.TableName = TableName();
    context.DatabaseName = ProperDataDirectoryName();
    context.IndexName = indexName;
    context.FieldName = fieldName;
    RaiseError(code, context);
}

// Refuses key fields of DataType 3. Numbers without a definition pass, so this does not prove that
// the key's fields exist.
void TIndexFile::CheckKeyFieldsNotBlob(const TIndexDefinition& d, const std::string& indexName) const {
    for (uint16_t n : d.KeyFields) {
        if (n == 0) break;
        const TFieldDefinition* f = FindFieldByNumber(FDataFile->FieldDefinitions(), n);
        if (f && f->DataType == 3) RaiseIndexError(KORVEL_SEARCHCOLREQD, indexName, f->FieldName);
    }
}

// The checks come before the change, so a refused definition leaves the slot as it was. KeySize is
// taken over as given and must be computed by the caller.
void TIndexFile::AddPrimaryIndex(const TIndexDefinition& newIndexDefinition) {
    const TIndexDefinition& current = FIndexDefinitions[0];
    // A primary index may be set only over an empty slot, with key size 0, or over the automatic
    // record ID one; any other must be deleted first.
    if (current.KeySize != 0 && current.KeyFields[0] != kRecordIDFieldNum)
        RaiseIndexError(KORVEL_PRIMARYKEYREDEFINE, "Primary");
    // KeyFieldCount is a byte and could say up to 255, while the key arrays hold 128 entries.
    if (newIndexDefinition.KeyFieldCount > kMaxKeyFields) RaiseIndexError(KORVEL_INDEXLIMIT, "Primary");
    CheckKeyFieldsNotBlob(newIndexDefinition, "Primary");
    AddIndexSlot(FHeader, FIndexDefinitions, true, newIndexDefinition);
    DefinitionsChanged();
    FIndexesAreDirty = true;
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition& newIndexDefinition) {
    const std::string& name = newIndexDefinition.IndexName;
    // Also guards AddIndexSlot, which would otherwise place a 31st secondary index in the
    // full-text slot.
    if (FHeader.IndexCount >= kMaxSecondaryIndexes) RaiseIndexError(KORVEL_INDEXLIMIT, name);
    if (newIndexDefinition.KeyFieldCount > kMaxKeyFields) RaiseIndexError(KORVEL_INDEXLIMIT, name);
    // Must come before the next test, which reads the first character.
    if (name.empty()) RaiseIndexError(KORVEL_INDEXNAMEREQUIRED, name);
    if (!IsAlphaChar(name[0])) RaiseIndexError(KORVEL_INVALIDINDEXNAME, name);
    const std::string trimmed = TrimBlanks(name);
    // Names are compared trimmed and without case, so "ByName" and "byname " count as the same
    // index. The primary and full-text slots are not searched.
    for (int32_t s = 1; s <= FHeader.IndexCount; ++s)
        if (CompareTextNoCase(TrimBlanks(FIndexDefinitions[static_cast<size_t>(s)].IndexName), trimmed) == 0)
            RaiseIndexError(KORVEL_INDEXEXISTS, name);
    CheckKeyFieldsNotBlob(newIndexDefinition, name);
    AddIndexSlot(FHeader, FIndexDefinitions, false, newIndexDefinition);
    DefinitionsChanged();
    FIndexesAreDirty = true;
}

// Marks the definitions dirty whatever the slot held, even for an automatic primary index that
// stays as it is.
void TIndexFile::DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions) {
    DeleteIndexSlot(FHeader, FIndexDefinitions, indexPos, adjustIndexDefinitions);
    DefinitionsChanged();
    FIndexesAreDirty = true;
}

// Starts at slot 0, whose name is empty, so an empty name finds the primary index. Unlike
// AddSecondaryIndex it does not trim: a name with a trailing blank can be missed here and still be
// refused there.
bool TIndexFile::IndexExists(const std::string& newName) const {
    for (int32_t s = 0; s <= FHeader.IndexCount && s <= kMaxSecondaryIndexes; ++s)
        if (CompareTextNoCase(FIndexDefinitions[static_cast<size_t>(s)].IndexName, newName) == 0) return true;
    return false;
}

}  // namespace korvel
