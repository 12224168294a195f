#pragma once
// One parsed SQL statement (TDataQuery): every clause, list and option the statement parsers
// recognise, the items of its lists, the queries it owns (IN sub-selects, the SELECT of
// INSERT ... SELECT, set-operation parts), and the services its statement handle offers it.
#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine/rights.h"
#include "engine/lib/expr/eval_seams.h"
#include "engine/lib/expr/token.h"
#include "engine/lib/support/strings.h"
#include "engine/sql/aliases/aliases.h"
#include "engine/sql/query/source_table.h"

namespace korvel {

class TQueryStatement;
class TDataQuery;
class TDataDirectory;
class TDataSession;
class TDataCursor;
class TExpressionParser;
class TExpressionVerifier;
struct TDefinitionState;
class TResultFill;

// Statement kinds, in the order of their first words.
namespace stmtkind {
constexpr uint8_t Select = 1, Insert = 2, Update = 3, Delete = 4, CreateTable = 5, AlterTable = 6,
                  EmptyTable = 7, OptimizeTable = 8, ExportTable = 9, ImportTable = 10, VerifyTable = 11,
                  RepairTable = 12, UpgradeTable = 13, DropTable = 14, RenameTable = 15, CreateIndex = 16,
                  DropIndex = 17, StartTransaction = 18, Rollback = 19, Commit = 20;
}
// The statement's words as messages name them ("CREATE TABLE"); empty outside 1..20.
std::string StatementKindName(uint8_t kind);

enum TSubSelectType : uint8_t { stNone = 0, stInsertSelect = 1, stSubSelect = 2 };

enum TResultCalculation : uint8_t {
    rcNone = 0, rcSum, rcRunSum, rcMin, rcMax, rcAvg, rcStdDev, rcStdDevSum, rcCount, rcList
};

// False for the kinds that are not checked (the transaction statements and unknown kinds).
bool StatementRight(uint8_t kind, TDatabaseRight& right);

class TResultField {
public:
    explicit TResultField(TDataQuery* owner) : DataQuery(owner) {}
    TDataQuery* DataQuery;
    TSourceTable* SourceTable = nullptr;
    const std::string& FieldName() const { return FFieldName; }
    // A new name also becomes the result name while that is empty (unless the name is "*").
    void SetFieldName(const std::string& name);
    uint16_t FieldNum = 0;
    std::string AliasName;
    uint8_t DataType = 0, SubType = 0;
    uint16_t DataSize = 0;
    uint8_t DataDecimals = 0;
    std::string ResultName;
    bool AutoResultName = true;
    uint16_t ResultNum = 0;
    uint8_t ResultDataType = 0, ResultSubType = 0;
    uint16_t ResultDataSize = 0;
    uint8_t ResultDataDecimals = 0;
    bool IsExpression = false;
    TResultCalculation CalculationType = rcNone;
    uint16_t CountNum = 0, SumNum = 0;
    bool CountAll = false;
    std::string ListSeparator;
    bool IsHidden = false;
    bool IsAggregateExpression = false;
    std::string ExpressionLiteral;
    TExpTree ExpressionTokens;
    TExpTree ResultExpressionTokens;

private:
    std::string FFieldName;
};

class TOrderByField {
public:
    explicit TOrderByField(TDataQuery* owner) : DataQuery(owner) {}
    TDataQuery* DataQuery;
    std::string FieldName;
    std::string AliasName;
    uint16_t FieldNum = 0;
    bool Descending = false;
    std::string ExpressionLiteral;
    TExpTree ExpressionTokens;
};

class TGroupByField {
public:
    explicit TGroupByField(TDataQuery* owner) : DataQuery(owner) {}
    TDataQuery* DataQuery;
    std::string FieldName;
    std::string AliasName;
    uint16_t FieldNum = 0;
    std::string ExpressionLiteral;
    TExpTree ExpressionTokens;
};

class TUpdateField {
public:
    explicit TUpdateField(TDataQuery* owner) : DataQuery(owner) {}
    TDataQuery* DataQuery;
    TSourceTable* SourceTable = nullptr;
    std::string FieldName;
    uint16_t FieldNum = 0;
    std::string AliasName;
    uint8_t DataType = 0, SubType = 0;
    uint16_t DataSize = 0;
    uint8_t DataDecimals = 0;
    std::string ExpressionLiteral;
    TExpTree ExpressionTokens;
};

class TUpdateValue {
public:
    explicit TUpdateValue(TDataQuery* owner) : DataQuery(owner) {}
    TDataQuery* DataQuery;
    std::string ExpressionLiteral;
    TExpTree ExpressionTokens;
};

class TCreateField {
public:
    explicit TCreateField(TDataQuery* owner) : DataQuery(owner) {}
    TDataQuery* DataQuery;
    std::string FieldName;
    std::string NewFieldName;
    uint16_t FieldNum = 0;
    uint8_t DataType = 0, SubType = 0;
    uint16_t Length = 0;
    uint8_t Decimals = 0;
    std::string Description;
    bool DescriptionSet = false;
    bool Required = false, RequiredSet = false;
    uint8_t CharCase = 0;
    bool CharCaseSet = false;
    uint8_t Compression = 0;
    bool CompressionSet = false;
    std::string MinimumValue, MaximumValue, DefaultValue;
    bool MinimumValueSet = false, MaximumValueSet = false, DefaultValueSet = false;
    bool AddField = false, RedefineField = false, DropField = false;
    uint16_t AtPos = 0;
    std::string ExpressionLiteral;
    TExpTree ExpressionTokens;
    TExpTree NewExpressionTokens;
    bool OnlyIfExists = false, OnlyIfNotExists = false;
};

class TCreateIndexField {
public:
    explicit TCreateIndexField(TDataQuery* owner) : DataQuery(owner) {}
    TDataQuery* DataQuery;
    std::string FieldName;
    bool Descending = false;
    std::string ExpressionLiteral;
    TExpTree ExpressionTokens;
};

class TCreateIndex {
public:
    explicit TCreateIndex(TDataQuery* owner) : DataQuery(owner) {}
    TDataQuery* DataQuery;
    std::string IndexName;
    std::vector<std::unique_ptr<TCreateIndexField>> FieldsList;
    bool Unique = false, CaseInsensitive = false;
    uint8_t CompressionLevel = 0;
    bool NoKeyStats = false;
    bool AddIndex = false, RedefineIndex = false, DropIndex = false, TextIndex = false;
    int32_t Line = 0, Column = 0;
};

class TJoinExpression {
public:
    TJoinExpression(TDataQuery* owner, TJoinType joinType, TExpToken* nextJoinToken, TSourceTable* targetTable)
        : DataQuery(owner), JoinType(joinType), TargetTable(targetTable), JoinTokens(nextJoinToken) {}
    TDataQuery* DataQuery;
    TJoinType JoinType;
    TSourceTable* TargetTable;
    TExpTree JoinTokens;
};

template <class T>
using TOwnedList = std::vector<std::unique_ptr<T>>;

class TDataQuery : public IExprSubQuery {
public:
    explicit TDataQuery(TQueryStatement* owner);
    ~TDataQuery() override;
    TDataQuery(const TDataQuery&) = delete;
    TDataQuery& operator=(const TDataQuery&) = delete;

