/*
 * Holds a statement's named parameters and moves their values between variants, platform params
 * and fields, streams and the engine's packed buffer. ParseStatement cuts one statement out of a
 * script, turns :name markers into ? and can add an item per marker; BuildParamDefinitions later
 * packs the items in that order, and LoadFromParamDefinitions reads such a buffer back. Items of
 * the same name share the first one's type and value through Resolved, whose cached answer Update
 * drops. GetDataSize, GetData and SetData must agree on byte layouts, and SetDataType clears the
 * value, so it comes before the value.
 */
#include "engine/components/params/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/components/definitions/field_mapping.h"
#include "engine/components/functions/functions.h"
#include "engine/components/query/query.h"
#include "engine/components/table/table.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"
#include "engine/sql/statement/statement.h"
#include "platform/runtime/calendar.h"

namespace korvel {

using platform::EDatabaseError;
using platform::TFieldType;
using platform::TVariant;
using platform::TVarType;

namespace {

// Longest string value, in bytes, that is still packed as a string: 512 bytes stay a string, 513
// are sent as a memo BLOB by BuildParamDefinitions.
constexpr int MaxStringParam = 512;

// Types that are packed as BLOBs.
bool IsBlobParamType(TFieldType t) {
    // ftMemo is listed, but GetDataSize, GetData and SetData catch it earlier as zero-ended text,
    // so their default branches use this test for the other six types.
    switch (t) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftGraphic:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary: return true;
        default: return false;
    }
}

// The data type a variant's kind stands for.
TFieldType TypeOfVariant(TVarType t) {
    // SetValue uses this just for a parameter whose type is still unknown. Several kinds widen or
    // merge, such as Byte to ftSmallint and LongWord to ftInteger, while a null, an array or
    // another unlisted kind leaves the type unknown.
    switch (t) {
        case TVarType::SmallInt:
        case TVarType::Byte: return TFieldType::ftSmallint;
        case TVarType::Integer:
        case TVarType::LongWord: return TFieldType::ftInteger;
        case TVarType::Single:
        case TVarType::Double: return TFieldType::ftFloat;
        case TVarType::Currency: return TFieldType::ftBCD;
        case TVarType::Date: return TFieldType::ftDateTime;
        case TVarType::AnsiString:
        case TVarType::String: return TFieldType::ftString;
        case TVarType::Boolean: return TFieldType::ftBoolean;
        case TVarType::Word: return TFieldType::ftWord;
        case TVarType::Int64: return TFieldType::ftLargeint;
        default: return TFieldType::ftUnknown;
    }
}

// The 8-bit text of a value (strings of the component layer are Windows-1252, as the engine's).
std::string AnsiOf(const TVariant& v) {
    // An empty or null variant gives an empty string, so callers that must tell null from empty
    // text check IsNull themselves. 8-bit strings and byte arrays are taken byte for byte, zero
    // bytes included; a number gives its text.
    if (v.IsEmptyOrNull()) return {};
    if (v.Type() == TVarType::String) return v.AsString();
    if (v.Type() == TVarType::AnsiString || v.IsArray()) {
        const std::vector<uint8_t> b = v.AsBytes();
        return std::string(b.begin(), b.end());
    }
    return v.AsString();
}

// A variant array of bytes as an 8-bit string; other values unchanged.
TVariant ArrayToAnsi(const TVariant& v) {
    // An array without elements fails this test and is returned as it is, still an array.
    if (v.IsArray() && v.ArrayCount() > 0) {
        const std::vector<uint8_t> b = v.AsBytes();
        return TVariant::FromAnsiString(std::string(b.begin(), b.end()));
    }
    return v;
}

}  // namespace

// ---- Parameter ----------------------------------------------------------------------------------

TKORVELParam& TKORVELParam::Resolved() const {
    // Finds the item that holds the type and value for this name: the first one in the list whose
    // name matches without regard to case. With two markers :Id and :ID, the second item resolves
    // to the first, so one assignment serves both. An unnamed item, or one outside a TKORVELParams
    // list, stands for itself. The answer is cached, which is why this const method writes
    // FParamRef.
    if (!FParamRef) {
        auto* self = const_cast<TKORVELParam*>(this);
        FParamRef = self;
        if (auto* params = dynamic_cast<TKORVELParams*>(Collection()); params && !FName.empty())
            if (TKORVELParam* first = params->FindParam(FName)) FParamRef = first;
    }
    return *FParamRef;
}

void TKORVELParam::SetName(const std::string& value) {
    // The comparison is exact, so changing just the case of a name still counts as a change and is
    // announced.
    if (value == FName) return;
    FName = value;
    Changed();
}

TFieldType TKORVELParam::DataType() const { return Resolved().FDataType; }

// Setting a type throws away the value and makes the parameter null, even if the type is the same
// as before. Callers therefore set the type first and the value second. The bound flag is left
// alone.
void TKORVELParam::SetDataType(TFieldType value) {
    TKORVELParam& p = Resolved();
    p.FDataType = value;
    p.FData = TVariant();
    p.FNull = true;
}

const TVariant& TKORVELParam::Value() const { return Resolved().FData; }

void TKORVELParam::SetValue(const TVariant& value) {
    TKORVELParam& p = Resolved();
    // An empty variant means unbound and null; an explicit Null variant means bound and null.
    // Other values are bound and not null.
    p.FBound = !value.IsEmpty();
    p.FNull = value.IsEmptyOrNull();
    // A type that is already known wins over the variant's own kind: an integer stored in an
    // ftFloat parameter stays ftFloat and is converted when it is packed.
    if (p.FDataType == TFieldType::ftUnknown) p.FDataType = TypeOfVariant(value.Type());
    p.FData = value;
}

