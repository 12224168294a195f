// Next and prior records read ahead by the engine's cursor in a remote session: the server program
// on loopback, behind a proxy that counts the requests reaching it. A scan costs one request per
// block of records, gives the rows and cursor states a local scan gives, and every record served
// from a block leaves the cursor where the server stood on that record, so that what follows
// (a positioning, an edit) acts on the record the user sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/files/session.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/server/remote_login.h"
#include "tests/engine/server/request_proxy.h"
#include "tests/engine/server/sample_table.h"
#include "tests/engine/server/server_program.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

constexpr int32_t kRows = 300;

// The sample table with a memo, its IDs 1 to 300 and names in another order ("n" and a number
// that the ID sets, each once), and a secondary index on the name.
void CreateRows(TDataEngine& engine, const std::string& folder) {
    std::filesystem::create_directories(folder);
    TDataSession* session = engine.StartDataSession();
    auto* db = static_cast<TDataDirectory*>(session->OpenDataDirectory("made", folder, false, true, true));
    {
        TDataCursor c(*db);
        c.SetTableName("rows");
        c.SetExclusive(true);
        TIndexDefinitions indexes = servertest::SampleIndexes();
        indexes[1].IndexName = "ByName";
        indexes[1].KeyFields[0] = 2;
        c.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, servertest::SampleFields(true), 1,
                      indexes, false);
        c.SetExclusive(false);
        c.OpenCursor();
        std::vector<uint8_t> r(c.RecordSize());
        for (int32_t id = 1; id <= kRows; ++id) {
            c.InitRecord(r.data());
            c.PutField(1, r.data(), &id);
            char name[16];
            std::snprintf(name, sizeof name, "n%03d", id * 37 % kRows);
            c.PutField(2, r.data(), name);
            const std::string memo = "memo " + std::to_string(id);
            int32_t size = 0;
            c.OpenBlob(3, r.data(), kBlobOpenWrite, false, false, size);
            c.PutBlob(3, r.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
            c.AppendRecord(r.data());
            c.FreeBlob(3, r.data());
        }
        c.CloseCursor();
    }
    session->CloseDataDirectory(db, true);
    engine.CloseDataSession(session);
}

int32_t IdOf(TDataCursor& c, const uint8_t* r) {
    int32_t id = 0;
    bool blank = true;
    c.GetField(1, r, &id, blank);
    return id;
}

std::string NameOf(TDataCursor& c, const uint8_t* r) {
    char name[32] = {};
    bool blank = true;
    c.GetField(2, r, name, blank);
    return name;
}

// A record as the scans write it: its ID and the cursor's record number on it.
std::string Seen(TDataCursor& c, const uint8_t* r) {
    return std::to_string(IdOf(c, r)) + "@" + std::to_string(c.RecordNumber()) + ";";
}

bool OddThirds(void*, TDataCursor* c, uint16_t, int32_t, const uint8_t* r) { return IdOf(*c, r) % 3 != 0; }

// What a scan is made over: the cursor's order, filter or range.
struct Shape {
    const char* name;
    std::function<void(TDataCursor&)> apply;
};

std::vector<Shape> Shapes() {
    return {
        {"primary index", [](TDataCursor&) {}},
        {"name index", [](TDataCursor& c) { c.SetIndexName("ByName"); }},
        {"expression filter",
         [](TDataCursor& c) {
             const std::string text = "ID > 40 AND Name < 'n200'";
             int32_t handle = 0;
             c.AddFilter(nullptr, &text, nullptr, false, false, false, false, false, nullptr, handle);
             c.ActivateFilter(handle);
         }},
        {"callback filter",
         [](TDataCursor& c) {
             int32_t handle = 0;
             c.AddFilter(nullptr, nullptr, nullptr, false, false, false, false, false, OddThirds, handle);
             c.ActivateFilter(handle);
         }},
        {"range",
         [](TDataCursor& c) {
             std::vector<uint8_t> from(c.BookmarkSize()), to(c.BookmarkSize());
             c.SetToRecordNumber(50);
             c.GetBookmark(from.data());
             c.SetToRecordNumber(250);
             c.GetBookmark(to.data());
             c.SetRange(true, from.data(), 1, to.data(), 1);
         }},
    };
}

