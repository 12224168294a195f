#include "engine/core/btree/tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/core/btree/work_buffers.h"
#include "engine/core/engine/errors.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

namespace {

// A reader gives up (and reports the index as damaged) after this many restarts of one operation.
constexpr int32_t kMaxRestarts = 10000;

// The in-page counts (entries <= key, at each level from the root) that this thread's last
// KeyExists on an index found, one slot per index position modulo 4 (a write checks every unique
// index before it inserts into any). A unique index checks a key and then inserts it: the insertion tries these
// counts first and confirms each against its two neighbouring entries, so it needs two comparisons
// per level instead of a binary search, and a stale or foreign hint only costs those two.
struct TDescentHint {
    const TIndexFile* File = nullptr;
    uint8_t IndexPos = 0;
    int32_t Levels = 0;  // 0: no hint
    int32_t Counts[TIndexTree::kMaxLevels + 2] = {};
    TKeyBuffer Key;
};
thread_local TDescentHint tHints[4];

TDescentHint& HintFor(uint8_t indexPos) { return tHints[indexPos & 3]; }

// Where this thread's last insertion into an index went: the in-page counts of its path, the leaf's
// one past the new key. Keys that arrive in order (rising numbers and dates, equal keys ordered by
// record ID) land there again; any other key costs the two comparisons that refute the guess.
struct TInsertHint {
    const TIndexFile* File = nullptr;
    uint8_t IndexPos = 0;
    int32_t Levels = 0;  // 0: no hint
    int32_t Counts[TIndexTree::kMaxLevels + 2] = {};
};
thread_local TInsertHint tInsertHints[8];

TInsertHint& InsertHintFor(uint8_t indexPos) { return tInsertHints[indexPos & 7]; }

}  // namespace

// ---- Page source over the cache ------------------------------------------------------------------

bool TIndexFilePages::GetIndexPage(uint8_t indexPos, int32_t pageNumber, TPage*& page) {
    TBuffer* b = nullptr;
    page = nullptr;
    if (!FFile.GetBuffer(FCursor, indexPos, pageNumber, false, 0, b)) return false;
    page = b ? b->AsIndexPage() : nullptr;
    if (!page) {
        FFile.PutBuffer(b);
        FFile.BuffersCorrupt();
    }
    return true;
}

void TIndexFilePages::PutIndexPage(TPage* page) { FFile.PutBuffer(page); }

void TTreePosition::Reset() {
    TPageFormat format = Page.Format();
    Page.SetNumberOfKeys(0);
    Page.SetPageType(ptLeaf);
    Page.SetLeftNumber(0);
    Page.SetRightNumber(0);
    Page.SetFormat(format);
    Page.SetNumber(0);
    PageVersion = 0;
    KeyCounter = 0;
    Sequence = 0;
    AtBOF = true;
    AtEOF = true;
}

// A pinned page that is released when the holder goes out of scope.
class TTreePageRef {
public:
    explicit TTreePageRef(TIndexTree& tree, TPage* page = nullptr) : FTree(tree), FPage(page) {}
    ~TTreePageRef() { Reset(); }
    TTreePageRef(const TTreePageRef&) = delete;
    TTreePageRef& operator=(const TTreePageRef&) = delete;
    void Reset(TPage* page = nullptr) {
        if (FPage) FTree.Release(FPage);
        FPage = page;
    }
    TPage* Get() const { return FPage; }
    TPage* operator->() const { return FPage; }
    TPage* Detach() { return std::exchange(FPage, nullptr); }

private:
    TIndexTree& FTree;
    TPage* FPage;
};

struct TIndexTree::TLeafHit {
    explicit TLeafHit(TIndexTree& tree) : Page(tree) {}
    TTreePageRef Page;
    int32_t Pos = 0;
    int32_t Seq = 0;
    // False after an unranked descent: Seq means nothing.
    bool Ranked = true;
    uint8_t* Key() const { return Page->GetKey(Pos); }
};

TIndexTree::TIndexTree(TIndexFile& file, IIndexPageSource& pages, TKeyDescription key)
    : FFile(file), FPages(pages), FKey(std::move(key)) {}

int32_t TIndexTree::RootPageNumber() const { return FFile.GetRootPageNumber(FKey.IndexPos); }

void TIndexTree::SetRootPageNumber(int32_t pageNumber) { FFile.SetRootPageNumber(FKey.IndexPos, pageNumber); }

void TIndexTree::Corrupt() const {
    FFile.BuffersCorrupt();
    RaiseError(KORVEL_INDEXCORRUPT);
}

TPage* TIndexTree::Fetch(int32_t pageNumber) {
    if (pageNumber <= 0 || !FFile.IsValidPageNumber(pageNumber)) Corrupt();
    ChargePageVisit();
    TPage* page = nullptr;
    if (!FPages.GetIndexPage(FKey.IndexPos, pageNumber, page)) throw TRestart{};
    if (!page) Corrupt();
    return page;
}

TPage* TIndexTree::FetchWrite(int32_t pageNumber) {
    if (pageNumber <= 0 || !FFile.IsValidPageNumber(pageNumber)) Corrupt();
    TPage* page = nullptr;
    if (!FPages.GetIndexPage(FKey.IndexPos, pageNumber, page) || !page) Corrupt();
    return page;
}

void TIndexTree::Release(TPage* page) {
    assert(!page || page->UseCount() > 0);  // each fetch is released once
    if (page) FPages.PutIndexPage(page);
}

void TIndexTree::ChargePageVisit() {
    if (FVisitBudget > 0 && --FVisitBudget == 0) Corrupt();
}

// A page met on a descent: it must hold keys, and its type must fit its level (the root is type 0
// or 3; below it only internal pages and leaves).
void TIndexTree::CheckPage(const TPage* page, int32_t level) const {
    assert(level >= 1);  // levels count from the root
    if (level > kMaxLevels || page->NumberOfKeys() == 0) Corrupt();
    const uint8_t t = page->PageType();
    if (level == 1 ? (t != ptRoot && t != ptRootLeaf) : (t != ptInner && t != ptLeaf)) Corrupt();
    if (page->Format().KeySize != FKey.KeySize) Corrupt();
}

template <class F>
auto TIndexTree::Retrying(F&& body) {
    for (int32_t attempt = 0;; ++attempt) {
        // Every page of the file once per level, plus the levels themselves, bounds an honest walk.
        FVisitBudget = (static_cast<int64_t>(FFile.Header().NextEndingPage) + 2) * (kMaxLevels + 2) + 1;
        try {
            return body();
        } catch (const TRestart&) {
            ++FRestarts;
            if (attempt >= kMaxRestarts) Corrupt();
        }
    }
}

// ---- In-page searches and ranks ------------------------------------------------------------------

