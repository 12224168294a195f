// The filter optimiser: rates every node of a filter expression (olFull when an index answers it by
// key ranges, olPartial for combinations of such conditions with others, olNone for what must be
// decided record by record), estimates candidate counts and byte costs from the indexes' key
// counts, demotes an index condition whose walk would cost more than checking the records the
// cheaper side of an AND delivers, and reorders AND chains so that the cheapest condition comes
// first.
#include <algorithm>
#include <cstring>

#include "engine/core/btree/tree.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/database/table.h"
#include "engine/core/filters/filter.h"
#include "engine/core/filters/text_search.h"
#include "engine/lib/expr/const_list.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// One pointer shared by the whole program, filled during static initialisation and replaced
// through InstallTextSearchIndex. It may be null, and RateToken then leaves text search conditions
// at olNone.
ITextSearchIndex* GTextSearchIndex = FullTextSearchIndex();

// Relies on the comparison operators lying next to each other in TExpOperator, from eoEQ to eoLE;
// an operator inserted between them would count as a comparison here.
bool IsComparisonOperator(TExpOperator op) { return op >= eoEQ && op <= eoLE; }

// The column of a condition's left operand: the column itself, or with a case-insensitive node
// the column inside UPPER or LOWER (none when the key order cannot serve the operator).
const TExpToken* ConditionField(const TExpToken* left, bool caseInsensitive, TExpOperator op) {
    if (left && left->TokenType == etFIELD) return left;
    // The caller passes caseInsensitive, so a bare UPPER or LOWER in a case-sensitive condition
    // gets no column and the condition stays with the record by record check.
    if (caseInsensitive && IsCaseFunctionOfField(left) && CaseKeyOrderServes(left, op))
        return left->GetArgumentExpToken(0);
    return nullptr;
}

bool IsConstant(const TExpToken* t) { return t && t->TokenType == etCONST; }

// A NULL or absent constant gives the empty string. The scan is bounded by the value's buffer, so
// a text that fills it without a terminating zero is not read past its end.
std::string ConstantText(const TExpToken* t) {
    if (!t || t->IsNull) return {};
    const auto* text = reinterpret_cast<const char*>(t->Value());
    return std::string(text, strnlen(text, static_cast<size_t>(t->ValueBufferSize())));
}

}  // namespace

// Equality and list tests come out the same whichever case is folded to, but ordering does not:
// '_' sorts after 'A' and before 'a', so a range under LOWER can hold other values than one under
// UPPER. With LOWER only =, <>, IN and NOT IN are therefore served, and BETWEEN is refused.
bool CaseKeyOrderServes(const TExpToken* caseFunction, TExpOperator op) {
    if (!caseFunction || caseFunction->TokenOperator != eoLOWER) return true;
    return op == eoEQ || op == eoNE || op == eoIN || op == eoNOTIN;
}

// Reduces "TEXTSEARCH(text, column) op boolean" to one of three shapes by trying the comparison
// with both results a search can have. With "= FALSE", v is 0: it fails for 1 and holds for 0,
// giving Complement. "> FALSE" gives Matches, and ">= FALSE" holds for both, giving Other.
TTextSearchShape TextSearchComparisonShape(const TExpToken* node) {
    if (!node || node->TokenType != etBINARY || !IsTextSearchToken(node->LeftExpToken)) return TTextSearchShape::Other;
    const TExpToken* text = node->LeftExpToken->GetArgumentExpToken(0);
    const TExpToken* column = node->LeftExpToken->GetArgumentExpToken(1);
    const TExpToken* value = node->RightExpToken;
    // The boolean must be a valid, non-NULL constant because its value is read just below. The
    // search text may be NULL here; RateToken passes it on as an empty string.
    if (!IsConstant(text) || !column || column->TokenType != etFIELD || !IsConstant(value) || value->IsNull ||
        value->DataType != fldBOOLEAN || value->InvalidValue)
        return TTextSearchShape::Other;
    // TEXTSEARCH is never NULL: the comparison holds for a matching record when TRUE op value
    // holds, for any other when FALSE op value does.
    const int v = ReadValue<uint16_t>(value->Value()) != 0 ? 1 : 0;
    auto holds = [&](int x) {
        switch (node->TokenOperator) {
            case eoEQ: return x == v;
            case eoNE: return x != v;
            case eoGT: return x > v;
            case eoLT: return x < v;
            case eoGE: return x >= v;
            case eoLE: return x <= v;
            default: return false;
        }
    };
    // A comparison that holds for both results, or for neither, does not depend on the search at
    // all, so the text index has nothing to contribute.
    if (holds(1) && !holds(0)) return TTextSearchShape::Matches;
    if (!holds(1) && holds(0)) return TTextSearchShape::Complement;
    return TTextSearchShape::Other;
}

