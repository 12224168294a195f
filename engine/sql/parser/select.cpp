// SELECT: select list, INTO, FROM with parentheses, correlation names and joins, WHERE, GROUP BY,
// HAVING, ORDER BY, the set operations and the options.
#include <charconv>
#include <cstring>
#include <limits>

#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/verifier.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/sql/query/query.h"
#include "engine/lib/support/keys.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {

// Each modifier is turned into its bit by ParseOption and or-ed into the mask; an empty list gives
// 0. The cast brings the result of the | back to the option type. Being constexpr, it can build
// the masks below from constant lists.
constexpr TParseOptions Options(std::initializer_list<TParseModifiers> modifiers) {
    TParseOptions options = 0;
    for (TParseModifiers m : modifiers) options = static_cast<TParseOptions>(options | ParseOption(m));
    return options;
}

// The only mask with pmAllowAllFields, which belongs to the select list. Parameters and
// sub-selects are left out of it.
const TParseOptions kSelectItemOptions =
    Options({pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates, pmAllowTableQualifier});
// An ON condition may hold parameters, but neither aggregates nor sub-selects.
const TParseOptions kJoinOptions = Options({pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
// The only one of these masks with pmAllowSubSelects, so among the clauses read here only a WHERE
// may hold a sub-select.
const TParseOptions kWhereOptions =
    Options({pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier});
// HAVING is the one condition with aggregates allowed; unlike WHERE and ON it takes no parameters.
const TParseOptions kHavingOptions = Options({pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier});
// The narrowest mask, used for the names of selected columns and for GROUP BY and ORDER BY items.
const TParseOptions kPrimaryOptions = Options({pmAllowTableQualifier});

// Relies on the operators from eoSUM to eoSTDDEV being consecutive; eoLIST lies outside that range
// and is tested by itself. SetAggregateKind takes whatever it has no case for as LIST, so a new
// operator inside the range needs a case there too. A null token gives false.
bool IsAggregateFunction(const TExpToken* token) {
    return token && token->TokenType == etFUNC &&
           ((token->TokenOperator >= eoSUM && token->TokenOperator <= eoSTDDEV) || token->TokenOperator == eoLIST);
}

// The value of an integer constant as a column position; 0 (refused later) when it has none.
uint16_t ColumnPosition(const TExpToken* token) {
    // Stays 0 for a constant of any other type, which the range test at the end turns into the
    // refused position.
    int64_t value = 0;
    if (token->DataType == exprtype::Integer) {
        int32_t v;
        // The value is held as raw bytes, so it is copied out and not read through a cast pointer.
        std::memcpy(&v, token->Value(), 4);
        value = v;
    } else if (token->DataType == exprtype::LargeInt) {
        std::memcpy(&value, token->Value(), 8);
    }
    // The range is tested before narrowing: 65537 cut to 16 bits would become column 1, whereas
    // here it gives 0, as do 0 and negative numbers.
    return value >= 1 && value <= std::numeric_limits<uint16_t>::max() ? static_cast<uint16_t>(value) : 0;
}

}  // namespace

// The clauses are read in one fixed order, each by a method that does nothing when its keyword is
// absent. A set-operation part (MergeType set) stops after its options and leaves ORDER BY and
// further set operations to the first query, which collects all the parts. Only a query that is
// neither a part nor nested in another statement checks for the statement's end.
void TDataQuery::ParseSelect() {
    TExpressionParser& p = Parser();
    // The two @ signs arrive as separate tokens. This form has no select list and no FROM, so
    // ResultFields and SourceTables stay empty and IdentityOnly is what tells it apart.
    if (p.CheckToken('@')) {
        p.NextToken();
        if (!p.CheckToken('@')) p.ExpectedExpressionError("@");
        p.NextToken();
        RequireKeyword("IDENTITY", "IDENTITY");
        IdentityOnly = true;
        ParseStatementEnd();
        return;
    }
    // ALL is what a SELECT does anyway, so the word is read and nothing is recorded.
    SkipKeyword("ALL");
    if (SkipKeyword("DISTINCT")) DistinctResult = true;
    // The item joins the list before it is parsed, so the query already owns it if parsing throws.
    do {
        ResultFields.push_back(std::make_unique<TResultField>(this));
        ParseSelectItem(*ResultFields.back());
    } while (p.SkipToken(','));
    // Set for a lone bare * only. COUNT(*) also has the field name "*" but carries a calculation,
    // and T.* carries an alias, so both are kept out.
    if (ResultFields.size() == 1) {
        const TResultField& only = *ResultFields.front();
        SelectAllColumns = !only.IsExpression && only.CalculationType == rcNone && only.FieldName() == "*" &&
                           only.AliasName.empty();
    }
    ParseIntoClause();
    RequireKeyword("FROM", "FROM");
    // The parts of the SELECT of an INSERT leave COMMIT to the INSERT as well.
    const bool insertSelect = SubSelectType == stInsertSelect ||
                              (MergeType != mtNone && ParentQuery && ParentQuery->SubSelectType == stInsertSelect);
    ParseFromList(insertSelect ? TFromListKind::InsertSelect : TFromListKind::Select);
    ParseWhereClause();
    ParseGroupByClause();
    ParseHavingClause();
    const bool part = MergeType != mtNone;
    // A part leaves ORDER BY unread; the first query reads it in ParseSetOperations, since it
    // sorts the combined rows.
    if (!part) ParseOrderByClause();
    ParseSelectOptions();
    if (UsingParentheses) RequireToken(')');
    if (!part) {
        // A written ORDER BY closes the query, so a UNION after it is not taken here. The order
        // that a sub-select gets automatically does not count as written, and set operations may
        // still follow it.
        if (!OrderedResult || AutoOrderedResult) ParseSetOperations();
        if (SubSelectType == stNone) ParseStatementEnd();
    }
}

// Sorts the item into one of four forms by the root of its tree: a plain column (PRICE), an
// expression without aggregates (PRICE * 2), a single aggregate (SUM(PRICE)), or an expression
// over aggregates (SUM(PRICE) / COUNT(*)). The last form needs hidden columns to hold its
// aggregates.
void TDataQuery::ParseSelectItem(TResultField& item) {
    TExpressionParser& p = Parser();
    // Marks where the item starts, for the ExpressionAsString call below.
    p.MarkExpression();
    TExpTree tree(p.ParseExpression1(kSelectItemOptions));
    TExpTree name;
    // AS is optional. Without it a symbol after the expression is still taken as the column's
    // name, except INTO and FROM, which start the next clause: in SELECT A FROM T the word FROM
    // ends the item.
    if (SkipKeyword("AS")) name.reset(p.ParseExpression8(kPrimaryOptions));
    else if (p.TokenIsSymbol() && !KeywordIn({"INTO", "FROM"})) name.reset(p.ParseExpression8(kPrimaryOptions));
    if (name) {
        RequireColumnName(name.get());
        // Must come before SetFieldName, which fills ResultName only while it is empty; in this
        // order a written name wins over the column's own.
        item.ResultName = name->FieldName;
        item.AutoResultName = false;
    }
    item.ExpressionLiteral = p.ExpressionAsString();
    // Taken before the tree is moved. The move changes the owner and not the token's address, so
    // root stays valid as long as the item keeps its tree.
    TExpToken* root = tree.get();
    item.ExpressionTokens = std::move(tree);
    item.ResultExpressionTokens = std::move(name);
    if (root->TokenType == etFIELD) {
        item.IsExpression = false;
        item.AliasName = root->SourceAlias;
        item.SetFieldName(root->FieldName);
    } else if (!ContainsAggregateFunctions(root)) {
        item.IsExpression = true;
        HasExpressions = true;
    } else if (IsAggregateFunction(root)) {
        SetAggregateKind(item, root);
    } else {
        // Runs over the tree the item already owns, because it links the aggregate tokens inside
        // it to their hidden columns.
        AddHiddenAggregates(root);
        item.IsExpression = true;
        item.IsAggregateExpression = true;
        HasExpressions = true;
        HasAggregateCalcs = true;
    }
}

// Fills in an item whose value is one aggregate, either a selected column or a hidden one from
// AddHiddenAggregates. Both callers have tested the function with IsAggregateFunction first. It
// sets the calculation, the query's flags for it, and whether the argument is a plain column or an
// expression.
void TDataQuery::SetAggregateKind(TResultField& item, TExpToken* function) {
    TExpToken* argument = function->GetArgumentExpToken(0);
    // Refuses an aggregate inside an aggregate, as in SUM(MAX(QTY)).
    if (argument && ContainsAggregateFunctions(argument))
        Verifier().GeneralError(function, "Invalid nesting of aggregate functions");
    HasAggregateCalcs = true;
    // The seven cases cover the range in IsAggregateFunction, which leaves LIST for the default.
    switch (function->TokenOperator) {
        case eoSUM: item.CalculationType = rcSum; break;
        case eoRUNSUM: item.CalculationType = rcRunSum; HasRunSums = true; break;
        case eoCOUNT: item.CalculationType = rcCount; break;
        case eoMIN: item.CalculationType = rcMin; break;
        case eoMAX: item.CalculationType = rcMax; break;
        case eoAVG: item.CalculationType = rcAvg; HasAvgs = true; break;
        case eoSTDDEV: item.CalculationType = rcStdDev; HasStdDevs = true; break;
        default: item.CalculationType = rcList; break;
    }
    if (item.CalculationType == rcList) {
        // The default for LIST(NAME); LIST(NAME, '; ') replaces it with the evaluated second
        // argument.
        item.ListSeparator = ",";
        if (TExpToken* separator = function->GetArgumentExpToken(1)) {
            // A constant evaluated once; no column may appear in it.
            if (TExpToken* column = FindFirstFieldToken(separator)) Verifier().CheckConstantTokenType(column);
            // A verifier of its own checks the separator. It takes over the error code, database
            // name and context of the statement's verifier, so its errors carry the same details.
            TExpressionVerifier v;
            v.ErrorCode = Verifier().ErrorCode;
            v.ErrorDBName = Verifier().ErrorDBName;
            v.ErrorContext = Verifier().ErrorContext;
            v.VerifyExpression(separator, false, false);
            v.CheckStringTypes(separator, false);
            // Evaluation works on a copy, which leaves the item's parsed tree as it was written;
            // the copy is freed at the end of the block.
            TExpTree value(CopyExpression(separator));
            EvaluateExpression(value.get(), nullptr, nullptr, nullptr, 0);
            // A NULL separator joins the values with nothing between them. The length search is
            // bounded by the buffer size, so text that fills its buffer without a terminator is
            // not read past the end.
            item.ListSeparator =
                value->IsNull ? std::string() : std::string(reinterpret_cast<const char*>(value->Value()),
                                                             strnlen(reinterpret_cast<const char*>(value->Value()),
                                                                     static_cast<size_t>(value->ValueBufferSize())));
        }
    }
    // With a plain column as its argument the item is handled as that column plus a calculation,
    // not as an expression.
    if (argument && argument->TokenType == etFIELD && !argument->FieldName.empty()) {
        item.IsExpression = false;
        item.CountAll = item.CalculationType == rcCount && argument->FieldName == "*";
        item.AliasName = argument->SourceAlias;
        item.SetFieldName(argument->FieldName);
        // SetFieldName has just copied the column's name into the empty result name, which would
        // call SUM(PRICE) simply PRICE. The copy is dropped again, while a name written with AS
        // stays.
        if (item.AutoResultName) item.ResultName.clear();
    } else {
        // Reached by a computed argument, as in SUM(QTY * PRICE), and by a function without an
        // argument.
        item.IsExpression = true;
        HasExpressions = true;
    }
}

// Finds the aggregates in an expression and gives each a hidden result column. The tree is walked
// with an explicit stack and not by recursion, so deep nesting does not use up the call stack.
void TDataQuery::AddHiddenAggregates(TExpToken* tree) {
    // Columns outside every aggregate make no sense in an expression over aggregates.
    std::vector<TExpToken*> pending{tree};
    std::vector<TExpToken*> aggregates;
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        // The walk does not go below an aggregate, so the column in SUM(A) is accepted while B in
        // SUM(A) + B is met directly and refused.
        if (IsAggregateFunction(node)) {
            aggregates.push_back(node);
            continue;
        }
        if (node->TokenType == etFIELD)
            Verifier().GeneralError(node, "Invalid use of non-aggregated column in expression");
        // A stack returns the last node pushed first. Arguments go on in reverse and the left
        // operand goes on last, so the nodes are visited left operand, right operand, then
        // arguments in written order. The hidden columns follow that order.
        for (auto it = node->ArgumentExpTokens.rbegin(); it != node->ArgumentExpTokens.rend(); ++it)
            pending.push_back(*it);
        pending.push_back(node->RightExpToken);
        pending.push_back(node->LeftExpToken);
    }
    // Equal aggregates are not merged: SUM(A) + SUM(A) makes two hidden columns.
    for (TExpToken* function : aggregates) {
        auto hidden = std::make_unique<TResultField>(this);
        hidden->IsHidden = true;
        // The hidden column needs a tree of its own, as the original stays part of the visible
        // item's expression.
        hidden->ExpressionTokens.reset(CopyExpression(function));
        // Errors about the hidden column point at the aggregate where the statement writes it.
        hidden->ExpressionTokens->Line = function->Line;
        hidden->ExpressionTokens->Column = function->Column;
        hidden->ExpressionLiteral = ExpressionToText(function);
        SetAggregateKind(*hidden, hidden->ExpressionTokens.get());
        // Links the aggregate in the visible expression to the column that will hold its value.
        // The pointer survives the move into the list below, because only the owning pointer
        // moves, but it is good only while HiddenResultFields or a later owner keeps the column.
        function->DataSource = hidden.get();
        HiddenResultFields.push_back(std::move(hidden));
    }
}

