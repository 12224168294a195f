// Row checks of the common shape tested on the row image. Every rule here is the evaluator's own
// for the types admitted (integers, floats, currency, dates, times, timestamps, booleans): NULL
// against NULL holds for =, >= and <= only, <> holds unless both are NULL, a pair without a rule or
// an unordered pair (NaN) never holds, integers meet floats as extended floats, dates meet
// timestamps in milliseconds, and booleans meet booleans and integers by their truth.
#include "engine/sql/select/row_test.h"

#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/data_file.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Turns a WHERE-like condition tree into a flat list of leaves, one per column-against-constant
// check, and runs them on raw row bytes. Build walks the tree through Add and must succeed before
// Test means anything. TakeConstants may then copy whole-number constants into the leaves, so that
// Test compares plain 64-bit integers; the other leaves go through RowTestCompare, which reads
// their constants from the tokens. The leaves keep pointers into the token tree, so the tree must
// outlive them.
enum TRowTestKind { rtkOther, rtkInt, rtkFloat, rtkBcd, rtkDate, rtkTime, rtkStamp, rtkBool, rtkNull };

// An untyped NULL has its own kind because it is acceptable as a constant, while Add refuses it as
// a column type.
TRowTestKind RowTestKindOf(uint8_t type) {
    switch (type) {
        case fldSMALLINT:
        case fldINTEGER:
        case fldWORD:
        case fldLARGEINT: return rtkInt;
        case fldFLOAT: return rtkFloat;
        case fldBCD: return rtkBcd;
        case fldDATE: return rtkDate;
        case fldTIME: return rtkTime;
        case fldTIMESTAMP: return rtkStamp;
        case fldBOOLEAN: return rtkBool;
        case fldUNKNOWN: return rtkNull;
        default: return rtkOther;
    }
}

// The stored size of a value of the column types admitted.
uint16_t RowTestSizeOf(uint8_t type) {
    // Add requires a column's declared size to equal this exactly, because the readers take a
    // fixed number of bytes by type alone.
    switch (type) {
        case fldSMALLINT:
        case fldWORD:
        case fldBOOLEAN: return 2;
        case fldINTEGER:
        case fldDATE:
        case fldTIME: return 4;
        case fldLARGEINT:
        case fldFLOAT:
        case fldTIMESTAMP: return 8;
        case fldBCD: return sizeof(TBcd);
        default: return 0;
    }
}

// A borrowed view of a column in the row or of a constant in a token. It owns nothing, and Bytes
// is not read when IsNull is set.
struct TRowTestValue {
    bool IsNull;
    uint8_t Type;
    const uint8_t* Bytes;
};

// Widens by the stored type, so different integer widths compare correctly: WORD bytes FF FF give
// 65535, the same bytes as SMALLINT give -1. Callers check for an integer kind first.
int64_t RowTestInteger(const TRowTestValue& v) {
    switch (v.Type) {
        case fldSMALLINT: return ReadValue<int16_t>(v.Bytes);
        case fldWORD: return ReadValue<uint16_t>(v.Bytes);
        case fldINTEGER: return ReadValue<int32_t>(v.Bytes);
        case fldLARGEINT: return ReadValue<int64_t>(v.Bytes);
        default: return 0;
    }
}

// 1 or 0 as the comparison holds, -1 for the evaluator.
int RowTestCompare(TExpOperator op, const TRowTestValue& l, const TRowTestValue& r) {
    // A constant of a type not taken here goes to the evaluator.
    if (RowTestKindOf(l.Type) == rtkOther || RowTestKindOf(r.Type) == rtkOther) return -1;
    if (l.IsNull || r.IsNull) return NullComparisonHolds(op, l.IsNull && r.IsNull);
    // A NULL literal is unequal to every value and has no order.
    if (RowTestKindOf(l.Type) == rtkNull || RowTestKindOf(r.Type) == rtkNull) return op == eoNE;
    int c = 0;
    // A negative result means the pair has no ordering rule, and only then is comparison by truth
    // tried. Anything other than 1 after that fails the check, even for <>.
    int ordered = OrderStoredValues(l.Type, l.Bytes, r.Type, r.Bytes, c);
    if (ordered < 0) ordered = CompareStoredTruths(op, l.Type, l.Bytes, r.Type, r.Bytes, c);
    if (ordered != 1) return 0;
    // The default is <=: Add admits just six comparison operators, and Test passes >= and <= for
    // the bounds of a range.
    switch (op) {
        case eoEQ: return c == 0;
        case eoNE: return c != 0;
        case eoGT: return c > 0;
        case eoLT: return c < 0;
        case eoGE: return c >= 0;
        default: return c <= 0;
    }
}

