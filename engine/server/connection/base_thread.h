#pragma once
// One accepted connection of the database server, served on its own thread: reading a request off
// the socket, decoding it (signature, decryption, decompression), unpacking its items, building,
// encoding and sending the reply, the error and invalid-request replies, the callback exchange
// through which a handler asks the client something in the middle of a request, and the loop that
// runs the connection from accept to close. The main and administration servers derive their
// dispatchers from it; this base answers every request as invalid.
// Nothing the client sends is trusted: the announced size is capped, a message must arrive whole
// within the configured time-out, decompression is capped, and every item is bounded by the real
// parameters.
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "engine/core/remote/message.h"

namespace platform {
class Socket;
}

namespace korvel {

class TBaseThread;
class TDataEngine;
class TServerLog;

// What a connection whose client has not logged in may do: send no more than a connect and a login
// need, log in within LoginTimeout seconds, and be one of at most MaxConnections such connections
// of its server (a new one beyond closes one whose client's turn it is, see the host), so that
// clients who never log in can neither exhaust the server's memory nor take the places of those
// who do.
struct TPreLoginLimits {
    int32_t MaxMessageSize = 65536;
    uint16_t LoginTimeout = 30;
    int MaxConnections = 64;
};

// What a connection needs of the server that accepted it.
class IConnectionHost {
public:
    virtual ~IConnectionHost() = default;
    virtual TDataEngine& Engine() = 0;
    virtual TServerLog& Log() = 0;
    // Seconds a connection may stay silent; read afresh at each wait.
    virtual uint16_t Timeout() = 0;
    // The server's traffic cipher; each connection works on its own copy.
    virtual TCryptoContext CipherContext() = 0;
    virtual int32_t MaxMessageSize() = 0;
    // How engine errors in the log name this server ("address:port").
    virtual std::string ServerName() { return {}; }
    // True once the server is stopping.
    virtual bool Terminated() = 0;
    virtual TPreLoginLimits PreLoginLimits() { return {}; }
    // Milliseconds the server waits for the answer to a callback a program answers: the request
    // that asked may hold locks that other users wait for meanwhile.
    virtual int32_t CallbackWaitMs() { return 10000; }
    // The bytes of requests held beyond what each connection may hold of its own, shared by every
    // connection of the server: up to `bytes` of it for a request of the user (fewer, or none,
    // while others hold it or the user's connections hold the user's share), given back with
    // ReturnMessageBytes for the same user.
    virtual int64_t TakeMessageBytes(const std::string& /*user*/, int64_t bytes) { return bytes; }
    virtual void ReturnMessageBytes(const std::string& /*user*/, int64_t) {}
    // Milliseconds a request whose bytes have begun to arrive may go without a further byte
    // before its connection is closed, however long the connection may otherwise stay silent.
    virtual int32_t RequestStallMs() { return 10000; }
    // A connection counts as not logged in from its start until its client logs in.
    virtual void EnterPreLogin(TBaseThread&) {}
    virtual void LeavePreLogin(TBaseThread&) {}
};

// What the log tells of a connection: read by other threads (a session's removal, the dead-session
// sweep) while the connection's own thread may be declaring a new client.
struct TConnectionIdentity {
    int64_t ClientVersion = 0;
    std::string ClientAddress;
    bool ClientEncrypted = false;
    int32_t ThreadID = 0;
};

// The bytes of requests the connections of a server hold beyond their own share, at most a fixed
// total, so that many connections receiving or inflating large requests at once cannot take the
// memory; and of that at most a share for the connections of one user together, so that one user
// cannot take what the others need.
class TMessageBudget {
public:
    TMessageBudget(int64_t total, int64_t perUser) : FLeft(total), FPerUser(perUser) {}
    // Up to bytes for a request of the user: fewer, or none, when the total or the user's share
    // has no more left.
    int64_t Take(const std::string& user, int64_t bytes);
    void Return(const std::string& user, int64_t bytes);
    int64_t Left();

private:
    std::mutex FSection;
    int64_t FLeft;
    const int64_t FPerUser;
    std::unordered_map<std::string, int64_t> FHeld;  // by user, while the user holds some
};

// A request the server refuses for what it would take rather than for a fault (its text says
// why): it gets an error reply, the connection stays, and the log warns of it.
class ERequestRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TBaseThread {
public:
    TBaseThread(IConnectionHost& host, platform::Socket& socket);
    virtual ~TBaseThread();
    TBaseThread(const TBaseThread&) = delete;
    TBaseThread& operator=(const TBaseThread&) = delete;

    // Runs the connection until it closes.
    void ClientLoop();
    // Closes the socket (any thread may call it; the owning thread then sees a closed socket).
    void CloseConnection();

