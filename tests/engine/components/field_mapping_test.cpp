// The mapping between engine field and index definitions and the framework's types.
#include <gtest/gtest.h>

#include "engine/components/definitions/field_mapping.h"
#include "engine/lib/support/types.h"
#include "tests/engine/components/component_test_util.h"

using namespace korvel;
using namespace platform;
using korvel::comptest::ErrorOf;

namespace {

// What a size means depends on the type. A string takes 1 to 512 and variable bytes refuse 0,
// while BCD accepts 0 to 32. Integer and memo have no size of their own, so anything but 0 is an
// error.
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

// Builds an engine definition with fixed number, name and decimals. The mapping test relies on two
// of these constants: FieldNo must come out as 3 and the size of a BCD field as 2.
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

// The mapped size has several sources. Plain and fixed strings take the length, 30; a GUID is 38
// whatever the length says; BCD takes the decimals, 2; a wide string doubles its length to 60; the
// other types give 0.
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
        // A wide-character string is a string field as wide as its record slot.
        {fldSTRING, fldstWIDESTRING, TFieldType::ftString, 60},
    };
    for (const Case& c : cases) {
        const TMappedField m = MapFieldDefinition(Def(c.type, c.subType, 30));
        EXPECT_EQ(m.DataType, c.expected) << int(c.type) << "/" << int(c.subType);
        EXPECT_EQ(m.Size, c.size) << int(c.type) << "/" << int(c.subType);
        EXPECT_EQ(m.FieldNo, 3);
        // An engine type with no counterpart, such as 14 here, cannot be turned back into a
        // definition, so the return trip is skipped.
        if (c.expected == TFieldType::ftUnknown) continue;
        // Built before the exceptions below are skipped, so those cases must still convert without
        // an error even though their subtype is lost.
        const TFieldDefinition back = BuildFieldDefinition(m);
        // Other BLOB subtypes and wide strings come back plain.
        if ((c.type == fldBLOB && c.subType == 23) || c.subType == fldstWIDESTRING) continue;
        EXPECT_EQ(back.DataType, c.type) << FieldTypeName(c.expected);
        EXPECT_EQ(back.SubType, c.subType) << FieldTypeName(c.expected);
    }
    TMappedField m;
    // Name and description are one step or more over their limits, and both are cut without an
    // error: 61 characters to 60 and 120 to 100.
    m.Name = std::string(61, 'n');
    m.DataType = TFieldType::ftString;
    m.Size = 10;
    m.Description = std::string(120, 'd');
    const TFieldDefinition d = BuildFieldDefinition(m);
    EXPECT_EQ(d.FieldName.size(), 60u);
    EXPECT_EQ(d.Description.size(), 100u);
    EXPECT_EQ(d.Length, 10);
    // Wide strings and formatted memos share an engine type or subtype with plain ones, so a
    // definition built from them does not tell which framework type it came from.
    m.DataType = TFieldType::ftWideString;
    EXPECT_EQ(BuildFieldDefinition(m).DataType, fldSTRING);
    m.DataType = TFieldType::ftFmtMemo;
    EXPECT_EQ(BuildFieldDefinition(m).SubType, fldstMEMO);
}

}  // namespace

#include "engine/components/definitions/definitions.h"
#include "tests/engine/components/table_test_util.h"

