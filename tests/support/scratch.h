#pragma once
// Helpers every test layer shares: a private scratch folder and real second processes.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vermana_test {

// A fresh folder under the temporary folder, removed with everything in it. `path` ends with "/",
// Path() does not.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vermana-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        path = made ? std::string(made) + "/" : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path() const { return path.empty() ? path : path.substr(0, path.size() - 1); }
    std::string operator/(const std::string& name) const { return path + name; }

    std::string path;
};

// Runs fn in a forked process and returns its exit code (0..255), or -1 when it did not exit.
template <class Fn>
int InChild(Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn() & 0xFF);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A second process that runs setup, reports its result, and keeps what it opened until Release().
class HoldingChild {
public:
    // setup returns 0 on success; the child then waits for the parent.
    template <class Fn>
    explicit HoldingChild(Fn setup) {
        int ready[2], release[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char result = static_cast<char>(setup());
            (void)!::write(ready[1], &result, 1);
            char c;
            (void)!::read(release[0], &c, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        char result = 1;
        if (pid_ > 0 && ::read(ready[0], &result, 1) == 1) setupResult_ = result;
        ::close(ready[0]);
    }
    ~HoldingChild() { Release(); }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    int SetupResult() const { return setupResult_; }
    void Release() {
        if (releaseFd_ >= 0) {
            ::close(releaseFd_);
            releaseFd_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    int setupResult_ = -1;
};

}  // namespace vermana_test
