/*
 * Accepts TCP connections on one thread and runs each admitted one on a worker thread, new or
 * taken from a cache. AcceptLoop passes a socket to Serve, which applies the cap and the admission
 * hook, and Hand gives it to a WorkerLoop that runs the handler, closes the socket and then waits
 * or ends. The worker list, the idle list and the three counters are shared under mutex_, which is
 * let go while handlers, hooks and joins run. Start sets the descriptors and limits before the
 * accept thread exists, and Stop ends that thread before it touches the workers.
 */
#include "platform/net/socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

// One thread and the connection it holds. The fields are shared with the accepting and stopping
// threads under mutex_, except that the handler uses the socket itself without the lock. The
// object must outlive its thread, so it is destroyed only after the join.
struct SocketServer::Worker {
    std::thread thread;
    std::unique_ptr<Socket> connection;  // the connection to serve next, or being served
    bool busy = false;                   // connection handed over and not finished
    bool refusal = false;                // served by the refusal handler
    bool released = false;               // its place freed before its end
    bool finished = false;               // the thread has left its loop
    std::condition_variable wake;
};

SocketServer::SocketServer(Handler handler) : handler_(std::move(handler)) {}

SocketServer::~SocketServer() { Stop(); }

void SocketServer::SetAdmission(Admit admit, Handler refuse, int refusalPlaces) {
    admit_ = std::move(admit);
    refuse_ = std::move(refuse);
    refusalPlaces_ = std::max(0, refusalPlaces);
}

bool SocketServer::Start(const std::string& address, uint16_t port, int threadCacheSize, int maxConnections) {
    Stop();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (address.empty()) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        // An unreadable address makes inet_pton return 0 without setting errno, so the error is
        // chosen here.
        lastError_ = EINVAL;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        // Saved before close, which may change errno.
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0) {
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    stopFd_ = stopFd;
    // Read back from the socket, since port 0 lets the system pick the number.
    port_ = ntohs(bound.sin_port);
    threadCacheSize_ = std::max(0, threadCacheSize);
    maxConnections_ = std::max(0, maxConnections);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        active_ = true;
    }
    // Started last: AcceptLoop reads the descriptors and limits without the lock.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void SocketServer::Stop(const std::function<void()>& whileEnding) {
    {
        std::lock_guard lock(mutex_);
        if (!active_) return;
        // Set under the lock and announced, so that a Serve waiting for released connections to
        // end gives up. The eventfd write below wakes the accept loop if it is in poll instead.
        stopping_ = true;
        changed_.notify_all();
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(stopFd_, &one, sizeof one);
    // Once this thread has ended no connection can be added, and nothing polls the two descriptors
    // closed next.
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    ::close(stopFd_);
    listenFd_ = stopFd_ = -1;

    std::unique_lock lock(mutex_);
    for (auto& worker : workers_) {
        if (worker->connection) worker->connection->Shutdown();
        worker->wake.notify_all();
    }
    // Every thread now ends: cached ones are woken, serving ones see their socket shut down.
    std::list<std::unique_ptr<Worker>> all;
    all.swap(workers_);
    idle_.clear();
    // The ending workers need mutex_ to detach their sockets, so holding it across the joins would
    // deadlock.
    lock.unlock();
    if (whileEnding) whileEnding();
    for (auto& worker : all)
        if (worker->thread.joinable()) worker->thread.join();
    lock.lock();
    active_ = false;
    port_ = 0;
    connections_ = refusing_ = released_ = 0;
}

bool SocketServer::Active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

uint16_t SocketServer::Port() const {
    std::lock_guard lock(mutex_);
    return active_ ? port_ : 0;
}

int SocketServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int SocketServer::RefusalCount() const {
    std::lock_guard lock(mutex_);
    return refusing_;
}

int SocketServer::CachedThreadCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(idle_.size());
}

int SocketServer::ThreadCount() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // A finished worker stays listed until someone joins it, so it is left out of the count.
    for (const auto& worker : workers_)
        if (!worker->finished) ++n;
    return n;
}

void SocketServer::ShutdownConnections() {
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_)
        if (worker->busy && worker->connection) worker->connection->Shutdown();
}

std::vector<std::unique_ptr<SocketServer::Worker>> SocketServer::TakeFinished() {
    std::vector<std::unique_ptr<Worker>> ended;
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->finished) {
            ended.push_back(std::move(*it));
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

void SocketServer::Join(std::vector<std::unique_ptr<Worker>>& ended) {
    for (auto& worker : ended)
        if (worker->thread.joinable()) worker->thread.join();
}

// Joins without the lock, so a slow join holds up neither workers nor the counters. The shared
// state may have changed when it returns, so the caller must read it afresh.
void SocketServer::JoinFinished(std::unique_lock<std::mutex>& lock) {
    std::vector<std::unique_ptr<Worker>> done = TakeFinished();
    lock.unlock();
    Join(done);
    lock.lock();
}

void SocketServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listener, so a stop wins over a connection that arrives at the same
        // moment.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;  // the peer gave up, or descriptors ran out for a moment
        Serve(std::make_unique<Socket>(fd));
    }
}

