/*
 * Turns cursor operations into requests to the server's cursor named by FRemoteID and keeps the
 * state that comes back. Call puts that handle in front of the packed arguments, and replies that
 * carry cursor info end in TakeCursorInfo, which replaces bookmark, end flags and counts together.
 * Stepping fetches several records at once and serves them from FLocalReply, so the server's
 * cursor can stand ahead of the client's. Requests that depend on the place therefore send it with
 * PackPosition or first call BringServerHere. While a request is pending, the server may call
 * back, and ServeCallback answers it.
 */
#include "engine/core/remote/remote_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/interchange/table_stream.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/requests.h"
#include "engine/lib/expr/pack.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/strings.h"
#include "platform/runtime/same_text.h"

namespace korvel {

namespace {

// Marked noreturn, so the code after a failed check can rely on the check having held.
[[noreturn]] void BadReply() { RaiseError(KORVEL_REMOTEINVREQUEST); }

}  // namespace

// Uses the session's Call and not the cursor's own, as there is no FRemoteID yet to put in front;
// the database's handle goes instead. The cursor is registered last, so a request that throws
// leaves no pointer to a half-built cursor in the database.
TRemoteCursor::TRemoteCursor(TRemoteDatabase& database) : FDatabase(database), FSession(database.Session()) {
    TRemoteClient& c = FSession.Client();
    FSession.Call(
        REQUEST_CREATECURSOR, [&] { c.PackValue<int32_t>(FDatabase.RemoteID()); },
        [&] { FRemoteID = c.UnpackValue<int32_t>(); });
    FDatabase.AddCursor(this);
}

// Takes up a cursor the server already made for a statement, so no request is sent. FResultSet
// later keeps CloseCursor and the destructor from closing or freeing that handle.
TRemoteCursor::TRemoteCursor(TRemoteDatabase& database, int32_t remoteID)
    : FDatabase(database), FSession(database.Session()), FRemoteID(remoteID), FResultSet(true) {
    FDatabase.AddCursor(this);
}

// Unregisters the cursor, then frees the server's one unless it is a statement's result. An
// exception that left a destructor would end the program, so a failed request is swallowed.
TRemoteCursor::~TRemoteCursor() {
    FDatabase.RemoveCursor(this);
    if (FResultSet) return;
    try {
        Call(REQUEST_FREECURSOR, nullptr);
    } catch (...) {
        // The server frees the cursor with its database when the connection is gone.
    }
}

// Tells which requests may run between two steps without spoiling the records fetched ahead. A
// code missing from the list costs one more fetch; a code listed wrongly would let StepRecord
// serve records that no longer match the server. New codes fall under false.
bool TRemoteCursor::KeepsReadAhead(uint16_t code) {
    switch (code) {
        case REQUEST_FLUSHBUFFERS:
        case REQUEST_FLUSHOSBUFFERS:
        case REQUEST_UNLOCKTABLE:
        case REQUEST_UNLOCKRECORD:
        case REQUEST_LOCKSEMAPHORE:
        case REQUEST_UNLOCKSEMAPHORE:
        case REQUEST_GETDATAHEADER:
        case REQUEST_OPENBLOB:
        case REQUEST_FREEBLOB:
        case REQUEST_FREEALLBLOBS:
        case REQUEST_GETBLOB:
        case REQUEST_PUTBLOB:
        case REQUEST_TRUNCATEBLOB:
        case REQUEST_GETBLOBSIZE:
        case REQUEST_TEXTINDEXPARAMS:
        case REQUEST_ADDEXPRFILTER:
        case REQUEST_ADDCALLBACKFILTER:
        case REQUEST_CALLBACKRESPONSE:
            return true;
        default:
            return false;
    }
}

// The way every request on an existing server cursor goes out. The handle is packed first and pack
// adds the rest; without a pack function the handle is the whole request. It does not test whether
// the cursor is open, so callers that need that check do it themselves.
void TRemoteCursor::Call(uint16_t code, const std::function<void()>& pack, const std::function<void()>& unpack) {
    // Recorded before it is sent: a request that fails may still have moved the server's cursor.
    if (!KeepsReadAhead(code)) {
        // StepRecord compares this code to see whether the fetched records run in its direction.
        // Requests that keep the read-ahead leave it alone, so reading a BLOB between two steps
        // does not force a new fetch.
        FLastRequestCode = code;
        EndReadAhead();
    }
    FSession.Call(
        code,
        [&] {
            FSession.Client().PackValue<int32_t>(FRemoteID);
            if (pack) pack();
        },
        unpack, [&](uint16_t type) { ServeCallback(type); });
}

// Runs inside a pending Call. The items of a callback must be read in exactly the order sent, and
// each path sends one answer before it returns, since the pending request goes on from there.
void TRemoteCursor::ServeCallback(uint16_t type) {
    TRemoteClient& c = FSession.Client();
    // A hook that fails gets the answer that keeps data: the server waits for one either way.
    switch (type) {
        case cbFilter: {
            std::vector<uint8_t> record(RecordSize(), 0);
            UnpackExact(record.data(), RecordSize());
            const int32_t recordNumber = c.UnpackValue<int32_t>();
            // Older servers name no cursor: the filter is the requesting cursor's.
            const int32_t target =
                c.RemoteEngineVersion() >= kVersionFilterCursor ? c.UnpackValue<int32_t>() : FRemoteID;
            TRemoteCursor* cursor = FDatabase.FindCursor(target);
            bool passes = false;
            // If the cursor is gone or has no callback filter, the answer stays 0 and the record
            // does not pass.
            if (cursor && !cursor->FCallbackFilters.empty()) {
                try {
                    passes = cursor->FCallbackFilters.front().second(recordNumber, record.data());
                } catch (...) {
                    passes = false;
                }
            }
            c.SendCallbackAnswer([&] { c.PackValue<uint8_t>(passes ? 1 : 0); });
            return;
        }
        case cbCachedUpdateError: {
            std::vector<uint8_t> record(RecordSize(), 0), oldRecord(RecordSize(), 0);
            UnpackExact(record.data(), RecordSize());
            UnpackExact(oldRecord.data(), RecordSize());
            const int32_t recordNumber = c.UnpackValue<int32_t>();
            const auto operation = c.UnpackValue<uint8_t>();
            // The version test comes first on purpose: an older server sends no such byte, and
            // reading one would eat the start of the error that follows.
            const bool retrying = c.RemoteEngineVersion() >= kVersionCacheRetrying && c.UnpackValue<uint8_t>() != 0;
            TErrorReply error;
            error.DecodeFrom(c.Reply(), c.RemoteEngineVersion());
            // The error's own code follows when the server sends it; else the callback's stands.
            const uint16_t code = c.RemainingReplySize() > 0 ? c.UnpackValue<uint16_t>() : KORVEL_REMOTECALLBACK;
            error.Context.RemoteName = c.RemoteLocation();
            uint8_t response = 0;
            if (FReports.CacheError) {
                try {
                    // The hook takes an exception object, so the server's error is raised and
                    // caught at once to make one from its code and context.
                    RaiseError(code, error.Context);
                } catch (const std::exception& e) {
                    try {
                        FReports.CacheError(recordNumber, record.data(), oldRecord.data(), e, operation, retrying,
                                            response);
                    } catch (...) {
                        // The hook may have set a response before it threw, so it is put back to
                        // 0.
                        response = 0;
                    }
                }
            }
            c.SendCallbackAnswer([&] { c.PackValue<uint8_t>(response); });
            return;
        }
        default:
            // Types not handled above go to the shared report handler. One that is unknown there
            // too still gets a 0 as its answer.
            if (ServeReportCallback(c, type, FReports)) return;
            c.SendCallbackAnswer([&] { c.PackValue<uint8_t>(0); });
            return;
    }
}

// An open cursor has a table: FIsOpen is set after FTable has been filled, and CloseCursor clears
// it before dropping the table. Methods that use FTable or the record size rely on this check.
void TRemoteCursor::CheckOpen() const {
    if (!FIsOpen) RaiseError(KORVEL_REMOTEINVREQUEST);
}

const TRemoteTableInfo& TRemoteCursor::Table() const {
    CheckOpen();
    return *FTable;
}

const TFieldDefinition* TRemoteCursor::GetFieldDefinition(int16_t fieldNum) const {
    // Field numbers count from 1, so field 1 is element 0. Zero, a negative number, a number past
    // the last field or a closed cursor gives nullptr.
    if (!FIsOpen || fieldNum < 1 || fieldNum > static_cast<int32_t>(Fields().size())) return nullptr;
    return &Fields()[static_cast<size_t>(fieldNum - 1)];
}

const TFieldDefinition* TRemoteCursor::GetFieldDefinitionByName(const std::string& name) const {
    if (!FIsOpen) return nullptr;
    for (const TFieldDefinition& d : Fields())
        if (platform::SameText(d.FieldName, name)) return &d;
    return nullptr;
}

// The buffer must have room for the whole bookmark. Without a bookmark it is left as it was.
void TRemoteCursor::GetBookmark(uint8_t* buffer) const {
    if (!FBookmark.empty()) std::memcpy(buffer, FBookmark.data(), FBookmark.size());
}

// For buffers that must be filled completely: a shorter item would leave old bytes at the end of
// the buffer, so it is refused.
void TRemoteCursor::UnpackExact(void* buffer, int32_t size) {
    if (FSession.Client().Unpack(buffer, size) != size) BadReply();
}

// The client's place, as the last reply or the last served record gave it. During a read-ahead
// this lies behind the server's cursor.
TCursorPosition TRemoteCursor::Position() const {
    TCursorPosition position;
    position.Bookmark = FBookmark;
    position.AtBOF = FBOF;
    position.AtEOF = FEOF;
    return position;
}

// Must be called before the other arguments are packed, as the position is the first item after
// the handle in the requests that carry it.
void TRemoteCursor::PackPosition() { Position().EncodeTo(FSession.Client().Request()); }

// Without a buffer the record goes as no bytes at all, not as a record of zeros.
std::vector<uint8_t> TRemoteCursor::RecordBytes(const uint8_t* recordBuffer) const {
    return recordBuffer ? std::vector<uint8_t>(recordBuffer, recordBuffer + RecordSize()) : std::vector<uint8_t>();
}

// Packs count records and as many bookmarks, each stored end to end. With a count of 0 neither
// pointer is read, so both may then be null.
TRecordBlockRequest TRemoteCursor::BlockRequest(int32_t count, const uint8_t* records,
                                                const uint8_t* bookmarks) const {
    TRecordBlockRequest request;
    request.Count = count;
    if (count > 0) {
        request.Records.assign(records, records + static_cast<size_t>(count) * RecordSize());
        request.Bookmarks.assign(bookmarks, bookmarks + static_cast<size_t>(count) * BookmarkSize());
    }
    return request;
}

// Fills the parts the BLOB requests share. Mode, Offset, Count and Bytes are left for the caller
// to set where its request uses them.
TBlobRequest TRemoteCursor::BlobRequest(uint16_t fieldNum, const uint8_t* recordBuffer,
                                        bool usePhysicalFields) const {
    TBlobRequest request;
    request.FieldNum = fieldNum;
    request.Record = RecordBytes(recordBuffer);
    request.UsePhysicalFields = usePhysicalFields;
    return request;
}

void TRemoteCursor::UnpackCursorInfo() {
    TCursorInfo info;
    info.DecodeFrom(FSession.Client().Reply());
    TakeCursorInfo(std::move(info));
}

// Position, flags and counts are replaced together, so they always stem from one reply. The
// bookmark may come back in another length, which is why the block methods compare BookmarkSize
// before and after this call.
void TRemoteCursor::TakeCursorInfo(TCursorInfo info) {
    FRecordNumber = info.RecordNumber;
    FPhysicalRecordNumber = info.PhysicalRecordNumber;
    FRecordCount = info.RecordCount;
    FRecordsUsed = info.RecordsUsed;
    FLastAutoIncID = info.LastAutoIncID;
    FLastUpdated = info.LastUpdated;
    FTotalRecordCount = info.TotalRecordCount;
    FBookmark = std::move(info.Position.Bookmark);
    FBOF = info.Position.AtBOF;
    FEOF = info.Position.AtEOF;
}

// Whether a record is expected hangs on recordBuffer, so the request must have asked for one in
// just the same case; otherwise the reply is decoded with the wrong shape.
bool TRemoteCursor::UnpackFoundRecord(uint8_t* recordBuffer) {
    TFoundRecordReply reply;
    reply.DecodeFrom(FSession.Client().Reply(), recordBuffer != nullptr, RecordSize());
    TakeCursorInfo(std::move(reply.Info));
    if (recordBuffer) std::copy(reply.Record.begin(), reply.Record.end(), recordBuffer);
    return reply.Found;
}

// For requests whose reply is cursor info and nothing more. The open check comes first, so a
// closed cursor sends nothing.
void TRemoteCursor::ReplyCursorInfo(uint16_t code, const std::function<void()>& pack) {
    CheckOpen();
    Call(code, pack, [&] { UnpackCursorInfo(); });
}

// ---- Lifecycle ------------------------------------------------------------------------------------

void TRemoteCursor::TakeOpenedCursor(TOpenedCursorItems items) {
    // The table's definitions come only when no other cursor of the session has the table open.
    if (items.Table)
        FTable = std::make_shared<TRemoteTableInfo>(std::move(*items.Table));
    else
        FTable = FDatabase.OpenTable(FTableName);
    // The server left the definitions out, yet the session knows no such open table: there would
    // be nothing to decode records by.
    if (!FTable) BadReply();
    TakeCursorInfo(std::move(items.Info));
    FIndexPos = items.IndexPos;
}

// Takes over a statement's result, handle included. The table name is set before TakeOpenedCursor,
// which may look the table up by it, and FIsOpen is set last, after the field checks, so a result
// refused here does not open a closed cursor.
void TRemoteCursor::TakeResultSet(TResultSetItems result, bool live) {
    EndReadAhead();
    FRemoteID = result.Handle;
    FTableName = std::move(result.TableName);
    FExclusive = result.Exclusive;
    FTemporary = result.Temporary;
    // The server's result-set flag is not looked at: this cursor is a statement's result either way.
    FSourceTable = result.SourceTable;
    TakeOpenedCursor(std::move(result.Cursor));
    // A stored column lies inside the table's record; the expression columns follow it, one after
    // another in their order, and the records of this result carry them.
    int32_t size = FTable->DataHeader.RecordLength;
    // A column takes its DataSize plus 1 byte. With a RecordLength of 100, a stored column at
    // offset 90 of size 9 ends at 100 and fits. The first expression column must then start at
    // 100; with size 4 it ends at 105, where the next one must start.
    for (const TFieldDefinition& d : result.Fields) {
        const int32_t end = d.Offset + static_cast<int32_t>(d.DataSize) + 1;
        if (d.ExpressionField) {
            if (d.Offset != size || end > static_cast<int32_t>(kMaxRecordLength)) BadReply();
            size = end;
        } else if (end > FTable->DataHeader.RecordLength) {
            BadReply();
        }
    }
    // The record size of the result is the table's record plus the expression columns, at most
    // kMaxRecordLength.
    FResultRecordSize = static_cast<uint16_t>(size);
    FResultFields = std::move(result.Fields);
    FResultExpressions = std::move(result.Expressions);
    // Other cursors find an open table under its name, so just a live result is entered there.
    if (live) FDatabase.NoteOpenTable(FTableName, FTable);
    if (FTable->ReadOnly) FReadOnly = true;
    FIsOpen = true;
}

// Does nothing on an open cursor. FIsOpen is set at the very end, so a failed request or a bad
// reply leaves the cursor closed.
void TRemoteCursor::OpenCursor() {
    if (FIsOpen) return;
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_OPENCURSOR,
        [&] { TOpenCursorRequest{FTableName, FExclusive, FReadOnly}.EncodeTo(c.Request()); },
        [&] {
            TOpenedCursorItems reply;
            reply.DecodeFrom(c.Reply(), c.RemoteEngineVersion());
            TakeOpenedCursor(std::move(reply));
        });
    FDatabase.NoteOpenTable(FTableName, FTable);
    // A table the server opened read-only makes the cursor so as well; a writable one does not
    // lift a read-only wish of the caller.
    if (FTable->ReadOnly) FReadOnly = true;
    FIsOpen = true;
}

