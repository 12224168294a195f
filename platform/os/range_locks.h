#pragma once
// A sorted list of locked byte ranges. Locks do not nest and carry no owner: a range that overlaps
// a held one is refused, whoever asks. Not synchronised: the owner guards it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace platform {

struct LockedRange {
    int64_t Start;
    int64_t End;     // last byte, Start + Length - 1
    int64_t Length;
};

class RangeLockList {
public:
    RangeLockList();

    // Adds [offset, offset + length - 1]. False (list unchanged) when the range overlaps a held
    // one, when length < 1, or when the range would run past the largest 64-bit offset.
    bool Lock(int64_t offset, int64_t length);
    // Removes the held range that starts at offset and has exactly this length.
    bool UnlockExact(int64_t offset, int64_t length);
    // Removes the held ranges that together cover exactly [offset, offset + length - 1], adjacent
    // and without gaps (each taken on its own). False (list unchanged) when they do not.
    bool UnlockCovering(int64_t offset, int64_t length);
    // Cuts the held range that covers offset in two, so that a held range starts at offset (the
    // bytes stay held). True when one already starts there or was cut; false when none covers it.
    bool Split(int64_t offset);
    // Removes the held range that starts at offset, whatever its length.
    bool UnlockAt(int64_t offset);
    // The held range starting at offset, or nullptr.
    const LockedRange* Find(int64_t offset) const;
    bool Overlaps(int64_t offset, int64_t length) const;

    std::size_t Count() const { return ranges_.size(); }
    // The held ranges in ascending order.
    std::vector<LockedRange> Ranges() const;
    void Clear() { ranges_.clear(); }

private:
    // By start: a transaction may hold a lock per record it wrote, tens of thousands of them, taken
    // at falling offsets; each lock and unlock costs O(log n).
    std::map<int64_t, LockedRange> ranges_;
    // The node of the last range removed alone, taken again by the next lock: a lock and unlock
    // per statement then allocate nothing.
    std::map<int64_t, LockedRange>::node_type spare_;
    void KeepSpare(std::map<int64_t, LockedRange>::iterator it) { spare_ = ranges_.extract(it); }
};

}  // namespace platform
