#pragma once
// A listening TCP socket that serves every accepted connection on a thread of its own.
//  - Threads are kept in a cache: a thread whose connection ended waits for the next one while
//    fewer than ThreadCacheSize threads wait, and ends otherwise.
//  - MaxConnections (0: no limit) caps the connections served at a time.
//  - An admission hook, when set, sees every accepted connection on the accepting thread before
//    any byte is read, told whether the cap is reached: it may make room (closing a connection and
//    Releasing its place) and serve the newcomer, have it refused, or have it closed at once.
//  - A refused connection runs the refusal handler instead (which tells the client why), on one of
//    RefusalPlaces places beyond the cap; with those taken it is closed at once. So no client can
//    hold more threads than the cap, the refusal places and the released connections still ending
//    (at most the cap: beyond, accepting waits for them).
//  - Stop closes the listener, shuts down every live connection (which wakes its thread) and waits
//    for every thread to end (a hook of the caller's runs before that wait).
// The handler runs on the connection's thread; when it returns, the socket is closed.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

namespace platform {

class SocketServer {
public:
    using Handler = std::function<void(Socket& connection)>;
    enum class Admission { Serve, Refuse, Close };
    // Called on the accepting thread with the new connection, its peer's address and whether the
    // cap is reached; it must not call back into this object but for Release.
    using Admit = std::function<Admission(Socket& connection, const std::string& address, bool full)>;

    explicit SocketServer(Handler handler);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Binds to an IPv4 address (empty: all addresses) and port (0: an ephemeral port) and starts
    // accepting. False when the address does not read or the bind or listen fails; LastError() then
    // holds errno.
    bool Start(const std::string& address, uint16_t port, int threadCacheSize, int maxConnections = 0);
    // Set before Start.
    void SetAdmission(Admit admit, Handler refuse, int refusalPlaces);
    // The place of a connection being served (shut down by the caller) is free for a newcomer now,
    // though its thread has yet to end. A connection not served (any more) is passed over.
    void Release(Socket& connection);
    // whileEnding (optional) runs once every live connection is shut down, before the threads
    // are waited for.
    void Stop(const std::function<void()>& whileEnding = nullptr);

    bool Active() const;
    // The port actually bound (useful with port 0), 0 while inactive.
    uint16_t Port() const;
    int LastError() const { return lastError_; }

    int ConnectionCount() const;   // connections being served now
    int RefusalCount() const;      // connections on the refusal places now
    int CachedThreadCount() const; // threads waiting for a connection
    int ThreadCount() const;       // threads alive (serving or cached)

    // Shuts down every live connection from the calling thread; their threads see a closed socket.
    void ShutdownConnections();

private:
    struct Worker;

    void AcceptLoop();
    void Serve(std::unique_ptr<Socket> connection);
    void Hand(std::unique_ptr<Socket> connection, bool refusal, std::unique_lock<std::mutex>& lock);
    void WorkerLoop(Worker* worker);
    void JoinFinished(std::unique_lock<std::mutex>& lock);
    // Takes the workers whose threads have ended out of the list (the lock held), to be joined.
    std::vector<std::unique_ptr<Worker>> TakeFinished();
    static void Join(std::vector<std::unique_ptr<Worker>>& ended);

    Handler handler_;
    Admit admit_;
    Handler refuse_;
    int refusalPlaces_ = 0;
    int listenFd_ = -1;
    int stopFd_ = -1;  // eventfd that wakes the accept loop
    uint16_t port_ = 0;
    int threadCacheSize_ = 0;
    int maxConnections_ = 0;
    int lastError_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool active_ = false;
    std::list<std::unique_ptr<Worker>> workers_;  // every thread not yet joined
    std::vector<Worker*> idle_;                   // cached threads
    int connections_ = 0;  // served and counted against the cap
    int refusing_ = 0;     // served by the refusal handler
    int released_ = 0;     // released, their threads still ending
};

}  // namespace platform