namespace {

// A refused Add must leave the collection as it was. Four failures in a row end with a count of 0.
TEST(FieldDefinitions, AddChecksSizesAndLeavesNoHalfMadeItem) {
    TKORVELFieldDefs defs;
    EXPECT_EQ(ErrorOf([&] { defs.Add("", TFieldType::ftString, 10); }), "Field name missing");
    EXPECT_EQ(ErrorOf([&] { defs.Add("A", TFieldType::ftString, 0); }), "Invalid field size");
    EXPECT_EQ(ErrorOf([&] { defs.Add("A", TFieldType::ftString, 513); }), "Invalid field size");
    EXPECT_EQ(ErrorOf([&] { defs.Add("A", TFieldType::ftInteger, 4); }), "Invalid field size");
    EXPECT_EQ(defs.Count(), 0);
    // The longest size a string accepts, with the fifth argument onward filling the optional
    // properties. The definition is then found as "a", since names ignore case, while an unknown
    // name throws instead of returning null.
    TKORVELFieldDef* a = defs.Add("A", TFieldType::ftString, 512, true, "'x'", "", "", "Nome", TFieldCharCase::fcUpperCase);
    EXPECT_TRUE(a->Required());
    EXPECT_EQ(defs.Find("a"), a);
    EXPECT_EQ(ErrorOf([&] { defs.Find("B"); }), "Field 'B' not found");
    // Changing the type replaces the size with the new type's default, so the 512 given above
    // becomes 38 for a GUID and later 16 for bytes.
    a->SetDataType(TFieldType::ftGuid);
    EXPECT_EQ(a->Size(), 38);
    a->SetSize(0);  // no check for a size of 0
    EXPECT_EQ(a->Size(), 0);
    a->SetDataType(TFieldType::ftBytes);
    EXPECT_EQ(a->Size(), 16);
    EXPECT_EQ(ErrorOf([&] { a->SetSize(600); }), "Invalid field size");
}

// Covers how index options and descending fields keep each other in step, and how an index is
// chosen for a list of fields.
TEST(IndexDefinitions, OptionRulesAndTheIndexForFields) {
    TKORVELIndexDefs defs;
    // The primary index has an empty name, so DisplayName supplies a readable one.
    TKORVELIndexDef* primary = defs.Add("", "T06_NumTitulo", ixPrimary | ixUnique);
    EXPECT_EQ(primary->DisplayName(), "<Primary>");
    TKORVELIndexDef* two = defs.Add("I2", "T06_NumCliente;T06_Vencimento", 0);
    TKORVELIndexDef* longer = defs.Add("I3", "T06_NumClienteX", 0);
    // Index names must be unique without regard to case.
    EXPECT_EQ(ErrorOf([&] { defs.Add("i2", "X", 0); }), "Duplicate index name 'i2'");
    // A leading part of an index's field list is enough, but it has to end at a whole field.
    // T06_NUMCLIENTE therefore picks I2, whose first field it is, and not I3, whose field is
    // longer; T06_NumClient matches neither.
    EXPECT_EQ(defs.GetIndexForFields("T06_NUMCLIENTE", false), two);  // the prefix pass
    EXPECT_EQ(defs.GetIndexForFields("T06_NumClienteX", false), longer);
    EXPECT_EQ(defs.GetIndexForFields("T06_NumClient", false), nullptr);
    EXPECT_EQ(defs.GetIndexForFields("T06_NumTitulo", true), nullptr);  // not case-insensitive
    EXPECT_EQ(ErrorOf([&] { defs.FindIndexForFields("T06_Valor"); }), "No index for fields 'T06_Valor'");
    // The option and the field list imply each other. Naming descending fields switches
    // ixDescending on, and setting ixDescending with no such fields named fills DescFields from
    // the index's own fields.
    two->SetDescFields("T06_Vencimento");
    EXPECT_TRUE(two->Options & ixDescending);
    longer->SetOptions(ixDescending);
    EXPECT_EQ(longer->DescFields, "T06_NumClienteX");
    // Options are passed as 0, yet descending fields given to Add switch the option on as well.
    TKORVELIndexDef* d = defs.Add("I4", "A", 0, "A");
    EXPECT_TRUE(d->Options & ixDescending);
}

class TableDefinitions : public korvel::tabletest::TableTest {};

// Creates a table on the engine side and checks that the component's field and index definitions
// describe it, then turns index definitions back into the engine's form.
TEST_F(TableDefinitions, TheTableReadsItsFieldAndIndexDefinitions) {
    using namespace korvel::tabletest;
    std::vector<TFieldDefinition> fields = ReceivableFields();
    // Positions count from 0: 11 is T06_Historico and 2 is T06_Documento, the names looked up
    // below. The stored character case 2 must come back as fcUpperCase.
    fields[11].Description = "Histórico";
    fields[2].CharCase = 2;
    Create("T06_AREC", fields, {IndexOn("I06_NUMCLIENTE", kTitCliente), IndexOn("I06_VENCIMENTO", kVencimento)},
           IndexOn("", kNumTitulo, true));
    auto t = Table("T06_AREC");
    t->Open();
    TKORVELFieldDefs& defs = t->FieldDefs();
    ASSERT_EQ(defs.Count(), 16);
    EXPECT_EQ(defs.Find("T06_Historico")->Description, "Histórico");
    EXPECT_EQ(defs.Find("T06_Historico")->Size(), 60);
    EXPECT_EQ(defs.Find("T06_Documento")->CharCase, TFieldCharCase::fcUpperCase);
    EXPECT_EQ(defs.Find("T06_NumPlano")->DefaultValue, "1");
    EXPECT_FALSE(defs.Find("T06_NumTitulo")->Required());
    EXPECT_EQ(t->FrameworkFieldDefs().Count(), 16);
    TKORVELIndexDefs& idx = t->IndexDefs();
    // The two named indexes plus the primary one. The primary comes first at position 0, although
    // Create receives it last.
    ASSERT_EQ(idx.Count(), 3);
    EXPECT_EQ(idx.Items(1)->Name, "I06_NUMCLIENTE");
    EXPECT_EQ(idx.Items(2)->Fields, "T06_Vencimento");
    EXPECT_EQ(idx.Items(0)->Options, ixPrimary | ixUnique);
    // Field names are resolved to the table's field numbers, so the key must hold the number of
    // T06_Vencimento.
    const TIndexDefinition back = IndexDefToEngineIndex(*t->Handle(), *idx.Items(2));
    EXPECT_EQ(back.KeyFieldCount, 1);
    EXPECT_EQ(back.KeyFields[0], kVencimento);
    TIndexDef pseudo;
    // RecordID is no column of the table but is accepted as a key field and gets the number
    // 0xFFFF. The space after the semicolon is not part of the name.
    pseudo.Fields = "T06_NumCliente; RecordID";
    const TIndexDefinition two = IndexDefToEngineIndex(*t->Handle(), pseudo);
    EXPECT_EQ(two.KeyFieldCount, 2);
    EXPECT_EQ(two.KeyFields[1], 0xFFFF);
    pseudo.Fields = "Nada";
    EXPECT_EQ(ErrorOf([&] { IndexDefToEngineIndex(*t->Handle(), pseudo); }), "Field 'Nada' not found");
}

// A definition makes a field of its own type, size and flags on the table; a type no field class
// stands for is refused by the definition's name, and nothing joins the table.
TEST_F(TableDefinitions, ADefinitionCreatesItsFieldOnTheTable) {
    // The table is never opened in this test; its fields are made from the definitions alone.
    auto t = Table("T06_AREC");
    TKORVELFieldDefs& defs = t->FieldDefs();
    defs.Add("Codigo", TFieldType::ftString, 12, true);
    defs.Add("Sigla", TFieldType::ftFixedChar, 3);
    defs.Add("Valor", TFieldType::ftBCD, 2);
    // Here the fixed and read-only flags come from the attributes. Sigla is fixed as well, but
    // through its type, ftFixedChar.
    defs.Add("Fixo", TFieldType::ftString, 5)->SetAttributes(faFixed | faReadonly);
    struct Case {
        const char* Def;
        const char* Name;  // asked for, or empty
        const char* Made;
        TFieldType Type;
        int Size;
        bool Required, ReadOnly, Fixed;
    } const cases[] = {
        {"Codigo", "", "Codigo", TFieldType::ftString, 12, true, false, false},
        {"Sigla", "SiglaUF", "SiglaUF", TFieldType::ftFixedChar, 3, false, false, true},
        {"Valor", "", "Valor", TFieldType::ftBCD, 2, false, false, false},
        {"Fixo", "", "Fixo", TFieldType::ftString, 5, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Def);
        // An empty name makes the field take the definition's name; any other replaces it, so
        // Sigla becomes a field called SiglaUF.
        TField* field = defs.Find(c.Def)->CreateField(c.Name);
        EXPECT_EQ(field->FieldName(), c.Made);
        EXPECT_EQ(field->DataType(), c.Type);
        EXPECT_EQ(field->Size(), c.Size);
        EXPECT_EQ(field->Required(), c.Required);
        EXPECT_EQ(field->ReadOnly(), c.ReadOnly);
        EXPECT_EQ(field->FixedChar(), c.Fixed);
        EXPECT_EQ(field->DataSet(), t.get());
    }
    EXPECT_EQ(t->FieldCount(), 4);
    // AddItem makes a blank definition without the checks of Add, which allows types that cannot
    // become a field to be set on it.
    TKORVELFieldDef* odd = defs.AddItem();
    odd->SetName("Estrutura");
    for (TFieldType type : {TFieldType::ftUnknown, TFieldType::ftADT, TFieldType::ftArray, TFieldType::ftDataSet}) {
        odd->SetDataType(type);
        EXPECT_EQ(ErrorOf([&] { odd->CreateField(); }), "Field 'Estrutura' is of an unknown type");
    }
    // A name the table has already: the new field is not kept.
    EXPECT_FALSE(ErrorOf([&] { defs.Find("Codigo")->CreateField(); }).empty());
    // Four unsupported types and one duplicate name have been refused by now, and the table still
    // has just its first four fields.
    EXPECT_EQ(t->FieldCount(), 4);
}

}  // namespace
