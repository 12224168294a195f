// Aggregates and grouping: every candidate row is built as a result record, its group found by the
// values of the GROUP BY columns (NULLs form one group, strings compare without trailing blanks),
// and its aggregate inputs added into the group's accumulators. Finished groups get their
// aggregate values, expressions over them and the HAVING test, and are stored; running sums are
// carried down the result in its order afterwards.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "engine/core/cursor/cursor.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/functions.h"
#include "engine/lib/expr/operators.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"

namespace korvel {

namespace {

enum class TInputClass : uint8_t { Integer, Float, Currency, Other };

TInputClass ClassOf(uint8_t dataType) {
    switch (dataType) {
        case fldSMALLINT: case fldINTEGER: case fldWORD: case fldLARGEINT: case fldDATE: case fldTIME:
            return TInputClass::Integer;
        case fldFLOAT: case fldTIMESTAMP: return TInputClass::Float;
        case fldBCD: return TInputClass::Currency;
        default: return TInputClass::Other;
    }
}

int64_t IntegerInput(const TExpToken& value) {
    if (value.DataType == fldDATE || value.DataType == fldTIME) {
        int32_t v = 0;
        std::memcpy(&v, value.Value(), sizeof v);
        return v;
    }
    return ExprIntegerValue(value);
}

double FloatInput(const TExpToken& value) {
    double v = 0;
    std::memcpy(&v, value.Value(), sizeof v);
    return v;
}

// Additions wrap like the machine's registers instead of overflowing into undefined behaviour.
int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Currency division rounded to the nearest, halves away from zero.
Currency DivideRounded(Currency sum, int64_t count) {
    if (count <= 0) return 0;
    Currency q = sum / count;
    const Currency r = sum % count;
    const uint64_t twice = static_cast<uint64_t>(r < 0 ? -r : r) * 2;
    if (twice >= static_cast<uint64_t>(count)) q += sum < 0 ? -1 : 1;
    return q;
}

struct TAccumulator {
    int64_t Count = 0;  // non-NULL inputs, every row for COUNT(*)
    int64_t IntegerSum = 0;
    double FloatSum = 0, Squares = 0;
    Currency CurrencySum = 0;
    std::unique_ptr<TExpToken> Best;  // MIN and MAX
    std::string List;
};

struct TGroup {
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> SourceRecords;  // the first row's source records
    std::vector<TAccumulator> Accumulators;
    std::vector<std::unique_ptr<TExpToken>> Finals;  // kept for a HAVING after the running sums
};

class TGrouping {
public:
    explicit TGrouping(TDataQuery& query) : FQuery(query), FResult(*query.ResultTable) {
        for (const auto& field : query.ResultFields)
            if (field->CalculationType != rcNone) {
                FIndexOf[field.get()] = FAggregates.size();
                FAggregates.push_back(field.get());
            }
    }

