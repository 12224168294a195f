#include "engine/core/remote/client.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/replies.h"
#include "platform/net/socket.h"
#include "platform/os/system.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// Field offsets of the 1567-byte trace record.
constexpr std::size_t tDateTime = 0, tEventType = 8, tElapsed = 9, tEncryption = 13, tCompression = 14, tHost = 15,
                      tAddress = 271, tPort = 527, tService = 531, tUser = 787, tRequestID = 1043,
                      tRequestName = 1045, tRequestSize = 1301, tResultID = 1305, tResultName = 1307,
                      tReplySize = 1563;
static_assert(tReplySize + 4 == kTraceRecordSize);

template <class T>
void PutAt(uint8_t* out, const T& value) {
    std::memcpy(out, &value, sizeof value);
}
template <class T>
T GetAt(const uint8_t* in) {
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}
void PutShort(uint8_t* out, const std::string& text) {
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, text.data(), n);
}
std::string GetShort(const uint8_t* in) { return std::string(reinterpret_cast<const char*>(in + 1), in[0]); }

}  // namespace

TDataTraceRecordBytes TDataTraceRecord::ToBytes() const {
    TDataTraceRecordBytes b{};
    PutAt(b.data() + tDateTime, DateTime);
    b[tEventType] = EventType;
    PutAt(b.data() + tElapsed, ElapsedTime);
    b[tEncryption] = RemoteEncryption ? 1 : 0;
    b[tCompression] = RemoteCompression;
    PutShort(b.data() + tHost, RemoteHost);
    PutShort(b.data() + tAddress, RemoteAddress);
    PutAt(b.data() + tPort, RemotePort);
    PutShort(b.data() + tService, RemoteService);
    PutShort(b.data() + tUser, RemoteUser);
    PutAt(b.data() + tRequestID, RemoteRequestID);
    PutShort(b.data() + tRequestName, RemoteRequestName);
    PutAt(b.data() + tRequestSize, RemoteRequestSize);
    PutAt(b.data() + tResultID, RemoteReplyResultID);
    PutShort(b.data() + tResultName, RemoteReplyResultName);
    PutAt(b.data() + tReplySize, RemoteReplySize);
    return b;
}

TDataTraceRecord TDataTraceRecord::FromBytes(const TDataTraceRecordBytes& b) {
    TDataTraceRecord r;
    r.DateTime = GetAt<double>(b.data() + tDateTime);
    r.EventType = b[tEventType];
    r.ElapsedTime = GetAt<uint32_t>(b.data() + tElapsed);
    r.RemoteEncryption = b[tEncryption] != 0;
    r.RemoteCompression = b[tCompression];
    r.RemoteHost = GetShort(b.data() + tHost);
    r.RemoteAddress = GetShort(b.data() + tAddress);
    r.RemotePort = GetAt<int32_t>(b.data() + tPort);
    r.RemoteService = GetShort(b.data() + tService);
    r.RemoteUser = GetShort(b.data() + tUser);
    r.RemoteRequestID = GetAt<uint16_t>(b.data() + tRequestID);
    r.RemoteRequestName = GetShort(b.data() + tRequestName);
    r.RemoteRequestSize = GetAt<int32_t>(b.data() + tRequestSize);
    r.RemoteReplyResultID = GetAt<uint16_t>(b.data() + tResultID);
    r.RemoteReplyResultName = GetShort(b.data() + tResultName);
    r.RemoteReplySize = GetAt<int32_t>(b.data() + tReplySize);
    return r;
}

TRemoteClient::TRemoteClient(TDataEngine& engine) : FEngine(engine) {}

void TRemoteClient::SetTraceIdentity(const std::string& host, const std::string& address, int32_t port,
                                     const std::string& service, const std::string& user) {
    FTraceIdentity.RemoteHost = host;
    FTraceIdentity.RemoteAddress = address;
    FTraceIdentity.RemotePort = port;
    FTraceIdentity.RemoteService = service;
    FTraceIdentity.RemoteUser = user;
}