void SocketServer::Release(Socket& connection) {
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_) {
        // Idle workers, refused connections and places already freed are passed over, so a second
        // Release of one connection cannot lower the count twice.
        if (!worker->busy || worker->released || worker->refusal || worker->connection.get() != &connection) continue;
        worker->released = true;
        // The place moves from one counter to the other: with 100 served, this leaves 99 and 1
        // released, and a newcomer brings the first back to 100 while the old thread ends.
        --connections_;
        ++released_;
        return;
    }
}

void SocketServer::Serve(std::unique_ptr<Socket> connection) {
    std::unique_lock lock(mutex_);
    JoinFinished(lock);
    // Released connections end within moments; while as many as the cap still end, accepting
    // waits for them rather than let threads pile up.
    if (maxConnections_ > 0)
        changed_.wait(lock, [&] { return stopping_ || released_ < maxConnections_; });
    if (stopping_) return;  // closed on return
    const bool full = maxConnections_ > 0 && connections_ >= maxConnections_;
    Admission admission = full ? Admission::Refuse : Admission::Serve;
    if (admit_) {
        const std::string address = connection->RemoteAddress();
        // The hook may call Release, which takes mutex_ itself.
        lock.unlock();
        admission = admit_(*connection, address, full);
        lock.lock();
        // Only this thread adds connections: the count met the cap only if it did before, less
        // any the hook released.
        if (stopping_) return;
        if (admission == Admission::Serve && maxConnections_ > 0 && connections_ >= maxConnections_)
            admission = Admission::Refuse;
    }
    if (admission == Admission::Serve) return Hand(std::move(connection), false, lock);
    // Admission::Close matches neither branch, nor does a refusal without a handler or a free
    // place; the socket is then closed as connection goes out of scope.
    if (admission == Admission::Refuse && refuse_ && refusing_ < refusalPlaces_)
        return Hand(std::move(connection), true, lock);
}

// The caller must hold the lock: the counter, the idle list and the worker's fields change
// together, and a thread started here waits at the top of WorkerLoop until raw->thread has been
// assigned.
void SocketServer::Hand(std::unique_ptr<Socket> connection, bool refusal, std::unique_lock<std::mutex>&) {
    ++(refusal ? refusing_ : connections_);
    if (!idle_.empty()) {
        Worker* worker = idle_.back();
        idle_.pop_back();
        worker->connection = std::move(connection);
        worker->refusal = refusal;
        worker->released = false;
        worker->busy = true;
        worker->wake.notify_all();
        return;
    }
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    raw->connection = std::move(connection);
    raw->refusal = refusal;
    raw->busy = true;
    workers_.push_back(std::move(worker));
    raw->thread = std::thread([this, raw] { WorkerLoop(raw); });
}

void SocketServer::WorkerLoop(Worker* worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The plain pointer stays valid without the lock, because only this thread takes the
        // socket out of its worker.
        Socket* connection = worker->connection.get();
        const Handler& handler = worker->refusal ? refuse_ : handler_;
        lock.unlock();
        try {
            if (connection) handler(*connection);
        } catch (...) {
            // A handler's failure ends its connection only.
        }
        lock.lock();
        // Detach the socket under the lock, so that no other thread shuts down a closed descriptor.
        std::unique_ptr<Socket> done = std::move(worker->connection);
        worker->busy = false;
        // Lowers the counter that holds this connection now: a Release during the handler has
        // already moved it from connections_ to released_.
        --(worker->refusal ? refusing_ : worker->released ? released_ : connections_);
        worker->refusal = worker->released = false;
        if (done) done->Close();
        changed_.notify_all();
        // With a cache size of 2 and two threads waiting, this one ends; with 0 no thread waits.
        if (stopping_ || static_cast<int>(idle_.size()) >= threadCacheSize_) break;
        idle_.push_back(worker);
        worker->wake.wait(lock, [&] { return stopping_ || worker->busy; });
        // Woken by Stop with nothing handed over. A worker handed a connection just before the
        // stop still goes round, so that its socket is closed and counted off.
        if (!worker->busy) break;
    }
    // A thread that sees stopping_ before Stop clears the idle list must not leave its pointer
    // there.
    idle_.erase(std::remove(idle_.begin(), idle_.end(), worker), idle_.end());
    // Threads that ended before this one are joined now rather than at the next connection, which
    // may not come for long: each keeps its stack until joined.
    std::vector<std::unique_ptr<Worker>> ended = TakeFinished();
    // Set after TakeFinished, so a thread never collects itself; it joins only threads that
    // finished earlier, so two can never wait for each other.
    worker->finished = true;
    lock.unlock();
    Join(ended);
}

}  // namespace platform
