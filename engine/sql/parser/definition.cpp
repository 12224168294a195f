// CREATE TABLE, CREATE INDEX and ALTER TABLE with their column, index and table options; the
// maintenance statements (EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP and
// RENAME TABLE, DROP INDEX) and the transaction statements.
#include <cstring>

#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/verifier.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {
// Most columns a table can have: the upper bound of AT positions.
constexpr int32_t kMaxColumns = 1024;
}  // namespace

// Leaves the flag as the caller had it when IF is not the current word, and raises it once EXISTS
// has been read as well. The same helper therefore serves a whole statement (OnlyIfExists) and a
// single column of ALTER TABLE (field.OnlyIfExists).
void TDataQuery::ParseIfExists(bool& flag) {
    if (!SkipKeyword("IF")) return;
    RequireKeyword("EXISTS", "EXISTS");
    flag = true;
}

void TDataQuery::ParseIfNotExists(bool& flag) {
    if (!SkipKeyword("IF")) return;
    RequireKeyword("NOT", "NOT");
    RequireKeyword("EXISTS", "EXISTS");
    flag = true;
}

// Can run twice on one field. The first call fills FieldName and ExpressionTokens; a second call
// finds ExpressionTokens set and takes what it reads as the new name of the column. ALTER TABLE
// relies on this for REDEFINE a b INTEGER, where a is read by the first call and b INTEGER by the
// second.
void TDataQuery::ParseColumnDefinition(TCreateField& field, bool typeRequired) {
    TExpressionParser& p = Parser();
    const bool newName = field.ExpressionTokens != nullptr;
    // The mark has to precede the name, and the text is fetched before the type is parsed, so that
    // ExpressionLiteral holds the name without its type.
    p.MarkExpression();
    TExpTree name(p.ParseExpression8(0));
    RequireColumnName(name.get());
    field.ExpressionLiteral = p.ExpressionAsString();
    // The raw pointer stays valid after the moves below, since they hand the node over to the
    // field without destroying it. The data type parsed next is written into that same node.
    TExpToken* token = name.get();
    if (!newName) {
        field.FieldName = token->FieldName;
        field.ExpressionTokens = std::move(name);
    } else {
        if (field.RedefineField) field.NewFieldName = token->FieldName;
        field.NewExpressionTokens = std::move(name);
    }
    // With an optional type, finding none ends the call here and leaves the type members of the
    // field as they were.
    if (!p.ParseDataTypeExpression(token, 0, !typeRequired)) return;
    Verifier().VerifyDataTypeToken(token);
    field.DataType = token->DataType;
    field.SubType = token->SubType;
    field.Length = 0;
    field.Decimals = 0;
    // The data size of a string counts one more than the column length: a size of 21 gives Length
    // 20. A size of 0 is kept at 0, because subtracting 1 would turn into 65535 in the 16-bit
    // Length. Byte types take their size unchanged.
    if (token->DataType == exprtype::String)
        field.Length = static_cast<uint16_t>(token->DataSize() > 0 ? token->DataSize() - 1 : 0);
    else if (token->DataType == exprtype::Bcd)
        field.Decimals = token->DataDecimals;
    else if (token->DataType == exprtype::Bytes || token->DataType == exprtype::VarBytes)
        field.Length = static_cast<uint16_t>(token->DataSize());
}

// Gives back the text of a constant, not an evaluated value; the column options store that text.
// The end of the function relies on ExpectedExpressionError not returning, as no value is returned
// after it.
std::string TDataQuery::ParseConstantText(const char* which) {
    TExpressionParser& p = Parser();
    // A sign is a token of its own, so it is joined to the text of the token after it: the tokens
    // - and 5 become "-5".
    if (p.CheckToken('-') || p.CheckToken('+')) {
        std::string value(1, static_cast<char>(p.Token()));
        p.NextToken();
        value += p.TokenAsString();
        p.NextToken();
        return value;
    }
    if (KeywordIn({"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"}) ||
        p.CheckToken(exptoken::String) || p.CheckToken(exptoken::Integer) || p.CheckToken(exptoken::Float)) {
        std::string value = p.TokenAsString();
        p.NextToken();
        return value;
    }
    p.ExpectedExpressionError(which);
}