void TRemoteClient::DoTrace(uint8_t eventType, uint32_t elapsedTime) {
    if (!FTracing || !FTraceHook) return;
    try {
        TDataTraceRecord r = FTraceIdentity;
        r.DateTime = platform::LocalNow();
        r.EventType = eventType;
        r.ElapsedTime = elapsedTime;
        r.RemoteEncryption = FIsEncrypted;
        r.RemoteCompression = FCompression;
        if (eventType == teRequest) {
            r.RemoteRequestID = FRequest.Header.Code;
            r.RemoteRequestName = TranslateRequestConstant(FRequest.Header.Code);
            r.RemoteRequestSize = FRequest.Header.TotalSize;
        } else if (eventType == teReply) {
            r.RemoteReplyResultID = FReply.Header.Code;
            r.RemoteReplyResultName = TranslateErrorConstant(FReply.Header.Code);
            r.RemoteReplySize = FReply.Header.TotalSize;
        }
        FTraceHook(r.ToBytes());
    } catch (...) {
        // A failing trace hook never disturbs the exchange.
    }
}

TRemoteClient::~TRemoteClient() { CloseSocket(); }

void TRemoteClient::Attach(std::unique_ptr<platform::Socket> socket) { FSocket = std::move(socket); }

void TRemoteClient::CloseSocket() {
    if (FSocket) {
        FSocket->Shutdown();
        FSocket->Close();
        FSocket.reset();
    }
}

bool TRemoteClient::SocketConnected() const { return FSocket && FSocket->Connected(); }

void TRemoteClient::SetEncryption(bool encrypted, const std::string& password) {
    FIsEncrypted = encrypted;
    FEncryptData.clear();
    if (encrypted) {
        uint8_t key[16];
        MD5DigestToBytes(MD5DigestOfString(password), key);
        FEngine.CryptoInit(key, 16, FEncryptData);
    }
}

void TRemoteClient::StartRemoteRequest() { FSessionLock.lock(); }

void TRemoteClient::EndRemoteRequest() {
    FRequest.Buffer.Resize(kMessageBufferStep, true);
    FReply.Buffer.Resize(kMessageBufferStep, true);
    FSessionLock.unlock();
}

void TRemoteClient::EndPack() {
    TCryptoContext* cipher = FIsEncrypted && !FInitializingConnection ? &FEncryptData : nullptr;
    FRequest.EndPack(FEngine, FCompression, FRemoteEngineVersion, cipher);
    FLastRequestHeader = FRequest.Header;
}

void TRemoteClient::Disconnect() {
    if (FConnection)
        FConnection->Disconnect();
    else
        CloseSocket();
}

void TRemoteClient::RaiseCommLost() { FEngine.RaiseError(KORVEL_REMOTECOMMLOST, FRemoteLocation); }

bool TRemoteClient::SendRequest() {
    try {
        const bool report = !FPinging && FSendHook;
        const uint32_t start = platform::TickCount();
        if (report) FSendHook(0, 0);
        const int32_t total = FRequest.Header.TotalSize;
        int32_t sent = 0;
        int32_t lastPercent = 0;
        while (sent < total && SocketConnected()) {
            const int64_t n = FSocket->Send(FRequest.Buffer.Data() + sent, std::min(total - sent, kMessageBufferStep));
            if (n <= 0) return false;
            sent += static_cast<int32_t>(n);
            const int32_t percent = static_cast<int32_t>(static_cast<int64_t>(sent) * 100 / total);
            if (report && percent >= lastPercent + FProgressPercent && sent < total) {
                FSendHook(sent, percent);
                lastPercent = percent;
            }
        }
        if (sent != total) return false;
        if (report) FSendHook(total, 100);
        DoTrace(teRequest, platform::ElapsedTicks(start, platform::TickCount()));
        return true;
    } catch (...) {
        return false;
    }
}

void TRemoteClient::Send() {
    if (!SendRequest()) {
        Disconnect();
        RaiseCommLost();
    }
}

namespace {

struct ProgressState {
    const TRemoteClient::TProgressHook* Hook;
    uint8_t Step;
    int32_t LastPercent;
};

void ReportReceive(void* data, int32_t done, int32_t total) {
    auto& state = *static_cast<ProgressState*>(data);
    if (total <= 0 || done >= total) return;  // the start and the end are reported by the caller
    const auto percent = static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
    if (percent >= state.LastPercent + state.Step) {
        (*state.Hook)(done, percent);
        state.LastPercent = percent;
    }
}

}  // namespace