// Only the pointer is stored: the previous index is not released, and the new one must live as
// long as it stays installed. Passing null turns the serving of text searches off.
void InstallTextSearchIndex(ITextSearchIndex* server) { GTextSearchIndex = server; }
ITextSearchIndex* InstalledTextSearchIndex() { return GTextSearchIndex; }

// One indexed side is enough for olPartial, since its records already bound the result of the AND
// and the other side can be checked on those alone.
TOptimizeLevel TDataCursor::EvaluateAndOptimizeLevels(TOptimizeLevel left, TOptimizeLevel right) {
    if (left == olNone && right == olNone) return olNone;
    if (left == olFull && right == olFull) return olFull;
    return olPartial;
}

// Stricter than the AND rule: a side without an index may accept any record, so the other side's
// index cannot narrow the result and the whole OR falls to olNone.
TOptimizeLevel TDataCursor::EvaluateOrOptimizeLevels(TOptimizeLevel left, TOptimizeLevel right) {
    if (left == olNone || right == olNone) return olNone;
    if (left == olFull && right == olFull) return olFull;
    return olPartial;
}

// Selects, among the indexes whose first key field is fieldNum, the one with the smallest key,
// which makes the cheapest walk. On success that index stays active for the caller; when none
// fits, the selection is left untouched.
bool TDataCursor::ChangeToIndexForFields(uint16_t fieldNum, bool isCaseInsensitive, bool anyIndex) {
    const TFieldDefinition* field = FindFieldByNumber(PhysicalFields(), fieldNum);
    const bool isString = field && field->DataType == fldSTRING;
    int32_t best = -1;
    uint16_t bestSize = 0;
    // The bound is inclusive: position 0 is the primary index, and the others follow up to
    // IndexCount().
    for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
        const TIndexDefinition& d = FDataTable->IndexFile().GetIndexDefinition(pos);
        if (d.KeyFields[0] != fieldNum || d.KeyFieldCount == 0) continue;
        // Case sensitivity matters for string columns only; a number or date column can use an
        // index of either kind.
        if (!(anyIndex || d.KeyCaseInsensitive == isCaseInsensitive || !isString)) continue;
        // The strict comparison keeps the lowest position when two indexes have equal key sizes.
        if (best < 0 || d.KeySize < bestSize) {
            best = pos;
            bestSize = d.KeySize;
        }
    }
    if (best < 0) return false;
    SelectIndex(static_cast<uint8_t>(best));
    return true;
}

