// Field values of record images, field-definition lookups, and the per-record rules: defaults,
// Required/Minimum/Maximum checks, auto-increment values, record IDs and the record hash.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/os.h"
#include "engine/lib/support/types.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// Matched against a definition's CharCase when a string is written. Text is stored as given when
// CharCase is neither of these two values.
constexpr uint8_t kCharCaseLower = 1;
constexpr uint8_t kCharCaseUpper = 2;

// The record ID and record hash sit in the record without a leading null flag byte, so they need
// their own path when read, and WriteFieldValue leaves them alone.
bool IsPseudo(const TFieldDefinition& d) { return d.FieldNum == kRecordIDFieldNum || d.FieldNum == kRecordHashFieldNum; }

bool SameText(const std::string& a, const char* b) { return CompareTextNoCase(a, b) == 0; }

int32_t DayNumberOf(TDateTime dt) { return DateTimeToDayNumber(dt); }
int32_t MSecsOf(TDateTime dt) { return DateTimeToMSecsOfDay(dt); }
// A date and time that cannot be converted raises an error, so the initial 0 is not returned as if
// it were a real stamp.
double StampValueOf(TDateTime dt) {
    double v = 0;
    if (!TryDateTimeToTimeStampValue(dt, v)) throw platform::EConvertError("Invalid date and time");
    return v;
}

// Text that does not parse as a 64-bit integer raises a conversion error that quotes the text, so
// a bad default or limit is reported and not taken as 0.
int64_t TextToLargeInt(const std::string& text) {
    int64_t v = 0;
    if (!platform::TryStrToInt64(text, v))
        throw platform::EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

}  // namespace

// ---- Reading and writing values -----------------------------------------------------------------------

void TDataCursor::ReadFieldValue(const TFieldDefinition& def, const uint8_t* recordBuffer, void* fieldBuffer,
                                 bool& isBlank) const {
    // With no flag byte in front, the value starts at Offset itself, not at Offset + 1, and the
    // field is never blank.
    if (IsPseudo(def)) {
        isBlank = false;
        if (!fieldBuffer) return;
        // While hashes are deferred, the bytes stored in the record are not relied on: the hash is
        // worked out from the record's contents at the time of reading. The copy is cut to
        // DataSize so that it fits the caller's buffer.
        if (FDeferRecordHash && def.FieldNum == kRecordHashFieldNum) {
            const TMD5Digest hash = RecordHashOf(recordBuffer);
            std::memcpy(fieldBuffer, &hash, std::min<size_t>(sizeof hash, def.DataSize));
            return;
        }
        std::memcpy(fieldBuffer, recordBuffer + def.Offset, def.DataSize);
        return;
    }
    // An ordinary field is one flag byte, 0 meaning blank, followed by its value. With Offset 10
    // and DataSize 4 the flag is byte 10 and the value is bytes 11 to 14.
    isBlank = recordBuffer[def.Offset] == 0;
    // A null fieldBuffer is allowed and asks only whether the field is blank.
    if (!fieldBuffer) return;
    // For a BLOB only the 4-byte value is copied; the signature behind it is read with
    // GetBlobSignature. The bytes are copied for a blank field too, so callers must look at
    // isBlank before using them.
    std::memcpy(fieldBuffer, recordBuffer + def.Offset + 1, def.DataType == fldBLOB ? 4 : def.DataSize);
}

