// UNION, INTERSECT and EXCEPT: every part is executed into its own result table first; its rows are
// then converted into the first query's columns and folded into the first query's result, part by
// part in the order written. Rows compare by their record hashes (over the visible columns: NULL
// equals NULL and differs from every value): a UNION of few rows keeps the bytes those hashes cover
// in memory (equal bytes, equal hash), any other merge goes through a temporary index "Merge" of the
// result table, so that no row is held.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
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

constexpr const char* kMergeIndexName = "Merge";

// A UNION's rows are held in memory while they take at most this many bytes (their compared
// bytes and the set's own cost per entry); more rows go through the merge index.
constexpr size_t kHeldHashBytes = size_t{4} << 20;
constexpr size_t kHeldHashCost = 64;

// The rows of a UNION held by the bytes their record hash covers (every slot of a visible column),
// so that no hash is computed to compare them: a row is new exactly when its hash would be.
class THeldRows {
public:
    explicit THeldRows(TDataCursor& table) : FRows(0, THash{this}, TEqual{this}) {
        const uint16_t length = table.PhysicalRecordSize();
        for (int32_t i = 1; i <= table.PhysicalFieldCount(); ++i) {
            const TFieldDefinition& f = *table.GetPhysicalFieldDefinitionByPos(i);
            if (!RecordHashCovers(f, length)) continue;
            FSlots.push_back(f);
            FWidth += static_cast<size_t>(f.DataSize) + 1;
        }
    }
    THeldRows(const THeldRows&) = delete;
    THeldRows& operator=(const THeldRows&) = delete;

    size_t Size() const { return FRows.size(); }
    size_t Cost() const { return kHeldHashCost + FWidth; }
    void Reserve(size_t rows) {
        FRows.reserve(rows);
        FBytes.reserve(rows * FWidth);
    }
    void Clear() {
        FRows.clear();
        FBytes.clear();
    }

    // Holds the row's bytes; false (nothing held) when an equal row is held already.
    bool Insert(const uint8_t* record) {
        const size_t at = FBytes.size();
        FBytes.resize(at + FWidth);
        uint8_t* into = FBytes.data() + at;
        for (const TFieldDefinition& f : FSlots) {
            CopyHashedSlot(f, record + f.Offset, into);
            into += static_cast<size_t>(f.DataSize) + 1;
        }
        if (FRows.insert(at).second) return true;
        FBytes.resize(at);
        return false;
    }

private:
    std::string_view Row(size_t at) const { return {reinterpret_cast<const char*>(FBytes.data() + at), FWidth}; }
    struct THash {
        const THeldRows* Owner;
        size_t operator()(size_t at) const { return std::hash<std::string_view>{}(Owner->Row(at)); }
    };
    struct TEqual {
        const THeldRows* Owner;
        bool operator()(size_t x, size_t y) const { return Owner->Row(x) == Owner->Row(y); }
    };

    std::vector<TFieldDefinition> FSlots;  // each covered field
    size_t FWidth = 0;
    std::vector<uint8_t> FBytes;                      // FWidth bytes per held row
    std::unordered_set<size_t, THash, TEqual> FRows;  // offsets into FBytes
};

class TMerge {
public:
    explicit TMerge(TDataQuery& query)
        : FQuery(query), FResult(*query.ResultTable), FFields(VisibleFields(query)), FHeld(FResult) {}