TReceiveResult TRemoteClient::ReceiveReply() {
    if (!FSocket) return rrFailed;
    const uint32_t start = platform::TickCount();
    const bool report = !FPinging && FReceiveHook;
    ProgressState state{&FReceiveHook, FProgressPercent, 0};
    TReceiveOptions options;
    options.WaitMs = static_cast<int>(FTimeOut) * 1000;
    options.PieceWaitMs = options.WaitMs;  // no progress for TimeOut seconds ends a half-sent reply
    options.MaxMessageSize = FMaxMessageSize;
    if (report) FReceiveHook(0, 0);
    int32_t received = 0;
    const TReceiveResult result =
        ReceiveMessage(*FSocket, FEngine, FReply.Buffer, received, options, report ? ReportReceive : nullptr, &state);
    if (result != rrComplete) return result;
    if (report) FReceiveHook(received, 100);
    // A reply that does not decode raises 15002 from here.
    TCryptoContext* cipher = FIsEncrypted && !FInitializingConnection ? &FEncryptData : nullptr;
    FReply.BeginUnpack(FEngine, received, cipher, FMaxMessageSize);
    DoTrace(teReply, platform::ElapsedTicks(start, platform::TickCount()));
    return rrComplete;
}

void TRemoteClient::SendCallbackResponse(bool answer) {
    SendCallbackAnswer([&] { PackValue(static_cast<uint8_t>(answer ? 1 : 0)); });
}

void TRemoteClient::SendCallbackAnswer(const std::function<void()>& pack) {
    SetRequestCode(REQUEST_CALLBACKRESPONSE);
    BeginPack();
    if (pack) pack();
    EndPack();
    Send();
}

void TRemoteClient::Receive(uint16_t& callbackType) {
    for (;;) {
        const TReceiveResult result = ReceiveReply();
        if (result == rrFailed) {
            Disconnect();
            RaiseCommLost();
        }
        if (result == rrTimeout) {
            if (!FTimeoutHook) {
                Disconnect();
                RaiseCommLost();
            }
            bool stayConnected = false;
            FTimeoutHook(stayConnected);
            if (!stayConnected) {
                Disconnect();
                throw platform::EAbort();
            }
            continue;
        }
        if (GetResultCode() != KORVEL_REMOTECALLBACK) return;
        callbackType = FReply.UnpackValue<uint16_t>();
        FCallbackType = callbackType;
        if (callbackType == cbPassword) {
            // A hook that fails gave no password: the server, still waiting, gets its answer.
            bool given = false;
            try {
                given = FPasswordHook && FPasswordHook();
            } catch (...) {
                given = false;
            }
            SendCallbackResponse(given);
        } else if (callbackType == cbProcedureProgress) {
            std::string status;
            FReply.UnpackString(status);
            const auto percent = FReply.UnpackValue<uint16_t>();
            bool abort = FReply.UnpackValue<uint8_t>() != 0;
            if (FProcedureProgressHook) FProcedureProgressHook(status, percent, abort);
            SendCallbackResponse(abort);
        } else {
            return;
        }
    }
}

void TRemoteClient::SendReceive() {
    // The request as sent: a callback answer or a nested request overwrites the send buffer, and a
    // resend after a reconnection must repeat the original request.
    const TRequestHeader header = FRequest.Header;
    const TMessageHeader lastHeader = FLastRequestHeader;
    std::vector<uint8_t> original(FRequest.Buffer.Data(), FRequest.Buffer.Data() + header.TotalSize);
    for (int attempt = 1;; ++attempt) {
        try {
            Send();
            uint16_t callbackType = 0;
            Receive(callbackType);
            return;
        } catch (const platform::EAbort&) {
            RaiseCommLost();
        } catch (...) {
            if (attempt >= 2 || !FConnection) throw;
        }
        FConnection->HandleReconnect();
        FRequest.Header = header;
        FLastRequestHeader = lastHeader;
        FRequest.Buffer.Resize(header.TotalSize, false);
        std::copy(original.begin(), original.end(), FRequest.Buffer.Data());
    }
}

void TRemoteClient::CheckForException() {
    if (GetResultCode() != 0) UnpackException();
}

void TRemoteClient::UnpackException() {
    TErrorReply e;
    e.DecodeFrom(FReply, FRemoteEngineVersion);
    e.Context.RemoteName = FRemoteLocation;
    FEngine.RaiseError(GetResultCode(), e.Context);
}

}  // namespace korvel