// Options are read in one fixed order, each at most once. A word out of order is left unread for
// the caller: in DEFAULT 5 NOT NULL the NOT is still the current token on return. The Set members
// record that an option was written, which the value alone cannot tell, as with NULLABLE and
// Required = false.
void TDataQuery::ParseColumnOptions(TCreateField& field) {
    TExpressionParser& p = Parser();
    if (SkipKeyword("DESCRIPTION")) {
        field.Description = p.TokenAsString();
        field.DescriptionSet = true;
        p.NextToken();
    }
    if (SkipKeyword("NOT")) {
        RequireKeyword("NULL", "NULL");
        field.Required = true;
        field.RequiredSet = true;
    } else if (SkipKeyword("NULLABLE")) {
        field.Required = false;
        field.RequiredSet = true;
    }
    // PRIMARY KEY or UNIQUE on a column becomes a one-column index in CreateIndexes, so
    // ParseColumnDefinition must have filled the field's name and tokens first. Keyword looks at
    // the current word without passing it, which lets Line and Column point at PRIMARY or UNIQUE
    // itself.
    const bool primary = Keyword("PRIMARY");
    if (primary || Keyword("UNIQUE")) {
        auto index = std::make_unique<TCreateIndex>(this);
        index->Line = p.CurLine();
        index->Column = p.CurColumn();
        p.NextToken();
        if (primary) {
            RequireKeyword("KEY", "KEY");
        } else {
            // A unique index takes the name of its column, while a primary key gets no name here.
            index->Unique = true;
            index->IndexName = field.FieldName;
        }
        auto column = std::make_unique<TCreateIndexField>(this);
        column->FieldName = field.FieldName;
        const TExpToken* source = field.ExpressionTokens.get();
        column->ExpressionLiteral = source->TokenLiteral;
        // The index column needs a node of its own, because the field owns the other one and both
        // would otherwise free it. Name, source and position are copied; the data type held by the
        // field's node is not.
        column->ExpressionTokens.reset(new TExpToken());
        column->ExpressionTokens->TokenType = etFIELD;
        column->ExpressionTokens->FieldName = source->FieldName;
        column->ExpressionTokens->TokenLiteral = source->TokenLiteral;
        column->ExpressionTokens->SourceObject = source->SourceObject;
        column->ExpressionTokens->Line = source->Line;
        column->ExpressionTokens->Column = source->Column;
        index->FieldsList.push_back(std::move(column));
        CreateIndexes.push_back(std::move(index));
    }
    if (SkipKeyword("DEFAULT")) {
        field.DefaultValue = ParseConstantText("default expression");
        field.DefaultValueSet = true;
    }
    if (SkipKeyword("MIN") || SkipKeyword("MINIMUM")) {
        field.MinimumValue = ParseConstantText("minimum expression");
        field.MinimumValueSet = true;
    }
    if (SkipKeyword("MAX") || SkipKeyword("MAXIMUM")) {
        field.MaximumValue = ParseConstantText("maximum expression");
        field.MaximumValueSet = true;
    }
    if (SkipKeyword("CHARCASE")) {
        if (SkipKeyword("UPPER")) field.CharCase = 2;
        else if (SkipKeyword("LOWER")) field.CharCase = 1;
        else if (SkipKeyword("NOCHANGE")) field.CharCase = 0;
        else p.ExpectedExpressionError("UPPER, LOWER, or NOCHANGE");
        field.CharCaseSet = true;
    }
    if (SkipKeyword("COMPRESS")) {
        // 255 is the largest value a uint8_t holds, so a literal within that limit survives the
        // cast unchanged.
        field.Compression = static_cast<uint8_t>(ParseIntegerLiteral(255));
        field.CompressionSet = true;
    }
}

// Raises flags without clearing any, so what ParseCreateIndex has already put into the index from
// UniqueIndex and NoCaseIndex is kept. UNIQUE has to come before NOCASE when both are written.
void TDataQuery::ParseIndexOptions(TCreateIndex& index) {
    if (SkipKeyword("UNIQUE")) index.Unique = true;
    if (SkipKeyword("NOCASE")) index.CaseInsensitive = true;
}

