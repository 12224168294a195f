#include "engine/core/files/write_journal.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/lib/support/borrowed_list.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"
#include "platform/os/os_error.h"

namespace korvel {

namespace {

constexpr uint16_t kWriteError = 9218;
constexpr uint16_t kReadError = KORVEL_READERR;
constexpr uint16_t kWriteLockError = 10227;
constexpr char kJournalName[] = "korvel.jnl";
// The head names the layout: 1, the record at the start of the file (read, never written now);
// 2, the record ending at the end of the file, which is reused from one commit to the next.
constexpr char kHeadMagic[8] = {'K', 'O', 'R', 'V', 'J', 'N', 'L', '2'};
constexpr char kHeadMagicFirst[8] = {'K', 'O', 'R', 'V', 'J', 'N', 'L', '1'};
constexpr char kTailMagic[8] = {'K', 'O', 'R', 'V', 'J', 'E', 'N', 'D'};
constexpr uint8_t kKindWrite = 1, kKindCut = 2, kKindEnd = 0xFF;
// Trailer: kind, entry count (4), body length (8), CRC (4), magic (8).
constexpr int64_t kTrailerSize = 1 + 4 + 8 + 4 + 8;
static_assert(kTrailerSize == TWriteJournal::kTrailerBytes);
// A live writer keeps the journal only for the length of one commit; waits for it are bounded.
constexpr int32_t kBusyAttempts = 20000;

thread_local TWriteJournal* gActive = nullptr;

TWriteJournal::TFaultHook& FaultHook() {
    static TWriteJournal::TFaultHook hook;
    return hook;
}

[[noreturn]] void RaiseNamedError(uint16_t code, const std::string& fileName, const std::string& folder) {
    TErrorContext context;
    context.TableName = fileName;
    context.DatabaseName = folder;
    RaiseError(code, context);
}

[[noreturn]] void RaiseJournalError(uint16_t code, const std::string& folder) {
    RaiseNamedError(code, kJournalName, folder);
}

// A step of the sequence: false when the fault hook makes it fail.
bool StepOk(TJournalStep step) { return !FaultHook() || !FaultHook()(step); }

uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

std::string_view NamePart(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
    return std::string_view(path).substr(start);
}

// A name inside the folder: no separators, no "." or "..".
bool PlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

void Sleep1() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The byte buffers of kept writes, handed back when a commit is done and taken again by the next
// captures of the thread, and the buffer that joins a run of writes going in place: a commit of a
// few blocks then allocates nothing for them. Only a few block-sized buffers are kept.
constexpr size_t kMaxSpareBuffers = 32;
constexpr size_t kMaxSpareCapacity = 16384;
constexpr size_t kMaxSpareRun = 65536;
// A kept write's place in the order of the writes in place.
struct TOrderKey {
    size_t Rank;  // of its file
    int64_t Position;
    uint32_t Index;  // in the kept order
};
struct TSpareBuffers {
    std::vector<std::vector<uint8_t>> Buffers;
    std::vector<uint8_t> Run;
    // The working lists of a commit: the journal's own bytes, the pieces of its gathered write,
    // and the order of the writes in place.
    std::vector<uint8_t> Meta;
    std::vector<size_t> HeadEnds;
    std::vector<platform::File::Piece> Pieces;
    std::vector<platform::File::Piece> Items;
    std::vector<uint32_t> Order;
    std::vector<TOrderKey> Keys;
    ~TSpareBuffers();
};
// Set once the thread's spares are destroyed (a commit run later in the thread's exit keeps none).
thread_local bool tSparesGone = false;
TSpareBuffers::~TSpareBuffers() { tSparesGone = true; }

TSpareBuffers* Spares() {
    if (tSparesGone) return nullptr;
    thread_local TSpareBuffers spares;
    return &spares;
}

// A list of the thread's spares, borrowed for one use (none once the thread's spares are gone).
template <class T>
TBorrowedList<T> BorrowSpare(std::vector<T> TSpareBuffers::*list) {
    TSpareBuffers* spares = Spares();
    return TBorrowedList<T>(spares ? &(spares->*list) : nullptr, kMaxSpareRun);
}

// Stores v in bytes little-endian bytes at p.
void StoreLE(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Sequential reads of a journal file, with a read-ahead buffer.
class TJournalReader {
public:
    TJournalReader(platform::File& file, int64_t start, int64_t end)
        : FFile(file), FEnd(end), FPos(start), FFilled(start) {}
    int64_t Position() const { return FPos; }
    // False when fewer than n bytes remain before the end, or the file cannot be read.
    bool Read(void* out, int64_t n) {
        if (n < 0 || n > FEnd - FPos) return false;
        auto* dst = static_cast<uint8_t*>(out);
        while (n > 0) {
            if (FAt == FHave) {
                const int64_t want = std::min<int64_t>(static_cast<int64_t>(FBuffer.size()), FEnd - FFilled);
                const int64_t got = FFile.ReadAt(FFilled, FBuffer.data(), want);
                if (got <= 0) return false;
                FFilled += got;
                FAt = 0;
                FHave = static_cast<size_t>(got);
            }
            const size_t take = std::min(static_cast<size_t>(n), FHave - FAt);
            if (dst) {
                std::memcpy(dst, FBuffer.data() + FAt, take);
                dst += take;
            }
            if (FCrcOn) FCrc = Crc32(FCrc, FBuffer.data() + FAt, take);
            FAt += take;
            FPos += static_cast<int64_t>(take);
            n -= static_cast<int64_t>(take);
        }
        return true;
    }
    uint32_t Crc() const { return FCrc; }

private:
    platform::File& FFile;
    int64_t FEnd;
    int64_t FPos;
    int64_t FFilled;
    std::vector<uint8_t> FBuffer = std::vector<uint8_t>(1 << 20);
    size_t FAt = 0, FHave = 0;
    bool FCrcOn = true;
    uint32_t FCrc = 0;
};

struct TParsedEntry {
    std::string Name;
    bool Cut = false;
    int64_t Position = 0;
    int64_t DataAt = 0;  // offset of the bytes in the journal
    uint32_t Length = 0;
};

// Whether the last bytes of a journal close a record: the cheap look before a full read. A journal
// emptied after its commit has them cleared.
bool EndsComplete(const uint8_t (&last)[sizeof kTailMagic]) { return std::memcmp(last, kTailMagic, sizeof last) == 0; }

enum class TParsed { Complete, Incomplete, UnknownLayout };

// Reads and checks a whole journal: incomplete when it is cut short, emptied or damaged in any
// way; of an unknown layout when a whole record of a later layout is there (not ours to drop).
TParsed ParseJournal(platform::File& file, std::vector<TParsedEntry>& entries) {
    const int64_t size = file.Size();
    if (size < static_cast<int64_t>(sizeof kHeadMagic) + kTrailerSize) return TParsed::Incomplete;
    uint8_t tail[kTrailerSize];
    if (file.ReadAt(size - kTrailerSize, tail, kTrailerSize) != kTrailerSize) return TParsed::Incomplete;
    if (tail[0] != kKindEnd || std::memcmp(tail + 17, kTailMagic, 8) != 0) return TParsed::Incomplete;
    const uint64_t count = GetLE(tail + 1, 4);
    const uint64_t body = GetLE(tail + 5, 8);
    const auto storedCrc = static_cast<uint32_t>(GetLE(tail + 13, 4));
    if (body < sizeof kHeadMagic || body > static_cast<uint64_t>(size - kTrailerSize)) return TParsed::Incomplete;
    // The record ends at the end of the file; the first layout's starts the file too.
    const int64_t start = size - kTrailerSize - static_cast<int64_t>(body);
    uint8_t head[sizeof kHeadMagic];
    if (file.ReadAt(start, head, sizeof head) != static_cast<int64_t>(sizeof head)) return TParsed::Incomplete;
    const bool current = std::memcmp(head, kHeadMagic, sizeof head) == 0;
    const bool first = start == 0 && std::memcmp(head, kHeadMagicFirst, sizeof head) == 0;
    if (!current && !first) {
        // "KORVJNL" and a later version: whole when its own CRC says so.
        if (std::memcmp(head, kHeadMagic, sizeof head - 1) != 0 || head[sizeof head - 1] <= kHeadMagic[sizeof head - 1])
            return TParsed::Incomplete;
        TJournalReader reader(file, start, size - kTrailerSize);
        if (!reader.Read(nullptr, static_cast<int64_t>(body))) return TParsed::Incomplete;
        return Crc32(reader.Crc(), tail, 13) == storedCrc ? TParsed::UnknownLayout : TParsed::Incomplete;
    }
    TJournalReader reader(file, start, size - kTrailerSize);
    if (!reader.Read(head, sizeof head)) return TParsed::Incomplete;
    entries.clear();
    while (reader.Position() < size - kTrailerSize) {
        uint8_t kind = 0, nameLength = 0;
        if (!reader.Read(&kind, 1) || !reader.Read(&nameLength, 1)) return TParsed::Incomplete;
        if (kind != kKindWrite && kind != kKindCut) return TParsed::Incomplete;
        TParsedEntry e;
        e.Name.resize(nameLength);
        uint8_t numbers[12];
        if (!reader.Read(e.Name.data(), nameLength) || !reader.Read(numbers, 12)) return TParsed::Incomplete;
        if (!PlainName(e.Name)) return TParsed::Incomplete;
        e.Cut = kind == kKindCut;
        e.Position = static_cast<int64_t>(GetLE(numbers, 8));
        e.Length = static_cast<uint32_t>(GetLE(numbers + 8, 4));
        if (e.Position < 0 || (e.Cut && e.Length != 0) || e.Length > static_cast<uint32_t>(INT32_MAX)) return TParsed::Incomplete;
        e.DataAt = reader.Position();
        if (!reader.Read(nullptr, e.Length)) return TParsed::Incomplete;
        entries.push_back(std::move(e));
        if (entries.size() > count) return TParsed::Incomplete;
    }
    if (entries.size() != count) return TParsed::Incomplete;
    uint32_t crc = reader.Crc();
    crc = Crc32(crc, tail, 13);
    return crc == storedCrc ? TParsed::Complete : TParsed::Incomplete;
}

}  // namespace

struct TWriteJournal::TOpenJournal {
    platform::File File;
    std::string Name;
    // The name is durable (a folder sync followed its creation, or it was found there).
    bool NameSynced = true;
    uint32_t Forks = 0;  // the process's fork count when it was kept
    // The file the descriptor refers to, noted at its first reuse: later reuses look up only the name.
    platform::FileIdentity Identity;
    int64_t Size = 0;  // the file's size when it was taken
};

namespace {

// Whether the journal file, of this size, holds no record to replay (nothing, or a record emptied
// after its commit or never finished): its last bytes do not close a record. False also when they
// cannot be read.
bool HoldsNoRecord(platform::File& file, int64_t size) {
    if (size < static_cast<int64_t>(sizeof kTailMagic)) return true;
    uint8_t last[sizeof kTailMagic];
    return file.ReadAt(size - static_cast<int64_t>(sizeof last), last, sizeof last) ==
               static_cast<int64_t>(sizeof last) &&
           !EndsComplete(last);
}

// Journals kept open between commits. Creating the journal file and removing it again cost two
// changes of the folder per commit; a journal emptied at the end of its commit stays instead, open
// here without its share lock (to every other process and thread it is a closed emptied journal,
// which anyone may take). The next commit of the folder takes the share lock again and uses the
// file when it is still the journal's name and holds no record; otherwise it goes the usual way. The file
// is removed when the database objects of the folder close (TWriteJournal::LetGoKept).
struct TKeptJournals {
    std::mutex Mutex;
    // A folder's entry stays when its journal is taken (empty until one is kept again): the next
    // commit of the folder keeps it without a new entry.
    std::map<std::string, std::unique_ptr<TWriteJournal::TOpenJournal>, std::less<>> ByFolder;
    size_t Held = 0;  // entries that hold a journal
};

TKeptJournals& Kept() {
    static TKeptJournals* kept = new TKeptJournals;  // never destroyed: commits may run at exit
    return *kept;
}

// Forks of the process, counted in the child: a kept descriptor inherited from the parent shares
// the parent's locks and is never used (closing it in the child leaves the parent's lock alone).
std::atomic<uint32_t> gJournalForks{0};
void NoteJournalFork() { gJournalForks.fetch_add(1, std::memory_order_relaxed); }
const bool gJournalForkNoted = ::pthread_atfork(nullptr, nullptr, &NoteJournalFork) == 0;

// At most this many folders keep a journal open.
constexpr size_t kMaxKeptJournals = 8;

std::unique_ptr<TWriteJournal::TOpenJournal> TakeKept(const std::string& folder) {
    TKeptJournals& kept = Kept();
    std::lock_guard guard(kept.Mutex);
    auto it = kept.ByFolder.find(folder);
    if (it == kept.ByFolder.end() || !it->second) return nullptr;
    std::unique_ptr<TWriteJournal::TOpenJournal> journal = std::move(it->second);
    --kept.Held;
    if (!gJournalForkNoted || journal->Forks != gJournalForks.load(std::memory_order_relaxed)) {
        journal->File.Close();
        return nullptr;
    }
    return journal;
}

// Descriptors kept open on folders' journals for reading their last bytes, at most a few.
struct TJournalReaders {
    std::mutex Mutex;
    std::map<std::string, std::unique_ptr<platform::FileReader>, std::less<>> ByFolder;
};
constexpr size_t kMaxJournalReaders = 8;

TJournalReaders& JournalReaders() {
    static TJournalReaders* readers = new TJournalReaders;  // never destroyed: commits may run at exit
    return *readers;
}

// Reads count bytes at offset of the journal of folder, named journalName, which is the file of
// identity: through the kept descriptor of that file, opened first when there is none.
bool ReadJournalTail(const std::string& folder, const std::string& journalName, const platform::FileIdentity& identity,
                     int64_t offset, uint8_t* buffer, int64_t count) {
    TJournalReaders& readers = JournalReaders();
    std::lock_guard guard(readers.Mutex);
    std::unique_ptr<platform::FileReader>& reader = readers.ByFolder[folder];
    if (!reader) {
        if (readers.ByFolder.size() > kMaxJournalReaders) {
            for (auto it = readers.ByFolder.begin(); it != readers.ByFolder.end(); ++it)
                if (it->first != folder) {
                    readers.ByFolder.erase(it);
                    break;
                }
        }
        reader = std::make_unique<platform::FileReader>();
    }
    const platform::FileIdentity& held = reader->Identity();
    if (!reader->IsOpen() || held.Device != identity.Device || held.Inode != identity.Inode) {
        if (!reader->Open(journalName)) return false;
        if (reader->Identity().Device != identity.Device || reader->Identity().Inode != identity.Inode) return false;
    }
    return reader->ReadAt(offset, buffer, count);
}

// Lets go of the descriptor kept for reading the journal of folder.
void ForgetJournalReader(const std::string& folder) {
    TJournalReaders& readers = JournalReaders();
    std::lock_guard guard(readers.Mutex);
    readers.ByFolder.erase(folder);
}

}  // namespace

std::string TWriteJournal::JournalFileName(const std::string& folder) { return folder + kJournalName; }

TWriteJournal* TWriteJournal::Active() { return gActive; }

void TWriteJournal::SetFaultHook(TFaultHook hook) { FaultHook() = std::move(hook); }

// The lists of entries and touched files a journal of the thread had, emptied, for the next one.
namespace {
thread_local bool tListsGone = false;
}  // namespace

struct TWriteJournal::TSpareLists {
    std::vector<TEntry> Entries;
    std::vector<const TEngineFile*> Files;
    std::vector<TRange> Ranges;
    ~TSpareLists() { tListsGone = true; }
};

TWriteJournal::TSpareLists* TWriteJournal::SpareLists() {
    if (tListsGone) return nullptr;
    thread_local TSpareLists lists;
    return &lists;
}

TWriteJournal::TWriteJournal(std::string folder, TRecoverLeft recoverLeft)
    : FFolder(std::move(folder)), FRecoverLeft(std::move(recoverLeft)) {
    if (!gActive) {
        gActive = this;
        FActive = true;
    }
    // Taken whole, so that a journal made meanwhile takes none of them.
    if (TSpareLists* lists = SpareLists()) {
        FEntries.swap(lists->Entries);
        FFiles.swap(lists->Files);
        FRanges.swap(lists->Ranges);
    }
}

TWriteJournal::~TWriteJournal() {
    Deactivate();
    // Writes kept and never committed: their files hold nothing of them.
    if (!FEntries.empty())
        for (const TEngineFile* file : FFiles) const_cast<TEngineFile*>(file)->KeptWritesDropped();
    if (FJournalFile) {
        // A journal that did not get complete is dropped; a complete one stays for replay.
        FJournalFile->File.Close();
    }
    // Kept writes not committed are dropped; the lists go back when there is no better one there.
    constexpr size_t kMaxSpareEntries = 64;
    constexpr size_t kMaxSpareRanges = 1024;
    TSpareLists* lists = SpareLists();
    if (!lists || FEntries.capacity() > kMaxSpareEntries) return;
    ClearEntries();
    FFiles.clear();
    if (lists->Entries.capacity() < FEntries.capacity()) lists->Entries.swap(FEntries);
    if (lists->Files.capacity() < FFiles.capacity()) lists->Files.swap(FFiles);
    if (lists->Ranges.capacity() < FRanges.capacity() && FRanges.capacity() <= kMaxSpareRanges)
        lists->Ranges.swap(FRanges);
}

void TWriteJournal::Deactivate() {
    if (FActive && gActive == this) gActive = nullptr;
    FActive = false;
}

bool TWriteJournal::Capture(TEngineFile* file, int64_t position, const void* buffer, int32_t numBytes) {
    if (!Keeps(file)) return false;
    TEntry& e = NewEntry(file, position);
    e.Cut = numBytes == 0;
    if (numBytes > 0) {
        TakeSpare(e.Bytes, static_cast<size_t>(numBytes), false);
        e.Bytes.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + numBytes);
    }
    return true;
}

uint8_t* TWriteJournal::CaptureSpace(TEngineFile* file, int64_t position, int32_t numBytes) {
    // Only into a spare that holds that many bytes already: growing a buffer's size would clear
    // the bytes added first, which costs as much as the copy a staged write makes.
    std::vector<uint8_t> bytes;
    if (numBytes <= 0 || !Keeps(file) || !TakeSpare(bytes, static_cast<size_t>(numBytes), true)) return nullptr;
    TEntry& e = NewEntry(file, position);
    e.Bytes = std::move(bytes);
    // The spare's old bytes are all overwritten by the caller.
    e.Bytes.resize(static_cast<size_t>(numBytes));
    return e.Bytes.data();
}

namespace {
std::atomic<bool> gWholeWrites{false};
}  // namespace

void TWriteJournal::SetWholeWrites(bool whole) { gWholeWrites.store(whole, std::memory_order_relaxed); }

void TWriteJournal::NarrowLastCapture(const TRange* ranges, size_t count) {
    if (gWholeWrites.load(std::memory_order_relaxed)) return;
    TEntry& e = FEntries.back();
    e.Narrowed = true;
    e.RangesFrom = static_cast<uint32_t>(FRanges.size());
    e.RangeCount = static_cast<uint32_t>(count);
    FRanges.insert(FRanges.end(), ranges, ranges + count);
}

TWriteJournal::TEntry& TWriteJournal::NewEntry(TEngineFile* file, int64_t position) {
    TEntry& e = FEntries.emplace_back();
    e.File = file;
    e.Position = position;
    return e;
}

bool TWriteJournal::TakeSpare(std::vector<uint8_t>& into, size_t wanted, bool holdingOnly) {
    TSpareBuffers* spares = Spares();
    if (!spares || spares->Buffers.empty()) return false;
    // Spares go back in reverse, so that a commit of the same shape as the last takes each
    // write's buffer again in turn; else one of the last few that holds the bytes.
    std::vector<std::vector<uint8_t>>& buffers = spares->Buffers;
    size_t pick = buffers.size() - 1;
    for (size_t i = pick, looked = 0; buffers[pick].size() < wanted && i > 0 && looked < 4; ++looked)
        if (buffers[--i].size() >= wanted) pick = i;
    if (holdingOnly && buffers[pick].size() < wanted) return false;
    into = std::move(buffers[pick]);
    if (pick + 1 != buffers.size()) buffers[pick] = std::move(buffers.back());
    buffers.pop_back();
    return true;
}

bool TWriteJournal::Keeps(TEngineFile* file) {
    // A file's name is checked once, when it first writes (its name does not change meanwhile: a
    // rename writes nothing through a journal).
    if (std::find(FFiles.begin(), FFiles.end(), file) == FFiles.end()) {
        const std::string& name = file->FileName();
        if (name.size() <= FFolder.size() || name.compare(0, FFolder.size(), FFolder) != 0 ||
            !PlainName(std::string_view(name).substr(FFolder.size())) || name.size() - FFolder.size() > 255)
            return false;
        if (FFiles.empty()) FFiles.reserve(4);
        FFiles.push_back(file);
    }
    if (FEntries.empty()) FEntries.reserve(32);
    return true;
}

void TWriteJournal::ClearEntries() {
    if (TSpareBuffers* spares = Spares()) {
        try {
            spares->Buffers.reserve(kMaxSpareBuffers);
            for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
                TEntry& e = *it;
                if (spares->Buffers.size() >= kMaxSpareBuffers) break;
                if (e.Bytes.capacity() > 0 && e.Bytes.capacity() <= kMaxSpareCapacity)
                    spares->Buffers.push_back(std::move(e.Bytes));
            }
        } catch (...) {
            // Without room for spares the buffers are simply freed.
        }
    }
    FEntries.clear();
    FRanges.clear();
}

