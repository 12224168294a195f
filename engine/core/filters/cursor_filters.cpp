// The cursor's filter list: finding, dropping, activating, deactivating and resetting filters
// (adding one is a public call, in ../cursor/filtering.cpp); building their bitmaps, combining them
// with the range, counting the passing records and keeping their keys in a sorted list when few
// pass; keeping all of it current while records are appended, modified and deleted; and evaluating
// filters record by record. All of it runs under the lock its caller holds.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/core/btree/tree.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/core/filters/filter.h"
#include "engine/core/fulltext/expr_cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

TFilterState::~TFilterState() {
    // The handle table would delete what it still holds: the list owns the filters.
    for (TFilter* f : List) {
        Handles.RemoveObject(f, false);
        delete f;
    }
    List.clear();
}

namespace {

// Counts nested bitmap builds, during which the cursor does not resynchronise.
struct TBuildingScope {
    int32_t& Count;
    explicit TBuildingScope(int32_t& c) : Count(c) { ++Count; }
    ~TBuildingScope() { --Count; }
};

}  // namespace

// ---- State and properties -------------------------------------------------------------------------------


int32_t TDataCursor::FilterCount() const {
    if (FRemote) return static_cast<int32_t>(FRemoteFilters.size());
    return FFilterState ? static_cast<int32_t>(FFilterState->List.size()) : 0;
}

const std::vector<TFilter*>& TDataCursor::Filters() const {
    static const std::vector<TFilter*> none;
    return FFilterState ? FFilterState->List : none;
}

const TDataBitmap& TDataCursor::FilterBitmap() const {
    static const TDataBitmap none;
    return FFilterState ? FFilterState->Bitmap : none;
}

int32_t TDataCursor::FilterKeyCount() const {
    return FFilterState ? static_cast<int32_t>(FFilterState->Keys.size()) : 0;
}

double TDataCursor::FilterExecutionTime() const {
    if (FRemote) return FRemote->FilterExecutionTime();
    return FFilterState ? FFilterState->ExecutionTime : 0.0;
}

bool TDataCursor::HasActiveCallbackFilter() const {
    if (!FFilterState) return false;
    for (const TFilter* f : FFilterState->List)
        if (f->IsActive() && f->IsCallbackFilter()) return true;
    return false;
}

bool TDataCursor::FilterCallbackActive() const {
    return FFilterState && FFilterState->Building == 0 && HasActiveCallbackFilter();
}

void TDataCursor::UpdateFiltersInEffect() {
    bool any = false;
    if (FFilterState)
        for (const TFilter* f : FFilterState->List) any = any || f->IsActive();
    FFiltersInEffect = any;
    if (FFilterState) {
        FFilterState->ForgetProbe();
        // The others of a narrowed filter may have changed: it is made whole at the next combining.
        for (const TFilter* f : FFilterState->List) FFilterState->WidenPending |= f->FNarrowed;
    }
    if (!any && FFilterState) {
        FFilterState->Keys.clear();
        FFilterState->KeyIndexPos = -1;
    }
    FFilterOrdinal = 0;
}

TFilterView TDataCursor::FilterView() const {
    TFilterView v;
    if (!FFiltersInEffect || !FFilterState) return v;
    v.State = FFilterState.get();
    v.Physical = IsPhysicalNavigation();
    v.KeyOrder = !FFilterState->Keys.empty() && !v.Physical && !FRangeInEffect && FFilterState->KeyIndexPos == FIndexPos;
    return v;
}

TOptimizeLevel TDataCursor::FilterOptimizeLevel() {
    if (FRemote) {
        // From the levels the server reported for each filter (a callback filter uses no index).
        if (FRemoteFilters.empty()) return olNone;
        TOptimizeLevel level = static_cast<TOptimizeLevel>(FRemoteFilters.front().Level);
        for (size_t i = 1; i < FRemoteFilters.size(); ++i)
            level = EvaluateAndOptimizeLevels(level, static_cast<TOptimizeLevel>(FRemoteFilters[i].Level));
        return level;
    }
    if (!FFilterState || FFilterState->List.empty()) return olNone;
    TOptimizeLevel level = FFilterState->List.front()->OptimizeLevel();
    for (size_t i = 1; i < FFilterState->List.size(); ++i)
        level = EvaluateAndOptimizeLevels(level, FFilterState->List[i]->OptimizeLevel());
    return level;
}

// ---- The filter list -----------------------------------------------------------------------------------

TFilter* TDataCursor::FindFilter(int32_t filterHandle) const {
    THandleObject* o = FFilterState ? FFilterState->Handles.FindObject(filterHandle) : nullptr;
    // The filter list's handle table holds filters alone.
    auto* f = static_cast<TFilter*>(o);
    if (!f) RaiseCursorError(KORVEL_NOSUCHFILTER);
    return f;
}

void TDataCursor::RemoveFilters(int32_t filterHandle) {
    auto release = [this](TFilter* f) {
        // A bitmap whose set bits are listed is kept, cleared, as the spare for the next filter.
        TDataBitmap& bits = f->FFilterBitmap;
        if (f->FTrackSetBits && bits.BitCount() > 0) {
            for (int32_t r : f->FLastSetBits) bits.ClearBit(r);
            std::swap(FFilterState->Spare, bits);
        }
        FFilterState->Handles.RemoveObject(f, false);
        delete f;
    };
    if (filterHandle != 0) {
        TFilter* f = FindFilter(filterHandle);
        auto& list = FFilterState->List;
        list.erase(std::remove(list.begin(), list.end(), f), list.end());
        release(f);
    } else if (FFilterState) {
        for (TFilter* f : FFilterState->List) release(f);
        FFilterState->List.clear();
    }
    UpdateFiltersInEffect();
}

