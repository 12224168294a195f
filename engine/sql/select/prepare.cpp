// SELECT preparation: the source tables are opened, every column of the select list, the WHERE and
// JOIN conditions and ORDER BY is resolved against them, the result columns get their types and
// unique names, the join tree is built, and the empty result table is created.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/files/session.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/keys.h"
#include "engine/sql/aliases/aliases.h"
#include "engine/sql/join/planner.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {

constexpr size_t kMaxColumns = 1024;
constexpr size_t kMaxNameLength = 60;

TDataQuery* OwnerQuery(void* clientData, TExpToken* token) {
    // A column of an outer query keeps its own query.
    auto* query = static_cast<TDataQuery*>(clientData);
    return token->SourceObject ? static_cast<TDataQuery*>(token->SourceObject) : query;
}

// The source table of a column: the one of its correlation name when it has one, else the first
// table in the current order that has the column.
bool IsPseudoColumn(uint16_t fieldNum) { return fieldNum == kRecordIDFieldNum || fieldNum == kRecordHashFieldNum; }

// RecordID and RecordHash, the columns every table has (its rows' record IDs and hashes); a column
// of the table by that name comes first. Nil for any other name.
const TFieldDefinition* PseudoColumn(const std::string& column) {
    if (CompareTextNoCase(column, "RecordID") == 0) return &RecordIDField();
    if (CompareTextNoCase(column, "RecordHash") == 0) return &RecordHashField();
    return nullptr;
}

// The expression names a column RecordID or RecordHash (resolved or not).
bool NamesPseudoColumns(const TExpToken* token) {
    if (!token) return false;
    if (token->TokenType == etFIELD) return PseudoColumn(token->FieldName) != nullptr;
    if (NamesPseudoColumns(token->LeftExpToken) || NamesPseudoColumns(token->RightExpToken)) return true;
    for (const TExpToken* a : token->ArgumentExpTokens)
        if (NamesPseudoColumns(a)) return true;
    return false;
}

TSourceTable* FindSourceTable(TDataQuery& query, const std::string& alias, const std::string& column,
                              const TFieldDefinition*& def) {
    def = nullptr;
    TSourceTable* named = alias.empty() ? nullptr : query.FindSourceTableByAlias(alias);
    if (!alias.empty() && !named) return nullptr;
    for (const auto& table : query.SourceTables) {
        if (named && table.get() != named) continue;
        if (!table->Cursor) return nullptr;
        if (column.empty() || column == "*") return table.get();
        if (table->Cursor->FieldExists(column)) {
            def = table->Cursor->GetPhysicalFieldDefinitionByName(column);
            return table.get();
        }
        if ((def = PseudoColumn(column))) return table.get();
        if (!alias.empty()) return nullptr;
    }
    return nullptr;
}

void BindColumn(TExpToken* token, TSourceTable* table, const TFieldDefinition& def) {
    token->FieldNumber = def.FieldNum;
    token->DataType = def.DataType;
    token->SubType = def.SubType;
    token->SetDataSize(def.DataSize);
    token->DataDecimals = def.DataDecimals;
    token->SourceAlias = table->AliasName();
    token->DataSource = table;
}

bool ResolveField(void* clientData, TExpToken* token) {
    TDataQuery* query = OwnerQuery(clientData, token);
    if (token->FieldName.empty() && token->SourceObject && query->SubSelectType == stSubSelect) {
        // The sub-select of an IN: its first result column.
        if (query->ResultFields.empty()) return false;
        const TResultField& first = *query->ResultFields.front();
        token->DataType = first.ResultDataType;
        token->SubType = first.ResultSubType;
        token->SetDataSize(first.ResultDataSize);
        token->DataDecimals = first.ResultDataDecimals;
        token->DataSource = nullptr;
        return true;
    }
    const TFieldDefinition* def = nullptr;
    TSourceTable* table = FindSourceTable(*query, token->SourceAlias, token->FieldName, def);
    if (!table || !def) return false;
    BindColumn(token, table, *def);
    return true;
}

std::string CutToEnd(const std::string& name, size_t length) {
    return name.size() > length ? name.substr(name.size() - length) : name;
}

std::string BaseResultName(const std::string* column, const std::string& asName, TResultCalculation kind) {
    if (!asName.empty()) return CutToEnd(asName, kMaxNameLength);
    static const char* const kColumnPrefix[] = {"", "Sum Of ", "Running Sum Of ", "Min Of ", "Max Of ",
                                                "Average Of ", "StdDev Of ", "StdDev Of ", "Count Of ", "List Of "};
    static const char* const kExpression[] = {"Expression", "Sum Of Expr", "Running Sum Of Expr", "Min Of Expr",
                                              "Max Of Expr", "Average Of Expr", "StdDev Of Expr", "StdDev Of Expr",
                                              "Count Of Expr", "List of Expr"};
    if (column) return std::string(kColumnPrefix[kind]) + *column;
    return kExpression[kind];
}

// The name of result column index: the base name, made unique against RecordID, RecordHash and the
// names of the columns before it by "_n" suffixes.
std::string MakeResultName(TDataQuery& query, size_t index, const std::string* column, const std::string& asName,
                           TResultCalculation kind) {
    static const std::string kRecordID = "RecordID", kRecordHash = "RecordHash";
    const std::string base = BaseResultName(column, asName, kind);
    std::string name = base;
    int n = 0;
    for (bool clash = true; clash;) {
        clash = false;
        const bool reserved = SameNameNoCase(name, kRecordID) || SameNameNoCase(name, kRecordHash);
        for (size_t i = 0; i <= index; ++i) {
            const bool earlier = i < index && SameNameNoCase(name, query.ResultFields[i]->ResultName);
            if (!reserved && !earlier) continue;
            clash = true;
            const std::string suffix = "_" + std::to_string(++n);
            name = CutToEnd(base, kMaxNameLength - suffix.size()) + suffix;
            break;
        }
    }
    return name;
}