int32_t TIndexTree::CountNotAbove(TPage& page, const uint8_t* key, int32_t length) {
    int32_t lo = 0, hi = page.NumberOfKeys();  // answer in [lo, hi]
    if (FKey.ByteOrder && length > 0) {
        // Keys that order as their bytes: the comparison's length is taken once.
        const size_t n = static_cast<size_t>(std::min<int32_t>(length, kMaxKeyBufferSize));
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo + 1) / 2;
            if (CompareKeyBytes(page.GetKey(mid), key, n) <= 0)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (CompareKeys(FKey, page.GetKey(mid), key, length) <= 0)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

int32_t TIndexTree::CountBelow(TPage& page, const uint8_t* key) {
    int32_t lo = 0, hi = page.NumberOfKeys();
    if (FKey.ByteOrder && FKey.KeySize > 0) {
        const size_t n = static_cast<size_t>(std::min<int32_t>(FKey.KeySize, kMaxKeyBufferSize));
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo + 1) / 2;
            if (CompareKeyBytes(page.GetKey(mid), key, n) < 0)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (CompareKeys(FKey, page.GetKey(mid), key) < 0)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

int32_t TIndexTree::EntryCount(TPage& page, int32_t pos, int32_t level) {
    if (page.IsLeaf()) return 1;
    if (!FKey.NoKeyStatistics) return page.GetLowerKeyCount(pos);
    return SubtreeCount(page.GetRecordNumber(pos), level + 1);
}

int32_t TIndexTree::KeysBefore(TPage& page, int32_t pos, int32_t level) {
    if (page.IsLeaf()) return pos - 1;
    if (!FKey.NoKeyStatistics) return page.GetPageKeyCount(pos);
    int32_t sum = 0;
    for (int32_t i = 1; i < pos; ++i) sum += EntryCount(page, i, level);
    return sum;
}

// Keys under a page, by its counts or (without statistics) by walking down to the leaves.
int32_t TIndexTree::SubtreeCount(int32_t pageNumber, int32_t level) {
    TTreePageRef page(*this, Fetch(pageNumber));
    CheckPage(page.Get(), level);
    if (page->IsLeaf()) return page->NumberOfKeys();
    if (!FKey.NoKeyStatistics) return page->TotalLowerKeyCount();
    int64_t sum = 0;
    for (int32_t i = 1; i <= page->NumberOfKeys(); ++i) sum += SubtreeCount(page->GetRecordNumber(i), level + 1);
    if (sum > INT32_MAX) Corrupt();
    return static_cast<int32_t>(sum);
}

int32_t TIndexTree::TotalKeyCount() {
    return Retrying([&]() -> int32_t {
        const int32_t root = RootPageNumber();
        return root == 0 ? 0 : SubtreeCount(root, 1);
    });
}

// ---- Descents for readers ------------------------------------------------------------------------

void TIndexTree::Descend(const uint8_t* key, TLeafChoice choice, TLeafHit& hit, bool ranked) {
    int32_t pageNumber = RootPageNumber();
    if (pageNumber == 0) return;
    hit.Seq = 1;
    hit.Ranked = ranked;
    for (int32_t level = 1;; ++level) {
        hit.Page.Reset(Fetch(pageNumber));
        TPage& page = *hit.Page.Get();
        CheckPage(&page, level);
        const int32_t n = page.NumberOfKeys();
        int32_t pos;
        if (choice == TLeafChoice::First) {
            pos = 1;
        } else if (choice == TLeafChoice::Last) {
            pos = n;
        } else if (!page.IsLeaf() || choice == TLeafChoice::Floor) {
            pos = std::max(1, CountNotAbove(page, key, FKey.KeySize));
        } else if (choice == TLeafChoice::Soft) {
            pos = std::min(n, CountNotAbove(page, key, FKey.KeySize) + 1);
        } else {
            pos = std::min(n, CountBelow(page, key) + 1);
        }
        if (ranked) hit.Seq += KeysBefore(page, pos, level);
        hit.Pos = pos;
        if (page.IsLeaf()) return;
        pageNumber = page.GetRecordNumber(pos);
    }
}

// The leaf entry of rank n (clamped to the index).
void TIndexTree::DescendToNumber(int32_t n, TLeafHit& hit) {
    int32_t pageNumber = RootPageNumber();
    if (pageNumber == 0) return;
    hit.Seq = 1;
    hit.Ranked = true;
    for (int32_t level = 1;; ++level) {
        hit.Page.Reset(Fetch(pageNumber));
        TPage& page = *hit.Page.Get();
        CheckPage(&page, level);
        const int32_t keys = page.NumberOfKeys();
        int32_t pos = 1;
        if (page.IsLeaf()) {
            pos = std::clamp(n - hit.Seq + 1, 1, static_cast<int32_t>(keys));
            hit.Seq += pos - 1;
            hit.Pos = pos;
            return;
        }
        for (;; ++pos) {
            const int32_t c = EntryCount(page, pos, level);
            if (pos == keys || n < hit.Seq + c) break;
            hit.Seq += c;
        }
        hit.Pos = pos;
        pageNumber = page.GetRecordNumber(pos);
    }
}

// One entry on along the leaf level; False (nothing moved) at the end of the index. A sibling that
// holds no keys means the tree changed under the reader.
bool TIndexTree::StepNext(TLeafHit& hit) {
    if (hit.Pos < hit.Page->NumberOfKeys()) {
        ++hit.Pos;
        ++hit.Seq;
        return true;
    }
    const int32_t right = hit.Page->RightNumber();
    if (right == 0) return false;
    TPage* next = Fetch(right);
    hit.Page.Reset(next);
    if (next->NumberOfKeys() == 0 || !next->IsLeaf()) throw TRestart{};
    hit.Pos = 1;
    ++hit.Seq;
    return true;
}

bool TIndexTree::StepPrior(TLeafHit& hit) {
    if (hit.Pos > 1) {
        --hit.Pos;
        --hit.Seq;
        return true;
    }
    const int32_t left = hit.Page->LeftNumber();
    if (left == 0) return false;
    TPage* prior = Fetch(left);
    hit.Page.Reset(prior);
    if (prior->NumberOfKeys() == 0 || !prior->IsLeaf()) throw TRestart{};
    hit.Pos = prior->NumberOfKeys();
    --hit.Seq;
    return true;
}

bool TIndexTree::Visible(TPage& page, int32_t pos, const TTreeView& view) {
    if (view.InRange()) {
        const uint8_t* key = page.GetKey(pos);
        if (CompareKeys(FKey, key, view.BeginKey) < 0 || CompareKeys(FKey, key, view.EndKey) > 0) return false;
    }
    return !view.Filter || view.Filter->BitSet(page.GetRecordNumber(pos));
}

// To the next (forward) or prior visible entry, stopping past the range end in that direction; on
// failure the position is unchanged.
bool TIndexTree::StepVisible(TLeafHit& hit, const TTreeView& view, bool forward) {
    const int32_t startNumber = hit.Page->Number(), startPos = hit.Pos, startSeq = hit.Seq;
    bool found = false;
    while (forward ? StepNext(hit) : StepPrior(hit)) {
        if (view.InRange() && (forward ? CompareKeys(FKey, hit.Key(), view.EndKey) > 0
                                       : CompareKeys(FKey, hit.Key(), view.BeginKey) < 0))
            break;
        if (Visible(*hit.Page.Get(), hit.Pos, view)) {
            found = true;
            break;
        }
    }
    if (!found && hit.Page->Number() != startNumber) {
        hit.Page.Reset(Fetch(startNumber));
        if (hit.Page->NumberOfKeys() < startPos) throw TRestart{};
    }
    if (!found) {
        hit.Pos = startPos;
        hit.Seq = startSeq;
    }
    return found;
}

// From an entry that may not be visible to the nearest visible one in the given direction, else
// the nearest the other way (ranOff tells that the first direction found none). False: no visible
// entry at all.
bool TIndexTree::SettleVisible(TLeafHit& hit, const TTreeView& view, bool forward, bool& ranOff) {
    ranOff = false;
    if (Visible(*hit.Page.Get(), hit.Pos, view)) return true;
    if (StepVisible(hit, view, forward)) return true;
    ranOff = true;
    return StepVisible(hit, view, !forward);
}

void TIndexTree::CopyLeaf(TPage& leaf, TTreePosition& pos) {
    const uint64_t version = leaf.Version();
    if (pos.PageVersion == version && pos.Page.Number() == leaf.Number()) return;
    pos.Page.Copy(leaf);
    pos.Page.SetIsDirty(false);
    pos.PageVersion = version;
}

void TIndexTree::Take(TLeafHit& hit, TTreePosition& pos, bool bof, bool eof) {
    CopyLeaf(*hit.Page.Get(), pos);
    pos.KeyCounter = hit.Pos;
    pos.Sequence = hit.Ranked ? hit.Seq : TTreePosition::kRankNotCounted;
    pos.AtBOF = bof;
    pos.AtEOF = eof;
}

// The first visible key of the view, pinned in hit. For a range the descent looks for the first
// key not below the begin key; when the leaf holds only smaller keys the right neighbour's first key
// follows. Unranked, only the first key of the whole index comes with its rank (1, for free).
bool TIndexTree::FirstInView(const TTreeView& view, TLeafHit& hit, bool ranked) {
    if (view.InRange()) {
        if (CompareKeys(FKey, view.BeginKey, view.EndKey) > 0) return false;
        Descend(view.BeginKey, TLeafChoice::LowerBound, hit, ranked);
        if (!hit.Page.Get()) return false;
        if (CompareKeys(FKey, hit.Key(), view.BeginKey) < 0 && !StepNext(hit)) return false;
        if (CompareKeys(FKey, hit.Key(), view.EndKey) > 0) return false;
    } else {
        Descend(nullptr, TLeafChoice::First, hit);
        if (!hit.Page.Get()) return false;
    }
    return Visible(*hit.Page.Get(), hit.Pos, view) || StepVisible(hit, view, true);
}

// Mirror of FirstInView.
bool TIndexTree::LastInView(const TTreeView& view, TLeafHit& hit, bool ranked) {
    if (view.InRange()) {
        if (CompareKeys(FKey, view.BeginKey, view.EndKey) > 0) return false;
        Descend(view.EndKey, TLeafChoice::Floor, hit, ranked);
        if (!hit.Page.Get()) return false;
        if (CompareKeys(FKey, hit.Key(), view.EndKey) > 0 && !StepPrior(hit)) return false;
        if (CompareKeys(FKey, hit.Key(), view.BeginKey) < 0) return false;
    } else {
        Descend(nullptr, TLeafChoice::Last, hit, ranked);
        if (!hit.Page.Get()) return false;
    }
    return Visible(*hit.Page.Get(), hit.Pos, view) || StepVisible(hit, view, false);
}

bool TIndexTree::MoveToEnd(const TTreeView& view, TTreePosition& pos, bool first) {
    return Retrying([&] {
        TLeafHit hit(*this);
        if (!(first ? FirstInView(view, hit) : LastInView(view, hit))) {
            pos.Reset();
            return false;
        }
        Take(hit, pos, false, false);
        return true;
    });
}

bool TIndexTree::MoveToFirst(const TTreeView& view, TTreePosition& pos) { return MoveToEnd(view, pos, true); }

bool TIndexTree::MoveToLast(const TTreeView& view, TTreePosition& pos) { return MoveToEnd(view, pos, false); }

bool TIndexTree::StillAtEnd(const TTreeView& view, const TTreePosition& pos, bool first) {
    if (view.InRange() || view.Filter || !pos.HasRecord() || pos.PageVersion == 0) return false;
    const TPage& leaf = pos.Page;
    const int32_t number = leaf.Number();
    if (number <= 0 || !leaf.IsLeaf() || leaf.IndexPos() != FKey.IndexPos || leaf.Format().KeySize != FKey.KeySize ||
        !FFile.IsValidPageNumber(number))
        return false;
    // The edge leaf has no sibling on that side; any change of it (a key in or out, a new sibling)
    // gives the cached page a new version.
    if (first ? pos.KeyCounter != 1 || leaf.LeftNumber() != 0
              : pos.KeyCounter != leaf.NumberOfKeys() || leaf.RightNumber() != 0)
        return false;
    const TBuffer* cached = FFile.CachedBuffer(number);
    return cached && cached->HasVersion(pos.PageVersion);
}

int32_t TIndexTree::RankOf(TTreePosition& pos) {
    if (pos.Sequence != TTreePosition::kRankNotCounted) return pos.Sequence;
    if (!pos.HasRecord()) return 0;
    TKeyBuffer key{};
    std::memcpy(key.data(), pos.Key(), FKey.KeySize);
    const int32_t record = pos.RecordNumber();
    pos.Sequence = Retrying([&]() -> int32_t {
        TLeafHit hit(*this);
        Descend(key.data(), TLeafChoice::LowerBound, hit);
        if (!hit.Page.Get()) return 0;
        if (CompareKeys(FKey, hit.Key(), key.data()) < 0 && !StepNext(hit)) return hit.Seq + 1;
        // Entries with equal keys are told apart by their record numbers.
        while (CompareKeys(FKey, hit.Key(), key.data()) == 0 && hit.Page->GetRecordNumber(hit.Pos) != record &&
               StepNext(hit)) {
        }
        return hit.Seq;
    });
    return pos.Sequence;
}

bool TIndexTree::SearchKey(const uint8_t* key, bool softSeek, const TTreeView& view, TTreePosition& pos) {
    return Retrying([&] {
        TLeafHit hit(*this);
        if (RootPageNumber() == 0) {
            pos.Reset();
            return false;
        }
        if (view.InRange()) {
            if (CompareKeys(FKey, view.BeginKey, view.EndKey) > 0) {
                pos.Reset();
                return false;
            }
            // A key outside the range goes to the range's first or last key, soft or not.
            if (CompareKeys(FKey, key, view.BeginKey) < 0 || CompareKeys(FKey, key, view.EndKey) > 0) {
                const bool below = CompareKeys(FKey, key, view.BeginKey) < 0;
                if (below ? FirstInView(view, hit) : LastInView(view, hit))
                    Take(hit, pos, false, false);
                else
                    pos.Reset();
                return false;
            }
        }
        Descend(key, TLeafChoice::Soft, hit);
        if (!hit.Page.Get()) {
            pos.Reset();
            return false;
        }
        // The soft leaf choice is the first entry above the key: an equal key, if any, is just before.
        if (hit.Pos > 1 && CompareKeys(FKey, hit.Page->GetKey(hit.Pos - 1), key) == 0 &&
            CompareKeys(FKey, hit.Key(), key) != 0) {
            --hit.Pos;
            --hit.Seq;
        }
        const int cmp = CompareKeys(FKey, hit.Key(), key);
        if (cmp == 0 && Visible(*hit.Page.Get(), hit.Pos, view)) {
            Take(hit, pos, false, false);
            return true;
        }
        if (!softSeek) return false;
        bool ranOff = false;
        if (cmp < 0) {
            // Every key on this leaf is smaller: the next visible one, else the last visible.
            if (StepVisible(hit, view, true)) {
                Take(hit, pos, false, false);
            } else if (Visible(*hit.Page.Get(), hit.Pos, view) || StepVisible(hit, view, false)) {
                Take(hit, pos, false, true);
            } else {
                pos.Reset();
            }
            return false;
        }
        if (!SettleVisible(hit, view, true, ranOff)) {
            pos.Reset();
            return false;
        }
        Take(hit, pos, false, ranOff);
        return false;
    });
}

bool TIndexTree::FindExactKey(const uint8_t* key, TTreePosition& pos) {
    return Retrying([&] {
        const int32_t length = FKey.Unique ? FKey.KeySize : std::max(0, FKey.KeySize - 4);
        int32_t pageNumber = RootPageNumber();
        if (pageNumber == 0) {
            pos.Reset();
            return false;
        }
        TTreePageRef page(*this);
        for (int32_t level = 1;; ++level) {
            page.Reset(Fetch(pageNumber));
            CheckPage(page.Get(), level);
            // The floor over the compared part: of several equal keys, the last.
            const int32_t p = std::max(1, CountNotAbove(*page.Get(), key, length));
            if (!page->IsLeaf()) {
                pageNumber = page->GetRecordNumber(p);
                continue;
            }
            if (CompareKeys(FKey, page->GetKey(p), key, length) != 0) return false;
            CopyLeaf(*page.Get(), pos);
            pos.KeyCounter = p;
            pos.AtBOF = false;
            pos.AtEOF = false;
            return true;
        }
    });
}

void TIndexTree::GotoLogicalNumber(int32_t n, const TTreeView& view, TTreePosition& pos) {
    Retrying([&] {
        TLeafHit hit(*this);
        int32_t first = 1, last = 0;
        if (RootPageNumber() != 0) {
            if (view.InRange()) {
                TLeafHit a(*this), b(*this);
                if (FirstInView(TTreeView{view.BeginKey, view.EndKey, nullptr}, a, true) &&
                    LastInView(TTreeView{view.BeginKey, view.EndKey, nullptr}, b, true)) {
                    first = a.Seq;
                    last = b.Seq;
                }
            } else {
                last = SubtreeCount(RootPageNumber(), 1);
            }
        }
        if (last < first) {
            pos.Reset();
            return 0;
        }
        if (n < 1 || n > last - first + 1) {
            const bool below = n < 1;
            if (below ? FirstInView(view, hit) : LastInView(view, hit))
                Take(hit, pos, below, !below);
            else
                pos.Reset();
            return 0;
        }
        DescendToNumber(first + n - 1, hit);
        bool ranOff = false;
        if (!SettleVisible(hit, view, true, ranOff))
            pos.Reset();
        else
            Take(hit, pos, false, ranOff);
        return 0;
    });
}

void TIndexTree::MoveBy(int32_t count, const TTreeView& view, TTreePosition& pos) {
    if (count == 0) return;
    if (!pos.HasRecord()) {
        pos.Reset();
        return;
    }
    // The key under the cursor, to find the position again when its page changed.
    if (MoveInLeafCopy(count, view, pos)) return;
    TKeyBuffer current{};
    std::memcpy(current.data(), pos.Page.GetKey(pos.KeyCounter), FKey.KeySize);
    MoveFrom(current.data(), true, count, view, pos);
}

bool TIndexTree::MoveInLeafCopy(int32_t count, const TTreeView& view, TTreePosition& pos) {
    // The cached leaf unchanged since the copy: the copy is what a fetch of it would show, the key
    // under the cursor included, so the steps MoveFrom would take on the page can be taken on the copy.
    const int32_t number = pos.Page.Number();
    if (pos.PageVersion == 0 || number <= 0 || pos.Page.IndexPos() != FKey.IndexPos ||
        pos.Page.Format().KeySize != FKey.KeySize || !FFile.IsValidPageNumber(number))
        return false;
    const TBuffer* cached = FFile.CachedBuffer(number);
    if (!cached || !cached->HasVersion(pos.PageVersion)) return false;
    const int32_t n = pos.Page.NumberOfKeys();
    const int32_t step = count > 0 ? 1 : -1;
    int64_t remaining = count > 0 ? count : -static_cast<int64_t>(count);
    int32_t p = pos.KeyCounter;
    int32_t seq = pos.Sequence;
    while (remaining > 0) {
        p += step;
        if (p < 1 || p > n) {
            // Off the edge leaf of the index in a view without range or filter: the move ends on
            // the last entry reached with that end's flag, as the walk through the cache ends it.
            if (view.InRange() || view.Filter || (step > 0 ? pos.Page.RightNumber() : pos.Page.LeftNumber()) != 0)
                return false;
            pos.KeyCounter = p - step;
            pos.Sequence = seq;
            pos.AtBOF = step < 0;
            pos.AtEOF = step > 0;
            return true;
        }
        if (seq != TTreePosition::kRankNotCounted) seq += step;
        if (view.InRange() && (step > 0 ? CompareKeys(FKey, pos.Page.GetKey(p), view.EndKey) > 0
                                        : CompareKeys(FKey, pos.Page.GetKey(p), view.BeginKey) < 0))
            return false;
        if (Visible(pos.Page, p, view)) --remaining;
    }
    pos.KeyCounter = p;
    pos.Sequence = seq;
    pos.AtBOF = false;
    pos.AtEOF = false;
    return true;
}

void TIndexTree::MoveFromKey(const uint8_t* key, int32_t count, const TTreeView& view, TTreePosition& pos) {
    if (count == 0) return;
    TKeyBuffer current{};
    std::memcpy(current.data(), key, FKey.KeySize);
    MoveFrom(current.data(), false, count, view, pos);
}

void TIndexTree::MoveFrom(const uint8_t* current, bool tryPage, int32_t count, const TTreeView& view,
                          TTreePosition& pos) {
    const bool forward = count > 0;
    Retrying([&] {
        TLeafHit hit(*this);
        TPage* page = nullptr;
        const int32_t number = pos.Page.Number();
        // Only a leaf still in the cache is tried: the number may be stale (the page freed since and
        // given to another index, by another process), and a page read from the file is unpacked in the
        // format of the index asking for it, which would fail or leave it cached in the wrong format.
        bool fresh = tryPage && pos.HasRecord() && number > 0 && FFile.IsValidPageNumber(number) &&
                     FFile.CachedBuffer(number) != nullptr;
        if (fresh) {
            ChargePageVisit();
            fresh = FPages.GetIndexPage(FKey.IndexPos, number, page) && page;
        }
        if (fresh) hit.Page.Reset(page);
        // The cached page may also have been taken by another index of the same key size since.
        if (fresh && (!page->IsLeaf() || page->NumberOfKeys() == 0 || page->Format().KeySize != FKey.KeySize ||
                      page->IndexPos() != FKey.IndexPos))
            fresh = false;
        if (fresh) {
            hit.Pos = std::min<int32_t>(pos.KeyCounter, page->NumberOfKeys());
            hit.Seq = pos.Sequence;
            hit.Ranked = pos.Sequence != TTreePosition::kRankNotCounted;
            fresh = CompareKeys(FKey, hit.Key(), current) == 0;
        }
        // Set when the key is gone and the walk stands on its nearest neighbour in the direction
        // of the move: that key is the first step.
        bool landed = false;
        if (!fresh) {
            // Find the key again (the nearest one at or after it) with its rank.
            hit.Page.Reset();
            Descend(current, TLeafChoice::LowerBound, hit);
            if (!hit.Page.Get()) {
                pos.Reset();
                return 0;
            }
            // A leaf whose keys are all smaller: the nearest one after it starts the next leaf.
            int c = CompareKeys(FKey, hit.Key(), current);
            if (c < 0 && StepNext(hit)) c = CompareKeys(FKey, hit.Key(), current);
            // Now on the first key after it, or on the last key when every key is smaller.
            landed = forward ? c > 0 : c < 0;
        }
        const int64_t steps = count > 0 ? count : -static_cast<int64_t>(count);
        bool ranOff = false;
        for (int64_t i = 0; i < steps; ++i) {
            if (i == 0 && landed && Visible(*hit.Page.Get(), hit.Pos, view)) continue;
            if (StepVisible(hit, view, forward)) continue;
            ranOff = true;
            break;
        }
        if (ranOff && !Visible(*hit.Page.Get(), hit.Pos, view) &&
            !StepVisible(hit, view, !forward)) {
            pos.Reset();
            return 0;
        }
        if (!ranOff && !Visible(*hit.Page.Get(), hit.Pos, view)) {
            // Only possible when no step was made through a visible key: settle on one.
            bool off = false;
            if (!SettleVisible(hit, view, forward, off)) {
                pos.Reset();
                return 0;
            }
        }
        Take(hit, pos, ranOff && !forward, ranOff && forward);
        return 0;
    });
}

void TIndexTree::ComputeRangeBounds(const uint8_t* beginKey, const uint8_t* endKey, int32_t& beginSequence,
                                    int32_t& endSequence) {
    beginSequence = 0;
    endSequence = 0;
    if (CompareKeys(FKey, beginKey, endKey) > 0) return;
    Retrying([&] {
        beginSequence = 0;
        endSequence = 0;
        {
            TLeafHit hit(*this);
            Descend(beginKey, TLeafChoice::LowerBound, hit);
            if (!hit.Page.Get()) return 0;
            if (CompareKeys(FKey, hit.Key(), beginKey) >= 0 || StepNext(hit)) beginSequence = hit.Seq;
        }
        TLeafHit hit(*this);
        Descend(endKey, TLeafChoice::Floor, hit);
        if (!hit.Page.Get()) return 0;
        if (CompareKeys(FKey, hit.Key(), endKey) <= 0 || StepPrior(hit)) endSequence = hit.Seq;
        return 0;
    });
}

int32_t TIndexTree::RangeCount(int32_t beginSequence, int32_t endSequence) {
    if (beginSequence <= 0 || endSequence <= 0 || endSequence < beginSequence) return 0;
    return endSequence - beginSequence + 1;
}

template <class OnRestart, class OnRun>
void TIndexTree::EachRunInRange(const uint8_t* beginKey, const uint8_t* endKey, OnRestart&& restart, OnRun&& take) {
    if (CompareKeys(FKey, beginKey, endKey) > 0) return;
    Retrying([&] {
        restart();
        TLeafHit hit(*this);
        // The walk takes record numbers only: no rank is counted on the way down.
        Descend(beginKey, TLeafChoice::LowerBound, hit, false);
        if (!hit.Page.Get()) return 0;
        if (CompareKeys(FKey, hit.Key(), beginKey) < 0 && !StepNext(hit)) return 0;
        for (;;) {
            TPage& page = *hit.Page.Get();
            const int32_t n = page.NumberOfKeys();
            // The leaf's entries up to the end key: all of them when its last key is inside the
            // range, else found by a search from the walk's entry on, in steps that double until one
            // passes the end key and then halve (a probe's range of a key or a few costs a
            // comparison or two, not a search of the whole leaf).
            int32_t last = n;
            if (CompareKeys(FKey, page.GetKey(n), endKey) > 0) {
                int32_t lo = hit.Pos - 1, step = 1;  // entries up to lo are inside; n is beyond
                int32_t hi = n;
                while (lo + step < hi && CompareKeys(FKey, page.GetKey(lo + step), endKey) <= 0) {
                    lo += step;
                    step *= 2;
                }
                hi = std::min(hi, lo + step);
                while (hi - lo > 1) {
                    const int32_t mid = lo + (hi - lo) / 2;
                    if (CompareKeys(FKey, page.GetKey(mid), endKey) <= 0)
                        lo = mid;
                    else
                        hi = mid;
                }
                last = lo;
            }
            if (last >= hit.Pos) take(page, hit.Pos, last);
            if (last < n) break;
            hit.Pos = n;
            if (!StepNext(hit)) break;
        }
        return 0;
    });
}

void TIndexTree::SetBitsInRange(const uint8_t* beginKey, const uint8_t* endKey, TDataBitmap& bitmap) {
    // Bits set by a walk that restarts are set again: nothing to undo.
    EachRunInRange(beginKey, endKey, [] {}, [&](const TPage& page, int32_t first, int32_t last) {
        for (int32_t p = first; p <= last; ++p) bitmap.SetBit(page.GetRecordNumber(p));
    });
}

void TIndexTree::CollectRecordsInRange(const uint8_t* beginKey, const uint8_t* endKey, std::vector<int32_t>& records) {
    const size_t start = records.size();
    EachRunInRange(beginKey, endKey, [&] { records.resize(start); }, [&](const TPage& page, int32_t first, int32_t last) {
        const size_t at = records.size();
        records.resize(at + static_cast<size_t>(last - first + 1));
        page.CopyRecordNumbers(first, last, records.data() + at);
    });
}

int32_t TIndexTree::CountConsecutiveRecordNumbers(const TPage& page, int32_t count, int32_t pos, uint8_t direction) {
    const int32_t n = page.NumberOfKeys();
    if (pos < 1 || pos > n || count <= 0) return 0;
    const int32_t step = direction == 1 ? 1 : -1;
    int32_t result = 1;
    int32_t previous = page.GetRecordNumber(pos);
    for (int32_t p = pos + step; result < count && p >= 1 && p <= n; p += step) {
        const int32_t r = page.GetRecordNumber(p);
        if (static_cast<int64_t>(r) != static_cast<int64_t>(previous) + step) break;
        previous = r;
        ++result;
    }
    return result;
}

// ---- Verification walks --------------------------------------------------------------------------

bool TIndexTree::VerifyKeyPath(const uint8_t* key, int32_t recordNumber) {
    return Retrying([&] {
        int32_t pageNumber = RootPageNumber();
        if (pageNumber == 0) return false;
        TTreePageRef page(*this, Fetch(pageNumber));
        for (int32_t level = 1;; ++level) {
            // A path deeper than any tree, or a page of the wrong kind, is damage: the answer is False.
            const uint8_t t = page->PageType();
            if (level > kMaxLevels || page->NumberOfKeys() == 0 || page->Format().KeySize != FKey.KeySize ||
                (level == 1 ? (t != ptRoot && t != ptRootLeaf) : (t != ptInner && t != ptLeaf)))
                return false;
            const int32_t p = std::max(1, CountNotAbove(*page.Get(), key, FKey.KeySize));
            if (page->IsLeaf())
                return CompareKeys(FKey, page->GetKey(p), key) == 0 && page->GetRecordNumber(p) == recordNumber;
            TKeyBuffer separator{};
            std::memcpy(separator.data(), page->GetKey(p), FKey.KeySize);
            page.Reset(Fetch(page->GetRecordNumber(p)));
            if (page->NumberOfKeys() == 0 || CompareKeys(FKey, separator.data(), page->GetKey(1)) != 0) return false;
        }
    });
}

bool TIndexTree::VerifySubtree(int32_t pageNumber, const uint8_t* expectedFirstKey, int32_t expectedCount,
                               int32_t physicalRecordsUsed) {
    return Retrying([&] {
        std::vector<bool> visited(static_cast<size_t>(std::max(FFile.Header().NextEndingPage, 1)) + 1, false);
        int32_t leafLevel = 0;
        return VerifySubtreeAt(pageNumber, expectedFirstKey, expectedCount, physicalRecordsUsed, 1, leafLevel,
                               visited);
    });
}

bool TIndexTree::VerifySubtreeAt(int32_t pageNumber, const uint8_t* expectedFirstKey, int32_t expectedCount,
                                 int32_t physicalRecordsUsed, int32_t level, int32_t& leafLevel,
                                 std::vector<bool>& visited) {
    if (level > kMaxLevels || pageNumber <= 0 || !FFile.IsValidPageNumber(pageNumber)) return false;
    if (static_cast<size_t>(pageNumber) >= visited.size() || visited[static_cast<size_t>(pageNumber)]) return false;
    visited[static_cast<size_t>(pageNumber)] = true;
    TTreePageRef page(*this);
    try {
        page.Reset(Fetch(pageNumber));
    } catch (const EEngineError&) {
        return false;
    }
    const int32_t n = page->NumberOfKeys();
    if (n == 0 || page->Format().KeySize != FKey.KeySize) return false;
    const uint8_t t = page->PageType();
    if (level == 1 ? (t != ptRoot && t != ptRootLeaf) : (t != ptInner && t != ptLeaf)) return false;
    if (expectedFirstKey && CompareKeys(FKey, expectedFirstKey, page->GetKey(1)) != 0) return false;
    int64_t total = 0;
    if (page->IsLeaf()) {
        if (leafLevel == 0) leafLevel = level;
        if (leafLevel != level) return false;
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t r = page->GetRecordNumber(i);
            if (r < 1 || r > physicalRecordsUsed) return false;
        }
        total = n;
    } else {
        for (int32_t i = 1; i <= n; ++i) {
            TKeyBuffer separator{};
            std::memcpy(separator.data(), page->GetKey(i), FKey.KeySize);
            const int32_t count = page->GetLowerKeyCount(i);
            if (!VerifySubtreeAt(page->GetRecordNumber(i), separator.data(), count, physicalRecordsUsed, level + 1,
                                 leafLevel, visited))
                return false;
            total += count;
        }
    }
    return FKey.NoKeyStatistics || total == expectedCount;
}

// ---- Page allocation -----------------------------------------------------------------------------

TPage* TIndexTree::AllocateIndexPage() {
    const int32_t number = FFile.GetNextFreePageNumber();
    const bool reused = number != FFile.Header().NextEndingPage;
    if (reused && !FFile.IsValidPageNumber(number)) Corrupt();
    TPage* page = nullptr;
    if (!FPages.GetIndexPage(FKey.IndexPos, number, page) || !page) Corrupt();
    TTreePageRef ref(*this, page);
    // A free page holds no keys and links only to another free page.
    if (reused && (page->NumberOfKeys() != 0 || page->RightNumber() == number ||
                   !FFile.IsValidPageNumber(page->RightNumber())))
        Corrupt();
    FFile.SetNextFreePageNumber(reused ? page->RightNumber() : 0);
    page->Initialize(FKey.IndexPos);
    page->SetNumberOfKeys(0);
    page->SetIsDirty(true);
    return ref.Detach();
}

TPage* TIndexTree::AllocateRawPage() {
    TPage* page = AllocateIndexPage();
    page->Initialize(kTextIndexSlot);
    page->SetPageType(ptRaw);
    page->SetIsDirty(true);
    return page;
}

void TIndexTree::ReturnPageToFreeList(TPage* page) {
    const int32_t next = FFile.GetNextFreePageNumber();
    page->SetLeftNumber(0);
    page->SetRightNumber(next == FFile.Header().NextEndingPage ? 0 : next);
    page->SetNumberOfKeys(0);
    page->RecalculateCompressedSize();
    page->SetIsDirty(true);
    FFile.SetNextFreePageNumber(page->Number());
}

// ---- Insertion -----------------------------------------------------------------------------------

void TIndexTree::RaiseKeyViolation(const std::string& indexName) const {
    TErrorContext context;
    context.TableName = FFile.TableName();
    context.DatabaseName = FFile.ProperDataDirectoryName();
    context.IndexName = indexName.empty() ? "Primary" : indexName;
    RaiseError(KORVEL_KEYVIOL, context);
}

void TIndexTree::RecordPath(int32_t level, int32_t parent, int32_t position) {
    if (level < 1 || level > kMaxLevels) Corrupt();
    FParentPages[level] = parent;
    FKeyCounters[level] = position;
}

bool TIndexTree::KeyExists(const uint8_t* key) {
    TDescentHint& hint = HintFor(FKey.IndexPos);
    hint.Levels = 0;
    int32_t pageNumber = RootPageNumber();
    if (pageNumber == 0) return false;
    const bool keepHint = FKey.KeySize <= hint.Key.size();
    FVisitBudget = 0;
    TTreePageRef page(*this);
    for (int32_t level = 1;; ++level) {
        page.Reset(FetchWrite(pageNumber));
        CheckPage(page.Get(), level);
        const int32_t count = CountNotAbove(*page.Get(), key, FKey.KeySize);
        hint.Counts[level] = count;
        const int32_t p = std::max(1, count);
        if (page->IsLeaf()) {
            if (keepHint) {
                hint.File = &FFile;
                hint.IndexPos = FKey.IndexPos;
                hint.Levels = level;
                std::memcpy(hint.Key.data(), key, FKey.KeySize);
            }
            return CompareKeys(FKey, page->GetKey(p), key) == 0;
        }
        pageNumber = page->GetRecordNumber(p);
    }
}

int32_t TIndexTree::CountNotAboveFrom(TPage& page, const uint8_t* key, int32_t hint) {
    const int32_t n = page.NumberOfKeys();
    if (hint >= 0 && hint <= n && (hint == 0 || CompareKeys(FKey, page.GetKey(hint), key, FKey.KeySize) <= 0) &&
        (hint == n || CompareKeys(FKey, page.GetKey(hint + 1), key, FKey.KeySize) > 0))
        return hint;
    return CountNotAbove(page, key, FKey.KeySize);
}

int32_t TIndexTree::TakeHint(const uint8_t* key) {
    // The hint of a KeyExists on this very key, if that was the last check of this index; used once.
    TDescentHint& hint = HintFor(FKey.IndexPos);
    const int32_t levels =
        hint.Levels > 0 && hint.File == &FFile && hint.IndexPos == FKey.IndexPos &&
                FKey.KeySize <= hint.Key.size() && std::memcmp(hint.Key.data(), key, FKey.KeySize) == 0
            ? hint.Levels
            : 0;
    hint.Levels = 0;
    return levels;
}

void TIndexTree::InsertKey(const uint8_t* key, int32_t recordNumber) {
    FVisitBudget = 0;
    int32_t pageNumber = RootPageNumber();
    if (pageNumber == 0) {
        TTreePageRef page(*this, AllocateIndexPage());
        page->SetPageType(ptRootLeaf);
        int32_t pos = 0;
        page->InsertKey(key, pos);
        page->SetRecordNumber(pos, recordNumber);
        page->UpdateKeyCompression(pos, true, false);
        SetRootPageNumber(page->Number());
        return;
    }
    const TDescentHint& hint = HintFor(FKey.IndexPos);
    const int32_t hintLevels = TakeHint(key);
    TInsertHint& last = InsertHintFor(FKey.IndexPos);
    const int32_t lastLevels = last.File == &FFile && last.IndexPos == FKey.IndexPos ? last.Levels : 0;
    FLevel = 1;
    int32_t parent = 0;
    TTreePageRef page(*this);
    for (;;) {
        page.Reset(FetchWrite(pageNumber));
        CheckPage(page.Get(), FLevel);
        int32_t pos = FLevel <= hintLevels   ? CountNotAboveFrom(*page.Get(), key, hint.Counts[FLevel])
                      : FLevel <= lastLevels ? CountNotAboveFrom(*page.Get(), key, last.Counts[FLevel])
                                             : CountNotAbove(*page.Get(), key, FKey.KeySize);
        if (!page->IsLeaf()) pos = std::max(pos, 1);
        RecordPath(FLevel, parent, pos);
        if (page->IsLeaf()) break;
        page->IncLowerKeyCount(pos);
        parent = pageNumber;
        pageNumber = page->GetRecordNumber(pos);
        if (++FLevel > kMaxLevels) Corrupt();
    }
    NoteInsertPath();
    InsertKeyIntoPage(page.Get(), key, 0, recordNumber);
}

void TIndexTree::NoteInsertPath() {
    TInsertHint& last = InsertHintFor(FKey.IndexPos);
    last.File = &FFile;
    last.IndexPos = FKey.IndexPos;
    last.Levels = FLevel;
    for (int32_t level = 1; level < FLevel; ++level) last.Counts[level] = FKeyCounters[level];
    last.Counts[FLevel] = FKeyCounters[FLevel] + 1;
}

bool TIndexTree::InsertKeyIfAbsent(const uint8_t* key, int32_t recordNumber) {
    int32_t pageNumber = RootPageNumber();
    if (pageNumber == 0) {
        InsertKey(key, recordNumber);
        return true;
    }
    HintFor(FKey.IndexPos).Levels = 0;
    const TInsertHint& last = InsertHintFor(FKey.IndexPos);
    const int32_t lastLevels = last.File == &FFile && last.IndexPos == FKey.IndexPos ? last.Levels : 0;
    FVisitBudget = 0;
    // The pages of the path stay pinned until the key is in: the lower-key counts above the leaf
    // are raised only once the leaf has shown the key absent.
    struct TPath {
        TIndexTree& Tree;
        TPage* Pages[kMaxLevels + 2] = {};
        int32_t Count = 0;
        ~TPath() {
            while (Count > 0) Tree.Release(Pages[Count--]);
        }
    } path{*this};
    int32_t parent = 0;
    for (int32_t level = 1;; ++level) {
        if (level > kMaxLevels) Corrupt();
        TPage* page = FetchWrite(pageNumber);
        path.Pages[++path.Count] = page;
        CheckPage(page, level);
        const int32_t count = level <= lastLevels ? CountNotAboveFrom(*page, key, last.Counts[level])
                                                  : CountNotAbove(*page, key, FKey.KeySize);
        if (page->IsLeaf()) {
            if (count >= 1 && CompareKeys(FKey, page->GetKey(count), key) == 0) return false;
            RecordPath(level, parent, count);
            FLevel = level;
            break;
        }
        const int32_t pos = std::max(count, 1);
        RecordPath(level, parent, pos);
        parent = pageNumber;
        pageNumber = page->GetRecordNumber(pos);
    }
    for (int32_t level = 1; level < FLevel; ++level) path.Pages[level]->IncLowerKeyCount(FKeyCounters[level]);
    NoteInsertPath();
    InsertKeyIntoPage(path.Pages[FLevel], key, 0, recordNumber);
    return true;
}

void TIndexTree::InsertKeyIntoPage(TPage* page, const uint8_t* key, int32_t lowerCount, int32_t number) {
    int32_t pos = FKeyCounters[FLevel];
    page->InsertKey(key, pos);
    FKeyCounters[FLevel] = pos;
    page->SetRecordNumber(pos, number);
    page->SetLowerKeyCount(pos, lowerCount);
    page->UpdateKeyCompression(pos, true, false);
    if (pos == 1) UpdateParentKey(page->GetKey(1));
    if (!page->PageDataOverflowed()) return;

    const uint8_t oldType = page->PageType();
    TTreePageRef newPage(*this, AllocateIndexPage());
    // A private result's index is filled mostly in key order (record IDs, sorted rows): a key
    // added at the end of the last page of its level starts a new page there, and the full page
    // stays full. Stored indexes split in half, as they always have.
    SplitPage(page, newPage.Get(), FFile.MemoryStage() && pos == page->NumberOfKeys() && page->RightNumber() == 0);
    if (oldType == ptRoot || oldType == ptRootLeaf) {
        if (FLevel != 1) {
            TErrorContext context;
            context.TableName = FFile.TableName();
            context.DatabaseName = FFile.ProperDataDirectoryName();
            RaiseError(KORVEL_TABLEFULL, context);
        }
        TTreePageRef root(*this, AllocateIndexPage());
        root->SetPageType(ptRoot);
        int32_t p = 0;
        root->InsertKey(page->GetKey(1), p);
        root->SetRecordNumber(p, page->Number());
        root->SetLowerKeyCount(p, page->TotalLowerKeyCount());
        root->InsertKey(newPage->GetKey(1), p);
        root->SetRecordNumber(p, newPage->Number());
        root->SetLowerKeyCount(p, newPage->TotalLowerKeyCount());
        SetRootPageNumber(root->Number());
        FKeyCounters[1] = 2;
        return;
    }
    const int32_t parentNumber = FParentPages[FLevel];
    if (parentNumber == 0) Corrupt();
    TTreePageRef parent(*this, FetchWrite(parentNumber));
    const int32_t level = FLevel;
    assert(FLevel > 1);  // only the root, at level 1, has no parent
    --FLevel;
    try {
        CheckPage(parent.Get(), FLevel);
        parent->SetLowerKeyCount(std::max(FKeyCounters[FLevel], 1), page->TotalLowerKeyCount());
        InsertKeyIntoPage(parent.Get(), newPage->GetKey(1), newPage->TotalLowerKeyCount(), newPage->Number());
    } catch (...) {
        FLevel = level;
        throw;
    }
    FLevel = level;
}

namespace {

// Appends entry i of src to the end of dst (key, number, count), keeping dst's compression counts.
void AppendEntry(TPage* dst, TPage* src, int32_t i) {
    int32_t p = dst->NumberOfKeys();
    dst->InsertKey(src->GetKey(i), p);
    dst->SetRecordNumber(p, src->GetRecordNumber(i));
    dst->SetLowerKeyCount(p, src->GetLowerKeyCount(i));
    dst->UpdateKeyCompression(p, true, false);
}

// Puts entry i of src in front of dst's entries.
void PrependEntry(TPage* dst, TPage* src, int32_t i) {
    int32_t p = 0;
    dst->InsertKey(src->GetKey(i), p);
    dst->SetRecordNumber(p, src->GetRecordNumber(i));
    dst->SetLowerKeyCount(p, src->GetLowerKeyCount(i));
    dst->UpdateKeyCompression(p, true, false);
}

void RemoveEntry(TPage* page, int32_t i) {
    page->UpdateKeyCompression(i, false, false);
    page->DeleteKey(i);
}

}  // namespace

// ---- Bulk build ----------------------------------------------------------------------------------

namespace {

// The leading bytes of a key that order as plain bytes once the bytes of descending fields are
// inverted (up to the first field compared under the locale), at most 16: two keys whose such
// bytes differ order as those bytes do. Masks hold 0xFF for the inverted bytes.
int32_t OrderingPrefix(const TKeyDescription& desc, std::array<uint8_t, 16>& masks) {
    masks.fill(0);
    if (desc.FullText) return 0;
    const int32_t length = std::clamp<int32_t>(desc.KeySize, 0, kMaxKeyBufferSize);
    const auto limit = static_cast<int32_t>(masks.size());
    int32_t offset = 0;
    for (const TKeyField& f : desc.Fields) {
        if (offset >= length || offset >= limit) break;
        if (desc.LocaleID != 0 && f.LocaleText) return offset;
        const int32_t end = offset + std::min<int32_t>(f.KeyWidth + 1, length - offset);
        if (f.Descending)
            for (int32_t i = offset; i < std::min(end, limit); ++i) masks[static_cast<size_t>(i)] = 0xFF;
        offset = end;
    }
    return std::min(length, limit);
}

}  // namespace

namespace {
// An entry of SortBulkKeys' sort: the key's ordering prefix and its place in the input.
struct TSortItem {
    uint64_t High, Low;
    size_t Place;
};
}  // namespace

int64_t SortBulkKeysBytes(size_t n) {
    // The key list and its sorted copy, and the items and their radix sort's spare room.
    return static_cast<int64_t>(n * (2 * sizeof(TBulkKey) + 2 * sizeof(TSortItem)));
}

void SortBulkKeys(const TKeyDescription& desc, std::vector<TBulkKey>& keys) {
    if (keys.size() < 2) return;
    // Keys are ordered by their ordering prefix read as two integers: by the first with a radix
    // sort, which keeps the input order among equal ones; runs equal in it are then ordered by the
    // second, by the whole key where that is equal too, and by the place in the input where the
    // keys are equal: the stable order of a comparison sort.
    std::array<uint8_t, 16> masks;
    const int32_t prefix = OrderingPrefix(desc, masks);
    using TItem = TSortItem;
    // Eight bytes as a big-endian integer.
    const auto word = [](const uint8_t* bytes) {
        uint64_t v;
        std::memcpy(&v, bytes, sizeof v);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    };
    const uint64_t maskHigh = word(masks.data()), maskLow = word(masks.data() + 8);
    const size_t n = keys.size();
    std::vector<TItem> items = TakeWorkBuffer<TItem>();
    items.resize(n);
    struct TKeepItems {
        std::vector<TItem>& Items;
        ~TKeepItems() { KeepWorkBuffer(Items); }
    } keepItems{items};
    for (size_t i = 0; i < n; ++i) {
        std::array<uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), keys[i].Key, static_cast<size_t>(prefix));
        items[i] = {word(bytes.data()) ^ maskHigh, word(bytes.data() + 8) ^ maskLow, i};
    }
    const auto before = [&](const TItem& a, const TItem& b) {
        if (a.High != b.High) return a.High < b.High;
        if (a.Low != b.Low) return a.Low < b.Low;
        const int r = CompareKeys(desc, keys[a.Place].Key, keys[b.Place].Key);
        return r != 0 ? r < 0 : a.Place < b.Place;
    };
    // Keys given in order (a result's record numbers, rows read in index order) stay as they are.
    if (std::is_sorted(items.begin(), items.end(), before)) return;
    {
        std::array<std::array<size_t, 256>, 8> counts{};
        for (const TItem& item : items)
            for (size_t d = 0; d < 8; ++d) ++counts[d][(item.High >> (8 * d)) & 0xFF];
        std::vector<TItem> spare = TakeWorkBuffer<TItem>();
        spare.resize(n);
        for (size_t d = 0; d < 8; ++d) {
            auto& count = counts[d];
            if (count[(items[0].High >> (8 * d)) & 0xFF] == n) continue;  // one value in this byte
            size_t start = 0;
            for (size_t& c : count) start += std::exchange(c, start);
            for (const TItem& item : items) spare[count[(item.High >> (8 * d)) & 0xFF]++] = item;
            items.swap(spare);
        }
        KeepWorkBuffer(spare);
    }
    for (size_t first = 0; first < n;) {
        size_t last = first + 1;
        while (last < n && items[last].High == items[first].High) ++last;
        if (last - first > 1) std::sort(items.begin() + static_cast<std::ptrdiff_t>(first),
                                        items.begin() + static_cast<std::ptrdiff_t>(last), before);
        first = last;
    }
    std::vector<TBulkKey> sorted = TakeWorkBuffer<TBulkKey>();
    sorted.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (i + 8 < n) __builtin_prefetch(&keys[items[i + 8].Place]);
        sorted.push_back(keys[items[i].Place]);
    }
    keys.swap(sorted);
    KeepWorkBuffer(sorted);
}