void TDataCursor::WriteFieldValue(const TFieldDefinition& def, uint8_t* recordBuffer, const void* fieldBuffer,
                                  bool writeToExpressions, bool blobEmpty) {
    // These writes are dropped without an error, and before any expression is recalculated.
    // Expression fields accept a value only when the caller passes writeToExpressions.
    if (IsPseudo(def) || (def.ExpressionField && !writeToExpressions)) return;
    uint8_t* flag = recordBuffer + def.Offset;
    uint8_t* value = flag + 1;
    if (fieldBuffer) {
        switch (def.DataType) {
            case fldSTRING: {
                // The whole slot is cleared first, so a shorter text leaves no bytes of the old
                // one behind and is followed by a zero terminator.
                std::memset(value, 0, def.DataSize);
                const auto* text = static_cast<const char*>(fieldBuffer);
                // One byte is kept for the terminator: a DataSize of 11 holds at most 10
                // characters, and longer text is cut without an error. The test for 0 keeps the
                // subtraction from wrapping to a huge length.
                const size_t max = def.DataSize > 0 ? def.DataSize - 1u : 0u;
                size_t length = strnlen(text, max);
                // Trailing spaces count only in fixed-length strings. Elsewhere "ab  " goes from
                // length 4 to 2, and a text of nothing but spaces becomes empty. An empty result
                // gets flag 0 below, so an empty string and a blank one are the same thing in a
                // record.
                if (def.SubType != fldstFIXED)
                    while (length > 0 && text[length - 1] == ' ') --length;
                std::memcpy(value, text, length);
                // Case is changed in place on the stored copy, after cutting and trimming, so the
                // caller's buffer is not modified.
                if (def.CharCase == kCharCaseLower)
                    LocaleLowerCase(static_cast<uint32_t>(FLocaleID), reinterpret_cast<char*>(value));
                else if (def.CharCase == kCharCaseUpper)
                    LocaleUpperCase(static_cast<uint32_t>(FLocaleID), reinterpret_cast<char*>(value));
                *flag = value[0] != 0 ? 1 : 0;
                break;
            }
            case fldBLOB: {
                const int32_t v = ReadValue<int32_t>(fieldBuffer);
                WriteValue(value, v);
                // Only a negative value decides the flag here, with blobEmpty choosing between
                // blank and not blank. Zero or a positive value leaves the flag as it was;
                // ResetBlobNull is the way to mark such a field as not blank.
                if (v < 0) *flag = blobEmpty ? 0 : 1;
                break;
            }
            case fldBOOLEAN: {
                const uint16_t v = ReadValue<uint16_t>(fieldBuffer);
                // Booleans take 16 bits, and anything above 1 is stored as 1, so equal truth
                // values have equal bytes.
                WriteValue<uint16_t>(value, v > 1 ? 1 : v);
                *flag = 1;
                break;
            }
            default:
                // DataSize bytes are read from the caller's buffer whatever the value's real
                // length, so the buffer must be at least that large.
                std::memcpy(value, fieldBuffer, def.DataSize);
                *flag = 1;
        }
    } else {
        // Setting a BLOB to null changes only its flag and keeps the 4-byte value, while other
        // types are zeroed so that no old data stays behind a blank flag.
        if (def.DataType != fldBLOB) std::memset(value, 0, def.DataSize);
        *flag = 0;
    }
    // Expression fields may depend on the value just written, so they are refreshed here. Writes
    // to an expression field skip this, which keeps a calculation that stores its result through
    // this method from starting another one.
    if (!def.ExpressionField) CalculateExpressionFields(recordBuffer);
}

void TDataCursor::GetField(int16_t fieldNum, const uint8_t* recordBuffer, void* fieldBuffer, bool& isBlank) {
    ReadFieldValue(*GetFieldDefinition(fieldNum), recordBuffer, fieldBuffer, isBlank);
}

void TDataCursor::GetPhysicalField(int16_t fieldNum, const uint8_t* recordBuffer, void* fieldBuffer, bool& isBlank) {
    ReadFieldValue(*GetPhysicalFieldDefinition(fieldNum), recordBuffer, fieldBuffer, isBlank);
}

void TDataCursor::PutField(int16_t fieldNum, uint8_t* recordBuffer, const void* fieldBuffer, bool writeToExpressions,
                           bool blobEmpty) {
    WriteFieldValue(*GetFieldDefinition(fieldNum), recordBuffer, fieldBuffer, writeToExpressions, blobEmpty);
}

// writeToExpressions is fixed to false, so a physical expression field cannot be set this way and
// the call leaves it unchanged.
void TDataCursor::PutPhysicalField(int16_t fieldNum, uint8_t* recordBuffer, const void* fieldBuffer, bool blobEmpty) {
    WriteFieldValue(*GetPhysicalFieldDefinition(fieldNum), recordBuffer, fieldBuffer, false, blobEmpty);
}

// ---- Definition lookups ----------------------------------------------------------------------------------

