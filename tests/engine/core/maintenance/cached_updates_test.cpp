// Cached updates: edits made on the in-memory copy reach the real table only when applied, and a
// failing row is failed, aborted, retried or skipped as the cache-error callback answers.
#include <gtest/gtest.h>

#include "engine/core/engine/errors.h"
#include "engine/core/maintenance/cached_updates.h"
#include "platform/runtime/exceptions.h"
#include "tests/engine/core/maintenance/test_util.h"

namespace korvel::maintest {
namespace {

class CachedUpdatesTest : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        MakeSample("t", 8);
        source = &Open("t");
        source->SetIndexName("ByCode");
    }
    void TearDown() override {
        source->CloseCursor();
        delete source;
        MaintenanceTest::TearDown();
    }
    // Positions the copy on a code and answers its current image.
    static std::vector<uint8_t> At(TDataCursor& c, const std::string& code, bool lock = true) {
        c.SetIndexName("ByCode");
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.PutField(kCode, r.data(), code.c_str());
        EXPECT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr)) << code;
        EXPECT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        if (lock) {
            EXPECT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        }
        return r;
    }
    static void Rename(TDataCursor& c, const std::string& code, const std::string& name) {
        std::vector<uint8_t> r = At(c, code);
        c.PutField(kName, r.data(), name.c_str());
        c.ModifyRecord(r.data());
    }
    static void Insert(TDataCursor& c, int32_t id, const std::string& code, const std::string& memo) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        c.PutField(kID, r.data(), &id);
        c.PutField(kCode, r.data(), code.c_str());
        c.PutField(kName, r.data(), "Nova");
        int32_t size = 0;
        c.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
        c.PutBlob(kMemo, r.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
        c.AppendRecord(r.data());
        c.FreeBlob(kMemo, r.data());
    }
    // The real table's rows by code: "name/memo size".
    std::map<std::string, std::string> Table() {
        std::map<std::string, std::string> out;
        for (const auto& [n, row] : Rows("t")) {
            const size_t a = row.find('/'), b = row.find('/', a + 1), c = row.find('/', b + 1), d = row.rfind('/');
            out[row.substr(a + 1, b - a - 1)] = row.substr(b + 1, c - b - 1) + "/" + row.substr(d + 1);
        }
        return out;
    }
    // Three edits in cached mode: a change, a deletion and an insertion.
    void Edit(TDataCursor& copy) {
        Rename(copy, SampleCode(2), "Trocado");
        std::vector<uint8_t> r = At(copy, SampleCode(3));
        copy.DeleteRecord(r.data());
        Insert(copy, 100, "C9000", std::string(700, 'z'));
    }

    TDataCursor* source = nullptr;
};

TEST_F(CachedUpdatesTest, EditsReachTheTableOnlyWhenApplied) {
    const auto before = Table();
    TCachedUpdates cache(*source);
    TDataCursor& copy = cache.GetCachedUpdatesCursor();
    EXPECT_EQ(copy.RecordCount(), 8);
    EXPECT_EQ(&cache.GetCachedUpdatesCursor(), &copy) << "the same copy, filled again";
    Edit(copy);
    EXPECT_EQ(Table(), before);
    TCachedUpdates::ApplyCachedUpdatesToCursor(copy, *source);
    auto expected = before;
    expected[SampleCode(2)] = "Trocado/" + before.at(SampleCode(2)).substr(before.at(SampleCode(2)).find('/') + 1);
    expected.erase(SampleCode(3));
    expected["C9000"] = "Nova/700";
    EXPECT_EQ(Table(), expected);
    EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
}

TEST_F(CachedUpdatesTest, CancelDiscardsEveryEdit) {
    const auto before = Table();
    // The in-memory database's table files (its lock file stays, as a folder's does).
    auto memoryTables = [] {
        std::vector<std::string> names;
        GetFileRegistry().GetFileNames(true, "*.*", true, true, names);
        return std::count_if(names.begin(), names.end(), [](const std::string& n) { return !n.ends_with(".lck"); });
    };
    const auto memoryFiles = memoryTables();
    {
        TCachedUpdates cache(*source);
        Edit(cache.GetCachedUpdatesCursor());
        EXPECT_GT(memoryTables(), memoryFiles);
    }
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(memoryTables(), memoryFiles) << "the copy's files went with it";
    // A copy filled again drops the edits made on it.
    TCachedUpdates cache(*source);
    TDataCursor& copy = cache.GetCachedUpdatesCursor();
    Edit(copy);
    cache.PopulateCachedUpdates();
    TCachedUpdates::ApplyCachedUpdatesToCursor(copy, *source);
    EXPECT_EQ(Table(), before);
}

struct TErrorScript {
    std::vector<uint8_t> Responses;  // answered in turn; 0 once they run out
    std::vector<std::pair<uint8_t, bool>> Calls;  // operation type and retrying of each call
    std::string NewCode;  // a retry first puts this code into the image
    uint16_t CodeOffset = 0;
};

void OnCacheError(void* data, int32_t, uint16_t, uint8_t* recordBuffer, uint8_t*, const std::exception*,
                  uint8_t operationType, bool retrying, uint8_t& response) {
    auto& s = *static_cast<TErrorScript*>(data);
    s.Calls.emplace_back(operationType, retrying);
    response = s.Calls.size() <= s.Responses.size() ? s.Responses[s.Calls.size() - 1] : 0;
    if (response == 2 && !s.NewCode.empty()) {
        std::memset(recordBuffer + s.CodeOffset + 1, 0, 13);
        std::memcpy(recordBuffer + s.CodeOffset + 1, s.NewCode.data(), s.NewCode.size());
    }
}

