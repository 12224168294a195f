// The cursor requests of the main server as a client sends them: creating and opening cursors with
// the table information they carry, moving, reading records singly and in blocks, and writing
// records, with the rights of a read-only user and hostile counts and handles.
#include <fstream>

#include "tests/engine/server/database_fixture.h"

namespace korvel {
namespace {

using CursorRequestsTest = servertest::DatabaseServerTest;
using servertest::RawSession;

// The part of the server's cursor information that these tests keep. A reply carries more values,
// which ReadCursorInfo unpacks and drops.
struct CursorInfo {
    int32_t RecordNumber = 0, PhysicalRecordNumber = 0, RecordCount = 0;
    std::vector<uint8_t> Bookmark;
    // The trailing underscore keeps the member clear of the EOF macro from the C standard library.
    bool BOF = false, EOF_ = false;
};

// Reads the items strictly in the order in which the reply holds them. Several helpers below read
// more items after this one returns, so it has to take up exactly its own share of the reply.
CursorInfo ReadCursorInfo(TRemoteClient& c) {
    CursorInfo info;
    info.RecordNumber = c.UnpackValue<int32_t>();
    info.PhysicalRecordNumber = c.UnpackValue<int32_t>();
    info.RecordCount = c.UnpackValue<int32_t>();
    // These four values are unpacked only to move past them. Dropping one or changing its type
    // would make the bookmark and the two flags come from the wrong place.
    c.UnpackValue<int32_t>();
    c.UnpackValue<int32_t>();
    c.UnpackValue<double>();
    c.UnpackValue<int32_t>();
    // The buffer is first sized for the longest bookmark expected, then cut to the count that
    // Unpack returns. PackPosition later sends Bookmark.size() bytes, so leaving it at 4106 would
    // send padding as part of the bookmark.
    info.Bookmark.resize(4106);
    info.Bookmark.resize(static_cast<size_t>(c.Unpack(info.Bookmark.data(), 4106)));
    info.BOF = c.UnpackValue<uint8_t>() != 0;
    info.EOF_ = c.UnpackValue<uint8_t>() != 0;
    return info;
}

// A client cursor: the handle, the table's definitions from the first open, and the position the
// server last reported.
struct Cursor {
    // Borrowed, not owned: the session must outlive the cursor. Being a reference, it has to be
    // given at construction, hence the designated initializers in Create and in the tests.
    RawSession& raw;
    int32_t handle = 0;
    bool staticInfo = false;
    // The fields and the record length are filled by ReadStaticInfo alone. When an open brings no
    // static information, they must be copied from another cursor on the same table before records
    // are built or decoded.
    std::vector<TFieldDefinition> fields{};
    uint16_t recordLength = 0;
    int32_t headerRecordCount = 0;
    // Overwritten by the cursor information of the replies read here and sent back by
    // PackPosition, so a request starts from where the previous reply left this cursor.
    CursorInfo at{};

