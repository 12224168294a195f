#pragma once
// Commits of this process left for replay. A commit whose journal is complete (see write_journal.h)
// is committed even when its blocks cannot all be written in place (a full disk, an I/O error): its
// journal stays in the folder, and whoever next takes the folder's locks replays it. Until a replay
// succeeds, reads of its files in this process see its writes laid over the files, so that the
// process's own view shows what it committed. The record of a folder's commit is forgotten once its
// journal is replayed, or found gone or replaced (another process replayed it).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvel {

class TEngineFile;

// One kept write: numBytes at Position, or (Cut) the file cut at Position.
struct TJournalWrite {
    int64_t Position = 0;
    bool Cut = false;
    std::vector<uint8_t> Bytes;
};

// Lays w over bytes [position, position + numBytes) of buffer, of which got are valid; returns the
// count valid afterwards (a cut shortens it; a write past it fills the gap with zeros).
int64_t OverlayWrite(const TJournalWrite& w, int64_t position, uint8_t* buffer, int32_t numBytes, int64_t got);

class TLeftCommits {
public:
    using TFileWrites = std::map<std::string, std::vector<TJournalWrite>>;  // by full file name

    // Records the commit whose journal in folder has this size and ends with trailer.
    static void Leave(const std::string& folder, std::vector<uint8_t> trailer, int64_t journalSize,
                      TFileWrites writes);
    // Forgets folder's commit unless journalName still holds its journal.
    static void CheckStillLeft(const std::string& folder, const std::string& journalName);
    // Forgets folder's commit (its journal was replayed).
    static void Forget(const std::string& folder);
    // Whether folder has a commit of this process left for replay.
    static bool Has(const std::string& folder);
    // Whether a replay for a reader is due: not when one failed less than a moment ago.
    static bool ReplayDue(const std::string& folder);
    static void NoteReplayFailed(const std::string& folder);

    // Reads of file: whether a left commit wrote it; its writes laid over what was read (got bytes
    // of numBytes at position); the size it gives the file.
    static bool Touches(const TEngineFile* file);
    static int32_t Overlay(const TEngineFile* file, int64_t position, uint8_t* buffer, int32_t numBytes, int32_t got);
    static int64_t Size(const TEngineFile* file, int64_t size);
};

}  // namespace korvel