bool IsRowTestConstant(const TExpToken* token) {
    return token && (token->TokenType == etCONST || token->TokenType == etNULL);
}

TRowTestValue RowTestConstant(const TExpToken& token) { return {token.IsNull, token.DataType, token.Value()}; }

}  // namespace

// Add may have pushed some leaves before it meets a part it can't take, so failure empties the
// list. Test returns 1 on an empty list, so a caller must not use it after false.
bool TRowTest::Build(TExpToken* condition, const void* table, TDataCursor& cursor) {
    FLeaves.clear();
    if (!condition || !Add(condition, table, cursor)) {
        FLeaves.clear();
        return false;
    }
    return true;
}

bool TRowTest::Add(TExpToken* token, const void* table, TDataCursor& cursor) {
    if (!token) return false;
    // An AND adds both sides to the same list, so nesting disappears: (a AND b) AND c gives three
    // leaves in that order. An OR matches no shape below and fails the whole build.
    if (token->TokenType == etBINARY && (token->TokenOperator & 0x7F) == eoAND)
        return Add(token->LeftExpToken, table, cursor) && Add(token->RightExpToken, table, cursor);
    TLeaf leaf;
    leaf.Op = static_cast<TExpOperator>(token->TokenOperator & 0x7F);
    const TExpToken* column = nullptr;
    if (token->TokenType == etCOMPARE || token->TokenType == etBINARY) {
        if (leaf.Op != eoEQ && leaf.Op != eoNE && leaf.Op != eoLT && leaf.Op != eoLE && leaf.Op != eoGT &&
            leaf.Op != eoGE)
            return false;
        const TExpToken* left = token->LeftExpToken;
        const TExpToken* right = token->RightExpToken;
        if (left && left->TokenType == etFIELD && IsRowTestConstant(right)) {
            column = left;
            leaf.Low = right;
        } else if (right && right->TokenType == etFIELD && IsRowTestConstant(left)) {
            column = right;
            leaf.Low = left;
            // The operator is kept as written, so 5 < col stays eoLT with the constant on the
            // left; Test and TakeConstants allow for the side.
            leaf.ColumnLeft = false;
        }
    } else if (token->TokenType == etEXTBINARY && (leaf.Op == eoBETWEEN || leaf.Op == eoNOTBETWEEN) &&
               token->ArgumentCount() == 3) {
        const TExpToken* value = token->GetArgumentExpToken(0);
        if (value && value->TokenType == etFIELD && IsRowTestConstant(token->GetArgumentExpToken(1)) &&
            IsRowTestConstant(token->GetArgumentExpToken(2))) {
            column = value;
            leaf.Low = token->GetArgumentExpToken(1);
            leaf.High = token->GetArgumentExpToken(2);
        }
    }
    // Also ends the shapes that matched nothing above, such as column against column, where column
    // is still null.
    if (!column || column->DataSource != table || column->FieldNumber == 0 ||
        column->FieldNumber == kRecordIDFieldNum || column->FieldNumber == kRecordHashFieldNum)
        return false;
    const TFieldDefinition* def = cursor.GetFieldDefinition(static_cast<int16_t>(column->FieldNumber));
    // The flag byte and the value must both lie inside the record: an INTEGER at offset 10 needs a
    // record of at least 15 bytes. Test does no bounds checks of its own.
    if (!def || def->ExpressionField || def->DataType != column->DataType ||
        RowTestKindOf(def->DataType) == rtkOther || RowTestKindOf(def->DataType) == rtkNull ||
        def->DataSize != RowTestSizeOf(def->DataType) || static_cast<size_t>(def->Offset) + 1 + def->DataSize >
                                                            static_cast<size_t>(cursor.RecordSize()))
        return false;
    leaf.DataType = def->DataType;
    leaf.Offset = def->Offset;
    FLeaves.push_back(leaf);
    return true;
}