bool TKORVELParam::IsNull() const {
    const TKORVELParam& p = Resolved();
    return p.FNull || p.FData.IsEmptyOrNull();
}

// Drops the value but keeps the type and the bound flag, so a cleared parameter can still be
// packed as a typed null.
void TKORVELParam::Clear() {
    TKORVELParam& p = Resolved();
    p.FNull = true;
    p.FData = TVariant();
}

void TKORVELParam::SetTyped(TFieldType type, const TVariant& value) {
    FDataType = type;  // the item's own type, without clearing
    SetValue(value);
}

void TKORVELParam::SetAsString(const std::string& v) {
    SetTyped(TFieldType::ftString, TVariant::FromAnsiString(v));
}
void TKORVELParam::SetAsMemo(const std::string& v) {
    SetTyped(TFieldType::ftMemo, TVariant::FromAnsiString(v));
}
void TKORVELParam::SetAsBlob(const std::string& v) { SetTyped(TFieldType::ftBlob, TVariant::FromAnsiString(v)); }
void TKORVELParam::SetAsInteger(int32_t v) { SetTyped(TFieldType::ftInteger, TVariant(v)); }
void TKORVELParam::SetAsSmallInt(int32_t v) { SetTyped(TFieldType::ftSmallint, TVariant(v)); }
void TKORVELParam::SetAsWord(int32_t v) { SetTyped(TFieldType::ftWord, TVariant(v)); }
void TKORVELParam::SetAsLargeInt(int64_t v) { SetTyped(TFieldType::ftLargeint, TVariant(v)); }
void TKORVELParam::SetAsFloat(double v) { SetTyped(TFieldType::ftFloat, TVariant(v)); }
// ftCurrency and ftBCD carry the same currency variant. The type alone decides how GetData packs
// it: as a double or as a TBcd with four decimals.
void TKORVELParam::SetAsCurrency(platform::Currency v) { SetTyped(TFieldType::ftCurrency, TVariant::FromCurrency(v)); }
void TKORVELParam::SetAsBCD(platform::Currency v) { SetTyped(TFieldType::ftBCD, TVariant::FromCurrency(v)); }
// These three store a date variant alike; the type decides whether GetData sends the day, the
// milliseconds of the day or both.
void TKORVELParam::SetAsDate(platform::TDateTime v) { SetTyped(TFieldType::ftDate, TVariant::FromDate(v)); }
void TKORVELParam::SetAsTime(platform::TDateTime v) { SetTyped(TFieldType::ftTime, TVariant::FromDate(v)); }
void TKORVELParam::SetAsDateTime(platform::TDateTime v) { SetTyped(TFieldType::ftDateTime, TVariant::FromDate(v)); }
void TKORVELParam::SetAsBoolean(bool v) { SetTyped(TFieldType::ftBoolean, TVariant(v)); }
void TKORVELParam::SetText(const std::string& v) {
    // Only an unknown type becomes ftString. Otherwise the text is stored under the type already
    // set and converted when read.
    if (DataType() == TFieldType::ftUnknown) FDataType = TFieldType::ftString;
    SetValue(TVariant::FromAnsiString(v));
}

std::string TKORVELParam::AsString() const {
    // Null reads as empty text. Booleans are spelled out as True or False here instead of being
    // left to the variant's own conversion.
    if (IsNull()) return {};
    const TKORVELParam& p = Resolved();
    if (p.FDataType == TFieldType::ftBoolean) return p.FData.AsBoolean() ? "True" : "False";
    if (p.FData.Type() == TVarType::AnsiString) return AnsiOf(p.FData);
    return p.FData.AsString();
}
// The typed getters from here to AsBoolean answer zero or false for null, so a caller that must
// tell null from zero has to ask IsNull first.
int32_t TKORVELParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
int64_t TKORVELParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
double TKORVELParam::AsFloat() const { return IsNull() ? 0 : Value().AsDouble(); }
platform::Currency TKORVELParam::AsCurrency() const { return IsNull() ? 0 : Value().AsCurrency(); }
platform::TDateTime TKORVELParam::AsDateTime() const { return IsNull() ? 0 : Value().AsDateTime(); }
bool TKORVELParam::AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }

std::string TKORVELParam::DisplayName() const { return FName.empty() ? platform::TCollectionItem::DisplayName() : FName; }

void TKORVELParam::Assign(const platform::TCollectionItem& source) {
    if (const auto* p = dynamic_cast<const TKORVELParam*>(&source)) {
        // The value comes from the item the source resolves to, but the name further down is the
        // source item's own.
        const TKORVELParam& src = p->Resolved();
        SetDataType(src.FDataType);
        if (p->IsNull())
            Clear();
        else
            SetValue(src.FData);
        // SetValue derives the bound flag from the value and Clear does not touch it, so the
        // source's flag is written after both.
        FBound = src.FBound;
        SetName(p->FName);
        return;
    }
    if (const auto* p = dynamic_cast<const platform::TParam*>(&source)) {
        AssignParam(*p);
        return;
    }
    platform::TCollectionItem::Assign(source);
}

void TKORVELParam::AssignParam(const platform::TParam& source) {
    SetDataType(source.DataType());
    if (source.IsNull())
        Clear();
    else
        SetValue(ArrayToAnsi(source.Value()));
    FBound = source.Bound();
    // The name goes last. A newly added item has no name and resolves to itself while its type and
    // value are stored; named earlier, it could resolve to a previous item of the same name and
    // overwrite that one.
    SetName(source.Name());
}

void TKORVELParam::AssignTo(platform::TParam& dest) const {
    dest.SetDataType(DataType());
    if (IsNull())
        dest.Clear();
    else
        dest.SetValue(Value());
    dest.SetDataType(DataType());
    dest.SetBound(FBound);
    dest.SetName(FName);
}