void TDataQuery::ParseIntoClause() {
    TExpressionParser& p = Parser();
    if (!Keyword("INTO")) return;
    // INTO is accepted only in the outermost SELECT, not in a sub-select, the SELECT of an INSERT
    // or a set-operation part.
    if (ParentQuery || SubSelectType != stNone || MergeType != mtNone) p.InvalidExpressionError();
    p.NextToken();
    ParseTableName(ResultTableName);
    // The rows have to go into the named table, so a live result is no longer asked for.
    WantLiveResult = false;
}

// Adds to the count without resetting it; ParseJoinClauses takes off the closing ones.
void TDataQuery::ParseOpenParentheses(int32_t& count) {
    TExpressionParser& p = Parser();
    while (p.CheckToken('(')) {
        p.NextToken();
        ++count;
    }
}

// Reads the comma-separated entries, each with its own chain of joins, for SELECT, UPDATE and
// DELETE alike. The kind decides which words end a table entry, whether tables get an output
// position, and whether the first entry repeats the table of an UPDATE.
void TDataQuery::ParseFromList(TFromListKind kind) {
    TExpressionParser& p = Parser();
    // Numbering goes on after the tables already there: with the one table of an UPDATE present,
    // the first new table gets 2.
    int16_t nextOutputOrder = static_cast<int16_t>(SourceTables.size() + 1);
    int32_t parentheses = 0;
    bool first = true;
    for (;;) {
        ParseOpenParentheses(parentheses);
        TSourceTable* table = nullptr;
        // Position and text are kept before ParseTableName moves on, so that the error below can
        // point at the table name.
        const int32_t line = p.CurLine(), column = p.CurColumn();
        const std::string literal = p.TokenLiteralString();
        std::string name;
        if (kind == TFromListKind::UpdateFrom && first) {
            // The first entry names the table being updated again and adds no table of its own.
            table = MasterSourceTable();
            ParseTableName(name);
            // Only the base name is compared, without case, because TableName() holds no folder.
            if (CompareTextNoCase(ExtractFileBaseName(name, ExprDataExtension()), table->TableName()) != 0)
                Verifier().GeneralError(line, column, "Expected UPDATE table name but instead found " + literal);
        } else {
            // The tables of a DELETE list are made without an output position.
            table = NewSourceTable(nextOutputOrder, kind != TFromListKind::Delete);
            ParseTableName(name);
            table->SetTableName(name);
        }
        std::string alias;
        const int32_t aliasLine = p.CurLine(), aliasColumn = p.CurColumn();
        bool named;
        // The stop words are those that can follow a table in each kind of statement, so that in
        // FROM T WHERE the word WHERE is not taken as a correlation name. COMMIT is one for INSERT
        // ... SELECT but may be a name in a plain SELECT. UPDATE and DELETE have no GROUP BY or
        // ORDER BY, so their list is shorter.
        switch (kind) {
            case TFromListKind::Select:
                named = ParseCorrelationName(alias, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER",
                                                     "GROUP", "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE",
                                                     "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT"});
                break;
            case TFromListKind::InsertSelect:
                named = ParseCorrelationName(alias, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER",
                                                     "GROUP", "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE",
                                                     "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT", "COMMIT"});
                break;
            default:
                named = ParseCorrelationName(
                    alias, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"});
                break;
        }
        if (named) {
            if (kind == TFromListKind::UpdateFrom && first) {
                // The repeated table must keep the correlation name it has from the UPDATE, since
                // expressions may already refer to it; a different one is refused, not adopted.
                if (CompareTextNoCase(alias, table->AliasName()) != 0)
                    Verifier().GeneralError(aliasLine, aliasColumn,
                                            "Expected UPDATE table correlation name but instead found " + alias);
            } else {
                table->SetAliasName(alias);
            }
        }
        if (SkipKeyword("EXCLUSIVE")) table->Exclusive = true;
        // Comes after the correlation name is settled, because a table without one goes by its
        // table name.
        CheckDuplicateAlias(table);
        if (KeywordIn({"JOIN", "INNER", "LEFT", "RIGHT"})) ParseJoinClauses(nextOutputOrder, parentheses);
        first = false;
        if (!p.SkipToken(',')) break;
        // A comma joins tables without an ON condition, so only the flag is set and no
        // TJoinExpression is added.
        JoinedResult = true;
    }
}

