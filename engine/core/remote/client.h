#pragma once
// The client side of the message protocol: one remote session's exchange with its database server.
// Every remote operation follows one pattern:
//   StartRemoteRequest; SetRequestCode; BeginPack; Pack...; EndPack; SendReceive; CheckForException;
//   Unpack... in the order the server wrote the results; EndRemoteRequest (always).
// The lock brackets each exchange (it is re-entrant, so a reconnection inside an exchange can run
// its own). While a request waits for its reply, the server may ask for a table password (callback
// type 0) or report procedure progress (type 7): both are answered here; any other callback reply
// is returned to the caller's loop. Connecting, logging in and reconnecting belong to the owner,
// which hands over the socket and may install a reconnection seam.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/remote/message.h"

namespace platform {
class Socket;
}

namespace korvel {

// Callback types the server sends with result 11284.
inline constexpr uint16_t cbPassword = 0;
inline constexpr uint16_t cbFilter = 1;
inline constexpr uint16_t cbProgress = 2;
inline constexpr uint16_t cbAbortProgress = 3;
inline constexpr uint16_t cbStepProgress = 4;
inline constexpr uint16_t cbLog = 5;
inline constexpr uint16_t cbDataLost = 6;
inline constexpr uint16_t cbProcedureProgress = 7;
inline constexpr uint16_t cbCachedUpdateError = 8;

// The trace record handed to the trace hook: 1567 bytes, short strings as a length byte and up to
// 255 characters.
inline constexpr std::size_t kTraceRecordSize = 1567;
using TDataTraceRecordBytes = std::array<uint8_t, kTraceRecordSize>;
inline constexpr uint8_t teConnect = 0;
inline constexpr uint8_t teReconnect = 1;
inline constexpr uint8_t teDisconnect = 2;
inline constexpr uint8_t teRequest = 3;
inline constexpr uint8_t teReply = 4;

struct TDataTraceRecord {
    double DateTime = 0;
    uint8_t EventType = 0;
    uint32_t ElapsedTime = 0;
    bool RemoteEncryption = false;
    uint8_t RemoteCompression = 0;
    std::string RemoteHost;
    std::string RemoteAddress;
    int32_t RemotePort = 0;
    std::string RemoteService;
    std::string RemoteUser;
    uint16_t RemoteRequestID = 0;
    std::string RemoteRequestName;
    int32_t RemoteRequestSize = 0;
    uint16_t RemoteReplyResultID = 0;
    std::string RemoteReplyResultName;
    int32_t RemoteReplySize = 0;

    TDataTraceRecordBytes ToBytes() const;
    static TDataTraceRecord FromBytes(const TDataTraceRecordBytes& bytes);
};

// What the exchange needs of the connection's owner.
class IRemoteConnection {
public:
    virtual ~IRemoteConnection() = default;
    // Closes the connection after a failure (the owner's session state included).
    virtual void Disconnect() = 0;
    // Re-establishes the connection interactively; raises when it cannot.
    virtual void HandleReconnect() = 0;
};

class TRemoteClient {
public:
    using TProgressHook = std::function<void(int32_t bytes, int32_t percent)>;
    // Asked when no reply came within TimeOut seconds; true keeps waiting.
    using TTimeoutHook = std::function<void(bool& stayConnected)>;
    // Callback type 0: true when a password was given.
    using TPasswordHook = std::function<bool()>;
    using TProcedureProgressHook = std::function<void(const std::string& status, uint16_t percent, bool& abort)>;

    explicit TRemoteClient(TDataEngine& engine);
    ~TRemoteClient();
    TRemoteClient(const TRemoteClient&) = delete;
    TRemoteClient& operator=(const TRemoteClient&) = delete;

    // ---- Connection state (set by the owner) ---------------------------------------------------
    void Attach(std::unique_ptr<platform::Socket> socket);
    // Closes and drops the socket.
    void CloseSocket();
    platform::Socket* Socket() const { return FSocket.get(); }
    bool SocketConnected() const;
    void SetConnection(IRemoteConnection* connection) { FConnection = connection; }

    uint8_t Compression() const { return FCompression; }
    void SetCompression(uint8_t value) { FCompression = value; }
    bool IsEncrypted() const { return FIsEncrypted; }
    // Turns encryption on or off; on, the traffic key is the MD5 digest of the password.
    void SetEncryption(bool encrypted, const std::string& password);
    TCryptoContext& EncryptData() { return FEncryptData; }
    bool InitializingConnection() const { return FInitializingConnection; }
    void SetInitializingConnection(bool value) { FInitializingConnection = value; }
    uint16_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(uint16_t seconds) { FTimeOut = seconds; }
    int64_t RemoteEngineVersion() const { return FRemoteEngineVersion; }
    void SetRemoteEngineVersion(int64_t value) { FRemoteEngineVersion = value; }
    const std::string& RemoteLocation() const { return FRemoteLocation; }
    void SetRemoteLocation(const std::string& value) { FRemoteLocation = value; }
    uint8_t ProgressPercent() const { return FProgressPercent; }
    void SetProgressPercent(uint8_t value) { FProgressPercent = value ? value : 1; }
    bool Pinging() const { return FPinging; }
    void SetPinging(bool value) { FPinging = value; }
    int32_t MaxMessageSize() const { return FMaxMessageSize; }
    void SetMaxMessageSize(int32_t value) { FMaxMessageSize = value; }