void TKORVELParam::AssignFieldValue(const platform::TField* field, const TVariant& value) {
    if (!field) return;
    TFieldType t = field->DataType();
    // A fixed-length string field needs its own parameter type, because BuildParamDefinitions
    // strips trailing blanks from strings that are not fixed-length.
    if (t == TFieldType::ftString && field->FixedChar()) t = TFieldType::ftFixedChar;
    else if (t == TFieldType::ftMemo && field->Size() > MaxStringParam) t = TFieldType::ftString;
    SetDataType(t);
    if (value.IsNull())
        Clear();
    else
        SetValue(ArrayToAnsi(value));
    // Assigning a field binds the parameter even when the value is null, and Clear would have left
    // the flag as it was.
    FBound = true;
}

void TKORVELParam::AssignStrings(const platform::TStringList& source) { SetAsMemo(source.Text()); }

namespace {
// Takes the content of a data set or another persistent object into a parameter by way of a memory
// stream. No rewind is needed in between, as LoadFromStream starts from position 0 itself.
template <class Saver>
void LoadSaved(TKORVELParam& param, Saver&& save, TFieldType type) {
    platform::TMemoryStream stream;
    save(stream);
    param.LoadFromStream(stream, type);
}
}  // namespace

void TKORVELParam::AssignDataSet(TKORVELTable& source) {
    LoadSaved(*this, [&](platform::TStream& s) { source.SaveToStream(s); }, TFieldType::ftBlob);
}
void TKORVELParam::AssignDataSet(TKORVELQuery& source) {
    LoadSaved(*this, [&](platform::TStream& s) { source.SaveToStream(s); }, TFieldType::ftBlob);
}
void TKORVELParam::AssignPersistent(platform::IStreamPersist& source) {
    LoadSaved(*this, [&](platform::TStream& s) { source.SaveToStream(s); }, TFieldType::ftGraphic);
}

void TKORVELParam::AssignTo(platform::TField& dest) const { dest.SetValue(IsNull() ? TVariant::Null() : Value()); }

void TKORVELParam::AssignToDataSet(TKORVELTable& dest) const {
    platform::TMemoryStream stream;
    SaveToStream(stream);
    // Writing left the position at the end of the data, so it goes back to the start before the
    // data set reads.
    stream.SetPosition(0);
    dest.LoadFromStream(stream);
}
void TKORVELParam::AssignToDataSet(TKORVELQuery& dest) const {
    platform::TMemoryStream stream;
    SaveToStream(stream);
    stream.SetPosition(0);
    dest.LoadFromStream(stream);
}

// Takes the whole stream from its beginning, wherever its position was, and stores the bytes under
// blobType. A size of zero or less gives zero-length content without a read.
void TKORVELParam::LoadFromStream(platform::TStream& stream, TFieldType blobType) {
    SetDataType(blobType);
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    SetValue(TVariant(bytes));
}

void TKORVELParam::LoadFromFile(const std::string& fileName, TFieldType blobType) {
    platform::TFileStream file(fileName, platform::TFileStreamMode::fmOpenRead);
    LoadFromStream(file, blobType);
}

