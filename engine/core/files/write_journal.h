#pragma once
// The commit journal of a database folder: what makes a write sequence over several table files
// (a commit, a record with its index pages and BLOB blocks) atomic against a process that dies, or
// a machine that stops, part-way.
//
// While a journal is active on a thread, the table files of that thread do not write in place: each
// write is kept in the journal (reads of the same files see the kept bytes). Commit then
//   1. writes every kept write (file name, offset, bytes) to "korvel.jnl" beside the lock file as one
//      record, opened by a head that names the layout and closed by a trailer with a CRC-32 of all
//      of it, and syncs it when any file asked for a sync; of a block whose bytes on disk the
//      file's cache knows, only the sectors that changed (see NarrowLastCapture), so that a replay
//      still rewrites every sector a machine that stopped may have left half written;
//   2. writes the blocks in place (of a narrowed write, its changed sectors alone), syncing
//      the files when asked;
//   3. empties the journal, and removes it or keeps it open, emptied, for the folder's next commit.
// A record ends at the end of the file. The file is not cut between commits: the next record is
// written over the last one, ending where it ended (the file grows when it is longer, and a file
// grown large by a big commit is cut back for the next small one), and emptying clears the mark that
// closes the record. (Journals of the first layout, a record from the start of
// the file that a cut empties, are still replayed.)
// The writer holds the journal file open (exclusively) from 1 to 3, and holds the locks that keep
// readers of its tables out. A journal whose last bytes close no record (empty, emptied, or never
// finished) is nothing to replay: one kept open holds no lock between commits, and any writer may
// take it. A journal with a whole record that no one holds open was left by a writer that died: it is
// replayed (its after-images written again, which is harmless whatever part had been written); one
// whose record is damaged is dropped (nothing was written in place yet).
// Replaying is done by whoever finds it, under the database's transaction-write region, before
// anything of the tables is read (see TDataDirectoryLocks).
//
// The journal holds after-images only, so the file formats of the tables are untouched.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/left_commits.h"

namespace platform {
class FolderHandle;
}

namespace korvel {

class TEngineFile;

// CRC-32 (the zlib polynomial) of n bytes, continued from crc (0 to start).
uint32_t Crc32(uint32_t crc, const uint8_t* p, size_t n);

// The steps of a journalled write sequence, for fault injection in tests.
enum class TJournalStep : uint8_t { JournalWrite, JournalSync, FolderSync, InPlaceWrite, FileSync, Remove };

class TWriteJournal {
public:
    // The journal's name in a folder (the folder with its trailing separator).
    static std::string JournalFileName(const std::string& folder);
    // The journal active on this thread, or nullptr.
    static TWriteJournal* Active();

    // Becomes the active journal of the thread (there is at most one). recoverLeft is called when a
    // journal left by a dead writer is found in the way at commit: it replays that journal under
    // the region that keeps every reader out (or raises); without one the commit raises a lock
    // error.
    using TRecoverLeft = std::function<void()>;
    TWriteJournal(std::string folder, TRecoverLeft recoverLeft);
    // Deactivates; kept writes not committed are dropped (nothing of them reached the files).
    ~TWriteJournal();
    TWriteJournal(const TWriteJournal&) = delete;
    TWriteJournal& operator=(const TWriteJournal&) = delete;

    // Keeps a write of numBytes at position (numBytes 0: the file is cut at position). False for a
    // file outside the journal's folder (a temporary table elsewhere), which writes in place.
    bool Capture(TEngineFile* file, int64_t position, const void* buffer, int32_t numBytes);
    // The same for a write of numBytes (> 0) whose bytes the caller lays straight into the space
    // returned, before anything else reads or writes through the journal; nullptr for a file that
    // writes in place, or when no kept buffer of the thread has room (the caller then stages the
    // bytes and captures them). A caller that cannot fill the space drops the write with
    // DropLastCapture.
    uint8_t* CaptureSpace(TEngineFile* file, int64_t position, int32_t numBytes);
    void DropLastCapture() { FEntries.pop_back(); }
    // What the journal file carries of the last kept write: only these byte ranges of it (offset
    // from its position and length, in order, apart), since every other byte of it is what the file
    // holds there already. Its write in place, and what reads through the journal see, stay whole.
    struct TRange {
        uint32_t Offset = 0;
        uint32_t Length = 0;
    };
    void NarrowLastCapture(const TRange* ranges, size_t count);
    // Whether the writes of file are kept (a file in the journal's folder), as by Capture.
    bool KeepsWritesOf(TEngineFile* file) { return Keeps(file); }
    // A file asked for its writes to be synced: the journal and the files are synced at commit.
    void RequestSync() { FSync = true; }
    // Whether file has kept writes.
    bool Touches(const TEngineFile* file) const;
    // Lays the kept writes of file over bytes [position, position + numBytes) of buffer, of which
    // got were read from the file; returns the count the file would now give.
    int32_t Overlay(const TEngineFile* file, int64_t position, uint8_t* buffer, int32_t numBytes, int32_t got) const;
    bool Empty() const { return FEntries.empty(); }

    // Writes the journal, then the files, then removes the journal; the thread's capture ends
    // first. A failure before the journal is complete leaves the files untouched and raises. Once
    // it is complete the sequence is committed and Commit never raises: a failure while writing in
    // place is mended by writing the blocks again, and when that fails too the journal stays for
    // a replay (see left_commits.h).
    // A sequence that no process could see half done goes in place without a journal: no sync was
    // asked for, and its writes are one write inside one memory page of a file (which a process
    // that dies makes whole or not at all) and writes that only mark a file as changed (see
    // TEngineFile::WriteOnlyMarksChange), which go first. A failure then raises, the files holding
    // their old contents (perhaps marked as changed).
    void Commit();

