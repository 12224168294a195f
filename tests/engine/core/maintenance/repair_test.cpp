// Verification and repair against tables damaged byte by byte: the exact log lines of each kind of
// damage, a repair that fixes it without losing what the damage left, a clean second verification,
// and the old table kept whenever a repair cannot complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "tests/engine/core/maintenance/table_fuzz.h"
#include "tests/engine/core/maintenance/test_util.h"

namespace korvel::maintest {
namespace {

class RepairTest : public MaintenanceTest {
public:
    void SetUp() override {
        MaintenanceTest::SetUp();
        MakeSample("t", 60, 4);
        patch = std::make_unique<TTablePatcher>(dir.path, "t");
        original = Rows("t");
        ASSERT_TRUE(CheckResult.Ok()) << CheckResult.Report();
    }
    // The first physical record whose memo has at least `blocks` blocks (its number, first block).
    std::pair<int32_t, int32_t> RecordWithChain(TTablePatcher& p, int32_t blocks, int32_t skip = 0) {
        const int32_t memoOffset = MemoOffset();
        for (int32_t n = 1;; ++n) {
            const std::vector<uint8_t> s = p.Slot(n);
            if (s[0] != 0 || s[memoOffset] == 0) continue;
            const int32_t first = ReadValue<int32_t>(s.data() + memoOffset + 1);
            if (p.Block(first).TotalLength > (blocks - 1) * (kBlockSize - 18) && skip-- == 0) return {n, first};
        }
    }
    int32_t MemoOffset() {
        TDataCursor& c = Open("t");
        const int32_t offset = c.GetFieldDefinition(kMemo)->Offset;
        c.CloseCursor();
        delete &c;
        return offset;
    }
    std::unique_ptr<TTablePatcher> patch;
    std::map<int32_t, std::string> original;
};

std::vector<std::pair<std::string, uint16_t>> gSteps;
bool OnStep(void*, const std::string& step, uint16_t pct) {
    gSteps.emplace_back(step, pct);
    return true;
}

TEST_F(RepairTest, AGoodTableVerifiesClean) {
    TRun v = Verify("t");
    EXPECT_TRUE(v.Valid);
    EXPECT_TRUE(v.Log.empty()) << v.Log.front();
    ASSERT_EQ(v.All.size(), 2u);
    EXPECT_EQ(v.All[0].rfind("Verification of table t started at ", 0), 0u) << v.All[0];
    EXPECT_EQ(v.All[1].rfind("Verification of table t completed at ", 0), 0u) << v.All[1];
    // Each phase reports its step from 0 to 100, in order.
    gSteps.clear();
    auto* c = new TDataCursor(Db());
    c->SetTableName("t");
    c->SetExclusive(true);
    c->SetSteppedProgressCallback(nullptr, OnStep);
    EXPECT_TRUE(RepairTable(*c, TRepairOptions{}));
    delete c;
    std::vector<std::string> phases;
    for (const auto& [step, pct] : gSteps)
        if (phases.empty() || phases.back() != step) phases.push_back(step);
    EXPECT_EQ(phases, (std::vector<std::string>{"Verifying headers", "Verifying record, index, and BLOB data",
                                                "Verifying index data"}));
    ASSERT_FALSE(gSteps.empty());
    EXPECT_EQ(gSteps.front(), std::make_pair(std::string("Verifying headers"), uint16_t{0}));
    EXPECT_EQ(gSteps.back(), std::make_pair(std::string("Verifying index data"), uint16_t{100}));
}

std::string Tag(int32_t n, int32_t id) {
    return " for physical record # " + std::to_string(n) + " (logical record ID of " + std::to_string(id) + ")";
}

// One kind of damage: it patches the closed table and answers the lines a verification must log,
// the lines a repair must start with, and the rows whose memo the damage cut (physical number ->
// memo size after the repair).
struct TDamage {
    std::vector<std::string> VerifyLines;
    std::vector<std::string> RepairLines;
    std::map<int32_t, int32_t> MemoAfter;
    int32_t Emptied = 0;  // a record whose slot the damage emptied: the repair deletes it
};
using TDamageFn = std::function<TDamage(RepairTest&, TTablePatcher&)>;

const std::pair<const char*, TDamageFn> kDamages[] = {
    {"duplicate record ID",
     [](RepairTest&, TTablePatcher& p) {
         const int32_t id2 = p.SlotValue<int32_t>(2, 5);
         p.SetSlotValue<int32_t>(5, 5, id2);
         const std::string line = "Record ID " + std::to_string(id2) + " for physical record # 5 is invalid";
         // The repair gives it back its own ID (one past its neighbour's, which no slot holds), and
         // with it the key its primary index holds.
         return TDamage{{line, "Indexes do not match record data and are invalid"}, {line + ", error fixed"}, {}};
     }},
    {"bad record hash",
     [](RepairTest&, TTablePatcher& p) {
         std::vector<uint8_t> s = p.Slot(7);
         s[12] ^= 0x5A;
         p.SetSlot(7, s);
         const std::string line = "Checksum for physical record # 7 (logical record ID of " +
                                  std::to_string(ReadValue<int32_t>(s.data() + 5)) +
                                  ") is invalid and the data is most likely corrupted";
         return TDamage{{line}, {line + ", error fixed"}, {}};
     }},
    {"BLOB chain loop",
     [](RepairTest& t, TTablePatcher& p) {
         auto [n, first] = t.RecordWithChain(p, 3);
         const int32_t second = p.Block(first).NextNumber;
         TBlockHeader h = p.Block(second);
         h.NextNumber = first;
         p.SetBlock(second, h);
         const std::string tag = Tag(n, p.SlotValue<int32_t>(n, 5));
         return TDamage{{"Recursive intra-block pointer in BLOB file" + tag, "BLOB size mismatch in BLOB file" + tag},
                        {"Recursive intra-block pointer in BLOB file" + tag + ", error fixed",
                         "BLOB size mismatch in BLOB file" + tag + ", error fixed"},
                        {{n, 2 * (kBlockSize - 18)}}};
     }},
    {"two records sharing a first block",
     [](RepairTest& t, TTablePatcher& p) {
         auto [a, firstA] = t.RecordWithChain(p, 1, 0);
         auto [b, firstB] = t.RecordWithChain(p, 1, 1);
         (void)a;
         (void)firstB;
         const int32_t offset = t.MemoOffset();
         p.SetSlotValue<int32_t>(b, offset + 1, firstA);
         const std::string tag = Tag(b, p.SlotValue<int32_t>(b, 5));
         return TDamage{{"Invalid BLOB offset in BLOB file" + tag}, {"Invalid BLOB offset in BLOB file" + tag + ", error fixed"},
                        {{b, 0}}};
     }},
    {"wrong separator key",
     [](RepairTest&, TTablePatcher& p) {
         const int32_t root = p.IndexHeader().RootPages[2];
         EXPECT_EQ(p.Page(root).PageType, ptRoot) << "the ByName index has more than one leaf";
         // The second entry's key (the separator of the second child) made to sort after every name.
         TTablePatcher::Write(p.Index(), TTablePatcher::PageAt(root) + kPageHeaderSize + (25 + 8), {0xFF, 0xFF});
         return TDamage{{"Indexes do not match record data and are invalid"},
                        {"Indexes do not match record data and are invalid, starting to fix indexes",
                         "Invalid indexes fixed"},
                        {}};
     }},
    {"empty slot amid the records",
     [](RepairTest&, TTablePatcher& p) {
         // Record 12 has no memo: nothing else points into its slot.
         p.SetSlot(12, std::vector<uint8_t>(p.DataHeader().RecordLength, 0));
         const std::string empty = "Physical record # 12 is empty";
         const std::string idLine = "Record ID 0 for physical record # 12 is invalid";
         const std::string count = "Invalid total record count of " + std::to_string(p.DataHeader().RecordCount);
         return TDamage{{empty, idLine, "Indexes do not match record data and are invalid", count},
                        {empty + ", error fixed and physical record deleted", idLine + ", error fixed"},
                        {},
                        12};
     }},
    {"wrong record count",
     [](RepairTest&, TTablePatcher& p) {
         TDataHeader h = p.DataHeader();
         const std::string line = "Invalid total record count of " + std::to_string(h.RecordCount + 3);
         h.RecordCount += 3;
         p.SetDataHeader(h);
         return TDamage{{line}, {line + ", error fixed"}, {}};
     }},
    {"broken free chain",
     [](RepairTest&, TTablePatcher& p) {
         TDataHeader h = p.DataHeader();
         h.NextFreeRecord = 1;  // a live record
         p.SetDataHeader(h);
         return TDamage{{"Invalid next free record pointer"}, {"Invalid next free record pointer, error fixed"}, {}};
     }},
    {"truncated index file",
     [](RepairTest&, TTablePatcher& p) {
         const TIndexHeader h = p.IndexHeader();
         p.Truncate(p.Index(), TTablePatcher::PageAt(2));
         const std::string line = "Invalid next available index page of " + std::to_string(h.NextEndingPage);
         const std::string params = "Invalid or corrupt text indexing parameters in index";
         return TDamage{{line, params, "Indexes do not match record data and are invalid"},
                        {line + ", error fixed", params + ", error fixed"},
                        {}};
     }},
};

TEST_F(RepairTest, EachDamageIsReportedRepairedAndGone) {
    for (const auto& [caseName, damage] : kDamages) {
        SCOPED_TRACE(caseName);
        std::string name = caseName;
        std::replace(name.begin(), name.end(), ' ', '_');
        MakeSample(name, 120, 6);
        TTablePatcher p(dir.path, name);
        const std::map<int32_t, std::string> before = Rows(name);
        ASSERT_TRUE(CheckResult.Ok()) << CheckResult.Report();
        const TDamage d = damage(*this, p);
        const auto files = Folder();
        TRun v = Verify(name);
        EXPECT_FALSE(v.Valid);
        EXPECT_EQ(v.Log, d.VerifyLines);
        EXPECT_EQ(Folder(), files) << "a verification writes nothing";
        TRun r = Repair(name);
        EXPECT_FALSE(r.Valid);
        ASSERT_GE(r.Log.size(), d.RepairLines.size());
        EXPECT_EQ(std::vector<std::string>(r.Log.begin(), r.Log.begin() + static_cast<ptrdiff_t>(d.RepairLines.size())),
                  d.RepairLines);
        TRun again = Verify(name);
        EXPECT_TRUE(again.Valid);
        EXPECT_TRUE(again.Log.empty()) << again.Log.front();
        // Every record is kept with its values; only the memos the damage cut are shorter.
        const std::map<int32_t, std::string> after = Rows(name);
        EXPECT_TRUE(CheckResult.Problems.empty() || d.MemoAfter.size() > 0) << CheckResult.Report();
        ASSERT_EQ(after.size(), before.size() - (d.Emptied != 0 ? 1 : 0));
        for (const auto& [n, row] : before) {
            if (n == d.Emptied) continue;
            auto cut = d.MemoAfter.find(n);
            if (cut == d.MemoAfter.end()) {
                EXPECT_EQ(after.at(n), row) << "physical record " << n;
            } else {
                EXPECT_EQ(after.at(n).substr(after.at(n).rfind('/') + 1), std::to_string(cut->second));
            }
        }
    }
}

// Damage that opening refuses (a record count beyond the slots, an index file cut before the pages
// its header counts) is what the repair opens anyway and fixes.
TEST_F(RepairTest, OpeningRefusesDamageThatRepairFixes) {
    const std::vector<std::function<void()>> damages = {
        [&] {
            TDataHeader h = patch->DataHeader();
            h.RecordCount = h.NextEndingRecord + 5;
            patch->SetDataHeader(h);
        },
        [&] { patch->Truncate(patch->Index(), TTablePatcher::PageAt(patch->IndexHeader().NextEndingPage - 1)); },
    };
    for (const auto& damage : damages) {
        damage();
        EXPECT_EQ(dbtest::ErrorOf([&] { delete &Open("t"); }), KORVEL_HEADERCORRUPT);
        EXPECT_FALSE(Repair("t").Valid);
        EXPECT_TRUE(Verify("t").Valid);
        EXPECT_EQ(Rows("t"), original);
    }
}

// An index keyed on a BLOB field: opening refuses the table; the repair opens it anyway, takes the
// field out of the index (and the index, left without fields, out of the table) and rebuilds.
TEST_F(RepairTest, ABlobKeyFieldIsTakenOutOfItsIndex) {
    const int64_t at = kTableHeaderSize + int64_t{kIndexDefinitionSize} * 2;
    std::vector<uint8_t> bytes = TTablePatcher::Read(patch->Index(), at, kIndexDefinitionSize);
    TIndexDefinition byName = UnpackIndexDefinition(bytes.data());
    ASSERT_EQ(byName.IndexName, "ByName");
    byName.KeyFields[0] = kMemo;
    PackIndexDefinition(byName, bytes.data());
    TTablePatcher::Write(patch->Index(), at, bytes);
    EXPECT_EQ(dbtest::ErrorOf([&] { delete &Open("t"); }), KORVEL_HEADERCORRUPT);
    TRun v = Verify("t");
    EXPECT_FALSE(v.Valid);
    TRun r = Repair("t");
    ASSERT_GE(r.Log.size(), 2u);
    EXPECT_EQ(r.Log[0], "Invalid field type MEMO in index ByName, error fixed and field removed from index");
    EXPECT_EQ(r.Log[1], "Invalid key size of 0 for index ByName, error fixed and index removed");
    EXPECT_TRUE(Verify("t").Valid);
    EXPECT_EQ(Rows("t"), original);
    TDataCursor& c = Open("t");
    EXPECT_EQ(c.IndexCount(), 1);
    c.CloseCursor();
    delete &c;
}

// A header mend that lengthens a field moves every field after it: each record is converted into
// the new layout, keeping its values.
TEST_F(RepairTest, AMendThatMovesFieldsConvertsEveryRecord) {
    const int64_t at = kTableHeaderSize + int64_t{kFieldDefinitionSize} * (kName - 1);
    std::vector<uint8_t> bytes = TTablePatcher::Read(patch->Data(), at, kFieldDefinitionSize);
    TFieldDefinition name = UnpackFieldDefinition(bytes.data(), true);
    name.Length = 600;  // beyond the longest string: the repair makes it 512
    PackFieldDefinition(name, bytes.data(), true);
    TTablePatcher::Write(patch->Data(), at, bytes);
    TRun v = Verify("t");
    EXPECT_EQ(v.Log.front(), "Invalid field length for field Name in table header (600)");
    TRun r = Repair("t");
    EXPECT_EQ(r.Log.front(), "Invalid field length for field Name in table header (600), error fixed");
    EXPECT_TRUE(Verify("t").Valid);
    EXPECT_EQ(Rows("t"), original);
    EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
    EXPECT_GT(patch->DataHeader().RecordLength, 512);
}

// A missing index file: the verification says so and leaves the folder as it found it (opening
// the table would make a new index file); the repair makes the file anew and keeps every record.
TEST_F(RepairTest, AMissingIndexFileIsReportedAndOnlyTheRepairMakesIt) {
    std::filesystem::remove(patch->Index());
    const auto files = Folder();
    TRun v = Verify("t");
    EXPECT_FALSE(v.Valid);
    ASSERT_FALSE(v.Log.empty());
    EXPECT_EQ(v.Log.front(), "Index file missing");
    EXPECT_EQ(Folder(), files) << "a verification writes nothing";
    TRun r = Repair("t");
    EXPECT_FALSE(r.Valid);
    ASSERT_FALSE(r.Log.empty());
    EXPECT_EQ(r.Log.front(), "Index file missing, error fixed by creating it anew with the primary index only");
    EXPECT_TRUE(std::filesystem::exists(patch->Index()));
    EXPECT_TRUE(Verify("t").Valid);
    EXPECT_EQ(Rows("t"), original);
}

bool DieInRecordPass(void*, const std::string& step, uint16_t pct) {
    if (step == "Repairing record, index, and BLOB data" && pct > 0) raise(SIGKILL);
    return true;
}

// A repair killed part-way leaves its work table beside the table: it is never listed as a table,
// a database opened while another opener is there leaves it alone, and the next opener that has
// the database to itself removes it.
TEST_F(RepairTest, AKilledRepairsWorkTableIsNeverListedAndTheOnlyOpenerRemovesIt) {
    std::vector<uint8_t> s = patch->Slot(7);
    s[12] ^= 0x5A;
    patch->SetSlot(7, s);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* c = new TDataCursor(Db());
        c->SetTableName("t");
        c->SetExclusive(true);
        c->SetSteppedProgressCallback(nullptr, DieInRecordPass);
        TRepairOptions o;
        o.VerifyOnly = false;
        try {
            RepairTable(*c, o);
        } catch (...) {
        }
        _exit(3);  // not killed: the test fails below
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the repair ran to its end";
    auto workFiles = [&] {
        int n = 0;
        for (const auto& [name, bytes] : Folder()) n += name.rfind("_work", 0) == 0 ? 1 : 0;
        return n;
    };
    ASSERT_GT(workFiles(), 0);
    std::vector<std::string> names;
    Db().ListTableNames(names, false);
    EXPECT_EQ(names, std::vector<std::string>{"t"});
    // Another opener while this one holds the database.
    delete OpenDatabase(session).release();
    EXPECT_GT(workFiles(), 0);
    db.reset();
    Db();
    EXPECT_EQ(workFiles(), 0);
    EXPECT_EQ(Rows("t"), original);
}

// Recovering deleted records: each becomes live again with its values, every index is rebuilt and
// the count follows.
TEST_F(RepairTest, DeletedRecordsAreRecovered) {
    TRepairOptions o;
    o.VerifyOnly = false;
    o.RecoverDeletedRecords = true;
    TRun r = RunRepair("t", o);
    EXPECT_FALSE(r.Valid);
    EXPECT_EQ(r.Log, std::vector<std::string>{"Record count adjusted to reflect undeleted records"});
    EXPECT_TRUE(Verify("t").Valid);
    const std::map<int32_t, std::string> rows = Rows("t");
    EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
    EXPECT_EQ(rows.size(), original.size() + 4);
    for (const auto& [n, row] : original) EXPECT_EQ(rows.at(n), row);
    for (int32_t i = 3, gone = 0; gone < 4; i += 7, ++gone) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& e) {
            return e.second.rfind(std::to_string(i) + "/" + SampleCode(i) + "/", 0) == 0;
        });
        EXPECT_NE(found, rows.end()) << "row " << i << " is back";
    }
}

