// Checks of a whole table definition before it is created or altered (header limits, fields,
// indexes, derived sizes and offsets), the cursor's field mapping and expression fields.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Normalises table definitions in place while checking them, and lays out the record that a cursor
// works with. ValidateTableDefinition tests the table-wide limits, then runs the field pass, which
// settles names, sizes and offsets, and then the index pass, which derives key sizes from those
// fields. The mapping methods start from the physical record size and append expression fields
// behind it, after which the four record buffers must be resized to FRecordSize.
// CalculateExpressionFields fills those fields through the one evaluator held here, shared by all
// cursors. The comparison methods tell whether an existing field or index differs from a new
// definition.
TDataCursor::TExpressionEvaluator& Evaluator() {
    static TDataCursor::TExpressionEvaluator evaluator = nullptr;
    return evaluator;
}

// The cast matters where char is signed: bytes of 128 and up would otherwise compare as negative.
// "_1" passes, "1st" does not, and byte 255 is refused.
bool ValidNameStart(const std::string& name) {
    if (name.empty()) return false;
    const auto c = static_cast<uint8_t>(name[0]);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// Only strings and memo BLOBs can be in the text index; other BLOB subtypes are refused.
bool IsTextIndexable(const TFieldDefinition& d) {
    return d.DataType == fldSTRING || (d.DataType == fldBLOB && d.SubType == fldstMEMO);
}

}  // namespace

// Passing null turns the calculation off: CalculateExpressionFields then returns without touching
// the record.
void TDataCursor::SetExpressionEvaluator(TExpressionEvaluator evaluator) { Evaluator() = evaluator; }

void TDataCursor::ValidateTableDefinition(int32_t newLocaleID, bool newEncrypted, bool allowExpressionFields,
                                          TIndexDefinitions& indexDefinitions, uint8_t numberOfIndexes,
                                          std::vector<TFieldDefinition>& fieldDefinitions, int32_t blobBlockSize,
                                          int32_t indexPageSize, const std::string& password) {
    // The length limit applies after trimming, so a password of blanks counts as empty.
    if (newEncrypted) {
        const std::string p = TrimBlanks(password);
        if (p.empty() || p.size() > 128) RaiseCursorError(KORVEL_INVALIDPASSWORD);
    }
    // Locale 0 needs no check. Any other locale needs an engine to confirm it, so a cursor without
    // a session is refused here.
    if (newLocaleID != 0) {
        TDataEngine* e = DataSession() ? DataSession()->DataEngine() : nullptr;
        if (!e || !e->IsValidLocale(newLocaleID)) RaiseCursorError(KORVEL_CANNOTLOADLDDRV);
    }
    if (fieldDefinitions.empty() || fieldDefinitions.size() > kMaxFieldCount) RaiseCursorError(KORVEL_FLDLIMIT);
    if (indexPageSize < kMinIndexPageSize || indexPageSize > kMaxIndexPageSize) RaiseCursorError(KORVEL_INDEXLIMIT);
    if (numberOfIndexes > kMaxSecondaryIndexes) RaiseCursorError(KORVEL_INDEXLIMIT);
    if (blobBlockSize < 64 || blobBlockSize > 65536) RaiseCursorError(KORVEL_BLOBLIMIT);
    // Fields go before indexes, because the index pass looks them up by number and computes key
    // sizes from definitions that this pass has normalised.
    ValidateFieldDefinitions(true, allowExpressionFields, fieldDefinitions);
    ValidateIndexDefinitions(indexPageSize, indexDefinitions, numberOfIndexes, fieldDefinitions);
}

