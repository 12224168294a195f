#pragma once
// A connection to the main server through the engine's message client, declaring its own
// process identity and client version, with one call per request: pack, send, receive, and read
// the reply's items while they are at hand.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/client.h"
#include "engine/core/remote/remote_session.h"
#include "engine/server/config/configuration.h"
#include "platform/net/socket.h"

namespace korvel::servertest {

class RawSession {
public:
    // Encrypted: the traffic after the connect request is enciphered with the default password (the
    // administration server takes only such connections).
    RawSession(TDataEngine& engine, uint16_t port, const std::string& process, int64_t version = 44300,
               bool encrypted = false)
        : client(engine), engine_(engine) {
        client.Attach(platform::Socket::Connect("127.0.0.1", port, 2000));
        client.SetRemoteEngineVersion(44300);
        client.SetEncryption(encrypted, kDefaultEncryptionPassword);
        ConnectResult = Connect(process, version, encrypted);
    }
    // The connect request (again, for a connection that has a session already).
    uint16_t Connect(const std::string& process, int64_t version = 44300, bool encrypted = false) {
        client.SetInitializingConnection(true);
        const uint16_t result = Exchange(REQUEST_CONNECTPARAMS, [&] {
            client.PackValue<int64_t>(version);
            client.PackValue<uint8_t>(encrypted ? 1 : 0);
            client.PackString(process);
            client.PackValue<int32_t>(1);
        }, [&] {
            Handle = client.UnpackValue<int32_t>();
            // Engine version, build number, edition; the unique ID closes the reply of newer clients.
            std::string item;
            while (client.RemainingReplySize() > 0) client.UnpackString(item);
            if (version >= 43800) UniqueID = item;
        });
        client.SetInitializingConnection(false);
        return result;
    }
    uint16_t Login(const std::string& user = kDefaultAdminUser, const std::string& password = kDefaultAdminPassword) {
        TCryptoContext cipher = TRemoteSession::TrafficCipher(engine_, kDefaultEncryptionPassword);
        const std::vector<uint8_t> block = BuildCredentialBlock(engine_, cipher, user, password);
        return Exchange(REQUEST_LOGIN, [&] {
            client.PackValue<int32_t>(static_cast<int32_t>(block.size()));
            client.Pack(block.data(), static_cast<int32_t>(block.size()));
        });
    }
    // The result code; unpack runs only on success.
    uint16_t Exchange(uint16_t code, const std::function<void()>& pack = nullptr,
                      const std::function<void()>& unpack = nullptr) {
        client.StartRemoteRequest();
        client.SetRequestCode(code);
        client.BeginPack();
        if (pack) pack();
        client.EndPack();
        client.Send();
        uint16_t callbackType = 0;
        client.Receive(callbackType);
        const uint16_t result = client.GetResultCode();
        if (result == 0 && unpack) unpack();
        client.EndRemoteRequest();
        return result;
    }
    TRemoteClient client;
    TDataEngine& engine_;
    uint16_t ConnectResult = 0;
    int32_t Handle = 0;
    std::string UniqueID;  // the server session's, as the connection reply gives it
};

}  // namespace korvel::servertest