// The local state is cleared before the request goes out, so the cursor counts as closed even when
// the request throws. A second call does nothing.
void TRemoteCursor::CloseCursor() {
    if (!FIsOpen) return;
    FIsOpen = false;
    EndReadAhead();
    FTable.reset();
    FResultFields.clear();
    FResultExpressions.clear();
    FResultRecordSize = 0;
    FBookmark.clear();
    FBOF = FEOF = false;
    // A statement's result closes with its statement.
    if (!FResultSet) Call(REQUEST_CLOSECURSOR, nullptr);
}

// ---- Positioning and reading ---------------------------------------------------------------------------

void TRemoteCursor::SetIndexName(const std::string& name) {
    ReplyCursorInfo(REQUEST_SETINDEXNAME, [&] {
        PackPosition();
        TNameRequest{name}.EncodeTo(FSession.Client().Request());
    });
    // The index position itself is the server's: the active index's definition is looked up by name.
    FIndexPos = kNoIndexSelected;
    for (size_t i = 0; i < FTable->Indexes.size(); ++i)
        if (platform::SameText(FTable->Indexes[i].IndexName, name)) FIndexPos = static_cast<uint8_t>(i);
    // Comes after the search, so that an empty name gives slot 0 whatever the loop found. A name
    // that matches no index leaves kNoIndexSelected.
    if (name.empty()) FIndexPos = 0;
}

