#pragma once
// Helpers shared by the file-layer tests: a scratch folder and running code in a child process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvel::testutil {

struct TempFolder {
    std::string path;
    TempFolder() {
        char tmpl[] = "/tmp/vermana-core-XXXXXX";
        path = ::mkdtemp(tmpl);
        path += '/';
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Runs fn in a forked process and returns its result (0..255), or -1 when the child died.
template <class Fn>
int InChild(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn() & 0xff);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace korvel::testutil