std::vector<TBulkKey> TIndexTree::FillLevel(const std::vector<TBulkKey>& entries, const std::vector<int32_t>& counts,
                                            bool leaves, std::vector<int32_t>& pageCounts) {
    std::vector<TBulkKey> above;
    pageCounts.clear();
    TTreePageRef page(*this);
    auto append = [&](size_t i) {
        int32_t p = page->NumberOfKeys();
        page->InsertKey(entries[i].Key, p);
        page->SetRecordNumber(p, entries[i].RecordNumber);
        if (!leaves) page->SetLowerKeyCount(p, counts[i]);
        page->UpdateKeyCompression(p, true, false);
        return p;
    };
    // Sorted keys lie where their rows came: each is fetched a few entries ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + kAhead < entries.size()) __builtin_prefetch(entries[i + kAhead].Key);
        const int32_t keys = leaves ? 1 : counts[i];
        if (page.Get()) {
            const int32_t p = append(i);
            if (!page->PageDataOverflowed()) {
                pageCounts.back() += keys;
                continue;
            }
            // The page is full: the entry starts the next one.
            RemoveEntry(page.Get(), p);
        }
        TTreePageRef next(*this, AllocateIndexPage());
        next->SetPageType(leaves ? ptLeaf : ptInner);
        if (page.Get()) {
            page->SetRightNumber(next->Number());
            next->SetLeftNumber(page->Number());
        }
        page.Reset(next.Detach());
        above.push_back({entries[i].Key, page->Number()});
        pageCounts.push_back(keys);
        append(i);
        if (page->PageDataOverflowed()) Corrupt();
    }
    return above;
}