// Returns the column when every constant can be turned into a key of a suitable index, and leaves
// that index active, as GetOptimizationCount and IndexCost depend on it. A null result means the
// condition is decided record by record; the active index may have changed by then, which
// GetExpressionOptimizeLevel's guard makes up for.
const TFieldDefinition* TDataCursor::ChooseConditionIndex(const TExpToken* fieldToken, bool caseInsensitive,
                                                          const TExpToken* const* constants, int32_t count,
                                                          int32_t partialLength) {
    if (!fieldToken || fieldToken->TokenType != etFIELD) return nullptr;
    const TFieldDefinition* field = FindFieldByNumber(PhysicalFields(), fieldToken->FieldNumber);
    if (!field || field->DataType == fldBLOB) return nullptr;
    const bool isString = field->DataType == fldSTRING;
    if (partialLength > 0 && !isString) return nullptr;
    // Under a locale, keys order whole texts: a prefix or a case-insensitive comparison of the
    // evaluator does not match one key range there, so those are decided record by record.
    if (isString && FLocaleID != 0 && (caseInsensitive || partialLength > 0)) return nullptr;
    if (isString && field->SubType == fldstWIDESTRING) return nullptr;
    // Must come before the constants are tested: ConstantToKey checks them against the first field
    // and the key size of the active index.
    if (!ChangeToIndexForFields(field->FieldNum, caseInsensitive, false)) return nullptr;
    TKeyBuffer key;  // only whether each constant keys the index counts
    for (int32_t i = 0; i < count; ++i) {
        const TExpToken* c = constants[i];
        if (!IsConstant(c)) return nullptr;
        // NULL needs no key, as the ranges have bounds of their own for it. An empty text, or one
        // longer than the column, has no key here and sends the whole condition to the record by
        // record check.
        if (!c->IsNull && !ConstantToKey(c, *field, key.data())) return nullptr;
        // With a partial length of 5 and the constant 'abc', the compared key bytes would run past
        // the end of the text.
        if (partialLength > 0 && !c->IsNull && ConstantText(c).size() < static_cast<size_t>(partialLength))
            return nullptr;
    }
    return field;
}

// Estimates the bytes read when walking count keys of the active index: the keys plus 40 percent,
// or 30 percent when keys are compressed. 100 keys of 20 bytes make 2000, so the cost is 2800
// uncompressed and 2600 compressed. Without key statistics every index walk costs 0.
int64_t TDataCursor::IndexCost(int32_t count) const {
    if (FNoKeyStatistics) count = 0;
    const int64_t base = static_cast<int64_t>(count) * FKeySize;
    return base + static_cast<int64_t>(static_cast<double>(base) * (FKeyCompressionType != 0 ? 0.3 : 0.4));
}

// Counts the keys that meet the condition in the active index, so ChooseConditionIndex must have
// selected it first. A constant that cannot be keyed gives the count of the whole table, the most
// pessimistic estimate.
int32_t TDataCursor::GetOptimizationCount(TExpOperator op, const TExpToken* fieldToken, const TExpToken* constantToken,
                                          uint16_t partialLength) {
    if (FNoKeyStatistics) return 0;
    const TFieldDefinition* field = fieldToken ? FindFieldByNumber(PhysicalFields(), fieldToken->FieldNumber) : nullptr;
    if (!field) return 0;
    const bool isString = field->DataType == fldSTRING;
    TKeyBuffer key{};
    const bool isNull = !constantToken || constantToken->IsNull;
    if (!isNull && !ConstantToKey(constantToken, *field, key.data())) return PhysicalRecordsUsed();
    // The leading byte of a key field tells NULL from a value, hence the extra 1: a prefix of 3
    // characters compares 4 key bytes.
    const int32_t length = partialLength > 0 ? 1 + partialLength : 1 + GetFieldKeySize(*field);
    // A null key pointer is how OperatorCount is told that the constant is NULL.
    return OperatorCount(op, isString, isNull ? nullptr : key.data(), length);
}