    void Run() {
        FResult.ForceRefresh();
        if (FQuery.MergeIndexMade) {
            RunUnionChain();
            return;
        }
        const TMergeType last = FQuery.MergeQueries.back()->MergeType;
        bool indexKept = false;  // a UNION's merge index, complete, left for the UNION after it
        for (size_t p = 0; p < FQuery.MergeQueries.size(); ++p) {
            TDataQuery& part = *FQuery.MergeQueries[p];
            const TMergeType kind = part.MergeType;
            struct TDropIndex {
                TMerge& M;
                bool Active = false;
                ~TDropIndex() {
                    if (!Active) return;
                    try {
                        M.DropMergeIndex();
                    } catch (...) {
                        // A failed merge reports its own error.
                    }
                }
            } drop{*this};
            bool held = false;
            if (indexKept) drop.Active = true;
            else if (kind == mtUnion && HoldHashes(*part.ResultTable)) held = true;
            else if (kind != mtUnionAll || last != mtUnionAll) {
                AddMergeIndex(kind);
                drop.Active = true;
            }
            ReadPart(part, static_cast<int32_t>(p + 1), [&](std::vector<uint8_t>& record) {
                if (held) MergeHeldRow(record.data());
                else MergeRow(kind, record.data());
            });
            // A UNION after a UNION finds the hashes or the index of the one before complete and
            // free of duplicates.
            const bool keep = kind == mtUnion && p + 1 < FQuery.MergeQueries.size() &&
                              FQuery.MergeQueries[p + 1]->MergeType == mtUnion;
            if (!keep) DropHashes();
            indexKept = keep && drop.Active;
            if (drop.Active && !keep) {
                drop.Active = false;
                DropMergeIndex();
            }
            if (keep) drop.Active = false;
            if (kind == mtIntersect || kind == mtIntersectAll) {
                // Any INTERSECT after this one, next or after parts of other kinds, matches on
                // unmarked rows.
                const bool laterIntersects =
                    std::any_of(FQuery.MergeQueries.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                FQuery.MergeQueries.end(), [](const auto& later) {
                                    return later->MergeType == mtIntersect || later->MergeType == mtIntersectAll;
                                });
                KeepMarkedRows(laterIntersects);
            }
        }
        CutToTop();
    }

private:
    // A chain of UNIONs: the result was made with its unique merge index, and the first query's
    // rows are free of duplicates already; each part's new rows are added through it.
    void RunUnionChain() {
        TPrimaryIndexOnExit primary(FResult);
        FResult.SelectIndex(1);
        for (size_t p = 0; p < FQuery.MergeQueries.size(); ++p)
            ReadPart(*FQuery.MergeQueries[p], static_cast<int32_t>(p + 1),
                     [&](std::vector<uint8_t>& record) { MergeRow(mtUnion, record.data()); });
        FResult.SelectIndex(0);
        CutToTop();
    }

    // Whether a UNION part merges through rows held in memory: the result must be a private one,
    // its rows (read once, kept for a UNION that follows) and the part's new rows must fit the
    // bytes allowed, and its rows must be free of duplicates already (else the merge index, whose
    // build drops the later copies, takes over).
    bool HoldHashes(TDataCursor& part) {
        if (!FQuery.ResultTableName.empty() || !FResult.Temporary()) return false;
        const size_t partRows = static_cast<size_t>(std::max(part.RecordCount(), 0));
        if (FHashesHeld) {
            if ((FHeld.Size() + partRows) * FHeld.Cost() <= kHeldHashBytes) return true;
            DropHashes();
            return false;
        }
        const size_t rows = static_cast<size_t>(std::max(FResult.RecordCount(), 0));
        if ((rows + partRows) * FHeld.Cost() > kHeldHashBytes) return false;
        FHeld.Reserve(rows + partRows);
        if (!EachStoredRow([&](uint8_t* record) { return FHeld.Insert(record); })) {
            DropHashes();
            return false;
        }
        FHashesHeld = true;
        return true;
    }

    // Walks the result's rows in their stored order, the primary index selected again after; stops
    // at the first row fn returns false for. Returns whether every row was walked.
    template <class F>
    bool EachStoredRow(F&& fn) {
        TPrimaryIndexOnExit primary(FResult);
        FResult.SelectIndex(kPhysicalIndexPos);
        FResult.ForceRefresh();
        std::vector<uint8_t> record(FResult.RecordSize(), 0);
        FResult.SetToBegin();
        while (FResult.GetNextRecord(record.data()) == 0)
            if (!fn(record.data())) return false;
        FResult.SelectIndex(0);
        return true;
    }

    void DropHashes() {
        FHeld.Clear();
        FHashesHeld = false;
    }

    // A UNION part's row through the held rows: a new one is stored (with its hash, unless the
    // result computes hashes where they are read), a copy dropped.
    void MergeHeldRow(uint8_t* record) {
        if (!FHeld.Insert(record)) return;
        if (!FResult.DefersRecordHash()) PutRecordHash(record, FResult.CalcRecordHash(record));
        FResult.AppendRecord(record, false, false, true, true, false);
    }

    // A result that computes its hashes where they are read has none stored for its rows so far;
    // the merge index is built over stored hashes, so they are written first.
    void StoreHashes() {
        if (!FResult.DefersRecordHash()) return;
        EachStoredRow([&](uint8_t* record) {
            PutRecordHash(record, FResult.CalcRecordHash(record));
            FResult.ModifyRecord(record, false, true, false);
            return true;
        });
    }