// No position is sent here or in SetToEnd: where the cursor stood has no bearing on going to an
// end.
void TRemoteCursor::SetToBegin() { ReplyCursorInfo(REQUEST_SETTOBEGIN); }
void TRemoteCursor::SetToEnd() { ReplyCursorInfo(REQUEST_SETTOEND); }

bool TRemoteCursor::SetToRecordNumber(int32_t value) {
    ReplyCursorInfo(REQUEST_SETTORECNO, [&] { TNumberRequest{value}.EncodeTo(FSession.Client().Request()); });
    // The reply has no found flag. Success is read from the end flags that the cursor info has
    // just set.
    return !FBOF && !FEOF;
}

// The buffer must hold BookmarkSize bytes. No record is asked for: the reply gives the new
// position and whether the bookmark was found.
bool TRemoteCursor::SetToBookmark(const uint8_t* buffer, bool nearSet, bool suppressChangeDetection) {
    CheckOpen();
    bool found = false;
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_SETTOBOOKMARK,
        [&] {
            TSetToBookmarkRequest request;
            request.Bookmark.assign(buffer, buffer + BookmarkSize());
            request.NearSet = nearSet;
            request.SuppressChangeDetection = suppressChangeDetection;
            request.EncodeTo(c.Request());
        },
        [&] { found = UnpackFoundRecord(nullptr); });
    return found;
}

// Sends the client's place and takes back the server's view of it. As the request also ends the
// read-ahead, BringServerHere uses it to bring both cursors together.
void TRemoteCursor::Refresh() {
    ReplyCursorInfo(REQUEST_REFRESH, [&] { PackPosition(); });
}

// recordBuffer works both ways: its present bytes go out with the request and the record that
// comes back replaces them. It may be null, and then just status and position are taken.
uint16_t TRemoteCursor::GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) {
    CheckOpen();
    uint16_t status = 0;
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_GETCURRECORD,
        [&] {
            PackPosition();
            TCurrentRecordRequest{RecordBytes(recordBuffer), lockIt}.EncodeTo(c.Request());
        },
        [&] { status = TakeRecord(recordBuffer); });
    return status;
}

// Copies the record whatever the status is, unlike ServeLocalRecord, which clears the buffer when
// the status is not 0.
uint16_t TRemoteCursor::TakeRecord(uint8_t* recordBuffer) {
    TRecordReply reply;
    reply.DecodeFrom(FSession.Client().Reply(), RecordSize());
    TakeCursorInfo(std::move(reply.Info));
    if (recordBuffer) std::copy(reply.Record.begin(), reply.Record.end(), recordBuffer);
    return reply.Status;
}

uint16_t TRemoteCursor::CloneCurrentRecord(uint8_t* recordBuffer) {
    CheckOpen();
    uint16_t status = 0;
    TRemoteClient& c = FSession.Client();
    Call(REQUEST_CLONECURRECORD, [&] { PackPosition(); },
         [&] {
             TRecordReply reply;
             reply.DecodeFrom(c.Reply(), RecordSize());
             TakeCursorInfo(std::move(reply.Info));
             status = reply.Status;
             // With a status other than 0 the caller's buffer keeps what it held.
             if (recordBuffer && status == 0) std::copy(reply.Record.begin(), reply.Record.end(), recordBuffer);
             // The contents of the server's BLOB buffers follow, each its size and the bytes of a
             // value that is not empty: the copy's values are already open there for writing, so
             // they are only passed over.
             while (c.RemainingReplySize() > 0) {
                 const int32_t size = c.UnpackValue<int32_t>();
                 if (size < 0 || size > c.RemainingReplySize()) BadReply();
                 // A size of 0 has no item after it. Skipping one anyway would swallow the size of
                 // the next value.
                 if (size > 0 && c.SkipUnpack() != size) BadReply();
             }
         });
    return status;
}

// Serves the next or prior record from the local copy and asks the server when that is used up or
// was fetched by another request. With FRecordsToRead at 50, the first step fetches 50 records,
// the following 49 need no request and the 51st fetches again. A turn in direction changes the
// code and so fetches anew.
uint16_t TRemoteCursor::StepRecord(uint16_t code, uint8_t* recordBuffer) {
    CheckOpen();
    if (FLastRequestCode != code || FLocalServed >= FLocalRecords) {
        // Held in a local, so that the reply is checked against the very count that was sent.
        const int32_t asked = FRecordsToRead;
        TRemoteClient& c = FSession.Client();
        Call(
            code,
            [&] {
                TStepRequest request;
                // The place of the record served last, not the one the server ran ahead to. A turn
                // after 3 of 50 records thus goes on from the third.
                request.Position = Position();
                request.Count = asked;
                request.EncodeTo(c.Request());
            },
            [&] { CopyReplyToLocalBuffer(asked); });
    }
    return ServeLocalRecord(recordBuffer);
}

// Resetting the counters is enough: the copied bytes stay in FLocalReply, but StepRecord no longer
// serves them.
void TRemoteCursor::EndReadAhead() {
    FLocalRecords = 0;
    FLocalServed = 0;
}