    bool Run() {
        TSourceTable* driver = FQuery.MasterSourceTable();
        TProgress progress(FQuery, *driver->Cursor);
        std::vector<uint8_t> value;
        bool scan = true;
        if (FQuery.ScanExpressionTokens && !ContainsFieldTokensOf(FQuery.ScanExpressionTokens.get()) &&
            !ConditionHolds(FQuery, FQuery.ScanExpressionTokens.get()))
            scan = false;
        int32_t rows = 0;
        for (bool more = scan && driver->FirstRecordRead(); more; more = driver->NextRecordRead()) {
            if (!progress.Step()) {
                Release();
                return false;
            }
            if (!ConditionHolds(FQuery, FQuery.ScanExpressionTokens.get())) continue;
            if (FQuery.MaxNumOfRows >= 0 && rows >= FQuery.MaxNumOfRows) break;
            ++rows;
            std::vector<uint8_t> record(FResult.RecordSize(), 0);
            FResult.InitRecord(record.data());
            FillResultRecord(FQuery, record.data(), value);
            EvaluateResultExpressions(FQuery, record.data(), value);
            TGroup& group = FindGroup(record);
            for (size_t i = 0; i < FAggregates.size(); ++i) Accumulate(*FAggregates[i], group.Accumulators[i]);
        }
        // Aggregates over no rows at all still give their one row.
        if (FQuery.SingleRowResult && FGroups.empty()) {
            std::vector<uint8_t> record(FResult.RecordSize(), 0);
            FResult.InitRecord(record.data());
            NewGroup(record, "");
        }
        // With running sums HAVING comes after them (groups it removes still add to the carry): each
        // stored row then keeps its group's number as its record ID until then.
        const bool havingLater = FQuery.HasRunSums && FQuery.HavingExpressionTokens;
        struct TKeepIDs {
            TDataCursor& C;
            ~TKeepIDs() { C.SetSuppressRecordIDs(false); }
        } keep{FResult};
        FResult.SetSuppressRecordIDs(havingLater);
        for (size_t i = 0; i < FGroups.size(); ++i) {
            TGroup& group = *FGroups[i];
            Finish(group, value);
            if (havingLater) {
                TDataCursor::PutRecordID(group.Record.data(), static_cast<int32_t>(i + 1));
                FResult.AppendRecord(group.Record.data(), false, true, true, true, false);
                group.Finals = std::move(FFinals);
                FreeResultBlobs(FQuery, group.Record.data());
                continue;
            }
            if (!FQuery.HavingExpressionTokens || Having(group))
                FResult.AppendRecord(group.Record.data(), false, true, true, true, false);
            FreeResultBlobs(FQuery, group.Record.data());
            FGroups[i].reset();
        }
        if (FQuery.HasRunSums) CarryRunningSums(havingLater);
        FGroups.clear();
        return progress.Finish();
    }

private:
    void Release() {
        for (auto& group : FGroups)
            if (group) FreeResultBlobs(FQuery, group->Record.data());
        FGroups.clear();
    }

    std::string GroupKey(const std::vector<uint8_t>& record) {
        std::string key;
        std::vector<uint8_t> buffer;
        for (const auto& item : FQuery.GroupByFields)
            AppendKeyColumn(FResult, static_cast<int16_t>(item->FieldNum), record.data(), buffer, true, key);
        return key;
    }

    TGroup& NewGroup(std::vector<uint8_t>& record, const std::string& key) {
        auto group = std::make_unique<TGroup>();
        group->Record = std::move(record);
        for (const auto& table : FQuery.SourceTables) group->SourceRecords.push_back(table->CurRecord);
        group->Accumulators.resize(FAggregates.size());
        FKeys[key] = FGroups.size();
        FGroups.push_back(std::move(group));
        return *FGroups.back();
    }

    TGroup& FindGroup(std::vector<uint8_t>& record) {
        const std::string key = GroupKey(record);
        const auto found = FKeys.find(key);
        if (found == FKeys.end()) return NewGroup(record, key);
        // The group row keeps the first row's columns; this record only brought its inputs.
        FreeResultBlobs(FQuery, record.data());
        return *FGroups[found->second];
    }

