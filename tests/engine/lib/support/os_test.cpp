/*
 * Holds the engine's file, lock, error and buffer wrappers to Windows rules on sharing, locking,
 * renaming and deleting. The file tests work in a temporary folder owned by the fixture. Rules
 * between processes are checked with child processes: one kind makes a single attempt and returns
 * a small code, the other keeps its handle open until it is released or leaves scope. After a
 * failing call the tests read the error state at once, raw or mapped to an engine code. The tests
 * at the end cover conversions and ResizeBuffer and need no folder.
 */
#include "engine/lib/support/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tests/platform/os/os_test_support.h"

namespace korvel {
namespace {

class OSWrapperTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works with
    // paths built on an empty folder name.
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }
    ostest::TempFolder dir;
};

// Opens a file in a second process and answers the engine code of the failure (0 when it opened).
int EngineCodeOfOpenInOtherProcess(const std::string& name, bool exclusive) {
    // The handle is not closed here; it goes when the child process ends, so one attempt does not
    // hinder the next. 99 keeps an unexpected error apart from the two expected ones.
    return ostest::RunInChild([&] {
        TOSHandle h = OSOpenFile(name, false, exclusive, false, false);
        if (h != INVALID_OS_HANDLE) return 0;
        switch (MapOSErrorToEngineError()) {
        case KORVEL_OSENOENT: return 10;
        case KORVEL_OSEACCES: return 13;
        default: return 99;
        }
    });
}

TEST_F(OSWrapperTest, AnExclusiveOpenRefusesOtherProcessesAndAMissingFileIsNotFound) {
    const std::string name = dir / "t.dat";
    ostest::WriteText(name, "rows");
    TOSHandle h = OSOpenFile(name, false, true, false, false);
    ASSERT_NE(h, INVALID_OS_HANDLE);
    EXPECT_EQ(EngineCodeOfOpenInOtherProcess(name, false), 13);
    EXPECT_EQ(EngineCodeOfOpenInOtherProcess(name, true), 13);
    EXPECT_EQ(EngineCodeOfOpenInOtherProcess(dir / "missing.dat", false), 10);
    // A missing folder counts as not found too: the mapping table gives Windows codes 2 and 3 the
    // same engine code.
    EXPECT_EQ(EngineCodeOfOpenInOtherProcess(dir / "no/such/folder.dat", false), 10);
    ASSERT_TRUE(OSCloseFile(h));
    EXPECT_EQ(EngineCodeOfOpenInOtherProcess(name, true), 0);

    // A shared open lets other shared opens in, and keeps exclusive ones out.
    h = OSOpenFile(name, true, false, false, false);
    ASSERT_NE(h, INVALID_OS_HANDLE);
    EXPECT_EQ(EngineCodeOfOpenInOtherProcess(name, false), 0);
    EXPECT_EQ(EngineCodeOfOpenInOtherProcess(name, true), 13);
    OSCloseFile(h);
}

TEST_F(OSWrapperTest, ALockedRangeRefusesOverlapsFromAnotherProcessAnotherHandleAndTheSameHandle) {
    const std::string name = dir / "korvel.lck";
    ostest::WriteText(name, "");
    // The range starts near the top of the signed 64-bit offsets, yet region + 65535 =
    // 0x7FFFFFFFFFFFEFFF still fits. The file is empty, so locks must be allowed beyond its end.
    const int64_t region = 0x7FFFFFFFFFFEF000LL;
    ostest::HoldingChild other([&] {
        TOSHandle h = OSOpenFile(name, false, false, false, false);
        return h != INVALID_OS_HANDLE && OSLockFile(h, region, 65535) ? 0 : 1;
    });
    // The child must hold its range before this process tries it; 0 means that both its open and
    // its lock worked.
    ASSERT_EQ(other.SetupResult(), 0);

    TOSHandle first = OSOpenFile(name, false, false, false, false);
    TOSHandle second = OSOpenFile(name, false, false, false, false);
    ASSERT_NE(first, INVALID_OS_HANDLE);
    ASSERT_NE(second, INVALID_OS_HANDLE);
    EXPECT_FALSE(OSLockFile(first, region + 100, 1));  // held by the other process
    // A lock violation, as Windows reports it; the mapping table leaves it unknown.
    EXPECT_EQ(LastOSError(), 33);
    EXPECT_EQ(MapOSErrorToEngineError(), KORVEL_OSUNKNOWN);

    // 0x10000 is 65536, so the 32 bytes used from here end well below the child's range, and a
    // refusal comes from this process's own lock.
    const int64_t mine = region - 0x10000;
    ASSERT_TRUE(OSLockFile(first, mine, 16));
    // Byte mine + 15 is the last of the sixteen held. POSIX record locks do not conflict within
    // one process, so they alone would let this overlap through.
    EXPECT_FALSE(OSLockFile(first, mine + 15, 1));   // the same handle
    EXPECT_FALSE(OSLockFile(second, mine, 16));      // a second handle of this process
    EXPECT_TRUE(OSLockFile(second, mine + 16, 16));  // the bytes right after are free

    other.Release();
    EXPECT_TRUE(OSLockFile(first, region + 100, 1));  // the other process's locks went with it
    OSCloseFile(first);
    OSCloseFile(second);
}