// The reply is copied out because requests that keep the read-ahead use the client's reply too,
// and they may run between two steps.
void TRemoteCursor::CopyReplyToLocalBuffer(int32_t asked) {
    const TMessage& reply = FSession.Client().Reply();
    const int32_t size = reply.Header.TotalSize;
    // The copy below takes size bytes and decoding starts at Pos, so both must lie inside the
    // buffer and behind the header.
    if (size < kMessageHeaderSize || size > reply.Buffer.Size() || reply.Pos < kMessageHeaderSize || reply.Pos > size)
        BadReply();
    FLocalReply.Header = reply.Header;
    FLocalReply.Buffer.Resize(size, true);
    std::memcpy(FLocalReply.Buffer.Data(), reply.Buffer.Data(), static_cast<size_t>(size));
    FLocalReply.Pos = reply.Pos;
    // The whole reply is read once before any of it is served, so that a reply that lies is
    // refused as it comes and the cursor never stands on a record of it.
    const int32_t start = FLocalReply.Pos;
    int32_t records = 0;
    bool ended = false;
    TRecordReply group;
    while (FLocalReply.Remaining() > 0) {
        // A status other than 0 must be the last group, and no more groups may come than were
        // asked for. With 10 asked, three records and then an end status are accepted; a group
        // after that status, or an eleventh, is not.
        if (ended || records >= asked) BadReply();
        group.DecodeFrom(FLocalReply, RecordSize());
        ended = group.Status != 0;
        ++records;
    }
    // The step that asked needs at least one group to serve, if just an end status.
    if (records == 0) BadReply();
    // The check has read to the end, so the position goes back to the first group for serving.
    FLocalReply.Pos = start;
    FLocalRecords = records;
    FLocalServed = 0;
}

// Decodes one group per call, in order. Taking the cursor info of that group moves the client's
// place record by record, though the server sent them all at once.
uint16_t TRemoteCursor::ServeLocalRecord(uint8_t* recordBuffer) {
    TRecordReply group;
    try {
        group.DecodeFrom(FLocalReply, RecordSize());
    } catch (...) {
        // After a failed decode the position may lie inside a group, so the rest cannot be served
        // either.
        EndReadAhead();
        throw;
    }
    ++FLocalServed;
    TakeCursorInfo(std::move(group.Info));
    if (recordBuffer) {
        // At a status other than 0 there is no record to give, and zeros keep the caller from
        // taking the previous one for it.
        if (group.Status == 0)
            std::copy(group.Record.begin(), group.Record.end(), recordBuffer);
        else
            std::memset(recordBuffer, 0, RecordSize());
    }
    return group.Status;
}

// With 50 records fetched and 3 served, the client stands on the third and the server on the
// fiftieth, so the client's place is sent first. Once all are served both stand on the same record
// and the request is saved. Needed before requests that depend on the place but do not carry it.
void TRemoteCursor::BringServerHere() {
    if (FLocalServed < FLocalRecords) Refresh();
}

uint16_t TRemoteCursor::GetNextRecord(uint8_t* recordBuffer) { return StepRecord(REQUEST_GETNEXTRECORD, recordBuffer); }

uint16_t TRemoteCursor::GetPriorRecord(uint8_t* recordBuffer) {
    return StepRecord(REQUEST_GETPRIORRECORD, recordBuffer);
}

// numRecords is the room in both buffers on entry and the number of records read on return. It is
// written at the end, so a call that throws leaves it as it was. The bookmark is sent when the
// caller passes one.
uint16_t TRemoteCursor::ReadBlock(uint16_t code, int32_t readOffset, int32_t& numRecords, uint8_t* recordsBuffer,
                                  uint8_t* bookmarksBuffer, const uint8_t* bookmarkBuffer, bool resetPosition) {
    CheckOpen();
    uint16_t status = 0;
    // A negative count asks for 0 records.
    const int32_t asked = std::max(numRecords, 0);
    // The caller sized the bookmarks buffer for the bookmarks of now.
    const int32_t bookmarkSize = BookmarkSize();
    TRemoteClient& c = FSession.Client();
    Call(
        code,
        [&] {
            TReadBlockRequest request;
            request.Offset = readOffset;
            if (bookmarkBuffer) request.Bookmark.assign(bookmarkBuffer, bookmarkBuffer + bookmarkSize);
            request.ResetPosition = resetPosition;
            request.Count = asked;
            request.EncodeTo(c.Request(), code);
        },
        [&] {
            TReadBlockReply reply;
            reply.DecodeFrom(c.Reply(), asked, RecordSize(), bookmarkSize);
            TakeCursorInfo(std::move(reply.Info));
            // Stands before the copies, as bookmarks of another length would not fit the layout of
            // the caller's buffer.
            if (BookmarkSize() != bookmarkSize) BadReply();
            status = reply.Status;
            std::copy(reply.Records.begin(), reply.Records.end(), recordsBuffer);
            std::copy(reply.Bookmarks.begin(), reply.Bookmarks.end(), bookmarksBuffer);
            numRecords = reply.Count;
        });
    return status;
}

// Starts from the first record, so the server need not be brought to the client's place.
uint16_t TRemoteCursor::ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    return ReadBlock(REQUEST_READFIRSTRECORDBLOCK, 0, numRecords, recordsBuffer, bookmarksBuffer);
}
uint16_t TRemoteCursor::ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    // The block starts from the server's place and the request carries none. Without this, the
    // records fetched ahead but not yet served would be passed over.
    BringServerHere();
    return ReadBlock(REQUEST_READNEXTRECORDBLOCK, 0, numRecords, recordsBuffer, bookmarksBuffer);
}
uint16_t TRemoteCursor::ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    // As for the next block: the server must stand where the client does before it reads
    // backwards.
    BringServerHere();
    return ReadBlock(REQUEST_READPRIORRECORDBLOCK, 0, numRecords, recordsBuffer, bookmarksBuffer);
}
uint16_t TRemoteCursor::ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    return ReadBlock(REQUEST_READLASTRECORDBLOCK, 0, numRecords, recordsBuffer, bookmarksBuffer);
}
uint16_t TRemoteCursor::ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords, uint8_t* recordsBuffer,
                                                uint8_t* bookmarksBuffer) {
    return ReadBlock(REQUEST_READABSOLUTERECORDBLOCK, readOffset, numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TRemoteCursor::ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer, bool resetPosition,
                                                int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    // ReadBlock takes a null bookmark to mean that none is to be sent, so a missing one has to be
    // refused here.
    if (!bookmarkBuffer) RaiseError(KORVEL_REMOTEINVREQUEST);
    return ReadBlock(REQUEST_READBOOKMARKRECORDBLOCK, readOffset, numRecords, recordsBuffer, bookmarksBuffer,
                     bookmarkBuffer, resetPosition);
}

// Sends the caller's records and bookmarks and overwrites both in place with the reply. For 3
// records of 100 bytes with bookmarks of 20, the reply is decoded for 300 and 60 bytes.
void TRemoteCursor::RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    CheckOpen();
    BringServerHere();
    const int32_t count = std::max(numRecords, 0);
    const int32_t bookmarkSize = BookmarkSize();
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_REFRESHRECORDBLOCK,
        [&] { BlockRequest(count, recordsBuffer, bookmarksBuffer).EncodeTo(c.Request()); },
        [&] {
            TRecordBlockReply reply;
            reply.DecodeFrom(c.Reply(), REQUEST_REFRESHRECORDBLOCK, count * RecordSize(), count * bookmarkSize);
            TakeCursorInfo(std::move(reply.Info));
            if (BookmarkSize() != bookmarkSize) BadReply();
            std::copy(reply.Records.begin(), reply.Records.end(), recordsBuffer);
            std::copy(reply.Bookmarks.begin(), reply.Bookmarks.end(), bookmarksBuffer);
        });
}

void TRemoteCursor::SetToDataCursor(TRemoteCursor& source) {
    source.CheckOpen();
    ReplyCursorInfo(REQUEST_SETTOCURSOR, [&] {
        PackPosition();
        // The source's place goes along with its handle, because its server cursor may have run
        // ahead of what the source shows.
        TSetToCursorRequest{source.FRemoteID, source.Position()}.EncodeTo(FSession.Client().Request());
    });
}

// ---- Writing ---------------------------------------------------------------------------------------------

void TRemoteCursor::WriteRecord(uint16_t code, const uint8_t* recordBuffer, bool unlockIt, bool refreshFilter) {
    // BLOB values are already in the server's buffers: none travel with the record.
    const TWriteRecordRequest request{RecordBytes(recordBuffer), unlockIt, refreshFilter, {}};
    ReplyCursorInfo(code, [&] {
        // The record on which the client stands is the one to write. After a read-ahead the server
        // stands elsewhere, so the position goes before the record.
        PackPosition();
        request.EncodeTo(FSession.Client().Request(), code);
    });
}

