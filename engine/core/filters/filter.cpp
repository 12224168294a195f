// The filter object: its bitmap of passing record slots, built node by node from index key ranges
// where the optimiser rated a node optimisable and by record-by-record evaluation elsewhere.
#include "engine/core/filters/filter.h"

#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/filters/text_search.h"
#include "engine/lib/expr/const_list.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Gives the field token whose index can serve a comparison: the bare field itself, or the field
// inside a case function when the comparison ignores case and CaseKeyOrderServes accepts the
// operator. Null means no column was found.
const TExpToken* ConditionColumn(const TExpToken* left, bool caseInsensitive, TExpOperator op) {
    if (left && left->TokenType == etFIELD) return left;
    if (caseInsensitive && IsCaseFunctionOfField(left) && CaseKeyOrderServes(left, op))
        return left->GetArgumentExpToken(0);
    return nullptr;
}

// Puts the cursor's active index back when a node switched it, also on failure.
struct TIndexGuard {
    TDataCursor& Cursor;
    uint8_t Saved;
    // The position is read at construction, so the guard has to exist before ChooseConditionIndex
    // or SelectIndex runs. One made later would save the switched index and restore that one.
    explicit TIndexGuard(TDataCursor& c) : Cursor(c), Saved(c.IndexPos()) {}
    ~TIndexGuard();
};

}  // namespace

TIndexPosRestore::~TIndexPosRestore() {
    try {
        C.RestoreIndexPos(Saved);
    } catch (...) {
        // A destructor must not throw: the filter's own result or error matters more.
    }
}

TFilter::TFilter(TDataCursor& owner, const std::string& expression, TExpToken* tokens, bool freeTokens,
                 bool useExisting, bool calculateCosts, void* clientData, pFilterFunction callback)
    : FDataCursor(owner) {
    // A callback filter stores no expression or tokens and skips the rating, so Update takes the
    // record scan for it and ResetRangeBits refuses it.
    if (callback) {
        FIsCallbackFilter = true;
        FCallbackFunction = callback;
        FClientData = clientData;
    } else {
        FFilterExpr = expression;
        FFilterTokens = tokens;
        FFreeFilterTokens = freeTokens;
        FClientData = clientData;
        RateTree(calculateCosts);
    }
    FUseExistingBitmaps = useExisting;
}

TFilter::~TFilter() {
    // The tree is freed only when the constructor was told to own it; otherwise it stays with
    // whoever passed it in and must outlive the filter.
    if (FFreeFilterTokens) FreeExpression(FFilterTokens);
    FIsActive = false;
    FOptimizeLevel = olNone;
}

void TFilter::RateTree(bool calculateCosts) {
    if (!FFilterTokens) return;
    FOptimizeLevel = FDataCursor.GetExpressionOptimizeLevel(FFilterTokens, calculateCosts);
    FRewritten = FDataCursor.RewriteExpression(FFilterTokens, calculateCosts);
    // The first rating describes the tree before the rewrite. A rewritten tree is rated again
    // because UpdateBitmap and ResetRangeBits choose their path from these levels.
    if (FRewritten) FOptimizeLevel = FDataCursor.GetExpressionOptimizeLevel(FFilterTokens, calculateCosts);
}

void TFilter::Update(TExpOperator upperOperator) {
    // Update writes the bitmap without listing the bits it sets. Dropping the list makes the next
    // ResetRangeBits clear the whole bitmap instead of undoing bits from a list that no longer
    // matches.
    FTrackSetBits = false;
    FNarrowed = false;
    FLastSetBits.clear();
    if (FIsCallbackFilter) {
        FOptimizeLevel = olNone;
        FDataCursor.ScanFilterRecords(FFilterBitmap, nullptr, FCallbackFunction, FClientData, upperOperator);
        return;
    }
    // UpdateBitmap returns at once on a bitmap of zero bits, so FFilterBitmap has to be sized
    // before this call for the expression to have an effect.
    UpdateBitmap(FFilterBitmap, FFilterTokens, upperOperator);
}

