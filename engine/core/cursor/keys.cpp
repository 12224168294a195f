// Index selection and keys: the active index's definition, the key of a record image, the fill
// of a partial key's tail, and the tree and view the readers of the index use.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/engine/locales.h"
#include "engine/core/filters/filter.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// The character map of a locale (position n: the character that sorts n-th), built once per locale.
const TLocaleCharMap& KeyCharMap(int32_t localeID) {
    static std::mutex lock;
    static std::map<int32_t, TLocaleCharMap> maps;
    std::lock_guard<std::mutex> guard(lock);
    auto it = maps.find(localeID);
    if (it == maps.end()) it = maps.emplace(localeID, BuildLocaleCharMap(localeID)).first;
    return it->second;
}

TFieldDefinition PseudoField(uint16_t num) {
    TFieldDefinition d;
    d.FieldNum = num;
    if (num == kRecordIDFieldNum) {
        d.FieldName = "RecordID";
        d.DataType = fldINTEGER;
        d.DataSize = 4;
        d.Offset = kRecordIDOffset;  // no null flag
    } else {
        d.FieldName = "RecordHash";
        d.DataType = fldBYTES;
        d.DataSize = 16;
        d.Offset = kRecordHashOffset;
    }
    return d;
}

}  // namespace

const TFieldDefinition& RecordIDField() {
    static const TFieldDefinition d = PseudoField(kRecordIDFieldNum);
    return d;
}
const TFieldDefinition& RecordHashField() {
    static const TFieldDefinition d = PseudoField(kRecordHashFieldNum);
    return d;
}

// A remote cursor's physical definitions are those the server sent, shared by the session's
// cursors on the table.
std::vector<TFieldDefinition>& TDataCursor::PhysicalFields() {
    if (FRemote) return const_cast<std::vector<TFieldDefinition>&>(RemoteTable().Fields);
    return FDataTable->DataFile().FieldDefinitions();
}
const std::vector<TFieldDefinition>& TDataCursor::PhysicalFields() const {
    if (FRemote) return RemoteTable().Fields;
    return FDataTable->DataFile().FieldDefinitions();
}

uint8_t TDataCursor::IndexCount() const {
    if (FRemote) return FIsOpen ? RemoteTable().IndexHeader.IndexCount : 0;
    return FDataTable ? FDataTable->IndexFile().IndexCount() : 0;
}
bool TDataCursor::AutoPrimaryIndex() const {
    if (FRemote)
        return FIsOpen && !RemoteTable().Indexes.empty() && RemoteTable().Indexes[0].KeyFields[0] == kRecordIDFieldNum;
    return FDataTable && FDataTable->IndexFile().AutoPrimaryIndex();
}

// ---- Index selection ------------------------------------------------------------------------------

void TDataCursor::LoadIndexDefinition() {
    if (FIndexPos == kPhysicalIndexPos || FIndexPos == kNoIndexSelected) {
        FKeyFields.fill(0);
        FKeyDescendingFields.fill(false);
        FIndexName.clear();
        FKeySize = 0;
        FKeyFieldCount = 0;
        FKeyCompressionType = 0;
        FKeyDescending = FKeyUnique = FKeyCaseInsensitive = FNoKeyStatistics = false;
        FKeyDesc = TKeyDescription{};
        return;
    }
    // A local table's definition is derived once per index and kept while neither the index nor
    // the field definitions changed (a change by another opener is read anew, and takes a new
    // stamp, when the cursor's table sees it).
    TLoadedIndex* kept = nullptr;
    uint64_t indexStamp = 0, fieldStamp = 0;
    if (!FRemote && FDataTable) {
        indexStamp = FDataTable->IndexFile().DefinitionStamp();
        fieldStamp = FDataTable->DataFile().DefinitionStamp();
        for (TLoadedIndex& e : FLoadedIndexes)
            if (e.Pos == FIndexPos) {
                kept = &e;
                break;
            }
        if (kept && kept->IndexStamp == indexStamp && kept->FieldStamp == fieldStamp && kept->LocaleID == FLocaleID) {
            FIndexName = kept->IndexName;
            FKeySize = kept->KeySize;
            FKeyFieldCount = kept->KeyFieldCount;
            FKeyFields = kept->KeyFields;
            FKeyDescendingFields = kept->KeyDescendingFields;
            FKeyCompressionType = kept->KeyCompressionType;
            FKeyDescending = kept->KeyDescending;
            FKeyUnique = kept->KeyUnique;
            FKeyCaseInsensitive = kept->KeyCaseInsensitive;
            FNoKeyStatistics = kept->NoKeyStatistics;
            FKeyDesc = kept->KeyDesc;
            return;
        }
        if (!kept) {
            kept = &FLoadedIndexes.emplace_back();
            kept->Pos = FIndexPos;
        }
        kept->IndexStamp = 0;  // no stamp is 0: the entry holds nothing until it is filled below
    }
    const TIndexDefinition& d = GetIndexDefinition(FIndexPos);
    FIndexName = d.IndexName;
    FKeySize = std::min<uint16_t>(d.KeySize, kMaxKeyBufferSize);
    FKeyFieldCount = static_cast<uint8_t>(std::min<int32_t>(d.KeyFieldCount, kMaxKeyFields));
    FKeyFields = d.KeyFields;
    FKeyDescendingFields = d.KeyDescendingFields;
    FKeyCompressionType = d.KeyCompressionType;
    FKeyDescending = d.KeyDescending;
    FKeyUnique = d.KeyUnique;
    FKeyCaseInsensitive = d.KeyCaseInsensitive;
    FNoKeyStatistics = d.NoKeyStatistics;
    FKeyDesc = DescribeIndexKey(d, PhysicalFields(), static_cast<uint32_t>(FLocaleID), FIndexPos);
    if (!kept) return;
    kept->IndexStamp = indexStamp;
    kept->FieldStamp = fieldStamp;
    kept->LocaleID = FLocaleID;
    kept->IndexName = FIndexName;
    kept->KeySize = FKeySize;
    kept->KeyFieldCount = FKeyFieldCount;
    kept->KeyFields = FKeyFields;
    kept->KeyDescendingFields = FKeyDescendingFields;
    kept->KeyCompressionType = FKeyCompressionType;
    kept->KeyDescending = FKeyDescending;
    kept->KeyUnique = FKeyUnique;
    kept->KeyCaseInsensitive = FKeyCaseInsensitive;
    kept->NoKeyStatistics = FNoKeyStatistics;
    kept->KeyDesc = FKeyDesc;
}