TEST_F(OSWrapperTest, AnUnlockMustMatchAHeldRange) {
    const std::string name = dir / "korvel.lck";
    ostest::WriteText(name, "");
    TOSHandle h = OSOpenFile(name, false, false, false, false);
    ASSERT_NE(h, INVALID_OS_HANDLE);
    EXPECT_FALSE(OSUnlockFile(h, 4096, 1));
    ASSERT_TRUE(OSLockFile(h, 4096, 8));
    // An unlock must repeat the offset and length of the lock. One byte of an eight-byte lock is
    // refused and the lock stays whole, as the next call shows.
    EXPECT_FALSE(OSUnlockFile(h, 4096, 1));
    EXPECT_TRUE(OSUnlockFile(h, 4096, 8));
    EXPECT_FALSE(OSUnlockFile(h, 4096, 8));
    // Released for other processes too.
    EXPECT_EQ(ostest::RunInChild([&] {
                  TOSHandle c = OSOpenFile(name, false, false, false, false);
                  return c != INVALID_OS_HANDLE && OSLockFile(c, 4096, 8) ? 0 : 1;
              }),
              0);
    OSCloseFile(h);
}

TEST_F(OSWrapperTest, RenameOntoAnExistingFileFailsAndLeavesBothWhole) {
    const std::string a = dir / "a.dat", b = dir / "b.dat";
    ostest::WriteText(a, "alpha");
    ostest::WriteText(b, "beta");
    // A plain POSIX rename would replace b.dat without an error, so the existing target has to be
    // refused for both files to keep their text.
    EXPECT_FALSE(OSRenameFile(a, b));
    EXPECT_EQ(MapOSErrorToEngineError(), KORVEL_OSEACCES);
    EXPECT_EQ(ostest::ReadText(a), "alpha");
    EXPECT_EQ(ostest::ReadText(b), "beta");
    EXPECT_TRUE(OSRenameFile(a, dir / "c.dat"));
    EXPECT_EQ(ostest::ReadText(dir / "c.dat"), "alpha");
    EXPECT_FALSE(OSFileExists(a));
}

TEST_F(OSWrapperTest, DeletingAFileAnotherProcessHoldsOpenFails) {
    const std::string name = dir / "t.dat";
    ostest::WriteText(name, "rows");
    {
        // POSIX unlink removes a name even while the file is open, so this refusal needs a check
        // of its own. The inner scope ends the child, after which the same delete succeeds.
        ostest::HoldingChild holder([&] { return OSOpenFile(name, true, false, false, false) != INVALID_OS_HANDLE ? 0 : 1; });
        ASSERT_EQ(holder.SetupResult(), 0);
        EXPECT_FALSE(OSDeleteFile(name));
        EXPECT_EQ(MapOSErrorToEngineError(), KORVEL_OSEACCES);
        EXPECT_EQ(ostest::ReadText(name), "rows");
    }
    EXPECT_TRUE(OSDeleteFile(name));
    EXPECT_FALSE(OSFileExists(name));
}

TEST_F(OSWrapperTest, OpeningAnUpperCaseNameFindsTheLowerCaseFile) {
    ostest::WriteText(dir / "t06_arec.dat", "receivables");
    TOSHandle h = OSOpenFile(dir / "T06_AREC.DAT", true, false, false, false);
    ASSERT_NE(h, INVALID_OS_HANDLE);
    // The handle reports the name found on disk, not the spelling passed in.
    EXPECT_EQ(OSFileName(h), dir / "t06_arec.dat");
    char buf[32] = {};
    EXPECT_EQ(OSReadFile(h, buf, sizeof buf), 11);
    EXPECT_EQ(std::string(buf, 11), "receivables");
    OSCloseFile(h);
    EXPECT_TRUE(OSFileExists(dir / "T06_AREC.DAT"));
    EXPECT_EQ(OSFileReadOnlyState(dir / "T06_Arec.Dat"), 0);
}

