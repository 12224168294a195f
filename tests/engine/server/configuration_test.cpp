/*
 * Tests the server configuration both as a stored file and as the authority on who may connect and
 * do what. The fixture's objects share one path in a scratch folder, so a second object reads what
 * the first one saved, as a restarted server would. Saved files are taken apart with separate
 * decryption and zlib calls, and older layouts are built byte by byte and read back. Other tests
 * break the file, its key or its folder and check the backup, the log and the refusal of logins.
 * The rest cover right masks, name matching, connection limits and address masks.
 */
#include "engine/server/config/configuration.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/lib/crypto/blowfish.h"
#include "engine/server/log/server_log.h"
#include "platform/os/file.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

// A file that is missing or cannot be opened gives an empty vector, not an error, so callers check
// the size or compare the contents.
std::vector<uint8_t> ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ConfigurationTest : public ::testing::Test {
protected:
    // The hook takes a plain data pointer and its lambda captures nothing, so the fixture passes
    // itself as that pointer and collects the text of each logged record in the logged list.
    void SetUp() override {
        log.SetEventHook(this, [](void* data, const TDataLogRecordBytes& r) {
            static_cast<ConfigurationTest*>(data)->logged.push_back(TDataLogRecord::FromBytes(r).Text);
        });
    }
    // Each call gives a fresh object on the same file, with nothing read yet: the caller runs
    // ReadFromFile first. The password is set before that because the file's key is derived from
    // it.
    std::unique_ptr<TConfiguration> Make(const std::string& password = kDefaultEncryptionPassword) {
        auto c = std::make_unique<TConfiguration>(*scope.Handle(), &log);
        c->SetConfigFile(dir / "kvsrvr.scf");
        c->SetPassword(password);
        return c;
    }
    // A configuration with something in every section.
    void Fill(TConfiguration& c) {
        c.ReadFromFile();  // no file: defaults
        TServerConfig s = c.GetServer();
        s.AuthorizedAddresses = {"127.0.0.*", "10.*"};
        s.BlockedAddresses = {"10.0.0.66"};
        s.Timeout = 77;
        s.MaxDeadSessions = 5;
        s.TemporaryDirectory = dir / "tmp";
        c.ModifyServer(s);
        bool dirError = false;
        // A failed ASSERT returns from Fill only, and the calling test goes on with a partly
        // filled configuration. Fill returns void because these macros need it.
        ASSERT_TRUE(c.AddUser("joe", "Pa55", "a user", false, 3));
        ASSERT_TRUE(c.AddDatabase("Vermana", "accounts", dir / "data", dirError));
        ASSERT_TRUE(c.AddDatabaseUser("Vermana", "*", RightMask(drRead)));
        ASSERT_TRUE(c.AddDatabaseUser("Vermana", "joe", drAll));
        ASSERT_TRUE(c.AddProcedure("Purge", "removes old rows"));
        ASSERT_TRUE(c.AddProcedureUser("Purge", "j*", prExecute));
        TConfigEvent e;
        e.Description = "nightly";
        e.RunType = 3;
        e.StartDate = 45000;
        e.EndTime = 0.75;
        e.Interval = 15;
        e.Days = {true, false, true, false, true, false, true};
        e.DayOfMonth = 12;
        e.DayOfWeek = 2;
        e.Months[11] = true;
        ASSERT_TRUE(c.AddEvent("Backup", e));
        ASSERT_TRUE(c.ModifyEventInProgress("Backup", true));
        ASSERT_TRUE(c.ModifyEventLastRun("Backup"));
        // The four limits differ (5, 6, 7 and 8 MiB), so two of them swapped in the file would
        // show up when it is read back.
        c.SetSessionMemoryLimit(int64_t{5} << 20);
        c.SetUserMemoryLimit(int64_t{6} << 20);
        c.SetServerMemoryLimit(int64_t{7} << 20);
        c.SetUserTemporaryLimit(int64_t{8} << 20);
    }

    TEngineInstanceScope scope;
    TServerLog log;
    std::vector<std::string> logged;
    vermana_test::TempFolder dir;
};

