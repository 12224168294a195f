// Statement dispatch and the rules every statement parser shares: keywords, names, table names,
// correlation names, the statement end and the parse errors.
#include <charconv>

#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/keys.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

// Turns the text of one SQL statement into a statement kind and hands over to the parser for that
// kind. ParseQuery reads the leading keywords, sets QueryType and the error context, then switches
// to a Parse method, which fills the same query object. The small helpers are shared by those
// methods and work on one current token: a test leaves it in place, while a skip or a successful
// parse moves past it. Wrong input goes to the parser's or verifier's error calls, and the code
// after such a call counts on it not returning.
bool TDataQuery::Keyword(const char* word) const { return Parser().CheckTokenSymbol(word); }

bool TDataQuery::KeywordIn(std::initializer_list<const char*> words) const {
    for (const char* word : words)
        if (Parser().CheckTokenSymbol(word)) return true;
    return false;
}

// Consumes the word only on a match, so optional clauses can be tried one after another without
// losing a token.
bool TDataQuery::SkipKeyword(const char* word) {
    if (!Keyword(word)) return false;
    Parser().NextToken();
    return true;
}

// The error text is separate from the word tested, so a caller can name a wider choice than the
// one keyword.
void TDataQuery::RequireKeyword(const char* word, const std::string& expected) {
    if (!Keyword(word)) Parser().ExpectedExpressionError(expected);
    Parser().NextToken();
}

void TDataQuery::RequireToken(uint8_t token) { Parser().ErrorIfNotSkipToken(token); }

// Reads one name or two joined by a backslash, so sales\orders comes back as a single string with
// the backslash kept. After a backslash the second part is mandatory.
void TDataQuery::ParseTableName(std::string& name) {
    TExpressionParser& p = Parser();
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table name");
    name = p.TokenAsString();
    p.NextToken();
    if (p.CheckToken('\\')) {
        p.NextToken();
        if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table name");
        name += "\\" + p.TokenAsString();
        p.NextToken();
    }
}

void TDataQuery::ParseStatementEnd() {
    TExpressionParser& p = Parser();
    // Nothing after ";" is read: the text beyond it may be anything.
    if (p.CheckToken(';')) return;
    if (!p.CheckToken(exptoken::End)) p.ExpectedExpressionError("end of statement");
}

// Returns false with the alias untouched and no token consumed when no correlation name follows.
// Stop words count only without AS: in "t VALUES (1)" the word VALUES ends the table, while after
// AS a symbol is taken as the name without looking at the list. Each caller must therefore list
// the keywords that may follow its table.
bool TDataQuery::ParseCorrelationName(std::string& alias, std::initializer_list<const char*> stopWords) {
    TExpressionParser& p = Parser();
    if (SkipKeyword("AS")) {
        if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table correlation name");
    } else if (!p.TokenIsSymbol() || KeywordIn(stopWords)) {
        return false;
    }
    alias = p.TokenAsString();
    p.NextToken();
    return true;
}

// SourceTables owns the new table; the returned pointer is for filling it in. The order counter
// belongs to the caller and moves on with each table, so one starting at 1 gives 1, 2, 3.
TSourceTable* TDataQuery::NewSourceTable(int16_t& nextOutputOrder, bool withPosition) {
    auto table = std::make_unique<TSourceTable>(this);
    table->OutputOrder = nextOutputOrder++;
    if (withPosition) {
        // The position is that of the current token, so call this before the table name is
        // consumed if errors are to point at the name.
        table->Line = Parser().CurLine();
        table->Column = Parser().CurColumn();
    }
    SourceTables.push_back(std::move(table));
    return SourceTables.back().get();
}

