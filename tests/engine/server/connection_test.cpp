// The connection layer against a raw loopback client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/message.h"
#include "engine/server/config/configuration.h"
#include "engine/server/connection/connection_server.h"
#include "engine/server/log/server_log.h"
#include "tests/engine/server/raw_client.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

using namespace rawclient;

constexpr uint16_t kDeclare = REQUEST_CONNECTPARAMS;  // test: version i64, encrypted u8
constexpr uint16_t kEcho = 5000;                      // test: i32 n → one item of n bytes
constexpr uint16_t kAsk = 5001;                       // test: asks a password callback
constexpr uint16_t kFail = 5002;                      // test: raises a key violation
constexpr uint16_t kUnknown = 4321;

// A dispatcher with a few test requests; everything else goes to the base (invalid request).
class TestThread : public TBaseThread {
public:
    using TBaseThread::TBaseThread;

protected:
    void HandleReceive(uint16_t code, bool callback) override {
        try {
            switch (code) {
                case kDeclare: {
                    const auto version = UnpackValue<int64_t>();
                    const bool encrypted = UnpackValue<uint8_t>() != 0;
                    SetClientDeclaration(version, encrypted, "test", 1, "");
                    SetResultCode(0);
                    BeginReply();
                    EndReply();
                    return;
                }
                case kEcho: {
                    const auto n = UnpackValue<int32_t>();
                    SetResultCode(0);
                    BeginReply();
                    Pack(std::string(static_cast<std::size_t>(std::clamp(n, 0, 1 << 20)), 'r').data(), n);
                    EndReply();
                    return;
                }
                case kAsk: {
                    SetResultCode(0);
                    BeginReply();
                    PackValue<int32_t>(7);  // part of the reply before the callback
                    SaveReply();
                    SetResultCode(KORVEL_REMOTECALLBACK);
                    BeginReply();
                    PackValue<uint16_t>(0);
                    EndReply();
                    uint8_t answer = 255;
                    if (!Send()) {
                        CloseConnection();
                    } else if (ReceiveCallback() == 1) {
                        answer = UnpackValue<uint8_t>();
                    }
                    RestoreReply();
                    PackValue<uint8_t>(answer);
                    EndReply();
                    return;
                }
                case kFail:
                    GetDataEngine()->RaiseError(9729, {}, "joe", "db", "/data/T06_AREC.dat", "F", "I");
                default:
                    TBaseThread::HandleReceive(code, callback);
            }
        } catch (const std::exception& e) {
            ReplyException(e, "joe", {});
        }
    }
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.SetEventHook(this, [](void* data, const TDataLogRecordBytes& r) {
            auto* self = static_cast<ConnectionTest*>(data);
            std::lock_guard lock(self->logMutex);
            self->logged.push_back(TDataLogRecord::FromBytes(r).Text);
        });
        configuration.SetConfigFile(dir / "kvsrvr.scf");
        configuration.ReadFromFile();
        // A connection is not closed for silence behind a test's back, however loaded the machine;
        // the tests of silence set a short time-out of their own.
        SetTimeout(300);
        server = std::make_unique<TConnectionServer>(
            *scope.Handle(), log, configuration,
            [](IConnectionHost& host, platform::Socket& socket) { return std::make_unique<TestThread>(host, socket); });
        server->SetMaxMessageSize(1 << 20);
        ASSERT_TRUE(server->Start("127.0.0.1", 0, 2));
    }
    // Seconds of silence before a connection is closed (read afresh at each wait).
    void SetTimeout(uint16_t seconds) {
        TServerConfig s = configuration.GetServer();
        s.Timeout = seconds;
        configuration.ModifyServer(s);
    }
    std::unique_ptr<platform::Socket> Connect() { return platform::Socket::Connect("127.0.0.1", server->Port(), 2000); }
    std::optional<Reply> Exchange(platform::Socket& s, const Bytes& request, const Cipher* cipher = nullptr) {
        if (!s.SendAll(request.data(), static_cast<int64_t>(request.size()))) return std::nullopt;
        return ReadReply(s, 120000, cipher);
    }
    void Declare(platform::Socket& s, int64_t version, bool encrypted = false) {
        auto r = Exchange(s, Request(kDeclare, {ItemOf<int64_t>(version), ItemOf<uint8_t>(encrypted)}));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->Result, 0);
    }
    bool Logged(const std::string& prefix) {
        std::lock_guard lock(logMutex);
        for (const auto& t : logged)
            if (t.rfind(prefix, 0) == 0) return true;
        return false;
    }
    bool NoConnectionLeft() {
        const int64_t end = platform::MonotonicMilliseconds() + 120000;
        while (server->Sockets().ConnectionCount() != 0 && platform::MonotonicMilliseconds() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server->Sockets().ConnectionCount() == 0;
    }

    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    TServerLog log;
    std::mutex logMutex;
    std::vector<std::string> logged;
    TConfiguration configuration{*scope.Handle(), &log};
    std::unique_ptr<TConnectionServer> server;
};

