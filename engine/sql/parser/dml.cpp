// INSERT, UPDATE and DELETE: target and source tables, target columns and values, WHERE and the
// commit options.
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/verifier.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {
// Parses the three statements that change rows, filling SourceTables, UpdateFields and
// UpdateValues of the query. INSERT and UPDATE add their target table themselves, while DELETE
// leaves its tables to the shared FROM list parser. Columns and values go through the same two
// helpers, which keep both the parsed tokens and the source text. The trailing clauses are read in
// a fixed order, and ParseStatementEnd refuses whatever is left, including a clause out of its
// place.
constexpr TParseOptions kInsertValueOptions =
    static_cast<TParseOptions>(ParseOption(pmAllowExtPredicates) | ParseOption(pmAllowParameters));
// Unlike INSERT values, these may name a table, as in SET Price = p.Price with p coming from the
// FROM list.
constexpr TParseOptions kUpdateValueOptions = static_cast<TParseOptions>(
    ParseOption(pmAllowExtPredicates) | ParseOption(pmAllowParameters) | ParseOption(pmAllowTableQualifier));
}  // namespace

// Parses a target column, which may carry a table qualifier. The check comes before the name parts
// are copied, so only a column token supplies AliasName and FieldName.
void TDataQuery::ParseUpdateColumn(TUpdateField& field) {
    TExpressionParser& p = Parser();
    p.MarkExpression();
    field.ExpressionTokens.reset(p.ParseExpression8(ParseOption(pmAllowTableQualifier)));
    RequireColumnName(field.ExpressionTokens.get());
    field.ExpressionLiteral = p.ExpressionAsString();
    field.AliasName = field.ExpressionTokens->SourceAlias;
    field.FieldName = field.ExpressionTokens->FieldName;
}

void TDataQuery::ParseUpdateValue(TUpdateValue& value, uint8_t options) {
    TExpressionParser& p = Parser();
    // The mark must come before the parse: ExpressionLiteral is the text read from here on.
    p.MarkExpression();
    value.ExpressionTokens.reset(p.ParseExpression1(options));
    value.ExpressionLiteral = p.ExpressionAsString();
}

// Accepts COMMIT INTERVAL 100, COMMIT FLUSH and COMMIT INTERVAL 100 FLUSH. COMMIT alone is an
// error, and INTERVAL after FLUSH stays unread. CommitIntervalSet records that a number was given,
// whatever its value.
void TDataQuery::ParseCommitClause() {
    if (!SkipKeyword("COMMIT")) return;
    if (SkipKeyword("INTERVAL")) {
        CommitInterval = ParseIntegerLiteral();
        CommitIntervalSet = true;
        if (SkipKeyword("FLUSH")) CommitFlush = true;
    } else if (SkipKeyword("FLUSH")) {
        CommitFlush = true;
    } else {
        Parser().ExpectedExpressionError("INTERVAL and/or FLUSH");
    }
}

