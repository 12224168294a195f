#include "engine/core/remote/message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/memory_budget.h"
#include "engine/lib/crypto/blowfish.h"
#include "platform/net/socket.h"
#include "platform/net/socket_server.h"

namespace korvel {
namespace {

class MessageTest : public ::testing::Test {
protected:
    TDataEngine& Engine() { return *scope.Handle(); }
    TCryptoContext Cipher(const std::string& password) {
        uint8_t key[16];
        MD5DigestToBytes(MD5DigestOfString(password), key);
        TCryptoContext c;
        Engine().CryptoInit(key, 16, c);
        return c;
    }
    TEngineInstanceScope scope;
};

int32_t I32At(const TMessage& m, int offset) {
    int32_t v;
    std::memcpy(&v, m.Buffer.Data() + offset, 4);
    return v;
}

TEST_F(MessageTest, SizesAndHeaderBytes) {
    struct Case {
        int32_t itemBytes;  // -1: no item
        int32_t paramSize, totalSize;
    } cases[] = {{-1, 0, 32}, {4, 8, 40}, {1, 5, 32}, {2, 6, 40}, {9, 13, 40}, {10, 14, 48}};
    for (const auto& c : cases) {
        TMessage m;
        m.BeginPack();
        std::string item(c.itemBytes < 0 ? 0 : c.itemBytes, 'x');
        if (c.itemBytes >= 0) m.PackString(item);
        m.Header.Code = 0x1234;
        m.EndPack(Engine(), 0, kEngineVersion, nullptr);
        SCOPED_TRACE(c.itemBytes);
        EXPECT_EQ(m.Header.ParamSize, c.paramSize);
        EXPECT_EQ(m.Header.TotalSize, c.totalSize);
        uint8_t sig[16];
        MD5DigestToBytes(MD5DigestOfString("KORVEL_SIG"), sig);
        EXPECT_EQ(std::memcmp(m.Buffer.Data(), sig, 16), 0);
        EXPECT_EQ(I32At(m, 16), c.totalSize);
        EXPECT_EQ(m.Buffer.Data()[20], 0);
        EXPECT_EQ(m.Buffer.Data()[21], 0x34);
        EXPECT_EQ(m.Buffer.Data()[22], 0x12);
        EXPECT_EQ(I32At(m, 23), c.paramSize);
        EXPECT_EQ(m.Buffer.Size() % kMessageBufferStep, 0);
    }
}

TEST_F(MessageTest, CompressionBytesFollowTheLevelRules) {
    struct Case {
        int64_t peer;
        uint8_t declared;
        int32_t body;  // result bytes packed as one item of body - 4 bytes
        uint8_t code;
    } cases[] = {{44300, 6, 10, 60}, {44300, 6, 500, 61}, {44300, 6, 5000, 6},   {41000, 6, 10, 6},
                 {41000, 6, 500, 6}, {44300, 1, 10, 10}, {44300, 1, 500, 1},    {44300, 0, 5000, 0},
                 {0, 6, 10, 6},      {44300, 6, 16, 60}, {44300, 6, 17, 61},    {44300, 6, 1024, 61},
                 {44300, 6, 1025, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.peer << "/" << int(c.declared) << "/" << c.body);
        TMessage m;
        m.BeginPack();
        std::string item(c.body - 4, 'q');
        m.PackString(item);
        m.EndPack(Engine(), c.declared, c.peer, nullptr);
        EXPECT_EQ(m.Buffer.Data()[20], c.code);
        // The receiver gets the same items back whatever the level.
        TMessage r;
        r.Buffer.Resize(m.Header.TotalSize, false);
        std::memcpy(r.Buffer.Data(), m.Buffer.Data(), m.Header.TotalSize);
        r.BeginUnpack(Engine(), m.Header.TotalSize, nullptr);
        std::string back;
        r.UnpackString(back);
        EXPECT_EQ(back, item);
        EXPECT_EQ(r.Header.TotalSize, 27 + c.body);
        EXPECT_EQ(r.Remaining(), 0);
    }
    EXPECT_EQ(CompressionLevelUsed(15), 5);
    EXPECT_EQ(CompressionDeclared(15), 1);
    EXPECT_EQ(CompressionLevelUsed(30), 0);
    EXPECT_EQ(CompressionDeclared(30), 3);
    EXPECT_EQ(CompressionLevelUsed(6), 6);
    EXPECT_EQ(CompressionDeclared(6), 6);
}

TEST_F(MessageTest, EncryptionCoversWholeBlocksFromByte20AndLeavesTheTailPlain) {
    TCryptoContext cipher = Cipher("quinbortaxe");
    for (int32_t itemBytes : {1, 9}) {  // totals 32 and 40
        TMessage plain, sealed;
        for (TMessage* m : {&plain, &sealed}) {
            m->BeginPack();
            m->PackString(std::string(itemBytes, 'z'));
        }
        plain.EndPack(Engine(), 0, kEngineVersion, nullptr);
        sealed.EndPack(Engine(), 0, kEngineVersion, &cipher);
        const int32_t total = plain.Header.TotalSize;
        ASSERT_EQ(total, itemBytes == 1 ? 32 : 40);
        const uint8_t* a = plain.Buffer.Data();
        const uint8_t* b = sealed.Buffer.Data();
        EXPECT_EQ(std::memcmp(a, b, 20), 0);                  // signature and total size plain
        EXPECT_EQ(std::memcmp(a + total - 4, b + total - 4, 4), 0);  // the last 4 bytes plain
        // The enciphered blocks equal Blowfish-CBC over bytes 20.. with a fresh chain.
        std::vector<uint8_t> expect(a + 20, a + total - 4);
        Engine().Encrypt(cipher, expect.data(), static_cast<int32_t>(expect.size()));
        EXPECT_EQ(std::memcmp(expect.data(), b + 20, expect.size()), 0);
        EXPECT_NE(std::memcmp(a + 20, b + 20, 8), 0);
        // And it decodes back.
        TMessage r;
        r.Buffer.Resize(total, false);
        std::memcpy(r.Buffer.Data(), b, total);
        r.BeginUnpack(Engine(), total, &cipher);
        std::string back;
        r.UnpackString(back);
        EXPECT_EQ(back, std::string(itemBytes, 'z'));
    }
}

TEST_F(MessageTest, UnpackingIsBoundedByTheRealParameters) {
    TMessage m;
    m.BeginPack();
    m.PackValue<int32_t>(7);
    m.PackString("abc");
    m.EndPack(Engine(), 0, kEngineVersion, nullptr);
    // Padding after the items must never be read as an item: total 27 + 15 rounds to 48.
    ASSERT_EQ(m.Header.TotalSize, 48);
    TMessage r;
    r.Buffer.Resize(48, false);
    std::memcpy(r.Buffer.Data(), m.Buffer.Data(), 48);
    r.BeginUnpack(Engine(), 48, nullptr);
    EXPECT_EQ(r.UnpackValue<int32_t>(), 7);
    char small[2];
    try {
        r.Unpack(small, 2);  // longer than its destination
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_UNCOMPRESS);
    }
    EXPECT_EQ(r.Remaining(), 3);  // after the length field
    r.Pos += 3;  // step over the item by hand
    EXPECT_EQ(r.Remaining(), 0);
    try {
        r.SkipUnpack();  // nothing left: the padding is not an item
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_UNCOMPRESS);
    }