// The reply brings cursor info and no record, so recordBuffer stays unchanged. The same holds for
// ModifyRecord and DeleteRecord.
void TRemoteCursor::AppendRecord(uint8_t* recordBuffer, bool refreshFilter) {
    WriteRecord(REQUEST_APPENDRECORD, recordBuffer, false, refreshFilter);
}

// The one write that lets the caller choose whether the record is unlocked; append and delete pass
// false.
void TRemoteCursor::ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter) {
    WriteRecord(REQUEST_MODIFYRECORD, recordBuffer, unlockIt, refreshFilter);
}

void TRemoteCursor::DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
    WriteRecord(REQUEST_DELETERECORD, recordBuffer, false, refreshFilter);
}

// Takes nothing from the reply, so position and counts stay as they were. The read-ahead does end,
// and the next step asks the server again.
void TRemoteCursor::CancelRecord() { Call(REQUEST_CANCELRECORD, nullptr); }

// Flushing keeps the records fetched ahead, so it may be called in the middle of a scan without a
// new fetch.
void TRemoteCursor::FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                                 bool forceBlobHeader) {
    Call(REQUEST_FLUSHBUFFERS, [&] {
        TFlushBuffersRequest{forceFlush, adjustBuffers, forceDataHeader, forceIndexHeader, forceBlobHeader}.EncodeTo(
            FSession.Client().Request());
    });
}

void TRemoteCursor::FlushOSBuffers() { Call(REQUEST_FLUSHOSBUFFERS, nullptr); }

// ---- Find, Locate and ranges ------------------------------------------------------------------------------

bool TRemoteCursor::Find(const uint8_t* key, int32_t searchFieldCount, bool isSoftSeek, uint16_t partialLength,
                         uint8_t* newRecordBuffer) {
    // Needed before the key is copied, as the key is as long as a bookmark and BookmarkSize gives
    // its length. A null key finds nothing and sends nothing.
    CheckOpen();
    if (!key) return false;
    bool found = false;
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_FIND,
        [&] {
            PackPosition();
            TFindRequest request;
            request.Key.assign(key, key + BookmarkSize());
            request.FieldCount = searchFieldCount;
            request.SoftSeek = isSoftSeek;
            request.PartialLength = partialLength;
            // Must follow newRecordBuffer, since UnpackFoundRecord expects a record in the reply
            // exactly when that buffer is given.
            request.WithRecord = newRecordBuffer != nullptr;
            request.EncodeTo(c.Request());
        },
        [&] { found = UnpackFoundRecord(newRecordBuffer); });
    return found;
}

// recordBuffer holds the values to look for, laid out as a record, and newRecordBuffer takes the
// record that comes back; the latter may be null. Without search values the answer is false and no
// request is sent.
bool TRemoteCursor::Locate(uint16_t numberOfFields, const TKeyFields& fields, const uint8_t* recordBuffer,
                           bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer) {
    CheckOpen();
    if (!recordBuffer) return false;
    bool found = false;
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_LOCATE,
        [&] {
            PackPosition();
            TLocateRequest request;
            request.FieldCount = numberOfFields;
            request.Fields = fields;
            request.Record = RecordBytes(recordBuffer);
            request.CaseInsensitive = isCaseInsensitive;
            request.LastPartialLength = lastPartialLength;
            request.WithRecord = newRecordBuffer != nullptr;
            request.EncodeTo(c.Request());
        },
        [&] { found = UnpackFoundRecord(newRecordBuffer); });
    return found;
}

void TRemoteCursor::SetRange(const uint8_t* beginKey, int32_t beginFieldCount, const uint8_t* endKey,
                             int32_t endFieldCount) {
    // Checked here although ReplyCursorInfo checks too, because the keys are built first and take
    // their length from BookmarkSize.
    CheckOpen();
    // A missing bound is a key of zeros.
    const auto key = [&](const uint8_t* bytes) {
        return bytes ? std::vector<uint8_t>(bytes, bytes + BookmarkSize()) : std::vector<uint8_t>(BookmarkSize(), 0);
    };
    TSetRangeRequest request;
    request.BeginKey = key(beginKey);
    request.BeginFieldCount = beginFieldCount;
    request.EndKey = key(endKey);
    request.EndFieldCount = endFieldCount;
    ReplyCursorInfo(REQUEST_SETRANGE, [&] {
        PackPosition();
        request.EncodeTo(FSession.Client().Request());
    });
}

void TRemoteCursor::ResetRange() {
    ReplyCursorInfo(REQUEST_RESETRANGE, [&] { PackPosition(); });
}

// ---- Locks ---------------------------------------------------------------------------------------------------

void TRemoteCursor::LockTable() {
    // The request carries no position, so the server is first brought back from any read-ahead;
    // the cursor info in the reply then belongs to the client's record.
    BringServerHere();
    ReplyCursorInfo(REQUEST_LOCKTABLE);
}

void TRemoteCursor::UnlockTable() { Call(REQUEST_UNLOCKTABLE, nullptr); }

void TRemoteCursor::UnlockRecord(int32_t recordToUnlock) {
    Call(REQUEST_UNLOCKRECORD, [&] {
        PackPosition();
        TNumberRequest{recordToUnlock}.EncodeTo(FSession.Client().Request());
    });
}

// A lock that is not granted comes back as false, not as an error. The call works on a closed
// cursor too, as nothing here checks for an open one.
bool TRemoteCursor::LockSemaphore(int32_t semaphore) {
    bool done = false;
    Call(
        REQUEST_LOCKSEMAPHORE, [&] { TNumberRequest{semaphore}.EncodeTo(FSession.Client().Request()); },
        [&] { done = FSession.Client().UnpackValue<uint8_t>() != 0; });
    return done;
}

bool TRemoteCursor::UnlockSemaphore(int32_t semaphore) {
    bool done = false;
    Call(
        REQUEST_UNLOCKSEMAPHORE, [&] { TNumberRequest{semaphore}.EncodeTo(FSession.Client().Request()); },
        [&] { done = FSession.Client().UnpackValue<uint8_t>() != 0; });
    return done;
}

// ---- Indexes, streams and full-text parameters -------------------------------------------------------------

void TRemoteCursor::ChangeIndexes(const std::function<void(TIndexHeader&, TIndexDefinitions&)>& change) {
    // A reference to the shared table information, so a change is seen at once by the session's
    // other cursors on this table. The list of indexes is laid out as a fixed array of slots for
    // the change and turned back into a list afterwards.
    TRemoteTableInfo& table = *FTable;
    TIndexDefinitions slots{};
    std::copy_n(table.Indexes.begin(), std::min(table.Indexes.size(), slots.size()), slots.begin());
    slots[kTextIndexSlot] = table.TextIndex;
    change(table.IndexHeader, slots);
    // Slot 0 comes on top of IndexCount, so a count of 2 keeps slots 0, 1 and 2. The cap keeps the
    // full-text slot out of the list.
    const uint8_t count = std::min<uint8_t>(table.IndexHeader.IndexCount, kTextIndexSlot - 1);
    table.Indexes.assign(slots.begin(), slots.begin() + count + 1);
}

