// Repair against damage to the header fields of the data, index and BLOB files, one field at a time
// and a few pairs: every record and every memo must come back as it was, since no record's own
// bytes are damaged; the files are never cut; a second verification finds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <span>

#include "engine/core/engine/errors.h"
#include "engine/core/tables/record.h"
#include "tests/engine/core/maintenance/test_util.h"

namespace korvel::maintest {
namespace {

// Byte offsets of the header fields.
constexpr int64_t kDataNextFree = 25, kDataNextEnding = 29, kDataLastID = 33, kDataLastAutoInc = 37,
                  kDataRecordCount = 41, kDataRecordLength = 45, kDataFieldCount = 47, kDataBlobFieldCount = 49,
                  kDataBlobBlockSize = 51, kDataLastBlobSignature = 55, kDataIndexPageSize = 59,
                  kDataLocaleID = 189;
constexpr int64_t kIndexNextFree = 25, kIndexNextEnding = 29, kIndexCount = 33, kIndexRoots = 34,
                  kIndexDataRoots = 34 + 4 * 32;
constexpr int64_t kBlobNextFree = 25, kBlobNextEnding = 29;

// Closes and frees a test's cursor also when a check in between raises.
struct TDeleteCursor {
    TDataCursor& C;
    ~TDeleteCursor() {
        try {
            C.CloseCursor();
        } catch (...) {
        }
        delete &C;
    }
};

struct TCase {
    const char* Name;
    std::function<void(TTablePatcher&)> Damage;
};

class HeaderDamageTest : public MaintenanceTest {
protected:
    // Every live record by physical number: its fields and its whole memo.
    std::map<int32_t, std::string> Contents(const std::string& name) {
        TDataCursor& c = Open(name);
        std::map<int32_t, std::string> rows;
        TDeleteCursor owner{c};
        c.SetIndexPos(kPhysicalIndexPos);
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) {
            std::vector<uint8_t> r(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
            PutRecordNo(r.data(), c.CurrentRecordNumber());
            bool blank = true;
            std::string memo = "<null>";
            c.GetField(kMemo, r.data(), nullptr, blank);
            if (!blank) {
                int32_t size = 0, got = 0;
                c.OpenBlob(kMemo, r.data(), kBlobOpenRead, false, false, size);
                memo.assign(static_cast<size_t>(size), '\0');
                if (size > 0) c.GetBlob(kMemo, r.data(), 0, memo.data(), size, got);
                c.FreeBlob(kMemo, r.data());
                memo.resize(static_cast<size_t>(got));
            }
            int32_t seq = 0;
            c.GetField(kSeq, r.data(), &seq, blank);
            rows[c.CurrentRecordNumber()] = std::to_string(IdOf(c)) + "/" + NameOf(c, kCode) + "/" +
                                            NameOf(c, kName) + "/" + std::to_string(seq) + "/" + memo;
        }
        CheckResult = testing::CheckTable(c);
        return rows;
    }
    static int64_t Size(const std::string& file) { return static_cast<int64_t>(std::filesystem::file_size(file)); }
    // Makes the table "orig" that the cases damage: the sample of 200 rows unless given.
    void RepairEach(const TCase* cases, size_t count, bool cutsTail, const std::function<void()>& makeOriginal = {});
};

template <class T>
void Put(const std::string& file, int64_t at, T v) {
    std::vector<uint8_t> b(sizeof(T));
    WriteValue(b.data(), v);
    TTablePatcher::Write(file, at, b);
}

const TCase kCases[] = {
    {"data NextFreeRecord", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataNextFree, 9999); }},
    {"data NextEndingRecord", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataNextEnding, 3); }},
    {"data LastRecordID", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataLastID, 0); }},
    {"data LastAutoIncID", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataLastAutoInc, 0); }},
    {"data RecordCount", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataRecordCount, 123456); }},
    {"data RecordLength larger", [](TTablePatcher& p) { Put<uint16_t>(p.Data(), kDataRecordLength, p.DataHeader().RecordLength + 8); }},
    {"data RecordLength 0", [](TTablePatcher& p) { Put<uint16_t>(p.Data(), kDataRecordLength, 0); }},
    {"data FieldCount smaller", [](TTablePatcher& p) { Put<uint16_t>(p.Data(), kDataFieldCount, 4); }},
    {"data FieldCount larger", [](TTablePatcher& p) { Put<uint16_t>(p.Data(), kDataFieldCount, 6); }},
    {"data FieldCount 0", [](TTablePatcher& p) { Put<uint16_t>(p.Data(), kDataFieldCount, 0); }},
    {"data FieldCount huge", [](TTablePatcher& p) { Put<uint16_t>(p.Data(), kDataFieldCount, 0xFFFF); }},
    {"data BlobFieldCount 0", [](TTablePatcher& p) { Put<uint16_t>(p.Data(), kDataBlobFieldCount, 0); }},
    {"data BlobFieldCount 3", [](TTablePatcher& p) { Put<uint16_t>(p.Data(), kDataBlobFieldCount, 3); }},
    {"data BlobBlockSize larger", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataBlobBlockSize, 1024); }},
    {"data BlobBlockSize smaller", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataBlobBlockSize, 256); }},
    {"data BlobBlockSize 0", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataBlobBlockSize, 0); }},
    {"data LastBlobSignature", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataLastBlobSignature, 0); }},
    {"data IndexPageSize larger", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataIndexPageSize, 2048); }},
    {"data IndexPageSize smaller", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataIndexPageSize, 512); }},
    {"data IndexPageSize 0", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataIndexPageSize, 0); }},
    {"data LocaleID", [](TTablePatcher& p) { Put<int32_t>(p.Data(), kDataLocaleID, 77777); }},
    {"index NextFreePage", [](TTablePatcher& p) { Put<int32_t>(p.Index(), kIndexNextFree, 5000); }},
    {"index NextEndingPage smaller", [](TTablePatcher& p) { Put<int32_t>(p.Index(), kIndexNextEnding, 2); }},
    {"index NextEndingPage larger", [](TTablePatcher& p) { Put<int32_t>(p.Index(), kIndexNextEnding, 5000); }},
    {"index IndexCount 0", [](TTablePatcher& p) { Put<uint8_t>(p.Index(), kIndexCount, 0); }},
    {"index IndexCount 5", [](TTablePatcher& p) { Put<uint8_t>(p.Index(), kIndexCount, 5); }},
    {"index IndexCount 200", [](TTablePatcher& p) { Put<uint8_t>(p.Index(), kIndexCount, 200); }},
    {"index root page", [](TTablePatcher& p) { Put<int32_t>(p.Index(), kIndexRoots + 4, 9999); }},
    {"index data root page", [](TTablePatcher& p) { Put<int32_t>(p.Index(), kIndexDataRoots + 4, -3); }},
    {"BLOB NextFreeBlock", [](TTablePatcher& p) { Put<int32_t>(p.Blob(), kBlobNextFree, 77777); }},
    {"BLOB NextEndingBlock smaller", [](TTablePatcher& p) { Put<int32_t>(p.Blob(), kBlobNextEnding, 2); }},
    {"BLOB NextEndingBlock larger", [](TTablePatcher& p) { Put<int32_t>(p.Blob(), kBlobNextEnding, 99999); }},
    // Pairs.
    {"data FieldCount and RecordLength",
     [](TTablePatcher& p) {
         Put<uint16_t>(p.Data(), kDataFieldCount, 4);
         Put<uint16_t>(p.Data(), kDataRecordLength, 24);
     }},
    {"data FieldCount and NextEndingRecord",
     [](TTablePatcher& p) {
         Put<uint16_t>(p.Data(), kDataFieldCount, 3);
         Put<int32_t>(p.Data(), kDataNextEnding, 1);
     }},
    {"data BlobFieldCount and BlobBlockSize",
     [](TTablePatcher& p) {
         Put<uint16_t>(p.Data(), kDataBlobFieldCount, 0);
         Put<int32_t>(p.Data(), kDataBlobBlockSize, 1024);
     }},
    {"data BlobBlockSize and BLOB NextEndingBlock",
     [](TTablePatcher& p) {
         Put<int32_t>(p.Data(), kDataBlobBlockSize, 1024);
         Put<int32_t>(p.Blob(), kBlobNextEnding, 1);
     }},
    {"data IndexPageSize and index NextEndingPage",
     [](TTablePatcher& p) {
         Put<int32_t>(p.Data(), kDataIndexPageSize, 4096);
         Put<int32_t>(p.Index(), kIndexNextEnding, 1);
     }},
    {"data RecordCount and BLOB NextFreeBlock",
     [](TTablePatcher& p) {
         Put<int32_t>(p.Data(), kDataRecordCount, -1);
         Put<int32_t>(p.Blob(), kBlobNextFree, -1);
     }},
};