    // The index on the row hashes; unique for the kinds without ALL, whose build drops the later
    // copies of rows already present.
    void AddMergeIndex(TMergeType kind) {
        StoreHashes();
        TIndexDefinition def{};
        def.IndexName = kMergeIndexName;
        def.KeyFields[0] = kRecordHashFieldNum;
        def.KeyFieldCount = 1;
        def.KeyUnique = kind == mtUnion || kind == mtIntersect || kind == mtExcept;
        def.KeyCompressionType = 1;
        FResult.AddSecondaryIndex(def, true);
        FResult.ForceRefresh();
        FResult.SelectIndex(FResult.IndexCount());
    }

    void DropMergeIndex() {
        FResult.SelectIndex(0);
        FResult.DeleteIndex(kMergeIndexName);
        FResult.ForceRefresh();
        FResult.SelectIndex(0);
    }

    bool Marked(const uint8_t* record) {
        uint8_t value[4] = {};
        bool blank = true;
        FResult.GetField(static_cast<int16_t>(FQuery.IntersectMarkNum), record, value, blank);
        return !blank;
    }

    void SetMark(uint8_t* record, bool on) {
        const int16_t flag = -1;
        FResult.PutField(static_cast<int16_t>(FQuery.IntersectMarkNum), record, on ? &flag : nullptr);
        FResult.ModifyRecord(record, false, true, false);
    }

    // Positions on the first stored row with the record's hash; its image in found.
    bool FindHash(const uint8_t* record, std::vector<uint8_t>& found) {
        found.assign(FResult.RecordSize(), 0);
        return FResult.Find(false, record, 1, false, 0, found.data());
    }

    static bool SameHash(const uint8_t* a, const uint8_t* b) {
        const TMD5Digest x = GetRecordHash(a), y = GetRecordHash(b);
        return x.A == y.A && x.B == y.B && x.C == y.C && x.D == y.D;
    }

    // The result table has no filter or range of its own, and every merged row is found again by
    // its hash where one is compared: appends leave the cursor's position alone.
    void MergeRow(TMergeType kind, uint8_t* record) {
        if (kind == mtUnionAll) {
            FResult.AppendRecord(record, false, true, true, true, false);
            return;
        }
        PutRecordHash(record, FResult.CalcRecordHash(record));
        // A new row of a UNION goes in with one look at the merge index, which takes its hash.
        if (kind == mtUnion && FResult.AppendRecordIfNew(record).has_value()) return;
        std::vector<uint8_t>& found = FFound;
        const bool exists = FindHash(record, found);
        switch (kind) {
            case mtUnion:
                if (!exists) FResult.AppendRecord(record, false, false, true, true, false);
                return;
            case mtIntersect:
                if (exists && !Marked(found.data())) SetMark(found.data(), true);
                return;
            case mtIntersectAll:
                // The first copy not matched yet takes the match.
                for (bool more = exists; more && SameHash(found.data(), record);
                     more = FResult.GetNextRecord(found.data()) == 0) {
                    if (Marked(found.data())) continue;
                    SetMark(found.data(), true);
                    return;
                }
                return;
            case mtExcept:
            case mtExceptAll:
                if (exists) FResult.DeleteRecord(found.data(), false);
                return;
            default: return;
        }
    }

    // After an INTERSECT part the rows it did not match go; the marks are cleared for a next one.
    void KeepMarkedRows(bool clearMarks) {
        // In physical order: a deleted row leaves the walk on its slot.
        FResult.SelectIndex(kPhysicalIndexPos);
        TPrimaryIndexOnExit primary(FResult);
        FResult.ForceRefresh();
        std::vector<uint8_t> record(FResult.RecordSize(), 0);
        FResult.SetToBegin();
        while (FResult.GetNextRecord(record.data()) == 0) {
            if (!Marked(record.data())) FResult.DeleteRecord(record.data(), false);
            else if (clearMarks) SetMark(record.data(), false);
        }
        // Selected here too, not only on the way out: a failure to select is this walk's error.
        FResult.SelectIndex(0);
    }

    // How a part's column reaches the first query's column. A column of the very same stored form
    // (type, size, decimals, subtype, no letter case and no calculated column in either table) is
    // copied as its stored bytes: writing its value again would give those bytes.
    struct TColumnMove {
        int16_t From, Into;
        const TFieldDefinition* Def;
        const TFieldDefinition* IntoDef;
        bool Copy;
    };

