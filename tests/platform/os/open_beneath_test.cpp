// Opening beneath a folder held open: plain names inside it open, and a link (even one to another
// file of the folder) or a ".." on the way is refused, through openat2 and through the walk of one
// component at a time alike.
#include "platform/os/open_beneath.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/platform/os/os_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(int fd) {
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

TEST(OpenBeneathTest, OpensNamesInsideAndRefusesLinksAndDotDot) {
    ostest::TempFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    // dir/x lies outside the folder dir/f; the folder's own x, sub/y and sub/x lie inside, and its
    // links point to its own files.
    ostest::WriteText(dir / "x", "outside");
    fs::create_directories(dir / "f/sub");
    ostest::WriteText(dir / "f/x", "inside");
    ostest::WriteText(dir / "f/sub/y", "below");
    ostest::WriteText(dir / "f/sub/x", "below x");
    fs::create_symlink("x", dir / "f/link");
    fs::create_directory_symlink("sub", dir / "f/dirlink");
    const int folder = ::open((dir / "f").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    struct TCase {
        const char* name;
        const char* text;  // what the file opened holds, or null when the open fails
        int error;
    };
    const TCase cases[] = {
        {"x", "inside", 0},
        {"sub/y", "below", 0},
        {"link", nullptr, ELOOP},
        {"dirlink/y", nullptr, ELOOP},
        {"../x", nullptr, EXDEV},
        {"sub/../x", nullptr, EXDEV},
        {"sub/../../x", nullptr, EXDEV},
        {"./x", nullptr, EXDEV},
        {"sub//x", nullptr, EXDEV},
    };
    for (const bool walk : {false, true}) {
        const bool before = platform::WalkComponentsOnly(walk);
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(walk ? "walking, " : "openat2, ") + c.name);
            errno = 0;
            const int fd = platform::OpenBeneath(folder, c.name, O_RDONLY | O_CLOEXEC, 0);
            const int error = errno;
            if (c.text) {
                ASSERT_GE(fd, 0) << std::strerror(error);
                EXPECT_EQ(ReadAll(fd), c.text);
                ::close(fd);
            } else {
                EXPECT_LT(fd, 0);
                if (fd >= 0) ::close(fd);
                EXPECT_EQ(error, c.error) << std::strerror(error);
            }
        }
        platform::WalkComponentsOnly(before);
    }
    ::close(folder);
}

}  // namespace