bool TWriteJournal::Touches(const TEngineFile* file) const {
    return std::find(FFiles.begin(), FFiles.end(), file) != FFiles.end();
}

int32_t TWriteJournal::Overlay(const TEngineFile* file, int64_t position, uint8_t* buffer, int32_t numBytes,
                               int32_t got) const {
    int64_t result = std::clamp<int64_t>(got, 0, numBytes);
    for (const TEntry& e : FEntries)
        if (e.File == file) result = OverlayWrite(e, position, buffer, numBytes, result);
    return static_cast<int32_t>(result);
}

void TWriteJournal::Commit() {
    Deactivate();
    if (FEntries.empty()) return;
    if (CommitWithoutJournal()) {
        ClearEntries();
        return;
    }
    WriteJournalFile();
    // The journal is complete: the sequence is committed, whatever fails from here.
    for (int32_t attempt = 0;; ++attempt) {
        try {
            WriteInPlace();
            break;
        } catch (...) {
            // Writing the blocks again finishes the sequence through the same handles (an
            // exclusive table admits no other); when that fails too, a replay finishes it later.
            if (attempt >= 1) {
                LeaveForReplay();
                return;
            }
        }
    }
    RemoveJournalFile();
    ClearEntries();
}

bool TWriteJournal::CommitWithoutJournal() {
    // A synced commit keeps its journal: the blocks of a page may reach the disk in parts. A commit
    // of this process still waiting for its replay is replayed first, on the journal's way.
    constexpr size_t kMaxEntries = 4;
    if (FSync || FEntries.size() > kMaxEntries || TLeftCommits::Has(FFolder)) return false;
    // A page of the OS cache: a write inside one is made whole or not at all.
    constexpr int64_t kPageBytes = 4096;
    const TEntry* lone = nullptr;
    for (const TEntry& e : FEntries) {
        if (e.Cut || e.Bytes.empty()) return false;
        for (const TEntry& other : FEntries)
            if (&other != &e && other.File->FileName() == e.File->FileName() &&
                other.Position < e.Position + static_cast<int64_t>(e.Bytes.size()) &&
                e.Position < other.Position + static_cast<int64_t>(other.Bytes.size()))
                return false;  // overlapping writes keep their order through the journal
        if (e.File->WriteOnlyMarksChange(e.Position, e.Bytes.data(), e.Bytes.size())) continue;
        if (lone || e.Position / kPageBytes != (e.Position + static_cast<int64_t>(e.Bytes.size()) - 1) / kPageBytes)
            return false;
        lone = &e;
    }
    auto write = [&](const TEntry& e) {
        if (!StepOk(TJournalStep::InPlaceWrite)) RaiseNamedError(kWriteError, e.File->ProperFileName(), FFolder);
        WriteAt(*e.File, e.Position, e.Bytes.data(), e.Bytes.size());
    };
    for (const TEntry& e : FEntries)
        if (&e != lone) write(e);
    if (lone) write(*lone);
    return true;
}