// Writes the value's text from position 0. A null or empty value writes nothing, and a Boolean is
// written as the word True or False.
void TKORVELParam::SaveToStream(platform::TStream& stream) const {
    const std::string text = AsString();
    stream.SetPosition(0);
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TKORVELParam::SaveToFile(const std::string& fileName) const {
    platform::TFileStream file(fileName, platform::TFileStreamMode::fmCreate);
    SaveToStream(file);
}

void TKORVELParam::AssignField(const platform::TField* field) {
    if (!field) return;
    // Type and value are stored before the name, as in AssignParam. A null field pointer leaves
    // the parameter as it was.
    AssignFieldValue(field, field->Value());
    SetName(field->FieldName());
}

// Always throws, and the switches in GetDataSize, GetData and SetData rely on it: their cases that
// call it have no break or return behind. With an owner named Query1 the text reads "Query1: Field
// 'Id' is of an unknown type".
void TKORVELParam::TypeError(bool unknown) const {
    const TKORVELParams* params = dynamic_cast<const TKORVELParams*>(Collection());
    const platform::TComponent* owner = params ? params->Owner() : nullptr;
    const std::string prefix = owner && !owner->Name().empty() ? owner->Name() + ": " : std::string();
    throw EDatabaseError(prefix + "Field '" + DisplayName() + "' is of an " + (unknown ? "unknown" : "unsupported") +
                         " type");
}

// Gives the number of bytes GetData will write for the current value. BuildParamDefinitions
// reserves exactly this much, so a change to a type here needs the same change in GetData, or
// neighbouring slots get overwritten.
int TKORVELParam::GetDataSize() const {
    const TKORVELParam& p = Resolved();
    switch (p.FDataType) {
        case TFieldType::ftUnknown: TypeError(true);
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftGuid:
        // One byte is added for the closing zero, so "abc" takes 4 bytes and a null or empty
        // string takes 1.
        case TFieldType::ftMemo: return static_cast<int>(AnsiOf(p.FData).size()) + 1;
        case TFieldType::ftSmallint:
        case TFieldType::ftWord:
        case TFieldType::ftBoolean: return 2;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
        case TFieldType::ftDate:
        case TFieldType::ftTime: return 4;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftDateTime:
        case TFieldType::ftLargeint: return 8;
        case TFieldType::ftBCD: return BcdValueSize;
        case TFieldType::ftBytes:
        // A value that is not an array counts as 0 bytes, and GetData matches this by writing
        // nothing for it.
        case TFieldType::ftVarBytes: return p.FData.IsArray() ? static_cast<int>(p.FData.ArrayCount()) : 0;
        default:
            if (IsBlobParamType(p.FDataType)) return static_cast<int>(AnsiOf(p.FData).size());
            TypeError(false);
    }
}

void TKORVELParam::GetData(uint8_t* buffer) const {
    const TKORVELParam& p = Resolved();
    const TVariant& v = p.FData;
    // Null numbers, dates and Booleans are written as zero. The bytes do not say that the value is
    // null; BuildParamDefinitions records that in the byte ahead of them.
    const bool null = IsNull();
    switch (p.FDataType) {
        case TFieldType::ftUnknown: TypeError(true);
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftGuid:
        case TFieldType::ftMemo: {
            const std::string s = AnsiOf(v);
            // c_str() supplies the closing zero that GetDataSize counted, hence the copy of size
            // plus one.
            std::memcpy(buffer, s.c_str(), s.size() + 1);
            return;
        }
        case TFieldType::ftSmallint: WriteValue<int16_t>(buffer, static_cast<int16_t>(null ? 0 : v.AsInteger())); return;
        case TFieldType::ftWord: WriteValue<uint16_t>(buffer, static_cast<uint16_t>(null ? 0 : v.AsInteger())); return;
        case TFieldType::ftBoolean: WriteValue<uint16_t>(buffer, !null && v.AsBoolean() ? 1 : 0); return;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc: WriteValue<int32_t>(buffer, null ? 0 : v.AsInteger()); return;
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime: {
            platform::TTimeStamp ts{0, 0};
            if (!null) ts = platform::DateTimeToTimeStamp(v.AsDateTime());
            // A date is sent as its day number, a time as milliseconds since midnight, and both
            // together as one double. One second past midnight on day 2 gives 2 * 86,400,000 +
            // 1,000 = 172,801,000.
            if (p.FDataType == TFieldType::ftDate) WriteValue<int32_t>(buffer, ts.Date);
            else if (p.FDataType == TFieldType::ftTime) WriteValue<int32_t>(buffer, ts.Time);
            else WriteValue<double>(buffer, static_cast<double>(ts.Date) * MSecsPerDay + ts.Time);
            return;
        }
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency: WriteValue<double>(buffer, null ? 0.0 : v.AsDouble()); return;
        case TFieldType::ftLargeint: WriteValue<int64_t>(buffer, null ? 0 : v.AsInt64()); return;
        case TFieldType::ftBCD: {
            TBcd bcd;
            // Four decimals match the scale of a currency value and the DataDecimals that
            // BuildParamDefinitions declares for ftBCD.
            CurrencyToBcd(4, bcd, null ? 0 : v.AsCurrency());
            std::memcpy(buffer, &bcd, sizeof bcd);
            return;
        }
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes: {
            if (!v.IsArray()) return;
            const std::vector<uint8_t> b = v.AsBytes();
            if (!b.empty()) std::memcpy(buffer, b.data(), b.size());
            return;
        }
        default:
            if (IsBlobParamType(p.FDataType)) {
                const std::string s = AnsiOf(v);
                if (!s.empty()) std::memcpy(buffer, s.data(), s.size());
                return;
            }
            TypeError(false);
    }
}

void TKORVELParam::SetBlobData(const uint8_t* buffer, size_t size) {
    SetAsBlob(std::string(reinterpret_cast<const char*>(buffer), size));
}

// Reads a value in the layout GetData writes, according to the type the parameter already has.
// That type must be set beforehand; an unknown one throws.
void TKORVELParam::SetData(const uint8_t* buffer, size_t size) {
    // A buffer longer than the type needs is accepted, a shorter one throws before anything is
    // read from it.
    auto need = [&](size_t n) {
        if (size < n) throw EDatabaseError("Parameter value of '" + DisplayName() + "' is truncated");
    };
    // The text ends at the first zero byte, or at size when there is none, so a full buffer
    // without a closing zero is not read past its end.
    auto zeroText = [&] {
        const void* end = std::memchr(buffer, 0, size);
        const size_t len = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - buffer) : size;
        return std::string(reinterpret_cast<const char*>(buffer), len);
    };
    const TFieldType type = DataType();
    switch (type) {
        case TFieldType::ftUnknown: TypeError(true);
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftGuid:
            SetValue(TVariant::FromAnsiString(zeroText()));
            // Returns at once, because SetValue keeps a known type and there is nothing to put
            // back at the end.
            return;
        case TFieldType::ftSmallint: need(2); SetAsSmallInt(ReadValue<int16_t>(buffer)); break;
        case TFieldType::ftWord: need(2); SetAsWord(ReadValue<uint16_t>(buffer)); break;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc: need(4); SetAsInteger(ReadValue<int32_t>(buffer)); break;
        case TFieldType::ftLargeint: need(8); SetAsLargeInt(ReadValue<int64_t>(buffer)); break;
        case TFieldType::ftBoolean: need(2); SetAsBoolean(ReadValue<uint16_t>(buffer) != 0); break;
        case TFieldType::ftFloat: need(8); SetAsFloat(ReadValue<double>(buffer)); break;
        case TFieldType::ftCurrency: {
            need(8);
            const double d = ReadValue<double>(buffer);
            // The value is scaled by 10,000 into a 64-bit integer, so 12.34 becomes 123,400. The
            // limit keeps the product under 9.2e18, just below the largest int64_t, and NaN and
            // infinity are refused before rounding.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e14) throw EDatabaseError("Currency value out of range");
            SetAsCurrency(static_cast<platform::Currency>(std::llround(d * 10000.0)));
            break;
        }
        case TFieldType::ftBCD: {
            need(BcdValueSize);
            TBcd bcd;
            std::memcpy(&bcd, buffer, sizeof bcd);
            SetAsBCD(BcdToCurrency(bcd));
            break;
        }
        case TFieldType::ftDate:
            need(4);
            SetAsDate(platform::DayNumberToDateTime(ReadValue<int32_t>(buffer)));
            break;
        case TFieldType::ftTime: {
            need(4);
            const int32_t ms = ReadValue<int32_t>(buffer);
            // A time is the fraction of a day: 43,200,000 ms becomes 0.5, which is noon.
            SetAsTime(static_cast<double>(ms) / MSecsPerDay);
            break;
        }
        case TFieldType::ftDateTime: {
            // Day number (1 January of year 1 being day 1) times a day's milliseconds plus the time.
            need(8);
            const double v = ReadValue<double>(buffer);
            // The upper limit comes to about 463 million days, so the day number below fits in
            // int32_t.
            if (!std::isfinite(v) || v < 0 || v > 4.0e16) throw EDatabaseError("Invalid date and time value");
            platform::TTimeStamp ts;
            // The reverse of the packing in GetData: 172,801,000 divides into day 2, and the
            // remaining 1,000 ms are the time.
            ts.Date = static_cast<int32_t>(v / MSecsPerDay);
            ts.Time = static_cast<int32_t>(v - static_cast<double>(ts.Date) * MSecsPerDay);
            SetAsDateTime(platform::TimeStampToDateTime(ts));
            break;
        }
        case TFieldType::ftMemo: SetAsMemo(zeroText()); break;
        default:
            if (IsBlobParamType(type)) {
                SetBlobData(buffer, zeroText().size());
                break;
            }
            TypeError(false);
    }
    // The SetAs methods set their own type, for example ftInteger for an ftAutoInc value, so the
    // type found on entry is put back.
    Resolved().FDataType = type;
}