TEST_F(OSWrapperTest, CreateTruncatesOnlyAFileNoOneElseHasOpenAndTemporaryFilesMustBeNew) {
    const std::string name = dir / "t.dat";
    ostest::WriteText(name, "0123456789");
    TOSHandle reader = OSOpenFile(name, true, false, false, false);
    ASSERT_NE(reader, INVALID_OS_HANDLE);
    // The text read below is intact, which shows that the refusal comes before the truncation.
    EXPECT_EQ(OSCreateFile(name, false, false), INVALID_OS_HANDLE);
    EXPECT_EQ(MapOSErrorToEngineError(), KORVEL_OSEACCES);
    EXPECT_EQ(ostest::ReadText(name), "0123456789");
    OSCloseFile(reader);

    TOSHandle h = OSCreateFile(name, false, false);
    ASSERT_NE(h, INVALID_OS_HANDLE);
    // The arguments are the origin, then the offset: 2 counts from the end, 0 from the start. The
    // result is the new position, 0 here because creation emptied the file.
    EXPECT_EQ(OSSeekFile(h, 2, 0), 0);
    EXPECT_EQ(OSWriteFile(h, "abcdef", 6), 6);
    EXPECT_EQ(OSSeekFile(h, 0, 3), 3);
    // Cuts at the current position: six bytes were written and the position is 3, so "abc" remains
    // and the end is then at 3.
    EXPECT_TRUE(OSTruncateFile(h));
    EXPECT_TRUE(OSFlushFile(h));
    EXPECT_EQ(OSSeekFile(h, 2, 0), 3);
    EXPECT_EQ(OSSeekFile(h, 9, 0), -1);  // no such origin
    OSCloseFile(h);
    EXPECT_EQ(ostest::ReadText(name), "abc");

    // With the second argument set, an existing name is refused instead of truncated.
    EXPECT_EQ(OSCreateFile(name, true, false), INVALID_OS_HANDLE);
    EXPECT_EQ(MapOSErrorToEngineError(), KORVEL_OSEACCES);
    TOSHandle temp = OSCreateFile(dir / "12345.dat", true, false);
    EXPECT_NE(temp, INVALID_OS_HANDLE);
    OSCloseFile(temp);
}

TEST_F(OSWrapperTest, ClosedAndUnknownHandlesAreBadHandles) {
    ostest::WriteText(dir / "t.dat", "x");
    TOSHandle h = OSOpenFile(dir / "t.dat", true, false, false, false);
    ASSERT_TRUE(OSCloseFile(h));
    char c;
    for (TOSHandle bad : {h, INVALID_OS_HANDLE, 0}) {
        EXPECT_EQ(OSReadFile(bad, &c, 1), -1);
        EXPECT_EQ(MapOSErrorToEngineError(), KORVEL_OSEBADF);
        EXPECT_FALSE(OSCloseFile(bad));
        EXPECT_FALSE(OSLockFile(bad, 0, 1));
    }
    TOSHandle again = OSOpenFile(dir / "t.dat", true, false, false, false);
    // A stale handle kept by a caller therefore cannot reach a file opened later.
    EXPECT_NE(again, h);  // numbers are not reused
    OSCloseFile(again);
}

TEST_F(OSWrapperTest, FileStateQueries) {
    const std::string name = dir / "f.dat";
    ostest::WriteText(name, "x");
    chmod(name.c_str(), 0444);
    // The state is 1 for read-only, 0 for writable and -1 on failure, with the reason in
    // LastOSError().
    EXPECT_EQ(OSFileReadOnlyState(name), 1);
    EXPECT_EQ(OSFileReadOnlyState(dir / "missing.dat"), -1);
    EXPECT_EQ(LastOSError(), 2);
    EXPECT_TRUE(OSFileExists(name));
    EXPECT_FALSE(OSFileExists(dir.Path()));
    EXPECT_EQ(OSFileAge(dir / "missing.dat"), -1);
}

