// Custom functions called from SQL: the handler sees the upper-case name and the call's values as
// parameters, and its result reaches the statement by its kind and the function's declared type.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/params/params.h"
#include "engine/components/query/query.h"
#include "engine/core/engine/engine.h"
#include "platform/runtime/calendar.h"
#include "engine/lib/support/types.h"
#include "tests/engine/components/table_test_util.h"

namespace korvel {
namespace {

using platform::TFieldType;
using platform::TVariant;
using tabletest::TableTest;

class CustomFunctionCalls : public TableTest {
protected:
    void SetUp() override {
        // Declarations change only while the engine is inactive: before the database opens.
        TKORVELFunctions& functions = Instance().Functions();
        TKORVELFunction* memo = functions.CreateFunction(TFieldType::ftMemo, "Describe");
        memo->Params().CreateFunctionParam(TFieldType::ftInteger);
        memo->Params().CreateFunctionParam(TFieldType::ftString);
        functions.CreateFunction(TFieldType::ftString, "AsText");
        functions.CreateFunction(TFieldType::ftString, "Echo")->Params().CreateFunctionParam(TFieldType::ftMemo);
        functions.CreateFunction(TFieldType::ftInteger, "AsInt");
        functions.CreateFunction(TFieldType::ftFloat, "AsFloat");
        functions.CreateFunction(TFieldType::ftBoolean, "AsBool");
        functions.CreateFunction(TFieldType::ftLargeint, "AsLarge");
        functions.CreateFunction(TFieldType::ftDateTime, "AsStamp");
        functions.CreateFunction(TFieldType::ftDate, "AsDay");
        TableTest::SetUp();
        MakeClients(2);
        Instance().SetOnCustomFunction([this](TKORVELEngineInstance& sender, const std::string& name,
                                              TKORVELParams& params, TVariant& result) {
            EXPECT_EQ(&sender, &Instance());
            EXPECT_TRUE(result.IsNull());
            calls.push_back(name);
            for (int i = 0; i < params.Count(); ++i)
                seen.push_back(params.Items(i)->IsNull() ? "<null>" : params.Items(i)->AsString());
            if (raise) throw std::runtime_error("handler failed");
            if (!answer.IsEmpty()) result = answer;
        });
    }
    void TearDown() override {
        Instance().SetOnCustomFunction(nullptr);
        TableTest::TearDown();
    }
    // The value of `expression` on client 1: its text, or "<null>".
    std::string Eval(const std::string& expression) {
        auto q = std::make_unique<TKORVELQuery>();
        q->SetDatabaseName("Dados");
        q->SetSQL("Select " + expression + " As R From T04_CLIE Where T04_NumCliente = 1");
        q->Open();
        EXPECT_FALSE(q->Eof());
        platform::TField* f = q->FieldByName("R");
        const std::string value = f->IsNull() ? "<null>" : f->AsString();
        kind = f->DataType();
        return value;
    }