// ---- Collection ---------------------------------------------------------------------------------

void TKORVELParams::Update(platform::TCollectionItem* item) {
    // FParamRef caches a lookup by name. Adding, removing or renaming an item can leave it
    // pointing at the wrong item or at a freed one, so it is dropped for the whole list and
    // Resolved looks it up again on the next use.
    for (int i = 0; i < Count(); ++i) Items(i)->FParamRef = nullptr;
    TCollection::Update(item);
}

// Gives the item that holds the value, which for a repeated name is the first of that name.
// Items(index) gives the entry at that place itself, with its own name.
TKORVELParam* TKORVELParams::ItemAt(int index) const { return &Items(index)->Resolved(); }

// Returns the first match or null. It compares FName directly and does not go through Resolved,
// which calls this method and would otherwise recurse.
TKORVELParam* TKORVELParams::FindParam(const std::string& value) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareTextNoCase(Items(i)->FName, value) == 0) return Items(i);
    return nullptr;
}

void TKORVELParams::Error(const std::string& text) const {
    const std::string prefix = FOwner && !FOwner->Name().empty() ? FOwner->Name() + ": " : std::string();
    throw EDatabaseError(prefix + text);
}

TKORVELParam* TKORVELParams::ParamByName(const std::string& value) const {
    // The counterpart of FindParam for callers that need a result: Error throws, so null is never
    // returned.
    if (TKORVELParam* p = FindParam(value)) return p;
    Error("Parameter '" + value + "' not found");
}

TKORVELParam* TKORVELParams::CreateParam(TFieldType type, const std::string& name) {
    TKORVELParam* p = AddItem();
    // Named first, so the type is set through the name: if the name is already in the list,
    // SetDataType acts on the earlier item and clears its value.
    p->SetName(name);
    p->SetDataType(type);
    return p;
}

void TKORVELParams::AssignValues(const TKORVELParams& value) {
    // Matches by name, not by position. Names missing here are skipped, and items without a
    // counterpart keep their values.
    for (int i = 0; i < value.Count(); ++i)
        if (TKORVELParam* own = FindParam(value.Items(i)->Name())) own->Assign(*value.Items(i));
}

void TKORVELParams::AssignValues(const platform::TParams& value) {
    // If the source holds a name twice, both copies land on the same item here and the later one
    // wins.
    for (int i = 0; i < value.Count(); ++i)
        if (TKORVELParam* own = FindParam(value.Items(i)->Name())) own->AssignParam(*value.Items(i));
}

void TKORVELParams::AssignFrom(const platform::TParams& value) {
    // Unlike AssignValues, this replaces the list itself, so the items, their names and their
    // order afterwards are those of the source.
    ReplaceItems([&] {
        for (int i = 0; i < value.Count(); ++i) AddItem()->AssignParam(*value.Items(i));
    });
}

void TKORVELParams::AssignTo(platform::TParams& dest) const {
    dest.BeginUpdate();
    dest.Clear();
    for (int i = 0; i < Count(); ++i) Items(i)->AssignTo(*dest.AddItem());
    dest.EndUpdate();
}

bool TKORVELParams::IsEqual(const TKORVELParams& value) const {
    if (Count() != value.Count()) return false;
    // Compares position by position, so the same parameters in another order are not equal. Names
    // are compared with regard to case here, unlike in FindParam.
    for (int i = 0; i < Count(); ++i) {
        const TKORVELParam& a = *Items(i);
        const TKORVELParam& b = *value.Items(i);
        // The variant kinds must match before the values are compared: 1 held as Integer differs
        // from 1 held as Int64.
        if (a.Value().Type() != b.Value().Type()) return false;
        if (!a.Value().IsEmpty() && a.Value() != b.Value()) return false;
        if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.IsNull() != b.IsNull() ||
            a.Bound() != b.Bound())
            return false;
    }
    return true;
}