TEST_F(OSWrapperTest, ListFileNamesWithAndWithoutExtensions) {
    for (const char* n : {"Clients.DAT", "suppliers.dat", "clients.idx", "notes.txt"}) ostest::WriteText(dir / n, "");
    // The old entry must vanish, since a listing replaces the vector's contents. Sorting makes the
    // checks independent of the order in which the folder is read.
    std::vector<std::string> names = {"stale"};
    ListFileNames(names, dir / "*.dat", true);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Clients.DAT", "suppliers.dat"}));
    // The match ignores case, so Clients.DAT and clients.idx both fit; without extensions the
    // names differ in case alone and both stay.
    ListFileNames(names, dir / "c*.*", false);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Clients", "clients"}));
    ListFileNames(names, dir / "missing/*.*", true);
    EXPECT_TRUE(names.empty());
}

TEST(OSErrorMapping, WindowsCodesMapToEngineCodes) {
    struct Case {
        int32_t os;
        uint16_t engine;
    };
    const Case cases[] = {
        {2, 11010},  {3, 11010},  {4, 11012},  {5, 11013},   {32, 11013}, {65, 11013},
        {183, 11013}, {6, 11014}, {8, 11016},  {14, 11016},  {15, 11023}, {17, 11025}, {0, 11047},
        // Codes outside the table, a refused byte-range lock (33) among them, are unknown.
        {1, 11047},  {33, 11047}, {80, 11047}, {87, 11047}, {112, 11047}, {0x20000028, 11047},
    };
    for (const Case& c : cases) EXPECT_EQ(MapOSErrorCode(c.os), c.engine) << c.os;
}

TEST(OSHelpers, TicksRoundingAndLocaleIdentifiers) {
    // The counter wraps at 2^32: 296 ticks up to the wrap and 200 after it give 496.
    EXPECT_EQ(ElapsedTicks(4294967000u, 200u), 496u);
    struct Round {
        int64_t value, step, result;
    };
    const Round rounds[] = {{1000, 8, 1000}, {1001, 8, 1008}, {0, 8, 0}, {1, 65536, 65536}, {65537, 65536, 131072}};
    for (const Round& r : rounds) EXPECT_EQ(RoundUpToMultiple(r.value, r.step), r.result) << r.value << "/" << r.step;
    // INT64_MAX is not a multiple of 8 and the next multiple does not fit, so the value comes back
    // unchanged.
    EXPECT_EQ(RoundUpToMultiple(INT64_MAX, 8), INT64_MAX);  // no overflow

    // The sublanguage sits above ten bits of primary language: 1 << 10 = 0x400, and with 0x16 that
    // makes 0x0416, or 1046 in decimal.
    EXPECT_EQ(MakeLanguageID(0x16, 1), 0x0416);
    EXPECT_EQ(PrimaryLanguageID(0x0416), 0x16);
    EXPECT_EQ(SubLanguageID(0x0416), 1);
    EXPECT_EQ(MakeLocaleID(0x0407, 1), 0x10407u);
    EXPECT_EQ(WindowsPlatformID(), 2);
    EXPECT_EQ(NewGUIDString().size(), 38u);
    EXPECT_LE(LocalComputerName().size(), 15u);
    EXPECT_EQ(TempDirectory().back(), '/');
}

TEST(OSHelpers, ResizeBufferGrowsClearingShrinksOnlyWhenAskedAndFrees) {
    void* buffer = nullptr;
    int32_t size = 0;
    ResizeBuffer(100, buffer, size, false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 100);
    auto* first = static_cast<unsigned char*>(buffer);
    EXPECT_TRUE(std::all_of(first, first + 100, [](unsigned char b) { return b == 0; }))
        << "a first allocation reads as zero";
    std::memset(buffer, 0xAB, 100);
    ResizeBuffer(200, buffer, size, false);
    EXPECT_EQ(size, 200);
    // Growing may move the block, so the pointer is taken again. Byte 99 is the last old one and
    // must survive; 100 to 199 are new and must be zero.
    auto* bytes = static_cast<unsigned char*>(buffer);
    EXPECT_EQ(bytes[99], 0xAB);
    EXPECT_TRUE(std::all_of(bytes + 100, bytes + 200, [](unsigned char b) { return b == 0; }));
    // Without the last argument a smaller size changes nothing, not even the recorded size. Size 0
    // is different: it frees the block although the argument is false.
    ResizeBuffer(50, buffer, size, false);
    EXPECT_EQ(size, 200);
    ResizeBuffer(50, buffer, size, true);
    EXPECT_EQ(size, 50);
    EXPECT_EQ(static_cast<unsigned char*>(buffer)[49], 0xAB);
    ResizeBuffer(0, buffer, size, false);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0);
}

}  // namespace
}  // namespace korvel