    // Sends the position as three items: bookmark, BOF, EOF. A cursor that has had no reply yet
    // sends an empty bookmark and two zero flags.
    void PackPosition() {
        raw.client.Pack(at.Bookmark.data(), static_cast<int32_t>(at.Bookmark.size()));
        raw.client.PackValue<uint8_t>(at.BOF);
        raw.client.PackValue<uint8_t>(at.EOF_);
    }
    uint16_t Open(const std::string& table, bool readOnly) {
        return raw.Exchange(
            REQUEST_OPENCURSOR,
            [&] {
                raw.client.PackValue<int32_t>(handle);
                raw.client.PackString(table);
                raw.client.PackValue<uint8_t>(0);
                raw.client.PackValue<uint8_t>(readOnly);
            },
            [&] {
                // The static information starts with a one-byte flag, the cursor information with
                // a four-byte record number.
                const int32_t mark = raw.client.Reply().Pos;
                // Unpack returns the length of the item it meets, and that length decides the
                // case: 1 is the flag of the static information, 4 is the record number. Four
                // bytes of room are enough for both.
                uint8_t first[4] = {};
                staticInfo = raw.client.Unpack(first, 4) == 1;
                // The peek has consumed the item, so the read position goes back to the mark.
                // Otherwise the reader that follows would start one item late.
                raw.client.Reply().Pos = mark;
                // The static information comes ahead of the cursor information in the reply, so it
                // must be consumed first when it is there.
                if (staticInfo) ReadStaticInfo();
                at = ReadCursorInfo(raw.client);
                raw.client.UnpackValue<uint8_t>();  // IndexPos
            });
    }
    // Walks through the table description in reply order: flags, data header, password, field
    // definitions, index header, index definitions and a closing block. The counts that drive the
    // two loops come from the headers read just before them.
    void ReadStaticInfo() {
        TRemoteClient& c = raw.client;
        readOnlyFlag = c.UnpackValue<uint8_t>() != 0;
        c.UnpackValue<uint8_t>();
        // One buffer serves the 512-byte and the 768-byte blocks alike. Each block overwrites the
        // previous one, so a header must be decoded into its own structure before the next Unpack.
        std::vector<uint8_t> bytes(768);
        c.Unpack(bytes.data(), 512);
        const TDataHeader header = UnpackDataHeader(bytes.data());
        recordLength = header.RecordLength;
        headerRecordCount = header.RecordCount;
        c.UnpackString(password);
        fields.clear();
        for (int i = 0; i < header.FieldCount; ++i) {
            c.Unpack(bytes.data(), 768);
            fields.push_back(UnpackFieldDefinition(bytes.data(), false));
        }
        c.Unpack(bytes.data(), 512);
        const TIndexHeader indexHeader = UnpackIndexHeader(bytes.data());
        // The bound is inclusive, which gives IndexCount + 2 blocks: an IndexCount of 0 still
        // reads two. The create helper of the last test likewise sends two index definitions when
        // its index count is 0.
        for (int i = 0; i <= indexHeader.IndexCount + 1; ++i) c.Unpack(bytes.data(), 768);
        c.Unpack(bytes.data(), 512);
    }
    // ID of a record image.
    int32_t Id(const std::vector<uint8_t>& record) const {
        // A field is stored as a flag byte followed by its data. A zero flag means no value and
        // gives -1; otherwise the four bytes after it are the ID. They are copied with memcpy
        // because that offset need not be aligned for an integer.
        int32_t v = 0;
        std::memcpy(&v, record.data() + fields[0].Offset + 1, 4);
        return record[fields[0].Offset] ? v : -1;
    }
    // Builds an image with the first two fields set and the remaining bytes zero, so a third field
    // such as the one in "notes" starts without a value. The layout must be known already, and the
    // name must be no longer than the second field's data.
    std::vector<uint8_t> Record(int32_t id, const std::string& name) const {
        std::vector<uint8_t> r(recordLength, 0);
        r[fields[0].Offset] = 1;
        std::memcpy(r.data() + fields[0].Offset + 1, &id, 4);
        r[fields[1].Offset] = 1;
        std::memcpy(r.data() + fields[1].Offset + 1, name.data(), name.size());
        return r;
    }
    // For requests that take the handle alone and answer with cursor information. The lock and
    // empty requests go through here only in tests that expect a refusal, so their successful
    // replies are not covered.
    uint16_t Simple(uint16_t code) {
        return raw.Exchange(
            code, [&] { raw.client.PackValue<int32_t>(handle); }, [&] { at = ReadCursorInfo(raw.client); });
    }
    // Request 250 or 260: the status and ID of every group of the reply.
    uint16_t Step(uint16_t code, int32_t count, std::vector<std::pair<uint16_t, int32_t>>& groups) {
        // Cleared before the exchange, so that after a refused request the list is empty rather
        // than holding the groups of the call before.
        groups.clear();
        return raw.Exchange(
            code,
            [&] {
                raw.client.PackValue<int32_t>(handle);
                PackPosition();
                raw.client.PackValue<int32_t>(count);
            },
            [&] {
                // No count of groups precedes them, so the loop runs until the reply has no bytes
                // left. With two records left and five asked for, it collects {0, 20}, {0, 30} and
                // {kResultEOF, -1}.
                while (raw.client.RemainingReplySize() > 0) {
                    const uint16_t status = raw.client.UnpackValue<uint16_t>();
                    // Each group brings its own position and the last one wins, so the next Step
                    // continues from the end of this one.
                    at = ReadCursorInfo(raw.client);
                    std::vector<uint8_t> record(recordLength);
                    // The record item is unpacked whatever the status is, because the next group
                    // starts right after it. Its contents are used only when the status is 0.
                    raw.client.Unpack(record.data(), recordLength);
                    groups.emplace_back(status, status == 0 ? Id(record) : -1);
                    // An end-of-table group does not replace the last good record, which stays
                    // available for Current, for a delete or for a BLOB request.
                    if (status == 0) last = record;
                }
            });
    }
    // One helper for append, modify and delete, whose parameters differ only in the tail. The
    // record goes out with whatever size the caller gave it, which lets a test send one longer
    // than the table's.
    uint16_t Write(uint16_t code, const std::vector<uint8_t>& record) {
        return raw.Exchange(
            code,
            [&] {
                raw.client.PackValue<int32_t>(handle);
                PackPosition();
                raw.client.Pack(record.data(), static_cast<int32_t>(record.size()));
                // Only a modify carries this additional byte, placed ahead of the one that all
                // three requests send.
                if (code == REQUEST_MODIFYRECORD) raw.client.PackValue<uint8_t>(1);
                raw.client.PackValue<uint8_t>(1);
                // Append and modify end with the number of BLOB entries that follow, here none. A
                // delete has no such item.
                if (code != REQUEST_DELETERECORD) raw.client.PackValue<int32_t>(0);
            },
            [&] { at = ReadCursorInfo(raw.client); });
    }
    // Request 230: the status, with the record's ID.
    uint16_t Current(bool lockIt, int32_t& id) {
        // Starts at a non-zero value so that a reply whose status was never read cannot pass for
        // success.
        uint16_t status = 0xffff;
        const uint16_t result = raw.Exchange(
            REQUEST_GETCURRECORD,
            [&] {
                raw.client.PackValue<int32_t>(handle);
                PackPosition();
                // The record as the client holds it: the server tells whether it changed since.
                raw.client.Pack(last.data(), static_cast<int32_t>(last.size()));
                raw.client.PackValue<uint8_t>(lockIt);
            },
            [&] {
                status = raw.client.UnpackValue<uint16_t>();
                at = ReadCursorInfo(raw.client);
                // Before the first step this vector is empty, so it is brought to the record
                // length before Unpack writes into it. The previous image was already sent with
                // the request and is no longer needed.
                last.assign(recordLength, 0);
                raw.client.Unpack(last.data(), recordLength);
                id = Id(last);
            });
        // Folds two outcomes into one number: a refused request gives its own result, and an
        // accepted one gives the status of the record. A caller that gets 0 knows that both went
        // well.
        return result == 0 ? status : result;
    }
    // A block read: the IDs read.
    uint16_t Block(uint16_t code, int32_t count, std::vector<int32_t>& ids, uint16_t& status) {
        // A block read sends no position, only the handle and the count. The request code itself
        // tells from which end of the table to read.
        ids.clear();
        return raw.Exchange(
            code,
            [&] {
                raw.client.PackValue<int32_t>(handle);
                raw.client.PackValue<int32_t>(count);
            },
            [&] {
                status = raw.client.UnpackValue<uint16_t>();
                at = ReadCursorInfo(raw.client);
                const int32_t read = raw.client.UnpackValue<int32_t>();
                // The buffer has one spare byte, so an item longer than read * recordLength can
                // show up as a different count in the check below. It also keeps the buffer
                // non-empty when no record was read.
                std::vector<uint8_t> records(static_cast<size_t>(read) * recordLength + 1);
                EXPECT_EQ(raw.client.Unpack(records.data(), static_cast<int32_t>(records.size())),
                          read * recordLength);
                // The images lie back to back: record i takes the bytes from i * recordLength up
                // to (i + 1) * recordLength.
                for (int32_t i = 0; i < read; ++i)
                    ids.push_back(Id(std::vector<uint8_t>(records.begin() + i * recordLength,
                                                          records.begin() + (i + 1) * recordLength)));
                raw.client.SkipUnpack();
            });
    }
    // Set only when an open brings the static information. For a second cursor on a table the
    // session already knows, it keeps its default and says nothing about how that cursor was
    // opened.
    bool readOnlyFlag = false;
    std::string password{};
    // The latest record image received by Step with status 0, or by Current. Current sends it back
    // for comparison, and the tests pass it to deletes and BLOB requests.
    std::vector<uint8_t> last{};
};

class CursorRequests : public CursorRequestsTest {
protected:
    // Creates the cursor on the server without opening a table. It uses EXPECT because the ASSERT
    // macros return without a value and cannot stand in a function that returns one; after a
    // failure the handle stays 0.
    Cursor Create(RawSession& raw, int32_t database) {
        Cursor c{.raw = raw};
        EXPECT_EQ(raw.Exchange(
                      REQUEST_CREATECURSOR, [&] { raw.client.PackValue<int32_t>(database); },
                      [&] { c.handle = raw.client.UnpackValue<int32_t>(); }),
                  0);
        return c;
    }
};

TEST_F(CursorRequests, OpenSendsTheTableOnceAndReadsInKeyOrder) {
    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    Cursor a = Create(*raw, db);
    ASSERT_EQ(a.Open("orders", false), 0);
    EXPECT_TRUE(a.staticInfo);
    EXPECT_FALSE(a.readOnlyFlag);
    ASSERT_EQ(a.fields.size(), 2u);
    EXPECT_EQ(a.fields[1].FieldName, "Name");
    // The header and the cursor information each report the number of records, and the two must
    // agree on the three rows the test starts with.
    EXPECT_EQ(a.headerRecordCount, 3);
    EXPECT_EQ(a.at.RecordCount, 3);
    Cursor b = Create(*raw, db);
    // The server will not send the table again in this session, so the layout is taken from the
    // first cursor. Without it, the Step on this cursor would decode records of length 0.
    b.fields = a.fields;
    b.recordLength = a.recordLength;
    ASSERT_EQ(b.Open("orders", true), 0);
    EXPECT_FALSE(b.staticInfo);  // the client has the table already
    // Five records asked two before the end: two, then the end-of-table status, and no more.
    std::vector<std::pair<uint16_t, int32_t>> groups;
    ASSERT_EQ(a.Simple(REQUEST_SETTOBEGIN), 0);
    ASSERT_EQ(a.Step(REQUEST_GETNEXTRECORD, 1, groups), 0);
    EXPECT_EQ(groups, (std::vector<std::pair<uint16_t, int32_t>>{{0, 10}}));
    ASSERT_EQ(a.Step(REQUEST_GETNEXTRECORD, 5, groups), 0);
    EXPECT_EQ(groups, (std::vector<std::pair<uint16_t, int32_t>>{{0, 20}, {0, 30}, {kResultEOF, -1}}));
    EXPECT_TRUE(a.at.EOF_);
    // The cursor stands behind the last record after the end-of-table status, so going back two
    // gives 30 first and then 20, not 20 and 10.
    ASSERT_EQ(a.Step(REQUEST_GETPRIORRECORD, 2, groups), 0);
    EXPECT_EQ(groups, (std::vector<std::pair<uint16_t, int32_t>>{{0, 30}, {0, 20}}));
    // The other cursor keeps its own position.
    ASSERT_EQ(b.Simple(REQUEST_SETTOEND), 0);
    // The first cursor stands on 20 by now. Getting 30 here shows that the position belongs to the
    // cursor and not to the session or the table.
    ASSERT_EQ(b.Step(REQUEST_GETPRIORRECORD, 1, groups), 0);
    EXPECT_EQ(groups, (std::vector<std::pair<uint16_t, int32_t>>{{0, 30}}));
    // Blocks: more asked than there are.
    std::vector<int32_t> ids;
    uint16_t status = 0;
    ASSERT_EQ(a.Block(REQUEST_READFIRSTRECORDBLOCK, 100, ids, status), 0);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 20, 30}));
    ASSERT_EQ(a.Block(REQUEST_READLASTRECORDBLOCK, 2, ids, status), 0);
    // Only the number of records is checked, so the order in which a last block arrives is not
    // fixed by this test.
    EXPECT_EQ(ids.size(), 2u);
    // Closing and freeing; the handle is gone afterwards.
    EXPECT_EQ(raw->Exchange(REQUEST_CLOSECURSOR, [&] { raw->client.PackValue<int32_t>(b.handle); }), 0);
    // Closing leaves the handle in existence and freeing removes it, so the two requests are sent
    // in this order.
    EXPECT_EQ(raw->Exchange(REQUEST_FREECURSOR, [&] { raw->client.PackValue<int32_t>(b.handle); }), 0);
    EXPECT_EQ(b.Simple(REQUEST_SETTOBEGIN), KORVEL_REMOTEINVREQUEST);
    // Closing the database's last use forgets its cursors.
    EXPECT_EQ(Close(*raw, db), 0);
    // This cursor was neither closed nor freed: its handle stops working because the database it
    // belonged to was closed.
    EXPECT_EQ(a.Simple(REQUEST_SETTOBEGIN), KORVEL_REMOTEINVREQUEST);
}