TFilter* TDataCursor::SetFiltersActive(int32_t filterHandle, bool active) {
    TFilter* one = filterHandle != 0 ? FindFilter(filterHandle) : nullptr;
    auto set = [active](TFilter* f) { active ? f->Activate() : f->Deactivate(); };
    if (one)
        set(one);
    else if (FFilterState)
        for (TFilter* f : FFilterState->List) set(f);
    UpdateFiltersInEffect();
    return one;
}

void TDataCursor::BuildActivatedFilters(TFilter* one) {
    const auto start = std::chrono::steady_clock::now();
    if (one) {
        FFilterState->RebuildPending = false;
        BuildFilter(*one);
        if (FFilterState->RebuildPending) BuildFilters();
    } else {
        BuildFilters();
    }
    if (FFilterState) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        FFilterState->ExecutionTime = ms.count() > 0 ? static_cast<double>(ms.count()) / 1000.0 : 0.0;
    }
    CombineFilters();
    BuildFilterKeys();
}

void TDataCursor::RebuildResetFilter(int32_t filterHandle, const uint8_t* recordBuffer, void* clientData,
                                     pEvaluateFieldCallback fieldCallback, int32_t localeID) {
    TFilter* f = FindFilter(filterHandle);
    // Values taken ahead (TakeResetValues) are in the tokens already, and when the refresh under the
    // caller's lock built the bitmaps since, they are built from them.
    const bool taken = f->FResetTaken, built = f->FResetBuilt;
    f->FResetTaken = f->FResetBuilt = false;
    if (taken && built) return;
    if (!taken) f->ResetFilterExpression(recordBuffer, clientData, fieldCallback, static_cast<uint32_t>(localeID));
    // Another filter narrowed by this one's old bits is made whole before they change, and the AND
    // kept for another filter's probes ends with them.
    WidenNarrowedFilters(f);
    if (FFilterState->FixedFor != f) FFilterState->ForgetProbe();
    // A single index condition outside a range changes only the bits of its old and new ranges.
    const bool ranged = FRangeInEffect && !IsPhysicalNavigation();
    if (!f->IsActive() || ranged || !(ResetKeyProbe(*f) || f->ResetRangeBits(true))) {
        BuildFilter(*f);
        CombineFilters();
    } else if (!CombineProbe(*f)) {
        CombineFilters();
    }
    BuildFilterKeys();
}

bool TDataCursor::BuildProbeFixed(TFilter& filter, int32_t n) {
    if (!FFiltersInEffect || !FFilterState || n == 0) return false;
    TFilterState& st = *FFilterState;
    if (st.FixedValid && st.FixedFor == &filter && (st.FixedAll || st.Fixed.BitCount() == n)) return true;
    bool none = true;
    for (const TFilter* g : st.List) {
        if (g == &filter || !g->IsActive()) continue;
        if (none)
            st.Fixed.Assign(g->FilterBitmap());
        else
            st.Fixed.AndBits(g->FilterBitmap());
        none = false;
    }
    if (!none) st.Fixed.SetBitCount(n);
    st.FixedAll = none;
    st.FixedFor = &filter;
    st.FixedValid = true;
    st.FixedCount = -1;
    st.FixedKeysValid = false;
    st.PassingValid = false;
    return true;
}

namespace {

// Record lists by key value (all values of one width), found through an open-addressed table.
// Probes that seldom meet a value again (a point read of a new key each time) stop adding values.
class TProbedValues {
public:
    void Clear() {
        FValues.clear();
        FFrom.clear();
        FRecords.clear();
        FSlots.clear();
        FWidth = 0;
        FHits = FMisses = 0;
    }
    const int32_t* Find(const uint8_t* value, size_t width, size_t& count) {
        if (width != FWidth || FSlots.empty()) return nullptr;
        const size_t mask = FSlots.size() - 1;
        for (size_t at = Hash(value, width) & mask; FSlots[at] != 0; at = (at + 1) & mask) {
            const size_t i = FSlots[at] - 1;
            if (std::memcmp(FValues.data() + i * width, value, width) == 0) {
                ++FHits;
                count = FFrom[i + 1] - FFrom[i];
                return FRecords.data() + FFrom[i];
            }
        }
        return nullptr;
    }
    void Add(const uint8_t* value, size_t width, const std::vector<int32_t>& records) {
        if (++FMisses > kTrialMisses && FHits * 4 < FMisses) return;
        if (FSlots.empty() || width != FWidth) {
            Clear();
            FWidth = width;
            FSlots.assign(64, 0);
            FFrom.push_back(0);
        }
        const size_t n = FFrom.size() - 1;
        if (n >= kMaxValues || FRecords.size() + records.size() > kMaxRecords) return;
        if ((n + 1) * 2 > FSlots.size()) Grow();
        FValues.insert(FValues.end(), value, value + width);
        FRecords.insert(FRecords.end(), records.begin(), records.end());
        FFrom.push_back(static_cast<uint32_t>(FRecords.size()));
        Place(n);
    }

private:
    static constexpr size_t kMaxValues = 4096;
    static constexpr size_t kMaxRecords = 65536;
    static constexpr size_t kTrialMisses = 64;
    static size_t Hash(const uint8_t* value, size_t width) {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < width; ++i) h = (h ^ value[i]) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    void Place(size_t i) {
        const size_t mask = FSlots.size() - 1;
        size_t at = Hash(FValues.data() + i * FWidth, FWidth) & mask;
        while (FSlots[at] != 0) at = (at + 1) & mask;
        FSlots[at] = static_cast<uint32_t>(i + 1);
    }
    void Grow() {
        FSlots.assign(FSlots.size() * 2, 0);
        for (size_t i = 0; i + 1 < FFrom.size(); ++i) Place(i);
    }
    size_t FWidth = 0;
    std::vector<uint8_t> FValues;    // FWidth bytes each
    std::vector<uint32_t> FFrom;     // value i's records: FRecords[FFrom[i], FFrom[i + 1])
    std::vector<int32_t> FRecords;
    std::vector<uint32_t> FSlots;    // value index + 1; 0: empty
    size_t FHits = 0;
    size_t FMisses = 0;
};

}  // namespace

