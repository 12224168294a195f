/*
 * Keeps a set of numbered positions in 32-bit words and resizes, tests, counts, searches and
 * combines them a word at a time. SetBitCount derives the word count and the edge of the last
 * word, and the other operations work from those figures. Operations that could turn on bits above
 * the edge mask the last word afterwards, so counting can add up whole words. Searches read words
 * through SearchWord, which turns a search for clear positions into one for set bits, and they
 * change the caller's position on success only.
 */
#include "engine/lib/support/bitmap.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace korvel {

namespace {

// Position (0-based) of the N-th (1-based) lowest set bit of W; W has at least N set bits.
int SelectLow(uint32_t W, int N) {
    // Each round drops the lowest set bit, so the N-th becomes the lowest. For W = 10110 in binary
    // and N = 2, one round leaves 10100 and the result is 2.
    for (int i = 1; i < N; ++i) W &= W - 1;
    return std::countr_zero(W);
}

// Position (0-based) of the N-th (1-based) highest set bit of W; W has at least N set bits.
int SelectHigh(uint32_t W, int N) {
    // The shift lands on the highest set bit, which is then cleared. W must not be zero here, as
    // countl_zero would give 32, too wide a shift for the word.
    for (int i = 1; i < N; ++i) W &= ~(0x80000000u >> std::countl_zero(W));
    return 31 - std::countl_zero(W);
}

}  // namespace

void TDataBitmap::SetBitCount(int32_t Value) {
    if (Value < 0) Value = 0;
    if (Value == FBitCount) return;
    FBitCount = Value;
    FEdgeBits = Value % 32;
    // Rounds up to whole words: 70 positions give an edge of 6, 96 allocated bits and 3 words.
    FAllocatedBits = FEdgeBits == 0 ? Value : (Value / 32 + 1) * 32;
    FNumOfWords = FAllocatedBits / 32;
    // Growth zero-fills the added words (the first allocation too); shrinking drops the words
    // above the new count and clears the last word above its edge.
    FBitmap.resize(static_cast<size_t>(FNumOfWords), 0u);
    // Shrinking from 70 to 40 leaves two words and masks the second with 0xFF. Without this,
    // positions 41 to 64 would keep old bits that come back when the map grows again.
    if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= LastWordMask();
}

bool TDataBitmap::BitSet(int32_t Value) const {
    if (Value < 1 || Value > FBitCount) return false;
    // Position 33 gives p = 32, which is bit 0 of word 1.
    const uint32_t p = static_cast<uint32_t>(Value - 1);
    return (FBitmap[p / 32] >> (p % 32)) & 1u;
}

void TDataBitmap::SetBit(int32_t Value) {
    if (Value < 1 || Value > FBitCount) return;
    const uint32_t p = static_cast<uint32_t>(Value - 1);
    FBitmap[p / 32] |= 1u << (p % 32);
}

void TDataBitmap::ClearBit(int32_t Value) {
    if (Value < 1 || Value > FBitCount) return;
    const uint32_t p = static_cast<uint32_t>(Value - 1);
    FBitmap[p / 32] &= ~(1u << (p % 32));
}

int32_t TDataBitmap::TotalBitsSet() const {
    int32_t total = 0;
    for (uint32_t w : FBitmap) {
        if (w == 0) continue;
        total += w == 0xFFFFFFFFu ? 32 : std::popcount(w);
    }
    return total;
}

int32_t TDataBitmap::BitsSetUpTo(int32_t Value) const {
    if (Value > FBitCount) Value = FBitCount;
    if (Value < 1) return 0;
    const int32_t full = Value / 32;
    int32_t total = 0;
    for (int32_t i = 0; i < full; ++i) total += std::popcount(FBitmap[static_cast<size_t>(i)]);
    const int32_t rest = Value % 32;
    // The mask keeps the low bits of the partial word: for Value = 40, one full word is counted
    // and then 8 bits under 0xFF. With no rest the word is not read, since it may lie past the
    // end, as for Value = 64 in a map of 64.
    if (rest != 0) total += std::popcount(FBitmap[static_cast<size_t>(full)] & ((1u << rest) - 1u));
    return total;
}