// Reads a chain of joins from left to right, adding one source table and one TJoinExpression for
// each. The parentheses opened before the chain must all be closed by its end, so count is 0 on
// return.
void TDataQuery::ParseJoinClauses(int16_t& nextOutputOrder, int32_t& count) {
    TExpressionParser& p = Parser();
    while (KeywordIn({"JOIN", "INNER", "LEFT", "RIGHT"})) {
        TJoinType joinType = jtInner;
        if (SkipKeyword("INNER")) {
            RequireKeyword("JOIN", "JOIN");
        } else if (Keyword("LEFT") || Keyword("RIGHT")) {
            // The keyword is looked at before NextToken moves past it. OUTER is optional: LEFT
            // JOIN and LEFT OUTER JOIN mean the same.
            joinType = Keyword("LEFT") ? jtLeftOuter : jtRightOuter;
            p.NextToken();
            SkipKeyword("OUTER");
            RequireKeyword("JOIN", "JOIN");
        } else {
            // JOIN alone is an inner join, the default set above.
            p.NextToken();
        }
        TSourceTable* table = NewSourceTable(nextOutputOrder, true);
        std::string name;
        ParseTableName(name);
        table->SetTableName(name);
        std::string alias;
        // ON has to follow here, so it and EXCLUSIVE are the only words that cannot be a bare
        // correlation name.
        if (ParseCorrelationName(alias, {"EXCLUSIVE", "ON"})) table->SetAliasName(alias);
        if (SkipKeyword("EXCLUSIVE")) table->Exclusive = true;
        CheckDuplicateAlias(table);
        RequireKeyword("ON", "ON");
        TExpTree condition(p.ParseExpression1(kJoinOptions));
        // The join takes over the condition's tree, hence release(). The table is only pointed at
        // and stays owned by SourceTables.
        JoinExpressions.push_back(std::make_unique<TJoinExpression>(this, joinType, condition.release(), table));
        JoinedResult = true;
        // In FROM ((A JOIN B ON ...) JOIN C ON ...) the count goes from 2 to 1 after B and to 0
        // after C. At 0 the loop leaves a further ) alone, as it may close an enclosing
        // sub-select.
        while (count > 0 && p.CheckToken(')')) {
            p.NextToken();
            --count;
        }
    }
    // FULL is refused here by name, as no join type exists for it in this chain.
    if (Keyword("FULL")) p.InvalidExpressionError();
    if (count > 0) p.ExpectedExpressionError(")");
}

