#include "platform/net/socket_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

namespace {

using platform::MonotonicMilliseconds;
using platform::Socket;
using platform::SocketServer;

// Waits up to two seconds (or waitMs) for a condition polled every 5 ms.
template <class Pred>
bool Eventually(Pred pred, int64_t waitMs = 2000) {
    const int64_t end = MonotonicMilliseconds() + waitMs;
    while (MonotonicMilliseconds() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// Echoes every byte until the peer closes.
void Echo(Socket& s) {
    char buf[256];
    while (s.WaitForData(5000)) {
        const int64_t n = s.Receive(buf, sizeof buf);
        if (n <= 0 || !s.SendAll(buf, n)) return;
    }
}

TEST(SocketServerTest, EchoesOnLoopbackWithEphemeralPortAndReportsThePeer) {
    std::string peer;
    std::mutex m;
    SocketServer server([&](Socket& s) {
        {
            std::lock_guard lock(m);
            peer = s.RemoteAddress();
        }
        Echo(s);
    });
    ASSERT_TRUE(server.Start("127.0.0.1", 0, 2));
    ASSERT_NE(server.Port(), 0);
    auto client = Socket::Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(client);
    std::string big(200000, 'x');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    // The echo needs the reply read while it is sent: send from a helper thread.
    auto sent = std::async(std::launch::async, [&] { return client->SendAll(big.data(), big.size()); });
    std::string back(big.size(), '\0');
    EXPECT_EQ(client->ReceiveAll(back.data(), back.size(), 2000), static_cast<int64_t>(big.size()));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(back, big);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(peer, "127.0.0.1");
    }
    client.reset();
    EXPECT_TRUE(Eventually([&] { return server.ConnectionCount() == 0; }));
}

TEST(SocketServerTest, WaitsAndPartialReadsEndAtTheirTimeOutOrDeadline) {
    SocketServer server([](Socket& s) {
        s.SendAll("ab", 2);
        s.WaitForData(300000);  // holds the connection open, silent, until the client goes
    });
    ASSERT_TRUE(server.Start("127.0.0.1", 0, 0));
    auto client = Socket::Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(client);
    char buf[4] = {};
    const int64_t start = MonotonicMilliseconds();
    // Two bytes, then the deadline; one that waited out the time-out would take five minutes.
    EXPECT_EQ(client->ReceiveAll(buf, 4, 300000, start + 150), 2);
    const int64_t took = MonotonicMilliseconds() - start;
    EXPECT_GE(took, 140);
    EXPECT_LT(took, 60000);
    EXPECT_FALSE(client->WaitForData(50));
    EXPECT_TRUE(client->Connected());
}

TEST(SocketServerTest, ThreadsAreCachedUpToTheCacheSize) {
    std::atomic<int> served{0};
    SocketServer server([&](Socket& s) {
        char c;
        s.ReceiveAll(&c, 1, 2000);
        ++served;
    });
    ASSERT_TRUE(server.Start("127.0.0.1", 0, 1));
    // Three connections at once take three threads; afterwards one stays cached.
    std::vector<std::unique_ptr<Socket>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(Socket::Connect("127.0.0.1", server.Port(), 2000));
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 3; }));
    EXPECT_EQ(server.ThreadCount(), 3);
    for (auto& c : clients) c->SendAll("x", 1);
    ASSERT_TRUE(Eventually([&] { return served == 3 && server.ConnectionCount() == 0; }));
    EXPECT_TRUE(Eventually([&] { return server.ThreadCount() == 1; }));
    EXPECT_EQ(server.CachedThreadCount(), 1);
    // The cached thread serves the next connection.
    auto again = Socket::Connect("127.0.0.1", server.Port(), 2000);
    again->SendAll("x", 1);
    EXPECT_TRUE(Eventually([&] { return served == 4; }));
    EXPECT_EQ(server.ThreadCount(), 1);
}

TEST(SocketServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
    SocketServer server([](Socket& s) { s.WaitForData(3000); });
    ASSERT_TRUE(server.Start("127.0.0.1", 0, 0, 1));
    auto first = Socket::Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));
    auto second = Socket::Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->WaitForData(2000));
    char c;
    EXPECT_LE(second->Receive(&c, 1), 0);  // closed without a byte
    EXPECT_FALSE(second->Connected());
    EXPECT_EQ(server.ThreadCount(), 1);
}