TExpressionVerifier& Verifier(TDataQuery& query) { return *query.QueryStatement()->ExpressionVerifier(); }

void ExpandAllColumns(TDataQuery& query, TSourceTable& table, const TExpToken* star,
                      std::vector<std::unique_ptr<TResultField>>& into) {
    TDataCursor& cursor = *table.Cursor;
    for (uint16_t i = 1; i <= cursor.PhysicalFieldCount(); ++i) {
        const TFieldDefinition& def = *cursor.GetPhysicalFieldDefinitionByPos(i);
        if (def.Hidden) continue;
        auto field = std::make_unique<TResultField>(&query);
        field->SourceTable = &table;
        field->AliasName = table.AliasName();
        field->SetFieldName(def.FieldName);
        field->ResultName = def.FieldName;
        field->AutoResultName = false;
        field->FieldNum = def.FieldNum;
        field->ExpressionLiteral = def.FieldName;
        auto token = std::make_unique<TExpToken>();
        token->TokenType = etFIELD;
        token->TokenOperator = eoFIELD;
        token->FieldName = def.FieldName;
        token->Line = star ? star->Line : 0;
        token->Column = star ? star->Column : 0;
        BindColumn(token.get(), &table, def);
        field->ExpressionTokens.reset(token.release());
        into.push_back(std::move(field));
    }
}

