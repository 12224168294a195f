#pragma once
// Test doubles for the expression front end: a table of columns behind the verify-field
// callback, custom-function definitions, and an SQL query host that parses a sub-select by
// skipping to its closing parenthesis.
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/verifier.h"

namespace korvel::exprtest {

struct Column {
    const char* Name;
    uint8_t Type;
    uint8_t SubType;
    int32_t Size;
    uint8_t Decimals;
};

// The columns every expression test sees.
inline const std::vector<Column>& Columns() {
    static const std::vector<Column> columns = {
        {"Amount", 6, 0, 4, 0},   {"Small", 5, 0, 2, 0},    {"Qty", 12, 0, 2, 0},     {"Big", 18, 0, 8, 0},
        {"Price", 7, 0, 8, 0},    {"Cash", 7, 21, 8, 0},    {"Total", 8, 0, 34, 2},   {"Name", 1, 0, 31, 0},
        {"Code", 1, 31, 6, 0},    {"Wide", 1, 32, 21, 0},   {"Id", 1, 50, 39, 0},     {"Born", 2, 0, 4, 0},
        {"At", 10, 0, 4, 0},      {"Stamp", 11, 0, 8, 0},   {"Active", 4, 0, 2, 0},   {"Notes", 3, 22, 8, 0},
        {"Photo", 3, 26, 8, 0},   {"Data", 3, 0, 8, 0},     {"Raw", 9, 0, 16, 0},     {"AutoId", 6, 29, 4, 0},
        {"first name", 1, 0, 21, 0}, {"Position", 6, 0, 4, 0}};
    return columns;
}

// Resolves unqualified columns, and columns qualified by "t" (any case).
inline bool VerifyColumn(void* outerQuery, TExpToken* token) {
    // A sub-select node: the query host resolves it to its single column.
    if (token->FieldName.empty() && token->SourceObject && token->SourceObject != outerQuery) {
        token->DataType = 6;
        token->SetDataSize(4);
        return true;
    }
    if (!token->SourceAlias.empty() && !ExprSameText(token->SourceAlias, "t")) return false;
    for (size_t i = 0; i < Columns().size(); ++i) {
        const Column& c = Columns()[i];
        if (!ExprSameText(token->FieldName, c.Name)) continue;
        token->FieldNumber = static_cast<uint16_t>(i + 1);
        token->DataType = c.Type;
        token->SubType = c.SubType;
        token->SetDataSize(c.Size);
        token->DataDecimals = c.Decimals;
        return true;
    }
    return false;
}

// Two custom functions: Discount(FLOAT, INTEGER) FLOAT and Flag() BOOLEAN.
struct FakeEngineServices : IExprEngineServices {
    TFunctionDefinition Discount, Flag;
    FakeEngineServices() {
        Discount.FunctionName = "Discount";
        Discount.ResultType = 7;
        Discount.ParamCount = 2;
        Discount.ParamDefinitions[0][0] = 7;
        Discount.ParamDefinitions[1][0] = 6;
        Flag.FunctionName = "Flag";
        Flag.ResultType = 4;
    }
    const TFunctionDefinition* GetFunctionDefinitionByName(const std::string& name) override {
        if (ExprSameText(name, Discount.FunctionName)) return &Discount;
        if (ExprSameText(name, Flag.FunctionName)) return &Flag;
        return nullptr;
    }
    std::string DataExtension() override { return ".dat"; }
};

// Installs the fake services for the lifetime of the object.
struct ScopedEngineServices {
    FakeEngineServices Services;
    ScopedEngineServices() { InstallExprEngineServices(&Services); }
    ~ScopedEngineServices() { InstallExprEngineServices(nullptr); }
};

struct FakeQueryHost : IExprQueryHost {
    std::vector<TExpToken*> Parameters;
    std::vector<std::unique_ptr<int>> SubQueries;
    std::vector<std::string> ExtraTables;
    void* SeenContextWhileParsing = nullptr;
    int Outer = 0;

    void AddConstantParameter(TExpToken* token) override { Parameters.push_back(token); }
    void* CreateSubSelectQuery(void*) override {
        SubQueries.push_back(std::make_unique<int>(0));
        return SubQueries.back().get();
    }
    // Consumes the statement up to the parenthesis that closes the IN list.
    std::string ParseSubSelect(void*, void*, TExpressionParser& parser) override {
        SeenContextWhileParsing = parser.ObjectContext;
        parser.MarkStatement();
        int depth = 0;
        while (parser.Token() != exptoken::End && !(parser.Token() == ')' && depth == 0)) {
            if (parser.Token() == '(') ++depth;
            if (parser.Token() == ')') --depth;
            parser.NextToken();
        }
        if (parser.Token() == exptoken::End) parser.ExpectedTokenError(')');
        return parser.StatementAsString();
    }
    void* AddExtraSourceTable(void*, const std::string& tableName) override {
        ExtraTables.push_back(tableName);
        return &ExtraTables;
    }
};

// One caller's way of parsing and verifying: a table filter or an SQL clause.
struct Mode {
    TParseOptions Options;
    uint16_t ErrorCode;
    const char* Context;
    bool TransformBooleans;
};
inline const Mode kFilter{FilterParseOptions, KORVEL_INVALIDFILTER, "filter expression", true};
inline const Mode kSql{static_cast<TParseOptions>(ParseOption(pmAllowAggregates) | ParseOption(pmAllowExtPredicates) |
                                                  ParseOption(pmAllowParameters) | ParseOption(pmAllowSubSelects) |
                                                  ParseOption(pmAllowTableQualifier)),
                       KORVEL_SQLPARSE, "SQL statement", false};
// An SQL clause without any of the optional constructs, and one with all of them.
inline const Mode kPlain{0, KORVEL_SQLPARSE, "SQL statement", false};
inline const Mode kAll{static_cast<TParseOptions>(kSql.Options | ParseOption(pmAllowAllFields)), KORVEL_SQLPARSE,
                       "SQL statement", false};

// Parses one expression (tokens after it are left unread, as filters do) and verifies it.
struct Harness {
    FakeQueryHost Host;
    TExpressionParser Parser;
    TExpressionVerifier Verifier;
    explicit Harness(const Mode& mode, bool sqlStatement = true)
        : Parser(nullptr, sqlStatement ? &Host : nullptr) {
        Parser.ErrorCode = Verifier.ErrorCode = mode.ErrorCode;
        Parser.ErrorContext = Verifier.ErrorContext = mode.Context;
        Parser.ObjectContext = &Host.Outer;
        Verifier.SetFieldCallback(&Host.Outer, &VerifyColumn);
        if (sqlStatement) Verifier.SetQueryHost(&Host);
    }
    TExpTree Parse(const std::string& text, TParseOptions options) {
        Parser.SetExpression(text, 1, 1);
        Parser.NextToken();
        return TExpTree(Parser.ParseExpression1(options));
    }
    TExpTree ParseAndVerify(const std::string& text, const Mode& mode) {
        TExpTree tree = Parse(text, mode.Options);
        Verifier.VerifyExpression(tree.get(), mode.TransformBooleans, true);
        return tree;
    }
};

}  // namespace korvel::exprtest