// Works in two steps: the server builds the index, then the local definitions are brought into
// line. If the request throws, the second step is not reached and the definitions stay as they
// were.
void TRemoteCursor::AddIndex(bool primary, const TIndexDefinition& definition) {
    const TAddIndexRequest request{definition, FReports.Progress != nullptr, FReports.DataLost != nullptr};
    ReplyCursorInfo(primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX, [&] {
        PackPosition();
        request.EncodeTo(FSession.Client().Request(), FSession.Client().RemoteEngineVersion());
    });
    // The server built the index: the definitions the session's cursors share take it as the
    // server's table did, with its key size and field count.
    TIndexDefinition d = definition;
    // Key fields are counted up to the first 0 or the maximum: 3, 1, 0 gives 2.
    uint8_t fieldCount = 0;
    while (fieldCount < kMaxKeyFields && d.KeyFields[fieldCount] != 0) ++fieldCount;
    int32_t keySize = CalcKeySizeSum(d, FTable->Fields);
    // A secondary index whose key is not unique has 4 bytes more per key: fields that add up to 12
    // give a key size of 16.
    if (!primary && !d.KeyUnique) keySize += 4;
    d.KeySize = static_cast<uint16_t>(keySize);
    d.KeyFieldCount = fieldCount;
    ChangeIndexes([&](TIndexHeader& header, TIndexDefinitions& slots) { AddIndexSlot(header, slots, primary, d); });
}

void TRemoteCursor::AddPrimaryIndex(const TIndexDefinition& definition) { AddIndex(true, definition); }

void TRemoteCursor::AddSecondaryIndex(const TIndexDefinition& definition) { AddIndex(false, definition); }

void TRemoteCursor::DeleteIndex(const std::string& indexName) {
    ReplyCursorInfo(REQUEST_DELETEINDEX, [&] {
        PackPosition();
        TNameRequest{indexName}.EncodeTo(FSession.Client().Request());
    });
    // Blanks around the name are ignored on both sides of the comparison, while the server gets
    // the name as the caller wrote it.
    const std::string wanted = TrimBlanks(indexName);
    ChangeIndexes([&](TIndexHeader& header, TIndexDefinitions& slots) {
        for (uint8_t pos = 0; pos <= header.IndexCount && pos < kTextIndexSlot; ++pos)
            if (platform::SameText(TrimBlanks(slots[pos].IndexName), wanted)) {
                DeleteIndexSlot(header, slots, pos, true);
                // Leaves at the first match, because the header and slots the loop runs over have
                // just been changed.
                return;
            }
    });
    // The active index goes back to slot 0 whichever index was deleted.
    FIndexPos = 0;
}

void TRemoteCursor::DeleteAllIndexes() {
    ReplyCursorInfo(REQUEST_DELETEALLINDEXES, [&] { PackPosition(); });
    ChangeIndexes([&](TIndexHeader& header, TIndexDefinitions& slots) {
        // Goes from the last slot down, so that removing one cannot move those still to be
        // removed. The counter is signed, as an unsigned one would never fall below 0 and end the
        // loop.
        for (int32_t pos = std::min<int32_t>(header.IndexCount, kTextIndexSlot - 1); pos >= 0; --pos)
            DeleteIndexSlot(header, slots, static_cast<uint8_t>(pos), true);
    });
    FIndexPos = 0;
}

std::vector<uint8_t> TRemoteCursor::SaveToStream(uint8_t mode) {
    CheckOpen();
    std::vector<uint8_t> stream;
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_SAVETOSTREAM,
        [&] {
            PackPosition();
            // The progress flag follows the hook, so the server is asked for progress callbacks
            // just when someone listens. Other long requests set theirs in the same way.
            TStreamRequest{{}, mode, FReports.Progress != nullptr}.EncodeTo(c.Request(), REQUEST_SAVETOSTREAM,
                                                                          c.RemoteEngineVersion());
        },
        [&] {
            const int32_t size = c.UnpackValue<int32_t>();
            // The size is checked against the bytes left in the reply before memory is taken for
            // it.
            if (size < 0 || size > c.RemainingReplySize()) BadReply();
            stream.assign(static_cast<size_t>(size), 0);
            UnpackExact(stream.data(), size);
            // The cursor info lies behind the stream in the reply, so it can be read only now.
            UnpackCursorInfo();
        });
    return stream;
}

void TRemoteCursor::LoadFromStream(const std::vector<uint8_t>& stream, uint8_t mode) {
    // The failed changes of a cached-updates stream come back as callbacks when a hook listens.
    const TStreamRequest request{stream, mode, FReports.Progress != nullptr,
                                 mode == kStreamChanges && FReports.CacheError != nullptr};
    ReplyCursorInfo(REQUEST_LOADFROMSTREAM, [&] {
        PackPosition();
        request.EncodeTo(FSession.Client().Request(), REQUEST_LOADFROMSTREAM, FSession.Client().RemoteEngineVersion());
    });
}

void TRemoteCursor::GetTextIndexParams(std::vector<std::string>& stopWords, std::string& spaceChars,
                                       std::string& includeChars) {
    CheckOpen();
    TRemoteClient& c = FSession.Client();
    Call(REQUEST_TEXTINDEXPARAMS, nullptr, [&] {
        TTextIndexItems reply;
        reply.DecodeFrom(c.Reply());
        // A reply without a stop word list gives the caller an empty one.
        stopWords = reply.StopWords.value_or(std::vector<std::string>{});
        spaceChars = std::move(reply.SpaceChars);
        includeChars = std::move(reply.IncludeChars);
    });
}

namespace {

// Columns the caller leaves out go as definitions of field 0.
TDelimitedTextRequest DelimitedTextRequest(const std::string& fileName,
                                           const std::vector<std::optional<TFieldDefinition>>& columns,
                                           const TDelimitedTextFormat& format, bool progress) {
    TDelimitedTextRequest request;
    request.FileName = fileName;
    // A column left out is sent as a placeholder and not dropped, so that the columns after it
    // keep their places: with the second of three missing, the third is still sent third.
    for (const auto& column : columns) request.Columns.push_back(column ? *column : TFieldDefinition{});
    request.Format = format;
    request.Progress = progress;
    return request;
}

}  // namespace

void TRemoteCursor::CopyTable(const std::string& databaseName, const std::string& tableName, bool copyIndexes,
                              bool copyData) {
    // The copy request carries no position, unlike export and import below, so the server is
    // brought to the client's place beforehand.
    BringServerHere();
    ReplyCursorInfo(REQUEST_COPYTABLE, [&] {
        TCopyTableRequest{databaseName, tableName, copyIndexes, FReports.Progress != nullptr, copyData}.EncodeTo(
            FSession.Client().Request(), FSession.Client().RemoteEngineVersion());
    });
}

void TRemoteCursor::ExportTable(const std::string& fileName, const std::vector<TFieldDefinition>& columns,
                                const TDelimitedTextFormat& format) {
    // Each column is wrapped as present, so that export can share the request builder with import,
    // where columns may be missing.
    const std::vector<std::optional<TFieldDefinition>> all(columns.begin(), columns.end());
    ReplyCursorInfo(REQUEST_EXPORTTABLE, [&] {
        PackPosition();
        DelimitedTextRequest(fileName, all, format, FReports.Progress != nullptr).EncodeTo(FSession.Client().Request());
    });
}

void TRemoteCursor::ImportTable(const std::string& fileName,
                                const std::vector<std::optional<TFieldDefinition>>& columns,
                                const TDelimitedTextFormat& format) {
    ReplyCursorInfo(REQUEST_IMPORTTABLE, [&] {
        PackPosition();
        DelimitedTextRequest(fileName, columns, format, FReports.Progress != nullptr)
            .EncodeTo(FSession.Client().Request());
    });
}

// ---- Maintenance ----------------------------------------------------------------------------------------------

bool TRemoteCursor::RepairTable(bool verifyOnly, bool fixBlobSignatures, bool forceIndexRebuild) {
    // Stays false until the server's answer is read. There is no open check: the table is named by
    // FTableName, so the call also works on a closed cursor. Progress here means the stepped hook,
    // not the plain one.
    bool clean = false;
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_REPAIRTABLE,
        [&] {
            TTableMaintenanceRequest request;
            request.TableName = FTableName;
            request.VerifyOnly = verifyOnly;
            request.FixBlobSignatures = fixBlobSignatures;
            request.ForceIndexRebuild = forceIndexRebuild;
            request.Progress = FReports.SteppedProgress != nullptr;
            request.Log = FReports.Log != nullptr;
            request.EncodeTo(c.Request(), REQUEST_REPAIRTABLE);
        },
        [&] { clean = c.UnpackValue<uint8_t>() != 0; });
    return clean;
}