// Takes the file through both directions: first by hand, down to the body that BuildBody gives,
// then through a second configuration object that must end up with the same body.
TEST_F(ConfigurationTest, FileStartsWithTheVersionDecryptsAndInflatesToTheBodyAndReadsBackEqual) {
    auto c = Make();
    Fill(*c);
    // Fill makes no explicit save; the changes were written as they were made, so nothing is
    // pending and the file already exists.
    EXPECT_FALSE(c->IsDirty());
    std::vector<uint8_t> file = ReadBytes(dir / "kvsrvr.scf");
    ASSERT_GT(file.size(), 8u);
    int64_t version;
    std::memcpy(&version, file.data(), 8);
    EXPECT_EQ(version, 44300);

    // Decrypt and inflate with our own CBC loop and zlib directly.
    {
        uint8_t key[16];
        MD5DigestToBytes(MD5DigestOfString(kDefaultEncryptionPassword), key);
        TBlowfishContext ctx;
        BlowfishCryptoInit(ctx, key, 16, nullptr);
        uint8_t chain[8] = {};
        // Starts at 8 to step over the version, which is stored unencrypted. Decryption is done in
        // place, so the cipher block is copied first: it is needed again as the chain value for
        // the next block. Fewer than 8 bytes left at the end stay as they are.
        for (std::size_t i = 8; i + 8 <= file.size(); i += 8) {
            uint8_t cipher[8], plain[8];
            std::memcpy(cipher, file.data() + i, 8);
            BlowfishDecipher(ctx, cipher, plain);
            for (int k = 0; k < 8; ++k) file[i + k] = plain[k] ^ chain[k];
            std::memcpy(chain, cipher, 8);
        }
    }
    std::vector<uint8_t> body(1 << 16);
    // This length goes both ways: on entry it is the room in the buffer, 65536 bytes, and on
    // return the size of the inflated body. A larger body would make uncompress fail, so a much
    // bigger Fill needs a bigger buffer.
    uLongf bodyLen = body.size();
    ASSERT_EQ(uncompress(body.data(), &bodyLen, file.data() + 8, file.size() - 8), Z_OK);
    body.resize(bodyLen);
    EXPECT_EQ(body, c->BuildBody());
    // Section 1 by hand: two authorized masks.
    int32_t count;
    // Bytes 0 to 3 hold the count, 4 to 7 the first string's length, here 9, and the text starts
    // at byte 8 with no terminator.
    std::memcpy(&count, body.data(), 4);
    EXPECT_EQ(count, 2);
    int32_t len;
    std::memcpy(&len, body.data() + 4, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + 8), len), "127.0.0.*");

    auto back = Make();
    back->ReadFromFile();
    EXPECT_FALSE(back->ReadFailed());
    EXPECT_EQ(back->BuildBody(), c->BuildBody());
    EXPECT_EQ(back->Timeout(), 77);
    EXPECT_EQ(back->SessionMemoryLimit(), int64_t{5} << 20);
    EXPECT_EQ(back->UserMemoryLimit(), int64_t{6} << 20);
    EXPECT_EQ(back->ServerMemoryLimit(), int64_t{7} << 20);
    EXPECT_EQ(back->UserTemporaryLimit(), int64_t{8} << 20);
    TConfigEvent e;
    // Stored as "Backup" and asked for as "BACKUP": event names are found whatever their case.
    ASSERT_TRUE(back->GetEvent("BACKUP", e));
    EXPECT_EQ(e.Interval, 15);
    EXPECT_TRUE(e.Days[6]);
    EXPECT_TRUE(e.Months[11]);
    EXPECT_GT(e.LastRun, 0);
    // Fill marked the event as in progress, yet it comes back as not running, while its last run
    // survives. The two bodies are equal although the flag differs, so the flag is not part of the
    // file.
    EXPECT_FALSE(e.InProgress);
    EXPECT_TRUE(logged.empty());
}