// Rewrites the definitions as it checks them, so an error part-way leaves the earlier ones already
// normalised. With assignOffsets false the offsets passed in are kept, as a cursor's mapping
// needs.
void TDataCursor::ValidateFieldDefinitions(bool assignOffsets, bool allowExpressionFields,
                                           std::vector<TFieldDefinition>& fieldDefinitions) {
    uint32_t offset = kRecordPrefixSize;
    for (size_t i = 0; i < fieldDefinitions.size(); ++i) {
        TFieldDefinition& d = fieldDefinitions[i];
        d.FieldName = Cut(TrimBlanks(d.FieldName), kMaxTableNameLength);
        const std::string& name = d.FieldName;
        if (name.empty() || CompareTextNoCase(name, "RecordID") == 0 || CompareTextNoCase(name, "RecordHash") == 0 ||
            !ValidNameStart(name))
            RaiseCursorError(KORVEL_INVALIDFIELDNAME, name);
        // Later names are not normalised yet, hence the trim here. Each pair is compared twice, so
        // a name shortened by Cut is checked again against the others on its own turn.
        for (size_t j = 0; j < fieldDefinitions.size(); ++j) {
            if (j == i) continue;
            if (CompareTextNoCase(TrimBlanks(fieldDefinitions[j].FieldName), name) == 0)
                RaiseCursorError(KORVEL_INVALIDFIELDNAME, name);
            // Field numbers must be unique, because key fields refer to fields by number. The two
            // reserved numbers for RecordID and RecordHash are exempt.
            if (fieldDefinitions[j].FieldNum == d.FieldNum && d.FieldNum != kRecordIDFieldNum &&
                d.FieldNum != kRecordHashFieldNum)
                RaiseCursorError(KORVEL_INVALIDFLDTYPE, name);
        }
        // Unknown type codes are refused with the empty one: their sizes are not defined.
        if (d.DataType == fldUNKNOWN || !IsKnownDataType(d.DataType)) RaiseCursorError(KORVEL_INVALIDFLDTYPE, name);
        // Only these three types take a length from the caller, from 1 to 512, or to 256 for the
        // wide string subtype. For the others it is reset to 0.
        if (d.DataType == fldSTRING || d.DataType == fldBYTES || d.DataType == fldVARBYTES) {
            const uint16_t max = d.SubType == fldstWIDESTRING ? 256 : 512;
            if (d.Length < 1 || d.Length > max) RaiseCursorError(KORVEL_INVALIDFLDTYPE, name);
        } else {
            d.Length = 0;
        }
        for (const std::string* text : {&d.Default, &d.Minimum, &d.Maximum})
            if (!text->empty() && !IsValidFieldValueText(*text, d.DataType))
                RaiseCursorError(KORVEL_INVALIDVCHKSTRUCT, name);
        // Compression levels 1 to 9 are for BLOB fields only; 0 is accepted for every type.
        if (d.Compression != 0 && !(d.DataType == fldBLOB && d.Compression <= 9))
            RaiseCursorError(KORVEL_INVALIDFLDTYPE, name);
        if (d.ExpressionField && !allowExpressionFields) RaiseCursorError(KORVEL_INVALIDFLDTYPE, name);
        if (d.DataType != fldBCD) d.Decimals = 0;
        const uint32_t size = FieldDataSize(d.DataType, d.SubType, d.Length);
        if (size > kMaxRecordLength) RaiseCursorError(KORVEL_INVALIDFLDTYPE, name);
        SetFieldDataSize(d);
        SetFieldDataDecimals(d);
        // Each stored field takes its data size plus one byte: sizes 20 and 4 put the second field
        // 21 bytes after the first and a third 26 bytes after it. Expression fields take no room
        // here, since PlaceExpressionField puts them behind the physical record.
        if (!d.ExpressionField) {
            if (assignOffsets) {
                // Checked before the cast, which would otherwise wrap a large offset round to a
                // small one.
                if (offset > UINT16_MAX) RaiseCursorError(KORVEL_RECTOOBIG, name);
                d.Offset = static_cast<uint16_t>(offset);
            }
            offset += d.DataSize + 1u;
        }
    }
}

