// A flood of connections against a kvsrvr started for the run, on loopback: threads each holding one
// connection at a time from 127.0.0.2 ... 127.0.0.250, opened anew as soon as the server closes it;
// meanwhile a user logs in (the engine's own client: connect, login, logout) a number of times.
// Prints how many logins got through, and why the others did not.
//
//   bench_server_flood [tries] [threads] [rounds] [KVSRVR] [shape] [gap-ms] [lead-s] [together] [late-ms]
//       (defaults: 20, 500, 1, this build's, silent, 0, until 2,000 connections were opened, 1, none)
//
// What each flood connection does (shape):
//   silent   sends nothing
//   churn    sends nothing, and is closed by the flood and the next opened at once
//   partial  sends 10 bytes of the 16 of a request's signature, then nothing
//   header   sends the 20 bytes that announce a 1,000-byte request, then nothing
//   dribble  sends a connect request one byte every 20 ms or so
//   connect  sends a connect request, then nothing
//   wrong    sends a connect request, then a login for a made-up name after every answer
//   own      sends nothing, from 127.0.0.1 ... 127.0.0.249: the user's own address among them
// gap-ms: the user waits that long before each login; lead-s: the flood works that long before the
// user's first login; together: the tries are made by that many clients of the user at once (the
// user may hold 10 connections); late-ms: the user's client is one framed by hand that sends its
// connect request that long after its connection is made (a slow client). With 0 threads there is
// no flood.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/requests.h"
#include "engine/core/remote/message.h"
#include "engine/server/config/configuration.h"
#include "platform/net/socket.h"
#include "platform/os/system.h"
#include "tests/engine/server/flood.h"
#include "tests/engine/server/raw_client.h"
#include "tests/engine/server/server_program.h"

using namespace korvel;
using rawclient::Bytes;