void TIndexTree::InsertSortedKeys(const std::vector<TBulkKey>& keys) {
    if (keys.empty()) return;
    if (RootPageNumber() != 0) {
        for (const TBulkKey& k : keys) InsertKey(k.Key, k.RecordNumber);
        return;
    }
    FVisitBudget = 0;
    std::vector<int32_t> counts, pageCounts;
    std::vector<TBulkKey> level = FillLevel(keys, counts, true, pageCounts);
    for (int32_t levels = 1; level.size() > 1; ++levels) {
        if (levels >= kMaxLevels) Corrupt();
        counts.swap(pageCounts);
        level = FillLevel(level, counts, false, pageCounts);
    }
    TTreePageRef root(*this, FetchWrite(level.front().RecordNumber));
    root->SetPageType(root->IsLeaf() ? ptRootLeaf : ptRoot);
    SetRootPageNumber(root->Number());
}

void TIndexTree::SplitPage(TPage* page, TPage* newPage, bool atEnd) {
    const int32_t n = page->NumberOfKeys();
    const int32_t keep = atEnd ? n - 1 : n - n / 2;
    newPage->SetPageType(page->IsLeaf() ? ptLeaf : ptInner);
    for (int32_t i = keep + 1; i <= n; ++i) AppendEntry(newPage, page, i);
    for (int32_t i = n; i > keep; --i) {
        int32_t p = i;
        page->DeleteKey(p);
    }
    page->SetPageType(page->IsLeaf() ? ptLeaf : ptInner);
    page->RecalculateCompressedSize();
    newPage->RecalculateCompressedSize();

    const int32_t right = page->RightNumber();
    if (right != 0) {
        TTreePageRef sibling(*this, FetchWrite(right));
        sibling->SetLeftNumber(newPage->Number());
    }
    newPage->SetRightNumber(right);
    newPage->SetLeftNumber(page->Number());
    page->SetRightNumber(newPage->Number());
    page->SetIsDirty(true);
    newPage->SetIsDirty(true);

    // Compressed leaves are balanced by bytes.
    const int32_t body = page->Format().BodySize();
    if (page->IsLeaf() && page->Format().KeyCompressionType != 0) {
        if (page->CompressedSize() > body) {
            while (page->CompressedSize() > body && page->NumberOfKeys() > 1) {
                const int32_t last = page->NumberOfKeys();
                PrependEntry(newPage, page, last);
                RemoveEntry(page, last);
            }
            if (newPage->PageDataOverflowed()) Corrupt();
        } else {
            while (newPage->CompressedSize() > body && newPage->NumberOfKeys() > 1) {
                AppendEntry(page, newPage, 1);
                RemoveEntry(newPage, 1);
            }
            if (page->PageDataOverflowed()) Corrupt();
        }
    }
    if (page->PageDataOverflowed() || newPage->PageDataOverflowed()) Corrupt();
}