    // The journal file this process keeps open between commits in folder, if any, is closed and,
    // when it is still the folder's emptied journal, removed. Called as a database object closes.
    static void LetGoKept(const std::string& folder);

    // Replays a complete journal left in the folder (a commit of this process left on a full disk,
    // or a dead writer's) when it writes any of files (plain names in the folder); raises when the
    // replay fails (the journal then stays). A journal must only ever be replayed onto the files it
    // was written for: called before new files take a table's names (the table's files and the
    // new ones: new files made by reading through the journal hold its commit already), and before
    // a table's files are copied byte for byte (a copy would miss the commit).
    static void ReplayLeftJournalWriting(const std::string& folder, const std::vector<std::string>& files);
    // Makes durable what the folder's journal holds now (between commits, nothing). An emptying
    // that the disk does not hold yet would let a power cut bring back a complete journal of an
    // earlier commit: called before new files take a table's names, which that journal must
    // never be replayed onto. The caller syncs the folder afterwards, which makes a removal of
    // the journal durable as well. Raises when the sync fails.
    static void SyncBeforeFilesReplaced(const std::string& folder);

    // ---- Recovery ------------------------------------------------------------------------------------
    // A journal lies in the folder and no live writer holds it: it was left by a writer that died.
    static bool DeadJournalLeft(const std::string& folder);
    // The same with the journal's name (JournalFileName(folder)) known already, looked up through
    // the folder's handle when one is given (it must be the folder the path names).
    static bool DeadJournalLeft(const std::string& folder, const std::string& journalName,
                                const platform::FolderHandle* folderHandle = nullptr);
    // Replays a journal left in the folder (the caller holds the transaction-write region): a
    // complete one is written in place and synced, then removed; an incomplete one is removed.
    // Returns whether blocks were written. Raises when the journal cannot be opened or a table
    // file not written (the journal then stays).
    static bool ReplayLeftJournal(const std::string& folder);
    // Whether the journal left in the folder is this process's own commit (checked by the last
    // DeadJournalLeft): its reads see that commit meanwhile, so a reader need not wait for the
    // replay. A reader's replay is due again a moment after one failed.
    static bool LeftByThisProcess(const std::string& folder) { return TLeftCommits::Has(folder); }
    static bool ReplayDueForReader(const std::string& folder) { return TLeftCommits::ReplayDue(folder); }
    // Reads the complete journal another process left in the folder, when it cannot be replayed
    // now (a full disk), so that this process's reads see that commit laid over the files until a
    // replay succeeds, as its writer's do. False when it is not there or not complete.
    static bool ReadLeftJournal(const std::string& folder);
    static void NoteReaderReplayFailed(const std::string& folder) { TLeftCommits::NoteReplayFailed(folder); }

    // Tests: called before each step; returning true makes the step fail as an I/O error would.
    using TFaultHook = std::function<bool(TJournalStep step)>;
    static void SetFaultHook(TFaultHook hook);
    // Tests: the journal file carries every kept write whole (NarrowLastCapture is ignored), as a
    // reference for what the narrowed record must bring back.
    static void SetWholeWrites(bool whole);

    struct TOpenJournal;
    // The bytes of the trailer that closes a complete journal.
    static constexpr size_t kTrailerBytes = 25;

private:
    struct TEntry : TJournalWrite {
        TEngineFile* File = nullptr;
        // Narrowed: the journal file carries ranges [RangesFrom, RangesFrom + RangeCount) of
        // FRanges instead of the whole write.
        bool Narrowed = false;
        uint32_t RangesFrom = 0;
        uint32_t RangeCount = 0;
    };
    // The sequence without a journal, when it qualifies (see Commit); false when it does not
    // (nothing written).
    bool CommitWithoutJournal();
    // Whether file's writes are kept (a file in the folder), with room for one more entry.
    bool Keeps(TEngineFile* file);
    TEntry& NewEntry(TEngineFile* file, int64_t position);
    // Moves a spare buffer of the thread into `into` (one of at least wanted bytes, or when
    // holdingOnly is false any); false when there is none.
    static bool TakeSpare(std::vector<uint8_t>& into, size_t wanted, bool holdingOnly);
    void WriteJournalFile();
    void WriteInPlace();
    // Writes the bytes at the position of the file, under the file's lock.
    static void WriteAt(TEngineFile& file, int64_t position, const uint8_t* bytes, size_t count);
    // The order in which the kept writes go in place (indexes into FEntries).
    void InPlaceOrder(std::vector<uint32_t>& order) const;
    void RemoveJournalFile();
    // Keeps the emptied journal file open for the folder's next commit; false when it is not kept.
    bool KeepJournalFile();
    // The journal stays for a replay; this process reads through the kept writes until then.
    void LeaveForReplay();
    void Deactivate();
    // Drops the kept writes, their buffers kept for the thread's next captures.
    void ClearEntries();
    // The thread's lists for FEntries and FFiles, kept emptied from one journal to the next.
    struct TSpareLists;
    static TSpareLists* SpareLists();

    std::string FFolder;
    TRecoverLeft FRecoverLeft;
    bool FSync = false;
    bool FActive = false;
    std::vector<TEntry> FEntries;
    std::vector<TRange> FRanges;  // of the narrowed entries
    uint8_t FTrailer[kTrailerBytes] = {};  // the complete journal's last bytes, and its size
    int64_t FJournalSize = 0;
    std::vector<const TEngineFile*> FFiles;  // touched files, in first-touch order
    std::unique_ptr<TOpenJournal> FJournalFile;
};

}  // namespace korvel