// Without the keyword the tree stays null and HasWhereExpression false.
void TDataQuery::ParseWhereClause() {
    if (!SkipKeyword("WHERE")) return;
    WhereExpressionTokens.reset(Parser().ParseExpression1(kWhereOptions));
    HasWhereExpression = true;
    // The plan notes what TEXTSEARCH and NOT do to the WHERE's figures.
    WhereHasTextSearch = ContainsTextSearch(WhereExpressionTokens.get());
    WhereHasNot = ContainsNotOperator(WhereExpressionTokens.get());
}

// A GROUP BY or ORDER BY item: a column of a source, or the position of a selected column. The
// parser's mark stays on the item so that its text can be taken afterwards.
void TDataQuery::ParseColumnReference(TExpTree& tokens, std::string& aliasName, std::string& fieldName,
                                      uint16_t& fieldNum) {
    TExpressionParser& p = Parser();
    p.MarkExpression();
    tokens.reset(p.ParseExpression8(kPrimaryOptions));
    TExpToken* token = tokens.get();
    if (token->TokenType == etFIELD) {
        aliasName = token->SourceAlias;
        fieldName = token->FieldName;
    } else if (token->TokenType == etCONST) {
        // A number is a position in the select list: ORDER BY 2 gives 2. One outside 1 to 65535
        // gives 0.
        Verifier().CheckIntegerTypes(token, false);
        fieldNum = ColumnPosition(token);
    } else {
        // The expression is neither a column nor a constant, for example a function call; the
        // message names the two accepted forms.
        Verifier().ExpectedTokenTypesError(token, TokenTypeBit(etFIELD) | TokenTypeBit(etCONST));
    }
}

