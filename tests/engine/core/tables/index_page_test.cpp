// Index pages: the capacity rules, the packed sizes of the compression schemes, the round trip of
// random pages through the on-disk form, and damaged pages refused with 8965 without overrunning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "engine/core/engine/errors.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_page.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"

using namespace korvel;

// One step of the page-unpacking fuzz target (also built as a libFuzzer target): the first bytes
// choose the page format, the rest is the page. Never crashes; answers whether the page was taken.
bool FuzzUnpackPage(const uint8_t* data, size_t size);

namespace {

TPageFormat Format(uint16_t keySize, bool unique, uint8_t scheme, int32_t pageSize = 4096, bool noStats = false) {
    TPageFormat f;
    f.KeySize = keySize;
    f.KeyUnique = unique;
    f.KeyCompressionType = scheme;
    f.NoKeyStatistics = noStats;
    f.PageSize = pageSize;
    return f;
}

// Builds a leaf page by inserting keys in order, keeping counts as the tree code does.
void Fill(TPage& page, const std::vector<std::vector<uint8_t>>& keys, uint8_t pageType = ptLeaf) {
    page.SetPageType(pageType);
    int32_t at = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        page.InsertKey(keys[i].data(), at);
        page.SetRecordNumber(at, static_cast<int32_t>(1000 + i));
        if (page.IsLeaf()) page.UpdateKeyCompression(at, true, false);
        else page.SetLowerKeyCount(at, static_cast<int32_t>(i + 3));
    }
}

std::vector<uint8_t> Packed(TPage& page) {
    std::vector<uint8_t> bytes(static_cast<size_t>(page.Format().PageSize));
    page.Write(bytes.data());
    return bytes;
}