void VerifyResultFields(TDataQuery& query) {
    TExpressionVerifier& verifier = Verifier(query);
    for (auto& hidden : query.HiddenResultFields) query.ResultFields.push_back(std::move(hidden));
    query.HiddenResultFields.clear();
    // Star expansion, left to right.
    std::vector<std::unique_ptr<TResultField>> expanded;
    for (auto& field : query.ResultFields) {
        if (field->FieldName() != "*" || field->CalculationType != rcNone) {
            expanded.push_back(std::move(field));
            continue;
        }
        const TExpToken* star = field->ExpressionTokens.get();
        if (!field->AutoResultName)
            verifier.GeneralError(field->ResultExpressionTokens ? field->ResultExpressionTokens.get() : star,
                                  "Invalid use of column correlation name " + field->ResultName);
        if (!field->AliasName.empty()) {
            TSourceTable* table = query.FindSourceTableByAlias(field->AliasName);
            if (!table) verifier.ExpectedTokenTypesError(star, TokenTypeBit(etFIELD));
            ExpandAllColumns(query, *table, star, expanded);
        } else {
            std::vector<TSourceTable*> tables;
            for (auto& t : query.SourceTables) tables.push_back(t.get());
            std::stable_sort(tables.begin(), tables.end(),
                             [](const TSourceTable* a, const TSourceTable* b) { return a->OutputOrder < b->OutputOrder; });
            for (TSourceTable* table : tables) ExpandAllColumns(query, *table, star, expanded);
        }
    }
    query.ResultFields = std::move(expanded);
    if (query.ResultFields.size() > kMaxColumns) {
        const TResultField& extra = *query.ResultFields[kMaxColumns];
        verifier.GeneralError(extra.ExpressionTokens.get(),
                              "Maximum number of columns (" + std::to_string(kMaxColumns) + ") exceeded");
    }
    // Types and sizes.
    verifier.SetFieldCallback(&query, ResolveField);
    for (auto& fieldPtr : query.ResultFields) {
        TResultField& field = *fieldPtr;
        TExpToken* root = field.ExpressionTokens.get();
        if (!root) continue;
        verifier.VerifyExpression(root, false, true);
        const TExpToken* source = root;
        if (field.CalculationType != rcNone && root->TokenType == etFUNC && root->GetArgumentExpToken(0))
            source = root->GetArgumentExpToken(0);
        field.DataType = source->DataType;
        field.SubType = source->SubType;
        field.DataSize = static_cast<uint16_t>(std::min<int32_t>(source->DataSize(), 513));
        field.DataDecimals = source->DataDecimals;
        field.ResultDataType = root->DataType;
        field.ResultSubType = root->SubType;
        field.ResultDataSize = static_cast<uint16_t>(std::min<int32_t>(root->DataSize(), 513));
        field.ResultDataDecimals = root->DataDecimals;
        if (field.DataType == fldBLOB) {
            query.HasBlobFields = true;
            if (field.IsExpression) query.HasBlobExpressions = true;
        }
        if (field.DataType == fldSTRING) {
            if (field.DataSize <= 1) field.DataSize = 513;
            if (field.ResultDataSize <= 1) field.ResultDataSize = 513;
        } else if (field.DataType == fldBYTES || field.DataType == fldVARBYTES) {
            if (source->DataSize() > 512)
                verifier.GeneralError(root, "Maximum field size (512) exceeded for column expression " +
                                                field.ExpressionLiteral);
            if (field.DataSize == 0) field.DataSize = field.ResultDataSize = 512;
        } else if (root->TokenType == etCONST && root->IsNull) {
            verifier.GeneralError(root, "Invalid column expression");
        }
    }
    // Names and numbers.
    for (size_t i = 0; i < query.ResultFields.size(); ++i) {
        TResultField& field = *query.ResultFields[i];
        field.ResultNum = static_cast<uint16_t>(i + 1);
        const std::string asName = field.AutoResultName ? std::string() : field.ResultName;
        if (field.CalculationType != rcNone) query.ContainsCalcFields = true;
        if (field.CountAll) {
            TSourceTable* table = query.FindSourceTableByAlias(field.AliasName);
            if (table) {
                field.SourceTable = table;
                field.AliasName = table->AliasName();
                const TFieldDefinition& first = *table->Cursor->GetPhysicalFieldDefinitionByPos(1);
                field.FieldNum = first.FieldNum;
            }
            const std::string star = "*";
            field.ResultName = MakeResultName(query, i, &star, asName, rcCount);
            continue;
        }
        if (field.CalculationType == rcNone && !field.IsExpression) query.ContainsNonCalcFields = true;
        if (field.IsExpression) {
            // A column inside an aggregate (SUM(a) + 1) is the aggregate's; one outside every
            // aggregate makes the column depend on single rows.
            if (field.CalculationType == rcNone && ContainsNonAggregatedFields(field.ExpressionTokens.get()))
                query.ContainsNonCalcFields = true;
            field.ResultName = MakeResultName(query, i, nullptr, asName, field.CalculationType);
            continue;
        }
        const TFieldDefinition* def = nullptr;
        TSourceTable* table = FindSourceTable(query, field.AliasName, field.FieldName(), def);
        if (!table || !def) verifier.ExpectedTokenTypesError(field.ExpressionTokens.get(), TokenTypeBit(etFIELD));
        field.SourceTable = table;
        field.AliasName = table->AliasName();
        field.FieldNum = def->FieldNum;
        // Named as the statement writes the column, not as the table spells it.
        const std::string column = field.FieldName();
        field.ResultName = MakeResultName(query, i, &column, asName, field.CalculationType);
    }
    if (query.ContainsCalcFields && query.ContainsNonCalcFields && query.GroupByFields.empty())
        for (const auto& field : query.ResultFields)
            if (field->CalculationType != rcNone)
                verifier.GeneralError(field->ExpressionTokens.get(),
                                      "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    if (query.SubSelectType == stSubSelect && query.ResultFields.size() > 1)
        verifier.GeneralError(query.ResultFields[1]->ExpressionTokens.get(),
                              "The number of columns in an IN sub-query cannot be more than 1");
}

// The result column a name refers to (an ORDER BY item): by correlation and column name, or by
// column or result name without one.
TResultField* FindResultField(TDataQuery& query, const std::string& name, const std::string& alias) {
    for (const auto& field : query.ResultFields) {
        if (field->CalculationType != rcNone) {
            if (alias.empty() && CompareTextNoCase(field->ResultName, name) == 0) return field.get();
            continue;
        }
        if (!alias.empty()) {
            if (CompareTextNoCase(field->AliasName, alias) == 0 && CompareTextNoCase(field->FieldName(), name) == 0)
                return field.get();
        } else if (CompareTextNoCase(field->FieldName(), name) == 0 ||
                   CompareTextNoCase(field->ResultName, name) == 0) {
            return field.get();
        }
    }
    return nullptr;
}

// A result column whose values are BLOBs: one read from a BLOB, or a LIST, whose source is the
// column it lists but whose result is a memo. Neither can be a key of the result's order. (A LIST
// under DISTINCT is no key: a query with a LIST is grouped, and DISTINCT adds nothing to a group.)
bool BlobResult(const TResultField& field) { return field.DataType == fldBLOB || field.ResultDataType == fldBLOB; }

void ResolveOrderByFields(TDataQuery& query) {
    TExpressionVerifier& verifier = Verifier(query);
    if (query.OrderByFields.size() > kMaxColumns)
        verifier.GeneralError(query.OrderByFields[kMaxColumns]->ExpressionTokens.get(),
                              "Maximum number of ORDER BY columns (1024) exceeded");
    for (auto& item : query.OrderByFields) {
        const TExpToken* at = item->ExpressionTokens.get();
        if (item->FieldName.empty()) {
            if (item->FieldNum < 1 || item->FieldNum > query.ResultFields.size())
                verifier.ExpectedExpressionError(at, "column number");
            const TResultField& field = *query.ResultFields[item->FieldNum - 1];
            // The order an IN sub-query gets without an ORDER BY of its own was not written: the
            // refusal points at the sub-query's column.
            if (BlobResult(field) && query.AutoOrderedResult)
                verifier.GeneralError(field.ExpressionTokens.get(), "Invalid IN sub-query BLOB column");
            if (BlobResult(field)) verifier.GeneralError(at, "Invalid ORDER BY BLOB column number");
            continue;
        }
        TResultField* field = FindResultField(query, item->FieldName, item->AliasName);
        if (!field) verifier.ExpectedExpressionError(at, "column name");
        if (BlobResult(*field)) verifier.GeneralError(at, "Invalid ORDER BY BLOB column name");
        item->FieldNum = field->ResultNum;
    }
}

// An index of the driving table that gives the ORDER BY order: the ORDER BY columns, all bare
// columns of that table, are its leading key fields with the same directions (and the same case
// rule when a string column is among them).
void FindOrderByIndex(TDataQuery& query) {
    query.OrderByExistingIndex = false;
    query.OrderByIndexPos = 0;
    query.OrderByContainsExpressions = false;
    TSourceTable* driver = query.MasterSourceTable();
    if (query.OrderByFields.empty() || !driver || !driver->Cursor) return;
    TIndexDefinition wanted;
    wanted.KeyCaseInsensitive = query.OrderByCaseInsensitive;
    uint8_t count = 0;
    for (const auto& item : query.OrderByFields) {
        if (item->FieldNum < 1 || item->FieldNum > query.ResultFields.size() || count >= 127) return;
        const TResultField& field = *query.ResultFields[item->FieldNum - 1];
        if (field.IsExpression) {
            query.OrderByContainsExpressions = true;
            return;
        }
        if (field.CalculationType != rcNone || field.SourceTable != driver) return;
        wanted.KeyDescendingFields[count] = item->Descending;
        wanted.KeyDescending = wanted.KeyDescending || item->Descending;
        wanted.KeyFields[count++] = field.FieldNum;
    }
    wanted.KeyFieldCount = count;
    if (!query.MergeQueries.empty()) return;
    // The order added to an IN sub-query serves only its lookups, which an index of either
    // direction serves too; unless TOP keeps the first rows of that order, which is ascending.
    const bool directions = !query.AutoOrderedResult || query.TopRows >= 0;
    TDataCursor& cursor = *driver->Cursor;
    for (uint8_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
        if (!cursor.CompareIndexDefinitions(wanted, cursor.GetIndexDefinition(pos), true, directions))
            continue;
        query.OrderByExistingIndex = true;
        query.OrderByIndexPos = pos;
        return;
    }
}

bool IsAggregateNode(const TExpToken* token) {
    if (token->TokenType != etFUNC) return false;
    switch (token->TokenOperator) {
        case eoSUM: case eoRUNSUM: case eoCOUNT: case eoMIN: case eoMAX: case eoAVG: case eoSTDDEV: case eoLIST:
            return true;
        default: return false;
    }
}

TResultCalculation AggregateKind(const TExpToken* function) {
    switch (function->TokenOperator) {
        case eoSUM: return rcSum;
        case eoRUNSUM: return rcRunSum;
        case eoCOUNT: return rcCount;
        case eoMIN: return rcMin;
        case eoMAX: return rcMax;
        case eoAVG: return rcAvg;
        case eoSTDDEV: return rcStdDev;
        default: return rcList;
    }
}

// Each aggregate of the HAVING condition becomes a hidden result column the condition reads. An
// aggregate must also stand in the select list (alone, or inside an expression): the first that
// does not is kept in unselected, as written in the statement (compared before either is verified).
void AddHavingAggregates(TDataQuery& query, TExpToken* node, const std::vector<const TExpToken*>& selected,
                         const TExpToken*& unselected) {
    if (!node) return;
    if (IsAggregateNode(node)) {
        if (!unselected && std::none_of(selected.begin(), selected.end(),
                                        [&](const TExpToken* s) { return CompareExpressions(s, node); }))
            unselected = node;
        auto hidden = std::make_unique<TResultField>(&query);
        hidden->IsHidden = true;
        hidden->ExpressionTokens.reset(CopyExpression(node));
        hidden->ExpressionLiteral = ExpressionToText(node);
        hidden->CalculationType = AggregateKind(node);
        TExpToken* argument = hidden->ExpressionTokens->GetArgumentExpToken(0);
        if (argument && argument->TokenType == etFIELD && !argument->FieldName.empty()) {
            hidden->CountAll = hidden->CalculationType == rcCount && argument->FieldName == "*";
            hidden->AliasName = argument->SourceAlias;
            hidden->SetFieldName(argument->FieldName);
            hidden->ResultName.clear();
        } else {
            hidden->IsExpression = true;
        }
        if (hidden->CalculationType == rcList) hidden->ListSeparator = ",";
        if (hidden->CalculationType == rcAvg) query.HasAvgs = true;
        if (hidden->CalculationType == rcStdDev) query.HasStdDevs = true;
        if (hidden->CalculationType == rcRunSum) query.HasRunSums = true;
        node->DataSource = hidden.get();
        query.HiddenResultFields.push_back(std::move(hidden));
        return;
    }
    AddHavingAggregates(query, node->LeftExpToken, selected, unselected);
    AddHavingAggregates(query, node->RightExpToken, selected, unselected);
    for (TExpToken* a : node->ArgumentExpTokens) AddHavingAggregates(query, a, selected, unselected);
}

// The HAVING aggregates as above; the first one the select list does not hold, or nil.
const TExpToken* AddHavingAggregates(TDataQuery& query) {
    std::vector<const TExpToken*> selected;
    for (const auto& field : query.ResultFields) selected.push_back(field->ExpressionTokens.get());
    for (const auto& field : query.HiddenResultFields) selected.push_back(field->ExpressionTokens.get());
    const TExpToken* unselected = nullptr;
    AddHavingAggregates(query, query.HavingExpressionTokens.get(), selected, unselected);
    return unselected;
}

// Bare columns of HAVING outside its aggregates are read from the stored group rows: each needs a
// result column that carries it, a hidden one when the select list has none.
void AddHavingCarriers(TDataQuery& query, TExpToken* node) {
    if (!node || IsAggregateNode(node)) return;
    if (node->TokenType == etFIELD && node->DataSource) {
        TSourceTable* table = nullptr;
        for (const auto& t : query.SourceTables)
            if (t.get() == node->DataSource) table = t.get();
        if (!table) return;
        for (const auto& field : query.ResultFields)
            if (!field->IsExpression && field->CalculationType == rcNone && field->SourceTable == table &&
                field->FieldNum == node->FieldNumber)
                return;
        auto carrier = std::make_unique<TResultField>(&query);
        carrier->IsHidden = true;
        carrier->SourceTable = table;
        carrier->AliasName = table->AliasName();
        carrier->SetFieldName(node->FieldName);
        carrier->FieldNum = node->FieldNumber;
        carrier->DataType = carrier->ResultDataType = node->DataType;
        carrier->SubType = carrier->ResultSubType = node->SubType;
        carrier->DataSize = carrier->ResultDataSize = static_cast<uint16_t>(std::min<int32_t>(node->DataSize(), 513));
        carrier->DataDecimals = carrier->ResultDataDecimals = node->DataDecimals;
        carrier->ResultNum = static_cast<uint16_t>(query.ResultFields.size() + 1);
        carrier->ResultName = "Sys__Having__Column" + std::to_string(carrier->ResultNum);
        carrier->ExpressionTokens.reset(CopyExpression(node));
        if (carrier->DataType == fldBLOB) query.HasBlobFields = true;
        query.ResultFields.push_back(std::move(carrier));
        return;
    }
    AddHavingCarriers(query, node->LeftExpToken);
    AddHavingCarriers(query, node->RightExpToken);
    for (TExpToken* a : node->ArgumentExpTokens) AddHavingCarriers(query, a);
}

// GROUP BY items name result columns, by number or by name; FieldNum becomes the column's number.
void ResolveGroupByFields(TDataQuery& query) {
    TExpressionVerifier& verifier = Verifier(query);
    if (query.GroupByFields.size() > kMaxColumns)
        verifier.GeneralError(query.GroupByFields[kMaxColumns]->ExpressionTokens.get(),
                              "Maximum number of GROUP BY columns (1024) exceeded");
    for (auto& item : query.GroupByFields) {
        const TExpToken* at = item->ExpressionTokens.get();
        TResultField* field = nullptr;
        if (item->FieldName.empty()) {
            if (item->FieldNum < 1 || item->FieldNum > query.ResultFields.size())
                verifier.ExpectedExpressionError(at, "column number");
            field = query.ResultFields[item->FieldNum - 1].get();
        } else {
            field = FindResultField(query, item->FieldName, item->AliasName);
            if (!field) verifier.ExpectedExpressionError(at, "column name");
        }
        if (field->CalculationType != rcNone || field->IsAggregateExpression)
            verifier.GeneralError(at, "Invalid GROUP BY aggregate column");
        if (field->DataType == fldBLOB)
            verifier.GeneralError(at, item->FieldName.empty() ? "Invalid GROUP BY BLOB column number"
                                                              : "Invalid GROUP BY BLOB column name");
        item->FieldNum = field->ResultNum;
    }
}

void VerifyDistinctFields(TDataQuery& query) {
    TExpressionVerifier& verifier = Verifier(query);
    if (query.ResultFields.size() > kMaxColumns)
        verifier.GeneralError(query.ResultFields[kMaxColumns]->ExpressionTokens.get(),
                              "Maximum number of DISTINCT columns (1024) exceeded");
    for (const auto& field : query.ResultFields)
        if (field->DataType == fldBLOB) verifier.GeneralError(field->ExpressionTokens.get(), "Invalid DISTINCT BLOB column");
}

// Two source tables name one table: the same database and table name, compared without case.
bool SameTable(const TSourceTable& a, const TSourceTable& b) {
    if (CompareTextNoCase(a.TableName(), b.TableName()) != 0) return false;
    const std::string x = StripTrailingPathDelimiters(NormalizePathDelimiters(a.DirectoryName()));
    const std::string y = StripTrailingPathDelimiters(NormalizePathDelimiters(b.DirectoryName()));
    return CompareTextNoCase(x, y) == 0;
}

// Whether the query reads the table that an enclosing INSERT, UPDATE or DELETE changes, at any
// depth of sub-selects: such a query must answer from the table as it stood before the statement.
bool ReadsChangedTable(const TDataQuery& query) {
    for (const TDataQuery* outer = query.ParentQuery; outer; outer = outer->ParentQuery) {
        if (outer->QueryType < stmtkind::Insert || outer->QueryType > stmtkind::Delete || outer->SourceTables.empty())
            continue;
        for (const auto& table : query.SourceTables)
            if (SameTable(*table, *outer->SourceTables.front())) return true;
    }
    return false;
}

// A live result is the single source table's own cursor: only for a caller that asks for one, and
// only when the result is that table's rows as they stand (no INTO, DISTINCT, grouping, TOP, set
// operations or sub-queries, one table, an order its index gives without expression columns). Its
// expression columns are computed by the cursor for each record it reads. Besides a top-level
// query, an IN sub-query of bare columns answers live (its filter goes on the table's cursor), and
// so does the SELECT of an INSERT. Neither may read the table the statement changes: the rows a
// DELETE or UPDATE changes, or an INSERT appends, would otherwise change its answers while the
// statement runs, so it answers from a result of its own, filled before the statement changes
// anything.
bool CanUseLiveResult(TDataQuery& query) {
    if (!query.WantLiveResult || !query.ResultTableName.empty() || query.DistinctResult || query.GroupedResult ||
        query.HasHavingExpression || query.TopRows >= 0 || !query.MergeQueries.empty() || !query.SubQueries.empty() ||
        query.SourceTables.size() != 1 || query.MergeType != mtNone || query.HasBlobExpressions)
        return false;
    if (query.OrderedResult && (!query.OrderByExistingIndex || query.OrderByContainsExpressions)) return false;
    // The cursor's filters and calculated columns know no RecordID or RecordHash.
    if (NamesPseudoColumns(query.WhereExpressionTokens.get())) return false;
    for (const auto& field : query.ResultFields) {
        if (field->CalculationType != rcNone || field->IsHidden || field->IsAggregateExpression) return false;
        if (field->IsExpression && NamesPseudoColumns(field->ExpressionTokens.get())) return false;
    }
    switch (query.SubSelectType) {
        case stNone: return query.ParentQuery == nullptr;
        case stSubSelect:
            for (const auto& field : query.ResultFields)
                if (field->IsExpression || !field->SourceTable) return false;
            return !ReadsChangedTable(query);
        case stInsertSelect: {
            const TDataQuery* insert = query.ParentQuery;
            if (!insert || insert->QueryType != stmtkind::Insert || insert->SourceTables.empty()) return false;
            return !ReadsChangedTable(query);
        }
    }
    return false;
}

}  // namespace

