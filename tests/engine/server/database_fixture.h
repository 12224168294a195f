/*
 * Builds a fresh server for each test and offers short calls that speak to it over a loopback
 * connection. SetUp works from the bottom up: engine, log hook, configuration with its users and
 * rights, tables on disk, then the server on top of them. A test gets a session from Connect,
 * opens a database on it for a handle, and passes both to the other request helpers, which report
 * the server's result. Log texts gather in a list shared between threads under one mutex, where a
 * test can count them.
 */
#pragma once
// A data server in this process serving database "shop" (tables "orders" with three rows, and
// "lines" and "notes" with a memo, both empty) to the administrator, to "clerk" (read right only)
// and to "stranger" (no right on it), with the database requests a test needs as calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "engine/server/data/data_server.h"
#include "engine/server/log/server_log.h"
#include "tests/engine/server/raw_session.h"
#include "tests/engine/server/remote_login.h"
#include "tests/engine/server/sample_table.h"
#include "tests/support/scratch.h"
#include "tests/engine/error_code.h"

namespace korvel::servertest {


using vermana_test::ErrorCodeOf;

// The storage engine's own databases and tables, as the engine instance installs them, and the
// engine started with large files.
inline void StartEngine(TDataEngine& engine) {
    TDataDirectory::InstallSessionFactory();
    TDataTable::Install();
    engine.SetLargeFileSupport(true);
    engine.Initialize("korvel.lck");
}

class DatabaseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartEngine(engine());
        // As kvsrvr runs it: statements resolve names the way a server does.
        engine().SetIsServer(true);
        // The hook captures nothing and gets the fixture back through data. It locks because
        // entries may come from the server's connection threads while the test reads texts.
        log.SetEventHook(this, [](void* data, const TDataLogRecordBytes& r) {
            auto* self = static_cast<DatabaseServerTest*>(data);
            std::lock_guard lock(self->section);
            self->texts.push_back(TDataLogRecord::FromBytes(r).Text);
        });
        config = std::make_unique<TConfiguration>(engine(), &log);
        config->SetConfigFile(dir / "kvsrvr.scf");
        config->ReadFromFile();
        bool directoryError = false;
        // The database lives in the same scratch folder that CreateTable writes to below, which is
        // how the server finds the three tables. It is added before the clerk's right, which names
        // it.
        ASSERT_TRUE(config->AddDatabase("shop", "", dir.Path(), directoryError));
        // The last argument is the user's connection limit: with 10, a test can hold several
        // sessions of one user, where 1 would have the second login refused.
        ASSERT_TRUE(config->AddUser("clerk", "pw", "", false, 10));
        ASSERT_TRUE(config->AddDatabaseUser("shop", "clerk", RightMask(drRead)));
        ASSERT_TRUE(config->AddUser("stranger", "pw", "", false, 10));
        CreateTable(engine(), dir.Path(), "orders", {{30, "Carla"}, {10, "Ana"}, {20, "Bruno"}});
        CreateTable(engine(), dir.Path(), "lines");
        CreateTable(engine(), dir.Path(), "notes", {}, true);
        TDataServerSettings settings;
        settings.Name = "test";
        settings.MainAddress = "127.0.0.1";
        settings.StartTimers = false;
        server = std::make_unique<TDataServer>(engine(), log, *config, settings);
        ASSERT_TRUE(server->StartMainServer());
    }
    void TearDown() override {
        // The server goes first, while the engine, log and configuration it was built on still
        // exist. If an assertion ended SetUp early, server is null and reset does nothing.
        server.reset();
        TDataDirectory::SetSharedTableFactory(nullptr);
        TDataSession::SetDataDirectoryFactory(nullptr);
    }
    std::unique_ptr<RawSession> Connect(const std::string& user = kDefaultAdminUser,
                                        const std::string& password = kDefaultAdminPassword,
                                        int64_t version = 44300) {
        auto raw = std::make_unique<RawSession>(engine(), server->MainPort(), "hostD", version);
        // These are EXPECTs because ASSERT needs a void function, so a refused session is reported
        // but still returned.
        EXPECT_EQ(raw->ConnectResult, 0);
        EXPECT_EQ(raw->Login(user, password), 0);
        return raw;
    }
    // The engine's remote session on the server, logged in (the users' password is "pw"), waiting
    // timeOut seconds for each reply.
    std::unique_ptr<TRemoteSession> RemoteSession(const std::string& user = kDefaultAdminUser, uint16_t timeOut = 10) {
        return test::OpenRemote(engine(), server->MainPort(), false, user,
                                user == kDefaultAdminUser ? kDefaultAdminPassword : "pw", timeOut);
    }
    // Request 60: the result, with the handle and read-only flag.
    static uint16_t OpenDatabase(RawSession& raw, const std::string& name, int32_t& handle, bool withKeepItem = true) {
        uint8_t readOnly = 2;
        return raw.Exchange(
            REQUEST_OPENDATADIR,
            [&] {
                raw.client.PackString(name);
                // The item must match the version the session declared: a caller that connected
                // with 41600 passes withKeepItem as false.
                if (withKeepItem) raw.client.PackValue<uint8_t>(0);
            },
            [&] {
                handle = raw.client.UnpackValue<int32_t>();
                readOnly = raw.client.UnpackValue<uint8_t>();
                // The flag is checked here and not handed back. It is 0 even for the clerk, who
                // may only read.
                EXPECT_EQ(readOnly, 0);
            });
    }
    static uint16_t TableNames(RawSession& raw, int32_t handle, std::vector<std::string>& names) {
        // Cleared first, so that names from an earlier call cannot pass for this one's.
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
                // Sorted so that tests can compare whole lists whatever order the server sends.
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
        // One int carries both outcomes: 1 or 0 is the server's answer, and a refusal with code
        // 11279 would return -11279.
        return result == 0 ? exists : -static_cast<int>(result);
    }
    // Gives back one use of the handle: after two opens of "shop" on a session, the first close
    // leaves it valid and the second ends it.
    static uint16_t Close(RawSession& raw, int32_t handle) {
        return raw.Exchange(REQUEST_CLOSEDATADIR, [&] { raw.client.PackValue<int32_t>(handle); });
    }
    int Logged(const std::string& text) {
        std::lock_guard lock(section);
        // Counts entries equal to the whole text, from SetUp up to this moment.
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    TDataEngine& engine() { return *scope.Handle(); }

    // Members are destroyed in reverse order, so the folder outlasts the engine, and the log
    // outlasts the configuration that points to it.
    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    TServerLog log;
    std::mutex section;
    std::vector<std::string> texts;
    std::unique_ptr<TConfiguration> config;
    std::unique_ptr<TDataServer> server;
};

}  // namespace korvel::servertest