    TVariant answer;  // Empty: the handler leaves Result untouched
    bool raise = false;
    std::vector<std::string> calls, seen;
    TFieldType kind = TFieldType::ftUnknown;
};

TEST_F(CustomFunctionCalls, AMemoFunctionGetsItsArgumentsAndReturnsItsTextWhole) {
    answer = TVariant("cliente um");
    EXPECT_EQ(Eval("Describe(T04_NumCliente + 6, T04_CIDADE)"), "cliente um");
    EXPECT_EQ(kind, TFieldType::ftMemo);
    EXPECT_EQ(calls, (std::vector<std::string>{"DESCRIBE"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "7");
    EXPECT_FALSE(seen[1].empty());

    // A long text is kept whole; a memo function accepts only texts.
    answer = TVariant::FromAnsiString(std::string(600, 'x'));
    EXPECT_EQ(Eval("Describe(1, 'a')"), std::string(600, 'x'));
    answer = TVariant(int32_t{7});
    EXPECT_EQ(Eval("Describe(1, 'a')"), "<null>");
    // A memo argument reaches the handler as its text.
    answer = TVariant("ok");
    seen.clear();
    EXPECT_EQ(Eval("Echo(Describe(2, 'b'))"), "ok");
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "b", "ok"}));
}

TEST_F(CustomFunctionCalls, ResultsFollowTheirKindAndTheDeclaredType) {
    struct TCase {
        const char* call;
        TVariant result;
        const char* expected;
    };
    const TCase cases[] = {
        {"AsText()", TVariant(int32_t{7}), "7"},
        {"AsText()", TVariant(true), "True"},
        {"AsInt()", TVariant("abc"), "<null>"},  // the conversion fails
        {"AsInt()", TVariant(int16_t{-12}), "-12"},
        {"AsInt()", TVariant(uint8_t{200}), "200"},
        {"AsInt()", TVariant(uint16_t{5}), "<null>"},  // a kind outside the table
        {"AsInt()", TVariant(int8_t{5}), "<null>"},
        {"AsInt()", TVariant(uint64_t{5}), "<null>"},
        {"AsFloat()", TVariant(2.5), "2.5"},
        {"AsFloat()", TVariant(int32_t{3}), "3"},
        {"AsFloat()", TVariant::FromCurrency(Currency{12500}), "1.25"},
        {"AsBool()", TVariant(true), "True"},
        {"AsBool()", TVariant(false), "False"},
        {"AsLarge()", TVariant(int64_t{1} << 40), "1099511627776"},
        {"AsLarge()", TVariant(int32_t{-9}), "-9"},
        {"AsText()", TVariant(), "<null>"},  // Result untouched
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " -> " + platform::VarTypeName(c.result.Type()));
        answer = c.result;
        EXPECT_EQ(Eval(c.call), c.expected);
    }
    // A date result is the engine's timestamp, then converted to the declared type.
    const TDateTime moment = platform::EncodeDate(2026, 3, 14) + 0.75;
    for (const char* call : {"AsStamp()", "AsDay()"}) {
        SCOPED_TRACE(call);
        answer = TVariant::FromDate(moment);
        auto q = std::make_unique<TKORVELQuery>();
        q->SetDatabaseName("Dados");
        q->SetSQL(std::string("Select ") + call + " As R From T04_CLIE Where T04_NumCliente = 1");
        q->Open();
        const TDateTime got = q->FieldByName("R")->AsDateTime();
        EXPECT_DOUBLE_EQ(got, std::string(call) == "AsDay()" ? platform::EncodeDate(2026, 3, 14) : moment);
    }
}

// The engine copies exactly the size it is given: the whole text with its zero byte on the long
// path, and the whole converted value after a conversion.
TEST_F(CustomFunctionCalls, TheEngineReceivesTheWholeValue) {
    TDataEngine& engine = *Instance().Handle();
    int32_t size = -1;
    std::unique_ptr<uint8_t[]> buffer;
    answer = TVariant(std::string(600, 'y'));
    engine.CustomFunction("ASTEXT", 0, nullptr, nullptr, fldSTRING, 0, size, buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 601);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get())), std::string(600, 'y'));

    answer = TVariant(int32_t{3});
    engine.CustomFunction("ASFLOAT", 0, nullptr, nullptr, fldFLOAT, 0, size, buffer);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(size, 8);
    double d = 0;
    std::memcpy(&d, buffer.get(), sizeof d);
    EXPECT_EQ(d, 3.0);

    // A binary BLOB gets the bytes without a zero byte; a memo with it.
    answer = TVariant::FromAnsiString("abc");
    engine.CustomFunction("X", 0, nullptr, nullptr, fldBLOB, 0, size, buffer);
    EXPECT_EQ(size, 3);
    engine.CustomFunction("X", 0, nullptr, nullptr, fldBLOB, fldstMEMO, size, buffer);
    EXPECT_EQ(size, 4);
    answer = TVariant(false);
    engine.CustomFunction("X", 0, nullptr, nullptr, fldBLOB, fldstMEMO, size, buffer);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(CustomFunctionCalls, AFailingOrMissingHandlerGivesNull) {
    raise = true;
    EXPECT_EQ(Eval("AsInt()"), "<null>");
    EXPECT_EQ(calls.size(), 1u);
    raise = false;
    Instance().SetOnCustomFunction(nullptr);  // no hook: the engine's own NULL
    EXPECT_EQ(Eval("AsInt()"), "<null>");
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
}  // namespace korvel