// Both options may be given, but only in this order.
void TDataQuery::ParseJoinOptimizeOptions() {
    if (SkipKeyword("NOJOINOPTIMIZE")) NoJoinOptimizations = true;
    if (SkipKeyword("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
}

void TDataQuery::ParseInsert() {
    TExpressionParser& p = Parser();
    WantLiveResult = true;
    RequireKeyword("INTO", "INTO");
    int16_t nextOutputOrder = 1;
    TSourceTable* target = NewSourceTable(nextOutputOrder, true);
    std::string name;
    ParseTableName(name);
    target->SetTableName(name);
    std::string alias;
    // Without these stop words, INSERT INTO t SELECT would take SELECT as the correlation name.
    if (ParseCorrelationName(alias, {"EXCLUSIVE", "VALUES", "SELECT"})) target->SetAliasName(alias);
    if (SkipKeyword("EXCLUSIVE")) target->Exclusive = true;

    // Stands in for a missing column list with one "*" field, built by hand in the shape
    // ParseUpdateColumn would leave.
    auto allColumns = [&] {
        auto field = std::make_unique<TUpdateField>(this);
        field->FieldName = "*";
        field->ExpressionLiteral = "*";
        field->ExpressionTokens.reset(new TExpToken());
        field->ExpressionTokens->TokenType = etFIELD;
        field->ExpressionTokens->FieldName = "*";
        field->ExpressionTokens->TokenLiteral = "*";
        field->ExpressionTokens->SourceObject = this;
        UpdateFields.push_back(std::move(field));
    };
    bool parenthesisedSelect = false;
    if (p.SkipToken('(')) {
        // A bracket after the target opens either a column list or a sub-select; the first word
        // decides. With a sub-select there is no column list, so "*" is added here too.
        if (Keyword("SELECT")) {
            allColumns();
            parenthesisedSelect = true;
        } else {
            do {
                UpdateFields.push_back(std::make_unique<TUpdateField>(this));
                ParseUpdateColumn(*UpdateFields.back());
            } while (p.SkipToken(','));
            RequireToken(')');
        }
    } else {
        allColumns();
    }

    if (parenthesisedSelect || Keyword("SELECT")) {
        auto sub = std::make_unique<TDataQuery>(FQueryStatement);
        sub->WantLiveResult = true;
        sub->SubSelectType = stInsertSelect;
        // The opening bracket is already consumed, so ParseQuery would not see it and set this
        // flag itself.
        sub->UsingParentheses = parenthesisedSelect;
        // Taken before the move, which leaves sub empty; the query is added to its parent first
        // and parsed afterwards.
        TDataQuery* raw = sub.get();
        AddSubQuery(std::move(sub));
        ParseSubQuery(raw);
    } else if (SkipKeyword("VALUES")) {
        RequireToken('(');
        do {
            UpdateValues.push_back(std::make_unique<TUpdateValue>(this));
            ParseUpdateValue(*UpdateValues.back(), kInsertValueOptions);
        } while (p.SkipToken(','));
        RequireToken(')');
    } else {
        p.ExpectedExpressionError("VALUES or SELECT");
    }
    ParseCommitClause();
    ParseStatementEnd();
}

void TDataQuery::ParseUpdate() {
    TExpressionParser& p = Parser();
    WantLiveResult = true;
    // Tested before NewSourceTable, so a missing name adds no table.
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table name");
    int16_t nextOutputOrder = 1;
    TSourceTable* target = NewSourceTable(nextOutputOrder, true);
    std::string name;
    ParseTableName(name);
    target->SetTableName(name);
    std::string alias;
    if (ParseCorrelationName(alias, {"EXCLUSIVE", "SET"})) target->SetAliasName(alias);
    if (SkipKeyword("EXCLUSIVE")) target->Exclusive = true;
    RequireKeyword("SET", "SET");
    // Each round adds one field and one value, so both lists keep the same length and the same
    // index pairs a column with its new value.
    do {
        UpdateFields.push_back(std::make_unique<TUpdateField>(this));
        ParseUpdateColumn(*UpdateFields.back());
        // The column parse has to stop before the equals sign, which separates column and value
        // here and is not a comparison.
        if (!p.CheckToken('=')) p.ExpectedExpressionError("=");
        p.NextToken();
        UpdateValues.push_back(std::make_unique<TUpdateValue>(this));
        ParseUpdateValue(*UpdateValues.back(), kUpdateValueOptions);
    } while (p.SkipToken(','));
    // FROM is optional and its tables come after the target, which is already first in
    // SourceTables.
    if (SkipKeyword("FROM")) ParseFromList(TFromListKind::UpdateFrom);
    ParseWhereClause();
    ParseCommitClause();
    ParseJoinOptimizeOptions();
    ParseStatementEnd();
}

// Adds no target itself: FROM is required, and the list kind tells ParseFromList that it is
// reading for a DELETE.
void TDataQuery::ParseDelete() {
    WantLiveResult = true;
    RequireKeyword("FROM", "FROM");
    ParseFromList(TFromListKind::Delete);
    ParseWhereClause();
    ParseCommitClause();
    ParseJoinOptimizeOptions();
    ParseStatementEnd();
}

}  // namespace korvel