// A connection to 127.0.0.1 from another loopback address, or nullptr.
std::unique_ptr<Socket> ConnectFrom(const char* source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, source, &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::make_unique<Socket>(fd);
}

// Closed by the server without a byte.
bool Refused(Socket& s) {
    char c;
    return s.WaitForData(60000) && s.Receive(&c, 1) <= 0;
}

// At the cap the admission hook is told so: it may free a place (releasing a connection it shut
// down) for the newcomer, or have the newcomer refused, which the refusal handler serves on its
// own few places; beyond those a newcomer is closed at once.
TEST(SocketServerTest, AtTheCapRoomIsMadeOrTheNewcomerRefused) {
    std::mutex section;
    std::vector<Socket*> served;
    std::atomic<int> refused{0};
    SocketServer* self = nullptr;
    std::atomic<bool> makeRoom{false};
    SocketServer server([](Socket& s) { s.WaitForData(60000); });
    server.SetAdmission(
        [&](Socket& s, const std::string&, bool full) {
            std::lock_guard lock(section);
            if (full && makeRoom) {
                served.front()->Shutdown();
                self->Release(*served.front());
                served.erase(served.begin());
                full = false;
            }
            if (full) return SocketServer::Admission::Refuse;
            served.push_back(&s);
            return SocketServer::Admission::Serve;
        },
        [&](Socket& s) {
            ++refused;
            const char no = 'n';
            s.SendAll(&no, 1);
            s.WaitForData(60000);
        },
        1);
    self = &server;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, 0, 2));
    auto a = ConnectFrom("127.0.0.2", server.Port());
    auto b = ConnectFrom("127.0.0.2", server.Port());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 2; }, 60000));
    // One address may take every place; the next is refused by the handler, the one after closed.
    auto c = ConnectFrom("127.0.0.1", server.Port());
    ASSERT_TRUE(c);
    char answer = 0;
    ASSERT_TRUE(c->WaitForData(60000));
    EXPECT_EQ(c->Receive(&answer, 1), 1);
    EXPECT_EQ(answer, 'n');
    auto d = ConnectFrom("127.0.0.1", server.Port());
    ASSERT_TRUE(d);
    EXPECT_TRUE(Refused(*d));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(server.ConnectionCount(), 2);
    // A place made by the hook is the newcomer's at once, before the released thread ends.
    makeRoom = true;
    auto e = ConnectFrom("127.0.0.1", server.Port());
    ASSERT_TRUE(e);
    EXPECT_TRUE(Refused(*a)) << "the oldest was shut down for the newcomer";
    EXPECT_TRUE(Eventually([&] { return server.ConnectionCount() == 2 && server.ThreadCount() <= 3; }, 60000));
    EXPECT_FALSE(e->WaitForData(0));
    EXPECT_EQ(refused, 1);
}

TEST(SocketServerTest, ShutdownFromAnotherThreadWakesABlockedThreadAndStopJoinsEverything) {
    std::atomic<bool> woke{false};
    SocketServer server([&](Socket& s) {
        s.WaitForData(-1);  // blocked without limit
        char c;
        if (s.Receive(&c, 1) <= 0) woke = true;
    });
    ASSERT_TRUE(server.Start("127.0.0.1", 0, 4));
    auto a = Socket::Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));
    server.ShutdownConnections();
    EXPECT_TRUE(Eventually([&] { return woke.load(); }));
    EXPECT_TRUE(Eventually([&] { return server.ConnectionCount() == 0; }));

    auto b = Socket::Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));
    const int64_t start = MonotonicMilliseconds();
    server.Stop();
    EXPECT_LT(MonotonicMilliseconds() - start, 60000);  // the handler would block for ever
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.ThreadCount(), 0);
}

TEST(SocketServerTest, RefusesAnAddressThatDoesNotRead) {
    SocketServer server([](Socket&) {});
    EXPECT_FALSE(server.Start("not an address", 0, 0));
    EXPECT_FALSE(server.Active());
}

}  // namespace