TEST_F(CursorRequests, WritesAndTheRightsOfAReadOnlyUser) {
    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    Cursor a = Create(*raw, db);
    ASSERT_EQ(a.Open("orders", false), 0);
    ASSERT_EQ(a.Simple(REQUEST_SETTOBEGIN), 0);
    // The ID 15 is chosen to fall between 10 and 20, so the block read below shows the new record
    // placed by key and not simply at the end.
    ASSERT_EQ(a.Write(REQUEST_APPENDRECORD, a.Record(15, "Davi")), 0);
    EXPECT_EQ(a.at.RecordCount, 4);
    std::vector<int32_t> ids;
    uint16_t status = 0;
    ASSERT_EQ(a.Block(REQUEST_READFIRSTRECORDBLOCK, 10, ids, status), 0);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 15, 20, 30}));
    // A duplicate key is the engine's error, carried back.
    EXPECT_NE(a.Write(REQUEST_APPENDRECORD, a.Record(20, "Eva")), 0);
    // Modify and delete the current record.
    std::vector<std::pair<uint16_t, int32_t>> groups;
    // Goes back to the start, so that one step lands on record 10 wherever the appends and the
    // block read left the cursor.
    ASSERT_EQ(a.Simple(REQUEST_SETTOBEGIN), 0);
    ASSERT_EQ(a.Step(REQUEST_GETNEXTRECORD, 1, groups), 0);
    int32_t id = 0;
    // Asks for the record with a lock, ahead of the modify that follows.
    ASSERT_EQ(a.Current(true, id), 0);
    EXPECT_EQ(id, 10);
    ASSERT_EQ(a.Write(REQUEST_MODIFYRECORD, a.Record(11, "Ana")), 0);
    // The modify changed the key from 10 to 11, and the cursor must still stand on that record.
    // This read also refreshes the stored image, which the delete below sends.
    ASSERT_EQ(a.Current(false, id), 0);
    EXPECT_EQ(id, 11);
    ASSERT_EQ(a.Write(REQUEST_DELETERECORD, a.last), 0);
    ASSERT_EQ(a.Block(REQUEST_READFIRSTRECORDBLOCK, 10, ids, status), 0);
    // Of 10, 15, 20 and 30, the first became 11 and was then deleted, which leaves three.
    EXPECT_EQ(ids, (std::vector<int32_t>{15, 20, 30}));

    auto clerk = Connect("clerk", "pw");
    int32_t cdb = 0;
    ASSERT_EQ(OpenDatabase(*clerk, "shop", cdb), 0);
    Cursor r = Create(*clerk, cdb);
    // Asked for writing, the table opens read-only for a reader, who sees every table read-only.
    ASSERT_EQ(r.Open("orders", false), 0);
    // The request asked for write access and the open succeeded, so this flag is how the client
    // learns that it got less.
    EXPECT_TRUE(r.readOnlyFlag);
    ASSERT_EQ(r.Simple(REQUEST_SETTOBEGIN), 0);
    for (uint16_t code : {REQUEST_APPENDRECORD, REQUEST_MODIFYRECORD, REQUEST_DELETERECORD})
        EXPECT_EQ(r.Write(code, r.Record(40, "Fabio")), KORVEL_REMOTENOTAUTH) << code;
    // Nor does the server's cursor write or lock a record for it, whatever the client asked.
    std::vector<std::pair<uint16_t, int32_t>> first;
    ASSERT_EQ(r.Step(REQUEST_GETNEXTRECORD, 1, first), 0);
    // Reading the record by stepping is allowed. It is the wish to lock it that is refused.
    EXPECT_EQ(r.Current(true, id), KORVEL_REMOTENOTAUTH);
    EXPECT_EQ(r.Simple(REQUEST_LOCKTABLE), KORVEL_REMOTENOTAUTH);
    auto stranger = Connect("stranger", "pw");
    int32_t mem = 0;
    ASSERT_EQ(OpenDatabase(*stranger, "Memory", mem), 0);
    Cursor s = Create(*stranger, mem);
    EXPECT_NE(s.Open("orders", true), 0);  // no such table in its own memory database
}