void TDataCursor::SelectIndex(uint8_t position) {
    if (position == FIndexPos) return;
    FIndexPos = position;
    LoadIndexDefinition();
    if (FPos) FPos->Reset();
    // Physical order runs through the filter bitmap once filters exist; without filters every live
    // record is visible, so nothing is marked here.
}

// ---- Keys ------------------------------------------------------------------------------------------

const TFieldDefinition& TDataCursor::KeyFieldDefinition(int32_t i) const {
    const uint16_t num = FKeyFields[static_cast<size_t>(i)];
    if (num == kRecordIDFieldNum) return RecordIDField();
    if (num == kRecordHashFieldNum) return RecordHashField();
    const TFieldDefinition* d = FindFieldByNumber(PhysicalFields(), num);
    if (!d) RaiseCursorError(KORVEL_INDEXCORRUPT, {}, FIndexName);
    return *d;
}

void TDataCursor::GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
    std::array<TKeyPart, kMaxKeyFields> parts;
    size_t count = 0;
    // Up to the first part that does not fit, where the builder stops: later fields are not looked up.
    const int32_t limit = FKeyUnique ? FKeySize : FKeySize - 4;
    for (int32_t i = 0, end = 0; i < FKeyFieldCount && i < kMaxKeyFields && FKeyFields[static_cast<size_t>(i)] != 0 &&
                                 (i == 0 || end <= limit);
         ++i) {
        const TFieldDefinition& d = KeyFieldDefinition(i);
        parts[count++] = {d.FieldNum, d.Offset, d.DataType, d.DataSize, GetFieldKeySize(d)};
        end += 1 + parts[count - 1].Width;
    }
    KeyFromParts(parts.data(), count, FKeySize, FKeyUnique, FKeyCaseInsensitive, FKeyDesc, recordBuffer, keyBuffer);
}

void TDataCursor::KeyFromParts(const TKeyPart* parts, size_t count, uint16_t keySize, bool unique,
                               bool caseInsensitive, const TKeyDescription& desc, const uint8_t* recordBuffer,
                               uint8_t* keyBuffer) const {
    std::memset(keyBuffer, 0, keySize);
    int32_t offset = 0;
    const int32_t limit = unique ? keySize : keySize - 4;
    for (size_t i = 0; i < count; ++i) {
        const TKeyPart& part = parts[i];
        if (offset + 1 + part.Width > limit) break;  // a damaged definition never writes past the key
        uint8_t* slot = keyBuffer + offset;
        if (part.FieldNum == kRecordIDFieldNum) {
            slot[0] = 1;
            EncodeIntegerKey(ReadValue<int32_t>(recordBuffer + kRecordIDOffset), slot + 1);
        } else if (part.FieldNum == kRecordHashFieldNum) {
            slot[0] = 1;
            std::memcpy(slot + 1, recordBuffer + kRecordHashOffset, 16);
        } else {
            slot[0] = recordBuffer[part.Offset] != 0 ? 1 : 0;
            FieldValueToKey(part.DataType, part.DataSize, recordBuffer + part.Offset + 1, slot, FLocaleID,
                            caseInsensitive);
        }
        offset += 1 + part.Width;
    }
    if (!unique && keySize >= 4) SetKeyRecordID(desc, keyBuffer, ReadValue<int32_t>(recordBuffer + kRecordIDOffset));
}