// The first key of the page at the current level changed: carry it up while the page is the first
// child of its parent.
void TIndexTree::UpdateParentKey(const uint8_t* key) {
    TKeyBuffer carried{};
    std::memcpy(carried.data(), key, FKey.KeySize);
    for (int32_t level = FLevel; level > 1 && FKeyCounters[level] <= 1 && FParentPages[level] != 0; --level) {
        TTreePageRef parent(*this, FetchWrite(FParentPages[level]));
        CheckPage(parent.Get(), level - 1);
        const int32_t p = std::max(FKeyCounters[level - 1], 1);
        if (p > parent->NumberOfKeys()) Corrupt();
        parent->UpdateKey(carried.data(), p);
        if (p != 1) break;
    }
}

// ---- Deletion ------------------------------------------------------------------------------------

void TIndexTree::RemoveKey(const uint8_t* key) {
    if (!KeyExists(key)) Corrupt();
    DeleteIndexKey(key);
}

void TIndexTree::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber) {
    if (!KeyExists(oldKey)) Corrupt();
    DeleteIndexKey(oldKey);
    InsertKey(newKey, recordNumber);
}

bool TIndexTree::ReplaceOnlyKey(const uint8_t* key, int32_t recordNumber, TTreePosition* standOn) {
    FVisitBudget = 0;
    const int32_t root = RootPageNumber();
    if (root == 0) return false;
    TTreePageRef page(*this, FetchWrite(root));
    if (page->PageType() != ptRootLeaf || page->NumberOfKeys() != 1) return false;
    page->UpdateKey(key, 1);
    page->SetRecordNumber(1, recordNumber);
    if (standOn) {
        CopyLeaf(*page.Get(), *standOn);
        standOn->KeyCounter = 1;
        standOn->Sequence = 1;
        standOn->AtBOF = standOn->AtEOF = false;
    }
    return true;
}

