#pragma once
// Tables for the filter tests: a cursor table with integer, string, float and memo columns, rows
// appended through the record writer, and helpers that add and activate filters by text and collect
// what a cursor shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/filters/filter.h"
#include "engine/core/tables/record.h"
#include "tests/engine/core/cursor/test_util.h"

namespace korvel::filtertest {

using cursortest::F;
using cursortest::Index;

// ID integer, N integer, S varchar(12), T varchar(12), A float, M memo.
inline std::vector<TFieldDefinition> RowFields() {
    return {F(1, "ID", fldINTEGER), F(2, "N", fldINTEGER),  F(3, "S", fldSTRING, 12),
            F(4, "T", fldSTRING, 12), F(5, "A", fldFLOAT), F(6, "M", fldBLOB, 0, fldstMEMO)};
}

struct TRow {
    int32_t ID = 0;
    std::optional<int32_t> N;
    std::optional<std::string> S, T;
    std::optional<double> A;
    std::string Memo;
};

class FilterTest : public cursortest::CursorTest {
protected:
    // Appends a row through the record writer; answers its slot.
    static int32_t Put(TDataCursor& c, const TRow& row, bool refresh = true) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        Fill(c, r.data(), row);
        c.AppendRecord(r.data(), refresh);
        // The memo's buffer goes with the record (a cursor holds at most 256).
        if (c.ValidBlobHandle(6, r.data())) c.FreeBlob(6, r.data());
        return GetRecordNo(r.data());
    }
    static void Fill(TDataCursor& c, uint8_t* r, const TRow& row) {
        c.PutField(1, r, &row.ID);
        if (row.N) c.PutField(2, r, &*row.N); else c.PutField(2, r, nullptr);
        c.PutField(3, r, row.S ? row.S->c_str() : nullptr);
        c.PutField(4, r, row.T ? row.T->c_str() : nullptr);
        if (row.A) c.PutField(5, r, &*row.A); else c.PutField(5, r, nullptr);
        if (!row.Memo.empty()) {
            int32_t size = 0;
            c.OpenBlob(6, r, kBlobOpenWrite, false, false, size);
            c.PutBlob(6, r, 0, row.Memo.data(), static_cast<int32_t>(row.Memo.size()));
        }
    }

    static int32_t AddTextFilter(TDataCursor& c, const std::string& text, bool activate = true,
                                 bool caseInsensitive = false, bool noPartialMatch = false) {
        int32_t handle = 0;
        c.AddFilter(nullptr, &text, nullptr, true, false, true, caseInsensitive, noPartialMatch, nullptr, handle);
        if (activate) c.ActivateFilter(handle);
        return handle;
    }

    // IDs in the cursor's order.
    static std::vector<int32_t> Ids(TDataCursor& c) { return Walk(c); }
    static std::vector<int32_t> Sorted(std::vector<int32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace korvel::filtertest
