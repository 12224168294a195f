/*
 * Drives the remote client against a scripted server on the loopback address, checking what it
 * sends and how it treats replies, callbacks, dropped connections, silence and malformed items. A
 * test first passes its script to the fixture, which starts the server and connects a client; the
 * script then answers requests on the server side while the test body acts as the caller. A
 * request follows a fixed order: start, set the code, begin packing, add items, end packing, send
 * and receive, check for an exception or unpack the results, then end the request. Values that
 * both sides touch are atomics or guarded by a mutex.
 */
#include "engine/core/remote/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "platform/net/socket.h"
#include "platform/net/socket_server.h"

namespace korvel {
namespace {

// A scripted server: reads requests and answers them with the shared framing.
class ClientTest : public ::testing::Test {
protected:
    TDataEngine& Engine() { return *scope.Handle(); }

    // Creates the client as well as the server, so hooks, time-outs and encryption must be set
    // after this call. Port 0 lets the system pick a free port, which is why the server has to be
    // started before its port can be read for the connection.
    void Serve(std::function<void(platform::Socket&)> script) {
        server = std::make_unique<platform::SocketServer>(std::move(script));
        ASSERT_TRUE(server->Start("127.0.0.1", 0, 0));
        client = std::make_unique<TRemoteClient>(Engine());
        client->Attach(platform::Socket::Connect("127.0.0.1", server->Port(), 2000));
        client->SetRemoteLocation("127.0.0.1");
        // The peer's version decides which compression bytes the client may send: for a 10-byte
        // body at level 6, a peer of version 44300 gets 60 but one of version 41000 gets plain 6.
        client->SetRemoteEngineVersion(kEngineVersion);
        ASSERT_TRUE(client->SocketConnected());
    }
    // Reads one request on the peer side; false when none came.
    bool ReadRequest(platform::Socket& s, TMessage& m, TCryptoContext* cipher = nullptr) {
        TReceiveOptions o;
        o.WaitMs = 3000;
        int32_t received = 0;
        if (ReceiveMessage(s, Engine(), m.Buffer, received, o) != rrComplete) return false;
        // Copied before unpacking, which deciphers and expands the message in the buffer; the
        // encryption test needs the bytes as they came over the wire.
        lastRaw.assign(m.Buffer.Data(), m.Buffer.Data() + received);
        m.BeginUnpack(Engine(), received, cipher);
        return true;
    }
    void SendReply(platform::Socket& s, uint16_t result, const std::function<void(TMessage&)>& items,
                   TCryptoContext* cipher = nullptr) {
        TMessage r;
        r.BeginPack();
        items(r);
        // The code must be set before EndPack, which writes the header into the buffer. Setting it
        // afterwards would change the struct but not the bytes sent.
        r.Header.Code = result;
        // Level 0 leaves the reply uncompressed, so that its size can be worked out from its
        // items.
        r.EndPack(Engine(), 0, kEngineVersion, cipher);
        s.SendAll(r.Buffer.Data(), r.Header.TotalSize);
    }

