// The engine's client against servers of older engine versions: a loopback proxy between the
// client and the server program makes each believe the other runs the version under test (it
// rewrites the connect request and reply) and records the items of every request the client
// sends, so that the client's bytes are checked against the layout of each version, and the
// server, which reads them by the same version, does what the client asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/remote_statement.h"
#include "engine/lib/expr/token.h"
#include "engine/core/remote/requests.h"
#include "engine/server/config/configuration.h"
#include "platform/net/socket_server.h"
#include "tests/engine/server/sample_table.h"
#include "tests/engine/server/remote_login.h"
#include "tests/engine/server/server_program.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

using Items = std::vector<std::vector<uint8_t>>;

class VersionProxy {
public:
    VersionProxy(TDataEngine& engine, uint16_t serverPort, int64_t version)
        : FEngine(engine), FServerPort(serverPort), FVersion(version),
          FListener([this](platform::Socket& client) { Serve(client); }) {
        FListener.Start("127.0.0.1", 0, 2);
    }
    ~VersionProxy() { FListener.Stop(); }
    uint16_t Port() const { return FListener.Port(); }
    // The items of each request the client sent after connecting, by request code (the last one
    // of each code).
    std::map<uint16_t, Items> Requests() {
        std::lock_guard lock(FSection);
        return FRequests;
    }

private:
    void Serve(platform::Socket& client) {
        std::unique_ptr<platform::Socket> server = platform::Socket::Connect("127.0.0.1", FServerPort, 5000);
        if (!server) return;
        std::thread replies([&] {
            Pump(*server, client, false);
            client.Shutdown();
        });
        Pump(client, *server, true);
        server->Shutdown();
        replies.join();
    }
    // A message that does not read ends the connection (the client then reports it).
    void Pump(platform::Socket& from, platform::Socket& to, bool requests) {
        try {
            PumpMessages(from, to, requests);
        } catch (const std::exception& e) {
            ADD_FAILURE() << (requests ? "request: " : "reply: ") << e.what();
        }
    }
    void PumpMessages(platform::Socket& from, platform::Socket& to, bool requests) {
        for (bool first = true;; first = false) {
            TMessageBuffer buffer;
            int32_t size = 0;
            TReceiveOptions options;
            options.WaitMs = 30000;
            if (ReceiveMessage(from, FEngine, buffer, size, options) != rrComplete) return;
            TMessage read;
            read.Buffer.Resize(size, false);
            std::memcpy(read.Buffer.Data(), buffer.Data(), static_cast<size_t>(size));
            read.BeginUnpack(FEngine, size, nullptr);
            if (first) {
                // The connect exchange, sent as plain messages: both learn the version under test.
                TMessage out;
                out.BeginPack();
                if (requests) {
                    TConnectRequest request;
                    request.DecodeFrom(read);
                    request.Version = FVersion;
                    request.EncodeTo(out);
                } else {
                    // The server wrote the reply for a client of the version under test.
                    TConnectReply reply;
                    reply.Handle = read.UnpackValue<int32_t>();
                    read.UnpackValue<int64_t>();
                    reply.EngineVersion = FVersion;
                    if (FVersion >= kVersionBuildNumber) reply.BuildNumber = read.UnpackValue<int32_t>();
                    read.UnpackString(reply.Edition);
                    if (FVersion >= kVersionUniqueID) read.UnpackString(reply.UniqueID);
                    reply.EncodeTo(out, FVersion);
                }
                out.Header.Code = read.Header.Code;
                out.EndPack(FEngine, 0, 0, nullptr);
                if (!to.SendAll(out.Buffer.Data(), out.Header.TotalSize)) return;
                continue;
            }
            if (requests) {
                Items items;
                while (read.Remaining() > 0) {
                    std::vector<uint8_t> item(static_cast<size_t>(read.Remaining()));
                    item.resize(static_cast<size_t>(read.Unpack(item.data(), static_cast<int32_t>(item.size()))));
                    items.push_back(std::move(item));
                }
                std::lock_guard lock(FSection);
                FRequests[read.Header.Code] = std::move(items);
            }
            if (!to.SendAll(buffer.Data(), size)) return;
        }
    }

    TDataEngine& FEngine;
    uint16_t FServerPort;
    int64_t FVersion;
    platform::SocketServer FListener;
    std::mutex FSection;
    std::map<uint16_t, Items> FRequests;
};

class OlderServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TDataDirectory::InstallSessionFactory();
        TDataTable::Install();
        engine().Initialize("korvel.lck");
        program = std::make_unique<test::ServerProgram>(
            std::vector<std::string>{"--port", "0", "--admin-port", "0", "--config", dir / "kvsrvr.scf"},
            std::getenv("KVSRVR_TEST_LOG") ? std::getenv("KVSRVR_TEST_LOG") : "/dev/null");
        ASSERT_GT(program->MainPort(), 0);
    }
    void TearDown() override {
        TDataDirectory::SetSharedTableFactory(nullptr);
        TDataSession::SetDataDirectoryFactory(nullptr);
    }
    std::unique_ptr<TRemoteSession> Open(uint16_t port, bool encrypted) {
        return test::OpenRemote(engine(), port, encrypted);
    }
    TDataEngine& engine() { return *scope.Handle(); }

    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    std::unique_ptr<test::ServerProgram> program;
};

// What one client does against a server of one version; the rows it reads back.
std::string Work(TRemoteSession& session, const std::string& database, const std::string& copyName) {
    std::string seen;
    TRemoteDatabase db(session, database, true);
    const std::vector<std::string> tables{"orders"};
    db.StartTransaction(&tables);
    db.RollbackTransaction();
    TRemoteCursor orders(db);
    orders.SetTableName("orders");
    orders.OpenCursor();
    // A filter the client judges: the server asks about each record.
    const uint16_t idAt = orders.GetFieldDefinition(1)->Offset + 1;
    const int32_t filter = orders.AddCallbackFilter([idAt](int32_t, const uint8_t* record) {
        int32_t id = 0;
        std::memcpy(&id, record + idAt, 4);
        return id >= 20;
    });
    orders.ActivateFilter(filter);
    std::vector<uint8_t> record(orders.RecordSize());
    orders.SetToBegin();
    int passed = 0;
    while (orders.GetNextRecord(record.data()) == 0) ++passed;
    seen += "filtered " + std::to_string(passed);
    orders.DropFilter(filter);
    // An expression filter whose flags differ from one another and from the byte older servers
    // read between them.
    const int32_t expression = orders.AddExprFilter("ID >= 20", false, true);
    orders.ActivateFilter(expression);
    passed = 0;
    for (orders.SetToBegin(); orders.GetNextRecord(record.data()) == 0;) ++passed;
    seen += " " + std::to_string(passed);
    orders.DropFilter(expression);
    orders.FlushOSBuffers();
    const std::vector<uint8_t> stream = orders.SaveToStream(0);
    orders.CopyTable("", copyName, true, false);
    orders.CloseCursor();

    TRemoteCursor lines(db);
    lines.SetTableName("lines");
    lines.SetExclusive(true);
    lines.OpenCursor();
    lines.LoadFromStream(stream, 0);
    seen += " loaded " + std::to_string(lines.RecordCount());
    TIndexDefinition byName{};
    byName.IndexName = "ByName";
    byName.KeyFieldCount = 1;
    byName.KeyFields[0] = 2;
    lines.Reports().DataLost = [](uint8_t, const std::string&, bool& doContinue, bool&) { doContinue = true; };
    lines.AddSecondaryIndex(byName);
    lines.CloseCursor();

    TRemoteCursor copy(db);
    copy.SetTableName(copyName);
    copy.OpenCursor();
    seen += " copied " + std::to_string(copy.RecordCount());
    copy.CloseCursor();

    // A live result's computed column: its tree comes in the client's numbering of node kinds.
    TRemoteStatement statement(db);
    statement.Prepare("SELECT ID, Name || '!' AS Shout FROM orders WHERE ID = 10", true);
    // Flags that differ, so that one read in another's place shows: a plan, progress, no data-lost
    // question, a log.
    statement.Reports().AbortProgress = [](uint16_t, bool&) {};
    statement.Reports().Log = [](const std::string&) {};
    statement.Execute({}, true);
    TRemoteCursor& result = *statement.ResultSet();
    const TFieldDefinition* shout = result.GetFieldDefinition(2);
    seen += std::string(statement.IsLiveResult() ? " live " : " canned ") +
            ExpressionToText(static_cast<TExpToken*>(shout->ExpressionTokens));
    std::vector<uint8_t> row(result.RecordSize());
    result.SetToBegin();
    if (result.GetNextRecord(row.data()) == 0) seen += " = " + std::string(reinterpret_cast<char*>(&row[shout->Offset + 1]));
    return seen;
}

