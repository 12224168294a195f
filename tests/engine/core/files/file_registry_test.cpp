/*
 * Calls TFileRegistry directly and checks the codes it returns: a positive handle from an open or
 * create, 0 for success elsewhere, -11010 when a file is not found and -11013 when its use
 * conflicts with another. The file object comes back through a reference, and closing needs both
 * that object and its handle. Disk and in-memory files go through the same calls, told apart by a
 * flag, but differ in what remains after the last close. The fixture supplies a registry, a
 * temporary folder and short forms for making and opening files.
 */
#include "engine/core/files/file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/engine/core/core_test_util.h"

using namespace korvel;
using korvel::testutil::TempFolder;

namespace {

class FileRegistryTest : public ::testing::Test {
protected:
    TempFolder dir;
    TFileRegistry reg;
    // The stream is a temporary that closes at the end of its statement, so the content is written
    // out before the path is returned. An existing file of that name is overwritten.
    std::string Make(const std::string& name, const std::string& content = "data") {
        std::ofstream(dir.path + name) << content;
        return dir.path + name;
    }
    // Shortens OpenFile for the tests: the marked result is dropped, and the read-only result is
    // passed on only when the caller gives a pointer for it.
    int32_t Open(const std::string& name, bool isMemory, TBaseFile*& f, bool exclusive = false, bool* ro = nullptr) {
        bool marked = false, readOnly = false;
        int32_t r = reg.OpenFile(name, isMemory, f, marked, readOnly, exclusive, false, false);
        if (ro) *ro = readOnly;
        return r;
    }
};

TEST_F(FileRegistryTest, TwoOpensShareOneObjectUntilTheLastClose) {
    std::string path = Make("t.dat");
    TBaseFile *a = nullptr, *b = nullptr;
    int32_t h1 = Open(path, false, a);
    int32_t h2 = Open("  " + dir.path + "T.DAT ", false, b);  // blanks and case name the same file
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, 0);
    EXPECT_EQ(a, b);
    // The object is shared but each open has its own handle, so the two closes below can be told
    // apart.
    EXPECT_NE(h1, h2);
    EXPECT_EQ(reg.CloseFile(a, false, h1), 0);
    EXPECT_EQ(reg.Count(false), 1u);
    EXPECT_EQ(a->UseCount(), 1);
    EXPECT_EQ(reg.CloseFile(a, false, h2), 0);
    EXPECT_EQ(reg.Count(false), 0u);
    // Only the registration ends with the last close; an ordinary disk file stays.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(reg.CloseFile(a, false, h2), -11010);  // no longer registered
}

TEST_F(FileRegistryTest, ExclusivityIsDecidedOncePerProcess) {
    std::string path = Make("x.dat");
    TBaseFile* f = nullptr;
    TBaseFile* g = nullptr;
    ASSERT_GT(Open(path, false, f), 0);
    EXPECT_EQ(Open(path, false, g, true), -11013);   // exclusive while open
    EXPECT_EQ(reg.CreateFile(path, false, g, false, false), -11013);
    // The first handle of a new file object is 1, so the tests pass it literally where they did
    // not keep the result.
    reg.CloseFile(f, false, 1);
    // The same exclusive request that was refused above succeeds once the last user has closed.
    ASSERT_GT(Open(path, false, f, true), 0);
    EXPECT_EQ(Open(path, false, g), -11013);          // any open while held exclusively
    reg.CloseFile(f, false, 1);
}

// Mode 0444 lets an ordinary user read but not write, so the first open ends up read only. The
// second shares that object and must report the same; Open starts its flag at false on every call,
// so the second true is not left over from the first.
TEST_F(FileRegistryTest, LaterOpenersOfAReadOnlyFileAreToldSo) {
    std::string path = Make("ro.dat");
    ::chmod(path.c_str(), 0444);
    TBaseFile* f = nullptr;
    bool ro = false;
    ASSERT_GT(Open(path, false, f, false, &ro), 0);
    EXPECT_TRUE(ro);
    ASSERT_GT(Open(path, false, f, false, &ro), 0);  // asks for read/write
    EXPECT_TRUE(ro);
    EXPECT_TRUE(f->ReadOnly());
}

