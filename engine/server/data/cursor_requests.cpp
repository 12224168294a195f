// The main server's requests on cursors: creating, opening, closing and freeing them, moving
// through their records, reading records one at a time or in blocks, and appending, modifying and
// deleting records. Replies carry the table and cursor information the client's cursor mirrors.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/replies.h"
#include "engine/core/remote/requests.h"
#include "engine/core/files/session.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/data/server_session.h"
#include "engine/server/data/server_thread.h"

namespace korvel {

namespace {

// Bytes the records of one block reply may take.
constexpr int64_t kMaxBlockBytes = 16 << 20;
// Bytes of a BLOB one read request may ask for.
constexpr int32_t kMaxBlobRead = 16 << 20;

// Room a request set aside for its large blocks (see TDataServer::TakeRoom), given back as the
// blocks are taken and, the rest, when the request is answered.
class TRoomHeld {
public:
    // Takes over room the caller has already obtained, so bytes must be what TakeRoom or
    // TakeRoomUpTo returned, not what was asked for. With 0 the object does nothing, so a request
    // that got no room can hold one all the same.
    TRoomHeld(TDataServer& server, TServerSession& session, int64_t bytes)
        : FServer(server), FSession(session), FBytes(bytes) {}
    // Runs on a normal return and on an exception alike, so a request that fails half way gives
    // back whatever it still holds.
    ~TRoomHeld() { GiveBack(FBytes); }
    // Not copyable: two copies would both give the same room back, and the server would count more
    // free room than there is.
    TRoomHeld(const TRoomHeld&) = delete;
    TRoomHeld& operator=(const TRoomHeld&) = delete;
    // Clamps to what is still held, so a caller may return a rounded or too large share without
    // giving back more than was taken. With 300 held, GiveBack(200) leaves 100 for the destructor;
    // a second GiveBack(200) returns just those 100, and the destructor then finds nothing left.
    void GiveBack(int64_t bytes) {
        bytes = std::clamp<int64_t>(bytes, 0, FBytes);
        if (bytes == 0) return;
        FServer.GiveRoomBack(FSession, bytes);
        FBytes -= bytes;
    }

private:
    TDataServer& FServer;
    TServerSession& FSession;
    int64_t FBytes;
};

// Raises the refusal with the user and the database in its context. It does not return, so callers
// write the check on one line and go on without an else.
[[noreturn]] void NotAuthorised(const std::string& user, const std::string& database) {
    TErrorContext context;
    context.UserName = user;
    context.DatabaseName = database;
    RaiseError(KORVEL_REMOTENOTAUTH, context);
}

}  // namespace

// One right of the mask is enough, since the test asks for a common bit and not for the whole
// mask. RightMask(drInsert, drUpdate) therefore lets in a user who holds either of them; a request
// that needs two rights together has to call this twice.
void TServerThread::CheckRight(TDataDirectory& directory, int32_t rightMask, const std::string& user) {
    if ((directory.ServerRights() & rightMask) == 0) NotAuthorised(user, directory.Name());
}

// Works out where a copy of a table may go: an empty string stands for the cursor's own database,
// "Memory" for the in-memory one, and anything else comes back as the folder of the database
// named. The own database is checked through its open directory and another one through the
// configuration, both for the right to create.
std::string TServerThread::CopyTarget(TServerSession& session, TDataDirectory& own, const std::string& database) {
    const std::string& user = session.UserName();
    if (database.empty()) {
        CheckRight(own, RightMask(drCreate), user);
        return {};
    }
    // The context names the target database, not the one the cursor is open in, so that the error
    // tells the user which of the two refused.
    TErrorContext context;
    context.UserName = user;
    context.DatabaseName = database;
    // The session's own in-memory database.
    if (CompareTextNoCase(database, "Memory") == 0) return "Memory";
    TConfiguration& config = FServer.Configuration();
    std::string folder;
    // Whether this user has such a database is settled before the rights are read, so an unknown
    // name gives KORVEL_REMOTENODB and a known one without the create right gives
    // KORVEL_REMOTENOTAUTH.
    if (!config.CheckForDatabase(user, database, folder)) RaiseError(KORVEL_REMOTENODB, context);
    if ((config.GetDatabaseRights(user, database) & RightMask(drCreate)) == 0) RaiseError(KORVEL_REMOTENOTAUTH, context);
    return folder;
}

// Takes the name by value and hands it back, so it can wrap a name moved out of a request.
// Separators of both kinds are refused whatever the platform; dots inside a name, as in "a..b",
// pass, because without a separator they lead nowhere.
std::string TServerThread::CheckedTableName(std::string name) {
    // A table lives in its database's folder: a name that reaches into another is refused.
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
        RaiseError(KORVEL_REMOTEINVREQUEST);
    return name;
}

// Reads the cursor's handle from the request, which makes it part of the decoding: it has to run
// before the handler decodes the rest of the message, and just once. The handle is looked up in
// the session of the caller, and an unknown one is refused as an invalid request.
TDataCursor& TServerThread::GetDataCursor(TServerSession& session) {
    TDataCursor* cursor = session.FindCursor(UnpackValue<int32_t>());
    if (!cursor) RaiseError(KORVEL_REMOTEINVREQUEST);
    return *cursor;
}

// The entry for handlers that work on an open table. Handlers that name the table themselves, or
// that close or free the cursor, call GetDataCursor instead, as their cursor may be closed.
TDataCursor& TServerThread::GetOpenCursor(TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    if (!cursor.IsOpen()) RaiseError(KORVEL_REMOTEINVREQUEST);
    return cursor;
}

// Without withTable the Table part stays at its default and the reply is limited to the cursor's
// information and its index position.
TOpenedCursorItems TServerThread::OpenedCursorItems(TDataCursor& cursor, TServerSession& session, bool withTable) {
    TOpenedCursorItems items;
    if (withTable) items.Table = TableInfoOf(cursor, session);
    items.Info = CursorInfoOf(cursor);
    items.IndexPos = cursor.IndexPos();
    return items;
}

// Gathers what a client needs to know of a table to mirror it: headers, fields, indexes and BLOB
// header. The cursor has to be open, as the headers and definitions are read through it.
TRemoteTableInfo TServerThread::TableInfoOf(TDataCursor& cursor, TServerSession& session) {
    const int32_t rights = cursor.DataDirectory().ServerRights();
    const bool writer = (rights & RightMask(drInsert, drUpdate, drDelete)) != 0;
    TDataTable* table = cursor.DataTable();
    TRemoteTableInfo info;
    // ReadOnly is the effect for this user, from the rights or from the table, while
    // MarkedReadOnly tells of the table alone. A reader of an unmarked table gets true and false.
    info.ReadOnly = !writer || (table && table->ReadOnly());
    info.MarkedReadOnly = table && table->MarkedReadOnly();
    std::string password;
    cursor.GetDataHeader(info.DataHeader, password);
    // Only a password the session itself gave goes back to it.
    if (session.DataSession().CheckForPassword(password)) info.Password = std::move(password);
    // Positions count from 1. A position without a definition still gets an empty entry, so the
    // list has FieldCount entries and entry n - 1 stays the field at position n.
    for (int32_t pos = 1; pos <= info.DataHeader.FieldCount; ++pos) {
        const TFieldDefinition* d = cursor.GetPhysicalFieldDefinitionByPos(pos);
        info.Fields.push_back(d ? *d : TFieldDefinition{});
    }
    cursor.GetIndexHeader(info.IndexHeader);
    // The loop below includes its upper end: an IndexCount of 2 sends slots 0, 1 and 2. The cap
    // keeps it short of kTextIndexSlot, whose definition goes into a member of its own, so a large
    // count cannot send that slot twice or run past it.
    const uint8_t count = std::min<uint8_t>(info.IndexHeader.IndexCount, kTextIndexSlot - 1);
    for (int slot = 0; slot <= count; ++slot) info.Indexes.push_back(cursor.GetIndexDefinition(static_cast<uint8_t>(slot)));
    info.TextIndex = cursor.GetIndexDefinition(kTextIndexSlot);
    cursor.GetBlobHeader(info.BlobHeader);
    return info;
}

// Writes into the reply under construction, so it belongs inside a ReplyWith callback, as
// ReplyCursorInfo uses it.
void TServerThread::PackCursorInfo(TDataCursor& cursor) { CursorInfoOf(cursor).EncodeTo(ReplyMessage()); }

// A snapshot of the cursor at the moment of the call. Handlers therefore take it after the move or
// the write, so that the client mirrors the new position and counts and not the old ones.
TCursorInfo TServerThread::CursorInfoOf(TDataCursor& cursor) {
    TCursorInfo info;
    info.RecordNumber = cursor.RecordNumber();
    info.PhysicalRecordNumber = cursor.PhysicalRecordNumber();
    info.RecordCount = cursor.RecordCount();
    info.RecordsUsed = cursor.PhysicalRecordsUsed();
    info.LastAutoIncID = cursor.LastAutoIncID();
    info.LastUpdated = cursor.LastUpdated();
    info.TotalRecordCount = cursor.TotalRecordCount();
    // The bookmark gets its full size first, because GetBookmark writes through a bare pointer and
    // cannot enlarge the vector.
    info.Position.Bookmark.assign(cursor.BookmarkSize(), 0);
    cursor.GetBookmark(info.Position.Bookmark.data());
    info.Position.AtBOF = cursor.IsBOF();
    info.Position.AtEOF = cursor.IsEOF();
    return info;
}

// Decodes the client's position from the request and puts the cursor there. The position follows
// the cursor's handle in the message, so this call stands between GetOpenCursor and the decoding
// of the rest; moved elsewhere, it would read other fields as a bookmark.
void TServerThread::VerifyClientPosition(TDataCursor& cursor) {
    TCursorPosition position;
    position.DecodeFrom(RequestMessage());
    ReturnToPosition(cursor, std::move(position));
}

// For requests that carry the position as one of their own members, already decoded. The padded
// bookmark is a temporary that lives until the call has returned, so its pointer is good for the
// call but must not be kept beyond it.
void TServerThread::ReturnToPosition(TDataCursor& cursor, TCursorPosition position) {
    cursor.VerifyBookmarkPosition(PaddedKey(std::move(position.Bookmark)).data(), position.AtBOF, position.AtEOF);
}

// Puts the BLOB contents that came with a record into the cursor's buffers and makes the record
// refer to them. Each value names a buffer the cursor must already have open; an unknown handle
// refuses the request, with the values before it already put in place.
void TServerThread::PutBlobValues(TDataCursor& cursor, uint8_t* record, std::vector<TBlobValueItem>& values) {
    for (TBlobValueItem& value : values) {
        TBlobBuffer* buffer = cursor.FindBlobBuffer(value.Handle);
        if (!buffer) RaiseError(KORVEL_REMOTEINVREQUEST);
        // Read before the contents are moved into the buffer on the lines below; afterwards the
        // vector no longer tells whether there was a value.
        const bool empty = value.Contents.empty();
        buffer->EngineAllocated = value.EngineAllocated;
        buffer->Buffer = std::move(value.Contents);
        // A record refers to an open buffer by its negated handle: the buffer with handle 3 is
        // stored in the field as -3. OnOpenBlob uses the same conversion the other way to get from
        // the record to the buffer.
        const int32_t reference = NegateInteger(value.Handle);
        if (buffer->UsePhysicalFields)
            cursor.PutPhysicalField(static_cast<int16_t>(buffer->FieldNum), record, &reference, empty);
        else
            cursor.PutField(static_cast<int16_t>(buffer->FieldNum), record, &reference, true, empty);
        buffer->IsDirty = true;
    }
}

// Packs the open buffers by rising handle, each as a 4-byte size followed by its bytes. Handles
// without a buffer are passed over without a mark, so the reader has to know from the record which
// values to expect; an empty buffer does show, as a size of 0.
void TServerThread::PackBlobBuffers(TDataCursor& cursor) {
    // The contents travel in this one reply: more than a message holds is refused.
    int64_t total = 0;
    for (int32_t handle = 1; handle <= static_cast<int32_t>(kMaxBlobBuffers); ++handle)
        if (const TBlobBuffer* buffer = cursor.FindBlobBuffer(handle)) total += 8 + buffer->Size();
    // The limit leaves room for the record that precedes the BLOBs in the reply and 8192 bytes
    // besides. With a maximum message of 10,485,760 bytes and records of 500, the buffers may come
    // to 10,477,068 bytes, counted with 8 bytes for each. Checking before the first byte is packed
    // spares building a reply that cannot be sent.
    if (total > static_cast<int64_t>(FHost.MaxMessageSize()) - cursor.RecordSize() - 8192)
        RaiseError(KORVEL_REMOTEINVREQUEST);
    for (int32_t handle = 1; handle <= static_cast<int32_t>(kMaxBlobBuffers); ++handle) {
        const TBlobBuffer* buffer = cursor.FindBlobBuffer(handle);
        if (!buffer) continue;
        PackValue<int32_t>(buffer->Size());
        if (buffer->Size() > 0) Pack(buffer->Buffer.data(), buffer->Size());
    }
}

namespace {

// The count of a block read is the client's: capped before anything is allocated for it.
int32_t BlockCount(TDataCursor& cursor, int32_t asked) {
    // At least 1, so that the division below cannot be by zero.
    const int32_t perRecord = std::max<int32_t>(1, cursor.RecordSize());
    const int32_t count = std::clamp<int32_t>(asked, 0, kMaxBlockRecords);
    // The smaller of the count and what fits into kMaxBlockBytes. For records of 65,536 bytes that
    // is 16,777,216 / 65,536 = 256, however many more were asked for; a negative request has
    // already become 0.
    return static_cast<int32_t>(std::min<int64_t>(count, kMaxBlockBytes / perRecord));
}

}  // namespace

// The usual answer to a request that moves the cursor or changes its table. The information is
// collected while the reply is packed, so the change must be complete before this is called.
void TServerThread::ReplyCursorInfo(TDataCursor& cursor) {
    ReplyWith([&] { PackCursorInfo(cursor); });
}

// Sends the part of a block that was filled. Both buffers come in at the size asked for and are
// cut to read entries: room for 100 records of 200 bytes with 30 read shrinks from 20,000 to 6,000
// bytes. The min in the resizes means they can shrink but not grow, so no made-up records reach
// the client.
void TServerThread::ReplyBlock(TDataCursor& cursor, uint16_t status, int32_t read, std::vector<uint8_t> records,
                               std::vector<uint8_t> bookmarks) {
    const auto recordBytes = static_cast<size_t>(read) * static_cast<size_t>(cursor.RecordSize());
    const auto bookmarkBytes = static_cast<size_t>(read) * static_cast<size_t>(cursor.BookmarkSize());
    // The records go into the reply as they were read, not through a copy of their own.
    records.resize(std::min(recordBytes, records.size()));
    bookmarks.resize(std::min(bookmarkBytes, bookmarks.size()));
    // The cursor's information is taken here, after the block was read, and so describes where the
    // read left the cursor.
    const TReadBlockReply reply{status, CursorInfoOf(cursor), read, std::move(records), std::move(bookmarks)};
    ReplyWith([&] { reply.EncodeTo(ReplyMessage()); });
}

// Answers with a reply of known size, such as a BLOB's contents, after the session has been
// granted the room for it. The caller gives in bytes an upper estimate of what pack will write,
// since both the reservation and the buffer are made from it.
void TServerThread::ReplyLarge(TServerSession& session, int64_t bytes, const std::function<void()>& pack) {
    // Compressed, the reply is packed a second time beside itself.
    const bool compressing = ClientCompression() != 0;
    // Asked for before the reply is begun, so a refusal finds no half-built reply. For 1,000,000
    // bytes with compression 2,000,000 are taken: half goes back once the buffer has its size, and
    // the other half stays set aside until the function returns.
    TRoomHeld room(FServer, session, FServer.TakeRoom(session, compressing ? bytes * 2 : bytes));
    SetResultCode(0);
    BeginReply();
    // The buffer is enlarged first and its share given back after that. In the opposite order the
    // same room could be granted to another request before this one had used it.
    ReplyMessage().Buffer.Resize(kMessageHeaderSize + bytes, false);
    room.GiveBack(bytes);
    // The callback may raise an error, as the one of OnGetBlob does on a short read. EndReply is
    // then not reached, and the room still held goes back through the destructor.
    pack();
    EndReply();
}

// The common frame of the block reads: it finds out how many records there is room for, provides
// the buffers, lets the callback fill them and sends the result. The callback gets the count
// wanted in its first argument and replaces it with the count read. It runs before this function
// returns, so it may hold references to the caller's locals.
void TServerThread::ReadBlock(TServerSession& session, TDataCursor& cursor, int32_t count,
                              const std::function<uint16_t(int32_t& read, uint8_t* records, uint8_t* bookmarks)>& read) {
    const int64_t perRecord = std::max<int64_t>(1, int64_t{cursor.RecordSize()} + cursor.BookmarkSize());
    // The block's buffers, the reply they go into, and the reply's compressed copy while packed.
    const int64_t copies = ClientCompression() != 0 ? 3 : 2;
    // For records of 180 bytes with bookmarks of 20, a count of 1,000 and compression on, this is
    // 200 * 1,000 * 3 = 600,000 bytes.
    const int64_t wanted = perRecord * count * copies;
    // The last argument is capped by wanted, so a small block does not insist on more room than it
    // could use. If 300,000 of the 600,000 bytes above are granted, the count below becomes
    // 300,000 / 3 / 200 = 500 records; a grant of 0 leaves the count as it is.
    const int64_t room = FServer.TakeRoomUpTo(session, wanted, std::min(wanted, TDataServer::kRoomAfter));
    TRoomHeld held(FServer, session, room);
    // Without room for the whole block, a smaller one: a block may end before the count asked.
    if (room > 0 && room < wanted) count = std::max<int32_t>(1, static_cast<int32_t>(room / copies / perRecord));
    // Sized from the count after it was reduced, since the callback fills them through bare
    // pointers and relies on this size. They start as zeros, so slots the read leaves untouched
    // hold nothing from earlier memory.
    std::vector<uint8_t> records(static_cast<size_t>(count) * cursor.RecordSize(), 0);
    std::vector<uint8_t> bookmarks(static_cast<size_t>(count) * cursor.BookmarkSize(), 0);
    // The reply is taken at once too (it keeps its size until it is sent): what is left set
    // aside is for the compressed copy.
    ReplyMessage().Buffer.Resize(kMessageHeaderSize + 1024 + perRecord * count, false);
    // Two shares go back, one for the pair of vectors and one for the reply, as both are allocated
    // by now. Of 600,000 bytes in three shares 400,000 return here and 200,000 stay for the
    // compressed copy; without compression there are just two shares and nothing but a rounding
    // remainder stays.
    held.GiveBack(room / copies * 2);
    int32_t got = count;
    const uint16_t status = read(got, records.data(), bookmarks.data());
    // The count the callback reports is held within 0 and count, because ReplyBlock multiplies it
    // into sizes.
    ReplyBlock(cursor, status, std::clamp(got, 0, count), std::move(records), std::move(bookmarks));
}

// Makes a cursor in a directory the session has opened and answers with the handle that later
// requests send first. The cursor has no table yet; OnOpenCursor or OnCreateTable gives it one.
void TServerThread::OnCreateCursor(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    auto* cursor = new TDataCursor(directory);
    int32_t handle = 0;
    try {
        // From here on the session owns the cursor. If adding it fails nobody does, which is why
        // the handler deletes it before passing the error on.
        handle = session.AddCursor(*cursor);
    } catch (...) {
        delete cursor;
        throw;
    }
    ReplyValue<int32_t>(handle);
}

// Opens a table on a cursor made by OnCreateCursor. The right to read is checked before the
// request is decoded any further; what the user may do beyond reading then decides the mode the
// table is opened in.
void TServerThread::OnOpenCursor(uint16_t, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetDataCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drRead), user);
    TOpenCursorRequest request;
    request.DecodeFrom(RequestMessage());
    // A user without a right to write sees every table of the database as read-only, and
    // opens it so whatever the client asked.
    const bool writer = (cursor.DataDirectory().ServerRights() & RightMask(drInsert, drUpdate, drDelete)) != 0;
    // An exclusive open shuts every other user out of the table: a reader may not.
    if (request.Exclusive && !writer) NotAuthorised(user, cursor.DataDirectory().Name());
    // Name and modes are set before OpenCursor, which opens with what the cursor holds at that
    // moment. The order of the three among themselves does not matter.
    cursor.SetTableName(CheckedTableName(std::move(request.TableName)));
    cursor.SetExclusive(request.Exclusive);
    cursor.SetReadOnly(request.ReadOnly || !writer);
    cursor.OpenCursor(false);
    // The full description of the table goes along when the session's CursorsOnTable gives 0, and
    // is left out otherwise to keep the reply small. Being inside the callback, this is evaluated
    // after the table has been opened.
    ReplyWith([&] { OpenedCursorItems(cursor, session, session.CursorsOnTable(cursor) == 0).EncodeTo(ReplyMessage(), ClientVersion()); });
}