TEST_F(OlderServerTest, TheClientWritesEachRequestInTheLayoutOfTheServersVersion) {
    auto admin = Open(program->AdminPort(), true);
    std::map<int64_t, std::map<uint16_t, Items>> sent;
    std::string tree;
    // The current version first: the others are told against its requests. Each version whose
    // layout differs from the one before it is there (a test of "newer than" in place of "at least"
    // reads its first version wrong), and some between.
    for (const int64_t version : {44300, 44000, 43900, 43800, 43500, 43400, 42500, 42400, 42300, 42000, 41900, 41700,
                                  41600, 41100, 40900, 40600, 40500}) {
        SCOPED_TRACE(version);
        const std::string name = "shop" + std::to_string(version);
        const std::string folder = dir / name;
        std::filesystem::create_directories(folder);
        servertest::CreateTable(engine(), folder, "orders", {{30, "Carla"}, {10, "Ana"}, {20, "Bruno"}});
        servertest::CreateTable(engine(), folder, "lines");
        admin->AddDatabase(name, "", folder);
        VersionProxy proxy(engine(), program->MainPort(), version);
        {
            auto session = Open(proxy.Port(), false);
            EXPECT_EQ(session->RemoteEngineVersion(), version);
            // The copy takes the rows when the server is too old to be told not to.
            const std::string copied = version >= kVersionCopyData ? "0" : "3";
            std::string seen;
            try {
                seen = Work(*session, name, "copied");
            } catch (const std::exception& e) {
                seen = e.what();
            }
            // The tree reads back as the current server sends it, whatever the version.
            const size_t live = seen.find(" live ");
            if (version == kEngineVersion && live != std::string::npos) tree = seen.substr(live);
            EXPECT_EQ(seen, "filtered 2 2 loaded 3 copied " + copied + tree);
            session->Logout();
        }
        sent[version] = proxy.Requests();
    }
    const std::map<uint16_t, Items>& now = sent[44300];
    for (const auto& entry : sent) {
        const int64_t version = entry.first;
        const std::map<uint16_t, Items>& requests = entry.second;
        SCOPED_TRACE(version);
        auto fewer = [&](uint16_t code) {
            if (!requests.count(code) || !now.count(code)) return -1;
            return static_cast<int>(now.at(code).size() - requests.at(code).size());
        };
        EXPECT_EQ(fewer(REQUEST_OPENDATADIR), version >= kVersionKeepTablesOpen ? 0 : 1);
        EXPECT_EQ(fewer(REQUEST_STARTTRANS), version >= kVersionRestrictedTransactions ? 0 : 2);
        EXPECT_EQ(fewer(REQUEST_ADDSECONDARYINDEX), version >= kVersionIndexDataLost ? 0 : 1);
        EXPECT_EQ(fewer(REQUEST_COPYTABLE), version >= kVersionCopyData ? 0 : 1);
        EXPECT_EQ(fewer(REQUEST_SAVETOSTREAM), version >= kVersionStreamModes ? 0 : 1);
        EXPECT_EQ(fewer(REQUEST_LOADFROMSTREAM), version >= kVersionStreamModes ? 0 : 2);
        // Older servers read the expression filter with a byte of no meaning before its last
        // flag, and the execute request without the plan flag before the progress flag. The
        // first items (the handle; the filter's expression, in the node kinds of the version) are
        // compared elsewhere; the flags byte for byte.
        const std::vector<uint8_t> yes{1}, no{0};
        const Items& filter = requests.at(REQUEST_ADDEXPRFILTER);
        ASSERT_GE(filter.size(), 3u);
        EXPECT_EQ(Items(filter.begin() + 3, filter.end()),
                  version >= kVersionNoExtraFilterByte ? (Items{yes, no, yes}) : (Items{yes, no, no, yes}));
        Items execute = now.at(REQUEST_EXECUTESTMT);
        ASSERT_EQ(execute.size(), 6u);
        EXPECT_EQ(Items(execute.end() - 4, execute.end()), (Items{yes, yes, no, yes}));
        if (version < kVersionPlan) execute.erase(execute.end() - 4);
        const Items& executed = requests.at(REQUEST_EXECUTESTMT);
        ASSERT_EQ(executed.size(), execute.size());
        EXPECT_EQ(Items(executed.begin() + 1, executed.end()), Items(execute.begin() + 1, execute.end()));
        // The operating system's flush is its own request.
        EXPECT_EQ(requests.count(REQUEST_FLUSHOSBUFFERS), 1u);
        EXPECT_EQ(requests.count(REQUEST_FLUSHBUFFERS), 0u);
    }
    EXPECT_NE(tree.find("Name"), std::string::npos);
    EXPECT_NE(tree.find("'!' = Ana!"), std::string::npos);
    // The current layout carries what the older ones leave out.
    EXPECT_EQ(now.at(REQUEST_STARTTRANS).size(), 3u);
    EXPECT_EQ(now.at(REQUEST_OPENDATADIR).size(), 2u);
}

}  // namespace
}  // namespace korvel