    // Members are destroyed in reverse order: the client goes before the server it talks to, and
    // both go before the engine instance.
    TEngineInstanceScope scope;
    std::unique_ptr<platform::SocketServer> server;
    std::unique_ptr<TRemoteClient> client;
    std::vector<uint8_t> lastRaw;
};

TEST_F(ClientTest, PasswordCallbackIsAnsweredAndTheClientKeepsWaitingForTheReply) {
    std::atomic<int> answer{-1};
    std::atomic<uint16_t> answerCode{0};
    Serve([&](platform::Socket& s) {
        TMessage req;
        if (!ReadRequest(s, req)) return;
        // The callback reply carries the kind of callback as its one item. The client answers it
        // from within SendReceive and goes on waiting, so the caller sees just the final reply
        // with 4242.
        SendReply(s, KORVEL_REMOTECALLBACK, [](TMessage& r) { r.PackValue<uint16_t>(cbPassword); });
        TMessage cb;
        if (!ReadRequest(s, cb)) return;
        answerCode = cb.Header.Code;
        answer = cb.UnpackValue<uint8_t>();
        SendReply(s, 0, [](TMessage& r) { r.PackValue<int32_t>(4242); });
        // Keeps the connection open while the client reads the reply; returning from the script
        // drops it.
        s.WaitForData(2000);
    });
    int asked = 0;
    client->SetPasswordHook([&] { return ++asked > 0; });
    client->StartRemoteRequest();
    client->SetRequestCode(REQUEST_OPENCURSOR);
    client->BeginPack();
    client->PackString("T06_AREC");
    client->EndPack();
    client->SendReceive();
    client->CheckForException();
    EXPECT_EQ(client->UnpackValue<int32_t>(), 4242);
    client->EndRemoteRequest();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answerCode.load(), REQUEST_CALLBACKRESPONSE);
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(client->Request().Buffer.Size(), kMessageBufferStep);
}

TEST_F(ClientTest, AnErrorReplyRaisesTheServersErrorNamingTheServer) {
    Serve([&](platform::Socket& s) {
        TMessage req;
        if (!ReadRequest(s, req)) return;
        SendReply(s, 9729, [](TMessage& r) {
            // The order is fixed by position: the third string is the table, the fifth the index,
            // and the two integers after the eight strings are line and column. The server name
            // the test expects is not among them; it comes from the location set on the client.
            for (const char* name : {"joe", "db", "T06_AREC", "F1", "I1", "Key violation", "", ""}) r.PackString(name);
            r.PackValue<int32_t>(3);
            r.PackValue<int32_t>(14);
        });
        s.WaitForData(2000);
    });
    client->StartRemoteRequest();
    client->SetRequestCode(REQUEST_APPENDRECORD);
    client->BeginPack();
    client->EndPack();
    client->SendReceive();
    try {
        client->CheckForException();
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 9729);
        EXPECT_EQ(e.Context.RemoteName, "127.0.0.1");
        EXPECT_EQ(e.Context.TableName, "T06_AREC");
        EXPECT_EQ(e.Context.IndexName, "I1");
        EXPECT_EQ(e.Context.Line, 3);
        EXPECT_EQ(e.Context.Column, 14);
    }
    client->EndRemoteRequest();
}

TEST_F(ClientTest, TracingHandsOneRecordPerRequestAndReply) {
    Serve([&](platform::Socket& s) {
        for (int i = 0; i < 2; ++i) {
            TMessage req;
            if (!ReadRequest(s, req)) return;
            SendReply(s, 9729, [](TMessage& r) {
                for (int k = 0; k < 8; ++k) r.PackString(k == 2 ? "T06_AREC" : "");
                r.PackValue<int32_t>(0);
                r.PackValue<int32_t>(0);
            });
        }
        s.WaitForData(2000);
    });
    std::vector<TDataTraceRecordBytes> records;
    client->SetTraceHook([&](const TDataTraceRecordBytes& r) { records.push_back(r); });
    client->SetTraceIdentity("server", "127.0.0.1", 12005, "", "joe");
    for (bool tracing : {false, true}) {
        client->SetTracing(tracing);
        client->StartRemoteRequest();
        client->SetRequestCode(REQUEST_APPENDRECORD);
        client->BeginPack();
        client->EndPack();
        // The reply holds error 9729, yet nothing is thrown here: an error reply is raised by
        // CheckForException, which this test leaves out because it looks at the trace alone.
        client->SendReceive();
        client->EndRemoteRequest();
    }
    ASSERT_EQ(records.size(), 2u);  // nothing while tracing was off
    const TDataTraceRecord request = TDataTraceRecord::FromBytes(records[0]);
    EXPECT_EQ(request.EventType, teRequest);
    EXPECT_EQ(request.RemoteRequestID, REQUEST_APPENDRECORD);
    EXPECT_EQ(request.RemoteRequestName, "REQUEST_APPENDRECORD");
    // An empty request is the 27-byte header padded to a multiple of 8, hence 32.
    EXPECT_EQ(request.RemoteRequestSize, 32);
    EXPECT_EQ(request.RemoteUser, "joe");
    EXPECT_EQ(records[0][1043], REQUEST_APPENDRECORD & 0xFF);
    EXPECT_EQ(records[0][787], 3);  // "joe" as a short string at its offset
    const TDataTraceRecord reply = TDataTraceRecord::FromBytes(records[1]);
    EXPECT_EQ(reply.EventType, teReply);
    EXPECT_EQ(reply.RemoteReplyResultID, 9729);
    EXPECT_EQ(reply.RemoteReplyResultName, "KORVEL_KEYVIOL");
    // Header, eight 4-byte length fields, the 8 characters of T06_AREC, and two integers of 4 + 4
    // bytes: 27 + 32 + 8 + 16 = 83. Unlike the request size this leaves out the padding, which
    // would make it 88.
    EXPECT_EQ(reply.RemoteReplySize, 27 + 8 * 4 + 8 + 2 * 8);
    EXPECT_EQ(reply.RemotePort, 12005);
}

