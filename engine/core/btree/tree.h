#pragma once
// The B+-tree of one index in a table's index file: searches and positioning for readers (which
// restart from the root whenever a page fetch reports that another process changed the table),
// insertion and deletion with splits, merges and the free list for writers (who hold the table's
// write lock), rank arithmetic through the lower-key counts (or by walking, for indexes that keep
// none), the verification walks used by repair, and read-ahead sizing.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/btree/keys.h"
#include "engine/core/tables/index_page.h"
#include "engine/lib/support/bitmap.h"

namespace korvel {

// Where the tree gets its pages. GetIndexPage answers False (and no page) when the cache had to read
// from disk and found the table changed since the caller's last look: the caller drops what it holds
// and restarts from the root.
class IIndexPageSource {
public:
    virtual ~IIndexPageSource() = default;
    virtual bool GetIndexPage(uint8_t indexPos, int32_t pageNumber, TPage*& page) = 0;
    virtual void PutIndexPage(TPage* page) = 0;
};

// Pages straight from the index file's cache, on behalf of a cursor (may be nullptr).
class TIndexFilePages : public IIndexPageSource {
public:
    TIndexFilePages(TIndexFile& file, TDataCursor* cursor) : FFile(file), FCursor(cursor) {}
    bool GetIndexPage(uint8_t indexPos, int32_t pageNumber, TPage*& page) override;
    void PutIndexPage(TPage* page) override;

private:
    TIndexFile& FFile;
    TDataCursor* FCursor;
};

// One key of a bulk build and the record it points to; the key bytes stay the caller's.
struct TBulkKey {
    const uint8_t* Key = nullptr;
    int32_t RecordNumber = 0;
};

// Puts bulk keys into index order; keys that compare equal keep the order given, as inserting them
// one by one would leave them.
void SortBulkKeys(const TKeyDescription& desc, std::vector<TBulkKey>& keys);
// The memory a bulk build of n held keys takes besides the keys themselves: their list and what
// SortBulkKeys sorts it with.
int64_t SortBulkKeysBytes(size_t n);

// What a reader sees of the index: all keys, or those between two keys (both given), optionally only
// those whose record numbers are set in a filter bitmap.
struct TTreeView {
    const uint8_t* BeginKey = nullptr;
    const uint8_t* EndKey = nullptr;
    const TDataBitmap* Filter = nullptr;
    bool InRange() const { return BeginKey != nullptr && EndKey != nullptr; }
};

// A reader's position: its own copy of the leaf, the entry on it, the entry's rank in the whole
// index (1-based, 0 for none, kRankNotCounted when the move that set it did not count it: RankOf
// counts it then) and the AtBOF/AtEOF flags. PageVersion is the version the cached leaf
// had when it was copied (0: none): while the cached buffer of that page still answers it, the copy
// is exact and a step inside it needs neither the cache nor a new copy.
struct TTreePosition {
    static constexpr int32_t kRankNotCounted = -1;
    TTreePosition() : Page(nullptr) {}
    TPage Page;
    uint64_t PageVersion = 0;
    int32_t KeyCounter = 0;
    int32_t Sequence = 0;
    bool AtBOF = true;
    bool AtEOF = true;
    bool HasRecord() const { return KeyCounter >= 1 && KeyCounter <= Page.NumberOfKeys(); }
    int32_t RecordNumber() const { return HasRecord() ? Page.GetRecordNumber(KeyCounter) : 0; }
    const uint8_t* Key() { return HasRecord() ? Page.GetKey(KeyCounter) : nullptr; }
    // The empty position: no record, AtBOF and AtEOF set.
    void Reset();
};

class TIndexTree {
public:
    static constexpr int32_t kMaxLevels = 64;

    TIndexTree(TIndexFile& file, IIndexPageSource& pages, TKeyDescription key);

    const TKeyDescription& KeyDescription() const { return FKey; }
    uint8_t IndexPos() const { return FKey.IndexPos; }
    int32_t RootPageNumber() const;

