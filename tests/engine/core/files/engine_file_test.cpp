/*
 * Drives TEngineFile through a TFileRegistry and checks that refusals and short transfers surface
 * as EEngineError values carrying a code and a table name. Each test gets its own registry and
 * temporary folder, and Prepare must set a file up before it is created or opened. Catch turns a
 * throw into a value the test can compare. Small subclasses supply a fixed table name, a failing
 * base file, and direct access to the open state.
 */
#include "engine/core/files/engine_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/files/file_registry.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"

using namespace korvel;

namespace {

// A table file names its table, not its path, in errors.
class TCustomersFile : public TEngineFile {
public:
    std::string ProperFileName() const override { return "customers"; }
};

// A base file whose transfers fail outright.
class TFailingFile : public TMemoryFile {
public:
    int32_t Read(int32_t, void*, int32_t) override { return -1; }
};

// Puts a given base file into the protected fields directly, so a test can choose how transfers
// behave without going through a registry.
class TProbeFile : public TEngineFile {
public:
    void UseBase(TBaseFile* f, int32_t h) {
        FBaseFile = f;
        FHandle = h;
        FIsOpen = true;
    }
    // Undoes UseBase, so the probe ends closed and holds no pointer to a base file that the test
    // owns.
    void Drop() {
        FBaseFile = nullptr;
        FHandle = 0;
        FIsOpen = false;
    }
};

// Returns a copy of the error fn throws. When nothing is thrown the code is 0, so a test expecting
// 11010, say, fails on the comparison. Other exception types pass through.
template <class Fn>
EEngineError Catch(Fn fn) {
    try {
        fn();
    } catch (const EEngineError& e) {
        return e;
    }
    return EEngineError(0, {}, "none");
}

class EngineFileTest : public ::testing::Test {
protected:
    TFileRegistry reg;
    testutil::TempFolder dir;
    // Only configures the file; the test still has to create or open it.
    void Prepare(TEngineFile& f, const std::string& name, bool memory) {
        f.SetRegistry(reg);
        f.SetFileName(name);
        f.SetInMemory(memory);
    }
};

TEST_F(EngineFileTest, MissingFileNamesTheTable) {
    TCustomersFile f;
    Prepare(f, dir.path + "customers.dat", false);
    EEngineError e = Catch([&] { f.OpenFile(); });
    EXPECT_EQ(e.ErrorCode, 11010);
    EXPECT_EQ(e.Context.TableName, "customers");
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(EngineFileTest, RegistryRefusalsBecomeErrors) {
    TEngineFile a, b;
    Prepare(a, dir.path + "x.dat", false);
    // The name differs from a's only in case, which the registry treats as the same file, so b's
    // open meets a's.
    Prepare(b, dir.path + "X.dat", false);
    a.CreateFile();
    EXPECT_EQ(Catch([&] { b.OpenFile(); }).ErrorCode, 11013);
    EXPECT_EQ(Catch([&] { a.RenameFile(dir.path + "y.dat"); }).ErrorCode, 11013);
    // A refused rename must leave the object's own name as it was.
    EXPECT_EQ(a.FileName(), dir.path + "x.dat");
    a.CloseFile();
    a.CloseFile();  // closing a closed file does nothing
    EXPECT_FALSE(a.IsOpen());
    a.RenameFile(dir.path + "y.dat");
    EXPECT_EQ(a.FileName(), dir.path + "y.dat");
    a.DeleteFile();
    EXPECT_EQ(Catch([&] { a.DeleteFile(); }).ErrorCode, 11010);
}

TEST_F(EngineFileTest, StringsUseOneLengthByte) {
    TEngineFile f;
    Prepare(f, "Memory/s.dat", true);
    f.CreateFile();
    // One length byte counts to 255 at most, so 300 characters are cut to 255 and the file holds 1
    // + 255 = 256 bytes.
    f.WriteString(std::string(300, 'q'));
    EXPECT_EQ(f.GetSize(), 256);
    f.Seek(0, 0);
    std::string s;
    EXPECT_EQ(f.ReadString(s, false), 255);
    EXPECT_EQ(s, std::string(255, 'q'));
    // At the end the length byte is read strictly.
    EXPECT_EQ(Catch([&] { f.ReadString(s, true); }).ErrorCode, 9217);
    // A length byte followed by fewer bytes: the shorter count when allowed.
    f.Seek(0, 2);
    // Promises 10 characters but only 2 follow, starting at offset 256.
    uint8_t header[3] = {10, 'a', 'b'};
    f.Write(header, 3);
    f.Seek(256, 0);
    EXPECT_EQ(f.ReadString(s, true), 2);
    EXPECT_EQ(s, "ab");
    f.Seek(256, 0);
    EXPECT_EQ(Catch([&] { f.ReadString(s, false); }).ErrorCode, 9217);
}

TEST_F(EngineFileTest, ReadsAndWritesCheckTheirCounts) {
    TEngineFile f;
    Prepare(f, "Memory/r.dat", true);
    f.CreateFile();
    f.Write("abcdef", 6);
    f.Seek(2, 0);
    EXPECT_EQ(f.GetSize(), 6);
    EXPECT_EQ(f.GetPos(), 2) << "the size leaves the position alone";
    char buf[8];
    // Six bytes less the two skipped leave 4 of the 8 asked for.
    EXPECT_EQ(f.Read(buf, 8, true), 4);
    f.Seek(2, 0);
    EXPECT_EQ(Catch([&] { f.Read(buf, 8, false); }).ErrorCode, 9217);
    // After the close, even a read that allows short counts throws, where the size is simply 0.
    f.CloseFile();
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(Catch([&] { f.Read(buf, 1, true); }).ErrorCode, 9217);
    EXPECT_EQ(Catch([&] { f.Write(buf, 1); }).ErrorCode, 9218);

    // A read that fails is an error even when short reads are allowed.
    TFailingFile failing;
    TProbeFile p;
    p.UseBase(&failing, failing.Open());
    EXPECT_EQ(Catch([&] { p.Read(buf, 4, true); }).ErrorCode, 9217);
    p.Drop();
}

TEST_F(EngineFileTest, RegionsAndCopiesBetweenEngineFiles) {
    TEngineFile src, box, out;
    Prepare(src, "Memory/src.dat", true);
    Prepare(box, dir.path + "box.bak", false);
    Prepare(out, "Memory/out.dat", true);
    src.CreateFile();
    box.CreateFile();
    out.CreateFile();
    // The second request lies inside the held range 500 to 509 and is refused; the third call
    // releases that range.
    EXPECT_TRUE(box.LockRegion(500, 10, true));
    EXPECT_FALSE(box.LockRegion(505, 1, true));
    EXPECT_TRUE(box.LockRegion(500, 10, false));
    std::string text(100000, 'z');
    src.Write(text.data(), static_cast<int32_t>(text.size()));
    // Takes 4 bytes, a length and three letters, so the stored copy starts at offset 4.
    box.WriteString("src");
    src.CopyTo(box, 6, nullptr, nullptr, 5);
    box.Seek(0, 0);
    std::string name;
    box.ReadString(name, false);
    EXPECT_EQ(name, "src");
    // Reading the name has left box at the start of the copy, which is where CopyFrom has to
    // begin.
    out.CopyFrom(box, 100000, nullptr, nullptr, 5);
    EXPECT_EQ(out.GetSize(), 100000);
    box.Seek(4, 0);
    out.SkipFrom(box, 100000);
    EXPECT_EQ(box.GetPos(), box.GetSize());
    src.CopyToFile("Memory/named.bak", 0, nullptr, nullptr, 5);
    out.CopyFromFile("Memory/named.bak", nullptr, nullptr, 5);
    // The error names the file being filled, not the missing source.
    EXPECT_EQ(Catch([&] { out.CopyFromFile("Memory/none.bak", nullptr, nullptr, 5); }).Context.TableName,
              "Memory/out.dat");

    // Skipping a damaged stored copy names the file that skips, not the container.
    TCustomersFile customers;
    Prepare(customers, "Memory/customers.dat", true);
    customers.CreateFile();
    box.Seek(4 + 17, 0);  // after the string, the signature and the level byte
    // As a little-endian number these bytes are 2147483647, the largest positive 32-bit length.
    box.Write("\xFF\xFF\xFF\x7F", 4);  // the first chunk's length: far beyond any reader buffer
    box.Seek(4, 0);
    EEngineError e = Catch([&] { customers.SkipFrom(box, 100000); });
    EXPECT_EQ(e.ErrorCode, 15002);
    EXPECT_EQ(e.Context.TableName, "customers");
}

}  // namespace