void TDataCursor::ValidateIndexDefinitions(int32_t indexPageSize, TIndexDefinitions& indexDefinitions,
                                           uint8_t numberOfIndexes,
                                           const std::vector<TFieldDefinition>& fieldDefinitions) {
    // Three keys of the largest size plus 13 bytes must fit in a page: 4096 gives (4096 - 13) / 3
    // = 1361, unless kMaxKeySizeSum is lower.
    const int32_t maxKey = std::min<int32_t>(kMaxKeySizeSum, (indexPageSize - 13) / 3);
    const uint8_t last = std::min<uint8_t>(numberOfIndexes, kMaxSecondaryIndexes);
    // Position 0 is the primary index and 1 to last are the secondary ones, so numberOfIndexes
    // does not count the primary. The text index has its own slot and is handled after the loop.
    for (uint8_t pos = 0; pos <= last; ++pos) {
        TIndexDefinition& d = indexDefinitions[pos];
        if (pos > 0) {
            d.IndexName = Cut(TrimBlanks(d.IndexName), kMaxTableNameLength);
            if (!ValidNameStart(d.IndexName)) RaiseCursorError(KORVEL_INVALIDINDEXNAME, {}, d.IndexName);
            for (uint8_t other = 1; other <= last; ++other)
                if (other != pos && CompareTextNoCase(TrimBlanks(indexDefinitions[other].IndexName), d.IndexName) == 0)
                    RaiseCursorError(KORVEL_INDEXEXISTS, {}, d.IndexName);
        } else {
            d.IndexName.clear();
            d.KeyUnique = true;
            // A primary index without key fields is replaced by the automatic one, whose
            // definition is taken as it is, with no key size worked out here.
            if (d.KeyFields[0] == 0) {
                d = AutoPrimaryIndexDefinition();
                continue;
            }
        }
        const std::string indexName = pos == 0 ? std::string("Primary") : d.IndexName;
        int32_t size = 0;
        int32_t count = 0;
        bool ended = false;
        for (size_t i = 0; i < d.KeyFields.size(); ++i) {
            const uint16_t num = d.KeyFields[i];
            if (num == 0) {
                ended = true;
                continue;
            }
            // Key fields are a list ended by zero. A number after a zero would be ignored by code
            // that stops at the first zero, so the gap is an error.
            if (ended) RaiseCursorError(KORVEL_INVALIDIDXDESC, "0", indexName);
            if (num == kRecordIDFieldNum) {
                size += 5;
            } else if (num == kRecordHashFieldNum) {
                size += 17;
            } else {
                const TFieldDefinition* f = FindFieldByNumber(fieldDefinitions, num);
                if (!f) RaiseCursorError(KORVEL_INVALIDIDXDESC, std::to_string(num), indexName);
                if (f->DataType == fldBLOB) RaiseCursorError(KORVEL_SEARCHCOLREQD, f->FieldName, indexName);
                size += GetFieldKeySize(*f) + 1;
            }
            ++count;
        }
        if (size < 1 || size > maxKey) RaiseCursorError(KORVEL_INVALIDKEY, {}, indexName);
        // Added after the limit check, so a non-unique key may exceed maxKey by these 4 bytes. A
        // string field with a key size of 20 gives 21 when unique and 25 when not.
        if (!d.KeyUnique) size += 4;
        d.KeyFieldCount = static_cast<uint8_t>(count);
        d.KeySize = static_cast<uint16_t>(size);
    }
    // The text index gets fixed settings whatever the caller passed; only its field list is
    // checked. An empty list is accepted and gives a field count of 0, whereas the other indexes
    // need at least one field.
    TIndexDefinition& t = indexDefinitions[kTextIndexSlot];
    t.IndexName = kTextIndexName;
    t.KeySize = kTextIndexKeySize;
    t.KeyCompressionType = 3;
    t.NoKeyStatistics = true;
    int32_t count = 0;
    bool ended = false;
    for (size_t i = 0; i < t.KeyFields.size(); ++i) {
        const uint16_t num = t.KeyFields[i];
        if (num == 0) {
            ended = true;
            continue;
        }
        if (ended) RaiseCursorError(KORVEL_INVALIDIDXDESC, "0", t.IndexName);
        const TFieldDefinition* f = FindFieldByNumber(fieldDefinitions, num);
        if (!f) RaiseCursorError(KORVEL_INVALIDIDXDESC, std::to_string(num), t.IndexName);
        if (!IsTextIndexable(*f)) RaiseCursorError(KORVEL_SEARCHCOLREQD, f->FieldName, t.IndexName);
        ++count;
    }
    t.KeyFieldCount = static_cast<uint8_t>(count);
}