// The three scans of a test: forward from the start, back from the end, and forward from the
// middle record. `counted` is told the records each read and is asked for the step requests it took.
struct Scan {
    std::string forward, back, again;
};
Scan ScanThrough(TDataCursor& c, const std::function<void(int32_t records, uint16_t code)>& counted) {
    Scan s;
    std::vector<uint8_t> r(c.RecordSize());
    auto run = [&](std::string& out, uint16_t code, const std::function<uint16_t()>& step) {
        int32_t records = 0;
        uint16_t status = 0;
        while ((status = step()) == 0) {
            out += Seen(c, r.data());
            ++records;
        }
        out += " " + std::to_string(status) + (c.IsBOF() ? " BOF" : "") + (c.IsEOF() ? " EOF" : "");
        counted(records, code);
    };
    c.SetToBegin();
    run(s.forward, REQUEST_GETNEXTRECORD, [&] { return c.GetNextRecord(r.data()); });
    run(s.back, REQUEST_GETPRIORRECORD, [&] { return c.GetPriorRecord(r.data()); });
    const int32_t middle = c.RecordCount() / 2;
    c.SetToRecordNumber(middle);
    s.again = "from " + std::to_string(middle) + ":";
    run(s.again, REQUEST_GETNEXTRECORD, [&] { return c.GetNextRecord(r.data()); });
    return s;
}

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        TDataDirectory::InstallSessionFactory();
        TDataTable::Install();
        engine().Initialize("korvel.lck");
        local = dir / "local";
        CreateRows(engine(), local);
        CreateRows(engine(), dir / "served");
        program = std::make_unique<test::ServerProgram>(
            std::vector<std::string>{"--port", "0", "--admin-port", "0", "--config", dir / "kvsrvr.scf"},
            std::getenv("KVSRVR_TEST_LOG") ? std::getenv("KVSRVR_TEST_LOG") : "/dev/null");
        ASSERT_GT(program->MainPort(), 0);
        admin = test::OpenRemote(engine(), program->AdminPort(), true);
        admin->AddDatabase("shop", "", dir / "served");
        proxy = std::make_unique<test::RequestProxy>(engine(), program->MainPort());
        main = test::OpenRemote(engine(), proxy->Port(), false);
        localSession = engine().StartDataSession();
        localDb = static_cast<TDataDirectory*>(localSession->OpenDataDirectory("local", local, false, true, true));
        remoteSession = engine().StartDataSession();
        remoteSession->SetIsRemote(true);
        remoteSession->SetRemoteState(true, true);
        remoteSession->SetRemoteConnection(main.get());
        remoteDb = static_cast<TDataDirectory*>(remoteSession->OpenDataDirectory("shop", "", false, false, false));
        ASSERT_TRUE(remoteDb->IsRemote());
    }
    void TearDown() override {
        if (remoteSession) {
            if (remoteDb) remoteSession->CloseDataDirectory(remoteDb, true);
            remoteSession->SetRemoteConnection(nullptr);
            engine().CloseDataSession(remoteSession);
        }
        if (localSession) {
            if (localDb) localSession->CloseDataDirectory(localDb, true);
            engine().CloseDataSession(localSession);
        }
        main.reset();
        proxy.reset();
        admin.reset();
        TDataDirectory::SetSharedTableFactory(nullptr);
        TDataSession::SetDataDirectoryFactory(nullptr);
    }
    std::unique_ptr<TDataCursor> Open(TDataDirectory& db, int32_t readSize = 1) {
        auto c = std::make_unique<TDataCursor>(db);
        c->SetTableName("rows");
        c->OpenCursor();
        c->SetRecordsToRead(readSize);
        return c;
    }
    // The record the cursor stands on, read from the server.
    std::string Current(TDataCursor& c) {
        std::vector<uint8_t> r(c.RecordSize());
        if (c.GetCurrentRecord(r.data(), false) != 0) return "none";
        return std::to_string(IdOf(c, r.data())) + " " + NameOf(c, r.data());
    }
    TDataEngine& engine() { return *scope.Handle(); }

    vermana_test::TempFolder dir;
    std::string local;
    TEngineInstanceScope scope;
    std::unique_ptr<test::ServerProgram> program;
    std::unique_ptr<TRemoteSession> admin, main;
    std::unique_ptr<test::RequestProxy> proxy;
    TDataSession* localSession = nullptr;
    TDataSession* remoteSession = nullptr;
    TDataDirectory* localDb = nullptr;
    TDataDirectory* remoteDb = nullptr;
};

