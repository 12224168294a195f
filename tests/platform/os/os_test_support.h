#pragma once
// Test helpers for the OS layer: a private temporary folder per test and real second processes.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/support/scratch.h"

namespace ostest {

using TempFolder = vermana_test::TempFolder;
using vermana_test::HoldingChild;

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body in a forked process and returns its exit code (0..255), or -1 when it did not exit.
inline int RunInChild(const std::function<int()>& body) { return vermana_test::InChild(body); }

}  // namespace ostest
