// The database requests of the main server against a server in this process: opening and closing
// databases ("Memory" included), listing tables, testing a table's existence and transactions,
// with the handles, the refusals and the log records a client sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/types.h"
#include "engine/server/data/data_server.h"
#include "engine/server/log/server_log.h"
#include "tests/engine/server/raw_session.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

using servertest::RawSession;

// Creates an empty table of one integer field in the folder.
void CreateTable(TDataEngine& engine, const std::string& folder, const std::string& name) {
    TDataSession* session = engine.StartDataSession();
    auto* db = static_cast<TDataDirectory*>(session->OpenDataDirectory("local", folder, false, true, true));
    {
        TDataCursor cursor(*db);
        cursor.SetTableName(name);
        cursor.SetExclusive(true);
        TFieldDefinition id;
        id.FieldNum = 1;
        id.FieldName = "ID";
        id.DataType = fldINTEGER;
        cursor.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, {id}, 0, {}, false);
    }
    session->CloseDataDirectory(db, true);
    engine.CloseDataSession(session);
}

class DatabaseRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The storage engine's own databases and tables, as the engine instance installs them.
        TDataDirectory::InstallSessionFactory();
        TDataTable::Install();
        engine().SetLargeFileSupport(true);
        engine().Initialize("korvel.lck");
        log.SetEventHook(this, [](void* data, const TDataLogRecordBytes& r) {
            auto* self = static_cast<DatabaseRequestsTest*>(data);
            std::lock_guard lock(self->section);
            self->texts.push_back(TDataLogRecord::FromBytes(r).Text);
        });
        config = std::make_unique<TConfiguration>(engine(), &log);
        config->SetConfigFile(dir / "kvsrvr.scf");
        config->ReadFromFile();
        bool directoryError = false;
        ASSERT_TRUE(config->AddDatabase("shop", "", dir.Path(), directoryError));
        ASSERT_TRUE(config->AddUser("clerk", "pw", "", false, 10));
        ASSERT_TRUE(config->AddDatabaseUser("shop", "clerk", drRead));
        ASSERT_TRUE(config->AddUser("stranger", "pw", "", false, 10));
        CreateTable(engine(), dir.Path(), "orders");
        CreateTable(engine(), dir.Path(), "lines");
        TDataServerSettings settings;
        settings.Name = "test";
        settings.MainAddress = "127.0.0.1";
        settings.StartTimers = false;
        server = std::make_unique<TDataServer>(engine(), log, *config, settings);
        ASSERT_TRUE(server->StartMainServer());
    }
    void TearDown() override {
        server.reset();
        TDataDirectory::SetSharedTableFactory(nullptr);
        TDataSession::SetDataDirectoryFactory(nullptr);
    }
    std::unique_ptr<RawSession> Connect(const std::string& user = kDefaultAdminUser,
                                        const std::string& password = kDefaultAdminPassword,
                                        int64_t version = 44300) {
        auto raw = std::make_unique<RawSession>(engine(), server->MainPort(), "hostD", version);
        EXPECT_EQ(raw->ConnectResult, 0);
        EXPECT_EQ(raw->Login(user, password), 0);
        return raw;
    }
    // Request 60: the result, with the handle and read-only flag.
    static uint16_t OpenDatabase(RawSession& raw, const std::string& name, int32_t& handle, bool withKeepItem = true) {
        uint8_t readOnly = 2;
        return raw.Exchange(
            REQUEST_OPENDATADIR,
            [&] {
                raw.client.PackString(name);
                if (withKeepItem) raw.client.PackValue<uint8_t>(0);
            },
            [&] {
                handle = raw.client.UnpackValue<int32_t>();
                readOnly = raw.client.UnpackValue<uint8_t>();
                EXPECT_EQ(readOnly, 0);
            });
    }
    static uint16_t TableNames(RawSession& raw, int32_t handle, std::vector<std::string>& names) {
        names.clear();
        return raw.Exchange(
            REQUEST_GETTABLENAMES, [&] { raw.client.PackValue<int32_t>(handle); },
            [&] {
                const int32_t count = raw.client.UnpackValue<int32_t>();
                for (int32_t i = 0; i < count; ++i) {
                    std::string n;
                    raw.client.UnpackString(n);
                    names.push_back(n);
                }
                std::sort(names.begin(), names.end());
            });
    }
    static int TableExists(RawSession& raw, int32_t handle, const std::string& table) {
        int exists = -1;
        const uint16_t result = raw.Exchange(
            REQUEST_TABLEEXISTS,
            [&] {
                raw.client.PackValue<int32_t>(handle);
                raw.client.PackString(table);
            },
            [&] { exists = raw.client.UnpackValue<uint8_t>(); });
        return result == 0 ? exists : -static_cast<int>(result);
    }
    static uint16_t Close(RawSession& raw, int32_t handle) {
        return raw.Exchange(REQUEST_CLOSEDATADIR, [&] { raw.client.PackValue<int32_t>(handle); });
    }
    int Logged(const std::string& text) {
        std::lock_guard lock(section);
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    TDataEngine& engine() { return *scope.Handle(); }

    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    TServerLog log;
    std::mutex section;
    std::vector<std::string> texts;
    std::unique_ptr<TConfiguration> config;
    std::unique_ptr<TDataServer> server;
};