const uint8_t* TDataCursor::CurrentKey() const {
    if (IsPhysicalNavigation() || !FPos || !FPos->HasRecord()) return nullptr;
    return FPos->Key();
}

// Fills the key from byte `from` on with the lowest (or highest) value in index order. An ascending
// field's lowest value is all zeros, a descending field's all 255; the text of a string compared
// under the locale takes the character that sorts first (or last) instead of the byte 0 (or 255),
// since byte 255 is no letter's upper bound under a collation. The record-ID part orders ascending.
void TDataCursor::FillKeyTail(uint8_t* key, int32_t from, bool high) const {
    int32_t offset = 0;
    const int32_t end = FKeySize;
    const TLocaleCharMap* map = FLocaleID != 0 ? &KeyCharMap(FLocaleID) : nullptr;
    if (FKeyDesc.FullText) {
        // Three leading bytes, the word (bytes 3 to 63, compared under the locale), the record part.
        const uint8_t fill = high ? 0xFF : 0x00;
        const uint8_t text = map ? (*map)[fill] : fill;
        for (int32_t p = std::max(from, 0); p < end; ++p) key[p] = p >= 3 && p < 64 ? text : fill;
        return;
    }
    for (size_t i = 0; i < FKeyDesc.Fields.size() && offset < end; ++i) {
        const TKeyField& f = FKeyDesc.Fields[i];
        const int32_t width = f.KeyWidth + 1;
        const bool top = f.Descending != high;
        const uint8_t fill = top ? 0xFF : 0x00;
        const uint8_t text = map && f.LocaleText ? (*map)[top ? 255 : 0] : fill;
        for (int32_t p = std::max(offset, from); p < std::min(offset + width, end); ++p)
            key[p] = p == offset ? fill : text;
        offset += width;
    }
    for (int32_t p = std::max(offset, from); p < end; ++p) key[p] = high ? 0xFF : 0x00;
}

void TDataCursor::KeyOf(bool keyProvided, const uint8_t* buffer, uint8_t* key) const {
    if (keyProvided)
        std::memcpy(key, buffer, FKeySize);
    else
        GetKeyValues(buffer, key);
}

// ---- Tree access -----------------------------------------------------------------------------------

TIndexTree TDataCursor::Tree() { return TIndexTree(FDataTable->IndexFile(), *FPages, FKeyDesc); }

TTreeView TDataCursor::View() const {
    TTreeView v;
    if (FRangeInEffect) {
        v.BeginKey = FBeginBuffer.data();
        v.EndKey = FEndBuffer.data();
    }
    if (FFiltersInEffect && FFilterState) v.Filter = &FFilterState->Bitmap;
    return v;
}

void TDataCursor::NoteTree(const TIndexTree& tree) { FTreeRestarts += tree.Restarts(); }

TIndexDefinition& TDataCursor::GetIndexDefinition(uint8_t indexPos) {
    if (FRemote) {
        // Slot 0 primary, then the secondary indexes; 31 the full-text index.
        auto& table = const_cast<TRemoteTableInfo&>(RemoteTable());
        if (indexPos == kTextIndexSlot) return table.TextIndex;
        if (indexPos >= table.Indexes.size()) RaiseCursorError(KORVEL_INVALIDINDEXNAME, {}, std::to_string(indexPos));
        return table.Indexes[indexPos];
    }
    return FDataTable->IndexFile().GetIndexDefinition(indexPos);
}

void TDataCursor::SetIndexDefinitionAt(uint8_t pos, const TIndexDefinition& def) {
    FDataTable->IndexFile().SetIndexDefinition(pos, def);
    if (pos == FIndexPos) LoadIndexDefinition();
}

void TDataCursor::UpdateIndexDefinitionAt(uint8_t pos, const TIndexDefinition& def) {
    FDataTable->IndexFile().UpdateIndexDefinition(pos, def);
    if (pos == FIndexPos) LoadIndexDefinition();
}

TDataCursor::TIndexRestore::~TIndexRestore() {
    try {
        // Still (or again) on the same index: its definition is loaded already; only the position
        // goes, as a fresh selection would drop it.
        if (Index != kNoIndexSelected && C.FIndexPos == Index) {
            if (C.FPos) C.FPos->Reset();
            return;
        }
        C.FIndexPos = kNoIndexSelected;
        if (Index != kNoIndexSelected) C.SelectIndex(Index);
    } catch (...) {
        // The caller's own error, if any, is the one to report.
    }
}

}  // namespace korvel