struct TFilter::TKeyProbe {
    uint8_t IndexPos = 0;
    uint8_t IndexCount = 0;
    uint16_t FieldNum = 0;
    uint64_t IndexStamp = 0;
    uint64_t FieldStamp = 0;
    int32_t LocaleID = 0;
    bool Fits = false;  // the index keys the column alone, first
    uint16_t KeySize = 0;
    bool CaseInsensitive = false;
    TKeyDescription Desc;
    // The records of the values probed since the table last changed (while its data and index
    // stamps and its record count stay as they were), so that a join probing a value again takes
    // them without a walk of the index. Bounded: past the bounds a value is walked every time.
    int32_t KeptDataStamp = 0;
    int32_t KeptIndexStamp = 0;
    int32_t KeptUsed = -1;
    TProbedValues Kept;
};

// The general reset (TFilter::ResetRangeBits) selects the condition's index to make the key and
// walk its range, and selects the cursor's own index again after: for a probe of one value that
// costs more than the walk. Here the index's key description is taken once (under a selection)
// and the key made from it as ConstantToKey and BuildValueRangeKeys make it: the value's key, the
// key's tail (the record part of a non-unique key) low at the begin and high at the end. The bits
// are then set as ResetRangeBits sets them without narrowing, so the filter reads the same.
bool TDataCursor::ResetKeyProbe(TFilter& f) {
    const TExpToken* t = f.FFilterTokens;
    if (FRemote || !FDataTable || !FPages) return false;
    if (f.FIsCallbackFilter || !t || f.FOptimizeLevel != olFull || t->OptimizeLevel != olFull) return false;
    if (t->TokenType != etBINARY || t->TokenOperator != eoEQ) return false;
    const TExpToken* column = t->LeftExpToken;
    const TExpToken* value = t->RightExpToken;
    if (!column || column->TokenType != etFIELD || !value || value->TokenType != etCONST || value->IsNull ||
        value->InvalidValue)
        return false;
    // The general reset chose the index for this column and its choice still stands.
    if (f.FConditionIndexPos < 0 || f.FConditionIndexField != column->FieldNumber ||
        f.FConditionIndexCount != IndexCount() || MayNarrowProbe(f))
        return false;
    const int32_t used = PhysicalRecordsUsed();
    if (used == 0) return false;
    const auto pos = static_cast<uint8_t>(f.FConditionIndexPos);
    const uint64_t indexStamp = FDataTable->IndexFile().DefinitionStamp();
    const uint64_t fieldStamp = FDataTable->DataFile().DefinitionStamp();
    std::shared_ptr<TFilter::TKeyProbe>& kept = f.FKeyProbe;
    if (!kept || kept->IndexPos != pos || kept->IndexCount != f.FConditionIndexCount ||
        kept->FieldNum != column->FieldNumber || kept->IndexStamp != indexStamp || kept->FieldStamp != fieldStamp ||
        kept->LocaleID != FLocaleID) {
        auto probe = std::make_shared<TFilter::TKeyProbe>();
        probe->IndexPos = pos;
        probe->IndexCount = f.FConditionIndexCount;
        probe->FieldNum = column->FieldNumber;
        probe->IndexStamp = indexStamp;
        probe->FieldStamp = fieldStamp;
        probe->LocaleID = FLocaleID;
        {
            TIndexPosRestore restore{*this, FIndexPos};
            SelectIndex(pos);
            probe->Fits = !FKeyDesc.FullText && FKeyFieldCount == 1 && FKeyDesc.Fields.size() == 1 &&
                          FKeyFields[0] == column->FieldNumber;
            probe->KeySize = FKeySize;
            probe->CaseInsensitive = FKeyCaseInsensitive;
            probe->Desc = FKeyDesc;
        }
        kept = std::move(probe);
    }
    const TFilter::TKeyProbe& p = *kept;
    if (!p.Fits) return false;
    const TFieldDefinition* def = FindFieldByNumber(PhysicalFields(), column->FieldNumber);
    if (!def || value->DataType != def->DataType || def->DataType == fldBLOB) return false;
    const uint16_t width = GetFieldKeySize(*def);
    if (p.Desc.Fields[0].KeyWidth != width) return false;
    TKeyBuffer begin, end;  // only the key size is used
    if (!ValueToKey(*value, *def, p.KeySize, p.CaseInsensitive, FLocaleID, begin.data())) return false;
    std::memcpy(end.data(), begin.data(), 1u + width);
    std::memset(end.data() + 1 + width, 0xFF, static_cast<size_t>(p.KeySize - 1 - width));
    // Clear what the last reset set, then set the records of the value's keys.
    if (f.FTrackSetBits && f.FFilterBitmap.BitCount() == used) {
        for (int32_t r : f.FLastSetBits) f.FFilterBitmap.ClearBit(r);
    } else {
        const bool fresh = f.FFilterBitmap.BitCount() == 0;
        f.FFilterBitmap.SetBitCount(used);
        if (!fresh) f.FFilterBitmap.ClearBits();
    }
    f.FLastSetBits.clear();
    f.FTrackSetBits = true;
    f.FNarrowed = false;
    TFilter::TKeyProbe& k = *kept;
    const int32_t dataStamp = FDataTable->LastDataUpdateStamp(), indexWrites = FDataTable->LastIndexUpdateStamp();
    if (k.KeptUsed != used || k.KeptDataStamp != dataStamp || k.KeptIndexStamp != indexWrites) {
        k.Kept.Clear();
        k.KeptUsed = used;
        k.KeptDataStamp = dataStamp;
        k.KeptIndexStamp = indexWrites;
    }
    size_t count = 0;
    const int32_t* records = f.FKeepProbedValues ? k.Kept.Find(begin.data(), 1u + width, count) : nullptr;
    if (records) {
        f.FLastSetBits.assign(records, records + count);
    } else {
        TIndexTree tree(FDataTable->IndexFile(), *FPages, p.Desc);
        tree.CollectRecordsInRange(begin.data(), end.data(), f.FLastSetBits);
        NoteTree(tree);
        if (f.FKeepProbedValues) k.Kept.Add(begin.data(), 1u + width, f.FLastSetBits);
    }
    f.FRangeCount = static_cast<int32_t>(f.FLastSetBits.size());
    for (int32_t r : f.FLastSetBits) f.FFilterBitmap.SetBit(r);
    if (static_cast<int64_t>(f.FLastSetBits.size()) * 32 > used) {
        f.FTrackSetBits = false;
        f.FLastSetBits.clear();
        // A small list keeps its room for the next probe; a large one is given back.
        if (f.FLastSetBits.capacity() > 256) f.FLastSetBits.shrink_to_fit();
    }
    return true;
}

