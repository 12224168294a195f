/*
 * Moves field values between variants, text and the native slots of a dataset's record buffer.
 * Reading goes from Value() through GetData to the dataset and then through the class's
 * NativeToVariant; writing goes from SetValue through VariantToNative to SetData, with a null
 * buffer standing for a null value. BLOB fields bypass the slot and use streams opened by the
 * dataset. A field joined to a dataset belongs to that dataset's TFields list, which deletes it,
 * and the definition setters that call CheckInactive depend on the dataset being closed.
 */
#include "platform/dataset/fields/fields.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/classes/stream.h"
#include "platform/dataset/dataset/dataset.h"
#include "platform/runtime/datetime_text.h"

namespace platform {

namespace {
// Copies bytes instead of casting the pointer, since a slot may lie at an address unsuited to T. T
// must have the width that NativeDataSize gives for the type.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
// Strips control characters as well as spaces. The cast to unsigned keeps bytes from 128 up from
// looking negative and being cut off.
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}
}  // namespace

// ---- TField ---------------------------------------------------------------------------------

TField::TField(TFieldType dataType, int size) : FDataType(dataType), FSize(size) {}

// A field deleted on its own leaves its dataset's list here. TFields::Clear resets FDataSet first,
// so this step is skipped when the list does the deleting.
TField::~TField() {
    if (FDataSet) FDataSet->Fields().Remove(this);
}

// Leaves the old dataset before joining the new one; both must be inactive. Passing null detaches
// the field, and its ownership goes back to the caller. The name has to be set beforehand, as it
// is what the duplicate check compares.
void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == FDataSet) return;
    if (FDataSet) {
        FDataSet->CheckInactive();
        FDataSet->Fields().Remove(this);
    }
    if (dataSet) {
        dataSet->CheckInactive();
        if (dataSet->Fields().FindField(FFieldName))
            throw EDatabaseError(dataSet->Name() + ": Duplicate field name '" + FFieldName + "'");
        dataSet->Fields().Add(this);
        // SetLookupDataSet can register for the notification only when the field already has a
        // dataset, so a lookup dataset chosen earlier is registered now.
        if (FLookupDataSet) dataSet->FreeNotification(FLookupDataSet);
    }
    FDataSet = dataSet;
}

// A field may not look itself up in its own dataset. The notification is requested through the
// owning dataset, or left to SetDataSet while there is none.
void TField::SetLookupDataSet(TDataSet* value) {
    if (value == FLookupDataSet) return;
    CheckInactive();
    if (value && value == FDataSet) throw EDatabaseError("Circular data links are not allowed");
    FLookupDataSet = value;
    if (value && FDataSet) FDataSet->FreeNotification(value);
}

void TField::SetLookupKeyFields(const std::string& value) {
    CheckInactive();
    FLookupKeyFields = value;
}

void TField::SetLookupResultField(const std::string& value) {
    CheckInactive();
    FLookupResultField = value;
}

void TField::SetKeyFields(const std::string& value) {
    CheckInactive();
    FKeyFields = value;
}

// A field without a dataset passes, which is what lets TFieldDef::CreateField configure it freely
// before joining.
void TField::CheckInactive() const {
    if (FDataSet) FDataSet->CheckInactive();
}

void TField::SetFieldName(const std::string& value) {
    CheckInactive();
    FFieldName = value;
}

void TField::SetFieldKind(TFieldKind value) {
    CheckInactive();
    FFieldKind = value;
}

// The string and byte fields use Size() to bound what they copy into a slot, so it must not change
// while record buffers laid out for the old size are in use.
void TField::SetSize(int value) {
    CheckInactive();
    FSize = value;
}

int TField::Index() const { return FDataSet ? FDataSet->Fields().IndexOf(this) : -1; }

// Returns false for null; a null buffer asks just that question. Otherwise the buffer must hold
// DataSize() bytes.
bool TField::GetData(void* buffer) const {
    if (FValidating) {
        // FValidating points to the pending buffer pointer, not to the data. That separates "not
        // validating" (FValidating is null) from "validating a null value" (the pointer it leads
        // to is null).
        const auto* pending = static_cast<const uint8_t* const*>(FValidating);
        if (!*pending) return false;
        if (buffer) std::memcpy(buffer, *pending, static_cast<size_t>(DataSize()));
        return true;
    }
    if (!FDataSet) throw EDatabaseError("Field '" + DisplayName() + "' has no dataset");
    return FDataSet->GetFieldData(this, buffer);
}

