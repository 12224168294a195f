/*
 * Converts field and index definitions between the engine's form and the dataset framework's.
 * Fields travel through TMappedField: MapFieldDefinition fills one from an engine definition and
 * BuildFieldDefinition turns one back, so a type added to one switch usually needs its partner in
 * the other. Indexes are converted directly, with the engine's key field numbers on one side and
 * names joined by ";" on the other, which is why those functions need a cursor or a lookup
 * function. No state is kept between calls.
 */
#include "engine/components/definitions/field_mapping.h"

#include <algorithm>
#include <functional>

#include "engine/core/cursor/cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"

namespace korvel {

using platform::EDatabaseError;
using platform::TFieldType;

// The meaning of the size depends on the type: a length for text and byte types, the number of
// decimals for BCD. Types without a size must carry exactly 0, the value MapFieldDefinition leaves
// for them. A negative size fails in every branch.
void ValidateFieldSize(TFieldType fieldType, int size) {
    bool ok;
    switch (fieldType) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftGuid:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes: ok = size >= 1 && size <= 512; break;
        case TFieldType::ftBCD: ok = size >= 0 && size <= 32; break;
        default: ok = size == 0; break;
    }
    if (!ok) throw EDatabaseError("Invalid field size");
}

namespace {
// Text and byte types: fixed and GUID subtypes.
TFieldType SizedType(const TFieldDefinition& def, TFieldType plain) {
    // Only text has a separate fixed type in the framework; a fixed byte field keeps its plain
    // type. The GUID subtype, in contrast, turns text and byte fields alike into ftGuid.
    if (def.SubType == fldstFIXED) return plain == TFieldType::ftString ? TFieldType::ftFixedChar : plain;
    if (def.SubType == fldstGUID) return TFieldType::ftGuid;
    return plain;
}
}  // namespace

// Copies the descriptive values first, then lets the switch choose type and size. Branches that do
// not assign a size leave it at 0, and a type code without a branch leaves ftUnknown, so the
// result needs no separate success flag.
TMappedField MapFieldDefinition(const TFieldDefinition& def) {
    TMappedField m;
    m.FieldNo = def.FieldNum;
    m.Name = def.FieldName;
    m.Required = def.Required;
    m.DefaultValue = def.Default;
    m.MinValue = def.Minimum;
    m.MaxValue = def.Maximum;
    m.Description = def.Description;
    m.CharCase = def.CharCase;
    m.Compression = def.Compression;
    switch (def.DataType) {
        case fldSTRING:
            m.DataType = SizedType(def, TFieldType::ftString);
            // A GUID field is shown as text of 38 characters, which is 32 hexadecimal digits, 4
            // hyphens and 2 braces, whatever length the engine definition declares.
            m.Size = m.DataType == TFieldType::ftGuid ? 38 : def.Length;
            // A wide-character string keeps two bytes per declared character in the record: the
            // field is as wide as that slot, so reading or writing it never overruns its buffer.
            if (def.SubType == fldstWIDESTRING) m.Size = 2 * def.Length;
            break;
        case fldDATE: m.DataType = TFieldType::ftDate; break;
        case fldBLOB:
            // TMappedField has no place for a subtype, so the three memo subtypes become
            // indistinguishable here, and BuildFieldDefinition writes fldstMEMO for all of them.
            m.DataType = def.SubType == fldstMEMO || def.SubType == 24 || def.SubType == 33 ? TFieldType::ftMemo
                         : def.SubType == fldstGRAPHIC                                        ? TFieldType::ftGraphic
                                                                                              : TFieldType::ftBlob;
            break;
        case fldBOOLEAN: m.DataType = TFieldType::ftBoolean; break;
        case fldSMALLINT: m.DataType = TFieldType::ftSmallint; break;
        case fldINTEGER:
            // Auto-increment, and money in the next case, are subtypes in the engine but types of
            // their own in the framework. BuildFieldDefinition splits them into type and subtype
            // again.
            m.DataType = def.SubType == fldstAUTOINC ? TFieldType::ftAutoInc : TFieldType::ftInteger;
            break;
        case fldFLOAT: m.DataType = def.SubType == fldstMONEY ? TFieldType::ftCurrency : TFieldType::ftFloat; break;
        case fldBCD:
            m.DataType = TFieldType::ftBCD;
            // For BCD the framework's size holds the decimals, not a length: a definition with 4
            // decimals gives Size 4.
            m.Size = def.Decimals;
            break;
        case fldBYTES:
            m.DataType = SizedType(def, TFieldType::ftBytes);
            m.Size = m.DataType == TFieldType::ftGuid ? 38 : def.Length;
            break;
        case fldTIME: m.DataType = TFieldType::ftTime; break;
        case fldTIMESTAMP: m.DataType = TFieldType::ftDateTime; break;
        case fldWORD: m.DataType = TFieldType::ftWord; break;
        // This code shares ftInteger with fldINTEGER, so a definition built back from the mapped
        // field gets fldINTEGER.
        case 13: m.DataType = TFieldType::ftInteger; break;
        case fldVARBYTES:
            m.DataType = SizedType(def, TFieldType::ftVarBytes);
            m.Size = m.DataType == TFieldType::ftGuid ? 38 : def.Length;
            break;
        case fldLARGEINT:
        case 19: m.DataType = TFieldType::ftLargeint; break;
        // The bare codes 20 to 23 must match those BuildFieldDefinition writes for the same four
        // types.
        case 20: m.DataType = TFieldType::ftADT; break;
        case 21: m.DataType = TFieldType::ftArray; break;
        case 22: m.DataType = TFieldType::ftReference; break;
        case 23: m.DataType = TFieldType::ftDataSet; break;
        // An unlisted code keeps ftUnknown from the initial TMappedField instead of raising an
        // error, which lets the caller decide what to do with the field.
        default: break;
    }
    return m;
}

