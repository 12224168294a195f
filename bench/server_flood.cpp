// A flood of bare connections against a kvsrvr started for the run, on loopback: threads each
// holding one connection at a time from 127.0.0.2 ... 127.0.0.250, opened anew as soon as the server
// closes it and sending nothing; meanwhile a user logs in (the engine's own client: connect, login,
// logout) a number of times. Prints how many logins got through, and why the others did not.
//
//   bench_server_flood [tries] [threads] [rounds] [KVSRVR] [churn]     (defaults: 20, 500, 1, this build's)
//
// With churn each thread closes its connection and opens the next at once, not waiting for the
// server to close it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/remote/remote_session.h"
#include "engine/server/config/configuration.h"
#include "platform/net/socket.h"
#include "platform/os/system.h"
#include "tests/engine/server/server_program.h"

using namespace korvel;

namespace {

// A connection to the server from another loopback address, or nullptr.
std::unique_ptr<platform::Socket> OpenFrom(const std::string& source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const timeval wait{2, 0};  // bounds the connect, whose backlog a flood may fill
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<platform::Socket>(fd);
}

int64_t Now() { return platform::MonotonicMilliseconds(); }

// One round: the logins that got through of tries.
int Round(const std::string& programPath, int tries, int threads, bool churn) {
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
    test::ServerProgram program({"--port", "0", "--no-admin", "--config", (dir / "kvsrvr.scf").string()},
                                (dir / "log.txt").string(), programPath);
    if (program.MainPort() == 0) {
        std::fprintf(stderr, "kvsrvr did not start\n");
        return -1;
    }
    const uint16_t port = program.MainPort();
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < threads; ++t)
        flood.emplace_back([&, t] {
            std::unique_ptr<platform::Socket> s;
            uint8_t sink[4096];
            for (int64_t end = Now() + 300000, n = 0; !stop && Now() < end; ++n) {
                if (churn) s.reset();
                if (s && s->WaitForData(20)) {
                    if (s->Receive(sink, sizeof sink) > 0) continue;
                    s.reset();
                }
                if (s) continue;
                s = OpenFrom("127.0.0." + std::to_string(2 + (t + n) % 249), port);
                if (s) ++opened;
            }
        });
    // The flood is at work before the user comes.
    for (const int64_t end = Now() + 60000; opened < 2000 && Now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int in = 0;
    std::map<std::string, int> why;
    const int64_t start = Now();
    for (int i = 0; i < tries; ++i) {
        TRemoteSessionSettings s;
        s.Address = "127.0.0.1";
        s.Port = port;
        s.UserName = "clerk";
        s.Password = "pw";
        s.TimeOut = 30;
        try {
            TRemoteSession session(engine, s);
            session.Connect();
            session.Login();
            session.Logout();
            ++in;
        } catch (const std::exception& e) {
            ++why[e.what()];
        }
    }
    const double seconds = (Now() - start) / 1000.0;
    const long flooded = opened;
    stop = true;
    for (auto& t : flood) t.join();
    std::printf("  %d of %d logins in %.1f s, while %d threads opened %ld connections\n", in, tries, seconds, threads,
                flooded);
    for (const auto& [text, count] : why) std::printf("    %d x %s\n", count, text.c_str());
    program.Stop();
    // The server's log of a round that lost logins is kept for a look at why.
    if (in < tries) {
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
    const int tries = argc > 1 ? std::atoi(argv[1]) : 20;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    const std::string program = argc > 4 ? argv[4] : std::string();
    const bool churn = argc > 5 && std::string(argv[5]) == "churn";
    int total = 0;
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:\n", r + 1);
        const int in = Round(program, tries, threads, churn);
        if (in < 0) return 1;
        total += in;
    }
    std::printf("%d of %d logins in all\n", total, tries * rounds);
    return 0;
}
