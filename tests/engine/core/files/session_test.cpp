/*
 * Exercises one data session through its public calls: default settings, normalised directories,
 * shared database entries, remembered passwords and the password hook. Most tests use a fresh
 * engine and session pair and build up state call by call, so later expectations in a test rest on
 * the earlier calls. Pointer comparisons carry much of the proof: getting the same pointer back
 * means that an entry was shared or reused, not made anew. The last test instead lets the engine
 * create and close the session.
 */
#include "engine/core/files/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/engine/engine.h"
#include "engine/lib/support/os.h"
#include "tests/engine/core/core_test_util.h"

using namespace korvel;

namespace {

class SessionTest : public ::testing::Test {
protected:
    // Declared before the session, which is given its address: members are built in this order and
    // destroyed in reverse, so the engine outlives the session.
    TDataEngine engine;
    TDataSession session{&engine};
};

TEST_F(SessionTest, Defaults) {
    EXPECT_EQ(session.LockRetries(), 15);
    EXPECT_EQ(session.LockWait(), 100);
    EXPECT_EQ(session.LockProtocol(), 0);
    EXPECT_EQ(session.Progress(), 20);
    EXPECT_FALSE(session.ForceBufferFlush());
    EXPECT_FALSE(session.StrictChangeDetection());
    EXPECT_EQ(session.PrivateDirectory(), TempDirectory());
    EXPECT_EQ(session.EncryptPassword(), "quinbortaxe");
    EXPECT_EQ(session.TimeOut(), 300);
    EXPECT_EQ(session.Address(), "127.0.0.1");
    EXPECT_EQ(session.Port(), 12005);
}

TEST_F(SessionTest, ProgressSteps) {
    // The percentage is 100 divided by the steps, rounded down: 3 gives 33 and 200 gives 0. Zero
    // steps cannot be divided by and gives 100, the same as one step.
    struct Case { uint16_t steps, percent; } cases[] = {{20, 5}, {0, 100}, {3, 33}, {1, 100}, {200, 0}};
    for (const auto& c : cases) {
        session.SetProgress(c.steps);
        EXPECT_EQ(session.ProgressPercent(), c.percent) << c.steps;
    }
}

TEST_F(SessionTest, PrivateDirectoryIsNormalised) {
    // Outer blanks go, backslashes become slashes, and a closing slash is added only where there
    // is none.
    struct Case { const char* given; std::string stored; } cases[] = {
        {"  /var/tmp/work  ", "/var/tmp/work/"},
        {"/var/tmp/work/", "/var/tmp/work/"},
        {"\\srv\\data", "/srv/data/"},
    };
    for (const auto& c : cases) {
        session.SetPrivateDirectory(c.given);
        EXPECT_EQ(session.PrivateDirectory(), c.stored) << c.given;
    }
    // An empty name selects the current directory, not the temporary directory that a new session
    // starts with.
    session.SetPrivateDirectory("");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(session.PrivateDirectory(), std::string(cwd) + "/");
}

TEST_F(SessionTest, OneFolderOpenedTwiceIsOneDatabase) {
    testutil::TempFolder dir;
    ::mkdir((dir.path + "Books").c_str(), 0777);
    TSessionDataDirectory* a = session.OpenDataDirectory("Books", dir.path + "Books", false, false, false);
    // Differs from the first opening in name, blanks, letter case, closing slash and keep-open
    // flag, yet must still find the same entry.
    TSessionDataDirectory* b = session.OpenDataDirectory("Other", "  " + dir.path + "books/  ", true, false, false);
    ASSERT_EQ(a, b) << "same folder: trimmed, trailing delimiter, spelling on disk";
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_FALSE(a->KeepTablesOpen()) << "the keep-open flag of a shared database is not changed";
    EXPECT_EQ(a->Directory(), dir.path + "Books/");
    // The shared entry still goes by "Books", the name of its first opening, so a search that also
    // compares names finds no "Other" and makes a new entry.
    TSessionDataDirectory* c = session.OpenDataDirectory("Other", dir.path + "Books", false, false, true);
    EXPECT_NE(c, a) << "names compared when asked";
    session.CloseDataDirectory(c, false);
    // Two openings need two closings: the count goes from 2 to 1 here, and the entry stays
    // readable until the second closing.
    session.CloseDataDirectory(a, false);
    EXPECT_TRUE(session.HasOpenDirectories());
    EXPECT_EQ(a->UseCount(), 1);
    session.CloseDataDirectory(a, false);
    EXPECT_FALSE(session.HasOpenDirectories());
}

TEST_F(SessionTest, InMemoryDatabasesNeverMatchDiskFolders) {
    testutil::TempFolder dir;
    TSessionDataDirectory* m1 = session.OpenDataDirectory("memory", "", false, false, false);
    TSessionDataDirectory* m2 = session.OpenDataDirectory("Memory", "", false, false, false);
    EXPECT_EQ(m1, m2);
    EXPECT_TRUE(m1->InMemory());
    EXPECT_EQ(m1->Directory(), "");
    // The name alone makes a database in-memory; the folder given with it only sets it apart from
    // the one opened without a folder.
    TSessionDataDirectory* mp = session.OpenDataDirectory("Memory", dir.path, false, false, false);
    TSessionDataDirectory* disk = session.OpenDataDirectory("Data", dir.path, false, false, false);
    EXPECT_NE(mp, disk);
    EXPECT_TRUE(mp->InMemory());
    EXPECT_FALSE(disk->InMemory());
    EXPECT_EQ(session.OpenDataDirectory("Memory", dir.path, false, false, false), mp);
    EXPECT_EQ(session.OpenDataDirectory("Data", dir.path, false, false, false), disk);
    TSessionDataDirectory* cwd = session.OpenDataDirectory("Here", "", false, false, false);
    EXPECT_FALSE(cwd->InMemory());
    EXPECT_EQ(cwd->Directory(), CurrentDirectory() + "/");
    // Seven openings leave four entries: memory without a folder, memory with one, the disk folder
    // and the current directory.
    EXPECT_EQ(session.DataDirectories().size(), 4u);
}

TEST_F(SessionTest, PasswordsAreParkedNotFreed) {
    session.AddPassword("Secret");
    session.AddPassword("Secret");
    // Neither the repeated password nor the empty one adds an entry, so the count stays at 1.
    session.AddPassword("");
    EXPECT_EQ(session.PasswordCount(), 1u);
    EXPECT_TRUE(session.CheckForPassword("Secret"));
    EXPECT_FALSE(session.CheckForPassword("secret"));
    TDataPassword* first = session.GetDataPassword("Secret");
    TCryptoContext* context = first->Data();
    TMD5Digest digest = first->Digest();
    session.DeletePassword("Secret");
    EXPECT_EQ(session.PasswordCount(), 0u);
    session.AddPassword("Secret");
    // The same object with the same context comes back, so pointers taken before the deletion are
    // still good.
    EXPECT_EQ(session.GetDataPassword("Secret"), first);
    EXPECT_EQ(first->Data(), context);
    EXPECT_TRUE(MD5DigestsEqual(first->Digest(), digest));
    EXPECT_TRUE(MD5DigestsEqual(digest, MD5DigestOfString("Secret")));

    // A table stores the digest encrypted with the key made from that digest.
    uint8_t stored[16];
    MD5DigestToBytes(digest, stored);
    engine.Encrypt(*context, stored, 16);
    // With a second password present, the search has to pick the right one by its digest.
    session.AddPassword("Other");
    EXPECT_EQ(session.GetDataPasswordByDigest(MD5DigestFromBytes(stored)), first);
    // The plain digest finds nothing, because the search expects the encrypted form.
    EXPECT_EQ(session.GetDataPasswordByDigest(MD5DigestOfString("Secret")), nullptr);

    TDataPassword copy(&session);
    copy.Copy(*first);
    EXPECT_EQ(copy.Data(), context);
    EXPECT_EQ(copy.DataSize(), 0) << "a copy shares the context without owning it";
    session.DeleteAllPasswords();
    EXPECT_EQ(session.PasswordCount(), 0u);
}

TEST_F(SessionTest, InsideEngineKeepsThePasswordHookAside) {
    struct Asked { int count = 0; } asked, other;
    auto hook = [](void* cd) {
        ++static_cast<Asked*>(cd)->count;
        return true;
    };
    EXPECT_FALSE(session.AskForPassword());
    session.SetPasswordCallback(&asked, hook);
    session.SetInsideEngine(true);
    // The component layer keeps its sessions inside the engine for good: the live hook must stay.
    EXPECT_TRUE(session.AskForPassword());
    EXPECT_EQ(asked.count, 1);
    // Only the data pointer handed to the hook changes, so the next question is counted in other
    // while asked stays at 1.
    session.CheckCallbacks(&other);  // both the live hook and the saved copy follow
    EXPECT_TRUE(session.AskForPassword());
    EXPECT_EQ(other.count, 1);
    EXPECT_EQ(asked.count, 1);
    other.count = 0;
    session.CheckCallbacks(&asked);
    session.SetPasswordCallback(nullptr, nullptr);  // a hook running inside the engine changes it
    EXPECT_FALSE(session.AskForPassword());
    session.CheckCallbacks(&other);  // the saved copy follows a reconnection
    // Leaving the engine brings back the saved hook, undoing the removal made inside, now with
    // other as its data.
    session.SetInsideEngine(false);
    EXPECT_TRUE(session.AskForPassword());
    EXPECT_EQ(other.count, 1);
    EXPECT_EQ(asked.count, 1);
}

TEST(SessionEngine, TheEngineCreatesAndClosesSessions) {
    TDataEngine engine;
    TDataSession* s = engine.StartDataSession();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->DataEngine(), &engine);
    EXPECT_EQ(engine.DataSessionCount(), 1u);
    // Left open on purpose, so that the engine closes a session that still has a database.
    s->OpenDataDirectory("Memory", "", false, false, false);
    engine.CloseDataSession(s);
    EXPECT_EQ(engine.DataSessionCount(), 0u);
}

}  // namespace