void TWriteJournal::LeaveForReplay() {
    FJournalFile->File.Close();
    FJournalFile.reset();
    TLeftCommits::TFileWrites writes;
    for (TEntry& e : FEntries) writes[e.File->FileName()].push_back(std::move(static_cast<TJournalWrite&>(e)));
    FEntries.clear();
    FRanges.clear();
    FFiles.clear();
    TLeftCommits::Leave(FFolder, std::vector<uint8_t>(FTrailer, FTrailer + kTrailerSize), FJournalSize,
                        std::move(writes));
}

void TWriteJournal::WriteJournalFile() {
    // The journal this process kept from its last commit in the folder, when it still is the
    // journal and holds no record (and no one else has it open): nothing else can have a journal's
    // name then.
    FJournalFile = TakeKept(FFolder);
    if (FJournalFile) {
        const bool usable = FJournalFile->File.RetakeExclusive() &&
                            (FJournalFile->Size = platform::NamedFileSize(FJournalFile->File.Descriptor(),
                                                                          FJournalFile->Name, FJournalFile->Identity)) >= 0 &&
                            HoldsNoRecord(FJournalFile->File, FJournalFile->Size);
        if (!usable) FJournalFile.reset();
    }
    const bool reused = FJournalFile != nullptr;
    if (!reused) {
        FJournalFile = std::make_unique<TOpenJournal>();
        FJournalFile->Name = JournalFileName(FFolder);
    }
    platform::File& f = FJournalFile->File;
    // A journal file found holding no record (emptied, its removal failed, or it was kept) is used
    // again; only a new one needs a folder sync.
    bool created = false;
    for (int32_t attempt = 0; !reused; ++attempt) {
        if (attempt >= kBusyAttempts) RaiseJournalError(kWriteLockError, FFolder);
        // Usually no journal is there: the first attempt creates it under its exact name (the name
        // every check for a left journal looks at), with no look-up before and no folder scan.
        // Anything found there, or a refused creation, takes the full road on the next attempt.
        if (attempt == 0) {
            if (f.CreateNewExact(FJournalFile->Name)) {
                created = true;
            } else {
                const int32_t error = platform::LastOSError();
                if (error != platform::oserr::AlreadyExists && error != platform::oserr::SharingViolation &&
                    error != platform::oserr::FileNotFound)
                    RaiseJournalError(kWriteError, FFolder);
                continue;
            }
        } else if (!OpenFolderFile(f, FJournalFile->Name, platform::FileAccess::ReadWrite,
                                   platform::FileShare::Exclusive)) {
            int32_t error = platform::LastOSError();
            if (error == platform::oserr::FileNotFound) {
                if (f.CreateNewExact(FJournalFile->Name)) {
                    created = true;
                } else {
                    error = platform::LastOSError();
                    // Another writer created it first, or holds it: its turn comes first.
                    if (error != platform::oserr::AlreadyExists && error != platform::oserr::SharingViolation &&
                        error != platform::oserr::FileNotFound)
                        RaiseJournalError(kWriteError, FFolder);
                    continue;
                }
            } else {
                // Held by a live writer of other tables (or probed for a moment): it is done soon.
                if (error != platform::oserr::SharingViolation) RaiseJournalError(kWriteError, FFolder);
                Sleep1();
                continue;
            }
        }
        // A file this attempt created (O_EXCL, then its exclusive share lock before anyone else's)
        // is named and empty: whoever removes or writes a journal holds that lock first.
        if (created) {
            FJournalFile->NameSynced = false;
            FJournalFile->Size = 0;
            break;
        }
        // The writer before removes the file once it is emptied: a handle taken while it did so holds
        // a file that has no name any more.
        if (!platform::IsNamedFile(f.Descriptor(), FJournalFile->Name)) {
            f.Close();
            created = false;
            continue;
        }
        FJournalFile->Size = f.Size();
        if (FJournalFile->Size >= 0 && HoldsNoRecord(f, FJournalFile->Size)) break;
        // Left by a writer that died: replayed first, under the region that keeps every reader out.
        f.Close();
        created = false;
        if (!FRecoverLeft) RaiseJournalError(kWriteLockError, FFolder);
        FRecoverLeft();
    }
    auto fail = [&](uint16_t code) {
        // Never complete: emptied and removed, so that nobody replays it (one that cannot even be
        // emptied fails its check when found: nothing of it was written in place). Removed while
        // still held: once let go, the name may already be another writer's journal.
        f.Resize(0);
        f.RemoveHeldName();
        f.Close();
        FJournalFile.reset();
        RaiseJournalError(code, FFolder);
    };
    // The journal's own bytes (its head, each entry's kind, name, position and length, and the
    // trailer) are laid out on their own; the kept bytes of the entries go out from where they
    // are, all in one gathered write.
    TBorrowedList<uint8_t> meta = BorrowSpare(&TSpareBuffers::Meta);
    TBorrowedList<size_t> headEnds = BorrowSpare(&TSpareBuffers::HeadEnds);  // where each entry's head ends in meta
    headEnds->reserve(FEntries.size() + FRanges.size());
    meta->reserve(sizeof kHeadMagic + kTrailerSize + 32 * (FEntries.size() + FRanges.size()));
    const auto grow = [&meta](size_t n) {
        const size_t at = meta->size();
        meta->resize(at + n);
        return meta->data() + at;
    };
    std::memcpy(grow(sizeof kHeadMagic), kHeadMagic, sizeof kHeadMagic);
    const TEngineFile* named = nullptr;  // the file of the entries before, whose name was checked
    std::string_view name;
    uint64_t body = sizeof kHeadMagic;
    // The journal's entries: a kept write whole, or each of its narrowed ranges as a write of its own.
    TBorrowedList<platform::File::Piece> items = BorrowSpare(&TSpareBuffers::Items);
    items->reserve(FEntries.size());
    // Bytes of up to a block follow their head in meta: a commit of a few changed sectors is then
    // one piece, summed and written in one go (up to a bound: a large commit's bytes go out from
    // where they are kept, not copied).
    constexpr size_t kInlineBytes = 4096, kInlinedBytes = 256 * 1024;
    auto addEntry = [&](const TEntry& e, const uint8_t* bytes, size_t size, int64_t position) {
        const bool inlined = size <= kInlineBytes && meta->size() + size <= kInlinedBytes;
        uint8_t head[2 + 255 + 12];
        head[0] = e.Cut ? kKindCut : kKindWrite;
        head[1] = static_cast<uint8_t>(name.size());
        std::memcpy(head + 2, name.data(), name.size());
        StoreLE(head + 2 + name.size(), static_cast<uint64_t>(position), 8);
        StoreLE(head + 2 + name.size() + 8, size, 4);
        // Appended, not grown and then filled: no byte is cleared first.
        meta->insert(meta->end(), head, head + 2 + name.size() + 12);
        if (inlined && size > 0) meta->insert(meta->end(), bytes, bytes + size);
        headEnds->push_back(meta->size());
        items->push_back({inlined ? nullptr : bytes, inlined ? 0 : size});
        body += 2 + name.size() + 12 + size;
    };
    for (const TEntry& e : FEntries) {
        if (e.File != named) {
            name = NamePart(e.File->FileName());
            if (!PlainName(name) || name.size() > 255) fail(kWriteError);
            named = e.File;
        }
        if (!e.Narrowed) {
            addEntry(e, e.Bytes.data(), e.Bytes.size(), e.Position);
            continue;
        }
        for (uint32_t r = e.RangesFrom; r < e.RangesFrom + e.RangeCount; ++r)
            addEntry(e, e.Bytes.data() + FRanges[r].Offset, FRanges[r].Length, e.Position + FRanges[r].Offset);
    }
    // The trailer: its kind, count and body length now, its CRC and magic once the CRC is known
    // (the pieces point into meta from here on, which already holds its room).
    uint8_t* trailer = grow(static_cast<size_t>(kTrailerSize));
    trailer[0] = kKindEnd;
    StoreLE(trailer + 1, items->size(), 4);
    StoreLE(trailer + 5, body, 8);
    TBorrowedList<platform::File::Piece> pieces = BorrowSpare(&TSpareBuffers::Pieces);
    pieces->reserve(2 * items->size() + 1);
    size_t metaAt = 0;
    uint32_t crc = 0;
    auto add = [&](const void* data, size_t size) {
        if (size == 0) return;
        pieces->push_back({data, size});
        crc = Crc32(crc, static_cast<const uint8_t*>(data), size);
    };
    for (size_t i = 0; i < items->size(); ++i) {
        if ((*items)[i].Size == 0) continue;  // its bytes are in meta
        add(meta->data() + metaAt, (*headEnds)[i] - metaAt);
        metaAt = (*headEnds)[i];
        add((*items)[i].Data, (*items)[i].Size);
    }
    // The head when there are no entries, and the trailer up to its CRC (which it does not cover).
    add(meta->data() + metaAt, meta->size() - 4 - sizeof kTailMagic - metaAt);
    StoreLE(trailer + 13, crc, 4);
    std::memcpy(trailer + 17, kTailMagic, sizeof kTailMagic);
    pieces->back().Size += 4 + sizeof kTailMagic;
    std::memcpy(FTrailer, trailer, sizeof FTrailer);
    const int64_t total = static_cast<int64_t>(body) + kTrailerSize;
    // The record ends at the end of the file, over the one before (emptied) where it fits: the
    // file's blocks are reused, not freed and taken again. A file grown far beyond the record by a
    // large commit is cut back first.
    constexpr int64_t kLargeJournal = int64_t{1} << 20;
    int64_t size = FJournalFile->Size;
    if (size > kLargeJournal && total <= kLargeJournal) {
        if (!f.Resize(0)) fail(kWriteError);
        size = 0;
    }
    const int64_t at = total <= size ? size - total : 0;
    if (!StepOk(TJournalStep::JournalWrite) || f.WriteGatherAt(at, pieces->data(), pieces->size()) != total)
        fail(kWriteError);
    FJournalSize = at + total;
    FJournalFile->Size = FJournalSize;
    if (FSync) {
        if (!StepOk(TJournalStep::JournalSync) || !f.Flush()) fail(kWriteError);
        // The new name must be durable before anything is written in place.
        if (!FJournalFile->NameSynced) {
            if (!StepOk(TJournalStep::FolderSync) || !platform::SyncFolderOf(FJournalFile->Name)) fail(kWriteError);
            FJournalFile->NameSynced = true;
        }
    }
}

