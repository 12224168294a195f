/*
 * Declares custom functions on the instance and follows them into the engine. Declarations collect
 * in the function list while the engine is inactive; activation checks them and hands them over as
 * engine types and subtypes. From then on the engine finds them by name, and changes to them are
 * refused.
 */
#include <gtest/gtest.h>

#include "engine/core/engine/engine.h"
#include "engine/lib/support/types.h"
#include "tests/engine/components/component_test_util.h"

using namespace korvel;
using namespace korvel::comptest;
using platform::TFieldType;

namespace {

using CustomFunctions = ComponentTest;

TEST_F(CustomFunctions, DeclarationsReachTheEngineAtActivation) {
    TKORVELFunctions& functions = Instance().Functions();
    TKORVELFunction* memo = functions.CreateFunction(TFieldType::ftMemo, "Describe");
    memo->Params().CreateFunctionParam(TFieldType::ftInteger);
    memo->Params().CreateFunctionParam(TFieldType::ftCurrency);
    functions.CreateFunction(TFieldType::ftAutoInc, "Counter");
    functions.CreateFunction(TFieldType::ftString, "describe");  // the same name: resolves to the first
    // The third entry was declared as a string function, yet it reports the type and spelling of
    // the first one with its name.
    EXPECT_EQ(functions.Items(2)->ResultType(), TFieldType::ftMemo);
    EXPECT_EQ(functions.Items(2)->Name(), "Describe");
    EXPECT_EQ(ErrorOf([&] { functions.FunctionByName("Nope"); }), "Function 'Nope' not found");

    Instance().SetActive(true);
    TDataEngine& engine = *Instance().Handle();
    const TFunctionDefinition* d = engine.GetFunctionDefinitionByName("DESCRIBE");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ResultType, fldBLOB);
    EXPECT_EQ(d->ResultSubType, fldstMEMO);
    ASSERT_EQ(d->ParamCount, 2);
    // Each parameter row holds a type and then a subtype. The row after the last parameter starts
    // with 0.
    EXPECT_EQ(d->ParamDefinitions[0][0], fldINTEGER);
    EXPECT_EQ(d->ParamDefinitions[1][0], fldFLOAT);
    EXPECT_EQ(d->ParamDefinitions[1][1], fldstMONEY);
    EXPECT_EQ(d->ParamDefinitions[2][0], 0);
    const TFunctionDefinition* c = engine.GetFunctionDefinitionByName("counter");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ResultType, fldINTEGER);
    EXPECT_EQ(c->ResultSubType, fldstAUTOINC);
    EXPECT_EQ(ErrorOf([&] { memo->SetResultType(TFieldType::ftString); }),
              "Cannot perform this operation when the engine is active");
    EXPECT_EQ(ErrorOf([&] { memo->Params().Items(0)->SetDataType(TFieldType::ftString); }),
              "Cannot perform this operation when the engine is active");
    memo->SetResultType(TFieldType::ftMemo);  // the same value is harmless
}

TEST_F(CustomFunctions, DeclarationsWithoutTypesFailTheActivation) {
    TKORVELFunctions& functions = Instance().Functions();
    TKORVELFunction* f = functions.CreateFunction(TFieldType::ftInteger, "Broken");
    f->Params().CreateFunctionParam(TFieldType::ftUnknown);
    EXPECT_EQ(ErrorOf([&] { Instance().SetActive(true); }),
              "Function parameter data type missing for function 'Broken'");
    // A failed activation leaves the engine inactive, so the list can still be changed and
    // activation tried again.
    EXPECT_FALSE(Instance().Active());
    // The faulty declaration has to go first, or the next activation would stop at it again.
    functions.Clear();
    functions.CreateFunction(TFieldType::ftUnknown, "NoResult");
    EXPECT_EQ(ErrorOf([&] { Instance().SetActive(true); }), "No function result type for function 'NoResult'");
    functions.Clear();
    Instance().SetActive(true);
    EXPECT_TRUE(Instance().Active());
}

}  // namespace
