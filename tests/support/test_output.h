#pragma once
// Where tests leave files for a look after the run (rendered pages): the folder VERMANA_TEST_OUTPUT
// names when it is set, otherwise "test-output" beside the test program in the build folder, never
// the folder the tests happen to be started from (a source tree among them).
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vermana_test {

inline std::filesystem::path TestOutputFolder(const std::string& sub) {
    const char* env = std::getenv("VERMANA_TEST_OUTPUT");
    std::filesystem::path folder = env && *env ? std::filesystem::path(env)
                                               : std::filesystem::read_symlink("/proc/self/exe").parent_path() / "test-output";
    folder /= sub;
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace vermana_test
