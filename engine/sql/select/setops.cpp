// UNION, INTERSECT and EXCEPT: every part is executed into its own result table first; its rows are
// then converted into the first query's columns and folded into the first query's result, part by
// part in the order written. Rows compare by the bytes of their visible columns (NULL equals NULL
// and differs from every value). UNION ALL appends; the other kinds rebuild the result from the
// rows they keep (they never hold BLOB columns, preparation refuses those).
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/convert.h"
#include "engine/lib/support/types.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {

std::vector<const TResultField*> VisibleFields(const TDataQuery& query) {
    std::vector<const TResultField*> fields;
    for (const auto& field : query.ResultFields)
        if (!field->IsHidden) fields.push_back(field.get());
    return fields;
}

struct TRow {
    std::vector<uint8_t> Record;
    std::string Key;
};

class TMerge {
public:
    explicit TMerge(TDataQuery& query)
        : FQuery(query), FResult(*query.ResultTable), FFields(VisibleFields(query)) {}

    void Run() {
        bool loaded = false;
        for (size_t p = 0; p < FQuery.MergeQueries.size(); ++p) {
            TDataQuery& part = *FQuery.MergeQueries[p];
            if (part.MergeType == mtUnionAll) {
                if (loaded) {
                    Store();
                    loaded = false;
                }
                AppendPart(part);
                continue;
            }
            if (!loaded) {
                Load();
                loaded = true;
            }
            Apply(part);
        }
        if (loaded) Store();
        CutToTop();
    }

private:
    std::string KeyOf(const uint8_t* record) {
        std::string key;
        for (const TResultField* field : FFields)
            AppendKeyColumn(FResult, static_cast<int16_t>(field->ResultNum), record, FBuffer, false, key);
        return key;
    }

    void Load() {
        FRows.clear();
        FResult.ForceRefresh();
        FResult.SelectIndex(0);
        FResult.SetToBegin();
        std::vector<uint8_t> record(FResult.RecordSize(), 0);
        while (FResult.GetNextRecord(record.data()) == 0) FRows.push_back({record, KeyOf(record.data())});
    }

    void Store() {
        FResult.EmptyTable();
        FResult.SelectIndex(0);
        for (TRow& row : FRows) FResult.AppendRecord(row.Record.data(), false, true, true, true, false);
        FRows.clear();
    }

    // The part's row in the first query's columns: values converted to their types.
    void ConvertRow(TDataQuery& part, const std::vector<const TResultField*>& partFields, const uint8_t* source,
                    uint8_t* record) {
        TDataCursor& from = *part.ResultTable;
        FResult.InitRecord(record);
        for (size_t i = 0; i < FFields.size() && i < partFields.size(); ++i) {
            const auto target = static_cast<int16_t>(FFields[i]->ResultNum);
            const auto num = static_cast<int16_t>(partFields[i]->ResultNum);
            const TFieldDefinition& def = *from.GetFieldDefinition(num);
            const TFieldDefinition& into = *FResult.GetFieldDefinition(target);
            if (def.DataType == fldBLOB) {
                std::string blob;
                if (ReadBlobValue(from, partFields[i]->ResultNum, const_cast<uint8_t*>(source), blob) &&
                    into.DataType == fldBLOB)
                    WriteResultBlob(FResult, FFields[i]->ResultNum, record, blob.data(), blob.size());
                continue;
            }
            FBuffer.assign(std::max<size_t>(513, std::max<size_t>(def.DataSize, into.DataSize)) + 8, 0);
            bool blank = true;
            from.GetField(num, source, FBuffer.data(), blank);
            if (blank) continue;
            if (def.DataType == fldSTRING && into.DataType == fldSTRING) {
                // Text wider than the first query's column is cut to its width.
                const size_t width = static_cast<size_t>(std::max<int>(into.DataSize, 1)) - 1;
                const size_t length = strnlen(reinterpret_cast<const char*>(FBuffer.data()), def.DataSize);
                if (length > width) std::memset(FBuffer.data() + width, 0, FBuffer.size() - width);
            } else if (def.DataType != into.DataType || def.DataDecimals != into.DataDecimals) {
                if (!ConvertFieldValue(def.DataType, def.DataSize, def.DataDecimals, into.DataType, into.DataSize,
                                       into.DataDecimals, FBuffer.data()))
                    FQuery.ExecuteError("Internal error: type mismatch between columns in UNION, INTERSECT, or "
                                        "EXCEPT operation");
            }
            FResult.PutField(target, record, FBuffer.data());
        }
    }