namespace {
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    // A separator at the end yields one more, empty name: "a;b" gives two names and "a;" gives "a"
    // and "".
    size_t start = 0;
    for (;;) {
        const size_t semi = list.find(';', start);
        names.push_back(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return names;
}
}  // namespace

TVariant TKORVELParams::GetParamValue(const std::string& paramName) const {
    // A single name returns the plain value; several names separated by semicolons return a
    // variant array in the order of the names. An unknown name throws.
    if (paramName.find(';') == std::string::npos) return ParamByName(paramName)->Value();
    std::vector<TVariant> values;
    for (const std::string& n : SplitNames(paramName)) values.push_back(ParamByName(n)->Value());
    return TVariant::FromArray(std::move(values));
}

void TKORVELParams::SetParamValue(const std::string& paramName, const TVariant& value) {
    if (paramName.find(';') == std::string::npos) {
        ParamByName(paramName)->SetValue(value);
        return;
    }
    const std::vector<std::string> names = SplitNames(paramName);
    // Names beyond the end of the array get an empty variant, which makes them null and unbound.
    // Values beyond the last name are ignored.
    for (size_t i = 0; i < names.size(); ++i)
        ParamByName(names[i])->SetValue(i < value.ArrayCount() ? value[i] : TVariant());
}

void TKORVELParams::ReplaceItems(const std::function<void()>& fill) {
    BeginUpdate();
    // The destructor ends the update even when fill throws, so the collection does not stay locked
    // in an update. Nothing is rolled back: the old items are gone by then, which is why ReadData
    // does its fallible work before calling this.
    struct TEnd {
        TKORVELParams& p;
        ~TEnd() { p.EndUpdate(); }
    } end{*this};
    Clear();
    fill();
}

void TKORVELParams::LoadFromParamDefinitions(uint16_t count, const TFieldDefinition* const* definitions,
                                             const uint8_t* buffer, size_t bufferSize) {
    ReplaceItems([&] {
        for (uint16_t i = 0; i < count; ++i) {
            const TFieldDefinition& d = *definitions[i];
            TKORVELParam* p = AddItem();
            // A repeated name would otherwise resolve to the earlier item, and this slot's value
            // would overwrite that one's. The self-reference makes Clear, SetBlobData and SetData
            // below act on the new item.
            p->FName = d.FieldName;
            p->FParamRef = p;  // each item stands for itself while the list is built
            TFieldType type = MapFieldDefinition(d).DataType;
            if (d.DataType == fldSTRING && d.SubType == fldstFIXED) type = TFieldType::ftFixedChar;
            p->FDataType = type;
            const bool blob = d.DataType == fldBLOB;
            // A slot is one presence byte followed by the value, so an integer with a DataSize of
            // 4 occupies 5 bytes. A BLOB slot has a fixed size, since it holds the length and
            // address of the bytes and not the bytes.
            const size_t slotSize = blob ? blobparam::SlotSize : static_cast<size_t>(d.DataSize) + 1;
            if (!buffer || d.Offset + slotSize > bufferSize)
                throw EDatabaseError("Parameter '" + p->FName + "' lies outside the parameter buffer");
            const uint8_t* slot = buffer + d.Offset;
            // A presence byte of 0 means null. The item keeps its name and type, and the rest of
            // the slot is not looked at.
            if (slot[0] == 0) {
                p->Clear();
                continue;
            }
            if (blob) {
                uint32_t length = 0;
                uint64_t address = 0;
                // Copied out with memcpy because slots are packed without padding, so these fields
                // may be misaligned.
                std::memcpy(&length, slot + blobparam::LengthOffset, sizeof length);
                std::memcpy(&address, slot + blobparam::AddressOffset, sizeof address);
                const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
                if (length > 0 && !data) throw EDatabaseError("Parameter '" + p->FName + "' has no BLOB data");
                // Copies the bytes into the parameter, so the memory behind the address has to be
                // valid just during this call. It also sets ftBlob, hence the mapped type put back
                // below.
                p->SetBlobData(data, length);
                p->FDataType = type;
            } else {
                p->SetData(slot + 1, d.DataSize);
            }
        }
    });
}

void TKORVELParams::ReadData(platform::TStream& stream) {
    struct TStored {
        std::string Name;
        TFieldType Type = TFieldType::ftUnknown;
        std::string Data;
        bool Null = false, Bound = false;
    };
    auto fail = [] { throw platform::EStreamError("Invalid stored parameter data"); };
    auto readInt = [&] {
        uint8_t b[4];
        stream.ReadBuffer(b, 4);
        // Assembled least significant byte first whatever the machine's byte order: 01 02 00 00
        // gives 513. Shifting as unsigned keeps a high top byte from running into the sign bit.
        return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                    static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    };
    auto readByte = [&] {
        uint8_t b = 0;
        stream.ReadBuffer(&b, 1);
        return b;
    };
    // A length is trusted only as far as the stream still holds bytes.
    auto readBytes = [&] {
        const int32_t length = readInt();
        if (length < 0 || length > stream.Size() - stream.Position()) fail();
        std::string bytes(static_cast<size_t>(length), '\0');
        if (length > 0) stream.ReadBuffer(bytes.data(), length);
        return bytes;
    };
    // Everything is read before the list changes, so a damaged stream loses nothing.
    const int32_t count = readInt();
    // A stored parameter takes at least 7 bytes: a four-byte name length, the type and two flags.
    // A count above the remaining bytes is therefore impossible and is refused before the vector
    // is sized by it.
    if (count < 0 || count > stream.Size() - stream.Position()) fail();
    std::vector<TStored> stored(static_cast<size_t>(count));
    for (TStored& p : stored) {
        p.Name = readBytes();
        const uint8_t type = readByte();
        // Checked before the cast, so a byte beyond the last accepted type never becomes an enum
        // value.
        if (type > static_cast<uint8_t>(TFieldType::ftGuid)) fail();
        p.Type = static_cast<TFieldType>(type);
        // A parameter of unknown type has no data in the stream, not even a length; reading one
        // would shift everything after it.
        if (p.Type != TFieldType::ftUnknown) p.Data = readBytes();
        p.Null = readByte() != 0;
        p.Bound = readByte() != 0;
    }
    // The values are decoded into a temporary list first, since SetData can still throw on short
    // or out-of-range data while the present items are untouched. It gets the same owner so that
    // error texts carry the owner's name.
    TKORVELParams read(FOwner);
    for (const TStored& s : stored) {
        TKORVELParam* p = read.AddItem();
        p->FName = s.Name;
        p->FParamRef = p;
        p->FDataType = s.Type;
        if (s.Type != TFieldType::ftUnknown) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(s.Data.data());
            if (platform::IsBlobType(s.Type)) {
                p->SetBlobData(bytes, s.Data.size());
                // SetBlobData sets ftBlob, so the stored type, for instance ftGraphic, is put
                // back.
                p->FDataType = s.Type;
            } else {
                p->SetData(bytes, s.Data.size());
            }
        }
        // Null is applied after the data because storing the data clears the flag. The bound flag
        // follows for the same reason.
        if (s.Null) p->Clear();
        p->FBound = s.Bound;
    }
    ReplaceItems([&] {
        for (int i = 0; i < read.Count(); ++i) {
            const TKORVELParam& from = *read.Items(i);
            TKORVELParam* p = AddItem();
            // The fields are copied directly, not through setters, so items sharing a name each
            // keep what was stored for them and no type change clears a value.
            p->FName = from.FName;
            p->FDataType = from.FDataType;
            p->FData = from.FData;
            p->FNull = from.FNull;
            p->FBound = from.FBound;
        }
    });
}