void TIndexTree::DeleteIndexKey(const uint8_t* key) {
    FVisitBudget = 0;
    int32_t pageNumber = RootPageNumber();
    if (pageNumber == 0) Corrupt();
    // RemoveKey and ReplaceKey have just checked the key: the check's in-page counts come first.
    const TDescentHint& hint = HintFor(FKey.IndexPos);
    const int32_t hintLevels = TakeHint(key);
    FLevel = 1;
    int32_t parent = 0;
    TTreePageRef page(*this);
    for (;;) {
        page.Reset(FetchWrite(pageNumber));
        CheckPage(page.Get(), FLevel);
        const int32_t pos = std::max(1, FLevel <= hintLevels ? CountNotAboveFrom(*page.Get(), key, hint.Counts[FLevel])
                                                             : CountNotAbove(*page.Get(), key, FKey.KeySize));
        RecordPath(FLevel, parent, pos);
        if (page->IsLeaf()) {
            if (CompareKeys(FKey, page->GetKey(pos), key) != 0) Corrupt();
            break;
        }
        page->DecLowerKeyCount(pos);
        parent = pageNumber;
        pageNumber = page->GetRecordNumber(pos);
        if (++FLevel > kMaxLevels) Corrupt();
    }
    DeleteKeyFromPage(page.Get());
}