// Each write needs its own right: a user who may change records but not delete them, and one who
// may delete but not change them.
TEST_F(CursorRequests, EachWriteNeedsItsOwnRight) {
    // Users and rights are added while the server is running, before the two users connect. Each
    // gets the right to read and one single right to write.
    ASSERT_TRUE(config->AddUser("editor", "pw", "", false, 10));
    ASSERT_TRUE(config->AddDatabaseUser("shop", "editor", RightMask(drRead, drUpdate)));
    ASSERT_TRUE(config->AddUser("remover", "pw", "", false, 10));
    ASSERT_TRUE(config->AddDatabaseUser("shop", "remover", RightMask(drRead, drDelete)));
    // The expected result of each kind of write for one user, where 0 means that it must succeed.
    struct Case {
        const char* user;
        uint16_t append, modify, remove;
    } const cases[] = {
        {"editor", KORVEL_REMOTENOTAUTH, 0, KORVEL_REMOTENOTAUTH},
        {"remover", KORVEL_REMOTENOTAUTH, KORVEL_REMOTENOTAUTH, 0},
    };
    // Both users work on the same table in turn. The editor changes the name in record 10 and
    // keeps its ID; the remover then deletes record 30 and still finds 10 for the modify that it
    // is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        auto raw = Connect(c.user, "pw");
        int32_t db = 0;
        ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
        Cursor w = Create(*raw, db);
        ASSERT_EQ(w.Open("orders", false), 0);
        std::vector<std::pair<uint16_t, int32_t>> groups;
        // The delete aims at the last record and the modify at the first, so a delete that
        // succeeds does not take away the record needed further down.
        ASSERT_EQ(w.Simple(REQUEST_SETTOEND), 0);
        ASSERT_EQ(w.Step(REQUEST_GETPRIORRECORD, 1, groups), 0);
        int32_t id = 0;
        ASSERT_EQ(w.Current(false, id), 0);
        EXPECT_EQ(w.Write(REQUEST_APPENDRECORD, w.Record(70, "Ivo")), c.append);
        EXPECT_EQ(w.Write(REQUEST_DELETERECORD, w.last), c.remove);
        ASSERT_EQ(w.Simple(REQUEST_SETTOBEGIN), 0);
        ASSERT_EQ(w.Step(REQUEST_GETNEXTRECORD, 1, groups), 0);
        // The lock must be granted to both users. The remover, who has no right to update, is
        // stopped at the modify and not here.
        ASSERT_EQ(w.Current(true, id), 0);
        // The record keeps its own ID, so the write changes the name without touching the key.
        EXPECT_EQ(w.Write(REQUEST_MODIFYRECORD, w.Record(id, "Changed")), c.modify);
    }
}

TEST_F(CursorRequests, HostileCountsAndItems) {
    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    Cursor a = Create(*raw, db);
    ASSERT_EQ(a.Open("orders", false), 0);
    std::vector<int32_t> ids;
    uint16_t status = 0;
    // Counts of zero or less read nothing and still succeed. The two large ones, multiplied by the
    // record length, would not fit in 32 bits; they must simply give the three records there are.
    for (int32_t count : {-5, 0, 1 << 30, 0x7fffffff}) {
        ASSERT_EQ(a.Block(REQUEST_READFIRSTRECORDBLOCK, count, ids, status), 0) << count;
        EXPECT_EQ(ids.size(), count > 0 ? 3u : 0u) << count;
    }
    std::vector<std::pair<uint16_t, int32_t>> groups;
    ASSERT_EQ(a.Simple(REQUEST_SETTOBEGIN), 0);
    ASSERT_EQ(a.Step(REQUEST_GETNEXTRECORD, 0x7fffffff, groups), 0);
    // Three records and the closing end-of-table group.
    EXPECT_EQ(groups.size(), 4u);
    // A bookmark longer than any, a record longer than the table's, BLOB buffers that are not there.
    EXPECT_NE(raw->Exchange(REQUEST_REFRESH,
                            [&] {
                                raw->client.PackValue<int32_t>(a.handle);
                                // Longer than the 4106 bytes for which ReadCursorInfo makes room.
                                std::vector<uint8_t> big(5000, 1);
                                raw->client.Pack(big.data(), 5000);
                                raw->client.PackValue<uint8_t>(0);
                                raw->client.PackValue<uint8_t>(0);
                            }),
              0);
    std::vector<uint8_t> longRecord(a.recordLength + 9, 0);
    EXPECT_NE(a.Write(REQUEST_APPENDRECORD, longRecord), 0);
    for (int32_t blobs : {-1, 1, 1000}) {
        EXPECT_NE(raw->Exchange(REQUEST_APPENDRECORD,
                                [&] {
                                    raw->client.PackValue<int32_t>(a.handle);
                                    a.PackPosition();
                                    const auto record = a.Record(50, "Gil");
                                    raw->client.Pack(record.data(), static_cast<int32_t>(record.size()));
                                    raw->client.PackValue<uint8_t>(1);
                                    // The announced number of BLOB entries varies, while exactly
                                    // one entry follows in every round.
                                    raw->client.PackValue<int32_t>(blobs);
                                    raw->client.PackValue<int32_t>(1);
                                    raw->client.PackValue<uint8_t>(0);
                                    // The size in the entry claims 1 GiB, yet no contents item
                                    // follows. Even the round whose count of 1 matches the single
                                    // entry must therefore be refused.
                                    raw->client.PackValue<int32_t>(1 << 30);
                                }),
                  0)
            << blobs;
    }
    // None of the refused appends may leave a record 50 behind.
    ASSERT_EQ(a.Block(REQUEST_READFIRSTRECORDBLOCK, 10, ids, status), 0);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 20, 30}));
    // Handles that name nothing.
    for (int32_t h : {0, -1, a.handle + 1, 1 << 20}) {
        // Built by hand instead of through Create, to send a handle that the server never gave
        // out. This must come before the next Create, after which a.handle + 1 might be in use.
        Cursor x{.raw = *raw};
        x.handle = h;
        EXPECT_EQ(x.Simple(REQUEST_SETTOBEGIN), KORVEL_REMOTEINVREQUEST) << h;
    }
    EXPECT_EQ(raw->Exchange(REQUEST_CREATECURSOR, [&] { raw->client.PackValue<int32_t>(db + 5); }),
              KORVEL_REMOTEINVREQUEST);
    // A cursor created and never opened, or closed since, is refused at the door by every request
    // that reads, moves, writes or locks through it; the session goes on.
    Cursor never = Create(*raw, db);
    // The session has had the table since the first cursor was opened, so a later open of this one
    // brings no definitions and it needs a copy.
    never.fields = a.fields;
    never.recordLength = a.recordLength;
    Cursor closed = Create(*raw, db);
    ASSERT_EQ(closed.Open("orders", false), 0);
    // Closed but not freed, so this covers a handle that still exists without a table. The freed
    // handle is checked in the first test.
    ASSERT_EQ(raw->Exchange(REQUEST_CLOSECURSOR, [&] { raw->client.PackValue<int32_t>(closed.handle); }), 0);
    for (Cursor* c : {&never, &closed}) {
        std::vector<int32_t> none;
        uint16_t neverStatus = 0;
        for (uint16_t code : {REQUEST_READFIRSTRECORDBLOCK, REQUEST_READLASTRECORDBLOCK})
            EXPECT_EQ(c->Block(code, 10, none, neverStatus), KORVEL_REMOTEINVREQUEST) << code;
        for (uint16_t code : {REQUEST_SETTOBEGIN, REQUEST_SETTOEND, REQUEST_LOCKTABLE})
            EXPECT_EQ(c->Simple(code), KORVEL_REMOTEINVREQUEST) << code;
        std::vector<std::pair<uint16_t, int32_t>> steps;
        // The two cursors send different positions: the unopened one an empty bookmark, the closed
        // one the bookmark its open returned. The answer must be the same for both.
        EXPECT_EQ(c->Step(REQUEST_GETNEXTRECORD, 3, steps), KORVEL_REMOTEINVREQUEST);
        EXPECT_EQ(c->Step(REQUEST_GETPRIORRECORD, 3, steps), KORVEL_REMOTEINVREQUEST);
        int32_t neverId = 0;
        EXPECT_EQ(c->Current(false, neverId), KORVEL_REMOTEINVREQUEST);
        // The image is built through the open cursor, so the record itself is well formed and the
        // state of the cursor is the only reason left to refuse it.
        EXPECT_EQ(c->Write(REQUEST_APPENDRECORD, a.Record(60, "Hugo")), KORVEL_REMOTEINVREQUEST);
    }
    // Opened at last, it serves.
    ASSERT_EQ(never.Open("orders", false), 0);
    EXPECT_EQ(never.Simple(REQUEST_SETTOBEGIN), 0);
    ASSERT_EQ(a.Block(REQUEST_READFIRSTRECORDBLOCK, 10, ids, status), 0);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 20, 30}));
}

