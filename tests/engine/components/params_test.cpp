// Parameters: name resolution, type inference, the engine's packed form byte by byte, and the
// statement scanner over scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/components/params/params.h"
#include "engine/lib/support/types.h"
#include "engine/sql/statement/statement.h"
#include "platform/runtime/calendar.h"
#include "tests/engine/components/component_test_util.h"

namespace korvel {
namespace {

using platform::TFieldType;
using platform::TVariant;

// Follows statement parameters through their whole path. ParseStatement cuts one statement out of
// a script, writes "?" for each marker and creates the parameters, then setters give them values
// and types. BuildParamDefinitions packs them into definitions plus one buffer, where each slot is
// a flag byte followed by the value. LoadFromParamDefinitions turns that form back into items, and
// ReadData does the same for the stored property. Expected bytes are written out by hand, so a
// change of layout shows up here even if writer and reader change together.
TEST(Params, SameNamedParametersShareTheFirstOnesValueAndNamesMatchWithoutCase) {
    TKORVELParams params;
    TScanPosition at, start;
    std::string text;
    params.ParseStatement("update t set a = :a where b = :A and c = :c", at, start, true, text);
    EXPECT_EQ(text, "update t set a = ? where b = ? and c = ?");
    // Each marker gets its own item, repeated names included, because the engine matches values to
    // the "?" marks by position.
    ASSERT_EQ(params.Count(), 3);
    params.ParamByName("a")->SetAsInteger(7);
    EXPECT_EQ(params.ItemAt(1)->AsInteger(), 7);
    EXPECT_EQ(params.ParamByName("C"), params.Items(2));
    EXPECT_EQ(comptest::ErrorOf([&] { params.ParamByName("zz"); }), "Parameter 'zz' not found");

    TPackedParams packed;
    // Every parameter needs a type before packing. The second one gets none of its own here and
    // packs through the first.
    params.ParamByName("c")->SetAsString("x");
    params.BuildParamDefinitions(packed);
    ASSERT_EQ(packed.Count(), 3);
    int32_t second = 0;
    // The first slot takes 5 bytes, a flag and a 4-byte integer, so the second value starts at
    // byte 6. It is copied out because slots are packed without alignment.
    std::memcpy(&second, packed.Data() + packed.Defs()[1]->Offset + 1, 4);
    EXPECT_EQ(second, 7);  // the repeated marker is sent the first one's value
    EXPECT_EQ(packed.Defs()[1]->FieldName, "A");
}

TEST(Params, ValueTypeInferenceDataTypeAndBoundRules) {
    TKORVELParams params;
    TKORVELParam* p = params.CreateParam(TFieldType::ftUnknown, "p");
    p->SetValue(TVariant(int32_t(5)));
    EXPECT_EQ(p->DataType(), TFieldType::ftInteger);
    p->SetDataType(TFieldType::ftFloat);  // clears the value
    EXPECT_TRUE(p->IsNull());
    // A typed setter replaces the declared type as well as the value: ftFloat becomes ftInteger.
    p->SetAsInteger(3);
    EXPECT_EQ(p->DataType(), TFieldType::ftInteger);

    TKORVELParam* b = params.CreateParam(TFieldType::ftUnknown, "b");
    // A byte value is widened to the smallint type.
    b->SetValue(TVariant(uint8_t(1)));
    EXPECT_EQ(b->DataType(), TFieldType::ftSmallint);
    // Null and an empty variant differ: null is a value that was given, so the parameter counts as
    // bound, while the empty variant takes the binding away.
    b->SetValue(TVariant::Null());
    EXPECT_TRUE(b->Bound());
    EXPECT_TRUE(b->IsNull());
    b->SetValue(TVariant());
    EXPECT_FALSE(b->Bound());

    TKORVELParam* s = params.CreateParam(TFieldType::ftUnknown, "s");
    s->SetValue(TVariant(int8_t(1)));  // a shortint names no type
    EXPECT_EQ(s->DataType(), TFieldType::ftUnknown);
    TPackedParams packed;
    // Packing fails for the whole list when one parameter has no type, and the message names that
    // parameter.
    EXPECT_EQ(comptest::ErrorOf([&] { params.BuildParamDefinitions(packed); }), "No parameter type for parameter 's'");

    TKORVELParam* t = params.CreateParam(TFieldType::ftUnknown, "t");
    t->SetAsBoolean(true);
    EXPECT_EQ(t->AsString(), "True");
}

// One row of the packing table: a setter, and the type, subtype and bytes it must produce. The
// setter is a plain function pointer, so its lambda cannot capture anything.
struct PackCase {
    const char* name;
    void (*set)(TKORVELParam&);
    uint8_t type, subType;
    std::vector<uint8_t> bytes;  // flag byte, then the value
};

TEST(Params, PackingWritesTheEngineEncodingOfEachType) {
    // Values are little-endian. 258 is 0x0102 and gives 2, 1; day 738887 is 0x0B4647 and gives 47
    // 46 0B 00; 1.5 seconds are 1500 ms, 0x05DC. Currency comes in ten-thousandths, so 20000 is
    // packed as the double 2.0. A string slot is sized by the text as given plus a terminator: "ab
    // " takes 5 bytes after the flag, with its dropped blanks left as zeros.
    const PackCase cases[] = {
        {"integer", [](TKORVELParam& p) { p.SetAsInteger(-2); }, fldINTEGER, 0, {1, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"smallint", [](TKORVELParam& p) { p.SetAsSmallInt(258); }, fldSMALLINT, 0, {1, 2, 1}},
        {"word", [](TKORVELParam& p) { p.SetAsWord(65535); }, fldWORD, 0, {1, 0xFF, 0xFF}},
        {"boolean", [](TKORVELParam& p) { p.SetAsBoolean(true); }, fldBOOLEAN, 0, {1, 1, 0}},
        {"date 2024-01-02 is day 738887",
         [](TKORVELParam& p) { p.SetAsDate(platform::EncodeDate(2024, 1, 2)); }, fldDATE, 0,
         {1, 0x47, 0x46, 0x0B, 0x00}},
        {"time 00:00:01.5", [](TKORVELParam& p) { p.SetAsTime(platform::EncodeTime(0, 0, 1, 500)); }, fldTIME, 0,
         {1, 0xDC, 0x05, 0, 0}},
        {"largeint", [](TKORVELParam& p) { p.SetAsLargeInt(0x0102030405060708LL); }, fldLARGEINT, 0,
         {1, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"float 1.5", [](TKORVELParam& p) { p.SetAsFloat(1.5); }, fldFLOAT, 0, {1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"currency 2.0", [](TKORVELParam& p) { p.SetAsCurrency(20000); }, fldFLOAT, fldstMONEY,
         {1, 0, 0, 0, 0, 0, 0, 0, 0x40}},
        {"string keeps text, drops trailing blanks", [](TKORVELParam& p) { p.SetAsString("ab  "); }, fldSTRING, 0,
         {1, 'a', 'b', 0, 0, 0}},
        {"blank string is sent as null", [](TKORVELParam& p) { p.SetAsString("   "); }, fldSTRING, 0,
         {0, 0, 0, 0, 0}},
        {"empty string is sent as null", [](TKORVELParam& p) { p.SetAsString(""); }, fldSTRING, 0, {0, 0}},
        {"fixed char keeps its blanks",
         [](TKORVELParam& p) {
             // The type goes first, since setting it clears the value. SetValue then keeps the
             // fixed type, which is what preserves the trailing blank.
             p.SetDataType(TFieldType::ftFixedChar);
             p.SetValue(TVariant::FromAnsiString("a "));
         },
         fldSTRING, fldstFIXED, {1, 'a', ' ', 0}},
        {"Windows-1252 text goes byte for byte", [](TKORVELParam& p) { p.SetAsString("\xE7"); }, fldSTRING, 0,
         {1, 0xE7, 0}},
        {"null integer", [](TKORVELParam& p) { p.SetDataType(TFieldType::ftInteger); }, fldINTEGER, 0,
         {0, 0, 0, 0, 0}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKORVELParams params;
        TKORVELParam* first = params.CreateParam(TFieldType::ftUnknown, "first");
        // A smallint ahead of the tested parameter gives it an offset and a field number that
        // differ from those of a first slot.
        first->SetAsSmallInt(1);
        TKORVELParam* p = params.CreateParam(TFieldType::ftUnknown, "p");
        c.set(*p);
        TPackedParams packed;
        params.BuildParamDefinitions(packed);
        ASSERT_EQ(packed.Count(), 2);
        const TFieldDefinition& d = *packed.Defs()[1];
        EXPECT_EQ(d.FieldNum, 2);
        EXPECT_EQ(d.DataType, c.type);
        EXPECT_EQ(d.SubType, c.subType);
        EXPECT_EQ(d.Offset, 3);  // after the smallint's flag and two bytes
        // DataSize leaves out the flag byte, while the expected bytes include it.
        EXPECT_EQ(d.DataSize, c.bytes.size() - 1);
        // The buffer ends right after the last slot, with no padding. This is an ASSERT because
        // the comparison below steps 3 bytes into the buffer.
        ASSERT_EQ(packed.Buffer.size(), 3 + c.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(packed.Buffer.begin() + 3, packed.Buffer.end()), c.bytes);
    }
}

TEST(Params, BcdAndLongStringsTakeTheirOwnForms) {
    TKORVELParams params;
    params.CreateParam(TFieldType::ftUnknown, "m")->SetAsBCD(12345);  // 1.2345
    params.CreateParam(TFieldType::ftUnknown, "s")->SetAsString(std::string(513, 'x'));
    params.CreateParam(TFieldType::ftUnknown, "t")->SetAsString(std::string(512, 'y'));
    TPackedParams packed;
    params.BuildParamDefinitions(packed);
    const TFieldDefinition& m = *packed.Defs()[0];
    EXPECT_EQ(m.DataType, fldBCD);
    EXPECT_EQ(m.DataSize, 34);
    EXPECT_EQ(m.DataDecimals, 4);
    TBcd bcd;
    // The BCD value starts after the flag. With its 34 bytes the slot takes 35, which is the next
    // parameter's offset.
    std::memcpy(&bcd, packed.Data() + 1, sizeof bcd);
    EXPECT_EQ(BcdToCurrency(bcd), 12345);

    const TFieldDefinition& s = *packed.Defs()[1];
    // 513 characters are one more than a string parameter takes, so the text goes as a memo BLOB.
    EXPECT_EQ(s.DataType, fldBLOB);
    EXPECT_EQ(s.SubType, fldstMEMO);
    EXPECT_EQ(s.Offset, 35);
    // A BLOB slot has a fixed size and holds the text's length and memory address in place of the
    // text, so it can be read only while the memory behind the address lives. Here both the
    // parameters and the packed form are still in scope.
    const uint8_t* slot = packed.Data() + s.Offset;
    EXPECT_EQ(slot[blobparam::FlagOffset], 1);
    uint32_t length = 0;
    uint64_t address = 0;
    std::memcpy(&length, slot + blobparam::LengthOffset, 4);
    std::memcpy(&address, slot + blobparam::AddressOffset, 8);
    EXPECT_EQ(length, 513u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), length),
              std::string(513, 'x'));

    const TFieldDefinition& t = *packed.Defs()[2];  // 512 characters still fit a string
    EXPECT_EQ(t.DataType, fldSTRING);
    // 512 characters and the terminator.
    EXPECT_EQ(t.DataSize, 513);
    EXPECT_EQ(t.Offset, 35 + blobparam::SlotSize);
}

TEST(Params, PackingRefusesMoreThanTheOffsetsCanHold) {
    TKORVELParams params;
    // Each slot takes 402 bytes: flag, 400 characters and terminator. 163 of them come to 65526
    // bytes, so the 164th passes the limit. At 400 characters the text still lies in the buffer
    // itself; text over 512 would take only a BLOB slot.
    for (int i = 0; i < 200; ++i) params.CreateParam(TFieldType::ftUnknown, "p" + std::to_string(i))->SetAsString(std::string(400, 'a'));
    TPackedParams packed;
    EXPECT_NE(comptest::ErrorOf([&] { params.BuildParamDefinitions(packed); }).find("exceed 65535 bytes"),
              std::string::npos);
}

TEST(Params, TheEnginesFormReadsBackIntoItems) {
    TKORVELParams source;
    source.CreateParam(TFieldType::ftUnknown, "i")->SetAsInteger(-7);
    source.CreateParam(TFieldType::ftUnknown, "s")->SetAsString("S\xE3o \xE7");
    source.CreateParam(TFieldType::ftUnknown, "d")->SetAsDate(platform::EncodeDate(2024, 1, 2));
    source.CreateParam(TFieldType::ftUnknown, "t")->SetAsDateTime(platform::EncodeDate(2023, 12, 31) +
                                                                    platform::EncodeTime(13, 5, 0, 250));
    // Currency is packed as a float and only its money subtype tells them apart, so the check on
    // ftCurrency below covers the subtype too.
    source.CreateParam(TFieldType::ftUnknown, "c")->SetAsCurrency(123456);
    source.CreateParam(TFieldType::ftUnknown, "b")->SetAsBoolean(true);
    source.CreateParam(TFieldType::ftUnknown, "m")->SetAsString(std::string(600, 'q'));
    // A type without a value: it must come back as a null that still knows its type.
    source.CreateParam(TFieldType::ftInteger, "n");
    TPackedParams packed;
    source.BuildParamDefinitions(packed);

    TKORVELParams back;
    back.LoadFromParamDefinitions(packed.Count(), packed.Defs(), packed.Data(), packed.Buffer.size());
    ASSERT_EQ(back.Count(), 8);
    EXPECT_EQ(back.ParamByName("i")->AsInteger(), -7);
    EXPECT_EQ(back.ParamByName("s")->AsString(), "S\xE3o \xE7");
    EXPECT_EQ(back.ParamByName("d")->DataType(), TFieldType::ftDate);
    EXPECT_EQ(back.ParamByName("d")->AsDateTime(), platform::EncodeDate(2024, 1, 2));
    // A date and time is a count of days with a fraction, which need not survive the conversion
    // bit for bit. The tolerance of 1e-9 day is under a tenth of a millisecond.
    EXPECT_NEAR(back.ParamByName("t")->AsDateTime(),
                platform::EncodeDate(2023, 12, 31) + platform::EncodeTime(13, 5, 0, 250), 1e-9);
    EXPECT_EQ(back.ParamByName("c")->DataType(), TFieldType::ftCurrency);
    EXPECT_EQ(back.ParamByName("c")->AsCurrency(), 123456);
    EXPECT_TRUE(back.ParamByName("b")->AsBoolean());
    // The 600 characters went out as a memo BLOB, so the type read back is ftMemo, not a string
    // type.
    EXPECT_EQ(back.ParamByName("m")->DataType(), TFieldType::ftMemo);
    EXPECT_EQ(back.ParamByName("m")->AsString(), std::string(600, 'q'));
    EXPECT_TRUE(back.ParamByName("n")->IsNull());
    EXPECT_EQ(back.ParamByName("n")->DataType(), TFieldType::ftInteger);

    // A slot beyond the buffer is refused.
    EXPECT_NE(comptest::ErrorOf([&] {
                  // The first slot ends at byte 5. The second holds a flag, 5 characters and a
                  // terminator, so it would end at byte 12, past the 10 declared here.
                  back.LoadFromParamDefinitions(packed.Count(), packed.Defs(), packed.Data(), 10);
              }),
              "");
}

// ---- Scanner ------------------------------------------------------------------------------------

struct ScanCase {
    const char* name;
    const char* script;
    std::vector<std::string> statements;  // texts of the statements read in turn
    std::vector<std::string> params;      // names created by the first statement
};

// A value from a string list, a stream, a file or an object that saves itself, and back out.
TEST(Params, ValuesComeFromListsStreamsFilesAndPersistentObjects) {
    TKORVELParams params;
    TKORVELParam& p = *params.CreateParam(TFieldType::ftUnknown, "p");
    platform::TStringList lines;
    lines.SetText("um\ndois");
    p.AssignStrings(lines);
    EXPECT_EQ(p.DataType(), TFieldType::ftMemo);
    // Every line gets a line feed, also the last one, which had none in the text set above.
    EXPECT_EQ(p.AsString(), "um\ndois\n");

    // The literal is split because the hex escape would otherwise swallow "abc", and its length is
    // given because of the zero byte inside.
    const std::string bytes("\x01\x00\xff" "abc", 6);
    platform::TMemoryStream in;
    in.WriteBuffer(bytes.data(), 6);  // left at its end: the whole stream is read all the same
    p.LoadFromStream(in, TFieldType::ftGraphic);
    EXPECT_EQ(p.DataType(), TFieldType::ftGraphic);
    EXPECT_TRUE(p.Bound());
    EXPECT_EQ(p.AsString(), bytes);

    vermana_test::TempFolder dir;
    p.SaveToFile(dir.path + "p.bin");
    std::ifstream file(dir.path + "p.bin", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), bytes);
    TKORVELParam& q = *params.CreateParam(TFieldType::ftUnknown, "q");
    // The type comes from the caller, not from the content: the same bytes were a graphic in the
    // other parameter.
    q.LoadFromFile(dir.path + "p.bin", TFieldType::ftBlob);
    EXPECT_EQ(q.DataType(), TFieldType::ftBlob);
    EXPECT_EQ(q.AsString(), bytes);
    EXPECT_THROW(q.LoadFromFile(dir.path + "nada.bin", TFieldType::ftBlob), platform::Exception);
    EXPECT_EQ(q.AsString(), bytes);  // a missing file changes nothing

    platform::TMemoryStream out;
    out.WriteBuffer("xxxxxxxxxx", 10);
    q.SaveToStream(out);  // written from the start
    // Only the six bytes written are compared. What becomes of the rest of the longer stream is
    // left open.
    EXPECT_EQ(std::string(out.Data().begin(), out.Data().begin() + 6), bytes);

    struct TPicture : platform::IStreamPersist {
        void LoadFromStream(platform::TStream&) override {}
        void SaveToStream(platform::TStream& s) override { s.WriteBuffer("GIF89a", 6); }
    } picture;
    // The object's own SaveToStream supplies the bytes, and the parameter turns from ftBlob into
    // ftGraphic.
    q.AssignPersistent(picture);
    EXPECT_EQ(q.DataType(), TFieldType::ftGraphic);
    EXPECT_EQ(q.AsString(), "GIF89a");
}

// The stored "Data" property: every kind of value read back, and any damage refused without
// touching the parameters already there.
TEST(Params, TheStoredDataPropertyReadsBackAndRefusesDamage) {
    std::string data;
    // Appends a 32-bit number, low byte first. The cast to unsigned keeps the shifts well defined
    // for negative values.
    auto i32 = [&](int32_t v) {
        for (int k = 0; k < 4; ++k) data += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xff);
    };
    // Layout of an item: name length, name, type byte, value length and value, null flag, bound
    // flag. An item of unknown type has no value part, not even a length.
    auto item = [&](const std::string& name, TFieldType type, const std::string& bytes, bool null, bool bound) {
        i32(static_cast<int32_t>(name.size()));
        data += name;
        data += static_cast<char>(type);
        if (type != TFieldType::ftUnknown) {
            i32(static_cast<int32_t>(bytes.size()));
            data += bytes;
        }
        data += static_cast<char>(null);
        data += static_cast<char>(bound);
    };
    // The item count leads the data and must match the calls below.
    i32(4);
    item("n", TFieldType::ftInteger, std::string("\x07\x00\x00\x00", 4), false, true);
    // A string is stored with its terminator, which is not part of the text read back.
    item("s", TFieldType::ftString, std::string("xy\0", 3), false, true);
    item("b", TFieldType::ftBlob, std::string("\x00\x01\x02", 3), false, false);
    item("z", TFieldType::ftUnknown, "", true, false);
    auto read = [](TKORVELParams& params, const std::string& bytes) {
        platform::TMemoryStream s;
        if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing leaves the position at the end, and ReadData reads on from the current position.
        s.SetPosition(0);
        params.ReadData(s);
    };
    TKORVELParams params;
    read(params, data);
    ASSERT_EQ(params.Count(), 4);
    EXPECT_EQ(params.ParamByName("n")->AsInteger(), 7);
    EXPECT_EQ(params.ParamByName("n")->DataType(), TFieldType::ftInteger);
    EXPECT_EQ(params.ParamByName("s")->AsString(), "xy");
    EXPECT_EQ(params.ParamByName("b")->AsString(), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(params.ParamByName("b")->DataType(), TFieldType::ftBlob);
    EXPECT_FALSE(params.ParamByName("b")->Bound());
    EXPECT_TRUE(params.ParamByName("z")->IsNull());
    EXPECT_TRUE(params.ParamByName("s")->Bound());

    std::string huge = data;
    // Bytes 0 to 3 are the count and 4 to 7 the first name's length. Setting the lowest and
    // highest byte of the length makes it 0x7F00007F.
    huge[4] = huge[7] = '\x7f';  // the first name's length about 2 GB, far beyond the stream
    std::string badType = data;
    // Byte 9 is the first item's type: 4 bytes of count, 4 of length and a one-letter name come
    // before it.
    badType[9] = '\xc8';
    // The last entry is a count of -1 with nothing after it.
    std::vector<std::string> damaged = {huge, badType, std::string("\xff\xff\xff\xff", 4)};
    // Cuts the 58 bytes at every third position, from an empty stream up to 57 bytes, where only
    // the last bound flag is missing.
    for (size_t cut = 0; cut < data.size(); cut += 3) damaged.push_back(data.substr(0, cut));
    for (const std::string& bad : damaged) {
        EXPECT_THROW(read(params, bad), platform::Exception) << bad.size();
        // The same list is used for every damaged stream, so a load that replaced items before
        // reading all of its data would be noticed here.
        ASSERT_EQ(params.Count(), 4);
        EXPECT_EQ(params.ParamByName("n")->AsInteger(), 7);
    }
}

// Both loaders replace the parameters already there, with one change notice for the whole load,
// and close their update also when the load fails.
TEST(Params, LoadersReplaceTheListWithinOneUpdate) {
    TKORVELParams source;
    source.CreateParam(TFieldType::ftUnknown, "a")->SetAsInteger(5);
    source.CreateParam(TFieldType::ftUnknown, "b")->SetAsString("x");
    TPackedParams packed;
    source.BuildParamDefinitions(packed);
    // The stored form of one integer parameter "c" with the value 9: count, name, type, value,
    // null and bound flags.
    const std::string stored = std::string("\x01\x00\x00\x00\x01\x00\x00\x00" "c", 9) +
                               static_cast<char>(TFieldType::ftInteger) +
                               std::string("\x04\x00\x00\x00\x09\x00\x00\x00\x00\x01", 10);
    // The loads are std::function objects because their lambdas capture the packed and stored
    // data.
    struct Loader {
        const char* name;
        std::function<void(TKORVELParams&)> load;
        std::vector<std::string> names;
    } loaders[] = {
        {"definitions",
         [&](TKORVELParams& p) {
             p.LoadFromParamDefinitions(packed.Count(), packed.Defs(), packed.Data(), packed.Buffer.size());
         },
         {"a", "b"}},
        {"stored data",
         [&](TKORVELParams& p) {
             platform::TMemoryStream s;
             s.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
             s.SetPosition(0);
             p.ReadData(s);
         },
         {"c"}},
    };
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        TKORVELParams params;
        params.CreateParam(TFieldType::ftInteger, "old");
        int notices = 0;
        // Attached after "old" was created, so only the load's own notices are counted.
        params.OnChange = [&](platform::TCollectionItem*) { ++notices; };
        l.load(params);
        ASSERT_EQ(params.Count(), static_cast<int>(l.names.size()));
        for (size_t i = 0; i < l.names.size(); ++i) EXPECT_EQ(params.Items(static_cast<int>(i))->Name(), l.names[i]);
        // Removing "old" and adding the new items are reported together, whether one item arrives
        // or two.
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(params.UpdateCount(), 0);
    }

    TKORVELParams params;
    EXPECT_NE(comptest::ErrorOf([&] {
                  // One byte holds just the first slot's flag, so its integer lies outside the
                  // buffer and the load fails midway.
                  params.LoadFromParamDefinitions(packed.Count(), packed.Defs(), packed.Data(), 1);
              }),
              "");
    // An update left open by the failure would leave this count above zero.
    EXPECT_EQ(params.UpdateCount(), 0);
}

TEST(Params, ScannerCutsScriptsIntoStatements) {
    // The semicolon is dropped, but the blanks and comments after it stay with the statement it
    // ends: "select 1; select :a" gives "select 1 ". A doubled quote in a quoted name stands for
    // one, so the name becomes q"r. A colon without a name still becomes "?" but creates no
    // parameter. Names are checked for the first statement only, which is why the first case
    // expects none despite its ":a".
    const ScanCase cases[] = {
        {"two statements", "select 1; select :a", {"select 1 ", "select ?"}, {}},
        {"block comment keeps only its delimiters", "select /* x ; :p */ 1", {"select /**/ 1"}, {}},
        {"line comment hides a semicolon", "select 1 -- c; :p\nfrom t", {"select 1 -- c; :p\nfrom t"}, {}},
        {"quotes hide semicolons and markers", "select 'a;:b', \"c;:d\" from t where x = 'it''s;'",
         {"select 'a;:b', \"c;:d\" from t where x = 'it''s;'"}, {}},
        {"brackets hide markers", "select [a;:b] from t", {"select [a;:b] from t"}, {}},
        {"bracketed and quoted names", "select * from t where a = :[my p] and b = :\"q\"\"r\" and c=:x1_$",
         {"select * from t where a = ? and b = ? and c=?"}, {"my p", "q\"r", "x1_$"}},
        {"a colon alone", "select : from t", {"select ? from t"}, {}},
        {"two semicolons end the run", "select 1;;select 2", {"select 1", ""}, {}},
        {"trailing blanks and comments belong to the last statement", "select 1; -- end\n/* c */ ",
         {"select 1 -- end\n/**/ "}, {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = c.script;
        // Shared by all calls for one script: each call goes on from where the one before stopped.
        TScanPosition at, start;
        std::vector<std::string> texts;
        TKORVELParams first;
        for (size_t k = 0; k < c.statements.size(); ++k) {
            // Later statements get a list of their own, so their parameters do not mix with the
            // first one's.
            TKORVELParams scratch;
            std::string text;
            (k == 0 ? first : scratch).ParseStatement(script, at, start, true, text);
            texts.push_back(text);
        }
        EXPECT_EQ(texts, c.statements);
        // Once the last statement is read, the position lies beyond the script. A run ended by two
        // semicolons stops with text still ahead, so that case is left out.
        if (c.statements.back() != "") {
            EXPECT_GT(at.Pos, static_cast<int>(script.size()));
        }
        std::vector<std::string> names;
        for (int i = 0; i < first.Count(); ++i) names.push_back(first.Items(i)->Name());
        EXPECT_EQ(names, c.params);
    }
}

TEST(Params, ScannerCountsLinesAndColumnsAcrossCommentsAndLineBreaks) {
    const std::string script = "select 1;\r\n  /* a\nb */ select\n:x";
    TKORVELParams params;
    TScanPosition at, start;
    std::string text;
    params.ParseStatement(script, at, start, true, text);
    EXPECT_EQ(at.Line, 3);
    EXPECT_EQ(at.Column, 6);  // the first real character of the next statement
    params.ParseStatement(script, at, start, true, text);
    // The second statement starts where the first call stopped, with the blanks and the comment
    // already passed, so its text begins at "select".
    EXPECT_EQ(start.Line, 3);
    EXPECT_EQ(start.Column, 6);
    EXPECT_EQ(at.Line, 4);
    // One past the two characters of ":x".
    EXPECT_EQ(at.Column, 3);
    EXPECT_EQ(text, "select\n?");
}

}  // namespace
}  // namespace korvel