TEST_F(ConnectionTest, AnUnknownRequestGetsInvalidRequestWithEmptyStringsAndAPingGetsNothing) {
    auto s = Connect();
    ASSERT_TRUE(s);
    // A ping is never answered: the first reply that comes is the one of the next request.
    ASSERT_TRUE(s->SendAll(Request(REQUEST_PING, {}).data(), 32));
    auto r = Exchange(*s, Request(kUnknown, {Item("x")}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Result, KORVEL_REMOTEINVREQUEST);
    EXPECT_EQ(r->Items.size(), 8u);  // no version declared yet: eight strings
    for (const auto& item : r->Items) EXPECT_TRUE(item.empty());
    EXPECT_EQ(r->ResultSize, 32);
    EXPECT_EQ(r->Total, 64);

    Declare(*s, 40900);
    r = Exchange(*s, Request(kUnknown, {}));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Items.size(), 10u);  // and line and column from 4.09
    EXPECT_EQ(r->Items[8], Bytes(4, 0));
    EXPECT_EQ(r->Items[9], Bytes(4, 0));

    // The next connection, served by the cached thread, starts again with no declared version.
    s.reset();
    ASSERT_TRUE(NoConnectionLeft());
    auto next = Connect();
    r = Exchange(*next, Request(kUnknown, {}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Items.size(), 8u);
    EXPECT_EQ(server->Sockets().ThreadCount(), 1);
}

TEST_F(ConnectionTest, ErrorRepliesCarryTheNamesAndLineAndColumnOnlyFrom409) {
    for (int64_t version : {40800, 40900}) {
        auto s = Connect();
        Declare(*s, version);
        auto r = Exchange(*s, Request(kFail, {}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Result, 9729);
        ASSERT_EQ(r->Items.size(), version >= 40900 ? 10u : 8u);
        EXPECT_EQ(std::string(r->Items[0].begin(), r->Items[0].end()), "joe");
        EXPECT_EQ(std::string(r->Items[2].begin(), r->Items[2].end()), "T06_AREC");  // path and extension gone
    }
    EXPECT_FALSE(Logged("Engine error"));  // a key violation is not worth a log entry
}

TEST_F(ConnectionTest, CompressionBytesAndSizesOfRepliesHoldByteForByte) {
    struct Case {
        int64_t version;
        uint8_t requestByte;  // the client's compression byte
        int32_t resultBytes;  // ResultSize before compression
        uint8_t replyByte;
        int32_t total;  // 0: not checked (compressed)
    } cases[] = {
        {44300, 60, 10, 60, 40},  {44300, 61, 500, 61, 0}, {44300, 6, 5000, 6, 0}, {41000, 6, 10, 6, 0},
        {41000, 6, 500, 6, 0},    {44300, 15, 10, 10, 40}, {44300, 30, 5000, 3, 0}, {44300, 0, 5, 0, 32},
        {44300, 0, 6, 0, 40},     {44300, 0, 5000, 0, 5032},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << int(c.requestByte) << " " << c.resultBytes);
        auto s = Connect();
        Declare(*s, c.version);
        auto r = Exchange(*s, Request(kEcho, {ItemOf<int32_t>(c.resultBytes - 4)}, c.requestByte));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Result, 0);
        EXPECT_EQ(r->Compression, c.replyByte);
        if (c.total) {
            EXPECT_EQ(r->Total, c.total);
        }
        EXPECT_EQ(r->Total % 8, 0);
        ASSERT_EQ(r->Items.size(), 1u);
        EXPECT_EQ(r->Items[0], Bytes(c.resultBytes - 4, 'r'));
    }
}