// An expression column of a live result: its tree evaluated over the record the cursor read, the
// value stored in the column's slot after the record (a flag byte, then the value).
void CalculateLiveColumn(TDataCursor& cursor, const TFieldDefinition& def, uint8_t* record) {
    auto* tree = static_cast<TExpToken*>(def.ExpressionTokens);
    uint8_t* slot = record + def.Offset;
    std::memset(slot, 0, static_cast<size_t>(def.DataSize) + 1);
    EvaluateExpression(tree, record, &cursor, &TDataCursor::GetFilterFieldValue,
                       static_cast<uint32_t>(cursor.LocaleID()));
    if (tree->IsNull) return;
    slot[0] = 1;
    const size_t room = static_cast<size_t>(def.DataSize);
    if (def.DataType == fldSTRING) {
        std::memcpy(slot + 1, ExprText(*tree), std::min(ExprTextLength(*tree), room > 0 ? room - 1 : 0));
        return;
    }
    std::memcpy(slot + 1, tree->Value(), std::min(room, static_cast<size_t>(std::max(0, tree->DataSize()))));
}

namespace {

// The result columns laid over the driver cursor's fields: a bare column as a copy of its source
// column's definition, an expression column as a calculated field; each under the result's name and
// number.
void MapLiveResultFields(TDataQuery& query) {
    TSourceTable& driver = *query.MasterSourceTable();
    TDataCursor& cursor = *driver.Cursor;
    std::vector<TFieldDefinition> defs;
    for (const auto& field : query.ResultFields) {
        if (field->IsExpression) {
            TFieldDefinition def;
            def.DataType = field->ResultDataType;
            def.SubType = field->ResultSubType;
            if (def.DataType == fldSTRING) def.Length = static_cast<uint16_t>(field->ResultDataSize - 1);
            if (def.DataType == fldBCD) def.Decimals = field->ResultDataDecimals;
            if (def.DataType == fldBYTES || def.DataType == fldVARBYTES) def.Length = field->ResultDataSize;
            def.ExpressionField = true;
            def.ExpressionTokens = field->ExpressionTokens.get();
            def.FieldNum = field->ResultNum;
            def.FieldName = field->ResultName.substr(0, kMaxNameLength);
            defs.push_back(def);
            TDataCursor::SetExpressionEvaluator(CalculateLiveColumn);
            continue;
        }
        TFieldDefinition def = *cursor.GetPhysicalFieldDefinitionByPos(static_cast<int16_t>(field->FieldNum));
        def.FieldOrigin = (driver.TableName() + "." + field->FieldName()).substr(0, 100);
        def.OriginFieldNum = field->FieldNum;
        def.FieldDatabaseOrigin = cursor.DataDirectory().Directory().substr(0, 100);
        def.FieldName = field->ResultName.substr(0, kMaxNameLength);
        // The pseudo columns keep their numbers, by which the cursor reads them from the record.
        if (!IsPseudoColumn(field->FieldNum)) def.FieldNum = field->ResultNum;
        defs.push_back(def);
    }
    cursor.SetFieldMapping(defs);
}

void CheckIntoTable(TDataQuery& query) {
    // A SELECT never overwrites one of its own source tables.
    TSourceTable target(&query);
    target.SetTableName(query.ResultTableName);
    for (const auto& table : query.SourceTables)
        if (SameTable(*table, target))
            query.ExecuteError("The INTO table " + target.TableName() +
                               " is a source table of the statement and cannot be overwritten");
}

void OpenResultTable(TDataQuery& query) {
    TDataDirectory* database = query.DataDirectory();
    std::string tableName;
    if (query.ResultTableName.empty()) {
        const std::string privateFolder = query.DataSession()->PrivateDirectory();
        const std::string own = StripTrailingPathDelimiters(NormalizePathDelimiters(database->Directory()));
        if (database->InMemory() ||
            CompareTextNoCase(own, StripTrailingPathDelimiters(NormalizePathDelimiters(privateFolder))) != 0) {
            // Opened once per database (opening a folder scans it and opens its lock file); a
            // private folder changed since then gets a database of this query's own.
            if (TDataDirectory* shared = database->ResultDirectory(privateFolder)) {
                database = shared;
            } else {
                query.OwnedResultDirectory =
                    std::make_unique<TDataDirectory>(query.DataSession(), "", privateFolder, false);
                database = query.OwnedResultDirectory.get();
            }
        }
        tableName = StripFileExtension(database->GetTempDataTableName(), ExprDataExtension());
    } else {
        TSourceTable target(&query);
        target.SetTableName(query.ResultTableName);
        tableName = target.TableName();
        if (!target.InDatabase(*database)) {
            query.OwnedResultDirectory = OpenFolderDatabase(query.DataSession(), target.DirectoryName());
            database = query.OwnedResultDirectory.get();
        }
    }
    query.ResultDataDirectory = database;
    query.ResultTable = new TDataCursor(*database);
    query.ResultTable->SetTableName(tableName);
    if (query.ResultTableName.empty()) query.ResultTable->SetErrorTableName("query (" + tableName + ")");
}

void BuildResultTable(TDataQuery& query) {
    std::vector<TFieldDefinition> fields;
    int32_t blobBlockSize = query.BlobBlockSize;
    if (query.IdentityOnly) {
        TFieldDefinition def;
        def.FieldNum = 1;
        def.FieldName = "Identity";
        def.DataType = fldINTEGER;
        fields.push_back(def);
    }
    for (const auto& field : query.ResultFields) {
        TFieldDefinition def;
        if (!field->IsExpression && field->CalculationType == rcNone && field->SourceTable &&
            !IsPseudoColumn(field->FieldNum)) {
            def = *field->SourceTable->Cursor->GetPhysicalFieldDefinitionByPos(field->FieldNum);
            blobBlockSize = std::max(blobBlockSize, field->SourceTable->Cursor->BlobBlockSize());
        } else {
            // A pseudo column becomes a plain column of the result (an integer, or 16 bytes).
            def.DataType = field->ResultDataType;
            def.SubType = IsPseudoColumn(field->FieldNum) && field->CalculationType == rcNone ? 0 : field->ResultSubType;
            if (def.DataType == fldSTRING) def.Length = static_cast<uint16_t>(field->ResultDataSize - 1);
            if (def.DataType == fldBCD) def.Decimals = field->ResultDataDecimals;
            if (def.DataType == fldBYTES || def.DataType == fldVARBYTES) def.Length = field->ResultDataSize;
        }
        def.FieldNum = field->ResultNum;
        def.FieldName = field->ResultName.substr(0, kMaxNameLength);
        def.ExpressionField = false;
        def.CharCase = 0;
        def.Required = false;
        def.Minimum.clear();
        def.Maximum.clear();
        def.Default.clear();
        def.Compression = 0;
        def.Description.clear();
        def.Hidden = field->IsHidden;
        def.Offset = 0;
        def.DataSize = 0;
        if (!field->IsExpression && field->SourceTable)
            def.FieldOrigin = (field->SourceTable->TableName() + "." + field->FieldName()).substr(0, 100);
        fields.push_back(def);
    }
    // The running counts and sums of AVG and STDDEV, hidden after the result columns. An AVG sums
    // in 64 bits (or as a float for float inputs) whatever its result type.
    for (const auto& field : query.ResultFields) {
        field->CountNum = field->SumNum = 0;
        if (field->CalculationType != rcAvg && field->CalculationType != rcStdDev) continue;
        const bool avg = field->CalculationType == rcAvg;
        const auto add = [&](const char* what, uint8_t type) {
            TFieldDefinition aux;
            aux.FieldNum = static_cast<uint16_t>(fields.size() + 1);
            aux.FieldName = std::string(avg ? "Sys__Avg__" : "Sys__StdDev__") + what + std::to_string(aux.FieldNum);
            aux.DataType = type;
            aux.Hidden = true;
            fields.push_back(aux);
            return aux.FieldNum;
        };
        field->CountNum = add("Count", fldINTEGER);
        const bool floatSum = !avg || field->DataType == fldFLOAT || field->DataType == fldTIMESTAMP;
        field->SumNum = add("Sum", floatSum ? fldFLOAT : fldLARGEINT);
    }
    query.IntersectMarkNum = 0;
    for (const auto& part : query.MergeQueries) {
        if (part->MergeType != mtIntersect && part->MergeType != mtIntersectAll) continue;
        TFieldDefinition mark;
        mark.FieldNum = static_cast<uint16_t>(fields.size() + 1);
        mark.FieldName = "Sys__Intersect__Mark" + std::to_string(mark.FieldNum);
        mark.DataType = fldBOOLEAN;
        mark.Hidden = true;
        fields.push_back(mark);
        query.IntersectMarkNum = mark.FieldNum;
        break;
    }
    // Without ORDER BY the rows of each set-operation part come after those of the parts before it,
    // whatever the first query's own order: the part's number leads the primary index.
    query.MergePartNum = 0;
    if (!query.MergeQueries.empty() && query.OrderByFields.empty()) {
        TFieldDefinition part;
        part.FieldNum = static_cast<uint16_t>(fields.size() + 1);
        part.FieldName = "Sys__Merge__Part" + std::to_string(part.FieldNum);
        part.DataType = fldINTEGER;
        part.Hidden = true;
        fields.push_back(part);
        query.MergePartNum = part.FieldNum;
    }
    query.MergeIndexMade = !query.MergeQueries.empty() && !query.GroupedResult && query.ResultTableName.empty() &&
                           std::all_of(query.MergeQueries.begin(), query.MergeQueries.end(),
                                       [](const auto& part) { return part->MergeType == mtUnion; });
    // Primary index: the ORDER BY columns, else the driving table's primary key columns that are
    // selected; the record ID last makes every key unique.
    TIndexDefinitions indexes{};
    TIndexDefinition& primary = indexes[0];
    primary.KeyUnique = true;
    primary.KeyCompressionType = 3;
    uint8_t count = 0;
    if (query.MergePartNum != 0) primary.KeyFields[count++] = query.MergePartNum;
    if (query.OrderByFields.empty() && !query.GroupByFields.empty()) {
        // Without ORDER BY a grouped result comes in the order of its groups.
        for (const auto& item : query.GroupByFields) {
            if (count >= 127) break;
            primary.KeyFields[count++] = item->FieldNum;
        }
    } else if (!query.OrderByFields.empty()) {
        bool allDescending = true;
        for (const auto& item : query.OrderByFields) {
            if (count >= 127) break;
            primary.KeyDescendingFields[count] = item->Descending;
            primary.KeyFields[count++] = item->FieldNum;
            allDescending = allDescending && item->Descending;
        }
        primary.KeyCaseInsensitive = query.OrderByCaseInsensitive;
        primary.KeyDescending = allDescending;
    } else if (TSourceTable* driver = query.MasterSourceTable(); driver && driver->Cursor && !query.IdentityOnly) {
        const TIndexDefinition& source = driver->Cursor->GetIndexDefinition(0);
        for (uint8_t k = 0; k < source.KeyFieldCount && k < 128; ++k) {
            for (const auto& field : query.ResultFields) {
                if (count >= 127) break;
                if (field->IsExpression || field->CalculationType != rcNone || field->SourceTable != driver ||
                    field->FieldNum != source.KeyFields[k] || field->DataType == fldBLOB)
                    continue;
                primary.KeyDescendingFields[count] = source.KeyDescendingFields[k];
                primary.KeyFields[count++] = field->ResultNum;
            }
        }
    }
    primary.KeyFields[count++] = 0xFFFF;
    primary.KeyFieldCount = count;
    TDataCursor& result = *query.ResultTable;
    result.SetExclusive(true);
    result.SetResultSet(true);
    result.SetSuppressTriggers(true);
    result.SetTemporary(query.ResultTableName.empty());
    // Only DISTINCT and the set operations compare the hashes of result rows (the first query's table
    // takes the merged rows; a part's rows are hashed as they are merged). Any other temporary result
    // computes a hash where it is read. An INTO table keeps its stored hashes, and a server's result
    // too: its record images go to clients as they are.
    result.SetDeferRecordHash(query.ResultTableName.empty() && !query.DistinctResult && query.MergeQueries.empty() &&
                              !(result.DataSession() && result.DataSession()->IsServer()));
    std::vector<TIndexDefinition> indexList{primary};
    if (!query.GroupByFields.empty()) {
        // Each candidate row finds its group row through the grouping columns.
        TIndexDefinition& groupBy = indexes[1];
        groupBy.IndexName = "GroupBy";
        uint8_t keys = 0;
        for (const auto& item : query.GroupByFields) {
            if (keys >= 128) break;
            groupBy.KeyFields[keys++] = item->FieldNum;
        }
        groupBy.KeyFieldCount = keys;
        // A private result's group index lives only while the statement runs: its keys go in
        // uncompressed, which costs no recount of the neighbours' shared bytes at every insert.
        groupBy.KeyCompressionType = query.ResultTableName.empty() ? 0 : 3;
        indexList.push_back(groupBy);
    } else if (query.DistinctResult || query.MergeIndexMade) {
        // Duplicates are found through the record hash of the result rows; a chain of UNIONs has its
        // unique merge index from the start, which also serves DISTINCT.
        TIndexDefinition& distinct = indexes[1];
        distinct.IndexName = query.MergeIndexMade ? "Merge" : "Distinct";
        distinct.KeyFields[0] = kRecordHashFieldNum;
        distinct.KeyFieldCount = 1;
        distinct.KeyUnique = query.MergeIndexMade;
        distinct.KeyCompressionType = 1;
        indexList.push_back(distinct);
    }
    const int32_t pageSize = TDataCursor::GetMaxPageSize(fields, indexList);
    result.CreateTable(query.LocaleID, query.UserMajorVersion, query.UserMinorVersion, false, "", "", pageSize,
                       blobBlockSize, -1, nullptr, TCharSet{}, TCharSet{}, true, fields,
                       static_cast<uint8_t>(indexList.size() - 1), indexes, true);
}

// Two processes sharing a private folder can both find a result name free before either creates
// it. The files are created exclusively, so the later create fails without touching the other's
// files; finding the name taken then, it takes the next free one.
void MakeResultTable(TDataQuery& query) {
    constexpr int kNameAttempts = 16;
    for (int attempt = 1;; ++attempt) {
        OpenResultTable(query);
        try {
            BuildResultTable(query);
            return;
        } catch (const EEngineError&) {
            const bool taken = query.ResultTableName.empty() && attempt < kNameAttempts &&
                               query.ResultDataDirectory->DataTableExists(query.ResultTable->TableName(), false, true);
            if (!taken) throw;
            query.CloseTables();
        }
    }
}

}  // namespace