    void Accumulate(TResultField& field, TAccumulator& acc) {
        if (field.CountAll) {
            ++acc.Count;
            return;
        }
        TExpToken* function = field.ExpressionTokens.get();
        TExpToken* input = function ? function->GetArgumentExpToken(0) : nullptr;
        if (!input) return;
        const auto locale = static_cast<uint32_t>(FQuery.LocaleID);
        EvaluateExpression(input, nullptr, &FQuery, GetSourceFieldValue, locale);
        if (input->IsNull) return;
        if (input->DataType == fldBLOB && field.CalculationType == rcCount) {
            // A BLOB counts when it holds something.
            if (input->DataSize() > 0 && (input->SubType != exprsubtype::Memo || ExprTextLength(*input) > 0)) ++acc.Count;
            return;
        }
        ++acc.Count;
        switch (field.CalculationType) {
            case rcCount: return;
            case rcMin:
            case rcMax: {
                if (acc.Best) {
                    TExpToken truth;
                    truth.DataType = fldBOOLEAN;
                    EvaluateBinaryOperator(field.CalculationType == rcMin ? eoLT : eoGT, *input, *acc.Best, truth, locale);
                    if (truth.IsNull || ExprWord(truth) == 0) return;
                } else {
                    acc.Best = std::make_unique<TExpToken>();
                }
                acc.Best->CopyValue(*input);
                return;
            }
            case rcList: {
                std::string text;
                if (IsExprTextType(input->DataType)) {
                    text.assign(ExprText(*input), ExprTextLength(*input));
                } else {
                    TExpToken cast;
                    cast.DataType = fldSTRING;
                    cast.SetDataSize(StringValueSize);
                    EvaluateCast(cast, *input);
                    if (!cast.IsNull) text.assign(ExprText(cast), ExprTextLength(cast));
                }
                if (acc.Count > 1) acc.List += field.ListSeparator;
                acc.List += text;
                return;
            }
            default: break;
        }
        switch (ClassOf(input->DataType)) {
            case TInputClass::Integer: {
                const int64_t v = IntegerInput(*input);
                acc.IntegerSum = WrapAdd(acc.IntegerSum, v);
                acc.FloatSum += static_cast<double>(v);
                acc.Squares += static_cast<double>(v) * static_cast<double>(v);
                break;
            }
            case TInputClass::Float: {
                const double v = FloatInput(*input);
                acc.FloatSum += v;
                acc.Squares += v * v;
                break;
            }
            case TInputClass::Currency: {
                const Currency v = ExprBcdValue(*input);
                acc.CurrencySum = WrapAdd(acc.CurrencySum, v);
                const double f = static_cast<double>(v) / static_cast<double>(platform::CurrencyScale);
                acc.FloatSum += f;
                acc.Squares += f * f;
                break;
            }
            case TInputClass::Other: break;
        }
    }

    // A number of the result column's type into a value node.
    static void SetNumber(TExpToken& out, const TResultField& field, int64_t integer, double real, Currency money,
                          TInputClass from) {
        out.IsNull = false;
        out.DataType = field.ResultDataType;
        out.SubType = field.ResultSubType;
        out.DataDecimals = field.ResultDataDecimals;
        const double asFloat = from == TInputClass::Integer ? static_cast<double>(integer)
                               : from == TInputClass::Currency
                                   ? static_cast<double>(money) / static_cast<double>(platform::CurrencyScale)
                                   : real;
        uint8_t* v = out.Value();
        switch (field.ResultDataType) {
            case fldSMALLINT: {
                const auto x = static_cast<int16_t>(static_cast<uint16_t>(integer));
                out.SetDataSize(2);
                std::memcpy(v, &x, 2);
                break;
            }
            case fldWORD: {
                const auto x = static_cast<uint16_t>(integer);
                out.SetDataSize(2);
                std::memcpy(v, &x, 2);
                break;
            }
            case fldINTEGER: case fldDATE: case fldTIME: {
                const auto x = static_cast<int32_t>(static_cast<uint32_t>(integer));
                out.SetDataSize(4);
                std::memcpy(v, &x, 4);
                break;
            }
            case fldLARGEINT: {
                out.SetDataSize(8);
                std::memcpy(v, &integer, 8);
                break;
            }
            case fldFLOAT: case fldTIMESTAMP: {
                out.SetDataSize(8);
                std::memcpy(v, &asFloat, 8);
                break;
            }
            case fldBCD: {
                out.SetDataSize(BcdValueSize);
                const Currency c = from == TInputClass::Currency ? money
                                   : from == TInputClass::Integer
                                       ? WrapAdd(0, static_cast<int64_t>(static_cast<uint64_t>(integer) * platform::CurrencyScale))
                                       : static_cast<Currency>(std::llround(real * platform::CurrencyScale));
                StoreBcdValue(out, RoundCurrencyToDecimals(field.ResultDataDecimals, c), field.ResultDataDecimals);
                break;
            }
            default: SetExprNull(out); break;
        }
    }