TEST_F(FileRegistryTest, MemoryFilesOutliveTheirLastClose) {
    TBaseFile* f = nullptr;
    EXPECT_EQ(Open("Memory/never.dat", true, f), -11010);
    ASSERT_EQ(reg.CreateFile("Memory/m.dat", true, f, false, false), 1);
    ASSERT_EQ(f->Write(1, "abc", 3), 3);
    EXPECT_EQ(reg.CloseFile(f, true, 1), 0);
    // Unlike a disk file, the entry stays registered with no one using it, because it is what
    // holds the bytes.
    EXPECT_EQ(reg.Count(true), 1u);
    TBaseFile* g = nullptr;
    int32_t h = Open("memory/M.DAT", true, g);
    ASSERT_GT(h, 0);
    EXPECT_EQ(g, f);
    char buf[3];
    // The write left handle 1 at position 3, yet the new handle reads from the beginning: a
    // reopened file starts at 0.
    EXPECT_EQ(g->Read(h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    reg.CloseFile(g, true, h);
    // An explicit delete is what finally removes a closed memory file, and a second one finds
    // nothing.
    EXPECT_EQ(reg.DeleteFile("Memory/m.dat", true), 0);
    EXPECT_EQ(reg.Count(true), 0u);
    EXPECT_EQ(reg.DeleteFile("Memory/m.dat", true), -11010);
}

TEST_F(FileRegistryTest, TemporaryFilesGoAtTheirLastClose) {
    // The same rules are checked for a disk file and for one in memory.
    for (bool isMemory : {false, true}) {
        std::string name = isMemory ? "Memory/tmp.dat" : dir.path + "tmp.dat";
        TBaseFile* f = nullptr;
        ASSERT_GT(reg.CreateFile(name, isMemory, f, true, false), 0) << isMemory;
        bool marked, ro = false;
        TBaseFile* g = nullptr;
        int32_t h2 = reg.OpenFile(name, isMemory, g, marked, ro, false, true, false);
        EXPECT_EQ(h2, -11013) << "a created file is open exclusively";
        // The refused open did not count as a use, so this is the last close and it removes the
        // file.
        reg.CloseFile(f, isMemory, 1);
        EXPECT_EQ(reg.Count(isMemory), 0u);
        EXPECT_FALSE(reg.FileExists(name, isMemory, false));
        EXPECT_FALSE(std::filesystem::exists(dir.path + "tmp.dat"));
    }
}

// A forked child stands for another process by forgetting what it inherited: the parent's
// temporary file stays on disk and usable, the parent's exclusive open still refuses the child, and
// the objects the child's inherited tables point to stay valid.
TEST_F(FileRegistryTest, AForkedChildForgetsTheParentsFilesWithoutTouchingThem) {
    const std::string temporary = dir.path + "parent.tmp";
    TBaseFile* t = nullptr;
    ASSERT_GT(reg.CreateFile(temporary, false, t, true, false), 0);
    ASSERT_EQ(t->Write(1, "abc", 3), 3);
    const std::string held = Make("held.dat");
    TBaseFile* h = nullptr;
    ASSERT_GT(Open(held, false, h, true), 0);
    // The child's result says which check failed: 1 for files still registered, 2 for a damaged
    // inherited object, 3 for an open that was not refused. 0 means all held.
    const int child = testutil::InChild([&] {
        reg.ForgetInheritedFiles();
        if (reg.Count(false) != 0) return 1;
        if (t->FileName() != temporary) return 2;
        TBaseFile* again = nullptr;
        // The child's own table is empty by now, so the refusal has to come from the hold the
        // parent keeps on the file itself.
        if (Open(held, false, again) != -11013) return 3;
        return 0;
    });
    EXPECT_EQ(child, 0);
    ASSERT_TRUE(std::filesystem::exists(temporary));
    char buf[3] = {};
    // The write left the position at 3, so the handle goes back to 0 before reading.
    EXPECT_EQ(t->Seek(1, 0, 0), 0);
    EXPECT_EQ(t->Read(1, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // Forgetting in the child did not use up the deletion; it happens here, at the parent's close.
    EXPECT_EQ(reg.CloseFile(t, false, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(reg.CloseFile(h, false, 1), 0);
}

TEST_F(FileRegistryTest, RenameAndDeleteRules) {
    std::string a = Make("a.dat"), b = Make("b.dat");
    TBaseFile* f = nullptr;
    ASSERT_GT(Open(b, false, f), 0);
    // The source does not exist either, so -11013 rather than -11010 shows that the target is
    // checked first.
    EXPECT_EQ(reg.RenameFile(dir.path + "none.dat", false, b), -11013);  // target registered
    EXPECT_EQ(reg.RenameFile(b, false, dir.path + "c.dat"), -11013);    // source open
    EXPECT_EQ(reg.DeleteFile(b, false), -11013);
    EXPECT_EQ(reg.RenameFile(a, false, b), -11013);                     // never replaces
    // With a free target and a source no one has open, the rename goes through; the refusals above
    // left both files in place.
    EXPECT_EQ(reg.RenameFile(a, false, dir.path + "c.dat"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path + "c.dat"));
    EXPECT_EQ(reg.RenameFile(dir.path + "none.dat", false, dir.path + "d.dat"), -11010);
    EXPECT_EQ(reg.DeleteFile(dir.path + "c.dat", false), 0);
    EXPECT_EQ(reg.DeleteFile(dir.path + "c.dat", false), -11010);
    EXPECT_EQ(reg.RenameFile("Memory/none", true, "Memory/x"), -11010);
    reg.CloseFile(f, false, 1);
}

// A name is the folder, up to five leading digits of the thread id, a counter and the extension.
// For an id starting 12345 the first is 123450.tmp and, once that exists, the next is 123451.tmp.
TEST_F(FileRegistryTest, TempNamesUseTheThreadIdAndACounter) {
    std::string id = std::to_string(fileos::CurrentThreadID()).substr(0, 5);
    std::string first = reg.GetTempFileName(dir.path, ".tmp", false, false);
    EXPECT_EQ(first, dir.path + id + "0.tmp");
    // Takes the first name on disk, so the next call has to move on to another.
    Make(id + "0.tmp");
    // The folder is passed without its final separator here, and the result must still contain it.
    EXPECT_EQ(reg.GetTempFileName(dir.path.substr(0, dir.path.size() - 1), ".tmp", false, false),
              dir.path + id + "1.tmp");
}

TEST_F(FileRegistryTest, FileNamesByMask) {
    Make("one.dat");
    Make("Two.DAT");
    Make("three.idx");
    std::vector<std::string> names, withPath;
    reg.GetFileNames(false, dir.path + "*.dat", false, false, names);
    reg.GetFileNames(false, dir.path + "*.dat", true, false, withPath);
    // The order of a listing is not relied on. Sorting by byte value puts the capital T of Two
    // before one.
    std::sort(names.begin(), names.end());
    std::sort(withPath.begin(), withPath.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Two", "one"}));
    EXPECT_EQ(withPath, names);  // disk names never carry their folder

    TBaseFile* f = nullptr;
    for (const char* n : {"Memory/a.dat", "Memory/b.idx", "Other/c.dat"}) {
        ASSERT_GT(reg.CreateFile(n, true, f, false, false), 0);
        // Closed memory files stay registered, so the listings below still find them.
        reg.CloseFile(f, true, 1);
    }
    // Memory names, unlike disk names, can keep their folder; all four combinations of folder and
    // extension are tried.
    struct Case { bool path, ext; std::vector<std::string> expect; } cases[] = {
        {true, true, {"Memory/a.dat"}}, {false, true, {"a.dat"}}, {true, false, {"Memory/a"}}, {false, false, {"a"}},
    };
    for (const auto& c : cases) {
        // names still holds the previous result, so the comparison also needs the call to replace
        // it, not add to it. The lower-case mask finds the file, which is listed in the case it
        // was created with.
        reg.GetFileNames(true, "memory/*.dat", c.path, c.ext, names);
        EXPECT_EQ(names, c.expect) << c.path << c.ext;
    }
}

}  // namespace