    template <class F>
    void ReadPart(TDataQuery& part, F&& each) {
        TDataCursor& from = *part.ResultTable;
        const std::vector<const TResultField*> partFields = VisibleFields(part);
        std::vector<uint8_t> source(from.RecordSize(), 0), record(FResult.RecordSize(), 0);
        from.ForceRefresh();
        from.SelectIndex(0);
        from.SetToBegin();
        while (from.GetNextRecord(source.data()) == 0) {
            if (TDataCursor::GetRecordStatus(source.data()) != 0) continue;
            ConvertRow(part, partFields, source.data(), record.data());
            each(record);
            FreeResultBlobs(FQuery, record.data());
        }
    }

    void AppendPart(TDataQuery& part) {
        ReadPart(part, [&](std::vector<uint8_t>& record) {
            FResult.AppendRecord(record.data(), false, true, true, true, false);
        });
    }

    void Apply(TDataQuery& part) {
        std::vector<TRow> partRows;
        ReadPart(part, [&](std::vector<uint8_t>& record) { partRows.push_back({record, KeyOf(record.data())}); });
        std::vector<TRow> kept;
        std::unordered_set<std::string> seen;
        std::unordered_map<std::string, int64_t> counts;
        auto distinct = [&](std::vector<TRow>& rows, auto&& keep) {
            for (TRow& row : rows)
                if (seen.insert(row.Key).second && keep(row)) kept.push_back(std::move(row));
        };
        switch (part.MergeType) {
            case mtUnion:
                distinct(FRows, [](const TRow&) { return true; });
                distinct(partRows, [](const TRow&) { return true; });
                break;
            case mtIntersect:
            case mtExcept: {
                for (const TRow& row : partRows) counts[row.Key] = 1;
                const bool intersect = part.MergeType == mtIntersect;
                distinct(FRows, [&](const TRow& row) { return (counts.count(row.Key) != 0) == intersect; });
                break;
            }
            case mtIntersectAll:
            case mtExceptAll: {
                // Matched one to one: each part row matches one present copy.
                for (const TRow& row : partRows) ++counts[row.Key];
                const bool intersect = part.MergeType == mtIntersectAll;
                for (TRow& row : FRows) {
                    int64_t& left = counts[row.Key];
                    const bool matched = left > 0;
                    if (matched) --left;
                    if (matched == intersect) kept.push_back(std::move(row));
                }
                break;
            }
            default: kept = std::move(FRows); break;
        }
        FRows = std::move(kept);
    }

    void CutToTop() {
        if (FQuery.TopRows < 0) return;
        FResult.ForceRefresh();
        FResult.SelectIndex(0);
        std::vector<uint8_t> record(FResult.RecordSize(), 0);
        while (FResult.RecordCount() > FQuery.TopRows) {
            FResult.SetToEnd();
            if (FResult.GetPriorRecord(record.data()) != 0) break;
            FResult.DeleteRecord(record.data(), false);
        }
    }

    TDataQuery& FQuery;
    TDataCursor& FResult;
    std::vector<const TResultField*> FFields;
    std::vector<TRow> FRows;
    std::vector<uint8_t> FBuffer;
};

}  // namespace

void VerifyMergeQueries(TDataQuery& query) {
    TExpressionVerifier& verifier = *query.QueryStatement()->ExpressionVerifier();
    const std::vector<const TResultField*> fields = VisibleFields(query);
    for (const auto& part : query.MergeQueries) {
        const std::vector<const TResultField*> partFields = VisibleFields(*part);
        if (partFields.size() != fields.size()) {
            const TResultField* at = partFields.size() > fields.size() ? partFields[fields.size()]
                                     : partFields.empty()                ? nullptr
                                                                         : partFields.back();
            const std::string message =
                "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match";
            if (at) verifier.GeneralError(at->ExpressionTokens.get(), message);
            query.ExecuteError(message);
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            const bool blob = fields[i]->ResultDataType == fldBLOB || partFields[i]->ResultDataType == fldBLOB;
            // Only UNION ALL compares no rows: with BLOB columns every other kind is refused.
            if (blob && part->MergeType != mtUnionAll)
                verifier.GeneralError(partFields[i]->ExpressionTokens.get(),
                                      "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL "
                                      "clause on queries containing BLOB columns");
            if (blob && (fields[i]->ResultDataType != fldBLOB || partFields[i]->ResultDataType != fldBLOB))
                verifier.ExpectedTokenTypesError(partFields[i]->ExpressionTokens.get(), TokenTypeBit(etFIELD));
            verifier.CheckArgumentTypes(fields[i]->ExpressionTokens.get(), partFields[i]->ExpressionTokens.get(), false);
        }
    }
}

void ExecuteMergeQueries(TDataQuery& query) {
    if (query.MergeQueries.empty()) return;
    TMerge merge(query);
    merge.Run();
}

}  // namespace korvel