    void SetSendProgressHook(TProgressHook hook) { FSendHook = std::move(hook); }
    void SetReceiveProgressHook(TProgressHook hook) { FReceiveHook = std::move(hook); }
    void SetTimeoutHook(TTimeoutHook hook) { FTimeoutHook = std::move(hook); }
    void SetPasswordHook(TPasswordHook hook) { FPasswordHook = std::move(hook); }
    void SetProcedureProgressHook(TProcedureProgressHook hook) { FProcedureProgressHook = std::move(hook); }

    // Tracing: while on, every request sent and reply received is handed to the hook (exceptions of
    // the hook are swallowed). The owner names the connection and traces its own connect,
    // reconnect and disconnect events through DoTrace.
    using TTraceHook = std::function<void(const TDataTraceRecordBytes& record)>;
    bool Tracing() const { return FTracing; }
    void SetTracing(bool value) { FTracing = value; }
    void SetTraceHook(TTraceHook hook) { FTraceHook = std::move(hook); }
    void SetTraceIdentity(const std::string& host, const std::string& address, int32_t port,
                          const std::string& service, const std::string& user);
    void DoTrace(uint8_t eventType, uint32_t elapsedTime);

    // ---- Exchange ------------------------------------------------------------------------------
    void StartRemoteRequest();
    // Shrinks both buffers back to 65536 bytes and leaves the lock.
    void EndRemoteRequest();

    void SetRequestCode(uint16_t value) { FRequest.Header.Code = value; }
    uint16_t GetRequestCode() const { return FRequest.Header.Code; }
    void BeginPack() { FRequest.BeginPack(); }
    void Pack(const void* buffer, int32_t count) { FRequest.Pack(buffer, count); }
    void PackString(const std::string& text) { FRequest.PackString(text); }
    template <class T>
    void PackValue(const T& value) {
        FRequest.PackValue(value);
    }
    // Compresses, frames and (once the connection is past its first request) encrypts.
    void EndPack();
    const TRequestHeader& LastRequestHeader() const { return FLastRequestHeader; }

    // Sends the packed request; on failure disconnects and raises 11276.
    void Send();
    // Waits for the reply of the request just sent, answering password and procedure-progress
    // callbacks; returns on any other reply (CallbackType holds the type of a callback reply).
    void Receive(uint16_t& callbackType);
    // Send and Receive, with one reconnection and resend of the same request after a failure.
    void SendReceive();
    // The type of the callback reply last received (its items follow).
    uint16_t CallbackType() const { return FCallbackType; }
    // Answers the callback just received with request 780 and the items `pack` adds; the reply
    // to the original request (or the next callback) follows with Receive.
    void SendCallbackAnswer(const std::function<void()>& pack);

    uint16_t GetResultCode() const { return FReply.Header.Code; }
    void CheckForException();
    // Reads the error reply and raises it as the server raised it, naming the server.
    [[noreturn]] void UnpackException();

    int32_t Unpack(void* buffer, int32_t size) { return FReply.Unpack(buffer, size); }
    int32_t UnpackString(std::string& text) { return FReply.UnpackString(text); }
    int32_t SkipUnpack() { return FReply.SkipUnpack(); }
    template <class T>
    T UnpackValue() {
        return FReply.UnpackValue<T>();
    }
    int32_t RemainingReplySize() const { return FReply.Remaining(); }

    TMessage& Request() { return FRequest; }
    TMessage& Reply() { return FReply; }

private:
    bool SendRequest();
    TReceiveResult ReceiveReply();
    void Disconnect();
    [[noreturn]] void RaiseCommLost();
    void SendCallbackResponse(bool answer);

    TDataEngine& FEngine;
    std::unique_ptr<platform::Socket> FSocket;
    IRemoteConnection* FConnection = nullptr;
    std::recursive_mutex FSessionLock;

    TMessage FRequest;
    TMessage FReply;
    TRequestHeader FLastRequestHeader;
    uint16_t FCallbackType = 0;

    uint8_t FCompression = 0;
    bool FIsEncrypted = false;
    TCryptoContext FEncryptData;
    bool FInitializingConnection = false;
    uint16_t FTimeOut = 300;
    int64_t FRemoteEngineVersion = 0;
    std::string FRemoteLocation;
    uint8_t FProgressPercent = 20;
    bool FPinging = false;
    int32_t FMaxMessageSize = kDefaultMaxMessageSize;

    TProgressHook FSendHook;
    TProgressHook FReceiveHook;
    TTimeoutHook FTimeoutHook;
    TPasswordHook FPasswordHook;
    TProcedureProgressHook FProcedureProgressHook;
    bool FTracing = false;
    TTraceHook FTraceHook;
    TDataTraceRecord FTraceIdentity;
};

}  // namespace korvel