// Parses query as a part of this statement, with the parser's object context pointing at it meanwhile.
void TDataQuery::ParseSubQuery(TDataQuery* query) {
    TExpressionParser& p = Parser();
    // All queries of a statement share one parser, so the context has to return to the outer query
    // on both ways out. Otherwise the rest of the outer statement would be parsed with the inner
    // query as its context.
    void* saved = p.ObjectContext;
    p.ObjectContext = query;
    try {
        query->ParseQuery(this);
    } catch (...) {
        p.ObjectContext = saved;
        throw;
    }
    p.ObjectContext = saved;
}

void TDataQuery::ParseGroupByClause() {
    TExpressionParser& p = Parser();
    if (!SkipKeyword("GROUP")) return;
    RequireKeyword("BY", "BY");
    do {
        auto item = std::make_unique<TGroupByField>(this);
        ParseColumnReference(item->ExpressionTokens, item->AliasName, item->FieldName, item->FieldNum);
        // Taken at once, since the next item moves the parser's mark.
        item->ExpressionLiteral = p.ExpressionAsString();
        GroupByFields.push_back(std::move(item));
    } while (p.SkipToken(','));
    GroupedResult = true;
}

// Does not ask for a GROUP BY: HAVING is accepted without one.
void TDataQuery::ParseHavingClause() {
    if (!SkipKeyword("HAVING")) return;
    HavingExpressionTokens.reset(Parser().ParseExpression1(kHavingOptions));
    HasHavingExpression = true;
    HavingResult = true;
}