    // ---- Writing (under the table write lock; never restarts) ----
    // Adds a key; equal keys are accepted (a unique index tests KeyExists first).
    void InsertKey(const uint8_t* key, int32_t recordNumber);
    // Removes a key; 8965 when it is not in the index.
    void RemoveKey(const uint8_t* key);
    void ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber);
    // An index of one key, in its root leaf, takes key (of recordNumber) in its place, on the same
    // page. False (nothing changed) when the index holds anything else. With standOn, that position
    // is left on the new key as MoveToFirst would leave it (the leaf copied at its new version).
    bool ReplaceOnlyKey(const uint8_t* key, int32_t recordNumber, TTreePosition* standOn = nullptr);
    // Adds keys given in index order (SortBulkKeys). An empty index is built level by level: the
    // leaves filled left to right, then each level above from the first keys of the one below. An
    // index that holds keys already takes them one by one.
    void InsertSortedKeys(const std::vector<TBulkKey>& keys);
    bool KeyExists(const uint8_t* key);
    // Adds a key unless an equal one (over the whole key size) is there already: one descent finds
    // the slot and, when the key is absent, inserts there. False (nothing changed) on an equal key.
    bool InsertKeyIfAbsent(const uint8_t* key, int32_t recordNumber);
    // 9729 naming the index ("Primary" for an empty name) and the table.
    [[noreturn]] void RaiseKeyViolation(const std::string& indexName) const;
    // Page allocation: the free list first, then a new page at the end of the file. The page comes
    // pinned; release it through the page source.
    TPage* AllocateIndexPage();
    TPage* AllocateRawPage();
    void ReturnPageToFreeList(TPage* page);

    // ---- Reading (restarts from the root on a detected change) ----
    // Keys in the whole index: the root's lower-key counts, or a walk when the index keeps none.
    int32_t TotalKeyCount();
    // Ranks of the first and last key between the two keys (0 when there is none; both 0 when begin
    // is above end). The range holds end - begin + 1 keys when both are positive.
    void ComputeRangeBounds(const uint8_t* beginKey, const uint8_t* endKey, int32_t& beginSequence,
                            int32_t& endSequence);
    static int32_t RangeCount(int32_t beginSequence, int32_t endSequence);
    // Positions on Key. True on an equal visible key. Without soft seek a miss inside the view leaves
    // the position alone; with it the position moves to the nearest visible key at or after Key (AtEOF
    // set when there is none after it; the empty position when the view has no key at all). A key
    // outside the range goes to the range's first or last key, with or without soft seek.
    bool SearchKey(const uint8_t* key, bool softSeek, const TTreeView& view, TTreePosition& pos);
    // Positions on an equal key with its rank; False (position unchanged) when there is none.
    bool PositionOnKey(const uint8_t* key, TTreePosition& pos) { return SearchKey(key, false, TTreeView{}, pos); }
    // Exact lookup comparing KeySize bytes (KeySize - 4 on a non-unique index); leaves the rank.
    bool FindExactKey(const uint8_t* key, TTreePosition& pos);
    // The key of rank n counted from 1 inside the range (or the whole index); with a filter, the
    // nearest passing key at or after it. n below 1: the first key with AtBOF; above the count: the
    // last with AtEOF.
    void GotoLogicalNumber(int32_t n, const TTreeView& view, TTreePosition& pos);
    // Both leave the rank uncounted where counting it would sum the lower-key counts of the pages on
    // the way down (the last key, a range's first key): RankOf counts it when asked.
    bool MoveToFirst(const TTreeView& view, TTreePosition& pos);
    bool MoveToLast(const TTreeView& view, TTreePosition& pos);
    // Whether pos still stands where MoveToFirst (first) or MoveToLast would put it in a view without
    // range or filter: on the first (last) entry of the edge leaf, whose cached page is unchanged
    // since pos copied it. False whenever that cannot be told from the cache alone.
    bool StillAtEnd(const TTreeView& view, const TTreePosition& pos, bool first);
    // The rank of the position's entry, counted (and kept in pos) when the move left it uncounted.
    // An entry gone from the index meanwhile gets the rank its key would take.
    int32_t RankOf(TTreePosition& pos);
    // Moves by count visible keys; running off an end keeps the last key reached with AtEOF (forward)
    // or AtBOF (backward). A position whose page changed is found again by its key first.
    void MoveBy(int32_t count, const TTreeView& view, TTreePosition& pos);
    // Moves by count visible keys from key, as MoveBy from a position on that key (which may be
    // gone: the nearest key after it, forward, or before it, backward, is then the first step).
    void MoveFromKey(const uint8_t* key, int32_t count, const TTreeView& view, TTreePosition& pos);
    // Sets the bit of every record whose key lies between the two keys.
    void SetBitsInRange(const uint8_t* beginKey, const uint8_t* endKey, TDataBitmap& bitmap);
    // Appends the record number of every key between the two keys, in key order.
    void CollectRecordsInRange(const uint8_t* beginKey, const uint8_t* endKey, std::vector<int32_t>& records);

