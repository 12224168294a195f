// Aggregates and grouping: every candidate row is built as a result record, its group found by the
// values of the GROUP BY columns (NULLs form one group, strings compare without trailing blanks),
// and its aggregate inputs added into the group's accumulators. Finished groups get their
// aggregate values, expressions over them and the HAVING test, and are stored; running sums are
// carried down the result in its order afterwards.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/btree/keys.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/functions.h"
#include "engine/lib/expr/operators.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/row_test.h"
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

// A number of the result column's type into a value node.
void SetNumber(TExpToken& out, const TResultField& field, int64_t integer, double real, Currency money,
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

size_t& GroupingMemoryBytes() {
    static size_t bytes = size_t{4} << 20;
    return bytes;
}

size_t GroupingMemory() { return GroupingMemoryBytes(); }

// The value of a column of a result record as a value node of the column's type.
void ReadColumn(TDataCursor& result, uint16_t num, const uint8_t* record, TExpToken& out) {
    const TFieldDefinition& def = *result.GetFieldDefinition(static_cast<int16_t>(num));
    out.DataType = def.DataType;
    out.SubType = def.SubType;
    out.DataDecimals = def.DataDecimals;
    out.FieldNumber = num;
    out.DataSource = &result;
    TDataCursor::GetFilterFieldValue(&result, const_cast<uint8_t*>(record), &out);
}

// A text of no characters but blanks: stored in a column it reads as NULL.
bool BlankText(TExpToken& value) {
    const char* text = ExprText(value);
    const size_t length = ExprTextLength(value);
    return std::all_of(text, text + length, [](char c) { return c == ' '; });
}

bool ColumnIsNull(TDataCursor& result, uint16_t num, const uint8_t* record) {
    return record[result.GetFieldDefinition(static_cast<int16_t>(num))->Offset] == 0;
}

// A 64-bit or float value into a column of that type (the hidden sums and counts).
void PutInteger(TDataCursor& result, uint16_t num, uint8_t* record, int64_t value) {
    if (result.GetFieldDefinition(static_cast<int16_t>(num))->DataType == fldINTEGER) {
        const auto v = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        result.PutField(static_cast<int16_t>(num), record, &v);
        return;
    }
    result.PutField(static_cast<int16_t>(num), record, &value);
}

void PutFloat(TDataCursor& result, uint16_t num, uint8_t* record, double value) {
    result.PutField(static_cast<int16_t>(num), record, &value);
}

int64_t GetInteger(TDataCursor& result, uint16_t num, const uint8_t* record) {
    TExpToken v;
    ReadColumn(result, num, record, v);
    return v.IsNull ? 0 : IntegerInput(v);
}

double GetFloat(TDataCursor& result, uint16_t num, const uint8_t* record) {
    TExpToken v;
    ReadColumn(result, num, record, v);
    return v.IsNull ? 0 : FloatInput(v);
}

// A number of an input class as a float.
double AsFloat(const TExpToken& value, TInputClass cls) {
    if (cls == TInputClass::Integer) return static_cast<double>(IntegerInput(value));
    if (cls == TInputClass::Currency)
        return static_cast<double>(ExprBcdValue(value)) / static_cast<double>(platform::CurrencyScale);
    return FloatInput(value);
}

// Aggregate and column nodes of an expression read the columns of a result record while it is
// evaluated on that record: each aggregate its own column, each bare column of a source table the
// result column that carries it.
class TResultColumns {
public:
    TResultColumns(TDataCursor& result, const std::vector<std::pair<TExpToken*, uint16_t>>& nodes)
        : FNodes(nodes) {
        for (const auto& [node, num] : FNodes) {
            FSaved.push_back({node->TokenType, node->FieldNumber, node->DataSource});
            node->TokenType = etFIELD;
            node->FieldNumber = num;
            node->DataSource = &result;
        }
    }
    ~TResultColumns() {
        for (size_t i = 0; i < FNodes.size(); ++i) {
            TExpToken* node = FNodes[i].first;
            node->TokenType = FSaved[i].Type;
            node->FieldNumber = FSaved[i].Num;
            node->DataSource = FSaved[i].Source;
        }
    }
    TResultColumns(const TResultColumns&) = delete;
    TResultColumns& operator=(const TResultColumns&) = delete;

private:
    struct TSaved {
        TExpTokenType Type;
        uint16_t Num;
        void* Source;
    };
    const std::vector<std::pair<TExpToken*, uint16_t>>& FNodes;
    std::vector<TSaved> FSaved;
};

// Groups live as rows of the result table: a candidate row's group is found through the "GroupBy"
// index and its inputs are added into the group row's aggregate columns (with hidden count and sum
// columns for AVG and STDDEV), or the row becomes a new group. Without GROUP BY the one row is kept
// in memory and stored at the end. Averages, deviations, expressions over aggregates, running sums
// and HAVING then work on the stored rows.
class TGrouping {
public:
    explicit TGrouping(TDataQuery& query) : FQuery(query), FResult(*query.ResultTable) {
        for (const auto& field : query.ResultFields)
            if (field->CalculationType != rcNone) {
                TExpToken* function = field->ExpressionTokens.get();
                TExpToken* input = field->CountAll || !function ? nullptr : function->GetArgumentExpToken(0);
                FAggregates.push_back({field.get(), input, input ? ClassOf(input->DataType) : TInputClass::Other});
            }
        for (const auto& field : query.ResultFields)
            if (field->IsAggregateExpression) CollectNodes(field->ExpressionTokens.get(), FExpressionNodes);
        if (query.HavingExpressionTokens) CollectNodes(query.HavingExpressionTokens.get(), FHavingNodes);
        FLists.resize(FAggregates.size());
    }

    bool Run() {
        TSourceTable* driver = FQuery.MasterSourceTable();
        TProgress progress(FQuery, *driver->Cursor);
        const bool single = FQuery.SingleRowResult;
        TPrimaryIndexOnExit primary(FResult);
        if (!single) FResult.SelectIndex(GroupByIndexPos());
        const auto groupFields = static_cast<int32_t>(FQuery.GroupByFields.size());
        // Group rows with BLOB columns are always read and written through the table.
        const bool held = !single && !FQuery.HasBlobFields && GroupingMemory() > 0;
        if (held) {
            FKeyLength = PartialKeyLength(FResult.KeyDescription(), groupFields, 0);
            FHeldKeys = std::make_unique<THeldKeys>(TKeyLess{&FResult.KeyDescription(), FKeyLength});
            // A group met first finds no row to read while the table is empty, until rows are
            // written back.
            FTableEmpty = FResult.TotalRecordCount() == 0;
        }
        std::vector<uint8_t> value;
        std::vector<uint8_t> record(FResult.RecordSize(), 0), group(FResult.RecordSize(), 0);
        struct TRecordBlobs {
            TDataQuery& Q;
            std::vector<uint8_t>& A;
            std::vector<uint8_t>& B;
            ~TRecordBlobs() {
                try {
                    FreeResultBlobs(Q, A.data());
                    FreeResultBlobs(Q, B.data());
                } catch (...) {
                    // A destructor must not throw: buffers not freed go with the result table.
                }
            }
        } blobs{FQuery, record, group};
        bool scan = true;
        if (FQuery.ScanExpressionTokens && !ContainsFieldTokensOf(FQuery.ScanExpressionTokens.get()) &&
            !ConditionHolds(FQuery, FQuery.ScanExpressionTokens.get()))
            scan = false;
        int32_t rows = 0;
        const TResultFill& fill = TResultFill::Of(FQuery);
        for (bool more = scan && driver->FirstRecordRead(); more; more = driver->NextRecordRead()) {
            if (!progress.Step()) {
                WriteBack(groupFields);
                return false;
            }
            if (!ConditionHolds(FQuery, FQuery.ScanExpressionTokens.get())) continue;
            if (FQuery.MaxNumOfRows >= 0 && rows >= FQuery.MaxNumOfRows) break;
            if (single) {
                if (rows == 0) {
                    FResult.InitRecord(group.data());
                    EvaluateResultExpressions(FQuery, group.data(), value);
                }
                ++rows;
                for (size_t i = 0; i < FAggregates.size(); ++i) Accumulate(i, group.data(), false);
                continue;
            }
            ++rows;
            FreeResultBlobs(FQuery, record.data());
            FResult.InitRecord(record.data());
            fill.Fill(record.data(), value);
            EvaluateResultExpressions(FQuery, record.data(), value);
            if (held) {
                AddToHeldGroup(record, groupFields);
                continue;
            }
            FreeResultBlobs(FQuery, group.data());
            if (FResult.Find(false, record.data(), groupFields, false, 0, group.data())) {
                for (size_t i = 0; i < FAggregates.size(); ++i) Accumulate(i, group.data(), true);
                FResult.ModifyRecord(group.data(), true, false, true);
            } else {
                for (size_t i = 0; i < FAggregates.size(); ++i) Accumulate(i, record.data(), true);
                FResult.AppendRecord(record.data(), false, true, true, true, false);
            }
        }
        if (held) {
            // The last write-back into an empty table only appends: a private result takes the
            // primary keys of those rows in bulk, sorted and built into its index at once.
            TBulkPrimaryKeysEnd bulk;
            if (FTableEmpty && FQuery.ResultTableName.empty() && FResult.Temporary()) bulk.Begin(FResult);
            WriteBack(groupFields);
            bulk.Finish();
        }
        if (single) {
            // The one row, also over no rows at all (its counts 0, the rest NULL).
            if (rows == 0) FResult.InitRecord(group.data());
            for (size_t i = 0; i < FAggregates.size(); ++i) {
                const TAggregate& a = FAggregates[i];
                if (a.Field->CalculationType == rcCount && ColumnIsNull(FResult, a.Field->ResultNum, group.data()))
                    PutInteger(FResult, a.Field->ResultNum, group.data(), 0);
                if (a.Field->CalculationType == rcList && FLists[i].Set)
                    WriteResultBlob(FResult, a.Field->ResultNum, group.data(), FLists[i].Text.data(),
                                    FLists[i].Text.size());
            }
            FResult.AppendRecord(group.data(), false, true, true, true, false);
            FreeResultBlobs(FQuery, group.data());
        }
        FResult.SelectIndex(0);
        // Averages and deviations first (an order over them holds for the running sums), then the
        // running sums, then the expressions over aggregates (they read the carried sums).
        // A pass over the stored rows is made only for what it computes: with no expression over
        // aggregates and no average or deviation it would rewrite every group row unchanged.
        const bool averages = FQuery.HasAvgs || FQuery.HasStdDevs;
        const bool expressions =
            FQuery.HasAggregateCalcs && std::any_of(FQuery.ResultFields.begin(), FQuery.ResultFields.end(),
                                                    [](const auto& field) { return field->IsAggregateExpression; });
        if (!FQuery.HasRunSums) {
            if (averages || expressions) FinishRows(averages, expressions);
        } else {
            if (averages) FinishRows(true, false);
            CarryRunningSums();
            if (expressions) FinishRows(false, true);
        }
        if (FQuery.HavingExpressionTokens) DeleteFailingGroups();
        return progress.Finish();
    }

private:
    struct TAggregate {
        TResultField* Field;
        TExpToken* Input;  // nullptr for COUNT(*)
        TInputClass From;
    };
    struct TList {
        bool Set = false;
        std::string Text;
    };

    // Group rows held in memory between reads, within a fixed number of bytes: a candidate row
    // whose group is held adds into it without touching the table; a group not held is read from
    // the table (or begun) and held; when the bytes are spent every held row is written back.
    struct THeld {
        std::vector<uint8_t> Image;
        bool Stored;  // the group has a row in the table already
    };
    struct TKeyLess {
        const TKeyDescription* Desc;
        int32_t Length;
        bool operator()(const std::string& a, const std::string& b) const {
            return CompareKeys(*Desc, reinterpret_cast<const uint8_t*>(a.data()),
                               reinterpret_cast<const uint8_t*>(b.data()), Length) < 0;
        }
    };
    using THeldKeys = std::map<std::string, size_t, TKeyLess>;

    void AddToHeldGroup(std::vector<uint8_t>& record, int32_t groupFields) {
        // Only the grouping columns' part of the key is compared: only that part is cleared.
        std::memset(FKey.data(), 0, static_cast<size_t>(FKeyLength));
        FResult.GetKeyValues(record.data(), FKey.data());
        std::string& k = FLookup;
        k.assign(reinterpret_cast<const char*>(FKey.data()), static_cast<size_t>(FKeyLength));
        const auto found = FHeldKeys->find(k);
        if (found != FHeldKeys->end()) {
            for (size_t i = 0; i < FAggregates.size(); ++i) Accumulate(i, FHeld[found->second].Image.data(), true);
            return;
        }
        const size_t cost = record.size() + k.size() + 96;
        if (FHeldBytes + cost > GroupingMemory()) WriteBack(groupFields);
        FStored.assign(record.size(), 0);
        const bool stored = !FTableEmpty && FResult.Find(false, record.data(), groupFields, false, 0, FStored.data());
        THeld held{stored ? FStored : record, stored};
        for (size_t i = 0; i < FAggregates.size(); ++i) Accumulate(i, held.Image.data(), true);
        FHeldKeys->emplace(k, FHeld.size());
        FHeld.push_back(std::move(held));
        FHeldBytes += cost;
    }

    // The held group rows go to the table in the order their groups were met: a stored one is
    // rewritten, a new one appended.
    void WriteBack(int32_t groupFields) {
        if (!FHeldKeys) return;
        std::vector<uint8_t> stored(FResult.RecordSize(), 0);
        for (THeld& held : FHeld) {
            if (!held.Stored) {
                FResult.AppendRecord(held.Image.data(), false, true, true, true, false);
                continue;
            }
            if (!FResult.Find(false, held.Image.data(), groupFields, false, 0, stored.data()))
                FQuery.ExecuteError("Internal error: a group row of the result set is missing");
            FResult.ModifyRecord(held.Image.data(), true, false, true);
        }
        FHeld.clear();
        FHeldKeys->clear();
        FHeldBytes = 0;
        FTableEmpty = FTableEmpty && FResult.TotalRecordCount() == 0;
    }


    uint8_t GroupByIndexPos() {
        for (uint8_t pos = 1; pos <= FResult.IndexCount(); ++pos)
            if (FResult.GetIndexDefinition(pos).IndexName == "GroupBy") return pos;
        FQuery.ExecuteError("Internal error: the grouping index of the result set is missing");
    }

    // The nodes of a tree that read result columns: aggregates (their own hidden or visible
    // column) and, outside them, bare columns of this query's tables (the column carrying them).
    void CollectNodes(TExpToken* node, std::vector<std::pair<TExpToken*, uint16_t>>& into) {
        if (!node) return;
        if (node->TokenType == etFUNC && node->DataSource) {
            for (const TAggregate& a : FAggregates)
                if (a.Field == node->DataSource) {
                    into.emplace_back(node, a.Field->ResultNum);
                    return;
                }
        }
        if (node->TokenType == etFIELD && node->DataSource) {
            if (const TResultField* carrier = FindCarrier(*node)) {
                into.emplace_back(node, carrier->ResultNum);
                return;
            }
        }
        CollectNodes(node->LeftExpToken, into);
        CollectNodes(node->RightExpToken, into);
        for (TExpToken* a : node->ArgumentExpTokens) CollectNodes(a, into);
    }

    const TResultField* FindCarrier(const TExpToken& column) const {
        for (const auto& field : FQuery.ResultFields)
            if (!field->IsExpression && field->CalculationType == rcNone && field->SourceTable &&
                field->SourceTable == column.DataSource && field->FieldNum == column.FieldNumber)
                return field.get();
        return nullptr;
    }

    // Adds the current candidate row's input of aggregate i into a group record: a stored group
    // row (or a new one about to be stored), or the one row kept in memory.
    void Accumulate(size_t i, uint8_t* row, bool stored) {
        const TAggregate& a = FAggregates[i];
        const TResultField& field = *a.Field;
        const uint16_t num = field.ResultNum;
        if (field.CountAll) {
            PutInteger(FResult, num, row, Integer(num, row) + 1);
            return;
        }
        TExpToken* input = a.Input;
        if (!input) return;
        const auto locale = static_cast<uint32_t>(FQuery.LocaleID);
        EvaluateExpression(input, nullptr, &FQuery, GetSourceFieldValue, locale);
        const bool isCount = field.CalculationType == rcCount;
        bool present = !input->IsNull;
        // A BLOB counts when it holds something.
        if (present && isCount && input->DataType == fldBLOB)
            present = input->DataSize() > 0 && (input->SubType != exprsubtype::Memo || ExprTextLength(*input) > 0);
        // A text that would be stored as NULL (empty, or blanks only) is no input, as a column
        // holding it would be NULL: otherwise MIN keeps it as a NULL and starts again.
        if (present && input->DataType == fldSTRING && input->SubType != exprsubtype::FixedChar)
            present = !BlankText(*input);
        if (!present) {
            if (isCount && ColumnIsNull(FResult, num, row)) PutInteger(FResult, num, row, 0);
            return;
        }
        switch (field.CalculationType) {
            case rcCount: PutInteger(FResult, num, row, Integer(num, row) + 1); return;
            case rcMin:
            case rcMax: {
                TExpToken best;
                ReadColumn(FResult, num, row, best);
                if (!best.IsNull) {
                    TExpToken truth;
                    truth.DataType = fldBOOLEAN;
                    EvaluateBinaryOperator(field.CalculationType == rcMin ? eoLT : eoGT, *input, best, truth, locale);
                    if (truth.IsNull || ExprWord(truth) == 0) return;
                }
                StoreResultValue(FQuery, num, row, *input, FBuffer);
                return;
            }
            case rcList: AddToList(i, row, stored, *input); return;
            case rcAvg:
                AddSum(field.SumNum, row, *input, a.From);
                PutInteger(FResult, field.CountNum, row, Integer(field.CountNum, row) + 1);
                return;
            case rcStdDev: {
                const double v = AsFloat(*input, a.From);
                PutFloat(FResult, field.SumNum, row, GetFloat(FResult, field.SumNum, row) + v);
                PutFloat(FResult, num, row, GetFloat(FResult, num, row) + v * v);
                PutInteger(FResult, field.CountNum, row, GetInteger(FResult, field.CountNum, row) + 1);
                return;
            }
            default: break;
        }
        // SUM and RUNSUM in the column's own type.
        TExpToken& sum = FSum;
        ReadColumn(FResult, num, row, sum);
        TExpToken& out = FOut;
        const TInputClass cls = ClassOf(field.ResultDataType);
        switch (cls) {
            case TInputClass::Integer:
                SetNumber(out, field, WrapAdd(sum.IsNull ? 0 : IntegerInput(sum), IntegerInput(*input)), 0, 0, cls);
                break;
            case TInputClass::Float:
                SetNumber(out, field, 0, (sum.IsNull ? 0 : FloatInput(sum)) + AsFloat(*input, a.From), 0, cls);
                break;
            case TInputClass::Currency: {
                const Currency in = a.From == TInputClass::Currency
                                        ? ExprBcdValue(*input)
                                        : static_cast<Currency>(IntegerInput(*input) * platform::CurrencyScale);
                SetNumber(out, field, 0, 0, WrapAdd(sum.IsNull ? 0 : ExprBcdValue(sum), in), cls);
                break;
            }
            case TInputClass::Other: return;
        }
        StoreResultValue(FQuery, num, row, out, FBuffer);
    }

    // The hidden sum of an AVG: 64-bit (integers, dates and times, currency in its scaled form) or
    // float, so that it never wraps where the column's own type would.
    void AddSum(uint16_t sumNum, uint8_t* row, const TExpToken& input, TInputClass from) {
        switch (from) {
            case TInputClass::Integer:
                PutInteger(FResult, sumNum, row, WrapAdd(Integer(sumNum, row), IntegerInput(input)));
                break;
            case TInputClass::Currency:
                PutInteger(FResult, sumNum, row, WrapAdd(Integer(sumNum, row), ExprBcdValue(input)));
                break;
            case TInputClass::Float: PutFloat(FResult, sumNum, row, Float(sumNum, row) + FloatInput(input)); break;
            case TInputClass::Other: break;
        }
    }

    void AddToList(size_t i, uint8_t* row, bool stored, TExpToken& input) {
        std::string text;
        if (IsExprTextType(input.DataType)) {
            text.assign(ExprText(input), ExprTextLength(input));
        } else {
            TExpToken cast;
            cast.DataType = fldSTRING;
            cast.SetDataSize(StringValueSize);
            EvaluateCast(cast, input);
            if (!cast.IsNull) text.assign(ExprText(cast), ExprTextLength(cast));
        }
        const TResultField& field = *FAggregates[i].Field;
        if (!stored) {
            TList& list = FLists[i];
            if (list.Set) list.Text += field.ListSeparator;
            list.Text += text;
            list.Set = true;
            return;
        }
        if (ColumnIsNull(FResult, field.ResultNum, row)) {
            WriteResultBlob(FResult, field.ResultNum, row, text.data(), text.size());
            return;
        }
        // The separator and the text at the end of the group's list.
        int32_t size = 0;
        FResult.OpenBlob(field.ResultNum, row, kBlobOpenWrite, false, false, size);
        text.insert(0, field.ListSeparator);
        FResult.PutBlob(field.ResultNum, row, size, text.data(), static_cast<int32_t>(text.size()));
    }

    // AVG and STDDEV from their hidden columns, and the expressions over aggregates.
    void Finish(uint8_t* row, bool averages, bool expressions) {
        for (const TAggregate& a : FAggregates) {
            if (!averages) break;
            const TResultField& field = *a.Field;
            if (field.CalculationType == rcAvg) {
                if (ColumnIsNull(FResult, field.SumNum, row)) continue;
                const int64_t count = GetInteger(FResult, field.CountNum, row);
                if (count <= 0) continue;
                TExpToken out;
                if (a.From == TInputClass::Float)
                    SetNumber(out, field, 0, GetFloat(FResult, field.SumNum, row) / static_cast<double>(count), 0, a.From);
                else if (a.From == TInputClass::Currency)
                    SetNumber(out, field, 0, 0, DivideRounded(GetInteger(FResult, field.SumNum, row), count), a.From);
                else
                    SetNumber(out, field, GetInteger(FResult, field.SumNum, row) / count, 0, 0, a.From);
                StoreResultValue(FQuery, field.ResultNum, row, out, FBuffer);
            } else if (field.CalculationType == rcStdDev) {
                if (ColumnIsNull(FResult, field.SumNum, row)) continue;
                // The sample standard deviation; rounding never makes it NaN.
                const int64_t count = GetInteger(FResult, field.CountNum, row);
                const double n = static_cast<double>(count);
                const double sum = GetFloat(FResult, field.SumNum, row);
                const double squares = GetFloat(FResult, field.ResultNum, row);
                const double variance = count > 1 ? (squares - sum * sum / n) / (n - 1) : 0;
                PutFloat(FResult, field.ResultNum, row, variance > 0 ? std::sqrt(variance) : 0);
            }
        }
        if (!expressions) return;
        const auto locale = static_cast<uint32_t>(FQuery.LocaleID);
        TResultColumns columns(FResult, FExpressionNodes);
        for (const auto& field : FQuery.ResultFields) {
            if (!field->IsAggregateExpression) continue;
            TExpToken* tree = field->ExpressionTokens.get();
            EvaluateExpression(tree, row, &FResult, &TDataCursor::GetFilterFieldValue, locale);
            StoreResultValue(FQuery, field->ResultNum, row, *tree, FBuffer);
        }
    }

    // Each stored row finished and rewritten, in physical order (a rewritten key moves no row
    // under the walk).
    void FinishRows(bool averages, bool expressions) {
        FResult.SelectIndex(kPhysicalIndexPos);
        FResult.ForceRefresh();
        std::vector<uint8_t> row(FResult.RecordSize(), 0);
        struct TRowBlobs {
            TDataQuery& Q;
            uint8_t* Row;
            ~TRowBlobs() {
                try {
                    FreeResultBlobs(Q, Row);
                } catch (...) {
                    // A destructor must not throw: buffers not freed go with the result table.
                }
            }
        } blobs{FQuery, row.data()};
        FResult.SetToBegin();
        while (FResult.GetNextRecord(row.data()) == 0) {
            Finish(row.data(), averages, expressions);
            FResult.ModifyRecord(row.data(), true, false, true);
            FreeResultBlobs(FQuery, row.data());
        }
        FResult.SelectIndex(0);
    }

    bool Having(uint8_t* row) {
        TExpToken* tree = FQuery.HavingExpressionTokens.get();
        TResultColumns columns(FResult, FHavingNodes);
        EvaluateExpression(tree, row, &FResult, &TDataCursor::GetFilterFieldValue,
                           static_cast<uint32_t>(FQuery.LocaleID));
        return !tree->IsNull && ExprWord(*tree) != 0;
    }

    // The groups HAVING refuses go, in physical order (a deleted row leaves the walk on its slot).
    void DeleteFailingGroups() {
        FResult.SelectIndex(kPhysicalIndexPos);
        FResult.ForceRefresh();
        std::vector<uint8_t> row(FResult.RecordSize(), 0);
        FResult.SetToBegin();
        while (FResult.GetNextRecord(row.data()) == 0)
            if (!Having(row.data())) FResult.DeleteRecord(row.data(), false);
        FResult.SelectIndex(0);
    }

    // Running sums are carried down the result in its order; a NULL row takes the carry.
    void CarryRunningSums() {
        struct TCarry {
            TResultField* Field;
            TInputClass Class;
            bool Set = false;
            int64_t Integer = 0;
            double Real = 0;
            Currency Money = 0;
        };
        std::vector<TCarry> carries;
        bool ordersBySum = false;
        for (const TAggregate& a : FAggregates) {
            if (a.Field->CalculationType != rcRunSum) continue;
            const uint8_t type = FResult.GetFieldDefinition(static_cast<int16_t>(a.Field->ResultNum))->DataType;
            const TInputClass cls = ClassOf(type);
            if (cls == TInputClass::Other || type == fldDATE || type == fldTIME || type == fldTIMESTAMP) continue;
            carries.push_back({a.Field, cls});
            for (const auto& item : FQuery.OrderByFields) ordersBySum = ordersBySum || item->FieldNum == a.Field->ResultNum;
        }
        if (carries.empty()) return;
        const auto carry = [&](uint8_t* row) {
            for (TCarry& c : carries) {
                TExpToken current;
                ReadColumn(FResult, c.Field->ResultNum, row, current);
                if (!current.IsNull) {
                    if (c.Class == TInputClass::Integer) c.Integer = WrapAdd(c.Integer, IntegerInput(current));
                    else if (c.Class == TInputClass::Float) c.Real += FloatInput(current);
                    else c.Money = WrapAdd(c.Money, ExprBcdValue(current));
                    c.Set = true;
                }
                if (!c.Set) continue;
                TExpToken out;
                SetNumber(out, *c.Field, c.Integer, c.Real, c.Money, c.Class);
                StoreResultValue(FQuery, c.Field->ResultNum, row, out, FBuffer);
            }
        };
        FResult.ForceRefresh();
        FResult.SelectIndex(0);
        FResult.SetToBegin();
        std::vector<uint8_t> row(FResult.RecordSize(), 0);
        if (!ordersBySum) {
            // The keys do not change: each row is rewritten where it stands.
            while (FResult.GetNextRecord(row.data()) == 0) {
                carry(row.data());
                FResult.ModifyRecord(row.data(), true, true, true);
            }
            return;
        }
        // Ordered by a running sum, a rewritten row would move under the walk: the rows are read in
        // order first and stored again with their sums.
        std::vector<std::vector<uint8_t>> rows;
        while (FResult.GetNextRecord(row.data()) == 0) rows.push_back(row);
        FResult.EmptyTable();
        FResult.SelectIndex(0);
        for (auto& stored : rows) {
            carry(stored.data());
            FResult.AppendRecord(stored.data(), false, true, true, true, false);
        }
    }

    // A number column of a group row read through one value node kept for it, not a new one (with
    // its value buffer) for every candidate row.
    int64_t Integer(uint16_t num, const uint8_t* row) {
        ReadColumn(FResult, num, row, FRead);
        return FRead.IsNull ? 0 : IntegerInput(FRead);
    }

    double Float(uint16_t num, const uint8_t* row) {
        ReadColumn(FResult, num, row, FRead);
        return FRead.IsNull ? 0 : FloatInput(FRead);
    }

    TDataQuery& FQuery;
    TDataCursor& FResult;
    // Value nodes of the accumulators, used anew for each candidate row (numbers only: each use
    // sets the type and the value bytes it reads).
    TExpToken FRead, FSum, FOut;
    TKeyBuffer FKey;
    std::string FLookup;
    std::vector<TAggregate> FAggregates;
    std::vector<TList> FLists;
    std::vector<std::pair<TExpToken*, uint16_t>> FExpressionNodes, FHavingNodes;
    std::vector<uint8_t> FBuffer, FStored;
    int32_t FKeyLength = 0;
    std::unique_ptr<THeldKeys> FHeldKeys;
    std::vector<THeld> FHeld;
    size_t FHeldBytes = 0;
    bool FTableEmpty = false;  // no row of the table can hold a group yet
};

// The row checks of a MIN or MAX read from an index end, each of the common shape (a column
// compared with constants), tested on the row image: such a test raises no error, so the rows the
// read leaves unmet would have raised none either. False when a check has another shape.
bool BuildEdgeRowTests(TSourceTable& driver, std::vector<std::unique_ptr<TRowTest>>& tests) {
    for (TExpToken* check : driver.RowChecks) {
        auto test = std::make_unique<TRowTest>();
        if (!test->Build(check, &driver, *driver.Cursor)) return false;
        test->TakeConstants();
        tests.push_back(std::move(test));
    }
    return true;
}

bool EdgeRowPasses(TDataQuery& query, const TSourceTable& driver, const std::vector<std::unique_ptr<TRowTest>>& tests) {
    for (size_t i = 0; i < tests.size(); ++i) {
        const int holds = tests[i]->Test(driver.CurRecord.data());
        if (holds == 0 || (holds < 0 && !ConditionHolds(query, driver.RowChecks[i]))) return false;
    }
    return true;
}

// A condition "column op constant" on the column a MIN or MAX reads from its index (a type of fixed
// size, compared as stored): the read may seek past the keys it refuses instead of meeting them.
bool EdgeBoundCondition(const TExpToken* c, const TSourceTable& table, uint16_t fieldNum) {
    if (!c || c->TokenType != etBINARY || c->CaseInsensitive) return false;
    const TExpOperator op = c->TokenOperator;
    if (op != eoEQ && op != eoGT && op != eoGE && op != eoLT && op != eoLE) return false;
    const TExpToken* column = c->LeftExpToken;
    const TExpToken* value = c->RightExpToken;
    if (!column || !value || column->TokenType != etFIELD || column->DataSource != &table ||
        column->FieldNumber != fieldNum || value->TokenType != etCONST)
        return false;
    const TFieldDefinition* def = table.Cursor->GetFieldDefinition(static_cast<int16_t>(fieldNum));
    return def && def->DataType != fldSTRING && def->DataType != fldBLOB && value->DataType == def->DataType;
}

// The value next to an integer constant in index order (one up, one down on a descending index),
// of the constant's type; false at the end of the type's range or for another type.
bool NextIntegerConstant(const TExpToken& value, bool descending, TExpToken& out) {
    int64_t low = INT32_MIN, high = INT32_MAX;
    int32_t size = 4;
    switch (value.DataType) {
        case fldSMALLINT: low = INT16_MIN, high = INT16_MAX, size = 2; break;
        case fldWORD: low = 0, high = UINT16_MAX, size = 2; break;
        case fldINTEGER: case fldDATE: case fldTIME: break;
        case fldLARGEINT: low = INT64_MIN, high = INT64_MAX, size = 8; break;
        default: return false;
    }
    const int64_t v = IntegerInput(value);
    if (descending ? v <= low : v >= high) return false;
    const int64_t next = descending ? v - 1 : v + 1;
    out.IsNull = false;
    out.DataType = value.DataType;
    out.SubType = value.SubType;
    out.DataDecimals = value.DataDecimals;
    out.SetDataSize(size);
    if (size == 2) {
        const auto x = static_cast<uint16_t>(next);
        std::memcpy(out.Value(), &x, 2);
    } else if (size == 4) {
        const auto x = static_cast<int32_t>(next);
        std::memcpy(out.Value(), &x, 4);
    } else {
        std::memcpy(out.Value(), &next, 8);
    }
    return true;
}

// Puts the cursor (on the MIN or MAX index) at the first key a walk from the index's end
// (forward: in index order) can accept under a bound of the row checks on the read column: past
// the keys beyond a constant on the side the walk starts from. False when no check bounds that
// side (the walk then starts at the end); found: a key stands there.
bool SeekEdgeBound(TSourceTable& driver, uint16_t fieldNum, bool forward, bool& found) {
    TDataCursor& cursor = *driver.Cursor;
    const bool descending = !cursor.KeyDescription().Fields.empty() && cursor.KeyDescription().Fields[0].Descending;
    // The walk starts at the low values (an ascending index forward, a descending one backward):
    // a lower bound trims its start; otherwise an upper one.
    const bool startsLow = forward != descending;
    const TFieldDefinition& def = *cursor.GetFieldDefinition(static_cast<int16_t>(fieldNum));
    for (TExpToken* check : driver.RowChecks) {
        if (!EdgeBoundCondition(check, driver, fieldNum)) continue;
        const TExpOperator op = check->TokenOperator;
        const bool lower = op == eoEQ || op == eoGT || op == eoGE;
        const bool upper = op == eoEQ || op == eoLT || op == eoLE;
        if (!(startsLow ? lower : upper)) continue;
        const TExpToken& value = *check->RightExpToken;
        // No row compares true with NULL.
        if (value.IsNull) {
            found = false;
            return true;
        }
        TKeyBuffer key, begin, end;  // begin: the constant's first key in index order
        if (!TDataCursor::ValueToKey(value, def, cursor.KeySize(), cursor.KeyCaseInsensitive(), cursor.LocaleID(),
                                     key.data()))
            continue;
        using TBound = TDataCursor::TRangeBound;
        const int32_t length = 1 + GetFieldKeySize(def);
        cursor.BuildValueRangeKeys(TBound::Constant, key.data(), length, TBound::Constant, key.data(), length,
                                   begin.data(), end.data());
        // The cursor goes to the constant's first key (or the first beyond it). A forward walk under
        // a strict comparison starts past the constant's keys, a backward one under an inclusive
        // comparison at the last of them (the record before the first key past them), a backward
        // one under a strict comparison right before them.
        const bool strict = op == eoGT || op == eoLT;
        const bool past = forward == strict;
        // Past the keys of an integer constant are the keys of the next value; of another type the
        // walk steps over them.
        TExpToken next;
        TKeyBuffer nextKey, nextBegin;
        const uint8_t* sought = begin.data();
        if (past && NextIntegerConstant(value, descending, next) &&
            TDataCursor::ValueToKey(next, def, cursor.KeySize(), cursor.KeyCaseInsensitive(), cursor.LocaleID(),
                                    nextKey.data())) {
            cursor.BuildValueRangeKeys(TBound::Constant, nextKey.data(), length, TBound::Constant, nextKey.data(),
                                       length, nextBegin.data(), end.data());
            sought = nextBegin.data();
            cursor.Find(true, sought, 1, true, 0, driver.CurRecord.data());
            found = !cursor.IsEOF();
        } else {
            cursor.Find(true, begin.data(), 1, true, 0, driver.CurRecord.data());
            found = !cursor.IsEOF();
            const auto onConstant = [&] {
                const uint8_t* at = cursor.CurrentKey();
                return at && CompareKeys(cursor.KeyDescription(), at, begin.data(), length) == 0;
            };
            while (past && found && onConstant()) found = cursor.GetNextRecord(driver.CurRecord.data()) == 0;
        }
        // A backward walk starts at the record before the key sought, unless the seek found no key
        // from it on and stopped at the index's last key, which is then the walk's first.
        if (!forward) {
            const uint8_t* at = found ? cursor.CurrentKey() : nullptr;
            if (!at || CompareKeys(cursor.KeyDescription(), at, sought, length) >= 0)
                found = cursor.GetPriorRecord(driver.CurRecord.data()) == 0;
        }
        return true;
    }
    return false;
}

// Whether a value of the column from is stored in the column to as the same bytes: a number, date
// or time of one type and size in both, neither a pseudo nor a calculated column.
bool EdgeValueAsBytes(const TFieldDefinition& from, const TFieldDefinition& to) {
    const auto pseudo = [](uint16_t n) { return n == kRecordIDFieldNum || n == kRecordHashFieldNum; };
    return from.DataType == to.DataType && from.DataSize == to.DataSize && from.DataType != fldSTRING &&
           from.DataType != fldBLOB && from.DataType != fldBOOLEAN && !pseudo(from.FieldNum) && !pseudo(to.FieldNum) &&
           !from.ExpressionField && !to.ExpressionField;
}

// The single aggregate read without the row walk: COUNT(*) as the driver's record count under its
// WHERE filters, MIN or MAX as the first non-NULL value of an index over the column whose row
// passes the row checks. False when a condition must still be checked over every row (the walk
// then runs), also when the rows met from the index's end fail the checks too often.
bool RunSimpleFunction(TDataQuery& query) {
    TSourceTable& driver = *query.MasterSourceTable();
    if (query.ScanExpressionTokens || query.MaxNumOfRows >= 0) return false;
    TDataCursor& cursor = *driver.Cursor;
    TDataCursor& result = *query.ResultTable;
    TResultField& field = *query.ResultFields.front();
    std::vector<std::unique_ptr<TRowTest>> tests;
    if (!driver.RowChecks.empty() && (field.CountAll || cursor.IsRemote() || !BuildEdgeRowTests(driver, tests)))
        return false;
    // The row's buffer is the thread's, taken for this read and given back after it (a read that
    // ran inside this one would take a buffer of its own), so that an execution allocates none.
    thread_local std::vector<uint8_t> tEdgeRecord;
    struct TGiveBack {
        std::vector<uint8_t> Bytes;
        ~TGiveBack() { tEdgeRecord.swap(Bytes); }
    } held;
    held.Bytes.swap(tEdgeRecord);
    std::vector<uint8_t>& record = held.Bytes;
    record.assign(result.RecordSize(), 0);
    std::vector<uint8_t> buffer;
    result.InitRecord(record.data());
    if (field.CountAll) {
        const int32_t n = cursor.RecordCount();
        const auto resultNum = static_cast<int16_t>(field.ResultNum);
        // An integer column takes the count's bytes as they are; another type through a value.
        if (result.GetFieldDefinition(resultNum)->DataType == fldINTEGER) {
            result.PutField(resultNum, record.data(), &n);
        } else {
            TExpToken count;
            count.DataType = fldINTEGER;
            count.SetDataSize(4);
            std::memcpy(count.Value(), &n, 4);
            StoreResultValue(query, field.ResultNum, record.data(), count, buffer);
        }
    } else {
        TExpToken* column = field.ExpressionTokens->GetArgumentExpToken(0);
        // A column the result keeps with the same type and size goes in as its stored bytes, as a
        // plain result copies it; others through their value.
        const TFieldDefinition& from = *cursor.GetFieldDefinition(static_cast<int16_t>(field.FieldNum));
        const TFieldDefinition& to = *result.GetFieldDefinition(static_cast<int16_t>(field.ResultNum));
        const bool asBytes = !result.HasExpressionFields() && EdgeValueAsBytes(from, to);
        const TIndexDefinition& index = cursor.GetIndexDefinition(query.SimpleFunctionIndexPos);
        const bool forward = (field.CalculationType == rcMin) != index.KeyDescendingFields[0];
        struct TPhysical {
            TDataCursor& C;
            bool Kept = false;
            ~TPhysical() {
                if (Kept) return;
                try {
                    C.SelectIndex(kPhysicalIndexPos);
                } catch (...) {
                    // A destructor must not throw: the result's own value or error matters more.
                }
            }
        } physical{cursor};
        cursor.SelectIndex(query.SimpleFunctionIndexPos);
        // Under a WHERE that few rows pass, the walk from the index's edge to the first passing key
        // may cross most of the index: the passing rows' keys are sorted once instead (a walk
        // expects about total / (passing + 1) steps, the sort costs a record read per passing row).
        if (!cursor.IsRemote() && cursor.FiltersInEffect()) {
            const int64_t passing = cursor.RecordCount();
            if (passing > 0 && passing * passing * 4 <= static_cast<int64_t>(cursor.TotalRecordCount()))
                cursor.BuildFilterKeys();
        }
        const auto locale = static_cast<uint32_t>(query.LocaleID);
        // The record at the index's edge is read where the cursor is put there, not stepped to again.
        bool found = false;
        bool sought = cursor.IsRemote();
        if (!tests.empty() && SeekEdgeBound(driver, field.FieldNum, forward, found)) {
            sought = true;
        } else if (cursor.IsRemote()) {
            if (forward) cursor.SetToBegin();
            else cursor.SetToEnd();
            found = (forward ? cursor.GetNextRecord(driver.CurRecord.data())
                             : cursor.GetPriorRecord(driver.CurRecord.data())) == 0;
        } else {
            found = forward ? cursor.GoFirstRecord() : cursor.GoLastRecord();
            if (found) std::memcpy(driver.CurRecord.data(), cursor.CurrentRecordBuffer(), cursor.RecordSize());
        }
        // The NULL keys are one block at the end of the lowest values (the start of an ascending
        // index, the end of a descending one): MIN's walk starts in it, MAX's meets it only after
        // every value, so a NULL ends MAX's walk. MIN seeks past the block instead of stepping over
        // the NULL rows one by one: from the start of an ascending index to the lowest key that is
        // not NULL; from the end of a descending one to the block's first key, the record before
        // it holding the lowest value.
        // Past rows that fail the row checks the read steps on, over at most a quarter of the rows:
        // beyond that the walk over every row costs less.
        const bool nullsLast = field.CalculationType == rcMax;
        int64_t failures = tests.empty() ? -1 : cursor.RecordCount() / 4 + 64;
        driver.RowInCursor = false;
        while (found) {
            const uint8_t* stored = driver.CurRecord.data() + from.Offset;
            if (!asBytes) EvaluateExpression(column, nullptr, &query, GetSourceFieldValue, locale);
            if (asBytes ? stored[0] != 0 : !column->IsNull) {
                if (EdgeRowPasses(query, driver, tests)) {
                    if (asBytes) {
                        std::memcpy(record.data() + to.Offset, stored, static_cast<size_t>(from.DataSize) + 1);
                        record[to.Offset] = 1;
                    } else {
                        StoreResultValue(query, field.ResultNum, record.data(), *column, buffer);
                    }
                    break;
                }
                if (failures >= 0 && --failures < 0) return false;
                found = (forward ? cursor.GetNextRecord(driver.CurRecord.data())
                                 : cursor.GetPriorRecord(driver.CurRecord.data())) == 0;
                continue;
            }
            if (nullsLast) break;
            if (!sought) {
                sought = true;
                using TBound = TDataCursor::TRangeBound;
                TKeyBuffer begin, end;
                if (forward) {
                    cursor.BuildValueRangeKeys(TBound::Lowest, nullptr, 0, TBound::Highest, nullptr, 0, begin.data(),
                                               end.data());
                    cursor.Find(true, begin.data(), 1, true, 0, driver.CurRecord.data());
                    found = !cursor.IsEOF();
                } else {
                    cursor.BuildValueRangeKeys(TBound::Null, nullptr, 0, TBound::Null, nullptr, 0, begin.data(),
                                               end.data());
                    cursor.Find(true, begin.data(), 1, true, 0, nullptr);
                    found = cursor.GetPriorRecord(driver.CurRecord.data()) == 0;
                }
                continue;
            }
            found = (forward ? cursor.GetNextRecord(driver.CurRecord.data())
                             : cursor.GetPriorRecord(driver.CurRecord.data())) == 0;
        }
        // Selected here too, not only on the way out: a failure to select is this read's error.
        // Without WHERE the index stays for the next execution (see KeepsEdgeIndex).
        if (KeepsEdgeIndex(query)) physical.Kept = true;
        else cursor.SelectIndex(kPhysicalIndexPos);
    }
    // The last execution's row, kept for it (see KeepsLastResultRow), is written over where it lies.
    if (!result.RewriteSoleRow(record.data())) {
        if (result.TotalRecordCount() > 0) result.EmptyPrivateTable();
        result.AppendRecord(record.data(), false, true, true, true, false);
    }
    FreeResultBlobs(query, record.data());
    return true;
}

}  // namespace