void TField::SetData(const void* buffer) {
    if (!FDataSet) throw EDatabaseError("Field '" + DisplayName() + "' has no dataset");
    FDataSet->StoreFieldValue(this, buffer);
}

bool TField::IsNull() const { return !GetData(nullptr); }

// While OnValidate runs, GetData answers with the pending value, so the handler reads the field as
// if the value were already stored. A handler rejects the value by throwing.
void TField::Validate(const void* buffer) {
    if (!OnValidate) return;
    const void* pending = buffer;
    FValidating = &pending;
    try {
        OnValidate(*this);
    } catch (...) {
        // FValidating holds the address of a local variable, so it must be reset on the throwing
        // path too, or later reads would follow a dead pointer.
        FValidating = nullptr;
        throw;
    }
    FValidating = nullptr;
}

void TField::Change() {
    if (OnChange) OnChange(*this);
}

TVariant TField::Value() const {
    const int size = DataSize();
    // At least one byte is allocated because data() of an empty vector may be null, and GetData
    // would take that as a mere null test.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(size, 1)), 0);
    if (!GetData(buffer.data())) return TVariant::Null();
    return NativeToVariant(buffer.data());
}

void TField::SetValue(const TVariant& value) {
    if (value.IsEmptyOrNull()) {
        SetData(nullptr);
        return;
    }
    // The buffer starts zeroed, so bytes a converter leaves untouched are stored as zeros.
    // Conversion finishes before SetData, so a value that fails to convert leaves the stored one
    // as it was.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(DataSize(), 1)), 0);
    VariantToNative(value, buffer.data());
    SetData(buffer.data());
}

void TField::AccessError(const char* typeName) const {
    throw EDatabaseError("Field '" + DisplayName() + "' cannot be accessed as type " + typeName);
}

// Callers count on this not returning: TIntegerField narrows the value right after the call.
void TField::RangeError(double value, double min, double max) const {
    throw EDatabaseError(FloatToStr(value) + " is not a valid value for field '" + DisplayName() +
                         "'. The allowed range is " + FloatToStr(min) + " to " + FloatToStr(max));
}

// This getter and the typed ones below turn null into an empty string, zero or false. Use IsNull
// to tell a stored 0 from no value.
std::string TField::AsString() const {
    const TVariant v = Value();
    return v.IsNull() ? std::string() : v.AsString();
}
void TField::SetAsString(const std::string& value) { SetValue(TVariant(value)); }
int32_t TField::AsInteger() const {
    const TVariant v = Value();
    return v.IsNull() ? 0 : v.AsInteger();
}
void TField::SetAsInteger(int32_t value) { SetValue(TVariant(value)); }
int64_t TField::AsLargeInt() const {
    const TVariant v = Value();
    return v.IsNull() ? 0 : v.AsInt64();
}
void TField::SetAsLargeInt(int64_t value) { SetValue(TVariant(value)); }
double TField::AsFloat() const {
    const TVariant v = Value();
    return v.IsNull() ? 0 : v.AsDouble();
}
void TField::SetAsFloat(double value) { SetValue(TVariant(value)); }
Currency TField::AsCurrency() const {
    const TVariant v = Value();
    return v.IsNull() ? 0 : v.AsCurrency();
}
void TField::SetAsCurrency(Currency value) { SetValue(TVariant::FromCurrency(value)); }
TDateTime TField::AsDateTime() const {
    const TVariant v = Value();
    return v.IsNull() ? 0 : v.AsDateTime();
}
void TField::SetAsDateTime(TDateTime value) { SetValue(TVariant::FromDate(value)); }
bool TField::AsBoolean() const {
    const TVariant v = Value();
    return v.IsNull() ? false : v.AsBoolean();
}
void TField::SetAsBoolean(bool value) { SetValue(TVariant(value)); }

// The dataset is asked for the value in a special state. Without a dataset this gives null,
// whereas Value() throws.
TVariant TField::OldValue() const {
    if (!FDataSet) return TVariant::Null();
    return FDataSet->GetStateFieldValue(TDataSetState::dsOldValue, *this);
}

