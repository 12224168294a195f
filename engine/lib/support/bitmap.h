#pragma once
// TDataBitmap: a growable set of 1-based positions kept as bits in 32-bit words. Position p is bit
// (p - 1) mod 32 of word (p - 1) div 32. The bits of the last word above BitCount are always clear;
// the searches and counts rely on that.
#include <cstdint>
#include <vector>

namespace korvel {

class TDataBitmap {
public:
    TDataBitmap() = default;

    int32_t BitCount() const { return FBitCount; }
    // Grows (new positions clear) or shrinks (positions above the new count are dropped).
    void SetBitCount(int32_t Value);

    // Positions outside 1..BitCount read as clear and are ignored by the setters.
    bool BitSet(int32_t Value) const;
    void SetBit(int32_t Value);
    void ClearBit(int32_t Value);

    int32_t TotalBitsSet() const;
    // Set positions from 1 to Value (Value above BitCount counts to BitCount).
    int32_t BitsSetUpTo(int32_t Value) const;

    // Move Value to the NumBits-th set (or clear) position after (or before) it. Start from 0
    // forwards or from BitCount + 1 backwards. False, Value unchanged, when there are fewer.
    bool NextBitSet(int32_t& Value) const { return NextBitsSet(Value, 1); }
    bool NextBitsSet(int32_t& Value, int32_t NumBits) const;
    bool PriorBitSet(int32_t& Value) const { return PriorBitsSet(Value, 1); }
    bool PriorBitsSet(int32_t& Value, int32_t NumBits) const;
    bool NextBitClear(int32_t& Value) const { return NextBitsClear(Value, 1); }
    bool NextBitsClear(int32_t& Value, int32_t NumBits) const;
    // Move Value to the first set (Wanted) or clear position after it and not above Limit, or before
    // it and not below Limit: a search that stops at Limit whatever lies beyond. False, Value
    // unchanged, when there is none.
    bool NextBitWithin(int32_t& Value, int32_t Limit, bool Wanted) const;
    bool PriorBitWithin(int32_t& Value, int32_t Limit, bool Wanted) const;

    // Combine Source position by position. Source is expected to have the same BitCount; its
    // positions beyond its own count read as clear.
    void AndBits(const TDataBitmap& Source);
    void OrBits(const TDataBitmap& Source);
    void XorBits(const TDataBitmap& Source);
    void NotBits();
    void ClearBits();
    void SetBits();
    void Assign(const TDataBitmap& Source);

    int32_t EdgeBits() const { return FEdgeBits; }
    int32_t NumOfWords() const { return FNumOfWords; }

private:
    uint32_t LastWordMask() const { return FEdgeBits == 0 ? 0xFFFFFFFFu : ((1u << FEdgeBits) - 1u); }
    // Word I as seen by a search for set (Wanted) or clear (!Wanted) positions, masked to BitCount.
    uint32_t SearchWord(int32_t I, bool Wanted) const;
    bool NextBits(int32_t& Value, int32_t NumBits, bool Wanted) const;
    bool PriorBits(int32_t& Value, int32_t NumBits, bool Wanted) const;
    uint32_t SourceWord(const TDataBitmap& Source, int32_t I) const;

    std::vector<uint32_t> FBitmap;  // FNumOfWords words, every one allocated is zero-filled
    int32_t FBitCount = 0;
    int32_t FAllocatedBits = 0;
    int32_t FEdgeBits = 0;
    int32_t FNumOfWords = 0;
};

}  // namespace korvel