// Runs each case on a copy of the sample "orig": verification finds the damage, the repair gives every
// record and memo back as it was and a second verification finds nothing. With cutsTail the repair
// cuts exactly what the damage appended; otherwise it cuts nothing.
void HeaderDamageTest::RepairEach(const TCase* cases, size_t count, bool cutsTail,
                                  const std::function<void()>& makeOriginal) {
    if (makeOriginal) makeOriginal();
    else MakeSample("orig", 200, 9);
    const std::map<int32_t, std::string> original = Contents("orig");
    ASSERT_TRUE(CheckResult.Ok()) << CheckResult.Report();
    TTablePatcher o(dir.path, "orig");
    const std::string files[3] = {o.Data(), o.Index(), o.Blob()};
    const int64_t originalSizes[3] = {Size(files[0]), Size(files[1]), Size(files[2])};
    int number = 0;
    for (const TCase& k : std::span(cases, count)) {
        SCOPED_TRACE(k.Name);
        // Each case on a table of its own name: a failed case leaves nothing that the next one meets.
        const std::string t = "t" + std::to_string(++number);
        TTablePatcher p(dir.path, t);
        const std::string copies[3] = {p.Data(), p.Index(), p.Blob()};
        for (int i = 0; i < 3; ++i)
            std::filesystem::copy_file(files[i], copies[i], std::filesystem::copy_options::overwrite_existing);
        k.Damage(p);
        const int64_t sizes[3] = {Size(copies[0]), Size(copies[1]), Size(copies[2])};
        TRun v;
        try {
            v = Verify(t);
        } catch (const EEngineError& e) {
            ADD_FAILURE() << "verification raised " << e.what();
        }
        EXPECT_FALSE(v.Valid) << "the damage is found";
        AllowDataLoss = false;
        TRun r;
        try {
            r = Repair(t);
        } catch (const EEngineError& e) {
            ADD_FAILURE() << "repair raised " << e.what();
            continue;
        }
        std::string log;
        for (const std::string& line : r.Log) log += "\n  " + line;
        TRun again;
        try {
            again = Verify(t);
        } catch (const EEngineError& e) {
            ADD_FAILURE() << "second verification raised " << e.what();
        }
        EXPECT_TRUE(again.Valid) << (again.Log.empty() ? std::string() : again.Log.front()) << "\nrepair log:" << log;
        for (int i : {0, 2}) {
            if (cutsTail) EXPECT_EQ(Size(copies[i]), originalSizes[i]) << copies[i] << " loses its tail, and only that";
            else EXPECT_GE(Size(copies[i]), sizes[i]) << copies[i] << " is never cut";
        }
        std::map<int32_t, std::string> after;
        try {
            after = Contents(t);
        } catch (const EEngineError& e) {
            ADD_FAILURE() << "the repaired table does not open: " << e.what() << "\nrepair log:" << log;
            continue;
        }
        EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
        EXPECT_EQ(after.size(), original.size()) << "repair log:" << log;
        int differ = 0;
        for (const auto& [n, row] : original) {
            auto it = after.find(n);
            if (it == after.end() || it->second != row) ++differ;
        }
        EXPECT_EQ(differ, 0) << "records changed or lost; repair log:" << log;
        // The table keeps both its indexes.
        TDataCursor& c = Open(t);
        EXPECT_EQ(c.IndexCount(), 2);
        c.CloseCursor();
        delete &c;
    }
}