bool ResolveSelectField(void* clientData, TExpToken* token) { return ResolveField(clientData, token); }

void OpenExtraTables(TDataQuery& query) {
    for (auto& table : query.ExtraTables) table->Open(false);
}

void TDataQuery::CloseTables() {
    // A live result is a source table's cursor: it goes with its source table.
    if (LiveResult) ResultTable = nullptr;
    if (ResultTable) {
        try {
            ResultTable->CloseCursor(true);
        } catch (...) {
            // Closing never throws out of a destructor.
        }
        delete ResultTable;
        ResultTable = nullptr;
    }
    OwnedResultDirectory.reset();
    ResultDataDirectory = nullptr;
}

void TDataQuery::PrepareSelect() {
    TExpressionVerifier& verifier = *QueryStatement()->ExpressionVerifier();
    if (IdentityOnly) {
        MakeResultTable(*this);
        Prepared = true;
        return;
    }
    if (!GroupByFields.empty()) DistinctResult = false;
    for (size_t i = 0; i < SourceTables.size(); ++i) {
        SourceTables[i]->JoinOrder = static_cast<uint16_t>(i + 1);
        SourceTables[i]->Open(WantLiveResult);
        if (i == 0 && !LocaleIDSet) LocaleID = SourceTables[i]->Cursor->LocaleID();
    }
    const TExpToken* unselectedAggregate = AddHavingAggregates(*this);
    VerifyResultFields(*this);
    if (HavingExpressionTokens) {
        verifier.SetFieldCallback(this, ResolveField);
        verifier.VerifyExpression(HavingExpressionTokens.get(), false, true);
    }
    ResolveGroupByFields(*this);
    VerifyMergeQueries(*this);
    if (GroupByFields.empty()) {
        if (HasHavingExpression)
            verifier.GeneralError(HavingExpressionTokens.get(),
                                  "A GROUP BY clause must exist in order to use the HAVING clause");
        SingleRowResult = ContainsCalcFields && !ContainsNonCalcFields;
        if (SingleRowResult) GroupedResult = true;
        DecideSimpleFunction(*this);
    } else {
        GroupedResult = true;
    }
    if (unselectedAggregate)
        verifier.GeneralError(unselectedAggregate, "Expression in HAVING clause not found in source columns");
    if (OrderedResult) ResolveOrderByFields(*this);
    if (!ResultTableName.empty()) CheckIntoTable(*this);
    FindOrderByIndex(*this);
    if (CanUseLiveResult(*this)) {
        LiveResult = InPlaceResult = true;
        TSourceTable& driver = *MasterSourceTable();
        driver.InitializeCurRecordBuffer();
        verifier.SetFieldCallback(this, ResolveField);
        PlanJoins(*this);
        // An IN sub-query's cursor stays the statement's own, its rows read in physical order.
        if (SubSelectType == stSubSelect) OrderByIndexPos = kPhysicalIndexPos;
        else driver.Cursor->SetResultSet(true);
        MapLiveResultFields(*this);
        ResultTable = driver.Cursor;
        ResultDataDirectory = driver.Database;
        OpenExtraTables(*this);
        Prepared = true;
        return;
    }
    LiveResult = InPlaceResult = false;
    for (auto& table : SourceTables) table->InitializeCurRecordBuffer();
    verifier.SetFieldCallback(this, ResolveField);
    PlanJoins(*this);
    // A canned result is ordered by its own index; only TOP stops early on an index's order.
    if (TopRows >= 0) FindOrderByIndex(*this);
    else OrderByExistingIndex = false;
    if (DistinctResult) VerifyDistinctFields(*this);
    if (HavingExpressionTokens) AddHavingCarriers(*this, HavingExpressionTokens.get());
    MakeResultTable(*this);
    OpenExtraTables(*this);
    Prepared = true;
}

}  // namespace korvel
