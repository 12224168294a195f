#include "engine/server/connection/connection_server.h"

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
    return FSockets.Start(address, port, threadCacheSize, maxConnections);
}

void TConnectionServer::Stop() {
    FTerminated.store(true, std::memory_order_release);
    FSockets.Stop();
}

void TConnectionServer::Serve(platform::Socket& socket) {
    std::unique_ptr<TBaseThread> thread = FFactory ? FFactory(*this, socket) : std::make_unique<TBaseThread>(*this, socket);
    if (thread) thread->ClientLoop();
}

}  // namespace korvel
