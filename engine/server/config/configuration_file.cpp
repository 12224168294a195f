// The configuration file: its body layout, reading with the version rules and the fall-back to the
// backup, and writing beside the old file with a swap at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/core/engine/engine.h"
#include "engine/server/config/configuration.h"
#include "engine/lib/support/keys.h"
#include "engine/server/log/server_log.h"
#include "platform/os/file.h"

namespace korvel {

namespace {

// Versions that changed the body.
constexpr int64_t kFirstBodyVersion = 40000;         // compressed and encrypted body
constexpr int64_t kProcedureSectionAfter = 40400;    // procedures only in files later than 4.04
// Compared with >=, unlike the strict > of the bound above: a file at exactly 40900 already
// carries the user's connection count, while one at exactly 40400 has no procedure section yet.
constexpr int64_t kUserMaxConnectionsSince = 40900;
constexpr int64_t kDatabaseDescriptionSince = 42200;
constexpr int64_t kProcedureDescriptionSince = 42300;

// Builds the body as one run of bytes without names, tags or padding, so that ReadBody finds each
// value by its position alone. Whatever BuildBody puts in, ReadBody has to take out in the same
// order and width.
class BodyWriter {
public:
    // Copies the value's memory as it stands, in the machine's byte order, so T has to be a plain
    // fixed-width type. Where a caller leaves T to be deduced, the field's declared type sets the
    // width in the file, and changing that type changes the layout.
    template <class T>
    void Put(const T& value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
    }
    void Bool(bool v) { Put<uint8_t>(v ? 1 : 0); }
    void String(const std::string& s) {
        Put<int32_t>(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    std::vector<uint8_t> bytes;
};

// Every read is checked against the bytes left; running out raises.
class BodyReader {
public:
    BodyReader(const uint8_t* data, std::size_t size) : p(data), left(size) {}
    void Raw(void* out, std::size_t n) {
        if (n > left) throw std::runtime_error("configuration data ends early");
        std::memcpy(out, p, n);
        p += n;
        left -= n;
    }
    template <class T>
    T Get() {
        T v{};
        Raw(&v, sizeof v);
        return v;
    }
    bool Bool() { return Get<uint8_t>() != 0; }
    std::string String() {
        const int32_t n = Get<int32_t>();
        if (n < 0 || static_cast<std::size_t>(n) > left) throw std::runtime_error("bad string length");
        std::string s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        p += n;
        left -= static_cast<std::size_t>(n);
        return s;
    }
    // A count of entries that each take at least minBytes.
    int32_t Count(std::size_t minBytes) {
        const int32_t n = Get<int32_t>();
        // Dividing what is left, rather than multiplying the count, cannot overflow. With 40 bytes
        // left and entries of at least 8, a count of 5 passes and 6 raises, so a damaged count
        // fails before its loop starts.
        if (n < 0 || static_cast<std::size_t>(n) > left / minBytes) throw std::runtime_error("bad count");
        return n;
    }
    std::size_t Left() const { return left; }

private:
    const uint8_t* p;
    std::size_t left;
};

void WriteEntries(BodyWriter& w, const TNamedList<int32_t>& entries) {
    w.Put<int32_t>(static_cast<int32_t>(entries.size()));
    for (const auto& [mask, rights] : entries) {
        w.String(mask);
        w.Put<int32_t>(rights);
    }
}

void ReadEntries(BodyReader& r, TNamedList<int32_t>& entries) {
    const int32_t n = r.Count(8);
    for (int32_t i = 0; i < n; ++i) {
        std::string mask = r.String();
        const int32_t rights = r.Get<int32_t>();
        entries.emplace(std::move(mask), rights);  // duplicates ignored
    }
}

std::vector<uint8_t> ReadWholeFile(const std::string& name) {
    platform::File file;
    if (!file.Open(name, platform::FileAccess::ReadOnly, platform::FileShare::Exclusive))
        throw std::runtime_error("cannot open " + name);
    const int64_t size = file.Size();
    if (size < 0 || size > (64 << 20)) throw std::runtime_error("cannot read " + name);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (file.ReadAt(0, bytes.data(), size) != size) throw std::runtime_error("cannot read " + name);
    return bytes;
}

// Writes the bytes to a new file beside the target, flushes it and renames it over the target.
void ReplaceFile(const std::string& target, const std::vector<uint8_t>& bytes) {
    const std::string temp = target + ".tmp";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    {
        platform::File file;
        // The users' passwords are inside: the file is the server's own user's alone from its
        // creation, so that nobody opens it before it is narrowed.
        if (!file.CreateNew(temp, true)) throw std::runtime_error("cannot create " + temp);
        const auto size = static_cast<int64_t>(bytes.size());
        // The flush comes before the rename: otherwise a crash could leave the target's name on a
        // file whose bytes never reached the disk. A short write or failed flush removes the new
        // file and leaves the target as it was.
        if (file.WriteAt(0, bytes.data(), size) != size || !file.Flush()) {
            file.Close();
            std::filesystem::remove(temp, ec);
            throw std::runtime_error("cannot write " + temp);
        }
    }
    // The rename swaps the name in one step, so a reader opening the target finds either the old
    // file or the new one in full. It works only within one file system, which is why the new file
    // lies beside the target.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::filesystem::remove(temp, ec);
        throw std::runtime_error("cannot replace " + target);
    }
    std::filesystem::path folder = std::filesystem::absolute(target, ec).parent_path();
    // Flushing the folder makes the rename itself last through a crash. The swap has been made by
    // then, so a folder that cannot be opened is passed over without an error.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

std::string TConfiguration::ConfigFile() const {
    std::lock_guard lock(FSection);
    return FConfigFile;
}

void TConfiguration::SetConfigFile(const std::string& name) {
    std::lock_guard lock(FSection);
    FConfigFile = name;
}

// ReadFromFile and WriteToFile call this while they already hold the lock, so FSection has to be a
// mutex that its own thread can take again; ReadBody and BuildBody rely on the same.
std::string TConfiguration::BackupFile() const {
    std::lock_guard lock(FSection);
    const std::filesystem::path p(FConfigFile);
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The extension is compared in lower case but cut from the name as written, so server.SCF
    // gives server plus the backup extension, while server.cfg keeps its whole name and has the
    // extension appended.
    if (ext == ".scf") return FConfigFile.substr(0, FConfigFile.size() - 4) + kConfigBackupExtension;
    return FConfigFile + kConfigBackupExtension;
}

std::string TConfiguration::Password() const {
    std::lock_guard lock(FSection);
    return FPassword;
}

// The password becomes a 16-byte key by way of its MD5 digest, and the key becomes the context
// FData that ReadFromBytes and WriteToFile both use. A file therefore has to be read under the
// password it was written with.
void TConfiguration::SetPassword(const std::string& value) {
    std::lock_guard lock(FSection);
    if (!FData.empty() && CompareTextNoCase(value, FPassword) == 0 && value.size() == FPassword.size()) return;
    FPassword = value;
    FDigest = MD5DigestOfString(value);
    uint8_t key[16];
    MD5DigestToBytes(FDigest, key);
    TCryptoContext data;
    FEngine.CryptoInit(key, 16, data);
    FData = std::move(data);
}

std::vector<uint8_t> TConfiguration::BuildBody() const {
    std::lock_guard lock(FSection);
    BodyWriter w;
    for (const auto* list : {&FAuthorizedAddresses, &FBlockedAddresses}) {
        w.Put<int32_t>(static_cast<int32_t>(list->size()));
        for (const auto& mask : *list) w.String(mask);
    }
    w.Bool(FDenyLogins);
    w.Put(FMaxConnections);
    w.Put(FTimeout);
    w.Put(FDeadSessionInterval);
    w.Put(FDeadSessionExpires);
    w.Put(FMaxDeadSessions);
    w.String(FTemporaryDirectory);
    w.Put<int32_t>(static_cast<int32_t>(FUsers.size()));
    for (const auto& [name, u] : FUsers) {
        w.String(name);
        w.String(u.FullName);
        w.String(u.Password);
        w.String(u.Description);
        w.Bool(u.Administrator);
        w.Put(u.MaxConnections);
    }
    w.Put<int32_t>(static_cast<int32_t>(FDatabases.size()));
    for (const auto& [name, db] : FDatabases) {
        w.String(name);
        w.String(db.Description);
        w.String(db.Path);
        WriteEntries(w, db.AuthorizedUsers);
    }
    w.Put<int32_t>(static_cast<int32_t>(FProcedures.size()));
    for (const auto& [name, proc] : FProcedures) {
        w.String(name);
        w.String(proc.Description);
        WriteEntries(w, proc.AuthorizedUsers);
    }
    w.Put<int32_t>(static_cast<int32_t>(FEvents.size()));
    for (const auto& [name, e] : FEvents) {
        w.String(name);
        w.String(e.Description);
        w.Put(e.RunType);
        w.Put(e.StartDate);
        w.Put(e.EndDate);
        w.Put(e.StartTime);
        w.Put(e.EndTime);
        // Four bytes: the interval, then the Sunday and Monday flags.
        w.Put(e.Interval);
        // Days[0] and Days[1] thus appear twice; ReadBody skips this first pair and takes the
        // values from the full run of seven below.
        w.Bool(e.Days[0]);
        w.Bool(e.Days[1]);
        for (bool d : e.Days) w.Bool(d);
        w.Put(e.DayOfMonth);
        w.Put(e.DayOfWeek);
        for (bool m : e.Months) w.Bool(m);
        w.Put(e.LastRun);
    }
    // Settings added after the 4.43 layout follow the events, each read only where the body holds
    // it: files written before read with the default, and older servers pass over them.
    w.Put<int64_t>(FSessionMemoryLimit);
    w.Put<int64_t>(FUserMemoryLimit);
    w.Put<int64_t>(FServerMemoryLimit);
    w.Put<int64_t>(FUserTemporaryLimit);
    return std::move(w.bytes);
}

void TConfiguration::ReadBody(const uint8_t* data, std::size_t size, int64_t version) {
    std::lock_guard lock(FSection);
    // The address lists are appended to and a name already present is kept, so without this an
    // earlier configuration would mix with the one being read. If a read below raises, the
    // settings are half filled, and ReadFromBytes clears them.
    Clear();
    BodyReader r(data, size);
    for (auto* list : {&FAuthorizedAddresses, &FBlockedAddresses}) {
        const int32_t n = r.Count(4);
        for (int32_t i = 0; i < n; ++i) list->push_back(r.String());
    }
    FDenyLogins = r.Bool();
    FMaxConnections = r.Get<uint16_t>();
    FTimeout = r.Get<uint16_t>();
    FDeadSessionInterval = r.Get<uint16_t>();
    FDeadSessionExpires = r.Get<uint16_t>();
    FMaxDeadSessions = r.Get<uint16_t>();
    FTemporaryDirectory = r.String();
    // Four string lengths and the administrator flag: 4 * 4 + 1 = 17. The connection count is left
    // out because older files lack it, and counting it could refuse a valid one.
    int32_t n = r.Count(17);
    for (int32_t i = 0; i < n; ++i) {
        std::string name = r.String();
        TConfigUser u;
        u.FullName = r.String();
        u.Password = r.String();
        u.Description = r.String();
        u.Administrator = r.Bool();
        if (version >= kUserMaxConnectionsSince) u.MaxConnections = r.Get<uint16_t>();
        FUsers.emplace(std::move(name), std::move(u));
    }
    n = r.Count(12);
    for (int32_t i = 0; i < n; ++i) {
        std::string name = r.String();
        TConfigDatabase db;
        if (version >= kDatabaseDescriptionSince) db.Description = r.String();
        db.Path = r.String();
        ReadEntries(r, db.AuthorizedUsers);
        FDatabases.emplace(std::move(name), std::move(db));
    }
    // A file at 40400 skips the section, one at 40500 has names and entries without descriptions,
    // and one at 42300 has all three.
    if (version > kProcedureSectionAfter) {
        n = r.Count(8);
        for (int32_t i = 0; i < n; ++i) {
            std::string name = r.String();
            TConfigProcedure proc;
            if (version >= kProcedureDescriptionSince) proc.Description = r.String();
            ReadEntries(r, proc.AuthorizedUsers);
            FProcedures.emplace(std::move(name), std::move(proc));
        }
    }
    // The parts in order: two string lengths, the run type, four dates and times, the interval
    // with its two flags, the days, day of month and day of week, the months, the last run. They
    // add up to 74 bytes for an event with empty strings.
    n = r.Count(8 + 1 + 32 + 4 + 7 + 2 + 12 + 8);
    for (int32_t i = 0; i < n; ++i) {
        std::string name = r.String();
        TConfigEvent e;
        e.Description = r.String();
        e.RunType = r.Get<uint8_t>();
        e.StartDate = r.Get<double>();
        e.EndDate = r.Get<double>();
        e.StartTime = r.Get<double>();
        e.EndTime = r.Get<double>();
        e.Interval = r.Get<uint16_t>();
        r.Get<uint16_t>();  // the first two day flags again
        for (bool& d : e.Days) d = r.Bool();
        e.DayOfMonth = r.Get<uint8_t>();
        e.DayOfWeek = r.Get<uint8_t>();
        for (bool& m : e.Months) m = r.Bool();
        e.LastRun = r.Get<double>();
        FEvents.emplace(std::move(name), std::move(e));
    }
    // Takes the next 8 bytes if they are there. With 16 bytes left after the events, the first two
    // limits are read and the last two get their defaults, so a new setting can only be added at
    // the end. A negative stored value becomes 0.
    const auto readLimit = [&](int64_t& limit, int64_t byDefault) {
        limit = r.Left() >= sizeof(int64_t) ? std::max<int64_t>(r.Get<int64_t>(), 0) : byDefault;
    };
    readLimit(FSessionMemoryLimit, kDefaultSessionMemoryLimit);
    readLimit(FUserMemoryLimit, kDefaultUserMemoryLimit);
    readLimit(FServerMemoryLimit, kDefaultServerMemoryLimit);
    readLimit(FUserTemporaryLimit, kDefaultUserTemporaryLimit);
}

bool TConfiguration::ReadFileInto(const std::string& name) {
    try {
        return ReadFromBytes(ReadWholeFile(name));
    } catch (...) {
        Clear();
        return false;
    }
}

bool TConfiguration::ReadFromBytes(std::vector<uint8_t> bytes) {
    std::lock_guard lock(FSection);
    try {
        // These early returns leave the settings as they were, since nothing has been taken from
        // the bytes yet; a failure from decryption onward clears them.
        if (bytes.size() < 8 || bytes.size() > (64u << 20)) return false;
        int64_t version = 0;
        std::memcpy(&version, bytes.data(), 8);
        // Files before 4.00 use a scrambled plain layout whose seeds are not known here.
        if (version < kFirstBodyVersion) return false;
        if (bytes.size() == 8) return false;
        // The first 8 bytes are the version in the clear, readable before any key is used. The
        // rest is decrypted in place and then inflated, the reverse of the order in WriteToFile.
        FEngine.Decrypt(FData, bytes.data() + 8, static_cast<int32_t>(bytes.size() - 8));
        std::vector<uint8_t> body;
        FEngine.Decompress(bytes.data() + 8, static_cast<int32_t>(bytes.size() - 8), body);
        ReadBody(body.data(), body.size(), version);
        return true;
    } catch (...) {
        Clear();
        return false;
    }
}

void TConfiguration::ReadFromFile() {
    std::lock_guard lock(FSection);
    FReadFailed = false;
    std::error_code ec;
    if (!std::filesystem::exists(FConfigFile, ec)) {
        SetDefault();
    } else if (!ReadFileInto(FConfigFile)) {
        const std::string backup = BackupFile();
        if (std::filesystem::exists(backup, ec) && ReadFileInto(backup)) {
            LogFile("Configuration file corrupted or invalid, server starting using the backup configuration file");
        } else {
            // Never fall back to the default administrator and "*": a file keyed with another
            // password or damaged would open the server to everybody.
            CloseDown();
            FReadFailed = true;
            LogFile(
                "Configuration file corrupted or invalid, server starting with no users and no authorized "
                "addresses");
        }
    }
    // Whatever was loaded, defaults and the closed-down state included, counts as unchanged, so
    // WriteToFile leaves the file on disk alone until FIsDirty is set again. A damaged file is
    // thus not overwritten just because it failed to load.
    FIsDirty = false;
}

bool TConfiguration::WriteToFile() {
    std::lock_guard lock(FSection);
    if (!FIsDirty) return true;
    try {
        std::error_code ec;
        std::unique_ptr<platform::File> held;
        if (std::filesystem::exists(FConfigFile, ec)) {
            // Held exclusively until the swap: another holder fails the write.
            held = std::make_unique<platform::File>();
            if (!held->Open(FConfigFile, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive))
                throw std::runtime_error("the configuration file is in use");
            const int64_t size = held->Size();
            std::vector<uint8_t> previous(static_cast<std::size_t>(size < 0 ? 0 : size));
            if (size < 0 || held->ReadAt(0, previous.data(), size) != size)
                throw std::runtime_error("the configuration file cannot be read");
            // The old bytes are copied as they are, still encrypted, and the backup is complete
            // before the main file is touched. If the steps below fail, the old file and an equal
            // backup are both there.
            ReplaceFile(BackupFile(), previous);
        }
        const std::vector<uint8_t> body = BuildBody();
        std::vector<uint8_t> packed;
        FEngine.Compress(body.data(), static_cast<int32_t>(body.size()), 9, packed);
        std::vector<uint8_t> file(8 + packed.size());
        const int64_t version = EngineVersion();
        std::memcpy(file.data(), &version, 8);
        std::memcpy(file.data() + 8, packed.data(), packed.size());
        FEngine.Encrypt(FData, file.data() + 8, static_cast<int32_t>(packed.size()));
        ReplaceFile(FConfigFile, file);
        // Cleared only after the swap, so a save that failed is tried again at the next call.
        FIsDirty = false;
        return true;
    } catch (const std::exception& e) {
        LogFile(std::string("Server could not save configuration file to disk - ") + e.what());
        return false;
    }
}

}  // namespace korvel
