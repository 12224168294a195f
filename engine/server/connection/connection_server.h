#pragma once
// A listening server whose every connection runs a TBaseThread (or a dispatcher derived from it)
// on a thread of its own, kept in a thread cache. It gives the connections what they share: the
// engine, the log, the configuration's time-out, the traffic cipher and the message-size cap.
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/server/connection/base_thread.h"
#include "platform/net/socket_server.h"

namespace korvel {

class TConfiguration;

class TConnectionServer : public IConnectionHost {
public:
    using TThreadFactory = std::function<std::unique_ptr<TBaseThread>(IConnectionHost& host, platform::Socket& socket)>;

    // The configuration supplies the time-out; the factory makes each connection's dispatcher
    // (nullptr: the base one, which answers every request as invalid).
    TConnectionServer(TDataEngine& engine, TServerLog& log, TConfiguration& configuration,
                      TThreadFactory factory = nullptr);
    ~TConnectionServer() override;

    // The traffic key: the MD5 digest of the server's encryption password.
    void SetEncryptionPassword(const std::string& password);
    void SetMaxMessageSize(int32_t value) { FMaxMessageSize = value; }
    void SetPreLoginLimits(const TPreLoginLimits& limits);
    void SetCallbackWaitMs(int32_t ms) { FCallbackWaitMs.store(ms); }
    // The bytes the connections share (none set: no bound); it outlives the server.
    void SetMessageBudget(TMessageBudget* budget) { FBudget = budget; }
    int64_t TakeMessageBytes(const std::string& user, int64_t bytes) override {
        return FBudget ? FBudget->Take(user, bytes) : bytes;
    }
    void ReturnMessageBytes(const std::string& user, int64_t bytes) override {
        if (FBudget) FBudget->Return(user, bytes);
    }
    int32_t CallbackWaitMs() override { return FCallbackWaitMs.load(); }
    void SetRequestStallMs(int32_t ms) { FRequestStallMs.store(ms); }
    int32_t RequestStallMs() override { return FRequestStallMs.load(); }
    // Connections whose client has not logged in (tests: none is left over).
    int PreLoginCount();

    // Empty address: all addresses; port 0: an ephemeral port. False when the bind fails. At
    // maxConnections (0: no cap) room is made by closing a connection without a login, as when
    // too many connections wait for a login; with none to close, the newcomer's connect request
    // is refused (the refusal says why) on one of a few places beyond the cap.
    bool Start(const std::string& address, uint16_t port, int threadCacheSize, int maxConnections = 0);
    // whileEnding: as for the socket server's Stop.
    void Stop(const std::function<void()>& whileEnding = nullptr);
    bool Active() const { return FSockets.Active(); }
    uint16_t Port() const { return FSockets.Port(); }
    int LastError() const { return FSockets.LastError(); }
    platform::SocketServer& Sockets() { return FSockets; }

    // IConnectionHost.
    TDataEngine& Engine() override { return FEngine; }
    TServerLog& Log() override { return FLog; }
    uint16_t Timeout() override;
    TCryptoContext CipherContext() override;
    int32_t MaxMessageSize() override { return FMaxMessageSize; }
    bool Terminated() override { return FTerminated.load(std::memory_order_acquire); }
    TPreLoginLimits PreLoginLimits() override;
    std::string ServerName() override;
    void EnterPreLogin(TBaseThread& thread) override;
    void LeavePreLogin(TBaseThread& thread) override;

    // Places beyond the cap on which connections are told they are refused.
    static constexpr int kRefusalPlaces = 16;
    // Of those, the most that one address's connections take at a time.
    static constexpr int kRefusalPlacesPerAddress = 4;
    // Milliseconds a connection over the cap waits for room while the server is behind or those
    // without a login were answered a moment ago.
    static constexpr int64_t kFullWaitMs = 5000;
    // Milliseconds after an answer during which a connection without a login is not closed for
    // room: time for its client's next request, on a loaded machine too.
    static constexpr int64_t kAnswerGraceMs = 1000;
    // Milliseconds after an answer during which a connection without a login is not closed for
    // room by any newcomer, whatever its address holds: time for a client's login to follow its
    // connect reply (clerks of one office behind one address).
    static constexpr int64_t kLoginGraceMs = 250;
    // Milliseconds after its admission during which a connection that has sent nothing yet is not
    // closed for room: time for its client's first request to arrive.
    static constexpr int64_t kFirstBytesGraceMs = 100;

private:
    void Serve(platform::Socket& socket);
    void Refuse(platform::Socket& socket);
    platform::SocketServer::Admission Admit(platform::Socket& socket, const std::string& address, bool full);
    // Closes connections without a login until fewer than the limit wait for one (full: one more
    // at least, for a connection over the cap); whether the last needed was closed. busy: whether
    // some were passed over for waiting for the server or their grace; most: whether the
    // newcomer's address holds more of them than any other, the newcomer and others of its own.
    // Under FPreLoginSection.
    bool MakeRoom(const std::string& address, bool full, bool* busy = nullptr, bool* most = nullptr);
    void Forget(platform::Socket& socket);
    struct TWaitingLogin;
    void CloseForRoom(TWaitingLogin& victim);
    void TellClosedForRoom();
    // How long the connections closed for room are counted before a line tells them.
    static constexpr int64_t kClosedForRoomIntervalMs = 60000;
    platform::SocketServer::Admission RefusalFor(const std::string& address);

    TDataEngine& FEngine;
    TServerLog& FLog;
    TConfiguration& FConfiguration;
    TThreadFactory FFactory;
    std::mutex FCipherSection;
    TCryptoContext FCipher;
    std::atomic<int32_t> FMaxMessageSize{kDefaultMaxMessageSize};
    std::atomic<bool> FTerminated{false};
    std::atomic<int32_t> FCallbackWaitMs{10000};
    std::atomic<int32_t> FRequestStallMs{10000};
    TMessageBudget* FBudget = nullptr;
    std::mutex FPreLoginSection;
    TPreLoginLimits FPreLoginLimits;
    struct TWaitingLogin {
        platform::Socket* Socket;
        TBaseThread* Thread;  // nullptr until its thread takes the connection up
        std::string Address;  // the client's, as the connection began
        int64_t Since;        // monotonic ms: when it was accepted or began to wait for a login again
    };
    std::list<TWaitingLogin> FPreLogin;  // oldest first
    int FClosedForRoom = 0;              // not yet told in the log
    int64_t FClosedForRoomSince = 0;     // monotonic ms: the first of them
    std::map<std::string, int> FRefusing;  // refusal places taken, by address
    std::string FAddress;               // as started, guarded by FPreLoginSection
    platform::SocketServer FSockets;
};

}  // namespace korvel