    // Deepest nesting of queries in one statement (sub-selects within sub-selects).
    static constexpr int MaxQueryNesting = 64;

    TQueryStatement* QueryStatement() const { return FQueryStatement; }
    TDataQuery* ParentQuery = nullptr;
    TOwnedList<TDataQuery> SubQueries;
    TOwnedList<TDataQuery> MergeQueries;
    bool IsOpen = false;
    uint8_t QueryType = 0;
    bool NoCaseIndex = false, UniqueIndex = false;
    bool UsingParentheses = false;
    double ExecutionTime = 0;
    bool WantLiveResult = false;
    int32_t RowsAffected = 0;
    int32_t MaxNumOfRows = -1;
    bool DistinctResult = false;
    bool HasAggregateCalcs = false, HasAvgs = false, HasStdDevs = false, HasRunSums = false;
    bool HasExpressions = false, HasBlobExpressions = false;
    bool HasScanExpressions = false, HasTempScanExpressions = false;
    bool JoinedResult = false;
    bool NoJoinOptimizations = false, JoinOptimizeCosts = false;
    bool HasWhereExpression = false, HasHavingExpression = false;
    bool WhereHasTextSearch = false, WhereHasNot = false;
    bool OrderedResult = false, AutoOrderedResult = false;
    bool OrderByExistingIndex = false;
    uint8_t OrderByIndexPos = 0;
    bool OrderByContainsExpressions = false;
    TOwnedList<TOrderByField> OrderByFields;
    bool OrderByCaseInsensitive = false;
    bool GroupedResult = false;
    TOwnedList<TGroupByField> GroupByFields;
    bool SingleRowResult = false, SimpleFunctionResult = false;
    uint8_t SimpleFunctionIndexPos = 0;
    bool HavingResult = false;
    bool LiveResult = false, InPlaceResult = false;
    TSubSelectType SubSelectType = stNone;
    TMergeType MergeType = mtNone;
    // The hidden column of the result table that marks rows an INTERSECT part matched (0: none).
    uint16_t IntersectMarkNum = 0;
    // The hidden column that numbers the set-operation part a row came from (NULL for the first
    // query's rows), leading the result's order when there is no ORDER BY (0: none).
    uint16_t MergePartNum = 0;
    // The result table was created with the set operations' "Merge" index (a chain of UNIONs into a
    // temporary result that is not grouped): the first query's rows skip duplicates as they come,
    // and the parts' rows are checked against the index as it stands.
    bool MergeIndexMade = false;
    std::string ResultTableName;
    std::string NewResultTableName;
    bool ResultExclusive = false;
    std::string ResultIndexName;
    std::string ResultFile;
    char Delimiter = 0;
    bool Headers = false;
    std::unique_ptr<std::vector<std::string>> Fields;  // COLUMNS; nil until the clause is given
    std::string DateFormat = "yyyy-mm-dd";
    std::string TimeFormat = "hh:mm:ss.zzz ampm";
    char DecSeparator = '.';
    bool ForceIndexRebuild = false;
    bool HasBlobFields = false;
    TOwnedList<TSourceTable> SourceTables;
    TOwnedList<TSourceTable> ExtraTables;
    std::vector<TSourceTable*> LastSmallestTable;
    TOwnedList<TJoinExpression> JoinExpressions;
    TOwnedList<TResultField> ResultFields;
    // The hidden aggregate columns of expressions over aggregates, held here from parsing until
    // preparation appends them to the result columns.
    TOwnedList<TResultField> HiddenResultFields;
    TOwnedList<TUpdateField> UpdateFields;
    TOwnedList<TUpdateValue> UpdateValues;
    TOwnedList<TCreateField> CreateFields;
    TOwnedList<TCreateIndex> CreateIndexes;
    std::unique_ptr<TCreateIndex> CreateTextIndex;
    bool WhereCostSet = false;
    int64_t TotalWhereCost = 0;
    TExpTree WhereExpressionTokens, HavingExpressionTokens, ScanExpressionTokens, TempScanExpressionTokens;
    int32_t SubSelectFilterHandle = 0;
    bool Encrypted = false;
    std::string EncryptionPassword;
    int32_t LocaleID = 0;
    int32_t IndexPageSize = 4096;
    int32_t BlobBlockSize = 512;
    std::string Description;
    uint16_t UserMajorVersion = 1, UserMinorVersion = 0;
    int32_t LastAutoInc = -1;
    bool NoBackups = false;
    int32_t CommitInterval = 0;
    bool CommitFlush = false;
    bool EncryptedSet = false, LocaleIDSet = false, IndexPageSizeSet = false, BlobBlockSizeSet = false,
         DescriptionSet = false, UserMajorVersionSet = false, UserMinorVersionSet = false,
         CommitIntervalSet = false;
    int32_t TopRows = -1;
    bool OnlyIfExists = false, OnlyIfNotExists = false;
    std::vector<std::string> StopWords;
    bool StopWordsSet = false;
    TCharSet SpaceChars, IncludeChars;
    bool SpaceCharsSet = false, IncludeCharsSet = false;
    bool SelectAllColumns = false;
    std::unique_ptr<std::vector<std::string>> TransactionTables;
    std::string StatementText;
    bool IdentityOnly = false;
    bool StructureAltered = false;
    bool ContainsNonCalcFields = false, ContainsCalcFields = false;