TVariant TField::NewValue() const {
    if (!FDataSet) return TVariant::Null();
    return FDataSet->GetStateFieldValue(TDataSetState::dsNewValue, *this);
}

// Goes through a variant, so the two fields may differ in type as long as the value converts. A
// null source makes this field null.
void TField::Assign(const TField& source) { SetValue(source.Value()); }

// ---- Strings --------------------------------------------------------------------------------

TVariant TStringField::NativeToVariant(const uint8_t* data) const {
    const auto* text = reinterpret_cast<const char*>(data);
    // The length is capped at Size(), so a slot filled to the end without a terminator is still
    // read within its bounds.
    return TVariant(std::string(text, strnlen(text, static_cast<size_t>(Size()))));
}

void TStringField::VariantToNative(const TVariant& value, uint8_t* data) const {
    const std::string s = value.AsString();
    // Longer text is cut without an error. With Size() 3, "abcd" is stored as "abc" plus the
    // terminator, which fills the 4 bytes of the slot.
    const size_t n = std::min(s.size(), static_cast<size_t>(Size()));
    std::memcpy(data, s.data(), n);
    data[n] = 0;
}

// Drops the trailing blanks of fixed-width text. Value() still returns them, so the two can differ
// for the same record.
std::string TStringField::AsString() const {
    std::string s = TField::AsString();
    if (FixedChar()) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
    }
    return s;
}

void TStringField::SetAsString(const std::string& value) { SetValue(TVariant(value)); }

// ---- Integers -------------------------------------------------------------------------------

TIntegerField::TIntegerField(TFieldType type) : TField(type, 0) {
    // These limits are what VariantToNative checks. The default branch also serves ftAutoInc,
    // which shares the 32-bit slot.
    switch (type) {
        case TFieldType::ftSmallint: FMin = INT16_MIN, FMax = INT16_MAX; break;
        case TFieldType::ftWord: FMin = 0, FMax = UINT16_MAX; break;
        default: FMin = INT32_MIN, FMax = INT32_MAX; break;
    }
}

TVariant TIntegerField::NativeToVariant(const uint8_t* data) const {
    switch (DataType()) {
        case TFieldType::ftSmallint: return TVariant(Load<int16_t>(data));
        case TFieldType::ftWord: return TVariant(Load<uint16_t>(data));
        default: return TVariant(Load<int32_t>(data));
    }
}

void TIntegerField::VariantToNative(const TVariant& value, uint8_t* data) const {
    const int64_t v = value.AsInt64();
    // Checked on the 64-bit value before narrowing. Without it, 70000 in an ftWord field would
    // wrap to 70000 - 65536 = 4464.
    if (v < FMin || v > FMax) RangeError(static_cast<double>(v), static_cast<double>(FMin), static_cast<double>(FMax));
    switch (DataType()) {
        case TFieldType::ftSmallint: Store(data, static_cast<int16_t>(v)); break;
        case TFieldType::ftWord: Store(data, static_cast<uint16_t>(v)); break;
        default: Store(data, static_cast<int32_t>(v)); break;
    }
}

// Blank text clears the field instead of failing to parse; the other numeric, boolean and date
// fields follow the same rule. The range is checked later, in VariantToNative.
void TIntegerField::SetAsString(const std::string& value) {
    if (Trimmed(value).empty()) {
        Clear();
        return;
    }
    SetValue(TVariant(StrToInt64(value)));
}

TVariant TLargeintField::NativeToVariant(const uint8_t* data) const { return TVariant(Load<int64_t>(data)); }
// Needs no range check, as the slot is as wide as the 64-bit value it receives.
void TLargeintField::VariantToNative(const TVariant& value, uint8_t* data) const { Store(data, value.AsInt64()); }
void TLargeintField::SetAsString(const std::string& value) {
    if (Trimmed(value).empty()) {
        Clear();
        return;
    }
    SetValue(TVariant(StrToInt64(value)));
}

// ---- Floats, currency, BCD -------------------------------------------------------------------