// Also works by table name, without an open cursor. No result is read, so a failure reaches the
// caller as an exception.
void TRemoteCursor::UpgradeTable() {
    TTableMaintenanceRequest request;
    request.TableName = FTableName;
    request.Progress = FReports.SteppedProgress != nullptr;
    request.Log = FReports.Log != nullptr;
    Call(REQUEST_UPGRADETABLE, [&] { request.EncodeTo(FSession.Client().Request(), REQUEST_UPGRADETABLE); });
}

void TRemoteCursor::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups) {
    TTableMaintenanceRequest request;
    request.TableName = FTableName;
    request.IndexName = optimizeIndexName;
    request.SuppressBackups = suppressBackups;
    // Asked for when either hook is set, unlike repair and upgrade, which look at the stepped hook
    // alone.
    request.Progress = FReports.Progress || FReports.SteppedProgress;
    Call(REQUEST_OPTIMIZETABLE, [&] { request.EncodeTo(FSession.Client().Request(), REQUEST_OPTIMIZETABLE); });
}

// ---- Filters ----------------------------------------------------------------------------------------------

int32_t TRemoteCursor::AddExprFilter(const std::string& expression, bool useExisting, bool calculateCosts,
                                     uint8_t* level) {
    CheckOpen();
    // Parsed here, resolved and checked against the table by the server.
    TExpressionParser parser;
    // Set before parsing starts, so that a syntax error is raised here with this code and table
    // name, before any request is sent.
    parser.ErrorCode = KORVEL_INVALIDFILTER;
    parser.ErrorTableName = FTableName;
    parser.ErrorContext = "filter expression";
    parser.SetExpression(expression, 1, 1);
    // Loads the first token, from which ParseExpression1 starts.
    parser.NextToken();
    TExpTree tree(parser.ParseExpression1(FilterParseOptions));
    TRemoteClient& c = FSession.Client();
    // An older server reads the node kinds in its own numbering.
    if (c.RemoteEngineVersion() <= kVersionOldTokens) ConvertTokenTypesToOldVersion(tree.get());
    // The tree is packed after the conversion above, which changes it in place; the other way
    // round an older server would get the new numbering.
    std::vector<uint8_t> packed;
    PackExpression(tree.get(), packed);
    int32_t handle = 0;
    Call(
        REQUEST_ADDEXPRFILTER,
        [&] {
            TAddExprFilterRequest{packed, true, useExisting, calculateCosts}.EncodeTo(c.Request(),
                                                                                    c.RemoteEngineVersion());
        },
        [&] {
            TAddFilterReply reply;
            reply.DecodeFrom(c.Reply(), REQUEST_ADDEXPRFILTER);
            handle = reply.Handle;
            // The level pointer is optional; the handle is returned in any case.
            if (level) *level = reply.OptimizeLevel;
        });
    return handle;
}

// The function itself stays on the client. The server gets the options and answers with a handle,
// and later asks for a verdict on a record through the filter callback.
int32_t TRemoteCursor::AddCallbackFilter(TRemoteFilter filter, bool useExisting, bool calculateCosts) {
    CheckOpen();
    int32_t handle = 0;
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_ADDCALLBACKFILTER,
        [&] { TAddCallbackFilterRequest{useExisting, calculateCosts}.EncodeTo(c.Request(), c.RemoteEngineVersion()); },
        [&] {
            TAddFilterReply reply;
            reply.DecodeFrom(c.Reply(), REQUEST_ADDCALLBACKFILTER);
            handle = reply.Handle;
        });
    // Stored with the server's handle, so that DropFilter can find it again. A request that throws
    // stores nothing.
    FCallbackFilters.emplace_back(handle, std::move(filter));
    return handle;
}

void TRemoteCursor::DropFilter(int32_t filterHandle) {
    ReplyCursorInfo(REQUEST_DROPFILTER, [&] {
        PackPosition();
        TNumberRequest{filterHandle}.EncodeTo(FSession.Client().Request());
    });
    // Handle 0 drops all callback filters. They are erased after the request, so if it throws they
    // are still there to answer callbacks.
    std::erase_if(FCallbackFilters, [&](const auto& f) { return filterHandle == 0 || f.first == filterHandle; });
}

void TRemoteCursor::ActivateFilter(int32_t filterHandle) {
    // Not sent through ReplyCursorInfo, as the reply holds the execution time besides the cursor
    // info; hence the open check of its own.
    CheckOpen();
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_ACTIVATEFILTER,
        [&] {
            PackPosition();
            TNumberRequest{filterHandle}.EncodeTo(c.Request());
        },
        [&] {
            TActivateFilterReply reply;
            reply.DecodeFrom(c.Reply(), c.RemoteEngineVersion());
            FFilterExecutionTime = reply.ExecutionTime;
            TakeCursorInfo(std::move(reply.Info));
        });
}

// The callback stays in FCallbackFilters, so the filter can be activated again under the same
// handle until it is dropped.
void TRemoteCursor::DeactivateFilter(int32_t filterHandle) {
    ReplyCursorInfo(REQUEST_DEACTIVATEFILTER, [&] {
        PackPosition();
        TNumberRequest{filterHandle}.EncodeTo(FSession.Client().Request());
    });
}

// ---- Tables ----------------------------------------------------------------------------------------------------

int64_t TRemoteCursor::TableSize() {
    int64_t size = 0;
    // Needs no open cursor here, as the request consists of the handle alone and the reply of one
    // number.
    Call(REQUEST_TABLESIZE, nullptr, [&] { size = FSession.Client().UnpackValue<int64_t>(); });
    return size;
}

void TRemoteCursor::EmptyTable() { ReplyCursorInfo(REQUEST_EMPTYTABLE); }

// The second name is empty, since only a rename has a new name to send.
void TRemoteCursor::DeleteTable() {
    Call(REQUEST_DELETETABLE,
         [&] { TTableNameRequest{FTableName, {}}.EncodeTo(FSession.Client().Request(), REQUEST_DELETETABLE); });
}

void TRemoteCursor::RenameTable(const std::string& newTableName) {
    Call(REQUEST_RENAMETABLE, [&] {
        TTableNameRequest{FTableName, newTableName}.EncodeTo(FSession.Client().Request(), REQUEST_RENAMETABLE);
    });
    // Changed after the server has renamed the table; a request that throws leaves the old name,
    // which is still the right one.
    FTableName = newTableName;
}

namespace {

// The parts of a table definition as create and alter requests send them.
TTableSettings TableSettings(int32_t localeID, uint16_t userMajorVersion, uint16_t userMinorVersion, bool encrypted,
                             const std::string& password, const std::string& description, int32_t indexPageSize,
                             int32_t blobBlockSize, int32_t lastAutoIncID,
                             const std::vector<std::string>* textIndexStopWords, const TCharSet& textIndexSpaceChars,
                             const TCharSet& textIndexIncludeChars) {
    TTextIndexItems text;
    // A null pointer leaves the stop words unset, which is a different thing from sending an empty
    // list.
    if (textIndexStopWords) text.StopWords = *textIndexStopWords;
    text.SpaceChars = CharSetToString(textIndexSpaceChars);
    text.IncludeChars = CharSetToString(textIndexIncludeChars);
    // The values are matched by place, so their order must be that of the members of
    // TTableSettings.
    return {localeID,      userMajorVersion, userMinorVersion, encrypted, password, description,
            indexPageSize, blobBlockSize,    lastAutoIncID,    std::move(text)};
}

TTableDefinitions TableDefinitions(const std::vector<TFieldDefinition>& fields, uint8_t numberOfIndexes,
                                   const TIndexDefinitions& indexes) {
    TTableDefinitions definitions;
    definitions.Fields = fields;
    definitions.IndexCount = numberOfIndexes;
    definitions.Indexes = indexes;
    return definitions;
}

}  // namespace

