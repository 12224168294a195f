#pragma once
// Filters on a cursor. A TFilter is an expression over the cursor's table, or a callback that
// decides one record at a time; it keeps a bitmap of the physical record slots that pass it,
// built node by node from index key ranges where the cursor's optimiser rated a node optimisable
// and by evaluating the records elsewhere. TFilterState is the cursor's filter list: up to 64
// filters, the combined bitmap of range and active filters, the count of passing records and,
// when few records pass, their keys in the active index in sorted order.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/expr/eval_seams.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/token.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/bitmap.h"
#include "engine/lib/support/handles.h"

namespace korvel {

class TDataCursor;
class TExpConstList;
struct TFieldDefinition;

// Decides whether a record passes a callback filter.
using pFilterFunction = bool (*)(void* clientData, TDataCursor* cursor, uint16_t recordSize, int32_t recordNumber,
                                 const uint8_t* recordBuffer);

inline constexpr int32_t kMaxFilters = 64;

class TFilter : public THandleObject {
public:
    // A callback filter when callback is given (tokens and text are then ignored); otherwise an
    // expression filter over the prepared tree, which it frees when freeTokens is set. The tree is
    // rated by the cursor's optimiser and reordered by cost.
    TFilter(TDataCursor& owner, const std::string& expression, TExpToken* tokens, bool freeTokens, bool useExisting,
            bool calculateCosts, void* clientData, pFilterFunction callback);
    ~TFilter() override;

    TDataCursor& DataCursor() const { return FDataCursor; }
    pFilterFunction CallbackFunction() const { return FCallbackFunction; }
    void* ClientData() const { return FClientData; }
    void SetClientData(void* v) { FClientData = v; }
    TDataBitmap& FilterBitmap() { return FFilterBitmap; }
    const TDataBitmap& FilterBitmap() const { return FFilterBitmap; }
    const std::string& FilterExpr() const { return FFilterExpr; }
    TExpToken* FilterTokens() const { return FFilterTokens; }
    bool IsActive() const { return FIsActive; }
    bool IsCallbackFilter() const { return FIsCallbackFilter; }
    TOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
    void SetOptimizeLevel(TOptimizeLevel v) { FOptimizeLevel = v; }
    bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
    bool Rewritten() const { return FRewritten; }

    void Activate() { FIsActive = true; }
    // A join's probe filter, which lives for one execution of its statement: its resets by key keep
    // the records each value found, for the outer rows that bring the value again.
    void KeepProbedValues() { FKeepProbedValues = true; }
    void Deactivate() { FIsActive = false; }

    // Recomputes the bitmap. On entry it holds the candidates (the range, or every slot);
    // upperOperator eoAND lets the filter look at the candidates only.
    void Update(TExpOperator upperOperator);
    // Sizes the bitmap to the table's slots, sets the record's bit, tests the record and clears the
    // bit when it fails; answers whether it passed.
    bool VerifyRecord(int32_t recordNumber, const uint8_t* recordBuffer);
    void UpdateRecord(int32_t recordNumber, const uint8_t* recordBuffer) { VerifyRecord(recordNumber, recordBuffer); }
    void DeleteRecord(int32_t recordNumber) { FFilterBitmap.ClearBit(recordNumber); }
    // Gives every constant that stands for a parameter expression (a column of a join partner)
    // the value of that expression now. The record buffer is not used.
    void ResetFilterExpression(const uint8_t* recordBuffer, void* clientData, pEvaluateFieldCallback fieldCallback,
                               uint32_t localeID);
    // ResetFilterExpression ahead of the ResetFilter that follows it under the table's read lock:
    // when the refresh that lock runs rebuilds the bitmaps meanwhile, they are built from the new
    // values once, and ResetFilter has nothing left to build.
    void TakeResetValues(void* clientData, pEvaluateFieldCallback fieldCallback, uint32_t localeID) {
        ResetFilterExpression(nullptr, clientData, fieldCallback, localeID);
        FResetTaken = true;
        FResetBuilt = false;
    }