// Closes the table but leaves the cursor in the session under its handle, so the client can open
// it again. GetDataCursor is used, so a cursor that is already closed is not refused here.
void TServerThread::OnCloseCursor(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    // A statement's result is closed and freed by its statement alone.
    if (session.IsStatementResult(cursor)) RaiseError(KORVEL_REMOTEINVREQUEST);
    cursor.CloseCursor(true);
    ReplyEmpty();
}

// Unlike closing, this takes the cursor out of the session: its handle is finished, and the
// reference must not be used after FreeCursor. That is why the reply carries no cursor
// information.
void TServerThread::OnFreeCursor(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    if (session.IsStatementResult(cursor)) RaiseError(KORVEL_REMOTEINVREQUEST);
    session.FreeCursor(cursor);
    ReplyEmpty();
}

// The cursor is first put where the client stands and then given the other index, so the switch
// starts from the client's record and not from wherever earlier requests left the server's cursor.
void TServerThread::OnSetIndexName(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    VerifyClientPosition(cursor);
    TNameRequest request;
    request.DecodeFrom(RequestMessage());
    cursor.SetIndexName(request.Name);
    ReplyCursorInfo(cursor);
}

// The target does not depend on where the client stands, so the request carries no position to
// verify. The same holds for OnSetToRecordNumber.
void TServerThread::OnSetToBeginOrEnd(uint16_t code, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    if (code == REQUEST_SETTOBEGIN)
        cursor.SetToBegin();
    else
        cursor.SetToEnd();
    ReplyCursorInfo(cursor);
}