// Builds the whole request from the parameters and FTableName and then sends it. Nothing is taken
// from the reply, so FTable and the position are not updated by this call.
void TRemoteCursor::AlterTable(const TAlterTableParams& params) {
    TAlterTableRequest request;
    request.TableName = FTableName;
    request.Settings = TableSettings(params.LocaleID, params.UserMajorVersion, params.UserMinorVersion,
                                     params.Encrypted, params.Password, params.Description, params.IndexPageSize,
                                     params.BlobBlockSize, params.LastAutoIncID,
                                     params.TextIndexStopWords ? &*params.TextIndexStopWords : nullptr,
                                     params.TextIndexSpaceChars, params.TextIndexIncludeChars);
    request.SuppressBackups = params.SuppressBackups;
    request.Progress = FReports.Progress != nullptr;
    request.DataLost = FReports.DataLost != nullptr;
    request.Definitions = TableDefinitions(params.Fields, params.NumberOfIndexes, params.Indexes);
    Call(REQUEST_ALTERTABLE, [&] { request.EncodeTo(FSession.Client().Request()); });
}

// Creates the table under FTableName with the cursor's temporary flag and does not open it:
// OpenCursor is a separate call. Both must therefore be set before this one.
void TRemoteCursor::CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                                bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                                int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                                const std::vector<std::string>* newTextIndexStopWords,
                                const TCharSet& newTextIndexSpaceChars, const TCharSet& newTextIndexIncludeChars,
                                bool overwriteExisting, const std::vector<TFieldDefinition>& fieldDefinitions,
                                uint8_t numberOfIndexes, const TIndexDefinitions& indexDefinitions) {
    TCreateTableRequest request;
    request.TableName = FTableName;
    request.Temporary = FTemporary;
    request.Settings = TableSettings(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, newPassword,
                                     newDescription, newIndexPageSize, newBlobBlockSize, newLastAutoIncID,
                                     newTextIndexStopWords, newTextIndexSpaceChars, newTextIndexIncludeChars);
    request.Overwrite = overwriteExisting;
    request.Definitions = TableDefinitions(fieldDefinitions, numberOfIndexes, indexDefinitions);
    Call(REQUEST_CREATETABLE, [&] { request.EncodeTo(FSession.Client().Request()); });
}

// Reads the header by table name, so the cursor need not be open. Both outputs are written once
// the reply has been decoded, and a call that throws leaves them alone.
void TRemoteCursor::GetDataHeader(TDataHeader& header, std::string& password) {
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_GETDATAHEADER, [&] { TTableNameRequest{FTableName, {}}.EncodeTo(c.Request(), REQUEST_GETDATAHEADER); },
        [&] {
            TDataHeaderReply reply;
            reply.DecodeFrom(c.Reply());
            header = reply.Header;
            password = std::move(reply.Password);
        });
}

// ---- BLOBs ----------------------------------------------------------------------------------------------------

void TRemoteCursor::OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                             int32_t& newSize) {
    CheckOpen();
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_OPENBLOB,
        [&] {
            TBlobRequest request = BlobRequest(fieldNum, recordBuffer, usePhysicalFields);
            request.Mode = mode;
            request.EncodeTo(c.Request(), REQUEST_OPENBLOB);
        },
        [&] {
            // The server's version of the record replaces the caller's whole, so later BLOB calls
            // should be given this buffer. It must have room for RecordSize bytes.
            UnpackExact(recordBuffer, RecordSize());
            newSize = c.UnpackValue<int32_t>();
            c.SkipUnpack();  // the value itself: read on demand
        });
}

// Nothing comes back for the record: recordBuffer is sent but not changed.
void TRemoteCursor::FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields) {
    CheckOpen();
    Call(REQUEST_FREEBLOB, [&] {
        BlobRequest(fieldNum, recordBuffer, usePhysicalFields).EncodeTo(FSession.Client().Request(), REQUEST_FREEBLOB);
    });
}

void TRemoteCursor::FreeAllBlobs(bool forceFree) {
    Call(REQUEST_FREEALLBLOBS, [&] { TFreeBlobsRequest{forceFree}.EncodeTo(FSession.Client().Request()); });
}

void TRemoteCursor::GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset, void* buffer,
                            int32_t readBytes, int32_t& actualBytes, bool usePhysicalFields) {
    CheckOpen();
    TRemoteClient& c = FSession.Client();
    // Cleared first and then raised piece by piece, so if a later piece throws it tells how many
    // bytes of the buffer are already filled.
    actualBytes = 0;
    // A large read is asked for in pieces, so that the server holds one piece of it at a time
    // beside the value rather than a second copy of the whole; a piece that comes back short is
    // the end of the value.
    auto* into = static_cast<uint8_t*>(buffer);
    int32_t left = std::max(readBytes, 0);
    // Were the piece 1000 bytes, a read of 2500 would ask for 1000, 1000 and 500; a value of 1700
    // would end the loop at its second piece, with 700. The test stands at the end, so a read of 0
    // bytes still sends one request and the server can report an error.
    do {
        const int32_t piece = std::min(left, kBlobReadPiece);
        int32_t actual = 0;
        Call(
            REQUEST_GETBLOB,
            [&] {
                TBlobRequest request = BlobRequest(fieldNum, recordBuffer, usePhysicalFields);
                request.Offset = offset;
                request.Count = piece;
                request.EncodeTo(c.Request(), REQUEST_GETBLOB);
            },
            [&] {
                actual = c.UnpackValue<int32_t>();
                // The buffer has room for just this piece, so a larger count must be refused
                // before the bytes are unpacked.
                if (actual < 0 || actual > piece) BadReply();
                UnpackExact(into, actual);
            });
        actualBytes += actual;
        into += actual;
        left -= actual;
        // The next piece starts where this one ended, in the value as well as in the buffer.
        offset += actual;
        if (actual < piece) break;
    } while (left > 0);
}

void TRemoteCursor::PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset, const void* buffer,
                            int32_t writeBytes, bool usePhysicalFields) {
    CheckOpen();
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_PUTBLOB,
        [&] {
            TBlobRequest request = BlobRequest(fieldNum, recordBuffer, usePhysicalFields);
            request.Offset = offset;
            request.Count = writeBytes;
            // With nothing to write the buffer is not looked at and may be null; the count is sent
            // as given.
            if (writeBytes > 0) {
                const auto* bytes = static_cast<const uint8_t*>(buffer);
                request.Bytes.assign(bytes, bytes + writeBytes);
            }
            request.EncodeTo(c.Request(), REQUEST_PUTBLOB);
        },
        [&] { UnpackExact(recordBuffer, RecordSize()); });
}

void TRemoteCursor::TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes, bool usePhysicalFields) {
    CheckOpen();
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_TRUNCATEBLOB,
        [&] {
            TBlobRequest request = BlobRequest(fieldNum, recordBuffer, usePhysicalFields);
            // The new length travels in the request's count. The record that comes back replaces
            // the caller's, as it does after PutBlob.
            request.Count = newBytes;
            request.EncodeTo(c.Request(), REQUEST_TRUNCATEBLOB);
        },
        [&] { UnpackExact(recordBuffer, RecordSize()); });
}

// Asks for the length without moving any contents. size is written from the reply, so it keeps its
// old value if the request throws.
void TRemoteCursor::GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t& size,
                                bool usePhysicalFields) {
    CheckOpen();
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_GETBLOBSIZE,
        [&] { BlobRequest(fieldNum, recordBuffer, usePhysicalFields).EncodeTo(c.Request(), REQUEST_GETBLOBSIZE); },
        [&] { size = c.UnpackValue<int32_t>(); });
}

}  // namespace korvel
