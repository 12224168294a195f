/*
 * Checks work with files by name on a real folder: names are looked up without regard to case, and
 * files are listed, deleted, renamed and queried, often under another spelling than the one on
 * disk. The fixture tests fill a temporary folder with small files, make a call, and then look at
 * the disk as well as at the result. A failed call leaves its reason in LastOSError, which is read
 * straight after the call because a later one may overwrite it. Mask matching, environment folders
 * and errno translation are tested without that folder.
 */
#include "platform/os/file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "tests/platform/os/os_test_support.h"

namespace {

namespace oserr = platform::oserr;
using platform::File;
using platform::FileAccess;
using platform::FileShare;

// Gives each test its own temporary folder. A fatal failure in SetUp keeps the test body from
// running, so no test goes on to build names from an empty path.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }
    ostest::TempFolder dir;
};

TEST_F(FileSystemTest, ResolvesNamesCaseInsensitivelyFolderByFolder) {
    std::filesystem::create_directory(dir / "Data");
    ostest::WriteText(dir / "Data/t06_arec.dat", "x");
    ostest::WriteText(dir / "Data/Exact.DAT", "x");
    struct Case {
        std::string given, expected;
    };
    // The fourth case joins two rules: backslashes separate folders, and each part is matched by
    // itself, so "data" finds Data and then "exact.dat" finds Exact.DAT.
    const Case cases[] = {
        {dir / "Data/t06_arec.dat", dir / "Data/t06_arec.dat"},
        {dir / "Data/T06_AREC.DAT", dir / "Data/t06_arec.dat"},
        {dir / "DATA/T06_Arec.dat", dir / "Data/t06_arec.dat"},
        {dir.Path() + "\\data\\exact.dat", dir / "Data/Exact.DAT"},
        {dir / "data/New.dat", dir / "Data/New.dat"},       // a new file keeps its spelling
        {dir / "Other/Table.DAT", dir / "Other/Table.DAT"}, // nothing to find below a missing folder
    };
    for (const Case& c : cases) {
        std::string resolved;
        // True does not mean that the file exists: New.dat and Other/Table.DAT are not there, and
        // resolving them still succeeds.
        EXPECT_TRUE(platform::ResolveFileName(c.given, resolved)) << c.given;
        EXPECT_EQ(resolved, c.expected);
    }
}

