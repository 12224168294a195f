#include "platform/os/mapping.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/platform/os/os_test_support.h"

namespace {

// A file of two pages mapped whole, then cut to half a page by "another program".
struct TCutMapping {
    explicit TCutMapping(const std::string& path) {
        ostest::WriteText(path, std::string(2 * kPage, 'x'));
        fd = ::open(path.c_str(), O_RDWR);
        map = static_cast<const char*>(::mmap(nullptr, 2 * kPage, PROT_READ, MAP_SHARED, fd, 0));
        std::filesystem::resize_file(path, kPage / 2);
    }
    ~TCutMapping() {
        ::munmap(const_cast<char*>(map), 2 * kPage);
        ::close(fd);
    }
    static constexpr size_t kPage = 4096;
    int fd = -1;
    const char* map = nullptr;
};

TEST(MappingTest, ACopyFromBytesCutAwayFailsAndTheProcessGoesOn) {
    ostest::TempFolder dir;
    TCutMapping m(dir / "f");
    ASSERT_NE(m.map, MAP_FAILED);
    char bytes[64];
    // Still inside the file: copied; beyond the cut in the same page: zeros, as the system gives.
    ASSERT_TRUE(platform::CopyFromMapping(bytes, m.map, sizeof bytes));
    EXPECT_EQ(std::string(bytes, 4), "xxxx");
    ASSERT_TRUE(platform::CopyFromMapping(bytes, m.map + TCutMapping::kPage / 2, sizeof bytes));
    EXPECT_EQ(bytes[0], 0);
    // In the page past the end: the copy fails, again and again, and nothing else happens.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(platform::CopyFromMapping(bytes, m.map + TCutMapping::kPage, 16));
    // Straddling into it.
    EXPECT_FALSE(platform::CopyFromMapping(bytes, m.map + TCutMapping::kPage - 8, 16));
    // Compared in place the same way.
    bool equal = false;
    EXPECT_TRUE(platform::MappingEquals(m.map, "xxxx", 4, equal));
    EXPECT_TRUE(equal);
    EXPECT_TRUE(platform::MappingEquals(m.map, "xxxy", 4, equal));
    EXPECT_FALSE(equal);
    equal = true;
    EXPECT_FALSE(platform::MappingEquals(m.map + TCutMapping::kPage, bytes, 16, equal));
    EXPECT_TRUE(equal);  // untouched when the compare faulted
}

TEST(MappingTest, AFaultOutsideACopyStillEndsTheProcess) {
    // The fault handler only answers for its own copies: any other bus error keeps its usual end.
    ostest::TempFolder dir;
    const std::string path = dir / "f";
    const pid_t pid = ::fork();
    if (pid == 0) {
        TCutMapping m(path);
        char bytes[16];
        if (platform::CopyFromMapping(bytes, m.map + TCutMapping::kPage, sizeof bytes)) ::_exit(3);
        volatile char c = m.map[TCutMapping::kPage];
        (void)c;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // By the bus error itself, or by the abort of a sanitizer that reports it first.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_TRUE(WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT) << WTERMSIG(status);
}

}  // namespace