    // ---- Verification (repair) ----
    bool VerifyKeyPath(const uint8_t* key, int32_t recordNumber);
    bool VerifySubtree(int32_t pageNumber, const uint8_t* expectedFirstKey, int32_t expectedCount,
                       int32_t physicalRecordsUsed);

    // Entries from pos on the page whose record numbers follow each other (+1 forward, direction 1;
    // -1 backward), at most count, never past the page's ends.
    static int32_t CountConsecutiveRecordNumbers(const TPage& page, int32_t count, int32_t pos, uint8_t direction);

    // Restarts of read operations so far (statistics and tests).
    int32_t Restarts() const { return FRestarts; }

private:
    friend class TTreePageRef;
    struct TRestart {};
    struct TLeafHit;

    [[noreturn]] void Corrupt() const;
    TPage* Fetch(int32_t pageNumber);       // throws TRestart on a detected change
    TPage* FetchWrite(int32_t pageNumber);  // 8965 instead
    void Release(TPage* page);
    void CheckPage(const TPage* page, int32_t level) const;
    template <class F>
    auto Retrying(F&& body);
    // Calls take(leaf, first, last) for each run of a leaf's entries whose keys lie in
    // [beginKey, endKey], in key order; a walk restarted after a detected change calls restart()
    // first and takes its keys again.
    template <class OnRestart, class OnRun>
    void EachRunInRange(const uint8_t* beginKey, const uint8_t* endKey, OnRestart&& restart, OnRun&& take);

    // In-page searches.
    int32_t CountNotAbove(TPage& page, const uint8_t* key, int32_t length);  // entries <= key
    int32_t CountBelow(TPage& page, const uint8_t* key);                      // entries < key
    // CountNotAbove over the whole key, trying hint (a count found earlier) first.
    int32_t CountNotAboveFrom(TPage& page, const uint8_t* key, int32_t hint);
    // Levels of this thread's last KeyExists hint when it was for key on this index (0: none); the
    // hint is used up.
    int32_t TakeHint(const uint8_t* key);
    // Ranks.
    int32_t EntryCount(TPage& page, int32_t pos, int32_t level);
    int32_t KeysBefore(TPage& page, int32_t pos, int32_t level);
    int32_t SubtreeCount(int32_t pageNumber, int32_t level);
    void ChargePageVisit();