// A unique key that two live records share: the repair deletes the later record, logs it and goes
// on; only a data-loss callback that refuses the loss stops it, and the old table then stays.
TEST_F(RepairTest, AKeyClashDeletesTheLaterRecordUnlessACallbackRefuses) {
    // Give record 9 the code of record 8, with the hash of its new bytes (the codes differ in one
    // bit: with the old hash the repair would put that bit back).
    TDataCursor& c = Open("t");
    const TFieldDefinition code = *c.GetFieldDefinition(kCode);
    std::vector<uint8_t> s8 = patch->Slot(8), s9 = patch->Slot(9);
    std::copy(s8.begin() + code.Offset, s8.begin() + code.Offset + 1 + code.DataSize, s9.begin() + code.Offset);
    PutRecordHash(s9.data(), c.CalcRecordHash(s9.data()));
    c.CloseCursor();
    delete &c;
    patch->SetSlot(9, s9);
    const auto files = Folder();
    RefuseDataLoss = true;
    try {
        Repair("t", true);
        ADD_FAILURE() << "the repair dropped a record the callback refused to lose";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_KEYVIOL);
    }
    EXPECT_EQ(Folder(), files) << "the old table is kept";
    RefuseDataLoss = false;
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced rebuild" : "rebuild of indexes found invalid");
        TRun r = Repair("t", forced);
        EXPECT_FALSE(r.Valid);
        const std::string id9 = std::to_string(ReadValue<int32_t>(s9.data() + 5));
        EXPECT_NE(std::find(r.Log.begin(), r.Log.end(),
                            "Error rebuilding index keys for physical record # 9 (logical record ID of " + id9 +
                                "), error fixed but physical record deleted"),
                  r.Log.end());
        EXPECT_TRUE(Verify("t").Valid);
        std::map<int32_t, std::string> expected = original;
        expected.erase(9);
        EXPECT_EQ(Rows("t"), expected);
        patch->SetSlot(9, s9);  // the clash again, the slot live, for the other kind of rebuild
    }
}