// Picks a page size from the widest key. It works from type, subtype and length, so the
// definitions need not have been through validation, and a key field that is not found is skipped
// without an error.
int32_t TDataCursor::GetMaxPageSize(const std::vector<TFieldDefinition>& fieldDefinitions,
                                    const std::vector<TIndexDefinition>& indexDefinitions) {
    int32_t largest = 0;
    for (size_t pos = 0; pos < indexDefinitions.size(); ++pos) {
        // A copy, so that the primary index settings filled in below do not reach the caller's
        // list.
        TIndexDefinition d = indexDefinitions[pos];
        if (pos == 0) {
            d.KeyUnique = true;
            if (d.KeyFields[0] == 0) d = AutoPrimaryIndexDefinition();
        }
        int32_t size = 0;
        for (size_t i = 0; i < d.KeyFields.size() && d.KeyFields[i] != 0; ++i) {
            const uint16_t num = d.KeyFields[i];
            if (num == kRecordIDFieldNum) {
                size += 5;
            } else if (num == kRecordHashFieldNum) {
                size += 17;
            } else if (const TFieldDefinition* f = FindFieldByNumber(fieldDefinitions, num)) {
                const auto dataSize = static_cast<uint16_t>(FieldDataSize(f->DataType, f->SubType, f->Length));
                size += FieldKeySize(f->DataType, dataSize) + 1;
            }
        }
        if (!d.KeyUnique) size += 4;
        largest = std::max(largest, size);
    }
    // The limits are inclusive: a key of 256 bytes still gets 4096, one of 257 gets 8192 and one
    // of 513 gets 16384.
    if (largest <= 256) return 4096;
    if (largest <= 512) return 8192;
    return 16384;
}

// ---- Field mapping -------------------------------------------------------------------------------------

void TDataCursor::SetFieldOrigins(TFieldDefinition& d) const {
    // A table's own fields originate in that table. A result set with no source table gets only
    // the field number, and one with a source table keeps the origins already in the definition.
    if (!FResultSet) {
        d.FieldOrigin = Cut(FTableName + "." + d.FieldName, 100);
        d.OriginFieldNum = d.FieldNum;
        d.FieldDatabaseOrigin = Cut(FDataDirectory.Directory(), 100);
    } else if (!FSourceTable) {
        d.OriginFieldNum = d.FieldNum;
    }
}

// Takes a fresh copy of the physical fields and derives the flags from it. Expression fields
// mapped before are gone afterwards, so their flag stays false.
void TDataCursor::LoadFieldMapping() {
    FHasValidityChecks = FHasDefaultValues = FHasExpressionFields = FHasAutoIncFields = false;
    FFieldDefinitions = PhysicalFields();
    FFieldCount = static_cast<uint16_t>(FFieldDefinitions.size());
    for (TFieldDefinition& d : FFieldDefinitions) {
        if (d.DataType == fldINTEGER && d.SubType == fldstAUTOINC) FHasAutoIncFields = true;
        if (d.Required || !d.Minimum.empty() || !d.Maximum.empty()) FHasValidityChecks = true;
        if (!d.Default.empty()) FHasDefaultValues = true;
        SetFieldOrigins(d);
    }
}

void TDataCursor::FreeFieldMapping() { FFieldDefinitions.clear(); }

void TDataCursor::ReloadFieldMapping() {
    FRecordSize = PhysicalRecordSize();
    LoadFieldMapping();
    // Unlike the resize in SetFieldMapping, assign wipes the old contents, which were laid out for
    // the previous structure. The pending mark is cleared along with them.
    for (auto* buffer : {&FCurrentRecord, &FLastRecord, &FScratchRecord, &FHashRecord}) buffer->assign(FRecordSize, 0);
    FCurrentPending = false;
}

void TDataCursor::PlaceExpressionField(TFieldDefinition& d) {
    // The sum is made in 32 bits so that it cannot wrap before the limit check. With a record size
    // of 100 and a data size of 8, the field gets offset 100 and the record grows to 109.
    const uint32_t end = static_cast<uint32_t>(FRecordSize) + d.DataSize + 1u;
    if (end > kMaxRecordLength) RaiseCursorError(KORVEL_RECTOOBIG, d.FieldName);
    d.Offset = FRecordSize;
    FRecordSize = static_cast<uint16_t>(end);
    FHasExpressionFields = true;
}

void TDataCursor::SetFieldMapping(const std::vector<TFieldDefinition>& newFieldDefinitions) {
    std::vector<TFieldDefinition> defs = newFieldDefinitions;
    // Validation runs on the copy, so a definition it refuses leaves the current mapping in place.
    // Offsets are not assigned, because stored fields must keep their place in the physical
    // record.
    ValidateFieldDefinitions(false, true, defs);
    FreeFieldMapping();
    FRecordSize = PhysicalRecordSize();
    FHasExpressionFields = false;
    for (TFieldDefinition& d : defs)
        if (d.ExpressionField) PlaceExpressionField(d);
    FFieldDefinitions = std::move(defs);
    FFieldCount = static_cast<uint16_t>(FFieldDefinitions.size());
    for (auto* buffer : {&FCurrentRecord, &FLastRecord, &FScratchRecord, &FHashRecord}) buffer->resize(FRecordSize);
}

