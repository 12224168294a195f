#include "engine/server/connection/base_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/replies.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/server/log/server_log.h"
#include "platform/net/socket.h"
#include "platform/os/memory.h"
#include "platform/os/system.h"

namespace korvel {

namespace {

// Engine errors that are part of normal work and not worth a log entry.
bool Unlogged(uint16_t code) { return code == 8708 || code == 8709 || code == 8710 || code == 9729; }

// The table name without its folder and without the engine's data-file extension.
std::string BaseTableName(const std::string& name, const std::string& dataExtension) {
    std::string base = name;
    const std::size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    if (!dataExtension.empty() && base.size() >= dataExtension.size()) {
        const std::string tail = base.substr(base.size() - dataExtension.size());
        if (CompareTextNoCase(tail, dataExtension) == 0) base.erase(base.size() - dataExtension.size());
    }
    return base;
}

}  // namespace

TBaseThread::TBaseThread(IConnectionHost& host, platform::Socket& socket) : FHost(host), FSocket(socket) {}

TBaseThread::~TBaseThread() = default;

bool TBaseThread::Connected() const { return FSocket.Connected(); }

void TBaseThread::CloseConnection() {
    try {
        FSocket.Shutdown();
    } catch (...) {
        // A socket already closed has nothing left to shut down.
    }
}

TCryptoContext* TBaseThread::Cipher() {
    return !FInitializingConnection && FClientEncrypted && !FClientEncryptionData.empty() ? &FClientEncryptionData
                                                                                           : nullptr;
}

void TBaseThread::SetClientDeclaration(int64_t version, bool encrypted, const std::string& process, int32_t thread,
                                       const std::string& uniqueID) {
    std::lock_guard lock(FIdentitySection);
    FClientVersion = version;
    FClientEncrypted = encrypted;
    FClientProcess = process;
    FClientThread = thread;
    FClientUniqueID = uniqueID;
}

TConnectionIdentity TBaseThread::Identity() const {
    std::lock_guard lock(FIdentitySection);
    return {FClientVersion, FClientAddress, FClientEncrypted, FThreadID};
}

void TBaseThread::Initialize() {
    FInitializingConnection = true;
    FSessionHandle = 0;
    FCloseAfterSend = false;
    {
        std::lock_guard lock(FIdentitySection);
        FClientAddress = FSocket.RemoteAddress();
        FClientUniqueID.clear();
        FClientProcess.clear();
        FClientThread = 0;
        FClientEncrypted = false;
        // A cached thread must not answer its next client by the previous client's version.
        FClientVersion = 0;
        FThreadID = platform::ThreadId();
    }
    FClientEncryptionData = FHost.CipherContext();
    FClientCompression = 0;
    FRequestCode.store(0, std::memory_order_relaxed);
    FLoggedIn = false;
    SetLoginStage(lsSilent);
    FServing.store(false, std::memory_order_release);
    FHeardAt.store(0, std::memory_order_release);
    FAnsweredAt.store(0, std::memory_order_release);
    FTurn.store(tnClient, std::memory_order_release);
    BeginPreLogin();
}

bool TBaseThread::MoveTurn(uint8_t from, uint8_t to) {
    uint8_t seen = from;
    return FTurn.compare_exchange_strong(seen, to, std::memory_order_acq_rel) || seen != tnClosedForRoom;
}

bool TBaseThread::ClaimForRoom() {
    for (uint8_t from : {tnClient, tnWaitingOut})
        if (FTurn.compare_exchange_strong(from, tnClosedForRoom, std::memory_order_acq_rel)) return true;
    return false;
}

void TBaseThread::BeginWaitingOut() { MoveTurn(tnServer, tnWaitingOut); }

bool TBaseThread::EndWaitingOut() { return MoveTurn(tnWaitingOut, tnServer); }

void TBaseThread::AnswerClosedForRoom() {
    try {
        SetResultCode(KORVEL_REMOTEMAXCONNECT);
        BeginReply();
        EndReply();
        Send();
    } catch (...) {
        // Closed all the same.
    }
}

void TBaseThread::BeginPreLogin() {
    int64_t seconds = FHost.PreLoginLimits().LoginTimeout;
    // A connection over the cap has its connect request answered with the refusal, or nothing.
    if (FOverCap) seconds = std::min<int64_t>(seconds, kOverCapWaitSeconds);
    FLoginDeadline = platform::MonotonicMilliseconds() + seconds * 1000;
    if (FOverCap) return;
    if (!FPreLogin) FHost.EnterPreLogin(*this);
    FPreLogin = true;
}

void TBaseThread::EndPreLogin() {
    if (FPreLogin) FHost.LeavePreLogin(*this);
    FPreLogin = false;
}

void TBaseThread::SetLoggedIn(bool loggedIn, const std::string& user) {
    FLoggedIn = loggedIn;
    FUser = loggedIn ? user : std::string();
    if (loggedIn)
        EndPreLogin();
    else
        BeginPreLogin();
}

void TBaseThread::Pause(int64_t ms) {
    const int64_t end = platform::MonotonicMilliseconds() + ms;
    for (int64_t left = ms; left > 0 && !Terminated() && Connected() && !ClosedForRoom();
         left = end - platform::MonotonicMilliseconds())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 20)));
}