// Reads a parenthesised list of at least one column; the loop body runs before a comma is looked
// for.
void TDataQuery::ParseIndexColumns(TCreateIndex& index) {
    TExpressionParser& p = Parser();
    RequireToken('(');
    do {
        auto column = std::make_unique<TCreateIndexField>(this);
        p.MarkExpression();
        column->ExpressionTokens.reset(p.ParseExpression8(0));
        RequireColumnName(column->ExpressionTokens.get());
        column->FieldName = column->ExpressionTokens->FieldName;
        // ASC and ASCENDING are passed over without storing anything.
        if (SkipKeyword("DESC") || SkipKeyword("DESCENDING")) column->Descending = true;
        else if (!SkipKeyword("ASC")) SkipKeyword("ASCENDING");
        column->ExpressionTokens->Descending = column->Descending;
        // Fetched after the sort word has been read, whereas ParseColumnDefinition fetches its
        // text right after the name.
        column->ExpressionLiteral = p.ExpressionAsString();
        index.FieldsList.push_back(std::move(column));
    } while (p.SkipToken(','));
    RequireToken(')');
}

// Without COMPRESS the level stays as it was. Once COMPRESS is read, one of the four words must
// follow; NONE stores level 0 explicitly.
void TDataQuery::ParseIndexCompression(TCreateIndex& index) {
    if (!SkipKeyword("COMPRESS")) return;
    if (SkipKeyword("FULL")) index.CompressionLevel = 3;
    else if (SkipKeyword("DUPBYTE")) index.CompressionLevel = 1;
    else if (SkipKeyword("TRAILBYTE")) index.CompressionLevel = 2;
    else if (SkipKeyword("NONE")) index.CompressionLevel = 0;
    else Parser().ExpectedExpressionError("FULL, DUPBYTE, TRAILBYTE, or NONE");
}

// UNIQUE and NOCASE may stand before PRIMARY KEY but do not replace it: a clause opening with
// UNIQUE still needs both words. That is why callers test for CONSTRAINT, PRIMARY, UNIQUE and
// NOCASE before coming here.
void TDataQuery::ParsePrimaryKeyClause(TCreateIndex& index) {
    TExpressionParser& p = Parser();
    if (SkipKeyword("CONSTRAINT")) p.NextToken();  // the constraint's name is not kept
    ParseIndexOptions(index);
    RequireKeyword("PRIMARY", "PRIMARY");
    RequireKeyword("KEY", "KEY");
    ParseIndexColumns(index);
    ParseIndexCompression(index);
    if (SkipKeyword("NOKEYSTATS")) index.NoKeyStats = true;
}

// Evaluates the expression while the statement is being parsed and returns its text; a NULL result
// gives an empty string. A column found in it goes to the constant check first, ahead of the
// evaluation, which is run with null arguments.
std::string TDataQuery::ParseConstantTextValue() {
    TExpTree value(Parser().ParseExpression5(0));
    if (TExpToken* column = FindFirstFieldToken(value.get())) Verifier().CheckConstantTokenType(column);
    // A separate verifier checks this expression. The error code, database name and context are
    // copied over so that its errors carry the same details as those of the query's own verifier.
    TExpressionVerifier v;
    v.ErrorCode = Verifier().ErrorCode;
    v.ErrorDBName = Verifier().ErrorDBName;
    v.ErrorContext = Verifier().ErrorContext;
    v.VerifyExpression(value.get(), false, false);
    v.CheckStringTypes(value.get(), false);
    EvaluateExpression(value.get(), nullptr, nullptr, nullptr, 0);
    if (value->IsNull) return {};
    const char* text = reinterpret_cast<const char*>(value->Value());
    // The buffer size bounds the search for the terminator, so a value that fills its buffer is
    // not read past the end.
    return std::string(text, strnlen(text, static_cast<size_t>(value->ValueBufferSize())));
}