// Takes a page out of its level's sibling chain.
void TIndexTree::Unlink(TPage* page) {
    const int32_t left = page->LeftNumber(), right = page->RightNumber();
    if (right != 0) {
        TTreePageRef r(*this, FetchWrite(right));
        r->SetLeftNumber(left);
    }
    if (left != 0) {
        TTreePageRef l(*this, FetchWrite(left));
        l->SetRightNumber(right);
    }
    page->SetLeftNumber(0);
    page->SetRightNumber(0);
}

// A page whose entries were copied into a sibling: emptied, taken out of its level's chain and freed.
void TIndexTree::RetireMergedPage(TPage* page) {
    while (page->NumberOfKeys() > 0) {
        int32_t q = page->NumberOfKeys();
        page->DeleteKey(q);
    }
    Unlink(page);
    ReturnPageToFreeList(page);
}

void TIndexTree::DeleteKeyFromPage(TPage* page) {
    int32_t pos = FKeyCounters[FLevel];
    if (pos < 1 || pos > page->NumberOfKeys()) Corrupt();
    page->UpdateKeyCompression(pos, false, false);
    page->DeleteKey(pos);
    FKeyCounters[FLevel] = pos;
    const int32_t n = page->NumberOfKeys();
    if (n > 0 && pos == 1) UpdateParentKey(page->GetKey(1));

    const int32_t parentNumber = FParentPages[FLevel];
    const int32_t level = FLevel;
    struct TRestoreLevel {
        int32_t& target;
        int32_t value;
        ~TRestoreLevel() { target = value; }
    } restore{FLevel, level};

    if (page->IsLeaf()) {
        if (n > 0) return;
        if (parentNumber == 0) {
            page->SetLeftNumber(0);
            page->SetRightNumber(0);
            ReturnPageToFreeList(page);
            SetRootPageNumber(0);
            return;
        }
        TTreePageRef parent(*this, FetchWrite(parentNumber));
        assert(FLevel > 1);  // only the root, at level 1, has no parent
        --FLevel;
        CheckPage(parent.Get(), FLevel);
        Unlink(page);
        ReturnPageToFreeList(page);
        FKeyCounters[FLevel] = std::max(FKeyCounters[FLevel], 1);
        DeleteKeyFromPage(parent.Get());
        return;
    }

    if (parentNumber == 0) {
        // The root: with one child left, the child becomes the root.
        if (n == 0) {
            ReturnPageToFreeList(page);
            SetRootPageNumber(0);
            return;
        }
        if (n != 1) return;
        const int32_t childNumber = page->GetRecordNumber(1);
        TTreePageRef child(*this, FetchWrite(childNumber));
        CheckPage(child.Get(), 2);
        child->SetPageType(child->IsLeaf() ? ptRootLeaf : ptRoot);
        child->SetLeftNumber(0);
        child->SetRightNumber(0);
        SetRootPageNumber(childNumber);
        page->SetLeftNumber(0);
        page->SetRightNumber(0);
        ReturnPageToFreeList(page);
        return;
    }
    if (n >= page->MaximumKeys() / 2 && n > 0) return;

    TTreePageRef parent(*this, FetchWrite(parentNumber));
    assert(FLevel > 1);  // only the root, at level 1, has no parent
    --FLevel;
    CheckPage(parent.Get(), FLevel);
    const int32_t p = std::max(FKeyCounters[FLevel], 1);
    const int32_t pn = parent->NumberOfKeys();
    if (p > pn || parent->GetRecordNumber(p) != page->Number()) Corrupt();
    if (pn == 1) {
        // An only child has no sibling under its parent: an empty one goes, any other stays.
        if (n > 0) return;
        Unlink(page);
        ReturnPageToFreeList(page);
        FKeyCounters[FLevel] = p;
        DeleteKeyFromPage(parent.Get());
        return;
    }
    const int32_t max = page->MaximumKeys();
    if (p > 1) {
        const int32_t leftNumber = page->LeftNumber();
        if (leftNumber == 0 || parent->GetRecordNumber(p - 1) != leftNumber) Corrupt();
        TTreePageRef left(*this, FetchWrite(leftNumber));
        const int32_t ln = left->NumberOfKeys();
        if (n + ln < max) {
            for (int32_t i = 1; i <= n; ++i) AppendEntry(left.Get(), page, i);
            RetireMergedPage(page);
            parent->SetLowerKeyCount(p - 1, left->TotalLowerKeyCount());
            FKeyCounters[FLevel] = p;
            DeleteKeyFromPage(parent.Get());
        } else {
            const int32_t total = ln + n;
            const int32_t leftKeeps = total - total / 2;
            for (int32_t i = ln; i > leftKeeps; --i) {
                PrependEntry(page, left.Get(), i);
                int32_t q = i;
                left->DeleteKey(q);
            }
            parent->UpdateKey(page->GetKey(1), p);
            parent->SetLowerKeyCount(p, page->TotalLowerKeyCount());
            parent->SetLowerKeyCount(p - 1, left->TotalLowerKeyCount());
        }
        return;
    }
    const int32_t rightNumber = page->RightNumber();
    if (rightNumber == 0 || parent->GetRecordNumber(p + 1) != rightNumber) Corrupt();
    TTreePageRef right(*this, FetchWrite(rightNumber));
    const int32_t rn = right->NumberOfKeys();
    if (n + rn < max) {
        for (int32_t i = n; i >= 1; --i) PrependEntry(right.Get(), page, i);
        RetireMergedPage(page);
        parent->UpdateKey(right->GetKey(1), p + 1);
        parent->SetLowerKeyCount(p + 1, right->TotalLowerKeyCount());
        FKeyCounters[FLevel] = p;
        DeleteKeyFromPage(parent.Get());
    } else {
        const int32_t total = n + rn;
        const int32_t pageKeeps = total / 2;
        if (n > pageKeeps) {
            for (int32_t i = n; i > pageKeeps; --i) {
                PrependEntry(right.Get(), page, i);
                int32_t q = i;
                page->DeleteKey(q);
            }
        } else {
            while (page->NumberOfKeys() < pageKeeps) {
                AppendEntry(page, right.Get(), 1);
                int32_t q = 1;
                right->DeleteKey(q);
            }
        }
        parent->SetLowerKeyCount(p, page->TotalLowerKeyCount());
        parent->UpdateKey(right->GetKey(1), p + 1);
        parent->SetLowerKeyCount(p + 1, right->TotalLowerKeyCount());
    }
}

