#include "engine/core/database/table_swap.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/core/database/file_names.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/write_journal.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"
#include "platform/os/os_error.h"

namespace korvel {

namespace {

constexpr char kRecordName[] = "korvel.swp";
constexpr char kRecordMagic[8] = {'K', 'O', 'R', 'V', 'S', 'W', 'P', '1'};
// A record with a label: a fourth list holding it follows the three.
constexpr char kLabelledMagic[8] = {'K', 'O', 'R', 'V', 'S', 'W', 'P', '2'};
// Far beyond any swap (three files, a few renames each): a larger record is damaged.
constexpr int64_t kMaxRecordSize = 64 * 1024;
// A live swapper holds the record for a few renames and syncs; waits for it are bounded.
constexpr int32_t kBusyAttempts = 20000;

[[noreturn]] void RaiseNamed(uint16_t code, const std::string& fileName) {
    TErrorContext context;
    context.TableName = fileName;
    RaiseError(code, context);
}

// A name inside the record's folder: no separators, no "." or "..", at most 255 bytes.
bool PlainName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// What a swap record holds; names are plain names in the record's folder.
struct TSwapRecordData {
    std::vector<std::pair<std::string, std::string>> Renames;  // in the order they are done
    std::vector<std::string> NewFiles;                          // deleted when the swap is undone
    std::vector<std::string> StaleFiles;                        // deleted when it is completed
    std::string Label;                                          // empty: none
};

void PutNames(std::vector<uint8_t>& out, const std::vector<std::string>& names) {
    const auto n = static_cast<uint32_t>(names.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    for (const std::string& name : names) {
        out.push_back(static_cast<uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
}

std::vector<uint8_t> EncodeRecord(const TSwapRecordData& record) {
    const char* magic = record.Label.empty() ? kRecordMagic : kLabelledMagic;
    std::vector<uint8_t> out(magic, magic + sizeof kRecordMagic);
    std::vector<std::string> renames;
    for (const auto& [from, to] : record.Renames) {
        renames.push_back(from);
        renames.push_back(to);
    }
    PutNames(out, renames);
    PutNames(out, record.NewFiles);
    PutNames(out, record.StaleFiles);
    if (!record.Label.empty()) PutNames(out, {record.Label});
    const uint32_t crc = Crc32(0, out.data(), out.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return out;
}

// False for a record cut short, damaged or naming anything outside its folder.
bool DecodeRecord(const std::vector<uint8_t>& bytes, TSwapRecordData& record) {
    if (bytes.size() < sizeof kRecordMagic + 3 * 4 + 4) return false;
    const bool labelled = std::memcmp(bytes.data(), kLabelledMagic, 8) == 0;
    if (!labelled && std::memcmp(bytes.data(), kRecordMagic, 8) != 0) return false;
    const size_t end = bytes.size() - 4;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(bytes[end + i]) << (8 * i);
    if (Crc32(0, bytes.data(), end) != stored) return false;
    size_t at = sizeof kRecordMagic;
    auto names = [&](std::vector<std::string>& out) {
        if (end - at < 4) return false;
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        at += 4;
        if (n > end - at) return false;  // each name takes at least one byte
        for (uint32_t k = 0; k < n; ++k) {
            if (at >= end) return false;
            const size_t length = bytes[at++];
            if (length > end - at) return false;
            std::string name(reinterpret_cast<const char*>(bytes.data() + at), length);
            at += length;
            if (!PlainName(name)) return false;
            out.push_back(std::move(name));
        }
        return true;
    };
    std::vector<std::string> renames, label;
    if (!names(renames) || renames.size() % 2 != 0 || !names(record.NewFiles) || !names(record.StaleFiles) ||
        (labelled && (!names(label) || label.size() != 1)) || at != end)
        return false;
    if (labelled) record.Label = label.front();
    for (size_t i = 0; i < renames.size(); i += 2) record.Renames.emplace_back(renames[i], renames[i + 1]);
    return true;
}

class TSwapRun {
public:
    explicit TSwapRun(bool inMemory) : FInMemory(inMemory) {}

    bool Exists(const std::string& name) const {
        TEngineFile f;
        f.SetFileName(name);
        f.SetInMemory(FInMemory);
        return f.Exists();
    }
    void Delete(const std::string& name) const {
        TEngineFile f;
        f.SetFileName(name);
        f.SetInMemory(FInMemory);
        f.DeleteFile();
    }
    void DeleteQuietly(const std::string& name) const noexcept {
        try {
            if (Exists(name)) Delete(name);
        } catch (...) {
            // Best effort: a file that cannot go now is left for the next recovery.
        }
    }
    // A rename that the undo log can take back.
    void Rename(const std::string& from, const std::string& to) {
        TEngineFile f;
        f.SetFileName(from);
        f.SetInMemory(FInMemory);
        f.RenameFile(to);
        FDone.emplace_back(from, to);
    }
    // Forces a complete file's bytes to disk.
    void FlushFile(const std::string& name) const {
        if (FInMemory) return;
        TEngineFile f;
        f.SetFileName(name);
        f.SetExclusive(true);
        f.OpenFile();
        const bool flushed = f.BaseFile() && f.BaseFile()->Flush(f.Handle());
        f.CloseFile();
        if (!flushed) RaiseNamed(KORVEL_WRITEERR, name);
    }
    void SyncFolderOf(const std::string& name) const {
        if (FInMemory) return;
        if (!platform::SyncFolderOf(name)) RaiseNamed(KORVEL_WRITEERR, FolderPart(name));
    }
    // Puts every renamed file back, newest first; best effort (one failure does not stop the
    // rest). False when some file could not be put back.
    bool Undo() noexcept {
        bool all = true;
        for (auto it = FDone.rbegin(); it != FDone.rend(); ++it) {
            try {
                TEngineFile f;
                f.SetFileName(it->second);
                f.SetInMemory(FInMemory);
                f.RenameFile(it->first);
            } catch (...) {
                all = false;
            }
        }
        FDone.clear();
        return all;
    }

private:
    bool FInMemory;
    std::vector<std::pair<std::string, std::string>> FDone;
};

// The record of a swap in progress, held open (exclusively) from its writing to its removal, so
// that no one takes it for a dead swapper's.
class TSwapRecord {
public:
    // Creates, writes and syncs the record (the folder too); waits while another live swap of the
    // folder holds its own, and settles one left by a dead swapper.
    void Write(const std::string& folder, const std::vector<uint8_t>& bytes) {
        FName = TTableSwap::RecordFileName(folder);
        for (int32_t attempt = 0;; ++attempt) {
            if (attempt >= kBusyAttempts) RaiseNamed(KORVEL_WRITELOCK, FName);
            if (FileFaultInjected(TFileOperation::Create, FName)) RaiseNamed(KORVEL_WRITEERR, FName);
            // Under exactly its own name: a file of the name in another case is no record, and the
            // finder, which looks for this name alone, would never settle it.
            if (CreateNewFolderFile(FFile, FName)) {
                // A dead swapper's empty record, opened and removed by a recoverer between the
                // creation and its lock, leaves this handle on a file without a name.
                if (platform::IsNamedFile(FFile.Descriptor(), FName)) break;
                FFile.Close();
                continue;
            }
            const int32_t error = platform::LastOSError();
            if (error != platform::oserr::AlreadyExists && error != platform::oserr::SharingViolation &&
                error != platform::oserr::FileNotFound)
                RaiseNamed(KORVEL_WRITEERR, FName);
            if (!TTableSwap::RecoverLeftSwap(folder))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool written =
            !FileFaultInjected(TFileOperation::Write, FName) &&
            FFile.WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size())) ==
                static_cast<int64_t>(bytes.size()) &&
            !FileFaultInjected(TFileOperation::Flush, FName) && FFile.Flush() && platform::SyncFolderOf(FName);
        if (!written) {
            // Nothing was renamed: the record goes (one that cannot even be removed is dropped
            // by its finder, since it never got complete or names a swap not begun).
            Remove();
            RaiseNamed(KORVEL_WRITEERR, FName);
        }
    }
    // The swap is settled: the record goes. Emptied while still held (an empty record is only
    // dropped by its finder), then removed once closed (a file in use cannot be removed; a record
    // another swapper has made meanwhile is in use).
    void Remove() noexcept {
        if (!FFile.IsOpen()) return;
        const bool emptied = !FileFaultInjected(TFileOperation::Delete, FName) && FFile.Resize(0);
        FFile.Close();
        if (emptied) DeleteFolderFile(FName);
    }
    // The swap could not be settled here: the record stays for the next finder.
    void Leave() noexcept { FFile.Close(); }
    bool Held() const { return FFile.IsOpen(); }

private:
    std::string FName;
    platform::File FFile;
};

}  // namespace

std::string TTableSwap::RecordFileName(const std::string& folder) { return folder + kRecordName; }

bool TTableSwap::DeadSwapLeft(const std::string& folder) {
    const std::string name = RecordFileName(folder);
    return platform::ExactFileSize(name) >= 0 && !platform::FileInUse(name);
}

bool TTableSwap::RecoverLeftSwap(const std::string& folder) {
    const std::string name = RecordFileName(folder);
    platform::File file;
    if (!OpenFolderFile(file, name, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive)) {
        const int32_t error = platform::LastOSError();
        if (error == platform::oserr::FileNotFound) return true;
        if (error == platform::oserr::SharingViolation) return false;
        RaiseNamed(KORVEL_READERR, name);
    }
    // Removed by its swapper (or another finder) between the open and the lock: settled.
    if (!platform::IsNamedFile(file.Descriptor(), name)) return true;
    const int64_t size = file.Size();
    TSwapRecordData record;
    bool complete = false;
    if (size > 0 && size <= kMaxRecordSize) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        complete = file.ReadAt(0, bytes.data(), size) == size && DecodeRecord(bytes, record);
    }
    if (complete) {
        TSwapRun run(false);
        auto path = [&](const std::string& plain) { return folder + plain; };
        auto done = [&](const std::pair<std::string, std::string>& r) {
            return run.Exists(path(r.second)) && !run.Exists(path(r.first));
        };
        const bool finished = record.Renames.empty() || done(record.Renames.back());
        if (finished) {
            // Every rename was done: the new table is whole; only the files nobody keeps remain.
            for (const std::string& stale : record.StaleFiles)
                if (run.Exists(path(stale))) run.Delete(path(stale));
        } else {
            for (auto it = record.Renames.rbegin(); it != record.Renames.rend(); ++it) {
                if (!done(*it)) continue;
                TEngineFile f;
                f.SetFileName(path(it->second));
                f.RenameFile(path(it->first));
            }
            run.SyncFolderOf(name);
            // Once new files go, the test of a done rename no longer holds: the record is first
            // rewritten to say only that they go (a swap without renames is settled by deleting).
            if (!record.NewFiles.empty()) {
                TSwapRecordData rest;
                rest.StaleFiles = record.NewFiles;
                const std::vector<uint8_t> bytes = EncodeRecord(rest);
                const auto length = static_cast<int64_t>(bytes.size());
                if (FileFaultInjected(TFileOperation::Write, name) || !file.Resize(0) ||
                    file.WriteAt(0, bytes.data(), length) != length || FileFaultInjected(TFileOperation::Flush, name) ||
                    !file.Flush())
                    RaiseNamed(KORVEL_WRITEERR, name);
            }
            for (const std::string& made : record.NewFiles)
                if (run.Exists(path(made))) run.Delete(path(made));
        }
        run.SyncFolderOf(name);
        if (!record.Label.empty())
            WriteNote(folder, record.Label, finished ? TSwapOutcome::Finished : TSwapOutcome::Undone);
    }
    if (FileFaultInjected(TFileOperation::Delete, name) || !file.Resize(0)) RaiseNamed(KORVEL_WRITEERR, name);
    file.Close();
    DeleteFolderFile(name);
    return true;
}

void TTableSwap::Run() {
    TSwapRun run(FInMemory);
    if (FFiles.empty()) return;
    const std::string folder = FolderPart(FFiles.front().TableFile);
    // A swap a dead process left in this folder is settled before the files are looked at.
    if (!FInMemory && DeadSwapLeft(folder)) RecoverLeftSwap(folder);
    struct TPlan {
        const TSwapFile* File;
        std::string Staged;    // where the new file waits beside the table file
        std::string OldPlace;  // where the old file goes (backup or staging name; empty: no old file)
        bool Backup = false;
        std::string OlderBackupAside;  // an older backup moved out of the way (deleted at the end)
    };
    std::vector<TPlan> plans;
    plans.reserve(FFiles.size());
    for (const TSwapFile& file : FFiles) {
        TPlan plan{&file, {}, {}, false, {}};
        // Leftovers of an interrupted earlier swap: harmless once the table file is in place.
        for (const char* suffix : {kStagedNewSuffix, kStagedOldSuffix}) {
            const std::string leftover = file.TableFile + suffix;
            if (!run.Exists(leftover)) continue;
            if (!run.Exists(file.TableFile)) RaiseNamed(KORVEL_OSEACCES, leftover);
            run.Delete(leftover);
        }
        plans.push_back(std::move(plan));
    }
    // A commit left for replay (a full disk) that writes these files lands on them now, before they
    // are flushed or replaced, or the swap is refused: replayed later, it would write its page
    // images onto files it was not written for.
    std::vector<std::string> journalled;
    for (const TSwapFile& file : FFiles)
        for (const std::string* name : {&file.TableFile, &file.NewFile})
            if (!name->empty() && CompareTextNoCase(FolderPart(*name), folder) == 0)
                journalled.push_back(FileNamePart(*name));
    if (!FInMemory) TWriteJournal::ReplayLeftJournalWriting(folder, journalled);
    TSwapRecord record;
    try {
        // 1-2: new files complete on disk beside the table files.
        for (TPlan& plan : plans) {
            const TSwapFile& file = *plan.File;
            if (file.NewFile.empty()) continue;
            run.FlushFile(file.NewFile);
            if (FInMemory || CompareTextNoCase(FolderPart(file.NewFile), FolderPart(file.TableFile)) == 0) {
                plan.Staged = file.NewFile;
            } else {
                plan.Staged = file.TableFile + kStagedNewSuffix;
                run.Rename(file.NewFile, plan.Staged);
                run.FlushFile(plan.Staged);
            }
        }
        // A journal of an earlier commit, emptied but perhaps not on disk yet, must not come back
        // after a power cut to be replayed onto the new files.
        if (!FInMemory) TWriteJournal::SyncBeforeFilesReplaced(folder);
        for (const TPlan& plan : plans) run.SyncFolderOf(plan.File->TableFile);
        // The renames of steps 3 and 4, in order.
        std::vector<std::pair<std::string, std::string>> renames;
        for (TPlan& plan : plans) {
            const TSwapFile& file = *plan.File;
            if (!run.Exists(file.TableFile)) continue;
            plan.Backup = !file.BackupFile.empty();
            plan.OldPlace = plan.Backup ? file.BackupFile : file.TableFile + kStagedOldSuffix;
            if (plan.Backup && run.Exists(plan.OldPlace)) {
                plan.OlderBackupAside = file.TableFile + kStagedOldSuffix;
                renames.emplace_back(plan.OldPlace, plan.OlderBackupAside);
            }
            renames.emplace_back(file.TableFile, plan.OldPlace);
        }
        for (const TPlan& plan : plans)
            if (!plan.Staged.empty()) renames.emplace_back(plan.Staged, plan.File->TableFile);
        if (!FInMemory) {
            TSwapRecordData data;
            auto plain = [&](const std::string& name) {
                const std::string part = FileNamePart(name);
                if (CompareTextNoCase(FolderPart(name), folder) != 0 || !PlainName(part))
                    RaiseNamed(KORVEL_OSEACCES, name);
                return part;
            };
            for (const auto& [from, to] : renames) data.Renames.emplace_back(plain(from), plain(to));
            for (const TPlan& plan : plans) {
                if (!plan.Staged.empty()) data.NewFiles.push_back(plain(plan.Staged));
                const std::string& stale = plan.Backup ? plan.OlderBackupAside : plan.OldPlace;
                if (!stale.empty()) data.StaleFiles.push_back(plain(stale));
            }
            data.Label = FLabel;
            record.Write(folder, EncodeRecord(data));
        }
        // 3-4: old files out of the way, new files under the table's names.
        for (const auto& [from, to] : renames) run.Rename(from, to);
        for (const TPlan& plan : plans) {
            run.SyncFolderOf(plan.File->TableFile);
            if (plan.Backup) run.SyncFolderOf(plan.OldPlace);
        }
        if (FOnComplete) FOnComplete();
    } catch (...) {
        // A record whose renames could not all be put back stays for the next finder.
        if (run.Undo())
            record.Remove();
        else
            record.Leave();
        throw;
    }
    // 5: the old files nobody keeps.
    for (const TPlan& plan : plans) {
        const std::string& stale = plan.Backup ? plan.OlderBackupAside : plan.OldPlace;
        if (!stale.empty()) run.DeleteQuietly(stale);
    }
    record.Remove();
}

std::string TTableSwap::NoteFileName(const std::string& folder, const std::string& label) {
    return folder + kEngineFilePrefix + label;
}

void TTableSwap::WriteNote(const std::string& folder, const std::string& label, TSwapOutcome outcome) {
    // Best effort: the swap is settled either way; a note that cannot be written is not told.
    platform::File note;
    if (!CreateFolderFile(note, NoteFileName(folder, label))) return;
    const std::string text = NoteText(outcome);
    if (note.WriteAt(0, text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size()))
        note.Flush();
    note.Close();
}

TTableFileNames TableFileNames(TDataEngine& engine, const std::string& folder, const std::string& tableName,
                               TTableFileKind kind) {
    const std::string base = folder + tableName;
    switch (kind) {
        case TTableFileKind::Temporary:
            return {base + engine.DataTempExtension(), base + engine.IndexTempExtension(),
                    base + engine.BlobTempExtension()};
        case TTableFileKind::Backup:
            return {base + engine.DataBackupExtension(), base + engine.IndexBackupExtension(),
                    base + engine.BlobBackupExtension()};
        case TTableFileKind::Upgrade:
            return {base + engine.DataUpgradeExtension(), base + engine.IndexUpgradeExtension(),
                    base + engine.BlobUpgradeExtension()};
        case TTableFileKind::Table:
            break;
    }
    return {base + engine.DataExtension(), base + engine.IndexExtension(), base + engine.BlobExtension()};
}

}  // namespace korvel