    // An item whose length runs past the end: 15002, the position after the length field.
    TMessage bad;
    bad.BeginPack();
    bad.PackString("abcd");
    bad.EndPack(Engine(), 0, kEngineVersion, nullptr);
    const int32_t long_len = 5;
    std::memcpy(bad.Buffer.Data() + 27, &long_len, 4);
    bad.BeginUnpack(Engine(), bad.Header.TotalSize, nullptr);
    std::string s;
    EXPECT_THROW(bad.UnpackString(s), EEngineError);
    EXPECT_EQ(bad.Pos, 31);
    const int32_t negative = -1;
    std::memcpy(bad.Buffer.Data() + 27, &negative, 4);
    bad.Pos = 27;
    EXPECT_THROW(bad.UnpackString(s), EEngineError);
}

TEST_F(MessageTest, BadParameterSizesAndCompressionBombsRaise15002) {
    auto Received = [&](int32_t paramSize, uint8_t compression, const std::vector<uint8_t>& body) {
        TMessage r;
        const int32_t total = MessageTotalSize(static_cast<int32_t>(body.size()));
        r.Buffer.Resize(total, false);
        TMessageHeader h;
        h.TotalSize = total;
        h.ParamSize = paramSize;
        h.Compression = compression;
        WriteMessageHeader(h, r.Buffer.Data());
        if (!body.empty()) std::memcpy(r.Buffer.Data() + 27, body.data(), body.size());
        try {
            r.BeginUnpack(Engine(), total, nullptr, 1 << 20);
        } catch (const EEngineError& e) {
            return static_cast<int>(e.ErrorCode);
        }
        return 0;
    };
    std::vector<uint8_t> eight(8, 0);
    EXPECT_EQ(Received(-1, 0, eight), KORVEL_UNCOMPRESS);
    EXPECT_EQ(Received(14, 0, eight), KORVEL_UNCOMPRESS);  // 40 received: at most 13 parameter bytes
    EXPECT_EQ(Received(13, 0, eight), 0);
    EXPECT_EQ(Received(8, 1, eight), KORVEL_UNCOMPRESS);  // not zlib data
    std::vector<uint8_t> zeros(2 << 20, 0), bomb;
    Engine().Compress(zeros.data(), static_cast<int32_t>(zeros.size()), 9, bomb);
    EXPECT_EQ(Received(static_cast<int32_t>(bomb.size()), 9, bomb), KORVEL_UNCOMPRESS);  // over the 1 MiB cap
    std::vector<uint8_t> fits;
    Engine().Compress(zeros.data(), 1000, 9, fits);
    EXPECT_EQ(Received(static_cast<int32_t>(fits.size()), 9, fits), 0);
}

