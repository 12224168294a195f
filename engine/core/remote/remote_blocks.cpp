// Block writes of a remote cursor: records added, changed or deleted by the server's cursor in
// one request each, with every outcome reported in the record's status byte.
#include <algorithm>
#include <cstring>

#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/client.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"

namespace korvel {

void TRemoteCursor::AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                                   uint8_t* bookmarkBuffer) {
    WriteBlock(REQUEST_ADDRECORDBLOCK, recordsAdded, paramRecordBuffer, recordBuffer, bookmarkBuffer);
}

void TRemoteCursor::UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                                      uint8_t* recordBuffer, uint8_t* bookmarkBuffer) {
    WriteBlock(REQUEST_UPDATERECORDBLOCK, recordsUpdated, paramRecordBuffer, recordBuffer, bookmarkBuffer);
}

// Sends one record image, its bookmark and one parameter per field, then overwrites both caller
// buffers with what the reply holds. The buffers must have room for RecordSize and BookmarkSize
// bytes. paramRecordBuffer is a run of slots in field order with no gaps, each BlockParamWidth
// bytes wide.
void TRemoteCursor::WriteBlock(uint16_t code, int32_t& done, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                               uint8_t* bookmarkBuffer) {
    CheckOpen();
    // Cleared before the request, so that a call that throws leaves 0 and not the caller's old
    // number.
    done = 0;
    const int32_t bookmarkSize = BookmarkSize();
    TRemoteClient& c = FSession.Client();
    Call(
        code,
        [&] {
            TWriteBlockRequest request;
            request.Record = RecordBytes(recordBuffer);
            request.Bookmark.assign(bookmarkBuffer, bookmarkBuffer + bookmarkSize);
            // A BLOB's slot holds its flag, size and a pointer to the contents, which travel
            // themselves; an empty or missing value travels as no bytes.
            const uint8_t* p = paramRecordBuffer;
            for (const TFieldDefinition& d : Fields()) {
                const int32_t width = TDataCursor::BlockParamWidth(d);
                TBlockParam& param = request.Params.emplace_back();
                if (d.DataType == fldBLOB) {
                    int32_t size = 0;
                    const uint8_t* bytes = nullptr;
                    // The slot has the flag at byte 0, the size at bytes 1 to 4 and the pointer
                    // from byte 5. These offsets are unaligned, hence memcpy.
                    std::memcpy(&size, p + 1, 4);
                    std::memcpy(&bytes, p + 5, sizeof bytes);
                    param.IsBlob = true;
                    param.BlobFlag = p[0];
                    // Contents are copied when the flag, the pointer and a positive size all
                    // agree; otherwise the flag alone travels.
                    if (p[0] != 0 && bytes && size > 0) param.Value.assign(bytes, bytes + size);
                } else {
                    param.Value.assign(p, p + width);
                }
                p += width;
            }
            request.EncodeTo(c.Request());
        },
        [&] {
            TRecordBlockReply reply;
            reply.DecodeFrom(c.Reply(), code, RecordSize(), bookmarkSize);
            TakeCursorInfo(std::move(reply.Info));
            // bookmarkBuffer was sized before the call. If the cursor info just taken changes the
            // bookmark length, the copy below would no longer match it, so the check stands before
            // any copying.
            if (BookmarkSize() != bookmarkSize) RaiseError(KORVEL_REMOTEINVREQUEST);
            done = reply.Done;
            std::copy(reply.Records.begin(), reply.Records.end(), recordBuffer);
            std::copy(reply.Bookmarks.begin(), reply.Bookmarks.end(), bookmarkBuffer);
        });
}

void TRemoteCursor::DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* recordsBuffer,
                                      uint8_t* bookmarksBuffer) {
    CheckOpen();
    recordsDeleted = 0;
    // A negative count is taken as 0, which sends a request with no records.
    const int32_t count = std::max(numRecords, 0);
    TRemoteClient& c = FSession.Client();
    Call(
        REQUEST_DELETERECORDBLOCK,
        [&] { BlockRequest(count, recordsBuffer, bookmarksBuffer).EncodeTo(c.Request()); },
        [&] {
            TRecordBlockReply reply;
            // The reply is decoded for count records and 0 bookmark bytes: the records come back
            // into recordsBuffer, while bookmarksBuffer is sent but not written.
            reply.DecodeFrom(c.Reply(), REQUEST_DELETERECORDBLOCK, count * RecordSize(), 0);
            TakeCursorInfo(std::move(reply.Info));
            recordsDeleted = reply.Done;
            std::copy(reply.Records.begin(), reply.Records.end(), recordsBuffer);
        });
}

}  // namespace korvel