bool TFilter::VerifyRecord(int32_t recordNumber, const uint8_t* recordBuffer) {
    const int32_t used = FDataCursor.PhysicalRecordsUsed();
    if (FFilterBitmap.BitCount() != used) FFilterBitmap.SetBitCount(used);
    // The old state must be read before the next line sets the bit. It decides below whether a
    // passing record is new to FLastSetBits; a new one is listed so that the next ResetRangeBits
    // clears it along with the range bits.
    const bool wasSet = FFilterBitmap.BitSet(recordNumber);
    FFilterBitmap.SetBit(recordNumber);
    const bool pass = FDataCursor.EvaluateFilterRecord(recordBuffer, recordNumber, FCallbackFunction, FClientData,
                                                       FIsCallbackFilter ? nullptr : FFilterTokens, FFilterBitmap);
    // A bit set already is listed already.
    if (pass && FTrackSetBits && !wasSet) FLastSetBits.push_back(recordNumber);
    return pass;
}

// Tests the packed items one at a time and stops at the first that ChooseConditionIndex rejects; a
// missing or empty list passes. The call can switch the cursor's active index, so callers hold a
// TIndexGuard around it.
bool TFilter::PackedItemsKeyIndex(TDataCursor& c, const TExpConstList* packed, const TExpToken* column, bool ci,
                                  int32_t partial) {
    if (!packed || packed->Count() == 0) return true;
    TExpToken item;
    for (int32_t i = 0; i < packed->Count(); ++i) {
        packed->Load(i, item);
        const TExpToken* one[] = {&item};
        if (!c.ChooseConditionIndex(column, ci, one, 1, partial)) return false;
    }
    return true;
}

// Selects an index for the column and returns the field's definition, or null when none serves. It
// passes no constants to the choice, so ResetRangeBits must itself test that each value converts
// to a key.
const TFieldDefinition* TFilter::ConditionIndex(const TExpToken* column, bool ci, int32_t partial) {
    TDataCursor& c = FDataCursor;
    // The choice follows the column, the comparison's form and the table's indexes, not the
    // constants' values: the index found first serves every later reset while it stands.
    if (FConditionIndexPos >= 0 && FConditionIndexCount == c.IndexCount() &&
        FConditionIndexField == column->FieldNumber) {
        const auto pos = static_cast<uint8_t>(FConditionIndexPos);
        const TFieldDefinition* def = FindFieldByNumber(c.PhysicalFields(), column->FieldNumber);
        const TIndexDefinition& index = c.GetIndexDefinition(pos);
        // Equal index counts do not prove that the same index still sits at this position, for
        // instance after one was dropped and another added. The remembered position is used only
        // if its first key field is still the column.
        if (def && index.KeyFieldCount > 0 && index.KeyFields[0] == def->FieldNum) {
            c.SelectIndex(pos);
            return def;
        }
    }
    // Forgetting the old position first means that a failed choice leaves -1 behind, and the next
    // call searches again.
    FConditionIndexPos = -1;
    const TFieldDefinition* def = c.ChooseConditionIndex(column, ci, nullptr, 0, partial);
    if (def) {
        FConditionIndexPos = c.IndexPos();
        FConditionIndexCount = c.IndexCount();
        FConditionIndexField = column->FieldNumber;
    }
    return def;
}

