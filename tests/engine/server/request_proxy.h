#pragma once
// A loopback proxy between clients and the server program: it counts the requests that reach the
// server, by request code, and may rewrite the replies on their way back. The messages must be
// plain (neither encrypted nor compressed), as a main-port session's are by default.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/remote/message.h"
#include "platform/net/socket.h"
#include "platform/net/socket_server.h"

namespace korvel::test {

// The items of a plain message, and a plain message made of items.
inline std::vector<std::vector<uint8_t>> MessageItems(const std::vector<uint8_t>& message) {
    const TMessageHeader header = ReadMessageHeader(message.data());
    std::vector<std::vector<uint8_t>> items;
    size_t pos = kMessageHeaderSize;
    const size_t end = kMessageHeaderSize + static_cast<size_t>(header.ParamSize);
    while (pos + 4 <= end) {
        int32_t length = 0;
        std::memcpy(&length, message.data() + pos, 4);
        pos += 4;
        items.emplace_back(message.begin() + static_cast<std::ptrdiff_t>(pos),
                           message.begin() + static_cast<std::ptrdiff_t>(pos + static_cast<size_t>(length)));
        pos += static_cast<size_t>(length);
    }
    return items;
}

inline std::vector<uint8_t> PlainMessage(const std::vector<uint8_t>& model,
                                         const std::vector<std::vector<uint8_t>>& items) {
    TMessageHeader header = ReadMessageHeader(model.data());
    int32_t params = 0;
    for (const auto& item : items) params += 4 + static_cast<int32_t>(item.size());
    header.ParamSize = params;
    header.TotalSize = MessageTotalSize(params);
    header.Compression = 0;
    std::vector<uint8_t> message(static_cast<size_t>(header.TotalSize), 0);
    WriteMessageHeader(header, message.data());
    size_t pos = kMessageHeaderSize;
    for (const auto& item : items) {
        const auto length = static_cast<int32_t>(item.size());
        std::memcpy(message.data() + pos, &length, 4);
        if (length > 0) std::memcpy(message.data() + pos + 4, item.data(), item.size());
        pos += 4 + item.size();
    }
    return message;
}

class RequestProxy {
public:
    // Rewrites a whole reply message (header, items and padding) answering a request of the code.
    using Rewrite = std::function<void(std::vector<uint8_t>& reply, uint16_t requestCode)>;

    RequestProxy(const TDataEngine& engine, uint16_t serverPort)
        : FEngine(engine), FServerPort(serverPort), FListener([this](platform::Socket& c) { Serve(c); }) {
        FListener.Start("127.0.0.1", 0, 4);
    }
    ~RequestProxy() { FListener.Stop(); }
    uint16_t Port() const { return FListener.Port(); }
    // Requests of the code that reached the server since the last Reset.
    int Count(uint16_t code) {
        std::lock_guard lock(FSection);
        const auto found = FCounts.find(code);
        return found == FCounts.end() ? 0 : found->second;
    }
    void Reset() {
        std::lock_guard lock(FSection);
        FCounts.clear();
    }
    void SetRewrite(Rewrite rewrite) {
        std::lock_guard lock(FSection);
        FRewrite = std::move(rewrite);
    }

private:
    void Serve(platform::Socket& client) {
        std::unique_ptr<platform::Socket> server = platform::Socket::Connect("127.0.0.1", FServerPort, 5000);
        if (!server) return;
        std::mutex lastSection;
        uint16_t last = 0;  // the code of the request the next reply answers
        std::thread replies([&] {
            Pump(*server, client, [&](std::vector<uint8_t>& reply) {
                uint16_t code;
                {
                    std::lock_guard lock(lastSection);
                    code = last;
                }
                Rewrite rewrite;
                {
                    std::lock_guard lock(FSection);
                    rewrite = FRewrite;
                }
                if (rewrite) rewrite(reply, code);
            });
            client.Shutdown();
        });
        Pump(client, *server, [&](std::vector<uint8_t>& request) {
            const uint16_t code = ReadMessageHeader(request.data()).Code;
            {
                std::lock_guard lock(lastSection);
                last = code;
            }
            std::lock_guard lock(FSection);
            ++FCounts[code];
        });
        server->Shutdown();
        replies.join();
    }
    void Pump(platform::Socket& from, platform::Socket& to, const std::function<void(std::vector<uint8_t>&)>& see) {
        for (;;) {
            TMessageBuffer buffer;
            int32_t size = 0;
            TReceiveOptions options;
            options.WaitMs = 120000;
            if (ReceiveMessage(from, FEngine, buffer, size, options) != rrComplete) return;
            std::vector<uint8_t> message(buffer.Data(), buffer.Data() + size);
            see(message);
            if (!to.SendAll(message.data(), static_cast<int64_t>(message.size()))) return;
        }
    }

    const TDataEngine& FEngine;
    uint16_t FServerPort;
    platform::SocketServer FListener;
    std::mutex FSection;
    std::map<uint16_t, int> FCounts;
    Rewrite FRewrite;
};

}  // namespace korvel::test