    std::unique_ptr<TExpToken> FinalValue(const TResultField& field, const TAccumulator& acc) {
        auto out = std::make_unique<TExpToken>();
        out->DataType = field.ResultDataType;
        out->SubType = field.ResultSubType;
        const TExpToken* function = field.ExpressionTokens.get();
        const TExpToken* input = function ? function->GetArgumentExpToken(0) : nullptr;
        const TInputClass from = input ? ClassOf(input->DataType) : TInputClass::Other;
        switch (field.CalculationType) {
            case rcCount: {
                const auto count = static_cast<int32_t>(std::min<int64_t>(acc.Count, INT32_MAX));
                out->DataType = fldINTEGER;
                out->SetDataSize(4);
                std::memcpy(out->Value(), &count, 4);
                out->IsNull = false;
                return out;
            }
            case rcMin:
            case rcMax:
                if (acc.Best) out->CopyValue(*acc.Best);
                else SetExprNull(*out);
                return out;
            case rcList:
                if (acc.Count == 0) SetExprNull(*out);
                else {
                    out->DataType = fldSTRING;
                    SetExprText(*out, acc.List.data(), acc.List.size());
                    out->IsNull = false;
                }
                return out;
            default: break;
        }
        if (acc.Count == 0) {
            SetExprNull(*out);
            return out;
        }
        switch (field.CalculationType) {
            case rcAvg:
                SetNumber(*out, field, acc.IntegerSum / acc.Count, acc.FloatSum / static_cast<double>(acc.Count),
                          DivideRounded(acc.CurrencySum, acc.Count), from);
                break;
            case rcStdDev: {
                // The sample standard deviation; rounding never makes it NaN.
                const double n = static_cast<double>(acc.Count);
                const double variance = acc.Count > 1 ? (acc.Squares - acc.FloatSum * acc.FloatSum / n) / (n - 1) : 0;
                const double deviation = variance > 0 ? std::sqrt(variance) : 0;
                out->DataType = fldFLOAT;
                out->SetDataSize(8);
                std::memcpy(out->Value(), &deviation, 8);
                out->IsNull = false;
                break;
            }
            default: SetNumber(*out, field, acc.IntegerSum, acc.FloatSum, acc.CurrencySum, from); break;
        }
        return out;
    }

    // Aggregate nodes of a tree read the group's values while it is evaluated.
    class TAggregateValues {
    public:
        TAggregateValues(TGrouping& owner, TExpToken* tree, const std::vector<std::unique_ptr<TExpToken>>& finals) {
            Substitute(owner, tree, finals);
        }
        ~TAggregateValues() {
            for (TExpToken* node : FNodes) node->TokenType = etFUNC;
        }

    private:
        void Substitute(TGrouping& owner, TExpToken* node, const std::vector<std::unique_ptr<TExpToken>>& finals) {
            if (!node) return;
            if (node->TokenType == etFUNC && node->DataSource) {
                const auto found = owner.FIndexOf.find(static_cast<const TResultField*>(node->DataSource));
                if (found != owner.FIndexOf.end()) {
                    node->CopyValue(*finals[found->second]);
                    node->TokenType = etCONST;
                    FNodes.push_back(node);
                    return;
                }
            }
            Substitute(owner, node->LeftExpToken, finals);
            Substitute(owner, node->RightExpToken, finals);
            for (TExpToken* a : node->ArgumentExpTokens) Substitute(owner, a, finals);
        }
        std::vector<TExpToken*> FNodes;
    };

    void RestoreSourceRecords(const TGroup& group) {
        for (size_t i = 0; i < FQuery.SourceTables.size() && i < group.SourceRecords.size(); ++i)
            FQuery.SourceTables[i]->CurRecord = group.SourceRecords[i];
    }

    void Finish(TGroup& group, std::vector<uint8_t>& buffer) {
        FFinals.clear();
        for (size_t i = 0; i < FAggregates.size(); ++i) {
            FFinals.push_back(FinalValue(*FAggregates[i], group.Accumulators[i]));
            StoreResultValue(FQuery, FAggregates[i]->ResultNum, group.Record.data(), *FFinals.back(), buffer);
        }
        if (!FQuery.HasAggregateCalcs) return;
        RestoreSourceRecords(group);
        for (const auto& field : FQuery.ResultFields) {
            if (!field->IsAggregateExpression) continue;
            TExpToken* tree = field->ExpressionTokens.get();
            TAggregateValues values(*this, tree, FFinals);
            EvaluateExpression(tree, nullptr, &FQuery, GetSourceFieldValue, static_cast<uint32_t>(FQuery.LocaleID));
            StoreResultValue(FQuery, field->ResultNum, group.Record.data(), *tree, buffer);
        }
    }

