// Repair against damage to the header fields of the data, index and BLOB files, one field at a time
// and a few pairs: every record and every memo must come back as it was, since no record's own
// bytes are damaged; the files are never cut; a second verification finds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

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
};

template <class T>
void Put(const std::string& file, int64_t at, T v) {
    std::vector<uint8_t> b(sizeof(T));
    WriteValue(b.data(), v);
    TTablePatcher::Write(file, at, b);
}

struct TCase {
    const char* Name;
    std::function<void(TTablePatcher&)> Damage;
};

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

TEST_F(HeaderDamageTest, EachHeaderFieldDamagedLosesNoRecordAndNoMemo) {
    MakeSample("orig", 200, 9);
    const std::map<int32_t, std::string> original = Contents("orig");
    ASSERT_TRUE(CheckResult.Ok()) << CheckResult.Report();
    TTablePatcher o(dir.path, "orig");
    const std::string files[3] = {o.Data(), o.Index(), o.Blob()};
    int number = 0;
    for (const TCase& k : kCases) {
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
        EXPECT_GE(Size(copies[0]), sizes[0]) << "the data file is never cut";
        EXPECT_GE(Size(copies[2]), sizes[2]) << "the BLOB file is never cut";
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

}  // namespace
}  // namespace korvel::maintest