// A BLOB written through the server's buffer and read back; a reader may read but not write it.
TEST_F(CursorRequests, BlobsAndTheirRights) {
    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    Cursor a = Create(*raw, db);
    ASSERT_EQ(a.Open("notes", false), 0);
    // The requests below name the BLOB field by its number, 3, so the table must have a third
    // field.
    ASSERT_EQ(a.fields.size(), 3u);
    // The frame shared by the put, get, size and truncate requests: handle, field number, record
    // image, the items particular to the request, and a closing byte. A request with no items of
    // its own passes nullptr for the middle part.
    auto blobCall = [&](RawSession& r, Cursor& c, uint16_t code, std::vector<uint8_t>& record,
                        const std::function<void()>& middle, const std::function<void()>& unpack) {
        return r.Exchange(
            code,
            [&] {
                r.client.PackValue<int32_t>(c.handle);
                r.client.PackValue<uint16_t>(3);
                r.client.Pack(record.data(), static_cast<int32_t>(record.size()));
                if (middle) middle();
                r.client.PackValue<uint8_t>(0);  // logical numbering
            },
            unpack);
    };
    std::vector<uint8_t> record = a.Record(1, "um");
    int32_t size = -1;
    std::vector<uint8_t> contents(64);
    auto openBlob = [&](RawSession& r, Cursor& c, uint8_t mode) {
        // Reset before each open, so a refused one cannot be mistaken for the size found by an
        // earlier one.
        size = -1;
        return r.Exchange(
            REQUEST_OPENBLOB,
            [&] {
                r.client.PackValue<int32_t>(c.handle);
                r.client.PackValue<uint16_t>(3);
                r.client.Pack(record.data(), static_cast<int32_t>(record.size()));
                r.client.PackValue<uint8_t>(mode);
                r.client.PackValue<uint8_t>(0);
            },
            [&] {
                // The reply brings the record image back and it replaces the one sent. The later
                // BLOB requests and the append must use this version, not the one built at the
                // start.
                r.client.Unpack(record.data(), static_cast<int32_t>(record.size()));
                size = r.client.UnpackValue<int32_t>();
                contents.assign(64, 0);
                // Cut to the bytes that arrived, so that the comparison with "hello" covers 5
                // characters and not 64.
                contents.resize(static_cast<size_t>(r.client.Unpack(contents.data(), 64)));
            });
    };
    ASSERT_EQ(openBlob(*raw, a, kBlobOpenWrite), 0);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(blobCall(
                  *raw, a, REQUEST_PUTBLOB, record,
                  [&] {
                      // The start offset, the length and then the bytes themselves. The length
                      // must agree with the bytes that follow; a put further down breaks this rule
                      // on purpose.
                      raw->client.PackValue<int32_t>(0);
                      raw->client.PackValue<int32_t>(5);
                      raw->client.Pack("hello", 5);
                  },
                  [&] { raw->client.Unpack(record.data(), static_cast<int32_t>(record.size())); }),
              0);
    ASSERT_EQ(a.Simple(REQUEST_SETTOBEGIN), 0);
    // Write announces no BLOB entries, so the contents do not travel with the record: they are
    // already in the server's buffer from the put, and the image refers to them.
    ASSERT_EQ(a.Write(REQUEST_APPENDRECORD, record), 0);
    // Releases the buffers, so that the open for reading below has to get the contents from the
    // stored record.
    ASSERT_EQ(raw->Exchange(REQUEST_FREEALLBLOBS,
                            [&] {
                                raw->client.PackValue<int32_t>(a.handle);
                                raw->client.PackValue<uint8_t>(1);
                            }),
              0);
    // Read back through a fresh record.
    std::vector<std::pair<uint16_t, int32_t>> groups;
    ASSERT_EQ(a.Simple(REQUEST_SETTOBEGIN), 0);
    ASSERT_EQ(a.Step(REQUEST_GETNEXTRECORD, 1, groups), 0);
    ASSERT_EQ(groups, (std::vector<std::pair<uint16_t, int32_t>>{{0, 1}}));
    // Replaces the image that was used for writing with the one just read from the table.
    record = a.last;
    ASSERT_EQ(openBlob(*raw, a, kBlobOpenRead), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(contents.begin(), contents.end()), "hello");
    int32_t blobSize = -1;
    ASSERT_EQ(blobCall(*raw, a, REQUEST_GETBLOBSIZE, record, nullptr,
                       [&] { blobSize = raw->client.UnpackValue<int32_t>(); }),
              0);
    EXPECT_EQ(blobSize, 5);
    // A read asking for a gigabyte gets what there is.
    for (int32_t asked : {1 << 30, -7, 3}) {
        std::string got;
        ASSERT_EQ(blobCall(
                      *raw, a, REQUEST_GETBLOB, record,
                      [&] {
                          // Reads start at offset 1 of "hello": asking for 1 << 30 gives "ello",
                          // for 3 gives "ell", and for -7 gives an empty string without an error.
                          raw->client.PackValue<int32_t>(1);
                          raw->client.PackValue<int32_t>(asked);
                      },
                      [&] {
                          const int32_t actual = raw->client.UnpackValue<int32_t>();
                          raw->client.UnpackString(got);
                          // The reply states the number of bytes in an item of its own, which must
                          // match the contents that follow.
                          EXPECT_EQ(actual, static_cast<int32_t>(got.size()));
                      }),
                  0)
            << asked;
        EXPECT_EQ(got, asked == 1 << 30 ? "ello" : asked == 3 ? "ell" : "") << asked;
    }
    // A PutBlob announcing more bytes than it carries.
    EXPECT_EQ(blobCall(
                  *raw, a, REQUEST_PUTBLOB, record,
                  [&] {
                      raw->client.PackValue<int32_t>(0);
                      // One byte follows, so the request is refused outright. Unlike a read, which
                      // is shortened to what exists, a write is not cut down to what was sent.
                      raw->client.PackValue<int32_t>(1 << 30);
                      raw->client.Pack("x", 1);
                  },
                  nullptr),
              KORVEL_REMOTEINVREQUEST);

    auto clerk = Connect("clerk", "pw");
    int32_t cdb = 0;
    ASSERT_EQ(OpenDatabase(*clerk, "shop", cdb), 0);
    Cursor r = Create(*clerk, cdb);
    ASSERT_EQ(r.Open("notes", true), 0);
    ASSERT_EQ(r.Simple(REQUEST_SETTOBEGIN), 0);
    ASSERT_EQ(r.Step(REQUEST_GETNEXTRECORD, 1, groups), 0);
    // The lambdas share this variable by reference, so the clerk's own record must be in it before
    // the clerk opens the BLOB.
    record = r.last;
    EXPECT_EQ(openBlob(*clerk, r, kBlobOpenWrite), KORVEL_REMOTENOTAUTH);
    ASSERT_EQ(openBlob(*clerk, r, kBlobOpenRead), 0);
    EXPECT_EQ(std::string(contents.begin(), contents.end()), "hello");
    EXPECT_EQ(blobCall(
                  *clerk, r, REQUEST_PUTBLOB, record,
                  [&] {
                      clerk->client.PackValue<int32_t>(0);
                      // This put announces one byte and carries one byte, so its form is correct
                      // and the refusal can only concern the right to write.
                      clerk->client.PackValue<int32_t>(1);
                      clerk->client.Pack("x", 1);
                  },
                  nullptr),
              KORVEL_REMOTENOTAUTH);
    EXPECT_EQ(blobCall(*clerk, r, REQUEST_TRUNCATEBLOB, record, [&] { clerk->client.PackValue<int32_t>(0); },
                       nullptr),
              KORVEL_REMOTENOTAUTH);
}