// Goes back to a saved index position after other indexes were used, and finds the current record
// again in the restored index so that navigation continues from it.
void TDataCursor::RestoreIndexPos(uint8_t saved) {
    if (FIndexPos == saved) return;
    // Loaded even when saved is "no index": the definition of the index used meanwhile goes.
    FIndexPos = saved;
    LoadIndexDefinition();
    // The position held so far belongs to the index used meanwhile and means nothing in the
    // restored one.
    if (FPos) FPos->Reset();
    // In physical order, with no index, with no current record or in an empty set (BOF and EOF
    // together) there is no key to look for.
    if (IsPhysicalNavigation() || saved == kNoIndexSelected || FCurrentRecordNumber == 0 || (FBOF && FEOF)) return;
    // Back on the record the cursor stood on.
    TKeyBuffer key{};
    // The key is built after LoadIndexDefinition, so it has the layout of the restored index.
    GetKeyValues(CurrentImage(), key.data());
    TIndexTree tree = Tree();
    tree.PositionOnKey(key.data(), *FPos);
    NoteTree(tree);
}

// Rating switches the active index from condition to condition, so the position is saved first and
// the guard puts it back on return. The ratings themselves stay in the tokens, where
// RewriteExpression reads them.
TOptimizeLevel TDataCursor::GetExpressionOptimizeLevel(TExpToken* token, bool calculateCosts) {
    if (!token) return olNone;
    const uint8_t saved = FIndexPos;
    TIndexPosRestore restore{*this, saved};
    RateToken(token, calculateCosts);
    return token->OptimizeLevel;
}

