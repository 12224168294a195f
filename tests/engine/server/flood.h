#pragma once
// A flood of connections against a server on loopback, for the attack tests and the flood probe:
// threads each holding one connection at a time, thread t's n-th from 127.0.0.(2 + (t + n) % 249)
// by default, opened anew as soon as the server closes it. What a connection sends is the
// caller's: nothing by default.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

namespace korvel::test {

// A connection to the server on 127.0.0.1 from another loopback address (127.0.0.x), or nullptr.
inline std::unique_ptr<platform::Socket> OpenFrom(const std::string& source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const timeval wait{2, 0};  // bounds the connect, whose backlog a flood may fill
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<platform::Socket>(fd);
}

struct TFloodShape {
    int Threads = 500;
    // How long the threads go on at the most, unless stopped.
    int64_t MaxMs = 300000;
    // Each connection is closed by the flood and the next opened at once, not waiting for the
    // server to close it.
    bool Churn = false;
    // The source address of thread t's n-th connection (default: 127.0.0.2 ... 127.0.0.250).
    std::function<std::string(int thread, int64_t n)> Source;
    // Called with each connection as it is opened: what it sends first.
    std::function<void(platform::Socket&, int thread)> Opened;
    // Called each time bytes of the server's were read on a connection.
    std::function<void(platform::Socket&, int thread)> Answered;
    // Called every 20 ms or so that a connection hears nothing (a client that dribbles).
    std::function<void(platform::Socket&, int thread)> Quiet;
};

class Flood {
public:
    Flood(uint16_t port, TFloodShape shape) : shape_(std::move(shape)) {
        for (int t = 0; t < shape_.Threads; ++t) threads_.emplace_back([this, port, t] { Run(port, t); });
    }
    ~Flood() { Stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // Connections opened so far.
    long Opened() const { return opened_.load(); }
    // Ends the threads (their connections closed); what they opened is counted.
    long Stop() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        return opened_.load();
    }

private:
    void Run(uint16_t port, int t) {
        std::unique_ptr<platform::Socket> s;
        uint8_t sink[4096];
        for (int64_t end = platform::MonotonicMilliseconds() + shape_.MaxMs, n = 0;
             !stop_ && platform::MonotonicMilliseconds() < end; ++n) {
            if (shape_.Churn) s.reset();
            if (s && s->WaitForData(20)) {
                if (s->Receive(sink, sizeof sink) > 0) {
                    if (shape_.Answered) shape_.Answered(*s, t);
                    continue;
                }
                s.reset();
            }
            if (s) {
                if (shape_.Quiet) shape_.Quiet(*s, t);
                continue;
            }
            s = OpenFrom(shape_.Source ? shape_.Source(t, n) : "127.0.0." + std::to_string(2 + (t + n) % 249), port);
            if (!s) continue;
            ++opened_;
            if (shape_.Opened) shape_.Opened(*s, t);
        }
    }

    const TFloodShape shape_;
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::vector<std::thread> threads_;
};

}  // namespace korvel::test
