// The journal's view of a file before its commit: kept writes laid over the file's bytes, and a
// kept cut hiding everything at and after it until a later kept write extends the file again.
#include "engine/core/files/write_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/files/engine_file.h"
#include "engine/core/files/file_registry.h"
#include "tests/engine/core/core_test_util.h"

using namespace korvel;

namespace {

TEST(WriteJournalTest, AReadThroughAPendingCutGivesOnlyTheBytesBeforeIt) {
    TFileRegistry reg;
    testutil::TempFolder dir;
    TEngineFile f;
    f.SetRegistry(reg);
    f.SetFileName(dir.path + "t.dat");
    f.CreateFile();
    const std::vector<uint8_t> onDisk(200, 'Z');
    f.Write(onDisk.data(), 200);

    TWriteJournal journal(dir.path, nullptr);
    const std::vector<uint8_t> a(100, 'A'), b(10, 'B');
    ASSERT_TRUE(journal.Capture(&f, 0, a.data(), 100));
    ASSERT_TRUE(journal.Capture(&f, 60, nullptr, 0));  // cut at 60
    std::vector<uint8_t> buffer(100, '?');
    // 100 bytes came from the file; the cut leaves the 60 kept before it.
    EXPECT_EQ(journal.Overlay(&f, 0, buffer.data(), 100, 100), 60);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 60), std::string(60, 'A'));
    // Past the cut nothing is left, whatever the file still holds.
    EXPECT_EQ(journal.Overlay(&f, 120, buffer.data(), 50, 50), 0);
    EXPECT_EQ(journal.Overlay(&f, 50, buffer.data(), 20, 20), 10);

    // A write after the cut makes the file longer again; the gap reads as zeros, not the old bytes.
    ASSERT_TRUE(journal.Capture(&f, 80, b.data(), 10));
    buffer.assign(100, '?');
    EXPECT_EQ(journal.Overlay(&f, 0, buffer.data(), 100, 100), 90);
    EXPECT_EQ(std::string(buffer.begin() + 55, buffer.begin() + 90),
              std::string(5, 'A') + std::string(20, '\0') + std::string(10, 'B'));
}

}  // namespace