// Works in two passes over the type: the first switch sets type code and subtype, the second the
// length or decimals. Types missing from the first switch keep the defaults of a fresh
// TFieldDefinition and raise no error.
TFieldDefinition BuildFieldDefinition(const TMappedField& f) {
    TFieldDefinition d;
    d.FieldNum = static_cast<uint16_t>(f.FieldNo);
    // Cutting from position 0 also works for short and empty strings: substr then returns what
    // there is. The same holds for the four texts cut to 100 further down.
    d.FieldName = f.Name.substr(0, 60);
    switch (f.DataType) {
        case TFieldType::ftString:
        case TFieldType::ftWideString: d.DataType = fldSTRING; break;
        // The comma joins two assignments into one statement, so both the type and the subtype are
        // set before the break.
        case TFieldType::ftFixedChar: d.DataType = fldSTRING, d.SubType = fldstFIXED; break;
        case TFieldType::ftGuid: d.DataType = fldSTRING, d.SubType = fldstGUID; break;
        case TFieldType::ftSmallint: d.DataType = fldSMALLINT; break;
        case TFieldType::ftInteger: d.DataType = fldINTEGER; break;
        case TFieldType::ftAutoInc: d.DataType = fldINTEGER, d.SubType = fldstAUTOINC; break;
        case TFieldType::ftWord: d.DataType = fldWORD; break;
        case TFieldType::ftBoolean: d.DataType = fldBOOLEAN; break;
        case TFieldType::ftFloat: d.DataType = fldFLOAT; break;
        case TFieldType::ftCurrency: d.DataType = fldFLOAT, d.SubType = fldstMONEY; break;
        case TFieldType::ftBCD: d.DataType = fldBCD; break;
        case TFieldType::ftDate: d.DataType = fldDATE; break;
        case TFieldType::ftTime: d.DataType = fldTIME; break;
        case TFieldType::ftDateTime: d.DataType = fldTIMESTAMP; break;
        case TFieldType::ftBytes: d.DataType = fldBYTES; break;
        case TFieldType::ftVarBytes: d.DataType = fldVARBYTES; break;
        // Several framework types fold into a plain fldBLOB here, so reading the definition back
        // yields ftBlob for each of them.
        case TFieldType::ftBlob:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
        case TFieldType::ftOraClob: d.DataType = fldBLOB; break;
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo: d.DataType = fldBLOB, d.SubType = fldstMEMO; break;
        case TFieldType::ftGraphic: d.DataType = fldBLOB, d.SubType = fldstGRAPHIC; break;
        case TFieldType::ftLargeint: d.DataType = fldLARGEINT; break;
        case TFieldType::ftCursor: d.DataType = 17; break;
        case TFieldType::ftADT: d.DataType = 20; break;
        case TFieldType::ftArray: d.DataType = 21; break;
        case TFieldType::ftReference: d.DataType = 22; break;
        case TFieldType::ftDataSet: d.DataType = 23; break;
        default: break;
    }
    // Sizes within the limits of ValidateFieldSize fit the narrower targets: at most 512 in the
    // 16-bit length and at most 32 in the 8-bit decimals. A larger value would lose its high bits
    // in the cast.
    switch (f.DataType) {
        case TFieldType::ftString:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString: d.Length = static_cast<uint16_t>(f.Size); break;
        // The length of a GUID is fixed, so the size in the mapped field is ignored, matching what
        // MapFieldDefinition reports.
        case TFieldType::ftGuid: d.Length = 38; break;
        case TFieldType::ftBCD: d.Decimals = static_cast<uint8_t>(f.Size); break;
        default: break;
    }
    d.Required = f.Required;
    d.Default = f.DefaultValue.substr(0, 100);
    d.Minimum = f.MinValue.substr(0, 100);
    d.Maximum = f.MaxValue.substr(0, 100);
    d.Description = f.Description.substr(0, 100);
    d.CharCase = f.CharCase;
    d.Compression = f.Compression;
    return d;
}

