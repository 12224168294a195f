#pragma once
// A logged-in remote session, for the tests that drive a server on loopback.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/remote/remote_session.h"
#include "engine/server/config/configuration.h"

namespace korvel::test {

// The engine's remote session on a loopback port, connected and logged in (by default as the
// default administrator), waiting timeOut seconds for each reply.
inline std::unique_ptr<TRemoteSession> OpenRemote(TDataEngine& engine, uint16_t port, bool encrypted,
                                                         const std::string& user = kDefaultAdminUser,
                                                         const std::string& password = kDefaultAdminPassword,
                                                         uint16_t timeOut = 10) {
    TRemoteSessionSettings s;
    s.Address = "127.0.0.1";
    s.Port = port;
    s.IsEncrypted = encrypted;
    s.UserName = user;
    s.Password = password;
    s.TimeOut = timeOut;
    auto session = std::make_unique<TRemoteSession>(engine, s);
    session->Connect();
    session->Login();
    return session;
}

}  // namespace korvel::test
