#include "engine/server/connection/connection_server.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    int reserve = 0;
    {
        std::lock_guard lock(FPreLoginSection);
        FAddress = address.empty() ? "0.0.0.0" : address;
        reserve = std::max(1, FPreLoginLimits.MaxConnections);
    }
    // No address takes the places that clients of other addresses need to log in meanwhile.
    return FSockets.Start(address, port, threadCacheSize, maxConnections, reserve);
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
// one of the address that holds the most of them (the newcomer counted) is closed: of those, the
// oldest that waits out the delay of failed logins, else the oldest silent one, else the oldest
// that only connected (its thread sees the closed socket and ends); one whose password is being
// looked at is never closed for another. So a flood from one address closes its own connections,
// while a lone one from another address, silent only because it has just connected, keeps the few
// seconds its login takes; and neither a flood of connections that never log in nor one of logins
// that keep failing keeps a user from logging in. A thread leaves the list, under the same lock,
// before its socket goes, so the one closed here is alive.
void TConnectionServer::EnterPreLogin(TBaseThread& thread) {
    const std::string& address = thread.ClientAddress();
    std::lock_guard lock(FPreLoginSection);
    const int max = FPreLoginLimits.MaxConnections;
    while (max > 0 && static_cast<int>(FPreLogin.size()) >= max) {
        // The addresses by how many they hold, most first (of equal ones, the one that came first).
        std::vector<std::pair<std::string, int>> held;
        const auto count = [&](const std::string& a) {
            auto it = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == a; });
            if (it == held.end()) it = held.insert(held.end(), {a, 0});
            ++it->second;
        };
        for (const TWaitingLogin& w : FPreLogin) count(w.Address);
        count(address);
        std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        auto victim = FPreLogin.end();
        for (const auto& h : held) {
            for (const auto stage : {TBaseThread::lsWaiting, TBaseThread::lsSilent, TBaseThread::lsConnected}) {
                victim = std::find_if(FPreLogin.begin(), FPreLogin.end(), [&](const TWaitingLogin& w) {
                    return w.Address == h.first && w.Thread->LoginStage() == stage;
                });
                if (victim != FPreLogin.end()) break;
            }
            if (victim != FPreLogin.end()) break;
        }
        if (victim == FPreLogin.end()) break;
        victim->Thread->CloseConnection();
        FPreLogin.erase(victim);
    }
    FPreLogin.push_back({&thread, address});
}

void TConnectionServer::LeavePreLogin(TBaseThread& thread) {
    std::lock_guard lock(FPreLoginSection);
    FPreLogin.remove_if([&](const TWaitingLogin& w) { return w.Thread == &thread; });
}

void TConnectionServer::Serve(platform::Socket& socket) {
    std::unique_ptr<TBaseThread> thread = FFactory ? FFactory(*this, socket) : std::make_unique<TBaseThread>(*this, socket);
    if (thread) thread->ClientLoop();
}

}  // namespace korvel
