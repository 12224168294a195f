/*
 * Holds locked byte ranges in a map keyed by their start. They never overlap, since Lock refuses a
 * range that meets a held one and Split only cuts one in two, so a test needs to look at just the
 * neighbours of an offset. A range removed alone leaves its map node in spare_ for the next Lock
 * to fill.
 */
#include "platform/os/range_locks.h"

#include <limits>

namespace platform {

RangeLockList::RangeLockList() = default;

std::vector<LockedRange> RangeLockList::Ranges() const {
    std::vector<LockedRange> out;
    out.reserve(ranges_.size());
    for (const auto& [start, range] : ranges_) out.push_back(range);
    return out;
}

bool RangeLockList::Overlaps(int64_t offset, int64_t length) const {
    if (length < 1) return false;
    // A range running past the largest offset is cut there, as the plain sum would overflow.
    int64_t last = (offset > std::numeric_limits<int64_t>::max() - (length - 1))
                       ? std::numeric_limits<int64_t>::max()
                       : offset + (length - 1);
    // The first range starting after offset, and the one before it (starting at or below offset).
    auto after = ranges_.upper_bound(offset);
    if (after != ranges_.begin() && std::prev(after)->second.End >= offset) return true;
    if (after != ranges_.end() && after->second.Start <= last) return true;
    return false;
}

bool RangeLockList::Lock(int64_t offset, int64_t length) {
    if (length < 1 || offset > std::numeric_limits<int64_t>::max() - (length - 1)) return false;
    if (Overlaps(offset, length)) return false;
    const LockedRange range{offset, offset + (length - 1), length};
    if (spare_.empty()) {
        ranges_.emplace(offset, range);
        return true;
    }
    spare_.key() = offset;
    spare_.mapped() = range;
    ranges_.insert(std::move(spare_));
    spare_ = {};
    return true;
}

const LockedRange* RangeLockList::Find(int64_t offset) const {
    auto it = ranges_.find(offset);
    return it == ranges_.end() ? nullptr : &it->second;
}

bool RangeLockList::UnlockExact(int64_t offset, int64_t length) {
    auto it = ranges_.find(offset);
    if (it == ranges_.end() || it->second.Length != length) return false;
    KeepSpare(it);
    return true;
}

bool RangeLockList::UnlockCovering(int64_t offset, int64_t length) {
    if (length < 1 || offset > std::numeric_limits<int64_t>::max() - (length - 1)) return false;
    const int64_t last = offset + (length - 1);
    auto first = ranges_.find(offset);
    if (first == ranges_.end()) return false;
    auto it = first;
    // Nothing is erased until the whole run has matched. For offset 0 and length 20, held ranges 0
    // to 9 and 10 to 19 match; 0 to 9 and 12 to 19 fail, because the second does not start at 10.
    for (int64_t next = offset;;) {
        if (it == ranges_.end() || it->second.Start != next || it->second.End > last) return false;
        if (it->second.End == last) break;
        next = it->second.End + 1;
        ++it;
    }
    ranges_.erase(first, std::next(it));
    return true;
}

bool RangeLockList::Split(int64_t offset) {
    auto after = ranges_.upper_bound(offset);
    if (after == ranges_.begin()) return false;
    LockedRange& held = std::prev(after)->second;
    if (held.End < offset) return false;
    if (held.Start == offset) return true;
    // The tail is taken while held.End is still the old end: 0 to 99 cut at 40 leaves 0 to 39 and
    // 40 to 99. The head keeps its start, so its map key stays right.
    const LockedRange tail{offset, held.End, held.End - offset + 1};
    held.End = offset - 1;
    held.Length = held.End - held.Start + 1;
    ranges_.emplace_hint(after, offset, tail);
    return true;
}

bool RangeLockList::UnlockAt(int64_t offset) {
    auto it = ranges_.find(offset);
    if (it == ranges_.end()) return false;
    KeepSpare(it);
    return true;
}

}  // namespace platform