    bool Having(const TGroup& group) {
        RestoreSourceRecords(group);
        TExpToken* tree = FQuery.HavingExpressionTokens.get();
        TAggregateValues values(*this, tree, FFinals);
        return ConditionHolds(FQuery, tree);
    }

    // Running sums are carried down the result in its order; a NULL row takes the carry.
    void CarryRunningSums(bool havingLater) {
        struct TCarry {
            TResultField* Field;
            bool Set = false;
            int64_t Integer = 0;
            double Real = 0;
            Currency Money = 0;
        };
        std::vector<TCarry> carries;
        for (TResultField* field : FAggregates)
            if (field->CalculationType == rcRunSum) carries.push_back({field});
        FResult.ForceRefresh();
        FResult.SelectIndex(0);
        FResult.SetToBegin();
        // The rows are read in order, then stored again with their sums (their keys do not change).
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint8_t> record(FResult.RecordSize(), 0), value(64, 0), buffer;
        while (FResult.GetNextRecord(record.data()) == 0) rows.push_back(record);
        FResult.EmptyTable();
        FResult.SelectIndex(0);
        for (auto& row : rows) {
            record = std::move(row);
            for (TCarry& carry : carries) {
                const auto num = static_cast<int16_t>(carry.Field->ResultNum);
                const uint8_t type = FResult.GetFieldDefinition(num)->DataType;
                const TInputClass cls = ClassOf(type);
                if (cls == TInputClass::Other || type == fldDATE || type == fldTIME || type == fldTIMESTAMP) continue;
                std::fill(value.begin(), value.end(), 0);
                bool blank = true;
                FResult.GetField(num, record.data(), value.data(), blank);
                if (!blank) {
                    TExpToken current;
                    current.DataType = type;
                    current.SetDataSize(BcdValueSize);
                    std::memcpy(current.Value(), value.data(), BcdValueSize);
                    if (cls == TInputClass::Integer) carry.Integer = WrapAdd(carry.Integer, IntegerInput(current));
                    else if (cls == TInputClass::Float) carry.Real += FloatInput(current);
                    else carry.Money = WrapAdd(carry.Money, ExprBcdValue(current));
                    carry.Set = true;
                }
                if (!carry.Set) continue;
                TExpToken out;
                SetNumber(out, *carry.Field, carry.Integer, carry.Real, carry.Money, cls);
                StoreResultValue(FQuery, carry.Field->ResultNum, record.data(), out, buffer);
            }
            if (havingLater) {
                const int32_t id = TDataCursor::GetRecordID(record.data());
                if (id < 1 || static_cast<size_t>(id) > FGroups.size() || !FGroups[static_cast<size_t>(id - 1)]) continue;
                TGroup& group = *FGroups[static_cast<size_t>(id - 1)];
                FFinals = std::move(group.Finals);
                if (!Having(group)) continue;
            }
            FResult.AppendRecord(record.data(), false, true, true, true, false);
        }
    }