// Reports the other table's position, not that of the table passed in. With tables a, b, a,
// checking the last one finds the first a through the index and reports that; checking the first
// finds itself, so the loop looks further and reports the last.
void TDataQuery::CheckDuplicateAlias(TSourceTable* table) {
    auto duplicate = [&](const TSourceTable* other) {
        Verifier().GeneralError(other->Line, other->Column,
                                "Duplicate table or table correlation name " + table->AliasName());
    };
    // The first table of that name; when it is this one, another can only come after it.
    const TSourceTable* first = FAliasIndex.Find(SourceTables, table->AliasName());
    if (first && first != table) duplicate(first);
    if (first != table) return;
    bool after = false;
    for (const auto& other : SourceTables) {
        if (other.get() == table) {
            after = true;
            continue;
        }
        if (after && CompareTextNoCase(other->AliasName(), table->AliasName()) == 0) duplicate(other.get());
    }
}

void TDataQuery::RequireColumnName(TExpToken* token) { Verifier().CheckFieldTokenType(token); }

// Reads a whole number no larger than the maximum. A token of another type is reported as a
// missing Integer, a bad value with the caller's own wording.
int32_t TDataQuery::ParseIntegerLiteral(int32_t maximum, const char* expected) {
    TExpressionParser& p = Parser();
    if (!p.CheckToken(exptoken::Integer)) p.ExpectedExpressionError("Integer");
    const std::string text = p.TokenLiteralString();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow shows up as an error code instead of a wrapped value: 3000000000 does not fit 32
    // bits and is refused even with the largest maximum. The end check refuses literals with
    // characters left over. The token is consumed only afterwards, so it is still current when the
    // error is raised.
    if (error != std::errc() || end != text.data() + text.size() || value > maximum) p.ExpectedExpressionError(expected);
    p.NextToken();
    return value;
}