    // The client's declaration, for the connection's own thread only (the one that writes it);
    // another thread reads Identity().
    const std::string& ClientAddress() const { return FClientAddress; }
    uint8_t ClientCompression() const { return FClientCompression; }
    bool ClientEncrypted() const { return FClientEncrypted; }
    const std::string& ClientProcess() const { return FClientProcess; }
    int32_t ClientThread() const { return FClientThread; }
    const std::string& ClientUniqueID() const { return FClientUniqueID; }
    int64_t ClientVersion() const { return FClientVersion; }
    // The code of the request being served or served last (log entries carry it); readable from
    // any thread.
    uint16_t RequestCode() const { return FRequestCode.load(std::memory_order_relaxed); }
    // The identifier of the thread that serves the connection (log entries name it).
    int32_t ThreadID() const { return FThreadID; }
    // A copy of what the log tells of the connection, readable from any thread.
    TConnectionIdentity Identity() const;
    // The session served; another thread clears it when it disconnects the session.
    int32_t SessionHandle() const { return FSessionHandle.load(std::memory_order_acquire); }
    void SetSessionHandle(int32_t value) { FSessionHandle.store(value, std::memory_order_release); }
    // How far a connection without a login has come, for the host that must close one of them
    // to make room: one waiting out the delay its failed logins earned goes first, then silent
    // ones, then those that connected; one whose login is being looked at never.
    enum TLoginStage : uint8_t { lsSilent, lsConnected, lsWaiting, lsLoggingIn };
    TLoginStage LoginStage() const { return FLoginStage.load(std::memory_order_acquire); }
    void SetLoginStage(TLoginStage stage) { FLoginStage.store(stage, std::memory_order_release); }
    // Whether a request of the connection is being served, and when (monotonic ms) the last one
    // was answered (0: none yet); readable from any thread.
    bool Serving() const { return FServing.load(std::memory_order_acquire); }
    // When (monotonic ms) the bytes of a request not yet served began to be read (0: none is).
    int64_t HeardAt() const { return FHeardAt.load(std::memory_order_acquire); }
    int64_t AnsweredAt() const { return FAnsweredAt.load(std::memory_order_acquire); }
    platform::Socket& ClientSocket() { return FSocket; }
    // A connection over the server's cap: its first request is answered (a connect request with
    // its refusal) and the connection closed; it never counts as waiting for a login.
    void SetOverCap() { FOverCap = true; }
    bool OverCap() const { return FOverCap; }
    // The host's claim of a connection without a login to close it for room: taken only while it
    // is the client's turn (no byte of a request read yet) or while a login waits out its delay,
    // never once its thread began to read a request. A claimed connection's thread takes no more
    // requests; one that spoke (a request of it read or answered) is answered 11282 by its thread
    // (wake it with the socket's ShutdownReading), one that never spoke is closed unanswered.
    bool ClaimForRoom();
    bool ClosedForRoom() const { return FTurn.load(std::memory_order_acquire) == tnClosedForRoom; }
    // Whether any request of the connection was read or answered; for a claimed connection.
    bool Spoke() const { return LoginStage() != lsSilent || AnsweredAt() != 0; }

protected:
    virtual void Initialize();
    virtual void Reset();
    // The dispatcher; Callback is true while the server waits for a callback answer.
    virtual void HandleReceive(uint16_t requestCode, bool callback);

    bool Terminated() { return FHost.Terminated(); }
    bool Connected() const;

    // What the client declared (its connect and reconnect requests).
    void SetClientDeclaration(int64_t version, bool encrypted, const std::string& process, int32_t thread,
                              const std::string& uniqueID);

    // Unpacking the current request.
    void BeginUnpack();
    int32_t Unpack(void* buffer, int32_t size) { return FReceive.Unpack(buffer, size); }
    int32_t UnpackString(std::string& text) { return FReceive.UnpackString(text); }
    template <class T>
    T UnpackValue() {
        return FReceive.UnpackValue<T>();
    }
    const TRequestHeader& RequestHeader() const { return FReceive.Header; }
    // The request being unpacked and the reply being built, for the packing helpers of the messages.
    TMessage& RequestMessage() { return FReceive; }
    TMessage& ReplyMessage() { return FSend; }
    // Bytes of the current request not unpacked yet.
    int32_t RemainingRequestBytes() const { return FReceive.Remaining(); }

    // Building the reply.
    void SetResultCode(uint16_t code) { FSend.Header.Code = code; }
    void BeginReply();
    void Pack(const void* buffer, int32_t count) { FSend.Pack(buffer, count); }
    void PackString(const std::string& text) { FSend.PackString(text); }
    template <class T>
    void PackValue(const T& value) {
        FSend.PackValue(value);
    }
    void EndReply();
    // Sends the reply in pieces of at most 65536 bytes; true when all of it went out.
    bool Send();
    void SetCloseAfterSend() { FCloseAfterSend = true; }

    // The error reply for an exception a handler caught.
    void ReplyException(const std::exception& e, const std::string& cliUser, const std::string& additionalInfo);
    void PackException(const std::exception& e);
    void LogException(const std::exception& e, const std::string& cliUser, const std::string& additionalInfo);
    // Result 11308 with empty error items.
    void ReplyInvalidRequest();

