#include "engine/server/connection/connection_server.h"

#include <algorithm>

#include "engine/core/engine/engine.h"
#include "engine/server/config/configuration.h"

namespace korvel {

TConnectionServer::TConnectionServer(TDataEngine& engine, TServerLog& log, TConfiguration& configuration,
                                     TThreadFactory factory)
    : FEngine(engine),
      FLog(log),
      FConfiguration(configuration),
      FFactory(std::move(factory)),
      FSockets([this](platform::Socket& socket) { Serve(socket); }) {
    SetEncryptionPassword(kDefaultEncryptionPassword);
}

TConnectionServer::~TConnectionServer() { Stop(); }

void TConnectionServer::SetEncryptionPassword(const std::string& password) {
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(password), key);
    TCryptoContext cipher;
    FEngine.CryptoInit(key, 16, cipher);
    std::lock_guard lock(FCipherSection);
    FCipher = std::move(cipher);
}

TCryptoContext TConnectionServer::CipherContext() {
    std::lock_guard lock(FCipherSection);
    return FCipher;
}

uint16_t TConnectionServer::Timeout() {
    const uint16_t seconds = FConfiguration.Timeout();
    return seconds ? seconds : 1;
}

bool TConnectionServer::Start(const std::string& address, uint16_t port, int threadCacheSize, int maxConnections) {
    FTerminated.store(false, std::memory_order_release);
    {
        std::lock_guard lock(FPreLoginSection);
        FAddress = address.empty() ? "0.0.0.0" : address;
    }
    return FSockets.Start(address, port, threadCacheSize, maxConnections);
}

void TConnectionServer::Stop() {
    FTerminated.store(true, std::memory_order_release);
    FSockets.Stop();
}

void TConnectionServer::SetPreLoginLimits(const TPreLoginLimits& limits) {
    std::lock_guard lock(FPreLoginSection);
    FPreLoginLimits = limits;
}

TPreLoginLimits TConnectionServer::PreLoginLimits() {
    std::lock_guard lock(FPreLoginSection);
    return FPreLoginLimits;
}

std::string TConnectionServer::ServerName() {
    std::lock_guard lock(FPreLoginSection);
    return FAddress + ":" + std::to_string(FSockets.Port());
}

int TConnectionServer::PreLoginCount() {
    std::lock_guard lock(FPreLoginSection);
    return static_cast<int>(FPreLogin.size());
}

// The newest connection without a login always gets its chance: when too many wait for a login,
// the oldest that waits out the delay of failed logins is closed, else the oldest silent one, else
// the oldest that only connected (its thread sees the closed socket and ends); one whose password
// is being looked at is never closed for another, so that neither a flood of connections that
// never log in nor one of logins that keep failing can keep a user from logging in. A thread
// leaves the list, under the same lock, before its socket goes, so the one closed here is alive.
void TConnectionServer::EnterPreLogin(TBaseThread& thread) {
    std::lock_guard lock(FPreLoginSection);
    const int max = FPreLoginLimits.MaxConnections;
    while (max > 0 && static_cast<int>(FPreLogin.size()) >= max) {
        auto victim = FPreLogin.end();
        for (const auto stage : {TBaseThread::lsWaiting, TBaseThread::lsSilent, TBaseThread::lsConnected}) {
            victim = std::find_if(FPreLogin.begin(), FPreLogin.end(),
                                  [&](const TBaseThread* t) { return t->LoginStage() == stage; });
            if (victim != FPreLogin.end()) break;
        }
        if (victim == FPreLogin.end()) break;
        (*victim)->CloseConnection();
        FPreLogin.erase(victim);
    }
    FPreLogin.push_back(&thread);
}

void TConnectionServer::LeavePreLogin(TBaseThread& thread) {
    std::lock_guard lock(FPreLoginSection);
    FPreLogin.remove(&thread);
}

void TConnectionServer::Serve(platform::Socket& socket) {
    std::unique_ptr<TBaseThread> thread = FFactory ? FFactory(*this, socket) : std::make_unique<TBaseThread>(*this, socket);
    if (thread) thread->ClientLoop();
}

}  // namespace korvel