TEST_F(FileSystemTest, TwoNamesDifferingOnlyInCaseAreRefusedUnlessOneIsSpeltExactly) {
    // The two names are separate files only on a file system that tells case apart; elsewhere the
    // second write would replace the first.
    ostest::WriteText(dir / "a.dat", "lower");
    ostest::WriteText(dir / "A.dat", "upper");
    std::string resolved;
    // "A.DAT" matches both files without case and spells neither exactly, so there is no ground to
    // choose one.
    EXPECT_FALSE(platform::ResolveFileName(dir / "A.DAT", resolved));
    EXPECT_EQ(platform::LastOSError(), oserr::AccessDenied);
    File f;
    EXPECT_FALSE(f.Open(dir / "A.DAT", FileAccess::ReadOnly, FileShare::Shared));
    EXPECT_EQ(platform::LastOSError(), oserr::AccessDenied);
    // An exact spelling settles the choice, and the content read below proves which file was
    // opened.
    EXPECT_TRUE(f.Open(dir / "A.dat", FileAccess::ReadOnly, FileShare::Shared));
    char buf[8] = {};
    // Eight bytes are asked for and the file holds five: a read that meets the end returns what
    // there was.
    EXPECT_EQ(f.ReadAt(0, buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "upper");
}

TEST(MaskMatching, FollowsTheFileListRules) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // A mask must cover the whole name, so "*.dat" does not take clients.dat.bak. A name without a
    // dot counts as having an empty extension: noext matches "*.*" and "noext.", while "with."
    // demands that emptiness and rejects with.ext. A question mark stands for one character, so
    // "t0?_arec.dat" takes t06 but not t6, which lacks the 0.
    const Case cases[] = {
        {"Clients.DAT", "*.dat", true},
        {"clients.dat", "*.DAT", true},
        {"clients.idx", "*.dat", false},
        {"clients.dat.bak", "*.dat", false},
        {"t06_arec.dat", "T06_*.DAT", true},
        {"t06_arec.dat", "t0?_arec.dat", true},
        {"t6_arec.dat", "t0?_arec.dat", false},
        {"noext", "*.*", true},
        {"noext", "*", true},
        {"noext", "noext.*", true},
        {"noext", "noext.", true},
        {"with.ext", "with.", false},
        {"abc", "a*b*c", true},
        {"abxc", "a*b*d", false},
        {"", "*.dat", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST_F(FileSystemTest, ListsRegularFilesMatchingTheMaskInACaseResolvedFolder) {
    std::filesystem::create_directory(dir / "Db");
    for (const char* n : {"a.dat", "B.DAT", "c.idx", "d.dat.tmp"}) ostest::WriteText(dir / (std::string("Db/") + n), "x");
    // A folder whose name fits the mask; it must stay out of both lists.
    std::filesystem::create_directory(dir / "Db/e.dat");
    std::vector<std::string> names;
    ASSERT_TRUE(platform::ListFiles(dir / "DB/*.dat", names));
    // The order in which a folder yields its entries is not fixed. Sorting by byte puts B (0x42)
    // before a (0x61).
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.DAT", "a.dat"}));
    ASSERT_TRUE(platform::ListFiles(dir.Path() + "\\db\\*.*", names));
    // The four files without the folder e.dat. The vector still held two names from the call
    // before, so a list that was appended to would have six.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_FALSE(platform::ListFiles(dir / "missing/*.dat", names));
    // A failed listing must also empty the vector, or the four earlier names would pass for its
    // result.
    EXPECT_TRUE(names.empty());
}

TEST_F(FileSystemTest, DeleteRefusesOpenAndReadOnlyFiles) {
    const std::string name = dir / "t.dat";
    ostest::WriteText(name, "data");
    {
        // The block closes this handle before the read-only check below; left open, it would make
        // that deletion fail for the wrong reason.
        File open;
        ASSERT_TRUE(open.Open(name, FileAccess::ReadOnly, FileShare::Shared));
        EXPECT_FALSE(platform::DeleteFile(name));
        EXPECT_EQ(platform::LastOSError(), oserr::SharingViolation);
        EXPECT_EQ(ostest::ReadText(name), "data");
    }
    // Linux lets a file be removed by the rights on its folder, whatever the file's own mode, so
    // this refusal has to come from a check of the mode by DeleteFile.
    chmod(name.c_str(), 0444);
    EXPECT_FALSE(platform::DeleteFile(name));
    EXPECT_EQ(platform::LastOSError(), oserr::AccessDenied);
    chmod(name.c_str(), 0644);
    // Another spelling of t.dat, which must be the file that goes.
    EXPECT_TRUE(platform::DeleteFile(dir / "T.DAT"));
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(platform::DeleteFile(name));
    EXPECT_EQ(platform::LastOSError(), oserr::FileNotFound);
    EXPECT_FALSE(platform::DeleteFile(dir.Path()));
}

TEST_F(FileSystemTest, ExactSizeAndUseOfANameWithoutCaseSearch) {
    const std::string name = dir / "j.jnl";
    // A missing file gives -1 and not 0, so it can be told from an empty one.
    EXPECT_EQ(platform::ExactFileSize(name), -1);
    EXPECT_FALSE(platform::FileInUse(name));
    ostest::WriteText(name, "12345");
    EXPECT_EQ(platform::ExactFileSize(name), 5);
    EXPECT_EQ(platform::ExactFileSize(dir / "J.JNL"), -1);  // spelt otherwise: not looked for
    EXPECT_EQ(platform::ExactFileSize(dir.Path()), -1);     // a folder
    EXPECT_FALSE(platform::FileInUse(name));
    for (FileShare share : {FileShare::Shared, FileShare::Exclusive}) {
        File open;
        ASSERT_TRUE(open.Open(name, FileAccess::ReadWrite, share));
        // POSIX record locks do not conflict within one process, so the check has to rest on
        // something that also sees this process's own handles.
        EXPECT_TRUE(platform::FileInUse(name));  // also when this process holds it
        open.Close();
        // Must already hold here, right after Close, or the next share mode could not start from a
        // free file.
        EXPECT_FALSE(platform::FileInUse(name));
    }
    // A handle outliving its name, or the name given to another file.
    File held;
    ASSERT_TRUE(held.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    EXPECT_TRUE(platform::IsNamedFile(held.Descriptor(), name));
    // Removing the name leaves the open descriptor valid, but the name no longer leads to its
    // file.
    ASSERT_EQ(::unlink(name.c_str()), 0);
    EXPECT_FALSE(platform::IsNamedFile(held.Descriptor(), name));
    // The old file still exists while held is open, so the new one cannot be taken for it although
    // name and folder are the same.
    ostest::WriteText(name, "new");
    EXPECT_FALSE(platform::IsNamedFile(held.Descriptor(), name));
}

TEST_F(FileSystemTest, RenameNeverReplacesAndRefusesAnOpenSource) {
    const std::string a = dir / "a.dat", b = dir / "b.dat";
    ostest::WriteText(a, "first");
    ostest::WriteText(b, "second");
    // No file is spelt B.DAT, so a plain rename on Linux would go through; the target has to be
    // looked up without case to find b.dat in the way.
    for (const std::string& target : {b, dir / "B.DAT"}) {
        EXPECT_FALSE(platform::RenameFile(a, target)) << target;
        EXPECT_EQ(platform::LastOSError(), oserr::AlreadyExists);
    }
    {
        File open;
        ASSERT_TRUE(open.Open(a, FileAccess::ReadWrite, FileShare::Shared));
        // The target is free, so only the open source can be the reason. Sharing was allowed when
        // it was opened, and the rename is refused all the same.
        EXPECT_FALSE(platform::RenameFile(a, dir / "c.dat"));
        EXPECT_EQ(platform::LastOSError(), oserr::SharingViolation);
    }
    EXPECT_EQ(ostest::ReadText(a), "first");
    EXPECT_EQ(ostest::ReadText(b), "second");
    // The source is found under another spelling, while a new target keeps the spelling given: the
    // result is C.dat.
    EXPECT_TRUE(platform::RenameFile(dir / "A.DAT", dir / "C.dat"));
    EXPECT_EQ(ostest::ReadText(dir / "C.dat"), "first");
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(platform::RenameFile(a, dir / "d.dat"));
    EXPECT_EQ(platform::LastOSError(), oserr::FileNotFound);

    // SyncFolderOf is given the name of a file in the folder, SyncFolder the folder itself.
    EXPECT_TRUE(platform::SyncFolderOf(dir / "C.dat"));
    EXPECT_FALSE(platform::SyncFolder(dir / "missing"));
    EXPECT_EQ(platform::LastOSError(), oserr::FileNotFound);
}

// Deletes and renames beneath a folder follow no link on the way and leave the folder by no
// name: what lies outside stays as it was. A link named last is itself what goes or moves. A file
// marked read-only stays, as it does when deleted by name.
TEST_F(FileSystemTest, DeletesAndRenamesBeneathAFolderFollowNoLink) {
    namespace fs = std::filesystem;
    const std::string db = dir / "db", out = dir / "out";
    fs::create_directory(db);
    fs::create_directory(out);
    ostest::WriteText(out + "/secret.dat", "secret");
    ostest::WriteText(db + "/a.dat", "a");
    ostest::WriteText(db + "/taken.dat", "taken");
    ostest::WriteText(db + "/kept.dat", "kept");
    fs::permissions(db + "/kept.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Two ways out of db: a link to the folder out, and below it a link straight to the file
    // inside.
    fs::create_directory_symlink(out, db + "/sub");
    fs::create_symlink(out + "/secret.dat", db + "/link.dat");
    // One call to try and the error it should leave. The call is kept as a function so that the
    // loop can run it and read the error at once.
    struct Case {
        const char* name;
        std::function<bool()> run;
        int32_t error;  // 0: done
    };
    // The cases share one folder and run in this order. The refused ones come first and must leave
    // a.dat in place, or the last case would have nothing to rename to b.dat.
    const Case cases[] = {
        {"delete through a linked folder", [&] { return platform::DeleteFileBeneath(db, "sub/secret.dat"); },
         oserr::AccessDenied},
        {"delete above the folder", [&] { return platform::DeleteFileBeneath(db, "../out/secret.dat"); },
         oserr::AccessDenied},
        {"rename from a linked folder",
         [&] { return platform::RenameFileBeneath(db, "sub/secret.dat", db, "stolen.dat"); }, oserr::AccessDenied},
        {"rename into a linked folder", [&] { return platform::RenameFileBeneath(db, "a.dat", db, "sub/a.dat"); },
         oserr::AccessDenied},
        {"rename over a file", [&] { return platform::RenameFileBeneath(db, "a.dat", db, "taken.dat"); },
         oserr::AlreadyExists},
        {"delete a read-only file", [&] { return platform::DeleteFileBeneath(db, "kept.dat"); }, oserr::AccessDenied},
        {"delete the link itself", [&] { return platform::DeleteFileBeneath(db, "link.dat"); }, 0},
        {"rename in the folder", [&] { return platform::RenameFileBeneath(db, "a.dat", db, "b.dat"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool done = c.run();
        EXPECT_EQ(done, c.error == 0);
        // The last error is read only after a failure; a success is not required to reset it.
        EXPECT_EQ(done ? 0 : platform::LastOSError(), c.error);
    }
    EXPECT_EQ(ostest::ReadText(out + "/secret.dat"), "secret");
    EXPECT_FALSE(fs::exists(out + "/a.dat"));
    EXPECT_FALSE(fs::exists(db + "/stolen.dat"));
    // symlink_status looks at the link and not at its target, so even a link left dangling would
    // be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(db + "/link.dat")));
    EXPECT_EQ(ostest::ReadText(db + "/b.dat"), "a");
    EXPECT_EQ(ostest::ReadText(db + "/taken.dat"), "taken");
    EXPECT_EQ(ostest::ReadText(db + "/kept.dat"), "kept");
    File open;
    ASSERT_TRUE(open.Open(db + "/b.dat", FileAccess::ReadOnly, FileShare::Shared));
    // The rule for open files holds for this way of deleting too.
    EXPECT_FALSE(platform::DeleteFileBeneath(db, "b.dat"));
    EXPECT_EQ(platform::LastOSError(), oserr::SharingViolation);
}

TEST_F(FileSystemTest, RenameAcrossFileSystemsCopiesThenRemovesTheSource) {
    // The system's own rename cannot cross file systems, so the test needs two. Equal st_dev
    // values mean that both folders lie on the same one, and the test is skipped.
    struct stat here {}, shm {};
    if (stat(dir.Path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs /dev/shm on another file system";
    // mkdtemp writes the real name over the six X in place, so it needs a writable string; from
    // then on pattern holds the folder's name.
    std::string pattern = "/dev/shm/vermana-os-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Its destructor removes the folder also when a failed ASSERT leaves the test early. It is set
    // up after mkdtemp has succeeded, so it acts on a folder made here.
    struct Cleanup {
        std::string path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{pattern};

    std::string payload(3 << 20, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 4096 makes neighbouring 4096-byte blocks
    // differ. Byte 0 is 0 and byte 4096 is 1, so a block copied twice or out of turn would show in
    // the 3 MiB text.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
    const std::string from = dir / "big.dat", to = pattern + "/big.dat";
    ostest::WriteText(from, payload);
    ostest::WriteText(pattern + "/taken.dat", "keep");
    // taken.dat is in the way under another spelling. The refusal must also leave the source
    // alone, as the later rename needs it.
    EXPECT_FALSE(platform::RenameFile(from, pattern + "/TAKEN.dat"));
    EXPECT_EQ(ostest::ReadText(pattern + "/taken.dat"), "keep");

    struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
    // A time well in the past: a copy that did not carry the time over would get the present one,
    // and the ages compared at the end would differ.
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), old, 0), 0);
    int32_t age = platform::FileAge(from);

    ASSERT_TRUE(platform::RenameFile(from, to));
    EXPECT_FALSE(std::filesystem::exists(from));
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 3 MiB.
    EXPECT_TRUE(ostest::ReadText(to) == payload);
    EXPECT_EQ(platform::FileAge(to), age);
}

TEST_F(FileSystemTest, ReadOnlyStateAgeAndExistence) {
    const std::string name = dir / "f.dat";
    ostest::WriteText(name, "x");
    // The answer has three values: 0 for writable, 1 for read-only and -1 for a failure, which
    // leaves its reason in the last error.
    EXPECT_EQ(platform::ReadOnlyState(name), 0);
    chmod(name.c_str(), 0444);
    EXPECT_EQ(platform::ReadOnlyState(dir / "F.DAT"), 1);
    // Cleared first, so that the code read below can only come from the next call.
    platform::SetLastOSError(0);
    EXPECT_EQ(platform::ReadOnlyState(dir / "missing.dat"), -1);
    EXPECT_EQ(platform::LastOSError(), oserr::FileNotFound);

    EXPECT_TRUE(platform::FileExists(dir / "F.dat"));
    EXPECT_FALSE(platform::FileExists(dir.Path()));
    EXPECT_TRUE(platform::FolderExists(dir.Path()));
    EXPECT_EQ(platform::FileAge(dir.Path()), -1);
    EXPECT_EQ(platform::FileAge(dir / "missing.dat"), -1);

    // 15 March 2021 10:20:30 local time, packed with two-second resolution.
    struct tm t {};
    // Years count from 1900 and months from 0, so 121 and 2 stand for March 2021.
    t.tm_year = 121;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 30;
    // A negative value lets mktime work out daylight saving for that date, so the hour stays 10 in
    // any time zone.
    t.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    // The upper half packs the years since 1980 (41), the month and the day, the lower half the
    // hour, the minute and half the seconds (15 for 30). That gives 0x526F and 0x528F, together
    // 0x526F528F.
    uint32_t expected = ((41u << 9 | 3u << 5 | 15u) << 16) | (10u << 11 | 20u << 5 | 15u);
    EXPECT_EQ(static_cast<uint32_t>(platform::FileAge(name)), expected);
}

TEST(Folders, TempFolderFollowsTmpdirWithATrailingDelimiter) {
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. The null check matters too, as
    // a string cannot be built from a null pointer.
    std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(platform::TempFolder(), "/var/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(platform::TempFolder(), "/tmp/");
    // Put back only if it was set before; otherwise the variable stays unset, as it was found.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_EQ(platform::CurrentFolder(), std::filesystem::current_path().string());
}

TEST(OSErrors, ErrnoBecomesAWindowsStyleCode) {
    struct Case {
        int err;
        int32_t code;
    };
    // Several errno values share a code: EACCES, EPERM and EROFS all become AccessDenied. EAGAIN
    // is what a lock attempt that does not wait reports when another holder is in the way, hence
    // SharingViolation. ELOOP shows the fallback, where the number is added to ErrnoBase and so
    // stays recoverable.
    const Case cases[] = {
        {ENOENT, oserr::FileNotFound}, {ENOTDIR, oserr::PathNotFound}, {EMFILE, oserr::TooManyOpenFiles},
        {ENFILE, oserr::TooManyOpenFiles}, {EACCES, oserr::AccessDenied}, {EPERM, oserr::AccessDenied},
        {EROFS, oserr::AccessDenied}, {EBADF, oserr::InvalidHandle}, {ENOMEM, oserr::NotEnoughMemory},
        {ENODEV, oserr::InvalidDrive}, {EXDEV, oserr::NotSameDevice}, {EAGAIN, oserr::SharingViolation},
        {EEXIST, oserr::AlreadyExists}, {ENOSPC, oserr::DiskFull}, {ELOOP, oserr::ErrnoBase + ELOOP},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::TranslateErrno(c.err), c.code) << c.err;
}

}  // namespace