TVariant TFloatField::NativeToVariant(const uint8_t* data) const { return TVariant(Load<double>(data)); }
void TFloatField::VariantToNative(const TVariant& value, uint8_t* data) const { Store(data, value.AsDouble()); }
void TFloatField::SetAsString(const std::string& value) {
    if (Trimmed(value).empty()) {
        Clear();
        return;
    }
    SetValue(TVariant(StrToFloat(value)));
}

// BCD values travel as Currency, so one that is valid in the slot but too large for that type
// raises an error here.
TVariant TBCDField::NativeToVariant(const uint8_t* data) const {
    Currency c = 0;
    if (!BcdConverters().ToCurrency) throw EDatabaseError("No BCD conversion is installed");
    if (!BcdConverters().ToCurrency(data, c))
        throw EDatabaseError("Field '" + DisplayName() + "' holds a BCD value that does not fit a currency");
    return TVariant::FromCurrency(c);
}

void TBCDField::VariantToNative(const TVariant& value, uint8_t* data) const {
    if (!BcdConverters().FromCurrency) throw EDatabaseError("No BCD conversion is installed");
    // Clears the slot first, so nothing the caller's buffer held can remain in it.
    std::memset(data, 0, BcdSize);
    // Size() is the number of decimals for this type. Clamping to 0..32 keeps the cast to uint8_t
    // exact and within the slot's 32 nibbles.
    if (!BcdConverters().FromCurrency(value.AsCurrency(), static_cast<uint8_t>(std::clamp(Size(), 0, 32)), data))
        throw EDatabaseError("Field '" + DisplayName() + "' cannot hold the value");
}

void TBCDField::SetAsString(const std::string& value) {
    if (Trimmed(value).empty()) {
        Clear();
        return;
    }
    SetValue(TVariant::FromCurrency(StrToCurr(value)));
}

// ---- Boolean --------------------------------------------------------------------------------

TVariant TBooleanField::NativeToVariant(const uint8_t* data) const { return TVariant(Load<int16_t>(data) != 0); }
// Writes 1 for true, while reading accepts any non-zero 16-bit value as true.
void TBooleanField::VariantToNative(const TVariant& value, uint8_t* data) const {
    Store(data, static_cast<int16_t>(value.AsBoolean() ? 1 : 0));
}
// Accepts TRUE, T, FALSE and F in any letter case, with blanks around them. Other text, such as
// "yes" or "1", raises EConvertError and leaves the field unchanged.
void TBooleanField::SetAsString(const std::string& value) {
    const std::string t = Trimmed(value);
    if (t.empty()) {
        Clear();
        return;
    }
    std::string upper = t;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (upper == "TRUE" || upper == "T")
        SetAsBoolean(true);
    else if (upper == "FALSE" || upper == "F")
        SetAsBoolean(false);
    else
        throw EConvertError("'" + value + "' is not a valid boolean value for field '" + DisplayName() + "'");
}

// ---- Dates and times ------------------------------------------------------------------------

TVariant TDateTimeField::NativeToVariant(const uint8_t* data) const {
    switch (DataType()) {
        case TFieldType::ftDate: return TVariant::FromDate(DayNumberToDateTime(Load<int32_t>(data)));
        case TFieldType::ftTime: return TVariant::FromDate(MSecsOfDayToDateTime(Load<int32_t>(data)));
        default: return TVariant::FromDate(NativeTimeStampToDateTime(Load<double>(data)));
    }
}

// A date field keeps just the day and a time field just the time of day; the other part is
// dropped. A time of 06:00 is stored as 21,600,000 and read back as 0.25.
void TDateTimeField::VariantToNative(const TVariant& value, uint8_t* data) const {
    const TDateTime dt = value.AsDateTime();
    switch (DataType()) {
        case TFieldType::ftDate: Store(data, DateTimeToDayNumber(dt)); break;
        case TFieldType::ftTime: Store(data, DateTimeToMSecsOfDay(dt)); break;
        default: Store(data, DateTimeToNativeTimeStamp(dt)); break;
    }
}

std::string TDateTimeField::AsString() const {
    const TVariant v = Value();
    if (v.IsNull()) return {};
    switch (DataType()) {
        case TFieldType::ftDate: return DateToStr(v.AsDateTime());
        case TFieldType::ftTime: return TimeToStr(v.AsDateTime());
        default: return DateTimeToStr(v.AsDateTime());
    }
}