// May run twice for one query: in its normal place, and again after the set operations. An IN
// sub-select without a written order is given ORDER BY 1 automatically.
void TDataQuery::ParseOrderByClause() {
    TExpressionParser& p = Parser();
    if (SkipKeyword("ORDER")) {
        RequireKeyword("BY", "BY");
        // A written ORDER BY takes the place of the automatic one.
        if (AutoOrderedResult) {
            OrderByFields.clear();
            AutoOrderedResult = false;
        }
        do {
            auto item = std::make_unique<TOrderByField>(this);
            ParseColumnReference(item->ExpressionTokens, item->AliasName, item->FieldName, item->FieldNum);
            if (SkipKeyword("DESC") || SkipKeyword("DESCENDING")) item->Descending = true;
            else if (!SkipKeyword("ASC")) SkipKeyword("ASCENDING");
            // Taken after the direction words have been read, unlike in GROUP BY, where nothing
            // follows the column.
            item->ExpressionLiteral = p.ExpressionAsString();
            OrderByFields.push_back(std::move(item));
        } while (p.SkipToken(','));
        // Stands once after the last item and applies to the whole list.
        if (SkipKeyword("NOCASE")) OrderByCaseInsensitive = true;
        OrderedResult = true;
        return;
    }
    // The second test keeps the repeated call after a UNION from adding the automatic item again.
    if (SubSelectType == stSubSelect && !AutoOrderedResult) {
        OrderedResult = true;
        AutoOrderedResult = true;
        OrderByCaseInsensitive = false;
        auto item = std::make_unique<TOrderByField>(this);
        item->ExpressionLiteral = "1";
        // Built by hand to match what a written 1 would give: an integer constant with its text,
        // its four-byte value and the position 1.
        item->ExpressionTokens.reset(new TExpToken());
        TExpToken* one = item->ExpressionTokens.get();
        one->TokenType = etCONST;
        one->TokenLiteral = "1";
        one->DataType = exprtype::Integer;
        // The size is set before the value is copied in, as it determines the room Value() points
        // to.
        one->SetDataSize(4);
        const int32_t value = 1;
        std::memcpy(one->Value(), &value, 4);
        one->SourceObject = this;
        item->FieldNum = 1;
        OrderByFields.push_back(std::move(item));
    }
}