uint16_t ReadError(const TPageFormat& f, const std::vector<uint8_t>& bytes) {
    TPage page(nullptr);
    page.SetFormat(f);
    try {
        page.Read(bytes.data());
    } catch (const EEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

}  // namespace

TEST(IndexPage, CapacityAndPackedSizes) {
    const TPageFormat f9 = Format(9, false, 0);
    EXPECT_EQ(PageMaximumKeys(f9, ptInner), 240);
    EXPECT_EQ(PageMaximumKeys(f9, ptLeaf), 314);
    EXPECT_EQ(PageMaximumKeys(Format(9, false, 0, 4096, true), ptRoot), 314);

    TPage page(nullptr);
    page.SetFormat(Format(3, true, 1));
    Fill(page, {{0x41, 0x42, 0x43}, {0x41, 0x42, 0x44}, {0x41, 0x42, 0x45}});
    EXPECT_EQ(page.GetDuplicateCount(1), 0);
    EXPECT_EQ(page.GetDuplicateCount(2), 2);
    EXPECT_EQ(page.GetDuplicateCount(3), 2);
    EXPECT_EQ(page.CompressedSize(), 8 + 6 + 6);
    int32_t first = 1;
    page.UpdateKeyCompression(first, false, false);
    page.DeleteKey(first);
    EXPECT_EQ(page.GetDuplicateCount(1), 0) << "the new first entry";
    EXPECT_EQ(page.CompressedSize(), 8 + 6);

    TPage zeros(nullptr);
    zeros.SetFormat(Format(12, true, 2));
    Fill(zeros, {std::vector<uint8_t>(12, 0)});
    EXPECT_EQ(zeros.CompressedSize(), 5);

    TPage wide(nullptr);
    wide.SetFormat(Format(300, true, 2, 16384));
    Fill(wide, {std::vector<uint8_t>(300, 0)});
    EXPECT_EQ(wide.GetTrailingCount(1), 254);

    TPage raw(nullptr);
    raw.SetFormat(Format(0, false, 0, 1024));
    raw.SetPageType(ptRaw);
    std::memset(raw.Buffer(), 0x5A, 1011);
    auto bytes = Packed(raw);
    EXPECT_EQ(bytes[kPageHeaderSize + 1010], 0x5A) << "a raw page is written whole without keys";
}

TEST(IndexPage, RandomPagesRoundTripUnderEveryScheme) {
    std::mt19937 rng(20261212);
    std::map<uint16_t, int> tested;
    for (uint8_t scheme = 0; scheme <= 3; ++scheme)
        for (bool unique : {true, false})
            for (uint16_t keySize : {uint16_t{5}, uint16_t{9}, uint16_t{40}, uint16_t{300}, uint16_t{kMaxKeyBufferSize}})
                for (int round = 0; round < 12; ++round) {
                    const TPageFormat f = Format(keySize, unique, scheme, round % 2 ? 4096 : 16384, round % 4 == 3);
                    // Keys in order (the largest, 4106 + 4 bytes, fits three to a 16 KB page) with shared prefixes and runs of trailing zeros (before the record
                    // part of non-unique keys).
                    std::vector<std::vector<uint8_t>> keys;
                    std::vector<uint8_t> key(keySize, 0);
                    const uint8_t pageType = round % 3 == 0 ? ptInner : ptLeaf;
                    const int fits = std::max(1, std::min(60, PageMaximumKeys(f, pageType)));
                    const int count = static_cast<int>(rng() % static_cast<unsigned>(fits)) + 1;
                    for (int i = 0; i < count; ++i) {
                        const int body = unique ? keySize : keySize - 4;
                        int changeAt = body > 0 ? static_cast<int>(rng() % static_cast<unsigned>(body)) : 0;
                        if (body > 0) key[static_cast<size_t>(changeAt)] = static_cast<uint8_t>(key[static_cast<size_t>(changeAt)] + 1 + rng() % 3);
                        int keep = changeAt + 1 + static_cast<int>(rng() % 4);
                        for (int j = keep; j < body; ++j) key[static_cast<size_t>(j)] = 0;
                        if (!unique) tfbytes::PutU32(&key[static_cast<size_t>(keySize - 4)], static_cast<uint32_t>(rng()));
                        keys.push_back(key);
                    }
                    TPage page(nullptr);
                    page.SetFormat(f);
                    Fill(page, keys, pageType);
                    if (page.PageDataOverflowed()) continue;
                    ++tested[keySize];
                    auto bytes = Packed(page);
                    TPage back(nullptr);
                    back.SetFormat(f);
                    back.Read(bytes.data());
                    SCOPED_TRACE(::testing::Message() << "scheme " << int(scheme) << " unique " << unique << " key "
                                                    << keySize << " round " << round);
                    ASSERT_EQ(back.NumberOfKeys(), page.NumberOfKeys());
                    ASSERT_EQ(back.CompressedSize(), page.CompressedSize());
                    // As read (entries without key compression stay as stored): every entry reads
                    // the same, the page writes the same bytes, and a change made to it leaves the
                    // same page as the change made to the page built in memory.
                    for (int32_t i = 1; i <= page.NumberOfKeys(); ++i) {
                        ASSERT_EQ(std::memcmp(back.GetKey(i), page.GetKey(i), keySize), 0) << i;
                        ASSERT_EQ(back.GetRecordNumber(i), page.GetRecordNumber(i)) << i;
                        ASSERT_EQ(back.GetLowerKeyCount(i), page.GetLowerKeyCount(i)) << i;
                        ASSERT_EQ(back.GetDuplicateCount(i), page.GetDuplicateCount(i)) << i;
                        ASSERT_EQ(back.GetTrailingCount(i), page.GetTrailingCount(i)) << i;
                    }
                    ASSERT_EQ(Packed(back), bytes);
                    {
                        TPage a(nullptr), b(nullptr), w(nullptr);
                        a.SetFormat(f);
                        b.SetFormat(f);
                        w.SetFormat(f);
                        a.Read(bytes.data());
                        b.Read(bytes.data());
                        Fill(w, keys, pageType);
                        const int32_t at = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(w.NumberOfKeys()));
                        for (TPage* t : {&a, &w}) {
                            int32_t k = at;
                            if (round % 2) {
                                t->SetRecordNumber(k, 77);
                                t->SetLowerKeyCount(k, 55);
                            } else {
                                t->UpdateKeyCompression(k, false, false);
                                t->DeleteKey(k);
                            }
                        }
                        ASSERT_EQ(a.NumberOfKeys(), w.NumberOfKeys());
                        ASSERT_EQ(Packed(a), Packed(w));
                        ASSERT_EQ(std::memcmp(a.Body(), w.Body(), static_cast<size_t>(w.NumberOfKeys()) * f.EntrySize()), 0);
                        // Only the header changed: the entries are written as they were read.
                        b.SetRightNumber(4242);
                        const auto moved = Packed(b);
                        ASSERT_TRUE(std::equal(moved.begin() + kPageHeaderSize, moved.end(), bytes.begin() + kPageHeaderSize));
                    }
                    ASSERT_EQ(std::memcmp(back.Body(), page.Body(), static_cast<size_t>(page.NumberOfKeys()) * f.EntrySize()), 0);
                    if (page.IsLeaf() && scheme != 0) {
                        int32_t sum = 0;
                        for (int32_t i = 1; i <= page.NumberOfKeys(); ++i)
                            sum += PackedLeafEntrySize(f, page.GetDuplicateCount(i), page.GetTrailingCount(i));
                        EXPECT_EQ(sum, page.CompressedSize());
                        int32_t packed = 0;
                        std::vector<uint8_t> dest(static_cast<size_t>(f.BodySize()));
                        ASSERT_TRUE(PackPageBody(f, page.Header(), page.Body(), dest.data(), packed));
                        EXPECT_EQ(packed, page.CompressedSize());
                        // Recalculating from the counts agrees with the incremental upkeep.
                        page.RecalculateCompressedSize();
                        EXPECT_EQ(back.CompressedSize(), page.CompressedSize());
                    }
                }
    for (uint16_t keySize : {5, 9, 40, 300, kMaxKeyBufferSize}) EXPECT_GT(tested[keySize], 20) << keySize;
}

