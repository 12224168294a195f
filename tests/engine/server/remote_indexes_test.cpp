// Index changes through the engine's remote cursor: the table's definitions the cursor mirrors
// (shared by the session's cursors on the table) follow the change as a fresh open of the table
// reads them from the server, so that a new index can be selected and a deleted one is refused.
#include "engine/core/remote/remote_cursor.h"
#include "tests/engine/server/database_fixture.h"

namespace korvel {
namespace {

using vermana_test::ErrorCodeOf;

// A remote session with "orders" open exclusively, as index changes need it: no other cursor has
// the table open meanwhile.
class RemoteIndexesTest : public servertest::DatabaseServerTest {
protected:
    void SetUp() override {
        servertest::DatabaseServerTest::SetUp();
        session = RemoteSession();
        shop = std::make_unique<TRemoteDatabase>(*session, "shop");
        cursor = std::make_unique<TRemoteCursor>(*shop);
        cursor->SetTableName("orders");
        cursor->SetExclusive(true);
        cursor->OpenCursor();
    }
    std::unique_ptr<TRemoteSession> session;
    std::unique_ptr<TRemoteDatabase> shop;
    std::unique_ptr<TRemoteCursor> cursor;
};

// The index definitions as a text: name, key size, field count, unique flag and key fields.
std::string Indexes(const TRemoteCursor& c) {
    std::string out;
    for (const TIndexDefinition& d : c.Table().Indexes) {
        out += "[" + d.IndexName + " " + std::to_string(d.KeySize) + " " + std::to_string(d.KeyFieldCount) +
               (d.KeyUnique ? " u" : "");
        for (int i = 0; i < d.KeyFieldCount; ++i) out += " " + std::to_string(static_cast<int16_t>(d.KeyFields[i]));
        out += "]";
    }
    return out + " count " + std::to_string(c.Table().IndexHeader.IndexCount);
}

// What the server has: the cursor closed (the session forgets the table's definitions), the table
// opened afresh, and the cursor opened again.
std::string ServerIndexes(TRemoteDatabase& db, TRemoteCursor& c) {
    c.CloseCursor();
    std::string indexes;
    {
        TRemoteCursor fresh(db);
        fresh.SetTableName("orders");
        fresh.OpenCursor();
        indexes = Indexes(fresh);
    }
    c.OpenCursor();
    return indexes;
}

std::string FirstName(TRemoteCursor& c) {
    std::vector<uint8_t> record(c.RecordSize(), 0);
    c.SetToBegin();
    if (c.GetNextRecord(record.data()) != 0) return "none";
    return reinterpret_cast<const char*>(record.data() + c.GetFieldDefinition(2)->Offset + 1);
}

TEST_F(RemoteIndexesTest, TheCursorSeesEveryIndexChange) {
    TRemoteCursor& c = *cursor;
    const std::string opened = Indexes(c);

    TIndexDefinition byName;
    byName.IndexName = "ByName";
    byName.KeyFields[0] = 2;
    c.AddSecondaryIndex(byName);
    TIndexDefinition byBoth;
    byBoth.IndexName = "ByBoth";
    byBoth.KeyFields[0] = 2;
    byBoth.KeyFields[1] = 1;
    byBoth.KeyUnique = true;
    c.AddSecondaryIndex(byBoth);
    EXPECT_EQ(c.Table().Indexes.size(), 3u);
    c.SetIndexName("ByName");
    EXPECT_EQ(c.IndexPos(), 1);
    EXPECT_EQ(FirstName(c), "Ana");
    c.SetIndexName("ByBoth");
    EXPECT_EQ(c.IndexPos(), 2);
    std::string mirrored = Indexes(c);
    EXPECT_EQ(mirrored, ServerIndexes(*shop, c));

    // Deleting the first secondary index moves the next one down and selects the primary index.
    c.SetIndexName("ByBoth");
    c.DeleteIndex("byname");
    EXPECT_EQ(c.IndexPos(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { c.SetIndexName("ByName"); }), KORVEL_INVALIDINDEXNAME);
    c.SetIndexName("ByBoth");
    EXPECT_EQ(c.IndexPos(), 1);
    mirrored = Indexes(c);
    EXPECT_EQ(mirrored, ServerIndexes(*shop, c));

    // Without any index the primary is the automatic one; a primary index over Name then
    // replaces it.
    c.DeleteAllIndexes();
    EXPECT_EQ(c.IndexPos(), 0);
    EXPECT_EQ(c.Table().Indexes.size(), 1u);
    EXPECT_EQ(ErrorCodeOf([&] { c.SetIndexName("ByBoth"); }), KORVEL_INVALIDINDEXNAME);
    mirrored = Indexes(c);
    EXPECT_EQ(mirrored, ServerIndexes(*shop, c));
    TIndexDefinition primary;
    primary.KeyFields[0] = 2;
    c.AddPrimaryIndex(primary);
    mirrored = Indexes(c);
    EXPECT_NE(mirrored, opened);
    c.SetIndexName("");
    EXPECT_EQ(FirstName(c), "Ana");
    EXPECT_EQ(mirrored, ServerIndexes(*shop, c));
}

// A unique index over values that repeat asks the client about the records it would lose: without a
// hook the build stops and keeps them, with one that says go on they are dropped.
TEST_F(RemoteIndexesTest, AUniqueIndexBuildAsksBeforeItLosesRecords) {
    TRemoteCursor& c = *cursor;
    std::vector<uint8_t> record(c.RecordSize(), 0);
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(record.data()), 0);
    const TFieldDefinition& id = *c.GetFieldDefinition(1);
    const int32_t newID = 40;
    std::memcpy(record.data() + id.Offset + 1, &newID, 4);
    c.AppendRecord(record.data());  // a second record of the first one's name
    ASSERT_EQ(c.RecordCount(), 4);
    TIndexDefinition unique;
    unique.IndexName = "UniqueName";
    unique.KeyFields[0] = 2;
    unique.KeyUnique = true;
    EXPECT_NE(ErrorCodeOf([&] { c.AddSecondaryIndex(unique); }), 0);
    EXPECT_EQ(c.Table().Indexes.size(), 1u);
    c.Refresh();
    EXPECT_EQ(c.RecordCount(), 4);

    std::vector<uint8_t> causes;
    c.Reports().DataLost = [&](uint8_t cause, const std::string&, bool& doContinue, bool&) {
        causes.push_back(cause);
        doContinue = true;
    };
    c.AddSecondaryIndex(unique);
    EXPECT_EQ(causes, std::vector<uint8_t>{1});
    EXPECT_EQ(c.RecordCount(), 3);
    EXPECT_EQ(c.Table().Indexes.size(), 2u);
}

}  // namespace
}  // namespace korvel