// ---- Statement scanner --------------------------------------------------------------------------

namespace {
// Decides where an unquoted parameter name ends: in ":id," the comma stops it. The cast to uint8_t
// matters where char is signed, since bytes from 128 up would otherwise compare as negative.
bool IsNameChar(char ch) {
    const auto c = static_cast<uint8_t>(ch);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '!' ||
           c == '$' || c == '@' || (c >= 128 && c <= 254);
}
}  // namespace

// Reads one statement from at and leaves at on the first character of the next, so repeated calls
// walk through a script. start receives the position where this call began. For "SELECT 1; SELECT
// 2" the first call gives "SELECT 1 " and sets at.Pos to 11.
void TKORVELParams::ParseStatement(const std::string& sql, TScanPosition& at, TScanPosition& start,
                                   bool createParams, std::string& statement) {
    start.Line = at.Line;
    start.Column = at.Column;
    start.Pos = at.Pos;
    statement.clear();
    const size_t n = sql.size();
    // Pos counts from 1 and i from 0; a position of zero or less starts at the beginning.
    size_t i = at.Pos > 0 ? static_cast<size_t>(at.Pos - 1) : 0;
    int line = at.Line;
    // 0-based index where the current line starts, so that its column is at.Column at i.
    long long lineStart = static_cast<long long>(i) - (at.Column - 1);

    auto newLine = [&](size_t next) {
        ++line;
        lineStart = static_cast<long long>(next);
    };
    // Blanks and comments before each character, with line counting.
    auto skipBlanks = [&]() {
        // Blanks and comments can alternate, so the loop repeats until a pass consumes nothing.
        for (;;) {
            const size_t before = i;
            while (i < n && static_cast<uint8_t>(sql[i]) <= 32) {
                if (sql[i] == '\r') {
                    statement += sql[i++];
                    // A carriage return with a line feed behind it counts as one line break, not
                    // two.
                    if (i < n && sql[i] == '\n') statement += sql[i++];
                    newLine(i);
                } else if (sql[i] == '\n') {
                    statement += sql[i++];
                    newLine(i);
                } else {
                    statement += sql[i++];
                }
            }
            if (i + 1 < n && sql[i] == '-' && sql[i + 1] == '-') {
                while (i < n && sql[i] != '\r' && sql[i] != '\n') statement += sql[i++];
            } else if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*') {
                statement += "/*";
                i += 2;
                bool closed = false;
                while (i < n) {
                    if (sql[i] == '*' && i + 1 < n && sql[i + 1] == '/') {
                        statement += "*/";
                        i += 2;
                        closed = true;
                        break;
                    }
                    if (sql[i] == '\r') {
                        ++i;
                        if (i < n && sql[i] == '\n') ++i;
                        newLine(i);
                    } else if (sql[i] == '\n') {
                        ++i;
                        newLine(i);
                    } else {
                        ++i;
                    }
                }
                (void)closed;
            }
            if (i == before) return;
        }
    };

    bool real = false;  // a character outside blanks and comments was read
    for (;;) {
        skipBlanks();
        if (i >= n) break;
        const char c = sql[i];
        if (c != ';') real = true;
        if (c == ';') {
            // The semicolon is not copied. Blanks and comments behind it are consumed with this
            // statement, so that the next call begins at real text and a trailing comment does not
            // look like another statement.
            ++i;
            skipBlanks();
            break;
        }
        if (c == '\'' || c == '"') {
            statement += sql[i++];
            while (i < n) {
                if (sql[i] == c) {
                    // A doubled quote stands for one quote inside the text and does not end it, so
                    // in 'it''s; :x' neither the semicolon nor the colon is acted on.
                    if (i + 1 < n && sql[i + 1] == c) {
                        statement += sql[i++];
                        statement += sql[i++];
                        continue;
                    }
                    statement += sql[i++];
                    break;
                }
                statement += sql[i++];
            }
            continue;
        }
        if (c == '[') {
            // A bracketed name is copied as it is up to the closing bracket, so a colon or
            // semicolon inside it has no meaning.
            while (i < n) {
                const char d = sql[i++];
                statement += d;
                if (d == ']') break;
            }
            continue;
        }
        // A marker is written as :name, :"name" or :[name], and the engine gets a question mark in
        // its place: "Id = :Id" becomes "Id = ?". In the quoted form a doubled quote gives one
        // quote in the name.
        if (c == ':') {
            ++i;
            std::string name;
            if (i < n && sql[i] == '"') {
                ++i;
                while (i < n) {
                    if (sql[i] == '"') {
                        if (i + 1 < n && sql[i + 1] == '"') {
                            name += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    name += sql[i++];
                }
            } else if (i < n && sql[i] == '[') {
                ++i;
                while (i < n && sql[i] != ']') name += sql[i++];
                if (i < n) ++i;
            } else {
                while (i < n && IsNameChar(sql[i])) name += sql[i++];
            }
            statement += '?';
            // Every named marker adds an item, even when the name occurred before, so the items
            // stay in the order of the question marks. Repeated names share a value through
            // Resolved.
            if (createParams && !name.empty()) {
                TKORVELParam* p = AddItem();
                p->SetName(name);
            }
            continue;
        }
        statement += sql[i++];
    }
    // Text made up of nothing but blanks, comments and a semicolon comes back as an empty
    // statement, while the position still moves past it.
    if (!real) statement.clear();
    at.Pos = static_cast<int>(i) + 1;
    at.Line = line;
    // Turns the index back into a column counted from 1: with the line starting at index 10, index
    // 14 is column 5.
    at.Column = static_cast<int>(static_cast<long long>(i) - lineStart) + 1;
}

// ---- Packing ------------------------------------------------------------------------------------

void TKORVELParams::BuildParamDefinitions(TPackedParams& out) const {
    // The result is reset first, so without parameters the caller gets an empty package and not
    // leftovers.
    out = TPackedParams();
    if (Count() == 0) return;
    if (Count() > MaxParams)
        throw EDatabaseError("Too many parameters: a statement takes at most " + std::to_string(MaxParams));
    struct TSlot {
        const TKORVELParam* param;
        uint8_t type, subType;
        bool blob;
        size_t size;
    };
    // Two passes: the first settles type and size of each slot, the second fills a buffer
    // allocated once at its final size, so offsets and slot pointers do not move.
    std::vector<TSlot> slots;
    size_t total = 0;
    for (int i = 0; i < Count(); ++i) {
        // The resolved item supplies type and value, so a repeated name gets a slot of its own at
        // each place, filled with the shared value.
        const TKORVELParam& p = *ItemAt(i);
        TSlot s{&p, 0, 0, false, 0};
        FieldTypeToEngineType(p.DataType(), s.type, s.subType);
        if (s.type == 0) throw EDatabaseError("No parameter type for parameter '" + Items(i)->Name() + "'");
        // Overlong text switches to a memo BLOB just for this packing; the parameter's own type
        // does not change.
        if (platform::IsStringType(p.DataType()) && AnsiOf(p.Value()).size() > static_cast<size_t>(MaxStringParam)) {
            s.type = fldBLOB;
            s.subType = fldstMEMO;
        }
        s.blob = s.type == fldBLOB;
        // The size leaves out the presence byte, which is added to the total. An integer and then
        // "abc" take 4 + 1 and 4 + 1 bytes: offsets 0 and 5, total 10. LoadFromParamDefinitions
        // adds the same byte back.
        s.size = s.blob ? blobparam::SlotSize - 1 : static_cast<size_t>(p.GetDataSize());
        total += s.size + 1;
        // Checked while adding up, before the sizes and offsets are narrowed to uint16_t in the
        // second pass.
        if (total > MaxPackedSize)
            throw EDatabaseError("The parameter values of the statement exceed " + std::to_string(MaxPackedSize) +
                                 " bytes");
        slots.push_back(s);
    }
    out.Buffer.assign(total, 0);
    size_t offset = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        const TSlot& s = slots[i];
        auto def = std::make_unique<TFieldDefinition>();
        def->FieldNum = static_cast<uint16_t>(i + 1);
        def->FieldName = Items(static_cast<int>(i))->Name().substr(0, 60);
        def->DataType = s.type;
        def->SubType = s.subType;
        def->DataSize = static_cast<uint16_t>(s.size);
        def->DataDecimals = s.param->DataType() == TFieldType::ftBCD ? 4 : 0;
        def->Offset = static_cast<uint16_t>(offset);
        uint8_t* slot = out.Buffer.data() + offset;
        bool present = !s.param->IsNull();
        if (s.blob) {
            // The slot stores the address of these bytes, so each string lives in its own heap
            // object: out.Blobs can grow without moving them. The package must be kept for as long
            // as its buffer is in use.
            auto bytes = std::make_unique<std::string>(AnsiOf(s.param->Value()));
            blobparam::WriteSlot(slot, present, static_cast<uint32_t>(bytes->size()),
                                 reinterpret_cast<const uint8_t*>(bytes->data()));
            out.Blobs.push_back(std::move(bytes));
        } else {
            s.param->GetData(slot + 1);
            if (s.type == fldSTRING) {
                // Trailing blanks go (unless fixed-length); an empty string is sent as NULL.
                if (s.subType != fldstFIXED) {
                    // Text starts at slot[1], so slot[len] is its last character. For "ab" with
                    // two blanks, len goes from 4 to 2 and both blanks become zeros; the declared
                    // size stays as it was.
                    size_t len = std::strlen(reinterpret_cast<const char*>(slot + 1));
                    while (len > 0 && slot[len] == ' ') slot[len--] = 0;
                }
                // This holds for fixed-length strings as well, and for text that consisted only of
                // blanks before trimming.
                if (slot[1] == 0) present = false;
            }
            slot[0] = present ? 1 : 0;
        }
        // The plain pointer stays valid after the move below, because moving a unique_ptr does not
        // relocate the definition it owns.
        out.DefinitionPointers.push_back(def.get());
        out.Definitions.push_back(std::move(def));
        offset += s.size + 1;
    }
}

}  // namespace korvel