void SetGroupingMemory(size_t bytes) { GroupingMemoryBytes() = bytes; }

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

bool EdgeReadChecksRow(const TDataQuery& query, TSourceTable& table, TExpToken* condition, TOptimizeLevel filterLevel) {
    if (!query.SimpleFunctionResult || query.ResultFields.size() != 1 || query.ResultFields.front()->CountAll ||
        !table.Cursor || table.Cursor->IsRemote())
        return false;
    if (filterLevel != olNone && !EdgeBoundCondition(condition, table, query.ResultFields.front()->FieldNum))
        return false;
    TRowTest test;
    return test.Build(condition, &table, *table.Cursor);
}

bool KeepsEdgeIndex(const TDataQuery& query) {
    return query.SimpleFunctionResult && !query.WhereExpressionTokens && !query.ScanExpressionTokens &&
           query.MaxNumOfRows < 0 && query.ResultFields.size() == 1 && !query.ResultFields.front()->CountAll;
}

bool KeepsLastResultRow(const TDataQuery& query) {
    const TDataCursor& result = *query.ResultTable;
    if (!result.Temporary() || !result.Exclusive() || result.IsRemote() || result.TotalRecordCount() != 1) return false;
    if (query.GroupedResult) return query.SimpleFunctionResult;
    // A plain result's rows, each appended as it comes: one new row replaces the kept one (see
    // ExecuteRows).
    return !query.IdentityOnly && !query.DistinctResult && !query.MergeIndexMade && query.MergeQueries.empty() &&
           query.TopRows < 0 && query.ResultTableName.empty() && result.HoldsReplaceableSoleRow();
}

bool ExecuteGroupedRows(TDataQuery& query) {
    if (query.SimpleFunctionResult && RunSimpleFunction(query)) {
        bool abort = false;
        query.ReportProgress(100, abort);
        return true;
    }
    // A row kept from the last execution goes before the rows are walked.
    if (TDataCursor& result = *query.ResultTable; KeepsLastResultRow(query)) result.EmptyPrivateTable();
    TGrouping grouping(query);
    return grouping.Run();
}

}  // namespace korvel