    void AddSubQuery(std::unique_ptr<TDataQuery> subQuery);
    void AddMergeQuery(std::unique_ptr<TDataQuery> mergeQuery);
    TSourceTable* MasterSourceTable() const { return SourceTables.empty() ? nullptr : SourceTables.front().get(); }
    // The source table of a correlation name (without case); the first one for an empty name.
    TSourceTable* FindSourceTableByAlias(const std::string& alias) const;

    // Parses one statement from the parser's current token (see parser/).
    void ParseQuery(TDataQuery* callingQuery);
    // Resolves the parsed statement against its tables by its kind, and makes a SELECT's result
    // table (query/by_kind.cpp).
    void PrepareQuery();
    // A SELECT's part of that, its sub-queries and set-operation parts prepared (select/prepare.cpp).
    void PrepareSelect();
    // Runs the prepared statement by its kind (query/by_kind.cpp). Kinds whose execution is
    // not built yet raise 11950.
    bool ExecuteQuery();
    // The rows of a SELECT, its sub-queries and parts already executed; ends the plan and the
    // timing begun at start (select/execute.cpp).
    bool ExecuteSelect(uint64_t start);
    // START TRANSACTION, ROLLBACK and COMMIT on the statement's database.
    void ExecuteTransactionStatement();
    // Copies the result of the executed SELECT, with its indexes, into a new table of a database (a
    // folder path, "Memory", or empty for the statement's own database).
    void SaveResultToTable(const std::string& newDataDirectoryName, const std::string& newTableName, bool sendProgress);