TEST_F(ConnectionTest, TheFirstExchangeIsPlainAndLaterOnesAreEncryptedFromByte20) {
    const Cipher cipher(kDefaultEncryptionPassword);
    auto s = Connect();
    // Declared encrypted in the first request, which still travels plain, and so does its reply.
    Declare(*s, 44300, true);
    auto r = Exchange(*s, Request(kEcho, {ItemOf<int32_t>(9)}, 0, &cipher), &cipher);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Result, 0);
    ASSERT_EQ(r->Total, 40);  // 27 + 13, rounded up
    ASSERT_EQ(r->Items.size(), 1u);
    EXPECT_EQ(r->Items[0], Bytes(9, 'r'));
    // Bytes 36..39 are the last four 'r' in the clear; 20..35 are enciphered.
    EXPECT_EQ(Bytes(r->Raw.begin() + 36, r->Raw.end()), Bytes(4, 'r'));
    EXPECT_NE(r->Raw[20], 0);  // the plain compression byte would be 0
    EXPECT_EQ(GetI32(r->Raw, 16), 40);
}

TEST_F(ConnectionTest, ACallbackIsAnsweredAfterPingsAndNestedRequestsAndTheReplyResumes) {
    auto s = Connect();
    auto r = Exchange(*s, Request(kAsk, {}));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Result, KORVEL_REMOTECALLBACK);
    ASSERT_EQ(r->Items.size(), 1u);
    EXPECT_EQ(r->Items[0], Bytes(2, 0));  // callback type 0
    ASSERT_TRUE(s->SendAll(Request(REQUEST_PING, {}).data(), 32));
    r = Exchange(*s, Request(kUnknown, {}));  // nested: answered while the callback waits
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Result, KORVEL_REMOTEINVREQUEST);
    r = Exchange(*s, Request(REQUEST_CALLBACKRESPONSE, {ItemOf<uint8_t>(1)}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Result, 0);
    ASSERT_EQ(r->Items.size(), 2u);
    EXPECT_EQ(r->Items[0], (Bytes{7, 0, 0, 0}));
    EXPECT_EQ(r->Items[1], Bytes{1});
}