TEST_F(MessageTest, CredentialBlocksRoundTripAndLengthsBeyondTheBlockAreRefused) {
    TCryptoContext cipher = Cipher("quinbortaxe");
    std::vector<uint8_t> block = BuildCredentialBlock(Engine(), cipher, "admin", "Secret12");
    EXPECT_EQ(block.size(), 16u);  // 5 + 8 + 2 = 15, rounded up
    std::string user, password;
    ASSERT_TRUE(ReadCredentialBlock(Engine(), cipher, block, user, password));
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(password, "Secret12");

    auto Sealed = [&](std::vector<uint8_t> plain) {
        Engine().Encrypt(cipher, plain.data(), static_cast<int32_t>(plain.size()));
        return plain;
    };
    std::vector<uint8_t> userTooLong = Sealed({200, 'a', 'b', 0, 0, 0, 0, 0});
    EXPECT_FALSE(ReadCredentialBlock(Engine(), cipher, userTooLong, user, password));
    std::vector<uint8_t> passwordTooLong = Sealed({1, 'a', 6, 'p', 'q', 'r', 's', 't'});  // 2 + 1 + 6 = 9 > 8
    EXPECT_FALSE(ReadCredentialBlock(Engine(), cipher, passwordTooLong, user, password));
    std::vector<uint8_t> exact = Sealed({1, 'a', 5, 'p', 'q', 'r', 's', 't'});
    EXPECT_TRUE(ReadCredentialBlock(Engine(), cipher, exact, user, password));
    EXPECT_EQ(password, "pqrst");
    std::vector<uint8_t> empty;
    EXPECT_FALSE(ReadCredentialBlock(Engine(), cipher, empty, user, password));
}