namespace {

int64_t Now() { return platform::MonotonicMilliseconds(); }

struct TRun {
    int Tries = 20;
    int Threads = 500;
    std::string Program;
    std::string Shape = "silent";
    int GapMs = 0;
    int LeadSeconds = 0;
    int Together = 1;
    int LateMs = -1;  // -1: the engine's own client
};

void Send(platform::Socket& s, const Bytes& b, std::size_t count) {
    s.SendAll(b.data(), static_cast<int64_t>(std::min(count, b.size())));
}

// The flood's connections as the shape says; false for a shape of no such name.
bool ShapeFlood(TDataEngine& engine, const std::string& name, int threads, test::TFloodShape& shape,
                std::vector<Bytes>& frames) {
    const Bytes connect = rawclient::Request(REQUEST_CONNECTPARAMS, {rawclient::ItemOf<int64_t>(44300),
                                                                     rawclient::ItemOf<uint8_t>(0),
                                                                     rawclient::Item("flood"),
                                                                     rawclient::ItemOf<int32_t>(1)});
    shape.Threads = threads;
    frames.assign(1, connect);
    if (name == "silent") return true;
    if (name == "churn") {
        shape.Churn = true;
        return true;
    }
    if (name == "own") {
        shape.Source = [](int t, int64_t n) { return "127.0.0." + std::to_string(1 + (t + n) % 249); };
        return true;
    }
    const Bytes* first = &frames[0];
    if (name == "partial") {
        shape.Opened = [first](platform::Socket& s, int) { Send(s, *first, 10); };
        return true;
    }
    if (name == "header") {
        Bytes announce(first->begin(), first->begin() + 20);
        const int32_t total = 1000;
        std::memcpy(announce.data() + 16, &total, 4);
        frames.push_back(announce);
        const Bytes* a = &frames.back();
        shape.Opened = [a](platform::Socket& s, int) { Send(s, *a, a->size()); };
        return true;
    }
    if (name == "dribble") {
        // Each thread's place in the request it dribbles; a new connection starts it again.
        auto at = std::make_shared<std::vector<std::size_t>>(threads, 0);
        shape.Opened = [at, first](platform::Socket& s, int t) {
            (*at)[t] = 1;
            Send(s, *first, 1);
        };
        shape.Quiet = [at, first](platform::Socket& s, int t) {
            if ((*at)[t] >= first->size()) return;
            s.SendAll(first->data() + (*at)[t], 1);
            ++(*at)[t];
        };
        return true;
    }
    if (name == "connect") {
        shape.Opened = [first](platform::Socket& s, int) { Send(s, *first, first->size()); };
        return true;
    }
    if (name == "wrong") {
        frames.reserve(threads + 1);
        TCryptoContext cipher = TRemoteSession::TrafficCipher(engine, kDefaultEncryptionPassword);
        for (int t = 0; t < threads; ++t) {
            const std::vector<uint8_t> block = BuildCredentialBlock(engine, cipher, "ghost" + std::to_string(t), "guess");
            frames.push_back(rawclient::Request(
                REQUEST_LOGIN, {rawclient::ItemOf<int32_t>(static_cast<int32_t>(block.size())),
                                rawclient::Item(std::string(block.begin(), block.end()))}));
        }
        const Bytes* all = frames.data();
        shape.Opened = [all](platform::Socket& s, int t) {
            Send(s, all[0], all[0].size());
            Send(s, all[1 + t], all[1 + t].size());
        };
        shape.Answered = [all](platform::Socket& s, int t) { Send(s, all[1 + t], all[1 + t].size()); };
        return true;
    }
    return false;
}

// A login by a client framed by hand that sends its connect request lateMs after its connection is
// made, then its login at once; what kept it out, or nothing.
std::string SlowLogin(TDataEngine& engine, uint16_t port, int lateMs) {
    auto s = platform::Socket::Connect("127.0.0.1", port, 10000);
    if (!s) return "no connection";
    std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
    const Bytes connect = rawclient::Request(REQUEST_CONNECTPARAMS, {rawclient::ItemOf<int64_t>(44300),
                                                                     rawclient::ItemOf<uint8_t>(0),
                                                                     rawclient::Item("slow"),
                                                                     rawclient::ItemOf<int32_t>(1)});
    if (!s->SendAll(connect.data(), static_cast<int64_t>(connect.size()))) return "closed before the connect request";
    auto r = rawclient::ReadReply(*s, 30000);
    if (!r) return "closed before the connect reply";
    if (r->Result != 0) return "connect refused " + std::to_string(r->Result);
    TCryptoContext cipher = TRemoteSession::TrafficCipher(engine, kDefaultEncryptionPassword);
    const std::vector<uint8_t> block = BuildCredentialBlock(engine, cipher, "clerk", "pw");
    const Bytes login = rawclient::Request(REQUEST_LOGIN, {rawclient::ItemOf<int32_t>(static_cast<int32_t>(block.size())),
                                                           rawclient::Item(std::string(block.begin(), block.end()))});
    if (!s->SendAll(login.data(), static_cast<int64_t>(login.size()))) return "closed before the login";
    r = rawclient::ReadReply(*s, 30000);
    if (!r) return "closed before the login reply";
    if (r->Result != 0) return "login refused " + std::to_string(r->Result);
    const Bytes logout = rawclient::Request(REQUEST_LOGOUT, {});
    s->SendAll(logout.data(), static_cast<int64_t>(logout.size()));
    rawclient::ReadReply(*s, 30000);
    return {};
}

// One round: the logins that got through of the tries.
int Round(const TRun& run) {
    std::string pattern = (std::filesystem::temp_directory_path() / "server-flood-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (!made) return -1;
    const std::filesystem::path dir = made;
    TEngineInstanceScope scope;
    TDataEngine& engine = *scope.Handle();
    engine.Initialize("korvel.lck");
    {
        TConfiguration c(engine, nullptr);
        c.SetConfigFile((dir / "kvsrvr.scf").string());
        c.ReadFromFile();
        TServerConfig settings = c.GetServer();
        settings.TemporaryDirectory = dir.string();
        c.ModifyServer(settings);
        c.AddUser("clerk", "pw", "", false, 10);
        c.WriteToFile();
    }
    test::TFloodShape shape;
    std::vector<Bytes> frames;
    if (!ShapeFlood(engine, run.Shape, run.Threads, shape, frames)) {
        std::fprintf(stderr, "no such shape: %s\n", run.Shape.c_str());
        return -1;
    }
    test::ServerProgram program({"--port", "0", "--no-admin", "--config", (dir / "kvsrvr.scf").string()},
                                (dir / "log.txt").string(), run.Program);
    if (program.MainPort() == 0) {
        std::fprintf(stderr, "kvsrvr did not start\n");
        return -1;
    }
    const uint16_t port = program.MainPort();
    int in = 0;
    std::map<std::string, int> why;
    int64_t start = 0;
    long flooded = 0;
    {
        test::Flood flood(port, shape);
        // The flood is at work before the user comes.
        if (run.LeadSeconds > 0)
            std::this_thread::sleep_for(std::chrono::seconds(run.LeadSeconds));
        else if (run.Threads > 0)
            for (const int64_t end = Now() + 60000; flood.Opened() < 2000 && Now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        start = Now();
        std::mutex section;
        std::atomic<int> next{0};
        const auto tryLogins = [&] {
            while (next++ < run.Tries) {
                if (run.GapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(run.GapMs));
                TRemoteSessionSettings s;
                s.Address = "127.0.0.1";
                s.Port = port;
                s.UserName = "clerk";
                s.Password = "pw";
                s.TimeOut = 30;
                if (run.LateMs >= 0) {
                    const std::string failed = SlowLogin(engine, port, run.LateMs);
                    std::lock_guard lock(section);
                    if (failed.empty())
                        ++in;
                    else
                        ++why[failed];
                    continue;
                }
                try {
                    TRemoteSession session(engine, s);
                    session.Connect();
                    session.Login();
                    session.Logout();
                    std::lock_guard lock(section);
                    ++in;
                } catch (const std::exception& e) {
                    std::lock_guard lock(section);
                    ++why[e.what()];
                }
            }
        };
        std::vector<std::thread> clients;
        for (int c = 1; c < run.Together; ++c) clients.emplace_back(tryLogins);
        tryLogins();
        for (auto& c : clients) c.join();
        flooded = flood.Stop();
    }
    const double seconds = (Now() - start) / 1000.0;
    std::printf("  %d of %d logins in %.1f s, while %d threads (%s) opened %ld connections\n", in, run.Tries, seconds,
                run.Threads, run.Shape.c_str(), flooded);
    for (const auto& [text, count] : why) std::printf("    %d x %s\n", count, text.c_str());
    program.Stop();
    // The server's log of a round that lost logins is kept for a look at why.
    if (in < run.Tries) {
        const std::string kept = "/tmp/server-flood-" + std::to_string(program.Pid()) + ".log";
        std::filesystem::copy_file(dir / "log.txt", kept, std::filesystem::copy_options::overwrite_existing);
        std::printf("    the server's log: %s\n", kept.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    TRun run;
    if (argc > 1) run.Tries = std::atoi(argv[1]);
    if (argc > 2) run.Threads = std::atoi(argv[2]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    if (argc > 4) run.Program = argv[4];
    if (argc > 5) run.Shape = argv[5];
    if (argc > 6) run.GapMs = std::atoi(argv[6]);
    if (argc > 7) run.LeadSeconds = std::atoi(argv[7]);
    if (argc > 8) run.Together = std::max(1, std::atoi(argv[8]));
    if (argc > 9) run.LateMs = std::atoi(argv[9]);
    int total = 0;
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:\n", r + 1);
        std::fflush(stdout);
        const int in = Round(run);
        if (in < 0) return 1;
        total += in;
    }
    std::printf("%d of %d logins in all\n", total, run.Tries * rounds);
    return 0;
}