    // The result of a SELECT: a table of its own (a temporary one in the session's private folder,
    // or the INTO table), created at preparation and filled by every execution.
    TDataCursor* ResultTable = nullptr;
    TDataDirectory* ResultDataDirectory = nullptr;
    std::unique_ptr<TDataDirectory> OwnedResultDirectory;
    bool Prepared = false;
    // Closes the result table (a temporary one is deleted) and the source tables.
    void CloseTables();
    // IExprSubQuery: an IN sub-query answers for the outer value of each evaluation.
    void BuildSubSelectFilter(TExpToken* subInToken) override;
    int32_t ResultRecordCount() override;
    // The prepared table and definitions of a definition or maintenance statement (definition/).
    std::shared_ptr<TDefinitionState> Definition;
    // How a canned result's columns are copied from the source rows, made at the first execution:
    // the definitions it points at belong to cursors that stay open as long as the statement (select/).
    std::shared_ptr<const TResultFill> ResultFill;

    [[noreturn]] void ExecuteError(const std::string& errorMessage);
    // Progress of the execution with the chance to abort, through the statement's callback.
    void ReportProgress(uint16_t percentDone, bool& abort);
    // Whether the host wants the statement stopped now.
    bool CancelRequested() const;
    uint16_t ProgressPercent() const;
    TDataSession* DataSession() const;
    TDataDirectory* DataDirectory() const;
    bool GeneratePlan() const;
    // Asks the session whether the user has the right this statement kind needs on a database.
    void CheckStatementRights(TDataDirectory* dataDirectory);

private:
    // Shared machinery of the statement parsers.
    TExpressionParser& Parser() const;
    TExpressionVerifier& Verifier() const;
    bool Keyword(const char* word) const;
    bool KeywordIn(std::initializer_list<const char*> words) const;
    // Reads the next token when the current one is the keyword.
    bool SkipKeyword(const char* word);
    void RequireKeyword(const char* word, const std::string& expected);
    void RequireToken(uint8_t token);
    void ParseTableName(std::string& name);
    void ParseStatementEnd();
    // A correlation name: AS symbol, or a bare symbol none of the stop words (and not "(").
    bool ParseCorrelationName(std::string& alias, std::initializer_list<const char*> stopWords);
    TSourceTable* NewSourceTable(int16_t& nextOutputOrder, bool withPosition);
    void CheckDuplicateAlias(TSourceTable* table);
    void RequireColumnName(TExpToken* token);
    // An integer literal from 0 to Maximum, else the error naming Expected.
    int32_t ParseIntegerLiteral(int32_t maximum = 2147483647, const char* expected = "Integer");