// The text is parsed by the routine matching the field's type, so it has to follow the format that
// AsString produces for that type.
void TDateTimeField::SetAsString(const std::string& value) {
    if (Trimmed(value).empty()) {
        Clear();
        return;
    }
    switch (DataType()) {
        case TFieldType::ftDate: SetAsDateTime(StrToDate(value)); break;
        case TFieldType::ftTime: SetAsDateTime(StrToTime(value)); break;
        default: SetAsDateTime(StrToDateTime(value)); break;
    }
}

// ---- Bytes ----------------------------------------------------------------------------------

TVariant TBytesField::NativeToVariant(const uint8_t* data) const {
    if (DataType() == TFieldType::ftVarBytes) {
        // The stored length is capped at Size(), so a bad length in the record cannot lead the
        // read past the slot.
        const size_t n = std::min<size_t>(Load<uint16_t>(data), static_cast<size_t>(Size()));
        return TVariant::FromAnsiString(std::string(reinterpret_cast<const char*>(data) + 2, n));
    }
    return TVariant::FromAnsiString(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(Size())));
}

// Input longer than Size() is cut. For ftVarBytes with Size() 4, three bytes are stored as the
// length 3 followed by the data at offset 2.
void TBytesField::VariantToNative(const TVariant& value, uint8_t* data) const {
    const std::vector<uint8_t> bytes = value.AsBytes();
    const size_t n = std::min(bytes.size(), static_cast<size_t>(Size()));
    if (DataType() == TFieldType::ftVarBytes) {
        Store(data, static_cast<uint16_t>(n));
        if (n) std::memcpy(data + 2, bytes.data(), n);
    } else if (n) {
        // Short input leaves the rest of the slot alone. SetValue passes a zeroed buffer, so the
        // value ends up padded with zeros, and reading returns all Size() bytes, padding included.
        std::memcpy(data, bytes.data(), n);
    }
}

// ---- BLOBs ----------------------------------------------------------------------------------

TVariant TBlobField::Value() const {
    if (IsNull()) return TVariant::Null();
    const std::string s = AsString();
    return DataType() == TFieldType::ftMemo || DataType() == TFieldType::ftFmtMemo ? TVariant(s)
                                                                                   : TVariant::FromAnsiString(s);
}

void TBlobField::SetValue(const TVariant& value) {
    if (value.IsEmptyOrNull()) {
        SetData(nullptr);
        return;
    }
    const std::vector<uint8_t> bytes = value.AsBytes();
    // The string serves as a byte container here, so embedded zero bytes survive.
    SetAsString(std::string(bytes.begin(), bytes.end()));
}

// Reads the whole BLOB into memory through a new stream. The const_cast is there because
// CreateBlobStream takes a non-const field; the stream is opened for reading.
std::string TBlobField::AsString() const {
    if (!DataSet()) throw EDatabaseError("Field '" + DisplayName() + "' has no dataset");
    auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    std::string s(static_cast<size_t>(stream->Size()), '\0');
    stream->ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
    return s;
}

// Writes the whole value in one call; the stream is released when the function returns. An empty
// string still opens it and writes zero bytes, unlike SetValue with null, which goes through
// SetData.
void TBlobField::SetAsString(const std::string& value) {
    if (!DataSet()) throw EDatabaseError("Field '" + DisplayName() + "' has no dataset");
    auto stream = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}

// Opens a read stream just for its size. Without a dataset this returns 0, while AsString throws.
int64_t TBlobField::BlobSize() const {
    if (!DataSet()) return 0;
    return DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead)->Size();
}

// Loads from the current position to the end, so rewind the stream first to get everything: at
// position 40 of 100, 60 bytes are read.
void TBlobField::LoadFromStream(TStream& stream) {
    std::string s(static_cast<size_t>(stream.Size() - stream.Position()), '\0');
    stream.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
    SetAsString(s);
}