// A buffer's pages, mapped outside the allocator, count like the allocator's blocks against the
// tracker active when the buffer takes its size, follow the buffer when it moves, and go back to
// that tracker when it changes size or goes, whichever tracker is active then. (This suite's process
// measures; nothing else in it depends on that.)
TEST(MessageBufferTest, PagesCountAgainstTheTrackerActiveWhenTheBufferTakesItsSize) {
    TMemoryTracker::SetMeasuring();
    TMemoryTracker* session = TMemoryTracker::Make();
    TMemoryTracker* other = TMemoryTracker::Make();
    TMessageBuffer kept;
    {
        TTrackedScope scope(session);
        TMessageBuffer reply;
        reply.Resize(200000, false);  // rounded up to four steps
        EXPECT_EQ(session->Bytes(), 4 * kMessageBufferStep);
        reply.Resize(100, false);  // no shrink asked: nothing changes
        EXPECT_EQ(session->Bytes(), 4 * kMessageBufferStep);
        reply.Resize(100, true);
        EXPECT_EQ(session->Bytes(), kMessageBufferStep);
        TMessage m;
        m.BeginPack();
        std::memset(m.PackSpace(300000), 7, 300000);
        EXPECT_EQ(session->Bytes(), kMessageBufferStep + m.Buffer.Size());
        EXPECT_EQ(m.Pos, kMessageHeaderSize + 4 + 300000);
        kept = std::move(m.Buffer);
        EXPECT_EQ(session->Bytes(), kMessageBufferStep + kept.Size());
    }
    {
        // Freed under another's scope: given back to the one it was counted against.
        TTrackedScope scope(other);
        kept.Free();
        EXPECT_EQ(session->Bytes(), 0);
        EXPECT_EQ(other->Bytes(), 0);
        // A copy counts against the tracker active where it is made.
        TMessageBuffer a;
        a.Resize(1, false);
        const TMessageBuffer b = a;
        EXPECT_EQ(other->Bytes(), 2 * kMessageBufferStep);
    }
    EXPECT_EQ(other->Bytes(), 0);
    {
        // Without a tracker active, nothing is counted, and nothing given back later.
        TMessageBuffer loose;
        loose.Resize(1, false);
        TTrackedScope scope(session);
        loose.Free();
        EXPECT_EQ(session->Bytes(), 0);
    }
    session->Release();
    other->Release();
}

// ReceiveMessage against a peer that writes raw bytes.
class ReceiveTest : public MessageTest {
protected:
    void Serve(std::function<void(platform::Socket&)> peer) {
        server = std::make_unique<platform::SocketServer>(std::move(peer));
        ASSERT_TRUE(server->Start("127.0.0.1", 0, 0));
        client = platform::Socket::Connect("127.0.0.1", server->Port(), 2000);
        ASSERT_TRUE(client);
    }
    TReceiveResult Receive(int waitMs, int64_t deadlineMs = -1) {
        TReceiveOptions o;
        o.WaitMs = waitMs;
        o.MessageDeadlineMs = deadlineMs;
        o.MaxMessageSize = 1 << 20;
        return ReceiveMessage(*client, Engine(), buffer, received, o);
    }
    std::unique_ptr<platform::SocketServer> server;
    std::unique_ptr<platform::Socket> client;
    TMessageBuffer buffer;
    int32_t received = 0;
};

std::vector<uint8_t> Framed(TDataEngine& engine, const std::string& item) {
    TMessage m;
    m.BeginPack();
    m.PackString(item);
    m.EndPack(engine, 0, kEngineVersion, nullptr);
    return {m.Buffer.Data(), m.Buffer.Data() + m.Header.TotalSize};
}

