#pragma once
// A row check of the common shape (a column of fixed size compared with constants: =, <>, <, <=,
// >, >=, BETWEEN, NOT BETWEEN, and ANDs of them) tested straight on the row image, with the
// evaluator's result: its NULL rules, its comparison of mixed numeric and date/time types. The
// constants are read at each test, so new parameter values of a re-executed statement count.
#include <cstdint>
#include <vector>

#include "engine/lib/expr/token.h"

namespace korvel {

class TDataCursor;
struct TFieldDefinition;

class TRowTest {
public:
    // Whether condition has the shape, over columns of table (their DataSource) in cursor.
    bool Build(TExpToken* condition, const void* table, TDataCursor& cursor);
    // 1: the row passes, 0: it does not, -1: a constant's type at this execution has no fast rule
    // (the evaluator decides).
    int Test(const uint8_t* row) const;
    // Takes the constants' values of this execution: where column and constants are integers (or
    // both dates, or both times) the row is compared as integers without reading them again.
    void TakeConstants();

private:
    struct TLeaf {
        TExpOperator Op = eoNOTDEFINED;
        bool ColumnLeft = true;  // for a comparison: the column is the left operand
        uint8_t DataType = 0;
        uint16_t Offset = 0;  // the column's NULL flag in the row; its value follows
        const TExpToken* Low = nullptr;   // the constant (the low bound of BETWEEN)
        const TExpToken* High = nullptr;  // the high bound of BETWEEN
        // Set by TakeConstants: the values as integers, the operator with the column on the
        // left (BETWEEN as its own), and the result for a NULL column.
        bool Whole = false;
        TExpOperator WholeOp = eoNOTDEFINED;
        int64_t LowValue = 0;
        int64_t HighValue = 0;
        bool NullHolds = false;
    };
    bool Add(TExpToken* token, const void* table, TDataCursor& cursor);
    std::vector<TLeaf> FLeaves;
};

}  // namespace korvel