// Rates the operands before the node that combines them. Each node starts with the worst case,
// olNone with every record read in full, so any early return below leaves a valid rating. Without
// costs only the levels are worked out, and the count and cost of indexed conditions keep these
// table-wide values.
void TDataCursor::RateToken(TExpToken* t, bool costs) {
    if (!t) return;
    const int32_t n = PhysicalRecordsUsed();
    const int64_t rs = PhysicalRecordSize();
    t->OptimizeLevel = olNone;
    t->OptimizeCount = n;
    t->OptimizeCost = rs * n;
    // An expression without columns has the same result for every record, so it needs no index to
    // be olFull. Its cost stays that of the whole table, which keeps it from looking like a cheap
    // way to narrow an AND.
    if (!ContainsFieldTokens(t)) {
        t->OptimizeLevel = olFull;
        return;
    }
    // Call it only while the condition's index is active, because IndexCost reads that index's key
    // size. A partial rating adds the reading of the records: with 100 keys of 20 uncompressed
    // bytes and records of 50 bytes, full costs 2800 and partial 2800 + 5000 = 7800.
    auto indexed = [&](int32_t count, bool full) {
        t->OptimizeLevel = full ? olFull : olPartial;
        if (!costs) return;
        t->OptimizeCount = count;
        t->OptimizeCost = IndexCost(count) + (full ? 0 : static_cast<int64_t>(count) * rs);
    };
    switch (t->TokenType) {
        case etUNARY: {
            TExpToken* operand = t->LeftExpToken;
            if (t->TokenOperator == eoNOT) {
                RateToken(operand, costs);
                // NOT over an indexed operand is never better than olPartial, and its cost adds
                // the reading of as many records as the operand counted.
                if (operand && operand->OptimizeLevel != olNone) {
                    t->OptimizeLevel = olPartial;
                    if (costs) {
                        t->OptimizeCount = operand->OptimizeCount;
                        t->OptimizeCost = operand->OptimizeCost + static_cast<int64_t>(operand->OptimizeCount) * rs;
                    }
                }
            } else if (t->TokenOperator == eoMINUS || t->TokenOperator == eoPLUS) {
                // A sign takes over the rating of its operand unchanged.
                RateToken(operand, costs);
                if (operand) {
                    t->OptimizeLevel = operand->OptimizeLevel;
                    t->OptimizeCount = operand->OptimizeCount;
                    t->OptimizeCost = operand->OptimizeCost;
                }
            }
            return;
        }
        case etBINARY: {
            TExpToken* left = t->LeftExpToken;
            TExpToken* right = t->RightExpToken;
            if (IsComparisonOperator(t->TokenOperator)) {
                if (IsTextSearchToken(left)) {
                    // Served when a full-text index is installed and holds the column: the matches
                    // from the index, their complement like a NOT over them; any other shape is
                    // decided record by record.
                    const TTextSearchShape shape = TextSearchComparisonShape(t);
                    if (shape == TTextSearchShape::Other) return;
                    const TExpToken* text = left->GetArgumentExpToken(0);
                    const TExpToken* column = left->GetArgumentExpToken(1);
                    ITextSearchIndex* server = InstalledTextSearchIndex();
                    if (!server || !server->ServesField(*this, column->FieldNumber)) return;
                    // Selected before the cost is worked out, so that IndexCost uses the key size
                    // of the text index.
                    SelectIndex(kTextIndexSlot);
                    const int32_t count =
                        costs ? server->CountRecords(*this, column->FieldNumber, column->FieldName, ConstantText(text))
                              : 0;
                    indexed(count, true);
                    // The complement is charged for reading records on top of the index walk, as
                    // an indexed operand under NOT is.
                    if (shape == TTextSearchShape::Complement) {
                        t->OptimizeLevel = olPartial;
                        if (costs) t->OptimizeCost += static_cast<int64_t>(count) * rs;
                    }
                    return;
                }
                // Here the flag counts only together with UPPER or LOWER around the column; a
                // plain column is matched with a case-sensitive index.
                const bool ci = t->CaseInsensitive && IsCaseFunctionOfField(left);
                const TExpToken* field = ConditionField(left, ci, t->TokenOperator);
                if (!field || !IsConstant(right)) return;
                const TExpToken* constants[] = {right};
                if (!ChooseConditionIndex(field, ci, constants, 1, 0)) return;
                indexed(costs ? GetOptimizationCount(t->TokenOperator, field, right, 0) : 0, true);
                return;
            }
            if (t->TokenOperator != eoAND && t->TokenOperator != eoOR) return;
            RateToken(left, costs);
            RateToken(right, costs);
            if (!left || !right) return;
            // Without costs there is no basis for demotion, so the levels of the two sides are
            // simply combined.
            if (!costs) {
                t->OptimizeLevel = t->TokenOperator == eoAND
                                       ? EvaluateAndOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel)
                                       : EvaluateOrOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
                return;
            }
            if (t->TokenOperator == eoAND) {
                // Turns a side into a check on the records the other side delivers: no index, with
                // the cost of reading those records. Say left has 10 keys costing 280, right costs
                // 2800 and a record has 100 bytes. Checking 10 records costs 1000, less than 2800,
                // so right becomes olNone with count 10 and cost 1000. The AND then costs 1280 and
                // is olPartial.
                auto demote = [&](TExpToken* node, int32_t count) {
                    node->OptimizeLevel = olNone;
                    node->OptimizeCount = count;
                    node->OptimizeCost = static_cast<int64_t>(count) * rs;
                };
                if (left->OptimizeCost < right->OptimizeCost) {
                    if (static_cast<int64_t>(left->OptimizeCount) * rs < right->OptimizeCost)
                        demote(right, left->OptimizeCount);
                    // Added after the possible demotion, so the sum holds the lowered cost of the
                    // right side.
                    t->OptimizeCost = left->OptimizeCost + right->OptimizeCost;
                } else if (left->OptimizeCost == right->OptimizeCost) {
                    t->OptimizeCost = left->OptimizeCost;
                } else {
                    if (static_cast<int64_t>(right->OptimizeCount) * rs < left->OptimizeCost)
                        demote(left, right->OptimizeCount);
                    t->OptimizeCost = left->OptimizeCost + right->OptimizeCost;
                }
                // An AND cannot pass more records than its more selective side.
                t->OptimizeCount = std::min(left->OptimizeCount, right->OptimizeCount);
                t->OptimizeLevel = EvaluateAndOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
                return;
            }
            t->OptimizeLevel = EvaluateOrOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
            // Both sides of an OR have to be walked, so counts and costs add up; a record that
            // meets both is counted twice. With olNone the table-wide defaults stay.
            if (t->OptimizeLevel != olNone) {
                t->OptimizeCount = left->OptimizeCount + right->OptimizeCount;
                t->OptimizeCost = left->OptimizeCost + right->OptimizeCost;
            }
            return;
        }
        case etCOMPARE: {
            if (!IsComparisonOperator(t->TokenOperator)) return;
            // Unlike in the binary comparison, the flag counts for a plain column too, which then
            // needs a case-insensitive index if it is a string.
            const bool ci = t->CaseInsensitive;
            const TExpToken* field = ConditionField(t->LeftExpToken, ci, t->TokenOperator);
            if (!field || !IsConstant(t->RightExpToken)) return;
            const TExpToken* constants[] = {t->RightExpToken};
            if (!ChooseConditionIndex(field, ci, constants, 1, t->PartialLength)) return;
            const auto partial = static_cast<uint16_t>(std::max(0, t->PartialLength));
            const int32_t count = costs ? GetOptimizationCount(t->TokenOperator, field, t->RightExpToken, partial) : 0;
            // A prefix comparison with <> is rated olPartial, so it is also charged for reading
            // its records.
            indexed(count, !(t->TokenOperator == eoNE && partial > 0));
            return;
        }
        case etEXTBINARY: {
            const TExpOperator op = t->TokenOperator;
            const bool list = op == eoIN || op == eoNOTIN;
            const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
            if (!list && !between) return;
            if (between && t->ArgumentCount() != 3) return;
            const TExpConstList* packed = list ? t->ConstList.get() : nullptr;
            if (t->ArgumentCount() < 2 && !packed) return;
            const bool ci = t->CaseInsensitive && IsCaseFunctionOfField(t->GetArgumentExpToken(0));
            const TExpToken* field = ConditionField(t->GetArgumentExpToken(0), ci, op);
            if (!field) return;
            // Argument 0 is the tested column; the values, or the two limits of BETWEEN, follow
            // it.
            std::vector<const TExpToken*> constants(t->ArgumentExpTokens.begin() + 1, t->ArgumentExpTokens.end());
            // One constant that cannot be keyed leaves the whole list at olNone. With a packed
            // list alone the vector is empty, and this call just selects the index.
            if (!ChooseConditionIndex(field, ci, constants.data(), static_cast<int32_t>(constants.size()), 0)) return;
            // Packed list items, one at a time.
            TExpToken item;
            // The same token is filled anew for each item, so nothing may keep a pointer to it
            // past its turn. The index choice depends only on the column and the case flag, so
            // every pass selects the same index.
            for (int32_t i = 0; packed && i < packed->Count(); ++i) {
                packed->Load(i, item);
                const TExpToken* one[] = {&item};
                if (!ChooseConditionIndex(field, ci, one, 1, 0)) return;
            }
            int64_t count = 0;
            if (costs) {
                if (list) {
                    // The counts are summed per value, so a repeated value counts again. For NOT
                    // IN the sum can pass the table's size: with 1000 records and three values
                    // held by 10 records each, it is 3 * 990 = 2970.
                    for (const TExpToken* c : constants) count += GetOptimizationCount(op == eoIN ? eoEQ : eoNE, field, c, 0);
                    for (int32_t i = 0; packed && i < packed->Count(); ++i) {
                        packed->Load(i, item);
                        count += GetOptimizationCount(op == eoIN ? eoEQ : eoNE, field, &item, 0);
                    }
                } else {
                    // For BETWEEN the smaller one-sided count is an upper bound: if 700 records
                    // are at or above the low limit and 400 at or below the high one, at most 400
                    // lie between.
                    count = std::min(GetOptimizationCount(eoGE, field, constants[0], 0),
                                     GetOptimizationCount(eoLE, field, constants[1], 0));
                }
            }
            // The sum is kept in 64 bits and capped here, since a long list over a large table
            // could overflow the 32-bit count.
            indexed(static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)), true);
            return;
        }
        default: return;
    }
}