    // Bitmap of one node (also used by the cursor for its temporary filters).
    void UpdateBitmap(TDataBitmap& bitmap, TExpToken* token, TExpOperator upperOperator);

private:
    void ComparisonBitmap(TDataBitmap& bitmap, TExpOperator op, uint16_t partialLength, const TExpToken* value,
                          const TExpToken* field);
    void BetweenBitmap(TDataBitmap& bitmap, TExpOperator op, const TExpToken* high, const TExpToken* low,
                       const TExpToken* field);
    // The records the installed text-search server matches, sized to the table's slots.
    void TextSearchBitmap(TDataBitmap& bitmap, uint16_t fieldNum, int32_t length, const char* searchText,
                          const std::string& fieldName);
    void ResetParameterTokens(TExpToken* token, void* clientData, pEvaluateFieldCallback fieldCallback,
                              uint32_t localeID);
    void RateTree(bool calculateCosts);

    TDataCursor& FDataCursor;
    bool FFreeFilterTokens = false;
    std::string FFilterExpr;
    TExpToken* FFilterTokens = nullptr;
    void* FClientData = nullptr;
    pFilterFunction FCallbackFunction = nullptr;
    TDataBitmap FFilterBitmap;
    bool FIsActive = false;
    bool FIsCallbackFilter = false;
    TOptimizeLevel FOptimizeLevel = olNone;
    bool FUseExistingBitmaps = false;
    bool FRewritten = false;
    // Values taken by TakeResetValues, and built into the bitmap by a full build since.
    bool FResetTaken = false;
    bool FResetBuilt = false;
    // The bits set since the last full build when the bitmap was made of key ranges alone
    // (FTrackSetBits), so that ResetFilter clears only those instead of the whole bitmap.
    std::vector<int32_t> FLastSetBits;
    bool FTrackSetBits = false;
    // The bitmap holds only those of its records that pass the other active filters (a join probe
    // decided from the few records those pass, see TDataCursor::NarrowProbe): the AND of all
    // filters is still exact, but any change of the others makes it whole again first.
    bool FNarrowed = false;
    // Records the last walk of the key ranges found (-1: none walked yet).
    int32_t FRangeCount = -1;
    // Begin and end keys of each range of the last reset, KeySize bytes each.
    std::vector<uint8_t> FRangeKeys;
    // The bitmap of a single positive index condition from its key ranges alone: clears the bits set
    // last time and sets those of the new ranges. False when the filter has another shape (then it
    // is built node by node). A probe (narrow) may set only the records that pass the other filters.
    bool ResetRangeBits(bool narrow = false);
    // Whether the bitmap holds exactly FLastSetBits, few enough that a walk of the list costs less
    // than one of the bitmap.
    bool FewTrackedBits() const {
        return FTrackSetBits && static_cast<int64_t>(FLastSetBits.size()) * 32 <= FFilterBitmap.BitCount();
    }
    // The index a single condition's key ranges are read from, selected on the cursor (nil: none
    // serves it); the first choice is kept for the resets that follow.
    const TFieldDefinition* ConditionIndex(const TExpToken* column, bool ci, int32_t partial);
    int32_t FConditionIndexPos = -1;
    uint8_t FConditionIndexCount = 0;
    uint16_t FConditionIndexField = 0;
    // Whether every packed item of an IN list keys the index chosen, loaded one at a time rather
    // than copied out as nodes.
    static bool PackedItemsKeyIndex(TDataCursor& c, const TExpConstList* packed, const TExpToken* column, bool ci,
                                    int32_t partial);
    // What a reset of "column = value" needs of the condition's one-field index to read it without
    // selecting it (TDataCursor::ResetKeyProbe), taken once and kept while the definitions hold.
    struct TKeyProbe;
    std::shared_ptr<TKeyProbe> FKeyProbe;
    bool FKeepProbedValues = false;
    friend class TDataCursor;
};

// The cursor's filter list and combined state.
struct TFilterState {
    TFilterState() : Handles(kMaxFilters, false) {}
    ~TFilterState();
    THandleObjects Handles;
    std::vector<TFilter*> List;  // owned, in evaluation order
    TDataBitmap Bitmap;          // range AND active filters, sized by the table's slots
    TDataBitmap RangeBitmap;
    std::vector<std::unique_ptr<uint8_t[]>> Keys;  // keys of the passing records, sorted
    int32_t KeyIndexPos = -1;                      // index the keys were built in (-1: none)
    double ExecutionTime = 0;
    int32_t Building = 0;  // nesting of bitmap builds (no resynchronising meanwhile)
    bool RebuildPending = false;  // the table changed during a build
    // Join probes, where one filter is reset for every outer row and the others stay: the AND of the
    // others (FixedAll: there is none), built once for FixedFor and kept while no filter changes; and
    // the passing slots of the last reset in ascending order, valid while Bitmap holds exactly them.
    TDataBitmap Fixed;
    const TFilter* FixedFor = nullptr;
    bool FixedValid = false;
    bool FixedAll = false;
    std::vector<int32_t> Passing;
    bool PassingValid = false;
    // The records of Fixed (ascending) with their keys in the index FixedKeysIndex (KeySize bytes
    // each), read once for the probes that follow; ended by any change of a bitmap or a record.
    int32_t FixedCount = -1;  // records in Fixed (-1: not counted yet)
    std::vector<int32_t> FixedRecords;
    std::vector<uint8_t> FixedKeys;
    std::vector<int32_t> FixedOrder;  // positions in FixedRecords in key order
    int32_t FixedKeysIndex = -1;
    int32_t FixedKeysIndexCount = -1;
    bool FixedKeysValid = false;
    // A filter was activated, deactivated or dropped while one was narrowed.
    bool WidenPending = false;
    // Any change of a filter's bits or of the combined bitmap ends them.
    void ForgetProbe() { FixedValid = PassingValid = FixedKeysValid = false; }
    // While MarkedValid, every set bit of Bitmap is among Marked (it may hold more), so that the
    // bitmap is cleared slot by slot rather than whole. Kept across ForgetProbe: only writing the
    // combined bitmap whole ends it.
    std::vector<int32_t> Marked;
    bool MarkedValid = false;
    // A clear bitmap left by a dropped filter whose set bits were listed, for the next filter built
    // from key ranges: a statement run again gets its filter's bitmap without filling one anew.
    TDataBitmap Spare;
    // Live slots for physical order without filters, and the record count and slots it was built at.
    TDataBitmap Live;
    bool LiveValid = false;
    int32_t LiveCount = 0, LiveSlots = 0;
    std::unique_ptr<TExpressionParser> Parser;
    std::unique_ptr<TExpressionVerifier> Verifier;
};

// What positioning and navigation read of the filters, as TTreeView is what a tree reader reads of
// the range and the bitmap: the passing slots and, where it serves the active order (an index, no
// range, the list built in that index), the passing records' keys in index order. The filters build
// it; its readers never change it. Without a filter in effect State is null.
struct TFilterView {
    const TFilterState* State = nullptr;
    bool Physical = false;  // physical order: navigation runs through the passing slots
    bool KeyOrder = false;  // the sorted key list serves the active order