// Forward, back and forward again from the middle, in each order and over a filter and a range, at
// read sizes of 1, 7 and 100: the records and record numbers of a local scan, and at most one
// request per block of records (and two more: the one that finds the end, and a short block).
TEST_F(ReadAheadTest, AScanAsksOncePerBlockAndSeesWhatALocalScanSees) {
    for (const Shape& shape : Shapes()) {
        auto mine = Open(*localDb);
        shape.apply(*mine);
        const Scan expected = ScanThrough(*mine, [](int32_t, uint16_t) {});
        ASSERT_GT(expected.forward.size(), 300u) << shape.name;
        for (const int32_t readSize : {1, 7, 100}) {
            SCOPED_TRACE(std::string(shape.name) + ", read size " + std::to_string(readSize));
            auto c = Open(*remoteDb, readSize);
            shape.apply(*c);
            proxy->Reset();
            const Scan seen = ScanThrough(*c, [&](int32_t records, uint16_t code) {
                const int asked = proxy->Count(code);
                EXPECT_LE(asked, (records + readSize - 1) / readSize + 2) << records << " records";
                EXPECT_GE(asked, records / readSize) << records << " records";
                proxy->Reset();
            });
            EXPECT_EQ(seen.forward, expected.forward);
            EXPECT_EQ(seen.back, expected.back);
            EXPECT_EQ(seen.again, expected.again);
        }
    }
}

// Between two nexts, reading a BLOB, adding a callback filter, flushing, unlocking and another
// cursor's move to this one leave the records read ahead to be served; a positioning, an edit and a
// refresh end them. Either way the second next gives the record after the first, and the scan goes
// on through the blocks after it without a record missed or repeated.
TEST_F(ReadAheadTest, OnlyRequestsThatMoveOrReadTheCursorEndTheReadAhead) {
    struct Between {
        const char* name;
        std::function<void(TDataCursor&, uint8_t* record)> run;
        int requests;  // step requests of the next after it
        std::function<void(TDataCursor&, uint8_t* record)> before = nullptr;  // after the first next
    };
    const std::vector<Between> cases = {
        {"BLOB read",
         [](TDataCursor& c, uint8_t* r) {
             int32_t size = 0, actual = 0;
             c.OpenBlob(3, r, kBlobOpenRead, false, false, size);
             std::string memo(static_cast<size_t>(size), '\0');
             c.GetBlob(3, r, 0, memo.data(), size, actual);
             EXPECT_EQ(memo, "memo 1");
             c.FreeBlob(3, r);
         },
         0},
        {"callback filter added",
         [](TDataCursor& c, uint8_t*) {
             int32_t handle = 0;
             c.AddFilter(nullptr, nullptr, nullptr, false, false, false, false, false, OddThirds, handle);
         },
         0},
        {"flush", [](TDataCursor& c, uint8_t*) { c.FlushBuffers(true, false, false, false, false); }, 0},
        {"unlock", [](TDataCursor& c, uint8_t*) { c.UnlockRecord(1); }, 0,
         // The first record locked, then a block read ahead from it.
         [](TDataCursor& c, uint8_t* r) {
             ASSERT_EQ(c.GetCurrentRecord(r, true), 0);
             ASSERT_EQ(c.GetNextRecord(r), 0);
         }},
        {"another cursor set to this one",
         [this](TDataCursor& c, uint8_t*) {
             auto other = Open(*remoteDb);
             other->SetToDataCursor(c);
         },
         0},
        {"positioning",
         [](TDataCursor& c, uint8_t*) {
             std::vector<uint8_t> mark(c.BookmarkSize());
             c.GetBookmark(mark.data());
             c.SetToBookmark(mark.data(), false, false);
         },
         1},
        {"edit",
         [](TDataCursor& c, uint8_t* r) {
             ASSERT_EQ(c.GetCurrentRecord(r, true), 0);
             c.ModifyRecord(r);
         },
         1},
        {"refresh", [](TDataCursor& c, uint8_t*) { c.Refresh(); }, 1},
    };
    for (const Between& between : cases) {
        SCOPED_TRACE(between.name);
        auto c = Open(*remoteDb, 100);
        std::vector<uint8_t> r(c->RecordSize());
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(r.data()), 0);
        if (between.before) between.before(*c, r.data());
        int32_t expected = IdOf(*c, r.data());
        between.run(*c, r.data());
        proxy->Reset();
        ASSERT_EQ(c->GetNextRecord(r.data()), 0);
        ++expected;
        EXPECT_EQ(IdOf(*c, r.data()), expected);
        EXPECT_EQ(c->RecordNumber(), expected);
        EXPECT_EQ(proxy->Count(REQUEST_GETNEXTRECORD), between.requests);
        while (c->GetNextRecord(r.data()) == 0) ASSERT_EQ(IdOf(*c, r.data()), ++expected);
        EXPECT_EQ(expected, kRows);
    }
}