    // The callback exchange: SaveReply; SetResultCode(11284); BeginReply; PackValue<uint16_t>(type);
    // items; EndReply; Send; ReceiveCallback when an answer is expected; RestoreReply (always).
    void SaveReply();
    void RestoreReply();
    // 1 with the answer ready to unpack, 0 when nothing came in time or the connection went away,
    // 2 on a protocol failure. Other requests arriving meanwhile are handled nested. A client that
    // has not answered in time has its connection closed: within the host's callback wait, or, for
    // a question a person answers (personAnswers), within the connection's time-out.
    uint8_t ReceiveCallback(bool personAnswers = false);

    // The client logged in as user (or resumed a logged-in session): the limits of a connection
    // without a login no longer apply, and its large requests take from the user's share of the
    // shared bytes. False starts them again (a connection that connects anew).
    void SetLoggedIn(bool loggedIn, const std::string& user = {});
    bool LoggedIn() const { return FLoggedIn; }
    // The largest message the client may send now.
    int32_t MessageLimit();
    // Gives the host's shared bytes the request in the buffer held back.
    void ReturnBudget();
    // A handler has read every item of its request, which it is about to work on for long: the
    // request's bytes, and what it held of the shared ones, are given back at once. Nothing of
    // the request can be unpacked after.
    void RequestDecoded();
    // Bytes of a request every connection may hold without taking from the server's shared ones.
    static constexpr int64_t kOwnMessageBytes = 1 << 20;
    // Seconds a connection over the cap is given to send the connect request it is refused.
    static constexpr int64_t kOverCapWaitSeconds = 10;
    // Waits ms milliseconds, less when the connection closes or the server stops meanwhile.
    void Pause(int64_t ms);
    // A login begins and ends waiting out its delay, during which the host may close the
    // connection for room; false: it was (answer 11282 and close).
    void BeginWaitingOut();
    bool EndWaitingOut();
    // Answers the request the client sent or is about to send with the refusal of a connection
    // closed for room (11282), without a line in the log: the host counts those.
    void AnswerClosedForRoom();

    // An error entry of this connection in the server log; an entry of another category.
    void LogConnectionError(const std::string& text, const std::string& cliUser = {});
    void LogConnectionEvent(uint8_t category, const std::string& text, const std::string& cliUser = {});

    IConnectionHost& FHost;
    platform::Socket& FSocket;

private:
    // capMs: a shorter wait than the time-out, when not negative.
    uint8_t Receive(int64_t capMs = -1);
    // Whether the request being received may grow to bytes: beyond kOwnMessageBytes it takes from
    // the host's shared bytes, all it needs, or false (giving back what it took, and saying why in
    // FRefusal).
    bool HoldRequestBytes(int64_t bytes);
    // Takes up to bytes of the shared ones for the request in the buffer.
    int64_t TakeBudget(int64_t bytes);
    // Answers a request refused for the bytes it would hold with an error the client reports (the
    // connection and what its session holds stay), and warns of it in the log unless logged.
    void RefuseRequest(const std::string& why, bool logged = false);
    void ProcessReceive();
    TCryptoContext* Cipher();

    void BeginPreLogin();
    void EndPreLogin();

    std::atomic<int32_t> FSessionHandle{0};
    std::atomic<uint16_t> FRequestCode{0};
    bool FLoggedIn = false;
    bool FPreLogin = false;       // counted by the host as a connection without a login
    std::atomic<TLoginStage> FLoginStage{lsSilent};
    std::atomic<bool> FServing{false};
    std::atomic<int64_t> FHeardAt{0};
    std::atomic<int64_t> FAnsweredAt{0};
    // Whose turn it is, for the host's claim (see ClaimForRoom).
    enum TTurn : uint8_t { tnClient, tnServer, tnWaitingOut, tnClosedForRoom };
    std::atomic<uint8_t> FTurn{tnClient};
    // The thread's own moves of the turn: false when the host closed the connection for room.
    bool MoveTurn(uint8_t from, uint8_t to);
    bool FOverCap = false;
    int64_t FLoginDeadline = 0;   // monotonic ms by which the client must have logged in
    bool FInitializingConnection = false;
    bool FCloseAfterSend = false;
    // Guards the writes of the client's declaration and the foreign reads of Identity().
    mutable std::mutex FIdentitySection;
    int64_t FClientVersion = 0;
    bool FClientEncrypted = false;
    std::string FClientProcess;
    int32_t FClientThread = 0;
    std::string FClientUniqueID;
    std::string FClientAddress;
    TCryptoContext FClientEncryptionData;
    uint8_t FClientCompression = 0;
    int32_t FThreadID = 0;

    TMessage FReceive;
    int32_t FReceivedSize = 0;
    std::string FUser;        // logged in, whose share the connection's requests take from
    std::string FBudgetUser;  // whose share FBudgetHeld was taken from
    int64_t FBudgetHeld = 0;  // of the host's shared bytes, for the request in the buffer
    std::string FRefusal;     // why the last request was refused
    bool FLargeRequest = false;  // the request being served left large blocks in the heap
    TMessage FSend;
    TMessage FSaved;
    bool FHasSaved = false;
};

}  // namespace korvel
