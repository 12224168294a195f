#pragma once
// A kvsrvr process started for a test on loopback with ephemeral ports and its configuration in a
// scratch folder; killed at the end if still running.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/net/socket.h"

namespace korvel::test {

inline std::string ServerProgramPath() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "kvsrvr").string();
}

class ServerProgram {
public:
    // The program's standard error goes to errorFile (default: nowhere). program: another build's
    // kvsrvr (default: the one built beside the tests).
    explicit ServerProgram(const std::vector<std::string>& args, const std::string& errorFile = "/dev/null",
                           const std::string& program = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        const std::string path = program.empty() ? ServerProgramPath() : program;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int devnull = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (devnull >= 0) ::dup2(devnull, 2);
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
        ReadReady();
    }
    ~ServerProgram() {
        if (pid_ > 0 && exit_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t MainPort() const { return main_; }
    uint16_t AdminPort() const { return admin_; }
    pid_t Pid() const { return pid_; }
    // Stops the program with SIGTERM; its exit code within waitMs (-1: did not exit). A stop that
    // fails leaves a program that runs for ever: the wait is as long as a loaded machine needs.
    int Stop(int64_t waitMs = 120000) {
        ::kill(pid_, SIGTERM);
        const int64_t end = platform::MonotonicMilliseconds() + waitMs;
        while (exit_ < 0 && platform::MonotonicMilliseconds() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                break;
            }
            ::usleep(10000);
        }
        return exit_;
    }
    // Open descriptors and threads of the program.
    int Descriptors() const { return Count("/proc/" + std::to_string(pid_) + "/fd"); }
    int Threads() const { return Count("/proc/" + std::to_string(pid_) + "/task"); }

private:
    static int Count(const std::string& folder) {
        int n = 0;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') ++n;
            ::closedir(d);
        }
        return n;
    }
    void ReadReady() {
        std::string line;
        // A program under a sanitizer on a loaded machine may take long to start.
        const int64_t end = platform::MonotonicMilliseconds() + 120000;
        while (line.find('\n') == std::string::npos && platform::MonotonicMilliseconds() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        unsigned m = 0, a = 0;
        if (std::sscanf(line.c_str(), "READY %u %u", &m, &a) >= 1) {
            main_ = static_cast<uint16_t>(m);
            admin_ = static_cast<uint16_t>(a);
        }
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    int exit_ = -1;
    uint16_t main_ = 0;
    uint16_t admin_ = 0;
};

}  // namespace korvel::test