// Rebuilds the bitmap straight from index ranges when the whole filter is one equality, IN or
// BETWEEN on an indexed column. Every false return comes before the bitmap and its list are
// changed, so the caller can still take another path. The index is put back by the guard on each
// way out.
bool TFilter::ResetRangeBits(bool narrow) {
    TDataCursor& c = FDataCursor;
    TExpToken* t = FFilterTokens;
    if (FIsCallbackFilter || !t || FOptimizeLevel != olFull || t->OptimizeLevel != olFull) return false;
    // The shapes whose bits are exactly the keys of one or more ranges of one index.
    const TExpToken* constants[2] = {};
    std::vector<const TExpToken*> more;  // an IN list's items past the second
    int32_t count = 0;
    const TExpToken* column = nullptr;
    bool ci = false;
    int32_t partial = 0;
    if ((t->TokenType == etBINARY || t->TokenType == etCOMPARE) && t->TokenOperator == eoEQ) {
        // An etCOMPARE token carries its case rule by itself, while an etBINARY one ignores case
        // only if its left side is a case function of a field.
        ci = t->CaseInsensitive && (t->TokenType == etCOMPARE || IsCaseFunctionOfField(t->LeftExpToken));
        column = ConditionColumn(t->LeftExpToken, ci, t->TokenOperator);
        constants[count++] = t->RightExpToken;
        if (t->TokenType == etCOMPARE) partial = t->PartialLength;
    } else if (t->TokenType == etEXTBINARY && (t->TokenOperator == eoIN || t->TokenOperator == eoBETWEEN)) {
        ci = t->CaseInsensitive && IsCaseFunctionOfField(t->GetArgumentExpToken(0));
        column = ConditionColumn(t->GetArgumentExpToken(0), ci, t->TokenOperator);
        for (int32_t i = 1; i < t->ArgumentCount(); ++i) {
            // The first two constants stay in the fixed array, so an equality or a BETWEEN needs
            // no vector. IN (5, 7, 9) puts 5 and 7 in the array and 9 in the vector, with count 3;
            // constantAt(2) then reads the vector's item 0.
            if (count < 2)
                constants[count] = t->GetArgumentExpToken(i);
            else
                more.push_back(t->GetArgumentExpToken(i));
            ++count;
        }
        if (t->TokenOperator == eoBETWEEN && count != 2) return false;
    } else {
        return false;
    }
    auto constantAt = [&](int32_t i) { return i < 2 ? constants[i] : more[static_cast<size_t>(i - 2)]; };
    const TExpConstList* packed = t->TokenType == etEXTBINARY ? t->ConstList.get() : nullptr;
    // An equality with NULL holds for the NULL keys alone (a join probe from an outer row whose
    // key is NULL): one range too.
    const bool equalsNull = t->TokenType != etEXTBINARY && constants[0] && constants[0]->TokenType == etCONST &&
                            constants[0]->IsNull;
    // Each operand has to be a non-NULL constant by now. A NULL in an IN list or as a BETWEEN
    // bound ends the attempt, because the plain value ranges built below do not express it.
    for (int32_t i = 0; i < count && !equalsNull; ++i) {
        const TExpToken* k = constantAt(i);
        if (!k || k->TokenType != etCONST || k->IsNull) return false;
    }
    for (int32_t i = 0; packed && i < packed->Count(); ++i)
        if (packed->IsNullItem(i)) return false;
    const int32_t used = c.PhysicalRecordsUsed();
    if (used == 0 || !column) return false;
    TIndexGuard guard(c);
    const TFieldDefinition* def = ConditionIndex(column, ci, partial);
    if (!def) return false;
    // Whether each value keys the index chosen; the keys of the first two serve their ranges.
    TKeyBuffer keys[2];
    // The conversions are tried before anything is modified, since a value without an exact key
    // cannot be turned into a range. Keys past the second go to a scratch buffer here and are
    // built again when their range is needed.
    for (int32_t i = 0; i < count && !equalsNull; ++i) {
        const TExpToken* k = constantAt(i);
        TKeyBuffer scratch;
        if (!c.ConstantToKey(k, *def, i < 2 ? keys[i].data() : scratch.data())) return false;
        // A prefix comparison needs a value at least as long as the prefix: with partial 5, the
        // text abc has length 3 and the method gives up.
        if (partial > 0 && strnlen(reinterpret_cast<const char*>(k->Value()), static_cast<size_t>(k->ValueBufferSize())) <
                               static_cast<size_t>(partial))
            return false;
    }
    if (!PackedItemsKeyIndex(c, packed, column, ci, partial)) return false;
    // A low bound equal to the empty text admits NULL, which no range from it holds.
    if (t->TokenType == etEXTBINARY && t->TokenOperator == eoBETWEEN && def->DataType == fldSTRING &&
        c.IsEmptyTextKey(keys[0].data()))
        return false;
    // One byte comes ahead of the field's key bytes, so a prefix of 3 characters compares 4 bytes,
    // and a whole field compares its key size plus 1.
    const int32_t length = partial > 0 ? 1 + partial : 1 + GetFieldKeySize(*def);
    const size_t size = c.KeySize();
    // Calls take(begin, end) with the keys of each range.
    auto eachRange = [&](auto&& take) {
        // These two buffers are refilled for every range, so take must use or copy the keys before
        // it returns. The lambda may run twice in one reset, first to hand the ranges to
        // NarrowProbe and then to collect records.
        TKeyBuffer begin, end;  // BuildValueRangeKeys clears them itself
        auto valueRange = [&](const uint8_t* lowKey, const uint8_t* highKey) {
            c.BuildValueRangeKeys(TDataCursor::TRangeBound::Constant, lowKey, length,
                                  TDataCursor::TRangeBound::Constant, highKey, length, begin.data(), end.data());
            take(begin.data(), end.data());
        };
        if (equalsNull) {
            c.BuildValueRangeKeys(TDataCursor::TRangeBound::Null, nullptr, length, TDataCursor::TRangeBound::Null,
                                  nullptr, length, begin.data(), end.data());
            take(begin.data(), end.data());
        } else if (t->TokenType == etEXTBINARY && t->TokenOperator == eoBETWEEN) {
            valueRange(keys[0].data(), keys[1].data());
        } else {
            for (int32_t i = 0; i < count; ++i) {
                if (i < 2) {
                    valueRange(keys[i].data(), keys[i].data());
                    continue;
                }
                TKeyBuffer key;
                // The result needs no test because the checking loop above already converted this
                // same constant successfully.
                c.ConstantToKey(constantAt(i), *def, key.data());
                valueRange(key.data(), key.data());
            }
        }
        if (packed && t->TokenOperator == eoIN) {
            TExpToken item;
            TKeyBuffer key;
            for (int32_t i = 0; i < packed->Count(); ++i) {
                packed->Load(i, item);
                c.ConstantToKey(&item, *def, key.data());
                valueRange(key.data(), key.data());
            }
        }
    };
    if (narrow && c.MayNarrowProbe(*this)) {
        // The keys are laid end to end as begin, end, begin, end, each of the index's key size.
        // With a key size of 9, two ranges take 36 bytes and the second starts at byte 18. If
        // NarrowProbe accepts them, this method returns before it clears or sets any bits.
        FRangeKeys.clear();
        eachRange([&](const uint8_t* begin, const uint8_t* end) {
            FRangeKeys.insert(FRangeKeys.end(), begin, begin + size);
            FRangeKeys.insert(FRangeKeys.end(), end, end + size);
        });
        if (c.NarrowProbe(*this, FRangeKeys)) return true;
    }
    // Clear what the last reset (or the records verified since) set; the rest of the bitmap is clear.
    if (FTrackSetBits && FFilterBitmap.BitCount() == used) {
        for (int32_t r : FLastSetBits) FFilterBitmap.ClearBit(r);
    } else {
        // A bitmap sized from nothing comes zero-filled.
        const bool fresh = FFilterBitmap.BitCount() == 0;
        FFilterBitmap.SetBitCount(used);
        if (!fresh) FFilterBitmap.ClearBits();
    }
    FLastSetBits.clear();
    FTrackSetBits = true;
    FNarrowed = false;
    eachRange([&](const uint8_t* begin, const uint8_t* end) { c.CollectKeyRangeRecords(begin, end, FLastSetBits); });
    // The count is stored now because the list it comes from may be dropped a few lines below.
    FRangeCount = static_cast<int32_t>(FLastSetBits.size());
    for (int32_t r : FLastSetBits) FFilterBitmap.SetBit(r);
    // A list longer than the bitmap's words is not kept: the next reset clears the bitmap whole.
    if (static_cast<int64_t>(FLastSetBits.size()) * 32 > used) {
        FTrackSetBits = false;
        FLastSetBits.clear();
        FLastSetBits.shrink_to_fit();
    }
    return true;
}