void TServerThread::OnSetToRecordNumber(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TNumberRequest request;
    request.DecodeFrom(RequestMessage());
    cursor.SetToRecordNumber(request.Number);
    ReplyCursorInfo(cursor);
}

// The record buffer comes in with the request and goes back in the reply, overwritten by the read.
// Its length is not in the client's hands: the decoder is given the cursor's RecordSize.
void TServerThread::OnGetCurrentRecord(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    VerifyClientPosition(cursor);
    TCurrentRecordRequest request;
    request.DecodeFrom(RequestMessage(), cursor.RecordSize());
    // A record lock makes writers of the record wait: it is for writing, never through a cursor
    // that cannot write.
    if (request.LockIt && cursor.ReadOnly()) NotAuthorised(session.UserName(), cursor.DataDirectory().Name());
    std::vector<uint8_t>& record = request.Record;
    // The status is passed on to the client as part of the reply and not raised as an error here;
    // the client gets the cursor's information and the buffer in either case.
    const uint16_t status = cursor.GetCurrentRecord(record.data(), request.LockIt);
    ReplyWith([&] { TRecordReply{status, CursorInfoOf(cursor), record}.EncodeTo(ReplyMessage()); });
}

void TServerThread::OnCloneCurrentRecord(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    VerifyClientPosition(cursor);
    // The copy's BLOB values are new buffers of the cursor, open for writing: the client
    // appends the copy with them and gets their contents here, in handle order.
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    // Done before the try block, so the cleanup below covers failures of the reply alone, for
    // instance when PackBlobBuffers finds the contents too large for one message.
    const uint16_t status = cursor.CloneCurrentRecord(record.data());
    try {
        ReplyWith([&] {
            TRecordReply{status, CursorInfoOf(cursor), record}.EncodeTo(ReplyMessage());
            PackBlobBuffers(cursor);
        });
    } catch (...) {
        // The client never sees the copy: its BLOB buffers go again.
        for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
            const TFieldDefinition* d = cursor.GetFieldDefinitionByPos(pos);
            // A BLOB field whose first byte in the record is 0 has no buffer to free and is passed
            // over. Each remaining one is freed in a try block of its own, so a failure at one
            // field does not leave the following ones open.
            if (d && d->DataType == fldBLOB && record[d->Offset] != 0) {
                try {
                    cursor.FreeBlob(d->FieldNum, record.data(), false, true);
                } catch (...) {
                    // A buffer that cannot be freed goes with the cursor; the first error is the one the client gets.
                }
            }
        }
        throw;
    }
}