void TDataCursor::SetDefaultFieldMapping() {
    FHasExpressionFields = false;
    // Starting again from the physical size keeps repeated calls from growing the record each
    // time.
    FRecordSize = PhysicalRecordSize();
    for (TFieldDefinition& d : FFieldDefinitions) {
        if (d.ExpressionField) PlaceExpressionField(d);
        SetFieldOrigins(d);
    }
    for (auto* buffer : {&FCurrentRecord, &FLastRecord, &FScratchRecord, &FHashRecord}) buffer->resize(FRecordSize);
}

void TDataCursor::CalculateExpressionFields(uint8_t* recordBuffer) {
    // The evaluator is given this cursor and may come back here through it; the flag makes such a
    // nested call return at once.
    if (!FHasExpressionFields || FCalculatingFields || !Evaluator()) return;
    FCalculatingFields = true;
    try {
        for (const TFieldDefinition& d : FFieldDefinitions)
            if (d.ExpressionField && d.ExpressionTokens) Evaluator()(*this, d, recordBuffer);
    } catch (...) {
        // Without this reset, one failed expression would switch off every later calculation on
        // this cursor.
        FCalculatingFields = false;
        throw;
    }
    FCalculatingFields = false;
}

// ---- Structure comparison ------------------------------------------------------------------------------------

bool TDataCursor::FieldDefinitionChanged(const TFieldDefinition& e, const TFieldDefinition& n) {
    if (e.FieldNum != n.FieldNum || e.DataType != n.DataType || e.DataSize != n.DataSize ||
        e.DataDecimals != n.DataDecimals || e.Required != n.Required || e.CharCase != n.CharCase ||
        e.Compression != n.Compression || CompareTextNoCase(e.Default, n.Default) != 0 ||
        CompareTextNoCase(e.Minimum, n.Minimum) != 0 || CompareTextNoCase(e.Maximum, n.Maximum) != 0)
        return true;
    // The subtype counts only when a plain field becomes auto-increment; other subtype changes,
    // and a changed name, are not reported by this method.
    return n.SubType == fldstAUTOINC && e.SubType == fldstNONE;
}

// Compares the derived key size and field count too, so both definitions need them filled in. The
// index name is not compared.
bool TDataCursor::IndexDefinitionChanged(const TIndexDefinition& e, const TIndexDefinition& n,
                                         const std::vector<TFieldDefinition>& newFields) const {
    if (e.KeySize != n.KeySize || e.KeyFieldCount != n.KeyFieldCount || e.KeyCaseInsensitive != n.KeyCaseInsensitive ||
        e.KeyUnique != n.KeyUnique || e.KeyCompressionType != n.KeyCompressionType ||
        e.NoKeyStatistics != n.NoKeyStatistics)
        return true;
    for (size_t i = 0; i < n.KeyFields.size() && n.KeyFields[i] != 0; ++i) {
        const uint16_t num = n.KeyFields[i];
        if (num != kRecordIDFieldNum && num != kRecordHashFieldNum) {
            const TFieldDefinition* nf = FindFieldByNumber(newFields, num);
            if (!nf) RaiseCursorError(KORVEL_OUTOFRANGE, std::to_string(num));
            if (e.KeyFields[i] != num || e.KeyDescendingFields[i] != n.KeyDescendingFields[i]) return true;
            // An index also counts as changed when one of its fields does, since its keys are
            // built from that field. With no local table open there is no old field to compare, so
            // the answer is changed.
            const TFieldDefinition* ef = FDataTable ? FindFieldByNumber(PhysicalFields(), e.KeyFields[i]) : nullptr;
            if (!ef || FieldDefinitionChanged(*ef, *nf)) return true;
        } else if (e.KeyFields[i] != num || e.KeyDescendingFields[i] != n.KeyDescendingFields[i]) {
            return true;
        }
    }
    return false;
}

// A remote cursor takes the length from the table header it received, a local one from the data
// file. Without an open table the size is 0.
uint16_t TDataCursor::PhysicalRecordSize() const {
    if (FRemote) return FIsOpen ? RemoteTable().DataHeader.RecordLength : 0;
    return FDataTable ? static_cast<uint16_t>(FDataTable->DataFile().BufferSize()) : 0;
}

}  // namespace korvel