int32_t TBaseThread::MessageLimit() {
    const int32_t max = FHost.MaxMessageSize();
    return FLoggedIn ? max : std::min(max, FHost.PreLoginLimits().MaxMessageSize);
}

void TBaseThread::Reset() {
    EndPreLogin();
    ReturnBudget();
    FUser.clear();
    FClientEncryptionData.clear();
    FReceive.Buffer.Free();
    FSend.Buffer.Free();
    FSaved.Buffer.Free();
    FHasSaved = false;
    FInitializingConnection = false;
    FCloseAfterSend = false;
}

void TBaseThread::HandleReceive(uint16_t, bool) { ReplyInvalidRequest(); }

// ---- Receiving ----------------------------------------------------------------------------------

uint8_t TBaseThread::Receive(int64_t capMs) {
    // The buffer is the new request's: what the last one held of the shared bytes goes back (a
    // request waiting for a callback answer has read its items already).
    ReturnBudget();
    FReceive.Buffer.Resize(kMessageBufferStep, true);
    TReceiveOptions options;
    int wait = static_cast<int>(FHost.Timeout()) * 1000;
    if (capMs >= 0) wait = static_cast<int>(std::min<int64_t>(wait, capMs));
    if (!FLoggedIn) {
        // A client that has not logged in by its deadline is done with.
        const int64_t left = FLoginDeadline - platform::MonotonicMilliseconds();
        if (left <= 0) return rrTimeout;
        wait = static_cast<int>(std::min<int64_t>(wait, left));
    }
    options.WaitMs = wait;
    // Once a message began its bytes must keep arriving, and the whole of it must arrive within
    // the time-out, so that a client that stops or dribbles half-way keeps neither this thread nor
    // what its bytes hold for long.
    options.PieceWaitMs = std::min(wait, std::max(1, FHost.RequestStallMs()));
    options.MessageDeadlineMs = wait;
    options.MaxMessageSize = MessageLimit();
    options.MayHold = [this](int64_t bytes) {
        // The request's header has been read: its client is at work, not silent.
        if (FHeardAt.load(std::memory_order_relaxed) == 0)
            FHeardAt.store(platform::MonotonicMilliseconds(), std::memory_order_release);
        return HoldRequestBytes(bytes);
    };
    // The first bytes of a request are read only once the request is the server's turn: a
    // connection the host claimed to close for room reads nothing more.
    options.MayBegin = [this] { return MoveTurn(tnClient, tnServer); };
    return ReceiveMessage(FSocket, FHost.Engine(), FReceive.Buffer, FReceivedSize, options);
}

bool TBaseThread::HoldRequestBytes(int64_t bytes) {
    const int64_t beyond = bytes - kOwnMessageBytes - FBudgetHeld;
    if (beyond <= 0) return true;
    if (TakeBudget(beyond) == beyond) return true;
    FRefusal = "it would hold more than the " + std::to_string(kOwnMessageBytes + FBudgetHeld) +
               " bytes it could be given while other requests" + (FUser.empty() ? "" : " (the user's own included)") +
               " hold the rest";
    // Warned of now: the rest of the request may never come.
    LogConnectionEvent(lcWarning, "Request refused [" + FRefusal + "]", FUser);
    ReturnBudget();
    return false;
}

int64_t TBaseThread::TakeBudget(int64_t bytes) {
    if (FBudgetHeld == 0) FBudgetUser = FUser;
    const int64_t given = FHost.TakeMessageBytes(FBudgetUser, bytes);
    FBudgetHeld += given;
    return given;
}