TIndexGuard::~TIndexGuard() {
    try {
        Cursor.RestoreIndexPos(Saved);
    } catch (...) {
        // A destructor must not throw: the filter's own result or error matters more.
    }
}

// Evaluates one node of the tree into b. On entry b holds the candidate records and on return the
// node's result; upper names the operator that will combine it. Index-served nodes may replace b
// entirely, so a parent that needs the candidates kept has to AND them back in.
void TFilter::UpdateBitmap(TDataBitmap& b, TExpToken* t, TExpOperator upper) {
    if (b.BitCount() == 0) return;
    TDataCursor& c = FDataCursor;
    if (!t) {
        b.ClearBits();
        return;
    }
    if (!ContainsFieldTokens(t)) {
        // Decided once for every record.
        EvaluateExpression(t, nullptr, &c, &TDataCursor::GetFilterFieldValue, static_cast<uint32_t>(c.LocaleID()));
        // A NULL result counts as false. For a true one, such as 1 = 1, an AND parent can keep b
        // as it stands, since it already holds the candidates; under another operator b must
        // become the live records.
        const bool pass = !t->IsNull && ReadValue<uint16_t>(t->Value()) != 0;
        if (!pass) {
            b.ClearBits();
        } else if (upper != eoAND) {
            c.LiveRecordsBitmap(b);
        }
        return;
    }
    auto scan = [&] { c.ScanFilterRecords(b, t, nullptr, nullptr, upper); };
    if (t->OptimizeLevel == olNone) {
        scan();
        return;
    }
    // Every recursive call has its own guard, so a child that switches the index hands back the
    // one its parent had selected.
    TIndexGuard guard(c);
    auto copyOf = [&](const TDataBitmap& source) {
        TDataBitmap copy;
        copy.Assign(source);
        return copy;
    };
    switch (t->TokenType) {
        case etUNARY: {
            if (t->TokenOperator == eoNOT) {
                TDataBitmap operand = copyOf(b);
                UpdateBitmap(operand, t->LeftExpToken, eoNOT);
                // Inverting also turns on slots that hold no live record, so the result is cut to
                // the live ones. With slots 0 to 3, slot 2 not live and the operand passing slot
                // 0, inversion gives 1, 2, 3 and the AND leaves 1 and 3.
                operand.NotBits();
                TDataBitmap live;
                live.SetBitCount(b.BitCount());
                c.LiveRecordsBitmap(live);
                operand.AndBits(live);
                b.Assign(operand);
            } else if (t->TokenOperator == eoMINUS || t->TokenOperator == eoPLUS) {
                TDataBitmap operand = copyOf(b);
                UpdateBitmap(operand, t->LeftExpToken, t->TokenOperator);
                b.Assign(operand);
            } else {
                scan();
            }
            return;
        }
        case etBINARY: {
            TExpToken* left = t->LeftExpToken;
            TExpToken* right = t->RightExpToken;
            // The range test relies on the comparison operators being numbered without gaps or
            // strangers from eoEQ to eoLE; a new operator placed between them would land in this
            // branch.
            if (t->TokenOperator >= eoEQ && t->TokenOperator <= eoLE) {
                if (IsTextSearchToken(left)) {
                    const TTextSearchShape shape = TextSearchComparisonShape(t);
                    const TExpToken* column = left->GetArgumentExpToken(1);
                    ITextSearchIndex* server = InstalledTextSearchIndex();
                    // The search index is used only when the comparison amounts to a match or its
                    // complement and the installed server covers the column. Otherwise the records
                    // are evaluated one by one.
                    if (shape == TTextSearchShape::Other || !server ||
                        !server->ServesField(c, column->FieldNumber)) {
                        scan();
                        return;
                    }
                    const TExpToken* text = left->GetArgumentExpToken(0);
                    const auto* chars = reinterpret_cast<const char*>(text->Value());
                    TextSearchBitmap(b, column->FieldNumber,
                                     static_cast<int32_t>(strnlen(chars, static_cast<size_t>(text->ValueBufferSize()))),
                                     chars, column->FieldName);
                    if (shape == TTextSearchShape::Complement) {
                        TDataBitmap live;
                        live.SetBitCount(b.BitCount());
                        c.LiveRecordsBitmap(live);
                        b.NotBits();
                        b.AndBits(live);
                    }
                    return;
                }
                const bool ci = t->CaseInsensitive && IsCaseFunctionOfField(left);
                const TExpToken* column = ConditionColumn(left, ci, t->TokenOperator);
                const TExpToken* constants[] = {right};
                if (!c.ChooseConditionIndex(column, ci, constants, 1, 0)) {
                    scan();
                    return;
                }
                // ComparisonBitmap names no index: it works on the one ChooseConditionIndex has
                // just made active, so nothing that switches the index may come between the two
                // calls.
                ComparisonBitmap(b, t->TokenOperator, 0, right, column);
                return;
            }
            if (t->TokenOperator == eoAND) {
                TDataBitmap l = copyOf(b);
                UpdateBitmap(l, left, eoAND);
                // The left node may have overwritten its copy with a full key range, so the
                // candidates are applied again, and likewise for the right. With b {1,2,3}, a left
                // range {2,3,7} becomes {2,3}, and a right range {3,7} leaves {3}.
                l.AndBits(b);
                TDataBitmap r = copyOf(l);
                UpdateBitmap(r, right, eoAND);
                r.AndBits(l);
                b.Assign(r);
                return;
            }
            if (t->TokenOperator == eoOR) {
                TDataBitmap l = copyOf(b);
                UpdateBitmap(l, left, eoOR);
                TDataBitmap r;
                r.SetBitCount(l.BitCount());
                // The right side starts from all slots rather than from the left's result, which
                // would wrongly limit it. The union is not cut back to b here; an AND parent does
                // that itself.
                r.SetBits();
                UpdateBitmap(r, right, eoOR);
                r.OrBits(l);
                b.Assign(r);
                return;
            }
            scan();
            return;
        }
        case etCOMPARE: {
            const bool ci = t->CaseInsensitive;
            const TExpToken* column = ConditionColumn(t->LeftExpToken, ci, t->TokenOperator);
            const TExpToken* constants[] = {t->RightExpToken};
            if (!c.ChooseConditionIndex(column, ci, constants, 1, t->PartialLength)) {
                scan();
                return;
            }
            ComparisonBitmap(b, t->TokenOperator, static_cast<uint16_t>(t->PartialLength), t->RightExpToken, column);
            return;
        }
        case etEXTBINARY: {
            const TExpOperator op = t->TokenOperator;
            const bool list = op == eoIN || op == eoNOTIN;
            const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
            const bool ci = t->CaseInsensitive && IsCaseFunctionOfField(t->GetArgumentExpToken(0));
            const TExpToken* column = ConditionColumn(t->GetArgumentExpToken(0), ci, t->TokenOperator);
            std::vector<const TExpToken*> constants;
            for (int32_t i = 1; i < t->ArgumentCount(); ++i) constants.push_back(t->GetArgumentExpToken(i));
            const TExpConstList* packed = list ? t->ConstList.get() : nullptr;
            // Besides a missing index, the scan also takes lists with neither separate nor packed
            // constants and a BETWEEN without exactly two bounds, which the code below could not
            // index into.
            if ((!list && !between) || (constants.empty() && !packed) || (between && constants.size() != 2) ||
                !c.ChooseConditionIndex(column, ci, constants.data(), static_cast<int32_t>(constants.size()), 0) ||
                !PackedItemsKeyIndex(c, packed, column, ci, 0)) {
                scan();
                return;
            }
            if (between) {
                // The high bound goes first: x BETWEEN 3 AND 8 yields the constants {3, 8}, so
                // item 1 is the high bound and item 0 the low one.
                BetweenBitmap(b, op, constants[1], constants[0], column);
                return;
            }
            // IN: the union of the equal ranges; NOT IN: the live records outside that union.
            TDataBitmap all, one;
            // For IN (4, 9) with 4 at slots 1 and 5 and 9 at slot 2, the union is {1,2,5}. NOT IN
            // over slots 0 to 6 with slot 3 not live inverts that to {0,3,4,6} and keeps {0,4,6}.
            all.SetBitCount(b.BitCount());
            for (const TExpToken* v : constants) {
                ComparisonBitmap(one, eoEQ, 0, v, column);
                all.OrBits(one);
            }
            if (packed) {
                TExpToken item;
                for (int32_t i = 0; i < packed->Count(); ++i) {
                    packed->Load(i, item);
                    ComparisonBitmap(one, eoEQ, 0, &item, column);
                    all.OrBits(one);
                }
            }
            if (op == eoNOTIN) {
                TDataBitmap live;
                live.SetBitCount(b.BitCount());
                c.LiveRecordsBitmap(live);
                all.NotBits();
                all.AndBits(live);
            }
            b.Assign(all);
            return;
        }
        default: scan(); return;
    }
}