namespace {
// Turns a key field number into a name. The pseudo fields are tested first, because they are
// recognised by reserved numbers and not by a definition in the cursor. An empty result means that
// no field carries the number.
std::string KeyFieldName(TDataCursor& cursor, uint16_t num) {
    if (num == kRecordIDFieldNum) return "RecordID";
    if (num == kRecordHashFieldNum) return "RecordHash";
    // Positions run from 1 to FieldCount inclusive. The search compares each definition's own
    // FieldNum, since a field's number need not equal its position.
    for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
        const TFieldDefinition* d = cursor.GetFieldDefinition(static_cast<int16_t>(i));
        if (d && d->FieldNum == num) return d->FieldName;
    }
    return {};
}
}  // namespace

// Options and both field lists are rebuilt from nothing, so a reused out object keeps none of its
// old values there. For keys ID and Name with only Name descending, Fields becomes "ID;Name" and
// DescFields becomes "Name".
void EngineIndexToIndexDef(TDataCursor& cursor, uint8_t position, platform::TIndexDef& out) {
    const TIndexDefinition& d = cursor.GetIndexDefinition(position);
    out.Name = d.IndexName;
    out.Options = 0;
    // Being primary follows from the position alone: the index at position 0 is the primary one.
    if (position == 0) out.Options |= platform::ixPrimary;
    if (d.KeyDescending) out.Options |= platform::ixDescending;
    if (d.KeyCaseInsensitive) out.Options |= platform::ixCaseInsensitive;
    if (d.KeyUnique) out.Options |= platform::ixUnique;
    out.Fields.clear();
    out.DescFields.clear();
    // The stored count is capped so that the loop cannot read past the key arrays, whatever the
    // definition says.
    const int count = std::min<int>(d.KeyFieldCount, kMaxKeyFields);
    for (int i = 0; i < count; ++i) {
        const std::string name = KeyFieldName(cursor, d.KeyFields[static_cast<size_t>(i)]);
        // A number without a field is skipped before anything is appended, so the lists never get
        // an empty entry or a doubled separator.
        if (name.empty()) continue;
        out.Fields += (out.Fields.empty() ? "" : ";") + name;
        if (d.KeyDescendingFields[static_cast<size_t>(i)]) out.DescFields += (out.DescFields.empty() ? "" : ";") + name;
    }
}

// The index-wide flags come from Options and the flag for a single key field from DescFields
// alone. With Fields "ID;Name" and DescFields "name", slot 0 stays ascending and slot 1 is marked
// descending. ixPrimary is not carried over, because the engine side expresses it by position.
TIndexDefinition IndexDefToEngineIndex(const platform::TIndexDef& def,
                                       const std::function<uint16_t(const std::string&)>& fieldNum) {
    TIndexDefinition d;
    d.IndexName = def.Name.substr(0, 60);
    d.KeyDescending = (def.Options & platform::ixDescending) != 0;
    d.KeyCaseInsensitive = (def.Options & platform::ixCaseInsensitive) != 0;
    d.KeyUnique = (def.Options & platform::ixUnique) != 0;
    const std::vector<std::string> desc = platform::SplitFieldList(def.DescFields);
    for (const std::string& name : platform::SplitFieldList(def.Fields)) {
        // Leaving before the lookup keeps the arrays in bounds; names past the limit are dropped
        // without being checked.
        if (d.KeyFieldCount >= kMaxKeyFields) break;
        uint16_t num;
        // The pseudo names are matched first, ignoring case, so they never reach fieldNum, which
        // need only know the table's real fields.
        if (CompareTextNoCase(name, "RecordID") == 0)
            num = kRecordIDFieldNum;
        else if (CompareTextNoCase(name, "RecordHash") == 0)
            num = kRecordHashFieldNum;
        else
            num = fieldNum(name);
        // The slot is claimed only after the lookup has returned, and the old count is its index:
        // the first field gets slot 0 and leaves the count at 1.
        const size_t i = d.KeyFieldCount++;
        d.KeyFields[i] = num;
        // Descending names are matched without regard to case. One that is not among the key
        // fields matches nothing and has no effect.
        for (const std::string& dn : desc)
            if (CompareTextNoCase(dn, name) == 0) d.KeyDescendingFields[i] = true;
    }
    return d;
}

TIndexDefinition IndexDefToEngineIndex(TDataCursor& cursor, const platform::TIndexDef& def) {
    // The lambda holds the cursor by reference, which is sound because it is used only while this
    // call runs. It asks whether the field exists before fetching the definition, and its
    // exception passes through the other overload to the caller.
    return IndexDefToEngineIndex(def, [&](const std::string& name) {
        const TFieldDefinition* f = cursor.FieldExists(name) ? cursor.GetFieldDefinitionByName(name) : nullptr;
        if (!f) throw EDatabaseError("Field '" + name + "' not found");
        return f->FieldNum;
    });
}

}  // namespace korvel