// An edit acts on the record the user stands on, not on the last one the server read; a record
// another session changed or deleted after the block arrived is refused at the edit (8708), not
// written over, and stays as the other session left it.
TEST_F(ReadAheadTest, AnEditActsOnTheRecordServedAndRefusesOneChangedSinceTheBlock) {
    auto other = test::OpenRemote(engine(), program->MainPort(), false);
    TRemoteDatabase otherDb(*other, "shop");
    // The other session's write on the record of the ID, and what it reads of it afterwards.
    auto otherOn = [&](int32_t id, const std::function<void(TRemoteCursor&, uint8_t*)>& write) {
        TRemoteCursor o(otherDb);
        o.SetTableName("rows");
        o.OpenCursor();
        std::vector<uint8_t> r(o.RecordSize());
        o.SetToBegin();
        while (o.GetNextRecord(r.data()) == 0) {
            int32_t at = 0;
            std::memcpy(&at, r.data() + o.GetFieldDefinition(1)->Offset + 1, 4);
            if (at != id) continue;
            if (write) write(o, r.data());
            return;
        }
    };
    auto otherName = [&](int32_t id) {
        std::string name = "gone";
        otherOn(id, [&](TRemoteCursor& o, uint8_t* r) {
            name = reinterpret_cast<const char*>(r + o.GetFieldDefinition(2)->Offset + 1);
        });
        return name;
    };

    auto c = Open(*remoteDb, 100);
    std::vector<uint8_t> r(c->RecordSize());
    c->SetToBegin();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c->GetNextRecord(r.data()), 0);
    ASSERT_EQ(c->GetCurrentRecord(r.data(), true), 0);
    c->PutField(2, r.data(), "mudado");
    c->ModifyRecord(r.data());
    EXPECT_EQ(otherName(3), "mudado");
    EXPECT_EQ(otherName(100), "n100");

    struct Change {
        const char* name;
        int32_t id;
        std::function<void(TRemoteCursor&, uint8_t*)> write;
        std::string after;
    };
    const std::vector<Change> changes = {
        {"deleted", 6, [](TRemoteCursor& o, uint8_t* r) { o.DeleteRecord(r); }, "gone"},
        {"changed", 8,
         [](TRemoteCursor& o, uint8_t* r) {
             o.GetCurrentRecord(r, true);
             std::memcpy(r + o.GetFieldDefinition(2)->Offset + 1, "outro", 6);
             o.ModifyRecord(r);
         },
         "outro"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // A block read ahead from the start, the cursor on the record before, then the other
        // session's write.
        auto e = Open(*remoteDb, 100);
        e->SetToBegin();
        do ASSERT_EQ(e->GetNextRecord(r.data()), 0);
        while (IdOf(*e, r.data()) != change.id - 1);
        otherOn(change.id, change.write);
        proxy->Reset();
        ASSERT_EQ(e->GetNextRecord(r.data()), 0);
        ASSERT_EQ(IdOf(*e, r.data()), change.id);  // the block's copy
        EXPECT_EQ(proxy->Count(REQUEST_GETNEXTRECORD), 0);
        uint16_t refused = 0;
        try {
            e->GetCurrentRecord(r.data(), true);
            e->PutField(2, r.data(), "perdido");
            e->ModifyRecord(r.data());
        } catch (const EEngineError& error) {
            refused = error.ErrorCode;
        }
        EXPECT_EQ(refused, KORVEL_KEYORRECDELETED);
        EXPECT_EQ(otherName(change.id), change.after);
    }
}