TEST_F(ConnectionTest, HostileOrSilentClientsAreClosedWithoutAReplyAndHoldNoThread) {
    std::vector<uint8_t> zeros(2 << 20, 0);
    const Bytes bomb = Request(kUnknown, {Bytes(zeros.begin(), zeros.end())}, 9);
    const Bytes good = Request(kUnknown, {Item(std::string(40, 'g'))});
    Bytes wrongSignature = good;
    wrongSignature[0] ^= 0xFF;
    Bytes overCap(good.begin(), good.begin() + 20);
    PutI32(overCap, 16, 0x7FFFFFFF);
    Bytes belowHeader(good.begin(), good.begin() + 20);
    PutI32(belowHeader, 16, 20);
    Bytes badParamSize = good;
    PutI32(badParamSize, 23, 5000);
    // A hostile message is closed at once, under a five-minute time-out that a connection kept
    // open would wait out; a silent one once its one-second time-out has passed, never sooner.
    struct Case {
        const char* name;
        Bytes bytes;
        bool silent;
    } cases[] = {
        {"wrong signature", wrongSignature, false},
        {"announced size over the cap", overCap, false},
        {"announced size below a header", belowHeader, false},
        {"parameter size beyond the message", badParamSize, false},
        {"compression bomb", bomb, false},
        {"silence", {}, true},
        {"stops mid-message", Bytes(good.begin(), good.begin() + 30), true},
        {"stops after the signature", Bytes(good.begin(), good.begin() + 16), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTimeout(c.silent ? 1 : 300);
        auto s = Connect();
        ASSERT_TRUE(s);
        const int64_t start = platform::MonotonicMilliseconds();
        if (!c.bytes.empty()) {
            ASSERT_TRUE(s->SendAll(c.bytes.data(), static_cast<int64_t>(c.bytes.size())));
        }
        EXPECT_TRUE(ClosedWithoutReply(*s, 120000));
        const int64_t took = platform::MonotonicMilliseconds() - start;
        EXPECT_GE(took, c.silent ? 800 : 0);
        EXPECT_LE(took, 60000);
        EXPECT_TRUE(NoConnectionLeft());
    }
    EXPECT_TRUE(Logged("Internal error processing request ["));  // the bomb
    EXPECT_LE(server->Sockets().ThreadCount(), 2);
}

TEST_F(ConnectionTest, AClientDribblingAMessageIsClosedWhenTheWholeMessageIsLate) {
    // One byte every 300 ms never leaves a one-second wait without data, but the message as a
    // whole must arrive within the time-out: one that did not would be served after two minutes.
    SetTimeout(1);
    const Bytes good = Request(kUnknown, {Item(std::string(400, 'g'))});
    auto s = Connect();
    const int64_t start = platform::MonotonicMilliseconds();
    bool closed = false;
    for (std::size_t i = 0; i < good.size() && !closed; ++i) {
        if (!s->SendAll(&good[i], 1)) break;
        closed = ClosedWithoutReply(*s, 300);
    }
    if (!closed) closed = ClosedWithoutReply(*s, 3000);
    EXPECT_TRUE(closed);
    EXPECT_LT(platform::MonotonicMilliseconds() - start, 60000);
    EXPECT_TRUE(NoConnectionLeft());
}

TEST_F(ConnectionTest, StoppingTheServerEndsABlockedCallbackWaitAndEveryThread) {
    // The callback would wait five minutes for its answer.
    server->SetCallbackWaitMs(300000);
    auto s = Connect();
    auto r = Exchange(*s, Request(kAsk, {}));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Result, KORVEL_REMOTECALLBACK);
    const int64_t start = platform::MonotonicMilliseconds();
    server->Stop();
    EXPECT_LT(platform::MonotonicMilliseconds() - start, 60000);
    EXPECT_EQ(server->Sockets().ThreadCount(), 0);
    EXPECT_TRUE(ClosedWithoutReply(*s, 120000));
}

// Each connection's thread grows and moves the pages of its own message buffers while the others
// do the same: a buffer keeps its bytes through every move, and (under ThreadSanitizer) pages one
// thread moved away from and another's buffer then moved into are that other thread's alone.
TEST(MessageBufferThreadsTest, BuffersGrownOnManyThreadsAtOnceKeepTheirBytesAndBelongToTheirThreadAlone) {
    constexpr int kThreads = 4;
    std::atomic<int> kept{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kept] {
            const auto tag = static_cast<uint8_t>('a' + t);
            int whole = 0;
            for (int round = 0; round < 100; ++round) {
                TMessageBuffer buffer;
                int64_t filled = 0;
                for (int steps = 1; steps <= 6; ++steps) {
                    buffer.Resize(steps * kMessageBufferStep, false);
                    std::memset(buffer.Data() + filled, tag, static_cast<std::size_t>(buffer.Size() - filled));
                    filled = buffer.Size();
                }
                buffer.Resize(2 * kMessageBufferStep, true);
                std::vector<uint8_t> copy(buffer.Data(), buffer.Data() + buffer.Size());
                if (std::count(copy.begin(), copy.end(), tag) == buffer.Size()) ++whole;
            }
            kept += whole;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(kept.load(), kThreads * 100);
}

}  // namespace
}  // namespace korvel
