#pragma once
// A connected TCP socket for blocking, thread-per-connection use. No call raises: failures show up
// as a short or failed transfer, a false result or a socket that is no longer connected.
//  - Receive and Send are single calls of the operating system (at most the count given);
//    ReceiveAll and SendAll loop until everything moved, a deadline passes or the socket drops.
//  - Shutdown may be called from any thread: it ends both directions and wakes the thread that is
//    blocked on the socket. The descriptor itself is closed only by Close (or the destructor), on
//    the owning thread, so its number is never reused under a blocked call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Socket {
public:
    Socket() = default;
    // Takes ownership of a connected descriptor.
    explicit Socket(int fd);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects to an IPv4 address (dotted text or a host name) and port; nullptr on failure or when
    // the connection is not made within timeoutMs.
    static std::unique_ptr<Socket> Connect(const std::string& host, uint16_t port, int timeoutMs);

    // Open, not shut down, and the peer has not been seen closing.
    bool Connected() const;
    int Descriptor() const { return fd_.load(std::memory_order_acquire); }

    // True when the socket becomes readable (data, or the end of the stream) within timeoutMs.
    // A negative time-out waits without limit.
    bool WaitForData(int timeoutMs);

    // Whether the peer has closed its end or the connection failed, seen without reading (what it
    // sent before stays to be read).
    bool PeerGone();

    // One receive call: the bytes read, 0 when the peer closed, -1 on failure. 0 and -1 leave the
    // socket not connected.
    int64_t Receive(void* buffer, int64_t count);
    // One send call: the bytes sent, -1 on failure (the socket is then not connected).
    int64_t Send(const void* buffer, int64_t count);

    // Reads exactly count bytes, waiting at most timeoutMs for each piece and stopping at the
    // monotonic deadline deadlineMs (TickCount-style milliseconds, negative: none). Returns the
    // bytes read (count on success).
    int64_t ReceiveAll(void* buffer, int64_t count, int timeoutMs, int64_t deadlineMs = -1);
    // Sends everything in calls of at most 65536 bytes; true when all went out.
    bool SendAll(const void* buffer, int64_t count);

    // Ends both directions; safe from any thread.
    void Shutdown();
    // Ends the receiving direction only, waking the thread blocked waiting for data (which then
    // reads the end of the stream), while replies may still be sent; safe from any thread.
    void ShutdownReading();
    // Closes the descriptor; owning thread only.
    void Close();

    // The peer's IPv4 address text ("127.0.0.1"), empty when unknown.
    std::string RemoteAddress() const;
    uint16_t LocalPort() const;

private:
    std::atomic<int> fd_{-1};
    std::atomic<bool> shut_{false};
    std::atomic<bool> peerClosed_{false};
};

// Milliseconds of the monotonic clock, for deadlines.
int64_t MonotonicMilliseconds();

}  // namespace platform