namespace {

// The packer as first written, entry by entry with the library's byte counters: the packed form
// every faster packer must reproduce byte for byte.
bool ReferencePack(const TPageFormat& f, const TPageHeader& h, const uint8_t* body, uint8_t* dest, int32_t& packed) {
    packed = 0;
    const int32_t bodySize = f.BodySize();
    const uint16_t k = f.KeySize;
    const size_t stride = f.EntrySize();
    const bool leaf = IsLeafPageType(h.PageType);
    auto likeUnique = [&](uint8_t d) {
        return f.KeyUnique || f.KeyCompressionType == 1 || (f.KeyCompressionType == 3 && f.KeySize - d < 5);
    };
    int32_t pos = 0;
    for (int32_t i = 0; i < h.NumberOfKeys; ++i) {
        const uint8_t* e = body + static_cast<size_t>(i) * stride;
        if (!leaf || f.KeyCompressionType == 0) {
            const int32_t size = leaf ? k + 4 : k + (f.NoKeyStatistics ? 4 : 8);
            if (pos + size > bodySize) return false;
            std::memcpy(dest + pos, e, static_cast<size_t>(size));
            pos += size;
            continue;
        }
        uint8_t d = (i == 0 || f.KeyCompressionType == 2) ? 0 : e[k + 8];
        if (d > 0) d = static_cast<uint8_t>(std::min<int>(d, CountDuplicateBytes(e - stride, e, k)));
        uint8_t t = f.KeyCompressionType == 1 ? 0 : e[k + 9];
        if (t > 0) {
            int zeros = 0;
            if (f.KeyUnique) zeros = CountTrailingNullBytes(e + k - 1, k - d);
            else if (!likeUnique(d) && k - d - 4 > 0) zeros = CountTrailingNullBytes(e + k - 5, k - d - 4);
            t = static_cast<uint8_t>(std::min<int>(t, zeros));
        }
        if (d > k || t > k || d + t > k) return false;
        if (!likeUnique(d) && d + t + 4 > k) return false;
        if (likeUnique(d) && !f.KeyUnique && t != 0) return false;
        const int32_t size = PackedLeafEntrySize(f, d, t);
        if (pos + size > bodySize) return false;
        uint8_t* p = dest + pos;
        if (f.KeyCompressionType != 2) *p++ = d;
        if (f.KeyCompressionType != 1) *p++ = t;
        if (likeUnique(d)) {
            std::memcpy(p, e + d, static_cast<size_t>(k - d - t));
            p += k - d - t;
        } else {
            std::memcpy(p, e + d, static_cast<size_t>(k - 4 - d - t));
            std::memcpy(p + (k - 4 - d - t), e + k - 4, 4);
            p += k - d - t;
        }
        std::memcpy(p, e + k, 4);
        pos += size;
    }
    packed = pos;
    return true;
}

}  // namespace