// A power cut while records are appended leaves the slots at the end of the data file written in
// part: the disk sectors the writes reached hold the new bytes, the others the zeros the file was
// grown with, and a disk that does not write sectors whole leaves a sector's end as zeros from any
// byte. The data header counts them all here. The repair cuts the slots at the end whose record ID
// is zeros (whole sectors of zeros among them), keeps every other one (whole, or partly written and
// named), and the rows before them stay as they were.
TEST_F(RepairTest, TornSlotsAtTheEndAreCutAndEveryWholeRecordStays) {
    constexpr int64_t kSector = 512;
    const int64_t length = patch->DataHeader().RecordLength;
    ASSERT_LT(length, kSector);
    // A record count whose last slot spans two sectors, with a whole sector of slots before it.
    int32_t count = 40;
    auto crosses = [&](int32_t n) {
        const int64_t at = patch->SlotAt(n);
        return at / kSector != (at + length - 1) / kSector;
    };
    while (!crosses(count)) ++count;
    const int64_t last = patch->SlotAt(count), b2 = (last / kSector + 1) * kSector, b1 = b2 - kSector;
    ASSERT_GT(b1, patch->SlotAt(1));
    const int32_t firstInB1 = static_cast<int32_t>((b1 - patch->SlotAt(1)) / length) + 1;  // spans b1 or starts at it
    TDataCursor& c = Open("t");
    const int64_t code = c.GetFieldDefinition(kCode)->Offset, name = c.GetFieldDefinition(kName)->Offset;
    c.CloseCursor();
    delete &c;
    // A tear inside one sector: from a byte of the last slot to that sector's end (or the slot's).
    auto inSector = [&](int64_t slot, int64_t offset) {
        const int64_t from = slot + offset;
        return std::make_pair(from, std::min(slot + length, (from / kSector + 1) * kSector));
    };
    struct TCut {
        const char* name;
        int32_t count;
        std::pair<int64_t, int64_t> lost;  // the bytes the power cut kept from the disk
        int32_t firstLost;                 // the first slot the zeros reach
    };
    const int64_t only = patch->SlotAt(1);
    const TCut cuts[] = {
        {"the last slot's first sector", count, {last, b2}, count},
        {"the last slot's second sector", count, {b2, last + length}, count},
        {"a whole sector and the last slot's first part", count, {b1, b2}, firstInB1},
        {"the last two sectors", count, {b1, last + length}, firstInB1},
        {"the last slot from inside its code", count, inSector(last, code + 3), count},
        {"the last slot from inside its name", count, inSector(last, name + 4), count},
        {"the only record from inside its name", 1, inSector(only, name + 2), 1},
        {"the only record from inside its code", 1, inSector(only, code + 1), 1},
    };
    for (const TCut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const auto [from, to] = cut.lost;
        const std::string table = "torn" + std::to_string(&cut - cuts);
        MakeSample(table, cut.count);
        TTablePatcher p(dir.path, table);
        const std::map<int32_t, std::string> before = Rows(table);
        ASSERT_EQ(before.size(), static_cast<size_t>(cut.count));
        std::vector<uint8_t> bytes = TTablePatcher::Read(p.Data(), from, static_cast<int32_t>(to - from));
        ASSERT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; }));
        TTablePatcher::Write(p.Data(), from, std::vector<uint8_t>(bytes.size(), 0));
        // The slots at the end whose record ID the zeros reached, or all of whose values they
        // reached, are cut; a slot holding a value the zeros left whole stays, and so does each
        // before it.
        const std::vector<TFieldDefinition> fields = FieldsOf(table);
        int32_t kept = cut.count;
        while (kept >= 1 && (p.SlotValue<int32_t>(kept, kRecordIDOffset) == 0 || NoFieldWritten(p.Slot(kept), fields, false)))
            --kept;
        EXPECT_FALSE(Repair(table).Valid);
        const std::map<int32_t, std::string> rows = Rows(table);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kept));
        for (const auto& [n, row] : before)
            if (n < cut.firstLost) EXPECT_EQ(rows.at(n), row);
        // The memos of the records lost stay behind as blocks no chain reaches; nothing else is amiss.
        for (const std::string& problem : CheckResult.Problems)
            EXPECT_NE(problem.find("BLOB blocks neither in a chain nor free"), std::string::npos) << problem;
        TRun again = Verify(table);
        EXPECT_TRUE(again.Valid) << (again.Log.empty() ? std::string() : again.Log.front());
    }
}