// Steps forward for REQUEST_GETNEXTRECORD and back otherwise, with one or several records in a
// reply. Each record is followed up with its own status and cursor information, so the client can
// walk through the batch as if it had asked for the records singly.
void TServerThread::OnStepRecord(uint16_t code, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TStepRequest request;
    request.DecodeFrom(RequestMessage());
    ReturnToPosition(cursor, std::move(request.Position));
    int32_t count = std::clamp<int32_t>(request.Count, 1, kMaxBlockRecords);
    // After a batch the server's cursor stands at the last record read while the client is still
    // at the first ones. The flag records that the two may differ.
    if (count > 1) cursor.SetServerSynched(false);
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    // Many records in one reply: as many as the session has room for (the reply may hold fewer
    // than asked), one at least, as a read of one record would be.
    const int64_t perRecord = int64_t{cursor.RecordSize()} + 256;
    const int64_t copies = ClientCompression() != 0 ? 2 : 1;
    int64_t room = 0;
    try {
        // Asks for the whole batch but settles for one record. With records of 744 bytes perRecord
        // is 1,000; 100 records with compression ask for 200,000 bytes and accept 2,000. If 50,000
        // are granted, the count becomes 50,000 / 2 / 1,000 = 25.
        room = FServer.TakeRoomUpTo(session, perRecord * count * copies, perRecord * copies);
    } catch (const EEngineError& e) {
        // Lack of memory is the one error that is survived here: a single record is then read
        // without room set aside. Anything else goes on to the client.
        if (e.ErrorCode != KORVEL_OSENOMEM) throw;
        count = 1;
    }
    // Held until the handler returns and not given back early as in ReadBlock, since this reply
    // grows record by record while it is packed.
    TRoomHeld held(FServer, session, room);
    if (room > 0) count = std::clamp<int32_t>(static_cast<int32_t>(room / copies / perRecord), 1, count);
    ReplyWith([&] {
        for (int32_t i = 0; i < count; ++i) {
            // The buffer is shared by the whole batch. Clearing it keeps bytes of the previous
            // record out of a reply whose read fills nothing in.
            std::fill(record.begin(), record.end(), 0);
            const uint16_t status = code == REQUEST_GETNEXTRECORD ? cursor.GetNextRecord(record.data())
                                                                  : cursor.GetPriorRecord(record.data());
            TRecordReply{status, CursorInfoOf(cursor), record}.EncodeTo(ReplyMessage());
            // The entry that ended the batch has been packed already, so the client sees the
            // status that stopped it, such as the one for having no further record.
            if (status != 0) break;
        }
    });
}

// Appends, modifies or deletes, each with its own right. A code that is neither
// REQUEST_APPENDRECORD nor REQUEST_MODIFYRECORD counts as a delete, both in the choice of the
// right and in the call; the two choices have to be kept in step.
void TServerThread::OnWriteRecord(uint16_t code, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetOpenCursor(session);
    CheckRight(cursor.DataDirectory(),
               RightMask(code == REQUEST_APPENDRECORD ? drInsert : code == REQUEST_MODIFYRECORD ? drUpdate : drDelete),
               user);
    VerifyClientPosition(cursor);
    TWriteRecordRequest request;
    request.DecodeFrom(RequestMessage(), code, cursor.RecordSize());
    uint8_t* record = request.Record.data();
    // Must come before the write: it fills the cursor's BLOB buffers and sets the references in
    // the record, and the write below is given that same record.
    PutBlobValues(cursor, record, request.BlobValues);
    if (code == REQUEST_APPENDRECORD)
        cursor.AppendRecord(record, request.RefreshFilter, false, false, false, true);
    else if (code == REQUEST_MODIFYRECORD)
        cursor.ModifyRecord(record, request.UnlockIt, request.RefreshFilter, false);
    else
        cursor.DeleteRecord(record, request.RefreshFilter);
    ReplyCursorInfo(cursor);
}