void TWriteJournal::InPlaceOrder(std::vector<uint32_t>& order) const {
    // By file and position, so that blocks that lie end to end go out in one write. Writes to
    // disjoint ranges give the same bytes in any order, and the journal is complete before any of
    // them (a replay writes them all again); ranges that overlap, or a cut, keep the kept order.
    order.resize(FEntries.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    for (const TEntry& e : FEntries)
        if (e.Cut) return;
    // Files are told apart by name: two objects of one file count as one. Each touched file's rank
    // is that of the first touched file of its name; an entry's file is found by address.
    auto fileRank = [&](const TEngineFile* file) {
        size_t i = 0;
        while (i < FFiles.size() && FFiles[i] != file) ++i;
        if (i == FFiles.size()) return i;
        for (size_t j = 0; j < i; ++j)
            if (FFiles[j]->FileName() == file->FileName()) return j;
        return i;
    };
    // Each entry's sort key (its file's rank and its position) with its index in the kept order.
    TBorrowedList<TOrderKey> keys = BorrowSpare(&TSpareBuffers::Keys);
    keys->resize(FEntries.size());
    const TEngineFile* ranked = nullptr;  // the file of the entry before, and its rank
    size_t rank = 0;
    for (uint32_t i = 0; i < order.size(); ++i) {
        if (FEntries[i].File != ranked) {
            ranked = FEntries[i].File;
            rank = fileRank(ranked);
        }
        (*keys)[i] = {rank, FEntries[i].Position, i};
    }
    auto before = [](const TOrderKey& a, const TOrderKey& b) {
        return a.Rank != b.Rank ? a.Rank < b.Rank : a.Position < b.Position;
    };
    std::vector<TOrderKey>& sorted = *keys;
    // A commit's few writes, mostly in order already, by insertion (which keeps equal ones in
    // their order, as the stable sort of longer lists does, and needs no buffer).
    if (sorted.size() <= 64) {
        for (size_t k = 1; k < sorted.size(); ++k) {
            const TOrderKey moving = sorted[k];
            size_t at = k;
            for (; at > 0 && before(moving, sorted[at - 1]); --at) sorted[at] = sorted[at - 1];
            sorted[at] = moving;
        }
    } else {
        std::stable_sort(sorted.begin(), sorted.end(), before);
    }
    int64_t end = 0;  // the furthest end of the ranges before in the same file
    for (size_t k = 0; k < sorted.size(); ++k) {
        const TEntry& e = FEntries[sorted[k].Index];
        // Overlapping ranges keep the kept order.
        if (k > 0 && sorted[k].Rank == sorted[k - 1].Rank && e.Position < end) return;
        if (k == 0 || sorted[k].Rank != sorted[k - 1].Rank) end = 0;
        end = std::max(end, e.Position + static_cast<int64_t>(e.Bytes.size()));
    }
    for (size_t k = 0; k < sorted.size(); ++k) order[k] = sorted[k].Index;
}

void TWriteJournal::WriteAt(TEngineFile& file, int64_t position, const uint8_t* bytes, size_t count) {
    file.WriteKeptAtPosition(position, bytes, static_cast<int32_t>(count));
}

void TWriteJournal::WriteInPlace() {
    TBorrowedList<uint32_t> borrowedOrder = BorrowSpare(&TSpareBuffers::Order);
    std::vector<uint32_t>& order = *borrowedOrder;
    InPlaceOrder(order);
    // A run of writes that follow each other in one file goes out as one write, up to this size.
    constexpr size_t kRunLimit = size_t{1} << 20;
    TSpareBuffers* spares = Spares();
    std::vector<uint8_t> run;
    if (spares) run.swap(spares->Run);
    struct TKeepRun {
        TSpareBuffers* Spares;
        std::vector<uint8_t>& Run;
        ~TKeepRun() {
            if (Spares && Run.capacity() <= kMaxSpareRun) Spares->Run.swap(Run);
        }
    } keepRun{spares, run};
    for (size_t k = 0; k < order.size();) {
        const TEntry& e = FEntries[order[k]];
        if (!StepOk(TJournalStep::InPlaceWrite)) RaiseNamedError(kWriteError, e.File->ProperFileName(), FFolder);
        if (e.Narrowed) {
            // Only its changed sectors, each run of them on its own: every other byte is what the
            // file holds, and a sector the journal does not hold must not be written (a torn
            // write of it could not be mended by a replay).
            for (uint32_t r = e.RangesFrom; r < e.RangesFrom + e.RangeCount; ++r)
                WriteAt(*e.File, e.Position + FRanges[r].Offset, e.Bytes.data() + FRanges[r].Offset,
                        FRanges[r].Length);
            ++k;
            continue;
        }
        size_t next = k + 1;
        int64_t end = e.Position + static_cast<int64_t>(e.Bytes.size());
        size_t runBytes = e.Bytes.size();
        while (!e.Cut && next < order.size()) {
            const TEntry& n = FEntries[order[next]];
            if (n.File != e.File || n.Cut || n.Narrowed || n.Position != end || runBytes + n.Bytes.size() > kRunLimit)
                break;
            if (!StepOk(TJournalStep::InPlaceWrite)) RaiseNamedError(kWriteError, n.File->ProperFileName(), FFolder);
            end += static_cast<int64_t>(n.Bytes.size());
            runBytes += n.Bytes.size();
            ++next;
        }
        const uint8_t* bytes = e.Bytes.empty() ? nullptr : e.Bytes.data();
        if (next > k + 1) {
            run.clear();
            run.reserve(runBytes);
            for (size_t j = k; j < next; ++j) {
                const std::vector<uint8_t>& b = FEntries[order[j]].Bytes;
                run.insert(run.end(), b.begin(), b.end());
            }
            bytes = run.data();
        }
        WriteAt(*e.File, e.Position, bytes, runBytes);
        k = next;
    }
    if (!FSync) return;
    // A sync that fails raises like a failed write: the journal must not be emptied before the
    // blocks are on disk. The writeback of the files after the first starts before the first sync
    // waits (which starts its own), so that the disk takes them together.
    for (size_t i = 1; i < FFiles.size(); ++i) const_cast<TEngineFile*>(FFiles[i])->StartSyncToDisk();
    for (const TEngineFile* file : FFiles)
        if (!StepOk(TJournalStep::FileSync) || !const_cast<TEngineFile*>(file)->SyncToDisk())
            RaiseNamedError(kWriteError, file->ProperFileName(), FFolder);
}

void TWriteJournal::RemoveJournalFile() {
    // The sequence is whole in the files. Emptied (the mark that closes its record cleared, one
    // small write where a cut would free the blocks the next commit takes again), then kept or
    // removed, while still held: no other writer has it open meanwhile, and one that opened it just
    // before finds on its lock that the name is gone. A journal that cannot be emptied only gets
    // replayed once more: nothing else is written before that, since every writer needs it (this
    // process reads through it meanwhile, like a commit left for replay). One whose removal fails
    // stays empty, which is nothing to replay.
    static constexpr uint8_t kCleared[sizeof kTailMagic] = {};
    if (!StepOk(TJournalStep::Remove) ||
        FJournalFile->File.WriteAt(FJournalSize - static_cast<int64_t>(sizeof kCleared), kCleared, sizeof kCleared) !=
            static_cast<int64_t>(sizeof kCleared)) {
        LeaveForReplay();
        return;
    }
    if (KeepJournalFile()) return;
    FJournalFile->File.RemoveHeldName();
    FJournalFile->File.Close();
    FJournalFile.reset();
}

bool TWriteJournal::KeepJournalFile() {
    TKeptJournals& kept = Kept();
    std::lock_guard guard(kept.Mutex);
    auto it = kept.ByFolder.find(FFolder);
    const bool entered = it != kept.ByFolder.end();
    if (!gJournalForkNoted || (entered && it->second) || kept.Held >= kMaxKeptJournals) return false;
    // Folders that keep nothing now leave no entry behind once there are many.
    if (!entered && kept.ByFolder.size() >= 4 * kMaxKeptJournals)
        std::erase_if(kept.ByFolder, [](const auto& entry) { return !entry.second; });
    // Emptied, and from here on as if closed to everyone else.
    if (!FJournalFile->File.ReleaseShare()) return false;
    FJournalFile->Forks = gJournalForks.load(std::memory_order_relaxed);
    if (entered)
        it->second = std::move(FJournalFile);
    else
        kept.ByFolder.emplace(FFolder, std::move(FJournalFile));
    ++kept.Held;
    return true;
}

void TWriteJournal::LetGoKept(const std::string& folder) {
    ForgetJournalReader(folder);
    std::unique_ptr<TOpenJournal> journal = TakeKept(folder);
    if (!journal) return;
    // Removed as at the end of a commit, when it is still the emptied journal and no one has it open;
    // otherwise it is someone else's now, or gone.
    if (journal->File.RetakeExclusive()) {
        const int64_t size = platform::NamedFileSize(journal->File.Descriptor(), journal->Name, journal->Identity);
        if (size >= 0 && HoldsNoRecord(journal->File, size)) journal->File.RemoveHeldName();
    }
    journal->File.Close();
}

namespace {

// Whether the journal left in the folder writes any of files (plain names). One that cannot be
// read is taken to: its replay then reports the error. One not complete is never written in place.
bool LeftJournalWrites(const std::string& folder, const std::vector<std::string>& files) {
    platform::File journal;
    if (!OpenFolderFile(journal, TWriteJournal::JournalFileName(folder), platform::FileAccess::ReadOnly,
                        platform::FileShare::Shared))
        return platform::LastOSError() != platform::oserr::FileNotFound;
    std::vector<TParsedEntry> entries;
    const TParsed parsed = ParseJournal(journal, entries);
    if (parsed == TParsed::UnknownLayout) return true;
    if (parsed != TParsed::Complete) return false;
    for (const TParsedEntry& e : entries)
        for (const std::string& file : files)
            if (SameTextNoCase(e.Name, file)) return true;
    return false;
}

}  // namespace

void TWriteJournal::ReplayLeftJournalWriting(const std::string& folder, const std::vector<std::string>& files) {
    if (DeadJournalLeft(folder) && LeftJournalWrites(folder, files)) ReplayLeftJournal(folder);
}

void TWriteJournal::SyncBeforeFilesReplaced(const std::string& folder) {
    const std::string name = JournalFileName(folder);
    if (FileFaultInjected(TFileOperation::Flush, name) || !platform::SyncExactFile(name))
        RaiseJournalError(kWriteError, folder);
}

bool TWriteJournal::DeadJournalLeft(const std::string& folder) { return DeadJournalLeft(folder, JournalFileName(folder)); }

bool TWriteJournal::DeadJournalLeft(const std::string& folder, const std::string& journalName,
                                    const platform::FolderHandle* folderHandle) {
    TLeftCommits::CheckStillLeft(folder, journalName);
    platform::FileIdentity identity;
    const int64_t size = folderHandle ? folderHandle->ExactFileSize(kJournalName, identity)
                                      : platform::ExactFileSize(journalName, identity);
    if (size <= 0) return false;
    // An emptied journal keeps its size: its last bytes tell, read through a descriptor the process
    // keeps open on the folder's journal for that (a look at the folder's state costs one read).
    uint8_t last[sizeof kTailMagic];
    if (size < static_cast<int64_t>(sizeof last)) return false;
    if (!ReadJournalTail(folder, journalName, identity, size - static_cast<int64_t>(sizeof last), last, sizeof last))
        // One that cannot be read is taken for a left journal: its replay then reports the error.
        return platform::ExactFileSize(journalName) >= static_cast<int64_t>(sizeof last) &&
               !platform::FileInUse(journalName);
    return EndsComplete(last) && !platform::FileInUse(journalName);
}

bool TWriteJournal::ReplayLeftJournal(const std::string& folder) {
    const std::string name = JournalFileName(folder);
    TLeftCommits::CheckStillLeft(folder, name);
    if (platform::ExactFileSize(name) <= 0) {
        TLeftCommits::Forget(folder);
        return false;
    }
    platform::File journal;
    for (int32_t attempt = 0;
         !OpenFolderFile(journal, name, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive); ++attempt) {
        if (platform::LastOSError() == platform::oserr::FileNotFound) return false;
        // Only momentary probes can hold it while the region is held; a live writer cannot.
        if (platform::LastOSError() != platform::oserr::SharingViolation || attempt >= kBusyAttempts)
            RaiseJournalError(kReadError, folder);
        Sleep1();
    }
    std::vector<TParsedEntry> entries;
    const TParsed parsed = ParseJournal(journal, entries);
    // A whole journal of a later layout is a commit this build cannot replay: it stays.
    if (parsed == TParsed::UnknownLayout) {
        journal.Close();
        RaiseJournalError(kReadError, folder);
    }
    const bool complete = parsed == TParsed::Complete;
    if (!complete && TLeftCommits::Has(folder)) {
        // This process's own complete journal that cannot be read now: never dropped.
        journal.Close();
        RaiseJournalError(kReadError, folder);
    }
    if (complete) {
        std::map<std::string, std::unique_ptr<platform::File>> files;
        std::vector<uint8_t> bytes;
        // Errors name the file whose write failed.
        auto fail = [&](const std::string& fileName, uint16_t code = kWriteError) {
            journal.Close();
            RaiseNamedError(code, fileName, folder);
        };
        for (const TParsedEntry& e : entries) {
            auto& target = files[e.Name];
            if (!target) {
                target = std::make_unique<platform::File>();
                if (!OpenFolderFile(*target, folder + e.Name, platform::FileAccess::ReadWrite,
                                    platform::FileShare::Shared)) {
                    // A table file that is gone (the table was deleted) needs nothing.
                    if (platform::LastOSError() == platform::oserr::FileNotFound) continue;
                    fail(e.Name);
                }
            }
            if (!target->IsOpen()) continue;
            if (!StepOk(TJournalStep::InPlaceWrite)) fail(e.Name);
            if (e.Cut) {
                if (!target->Resize(e.Position)) fail(e.Name);
                continue;
            }
            bytes.resize(e.Length);
            if (journal.ReadAt(e.DataAt, bytes.data(), e.Length) != static_cast<int64_t>(e.Length))
                fail(kJournalName, kReadError);
            if (target->WriteAt(e.Position, bytes.data(), e.Length) != static_cast<int64_t>(e.Length)) fail(e.Name);
        }
        for (auto& [fileName, f] : files) {
            if (!f->IsOpen()) continue;
            if (!StepOk(TJournalStep::FileSync) || !f->Flush()) fail(fileName);
            f->Close();
        }
    }
    // Emptied only once its blocks are synced in place, then removed while still held (as above).
    journal.Resize(0);
    journal.Flush();
    journal.RemoveHeldName();
    journal.Close();
    TLeftCommits::Forget(folder);
    return complete;
}

bool TWriteJournal::ReadLeftJournal(const std::string& folder) {
    const std::string name = JournalFileName(folder);
    platform::File journal;
    if (!OpenFolderFile(journal, name, platform::FileAccess::ReadOnly, platform::FileShare::Shared)) return false;
    std::vector<TParsedEntry> entries;
    if (ParseJournal(journal, entries) != TParsed::Complete) return false;
    const int64_t size = journal.Size();
    std::vector<uint8_t> trailer(static_cast<size_t>(kTrailerSize));
    if (journal.ReadAt(size - kTrailerSize, trailer.data(), kTrailerSize) != kTrailerSize) return false;
    TLeftCommits::TFileWrites writes;
    for (const TParsedEntry& e : entries) {
        TJournalWrite w;
        w.Position = e.Position;
        w.Cut = e.Cut;
        if (!e.Cut) {
            w.Bytes.resize(e.Length);
            if (journal.ReadAt(e.DataAt, w.Bytes.data(), e.Length) != static_cast<int64_t>(e.Length)) return false;
        }
        writes[folder + e.Name].push_back(std::move(w));
    }
    TLeftCommits::Leave(folder, std::move(trailer), size, std::move(writes));
    return true;
}

}  // namespace korvel