// The table R (id INTEGER, name VARCHAR(width), amount INTEGER) with a unique index on id and one on
// name, its files kept and put back byte for byte, and its rows as "id/name/amount" in physical order.
class LastRecordTest : public MaintenanceTest {
public:
    using TRow = std::tuple<int32_t, std::string, int32_t>;
    void MakeR(const std::string& table, uint16_t width, const std::vector<TRow>& rows, bool encrypted = false) {
        std::vector<TFieldDefinition> fields = {F(1, "id", fldINTEGER), F(2, "name", fldSTRING, width),
                                                F(3, "amount", fldINTEGER)};
        TIndexDefinitions defs;
        defs[0] = Index("ById", {1}, true);
        defs[1] = Index("ByName", {2});
        const std::string password = encrypted ? "segredo" : "";
        if (encrypted) session.AddPassword(password);
        std::unique_ptr<TDataCursor> checker(&Closed(table));
        checker->ValidateTableDefinition(0, encrypted, false, defs, 1, fields, 512, 4096, password);
        ISharedTable* t = Db().CreateDataTable(table, false, [&](ISharedTable& s) {
            static_cast<TDataTable&>(s).CreateTable(0, 1, 0, encrypted, password, "R", 4096, 512, 0, fields, 1, defs,
                                                    false, false);
        });
        Db().CloseDataTable(t, false, false, false, false);
        TDataCursor& c = Open(table);
        for (const TRow& row : rows) Add(c, row);
        c.CloseCursor();
        delete &c;
    }
    static void Add(TDataCursor& c, const TRow& row) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        c.PutField(1, r.data(), &std::get<0>(row));
        c.PutField(2, r.data(), std::get<1>(row).c_str());
        c.PutField(3, r.data(), &std::get<2>(row));
        c.AppendRecord(r.data());
    }
    // Sets the name and amount of the row whose id is `id`.
    void Update(const std::string& table, int32_t id, const std::string& name, int32_t amount) {
        TDataCursor& c = Open(table);
        c.SetIndexPos(0);
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.PutField(1, r.data(), &id);
        ASSERT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr));
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        c.PutField(2, r.data(), name.c_str());
        c.PutField(3, r.data(), &amount);
        c.ModifyRecord(r.data());
        c.CloseCursor();
        delete &c;
    }
    std::vector<std::string> RRows(const std::string& table) {
        TDataCursor& c = Open(table);
        std::vector<std::string> rows;
        c.SetIndexPos(kPhysicalIndexPos);
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) {
            int32_t amount = 0;
            bool blank = true;
            c.GetField(3, c.CurrentRecordBuffer(), &amount, blank);
            rows.push_back(std::to_string(IdOf(c)) + "/" + NameOf(c) + "/" + (blank ? "-" : std::to_string(amount)));
        }
        CheckResult = testing::CheckTable(c);
        c.CloseCursor();
        delete &c;
        return rows;
    }
    static std::string Row(const TRow& row) {
        return std::to_string(std::get<0>(row)) + "/" + std::get<1>(row) + "/" + std::to_string(std::get<2>(row));
    }
    // The bytes of the table's files.
    std::map<std::string, std::vector<uint8_t>> Files(const std::string& table) {
        TTablePatcher p(dir.path, table);
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& name : {p.Data(), p.Index(), p.Blob()})
            if (std::filesystem::exists(name))
                files[name] = TTablePatcher::Read(name, 0, std::filesystem::file_size(name));
        return files;
    }
    static void PutBack(const std::map<std::string, std::vector<uint8_t>>& files) {
        for (const auto& [name, bytes] : files) {
            std::filesystem::resize_file(name, 0);
            TTablePatcher::Write(name, 0, bytes);
        }
    }
    // Repairs the table as it is and answers its rows; the repair leaves a table that verifies clean.
    std::vector<std::string> Repaired(const std::string& table) {
        Repair(table);
        std::vector<std::string> rows = RRows(table);
        EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
        TRun again = Verify(table);
        EXPECT_TRUE(again.Valid) << (again.Log.empty() ? std::string() : again.Log.front());
        return rows;
    }
    const std::vector<TRow> kRows = {{1, "first row", 10}, {2, "second row", 20}, {3, "lastxyz", 30}};
};