    static bool HasCalculatedFields(TDataCursor& table) {
        for (int32_t i = 1; i <= table.PhysicalFieldCount(); ++i)
            if (table.GetPhysicalFieldDefinitionByPos(i)->ExpressionField) return true;
        return false;
    }

    std::vector<TColumnMove> ColumnMoves(TDataCursor& from, const std::vector<const TResultField*>& partFields) {
        std::vector<TColumnMove> moves;
        const bool calculated = HasCalculatedFields(from) || HasCalculatedFields(FResult);
        for (size_t i = 0; i < FFields.size() && i < partFields.size(); ++i) {
            const auto target = static_cast<int16_t>(FFields[i]->ResultNum);
            const auto num = static_cast<int16_t>(partFields[i]->ResultNum);
            const TFieldDefinition& def = *from.GetFieldDefinition(num);
            const TFieldDefinition& into = *FResult.GetFieldDefinition(target);
            const bool copy = !calculated && def.DataType != fldBLOB && def.DataType == into.DataType &&
                              def.DataSize == into.DataSize && def.DataDecimals == into.DataDecimals &&
                              def.SubType == into.SubType && def.CharCase == 0 && into.CharCase == 0;
            moves.push_back({num, target, &def, &into, copy});
        }
        return moves;
    }

    // The part's row in the first query's columns: values converted to their types.
    void ConvertRow(TDataQuery& part, const std::vector<TColumnMove>& moves, uint8_t* source, uint8_t* record) {
        TDataCursor& from = *part.ResultTable;
        FResult.InitRecord(record);
        for (const TColumnMove& move : moves) {
            const TFieldDefinition& def = *move.Def;
            const TFieldDefinition& into = *move.IntoDef;
            if (move.Copy) {
                // A NULL stays as the new record has it.
                if (source[def.Offset] != 0)
                    std::memcpy(record + into.Offset, source + def.Offset, static_cast<size_t>(def.DataSize) + 1);
                continue;
            }
            const int16_t target = move.Into, num = move.From;
            if (def.DataType == fldBLOB) {
                std::string blob;
                if (ReadBlobValue(from, static_cast<uint16_t>(num), source, blob) && into.DataType == fldBLOB)
                    WriteResultBlob(FResult, static_cast<uint16_t>(target), record, blob.data(), blob.size());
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
    void ReadPart(TDataQuery& part, int32_t partNumber, F&& each) {
        TDataCursor& from = *part.ResultTable;
        const std::vector<TColumnMove> moves = ColumnMoves(from, VisibleFields(part));
        std::vector<uint8_t> source(from.RecordSize(), 0), record(FResult.RecordSize(), 0);
        from.ForceRefresh();
        from.SelectIndex(0);
        from.SetToBegin();
        while (from.GetNextRecord(source.data()) == 0) {
            if (GetRecordStatus(source.data()) != 0) continue;
            ConvertRow(part, moves, source.data(), record.data());
            if (FQuery.MergePartNum != 0) FResult.PutField(static_cast<int16_t>(FQuery.MergePartNum), record.data(), &partNumber);
            each(record);
            FreeResultBlobs(FQuery, record.data());
        }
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
    std::vector<uint8_t> FBuffer, FFound;
    THeldRows FHeld;
    bool FHashesHeld = false;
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
        // Only UNION ALL compares no rows: with BLOB columns every other kind is refused, at the
        // first BLOB column of the first query. The ALL kinds would compare rows whose stored hashes
        // leave their BLOBs out, so they are refused too, in words of their own.
        const auto firstBlob = std::find_if(fields.begin(), fields.end(),
                                            [](const TResultField* f) { return f->ResultDataType == fldBLOB; });
        if (firstBlob != fields.end() && part->MergeType != mtUnionAll) {
            const bool all = part->MergeType == mtIntersectAll || part->MergeType == mtExceptAll;
            verifier.GeneralError((*firstBlob)->ExpressionTokens.get(),
                                  all ? "You cannot perform an INTERSECT ALL or EXCEPT ALL operation on queries "
                                        "containing BLOB columns"
                                      : "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL "
                                        "clause on queries containing BLOB columns");
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            const bool blob = fields[i]->ResultDataType == fldBLOB || partFields[i]->ResultDataType == fldBLOB;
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
