// A bounded run of the server's fuzz target over mutations of valid requests and files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/remote/message.h"
#include "engine/server/config/configuration.h"
#include "platform/net/socket.h"

// Feeds the fuzz target valid inputs and mutated copies of them; FuzzServerInput returns nothing,
// so the mutation test passes if the process survives them. Seeds builds messages, a configuration
// body and a configuration file in memory, and ServerRequestSeeds supplies requests. Byte 0 tells
// the kinds built here apart, and the mutations leave it alone so that an input stays with its
// kind. The first test checks the request seeds through FuzzServerRequest, which takes them
// without that byte.
void FuzzServerInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> ServerRequestSeeds();
uint16_t FuzzServerRequest(const uint8_t* data, size_t size);

namespace korvel {
namespace {

// Gives eight seeds: six messages (three levels, each plain and encrypted), a configuration body
// with byte 0 = 1 and a configuration file with byte 0 = 2. They are plain bytes, so they outlive
// the engine, which goes with scope.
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
            // Two bytes go ahead of the message: byte 0 stays 0 from the vector's initialisation,
            // and byte 1 says whether the message is encrypted.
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
    // Encryption comes after compression, so a reader has to decrypt before it can decompress.
    engine.Encrypt(cipher, packed.data(), static_cast<int32_t>(packed.size()));
    // One byte for the kind and eight for the version, which puts the packed body at 9.
    std::vector<uint8_t> file(9 + packed.size());
    file[0] = 2;
    const int64_t version = 44300;
    std::memcpy(file.data() + 1, &version, 8);
    std::memcpy(file.data() + 9, packed.data(), packed.size());
    seeds.push_back(file);
    return seeds;
}

// Each request's seed carries every item its handler reads: none runs out of items, so the
// mutations start from a handler that unpacks a whole request.
TEST(ServerFuzzTest, EveryRequestSeedIsUnpackedWhole) {
    const auto seeds = ServerRequestSeeds();
    EXPECT_GE(seeds.size(), 100u);
    // VERMANA_SERVER_SEEDS=folder writes them there, as the fuzz target's corpus takes them.
    if (const char* folder = std::getenv("VERMANA_SERVER_SEEDS"))
        for (size_t i = 0; i < seeds.size(); ++i) {
            std::ofstream out(std::string(folder) + "/request-" + std::to_string(i), std::ios::binary);
            out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        }
    for (const auto& seed : seeds) {
        // A shorter seed ends the test here, because seed[1] is read below and the pointer passed
        // on skips byte 0.
        ASSERT_GE(seed.size(), 3u);
        EXPECT_NE(FuzzServerRequest(seed.data() + 1, seed.size() - 1), KORVEL_UNCOMPRESS)
            << "request number " << int{seed[1]};
    }
}

TEST(ServerFuzzTest, MutatedRequestsAndConfigurationFilesAreHandled) {
    auto seeds = Seeds();
    // Every request of the main server with plausible items (made by the target's own server, once
    // the engine of the seeds above is gone).
    for (const auto& request : ServerRequestSeeds()) seeds.push_back(request);
    std::mt19937 random(40);
    const int64_t end = platform::MonotonicMilliseconds() + 5000;
    int runs = 0;
    for (; runs < 3000 && platform::MonotonicMilliseconds() < end; ++runs) {
        // A copy, so edits do not build up in the seeds and the last loop still runs them as made.
        std::vector<uint8_t> input = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        // A cut may leave byte 0 alone; stopping then keeps the modulo below from dividing by
        // zero.
        for (int e = 0; e < edits && input.size() > 1; ++e) {
            // With 10 bytes, 1 + random() % 9 gives 1 to 9, so byte 0 is out of reach.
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
    // The time limit may end the loop early; a run that got through too few inputs fails here.
    EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace korvel
