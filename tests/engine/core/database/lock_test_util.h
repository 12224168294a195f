#pragma once
// What the database-level tests share: the engine error a call raises, a forked "other process" on
// the same folder, a database as the lock-file manager sees it, and an engine whose refused locks
// give up quickly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/database/lock_file.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"

namespace korvel::dbtest {

// The engine error code a call raises, or 0.
template <class Fn>
int ErrorOf(Fn fn) {
    try {
        fn();
    } catch (const EEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// Runs fn in a forked process with the file registry emptied (as a new process has it, so the
// parent's locks count against it); fn's result, 99 when it raised, -1 when it died.
template <class Fn>
int InOtherProcess(Fn fn) {
    return testutil::InChild([&] {
        try {
            GetFileRegistry().ForgetInheritedFiles();
            return fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "other process: %s\n", e.what());
            return 99;
        } catch (...) {
            return 99;
        }
    });
}

// A database as the lock-file manager sees it: a folder (or the in-memory database) and its
// data files.
class TTestDatabase : public ILockFileOwner {
public:
    TTestDatabase(std::string dir, bool inMemory = false) : FDir(std::move(dir)), FInMemory(inMemory) {}
    std::string LockFileDirectory() const override { return FDir; }
    bool InMemory() const override { return FInMemory; }
    std::string ProperDataDirectoryName() const override {
        return FDir.empty() ? std::string("Memory") : FDir.substr(0, FDir.size() - 1);
    }
    void ListTableNames(std::vector<std::string>& names) override { ListDataFileTableNames(FDir, FInMemory, names); }

private:
    std::string FDir;
    bool FInMemory;
};

// A database object: its owner and its lock-file manager, opened.
struct TOpenDatabase {
    TTestDatabase owner;
    TDataDirectoryLocks locks{&owner};
    explicit TOpenDatabase(const std::string& dir, bool inMemory = false) : owner(dir, inMemory) { locks.Open(); }
    TDataTableLocks& Table(const std::string& name) { return *locks.AddDataTable(name); }
};

// Lines of /proc/locks for a file: {start, end} of each lock held on it.
inline std::vector<std::pair<int64_t, int64_t>> ProcLocksOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    std::ifstream in("/proc/locks");
    std::vector<std::pair<int64_t, int64_t>> out;
    std::string line;
    while (std::getline(in, line)) {
        // "1: OFDLCK ADVISORY WRITE -1 08:01:1234 100 200"
        std::istringstream s(line);
        std::string n, kind, adv, mode, pid, id, start, end;
        s >> n >> kind >> adv >> mode >> pid >> id >> start >> end;
        if (kind != "OFDLCK") continue;
        // "major:minor:inode", the device numbers in hex.
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(id.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) != 3) continue;
        if (inode != st.st_ino || devMajor != major(st.st_dev) || devMinor != minor(st.st_dev)) continue;
        out.emplace_back(std::stoll(start), end == "EOF" ? INT64_MAX : std::stoll(end));
    }
    return out;
}

// An engine on lock file "korvel.lck" over a fresh folder; refused locks fail after a few
// milliseconds instead of about 100 seconds.
class QuickLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = scope.Handle();
        engine->SetLargeFileSupport(true);
        engine->Initialize("korvel.lck");
        engine->SetReadLockRetries(2);
        engine->SetReadLockWaitTime(1);
        engine->SetWriteLockRetries(2);
        engine->SetWriteLockWaitTime(1);
        engine->SetTransLockRetries(2);
        engine->SetTransLockWaitTime(1);
    }

    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    testutil::TempFolder dir;
};

}  // namespace korvel::dbtest