// Turns the constant into a key and lets OperatorBitmap fill b from the active index. A missing or
// NULL value is passed on as a null key pointer rather than as the zeroed buffer, which keeps it
// distinct from a real key.
void TFilter::ComparisonBitmap(TDataBitmap& b, TExpOperator op, uint16_t partialLength, const TExpToken* value,
                               const TExpToken* field) {
    TDataCursor& c = FDataCursor;
    const TFieldDefinition* def = c.GetPhysicalFieldDefinitionByNumber(static_cast<int16_t>(field->FieldNumber));
    TKeyBuffer key{};
    const bool isNull = !value || value->IsNull;
    if (!isNull) c.ConstantToKey(value, *def, key.data());
    const int32_t length = partialLength > 0 ? 1 + partialLength : 1 + GetFieldKeySize(*def);
    c.OperatorBitmap(op, def->DataType == fldSTRING, isNull ? nullptr : key.data(), length, b);
}

// Expects the index for the field to be active already. NOT BETWEEN is computed as BETWEEN first
// and complemented at the end.
void TFilter::BetweenBitmap(TDataBitmap& b, TExpOperator op, const TExpToken* high, const TExpToken* low,
                            const TExpToken* field) {
    TDataCursor& c = FDataCursor;
    const TFieldDefinition* def = c.GetPhysicalFieldDefinitionByNumber(static_cast<int16_t>(field->FieldNumber));
    TKeyBuffer lowKey{}, highKey{};
    if (low && high && !low->IsNull && !high->IsNull) {
        c.ConstantToKey(low, *def, lowKey.data());
        c.ConstantToKey(high, *def, highKey.data());
    }
    // The NULL tests are repeated so that the empty-text check reads lowKey only after a bound was
    // converted into it.
    if (low && high && !low->IsNull && !high->IsNull &&
        !(def->DataType == fldSTRING && c.IsEmptyTextKey(lowKey.data()))) {
        // Both bounds given: one range from the low key to the high key.
        TKeyBuffer begin{}, end{};
        const int32_t length = 1 + GetFieldKeySize(*def);
        c.BuildValueRangeKeys(TDataCursor::TRangeBound::Constant, lowKey.data(), length,
                              TDataCursor::TRangeBound::Constant, highKey.data(), length, begin.data(), end.data());
        b.SetBitCount(c.PhysicalRecordsUsed());
        c.BuildKeyRangeBitmap(begin.data(), end.data(), b);
    } else {
        // A NULL bound, or a string low bound equal to the empty text (which admits NULL): what
        // >= low and <= high give under the NULL rules.
        TDataBitmap upper;
        ComparisonBitmap(b, eoGE, 0, low, field);
        ComparisonBitmap(upper, eoLE, 0, high, field);
        b.AndBits(upper);
    }
    if (op == eoNOTBETWEEN) {
        TDataBitmap live;
        // The complement is taken within the live records, so that inverted bits of other slots do
        // not pass.
        live.SetBitCount(b.BitCount());
        FDataCursor.LiveRecordsBitmap(live);
        b.NotBits();
        b.AndBits(live);
    }
}