// Call again whenever constants change, since a leaf marked Whole keeps comparing with the copied
// values.
void TRowTest::TakeConstants() {
    for (TLeaf& leaf : FLeaves) {
        // Cleared first, so a leaf whose new constant is NULL or of another kind falls back to the
        // general path.
        leaf.Whole = false;
        const TRowTestKind kind = RowTestKindOf(leaf.DataType);
        if (kind != rtkInt && kind != rtkDate && kind != rtkTime) continue;
        const TExpToken* bounds[2] = {leaf.Low, leaf.High};
        int64_t values[2] = {0, 0};
        bool whole = true;
        for (int i = 0; i < 2 && bounds[i]; ++i) {
            const TExpToken& c = *bounds[i];
            // NULL constants stay on the general path because NullHolds is only right against a
            // real value; there NULL = NULL holds.
            if (c.IsNull || RowTestKindOf(c.DataType) != kind) {
                whole = false;
                break;
            }
            const TRowTestValue v{false, c.DataType, c.Value()};
            values[i] = kind == rtkInt ? RowTestInteger(v) : ReadValue<int32_t>(c.Value());
        }
        if (!whole) continue;
        leaf.LowValue = values[0];
        leaf.HighValue = values[1];
        TExpOperator op = leaf.Op;
        // Moves the column to the left by mirroring the operator: 5 < col becomes col > 5, so a
        // column of 7 passes either way. = and <> are symmetric and stay.
        if (!leaf.High && !leaf.ColumnLeft) {
            switch (op) {
                case eoLT: op = eoGT; break;
                case eoGT: op = eoLT; break;
                case eoLE: op = eoGE; break;
                case eoGE: op = eoLE; break;
                default: break;
            }
        }
        leaf.WholeOp = op;
        // A NULL column against a value: only <> and NOT BETWEEN hold.
        leaf.NullHolds = op == eoNE || op == eoNOTBETWEEN;
        leaf.Whole = true;
    }
}

// Leaves are joined by AND, so the first one that does not hold settles the result and later ones
// are not looked at.
int TRowTest::Test(const uint8_t* row) const {
    for (const TLeaf& leaf : FLeaves) {
        if (leaf.Whole) {
            bool holds;
            // A zero flag byte marks NULL; the value starts one byte after it.
            if (row[leaf.Offset] == 0) {
                holds = leaf.NullHolds;
            } else {
                const TRowTestValue column{false, leaf.DataType, row + leaf.Offset + 1};
                const int64_t v = leaf.DataType == fldDATE || leaf.DataType == fldTIME
                                      ? ReadValue<int32_t>(column.Bytes)
                                      : RowTestInteger(column);
                switch (leaf.WholeOp) {
                    case eoEQ: holds = v == leaf.LowValue; break;
                    case eoNE: holds = v != leaf.LowValue; break;
                    case eoLT: holds = v < leaf.LowValue; break;
                    case eoLE: holds = v <= leaf.LowValue; break;
                    case eoGT: holds = v > leaf.LowValue; break;
                    case eoGE: holds = v >= leaf.LowValue; break;
                    case eoBETWEEN: holds = v >= leaf.LowValue && v <= leaf.HighValue; break;
                    // Only NOT BETWEEN gets here. With bounds 10 and 20, 9 and 21 hold while 10
                    // and 20 do not.
                    default: holds = v < leaf.LowValue || v > leaf.HighValue; break;
                }
            }
            if (!holds) return 0;
            continue;
        }
        const TRowTestValue value{row[leaf.Offset] == 0, leaf.DataType, row + leaf.Offset + 1};
        int holds;
        if (leaf.High) {
            // The high bound is tried only if the low one holds. The negation skips -1, because
            // !(-1) is 0 and would reject a row that the evaluator should decide.
            holds = RowTestCompare(eoGE, value, RowTestConstant(*leaf.Low));
            if (holds == 1) holds = RowTestCompare(eoLE, value, RowTestConstant(*leaf.High));
            if (holds >= 0 && leaf.Op == eoNOTBETWEEN) holds = !holds;
        } else {
            holds = leaf.ColumnLeft ? RowTestCompare(leaf.Op, value, RowTestConstant(*leaf.Low))
                                    : RowTestCompare(leaf.Op, RowTestConstant(*leaf.Low), value);
        }
        // Passes on both 0 and -1, so an undecided leaf ends the test before later leaves are
        // tried.
        if (holds != 1) return holds;
    }
    return 1;
}

}  // namespace korvel