// All parts go into this query's MergeQueries in written order, with no precedence between the
// operators: A UNION B EXCEPT C gives A two parts, B and C.
void TDataQuery::ParseSetOperations() {
    TExpressionParser& p = Parser();
    bool any = false;
    while (KeywordIn({"UNION", "INTERSECT", "EXCEPT"})) {
        const bool isUnion = Keyword("UNION"), isIntersect = Keyword("INTERSECT");
        p.NextToken();
        const bool all = SkipKeyword("ALL");
        // Removing duplicates is the default, so DISTINCT changes nothing.
        if (!all) SkipKeyword("DISTINCT");
        auto part = std::make_unique<TDataQuery>(FQueryStatement);
        part->WantLiveResult = true;
        // Must be set before the part is parsed: ParseSelect sees it and leaves a following UNION
        // to this loop instead of nesting it.
        part->MergeType = isUnion ? (all ? mtUnionAll : mtUnion)
                                  : isIntersect ? (all ? mtIntersectAll : mtIntersect) : (all ? mtExceptAll : mtExcept);
        TDataQuery* raw = part.get();
        // The list takes ownership before parsing starts; raw keeps pointing at the same query for
        // the call below.
        AddMergeQuery(std::move(part));
        // Only a SELECT can be a part.
        if (!Keyword("SELECT") && !p.CheckToken('(')) p.ExpectedExpressionError("SELECT");
        ParseSubQuery(raw);
        any = true;
    }
    if (!any) return;
    // The ORDER BY after the last part sorts the combined result. Options written straight after a
    // part are read by that part; those after the ORDER BY come to this query.
    ParseOrderByClause();
    ParseSelectOptions();
}

// Every option may be left out, but those present must come in this order. When it runs a second
// time after set operations, options not repeated keep their values.
void TDataQuery::ParseSelectOptions() {
    ParseTopClause();
    ParseLocaleClause();
    ParseEncryptedClause();
    if (SkipKeyword("NOJOINOPTIMIZE")) NoJoinOptimizations = true;
    if (SkipKeyword("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
}

// TopRows keeps its default of -1 without the clause, which distinguishes that from a written TOP
// 0.
void TDataQuery::ParseTopClause() {
    if (SkipKeyword("TOP")) TopRows = ParseIntegerLiteral();
}

void TDataQuery::ParseLocaleClause() {
    TExpressionParser& p = Parser();
    if (!SkipKeyword("LOCALE")) return;
    // Two forms are accepted: CODE with a number, or the name of a locale constant. Either must be
    // known to the engine.
    if (SkipKeyword("CODE")) {
        if (!p.CheckToken(exptoken::Integer)) p.ExpectedExpressionError("locale code");
        const std::string text = p.TokenLiteralString();
        int32_t id = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        TDataEngine* engine = DataSession()->DataEngine();
        // The whole token has to convert: a number too large for 32 bits sets error, and leftover
        // characters leave end short of the text. Both are refused like an unknown locale.
        if (error != std::errc() || end != text.data() + text.size() || !engine || !engine->IsValidLocale(id))
            p.ExpectedExpressionError("locale code");
        LocaleID = id;
    } else {
        TDataEngine* engine = DataSession()->DataEngine();
        if (!p.TokenIsSymbol() || !engine || !engine->IsValidLocaleConstant(p.TokenAsString()))
            p.ExpectedExpressionError("locale constant");
        LocaleID = engine->ConvertLocaleConstantToID(p.TokenAsString());
    }
    LocaleIDSet = true;
    // Both forms leave their token current until its value has been used, so it is passed here
    // once for the two.
    p.NextToken();
}

void TDataQuery::ParseEncryptedClause() {
    TExpressionParser& p = Parser();
    if (!SkipKeyword("ENCRYPTED")) return;
    RequireKeyword("WITH", "WITH");
    if (!p.TokenIsString()) p.ExpectedExpressionError("String");
    EncryptionPassword = p.TokenAsString();
    // An empty password leaves the result unencrypted, while EncryptedSet still records that the
    // clause was given.
    Encrypted = !EncryptionPassword.empty();
    EncryptedSet = true;
    p.NextToken();
}

}  // namespace korvel
