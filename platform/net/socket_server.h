#pragma once
// A listening TCP socket that serves every accepted connection on a thread of its own.
//  - Threads are kept in a cache: a thread whose connection ended waits for the next one while
//    fewer than ThreadCacheSize threads wait, and ends otherwise.
//  - MaxConnections (0: no limit) caps the connections served at a time; a connection beyond it is
//    closed at once, before any byte is read, so no client can hold more threads than that.
//  - AddressReserve places of those are left to other addresses: a connection from an address that
//    holds MaxConnections - AddressReserve of them already is closed at once too, so that a flood
//    of connections from one address cannot take every place.
//  - Stop closes the listener, shuts down every live connection (which wakes its thread) and waits
//    for every thread to end.
// The handler runs on the connection's thread; when it returns, the socket is closed.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/socket.h"

namespace platform {

class SocketServer {
public:
    using Handler = std::function<void(Socket& connection)>;

    explicit SocketServer(Handler handler);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Binds to an IPv4 address (empty: all addresses) and port (0: an ephemeral port) and starts
    // accepting. False when the address does not read or the bind or listen fails; LastError() then
    // holds errno.
    bool Start(const std::string& address, uint16_t port, int threadCacheSize, int maxConnections = 0,
               int addressReserve = 0);
    void Stop();

    bool Active() const;
    // The port actually bound (useful with port 0), 0 while inactive.
    uint16_t Port() const;
    int LastError() const { return lastError_; }

    int ConnectionCount() const;   // connections being served now
    int CachedThreadCount() const; // threads waiting for a connection
    int ThreadCount() const;       // threads alive (serving or cached)

    // Shuts down every live connection from the calling thread; their threads see a closed socket.
    void ShutdownConnections();

private:
    struct Worker;

    void AcceptLoop();
    void Serve(std::unique_ptr<Socket> connection);
    void WorkerLoop(Worker* worker);
    void JoinFinished(std::unique_lock<std::mutex>& lock);

    Handler handler_;
    int listenFd_ = -1;
    int stopFd_ = -1;  // eventfd that wakes the accept loop
    uint16_t port_ = 0;
    int threadCacheSize_ = 0;
    int maxConnections_ = 0;
    int addressReserve_ = 0;
    int lastError_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool active_ = false;
    std::list<std::unique_ptr<Worker>> workers_;  // every thread not yet joined
    std::vector<Worker*> idle_;                   // cached threads
    int connections_ = 0;
    std::unordered_map<std::string, int> byAddress_;  // connections served, by peer address
};

}  // namespace platform