// Table operations through a closed cursor, each with its right.
// The most memory this process has held so far, in bytes.
int64_t PeakResident() {
    // On Linux the VmHWM line gives the peak resident size in kB. The six characters of the label
    // are cut off, stoll skips the blanks and stops at the unit: "VmHWM:  2048 kB" gives 2048 *
    // 1024 = 2097152.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    // Without that file or that line both readings are 0, and the difference taken in the test
    // below is 0 as well.
    return 0;
}

// A length a request announces for what it carries is checked against the bytes it carries before
// anything of that size is taken: a BLOB's contents, a statement's text, and a login's credential
// block (before any authentication). Each lie of 1 GiB is refused, and the next honest request works.
TEST_F(CursorRequests, LengthsBeyondTheBytesCarriedAreRefusedBeforeMemoryIsTaken) {
    constexpr int32_t kLie = 1 << 30;
    // Taken before the first request. The peak never falls, so memory that was taken and given
    // back at once still shows up in the second reading.
    const int64_t before = PeakResident();

    // A session that has connected but not logged in, since the credential block is read before
    // the server knows the user.
    RawSession login(engine(), server->MainPort(), "hostL", 44300);
    ASSERT_EQ(login.ConnectResult, 0);
    EXPECT_NE(login.Exchange(REQUEST_LOGIN,
                             [&] {
                                 login.client.PackValue<int32_t>(kLie);
                                 login.client.Pack("x", 1);
                             }),
              0);

    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    int32_t statement = 0;
    ASSERT_EQ(raw->Exchange(
                  REQUEST_CREATESTMT, [&] { raw->client.PackValue<int32_t>(db); },
                  [&] { statement = raw->client.UnpackValue<int32_t>(); }),
              0);
    const std::string sql = "SELECT * FROM orders";
    // The announced length is a parameter while the text sent is always the whole statement, so
    // the same request serves for the lie and for its honest form.
    auto prepare = [&](int32_t length) {
        return raw->Exchange(REQUEST_PREPARESTMT, [&] {
            raw->client.PackValue<int32_t>(statement);
            raw->client.PackValue<int32_t>(length);
            raw->client.Pack(sql.data(), static_cast<int32_t>(sql.size()));
            raw->client.PackValue<uint8_t>(0);
            raw->client.PackValue<int32_t>(-1);
            raw->client.PackValue<int32_t>(1);
            raw->client.PackValue<int32_t>(1);
        });
    };
    EXPECT_NE(prepare(kLie), 0);

    // A BLOB buffer opened for writing, then a record whose contents for it claim 1 GiB.
    Cursor a = Create(*raw, db);
    ASSERT_EQ(a.Open("notes", false), 0);
    std::vector<uint8_t> record = a.Record(1, "um");
    ASSERT_EQ(raw->Exchange(
                  REQUEST_OPENBLOB,
                  [&] {
                      raw->client.PackValue<int32_t>(a.handle);
                      raw->client.PackValue<uint16_t>(3);
                      raw->client.Pack(record.data(), static_cast<int32_t>(record.size()));
                      raw->client.PackValue<uint8_t>(kBlobOpenWrite);
                      raw->client.PackValue<uint8_t>(0);
                  },
                  [&] { raw->client.Unpack(record.data(), static_cast<int32_t>(record.size())); }),
              0);
    ASSERT_EQ(a.Simple(REQUEST_SETTOBEGIN), 0);
    // Built by hand because Write announces no BLOB entries. Here one entry is announced, with a
    // size chosen by the caller and always the five bytes of "hello" behind it.
    auto append = [&](int32_t size) {
        return raw->Exchange(REQUEST_APPENDRECORD, [&] {
            raw->client.PackValue<int32_t>(a.handle);
            a.PackPosition();
            raw->client.Pack(record.data(), static_cast<int32_t>(record.size()));
            raw->client.PackValue<uint8_t>(1);
            raw->client.PackValue<int32_t>(1);
            raw->client.PackValue<int32_t>(1);
            raw->client.PackValue<uint8_t>(0);
            raw->client.PackValue<int32_t>(size);
            raw->client.Pack("hello", 5);
        });
    };
    EXPECT_NE(append(kLie), 0);
    // The limit of 256 MiB is a quarter of one lie, which leaves room for ordinary growth while a
    // single buffer of the announced size, once filled, would exceed it.
    EXPECT_LT(PeakResident() - before, int64_t{256} << 20) << "a lie took memory of its size";

    // The honest forms of the same requests.
    EXPECT_EQ(prepare(static_cast<int32_t>(sql.size())), 0);
    RawSession again(engine(), server->MainPort(), "hostL", 44300);
    EXPECT_EQ(again.Login(), 0);
}