TFieldDefinition* TDataCursor::GetFieldDefinition(int16_t fieldNum) {
    // The same argument has two meanings: normally it is a position counted from 1, but while the
    // structure is being altered it is the field's number, because the two need not agree then.
    if (FAlteringStructure) return GetFieldDefinitionByNumber(fieldNum);
    return GetFieldDefinitionByPos(fieldNum);
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinition(int16_t fieldNum) {
    if (FAlteringStructure) return GetPhysicalFieldDefinitionByNumber(fieldNum);
    return GetPhysicalFieldDefinitionByPos(fieldNum);
}

TFieldDefinition* TDataCursor::GetFieldDefinitionByPos(int32_t fieldIndex) {
    // -1 and -2 are not positions in the cursor's own list, so they are handed to the physical
    // lookup before the range check would reject them.
    if (fieldIndex == -1 || fieldIndex == -2) return GetPhysicalFieldDefinitionByPos(fieldIndex);
    // Position 1 is element 0. Both the field count and the list's real size are checked, so the
    // index stays inside the list even if the two differ.
    if (fieldIndex < 1 || fieldIndex > FFieldCount || fieldIndex > static_cast<int32_t>(FFieldDefinitions.size()))
        RaiseCursorError(KORVEL_OUTOFRANGE, std::to_string(fieldIndex));
    return &FFieldDefinitions[static_cast<size_t>(fieldIndex - 1)];
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByPos(int32_t fieldIndex) {
    // RemotePhysicalField takes a position, a number or a name; the selectors not in use are
    // passed as 0 or nullptr. With neither a remote table nor a data table the result is null and
    // ends in the error below.
    TFieldDefinition* d = FRemote      ? RemotePhysicalField(fieldIndex, 0, nullptr)
                          : FDataTable ? FDataTable->DataFile().GetFieldDefinitionByPos(static_cast<int16_t>(fieldIndex))
                                       : nullptr;
    // Positions above 32767 are refused even if something was found, because the cast to 16 bits
    // can wrap: 65537 would become 1 and return the wrong field.
    if (!d || fieldIndex > INT16_MAX) RaiseCursorError(KORVEL_OUTOFRANGE, std::to_string(fieldIndex));
    return d;
}

TFieldDefinition* TDataCursor::GetFieldDefinitionByNumber(int16_t fieldNum) {
    if (fieldNum == -1 || fieldNum == -2) return GetPhysicalFieldDefinitionByNumber(fieldNum);
    // FieldNum is unsigned, so the argument is cast before comparing; otherwise a number above
    // 32767, which arrives as a negative int16_t, would not match.
    for (TFieldDefinition& d : FFieldDefinitions)
        if (d.FieldNum == static_cast<uint16_t>(fieldNum)) return &d;
    // RaiseCursorError must leave by an exception, since no return value follows it.
    RaiseCursorError(KORVEL_OUTOFRANGE, std::to_string(fieldNum));
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByNumber(int16_t fieldNum) {
    TFieldDefinition* d = FRemote      ? RemotePhysicalField(0, fieldNum, nullptr)
                          : FDataTable ? FDataTable->DataFile().GetFieldDefinitionByNumber(fieldNum)
                                       : nullptr;
    if (!d) RaiseCursorError(KORVEL_OUTOFRANGE, std::to_string(fieldNum));
    return d;
}

// Searches the cursor's own fields without regard to case and returns the first match. An unknown
// name raises an error; use FieldExists to test a name without one.
TFieldDefinition* TDataCursor::GetFieldDefinitionByName(const std::string& nameOfField) {
    for (TFieldDefinition& d : FFieldDefinitions)
        if (CompareTextNoCase(d.FieldName, nameOfField) == 0) return &d;
    RaiseCursorError(KORVEL_OUTOFRANGE, nameOfField);
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByName(const std::string& nameOfField) {
    TFieldDefinition* d = FRemote      ? RemotePhysicalField(0, 0, &nameOfField)
                          : FDataTable ? FDataTable->DataFile().GetFieldDefinitionByName(nameOfField)
                                       : nullptr;
    if (!d) RaiseCursorError(KORVEL_OUTOFRANGE, nameOfField);
    return d;
}

// Goes from a cursor field's name to the physical field it comes from, by way of OriginFieldNum,
// so it still works when the cursor calls the field something else. An unknown name raises an
// error, but a field with no physical origin gives nullptr, which callers must check for.
TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionForFieldName(const std::string& nameOfField) {
    const TFieldDefinition* d = GetFieldDefinitionByName(nameOfField);
    if (d->OriginFieldNum != 0 && FRemote) return RemotePhysicalField(0, d->OriginFieldNum, nullptr);
    if (d->OriginFieldNum == 0 || !FDataTable) return nullptr;
    return FDataTable->DataFile().GetFieldDefinitionByNumber(static_cast<int16_t>(d->OriginFieldNum));
}

bool TDataCursor::FieldExists(const std::string& nameOfField) const {
    return std::any_of(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                       [&](const TFieldDefinition& d) { return CompareTextNoCase(d.FieldName, nameOfField) == 0; });
}

// Here 0 means not found, and no error is raised, unlike in the definition lookups.
uint16_t TDataCursor::GetPhysicalFieldNumber(const std::string& nameOfField) {
    if (FRemote) {
        const TFieldDefinition* d = RemotePhysicalField(0, 0, &nameOfField);
        return d ? d->FieldPos : 0;
    }
    if (!FDataTable) return 0;
    // A negative result is raised to 0 before the cast, because -1 would otherwise turn into 65535
    // and look like a field number.
    return static_cast<uint16_t>(std::max<int16_t>(0, FDataTable->DataFile().GetFieldNumber(nameOfField)));
}

// Replaces the whole definition in place. The lookup raises an error for a bad position before
// anything is written, and -1 and -2 reach the physical definitions.
void TDataCursor::UpdateFieldDefinitionByPos(int32_t fieldIndex, const TFieldDefinition& buffer) {
    *GetFieldDefinitionByPos(fieldIndex) = buffer;
}

void TDataCursor::UpdatePhysicalFieldDefinitionByPos(int32_t fieldIndex, const TFieldDefinition& buffer) {
    if (!FDataTable) RaiseCursorError(KORVEL_OUTOFRANGE, std::to_string(fieldIndex));
    FDataTable->DataFile().UpdateFieldDefinitionByPos(static_cast<int16_t>(fieldIndex), buffer);
}

uint16_t TDataCursor::PhysicalFieldCount() const {
    // The remote table is consulted only while the cursor is open; before that the count is 0.
    if (FRemote) return FIsOpen ? static_cast<uint16_t>(RemoteTable().Fields.size()) : 0;
    return FDataTable ? FDataTable->FieldCount() : 0;
}
uint16_t TDataCursor::BlobFieldCount() const {
    if (FRemote) return FIsOpen ? RemoteTable().DataHeader.BlobFieldCount : 0;
    return FDataTable ? FDataTable->BlobFieldCount() : 0;
}

// ---- Record initialisation -------------------------------------------------------------------------------------

void TDataCursor::ClearRecord(uint8_t* recordBuffer) const { std::memset(recordBuffer, 0, FRecordSize); }

void TDataCursor::InitRecord(uint8_t* recordBuffer) {
    // Zeroing the record sets the flags of ordinary fields to blank, so a field without a default
    // needs no further work.
    ClearRecord(recordBuffer);
    if (!FHasDefaultValues) return;
    const std::vector<TFieldDefinition>& fields = PhysicalFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDefinition& d = fields[i];
        if (d.Default.empty() || d.DataType == fldBLOB) continue;
        // PhysicalFields() is indexed from 0 and PutPhysicalField counts from 1.
        const auto pos = static_cast<int16_t>(i + 1);
        const std::string& t = d.Default;
        // WriteFieldValue copies DataSize bytes out of this buffer, so it is larger than the
        // values built below and zeroed, leaving no stray bytes after a short one.
        uint8_t value[64] = {};
        switch (d.DataType) {
            case fldSTRING: {
                // A GUID is made anew for each record. Strings go straight to PutPhysicalField
                // because their text may not fit the scratch buffer; the write cuts them to the
                // field's size.
                const std::string text = SameText(t, "CURRENT_GUID") ? NewGUIDString() : t;
                PutPhysicalField(pos, recordBuffer, text.c_str());
                continue;
            }
            case fldDATE:
                WriteValue(value, DayNumberOf(SameText(t, "CURRENT_DATE") ? platform::Date() : SqlTextToDate(t)));
                break;
            case fldBOOLEAN:
                WriteValue<uint16_t>(value, SqlTextToBoolean(t) ? 1 : 0);
                break;
            case fldSMALLINT:
                WriteValue(value, static_cast<int16_t>(TextToInt(t)));
                break;
            case fldINTEGER:
                WriteValue(value, TextToInt(t));
                break;
            case fldWORD:
                WriteValue(value, static_cast<uint16_t>(TextToInt(t)));
                break;
            case fldFLOAT:
                WriteValue(value, SqlTextToFloat(t));
                break;
            case fldBCD: {
                TBcd bcd;
                // The default is converted with the field's own number of decimals, so it has the
                // same scale as the field.
                CurrencyToBcd(d.DataDecimals, bcd, SqlTextToCurrency(t));
                std::memcpy(value, &bcd, sizeof bcd);
                break;
            }
            case fldTIME:
                WriteValue(value, MSecsOf(SameText(t, "CURRENT_TIME") ? platform::Now() : SqlTextToTime(t)));
                break;
            case fldTIMESTAMP: {
                TDateTime dt;
                // A timestamp default accepts three keywords. CURRENT_TIME keeps only the fraction
                // of the day: a present moment of 45000.25 gives 0.25, the time without its date.
                if (SameText(t, "CURRENT_TIMESTAMP"))
                    dt = platform::Now();
                else if (SameText(t, "CURRENT_DATE"))
                    dt = platform::Date();
                else if (SameText(t, "CURRENT_TIME"))
                    dt = platform::Now() - std::floor(platform::Now());
                else
                    dt = SqlTextToTimeStamp(t);
                WriteValue(value, StampValueOf(dt));
                break;
            }
            case fldLARGEINT:
                WriteValue(value, TextToLargeInt(t));
                break;
            default:
                // Bytes and varbytes have no text form of a value: their defaults write nothing.
                continue;
        }
        // Storing through PutPhysicalField also sets the flag to not blank and recalculates the
        // expression fields.
        PutPhysicalField(pos, recordBuffer, value);
    }
}

// ---- Validity ------------------------------------------------------------------------------------------------------

namespace {

// -1, 0 or 1 for the field's value against a limit text.
int CompareWithLimit(const TFieldDefinition& d, const uint8_t* value, bool isBlank, const std::string& limit,
                     int32_t localeID) {
    switch (d.DataType) {
        case fldSTRING: {
            // A blank string is compared as an empty one, so a Minimum that sorts after the empty
            // string rejects it.
            const std::string text = isBlank ? std::string() : GetStringSlot(value, d.DataSize);
            const int r = LocaleCompareStrings(static_cast<uint32_t>(localeID), text.c_str(), limit.c_str(), false, 0);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        case fldDATE:
            return CompareIntegers(ReadValue<int32_t>(value), DayNumberOf(SqlTextToDate(limit)));
        case fldBOOLEAN:
            // Both sides are reduced to 0 or 1 first, so a stored value other than 0 compares as
            // true.
            return CompareIntegers(ReadValue<uint16_t>(value) != 0 ? 1 : 0, SqlTextToBoolean(limit) ? 1 : 0);
        case fldSMALLINT:
            return CompareIntegers(ReadValue<int16_t>(value), TextToInt(limit));
        case fldINTEGER:
            return CompareIntegers(ReadValue<int32_t>(value), TextToInt(limit));
        case fldWORD:
            return CompareIntegers(ReadValue<uint16_t>(value), TextToInt(limit));
        case fldFLOAT: {
            const double a = ReadValue<double>(value), b = SqlTextToFloat(limit);
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case fldBCD: {
            TBcd bcd;
            // The bytes are copied out because a field can start at an address in the record that
            // is not aligned for TBcd.
            std::memcpy(&bcd, value, sizeof bcd);
            return CompareIntegers(BcdToCurrency(bcd), SqlTextToCurrency(limit));
        }
        case fldTIME:
            return CompareIntegers(ReadValue<int32_t>(value), MSecsOf(SqlTextToTime(limit)));
        case fldTIMESTAMP: {
            const double a = ReadValue<double>(value), b = StampValueOf(SqlTextToTimeStamp(limit));
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case fldLARGEINT:
            return CompareIntegers(ReadValue<int64_t>(value), TextToLargeInt(limit));
        // Types without an ordering here compare as equal, so limits on them never fail.
        default:
            return 0;
    }
}

}  // namespace

void TDataCursor::CheckLimit(const TFieldDefinition& def, const uint8_t* recordBuffer, bool isBlank) {
    // A blank value passes both limits, except in a string field, where it is checked as empty
    // text. Forbidding blanks is the task of Required.
    if (isBlank && def.DataType != fldSTRING) return;
    const uint8_t* value = recordBuffer + def.Offset + 1;
    // Limits are inclusive and an empty limit text means none: with a Minimum of 10, the value 10
    // passes and 9 raises the error.
    if (!def.Minimum.empty() && CompareWithLimit(def, value, isBlank, def.Minimum, FLocaleID) < 0)
        RaiseCursorError(KORVEL_MINVALERR, def.FieldName);
    if (!def.Maximum.empty() && CompareWithLimit(def, value, isBlank, def.Maximum, FLocaleID) > 0)
        RaiseCursorError(KORVEL_MAXVALERR, def.FieldName);
}

// Checks fields in physical order and stops at the first failure by raising an error that names
// the field, so a caller learns of one problem at a time. Required is tested before the limits.
void TDataCursor::CheckRecordValidity(const uint8_t* recordBuffer) {
    if (!FHasValidityChecks) return;
    for (const TFieldDefinition& d : PhysicalFields()) {
        if (!d.Required && d.Minimum.empty() && d.Maximum.empty()) continue;
        const bool isBlank = recordBuffer[d.Offset] == 0;
        if (d.Required && isBlank) RaiseCursorError(KORVEL_REQDERR, d.FieldName);
        CheckLimit(d, recordBuffer, isBlank);
    }
}

// ---- Counters ---------------------------------------------------------------------------------------------------------

void TDataCursor::SetAutoIncFields(uint8_t* recordBuffer, bool increment) {
    // Meant to be called twice for an insert: first with increment false to fill blank fields,
    // then with increment true to move the counter on to the values in the record.
    if (!FHasAutoIncFields) return;
    const std::vector<TFieldDefinition>& fields = PhysicalFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDefinition& d = fields[i];
        if (d.DataType != fldINTEGER || d.SubType != fldstAUTOINC) continue;
        if (!increment) {
            // A value the caller supplied is kept. The counter is only read here, not moved, so an
            // insert that is given up between the two calls does not use up a number.
            if (recordBuffer[d.Offset] == 0) {
                const int32_t next = NextSequenceNumber(LastAutoIncID());
                PutPhysicalField(static_cast<int16_t>(i + 1), recordBuffer, &next);
            }
            continue;
        }
        if (recordBuffer[d.Offset] == 0) continue;
        const int32_t v = ReadValue<int32_t>(recordBuffer + d.Offset + 1);
        const int32_t last = LastAutoIncID();
        // The counter normally only rises: with last at 10, a value of 7 leaves it at 10 and 15
        // moves it to 15. At 2147483647 it takes the value as it is, since the maximum would hold
        // it at the top for good and numbering could not start again at 1.
        SetLastAutoIncID(last == INT32_MAX ? v : std::max(last, v));
        // The session is given the counter after the update, which may be higher than the value in
        // this record.
        if (DataSession()) DataSession()->SetSessionLastAutoInc(LastAutoIncID());
    }
}

void TDataCursor::SetRecordID(uint8_t* recordBuffer, bool increment) {
    if (!increment) {
        // Suppression stops only the assigning of IDs; the call with increment true still moves
        // the counter.
        if (FSuppressRecordIDs) return;
        // Normally last 41 gives ID 42 and the counter stays at 41 until the second call. After a
        // wrap, last 2147483647 gives 1; if 1 and 2 are taken the ID becomes 3 and the counter is
        // set to 2, so the second call takes max(2, 3) = 3. Without that step the maximum would
        // stay at 2147483647.
        const int32_t last = LastRecordID();
        int32_t id = NextSequenceNumber(last);
        PutRecordID(recordBuffer, id);
        // Once the counter has wrapped past 2147483647 and starts again at 1, records of older IDs
        // may still hold the next ones: the IDs the record-ID index holds are skipped.
        bool skipped = false;
        if (FDataTable && AutoPrimaryIndex()) {
            // SelectIndex changes the cursor's active index, so the guard is created first and
            // covers the whole search.
            const TIndexRestore restore(*this);
            SelectIndex(0);
            TKeyBuffer key;
            // The cap makes the search end even if no ID is free.
            for (int32_t tries = 0; tries < INT32_MAX; ++tries) {
                // The key is built from the record itself, so each new candidate must be put into
                // the record before the next probe.
                GetKeyValues(recordBuffer, key.data());
                TIndexTree tree = Tree();
                if (!tree.KeyExists(key.data())) break;
                id = NextSequenceNumber(id);
                PutRecordID(recordBuffer, id);
                skipped = true;
            }
        }
        // After a wrap or a skip the counter goes just below the new ID, so that the insert moves it
        // on to the ID (below) and it keeps following the wrap.
        if (id <= last || skipped) SetLastRecordID(id - 1);
        return;
    }
    // Taking the maximum keeps the counter from falling back when the record carries an ID lower
    // than the last one.
    SetLastRecordID(std::max(LastRecordID(), GetRecordID(recordBuffer)));
}

TMD5Digest TDataCursor::RecordHashOf(const uint8_t* record) const {
    // Without deferral the hash is already stored in the record and is simply read. Otherwise it
    // is computed by the free function, which needs the korvel:: prefix because the member of the
    // same name hides it.
    if (!FDeferRecordHash) return GetRecordHash(record);
    const bool hasBlobs = FDataTable && FDataTable->HasBlobs();
    return korvel::CalcRecordHash(record, PhysicalRecordSize(), PhysicalFields(), hasBlobs, FResultSet);
}

// Computes the hash from the contents whether or not hashes are deferred, and only returns it; the
// record is not changed.
TMD5Digest TDataCursor::CalcRecordHash(const uint8_t* recordBuffer) {
    const uint16_t length = PhysicalRecordSize();
    const bool hasBlobs = FDataTable && FDataTable->HasBlobs();
    if (!hasBlobs && !FResultSet) return korvel::CalcRecordHash(recordBuffer, length, PhysicalFields(), false, false);
    FHashRecord.assign(std::max<size_t>(FRecordSize, length), 0);
    return korvel::CalcRecordHash(recordBuffer, length, PhysicalFields(), hasBlobs, FResultSet);
}

int32_t TDataCursor::GetBlobSignature(uint16_t fieldNum, const uint8_t* record, bool usePhysicalFields) {
    const TFieldDefinition* d = usePhysicalFields ? GetPhysicalFieldDefinition(static_cast<int16_t>(fieldNum))
                                                  : GetFieldDefinition(static_cast<int16_t>(fieldNum));
    // The signature follows the flag byte and the 4-byte value. With Offset 20 the flag is byte
    // 20, the value bytes 21 to 24 and the signature bytes 25 to 28. usePhysicalFields must match
    // the record's layout, since the two sets of definitions can have different offsets.
    return ReadValue<int32_t>(record + d->Offset + 5);
}

void TDataCursor::PutBlobSignature(uint16_t fieldNum, uint8_t* record, int32_t signature, bool usePhysicalFields) {
    const TFieldDefinition* d = usePhysicalFields ? GetPhysicalFieldDefinition(static_cast<int16_t>(fieldNum))
                                                  : GetFieldDefinition(static_cast<int16_t>(fieldNum));
    // Touches only the signature: the flag and the BLOB's value stay as they are, and expression
    // fields are not recalculated.
    WriteValue(record + d->Offset + 5, signature);
}

// Marks the BLOB as not blank without changing its value or signature. It is needed because
// WriteFieldValue leaves the flag alone for values of 0 and above.
void TDataCursor::ResetBlobNull(uint16_t fieldNum, uint8_t* record, bool usePhysicalFields) {
    const TFieldDefinition* d = usePhysicalFields ? GetPhysicalFieldDefinition(static_cast<int16_t>(fieldNum))
                                                  : GetFieldDefinition(static_cast<int16_t>(fieldNum));
    record[d->Offset] = 1;
}

}  // namespace korvel
