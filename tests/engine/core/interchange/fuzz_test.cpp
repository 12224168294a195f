// Bounded runs of the interchange fuzz bodies: seeds that load, then byte flips, cuts and
// insertions of them, which must be taken or refused with an engine error (never a crash or an
// overrun, which the sanitizer build would report).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/interchange/table_stream.h"
#include "tests/engine/core/interchange/fuzz_env.h"

namespace korvel::fuzzing {
namespace {

std::vector<uint8_t> Mutate(std::vector<uint8_t> s, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        const size_t at = s.size() > 1 ? 1 + rng() % (s.size() - 1) : 0;
        switch (rng() % 4) {
            case 0:
                if (at < s.size()) s[at] = static_cast<uint8_t>(rng());
                break;
            case 1:
                s.resize(std::max<size_t>(1, at));
                break;
            case 2:
                s.insert(s.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.size())), static_cast<uint8_t>(rng()));
                break;
            default:
                if (at < s.size()) s[at] = static_cast<uint8_t>(s[at] ^ (1u << (rng() % 8)));
        }
    }
    return s;
}

// A stream of the fuzz table with three records, the byte choosing the loading mode in front
// (header not repeated). The changes mode reads the exact copy's layout.
std::vector<uint8_t> StreamSeed(TInterchangeFuzzTable& t, uint8_t mode) {
    TDataCursor& c = t.Cursor();
    std::vector<uint8_t> r(c.RecordSize());
    for (int32_t i = 1; i <= 3; ++i) {
        c.InitRecord(r.data());
        c.PutField(1, r.data(), &i);
        const std::string name = "Nome " + std::to_string(i);
        c.PutField(2, r.data(), name.c_str());
        int32_t size = 0;
        c.OpenBlob(12, r.data(), kBlobOpenWrite, false, false, size);
        c.PutBlob(12, r.data(), 0, name.data(), static_cast<int32_t>(name.size()));
        c.AppendRecord(r.data());
        c.FreeAllBlobs(true);
    }
    std::vector<uint8_t> s = SaveToStream(c, mode == kStreamChanges ? kStreamExactCopy : mode);
    t.Empty();
    s.insert(s.begin(), static_cast<uint8_t>(mode << 1));
    return s;
}

TEST(InterchangeFuzz, StreamLoadingTakesOrRefusesMutatedStreams) {
    TInterchangeFuzzTable table;
    std::mt19937 rng(11);
    for (uint8_t mode : {kStreamPlain, kStreamExactCopy, kStreamChanges}) {
        const std::vector<uint8_t> seed = StreamSeed(table, mode);
        // The changes name records the empty table lacks: refused, after the header and values read.
        EXPECT_EQ(FuzzLoadStream(table, seed.data(), seed.size()), mode != kStreamChanges);
        for (int i = 0; i < 1500; ++i) {
            const std::vector<uint8_t> m = Mutate(seed, rng);
            FuzzLoadStream(table, m.data(), m.size());
        }
    }
}

TEST(InterchangeFuzz, ImportTakesOrRefusesMutatedText) {
    TInterchangeFuzzTable table;
    std::mt19937 rng(12);
    const std::string text =
        "\x04ID,Name,Amount,Price,Born,At,Stamp,Active,Small,Count,Big,Memo\r\n"
        "1,\"Ana \"\"A\"\"\",1.5,2.25,2020-02-29,10:11:12.013 am,2020-02-29 01:02:03.004 pm,True,-3,7,9,\r\n"
        "2,'B\r\nC',,,,,,,,,,\r\n"
        "3";
    const std::vector<uint8_t> seed(text.begin(), text.end());
    EXPECT_TRUE(FuzzImportText(table, seed.data(), seed.size()));
    for (int i = 0; i < 1500; ++i) {
        const std::vector<uint8_t> m = Mutate(seed, rng);
        FuzzImportText(table, m.data(), m.size());
    }
}

}  // namespace
}  // namespace korvel::fuzzing