// A flipped bit of the last record (a damaged disk: no write at all) is a damaged record, not a
// tear: the repair keeps the row, and puts the bit back when it explains the stored hash.
TEST_F(LastRecordTest, OneFlippedBitOfTheLastRecordKeepsItsRowAndIsPutBack) {
    MakeR("r", 60, kRows);
    TTablePatcher p(dir.path, "r");
    const auto files = Files("r");
    const std::vector<uint8_t> slot = p.Slot(3);
    const int64_t name = 25 + 5 + 1;  // the value of name, after id's null byte and value and its own null byte
    ASSERT_EQ(std::string(slot.begin() + name, slot.begin() + name + 7), "lastxyz");
    std::vector<std::string> expected;
    for (const TRow& row : kRows) expected.push_back(Row(row));
    // A bit of each letter of the name, every bit of one letter, and bits of the stored hash.
    std::vector<std::pair<int64_t, int>> flips;
    for (int64_t b = 0; b < 7; ++b) flips.emplace_back(name + b, static_cast<int>(b));
    for (int bit = 0; bit < 8; ++bit) flips.emplace_back(name + 4, bit);
    for (int64_t b : {0, 5, 11, 15}) flips.emplace_back(kRecordHashOffset + b, static_cast<int>(b % 8));
    for (const auto& [b, bit] : flips) {
        SCOPED_TRACE("byte " + std::to_string(b) + " bit " + std::to_string(bit));
        PutBack(files);
        std::vector<uint8_t> s = slot;
        s[static_cast<size_t>(b)] ^= static_cast<uint8_t>(1u << bit);
        p.SetSlot(3, s);
        TRun v = Verify("r");
        EXPECT_FALSE(v.Valid);
        ASSERT_FALSE(v.Log.empty());
        EXPECT_EQ(v.Log.front().rfind("Checksum for physical record # 3 ", 0), 0u) << v.Log.front();
        EXPECT_EQ(Repaired("r"), expected);
    }
}

