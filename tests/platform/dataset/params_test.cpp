/*
 * Checks how a parameter gets its data type and how parameters are found and copied by name. A
 * parameter of unknown type takes one from the kind of the variant assigned to it, while a type
 * already set survives the assignment. Lookups by name and copying between lists both ignore case.
 */
#include <gtest/gtest.h>

#include "platform/dataset/params/params.h"

using namespace platform;

namespace {

TEST(Params, ValuesTakeTheirTypeFromTheVariantKind) {
    struct Case {
        TVariant value;
        TFieldType type;
    } cases[] = {
        {TVariant(int16_t{1}), TFieldType::ftSmallint}, {TVariant(uint8_t{1}), TFieldType::ftSmallint},
        {TVariant(uint16_t{1}), TFieldType::ftUnknown},  // a word is not a smallint
        {TVariant(int32_t{1}), TFieldType::ftInteger},  {TVariant(uint32_t{1}), TFieldType::ftUnknown},
        {TVariant(int64_t{1}), TFieldType::ftLargeint}, {TVariant(uint64_t{1}), TFieldType::ftUnknown},
        {TVariant(int8_t{1}), TFieldType::ftUnknown},   {TVariant(1.5), TFieldType::ftFloat},
        {TVariant(1.5f), TFieldType::ftFloat},          {TVariant::FromCurrency(1), TFieldType::ftCurrency},
        {TVariant::FromDate(1), TFieldType::ftDateTime}, {TVariant(true), TFieldType::ftBoolean},
        {TVariant("x"), TFieldType::ftString},           {TVariant::FromAnsiString("x"), TFieldType::ftBlob},
    };
    for (const Case& c : cases) {
        // A new list for each case keeps a type set by one value from carrying over to the next.
        TParams params;
        TParam* p = params.CreateParam(TFieldType::ftUnknown, "P", TParamType::ptInput);
        p->SetValue(c.value);
        EXPECT_EQ(p->DataType(), c.type) << VarTypeName(c.value.Type());
        // Assigning binds the parameter even where the kind maps to no field type and the type
        // stays ftUnknown.
        EXPECT_TRUE(p->Bound());
    }
    // A type already set stays.
    TParams params;
    TParam* p = params.CreateParam(TFieldType::ftString, "Nome", TParamType::ptInput);
    p->SetValue(TVariant(int32_t{5}));
    EXPECT_EQ(p->DataType(), TFieldType::ftString);
    // The lookup returns the very object that CreateParam handed out, not a copy.
    EXPECT_EQ(params.ParamByName("NOME"), p);
    try {
        params.ParamByName("Outro");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Parameter 'Outro' not found");
    }
    TParams copy;
    copy.CreateParam(TFieldType::ftUnknown, "nome", TParamType::ptInput);
    // Values are matched by name, "nome" to "Nome". The type travels with the value: an integer 5
    // assigned to an untyped parameter would have given ftInteger, but the copy ends up as
    // ftString like its source.
    copy.AssignValues(params);
    EXPECT_EQ(copy.Items(0)->AsInteger(), 5);
    EXPECT_EQ(copy.Items(0)->DataType(), TFieldType::ftString);
}

}  // namespace