    bool PhysicalFiltered() const { return State && Physical; }
    const TDataBitmap& Bitmap() const { return State->Bitmap; }
    const std::vector<std::unique_ptr<uint8_t[]>>& Keys() const { return State->Keys; }
    int32_t KeyCount() const { return KeyOrder ? static_cast<int32_t>(State->Keys.size()) : 0; }
    // Moves slot to the next (or prior) passing slot in physical order; false when there is none.
    bool NextSlot(int32_t& slot, bool forward) const {
        if (!State->PassingValid) return forward ? State->Bitmap.NextBitSet(slot) : State->Bitmap.PriorBitSet(slot);
        const auto& p = State->Passing;
        if (forward) {
            const auto it = std::upper_bound(p.begin(), p.end(), slot);
            if (it == p.end()) return false;
            slot = *it;
            return true;
        }
        const auto it = std::lower_bound(p.begin(), p.end(), slot);
        if (it == p.begin()) return false;
        slot = *(it - 1);
        return true;
    }
};

// Whether an index of upper-cased keys (a case-insensitive one) can serve op on caseFunction, the
// UPPER or LOWER around the condition's column: the keys order the upper-cased texts, which the
// lowered texts do not follow (the characters between 'Z' and 'a' sort on the other side of the
// letters), so an ordering comparison of LOWER is decided record by record; equality is served.
bool CaseKeyOrderServes(const TExpToken* caseFunction, TExpOperator op);

// Puts the cursor back on the index it was on when this goes out of scope, also on failure.
struct TIndexPosRestore {
    TDataCursor& C;
    uint8_t Saved;
    ~TIndexPosRestore();
};

}  // namespace korvel
