/*
 * Turns one TCP descriptor into a blocking connection whose state lives in three atomics: fd_,
 * shut_ and peerClosed_. Connect opens the descriptor non-blocking to bound its wait, then makes
 * it blocking for the transfers. ReceiveAll and SendAll loop over WaitForData, Receive and Send in
 * pieces of at most kChunk bytes and stop once Connected turns false. A failed transfer sets
 * peerClosed_, Shutdown sets shut_ and Close swaps fd_ for -1, so threads see these outcomes
 * without a lock.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

constexpr int64_t kChunk = 65536;

// Waits for the events on one descriptor, resuming after signals; the remaining revents, 0 on
// time-out, -1 on failure.
int PollOne(int fd, short events, int timeoutMs) {
    // The end is fixed once, so signals cannot stretch the wait: with 500 ms asked and a signal
    // after 200, the next poll gets 300. A negative time-out hands poll -1, which waits without
    // limit.
    const int64_t end = timeoutMs < 0 ? -1 : MonotonicMilliseconds() + timeoutMs;
    for (;;) {
        pollfd p{fd, events, 0};
        int wait = -1;
        if (end >= 0) wait = static_cast<int>(std::max<int64_t>(0, end - MonotonicMilliseconds()));
        const int rc = ::poll(&p, 1, wait);
        if (rc > 0) return p.revents;
        if (rc == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

int64_t MonotonicMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Socket::Socket(int fd) : fd_(fd) {
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
}

Socket::~Socket() { Close(); }

std::unique_ptr<Socket> Socket::Connect(const std::string& host, uint16_t port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.empty() ? "127.0.0.1" : host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return nullptr;
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, std::min<std::size_t>(sizeof addr, found->ai_addrlen));
    ::freeaddrinfo(found);
    // The lookup was given no service name, so the port is filled in here, in network byte order.
    addr.sin_port = htons(port);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    // The object owns the descriptor from here on, so each early return below also closes it.
    auto socket = std::make_unique<Socket>(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return nullptr;
        const int revents = PollOne(fd, POLLOUT, timeoutMs);
        int error = 0;
        socklen_t len = sizeof error;
        // A socket also turns writable when connecting fails, so SO_ERROR holds the real result: 0
        // means connected.
        if (revents <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return nullptr;
    }
    // Keep-alive probes end a connection whose peer vanished without closing it.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // Back to blocking mode: Receive and Send take every error but EINTR, EAGAIN included, for the
    // end of the connection.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
    return socket;
}

bool Socket::Connected() const {
    return fd_.load(std::memory_order_acquire) >= 0 && !shut_.load(std::memory_order_acquire) &&
           !peerClosed_.load(std::memory_order_acquire);
}

bool Socket::WaitForData(int timeoutMs) {
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) return false;
    const int revents = PollOne(fd, POLLIN, timeoutMs);
    return revents > 0;
}

bool Socket::PeerGone() {
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) return true;
    // A time-out of 0 only looks: with nothing to report, revents is 0 and the peer counts as
    // present.
    const int revents = PollOne(fd, POLLRDHUP, 0);
    return revents < 0 || (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int64_t Socket::Receive(void* buffer, int64_t count) {
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0 || count < 0) return -1;
    // Answered without recv, whose 0 is taken below to mean that the peer closed.
    if (count == 0) return 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(std::min(count, kChunk)), 0);
        if (n > 0) return n;
        if (n < 0 && errno == EINTR) continue;
        peerClosed_.store(true, std::memory_order_release);
        return n == 0 ? 0 : -1;
    }
}

int64_t Socket::Send(const void* buffer, int64_t count) {
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0 || count < 0 || shut_.load(std::memory_order_acquire)) return -1;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // signal, which by default ends the process.
        const ssize_t n = ::send(fd, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        peerClosed_.store(true, std::memory_order_release);
        return -1;
    }
}

int64_t Socket::ReceiveAll(void* buffer, int64_t count, int timeoutMs, int64_t deadlineMs) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && Connected()) {
        int wait = timeoutMs;
        if (deadlineMs >= 0) {
            const int64_t left = deadlineMs - MonotonicMilliseconds();
            if (left <= 0) break;
            // The shorter limit wins: with timeoutMs 5000 and 1200 ms left, this piece waits 1200.
            // A negative timeoutMs takes what is left.
            if (wait < 0 || left < wait) wait = static_cast<int>(left);
        }
        if (!WaitForData(wait)) break;
        const int64_t n = Receive(out + done, std::min(count - done, kChunk));
        if (n <= 0) break;
        done += n;
    }
    return done;
}

bool Socket::SendAll(const void* buffer, int64_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && Connected()) {
        // 150000 bytes go out as 65536, 65536 and 18928 when each call takes its whole piece; a
        // shorter send just moves done less far.
        const int64_t n = Send(in + done, std::min(count - done, kChunk));
        if (n <= 0) return false;
        done += n;
    }
    return done == count;
}

void Socket::Shutdown() {
    const int fd = fd_.load(std::memory_order_acquire);
    // The exchange lets only the first caller through. fd_ stays as it is, since the descriptor
    // may still be in use by a blocked call.
    if (fd >= 0 && !shut_.exchange(true)) ::shutdown(fd, SHUT_RDWR);
}

void Socket::ShutdownReading() {
    const int fd = fd_.load(std::memory_order_acquire);
    // shut_ stays false here, because Send refuses to work once it is set.
    if (fd >= 0 && !shut_.load(std::memory_order_acquire)) ::shutdown(fd, SHUT_RD);
}

void Socket::Close() {
    // Taking the number out first makes a second Close, such as the destructor's, do nothing
    // rather than close a number that has since been reused.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        shut_.store(true, std::memory_order_release);
        ::close(fd);
    }
}

std::string Socket::RemoteAddress() const {
    const int fd = fd_.load(std::memory_order_acquire);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

uint16_t Socket::LocalPort() const {
    const int fd = fd_.load(std::memory_order_acquire);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

}  // namespace platform