// Picks the condition to run first. A cheaper right side wins only if it has an index or neither
// side has one, so an indexed left costing 2800 stays ahead of an unindexed right costing 1000.
TExpToken* TDataCursor::CompareCosts(TExpToken* left, TExpToken* right, bool useCosts) {
    if (useCosts && left->OptimizeCost != right->OptimizeCost) {
        if (right->OptimizeCost < left->OptimizeCost &&
            (right->OptimizeLevel != olNone || (left->OptimizeLevel == olNone && right->OptimizeLevel == olNone)))
            return right;
        return left;
    }
    // Reached without costs or when they are equal: the better level wins, and a tie keeps the
    // left side, so equal conditions are not reordered.
    if ((left->OptimizeLevel == olNone && right->OptimizeLevel != olNone) ||
        (left->OptimizeLevel == olPartial && right->OptimizeLevel == olFull))
        return right;
    return left;
}

// Descends through nested ANDs and returns the cheapest condition below them; an OR or any other
// node counts as one condition. On the way it renews the parent links and the depths, which may be
// out of date after an earlier exchange.
TExpToken* TDataCursor::GetSmallestCost(TExpToken* upperToken, TExpToken* token, bool useCosts) {
    if (token->TokenType == etBINARY && token->TokenOperator == eoAND && token->LeftExpToken &&
        token->RightExpToken) {
        token->UpperExpToken = upperToken;
        token->LeftExpToken->UpperExpToken = token;
        token->RightExpToken->UpperExpToken = token;
        token->LeftExpToken->Level = token->Level + 1;
        token->RightExpToken->Level = token->Level + 1;
        return CompareCosts(GetSmallestCost(token, token->LeftExpToken, useCosts),
                            GetSmallestCost(token, token->RightExpToken, useCosts), useCosts);
    }
    token->UpperExpToken = upperToken;
    return token;
}