// NULL or a zero-size value gives '\0', tested before the first byte is read. A longer string
// gives its first byte: ';|' yields ';'.
char TDataQuery::ParseCharConstant() {
    TExpTree value(Parser().ParseExpression8(0));
    Verifier().CheckConstantTokenType(value.get());
    Verifier().CheckStringTypes(value.get(), false);
    return value->IsNull || value->DataSize() == 0 ? '\0' : static_cast<char>(value->Value()[0]);
}

// The text index is kept in CreateTextIndex, apart from CreateIndexes. STOP WORDS, SPACE CHARS and
// INCLUDE CHARS are read here after TEXT INDEX and its list; without TEXT the method returns
// before looking for them.
void TDataQuery::ParseTextIndexClause() {
    TExpressionParser& p = Parser();
    if (!SkipKeyword("TEXT")) return;
    RequireKeyword("INDEX", "INDEX");
    CreateTextIndex = std::make_unique<TCreateIndex>(this);
    CreateTextIndex->TextIndex = true;
    if (p.CheckToken('(') ) {
        p.NextToken();
        // An empty pair of parentheses is accepted and leaves the text index with no columns,
        // unlike the list in ParseIndexColumns.
        if (!p.CheckToken(')')) {
            // The column list of an index, without its parentheses.
            do {
                auto column = std::make_unique<TCreateIndexField>(this);
                p.MarkExpression();
                column->ExpressionTokens.reset(p.ParseExpression8(0));
                RequireColumnName(column->ExpressionTokens.get());
                column->FieldName = column->ExpressionTokens->FieldName;
                column->ExpressionLiteral = p.ExpressionAsString();
                CreateTextIndex->FieldsList.push_back(std::move(column));
            } while (p.SkipToken(','));
        }
        RequireToken(')');
    } else {
        // The current token is known not to be '(' here, so this call serves to report the missing
        // parenthesis.
        RequireToken('(');
    }
    if (SkipKeyword("STOP")) {
        RequireKeyword("WORDS", "WORDS");
        // The constant is one string with blanks between the words: 'the and of' stands for three
        // stop words.
        SplitTextToStrings(ParseConstantTextValue(), " ", StopWords);
        StopWordsSet = true;
    }
    if (SkipKeyword("SPACE")) {
        RequireKeyword("CHARS", "CHARS");
        SpaceChars = StringToCharSet(ParseConstantTextValue());
        SpaceCharsSet = true;
    }
    if (SkipKeyword("INCLUDE")) {
        RequireKeyword("CHARS", "CHARS");
        IncludeChars = StringToCharSet(ParseConstantTextValue());
        IncludeCharsSet = true;
    }
}

// Shared by CREATE TABLE, which calls it before the closing parenthesis, and ALTER TABLE, which
// calls it after the last action. The options have a fixed order, and one out of place stays
// unread for the caller's next check. NOBACKUP is looked for under ALTER TABLE alone.
void TDataQuery::ParseTableOptions(bool alter) {
    TExpressionParser& p = Parser();
    ParseTextIndexClause();
    if (SkipKeyword("DESCRIPTION")) {
        Description = p.TokenAsString();
        DescriptionSet = true;
        p.NextToken();
    }
    if (SkipKeyword("INDEX")) {
        RequireKeyword("PAGE", "PAGE");
        RequireKeyword("SIZE", "SIZE");
        IndexPageSize = ParseIntegerLiteral();
        IndexPageSizeSet = true;
    }
    if (SkipKeyword("BLOB")) {
        RequireKeyword("BLOCK", "BLOCK");
        RequireKeyword("SIZE", "SIZE");
        BlobBlockSize = ParseIntegerLiteral();
        BlobBlockSizeSet = true;
    }
    ParseLocaleClause();
    ParseEncryptedClause();
    // Two rounds let MAJOR and MINOR come in either order, each with its own USER. If the same one
    // is written twice, the later value replaces the earlier.
    for (int i = 0; i < 2; ++i) {
        if (!SkipKeyword("USER")) break;
        const bool major = SkipKeyword("MAJOR");
        if (!major && !SkipKeyword("MINOR")) p.ExpectedExpressionError("MAJOR or MINOR");
        RequireKeyword("VERSION", "VERSION");
        const uint16_t value = static_cast<uint16_t>(ParseIntegerLiteral(65535));
        if (major) {
            UserMajorVersion = value;
            UserMajorVersionSet = true;
        } else {
            UserMinorVersion = value;
            UserMinorVersionSet = true;
        }
    }
    if (SkipKeyword("LAST")) {
        RequireKeyword("AUTOINC", "AUTOINC");
        LastAutoInc = ParseIntegerLiteral();
        // This option raises StructureAltered where the others raise a Set member of their own.
        StructureAltered = true;
    }
    if (alter && SkipKeyword("NOBACKUP")) NoBackups = true;
}