void TServerThread::OnCancelRecord(uint16_t, TServerSession& session) {
    GetOpenCursor(session).CancelRecord();
    ReplyEmpty();
}

void TServerThread::OnFlushBuffers(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TFlushBuffersRequest request;
    request.DecodeFrom(RequestMessage());
    cursor.FlushBuffers(request.ForceFlush, request.AdjustBuffers, request.ForceDataHeader, request.ForceIndexHeader,
                        request.ForceBlobHeader);
    ReplyEmpty();
}

void TServerThread::OnFlushOSBuffers(uint16_t, TServerSession& session) {
    GetOpenCursor(session).FlushOSBuffers();
    ReplyEmpty();
}

// Restoring the client's position first makes the refresh start from the record the client is on,
// even when the server's cursor had read ahead.
void TServerThread::OnRefresh(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    VerifyClientPosition(cursor);
    cursor.Refresh();
    ReplyCursorInfo(cursor);
}

// A bookmark that is not found is an answer and not an error: the client gets the flag and the
// place the cursor ended up at. The reply is encoded without a record, hence the empty one. No
// client position is needed, as the bookmark gives the target itself.
void TServerThread::OnSetToBookmark(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TSetToBookmarkRequest request;
    request.DecodeFrom(RequestMessage());
    const bool found = cursor.SetToBookmark(PaddedKey(std::move(request.Bookmark)).data(), request.NearSet,
                                            request.SuppressChangeDetection);
    ReplyWith([&] { TFoundRecordReply{found, CursorInfoOf(cursor), {}}.EncodeTo(ReplyMessage(), false); });
}

// Serves five codes that differ in where the block starts. The callback picks the read; offset
// matters to the absolute read alone, which is also the default branch, so another code routed
// here without a case would be read as absolute.
void TServerThread::OnReadRecordBlock(uint16_t code, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TReadBlockRequest request;
    request.DecodeFrom(RequestMessage(), code);
    const int32_t offset = request.Offset;
    ReadBlock(session, cursor, BlockCount(cursor, request.Count), [&](int32_t& read, uint8_t* records, uint8_t* bookmarks) {
        switch (code) {
            case REQUEST_READFIRSTRECORDBLOCK:
                return cursor.ReadFirstRecordBlock(read, records, bookmarks);
            case REQUEST_READNEXTRECORDBLOCK:
                return cursor.ReadNextRecordBlock(read, records, bookmarks);
            case REQUEST_READPRIORRECORDBLOCK:
                return cursor.ReadPriorRecordBlock(read, records, bookmarks);
            case REQUEST_READLASTRECORDBLOCK:
                return cursor.ReadLastRecordBlock(read, records, bookmarks);
            default:
                return cursor.ReadAbsoluteRecordBlock(offset, read, records, bookmarks);
        }
    });
}

void TServerThread::OnReadBookmarkRecordBlock(uint16_t code, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TReadBlockRequest request;
    request.DecodeFrom(RequestMessage(), code);
    // Kept in a local because the callback uses its pointer later, inside ReadBlock; a temporary
    // would be gone by then.
    const std::vector<uint8_t> bookmark = PaddedKey(std::move(request.Bookmark));
    ReadBlock(session, cursor, BlockCount(cursor, request.Count), [&](int32_t& read, uint8_t* records, uint8_t* bookmarks) {
        return cursor.ReadBookmarkRecordBlock(request.Offset, bookmark.data(), request.ResetPosition, read, records,
                                              bookmarks);
    });
}

// The client sends the records it shows with their bookmarks, and the cursor rewrites both arrays
// in place. The two const references look at the same vectors and so see the refreshed contents
// when the reply is packed. The count in the reply is 0, as this request has none to report.
void TServerThread::OnRefreshRecordBlock(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TRecordBlockRequest request;
    request.DecodeFrom(RequestMessage(), cursor.RecordSize(), cursor.BookmarkSize());
    const std::vector<uint8_t>& records = request.Records;
    const std::vector<uint8_t>& bookmarks = request.Bookmarks;
    cursor.RefreshRecordBlock(request.Count, request.Records.data(), request.Bookmarks.data());
    ReplyWith([&] {
        TRecordBlockReply{CursorInfoOf(cursor), 0, records, bookmarks}.EncodeTo(ReplyMessage(),
                                                                              REQUEST_REFRESHRECORDBLOCK);
    });
}

// Puts one cursor at the record of another of the same session. The message holds two positions:
// the target's, read by VerifyClientPosition, and the source's, which arrives with the source's
// handle.
void TServerThread::OnSetToCursor(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    VerifyClientPosition(cursor);
    TSetToCursorRequest request;
    request.DecodeFrom(RequestMessage());
    TDataCursor* source = session.FindCursor(request.SourceCursor);
    if (!source || !source->IsOpen()) RaiseError(KORVEL_REMOTEINVREQUEST);
    // The source may have run ahead of its client. It is marked so before the position the client
    // sent is applied, and the target follows after that; otherwise the target could land on a
    // record the source's client has not reached.
    source->SetServerSynched(false);
    ReturnToPosition(*source, std::move(request.SourcePosition));
    cursor.SetToDataCursor(*source);
    // The source's client may be reading records it read ahead: its next request says where it stands.
    source->SetServerSynched(false);
    ReplyCursorInfo(cursor);
}

// Reads the header of a table by name, through a cursor that need not be open. The request names
// the table, so the name is checked and set on the cursor before the header is read.
void TServerThread::OnGetDataHeader(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataCursor& cursor = GetDataCursor(session);
    TTableNameRequest request;
    request.DecodeFrom(RequestMessage(), REQUEST_GETDATAHEADER);
    cursor.SetTableName(CheckedTableName(std::move(request.TableName)));
    TDataHeaderReply reply;
    std::string password;
    cursor.GetDataHeader(reply.Header, password);
    // Only a password the session itself gave goes back to it.
    if (data.CheckForPassword(password)) reply.Password = std::move(password);
    ReplyWith([&] { reply.EncodeTo(ReplyMessage()); });
}

void TServerThread::OnTableSize(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    const int64_t size = cursor.TableSize();
    ReplyValue<int64_t>(size);
}

// Emptying a table counts as deleting its records and needs that right, not the one for dropping
// the table.
void TServerThread::OnEmptyTable(uint16_t, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetOpenCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drDelete), user);
    cursor.EmptyTable();
    ReplyCursorInfo(cursor);
}

