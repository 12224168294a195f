#include "platform/os/range_locks.h"

#include <limits>

namespace platform {

RangeLockList::RangeLockList() { ranges_.reserve(64); }

std::size_t RangeLockList::Search(int64_t offset, bool& found) const {
    std::size_t lo = 0, hi = ranges_.size();
    found = false;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (ranges_[mid].Start == offset) {
            found = true;
            return mid + 1;
        }
        if (ranges_[mid].Start < offset) lo = mid + 1; else hi = mid;
    }
    return lo;
}

bool RangeLockList::Overlaps(int64_t offset, int64_t length) const {
    if (length < 1) return false;
    int64_t last = (offset > std::numeric_limits<int64_t>::max() - (length - 1))
                       ? std::numeric_limits<int64_t>::max()
                       : offset + (length - 1);
    bool found = false;
    std::size_t at = Search(offset, found);
    if (found) return true;
    if (at > 0 && ranges_[at - 1].End >= offset) return true;
    if (at < ranges_.size() && ranges_[at].Start <= last) return true;
    return false;
}

bool RangeLockList::Lock(int64_t offset, int64_t length) {
    if (length < 1 || offset > std::numeric_limits<int64_t>::max() - (length - 1)) return false;
    if (Overlaps(offset, length)) return false;
    bool found = false;
    std::size_t at = Search(offset, found);
    if (ranges_.size() == ranges_.capacity()) ranges_.reserve(ranges_.capacity() + 1024);
    ranges_.insert(ranges_.begin() + static_cast<std::ptrdiff_t>(at),
                   LockedRange{offset, offset + (length - 1), length});
    return true;
}

const LockedRange* RangeLockList::Find(int64_t offset) const {
    bool found = false;
    std::size_t at = Search(offset, found);
    return found ? &ranges_[at - 1] : nullptr;
}

bool RangeLockList::UnlockExact(int64_t offset, int64_t length) {
    bool found = false;
    std::size_t at = Search(offset, found);
    if (!found || ranges_[at - 1].Length != length) return false;
    ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(at - 1));
    return true;
}

bool RangeLockList::UnlockAt(int64_t offset) {
    bool found = false;
    std::size_t at = Search(offset, found);
    if (!found) return false;
    ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(at - 1));
    return true;
}

}  // namespace platform