int64_t TMessageBudget::Take(const std::string& user, int64_t bytes) {
    std::lock_guard lock(FSection);
    const auto held = FHeld.find(user);
    const int64_t mine = held == FHeld.end() ? 0 : held->second;
    const int64_t given = std::clamp<int64_t>(bytes, 0, std::max<int64_t>(0, std::min(FLeft, FPerUser - mine)));
    if (given > 0) {
        FLeft -= given;
        FHeld[user] = mine + given;
    }
    return given;
}

void TMessageBudget::Return(const std::string& user, int64_t bytes) {
    if (bytes <= 0) return;
    std::lock_guard lock(FSection);
    FLeft += bytes;
    const auto held = FHeld.find(user);
    if (held != FHeld.end() && (held->second -= bytes) <= 0) FHeld.erase(held);
}

int64_t TMessageBudget::Left() {
    std::lock_guard lock(FSection);
    return FLeft;
}

void TBaseThread::ReturnBudget() {
    FHost.ReturnMessageBytes(FBudgetUser, FBudgetHeld);
    FBudgetHeld = 0;
}

void TBaseThread::RequestDecoded() {
    ReturnBudget();
    FReceive.Buffer.Resize(kMessageBufferStep, true);
}

void TBaseThread::BeginUnpack() {
    // Every connection may hold kOwnMessageBytes of a request of its own; beyond that a request
    // takes from the bytes the server's connections share, so that many of them at once cannot
    // take the memory: the bytes of the request as sent were taken as they arrived, and a
    // compressed one inflates up to the message limit within what it gets besides (a request that
    // would inflate beyond is refused).
    const int32_t limit = MessageLimit();
    int64_t inflating = -1;  // stays so for a request sent uncompressed
    FReceive.Header = {};    // so that a request refused before its header is read shows none
    try {
        FLargeRequest = FReceivedSize > kOwnMessageBytes;
        // First within the connection's own bytes, then within twice as much each time, so that a
        // request takes of the shared bytes about what it inflates to, not all it might.
        FReceive.BeginUnpack(FHost.Engine(), FReceivedSize, Cipher(), [&](int32_t tried) -> int32_t {
            if (inflating < 0) inflating = 0;
            if (tried == 0) return static_cast<int32_t>(std::min<int64_t>(limit, kOwnMessageBytes));
            FLargeRequest = true;  // inflated in the heap
            const int64_t want = std::min<int64_t>(limit, int64_t{tried} * 2) - kOwnMessageBytes - inflating;
            if (want > 0) inflating += TakeBudget(want);
            return static_cast<int32_t>(std::min<int64_t>(limit, kOwnMessageBytes + inflating));
        });
    } catch (const EEngineError& e) {
        ReturnBudget();
        // Short of the shared bytes, a request that does not inflate within what it got is refused
        // for them: the log says so rather than report a fault.
        const int64_t granted = kOwnMessageBytes + inflating;
        if (e.ErrorCode == KORVEL_UNCOMPRESS && inflating >= 0 && granted < limit)
            throw ERequestRefused("it does not inflate within the " + std::to_string(granted) +
                                  " bytes it could be given while the server's other requests hold the rest");
        throw;
    } catch (...) {
        ReturnBudget();
        throw;
    }
    // Only what the request holds stays taken, until it is decoded.
    const int64_t held = std::clamp<int64_t>(FReceive.Buffer.Size() - kOwnMessageBytes, 0, FBudgetHeld);
    FHost.ReturnMessageBytes(FBudgetUser, FBudgetHeld - held);
    FBudgetHeld = held;
    FRequestCode.store(FReceive.Header.Code, std::memory_order_relaxed);
    FClientCompression = CompressionDeclared(FReceive.Header.Compression);
}

// ---- Replies ------------------------------------------------------------------------------------

void TBaseThread::BeginReply() {
    const uint16_t code = FSend.Header.Code;
    FSend.BeginPack();
    FSend.Header.Code = code;
}

void TBaseThread::EndReply() { FSend.EndPack(FHost.Engine(), FClientCompression, FClientVersion, Cipher()); }

bool TBaseThread::Send() {
    const int32_t total = FSend.Header.TotalSize;
    int32_t sent = 0;
    while (sent < total && !Terminated() && Connected()) {
        const int64_t n = FSocket.Send(FSend.Buffer.Data() + sent, std::min(total - sent, kMessageBufferStep));
        if (n <= 0) return false;
        sent += static_cast<int32_t>(n);
    }
    return sent == total;
}

void TBaseThread::LogConnectionError(const std::string& text, const std::string& cliUser) {
    LogConnectionEvent(lcError, text, cliUser);
}

