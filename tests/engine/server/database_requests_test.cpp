// The database requests of the main server against a server in this process: opening and closing
// databases ("Memory" included), listing tables, testing a table's existence and transactions,
// with the handles, the refusals and the log records a client sees.
#include "tests/engine/server/database_fixture.h"

namespace korvel {
namespace {

using DatabaseRequestsTest = servertest::DatabaseServerTest;

TEST_F(DatabaseRequestsTest, OpenListAndCloseCountsUses) {
    auto raw = Connect();
    int32_t first = 0, second = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", first), 0);
    ASSERT_EQ(OpenDatabase(*raw, "SHOP", second), 0);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first);
    std::vector<std::string> names;
    ASSERT_EQ(TableNames(*raw, first, names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"lines", "notes", "orders"}));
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

// A connection thread that ends its connection disconnects its session only while the session is
// still its own: one removed meanwhile may have left its handle to another client's session.
TEST_F(DatabaseRequestsTest, AThreadDisconnectsOnlyItsOwnSession) {
    auto raw = Connect();
    const int32_t notTheSessionsThread = 0;
    server->EndConnection(raw->Handle, false, *reinterpret_cast<const TBaseThread*>(&notTheSessionsThread));
    EXPECT_EQ(raw->Exchange(REQUEST_GETSERVERNAME), 0);
    EXPECT_EQ(server->GetConnectedServerSessionCount(), 1);
    EXPECT_TRUE(server->DisconnectServerSession(raw->Handle));
    EXPECT_EQ(server->GetConnectedServerSessionCount(), 0);
}

}  // namespace
}  // namespace korvel