TEST_F(CursorRequests, TableOperationsNeedTheirRights) {
    auto clerk = Connect("clerk", "pw");
    int32_t cdb = 0;
    ASSERT_EQ(OpenDatabase(*clerk, "shop", cdb), 0);
    Cursor r = Create(*clerk, cdb);
    // The starting values differ from the expected ones, so a reply that was never read cannot
    // satisfy the checks below.
    std::string password = "?";
    int32_t records = -1;
    ASSERT_EQ(clerk->Exchange(
                  REQUEST_GETDATAHEADER,
                  [&] {
                      clerk->client.PackValue<int32_t>(r.handle);
                      // The cursor is not open, so the request itself has to name the table.
                      clerk->client.PackString("orders");
                  },
                  [&] {
                      std::vector<uint8_t> header(512);
                      clerk->client.Unpack(header.data(), 512);
                      records = UnpackDataHeader(header.data()).RecordCount;
                      clerk->client.UnpackString(password);
                  }),
              0);
    EXPECT_EQ(records, 3);
    EXPECT_EQ(password, "");
    // Sends the handle and then the names in the given order: one for a delete, the old and the
    // new one for a rename. No reply items are read.
    auto named = [&](RawSession& s, Cursor& c, uint16_t code, std::vector<std::string> names) {
        return s.Exchange(code, [&] {
            s.client.PackValue<int32_t>(c.handle);
            for (const std::string& n : names) s.client.PackString(n);
        });
    };
    EXPECT_EQ(named(*clerk, r, REQUEST_RENAMETABLE, {"lines", "rows"}), KORVEL_REMOTENOTAUTH);
    EXPECT_EQ(named(*clerk, r, REQUEST_DELETETABLE, {"lines"}), KORVEL_REMOTENOTAUTH);
    // Emptying works on the table the cursor has open. An unopened cursor would be refused as an
    // invalid request, which would say nothing about the rights.
    ASSERT_EQ(r.Open("orders", true), 0);
    EXPECT_EQ(r.Simple(REQUEST_EMPTYTABLE), KORVEL_REMOTENOTAUTH);

    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    Cursor a = Create(*raw, db);
    // This user may rename tables, so it is the path in the new name that is refused. The table
    // must keep its old name, because the next request renames it again.
    EXPECT_EQ(named(*raw, a, REQUEST_RENAMETABLE, {"lines", "../rows"}), KORVEL_REMOTEINVREQUEST);
    EXPECT_EQ(named(*raw, a, REQUEST_RENAMETABLE, {"lines", "rows"}), 0);
    EXPECT_EQ(TableExists(*raw, db, "rows"), 1);
    EXPECT_EQ(named(*raw, a, REQUEST_DELETETABLE, {"rows"}), 0);
    EXPECT_EQ(TableExists(*raw, db, "rows"), 0);
    ASSERT_EQ(a.Open("notes", false), 0);
    int64_t size = 0;
    ASSERT_EQ(raw->Exchange(
                  REQUEST_TABLESIZE, [&] { raw->client.PackValue<int32_t>(a.handle); },
                  [&] { size = raw->client.UnpackValue<int64_t>(); }),
              0);
    EXPECT_GT(size, 0);
    // An open cursor cannot be pointed at another table.
    EXPECT_NE(named(*raw, a, REQUEST_DELETETABLE, {"orders"}), 0);
}

// Block writes: the parameter record field by field; each write needs its right.
TEST_F(CursorRequests, BlockWritesNeedTheirRights) {
    auto blockWrite = [](RawSession& r, Cursor& c, uint16_t code, int32_t id, const std::string& name,
                         int32_t& done) {
        return r.Exchange(
            code,
            [&] {
                r.client.PackValue<int32_t>(c.handle);
                std::vector<uint8_t> record(c.recordLength, 0);
                // The record image stays blank. The values to write come in the parameters behind
                // it, one item for each field.
                r.client.Pack(record.data(), c.recordLength);
                // Only the bookmark goes out here, without the BOF and EOF flags that PackPosition
                // would add.
                r.client.Pack(c.at.Bookmark.data(), static_cast<int32_t>(c.at.Bookmark.size()));
                // A parameter has the same form as a stored field, a flag byte and then the data:
                // 1 + 4 = 5 bytes for the ID.
                std::vector<uint8_t> idParam(5, 0);
                idParam[0] = 1;
                std::memcpy(idParam.data() + 1, &id, 4);
                r.client.Pack(idParam.data(), 5);
                std::vector<uint8_t> nameParam(c.fields[1].DataSize + 1u, 0);
                nameParam[0] = 1;
                std::memcpy(nameParam.data() + 1, name.data(), name.size());
                r.client.Pack(nameParam.data(), static_cast<int32_t>(nameParam.size()));
            },
            [&] {
                // The position is read only to reach the count behind it. The cursor keeps the
                // position it had before.
                ReadCursorInfo(r.client);
                done = r.client.UnpackValue<int32_t>();
            });
    };
    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    Cursor a = Create(*raw, db);
    ASSERT_EQ(a.Open("orders", false), 0);
    int32_t done = -1;
    ASSERT_EQ(blockWrite(*raw, a, REQUEST_ADDRECORDBLOCK, 40, "Eva", done), 0);
    EXPECT_EQ(done, 1);
    std::vector<int32_t> ids;
    uint16_t status = 0;
    ASSERT_EQ(a.Block(REQUEST_READFIRSTRECORDBLOCK, 10, ids, status), 0);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 20, 30, 40}));
    // A delete block announcing more records than it carries.
    EXPECT_EQ(raw->Exchange(REQUEST_DELETERECORDBLOCK,
                            [&] {
                                raw->client.PackValue<int32_t>(a.handle);
                                // Announces 1 << 30 records and then sends two items of one byte
                                // each.
                                raw->client.PackValue<int32_t>(1 << 30);
                                raw->client.Pack("x", 1);
                                raw->client.Pack("y", 1);
                            }),
              KORVEL_REMOTEINVREQUEST);

    auto clerk = Connect("clerk", "pw");
    int32_t cdb = 0;
    ASSERT_EQ(OpenDatabase(*clerk, "shop", cdb), 0);
    Cursor r = Create(*clerk, cdb);
    ASSERT_EQ(r.Open("orders", true), 0);
    EXPECT_EQ(blockWrite(*clerk, r, REQUEST_ADDRECORDBLOCK, 50, "Gil", done), KORVEL_REMOTENOTAUTH);
    EXPECT_EQ(blockWrite(*clerk, r, REQUEST_UPDATERECORDBLOCK, 10, "Gil", done), KORVEL_REMOTENOTAUTH);
    EXPECT_EQ(clerk->Exchange(REQUEST_DELETERECORDBLOCK,
                              [&] {
                                  clerk->client.PackValue<int32_t>(r.handle);
                                  // An empty delete, with no record named. It must still be
                                  // refused, so the right is checked even when there would be
                                  // nothing to delete.
                                  clerk->client.PackValue<int32_t>(0);
                                  clerk->client.Pack("", 0);
                                  clerk->client.Pack("", 0);
                              }),
              KORVEL_REMOTENOTAUTH);
    // Read through the other session's cursor, to show that the refused writes changed nothing.
    ASSERT_EQ(a.Block(REQUEST_READFIRSTRECORDBLOCK, 10, ids, status), 0);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 20, 30, 40}));
}