TEST(IndexPage, PackingWritesTheSameBytesAsTheReferencePacker) {
    // Random bodies, counts left stale or set beyond the key on purpose, entries that fill the body
    // to its last byte: the same verdict, size and bytes. The body and the destination are exactly
    // as long as the packer may touch, so that a read or write past them shows under the sanitizer.
    std::mt19937 rng(20261213);
    int packedPages = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint16_t keySizes[] = {3, 5, 6, 9, 13, 16, 40, 300};
        const TPageFormat f = Format(keySizes[rng() % 8], rng() % 2 == 0, static_cast<uint8_t>(rng() % 4),
                                     rng() % 2 ? 1024 : 4096, rng() % 4 == 0);
        TPageHeader h;
        h.PageType = rng() % 3 == 0 ? ptInner : ptLeaf;
        const int32_t stored = IsLeafPageType(h.PageType) ? f.KeySize + 4 : f.KeySize + (f.NoKeyStatistics ? 4 : 8);
        // Up to a full body (sometimes one entry more) of the uncompressed stored size.
        const int32_t full = f.BodySize() / stored;
        const int32_t count = std::max(1, static_cast<int32_t>(rng() % static_cast<unsigned>(full + 2)));
        h.NumberOfKeys = static_cast<uint16_t>(count);
        std::vector<uint8_t> body(static_cast<size_t>(count) * f.EntrySize());
        std::vector<uint8_t> key(f.KeySize, 0);
        for (int32_t i = 0; i < count; ++i) {
            const int at = static_cast<int>(rng() % f.KeySize);
            key[static_cast<size_t>(at)] = static_cast<uint8_t>(rng() % 4);
            for (int j = at + 1; j < f.KeySize; ++j) key[static_cast<size_t>(j)] = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0;
            uint8_t* e = body.data() + static_cast<size_t>(i) * f.EntrySize();
            std::memcpy(e, key.data(), key.size());
            for (int j = f.KeySize; j < f.EntrySize(); ++j) e[j] = static_cast<uint8_t>(rng());
            // Counts: mostly plausible, sometimes far off.
            e[f.KeySize + 8] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % (f.KeySize + 1));
            e[f.KeySize + 9] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % (f.KeySize + 1));
        }
        std::vector<uint8_t> expected(static_cast<size_t>(f.BodySize()), 0), got(static_cast<size_t>(f.BodySize()), 0xEE);
        int32_t expectedSize = -1, gotSize = -1;
        const bool expectedOk = ReferencePack(f, h, body.data(), expected.data(), expectedSize);
        const bool gotOk = PackPageBody(f, h, body.data(), got.data(), gotSize);
        SCOPED_TRACE(::testing::Message() << "round " << round << " key " << f.KeySize << " unique " << f.KeyUnique
                                          << " scheme " << int(f.KeyCompressionType) << " keys " << count);
        ASSERT_EQ(gotOk, expectedOk);
        if (!expectedOk) continue;
        ++packedPages;
        ASSERT_EQ(gotSize, expectedSize);
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + gotSize, expected.begin()));
    }
    EXPECT_GT(packedPages, 1000);
}