TEST_F(CachedUpdatesTest, AFailingRowIsFailedAbortedRetriedOrSkipped) {
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Responses;
        std::string NewCode;  // put into the image before a retry
        bool Raises, Aborts, Inserted;
    } cases[] = {
        {"fail", {0}, "", true, false, false},
        {"abort", {1}, "", false, true, false},
        {"skip", {3}, "", false, false, false},
        {"retry unchanged, then skip", {2, 3}, "", false, false, false},
        {"retry with another code", {2}, "C7001", false, false, true},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        const auto before = Table();
        TCachedUpdates cache(*source);
        TDataCursor& copy = cache.GetCachedUpdatesCursor();
        Rename(copy, SampleCode(2), std::string("R") + k.Name);
        // An insertion whose code someone else has taken in the real table meanwhile.
        Insert(copy, 200, "C7000", "x");
        Insert(*source, 201, "C7000", "y");
        TErrorScript script;
        script.Responses = k.Responses;
        script.NewCode = k.NewCode;
        script.CodeOffset = source->GetFieldDefinition(kCode)->Offset;
        source->SetCacheErrorCallback(&script, OnCacheError);
        bool raised = false, aborted = false;
        try {
            TCachedUpdates::ApplyCachedUpdatesToCursor(copy, *source);
        } catch (const platform::EAbort&) {
            aborted = true;
        } catch (const EEngineError& e) {
            raised = true;
            EXPECT_EQ(e.ErrorCode, KORVEL_KEYVIOL);
        }
        source->SetCacheErrorCallback(nullptr, nullptr);
        EXPECT_EQ(raised, k.Raises);
        EXPECT_EQ(aborted, k.Aborts);
        ASSERT_FALSE(script.Calls.empty());
        EXPECT_EQ(script.Calls[0], std::make_pair(uint8_t{0}, false)) << "an insertion, first try";
        if (k.Responses.size() > 1) {
            EXPECT_EQ(script.Calls[1], std::make_pair(uint8_t{0}, true)) << "the retry";
        }
        EXPECT_EQ(script.Calls.size(), k.Responses.size());
        const auto after = Table();
        EXPECT_EQ(after.count("C7001"), k.Inserted ? 1u : 0u);
        EXPECT_EQ(after.at(SampleCode(2)).substr(0, 1), "R") << "the rows before the failing one stay applied";
        // Clean up for the next case.
        for (const char* code : {"C7000", "C7001"}) {
            if (!after.count(code)) continue;
            std::vector<uint8_t> r = At(*source, code, false);
            source->DeleteRecord(r.data());
        }
    }
}

// A change and a deletion made in the copy of rows another cursor deletes from the table meanwhile:
// each fails, and the callback sees the row as the copy holds it (code and name), not a blank
// image, with the table's image as the old one where the table still has it.
struct TSeenRows {
    uint16_t CodeOffset = 0, NameOffset = 0;
    std::vector<std::string> Rows;  // "operation code name"
};

void NoteFailingRow(void* data, int32_t, uint16_t, uint8_t* recordBuffer, uint8_t*, const std::exception*,
                    uint8_t operationType, bool, uint8_t& response) {
    auto& s = *static_cast<TSeenRows*>(data);
    const auto text = [&](uint16_t offset) {
        return recordBuffer[offset] ? std::string(reinterpret_cast<const char*>(recordBuffer + offset + 1)) : "<blank>";
    };
    s.Rows.push_back(std::to_string(operationType) + " " + text(s.CodeOffset) + " " + text(s.NameOffset));
    response = 3;
}

TEST_F(CachedUpdatesTest, TheCallbackSeesAFailingRowAsTheCopyHoldsIt) {
    TCachedUpdates cache(*source);
    TDataCursor& copy = cache.GetCachedUpdatesCursor();
    Rename(copy, SampleCode(2), "Trocado");
    std::vector<uint8_t> gone = At(copy, SampleCode(3));
    const std::string goneName(reinterpret_cast<const char*>(gone.data() + copy.GetFieldDefinition(kName)->Offset + 1));
    copy.DeleteRecord(gone.data());
    for (int32_t i : {2, 3}) {
        std::vector<uint8_t> r = At(*source, SampleCode(i), false);
        source->DeleteRecord(r.data());
    }
    TSeenRows seen;
    seen.CodeOffset = source->GetFieldDefinition(kCode)->Offset;
    seen.NameOffset = source->GetFieldDefinition(kName)->Offset;
    source->SetCacheErrorCallback(&seen, NoteFailingRow);
    TCachedUpdates::ApplyCachedUpdatesToCursor(copy, *source);
    source->SetCacheErrorCallback(nullptr, nullptr);
    std::sort(seen.Rows.begin(), seen.Rows.end());
    EXPECT_EQ(seen.Rows, (std::vector<std::string>{"1 " + SampleCode(2) + " Trocado", "2 " + SampleCode(3) + " " + goneName}));
}

}  // namespace
}  // namespace korvel::maintest
