// libFuzzer target for the expression scanner, parser and verifier. The first input byte chooses
// the parse options and whether booleans are transformed; the rest is the expression text.
// Any engine error or conversion error is an expected outcome; a crash, a leak, a hang or a
// sanitizer report is a finding.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/verifier.h"
#include "platform/runtime/exceptions.h"
#include "tests/engine/lib/expr/test_support.h"  // the SQL query host that skips sub-selects

using namespace korvel;

namespace {

struct Column {
    const char* Name;
    uint8_t Type, SubType;
    int32_t Size;
};
const Column kColumns[] = {{"a", 6, 0, 4},  {"b", 1, 0, 31}, {"c", 2, 0, 4},   {"d", 4, 0, 2},
                           {"e", 3, 22, 8}, {"f", 7, 21, 8}, {"g", 8, 0, 34},  {"h", 11, 0, 8},
                           {"i", 10, 0, 4}, {"j", 9, 0, 16}, {"k", 1, 32, 21}, {"l", 18, 0, 8}};

bool VerifyColumn(void*, TExpToken* token) {
    if (token->FieldName.empty()) {  // a sub-select
        token->DataType = 6;
        token->SetDataSize(4);
        return true;
    }
    for (size_t i = 0; i < sizeof kColumns / sizeof kColumns[0]; ++i) {
        if (!ExprSameText(token->FieldName, kColumns[i].Name)) continue;
        token->FieldNumber = static_cast<uint16_t>(i + 1);
        token->DataType = kColumns[i].Type;
        token->SubType = kColumns[i].SubType;
        token->SetDataSize(kColumns[i].Size);
        return true;
    }
    return false;
}

struct Services : IExprEngineServices {
    TFunctionDefinition F;
    Services() {
        F.FunctionName = "fn";
        F.ResultType = 4;
        F.ParamCount = 2;
        F.ParamDefinitions[0][0] = 1;
        F.ParamDefinitions[1][0] = 6;
    }
    const TFunctionDefinition* GetFunctionDefinitionByName(const std::string& name) override {
        return ExprSameText(name, F.FunctionName) ? &F : nullptr;
    }
    std::string DataExtension() override { return ".dat"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Services services;
    InstallExprEngineServices(&services);
    if (size == 0) return 0;
    const TParseOptions options = static_cast<TParseOptions>(data[0] & 0x3F);
    const bool transform = (data[0] & 0x40) != 0;
    const bool unknown = (data[0] & 0x80) == 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    // The scanner alone over the whole text.
    {
        TExpressionParser scanner;
        scanner.SetExpression(text, 1, 1);
        try {
            while (scanner.NextToken() != exptoken::End) {
                scanner.TokenAsString();
                scanner.TokenLiteralString();
            }
        } catch (const EEngineError&) {
        }
    }

    exprtest::FakeQueryHost host;
    int outer = 0;
    TExpressionParser parser(nullptr, &host);
    parser.ErrorCode = KORVEL_SQLPARSE;
    parser.ErrorContext = "SQL statement";
    parser.ObjectContext = &outer;
    TExpressionVerifier verifier;
    verifier.ErrorCode = KORVEL_SQLPARSE;
    verifier.SetFieldCallback(&outer, &VerifyColumn);
    verifier.SetQueryHost(&host);
    try {
        parser.SetExpression(text, 1, 1);
        parser.NextToken();
        TExpTree tree(parser.ParseExpression1(options));
        if (parser.ObjectContext != &outer) __builtin_trap();
        ExpressionToText(tree.get());
        verifier.VerifyExpression(tree.get(), transform, unknown);
        // A verified tree verifies again to the same tree, and copies compare equal.
        TExpTree copy(CopyExpression(tree.get()));
        verifier.VerifyExpression(copy.get(), transform, unknown);
        if (!CompareExpressions(tree.get(), copy.get())) __builtin_trap();
        if (ExpressionToText(tree.get()) != ExpressionToText(copy.get())) __builtin_trap();
        // The root's pack record reads back.
        std::vector<uint8_t> bytes;
        const int32_t end = tree->CopyToBuffer(bytes, 0);
        bytes.resize(bytes.size() + static_cast<size_t>(tree->ArgumentCount()) * 111);
        TExpToken back;
        if (back.CopyFromBuffer(bytes.data(), bytes.size(), 0) != end) __builtin_trap();
    } catch (const EEngineError&) {
    } catch (const platform::Exception&) {
    }
    return 0;
}