void TDataQuery::ParseCreateTable() {
    TExpressionParser& p = Parser();
    ParseIfNotExists(OnlyIfNotExists);
    ParseTableName(ResultTableName);
    RequireToken('(');
    while (!KeywordIn({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE",
                       "ENCRYPTED", "USER"}) &&
           !p.CheckToken(')')) {
        CreateFields.push_back(std::make_unique<TCreateField>(this));
        TCreateField& field = *CreateFields.back();
        ParseColumnDefinition(field, true);
        if (!p.CheckToken(',')) ParseColumnOptions(field);
        // Without a comma the column list is over, and whatever follows is left to the key clause
        // or the table options. After a comma, one of the words in the loop condition ends the
        // list too, so DESCRIPTION directly after a column belongs to that column, but after a
        // comma it belongs to the table.
        if (!p.SkipToken(',')) break;
    }
    if (KeywordIn({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"})) {
        auto index = std::make_unique<TCreateIndex>(this);
        index->Line = p.CurLine();
        index->Column = p.CurColumn();
        // The reference remains good after the move below, since the list takes over the pointer
        // and the index itself stays where it is.
        TCreateIndex& raw = *index;
        CreateIndexes.push_back(std::move(index));
        ParsePrimaryKeyClause(raw);
    }
    ParseTableOptions(false);
    RequireToken(')');
    ParseStatementEnd();
}

void TDataQuery::ParseCreateIndex() {
    TExpressionParser& p = Parser();
    auto owned = std::make_unique<TCreateIndex>(this);
    TCreateIndex& index = *owned;
    CreateIndexes.push_back(std::move(owned));
    // UniqueIndex and NoCaseIndex carry options noted before this method runs. If either option is
    // set, INDEX is still to be read and is required below; with neither, the caller must already
    // have passed it.
    index.Unique = UniqueIndex;
    index.CaseInsensitive = NoCaseIndex;
    ParseIndexOptions(index);
    if (index.Unique || index.CaseInsensitive) RequireKeyword("INDEX", "INDEX");
    ParseIfNotExists(OnlyIfNotExists);
    // Taken after IF NOT EXISTS, so the position is that of the index name and not of the start of
    // the statement.
    index.Line = p.CurLine();
    index.Column = p.CurColumn();
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name");
    index.IndexName = p.TokenAsString();
    p.NextToken();
    RequireKeyword("ON", "ON");
    ParseTableName(ResultTableName);
    ParseIndexColumns(index);
    ParseIndexCompression(index);
    if (SkipKeyword("NOKEYSTATS")) index.NoKeyStats = true;
    ParseStatementEnd();
}

// Each action adds one entry to CreateFields or CreateIndexes, with a flag on it saying whether to
// add, redefine or drop. Entries keep their order within a list, but the order between column and
// index actions is not recorded. A statement with table options and no action is accepted.
void TDataQuery::ParseAlterTable() {
    TExpressionParser& p = Parser();
    ParseIfExists(OnlyIfExists);
    ParseTableName(ResultTableName);
    // Runs after the column definition; AT has to precede the column options, and a comma ends the
    // action at once.
    auto atAndOptions = [&](TCreateField& field) {
        if (p.CheckToken(',')) return;
        if (SkipKeyword("AT")) {
            // A position outside the columns a table can have is refused here rather than left to
            // place the column outside the list.
            if (p.CheckToken(exptoken::Integer) && p.TokenLiteralString().find_first_not_of('0') == std::string::npos)
                p.ExpectedExpressionError("column position from 1 to 1024");
            // The limit passed here bounds the upper end, and the test above refuses zero by its
            // digits: 00 has nothing but zeros, while 10 has a 1 and passes.
            field.AtPos = static_cast<uint16_t>(ParseIntegerLiteral(kMaxColumns, "column position from 1 to 1024"));
        }
        ParseColumnOptions(field);
    };
    // Must be called before the clause is parsed, since it records the position of the current
    // token. The reference it returns survives later growth of the list, which holds pointers.
    auto newIndex = [&]() -> TCreateIndex& {
        auto index = std::make_unique<TCreateIndex>(this);
        index->Line = p.CurLine();
        index->Column = p.CurColumn();
        CreateIndexes.push_back(std::move(index));
        return *CreateIndexes.back();
    };
    auto newField = [&]() -> TCreateField& {
        CreateFields.push_back(std::make_unique<TCreateField>(this));
        return *CreateFields.back();
    };
    while (KeywordIn({"ADD", "REDEFINE", "DROP"})) {
        // Both tests look at the current word, so they must be done before NextToken. When both
        // are false the action is DROP.
        const bool add = Keyword("ADD"), redefine = Keyword("REDEFINE");
        p.NextToken();
        if ((add || redefine) && KeywordIn({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"})) {
            TCreateIndex& index = newIndex();
            index.AddIndex = add;
            index.RedefineIndex = redefine;
            ParsePrimaryKeyClause(index);
        } else if (add) {
            SkipKeyword("COLUMN");
            TCreateField& field = newField();
            field.AddField = true;
            ParseIfNotExists(field.OnlyIfNotExists);
            ParseColumnDefinition(field, true);
            atAndOptions(field);
        } else if (redefine) {
            SkipKeyword("COLUMN");
            TCreateField& field = newField();
            field.RedefineField = true;
            ParseIfExists(field.OnlyIfExists);
            ParseColumnDefinition(field, false);
            // Anything but an end, a comma or a known option word is taken as the new name of the
            // column, with an optional type. REDEFINE a INTEGER stops after the first definition;
            // REDEFINE a b INTEGER goes on to read b. A new column or table option must be added
            // to this list too, or its first word would be read as a column name.
            if (!p.CheckToken(exptoken::End) && !p.CheckToken(';') && !p.CheckToken(',') &&
                !KeywordIn({"AT", "DESCRIPTION", "NOT", "NULLABLE", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM",
                            "CHARCASE", "COMPRESS", "TEXT", "STOP", "SPACE", "INCLUDE", "INDEX", "BLOB", "LOCALE",
                            "ENCRYPTED", "USER", "LAST", "NOBACKUP"}))
                ParseColumnDefinition(field, false);
            atAndOptions(field);
        } else if (Keyword("CONSTRAINT") || Keyword("PRIMARY")) {
            // Dropping the primary key records a position and the DropIndex flag; no column list
            // is read.
            TCreateIndex& index = newIndex();
            index.DropIndex = true;
            if (SkipKeyword("CONSTRAINT")) {
                p.NextToken();  // the constraint's name is not kept
                RequireKeyword("PRIMARY", "PRIMARY");
            } else {
                p.NextToken();
            }
            RequireKeyword("KEY", "KEY");
        } else {
            SkipKeyword("COLUMN");
            TCreateField& field = newField();
            field.DropField = true;
            ParseIfExists(field.OnlyIfExists);
            // The name is enough to drop a column, so the type is optional here.
            ParseColumnDefinition(field, false);
        }
        // A comma may also lead to the table options: if no ADD, REDEFINE or DROP follows it, the
        // loop ends and ParseTableOptions goes on from there.
        if (!p.SkipToken(',')) break;
    }
    ParseTableOptions(true);
    ParseStatementEnd();
}

// The two flags open the extra words: FORCEINDEXREBUILD for repair, then ON with an index name and
// NOBACKUP for optimize. With both false, the statement is a table name with an optional IF
// EXISTS.
void TDataQuery::ParseTableStatement(bool repair, bool optimize) {
    TExpressionParser& p = Parser();
    ParseIfExists(OnlyIfExists);
    ParseTableName(ResultTableName);
    if (repair && SkipKeyword("FORCEINDEXREBUILD")) ForceIndexRebuild = true;
    if (optimize) {
        if (SkipKeyword("ON")) {
            if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name");
            ResultIndexName = p.TokenAsString();
            p.NextToken();
        }
        if (SkipKeyword("NOBACKUP")) NoBackups = true;
    }
    ParseStatementEnd();
}

// EXCLUSIVE belongs between the table name and TO or FROM. Apart from that word, both directions
// share one syntax, including the file clauses.
void TDataQuery::ParseExportImport(bool isExport) {
    TExpressionParser& p = Parser();
    ParseIfExists(OnlyIfExists);
    ParseTableName(ResultTableName);
    if (SkipKeyword("EXCLUSIVE")) ResultExclusive = true;
    if (isExport) RequireKeyword("TO", "TO");
    else RequireKeyword("FROM", "FROM");
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("file name");
    ResultFile = p.TokenAsString();
    p.NextToken();
    ParseFileClauses();
    ParseStatementEnd();
}

// The clauses have a fixed order. Delimiter is set to a comma first, so it does not keep an
// earlier value; DecSeparator and the two formats change when their clause is written.
void TDataQuery::ParseFileClauses() {
    TExpressionParser& p = Parser();
    Delimiter = ',';
    if (SkipKeyword("DELIMITER")) Delimiter = ParseCharConstant();
    if (SkipKeyword("WITH")) {
        RequireKeyword("HEADERS", "HEADERS");
        Headers = true;
    }
    if (SkipKeyword("COLUMNS")) {
        // A new list replaces any earlier one, and at least one column name must follow the
        // parenthesis.
        Fields = std::make_unique<std::vector<std::string>>();
        RequireToken('(');
        do {
            if (!p.TokenIsSymbol()) p.ExpectedExpressionError("column name");
            Fields->push_back(p.TokenAsString());
            p.NextToken();
        } while (p.SkipToken(','));
        RequireToken(')');
    }
    if (SkipKeyword("DATE")) {
        if (!p.TokenIsString()) p.ExpectedExpressionError("date format string");
        DateFormat = p.TokenAsString();
        p.NextToken();
    }
    if (SkipKeyword("TIME")) {
        if (!p.TokenIsString()) p.ExpectedExpressionError("time format string");
        TimeFormat = p.TokenAsString();
        p.NextToken();
    }
    if (SkipKeyword("DECIMAL")) DecSeparator = ParseCharConstant();
}

void TDataQuery::ParseRenameTable() {
    ParseIfExists(OnlyIfExists);
    ParseTableName(ResultTableName);
    RequireKeyword("TO", "TO");
    ParseTableName(NewResultTableName);
    ParseStatementEnd();
}

void TDataQuery::ParseDropIndex() {
    TExpressionParser& p = Parser();
    ParseIfExists(OnlyIfExists);
    ParseTableName(ResultTableName);
    // Without the dot, ResultIndexName is not set here and the statement names a table alone.
    if (p.SkipToken('.')) {
        if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name");
        ResultIndexName = p.TokenAsString();
        p.NextToken();
    }
    ParseStatementEnd();
}

void TDataQuery::ParseStartTransaction() {
    TExpressionParser& p = Parser();
    if (SkipKeyword("WITH")) {
        // An existing list is emptied first, so the names of this WITH clause are not added to
        // older ones.
        if (TransactionTables) TransactionTables->clear();
        else TransactionTables = std::make_unique<std::vector<std::string>>();
        do {
            std::string name;
            ParseTableName(name);
            TransactionTables->push_back(name);
        } while (p.SkipToken(','));
    }
    ParseStatementEnd();
}

// WORK is optional and changes nothing. FLUSH must come after it and is accepted for COMMIT; in a
// ROLLBACK it is left for ParseStatementEnd to meet.
void TDataQuery::ParseRollbackCommit(bool commit) {
    SkipKeyword("WORK");
    if (commit && SkipKeyword("FLUSH")) CommitFlush = true;
    ParseStatementEnd();
}

}  // namespace korvel