TEST(IndexPage, PagesChangedInTheirStoredFormWriteWhatTheUnpackedFormPacks) {
    // The same random changes (inserts, deletes, key and number updates, type changes, emptying) to a
    // page left in whatever form it keeps and to one turned into the unpacked form after every step:
    // the same entries and the same bytes on disk, under every scheme, with and without statistics.
    std::mt19937 rng(20261213);
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        const uint16_t keySizes[] = {5, 8, 13, 40};  // a non-unique key ends in its 4-byte record part
        const TPageFormat f = Format(keySizes[rng() % 4], rng() % 2 == 0, static_cast<uint8_t>(rng() % 4), 1024,
                                     rng() % 3 == 0);
        const uint8_t types[] = {ptLeaf, ptRootLeaf, ptInner, ptRoot};
        TPage a(nullptr), b(nullptr);
        a.SetFormat(f);
        b.SetFormat(f);
        a.SetPageType(types[rng() % 4]);
        b.SetPageType(a.PageType());
        auto apply = [&](TPage& p, int op, int32_t at, const std::vector<uint8_t>& key, int32_t value) {
            switch (op) {
                case 0: case 1: case 2:
                    p.InsertKey(key.data(), at);
                    p.SetRecordNumber(at, value);
                    if (p.IsLeaf()) p.UpdateKeyCompression(at, true, false);
                    else p.SetLowerKeyCount(at, value / 7);
                    break;
                case 3:
                    if (p.IsLeaf()) p.UpdateKeyCompression(at, false, false);
                    p.DeleteKey(at);
                    break;
                case 4: p.UpdateKey(key.data(), at); break;
                case 5: p.SetRecordNumber(at, value); break;
                case 6: p.SetLowerKeyCount(at, value); break;
                case 7:
                    p.SetPageType(types[value % 4]);
                    p.RecalculateCompressedSize();
                    break;
                default:
                    if (value % 5 == 0) {
                        p.SetNumberOfKeys(0);
                        p.RecalculateCompressedSize();
                    }
                    break;
            }
        };
        for (int step = 0; step < 60; ++step) {
            std::vector<uint8_t> key(f.KeySize);
            for (auto& c : key) c = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0;
            const int op = static_cast<int>(rng() % 9);
            const int32_t n = a.NumberOfKeys();
            if (op <= 2 && n + 1 >= a.MaximumKeys()) continue;
            const int32_t at = op <= 2 ? static_cast<int32_t>(rng() % static_cast<unsigned>(n + 1))
                                       : 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(std::max(n, 1)));
            const int32_t value = static_cast<int32_t>(rng() % 100000);
            apply(a, op, at, key, value);
            apply(b, op, at, key, value);
            b.Body();
            if (a.PageDataOverflowed()) break;
            SCOPED_TRACE(::testing::Message() << "round " << round << " step " << step << " op " << op);
            ASSERT_EQ(a.NumberOfKeys(), b.NumberOfKeys());
            for (int32_t i = 1; i <= a.NumberOfKeys(); ++i) {
                ASSERT_EQ(std::memcmp(a.GetKey(i), b.GetKey(i), f.KeySize), 0) << i;
                ASSERT_EQ(a.GetRecordNumber(i), b.GetRecordNumber(i)) << i;
                ASSERT_EQ(a.GetLowerKeyCount(i), b.GetLowerKeyCount(i)) << i;
            }
            const auto bytes = Packed(b);
            ASSERT_EQ(Packed(a), bytes);
            ++compared;
            // Now and then the page goes to disk and comes back in its stored form.
            if (step % 11 == 10) {
                a.Read(bytes.data());
                b.Read(bytes.data());
                b.Body();
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

TEST(IndexPage, CountsFollowKeyChangesAndStaleCountsNeverReachTheDisk) {
    for (uint8_t scheme : {uint8_t{1}, uint8_t{3}}) {
        SCOPED_TRACE(::testing::Message() << "scheme " << int(scheme));
        const TPageFormat f = Format(6, true, scheme, 1024);
        TPage page(nullptr);
        page.SetFormat(f);
        Fill(page, {{1, 2, 3, 4, 0, 0}, {1, 2, 3, 9, 0, 0}, {1, 2, 7, 7, 7, 0}});
        // Overwriting a key recomputes the counts around it and the packed size.
        const uint8_t changed[6] = {1, 5, 0, 0, 0, 0};
        page.UpdateKey(changed, 2);
        EXPECT_EQ(page.GetDuplicateCount(2), 1);
        EXPECT_EQ(page.GetDuplicateCount(3), 1);
        const int32_t size = page.CompressedSize();
        page.RecalculateCompressedSize();
        EXPECT_EQ(page.CompressedSize(), size);
        // A count left too high by a change elsewhere is not trusted when the page is packed.
        page.SetDuplicateCount(3, 4);
        if (scheme == 3) page.SetTrailingCount(3, 3);
        auto bytes = Packed(page);
        TPage back(nullptr);
        back.SetFormat(f);
        back.Read(bytes.data());
        ASSERT_EQ(back.NumberOfKeys(), 3);
        for (int32_t i = 1; i <= 3; ++i) {
            EXPECT_EQ(std::memcmp(back.GetKey(i), page.GetKey(i), 6), 0) << "entry " << i;
            EXPECT_EQ(back.GetRecordNumber(i), page.GetRecordNumber(i));
        }
    }
}

TEST(IndexPage, AReusedPageAndBlockCarryNothingOver) {
    // The cache reads pages into recycled objects and writes them into recycled blocks: whatever
    // they held before must not show in the unpacked entries or in the bytes written, and a damaged
    // page must leave the object as it was.
    for (uint8_t scheme = 0; scheme <= 3; ++scheme)
        for (bool unique : {true, false})
            for (uint8_t pageType : {ptLeaf, ptInner}) {
                SCOPED_TRACE(::testing::Message() << "scheme " << int(scheme) << " unique " << unique << " type "
                                                << int(pageType));
                const TPageFormat f = Format(9, unique, scheme, 1024);
                TPage dense(nullptr), sparse(nullptr);
                dense.SetFormat(f);
                sparse.SetFormat(f);
                // Sparse keys end in zeros: before the record part of non-unique keys, at the end of unique ones.
                std::vector<std::vector<uint8_t>> denseKeys, sparseKeys;
                for (uint8_t i = 1; i <= 30; ++i) {
                    denseKeys.push_back({0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, i});
                    sparseKeys.push_back({1, i, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(unique ? 0 : i)});
                }
                Fill(dense, denseKeys, pageType);
                Fill(sparse, sparseKeys, pageType);
                const auto sparseBytes = Packed(sparse);
                std::vector<uint8_t> block(sparseBytes.size(), 0xEE);
                sparse.Write(block.data());
                EXPECT_EQ(block, sparseBytes) << "a block written over stale bytes";

                // The cache takes a page object again for a new block without clearing its bytes:
                // filled anew, it writes what a new page filled the same way writes.
                TPage taken(nullptr);
                taken.SetFormat(f);
                Fill(taken, denseKeys, pageType);
                taken.Initialize(0);
                EXPECT_EQ(taken.NumberOfKeys(), 0);
                Fill(taken, sparseKeys, pageType);
                EXPECT_EQ(Packed(taken), sparseBytes) << "a page taken again over stale bytes";

                TPage reused(nullptr);
                reused.SetFormat(f);
                reused.Read(Packed(dense).data());
                reused.Read(sparseBytes.data());
                TPage fresh(nullptr);
                fresh.SetFormat(f);
                fresh.Read(sparseBytes.data());
                const size_t bodyBytes = static_cast<size_t>(fresh.NumberOfKeys()) * f.EntrySize();
                ASSERT_EQ(reused.NumberOfKeys(), fresh.NumberOfKeys());
                EXPECT_EQ(std::memcmp(reused.Body(), fresh.Body(), bodyBytes), 0);
                std::vector<uint8_t> stale(bodyBytes, 0xFF);
                ASSERT_EQ(UnpackedPageBodySize(f, fresh.Header(), sparseBytes.data() + kPageHeaderSize),
                          static_cast<int64_t>(bodyBytes));
                UnpackCheckedPageBody(f, fresh.Header(), sparseBytes.data() + kPageHeaderSize, stale.data());
                EXPECT_EQ(std::memcmp(stale.data(), fresh.Body(), bodyBytes), 0) << "every unpacked byte written";

                auto damaged = sparseBytes;
                damaged[2] = 0x40;  // more keys than the body holds
                const std::vector<uint8_t> before(reused.Body(), reused.Body() + bodyBytes);
                EXPECT_THROW(reused.Read(damaged.data()), EEngineError);
                EXPECT_EQ(reused.NumberOfKeys(), fresh.NumberOfKeys());
                EXPECT_EQ(std::memcmp(reused.Body(), before.data(), bodyBytes), 0);
            }
}

TEST(IndexPage, DamagedPagesAreRefused) {
    const TPageFormat f = Format(9, false, 3, 1024);
    TPage page(nullptr);
    page.SetFormat(f);
    std::vector<std::vector<uint8_t>> keys;
    for (uint8_t i = 1; i <= 5; ++i) keys.push_back({1, 2, i, 0, 0, 0, 0, 0, i});
    Fill(page, keys);
    const auto good = Packed(page);
    ASSERT_EQ(ReadError(f, good), 0);
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    } cases[] = {
        // Entry 1 packs to 13 bytes (d 0, t 2): entry 2 starts with its count bytes at 13 + 13.
        {"unknown page type", 0, 5},
        {"more keys than the body holds", 2, 0x40},
        {"duplicate count above the key", kPageHeaderSize + 13, 10},
        {"trailing count above the key", kPageHeaderSize + 1, 200},
        {"counts eating the record part", kPageHeaderSize + 13, 5},
        {"compressed size not matching", 11, 1},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_EQ(ReadError(f, bytes), KORVEL_INDEXCORRUPT) << c.what;
    }

    // Entries that run past the body, with a header that announces exactly their total: the last one
    // would be read from beyond the page (which the sanitizer build reports as an overrun).
    for (uint8_t scheme = 1; scheme <= 3; ++scheme) {
        SCOPED_TRACE(::testing::Message() << "scheme " << int(scheme));
        const TPageFormat big = Format(100, true, scheme, 1024);
        const int32_t entry = PackedLeafEntrySize(big, 0, 0);  // all counts zero
        TPageHeader h;
        h.PageType = ptLeaf;
        h.NumberOfKeys = static_cast<uint16_t>(big.BodySize() / entry + 1);
        h.CompressedSize = static_cast<uint16_t>(h.NumberOfKeys * entry);
        ASSERT_GT(h.CompressedSize, big.BodySize());
        std::vector<uint8_t> bytes(static_cast<size_t>(big.PageSize), 0);
        PackPageHeader(h, bytes.data());
        EXPECT_EQ(ReadError(big, bytes), KORVEL_INDEXCORRUPT);
    }
}

TEST(IndexPage, BoundedFuzzOfPageUnpacking) {
    // The CI run of the fuzz target: mutated pages of every scheme, and random formats, must be taken
    // or refused, never overrun (the sanitizer build checks the "never"); a taken page that packs
    // again reads back with the same entries (the target throws otherwise).
    std::mt19937 rng(7);
    struct Seed {
        uint8_t formatBytes[4];
        std::vector<uint8_t> page;
    };
    std::vector<Seed> seeds;
    // The fuzz target's seed corpus: real pages filled to their key limit (format bytes, then the
    // page) of every scheme, unique and not, leaf and inner. Each must be taken as it stands.
    std::set<std::pair<int, bool>> kinds;  // scheme, leaf
    const auto corpus = std::filesystem::path(VERMANA_SOURCE_DIR) / "fuzz/corpus/page";
    for (const auto& file : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GT(input.size(), 4u + kPageHeaderSize) << file.path();
        EXPECT_TRUE(FuzzUnpackPage(input.data(), input.size())) << file.path();
        const uint8_t type = input[4];
        if (type != ptRaw) kinds.insert({(input[2] >> 1) & 3, IsLeafPageType(type)});
        seeds.push_back({{input[0], input[1], input[2], input[3]}, {input.begin() + 4, input.end()}});
    }
    EXPECT_EQ(kinds.size(), 8u) << "the corpus lacks a scheme or a page kind";
    for (uint8_t scheme = 0; scheme <= 3; ++scheme)
        for (bool unique : {true, false}) {
            const TPageFormat f = Format(9, unique, scheme, 1024);
            TPage page(nullptr);
            page.SetFormat(f);
            std::vector<std::vector<uint8_t>> keys;
            for (uint8_t i = 1; i <= 40; ++i) keys.push_back({1, 2, i, 0, 0, 0, 0, 0, i});
            Fill(page, keys, scheme == 0 && !unique ? ptInner : ptLeaf);
            // KeySize 9 is (8 % 4110) + 1; page size 1024 is format 0.
            seeds.push_back({{8, 0, static_cast<uint8_t>((unique ? 1 : 0) | (scheme << 1)), 0}, Packed(page)});
        }
    int taken = 0;
    for (int i = 0; i < 20000; ++i) {
        const Seed& seed = seeds[static_cast<size_t>(i) % seeds.size()];
        std::vector<uint8_t> input(4 + seed.page.size());
        std::copy(seed.formatBytes, seed.formatBytes + 4, input.begin());
        std::copy(seed.page.begin(), seed.page.end(), input.begin() + 4);
        if (i % 5 == 0)
            for (int b = 0; b < 4; ++b) input[static_cast<size_t>(b)] = static_cast<uint8_t>(rng());
        for (int m = static_cast<int>(rng() % 6); m >= 0; --m) input[rng() % input.size()] = static_cast<uint8_t>(rng());
        if (i % 7 == 0) input.resize(rng() % input.size());
        taken += FuzzUnpackPage(input.data(), input.size()) ? 1 : 0;
    }
    EXPECT_GT(taken, 1000);
}