// Deleting needs the right to drop and renaming the right to rename. The cursor need not be open,
// since the request brings the table's name.
void TServerThread::OnDeleteOrRenameTable(uint16_t code, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetDataCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(code == REQUEST_DELETETABLE ? drDrop : drRename), user);
    TTableNameRequest request;
    request.DecodeFrom(RequestMessage(), code);
    const std::string table = CheckedTableName(std::move(request.TableName));
    // Both names are checked before the cursor is touched, so a bad new name leaves the cursor as
    // it was. For a delete the new name stays empty and is not used.
    const std::string newName = code == REQUEST_RENAMETABLE ? CheckedTableName(std::move(request.NewTableName)) : "";
    cursor.SetTableName(table);
    // Both operations are done on the whole table, so the cursor is set to exclusive and writable,
    // whatever an earlier open left in it.
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
    if (code == REQUEST_DELETETABLE)
        cursor.DeleteTable();
    else
        cursor.RenameTable(newName);
    ReplyEmpty();
}

// Opens a BLOB and returns the record, now holding the reference to the open buffer, followed by
// the size and the contents. The client needs the record back because later BLOB requests send it
// again to say which buffer they mean.
void TServerThread::OnOpenBlob(uint16_t, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetOpenCursor(session);
    TBlobRequest request;
    request.DecodeFrom(RequestMessage(), REQUEST_OPENBLOB, cursor.RecordSize());
    const uint16_t fieldNum = request.FieldNum;
    std::vector<uint8_t>& record = request.Record;
    const uint8_t mode = request.Mode;
    const bool physical = request.UsePhysicalFields;
    // Opening for writing is a BLOB write.
    if (mode != kBlobOpenRead) CheckRight(cursor.DataDirectory(), RightMask(drInsert, drUpdate), user);
    int32_t newSize = 0;
    cursor.OpenBlob(fieldNum, record.data(), mode, physical, false, newSize);
    // OpenBlob has left the reference in the record. It is read back the same way the field was
    // addressed, physical or not, and turned into the buffer's handle: -3 in the field leads to
    // buffer 3.
    int32_t reference = 0;
    bool blank = true;
    if (physical)
        cursor.GetPhysicalField(static_cast<int16_t>(fieldNum), record.data(), &reference, blank);
    else
        cursor.GetField(static_cast<int16_t>(fieldNum), record.data(), &reference, blank);
    TBlobBuffer* buffer = cursor.FindBlobBuffer(NegateInteger(reference));
    if (!buffer) RaiseError(KORVEL_REMOTEINVREQUEST);
    // Held to what the buffer contains, since size bytes are copied from it below; a newSize
    // larger than the buffer would make the copy run past its end.
    const int32_t size = std::clamp<int32_t>(newSize, 0, buffer->Size());
    // The reply carries the value whole: the session must have room for it beside the open BLOB,
    // else the BLOB is closed again and the open refused.
    try {
        ReplyLarge(session, static_cast<int64_t>(record.size()) + size + 64, [&] {
            Pack(record.data(), static_cast<int32_t>(record.size()));
            PackValue<int32_t>(size);
            Pack(buffer->Buffer.data(), size);
        });
    } catch (...) {
        // Freed with the same field, record and addressing as it was opened with. A failure here
        // is swallowed so that the error rethrown below stays the one that made the reply fail.
        try {
            cursor.FreeBlob(fieldNum, record.data(), physical, false);
        } catch (...) {
            // The refusal is what the client hears; the cursor frees the BLOB when it closes.
        }
        throw;
    }
}

void TServerThread::OnFreeBlob(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TBlobRequest request;
    request.DecodeFrom(RequestMessage(), REQUEST_FREEBLOB, cursor.RecordSize());
    cursor.FreeBlob(request.FieldNum, request.Record.data(), request.UsePhysicalFields, false);
    ReplyEmpty();
}

void TServerThread::OnFreeAllBlobs(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TFreeBlobsRequest request;
    request.DecodeFrom(RequestMessage());
    cursor.FreeAllBlobs(request.ForceFree, false);
    ReplyEmpty();
}

// Reads part of a BLOB without sending more than it has. The size is asked for first, because the
// length goes into the reply ahead of the bytes and the room has to be known before either.
void TServerThread::OnGetBlob(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TBlobRequest request;
    request.DecodeFrom(RequestMessage(), REQUEST_GETBLOB, cursor.RecordSize());
    const uint16_t fieldNum = request.FieldNum;
    std::vector<uint8_t>& record = request.Record;
    const int32_t offset = request.Offset;
    // The client's count: capped before the buffer is made.
    const int32_t readBytes = std::clamp<int32_t>(request.Count, 0, kMaxBlobRead);
    const bool physical = request.UsePhysicalFields;
    int32_t size = 0;
    // With a size of 1,000, an offset of 900 and 500 bytes asked for, the count below is 100. An
    // offset of 1,000 or more, or a negative one, gives 0, and the client gets an empty answer
    // instead of an error.
    cursor.GetBlobSize(fieldNum, record.data(), size, physical);
    // What the read gives: the bytes from the offset on, as many as asked and the value has.
    const int32_t count =
        offset < 0 || offset >= size ? 0 : static_cast<int32_t>(std::min<int64_t>(readBytes, int64_t{size} - offset));
    // Copied straight into the reply, once the session has room for it.
    ReplyLarge(session, int64_t{count} + 64, [&] {
        PackValue<int32_t>(count);
        // Reserves the bytes inside the reply and lets GetBlob write to them directly. Nothing may
        // be packed between this line and the read, as a growing buffer could move and leave the
        // pointer behind.
        uint8_t* at = ReplyMessage().PackSpace(count);
        int32_t actual = 0;
        cursor.GetBlob(fieldNum, record.data(), offset, at, count, actual, physical);
        // The count is already in the reply and the space behind it is reserved, so a shorter read
        // cannot be corrected any more; the request fails and the unfinished reply is dropped.
        if (actual != count) RaiseError(KORVEL_REMOTEINVREQUEST);
    });
}

// Either the right to insert or the right to update is enough, as a BLOB belongs to a record being
// appended or modified. Count is the number of bytes to write for one code and the argument of the
// truncation for the other.
void TServerThread::OnPutOrTruncateBlob(uint16_t code, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetOpenCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drInsert, drUpdate), user);
    TBlobRequest request;
    request.DecodeFrom(RequestMessage(), code, cursor.RecordSize());
    std::vector<uint8_t>& record = request.Record;
    if (code == REQUEST_PUTBLOB)
        cursor.PutBlob(request.FieldNum, record.data(), request.Offset, request.Bytes.data(), request.Count,
                       request.UsePhysicalFields);
    else
        cursor.TruncateBlob(request.FieldNum, record.data(), request.Count, request.UsePhysicalFields);
    // The record goes back whole because both calls get it as a buffer they may write to, and the
    // client has to continue with the same bytes.
    ReplyWith([&] { Pack(record.data(), static_cast<int32_t>(record.size())); });
}

void TServerThread::OnGetBlobSize(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TBlobRequest request;
    request.DecodeFrom(RequestMessage(), REQUEST_GETBLOBSIZE, cursor.RecordSize());
    int32_t size = 0;
    cursor.GetBlobSize(request.FieldNum, request.Record.data(), size, request.UsePhysicalFields);
    ReplyValue<int32_t>(size);
}

