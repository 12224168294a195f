// In-memory files counted against a budget, and write sequences put back whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/base_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/memory_budget.h"
#include "platform/os/os_error.h"

using namespace korvel;

namespace {

constexpr int64_t kChunk = TMemoryFile::ChunkSize;
constexpr int64_t kSlot = TMemoryFile::SlotSize;

std::string Contents(TMemoryFile& f, int32_t h) {
    std::string s(static_cast<size_t>(f.FileSize()), '?');
    f.Seek(h, 0, 0);
    f.Read(h, s.data(), static_cast<int32_t>(s.size()));
    return s;
}

// Each write in turn on one file whose budget has room for two chunks and their slots: what it
// returns and what the budget counts after it. A refused write changes nothing.
TEST(MemoryBudget, WritesPastTheBudgetAreRefusedWithNothingChangedAndCutsGiveBack) {
    auto budget = std::make_shared<TMemoryBudget>(2 * kChunk + 8 * kSlot);
    auto f = std::make_unique<TMemoryFile>();
    f->SetBudget(budget);
    const int32_t h = f->CreateNew();
    struct Case {
        int64_t position;
        int32_t length;  // 0: a cut at position
        int32_t result;
        int64_t used;
        int64_t size;
    } cases[] = {
        {0, 10, 10, kChunk + kSlot, 10},
        {20, 100, 100, kChunk + kSlot, 120},                   // the same chunk
        {kChunk - 4, 8, 8, 2 * kChunk + 2 * kSlot, kChunk + 4},  // crosses into a second chunk
        {5 * kChunk, 1, -1, 2 * kChunk + 2 * kSlot, kChunk + 4},  // a third chunk: refused
        {kChunk + 100, kChunk, -1, 2 * kChunk + 2 * kSlot, kChunk + 4},
        {50, 0, 0, kChunk + kSlot, 50},                          // the cut frees the second chunk
        {7 * kChunk, 1, 1, 2 * kChunk + 8 * kSlot, 7 * kChunk + 1},  // gap slots without chunks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + "+" + std::to_string(c.length));
        platform::SetLastOSError(0);
        std::vector<char> bytes(static_cast<size_t>(c.length), 'w');
        f->Seek(h, c.position, 0);
        EXPECT_EQ(f->Write(h, bytes.data(), c.length), c.result);
        if (c.result < 0) EXPECT_EQ(platform::LastOSError(), platform::oserr::NotEnoughMemory);
        EXPECT_EQ(budget->Used(), c.used);
        EXPECT_EQ(f->Charged(), c.used);
        EXPECT_EQ(f->FileSize(), c.size);
    }
    // Past the cut the bytes read as zeros again, not as what was there before.
    const std::string s = Contents(*f, h);
    EXPECT_EQ(s.substr(0, 50), std::string(10, 'w') + std::string(10, '\0') + std::string(30, 'w'));
    EXPECT_EQ(s.substr(50, 200), std::string(200, '\0'));
    f.reset();
    EXPECT_EQ(budget->Used(), 0);
}

// Room set aside by one session's work (a sort about to run) is room no other session's work
// counts on, at every level: a reservation or a charge that would pass a bound with what others set
// aside is refused there, and what is given back serves again. Memory that may go to disk instead
// (set aside, or taken as spillable) takes no more than seven eighths of a bound.
TEST(MemoryBudget, RoomSetAsideIsRefusedToEveryoneElseUntilGivenBack) {
    auto server = std::make_shared<TMemoryBudget>(160, nullptr, "server");
    auto user = std::make_shared<TMemoryBudget>(128, server, "user");
    auto a = std::make_shared<TMemoryBudget>(96, user, "a");
    auto b = std::make_shared<TMemoryBudget>(96, user, "b");
    auto c = std::make_shared<TMemoryBudget>(96, server, "c");
    TMemoryReservation sortA;
    EXPECT_TRUE(sortA.Reset(a, 80));
    EXPECT_EQ(user->Reserved(), 80);
    EXPECT_EQ(server->Reserved(), 80);
    // The room each has left: under the whole bound, and under its seven eighths.
    struct Case {
        const char* what;
        std::shared_ptr<TMemoryBudget> budget;
        int64_t room, spillableRoom;
    } cases[] = {
        {"a: its own bound", a, 96 - 80, 84 - 80},
        {"b: the user's bound", b, 128 - 80, 112 - 80},
        {"c: the server's bound", c, 160 - 80, 140 - 80},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_FALSE(k.budget->Take(k.room + 1));
        EXPECT_TRUE(k.budget->Take(k.room));
        k.budget->Give(k.room);
        EXPECT_FALSE(k.budget->TakeSpillable(k.spillableRoom + 1));
        EXPECT_TRUE(k.budget->TakeSpillable(k.spillableRoom));
        k.budget->Give(k.spillableRoom);
        TMemoryReservation other;
        EXPECT_FALSE(other.Reset(k.budget, k.spillableRoom + 1));
        EXPECT_TRUE(other.Reset(k.budget, k.spillableRoom));
    }
    // A second reservation replaces the first; cleared, the room serves everyone again.
    EXPECT_TRUE(sortA.Reset(a, 20));
    EXPECT_EQ(server->Reserved(), 20);
    sortA.Clear();
    EXPECT_EQ(server->Reserved(), 0);
    EXPECT_EQ(user->Reserved(), 0);
    EXPECT_TRUE(c->Take(96));
    c->Give(96);
}

// What a server keeps for no one's work (as work buffers kept between sorts) is measured within its
// bound: a take, spillable take or reservation that the bound would refuse lets it go first, and is
// refused only when what remains still leaves no room. A bound below that refuses on its own.
TMemoryTracker* g_keptTracker = nullptr;
int64_t g_kept = 0;
int g_reliefs = 0;
bool LetKeptGo() {
    ++g_reliefs;
    if (g_kept == 0) return false;
    TMemoryTracker::Credit(g_keptTracker, g_kept);
    g_kept = 0;
    return true;
}

// Counts bytes against tracker as the allocator does on a thread working for it.
void Allocated(TMemoryTracker* tracker, int64_t bytes) {
    TTrackedScope scope(tracker);
    TMemoryTracker::Charge(bytes);
}

TEST(MemoryBudget, ABoundAboutToRefuseLetsGoWhatNoWorkUsesFirst) {
    enum Kind { kHard, kSpillable, kReserve };
    struct Case {
        const char* what;
        Kind kind;
        int64_t kept, held, asked;
        bool granted;
        int reliefs;
    } cases[] = {
        {"room without letting go", kHard, 16, 100, 40, true, 0},
        {"room once the kept go", kHard, 16, 100, 50, true, 1},
        {"no room even then", kHard, 16, 100, 61, false, 1},
        {"nothing kept", kHard, 0, 100, 61, false, 1},
        {"spillable, once the kept go", kSpillable, 16, 100, 40, true, 1},
        {"spillable, no room even then", kSpillable, 16, 100, 41, false, 1},
        {"set aside, once the kept go", kReserve, 16, 100, 40, true, 1},
        {"set aside, no room even then", kReserve, 16, 100, 41, false, 1},
        {"the session's own bound refuses", kHard, 16, 100, 90, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = std::make_shared<TMemoryBudget>(160, nullptr, "server");
        server->SetRelief(&LetKeptGo);
        auto session = std::make_shared<TMemoryBudget>(96, server, "session");
        auto other = std::make_shared<TMemoryBudget>(160, server, "other");
        g_keptTracker = TMemoryTracker::Make(server->Tracker());
        g_kept = c.kept;
        g_reliefs = 0;
        Allocated(g_keptTracker, c.kept);
        Allocated(other->Tracker(), c.held - 10);
        Allocated(session->Tracker(), 10);
        ASSERT_EQ(server->Measured(), c.held + c.kept);
        TMemoryReservation reservation;
        const bool granted = c.kind == kHard        ? session->Take(c.asked)
                             : c.kind == kSpillable ? session->TakeSpillable(c.asked)
                                                    : reservation.Reset(session, c.asked);
        EXPECT_EQ(granted, c.granted);
        EXPECT_EQ(g_reliefs, c.reliefs);
        // A refusal counts nothing; what was let go is no longer counted.
        EXPECT_EQ(server->Measured(), c.held + g_kept);
        EXPECT_EQ(server->Charged(), granted && c.kind != kReserve ? c.asked : 0);
        EXPECT_EQ(server->Reserved(), granted && c.kind == kReserve ? c.asked : 0);
        if (granted && c.kind != kReserve) session->Give(c.asked);
        reservation.Clear();
        TMemoryTracker::Credit(g_keptTracker, g_kept);
        TMemoryTracker::Credit(other->Tracker(), c.held - 10);
        TMemoryTracker::Credit(session->Tracker(), 10);
        g_keptTracker->Release();
    }
}

// A file made in a folder with a budget counts against it; one renamed out of it takes its bytes
// along; a deleted one gives them back.
TEST(MemoryBudget, TheRegistryGivesFilesTheirFoldersBudget) {
    TFileRegistry registry;
    auto budget = std::make_shared<TMemoryBudget>(kChunk + kSlot);
    registry.SetMemoryBudget("session-7/", budget);
    TBaseFile* f = nullptr;
    const int32_t h = registry.CreateFile("session-7/t.dat", true, f, false, false);
    ASSERT_GT(h, 0);
    EXPECT_EQ(f->Write(h, "abc", 3), 3);
    EXPECT_EQ(budget->Used(), kChunk + kSlot);
    f->Seek(h, kChunk, 0);
    EXPECT_EQ(f->Write(h, "d", 1), -1);
    registry.CloseFile(f, true, h);
    ASSERT_EQ(registry.RenameFile("session-7/t.dat", true, "session-8/t.dat"), 0);
    EXPECT_EQ(budget->Used(), 0);
    ASSERT_EQ(registry.RenameFile("session-8/t.dat", true, "SESSION-7\\u.dat"), 0);
    EXPECT_EQ(budget->Used(), kChunk + kSlot);
    EXPECT_EQ(registry.MemoryBytes(), kChunk + kSlot);
    ASSERT_EQ(registry.DeleteFile("session-7\\u.dat", true), 0);
    EXPECT_EQ(budget->Used(), 0);
    EXPECT_EQ(registry.MemoryBytes(), 0);
}

// Overwrites, growth, a cut and growth again, in one scope: without Keep the file is as before,
// bytes, size and memory; with Keep it stays as written. A scope inside another notes nothing of
// its own.
TEST(MemoryBudget, AScopeEndedWithoutKeepPutsItsWritesBack) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "undone");
        auto budget = std::make_shared<TMemoryBudget>(int64_t{1} << 30);
        TMemoryFile f;
        f.SetBudget(budget);
        const int32_t h = f.CreateNew();
        std::string start(kChunk + 300, 'a');
        for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<char>('a' + i % 26);
        f.Write(h, start.data(), static_cast<int32_t>(start.size()));
        const int64_t used = budget->Used();
        std::string after;
        {
            TMemoryWrites scope;
            ASSERT_TRUE(scope.Active());
            f.Seek(h, 10, 0);
            f.Write(h, "XYZ", 3);
            f.Seek(h, kChunk + 200, 0);
            f.Write(h, std::string(500, 'G').data(), 500);
            {
                TMemoryWrites inner;
                EXPECT_FALSE(inner.Active());
                f.Seek(h, 40, 0);
                f.Write(h, nullptr, 0);
            }
            f.Seek(h, 3 * kChunk, 0);
            f.Write(h, "T", 1);
            after = Contents(f, h);
            if (keep) scope.Keep();
        }
        EXPECT_EQ(TMemoryWrites::Current(), nullptr);
        if (keep) {
            EXPECT_EQ(Contents(f, h), after);
        } else {
            EXPECT_EQ(f.FileSize(), static_cast<int64_t>(start.size()));
            EXPECT_EQ(Contents(f, h), start);
            EXPECT_EQ(budget->Used(), used);
        }
    }
}

}  // namespace