TEST_F(HeaderDamageTest, EachHeaderFieldDamagedLosesNoRecordAndNoMemo) {
    RepairEach(kCases, std::size(kCases), false);
}

void Append(const std::string& file, size_t n, uint8_t fill) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    for (size_t i = 0; i < n; ++i) out.put(static_cast<char>(fill == 0 ? 0 : fill + i % 7));
}

// Bytes past the last whole slot or block are a damaged tail, whatever they hold: they tell nothing
// about the slot or block size, and slots of zero bytes hold no record.
const TCase kTails[] = {
    {"BLOB junk tail", [](TTablePatcher& p) { Append(p.Blob(), 5000, 0xA5); }},
    {"BLOB zero tail", [](TTablePatcher& p) { Append(p.Blob(), 4096, 0); }},
    {"BLOB junk tail and NextEndingBlock",
     [](TTablePatcher& p) {
         Append(p.Blob(), 300, 0x31);
         Put<int32_t>(p.Blob(), kBlobNextEnding, 2);
     }},
    {"BLOB junk tail, data BlobBlockSize and BLOB NextEndingBlock",
     [](TTablePatcher& p) {
         Append(p.Blob(), 300, 0x31);
         Put<int32_t>(p.Data(), kDataBlobBlockSize, 0);
         Put<int32_t>(p.Blob(), kBlobNextEnding, 2);
     }},
    {"data zero tail", [](TTablePatcher& p) { Append(p.Data(), 4096, 0); }},
    {"data zero tail of whole slots",
     [](TTablePatcher& p) { Append(p.Data(), 12 * static_cast<size_t>(p.DataHeader().RecordLength), 0); }},
};

TEST_F(HeaderDamageTest, DamagedTailsLoseNoRecordAndNoMemo) {
    RepairEach(kTails, std::size(kTails), true);
}

const TCase kBothSizeAndCount[] = {{"data BlobBlockSize doubled and BLOB NextEndingBlock", [](TTablePatcher& p) {
                                       Put<int32_t>(p.Data(), kDataBlobBlockSize, 2 * kBlockSize);
                                       Put<int32_t>(p.Blob(), kBlobNextEnding, 1);
                                   }}};

// Both the block size and the block count damaged, where a multiple of the size also divides the
// file: the blocks the search samples at that size read as sound headers with links in range, and
// only their broken back-links tell against it (the first blocks hold single-block memos, the later
// ones long chains).
TEST_F(HeaderDamageTest, BlockSizeAndCountDamagedWhereADoubleSizeFits) {
    RepairEach(kBothSizeAndCount, std::size(kBothSizeAndCount), false, [this] {
        TDataCursor& c = CreateSample("orig");
        for (int32_t i = 1; i <= 460; ++i) Put(c, i, i <= 300 ? 1 : 5);
        c.CloseCursor();
        delete &c;
        TTablePatcher o(dir.path, "orig");
        ASSERT_EQ((Size(o.Blob()) - kTableHeaderSize) % (2 * kBlockSize), 0) << "the doubled size divides the file";
    });
}

}  // namespace
}  // namespace korvel::maintest