uint32_t TDataBitmap::SearchWord(int32_t I, bool Wanted) const {
    uint32_t w = Wanted ? FBitmap[I] : ~FBitmap[I];
    // Complementing the last word turns its unused bits on, so without the mask a search for clear
    // positions would report some above BitCount.
    if (I == FNumOfWords - 1) w &= LastWordMask();
    return w;
}

bool TDataBitmap::NextBits(int32_t& Value, int32_t NumBits, bool Wanted) const {
    if (NumBits < 1) return false;
    // First candidate: Value + 1, i.e. 0-based bit index Value.
    const int64_t start = Value < 0 ? 0 : static_cast<int64_t>(Value);
    // This also returns early for an empty map, before a word is read.
    if (start >= FBitCount) return false;
    int32_t word = static_cast<int32_t>(start / 32);
    // Bits below the candidate in its word do not count.
    uint32_t w = SearchWord(word, Wanted) & (0xFFFFFFFFu << (start % 32));
    int32_t remaining = NumBits;
    for (;;) {
        // Empty words are skipped and full words counted in one step.
        const int n = w == 0 ? 0 : (w == 0xFFFFFFFFu ? 32 : std::popcount(w));
        if (n >= remaining) {
            // The count still needed selects the bit inside this word, and the + 1 goes back to
            // 1-based positions. Bit 4 of word 2 is position 69.
            Value = word * 32 + SelectLow(w, remaining) + 1;
            return true;
        }
        remaining -= n;
        if (++word >= FNumOfWords) return false;
        w = SearchWord(word, Wanted);
    }
}

bool TDataBitmap::PriorBits(int32_t& Value, int32_t NumBits, bool Wanted) const {
    // An empty map has to stop here, because the clamp below would make start -1 and a word would
    // be read that does not exist.
    if (NumBits < 1 || FBitCount == 0) return false;
    // First candidate: Value - 1, i.e. 0-based bit index Value - 2; never above BitCount.
    int64_t start = static_cast<int64_t>(Value) - 2;
    if (start < 0) return false;
    if (start > FBitCount - 1) start = FBitCount - 1;
    int32_t word = static_cast<int32_t>(start / 32);
    const int high = static_cast<int>(start % 32);
    // Keeps bits 0 to high: for high = 5, 2u << 5 is 64 and the mask is 0x3F.
    uint32_t w = SearchWord(word, Wanted) & (high == 31 ? 0xFFFFFFFFu : ((2u << high) - 1u));
    int32_t remaining = NumBits;
    for (;;) {
        const int n = w == 0 ? 0 : (w == 0xFFFFFFFFu ? 32 : std::popcount(w));
        if (n >= remaining) {
            Value = word * 32 + SelectHigh(w, remaining) + 1;
            return true;
        }
        remaining -= n;
        if (--word < 0) return false;
        w = SearchWord(word, Wanted);
    }
}

bool TDataBitmap::NextBitWithin(int32_t& Value, int32_t Limit, bool Wanted) const {
    const int64_t last = std::min<int64_t>(Limit, FBitCount);
    // First candidate: Value + 1, i.e. 0-based bit index Value.
    const int64_t start = Value < 0 ? 0 : static_cast<int64_t>(Value);
    if (start >= last) return false;
    int32_t word = static_cast<int32_t>(start / 32);
    const int32_t lastWord = static_cast<int32_t>((last - 1) / 32);
    uint32_t w = SearchWord(word, Wanted) & (0xFFFFFFFFu << (start % 32));
    for (;;) {
        if (w != 0) {
            const int64_t p = static_cast<int64_t>(word) * 32 + std::countr_zero(w) + 1;
            // The last word can reach beyond Limit. With Limit 40 a hit at 50 is in the same word,
            // and as it is the lowest one left, there is none within the limit.
            if (p > last) return false;
            Value = static_cast<int32_t>(p);
            return true;
        }
        if (++word > lastWord) return false;
        w = SearchWord(word, Wanted);
    }
}