TEST_F(ClientTest, RequestsAfterTheFirstAreEncryptedAndSmallBodiesGoUncompressed) {
    uint8_t key[16];
    // The peer derives its key as the MD5 digest of the password given to the client below; with
    // another key it could not read the second request.
    MD5DigestToBytes(MD5DigestOfString("quinbortaxe"), key);
    TCryptoContext peerCipher;
    Engine().CryptoInit(key, 16, peerCipher);
    std::vector<std::vector<uint8_t>> seen;
    std::mutex m;
    Serve([&](platform::Socket& s) {
        TMessage first;
        if (!ReadRequest(s, first)) return;  // the first request is plain
        {
            std::lock_guard lock(m);
            seen.push_back(lastRaw);
        }
        SendReply(s, 0, [](TMessage&) {});
        TMessage second;
        if (!ReadRequest(s, second, &peerCipher)) return;
        {
            std::lock_guard lock(m);
            seen.push_back(lastRaw);
        }
        std::string text;
        second.UnpackString(text);
        SendReply(s, 0, [&](TMessage& r) { r.PackString(text + "!"); }, &peerCipher);
        s.WaitForData(2000);
    });
    client->SetEncryption(true, "quinbortaxe");
    client->SetCompression(6);
    for (int round = 0; round < 2; ++round) {
        // Only the first round counts as initializing the connection, and that is what keeps its
        // request and reply plain. The script mirrors this by passing its cipher from the second
        // request on.
        client->SetInitializingConnection(round == 0);
        client->StartRemoteRequest();
        client->SetRequestCode(REQUEST_SESSIONPARAMS);
        client->BeginPack();
        client->PackString("ten bytes!");  // a 14-byte body
        client->EndPack();
        client->SendReceive();
        client->CheckForException();
        if (round == 1) {
            std::string back;
            client->UnpackString(back);
            EXPECT_EQ(back, "ten bytes!!");
        }
        client->EndRemoteRequest();
    }
    std::lock_guard lock(m);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0][20], 60);   // plain: the compression byte reads directly
    EXPECT_NE(seen[1][20], 60);   // enciphered from byte 20 on
    // 27 + 14 = 41, padded to 48; enciphering works in place on whole blocks and adds no bytes.
    EXPECT_EQ(seen[1].size(), 48u);
}

// Reconnects by opening a new socket to the same server.
struct Reconnector : IRemoteConnection {
    TRemoteClient* client = nullptr;
    uint16_t port = 0;
    int reconnects = 0, disconnects = 0;
    void Disconnect() override {
        ++disconnects;
        client->CloseSocket();
    }
    void HandleReconnect() override {
        ++reconnects;
        client->Attach(platform::Socket::Connect("127.0.0.1", port, 2000));
    }
};

TEST_F(ClientTest, AfterADropTheReconnectionResendsTheOriginalRequestNotTheCallbackAnswer) {
    // The script runs anew for each connection, so the counter lives outside it to tell the first
    // connection from the one made after the drop.
    std::atomic<int> connection{0};
    std::atomic<uint16_t> resentCode{0};
    std::string resentItem;
    std::mutex m;
    Serve([&](platform::Socket& s) {
        TMessage req;
        if (++connection == 1) {
            if (!ReadRequest(s, req)) return;
            SendReply(s, KORVEL_REMOTECALLBACK, [](TMessage& r) { r.PackValue<uint16_t>(cbPassword); });
            TMessage answer;
            ReadRequest(s, answer);
            return;  // the connection drops before the real reply
        }
        if (!ReadRequest(s, req)) return;
        resentCode = req.Header.Code;
        {
            std::lock_guard lock(m);
            req.UnpackString(resentItem);
        }
        SendReply(s, 0, [](TMessage& r) { r.PackValue<int32_t>(99); });
        s.WaitForData(2000);
    });
    Reconnector reconnector;
    reconnector.client = client.get();
    reconnector.port = server->Port();
    client->SetConnection(&reconnector);
    client->SetPasswordHook([] { return false; });
    client->StartRemoteRequest();
    client->SetRequestCode(REQUEST_OPENDATADIR);
    client->BeginPack();
    client->PackString("Vermana");
    client->EndPack();
    client->SendReceive();
    client->CheckForException();
    EXPECT_EQ(client->UnpackValue<int32_t>(), 99);
    client->EndRemoteRequest();
    EXPECT_EQ(reconnector.reconnects, 1);
    EXPECT_EQ(reconnector.disconnects, 1);
    // By the time of the drop the client had also sent a callback response. Resending that last
    // message instead of the original would show up here as REQUEST_CALLBACKRESPONSE.
    EXPECT_EQ(resentCode.load(), REQUEST_OPENDATADIR);
    std::lock_guard lock(m);
    EXPECT_EQ(resentItem, "Vermana");
}

