// Fuzz target for what the server reads from outside: a request off the socket (framing, sizes,
// decryption, decompression, items, a credential block) and the configuration file (whole file
// and plain body). Linked into the server tests (bounded run) and, with -DVERMANA_LIBFUZZER, into
// a libFuzzer executable. Engine errors are expected outcomes; crashes, hangs, leaks and sanitizer
// reports are findings.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/remote/message.h"
#include "engine/server/config/configuration.h"
#include "platform/net/socket.h"

namespace {

using namespace korvel;

struct FuzzWorld {
    FuzzWorld() : configuration(*scope.Handle(), nullptr) {
        uint8_t key[16];
        MD5DigestToBytes(MD5DigestOfString(kDefaultEncryptionPassword), key);
        scope.Handle()->CryptoInit(key, 16, cipher);
    }
    TEngineInstanceScope scope;
    TConfiguration configuration;
    TCryptoContext cipher;
};

FuzzWorld& World() {
    static FuzzWorld world;
    return world;
}

// The request as the server reads it: received over a real socket, decoded, then its items taken
// as the choice bytes at the front of the input direct.
void FuzzMessage(const uint8_t* data, size_t size) {
    FuzzWorld& w = World();
    TDataEngine& engine = *w.scope.Handle();
    if (size < 2) return;
    const uint8_t choice = data[0];
    data += 1;
    size -= 1;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    platform::Socket reader(fds[0]);
    // Inputs stay far below the socket buffer, so the whole write completes before reading.
    const size_t n = size < 100000 ? size : 100000;
    [[maybe_unused]] const ssize_t written = ::write(fds[1], data, n);
    ::shutdown(fds[1], SHUT_WR);
    TMessage m;
    int32_t received = 0;
    TReceiveOptions options;
    options.WaitMs = 50;
    options.MessageDeadlineMs = 50;
    options.MaxMessageSize = 1 << 20;
    const TReceiveResult result = ReceiveMessage(reader, engine, m.Buffer, received, options);
    ::close(fds[1]);
    if (result != rrComplete) return;
    try {
        TCryptoContext cipher = w.cipher;
        m.BeginUnpack(engine, received, (choice & 1) ? &cipher : nullptr, 1 << 20);
        for (int i = 0; i < 64 && m.Remaining() > 0; ++i) {
            switch (((choice >> 1) + i) & 3) {
                case 0: {
                    uint8_t small[8];
                    m.Unpack(small, sizeof small);
                    break;
                }
                case 1: {
                    std::string text;
                    m.UnpackString(text);
                    std::vector<uint8_t> block(text.begin(), text.end());
                    std::string user, password;
                    TCryptoContext c = w.cipher;
                    ReadCredentialBlock(engine, c, block, user, password);
                    break;
                }
                case 2:
                    m.SkipUnpack();
                    break;
                default:
                    m.UnpackValue<int64_t>();
            }
        }
    } catch (const std::exception&) {
    }
}

void FuzzConfiguration(const uint8_t* data, size_t size, bool wholeFile) {
    TConfiguration& c = World().configuration;
    if (wholeFile) {
        c.ReadFromBytes(std::vector<uint8_t>(data, data + size));
        return;
    }
    if (size < 1) return;
    static constexpr int64_t kVersions[] = {40000, 40400, 40500, 40900, 42200, 42300, 44300, 99999};
    try {
        c.ReadBody(data + 1, size - 1, kVersions[data[0] & 7]);
        // What was read writes and reads back the same.
        const std::vector<uint8_t> body = c.BuildBody();
        c.ReadBody(body.data(), body.size(), 44300);
        if (c.BuildBody() != body) __builtin_trap();
    } catch (const std::exception&) {
    }
}

}  // namespace

void FuzzServerInput(const uint8_t* data, size_t size) {
    if (size < 1) return;
    switch (data[0] % 3) {
        case 0:
            FuzzMessage(data + 1, size - 1);
            break;
        case 1:
            FuzzConfiguration(data + 1, size - 1, false);
            break;
        default:
            FuzzConfiguration(data + 1, size - 1, true);
    }
}

#ifdef VERMANA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzServerInput(data, size);
    return 0;
}
#endif