// An update of the last record that a power cut stopped part-way leaves its new bytes up to a point
// and its old ones after it, or the other way round: the row stays, old, new or torn, as a record
// torn in the middle of the file does; every other row stays as it was.
TEST_F(LastRecordTest, ATornUpdateOfTheLastRecordKeepsItsRow) {
    for (uint16_t width : {uint16_t{60}, uint16_t{500}}) {  // a record of one sector and one of two
        const std::string table = "u" + std::to_string(width);
        SCOPED_TRACE(table);
        MakeR(table, width, kRows);
        TTablePatcher p(dir.path, table);
        const std::vector<uint8_t> before = p.Slot(3);
        Update(table, 3, "lastxyz, paid in full", 31);
        const auto files = Files(table);
        const std::vector<uint8_t> after = p.Slot(3);
        ASSERT_NE(before, after);
        const int64_t length = p.DataHeader().RecordLength;
        ASSERT_EQ(length > 512, width > 100);
        std::set<std::vector<uint8_t>> tried;  // offsets inside zeros that both have give the same bytes
        for (int64_t k = 1; k < length; ++k)
            for (bool newFirst : {true, false}) {
                SCOPED_TRACE("torn at " + std::to_string(k) + (newFirst ? ", new bytes first" : ", old bytes first"));
                std::vector<uint8_t> torn = newFirst ? after : before;
                const std::vector<uint8_t>& rest = newFirst ? before : after;
                std::copy(rest.begin() + k, rest.end(), torn.begin() + k);
                if (torn == before || torn == after || !tried.insert(torn).second) continue;
                PutBack(files);
                p.SetSlot(3, torn);
                const std::vector<std::string> rows = Repaired(table);
                ASSERT_EQ(rows.size(), 3u);
                EXPECT_EQ(rows[0], Row(kRows[0]));
                EXPECT_EQ(rows[1], Row(kRows[1]));
                EXPECT_EQ(rows[2].rfind("3/last", 0), 0u) << rows[2];
            }
    }
}