// A join probe whose other filters pass few records: rather than walk its key ranges (the records
// of every value the outer rows bring), the keys of those few records in the probe's index are
// read once and each probe tests them against its ranges. The filter's bitmap then holds only its
// records among them (narrowed); the AND of all filters is the same. Chosen when reading those
// records costs less than a walk of the last range; the records come in ascending order.
bool TDataCursor::MayNarrowProbe(const TFilter& filter) const {
    if (filter.FRangeCount < 0 || !FFilterState) return false;
    const TFilterState& st = *FFilterState;
    if (st.FixedAll && st.FixedValid && st.FixedFor == &filter) return false;
    if (!FFiltersInEffect || !st.FixedValid || st.FixedFor != &filter) return FFiltersInEffect;
    return st.FixedKeysValid || st.FixedCount < 0 || static_cast<int64_t>(st.FixedCount) * 4 <= filter.FRangeCount;
}

bool TDataCursor::NarrowProbe(TFilter& filter, const std::vector<uint8_t>& ranges) {
    const int32_t n = PhysicalRecordsUsed();
    if (filter.FRangeCount < 0 || !BuildProbeFixed(filter, n)) return false;
    TFilterState& st = *FFilterState;
    if (st.FixedAll) return false;
    for (const TFilter* g : st.List)
        if (g != &filter && g->FNarrowed) return false;
    const size_t size = FKeySize;
    if (!st.FixedKeysValid || st.FixedKeysIndex != FIndexPos || st.FixedKeysIndexCount != IndexCount()) {
        // Reading a record costs about what walking ten index entries does: the keys are read
        // when that costs at most a few walks of the last range.
        if (st.FixedCount < 0) st.FixedCount = st.Fixed.TotalBitsSet();
        if (static_cast<int64_t>(st.FixedCount) * 4 > filter.FRangeCount) return false;
        st.FixedRecords.clear();
        st.FixedKeys.clear();
        std::vector<uint8_t> image;
        TKeyBuffer key;
        for (int32_t r = 0; st.Fixed.NextBitSet(r);) {
            if (!FetchRecord(r, false, 0, image) && !FetchRecord(r, false, 0, image)) return false;
            if (image[0] == rsFree) continue;
            GetKeyValues(image.data(), key.data());
            st.FixedRecords.push_back(r);
            st.FixedKeys.insert(st.FixedKeys.end(), key.data(), key.data() + size);
        }
        // In key order (ties in record order), so that a probe finds its ranges' records by search.
        st.FixedOrder.resize(st.FixedRecords.size());
        for (size_t i = 0; i < st.FixedOrder.size(); ++i) st.FixedOrder[i] = static_cast<int32_t>(i);
        std::stable_sort(st.FixedOrder.begin(), st.FixedOrder.end(), [&](int32_t a, int32_t b) {
            return CompareKeys(FKeyDesc, st.FixedKeys.data() + static_cast<size_t>(a) * size,
                               st.FixedKeys.data() + static_cast<size_t>(b) * size) < 0;
        });
        st.FixedKeysIndex = FIndexPos;
        st.FixedKeysIndexCount = IndexCount();
        st.FixedKeysValid = true;
    }
    TDataBitmap& own = filter.FFilterBitmap;
    if (filter.FTrackSetBits && own.BitCount() == n) {
        for (int32_t r : filter.FLastSetBits) own.ClearBit(r);
    } else {
        own.SetBitCount(n);
        own.ClearBits();
    }
    std::vector<int32_t>& found = filter.FLastSetBits;
    found.clear();
    filter.FTrackSetBits = true;
    filter.FNarrowed = true;
    auto keyAt = [&](int32_t i) { return st.FixedKeys.data() + static_cast<size_t>(i) * size; };
    for (size_t at = 0; at + 2 * size <= ranges.size(); at += 2 * size) {
        const uint8_t* begin = ranges.data() + at;
        const uint8_t* end = begin + size;
        auto from = std::lower_bound(st.FixedOrder.begin(), st.FixedOrder.end(), begin, [&](int32_t i, const uint8_t* k) {
            return CompareKeys(FKeyDesc, keyAt(i), k) < 0;
        });
        for (; from != st.FixedOrder.end() && CompareKeys(FKeyDesc, keyAt(*from), end) <= 0; ++from)
            found.push_back(st.FixedRecords[static_cast<size_t>(*from)]);
    }
    // Ascending record order, each once (ranges may overlap).
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (int32_t r : found) own.SetBit(r);
    return true;
}