    // Descents for readers; the leaf comes pinned in hit. Unranked, hit.Seq is left without meaning
    // (the lower-key counts of the pages passed are not summed).
    enum class TLeafChoice { Floor, Soft, LowerBound, First, Last };
    void Descend(const uint8_t* key, TLeafChoice choice, TLeafHit& hit, bool ranked = true);
    void DescendToNumber(int32_t n, TLeafHit& hit);
    bool Visible(TPage& page, int32_t pos, const TTreeView& view);
    bool StepNext(TLeafHit& hit);
    bool StepPrior(TLeafHit& hit);
    bool StepVisible(TLeafHit& hit, const TTreeView& view, bool forward);
    bool SettleVisible(TLeafHit& hit, const TTreeView& view, bool forward, bool& ranOff);
    void Take(TLeafHit& hit, TTreePosition& pos, bool bof, bool eof);
    // Copies the pinned leaf into pos unless pos holds that very state of it already.
    static void CopyLeaf(TPage& leaf, TTreePosition& pos);
    // MoveBy inside the position's own leaf copy, when it is still exact: False (pos untouched) when
    // the move leaves the leaf (other than past the index's edge in a view without range or filter)
    // or the range, or the copy is not known to be current.
    bool MoveInLeafCopy(int32_t count, const TTreeView& view, TTreePosition& pos);
    // The view's first or last visible key; ranked: with its rank in hit.Seq.
    bool FirstInView(const TTreeView& view, TLeafHit& hit, bool ranked = false);
    bool LastInView(const TTreeView& view, TLeafHit& hit, bool ranked = false);
    bool MoveToEnd(const TTreeView& view, TTreePosition& pos, bool first);
    // MoveBy from current; tryPage: pos still holds the leaf current was on.
    void MoveFrom(const uint8_t* current, bool tryPage, int32_t count, const TTreeView& view, TTreePosition& pos);

    // Writing.
    void RecordPath(int32_t level, int32_t parent, int32_t position);
    void InsertKeyIntoPage(TPage* page, const uint8_t* key, int32_t lowerCount, int32_t number);
    // Keeps the path of the insertion about to be made as the guess for the next one into the index.
    void NoteInsertPath();
    // Moves the upper half of an overflowing page's entries to newPage, linked to its right; atEnd:
    // only the last entry.
    void SplitPage(TPage* page, TPage* newPage, bool atEnd);
    void UpdateParentKey(const uint8_t* key);
    void DeleteIndexKey(const uint8_t* key);
    void DeleteKeyFromPage(TPage* page);
    void Unlink(TPage* page);
    void RetireMergedPage(TPage* page);
    void SetRootPageNumber(int32_t pageNumber);
    // One level of a bulk build: the entries in order, filled into new linked pages of the level;
    // answers the pages' entries for the level above.
    std::vector<TBulkKey> FillLevel(const std::vector<TBulkKey>& entries, const std::vector<int32_t>& counts,
                                    bool leaves, std::vector<int32_t>& pageCounts);

    bool VerifySubtreeAt(int32_t pageNumber, const uint8_t* expectedFirstKey, int32_t expectedCount,
                         int32_t physicalRecordsUsed, int32_t level, int32_t& leafLevel,
                         std::vector<bool>& visited);

    TIndexFile& FFile;
    IIndexPageSource& FPages;
    TKeyDescription FKey;
    // The descent path of the current write: level 1 is the root. A write's descent records every
    // level it then reads, so the arrays are left unset when the tree is made (trees are made per key).
    int32_t FLevel = 1;
    int32_t FParentPages[kMaxLevels + 2];
    int32_t FKeyCounters[kMaxLevels + 2];
    // Pages one read operation may visit before the index counts as damaged (a cycle in the links).
    int64_t FVisitBudget = 0;
    int32_t FRestarts = 0;
};

// Physical-order read-ahead: slots from the current one on (forward, direction 1) or down from it,
// at most count, following runs of passing slots and bridging gaps of up to count div 4 unset slots.
// The answer counts the bridged gap slots too: one read covers them.
int32_t GetPhysicalReadAheadCount(const TDataBitmap& bitmap, int32_t currentRecord, int32_t count, uint8_t direction);
// BLOB blocks to read for a value of size bytes of which done are read: 1 when nothing is left.
int32_t GetBlobReadAheadBlocks(int32_t size, int32_t done, int32_t blobBlockSize);

// Binary search of an ordered key list: True on an equal key (index = its position); otherwise index
// is where the key would be inserted. An empty list gives False and 0.
bool FindFilterKey(const TKeyDescription& desc, const std::vector<const uint8_t*>& keys, const uint8_t* key,
                   int32_t& index);

}  // namespace korvel