    // SELECT.
    void ParseSelect();
    void ParseSelectItem(TResultField& item);
    void ParseIntoClause();
    enum class TFromListKind : uint8_t { Select, InsertSelect, UpdateFrom, Delete };
    void ParseFromList(TFromListKind kind);
    void ParseOpenParentheses(int32_t& count);
    void ParseJoinClauses(int16_t& nextOutputOrder, int32_t& count);
    void ParseWhereClause();
    void ParseColumnReference(TExpTree& tokens, std::string& aliasName, std::string& fieldName, uint16_t& fieldNum);
    void ParseSubQuery(TDataQuery* query);
    void ParseGroupByClause();
    void ParseHavingClause();
    void ParseOrderByClause();
    void ParseSetOperations();
    void ParseSelectOptions();
    void ParseTopClause();
    void ParseLocaleClause();
    void ParseEncryptedClause();
    void SetAggregateKind(TResultField& item, TExpToken* function);
    void AddHiddenAggregates(TExpToken* tree);

    // INSERT, UPDATE, DELETE.
    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();
    void ParseUpdateColumn(TUpdateField& field);
    void ParseUpdateValue(TUpdateValue& value, uint8_t options);
    void ParseCommitClause();
    void ParseJoinOptimizeOptions();

    // Definition, maintenance and transaction statements.
    void ParseCreateTable();
    void ParseCreateIndex();
    void ParseAlterTable();
    void ParseTableStatement(bool repair, bool optimize);
    void ParseExportImport(bool isExport);
    void ParseRenameTable();
    void ParseDropIndex();
    void ParseStartTransaction();
    void ParseRollbackCommit(bool commit);
    void ParseIfExists(bool& flag);
    void ParseIfNotExists(bool& flag);
    void ParseColumnDefinition(TCreateField& field, bool typeRequired);
    void ParseColumnOptions(TCreateField& field);
    std::string ParseConstantText(const char* which);
    void ParseIndexOptions(TCreateIndex& index);
    void ParseIndexColumns(TCreateIndex& index);
    void ParseIndexCompression(TCreateIndex& index);
    void ParsePrimaryKeyClause(TCreateIndex& index);
    void ParseTableOptions(bool alter);
    void ParseTextIndexClause();
    std::string ParseConstantTextValue();
    char ParseCharConstant();
    void ParseFileClauses();

    TQueryStatement* FQueryStatement;
    mutable TSourceAliasIndex FAliasIndex;  // FindSourceTableByAlias
};

}  // namespace korvel