void TDataCursor::WidenNarrowedFilters(const TFilter* except) {
    if (!FFilterState) return;
    if (!except) FFilterState->WidenPending = false;
    for (TFilter* f : FFilterState->List) {
        if (!f->FNarrowed || f == except) continue;
        FFilterState->ForgetProbe();
        if (!f->ResetRangeBits()) {
            f->FNarrowed = false;
            BuildFilter(*f);
        }
    }
}

// The combined bitmap after a reset of filter, whose bits are the records of its key ranges (a join
// probe): the other filters' AND is built once, and only the records of the ranges that pass it
// are set, where the bits of the last probe are cleared. The work follows the size of the ranges,
// not of the table. False when the cursor is not in physical order (the caller combines in full).
bool TDataCursor::CombineProbe(TFilter& filter) {
    if (!FFiltersInEffect || !FFilterState || !IsPhysicalNavigation() || !filter.FTrackSetBits) return false;
    const int32_t n = PhysicalRecordsUsed();
    if (filter.FilterBitmap().BitCount() != n || !BuildProbeFixed(filter, n)) return false;
    TFilterState& st = *FFilterState;
    st.Bitmap.SetBitCount(n);
    if (st.MarkedValid && static_cast<int64_t>(st.Marked.size()) * 32 <= n) {
        for (int32_t r : st.Marked) st.Bitmap.ClearBit(r);
    } else {
        st.Bitmap.ClearBits();
    }
    st.Passing.clear();
    // The list may still name records that failed a check since (their bits are clear). The other
    // filters' AND is asked first: it turns away most of a wide probe's records.
    const TDataBitmap& own = filter.FilterBitmap();
    for (int32_t r : filter.FLastSetBits)
        if ((st.FixedAll || st.Fixed.BitSet(r)) && own.BitSet(r)) st.Passing.push_back(r);
    std::sort(st.Passing.begin(), st.Passing.end());
    st.Passing.erase(std::unique(st.Passing.begin(), st.Passing.end()), st.Passing.end());
    for (int32_t r : st.Passing) st.Bitmap.SetBit(r);
    st.PassingValid = true;
    st.Marked = st.Passing;
    st.MarkedValid = true;
    FFilterOrdinal = 0;
    FFilterRecordCount = static_cast<int32_t>(st.Passing.size());
    return true;
}

// ---- Bitmaps -------------------------------------------------------------------------------------------

void TDataCursor::BuildFilter(TFilter& filter) {
    if (!filter.IsActive() || !FFilterState) return;
    TFilterState& st = *FFilterState;
    st.ForgetProbe();
    WidenNarrowedFilters(&filter);
    const int32_t n = PhysicalRecordsUsed();
    if (n == 0) {
        filter.FilterBitmap().SetBitCount(0);
        filter.FNarrowed = false;
        return;
    }
    TBuildingScope building(st.Building);
    st.Bitmap.SetBitCount(n);
    const bool ranged = FRangeInEffect && !IsPhysicalNavigation();
    if (ranged) {
        st.RangeBitmap.SetBitCount(n);
        BuildKeyRangeBitmap(FBeginBuffer.data(), FEndBuffer.data(), st.RangeBitmap);
    }
    // A single positive index condition (outside a range, which its bits would have to meet) is
    // its key ranges' records: set from them, with no pass over the whole bitmap.
    if (!ranged) {
        if (filter.FFilterBitmap.BitCount() == 0 && st.Spare.BitCount() > 0) {
            // The spare is all clear: nothing is listed as set.
            std::swap(filter.FFilterBitmap, st.Spare);
            filter.FFilterBitmap.SetBitCount(n);
            filter.FLastSetBits.clear();
            filter.FTrackSetBits = true;
        }
        if (filter.ResetRangeBits()) return;
        filter.FTrackSetBits = false;
    }
    TDataBitmap& b = filter.FilterBitmap();
    b.SetBitCount(n);
    TExpOperator upper = eoNOTDEFINED;
    if (ranged) {
        b.Assign(st.RangeBitmap);
        upper = eoAND;
    } else {
        b.SetBits();
    }
    if (filter.OptimizeLevel() != olFull && filter.UseExistingBitmaps()) {
        for (TFilter* g : st.List) {
            if (g == &filter) break;
            if (!g->IsActive()) continue;
            if (upper != eoAND)
                b.Assign(g->FilterBitmap());
            else
                b.AndBits(g->FilterBitmap());
            b.SetBitCount(n);
            upper = eoAND;
        }
    }
    filter.Update(upper);
    if (filter.FilterBitmap().BitCount() != n) filter.FilterBitmap().SetBitCount(n);
}