void TBlobField::SaveToStream(TStream& stream) const {
    const std::string s = AsString();
    stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

// ---- Factory --------------------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldOfTypeOrNull(TFieldType type, int size) {
    switch (type) {
        case TFieldType::ftString: return std::make_unique<TStringField>(size);
        case TFieldType::ftFixedChar: {
            auto f = std::make_unique<TStringField>(size, TFieldType::ftFixedChar);
            f->SetFixedChar(true);
            return f;
        }
        case TFieldType::ftWideString: return std::make_unique<TWideStringField>(size);
        case TFieldType::ftGuid: return std::make_unique<TGuidField>();
        case TFieldType::ftSmallint: return std::make_unique<TSmallintField>();
        case TFieldType::ftInteger: return std::make_unique<TIntegerField>();
        case TFieldType::ftWord: return std::make_unique<TWordField>();
        case TFieldType::ftAutoInc: return std::make_unique<TAutoIncField>();
        case TFieldType::ftLargeint: return std::make_unique<TLargeintField>();
        case TFieldType::ftFloat: return std::make_unique<TFloatField>();
        case TFieldType::ftCurrency: return std::make_unique<TCurrencyField>();
        case TFieldType::ftBCD: return std::make_unique<TBCDField>(size);
        case TFieldType::ftBoolean: return std::make_unique<TBooleanField>();
        case TFieldType::ftDate: return std::make_unique<TDateField>();
        case TFieldType::ftTime: return std::make_unique<TTimeField>();
        case TFieldType::ftDateTime: return std::make_unique<TDateTimeField>();
        case TFieldType::ftBytes: return std::make_unique<TBytesField>(size);
        case TFieldType::ftVarBytes: return std::make_unique<TVarBytesField>(size);
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftOraClob: {
            auto f = std::make_unique<TMemoField>();
            return f;
        }
        case TFieldType::ftGraphic: return std::make_unique<TGraphicField>();
        case TFieldType::ftBlob:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
            // One class covers these types, so the type is passed on to keep them distinguishable
            // through DataType().
            return std::make_unique<TBlobField>(type);
        default: return nullptr;
    }
}

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size) {
    std::unique_ptr<TField> field = CreateFieldOfTypeOrNull(type, size);
    if (!field) throw EDatabaseError(std::string("Field type ") + FieldTypeName(type) + " is not supported");
    return field;
}

// ---- TFields --------------------------------------------------------------------------------

TFields::~TFields() { Clear(); }

TField* TFields::operator[](int index) const {
    if (index < 0 || index >= Count()) throw EDatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    return FList[static_cast<size_t>(index)];
}

// Compares names without regard to ASCII letter case; other bytes must be equal. Lengths are
// compared first, so name[i] stays in range. SetDataSet relies on this search to refuse
// duplicates.
TField* TFields::FindField(const std::string& name) const {
    for (TField* f : FList) {
        const std::string& n = f->FieldName();
        if (n.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < n.size() && same; ++i) {
            char a = n[i], b = name[i];
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
            same = a == b;
        }
        if (same) return f;
    }
    return nullptr;
}

// For callers that need the field to exist: a missing one raises an error, prefixed with the
// dataset's name if it has one. FindField returns nullptr instead.
TField* TFields::FieldByName(const std::string& name) const {
    if (TField* f = FindField(name)) return f;
    throw EDatabaseError((FDataSet && !FDataSet->Name().empty() ? FDataSet->Name() + ": " : std::string()) +
                         "Field '" + name + "' not found");
}

// Returns the first field with this number, or nullptr.
TField* TFields::FieldByNumber(int fieldNo) const {
    for (TField* f : FList)
        if (f->FieldNo() == fieldNo) return f;
    return nullptr;
}

int TFields::IndexOf(const TField* field) const {
    auto it = std::find(FList.begin(), FList.end(), field);
    return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TFields::Clear() {
    while (!FList.empty()) {
        TField* f = FList.back();
        FList.pop_back();
        // Resetting FDataSet before the delete stops the field's destructor from calling back into
        // this list through the dataset.
        f->FDataSet = nullptr;
        delete f;
    }
}

// Appends the pointer without setting the field's FDataSet or checking its name;
// TField::SetDataSet does both around this call.
void TFields::Add(TField* field) { FList.push_back(field); }

// Takes the field off the list without deleting it, so ownership passes to the caller. A field
// that is not listed changes nothing.
void TFields::Remove(TField* field) { FList.erase(std::remove(FList.begin(), FList.end(), field), FList.end()); }

}  // namespace platform