void TBaseThread::LogConnectionEvent(uint8_t category, const std::string& text, const std::string& cliUser) {
    try {
        // An error the engine raised here names no server; the log names this one.
        std::string named = text;
        const std::string nameless = "database server at ''";
        if (const std::size_t at = named.find(nameless); at != std::string::npos)
            named.replace(at, nameless.size(), "database server at '" + FHost.ServerName() + "'");
        FHost.Log().LogEvent(LocalNow(), category, leNone, named, kEngineVersion, FClientVersion, FClientAddress,
                             FClientEncrypted, cliUser, FReceive.Header.Code, FThreadID, FSessionHandle);
    } catch (...) {
        // A failing log hook must not take the connection down with it.
    }
}

void TBaseThread::LogException(const std::exception& e, const std::string& cliUser,
                               const std::string& additionalInfo) {
    if (const auto* engineError = dynamic_cast<const EEngineError*>(&e); engineError && Unlogged(engineError->ErrorCode))
        return;
    std::string text = std::string("Engine error [") + e.what() + "]";
    // A refusal at one of the server's memory bounds says first which bound refused: the engine's
    // text for the code speaks of the system's memory, which is not what ran short.
    if (const auto* engineError = dynamic_cast<const EEngineError*>(&e);
        engineError && engineError->ErrorCode == KORVEL_OSENOMEM &&
        engineError->Context.Message.find(kSessionBoundReachedText) != std::string::npos)
        text = "Refused at a memory bound: " + engineError->Context.Message + " " + text;
    if (!additionalInfo.empty()) text += " Additional info [" + additionalInfo + "]";
    LogConnectionError(text, cliUser);
}

void TBaseThread::PackException(const std::exception& e) {
    TErrorReply reply;
    if (const auto* engineError = dynamic_cast<const EEngineError*>(&e)) {
        reply.Context = engineError->Context;
        reply.Context.TableName = BaseTableName(reply.Context.TableName, FHost.Engine().DataExtension());
        if (const auto* korvel = dynamic_cast<const EKORVELEngineError*>(&e)) reply.Context.Message = korvel->ErrorMessage();
    } else {
        reply.Context.Message = e.what();
    }
    reply.EncodeTo(FSend, FClientVersion);
}

void TBaseThread::ReplyException(const std::exception& e, const std::string& cliUser,
                                 const std::string& additionalInfo) {
    LogException(e, cliUser, additionalInfo);
    const auto* engineError = dynamic_cast<const EEngineError*>(&e);
    SetResultCode(engineError ? engineError->ErrorCode : KORVEL_REMOTEUNKNOWN);
    BeginReply();
    PackException(e);
    EndReply();
}

void TBaseThread::RefuseRequest(const std::string& why, bool logged) {
    if (!logged) LogConnectionEvent(lcWarning, "Request refused [" + why + "]", FUser);
    SetResultCode(KORVEL_REMOTEUNKNOWN);
    BeginReply();
    TErrorReply reply;
    reply.Context.Message = "request refused: " + why;
    reply.EncodeTo(FSend, FClientVersion);
    EndReply();
}

void TBaseThread::ReplyInvalidRequest() {
    SetResultCode(KORVEL_REMOTEINVREQUEST);
    BeginReply();
    TErrorReply{}.EncodeTo(FSend, FClientVersion);
    EndReply();
}

// ---- Callbacks ----------------------------------------------------------------------------------

void TBaseThread::SaveReply() {
    FSaved.Header = FSend.Header;
    FSaved.Pos = FSend.Pos;
    FSaved.Buffer.Resize(FSend.Buffer.Size(), true);
    if (FSend.Buffer.Size() > 0)
        std::copy(FSend.Buffer.Data(), FSend.Buffer.Data() + FSend.Buffer.Size(), FSaved.Buffer.Data());
    FHasSaved = true;
}

void TBaseThread::RestoreReply() {
    if (!FHasSaved) return;
    FSend.Header = FSaved.Header;
    FSend.Pos = FSaved.Pos;
    FSend.Buffer.Resize(FSaved.Buffer.Size(), true);
    if (FSaved.Buffer.Size() > 0)
        std::copy(FSaved.Buffer.Data(), FSaved.Buffer.Data() + FSaved.Buffer.Size(), FSend.Buffer.Data());
    FSaved.Buffer.Free();
    FHasSaved = false;
}

