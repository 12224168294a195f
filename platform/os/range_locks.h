#pragma once
// A sorted list of locked byte ranges. Locks do not nest and carry no owner: a range that overlaps
// a held one is refused, whoever asks. Not synchronised: the owner guards it.
#include <cstddef>
#include <cstdint>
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
    // Removes the held range that starts at offset, whatever its length.
    bool UnlockAt(int64_t offset);
    // The held range starting at offset, or nullptr.
    const LockedRange* Find(int64_t offset) const;
    bool Overlaps(int64_t offset, int64_t length) const;

    std::size_t Count() const { return ranges_.size(); }
    const std::vector<LockedRange>& Ranges() const { return ranges_; }
    void Clear() { ranges_.clear(); }

private:
    // Index of the first range whose Start is greater than offset; found tells whether one starts at offset.
    std::size_t Search(int64_t offset, bool& found) const;

    std::vector<LockedRange> ranges_;
};

}  // namespace platform