TEST_F(ConfigurationTest, AnEmptyConfigurationStillHasAllNineSections) {
    auto c = Make();
    c->ReadFromFile();
    TServerConfig s = c->GetServer();
    s.AuthorizedAddresses.clear();
    // A folder name of one character makes this string 4 + 1 bytes, which the size below counts
    // on.
    s.TemporaryDirectory = "T";
    c->ModifyServer(s);
    // The default administrator has to go too, or the count of users would be 1 and the body
    // longer.
    ASSERT_TRUE(c->DeleteUser("ADMIN"));
    const std::vector<uint8_t> body = c->BuildBody();
    // 2 counts, 1 Boolean, 5 limits, the folder string, then users, databases, procedures, events,
    // and the memory limits of a session, a user's sessions and the server's, and the disk limit of a
    // user's temporary files.
    ASSERT_EQ(body.size(), 4u + 4 + 1 + 10 + 4 + 1 + 4 * 4 + 4 * 8);
    // The parts before the lists take 4 + 4 + 1 + 10 + 5 = 24 bytes, so the four empty lists are
    // bare zero counts at 24, 28, 32 and 36. The four 8-byte limits follow, 72 bytes in all.
    for (std::size_t at : {24u, 28u, 32u, 36u}) {
        int32_t n;
        std::memcpy(&n, body.data() + at, 4);
        EXPECT_EQ(n, 0);
    }
}

// A missing file and an unreadable one must differ. Without a file the defaults let the default
// administrator in; with a file that cannot be read, addresses, logins and connections are all
// refused, so spoiling the file does not bring the default password back.
TEST_F(ConfigurationTest, AFileKeyedWithAnotherPasswordDoesNotOpenTheServerToEverybody) {
    {
        auto c = Make("another password");
        Fill(*c);
    }
    std::filesystem::remove(dir / "kvsrvr.scb");  // the only file there is, under the other key
    auto c = Make();
    c->ReadFromFile();
    EXPECT_TRUE(c->ReadFailed());
    EXPECT_FALSE(c->CheckIPAddress("127.0.0.1"));
    EXPECT_FALSE(c->LoginUser(kDefaultAdminUser, kDefaultAdminPassword));
    EXPECT_FALSE(c->CheckUserMaxConnections(kDefaultAdminUser));
    EXPECT_TRUE(c->DenyLogins());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Configuration file corrupted or invalid"), std::string::npos);
    EXPECT_FALSE(c->IsDirty());  // the unreadable file stays until something changes

    // Keyed right, it reads.
    auto right = Make("another password");
    right->ReadFromFile();
    EXPECT_FALSE(right->ReadFailed());
    EXPECT_TRUE(right->LoginUser("JOE", "Pa55"));
}

