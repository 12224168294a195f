// A bounded run of the server's fuzz target over mutations of valid requests and files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/remote/message.h"
#include "engine/server/config/configuration.h"
#include "platform/net/socket.h"

void FuzzServerInput(const uint8_t* data, size_t size);

namespace korvel {
namespace {

std::vector<std::vector<uint8_t>> Seeds() {
    TEngineInstanceScope scope;
    TDataEngine& engine = *scope.Handle();
    std::vector<std::vector<uint8_t>> seeds;
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(kDefaultEncryptionPassword), key);
    TCryptoContext cipher;
    engine.CryptoInit(key, 16, cipher);
    for (uint8_t level : {0, 1, 6}) {
        for (bool encrypted : {false, true}) {
            TMessage m;
            m.BeginPack();
            m.PackString("user");
            m.PackValue<int32_t>(5);
            TCryptoContext c = cipher;
            const std::vector<uint8_t> block = BuildCredentialBlock(engine, c, "admin", "secret");
            m.Pack(block.data(), static_cast<int32_t>(block.size()));
            m.PackString(std::string(300, 'p'));
            m.EndPack(engine, level, kEngineVersion, encrypted ? &cipher : nullptr);
            std::vector<uint8_t> seed(2 + static_cast<std::size_t>(m.Header.TotalSize));
            seed[1] = encrypted ? 1 : 0;
            std::memcpy(seed.data() + 2, m.Buffer.Data(), static_cast<std::size_t>(m.Header.TotalSize));
            seeds.push_back(seed);
        }
    }
    TConfiguration c(engine, nullptr);
    c.SetDefault();
    bool dirError;
    c.SetConfigFile("/nonexistent-folder/kvsrvr.scf");  // changes stay in memory
    c.AddDatabase("db", "d", "", dirError);
    c.AddDatabaseUser("db", "*", 1);
    c.AddProcedure("p", "d");
    c.AddEvent("e", TConfigEvent{});
    std::vector<uint8_t> body = c.BuildBody();
    std::vector<uint8_t> seed(2 + body.size());
    seed[0] = 1;
    seed[1] = 6;
    std::memcpy(seed.data() + 2, body.data(), body.size());
    seeds.push_back(seed);
    std::vector<uint8_t> packed;
    engine.Compress(body.data(), static_cast<int32_t>(body.size()), 9, packed);
    engine.Encrypt(cipher, packed.data(), static_cast<int32_t>(packed.size()));
    std::vector<uint8_t> file(9 + packed.size());
    file[0] = 2;
    const int64_t version = 44300;
    std::memcpy(file.data() + 1, &version, 8);
    std::memcpy(file.data() + 9, packed.data(), packed.size());
    seeds.push_back(file);
    // Database and cursor requests: the request, the real-handle flag, then length-prefixed items.
    for (uint8_t request = 0; request < 77; ++request) {
        std::vector<uint8_t> items = {3, request, 1, 4, 1, 0, 0, 0, 1, 1, 1, 0, 4, 5, 0, 0, 0};
        seeds.push_back(items);
    }
    // A statement prepared with SQL text (request 51), executed with one integer parameter (52)
    // and its result saved (53).
    const std::string sql = "SELECT * FROM t WHERE ID > ?";
    std::vector<uint8_t> prepare = {3, 51, 1, 4, static_cast<uint8_t>(sql.size()), 0, 0, 0,
                                    static_cast<uint8_t>(sql.size())};
    prepare.insert(prepare.end(), sql.begin(), sql.end());
    for (uint8_t b : {1, 0, 4, 0xff, 0xff, 0xff, 0xff, 4, 1, 0, 0, 0, 4, 1, 0, 0, 0}) prepare.push_back(b);
    seeds.push_back(prepare);
    std::vector<uint8_t> execute = {3, 52, 1, 2, 1, 0};
    execute.push_back(255);  // a definition item cut short: the mutations grow and shrink it
    execute.insert(execute.end(), 255, 0);
    for (uint8_t b : {5, 1, 2, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0}) execute.push_back(b);
    seeds.push_back(execute);
    seeds.push_back({3, 53, 1, 0, 4, 'c', 'o', 'p', 'y', 1, 0});
    return seeds;
}

TEST(ServerFuzzTest, MutatedRequestsAndConfigurationFilesAreHandled) {
    const auto seeds = Seeds();
    std::mt19937 random(40);
    const int64_t end = platform::MonotonicMilliseconds() + 5000;
    int runs = 0;
    for (; runs < 3000 && platform::MonotonicMilliseconds() < end; ++runs) {
        std::vector<uint8_t> input = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && input.size() > 1; ++e) {
            const std::size_t at = 1 + random() % (input.size() - 1);
            switch (random() % 4) {
                case 0: input[at] = static_cast<uint8_t>(random()); break;
                case 1: input[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                case 2: input.resize(at); break;
                default: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
            }
        }
        FuzzServerInput(input.data(), input.size());
    }
    for (const auto& seed : seeds) FuzzServerInput(seed.data(), seed.size());
    EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace korvel