// An append that a power cut stopped part-way, the data header counting it, leaves the new slot's
// bytes up to a point and zeros after it (its start reached the disk), or zeros up to a point and
// its bytes after it (its end did). Unless its data bears out its hash, the repair cuts the slot when
// its record ID is zeros on disk or none of its values reached the disk whole; otherwise the row stays, whole or partly written, and the rows before it as they were: never an
// index entry without its row. The same for an enciphered table and a table with a memo.
TEST_F(LastRecordTest, ATornAppendLeavesNoRowNobodyWrote) {
    for (const auto& [width, encrypted] : {std::pair{uint16_t{60}, false}, {uint16_t{500}, false}, {uint16_t{60}, true}}) {
        const std::string table = std::string(encrypted ? "e" : "a") + std::to_string(width);
        SCOPED_TRACE(table);
        MakeR(table, width, kRows, encrypted);
        TTablePatcher p(dir.path, table);
        const auto files = Files(table);
        const std::vector<uint8_t> slot = p.Slot(3);
        const std::vector<TFieldDefinition> fields = FieldsOf(table);
        const std::vector<std::string> two = {Row(kRows[0]), Row(kRows[1])};
        std::set<std::vector<uint8_t>> tried;  // offsets inside the record's own zeros give the same bytes
        for (size_t k = 0; k < slot.size(); ++k)
            for (bool startFirst : {true, false}) {
                // Enciphered: each cipher block's edges, and every offset in the first and last blocks.
                if (encrypted && k > 8 && k + 8 < slot.size() && k % 8 > 1 && k % 8 < 7) continue;
                SCOPED_TRACE("torn at " + std::to_string(k) + (startFirst ? ", start first" : ", end first"));
                std::vector<uint8_t> torn = slot;
                if (startFirst) std::fill(torn.begin() + static_cast<int64_t>(k), torn.end(), 0);
                else std::fill(torn.begin(), torn.begin() + static_cast<int64_t>(k), 0);
                if (torn == slot || !tried.insert(torn).second) continue;
                PutBack(files);
                p.SetSlot(3, torn);
                const bool idGone = std::all_of(torn.begin() + kRecordIDOffset, torn.begin() + kRecordIDOffset + 4,
                                                [](uint8_t b) { return b == 0; });
                const std::vector<std::string> rows = Repaired(table);
                if (!HashedBytesWhole(torn, slot, encrypted) && (idGone || NoFieldWritten(torn, fields, encrypted))) {
                    EXPECT_EQ(rows, two);
                } else {
                    ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
                    EXPECT_EQ(rows[0], two[0]);
                    EXPECT_EQ(rows[1], two[1]);
                }
            }
    }
    // The sample table: a memo and an auto-increment field.
    MakeSample("m", 5);
    TTablePatcher p(dir.path, "m");
    const auto files = Files("m");
    const std::map<int32_t, std::string> all = Rows("m");
    std::map<int32_t, std::string> four = all;
    four.erase(5);
    const std::vector<uint8_t> slot = p.Slot(5);
    const std::vector<TFieldDefinition> fields = FieldsOf("m");
    std::set<std::vector<uint8_t>> tried;
    for (size_t k = 0; k < slot.size(); ++k)
        for (bool startFirst : {true, false}) {
            SCOPED_TRACE("memo table torn at " + std::to_string(k) + (startFirst ? ", start first" : ", end first"));
            std::vector<uint8_t> torn = slot;
            if (startFirst) std::fill(torn.begin() + static_cast<int64_t>(k), torn.end(), 0);
            else std::fill(torn.begin(), torn.begin() + static_cast<int64_t>(k), 0);
            if (torn == slot || !tried.insert(torn).second) continue;
            PutBack(files);
            p.SetSlot(5, torn);
            const bool idGone = std::all_of(torn.begin() + kRecordIDOffset, torn.begin() + kRecordIDOffset + 4,
                                            [](uint8_t b) { return b == 0; }) ||
                                NoFieldWritten(torn, fields, false);
            const bool cut = idGone && !HashedBytesWhole(torn, slot, false);
            Repair("m");
            const std::map<int32_t, std::string> rows = Rows("m");
            ASSERT_EQ(rows.size(), cut ? 4u : 5u) << ::testing::PrintToString(rows);
            for (const auto& [n, row] : four) EXPECT_EQ(rows.at(n), row);
            // The memo of a row cut stays behind as blocks no chain reaches; nothing else is amiss.
            for (const std::string& problem : CheckResult.Problems)
                EXPECT_NE(problem.find("BLOB blocks neither in a chain nor free"), std::string::npos) << problem;
            TRun again = Verify("m");
            EXPECT_TRUE(again.Valid) << (again.Log.empty() ? std::string() : again.Log.front());
        }
}

