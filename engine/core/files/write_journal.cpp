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
#include "engine/core/files/engine_file.h"
#include "engine/lib/support/engine_error.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"
#include "platform/os/os_error.h"

namespace korvel {

namespace {

constexpr uint16_t kWriteError = 9218;
constexpr uint16_t kReadError = KORVEL_READERR;
constexpr uint16_t kWriteLockError = 10227;
constexpr char kJournalName[] = "korvel.jnl";
constexpr char kHeadMagic[8] = {'K', 'O', 'R', 'V', 'J', 'N', 'L', '1'};
constexpr char kTailMagic[8] = {'K', 'O', 'R', 'V', 'J', 'E', 'N', 'D'};
constexpr uint8_t kKindWrite = 1, kKindCut = 2, kKindEnd = 0xFF;
// Trailer: kind, entry count (4), body length (8), CRC (4), magic (8).
constexpr int64_t kTrailerSize = 1 + 4 + 8 + 4 + 8;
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

void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

std::string_view NamePart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// A name inside the folder: no separators, no "." or "..".
bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void Sleep1() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The byte buffers of kept writes, handed back when a commit is done and taken again by the next
// captures of the thread, and the buffer that joins a run of writes going in place: a commit of a
// few blocks then allocates nothing for them. Only a few block-sized buffers are kept.
constexpr size_t kMaxSpareBuffers = 32;
constexpr size_t kMaxSpareCapacity = 16384;
constexpr size_t kMaxSpareRun = 65536;
struct TSpareBuffers {
    std::vector<std::vector<uint8_t>> Buffers;
    std::vector<uint8_t> Run;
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

// Sequential reads of a journal file, with a read-ahead buffer.
class TJournalReader {
public:
    TJournalReader(platform::File& file, int64_t end) : FFile(file), FEnd(end) {}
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
    int64_t FPos = 0;
    int64_t FFilled = 0;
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

// Reads and checks a whole journal; false when it is incomplete or damaged in any way.
bool ParseJournal(platform::File& file, std::vector<TParsedEntry>& entries) {
    const int64_t size = file.Size();
    if (size < static_cast<int64_t>(sizeof kHeadMagic) + kTrailerSize) return false;
    uint8_t tail[kTrailerSize];
    if (file.ReadAt(size - kTrailerSize, tail, kTrailerSize) != kTrailerSize) return false;
    if (tail[0] != kKindEnd || std::memcmp(tail + 17, kTailMagic, 8) != 0) return false;
    const uint64_t count = GetLE(tail + 1, 4);
    const uint64_t body = GetLE(tail + 5, 8);
    const auto storedCrc = static_cast<uint32_t>(GetLE(tail + 13, 4));
    if (body != static_cast<uint64_t>(size - kTrailerSize)) return false;
    TJournalReader reader(file, size - kTrailerSize);
    uint8_t head[sizeof kHeadMagic];
    if (!reader.Read(head, sizeof head) || std::memcmp(head, kHeadMagic, sizeof head) != 0) return false;
    entries.clear();
    while (reader.Position() < size - kTrailerSize) {
        uint8_t kind = 0, nameLength = 0;
        if (!reader.Read(&kind, 1) || !reader.Read(&nameLength, 1)) return false;
        if (kind != kKindWrite && kind != kKindCut) return false;
        TParsedEntry e;
        e.Name.resize(nameLength);
        uint8_t numbers[12];
        if (!reader.Read(e.Name.data(), nameLength) || !reader.Read(numbers, 12)) return false;
        if (!PlainName(e.Name)) return false;
        e.Cut = kind == kKindCut;
        e.Position = static_cast<int64_t>(GetLE(numbers, 8));
        e.Length = static_cast<uint32_t>(GetLE(numbers + 8, 4));
        if (e.Position < 0 || (e.Cut && e.Length != 0) || e.Length > static_cast<uint32_t>(INT32_MAX)) return false;
        e.DataAt = reader.Position();
        if (!reader.Read(nullptr, e.Length)) return false;
        entries.push_back(std::move(e));
        if (entries.size() > count) return false;
    }
    if (entries.size() != count) return false;
    uint32_t crc = reader.Crc();
    crc = Crc32(crc, tail, 13);
    return crc == storedCrc;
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
};

namespace {

// Journals kept open between commits. Creating the journal file and removing it again cost two
// changes of the folder per commit; a journal emptied at the end of its commit stays instead, open
// here without its share lock (to every other process and thread it is a closed empty journal,
// which anyone may take). The next commit of the folder takes the share lock again and uses the
// file when it is still the journal's name and empty; otherwise it goes the usual way. The file
// is removed when the database objects of the folder close (TWriteJournal::LetGoKept).
struct TKeptJournals {
    std::mutex Mutex;
    std::map<std::string, std::unique_ptr<TWriteJournal::TOpenJournal>> ByFolder;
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
    if (it == kept.ByFolder.end()) return nullptr;
    std::unique_ptr<TWriteJournal::TOpenJournal> journal = std::move(it->second);
    kept.ByFolder.erase(it);
    if (!gJournalForkNoted || journal->Forks != gJournalForks.load(std::memory_order_relaxed)) {
        journal->File.Close();
        return nullptr;
    }
    return journal;
}

}  // namespace

std::string TWriteJournal::JournalFileName(const std::string& folder) { return folder + kJournalName; }

TWriteJournal* TWriteJournal::Active() { return gActive; }

void TWriteJournal::SetFaultHook(TFaultHook hook) { FaultHook() = std::move(hook); }

TWriteJournal::TWriteJournal(std::string folder, TRecoverLeft recoverLeft)
    : FFolder(std::move(folder)), FRecoverLeft(std::move(recoverLeft)) {
    if (!gActive) {
        gActive = this;
        FActive = true;
    }
}

TWriteJournal::~TWriteJournal() {
    Deactivate();
    if (FJournalFile) {
        // A journal that did not get complete is dropped; a complete one stays for replay.
        FJournalFile->File.Close();
    }
}

void TWriteJournal::Deactivate() {
    if (FActive && gActive == this) gActive = nullptr;
    FActive = false;
}

bool TWriteJournal::Capture(TEngineFile* file, int64_t position, const void* buffer, int32_t numBytes) {
    if (!Keeps(file)) return false;
    TEntry& e = NewEntry(file, position, numBytes);
    e.Cut = numBytes == 0;
    if (numBytes > 0)
        e.Bytes.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + numBytes);
    return true;
}

uint8_t* TWriteJournal::CaptureSpace(TEngineFile* file, int64_t position, int32_t numBytes) {
    if (numBytes <= 0 || !Keeps(file)) return nullptr;
    TEntry& e = NewEntry(file, position, numBytes);
    // The spare's old bytes are all overwritten by the caller; only room beyond them is cleared.
    e.Bytes.resize(static_cast<size_t>(numBytes));
    return e.Bytes.data();
}

TWriteJournal::TEntry& TWriteJournal::NewEntry(TEngineFile* file, int64_t position, int32_t numBytes) {
    TEntry& e = FEntries.emplace_back();
    e.File = file;
    e.Position = position;
    if (numBytes > 0) {
        TSpareBuffers* spares = Spares();
        if (spares && !spares->Buffers.empty()) {
            e.Bytes = std::move(spares->Buffers.back());
            spares->Buffers.pop_back();
        }
    }
    return e;
}

bool TWriteJournal::Keeps(TEngineFile* file) {
    // A file's name is checked once, when it first writes (its name does not change meanwhile: a
    // rename writes nothing through a journal).
    if (std::find(FFiles.begin(), FFiles.end(), file) == FFiles.end()) {
        const std::string& name = file->FileName();
        if (name.size() <= FFolder.size() || name.compare(0, FFolder.size(), FFolder) != 0 ||
            !PlainName(std::string_view(name).substr(FFolder.size())) || name.size() - FFolder.size() > 255)
            return false;
        FFiles.push_back(file);
    }
    if (FEntries.empty()) FEntries.reserve(32);
    return true;
}

void TWriteJournal::ClearEntries() {
    if (TSpareBuffers* spares = Spares()) {
        try {
            spares->Buffers.reserve(kMaxSpareBuffers);
            for (TEntry& e : FEntries) {
                if (spares->Buffers.size() >= kMaxSpareBuffers) break;
                if (e.Bytes.capacity() > 0 && e.Bytes.capacity() <= kMaxSpareCapacity)
                    spares->Buffers.push_back(std::move(e.Bytes));
            }
        } catch (...) {
            // Without room for spares the buffers are simply freed.
        }
    }
    FEntries.clear();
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
    FFiles.clear();
    TLeftCommits::Leave(FFolder, FTrailer, FJournalSize, std::move(writes));
}

void TWriteJournal::WriteJournalFile() {
    // The journal this process kept from its last commit in the folder, when it still is the
    // journal and empty (and no one else has it open): nothing else can have a journal's name then.
    FJournalFile = TakeKept(FFolder);
    if (FJournalFile && !(FJournalFile->File.RetakeExclusive() &&
                          platform::NamedFileSize(FJournalFile->File.Descriptor(), FJournalFile->Name,
                                                  FJournalFile->Identity) == 0))
        FJournalFile.reset();
    const bool reused = FJournalFile != nullptr;
    if (!reused) {
        FJournalFile = std::make_unique<TOpenJournal>();
        FJournalFile->Name = JournalFileName(FFolder);
    }
    platform::File& f = FJournalFile->File;
    // A journal file found empty (its removal failed, or it was kept) is used again; only a new one
    // needs a folder sync.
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
        } else if (!f.Open(FJournalFile->Name, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive)) {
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
            break;
        }
        // The writer before removes the file once it is empty: a handle taken while it did so holds
        // a file that has no name any more.
        if (!platform::IsNamedFile(f.Descriptor(), FJournalFile->Name)) {
            f.Close();
            created = false;
            continue;
        }
        if (f.Size() == 0) break;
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
    std::vector<uint8_t> meta;
    std::vector<size_t> headEnds;  // where each entry's head ends in meta
    headEnds.reserve(FEntries.size());
    meta.reserve(sizeof kHeadMagic + kTrailerSize + 32 * FEntries.size());
    meta.insert(meta.end(), kHeadMagic, kHeadMagic + sizeof kHeadMagic);
    const TEngineFile* named = nullptr;  // the file of the entries before, whose name was checked
    std::string_view name;
    uint64_t body = sizeof kHeadMagic;
    for (const TEntry& e : FEntries) {
        if (e.File != named) {
            name = NamePart(e.File->FileName());
            if (!PlainName(name) || name.size() > 255) fail(kWriteError);
            named = e.File;
        }
        meta.push_back(e.Cut ? kKindCut : kKindWrite);
        meta.push_back(static_cast<uint8_t>(name.size()));
        meta.insert(meta.end(), name.begin(), name.end());
        PutLE(meta, static_cast<uint64_t>(e.Position), 8);
        PutLE(meta, e.Bytes.size(), 4);
        headEnds.push_back(meta.size());
        body += 2 + name.size() + 12 + e.Bytes.size();
    }
    meta.push_back(kKindEnd);
    PutLE(meta, FEntries.size(), 4);
    PutLE(meta, body, 8);
    // Room for the CRC and the magic: the pieces point into meta from here on.
    meta.reserve(meta.size() + 4 + sizeof kTailMagic);
    std::vector<platform::File::Piece> pieces;
    pieces.reserve(2 * FEntries.size() + 1);
    size_t metaAt = 0;
    uint32_t crc = 0;
    auto add = [&](const uint8_t* data, size_t size) {
        if (size == 0) return;
        pieces.push_back({data, size});
        crc = Crc32(crc, data, size);
    };
    for (size_t i = 0; i < FEntries.size(); ++i) {
        add(meta.data() + metaAt, headEnds[i] - metaAt);
        metaAt = headEnds[i];
        add(FEntries[i].Bytes.data(), FEntries[i].Bytes.size());
    }
    add(meta.data() + metaAt, meta.size() - metaAt);  // the head when there are no entries, and the trailer
    PutLE(meta, crc, 4);
    meta.insert(meta.end(), kTailMagic, kTailMagic + sizeof kTailMagic);
    pieces.back().Size += 4 + sizeof kTailMagic;
    FTrailer.assign(meta.end() - kTrailerSize, meta.end());
    const int64_t total = static_cast<int64_t>(body) + kTrailerSize;
    if (!StepOk(TJournalStep::JournalWrite) || f.WriteGatherAt(0, pieces.data(), pieces.size()) != total)
        fail(kWriteError);
    FJournalSize = total;
    if (FSync) {
        if (!StepOk(TJournalStep::JournalSync) || !f.Flush()) fail(kWriteError);
        // The new name must be durable before anything is written in place.
        if (!FJournalFile->NameSynced) {
            if (!StepOk(TJournalStep::FolderSync) || !platform::SyncFolderOf(FJournalFile->Name)) fail(kWriteError);
            FJournalFile->NameSynced = true;
        }
    }
}

std::vector<uint32_t> TWriteJournal::InPlaceOrder() const {
    // By file and position, so that blocks that lie end to end go out in one write. Writes to
    // disjoint ranges give the same bytes in any order, and the journal is complete before any of
    // them (a replay writes them all again); ranges that overlap, or a cut, keep the kept order.
    std::vector<uint32_t> order(FEntries.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    for (const TEntry& e : FEntries)
        if (e.Cut) return order;
    // Files are told apart by name: two objects of one file count as one. Each touched file's rank
    // is that of the first touched file of its name; an entry's file is found by address.
    std::vector<size_t> fileRanks(FFiles.size());
    for (size_t i = 0; i < FFiles.size(); ++i) {
        fileRanks[i] = i;
        for (size_t j = 0; j < i; ++j)
            if (FFiles[j]->FileName() == FFiles[i]->FileName()) {
                fileRanks[i] = j;
                break;
            }
    }
    auto fileRank = [&](const TEngineFile* file) {
        for (size_t i = 0; i < FFiles.size(); ++i)
            if (FFiles[i] == file) return fileRanks[i];
        return FFiles.size();
    };
    std::vector<size_t> ranks(FEntries.size());
    for (uint32_t i = 0; i < order.size(); ++i) ranks[i] = fileRank(FEntries[i].File);
    std::vector<uint32_t> sorted = order;
    auto before = [&](uint32_t a, uint32_t b) {
        if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
        return FEntries[a].Position < FEntries[b].Position;
    };
    // A commit's few writes, mostly in order already, by insertion (which keeps equal ones in
    // their order, as the stable sort of longer lists does, and needs no buffer).
    if (sorted.size() <= 64) {
        for (size_t k = 1; k < sorted.size(); ++k) {
            const uint32_t moving = sorted[k];
            size_t at = k;
            for (; at > 0 && before(moving, sorted[at - 1]); --at) sorted[at] = sorted[at - 1];
            sorted[at] = moving;
        }
    } else {
        std::stable_sort(sorted.begin(), sorted.end(), before);
    }
    int64_t end = 0;  // the furthest end of the ranges before in the same file
    for (size_t k = 0; k < sorted.size(); ++k) {
        const TEntry& e = FEntries[sorted[k]];
        if (k > 0 && ranks[sorted[k]] == ranks[sorted[k - 1]] && e.Position < end) return order;
        if (k == 0 || ranks[sorted[k]] != ranks[sorted[k - 1]]) end = 0;
        end = std::max(end, e.Position + static_cast<int64_t>(e.Bytes.size()));
    }
    return sorted;
}

void TWriteJournal::WriteAt(TEngineFile& file, int64_t position, const uint8_t* bytes, size_t count) {
    file.UnderFileLock([&] {
        file.Seek(position, 0);
        file.Write(bytes, static_cast<int32_t>(count));
    });
}

void TWriteJournal::WriteInPlace() {
    const std::vector<uint32_t> order = InPlaceOrder();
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
        size_t next = k + 1;
        int64_t end = e.Position + static_cast<int64_t>(e.Bytes.size());
        size_t runBytes = e.Bytes.size();
        while (!e.Cut && next < order.size()) {
            const TEntry& n = FEntries[order[next]];
            if (n.File != e.File || n.Cut || n.Position != end || runBytes + n.Bytes.size() > kRunLimit) break;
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
    for (const TEngineFile* file : FFiles) {
        if (!StepOk(TJournalStep::FileSync)) RaiseNamedError(kWriteError, file->ProperFileName(), FFolder);
        const_cast<TEngineFile*>(file)->Flush();
    }
}

void TWriteJournal::RemoveJournalFile() {
    // The sequence is whole in the files. Emptied, then removed, while still held: no other writer
    // has it open meanwhile, and one that opened it just before finds on its lock that the name is
    // gone. A journal that cannot be emptied only gets replayed once more: nothing else is written
    // before that, since every writer needs it (this process reads through it meanwhile, like a
    // commit left for replay). One whose removal fails stays empty, which is nothing to replay.
    if (!StepOk(TJournalStep::Remove) || !FJournalFile->File.Resize(0)) {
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
    if (!gJournalForkNoted || kept.ByFolder.count(FFolder) != 0 || kept.ByFolder.size() >= kMaxKeptJournals)
        return false;
    // Emptied, and from here on as if closed to everyone else.
    if (!FJournalFile->File.ReleaseShare()) return false;
    FJournalFile->Forks = gJournalForks.load(std::memory_order_relaxed);
    kept.ByFolder.emplace(FFolder, std::move(FJournalFile));
    return true;
}

void TWriteJournal::LetGoKept(const std::string& folder) {
    std::unique_ptr<TOpenJournal> journal = TakeKept(folder);
    if (!journal) return;
    // Removed as at the end of a commit, when it is still the empty journal and no one has it open;
    // otherwise it is someone else's now, or gone.
    if (journal->File.RetakeExclusive() &&
        platform::NamedFileSize(journal->File.Descriptor(), journal->Name, journal->Identity) == 0)
        journal->File.RemoveHeldName();
    journal->File.Close();
}

bool TWriteJournal::DeadJournalLeft(const std::string& folder) { return DeadJournalLeft(folder, JournalFileName(folder)); }

bool TWriteJournal::DeadJournalLeft(const std::string& folder, const std::string& journalName,
                                    const platform::FolderHandle* folderHandle) {
    TLeftCommits::CheckStillLeft(folder, journalName);
    const int64_t size =
        folderHandle ? folderHandle->ExactFileSize(kJournalName) : platform::ExactFileSize(journalName);
    return size > 0 && !platform::FileInUse(journalName);
}

bool TWriteJournal::ReplayLeftJournal(const std::string& folder) {
    const std::string name = JournalFileName(folder);
    TLeftCommits::CheckStillLeft(folder, name);
    if (platform::ExactFileSize(name) <= 0) {
        TLeftCommits::Forget(folder);
        return false;
    }
    platform::File journal;
    for (int32_t attempt = 0; !journal.Open(name, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
         ++attempt) {
        if (platform::LastOSError() == platform::oserr::FileNotFound) return false;
        // Only momentary probes can hold it while the region is held; a live writer cannot.
        if (platform::LastOSError() != platform::oserr::SharingViolation || attempt >= kBusyAttempts)
            RaiseJournalError(kReadError, folder);
        Sleep1();
    }
    std::vector<TParsedEntry> entries;
    const bool complete = ParseJournal(journal, entries);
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
                if (!target->Open(folder + e.Name, platform::FileAccess::ReadWrite, platform::FileShare::Shared)) {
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

}  // namespace korvel
