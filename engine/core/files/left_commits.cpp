/*
 * Holds, per folder, the writes of a commit whose journal still awaits replay, and lays them over
 * what is read from the files in the meantime. Leave stores the writes under case-folded file
 * names; Touches, Overlay and Size find them again by folding the file's own name. The map is
 * guarded by gMutex, while gCount mirrors its size so that several calls can return without
 * locking when nothing is left. An entry goes when CheckStillLeft no longer finds its journal, or
 * when Forget is called.
 */
#include "engine/core/files/left_commits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "engine/core/files/engine_file.h"
#include "platform/os/file_system.h"

namespace korvel {

namespace {

using TClock = std::chrono::steady_clock;
// A reader tries the replay again at most this often while the cause (a full disk) lasts.
constexpr auto kReplayRetry = std::chrono::milliseconds(100);

// LastFailure starts at the clock's epoch, so that a new entry does not look like one whose replay
// has just failed.
struct TLeft {
    std::vector<uint8_t> Trailer;
    int64_t JournalSize = 0;
    TLeftCommits::TFileWrites Writes;
    TClock::time_point LastFailure{};
};

std::mutex gMutex;
std::map<std::string, TLeft> gLeft;  // by folder
// Stored with gMutex held, right after gLeft changes.
std::atomic<int32_t> gCount{0};      // entries of gLeft, read without the mutex on every file read

// File names compared as the file system layer finds them: without regard to ASCII case.
std::string Folded(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The caller holds gMutex for as long as it uses the result, which points into gLeft.
const std::vector<TJournalWrite>* WritesOf(const TEngineFile* file) {
    const std::string name = Folded(file->FileName());
    for (const auto& [folder, left] : gLeft) {
        auto it = left.Writes.find(name);
        if (it != left.Writes.end()) return &it->second;
    }
    return nullptr;
}

void EraseLocked(const std::string& folder) {
    if (gLeft.erase(folder) > 0) gCount.store(static_cast<int32_t>(gLeft.size()));
}

}  // namespace

// Cut: with position 100 and got 50, a cut at 120 leaves 20 valid bytes, one at 90 leaves none and
// one at 150 changes nothing. Write: with position 100, numBytes 50 and got 10, eight bytes at 120
// zero buffer[10..20), fill buffer[20..28) and return 28.
int64_t OverlayWrite(const TJournalWrite& w, int64_t position, uint8_t* buffer, int32_t numBytes, int64_t got) {
    if (w.Cut) return w.Position < position + got ? std::max<int64_t>(w.Position - position, 0) : got;
    const int64_t lo = std::max(position, w.Position);
    const int64_t hi = std::min(position + numBytes, w.Position + static_cast<int64_t>(w.Bytes.size()));
    if (lo >= hi) return got;
    if (lo - position > got) std::memset(buffer + got, 0, static_cast<size_t>(lo - position - got));
    std::memcpy(buffer + (lo - position), w.Bytes.data() + (lo - w.Position), static_cast<size_t>(hi - lo));
    return std::max(got, hi - position);
}

void TLeftCommits::Leave(const std::string& folder, std::vector<uint8_t> trailer, int64_t journalSize,
                         TFileWrites writes) {
    // Lists whose names differ only in case are joined, so one lookup finds them together.
    TFileWrites folded;
    for (auto& [name, list] : writes) {
        auto& target = folded[Folded(name)];
        for (auto& w : list) target.push_back(std::move(w));
    }
    std::lock_guard g(gMutex);
    // Replaces any earlier entry of the folder and clears its failure time.
    gLeft[folder] = TLeft{std::move(trailer), journalSize, std::move(folded), {}};
    gCount.store(static_cast<int32_t>(gLeft.size()));
}

void TLeftCommits::CheckStillLeft(const std::string& folder, const std::string& journalName) {
    if (gCount.load() == 0) return;
    std::lock_guard g(gMutex);
    auto it = gLeft.find(folder);
    if (it == gLeft.end()) return;
    // Only a replay removes a complete journal, and a writer writes a new one only after that: a
    // journal of another size or end is not this one.
    std::vector<uint8_t> tail(it->second.Trailer.size());
    int64_t size = -1;
    // A failed read counts like a mismatch, and so does a journal of the same size with another
    // end.
    if (!platform::ReadExactFileTail(journalName, tail.data(), static_cast<int64_t>(tail.size()), size) ||
        size != it->second.JournalSize || tail != it->second.Trailer)
        EraseLocked(folder);
}

void TLeftCommits::Forget(const std::string& folder) {
    if (gCount.load() == 0) return;
    std::lock_guard g(gMutex);
    EraseLocked(folder);
}

bool TLeftCommits::Has(const std::string& folder) {
    if (gCount.load() == 0) return false;
    std::lock_guard g(gMutex);
    return gLeft.count(folder) > 0;
}

// A folder without an entry is due. After a failure, 40 ms later is too soon and 100 ms later is
// due.
bool TLeftCommits::ReplayDue(const std::string& folder) {
    std::lock_guard g(gMutex);
    auto it = gLeft.find(folder);
    return it == gLeft.end() || TClock::now() - it->second.LastFailure >= kReplayRetry;
}

void TLeftCommits::NoteReplayFailed(const std::string& folder) {
    std::lock_guard g(gMutex);
    auto it = gLeft.find(folder);
    if (it != gLeft.end()) it->second.LastFailure = TClock::now();
}

bool TLeftCommits::Touches(const TEngineFile* file) {
    if (gCount.load() == 0) return false;
    std::lock_guard g(gMutex);
    return WritesOf(file) != nullptr;
}

// A negative got counts as nothing read. The writes are applied in list order, each on the count
// the last one left, so later bytes win.
int32_t TLeftCommits::Overlay(const TEngineFile* file, int64_t position, uint8_t* buffer, int32_t numBytes,
                              int32_t got) {
    int64_t result = std::clamp<int64_t>(got, 0, numBytes);
    std::lock_guard g(gMutex);
    if (const auto* writes = WritesOf(file))
        for (const TJournalWrite& w : *writes) result = OverlayWrite(w, position, buffer, numBytes, result);
    return static_cast<int32_t>(result);
}

// Order matters here too: a size of 1000, a cut at 400 and then 10 bytes at 500 give 400, then
// 510.
int64_t TLeftCommits::Size(const TEngineFile* file, int64_t size) {
    std::lock_guard g(gMutex);
    if (const auto* writes = WritesOf(file))
        for (const TJournalWrite& w : *writes)
            size = w.Cut ? w.Position : std::max(size, w.Position + static_cast<int64_t>(w.Bytes.size()));
    return size;
}

}  // namespace korvel