// A next reply that holds more records than were asked for, one cut short, or one whose item runs
// past its end is refused as it arrives: the cursor stays on the record it stood on, and the next
// request goes on from there.
TEST_F(ReadAheadTest, ABadReplyIsRefusedWholeAndLeavesTheCursorWhereItWas) {
    constexpr size_t kItemsPerRecord = 12;  // status, 10 items of cursor state, record
    struct Fault {
        const char* name;
        std::function<void(std::vector<uint8_t>& reply)> make;
    };
    const std::vector<Fault> faults = {
        {"a record more than asked",
         [](std::vector<uint8_t>& reply) {
             auto items = test::MessageItems(reply);
             items.insert(items.end(), items.begin(), items.begin() + kItemsPerRecord);
             reply = test::PlainMessage(reply, items);
         }},
        {"the last record cut short",
         [](std::vector<uint8_t>& reply) {
             auto items = test::MessageItems(reply);
             items.pop_back();
             reply = test::PlainMessage(reply, items);
         }},
        {"an item past the end",
         [](std::vector<uint8_t>& reply) {
             auto items = test::MessageItems(reply);
             reply = test::PlainMessage(reply, items);
             const int32_t length = static_cast<int32_t>(items.back().size()) + 64;
             // The last item's length field: after the header and every item before it.
             size_t pos = kMessageHeaderSize;
             for (size_t i = 0; i + 1 < items.size(); ++i) pos += 4 + items[i].size();
             std::memcpy(reply.data() + pos, &length, 4);
         }},
    };
    auto c = Open(*remoteDb, 7);
    std::vector<uint8_t> r(c->RecordSize());
    c->SetToBegin();
    int32_t expected = 0;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // The block read before is used up: the next record needs a request.
        while (expected % 7 != 0 || expected == 0) {
            ASSERT_EQ(c->GetNextRecord(r.data()), 0);
            ASSERT_EQ(IdOf(*c, r.data()), ++expected);
        }
        proxy->SetRewrite([&](std::vector<uint8_t>& reply, uint16_t code) {
            if (code == REQUEST_GETNEXTRECORD && ReadMessageHeader(reply.data()).Code == 0) fault.make(reply);
        });
        uint16_t refused = 0;
        try {
            c->GetNextRecord(r.data());
        } catch (const EEngineError& e) {
            refused = e.ErrorCode;
        }
        proxy->SetRewrite(nullptr);
        EXPECT_TRUE(refused == KORVEL_UNCOMPRESS || refused == KORVEL_REMOTEINVREQUEST) << refused;
        EXPECT_EQ(c->RecordNumber(), expected);
        EXPECT_EQ(Current(*c), std::to_string(expected) + " " + NameOf(*c, r.data()));
        ASSERT_EQ(c->GetNextRecord(r.data()), 0);
        EXPECT_EQ(IdOf(*c, r.data()), ++expected);
    }
}

// Requests that carry no position but read from it or report it (a block of the next or prior
// records, a table lock) act on the record the cursor stands on, not on the last one read ahead.
TEST_F(ReadAheadTest, ABlockReadOrALockAfterRecordsReadAheadStartsFromTheRecordServed) {
    struct Step {
        const char* name;
        std::function<std::string(TDataCursor&)> run;
        std::string expected;
    };
    auto block = [](bool forward) {
        return [forward](TDataCursor& c) {
            int32_t count = 3;
            std::vector<uint8_t> records(3 * c.RecordSize()), bookmarks(3 * c.BookmarkSize());
            const uint16_t status = forward ? c.ReadNextRecordBlock(count, records.data(), bookmarks.data())
                                            : c.ReadPriorRecordBlock(count, records.data(), bookmarks.data());
            std::string out = std::to_string(status) + ":";
            for (int32_t i = 0; i < count; ++i) out += " " + std::to_string(IdOf(c, &records[i * c.RecordSize()]));
            return out;
        };
    };
    const std::vector<Step> steps = {
        {"next block", block(true), "0: 6 7 8"},
        {"prior block", block(false), "0: 2 3 4"},
        {"table lock",
         [](TDataCursor& c) {
             c.LockTable();
             c.UnlockTable();
             return std::to_string(c.RecordNumber());
         },
         "5"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        auto c = Open(*remoteDb, 100);
        std::vector<uint8_t> r(c->RecordSize());
        c->SetToBegin();
        for (int i = 0; i < 5; ++i) ASSERT_EQ(c->GetNextRecord(r.data()), 0);
        EXPECT_EQ(step.run(*c), step.expected);
    }
}

}  // namespace
}  // namespace korvel