// ---- Read-ahead sizing and the filter key list --------------------------------------------------

int32_t GetPhysicalReadAheadCount(const TDataBitmap& bitmap, int32_t currentRecord, int32_t count, uint8_t direction) {
    // Runs of set slots and the gaps between them are found a word at a time, each search bounded
    // by what the count can still take, so a probe's lone slot costs no walk over the gap.
    const bool forward = direction == 1;
    const int64_t bits = bitmap.BitCount();
    auto inside = [&](int64_t n) { return n >= 1 && n <= bits; };
    auto clamp = [](int64_t n) {
        return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN + 2, INT32_MAX - 2));
    };
    int32_t i = 1;
    int64_t n = static_cast<int64_t>(currentRecord) + (forward ? 1 : -1);
    const int64_t maxGap = count / 4;
    while (i < count && inside(n)) {
        // The run of set slots from n, at most count - i of them, ends at the first clear slot.
        const int64_t room = count - i;
        int64_t clear = 0;
        int32_t v = clamp(forward ? n - 1 : n + 1);
        if (forward) {
            const int64_t limit = std::min<int64_t>(bits, n + room - 1);
            clear = bitmap.NextBitWithin(v, clamp(limit), false) ? v : limit + 1;
            i += static_cast<int32_t>(clear - n);
        } else {
            const int64_t limit = std::max<int64_t>(1, n - room + 1);
            clear = bitmap.PriorBitWithin(v, clamp(limit), false) ? v : limit - 1;
            i += static_cast<int32_t>(n - clear);
        }
        n = clear;
        if (i >= count || !inside(n)) break;
        // The gap from the clear slot u: bridged when a set slot follows within maxGap + 1 slots.
        const int64_t u = n;
        v = clamp(u);
        if (forward) {
            if (!bitmap.NextBitWithin(v, clamp(u + 2 + maxGap), true)) break;
        } else {
            if (!bitmap.PriorBitWithin(v, clamp(u - 2 - maxGap), true)) break;
        }
        n = v;
        const int64_t gap = forward ? n - u : u - n;
        if (i + gap >= count) return count;
        i += static_cast<int32_t>(gap);
    }
    return i;
}

int32_t GetBlobReadAheadBlocks(int32_t size, int32_t done, int32_t blobBlockSize) {
    if (size <= 0 || done >= size) return 1;
    const int64_t perBlock = static_cast<int64_t>(blobBlockSize) - 18;
    if (perBlock <= 0) return 1;
    const int64_t left = static_cast<int64_t>(size) - std::max(done, 0);
    return static_cast<int32_t>((left + perBlock - 1) / perBlock);
}

bool FindFilterKey(const TKeyDescription& desc, const std::vector<const uint8_t*>& keys, const uint8_t* key,
                   int32_t& index) {
    int32_t lo = 0, hi = static_cast<int32_t>(keys.size());  // first position whose key is not smaller
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (CompareKeys(desc, keys[static_cast<size_t>(mid)], key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    return lo < static_cast<int32_t>(keys.size()) && CompareKeys(desc, keys[static_cast<size_t>(lo)], key) == 0;
}

}  // namespace korvel