    TDataQuery& FQuery;
    TDataCursor& FResult;
    std::vector<TResultField*> FAggregates;
    std::unordered_map<const TResultField*, size_t> FIndexOf;
    std::unordered_map<std::string, size_t> FKeys;
    std::vector<std::unique_ptr<TGroup>> FGroups;
    std::vector<std::unique_ptr<TExpToken>> FFinals;
};

// The single aggregate read without the row walk: COUNT(*) as the driver's record count under its
// WHERE filters, MIN or MAX as the first non-NULL value of an index over the column. False when a
// condition must still be checked row by row (the walk then runs).
bool RunSimpleFunction(TDataQuery& query) {
    TSourceTable& driver = *query.MasterSourceTable();
    if (!driver.RowChecks.empty() || query.ScanExpressionTokens || query.MaxNumOfRows >= 0) return false;
    TDataCursor& cursor = *driver.Cursor;
    TDataCursor& result = *query.ResultTable;
    TResultField& field = *query.ResultFields.front();
    std::vector<uint8_t> record(result.RecordSize(), 0), buffer;
    result.InitRecord(record.data());
    if (field.CountAll) {
        TExpToken count;
        count.DataType = fldINTEGER;
        count.SetDataSize(4);
        const int32_t n = cursor.RecordCount();
        std::memcpy(count.Value(), &n, 4);
        StoreResultValue(query, field.ResultNum, record.data(), count, buffer);
    } else {
        TExpToken* column = field.ExpressionTokens->GetArgumentExpToken(0);
        const TIndexDefinition& index = cursor.GetIndexDefinition(query.SimpleFunctionIndexPos);
        const bool forward = (field.CalculationType == rcMin) != index.KeyDescendingFields[0];
        struct TPhysical {
            TDataCursor& C;
            ~TPhysical() {
                try {
                    C.SelectIndex(kPhysicalIndexPos);
                } catch (...) {
                }
            }
        } physical{cursor};
        cursor.SelectIndex(query.SimpleFunctionIndexPos);
        if (forward) cursor.SetToBegin();
        else cursor.SetToEnd();
        const auto locale = static_cast<uint32_t>(query.LocaleID);
        while ((forward ? cursor.GetNextRecord(driver.CurRecord.data()) : cursor.GetPriorRecord(driver.CurRecord.data())) ==
               0) {
            EvaluateExpression(column, nullptr, &query, GetSourceFieldValue, locale);
            if (column->IsNull) continue;
            StoreResultValue(query, field.ResultNum, record.data(), *column, buffer);
            break;
        }
    }
    result.AppendRecord(record.data(), false, true, true, true, false);
    FreeResultBlobs(query, record.data());
    return true;
}

}  // namespace

void AppendKeyColumn(TDataCursor& result, int16_t num, const uint8_t* record, std::vector<uint8_t>& buffer,
                     bool trimBlanks, std::string& key) {
    const TFieldDefinition& def = *result.GetFieldDefinition(num);
    buffer.assign(static_cast<size_t>(def.DataSize) + 1, 0);
    bool blank = true;
    result.GetField(num, record, buffer.data(), blank);
    if (blank) {
        key.push_back('\0');
        return;
    }
    key.push_back('\1');
    size_t length = static_cast<size_t>(def.DataSize);
    if (def.DataType == fldSTRING) {
        length = strnlen(reinterpret_cast<const char*>(buffer.data()), length);
        if (trimBlanks)
            while (length > 0 && buffer[length - 1] == ' ') --length;
        key.append(std::to_string(length)).push_back(':');
    }
    key.append(reinterpret_cast<const char*>(buffer.data()), length);
}

void DecideSimpleFunction(TDataQuery& query) {
    query.SimpleFunctionResult = false;
    query.SimpleFunctionIndexPos = 0;
    if (!query.SingleRowResult || !query.SubQueries.empty() || query.SourceTables.size() != 1 ||
        query.ResultFields.size() != 1 || !query.MergeQueries.empty())
        return;
    const TResultField& field = *query.ResultFields.front();
    if (field.CountAll) {
        query.SimpleFunctionResult = true;
        return;
    }
    if ((field.CalculationType != rcMin && field.CalculationType != rcMax) || field.IsExpression || !field.SourceTable)
        return;
    TKeyFields fields{};
    fields[0] = field.FieldNum;
    uint8_t position = 0;
    // A string column needs an index that compares with case, as MIN and MAX do.
    if (field.SourceTable->Cursor->IndexAvailableForFields(1, fields, false, false, position)) {
        query.SimpleFunctionResult = true;
        query.SimpleFunctionIndexPos = position;
    }
}

bool ExecuteGroupedRows(TDataQuery& query) {
    if (query.SimpleFunctionResult && RunSimpleFunction(query)) {
        bool abort = false;
        query.ReportProgress(100, abort);
        return true;
    }
    TGrouping grouping(query);
    return grouping.Run();
}

}  // namespace korvel