// Adds or updates records from a block of parameters. The shapes tell the decoder the width and
// kind of the fields in their order, and the same list later lays out the parameter buffer, so
// both sides agree on where a field begins.
void TServerThread::OnAddOrUpdateRecordBlock(uint16_t code, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetOpenCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(code == REQUEST_ADDRECORDBLOCK ? drInsert : drUpdate), user);
    std::vector<TBlockFieldShape> shapes;
    for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
        const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(pos);
        shapes.push_back({TDataCursor::BlockParamWidth(d), d.DataType == fldBLOB});
    }
    TWriteBlockRequest request;
    request.DecodeFrom(RequestMessage(), cursor.RecordSize(), shapes);
    std::vector<uint8_t>& record = request.Record;
    std::vector<uint8_t> bookmark = PaddedKey(std::move(request.Bookmark));
    // The parameter record, field by field; a BLOB's slot points at its contents, which the
    // request keeps.
    size_t width = 0;
    // The slots lie one after another without padding: widths of 4, 13 and 21 give 38 bytes with
    // fields at 0, 4 and 17. The buffer starts as zeros.
    for (const TBlockFieldShape& shape : shapes) width += static_cast<size_t>(shape.Width);
    std::vector<uint8_t> params(width, 0);
    uint8_t* p = params.data();
    for (size_t i = 0; i < shapes.size(); ++i) {
        const TBlockParam& param = request.Params[i];
        if (param.IsBlob) {
            const auto size = static_cast<int32_t>(param.Value.size());
            p[0] = param.BlobFlag;
            // A BLOB's slot holds the flag in byte 0, the size in bytes 1 to 4 and a pointer from
            // byte 5 on, which makes 13 bytes with 64-bit pointers. memcpy is used because these
            // places are not aligned for their types.
            std::memcpy(p + 1, &size, 4);
            const uint8_t* where = param.Value.data();
            // The pointer leads into request.Params, so the request has to stay alive and its
            // values unmoved until the block call below has returned.
            std::memcpy(p + 5, &where, sizeof where);
        } else {
            // Copies no more than the slot holds, so a long value cannot run into the next field.
            // A shorter one leaves the rest of its slot at zero.
            std::memcpy(p, param.Value.data(), std::min(param.Value.size(), static_cast<size_t>(shapes[i].Width)));
        }
        p += shapes[i].Width;
    }
    int32_t done = 0;
    if (code == REQUEST_ADDRECORDBLOCK)
        cursor.AddRecordBlock(done, params.data(), record.data(), bookmark.data());
    else
        cursor.UpdateRecordBlock(done, params.data(), record.data(), bookmark.data());
    // The bookmark was padded for the call; it is cut back to the cursor's own size, which is what
    // the client expects.
    bookmark.resize(cursor.BookmarkSize());
    ReplyWith([&] { TRecordBlockReply{CursorInfoOf(cursor), done, record, bookmark}.EncodeTo(ReplyMessage(), code); });
}

// Answers with the records and the number deleted, which may be below the number sent. The
// bookmarks stay empty in the reply, as there is nothing left for them to lead to.
void TServerThread::OnDeleteRecordBlock(uint16_t, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetOpenCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drDelete), user);
    TRecordBlockRequest request;
    request.DecodeFrom(RequestMessage(), cursor.RecordSize(), cursor.BookmarkSize());
    const std::vector<uint8_t>& records = request.Records;
    int32_t deleted = 0;
    cursor.DeleteRecordBlock(request.Count, deleted, request.Records.data(), request.Bookmarks.data());
    ReplyWith([&] {
        TRecordBlockReply{CursorInfoOf(cursor), deleted, records, {}}.EncodeTo(ReplyMessage(),
                                                                             REQUEST_DELETERECORDBLOCK);
    });
}

// Both searches start from the client's position and share one reply. Find compares a key, Locate
// a list of fields against a record; their requests are laid out differently, so each branch
// decodes its own. Not finding anything is reported in the flag and not raised.
void TServerThread::OnFindOrLocate(uint16_t code, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    VerifyClientPosition(cursor);
    bool found = false;
    bool withRecord = false;
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    if (code == REQUEST_FIND) {
        TFindRequest request;
        request.DecodeFrom(RequestMessage());
        withRecord = request.WithRecord;
        // A null pointer tells the cursor that the client did not ask for the record. withRecord
        // also decides whether the reply contains one, so the two must come from the same request
        // member.
        found = cursor.Find(true, PaddedKey(std::move(request.Key)).data(), request.FieldCount, request.SoftSeek,
                            request.PartialLength, withRecord ? record.data() : nullptr);
    } else {
        TLocateRequest request;
        request.DecodeFrom(RequestMessage(), cursor.RecordSize());
        withRecord = request.WithRecord;
        found = cursor.Locate(request.FieldCount, request.Fields, request.Record.data(), request.CaseInsensitive,
                              request.LastPartialLength, withRecord ? record.data() : nullptr);
    }
    ReplyWith([&] { TFoundRecordReply{found, CursorInfoOf(cursor), record}.EncodeTo(ReplyMessage(), withRecord); });
}

void TServerThread::OnSetRange(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    VerifyClientPosition(cursor);
    TSetRangeRequest request;
    request.DecodeFrom(RequestMessage());
    // The two bounds have their own field counts, so a range may be bounded on more fields at one
    // end than at the other. Both padded keys are temporaries that last until the call returns.
    cursor.SetRange(true, PaddedKey(std::move(request.BeginKey)).data(), request.BeginFieldCount,
                    PaddedKey(std::move(request.EndKey)).data(), request.EndFieldCount);
    ReplyCursorInfo(cursor);
}

void TServerThread::OnResetRange(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    VerifyClientPosition(cursor);
    cursor.ResetRange();
    ReplyCursorInfo(cursor);
}

void TServerThread::OnLockTable(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    // Like a record lock, a table lock is for writing.
    if (cursor.ReadOnly()) NotAuthorised(session.UserName(), cursor.DataDirectory().Name());
    // The information in the reply is read after the lock is held, so the client starts its work
    // from counts taken under the lock.
    cursor.LockTable();
    ReplyCursorInfo(cursor);
}

void TServerThread::OnUnlockTable(uint16_t, TServerSession& session) {
    GetOpenCursor(session).UnlockTable();
    ReplyEmpty();
}

void TServerThread::OnUnlockRecord(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    // An unlock leaves a client's read-ahead going: a cursor that was not where its client stands
    // before the unlock is taken as such after it, for the client goes on through its records.
    const bool synched = cursor.ServerSynched();
    VerifyClientPosition(cursor);
    // Puts back the flag read before VerifyClientPosition, which may have changed it; reading it
    // after that call would lose the state meant to be kept.
    cursor.SetServerSynched(synched);
    TNumberRequest request;
    request.DecodeFrom(RequestMessage());
    cursor.UnlockRecord(request.Number);
    ReplyEmpty();
}

// The result travels as one byte, 1 or 0. A semaphore that could not be locked or unlocked is thus
// an ordinary answer the client can try again on, and not an error.
void TServerThread::OnLockOrUnlockSemaphore(uint16_t code, TServerSession& session) {
    TDataCursor& cursor = GetOpenCursor(session);
    TNumberRequest semaphore;
    semaphore.DecodeFrom(RequestMessage());
    const bool done = code == REQUEST_LOCKSEMAPHORE ? cursor.LockSemaphore(semaphore.Number)
                                                    : cursor.UnlockSemaphore(semaphore.Number);
    ReplyValue<uint8_t>(done ? 1 : 0);
}