// Follows the file and its backup through a series of saves, where each step relies on the files
// the one before it left.
TEST_F(ConfigurationTest, WritesKeepThePreviousFileAsBackupAndFailuresLeaveAReadableFile) {
    auto c = Make();
    c->ReadFromFile();
    ASSERT_TRUE(c->AddUser("first", "1", "", false, 1));
    EXPECT_FALSE(std::filesystem::exists(dir / "kvsrvr.scb"));  // nothing existed before
    const std::vector<uint8_t> firstFile = ReadBytes(dir / "kvsrvr.scf");
    ASSERT_TRUE(c->AddUser("second", "2", "", false, 1));
    EXPECT_EQ(ReadBytes(dir / "kvsrvr.scb"), firstFile);
    // The users' passwords are inside: both files are for the server's own user only.
    for (const char* name : {"kvsrvr.scf", "kvsrvr.scb"})
        EXPECT_EQ(std::filesystem::status(dir / name).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << name;
    const std::vector<uint8_t> secondFile = ReadBytes(dir / "kvsrvr.scf");

    // The new file cannot be made beside the old one: the old file stays whole.
    std::filesystem::create_directory(dir / "kvsrvr.scf.tmp");
    // With a file inside it, the folder cannot be replaced by a rename or removed by a plain
    // delete, so the temporary name stays blocked.
    WriteBytes(dir / "kvsrvr.scf.tmp/in the way", {1});
    EXPECT_TRUE(c->AddUser("third", "3", "", false, 1));  // kept in memory
    EXPECT_TRUE(c->IsDirty());
    EXPECT_EQ(ReadBytes(dir / "kvsrvr.scf"), secondFile);
    ASSERT_FALSE(logged.empty());
    // Searching backwards from position 0 can match only at the start, so this checks the
    // message's beginning and leaves the system's reason after it open.
    EXPECT_EQ(logged.back().rfind("Server could not save configuration file to disk - ", 0), 0u);
    std::filesystem::remove_all(dir / "kvsrvr.scf.tmp");

    // Another holder of the file makes the write fail too.
    {
        // The file is held open only within this block. Once the holder is gone the same save
        // succeeds, and it includes "third", which had stayed in memory since the failed save.
        platform::File holder;
        ASSERT_TRUE(holder.Open(dir / "kvsrvr.scf", platform::FileAccess::ReadOnly, platform::FileShare::Shared));
        EXPECT_FALSE(c->WriteToFile());
        EXPECT_EQ(ReadBytes(dir / "kvsrvr.scf"), secondFile);
    }
    EXPECT_TRUE(c->WriteToFile());
    auto back = Make();
    back->ReadFromFile();
    std::string password, description;
    bool admin;
    uint16_t maxConnect;
    EXPECT_TRUE(back->GetUser("third", password, description, admin, maxConnect));

    // A damaged file falls back to its backup.
    std::vector<uint8_t> damaged = ReadBytes(dir / "kvsrvr.scf");
    // At this point the main file has "third" and the backup is the file from before that save.
    // Cutting the main file in half forces the fallback, which is why "second" is found below and
    // "third" is not.
    damaged.resize(damaged.size() / 2);
    WriteBytes(dir / "kvsrvr.scf", damaged);
    auto fromBackup = Make();
    fromBackup->ReadFromFile();
    EXPECT_FALSE(fromBackup->ReadFailed());
    EXPECT_TRUE(fromBackup->GetUser("second", password, description, admin, maxConnect));
    EXPECT_FALSE(fromBackup->GetUser("third", password, description, admin, maxConnect));
}

// Older files, written by hand in their layout.
std::vector<uint8_t> OldFile(TDataEngine& engine, int64_t version, bool procedures, bool userLimit, bool dbDescription,
                             bool procDescription) {
    // The body before packing, section by section. The flags leave out the parts an older version
    // did not have yet, so the same code can write each layout.
    std::vector<uint8_t> b;
    auto i32 = [&](int32_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    auto u16 = [&](uint16_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2); };
    // Strings are a 4-byte length and then their bytes: "old" takes 7 bytes and an empty string 4.
    auto str = [&](const std::string& s) {
        i32(static_cast<int32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    };
    i32(1);
    str("*");
    i32(0);
    b.push_back(0);
    // Five 16-bit limits; the first, 50, is the one the test reads back as MaxConnections.
    for (uint16_t v : {50, 300, 30, 43200, 64}) u16(v);
    str("/tmp");
    i32(1);
    str("old");
    str("");
    str("pw");
    str("");
    b.push_back(0);
    if (userLimit) u16(7);
    i32(1);
    str("DB");
    if (dbDescription) str("described");
    str("/data");
    i32(1);
    str("old");
    i32(RightMask(drRead));
    if (procedures) {
        i32(1);
        str("Proc");
        if (procDescription) str("p");
        i32(0);
    }
    // The count of events, and the end of the body: the memory and temporary file limits are
    // absent, so the reader has to supply their defaults.
    i32(0);
    std::vector<uint8_t> packed;
    // The body is compressed first and encrypted after, the reverse of what a reader does. The
    // version is put in front afterwards and stays readable without the key.
    engine.Compress(b.data(), static_cast<int32_t>(b.size()), 9, packed);
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(kDefaultEncryptionPassword), key);
    TCryptoContext cipher;
    engine.CryptoInit(key, 16, cipher);
    engine.Encrypt(cipher, packed.data(), static_cast<int32_t>(packed.size()));
    std::vector<uint8_t> file(8);
    std::memcpy(file.data(), &version, 8);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

// Each row names a version, the parts its layout has and what the reader should make of it. Where
// the user's connection limit is not in the file, 100 is expected; where it is, the 7 that OldFile
// writes.
TEST_F(ConfigurationTest, OlderFileVersionsReadTheFieldsTheyHave) {
    struct Case {
        int64_t version;
        bool procedures, userLimit, dbDescription, procDescription;
        uint16_t expectLimit;
        std::size_t expectProcedures;
        const char* expectDbDescription;
    } cases[] = {
        {40400, false, false, false, false, 100, 0, ""},
        {40500, true, false, false, false, 100, 1, ""},
        {40800, true, false, false, false, 100, 1, ""},
        {40900, true, true, false, false, 7, 1, ""},
        {42200, true, true, true, false, 7, 1, "described"},
        {42300, true, true, true, true, 7, 1, "described"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.version);
        WriteBytes(dir / "kvsrvr.scf",
                   OldFile(*scope.Handle(), k.version, k.procedures, k.userLimit, k.dbDescription, k.procDescription));
        auto c = Make();
        c->ReadFromFile();
        ASSERT_FALSE(c->ReadFailed());
        std::string password, description, path;
        bool admin;
        uint16_t limit = 0;
        ASSERT_TRUE(c->GetUser("OLD", password, description, admin, limit));
        EXPECT_EQ(limit, k.expectLimit);
        EXPECT_EQ(c->MaxConnections(), 50);
        ASSERT_TRUE(c->GetDatabase("db", description, path));
        EXPECT_EQ(description, k.expectDbDescription);
        std::vector<std::string> procs;
        c->GetAllProcedureList(procs);
        EXPECT_EQ(procs.size(), k.expectProcedures);
        // Written before the setting was: its default.
        EXPECT_EQ(c->SessionMemoryLimit(), kDefaultSessionMemoryLimit);
        EXPECT_EQ(c->UserMemoryLimit(), kDefaultUserMemoryLimit);
        EXPECT_EQ(c->ServerMemoryLimit(), kDefaultServerMemoryLimit);
        EXPECT_EQ(c->UserTemporaryLimit(), kDefaultUserTemporaryLimit);
    }
    // Before 4.00 the layout is the scrambled one, which is not read.
    std::vector<uint8_t> legacy(40, 0);
    const int64_t v = 30000;
    std::memcpy(legacy.data(), &v, 8);
    WriteBytes(dir / "kvsrvr.scf", legacy);
    // Without a backup to fall back on, the result depends on the old file alone. Removing a file
    // that does not exist is not an error here.
    std::filesystem::remove(dir / "kvsrvr.scb");
    auto c = Make();
    c->ReadFromFile();
    EXPECT_TRUE(c->ReadFailed());
}

// The bits a configuration file stores for each database right, written out by hand: the masks
// come from the rights' ordinals and must keep these bits.
TEST(DatabaseRightsTest, MasksKeepTheStoredBits) {
    // These values are stored in existing files. Reordering the rights, or inserting one in the
    // middle, would shift the masks and give users other rights than they were granted.
    const std::pair<TDatabaseRight, int32_t> bits[] = {
        {drRead, 0x001},  {drInsert, 0x002}, {drUpdate, 0x004},   {drDelete, 0x008},
        {drCreate, 0x010}, {drAlter, 0x020},  {drDrop, 0x040},     {drRename, 0x080},
        {drMaintain, 0x100}, {drBackup, 0x200}, {drRestore, 0x400},
    };
    for (const auto& [right, mask] : bits) {
        SCOPED_TRACE(static_cast<int>(right));
        EXPECT_EQ(RightMask(right), mask);
    }
    // 0x001, 0x002 and 0x400 combined give 0x403, and the eleven rights together fill the low
    // eleven bits, 0x7FF.
    EXPECT_EQ(RightMask(drRead, drInsert, drRestore), 0x403);
    EXPECT_EQ(drAll, 0x7FF);
}

TEST_F(ConfigurationTest, NamesRightsAndLimits) {
    auto c = Make();
    c->ReadFromFile();
    // The default administrator: any case in the name, the password exactly.
    EXPECT_TRUE(c->LoginUser("aDmIn", kDefaultAdminPassword));
    EXPECT_FALSE(c->LoginUser("Admin", "KVADMIN"));
    EXPECT_TRUE(c->CheckIPAddress("192.168.1.9"));
    EXPECT_FALSE(c->AddUser("ADMIN", "x", "", false, 1));  // exists whatever the case

    // Starts as true so that the check below proves the call clears it.
    bool dirError = true;
    ASSERT_TRUE(c->AddDatabase("Db", "", "", dirError));
    EXPECT_FALSE(dirError);
    std::string path;
    ASSERT_TRUE(c->AddUser("joe", "p", "", false, 0));
    ASSERT_TRUE(c->AddDatabaseUser("DB", "joe", drAll));
    ASSERT_TRUE(c->AddDatabaseUser("db", "*", RightMask(drRead)));
    // The first matching entry decides and rights are not added up: "*" comes before "joe", so joe
    // gets read only in spite of his own entry with all rights. The administrator has all rights
    // without an entry.
    EXPECT_EQ(c->GetDatabaseRights("JOE", "db"), RightMask(drRead));  // "*" sorts first
    EXPECT_EQ(c->GetDatabaseRights("admin", "db"), drAll);
    ASSERT_TRUE(c->CheckForDatabase("joe", "db", path));
    // The database was added with an empty folder, which resolves to the current directory.
    EXPECT_EQ(path, std::filesystem::current_path().string());
    EXPECT_FALSE(c->CheckUserMaxConnections("joe"));  // a limit of 0 never logs in

    ASSERT_TRUE(c->DeleteUser("joe"));
    int32_t rights = 0;
    // Deleting a user leaves his entries in the databases, so a user added later under the same
    // name gets them again.
    EXPECT_TRUE(c->GetDatabaseUser("db", "joe", rights));
    ASSERT_TRUE(c->AddUser("joe", "p", "", false, 1));
    // A successful check also takes one of the user's connections. With a limit of 1 the second
    // check fails until DisconnectUser gives the connection back.
    EXPECT_TRUE(c->CheckUserMaxConnections("joe"));
    EXPECT_FALSE(c->CheckUserMaxConnections("joe"));
    c->DisconnectUser("joe");
    EXPECT_TRUE(c->CheckUserMaxConnections("joe"));

    EXPECT_FALSE(c->ModifyEventInProgress("nothing", true));
    bool folderError = false;
    // Folders cannot be created under /proc, so adding the database fails and the flag names the
    // folder as the cause.
    EXPECT_FALSE(c->AddDatabase("Bad", "", "/proc/no/such/folder", folderError));
    EXPECT_TRUE(folderError);
    // The backslash is taken as a path separator, and the missing folders are created, parent
    // included.
    ASSERT_TRUE(c->AddDatabase("Made", "", dir / "a\\b", folderError));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));

    TServerConfig s = c->GetServer();
    // The same address was accepted earlier under the authorized masks, which are unchanged, so a
    // blocked mask wins over an authorized one.
    s.BlockedAddresses = {"192.168.*"};
    c->ModifyServer(s);
    EXPECT_FALSE(c->CheckIPAddress("192.168.1.9"));
    EXPECT_TRUE(c->CheckIPAddress("127.0.0.1"));
}

TEST_F(ConfigurationTest, ChangingThePasswordOnlyInCaseKeepsTheKey) {
    auto c = Make("Secret");
    c->ReadFromFile();
    // On an object that already has a password, a change in case alone is ignored. The save made
    // by AddUser therefore still uses the key of "Secret", as the two fresh objects below confirm.
    c->SetPassword("SECRET");
    ASSERT_TRUE(c->AddUser("u", "p", "", false, 1));
    auto sameKey = Make("Secret");
    sameKey->ReadFromFile();
    EXPECT_FALSE(sameKey->ReadFailed());
    auto upper = Make("SECRET");  // a new object keys with exactly what it is given
    upper->ReadFromFile();
    EXPECT_TRUE(upper->ReadFailed());
}

}  // namespace
}  // namespace korvel
