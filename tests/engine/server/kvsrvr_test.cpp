// The server program itself: started on loopback with an ephemeral port, answered by a raw client,
// stopped by SIGTERM; refused to start on a configuration it cannot read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/server/config/configuration.h"
#include "tests/engine/server/raw_client.h"
#include "tests/engine/server/raw_session.h"
#include "tests/engine/server/server_program.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

std::string ProgramPath() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "kvsrvr").string();
}

// A started kvsrvr with its standard output on a pipe; killed at the end if still running.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        const std::string path = ProgramPath();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) ::dup2(devnull, 2);
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
    }
    ~Program() {
        if (pid_ > 0 && exit_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // The port of the "READY <port>" line, 0 when the program did not get ready within 10 s.
    int ReadyPort() {
        std::string line;
        const int64_t end = platform::MonotonicMilliseconds() + 10000;
        while (line.find('\n') == std::string::npos && platform::MonotonicMilliseconds() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        int port = 0;
        return std::sscanf(line.c_str(), "READY %d", &port) == 1 ? port : 0;
    }
    // The exit code within 10 s (-1: did not exit).
    int Wait() {
        for (int i = 0; i < 1000 && exit_ < 0; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                break;
            }
            ::usleep(10000);
        }
        return exit_;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int exit_ = -1;
};

TEST(KvsrvrTest, ServesOnLoopbackAndStopsOnSigterm) {
    vermana_test::TempFolder dir;
    Program program({"--port", "0", "--config", dir / "kvsrvr.scf"});
    const int port = program.ReadyPort();
    ASSERT_GT(port, 0);
    auto s = platform::Socket::Connect("127.0.0.1", static_cast<uint16_t>(port), 2000);
    ASSERT_TRUE(s);
    const rawclient::Bytes request = rawclient::Request(4321, {});
    ASSERT_TRUE(s->SendAll(request.data(), static_cast<int64_t>(request.size())));
    auto reply = rawclient::ReadReply(*s, 3000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Result, KORVEL_REMOTEINVREQUEST);
    EXPECT_EQ(reply->Items.size(), 8u);
    ::kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "kvsrvr.scf"));  // defaults, nothing changed: no file
}

TEST(KvsrvrTest, RefusesToStartOnAConfigurationItCannotRead) {
    vermana_test::TempFolder dir;
    {
        TEngineInstanceScope scope;
        TConfiguration c(*scope.Handle(), nullptr);
        c.SetConfigFile(dir / "kvsrvr.scf");
        c.SetPassword("not the server's password");
        c.ReadFromFile();
        ASSERT_TRUE(c.AddUser("someone", "x", "", false, 1));
    }
    Program program({"--port", "0", "--config", dir / "kvsrvr.scf"});
    EXPECT_EQ(program.ReadyPort(), 0);
    EXPECT_EQ(program.Wait(), 2);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The program says at start when its configuration file is keyed with the public default password,
// and refuses a call of a procedure it has no handler for (logging that once), rather than
// answering it as done.
TEST(KvsrvrTest, WarnsOfTheDefaultKeyAndRefusesProceduresItCannotRun) {
    vermana_test::TempFolder dir;
    {
        TEngineInstanceScope scope;
        TConfiguration c(*scope.Handle(), nullptr);
        c.SetConfigFile(dir / "kvsrvr.scf");
        c.ReadFromFile();
        ASSERT_TRUE(c.AddUser("clerk", "pw", "", false, 5));
        ASSERT_TRUE(c.AddProcedure("report", ""));
        ASSERT_TRUE(c.AddProcedureUser("report", "clerk", 1));
    }
    const std::string defaultKey = "encrypted with the engine's public default key";
    {
        test::ServerProgram program({"--port", "0", "--admin-port", "0", "--config", dir / "kvsrvr.scf"},
                                    dir / "log.txt");
        ASSERT_GT(program.MainPort(), 0);
        TEngineInstanceScope scope;
        servertest::RawSession raw(*scope.Handle(), program.MainPort(), "hostK");
        ASSERT_EQ(raw.ConnectResult, 0);
        ASSERT_EQ(raw.Login("clerk", "pw"), 0);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(raw.Exchange(REQUEST_PROCEDURE,
                                   [&] {
                                       raw.client.PackString("report");
                                       raw.client.PackValue<uint16_t>(0);
                                   }),
                      11300);
        EXPECT_EQ(program.Stop(), 0);
    }
    const std::string log = ReadText(dir / "log.txt");
    EXPECT_EQ(Occurrences(log, defaultKey), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Server procedure report has no handler on this server and is not run"), 1u) << log;
    // Keyed with a password of its own, the program has nothing to warn about.
    vermana_test::TempFolder other;
    test::ServerProgram keyed({"--port", "0", "--no-admin", "--config", other / "kvsrvr.scf", "--config-password",
                               "a secret of our own"},
                              other / "log.txt");
    ASSERT_GT(keyed.MainPort(), 0);
    EXPECT_EQ(keyed.Stop(), 0);
    EXPECT_EQ(Occurrences(ReadText(other / "log.txt"), defaultKey), 0u);
}

}  // namespace
}  // namespace korvel