// Creates a table from the definitions in the request, on a cursor that need not be open. As with
// deleting and renaming, the cursor is named and set to exclusive and writable first.
void TServerThread::OnCreateTable(uint16_t, TServerSession& session) {
    const std::string& user = session.UserName();
    TDataCursor& cursor = GetDataCursor(session);
    CheckRight(cursor.DataDirectory(), RightMask(drCreate), user);
    TCreateTableRequest request;
    request.DecodeFrom(RequestMessage());
    const TTableSettings& s = request.Settings;
    const TTextIndexItems& text = s.TextIndex;
    TTableDefinitions& definitions = request.Definitions;
    cursor.SetTableName(CheckedTableName(std::move(request.TableName)));
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
    cursor.SetTemporary(request.Temporary);
    // The stop words are passed as a pointer that is null when the request has none, which keeps
    // "not given" apart from an empty list. The field and index lists are moved out, so
    // definitions must not be used for them afterwards; IndexCount is a member of its own and is
    // not affected.
    cursor.CreateTable(s.LocaleID, s.UserMajorVersion, s.UserMinorVersion, s.Encrypted, s.Password, s.Description,
                       s.IndexPageSize, s.BlobBlockSize, s.LastAutoIncID, text.StopWords ? &*text.StopWords : nullptr,
                       StringToCharSet(text.SpaceChars), StringToCharSet(text.IncludeChars), request.Overwrite,
                       std::move(definitions.Fields), definitions.IndexCount, std::move(definitions.Indexes), false);
    ReplyEmpty();
}

// Pairs the codes of the cursor requests with their handlers; a new request needs its row here to
// be reached. Where several codes share a handler, that handler tells them apart by its code
// argument and treats the last one as the else case, so a further code needs a branch there too.
// The array is static, which keeps the returned span valid.
std::span<const TServerThread::TRoute> TServerThread::CursorRoutes() {
    static const TRoute routes[] = {
        {REQUEST_CREATECURSOR, &TServerThread::OnCreateCursor},
        {REQUEST_OPENCURSOR, &TServerThread::OnOpenCursor},
        {REQUEST_CLOSECURSOR, &TServerThread::OnCloseCursor},
        {REQUEST_FREECURSOR, &TServerThread::OnFreeCursor},
        {REQUEST_SETINDEXNAME, &TServerThread::OnSetIndexName},
        {REQUEST_SETTOBEGIN, &TServerThread::OnSetToBeginOrEnd},
        {REQUEST_SETTOEND, &TServerThread::OnSetToBeginOrEnd},
        {REQUEST_SETTORECNO, &TServerThread::OnSetToRecordNumber},
        {REQUEST_GETCURRECORD, &TServerThread::OnGetCurrentRecord},
        {REQUEST_CLONECURRECORD, &TServerThread::OnCloneCurrentRecord},
        {REQUEST_GETNEXTRECORD, &TServerThread::OnStepRecord},
        {REQUEST_GETPRIORRECORD, &TServerThread::OnStepRecord},
        {REQUEST_APPENDRECORD, &TServerThread::OnWriteRecord},
        {REQUEST_MODIFYRECORD, &TServerThread::OnWriteRecord},
        {REQUEST_DELETERECORD, &TServerThread::OnWriteRecord},
        {REQUEST_CANCELRECORD, &TServerThread::OnCancelRecord},
        {REQUEST_FLUSHBUFFERS, &TServerThread::OnFlushBuffers},
        {REQUEST_FLUSHOSBUFFERS, &TServerThread::OnFlushOSBuffers},
        {REQUEST_REFRESH, &TServerThread::OnRefresh},
        {REQUEST_SETTOBOOKMARK, &TServerThread::OnSetToBookmark},
        {REQUEST_READFIRSTRECORDBLOCK, &TServerThread::OnReadRecordBlock},
        {REQUEST_READNEXTRECORDBLOCK, &TServerThread::OnReadRecordBlock},
        {REQUEST_READPRIORRECORDBLOCK, &TServerThread::OnReadRecordBlock},
        {REQUEST_READLASTRECORDBLOCK, &TServerThread::OnReadRecordBlock},
        {REQUEST_READABSOLUTERECORDBLOCK, &TServerThread::OnReadRecordBlock},
        {REQUEST_READBOOKMARKRECORDBLOCK, &TServerThread::OnReadBookmarkRecordBlock},
        {REQUEST_REFRESHRECORDBLOCK, &TServerThread::OnRefreshRecordBlock},
        {REQUEST_SETTOCURSOR, &TServerThread::OnSetToCursor},
        {REQUEST_GETDATAHEADER, &TServerThread::OnGetDataHeader},
        {REQUEST_TABLESIZE, &TServerThread::OnTableSize},
        {REQUEST_EMPTYTABLE, &TServerThread::OnEmptyTable},
        {REQUEST_DELETETABLE, &TServerThread::OnDeleteOrRenameTable},
        {REQUEST_RENAMETABLE, &TServerThread::OnDeleteOrRenameTable},
        {REQUEST_OPENBLOB, &TServerThread::OnOpenBlob},
        {REQUEST_FREEBLOB, &TServerThread::OnFreeBlob},
        {REQUEST_FREEALLBLOBS, &TServerThread::OnFreeAllBlobs},
        {REQUEST_GETBLOB, &TServerThread::OnGetBlob},
        {REQUEST_PUTBLOB, &TServerThread::OnPutOrTruncateBlob},
        {REQUEST_TRUNCATEBLOB, &TServerThread::OnPutOrTruncateBlob},
        {REQUEST_GETBLOBSIZE, &TServerThread::OnGetBlobSize},
        {REQUEST_ADDRECORDBLOCK, &TServerThread::OnAddOrUpdateRecordBlock},
        {REQUEST_UPDATERECORDBLOCK, &TServerThread::OnAddOrUpdateRecordBlock},
        {REQUEST_DELETERECORDBLOCK, &TServerThread::OnDeleteRecordBlock},
        {REQUEST_FIND, &TServerThread::OnFindOrLocate},
        {REQUEST_LOCATE, &TServerThread::OnFindOrLocate},
        {REQUEST_SETRANGE, &TServerThread::OnSetRange},
        {REQUEST_RESETRANGE, &TServerThread::OnResetRange},
        {REQUEST_LOCKTABLE, &TServerThread::OnLockTable},
        {REQUEST_UNLOCKTABLE, &TServerThread::OnUnlockTable},
        {REQUEST_UNLOCKRECORD, &TServerThread::OnUnlockRecord},
        {REQUEST_LOCKSEMAPHORE, &TServerThread::OnLockOrUnlockSemaphore},
        {REQUEST_UNLOCKSEMAPHORE, &TServerThread::OnLockOrUnlockSemaphore},
        {REQUEST_CREATETABLE, &TServerThread::OnCreateTable},
    };
    return routes;
}

}  // namespace korvel