TEST_F(ClientTest, ProgressIsReportedInStepsAndTheTimeOutHookDecides) {
    Serve([&](platform::Socket& s) {
        TMessage req;
        if (!ReadRequest(s, req)) return;
        // Has to outlast both of the client's waits, since a drop by the server would end them
        // before the hook is asked a second time.
        s.WaitForData(4000);  // silent: the client's time-out hook is asked
    });
    std::vector<int32_t> sendPercents;
    client->SetSendProgressHook([&](int32_t, int32_t percent) { sendPercents.push_back(percent); });
    client->SetProgressPercent(25);
    int asked = 0;
    client->SetTimeoutHook([&](bool& stay) { stay = ++asked < 2; });  // wait once more, then give up
    client->SetTimeOut(1);
    client->StartRemoteRequest();
    client->SetRequestCode(REQUEST_PUTBLOB);
    client->BeginPack();
    // Large enough to go out in several pieces, so that there are percentages between 0 and 100 to
    // report.
    client->PackString(std::string(300000, 'b'));
    client->EndPack();
    try {
        client->SendReceive();
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_REMOTECOMMLOST);  // the silent abort surfaces as a lost connection
    }
    client->EndRemoteRequest();
    // A dropped connection gives the same error code, so this count is what shows that the hook
    // was obeyed: the first call asks to stay, the second gives up.
    EXPECT_EQ(asked, 2);
    ASSERT_GE(sendPercents.size(), 3u);
    EXPECT_EQ(sendPercents.front(), 0);
    EXPECT_EQ(sendPercents.back(), 100);
    // The last step is left out because 100 is reported however close the previous value was: 0,
    // 30, 60, 90, 100 would pass.
    for (std::size_t i = 1; i + 1 < sendPercents.size(); ++i) EXPECT_GE(sendPercents[i] - sendPercents[i - 1], 25);
}

TEST_F(ClientTest, NoReplyWithinTheTimeOutGivesConnectionLostAndClosesTheSocket) {
    Serve([&](platform::Socket& s) {
        TMessage req;
        ReadRequest(s, req);
        s.WaitForData(3000);  // never answers
    });
    client->SetTimeOut(1);
    client->StartRemoteRequest();
    client->SetRequestCode(REQUEST_GETDATETIME);
    client->BeginPack();
    client->EndPack();
    try {
        client->SendReceive();
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_REMOTECOMMLOST);
    }
    client->EndRemoteRequest();
    // With no time-out hook and no reconnection object set, one expired wait ends the request and
    // the client closes its own socket.
    EXPECT_FALSE(client->SocketConnected());
}

TEST_F(ClientTest, AReplyWithAnItemBeyondItsEndRaises15002) {
    Serve([&](platform::Socket& s) {
        TMessage req;
        if (!ReadRequest(s, req)) return;
        TMessage r;
        r.BeginPack();
        r.PackString("abcd");
        r.Header.Code = 0;
        r.EndPack(Engine(), 0, kEngineVersion, nullptr);
        const int32_t tooLong = 1000;
        // Overwrites the length of the first item, right after the 27-byte header, once EndPack
        // has fixed the sizes. The header stays valid, so SendReceive succeeds and the error
        // arises only when the item, claiming 1000 bytes where 4 exist, is unpacked.
        std::memcpy(r.Buffer.Data() + 27, &tooLong, 4);
        s.SendAll(r.Buffer.Data(), r.Header.TotalSize);
        s.WaitForData(2000);
    });
    client->StartRemoteRequest();
    client->SetRequestCode(REQUEST_GETDATETIME);
    client->BeginPack();
    client->EndPack();
    client->SendReceive();
    std::string s;
    try {
        client->UnpackString(s);
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_UNCOMPRESS);
    }
    client->EndRemoteRequest();
}

}  // namespace
}  // namespace korvel