TEST_F(ReceiveTest, AMessageSentInSmallPiecesArrivesWhole) {
    const std::vector<uint8_t> bytes = Framed(Engine(), std::string(100000, 'k'));
    Serve([bytes](platform::Socket& s) {
        for (std::size_t i = 0; i < bytes.size() && s.Connected(); i += 7000) {
            s.SendAll(bytes.data() + i, std::min<std::size_t>(7000, bytes.size() - i));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        s.WaitForData(2000);
    });
    ASSERT_EQ(Receive(2000), rrComplete);
    EXPECT_EQ(received, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::memcmp(buffer.Data(), bytes.data(), bytes.size()), 0);
}

// A message the receiver may not hold is read to its end and dropped, so that the next one on
// the connection arrives whole; the receiver is asked before each piece is held, for the bytes
// it would then hold.
TEST_F(ReceiveTest, AMessageTheReceiverMayNotHoldIsReadPastAndTheNextArrivesWhole) {
    const std::vector<uint8_t> big = Framed(Engine(), std::string(300000, 'b'));
    const std::vector<uint8_t> small = Framed(Engine(), "next");
    Serve([big, small](platform::Socket& s) {
        s.SendAll(big.data(), big.size());
        s.SendAll(small.data(), small.size());
        s.WaitForData(300000);
    });
    TReceiveOptions o;
    o.WaitMs = 120000;
    o.MaxMessageSize = 1 << 20;
    std::vector<int64_t> asked;
    o.MayHold = [&](int64_t bytes) {
        asked.push_back(bytes);
        return bytes <= 200000;
    };
    ASSERT_EQ(ReceiveMessage(*client, Engine(), buffer, received, o), rrRefused);
    ASSERT_FALSE(asked.empty());
    EXPECT_GT(asked.back(), 200000);
    EXPECT_LE(asked.back(), 200000 + kMessageBufferStep);
    EXPECT_LE(buffer.Size(), kMessageBufferStep) << "what arrived of it is not kept";
    o.MayHold = nullptr;
    ASSERT_EQ(ReceiveMessage(*client, Engine(), buffer, received, o), rrComplete);
    ASSERT_EQ(received, static_cast<int32_t>(small.size()));
    EXPECT_EQ(std::memcmp(buffer.Data(), small.data(), small.size()), 0);
}

TEST_F(ReceiveTest, WrongSignatureBadTotalsSilenceAndStopsMidMessage) {
    const std::vector<uint8_t> good = Framed(Engine(), "hello");
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        bool closeAfter;
        TReceiveResult expect;
    } cases[] = {
        {"wrong signature", [&] { auto b = good; b[3] ^= 1; return b; }, false, rrFailed},
        {"total below 27", [&] { auto b = good; b[16] = 26; return b; }, false, rrFailed},
        {"total over the cap", [&] { auto b = good; b[19] = 0x7F; return b; }, false, rrFailed},
        {"negative total", [&] { auto b = good; b[19] = 0x80; return b; }, false, rrFailed},
        {"nothing", [&] { return std::vector<uint8_t>(); }, false, rrTimeout},
        {"stops after the signature", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 16); }, false, rrTimeout},
        {"stops mid-message", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 30); }, false, rrFailed},
        {"closes mid-message", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 30); }, true, rrFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.bytes();
        const bool closeAfter = c.closeAfter;
        // The peer's bytes are on their way before the receive starts, so a slow machine cannot
        // turn a message stopped midway into silence; the peer then stays for far longer than the
        // receive may take.
        auto sent = std::make_shared<std::promise<void>>();
        std::future<void> written = sent->get_future();
        Serve([bytes, closeAfter, sent](platform::Socket& s) {
            if (!bytes.empty()) s.SendAll(bytes.data(), bytes.size());
            sent->set_value();
            if (!closeAfter) s.WaitForData(300000);
        });
        ASSERT_EQ(written.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const int64_t start = platform::MonotonicMilliseconds();
        EXPECT_EQ(Receive(300, 300), c.expect);
        // A receive that waited for the peer would take five minutes.
        EXPECT_LT(platform::MonotonicMilliseconds() - start, 60000);
        client.reset();
        server.reset();
    }
}

}  // namespace
}  // namespace korvel