// Parses one statement, top-level when callingQuery is null and nested otherwise. An open query is
// left as it is. The parent link is set before the depth check, which walks those links upward: a
// query with exactly MaxQueryNesting ancestors passes, one more is refused.
void TDataQuery::ParseQuery(TDataQuery* callingQuery) {
    if (IsOpen) return;
    ParentQuery = callingQuery;
    TExpressionParser& p = Parser();
    // Statements nest through sub-selects without parentheses the expression parser would count:
    // bound the depth so that no text can exhaust the stack.
    int depth = 0;
    for (const TDataQuery* q = callingQuery; q; q = q->ParentQuery)
        if (++depth > MaxQueryNesting) p.InvalidExpressionError();
    // A nested statement (sub-select, set-operation part) moves the mark; the caller's comes back.
    const size_t callerMark = p.StatementMarkPosition();
    if (p.CheckToken('(')) {
        // The bracket is skipped before the marks are set, so neither the statement text nor the
        // error context includes it. Only SELECT may follow.
        p.NextToken();
        p.MarkStatement();
        p.MarkExpression();
        UsingParentheses = true;
        if (!Keyword("SELECT")) p.ExpectedExpressionError("SELECT");
        QueryType = stmtkind::Select;
    } else {
        p.MarkStatement();
        p.MarkExpression();
        // For the two-word statements. It leaves TABLE as the current token, as every branch here
        // leaves its last recognised word, because the single NextToken after the branches steps
        // past it.
        auto requireTable = [&](uint8_t kind) {
            p.NextToken();
            if (!Keyword("TABLE")) p.ExpectedExpressionError("TABLE");
            QueryType = kind;
        };
        if (Keyword("SELECT")) QueryType = stmtkind::Select;
        else if (Keyword("INSERT")) QueryType = stmtkind::Insert;
        else if (Keyword("UPDATE")) QueryType = stmtkind::Update;
        else if (Keyword("DELETE")) QueryType = stmtkind::Delete;
        else if (Keyword("CREATE")) {
            p.NextToken();
            if (Keyword("TABLE")) QueryType = stmtkind::CreateTable;
            else if (Keyword("INDEX")) QueryType = stmtkind::CreateIndex;
            else if (Keyword("UNIQUE")) {
                // UNIQUE or NOCASE already settles the kind; whatever follows the word is left for
                // ParseCreateIndex to read.
                QueryType = stmtkind::CreateIndex;
                UniqueIndex = true;
            } else if (Keyword("NOCASE")) {
                QueryType = stmtkind::CreateIndex;
                NoCaseIndex = true;
            } else {
                p.ExpectedExpressionError("TABLE, INDEX, UNIQUE, or NOCASE");
            }
        } else if (Keyword("ALTER")) requireTable(stmtkind::AlterTable);
        else if (Keyword("EMPTY")) requireTable(stmtkind::EmptyTable);
        else if (Keyword("OPTIMIZE")) requireTable(stmtkind::OptimizeTable);
        else if (Keyword("EXPORT")) requireTable(stmtkind::ExportTable);
        else if (Keyword("IMPORT")) requireTable(stmtkind::ImportTable);
        else if (Keyword("VERIFY")) requireTable(stmtkind::VerifyTable);
        else if (Keyword("REPAIR")) requireTable(stmtkind::RepairTable);
        else if (Keyword("UPGRADE")) requireTable(stmtkind::UpgradeTable);
        else if (Keyword("RENAME")) requireTable(stmtkind::RenameTable);
        else if (Keyword("DROP")) {
            p.NextToken();
            if (Keyword("TABLE")) QueryType = stmtkind::DropTable;
            else if (Keyword("INDEX")) QueryType = stmtkind::DropIndex;
            else p.ExpectedExpressionError("TABLE or INDEX");
        } else if (Keyword("START")) {
            p.NextToken();
            if (!Keyword("TRANSACTION")) p.ExpectedExpressionError("TRANSACTION");
            QueryType = stmtkind::StartTransaction;
        } else if (Keyword("ROLLBACK")) QueryType = stmtkind::Rollback;
        else if (Keyword("COMMIT")) QueryType = stmtkind::Commit;
        else
            p.ExpectedExpressionError(
                "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, "
                "VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
    }
    p.NextToken();
    // The words read so far as typed (line breaks dropped), in upper case.
    std::string context = p.ExpressionAsString();
    LocaleUpperCase(0, context);
    context += " SQL statement";
    // Both objects raise errors, so both get the context. For "alter table t" it is "ALTER TABLE
    // SQL statement".
    p.ErrorContext = context;
    Verifier().ErrorContext = context;

    switch (QueryType) {
        case stmtkind::Select: ParseSelect(); break;
        case stmtkind::Insert: ParseInsert(); break;
        case stmtkind::Update: ParseUpdate(); break;
        case stmtkind::Delete: ParseDelete(); break;
        case stmtkind::CreateTable: ParseCreateTable(); break;
        case stmtkind::AlterTable: ParseAlterTable(); break;
        // These four share one parser with the same flags; QueryType still tells them apart.
        case stmtkind::EmptyTable:
        case stmtkind::VerifyTable:
        case stmtkind::UpgradeTable:
        case stmtkind::DropTable: ParseTableStatement(false, false); break;
        case stmtkind::RepairTable: ParseTableStatement(true, false); break;
        case stmtkind::OptimizeTable: ParseTableStatement(false, true); break;
        case stmtkind::ExportTable: ParseExportImport(true); break;
        case stmtkind::ImportTable: ParseExportImport(false); break;
        case stmtkind::RenameTable: ParseRenameTable(); break;
        case stmtkind::CreateIndex: ParseCreateIndex(); break;
        case stmtkind::DropIndex: ParseDropIndex(); break;
        case stmtkind::StartTransaction: ParseStartTransaction(); break;
        case stmtkind::Rollback: ParseRollbackCommit(false); break;
        case stmtkind::Commit: ParseRollbackCommit(true); break;
        // Each keyword accepted above sets a kind that has a case here. A new kind needs one too,
        // or the rest of its text would be skipped without an error.
        default: break;
    }
    // Take the text before the caller's mark is put back; afterwards it would start at the outer
    // statement.
    StatementText = p.StatementAsString();
    if (callingQuery) p.SetStatementMarkPosition(callerMark);
}

}  // namespace korvel