// The length bounds the text, so searchText need not be terminated. Without an installed server b
// is left sized and empty, meaning that no record matches.
void TFilter::TextSearchBitmap(TDataBitmap& b, uint16_t fieldNum, int32_t length, const char* searchText,
                               const std::string& fieldName) {
    ITextSearchIndex* server = InstalledTextSearchIndex();
    b.SetBitCount(FDataCursor.PhysicalRecordsUsed());
    b.ClearBits();
    if (!server) return;
    server->SearchBitmap(FDataCursor, fieldNum, fieldName, std::string(searchText, static_cast<size_t>(length)), b);
}

void TFilter::ResetFilterExpression(const uint8_t*, void* clientData, pEvaluateFieldCallback fieldCallback,
                                    uint32_t localeID) {
    // Only the constants in the tree change here. The bitmap still reflects the former values
    // until Update or ResetRangeBits is run.
    ResetParameterTokens(FFilterTokens, clientData, fieldCallback, localeID);
}

void TFilter::ResetParameterTokens(TExpToken* t, void* clientData, pEvaluateFieldCallback fieldCallback,
                                   uint32_t localeID) {
    if (!t) return;
    switch (t->TokenType) {
        case etUNARY: ResetParameterTokens(t->LeftExpToken, clientData, fieldCallback, localeID); break;
        case etBINARY:
        case etCOMPARE:
            // Comparisons made into prefix or case-insensitive form hold parameters too.
            ResetParameterTokens(t->LeftExpToken, clientData, fieldCallback, localeID);
            ResetParameterTokens(t->RightExpToken, clientData, fieldCallback, localeID);
            break;
        case etEXTBINARY:
        case etFUNC:
            for (TExpToken* a : t->ArgumentExpTokens) ResetParameterTokens(a, clientData, fieldCallback, localeID);
            break;
        case etCONST:
            // A value that does not convert exactly keeps its own type and serves no index range.
            if (t->ParamExpToken)
                RefreshConstantToken(t, t->ParamExpToken, nullptr, clientData, fieldCallback, localeID);
            break;
        default: break;
    }
}

}  // namespace korvel