uint8_t TBaseThread::ReceiveCallback(bool personAnswers) {
    uint8_t result = 0;
    const int64_t wait = personAnswers ? int64_t{FHost.Timeout()} * 1000 : FHost.CallbackWaitMs();
    const int64_t deadline = platform::MonotonicMilliseconds() + wait;
    while (!Terminated() && Connected()) {
        const int64_t left = deadline - platform::MonotonicMilliseconds();
        result = left > 0 ? Receive(left) : static_cast<uint8_t>(rrTimeout);
        if (result == rrTimeout) {
            // The client's answer, should it come later, would be read as a request.
            CloseConnection();
            return 0;
        }
        if (result == rrFailed) return result;
        uint16_t code = 0;
        if (result == rrRefused) {
            RefuseRequest(FRefusal, true);
        } else if (result != rrComplete) {
            continue;
        } else {
            try {
                BeginUnpack();
                code = FReceive.Header.Code;
                if (code == REQUEST_CALLBACKRESPONSE) return 1;
                HandleReceive(code, true);
            } catch (const ERequestRefused& e) {
                RefuseRequest(e.what());
                // An answer the server could not take leaves the question unanswered.
                code = FReceive.Header.Code;
                if (code == REQUEST_CALLBACKRESPONSE) return rrFailed;
            }
        }
        if (code != REQUEST_PING && !Send()) CloseConnection();
        if (!Connected()) return 0;
        result = 0;
    }
    return result;
}

// ---- The connection -----------------------------------------------------------------------------

void TBaseThread::ProcessReceive() {
    struct Shrink {
        TBaseThread& t;
        ~Shrink() {
            t.ReturnBudget();
            const bool large = t.FLargeRequest || t.FSend.Buffer.Size() > kOwnMessageBytes;
            t.FReceive.Buffer.Resize(kMessageBufferStep, true);
            t.FSend.Buffer.Resize(kMessageBufferStep, true);
            // What a large request or reply took in the heap (an inflated request, its items)
            // goes back to the system rather than stay with the allocator.
            if (large) platform::ReleaseFreeMemory();
            t.FLargeRequest = false;
        }
    } shrink{*this};
    uint16_t code = 0;
    try {
        BeginUnpack();
        code = FReceive.Header.Code;
        HandleReceive(code, false);
    } catch (const ERequestRefused& e) {
        RefuseRequest(e.what());
        code = FReceive.Header.Code;  // a ping is not answered, refused or not
    }
    if (Terminated() || !Connected() || code == REQUEST_PING) return;
    if (!Send() || FCloseAfterSend) CloseConnection();
    FInitializingConnection = false;
}

void TBaseThread::ClientLoop() {
    if (Terminated() || !Connected()) return;
    try {
        Initialize();
        while (!Terminated() && Connected()) {
            uint8_t received = 2;
            try {
                received = Receive();
            } catch (const std::exception& e) {
                LogConnectionError(std::string("Internal error receiving request [") + e.what() + "]");
                CloseConnection();
                break;
            }
            if (received == rrRefused) {
                FHeardAt.store(0, std::memory_order_release);
                RefuseRequest(FRefusal, true);
                if (!Send()) CloseConnection();
                MoveTurn(tnServer, tnClient);
                continue;
            }
            if (received != rrComplete) {
                // Closed for room: a client that spoke is told why (the host shut down the
                // connection of one that never spoke, and nothing can be sent on it).
                if (ClosedForRoom()) AnswerClosedForRoom();
                CloseConnection();
                break;
            }
            FServing.store(true, std::memory_order_release);
            FHeardAt.store(0, std::memory_order_release);
            try {
                ProcessReceive();
            } catch (const std::exception& e) {
                LogConnectionError(std::string("Internal error processing request [") + e.what() + "]");
                CloseConnection();
            }
            FAnsweredAt.store(platform::MonotonicMilliseconds(), std::memory_order_release);
            FServing.store(false, std::memory_order_release);
            // The client's turn again (a login closed for room while it waited out its delay was
            // answered and closed).
            if (!MoveTurn(tnServer, tnClient)) {
                CloseConnection();
                break;
            }
            if (FOverCap) {
                CloseConnection();
                break;
            }
        }
    } catch (const std::exception& e) {
        LogConnectionError(std::string("Internal error [") + e.what() + "]");
    } catch (...) {
        LogConnectionError("Internal error [unknown exception]");
    }
    try {
        Reset();
    } catch (const std::exception& e) {
        LogConnectionError(std::string("Internal error [") + e.what() + "]");
    }
}

}  // namespace korvel