void TDataCursor::BuildFilters() {
    if (!FFiltersInEffect || !FFilterState) return;
    // Once more (at most twice) when the table changed during the build.
    for (int pass = 0; pass < 3; ++pass) {
        FFilterState->RebuildPending = false;
        for (TFilter* f : FFilterState->List) {
            if (!f->IsActive()) continue;
            BuildFilter(*f);
            f->FResetBuilt = f->FResetTaken;
        }
        if (!FFilterState->RebuildPending || FFilterState->Building > 0) break;
    }
}

void TDataCursor::CombineFilters() {
    if (!FFiltersInEffect || !FFilterState) return;
    TFilterState& st = *FFilterState;
    // A narrowed filter is whole again before the others' bits, changed since, meet it.
    if (st.WidenPending) WidenNarrowedFilters(nullptr);
    // The filters' bits stand (whoever changed them ended the probe's AND of them): only the
    // passing list of the last probe ends here.
    st.PassingValid = false;
    // In physical order, an active filter that holds few records, listed, gives the passing records
    // from its list (the others' bits ANDed once): neither the combined bitmap nor its count takes
    // a pass over the table's slots.
    if (IsPhysicalNavigation())
        for (TFilter* f : st.List)
            if (f->IsActive() && f->FewTrackedBits()) {
                if (CombineProbe(*f)) return;
                break;
            }
    st.MarkedValid = false;
    const int32_t n = PhysicalRecordsUsed();
    st.Bitmap.SetBitCount(n);
    FFilterOrdinal = 0;
    if (n == 0) {
        FFilterRecordCount = 0;
        return;
    }
    const bool ranged = FRangeInEffect && !IsPhysicalNavigation();
    bool first = !ranged;
    if (ranged) {
        st.RangeBitmap.SetBitCount(n);
        st.Bitmap.Assign(st.RangeBitmap);
    }
    for (const TFilter* f : st.List) {
        if (!f->IsActive()) continue;
        if (first)
            st.Bitmap.Assign(f->FilterBitmap());
        else
            st.Bitmap.AndBits(f->FilterBitmap());
        first = false;
    }
    if (first) st.Bitmap.SetBits();
    st.Bitmap.SetBitCount(n);
    FFilterRecordCount = st.Bitmap.TotalBitsSet();
    if (ranged) FFilterRecordCount = std::min(FFilterRecordCount, TotalRecordCount());
}

void TDataCursor::BuildFilterKeys() {
    if (!FFilterState) return;
    TFilterState& st = *FFilterState;
    st.Keys.clear();
    st.KeyIndexPos = -1;
    FFilterOrdinal = 0;
    if (!FFiltersInEffect) return;
    const int32_t n = PhysicalRecordsUsed();
    if (n == 0 || IsPhysicalNavigation() || FIndexPos == kNoIndexSelected || FRangeInEffect ||
        FFilterRecordCount <= 0)
        return;
    TDataEngine* e = DataEngine();
    const int64_t threshold = e ? e->FilterIndexThreshhold() : 1;
    if (static_cast<int64_t>(FFilterRecordCount) * 100 > threshold * n) return;
    st.Keys.reserve(static_cast<size_t>(FFilterRecordCount));
    std::vector<uint8_t> image;
    for (int32_t r = 0; st.Bitmap.NextBitSet(r);) {
        if (!FetchRecord(r, false, 0, image) && !FetchRecord(r, false, 0, image)) continue;
        if (image[0] == rsFree) continue;
        auto key = std::make_unique<uint8_t[]>(kMaxKeyBufferSize);
        std::memset(key.get(), 0, kMaxKeyBufferSize);
        GetKeyValues(image.data(), key.get());
        st.Keys.push_back(std::move(key));
    }
    std::sort(st.Keys.begin(), st.Keys.end(), [this](const auto& a, const auto& b) {
        return CompareKeys(FKeyDesc, a.get(), b.get(), FKeySize) < 0;
    });
    st.KeyIndexPos = FIndexPos;
}

// ---- Keeping the bitmaps current ---------------------------------------------------------------------------

