// The mapping between engine field and index definitions and the framework's types.
#include <gtest/gtest.h>

#include "engine/components/dataset/field_mapping.h"
#include "engine/lib/support/types.h"
#include "tests/engine/components/component_test_util.h"

using namespace korvel;
using namespace platform;
using korvel::comptest::ErrorOf;

namespace {

TEST(FieldMapping, FieldSizesAreCheckedByType) {
    struct Case {
        TFieldType type;
        int size;
        bool ok;
    } cases[] = {
        {TFieldType::ftString, 0, false}, {TFieldType::ftString, 1, true},    {TFieldType::ftString, 512, true},
        {TFieldType::ftString, 513, false}, {TFieldType::ftGuid, 38, true},    {TFieldType::ftVarBytes, 0, false},
        {TFieldType::ftBCD, 0, true},      {TFieldType::ftBCD, 32, true},     {TFieldType::ftBCD, 33, false},
        {TFieldType::ftInteger, 0, true},  {TFieldType::ftInteger, 4, false}, {TFieldType::ftMemo, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { ValidateFieldSize(c.type, c.size); }), c.ok ? "" : "Invalid field size")
            << FieldTypeName(c.type) << " " << c.size;
}

TFieldDefinition Def(uint8_t type, uint8_t subType = 0, uint16_t length = 0) {
    TFieldDefinition d;
    d.FieldNum = 3;
    d.FieldName = "Campo";
    d.DataType = type;
    d.SubType = subType;
    d.Length = length;
    d.Decimals = 2;
    return d;
}

TEST(FieldMapping, EngineDefinitionsMapToFrameworkTypesAndBack) {
    struct Case {
        uint8_t type, subType;
        TFieldType expected;
        int size;
    } cases[] = {
        {fldSTRING, 0, TFieldType::ftString, 30},      {fldSTRING, fldstFIXED, TFieldType::ftFixedChar, 30},
        {fldSTRING, fldstGUID, TFieldType::ftGuid, 38}, {fldBLOB, fldstMEMO, TFieldType::ftMemo, 0},
        {fldBLOB, fldstGRAPHIC, TFieldType::ftGraphic, 0}, {fldBLOB, 23, TFieldType::ftBlob, 0},
        {fldINTEGER, fldstAUTOINC, TFieldType::ftAutoInc, 0}, {fldINTEGER, 0, TFieldType::ftInteger, 0},
        {fldFLOAT, fldstMONEY, TFieldType::ftCurrency, 0}, {fldBCD, 0, TFieldType::ftBCD, 2},
        {fldTIMESTAMP, 0, TFieldType::ftDateTime, 0},   {fldWORD, 0, TFieldType::ftWord, 0},
        {fldLARGEINT, 0, TFieldType::ftLargeint, 0},    {14, 0, TFieldType::ftUnknown, 0},
        // Wide-character strings would overrun an 8-bit field's buffer: left out.
        {fldSTRING, fldstWIDESTRING, TFieldType::ftUnknown, 0},
    };
    for (const Case& c : cases) {
        const TMappedField m = MapFieldDefinition(Def(c.type, c.subType, 30));
        EXPECT_EQ(m.DataType, c.expected) << int(c.type) << "/" << int(c.subType);
        EXPECT_EQ(m.Size, c.size) << int(c.type) << "/" << int(c.subType);
        EXPECT_EQ(m.FieldNo, 3);
        if (c.expected == TFieldType::ftUnknown) continue;
        const TFieldDefinition back = BuildFieldDefinition(m);
        if (c.type == fldBLOB && c.subType == 23) continue;  // other BLOB subtypes come back plain
        EXPECT_EQ(back.DataType, c.type) << FieldTypeName(c.expected);
        EXPECT_EQ(back.SubType, c.subType) << FieldTypeName(c.expected);
    }
    TMappedField m;
    m.Name = std::string(61, 'n');
    m.DataType = TFieldType::ftString;
    m.Size = 10;
    m.Description = std::string(120, 'd');
    const TFieldDefinition d = BuildFieldDefinition(m);
    EXPECT_EQ(d.FieldName.size(), 60u);
    EXPECT_EQ(d.Description.size(), 100u);
    EXPECT_EQ(d.Length, 10);
    m.DataType = TFieldType::ftWideString;
    EXPECT_EQ(BuildFieldDefinition(m).DataType, fldSTRING);
    m.DataType = TFieldType::ftFmtMemo;
    EXPECT_EQ(BuildFieldDefinition(m).SubType, fldstMEMO);
}

}  // namespace
