// Linked into every test program: each test process works in a temporary folder of its own. Before
// main, TMPDIR is pointed at a fresh folder made under the machine's temporary folder; the process
// that made it removes it, with everything in it, when it ends. Whatever the tests, the engine, the
// server or Qt put in "the temporary folder" (result tables, lock files, logs, scratch folders)
// then never meets the files of another test or another run on the same machine, and nothing is
// left behind in /tmp.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vermana_test {
namespace {

class TPrivateTempFolder {
public:
    TPrivateTempFolder() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / "vermana-run-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;  // the shared folder then serves, as before
        FPath = pattern;
        FOwner = ::getpid();
        ::setenv("TMPDIR", FPath.c_str(), 1);
    }
    ~TPrivateTempFolder() {
        // A forked child that ends through exit() leaves the folder to its parent.
        if (FPath.empty() || ::getpid() != FOwner) return;
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TPrivateTempFolder(const TPrivateTempFolder&) = delete;
    TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;

private:
    std::string FPath;
    pid_t FOwner = 0;
};

const TPrivateTempFolder privateTempFolderOfThisProcess;

}  // namespace
}  // namespace vermana_test