// Locate by a field's value, and semaphores that one session holds against another.
TEST_F(CursorRequests, LocateAndSemaphores) {
    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    Cursor a = Create(*raw, db);
    ASSERT_EQ(a.Open("orders", false), 0);
    auto locate = [&](uint16_t fieldCount, const std::string& name, int& found, int32_t& id) {
        // Cleared before the exchange, so values from an earlier search cannot pass for the result
        // of a refused one.
        found = -1;
        id = -1;
        return raw->Exchange(
            REQUEST_LOCATE,
            [&] {
                raw->client.PackValue<int32_t>(a.handle);
                a.PackPosition();
                raw->client.PackValue<uint16_t>(fieldCount);
                // The whole array is sent whatever the field count says. Its first entry names
                // field 2, and the remaining ones stay zero.
                TKeyFields fields{};
                fields[0] = 2;
                raw->client.Pack(fields.data(), static_cast<int32_t>(sizeof fields));
                // The sought value travels inside a complete record image. The ID of 0 in it plays
                // no part, because only field 2 is listed.
                const auto sought = a.Record(0, name);
                raw->client.Pack(sought.data(), static_cast<int32_t>(sought.size()));
                raw->client.PackValue<uint8_t>(1);  // case-insensitive
                raw->client.PackValue<uint16_t>(0);
                raw->client.PackValue<uint8_t>(1);  // the record, please
            },
            [&] {
                found = raw->client.UnpackValue<uint8_t>();
                a.at = ReadCursorInfo(raw->client);
                std::vector<uint8_t> record(a.recordLength);
                raw->client.Unpack(record.data(), a.recordLength);
                id = a.Id(record);
            });
    };
    int found = 0;
    int32_t id = 0;
    ASSERT_EQ(locate(1, "bruno", found, id), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(id, 20);
    // Finding nothing is not an error: the request succeeds and the answer is in the found flag.
    ASSERT_EQ(locate(1, "Nobody", found, id), 0);
    EXPECT_EQ(found, 0);
    // The count of 200 is refused before any search, although the items that follow are the same
    // as in the calls above.
    EXPECT_EQ(locate(200, "Ana", found, id), KORVEL_REMOTEINVREQUEST);

    auto clerk = Connect("clerk", "pw");
    int32_t cdb = 0;
    ASSERT_EQ(OpenDatabase(*clerk, "shop", cdb), 0);
    Cursor r = Create(*clerk, cdb);
    ASSERT_EQ(r.Open("orders", true), 0);
    auto semaphore = [](RawSession& s, Cursor& c, uint16_t code, int32_t number) {
        // Stays -1 when no answer could be read, which keeps a failed request apart from a
        // semaphore that was denied with 0.
        int granted = -1;
        s.Exchange(
            code,
            [&] {
                s.client.PackValue<int32_t>(c.handle);
                s.client.PackValue<int32_t>(number);
            },
            [&] { granted = s.client.UnpackValue<uint8_t>(); });
        return granted;
    };
    EXPECT_EQ(semaphore(*raw, a, REQUEST_LOCKSEMAPHORE, 5), 1);
    // The first session holds number 5, so the second one is told 0. Number 6 is free and is
    // granted, which shows that each number is held separately.
    EXPECT_EQ(semaphore(*clerk, r, REQUEST_LOCKSEMAPHORE, 5), 0);
    EXPECT_EQ(semaphore(*clerk, r, REQUEST_LOCKSEMAPHORE, 6), 1);
    EXPECT_EQ(semaphore(*raw, a, REQUEST_UNLOCKSEMAPHORE, 5), 1);
    // Granted now that its holder has released it, and to a cursor opened read-only.
    EXPECT_EQ(semaphore(*clerk, r, REQUEST_LOCKSEMAPHORE, 5), 1);
}

// A table created over the wire from definitions; the count items are checked before use.
TEST_F(CursorRequests, CreateTableOverTheWire) {
    // The numbers announced in the request. The items actually sent are capped by the helper, so a
    // count can be far larger than what follows it.
    struct Counts {
        int32_t stopWords;
        uint16_t fields;
        uint8_t indexes;
    };
    auto create = [](RawSession& s, Cursor& c, const std::string& name, Counts n) {
        return s.Exchange(REQUEST_CREATETABLE, [&] {
            TRemoteClient& k = s.client;
            k.PackValue<int32_t>(c.handle);
            k.PackString(name);
            k.PackValue<uint8_t>(0);
            k.PackValue<int32_t>(0);
            k.PackValue<uint16_t>(1);
            k.PackValue<uint16_t>(0);
            k.PackValue<uint8_t>(0);
            k.PackString("");
            k.PackString("Estoque");
            k.PackValue<int32_t>(4096);
            k.PackValue<int32_t>(512);
            k.PackValue<int32_t>(0);
            k.PackValue<int32_t>(n.stopWords);
            // Sends at most four stop words: -1 sends none, 2 sends two, and 1 << 30 sends four,
            // far fewer than announced.
            for (int32_t i = 0; i < std::max(n.stopWords, 0) && i < 4; ++i) k.PackString("de");
            k.PackString(" ");
            k.PackString("");
            k.PackValue<uint8_t>(0);
            k.PackValue<uint16_t>(n.fields);
            std::vector<uint8_t> bytes(768, 0);
            // At most two definitions are sent, so an announced count of 5000 is followed by only
            // two blocks.
            for (uint16_t i = 1; i <= std::min<uint16_t>(n.fields, 2); ++i) {
                TFieldDefinition f;
                f.FieldNum = i;
                f.FieldName = i == 1 ? "Code" : "Item";
                f.DataType = i == 1 ? fldINTEGER : fldSTRING;
                f.Length = i == 1 ? 0 : 30;
                // The block is cleared before each definition, so no bytes of the previous one
                // remain where the new one writes nothing.
                std::fill(bytes.begin(), bytes.end(), 0);
                PackFieldDefinition(f, bytes.data(), false);
                k.Pack(bytes.data(), 768);
            }
            k.PackValue<uint8_t>(n.indexes);
            // Two index definitions are sent whatever the index count says: a unique primary one
            // on field 1, then an empty one.
            TIndexDefinition primary;
            primary.KeyFields[0] = 1;
            primary.KeyUnique = true;
            std::fill(bytes.begin(), bytes.end(), 0);
            PackIndexDefinition(primary, bytes.data());
            k.Pack(bytes.data(), 768);
            std::fill(bytes.begin(), bytes.end(), 0);
            PackIndexDefinition(TIndexDefinition{}, bytes.data());
            k.Pack(bytes.data(), 768);
        });
    };
    auto clerk = Connect("clerk", "pw");
    int32_t cdb = 0;
    ASSERT_EQ(OpenDatabase(*clerk, "shop", cdb), 0);
    Cursor r = Create(*clerk, cdb);
    // The counts here are acceptable ones, so the refusal comes from the missing right.
    EXPECT_EQ(create(*clerk, r, "stock", {-1, 2, 0}), KORVEL_REMOTENOTAUTH);

    auto raw = Connect();
    int32_t db = 0;
    ASSERT_EQ(OpenDatabase(*raw, "shop", db), 0);
    Cursor a = Create(*raw, db);
    // In each round a single count is out of range while the others are acceptable. A stop word
    // count of -1 is allowed, as the requests around this loop use it, but -2 is not.
    for (Counts bad : {Counts{1 << 30, 2, 0}, Counts{-2, 2, 0}, Counts{-1, 5000, 0}, Counts{-1, 2, 31}})
        EXPECT_EQ(create(*raw, a, "stock", bad), KORVEL_REMOTEINVREQUEST) << bad.stopWords << " " << bad.fields;
    EXPECT_EQ(TableExists(*raw, db, "stock"), 0);
    // Names stay inside the database's folder.
    for (const char* outside : {"../escape", "sub/escape", "/tmp/escape", "..\\escape"})
        EXPECT_EQ(create(*raw, a, outside, {-1, 2, 0}), KORVEL_REMOTEINVREQUEST) << outside;
    ASSERT_EQ(create(*raw, a, "stock", {2, 2, 0}), 0);
    EXPECT_EQ(TableExists(*raw, db, "stock"), 1);
    ASSERT_EQ(a.Open("stock", false), 0);
    ASSERT_EQ(a.fields.size(), 2u);
    EXPECT_EQ(a.fields[1].FieldName, "Item");
    // The table is new and no record was sent with it.
    EXPECT_EQ(a.at.RecordCount, 0);
    std::vector<std::string> names;
    ASSERT_EQ(TableNames(*raw, db, names), 0);
    // The list also confirms that none of the refused names left a table in this database.
    EXPECT_EQ(names, (std::vector<std::string>{"lines", "notes", "orders", "stock"}));
}

}  // namespace
}  // namespace korvel