namespace {

// Place of key in the sorted list: the first entry not below it; found when that entry equals it.
size_t LowerBound(const std::vector<std::unique_ptr<uint8_t[]>>& keys, const TKeyDescription& desc, const uint8_t* key,
                  int32_t size, bool& found) {
    size_t lo = 0, hi = keys.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (CompareKeys(desc, keys[mid].get(), key, size) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    found = lo < keys.size() && CompareKeys(desc, keys[lo].get(), key, size) == 0;
    return lo;
}

}  // namespace

bool TDataCursor::VerifyFilterRecord(int32_t recordNumber, const uint8_t* recordBuffer) {
    const int32_t n = PhysicalRecordsUsed();
    if (n == 0 || recordNumber < 1) return false;
    const bool ranged = FRangeInEffect && !IsPhysicalNavigation();
    auto inRange = [&] {
        TKeyBuffer key{};
        GetKeyValues(recordBuffer, key.data());
        return CompareKeys(FKeyDesc, key.data(), FBeginBuffer.data()) >= 0 &&
               CompareKeys(FKeyDesc, key.data(), FEndBuffer.data()) <= 0;
    };
    if (!FFiltersInEffect || !FFilterState) {
        if (IsPhysicalNavigation()) return recordBuffer[0] != rsFree;
        return recordBuffer[0] != rsFree && (!ranged || inRange());
    }
    TFilterState& st = *FFilterState;
    // The record's keys may change even where its bits do not.
    st.FixedKeysValid = false;
    // A record in the combined bitmap that passes every filter again changes no bit: the probe's
    // lists stay true. Anything else may change bits and ends them.
    bool unchanged = !ranged && recordBuffer[0] != rsFree && st.Bitmap.BitSet(recordNumber);
    for (const TFilter* f : st.List)
        if (unchanged && f->IsActive() && !f->FilterBitmap().BitSet(recordNumber)) unchanged = false;
    if (st.Bitmap.BitCount() != n) st.Bitmap.SetBitCount(n);
    if (recordBuffer[0] == rsFree) {
        st.ForgetProbe();
        if (ranged) st.RangeBitmap.ClearBit(recordNumber);
        for (TFilter* f : st.List)
            if (f->IsActive()) f->DeleteRecord(recordNumber);
        st.Bitmap.ClearBit(recordNumber);
        return false;
    }
    bool pass = true;
    if (ranged) {
        if (st.RangeBitmap.BitCount() != n) st.RangeBitmap.SetBitCount(n);
        pass = inRange();
        if (pass)
            st.RangeBitmap.SetBit(recordNumber);
        else
            st.RangeBitmap.ClearBit(recordNumber);
    }
    for (TFilter* f : st.List)
        if (f->IsActive()) pass = f->VerifyRecord(recordNumber, recordBuffer) && pass;
    if (!pass || !unchanged) st.ForgetProbe();
    // The caller sets the bit of a record that passes.
    if (pass && st.MarkedValid && !st.Bitmap.BitSet(recordNumber)) st.Marked.push_back(recordNumber);
    return pass;
}

void TDataCursor::UpdateFilterRecord(int32_t recordNumber, const uint8_t* recordBuffer) {
    if (!FFiltersInEffect || !FFilterState) return;
    const int32_t n = PhysicalRecordsUsed();
    if (n == 0) return;
    TFilterState& st = *FFilterState;
    st.ForgetProbe();
    st.Bitmap.SetBitCount(n);
    if (FRangeInEffect && !IsPhysicalNavigation()) {
        st.RangeBitmap.SetBitCount(n);
        TKeyBuffer key{};
        GetKeyValues(recordBuffer, key.data());
        if (CompareKeys(FKeyDesc, key.data(), FBeginBuffer.data()) >= 0 &&
            CompareKeys(FKeyDesc, key.data(), FEndBuffer.data()) <= 0)
            st.RangeBitmap.SetBit(recordNumber);
        else
            st.RangeBitmap.ClearBit(recordNumber);
    }
    for (TFilter* f : st.List)
        if (f->IsActive()) f->UpdateRecord(recordNumber, recordBuffer);
}

void TDataCursor::UpdateFilterKey(int32_t recordNumber, const uint8_t* newRecordBuffer,
                                  const uint8_t* oldRecordBuffer) {
    if (!FFiltersInEffect || !FFilterState || FFilterState->Keys.empty() || FFilterState->KeyIndexPos != FIndexPos)
        return;
    auto& keys = FFilterState->Keys;
    TKeyBuffer key{};
    bool found = false;
    if (oldRecordBuffer) {
        GetKeyValues(oldRecordBuffer, key.data());
        const size_t at = LowerBound(keys, FKeyDesc, key.data(), FKeySize, found);
        if (found) keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (PhysicalRecordsUsed() > 0 && FFilterRecordCount > 0 && FFilterState->Bitmap.BitSet(recordNumber)) {
        GetKeyValues(newRecordBuffer, key.data());
        const size_t at = LowerBound(keys, FKeyDesc, key.data(), FKeySize, found);
        if (!found) {
            auto entry = std::make_unique<uint8_t[]>(kMaxKeyBufferSize);
            std::memcpy(entry.get(), key.data(), kMaxKeyBufferSize);
            keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
        }
    }
    FFilterOrdinal = 0;
}

void TDataCursor::DeleteFilterRecord(int32_t recordNumber) {
    if (!FFiltersInEffect || !FFilterState || PhysicalRecordsUsed() == 0) return;
    TFilterState& st = *FFilterState;
    st.ForgetProbe();
    if (FRangeInEffect && !IsPhysicalNavigation()) st.RangeBitmap.ClearBit(recordNumber);
    for (TFilter* f : st.List)
        if (f->IsActive()) f->DeleteRecord(recordNumber);
    st.Bitmap.ClearBit(recordNumber);
    if (FFilterRecordCount > 0) --FFilterRecordCount;
}

void TDataCursor::DeleteFilterKey(const uint8_t* recordBuffer) {
    if (!FFiltersInEffect || !FFilterState || FFilterState->Keys.empty() || FFilterState->KeyIndexPos != FIndexPos)
        return;
    TKeyBuffer key{};
    GetKeyValues(recordBuffer, key.data());
    bool found = false;
    auto& keys = FFilterState->Keys;
    const size_t at = LowerBound(keys, FKeyDesc, key.data(), FKeySize, found);
    if (found) keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(at));
    FFilterOrdinal = 0;
}

// ---- Record-by-record evaluation -----------------------------------------------------------------------------

bool TDataCursor::EvaluateFilterRecord(const uint8_t* recordBuffer, int32_t recordNumber, pFilterFunction callback,
                                       void* clientData, TExpToken* token, TDataBitmap& bitmap) {
    bool pass;
    if (callback) {
        pass = callback(clientData, this, FRecordSize, recordNumber, recordBuffer);
    } else if (token) {
        // The columns' loader names this cursor as their source: TEXTSEARCH and TEXTOCCURS reach it.
        TDataCursorExprAdapter self(*this);
        TEvalContext context;
        context.RecordData = const_cast<uint8_t*>(recordBuffer);
        context.ClientData = this;
        context.FieldCallback = &TDataCursor::GetFilterFieldValue;
        context.LocaleID = static_cast<uint32_t>(FLocaleID);
        context.CursorSource = this;
        context.Cursor = &self;
        EvaluateExpression(token, context);
        pass = !token->IsNull && ReadValue<uint16_t>(token->Value()) != 0;
    } else {
        pass = false;
    }
    if (!pass) bitmap.ClearBit(recordNumber);
    return pass;
}

void TDataCursor::ScanFilterRecords(TDataBitmap& bitmap, TExpToken* token, pFilterFunction callback, void* clientData,
                                    TExpOperator upperOperator) {
    if (!FFilterState) FFilterState = std::make_unique<TFilterState>();
    TBuildingScope building(FFilterState->Building);
    // Records are read in slot order: read-ahead follows the slots, not the active index.
    const uint8_t savedIndex = FIndexPos;
    FIndexPos = kPhysicalIndexPos;
    struct TRestore {
        TDataCursor& C;
        uint8_t Saved;
        ~TRestore() { C.FIndexPos = Saved; }
    } restore{*this, savedIndex};
    TDataEngine* e = DataEngine();
    const int32_t maxReadLock = std::max<int32_t>(1, e ? e->MaxReadLockCount() : 100);
    const bool candidatesOnly = upperOperator == eoAND;
    const int32_t total = candidatesOnly ? bitmap.TotalBitsSet() : bitmap.BitCount();
    const int32_t every = std::max(1, total / maxReadLock);
    if (!candidatesOnly) bitmap.SetBits();
    std::vector<uint8_t> image;
    int32_t done = 0;
    for (int32_t r = 0;;) {
        if (candidatesOnly) {
            if (!bitmap.NextBitSet(r)) break;
        } else if (++r > bitmap.BitCount()) {
            break;
        }
        const bool read = FetchRecord(r, true, 1, image) || FetchRecord(r, true, 1, image);
        if (!read || image[0] == rsFree) {
            bitmap.ClearBit(r);
        } else {
            try {
                EvaluateFilterRecord(image.data(), r, callback, clientData, token, bitmap);
            } catch (const EEngineError& err) {
                if (err.ErrorCode != KORVEL_KEYORRECDELETED) throw;
                bitmap.ClearBit(r);  // changed or deleted by someone else meanwhile
            }
        }
        if (++done % every == 0) ReadUnlockTable();
    }
}

void TDataCursor::RemoveDeletedRecords(TDataBitmap& bitmap) {
    std::vector<uint8_t> image;
    for (int32_t r = 0; bitmap.NextBitSet(r);)
        if (!FetchRecord(r, true, 1, image) || image[0] == rsFree) bitmap.ClearBit(r);
}

bool TDataCursor::GetFilterFieldValue(void* clientData, void* recordData, TExpToken* fieldToken) {
    auto& c = *static_cast<TDataCursor*>(clientData);
    const auto* record = static_cast<const uint8_t*>(recordData);
    if (!fieldToken->DataSource) fieldToken->DataSource = &c;
    const TFieldDefinition* d = FindFieldByNumber(c.PhysicalFields(), fieldToken->FieldNumber);
    if (!d || !record) {
        fieldToken->IsNull = true;
        return true;
    }
    const bool blank = record[d->Offset] == 0;
    switch (d->DataType) {
        case fldBLOB: {
            const bool memo = d->SubType == fldstMEMO;
            if (blank) {
                fieldToken->SetDataSize(memo ? 1 : 0);
                fieldToken->Value()[0] = 0;
                break;
            }
            // The whole value, opened on a copy of the record as a system BLOB within the read the
            // build holds (no refresh starts inside a build), and freed again.
            std::vector<uint8_t> copy(record, record + c.FRecordSize);
            int32_t size = 0;
            c.OpenBlobWithinRead(d->FieldNum, copy.data(), kBlobOpenRead, true, true, size);
            struct TFree {
                TDataCursor& C;
                uint16_t Field;
                uint8_t* Image;
                ~TFree() {
                    try {
                        C.FreeBlob(Field, Image, true, true);
                    } catch (...) {
                        // Runs while another error may unwind: that error is the one to report.
                    }
                }
            } release{c, d->FieldNum, copy.data()};
            fieldToken->SetDataSize(size + (memo ? 1 : 0));
            int32_t got = 0;
            if (size > 0) c.GetBlob(d->FieldNum, copy.data(), 0, fieldToken->Value(), size, got, true);
            if (memo) fieldToken->Value()[std::max(0, got)] = 0;
            break;
        }
        case fldSTRING: {
            const auto* text = reinterpret_cast<const char*>(record + d->Offset + 1);
            const size_t length = d->DataSize > 0 ? strnlen(text, d->DataSize - 1u) : 0;
            fieldToken->SetDataSize(static_cast<int32_t>(length + 1));
            std::memcpy(fieldToken->Value(), text, length);
            fieldToken->Value()[length] = 0;
            break;
        }
        default:
            fieldToken->ResizeValueBuffer(d->DataSize);
            std::memcpy(fieldToken->Value(), record + d->Offset + 1, d->DataSize);
            break;
    }
    fieldToken->IsNull = blank;
    return true;
}

}  // namespace korvel