// Any file operation of a repair that fails leaves the old table as it was, byte for byte.
TEST_F(RepairTest, AFailureAtAnyStepKeepsTheOldTable) {
    std::vector<uint8_t> s = patch->Slot(7);
    s[12] ^= 0x5A;
    patch->SetSlot(7, s);
    const auto files = Folder();
    const int k = FailEachFileOperation(500, [&] { Repair("t"); }, [&](int failing) {
        EXPECT_EQ(Folder(), files) << "failing operation " << failing;
    });
    ASSERT_LT(k, 500);
    EXPECT_GT(k, 5);
    EXPECT_TRUE(Verify("t").Valid);
    EXPECT_EQ(Rows("t"), original);
}

// The fuzz body over a bounded set of random damages: every run ends with an answer or an engine
// error (the sanitizer builds catch reads past the data).
TEST_F(RepairTest, RandomDamageNeverCrashes) {
    const TFuzzTables files = MakeFuzzTables(session);
    ASSERT_FALSE(files.Current.Blob.empty());
    for (uint8_t pick : {0, 1, 2})
        EXPECT_TRUE(FuzzDamagedTable(session, files, &pick, 1)) << "the undamaged sample " << int(pick) << " verifies clean";
    // Found by the fuzzer: the top byte of the data header's slot count (a verification must not
    // follow it past the file), and the same for the BLOB file's block count; field definitions
    // whose mend shortens the record from 80 to 48 bytes (the repair's cursor, opened on the header
    // as it was, read 80 bytes out of each 48-byte record while rebuilding the indexes); a data
    // header whose mend lengthens the record (the slots read while checking the free chain stayed
    // cached at the old length, and their checksums were taken over the new one).
    for (const std::vector<uint8_t>& input :
         {std::vector<uint8_t>{0, 0x00, 0x20, 0x00, 0x00, 0x7F}, std::vector<uint8_t>{0, 0x02, 0x20, 0x00, 0x00, 0x7F},
          std::vector<uint8_t>{0x30, 0x5D, 0xAC, 0xA6, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xA6, 0xA6,
                               0xA6, 0x2F},
          std::vector<uint8_t>{0x30, 0x30, 0x30, 0x00, 0x30, 0x8F, 0x2F, 0x2F, 0x00, 0x2F, 0x00, 0x02, 0x02,
                               0x02, 0x00, 0x02, 0x00, 0x2F, 0x00, 0x00, 0x02, 0x02, 0x00, 0x2D, 0x02, 0x82,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x2A, 0x2A, 0x2A, 0x2A, 0x35}})
        (void)FuzzDamagedTable(session, files, input.data(), input.size());
    std::mt19937 random(19);
    for (int run = 0; run < 300; ++run) {
        std::vector<uint8_t> input(1 + 5 * (1 + random() % 8));
        for (uint8_t& b : input) b = static_cast<uint8_t>(random());
        (void)FuzzDamagedTable(session, files, input.data(), input.size());
    }
}

}  // namespace
}  // namespace korvel::maintest
