// The main server's filter requests: expression filters the server evaluates itself, callback
// filters for which it asks the client about every record, and dropping, activating and
// deactivating them.
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/errors.h"
#include "engine/core/filters/filter.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/client.h"
#include "engine/core/remote/replies.h"
#include "engine/core/remote/requests.h"
#include "engine/lib/expr/pack.h"
#include "engine/lib/expr/token.h"
#include "engine/lib/support/engine_error.h"
#include "engine/server/data/server_session.h"
#include "engine/server/data/server_thread.h"

namespace korvel {

// The cursor knows only a plain function and a void pointer, so this static function turns the
// pointer back into the thread that OnAddCallbackFilter registered. A null thread or cursor
// excludes the record.
bool TServerThread::FilterCallback(void* clientData, TDataCursor* cursor, uint16_t recordSize, int32_t recordNumber,
                                   const uint8_t* recordBuffer) {
    if (!clientData || !cursor) return false;
    return static_cast<TServerThread*>(clientData)->AskFilter(*cursor, recordSize, recordNumber, recordBuffer);
}

// The first lambda packs the question and the second reads the answer into passes. The order of
// the packed items is the message layout, so it must stay as the client reads it.
bool TServerThread::AskFilter(TDataCursor& cursor, uint16_t recordSize, int32_t recordNumber,
                              const uint8_t* recordBuffer) {
    // A client that cannot answer excludes the record.
    bool passes = false;
    SendCallback(
        cbFilter,
        [&] {
            Pack(recordBuffer, recordSize);
            PackValue<int32_t>(recordNumber);
            // The cursor's handle goes last and only to clients new enough to expect it; for older
            // ones the message simply ends after the record number.
            if (ClientVersion() >= kVersionFilterCursor) PackValue<int32_t>(cursor.Handle());
        },
        [&] { passes = UnpackValue<uint8_t>() != 0; });
    return passes;
}

// The packed expression becomes a tree, the cursor takes the tree as a filter, and the reply
// carries the new handle with the filter's optimize level.
void TServerThread::OnAddExpressionFilter(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    TAddExprFilterRequest request;
    request.DecodeFrom(RequestMessage(), ClientVersion());
    // Free tokens is not looked at: the tree is the server's own copy, which the cursor always frees.
    const std::vector<uint8_t>& packed = request.Expression;
    // What AddFilter refuses before it owns the tree, refused here first.
    if (!cursor.IsOpen() || cursor.FilterCount() >= kMaxFilters) RaiseError(KORVEL_REMOTEINVREQUEST);
    TExpToken* tree = nullptr;
    // The last argument selects the older token form for clients up to and including
    // kVersionOldTokens. A tree that is still null afterwards is refused as an invalid request.
    UnpackExpression(packed.data(), packed.size(), tree, ClientVersion() <= kVersionOldTokens);
    if (!tree) RaiseError(KORVEL_REMOTEINVREQUEST);
    int32_t handle = 0;
    // The true after the tree hands it over to the cursor, so it must not be freed or used here
    // after this call.
    cursor.AddFilter(nullptr, nullptr, tree, true, request.UseExisting, request.CalculateCosts, false, false, nullptr,
                     handle);
    TFilter* filter = cursor.FindFilter(handle);
    const TAddFilterReply reply{handle, filter ? static_cast<uint8_t>(filter->OptimizeLevel()) : uint8_t{0}};
    ReplyWith([&] { reply.EncodeTo(ReplyMessage(), REQUEST_ADDEXPRFILTER); });
}

void TServerThread::OnAddCallbackFilter(uint16_t, TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    TAddCallbackFilterRequest request;
    request.DecodeFrom(RequestMessage(), ClientVersion());
    int32_t handle = 0;
    // The client data must be exactly a TServerThread pointer, because FilterCallback casts it
    // back to that type. No tree is passed, which is why the reply below gives 0 as the optimize
    // level.
    cursor.AddFilter(this, nullptr, nullptr, false, request.UseExisting, request.CalculateCosts, false, false,
                     &TServerThread::FilterCallback, handle);
    ReplyWith([&] { TAddFilterReply{handle, 0}.EncodeTo(ReplyMessage(), REQUEST_ADDCALLBACKFILTER); });
}

// Three request codes share this handler. With handle 5 each of them first needs filter 5 to
// exist; with handle 0 only the drop request skips that lookup.
void TServerThread::OnDropOrSwitchFilter(uint16_t code, TServerSession& session) {
    TDataCursor& cursor = GetDataCursor(session);
    VerifyClientPosition(cursor);
    TNumberRequest request;
    request.DecodeFrom(RequestMessage());
    const int32_t handle = request.Number;
    // Handle 0 drops every filter; the others must name one.
    if (handle != 0 || code != REQUEST_DROPFILTER)
        if (!cursor.FindFilter(handle)) RaiseError(KORVEL_REMOTEINVREQUEST);
    if (code == REQUEST_DROPFILTER) {
        cursor.DropFilter(handle, false);
    } else if (code == REQUEST_ACTIVATEFILTER) {
        cursor.ActivateFilter(handle);
        // Activation has a reply of its own, the execution time ahead of the cursor's state, so it
        // returns before the common reply at the end. Falling through would answer twice.
        ReplyWith([&] {
            TActivateFilterReply{cursor.FilterExecutionTime(), CursorInfoOf(cursor)}.EncodeTo(ReplyMessage(),
                                                                                           ClientVersion());
        });
        return;
    } else {
        cursor.DeactivateFilter(handle);
    }
    ReplyCursorInfo(cursor);
}

// The table is a function-local static, built once on first use, so the returned span stays valid
// after the call. Handlers listed under several codes tell them apart by their code argument.
std::span<const TServerThread::TRoute> TServerThread::FilterRoutes() {
    static const TRoute routes[] = {
        {REQUEST_ADDEXPRFILTER, &TServerThread::OnAddExpressionFilter},
        {REQUEST_ADDCALLBACKFILTER, &TServerThread::OnAddCallbackFilter},
        {REQUEST_DROPFILTER, &TServerThread::OnDropOrSwitchFilter},
        {REQUEST_ACTIVATEFILTER, &TServerThread::OnDropOrSwitchFilter},
        {REQUEST_DEACTIVATEFILTER, &TServerThread::OnDropOrSwitchFilter},
    };
    return routes;
}

}  // namespace korvel