bool TDataBitmap::PriorBitWithin(int32_t& Value, int32_t Limit, bool Wanted) const {
    const int64_t first = std::max<int64_t>(Limit, 1);
    // First candidate: Value - 1, i.e. 0-based bit index Value - 2; never above BitCount.
    int64_t start = static_cast<int64_t>(Value) - 2;
    if (start > static_cast<int64_t>(FBitCount) - 1) start = static_cast<int64_t>(FBitCount) - 1;
    // As first is at least 1, this also covers an empty map, where start was clamped to -1.
    if (start < first - 1) return false;
    int32_t word = static_cast<int32_t>(start / 32);
    const int32_t firstWord = static_cast<int32_t>((first - 1) / 32);
    const int high = static_cast<int>(start % 32);
    uint32_t w = SearchWord(word, Wanted) & (high == 31 ? 0xFFFFFFFFu : ((2u << high) - 1u));
    for (;;) {
        if (w != 0) {
            const int64_t p = static_cast<int64_t>(word) * 32 + (31 - std::countl_zero(w)) + 1;
            // The highest bit left already lies below Limit, so the lower ones do too.
            if (p < first) return false;
            Value = static_cast<int32_t>(p);
            return true;
        }
        if (--word < firstWord) return false;
        w = SearchWord(word, Wanted);
    }
}

bool TDataBitmap::NextBitsSet(int32_t& Value, int32_t NumBits) const {
    return NextBits(Value, NumBits, true);
}

bool TDataBitmap::PriorBitsSet(int32_t& Value, int32_t NumBits) const {
    return PriorBits(Value, NumBits, true);
}

bool TDataBitmap::NextBitsClear(int32_t& Value, int32_t NumBits) const {
    return NextBits(Value, NumBits, false);
}

uint32_t TDataBitmap::SourceWord(const TDataBitmap& Source, int32_t I) const {
    return I < Source.FNumOfWords ? Source.FBitmap[I] : 0u;
}

void TDataBitmap::AndBits(const TDataBitmap& Source) {
    // No edge mask is needed, since AND cannot turn a bit on. Words that Source lacks read as zero
    // and clear the words here.
    for (int32_t i = 0; i < FNumOfWords; ++i) FBitmap[i] &= SourceWord(Source, i);
}

void TDataBitmap::OrBits(const TDataBitmap& Source) {
    for (int32_t i = 0; i < FNumOfWords; ++i) FBitmap[i] |= SourceWord(Source, i);
    // A Source with a larger BitCount can bring in bits above this map's edge.
    if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::XorBits(const TDataBitmap& Source) {
    for (int32_t i = 0; i < FNumOfWords; ++i) FBitmap[i] ^= SourceWord(Source, i);
    if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::NotBits() {
    for (uint32_t& w : FBitmap) w = ~w;
    // The complement has just turned on the unused bits of the last word.
    if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::ClearBits() {
    for (uint32_t& w : FBitmap) w = 0;
}

void TDataBitmap::SetBits() {
    for (uint32_t& w : FBitmap) w = 0xFFFFFFFFu;
    if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::Assign(const TDataBitmap& Source) {
    if (&Source == this) return;
    // The words and the four figures derived for them must be copied together, or the edge mask
    // would no longer fit the last word.
    FBitmap = Source.FBitmap;
    FBitCount = Source.FBitCount;
    FAllocatedBits = Source.FAllocatedBits;
    FEdgeBits = Source.FEdgeBits;
    FNumOfWords = Source.FNumOfWords;
}

}  // namespace korvel