// Brings the cheapest condition of an AND chain to the left operand of its top node, then does the
// same for each operand. The tokens must have been rated already. Returns whether anything moved.
// A node other than AND is left as it is, together with all below it.
bool TDataCursor::RewriteExpression(TExpToken* token, bool useCosts) {
    if (!token) return false;
    token->Level = 1;
    if (token->TokenType != etBINARY || token->TokenOperator != eoAND || !token->LeftExpToken ||
        !token->RightExpToken)
        return false;
    // Set before the search, which takes the depths of deeper nodes from these and does not set
    // them for an operand that is itself a condition.
    token->LeftExpToken->Level = 2;
    token->RightExpToken->Level = 2;
    TExpToken* l = GetSmallestCost(token, token->LeftExpToken, useCosts);
    TExpToken* r = GetSmallestCost(token, token->RightExpToken, useCosts);
    TExpToken* best = CompareCosts(l, r, useCosts);
    bool changed = false;
    if (best == l) {
        // In (a AND b) AND c with a cheapest, a is at level 3 and c at 2. The exchange gives (c
        // AND b) AND a, and the swap a AND (c AND b). If l is no deeper than r, the order stays.
        if (l->Level > r->Level) {
            ExchangeExpTokens(l, r);
            SwapOperands(token);
            changed = true;
        }
    } else {
        // In a AND (b AND c) with c cheapest, the exchange alone gives c AND (b AND a). If r is no
        // deeper than l, swapping the two operands brings its side to the front.
        if (r->Level > l->Level)
            ExchangeExpTokens(l, r);
        else
            SwapOperands(token);
        changed = true;
    }
    // The nodes below AND chains are rewritten in turn.
    const bool leftChanged = RewriteExpression(token->LeftExpToken, useCosts);
    // Both results are stored before they are combined, as a direct || would skip the right
    // operand once the left had changed.
    const bool rightChanged = RewriteExpression(token->RightExpToken, useCosts);
    return changed || leftChanged || rightChanged;
}

}  // namespace korvel