TEST_F(DatabaseRequestsTest, OpenListAndCloseCountsUses) {
    auto raw = Connect();
    int32_t first = 0, second = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", first), 0);
    ASSERT_EQ(OpenDatabase(*raw, "SHOP", second), 0);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first);
    std::vector<std::string> names;
    ASSERT_EQ(TableNames(*raw, first, names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"lines", "orders"}));
    EXPECT_EQ(TableExists(*raw, first, "orders"), 1);
    EXPECT_EQ(TableExists(*raw, first, "missing"), 0);
    // One close leaves the database open, the second closes it.
    EXPECT_EQ(Close(*raw, first), 0);
    EXPECT_EQ(TableNames(*raw, first, names), 0);
    EXPECT_EQ(Close(*raw, first), 0);
    EXPECT_EQ(TableNames(*raw, first, names), KORVEL_REMOTEINVREQUEST);
    EXPECT_EQ(TableExists(*raw, first + 7, "orders"), -KORVEL_REMOTEINVREQUEST);
    EXPECT_EQ(Close(*raw, 0), KORVEL_REMOTEINVREQUEST);
}

TEST_F(DatabaseRequestsTest, OpenRefusalsAndTheMemoryDatabase) {
    int32_t handle = 0;
    {
        auto raw = Connect("stranger", "pw");
        EXPECT_EQ(OpenDatabase(*raw, "shop", handle), KORVEL_REMOTENODB);
        EXPECT_EQ(OpenDatabase(*raw, "nowhere", handle), KORVEL_REMOTENODB);
        // Every user may open its own in-memory database, named in any case.
        ASSERT_EQ(OpenDatabase(*raw, "mEmOrY", handle), 0);
        std::vector<std::string> names;
        EXPECT_EQ(TableNames(*raw, handle, names), 0);
        EXPECT_TRUE(names.empty());
    }
    // A client before 4.17 sends no KeepTablesOpen item.
    auto old = Connect("clerk", "pw", 41600);
    EXPECT_EQ(OpenDatabase(*old, "shop", handle, false), 0);
    EXPECT_EQ(TableExists(*old, handle, "lines"), 1);
}

TEST_F(DatabaseRequestsTest, TransactionsAreLogged) {
    auto raw = Connect();
    int32_t handle = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", handle), 0);
    auto start = [&](std::vector<std::string> tables) {
        return raw->Exchange(REQUEST_STARTTRANS, [&] {
            raw->client.PackValue<int32_t>(handle);
            raw->client.PackValue<int32_t>(static_cast<int32_t>(tables.size()));
            for (const std::string& t : tables) raw->client.PackString(t);
        });
    };
    EXPECT_EQ(start({}), 0);
    EXPECT_EQ(start({}), 0);  // a second start inside the transaction changes nothing
    // A commit with ReleaseLocks false.
    EXPECT_EQ(raw->Exchange(REQUEST_COMMITTRANS,
                            [&] {
                                raw->client.PackValue<int32_t>(handle);
                                raw->client.PackValue<uint8_t>(0);
                                raw->client.PackValue<uint8_t>(1);
                            }),
              0);
    EXPECT_EQ(start({"orders"}), 0);
    EXPECT_EQ(raw->Exchange(REQUEST_ROLLBACKTRANS, [&] { raw->client.PackValue<int32_t>(handle); }), 0);
    EXPECT_EQ(Logged("Transaction started"), 2);
    EXPECT_EQ(Logged("Transaction committed"), 1);
    EXPECT_EQ(Logged("Restricted transaction started"), 1);
    EXPECT_EQ(Logged("Transaction rolled back"), 1);
    // Hostile table counts are refused before anything is read or allocated for them.
    for (int32_t count : {-1, 1 << 30}) {
        EXPECT_EQ(raw->Exchange(REQUEST_STARTTRANS,
                                [&] {
                                    raw->client.PackValue<int32_t>(handle);
                                    raw->client.PackValue<int32_t>(count);
                                }),
                  KORVEL_REMOTEINVREQUEST)
            << count;
    }
    // A client before 4.06 sends no table list and its start is not logged.
    auto old = Connect(kDefaultAdminUser, kDefaultAdminPassword, 40500);
    int32_t oldHandle = 0;
    ASSERT_EQ(OpenDatabase(*old, "shop", oldHandle, false), 0);
    EXPECT_EQ(old->Exchange(REQUEST_STARTTRANS, [&] { old->client.PackValue<int32_t>(oldHandle); }), 0);
    EXPECT_EQ(Logged("Transaction started"), 2);
    EXPECT_EQ(old->Exchange(REQUEST_ROLLBACKTRANS, [&] { old->client.PackValue<int32_t>(oldHandle); }), 0);
}

}  // namespace
}  // namespace korvel
