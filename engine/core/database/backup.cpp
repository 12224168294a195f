// Backup and restore of a database's tables through one backup file:
//
//   16 bytes  engine signature digest
//    8 bytes  int64 version 44300
//    8 bytes  double date and time of the backup
//   1 + n     description (length byte and text)
//    4 bytes  int32 table count N, then N names (length byte and text)
//   N entries: data file name, int32 BLOB field count, int64 size, contents; index file name, int64
//              size, contents; with BLOB fields also the BLOB file name, size and contents.
//
// Contents are a file's bytes, or its compressed copy. A restore trusts nothing of the file: names
// must be plain file names of the table's own kinds, counts and sizes must fit the file, and each
// table's files are written beside the old ones and swapped in only when every entry has been read.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "engine/core/database/directory.h"
#include "engine/core/database/table_swap.h"
#include "engine/core/database/table.h"
#include "engine/core/database/table_files.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/database/file_names.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/crypto/md5.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"
#include "platform/os/os_error.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/datetime_text.h"

namespace korvel {

namespace {

constexpr int64_t kBackupVersion = 44300;
// zlib never expands a stream by more than about 1032 times its compressed size.
constexpr int64_t kMaxExpansion = 1100;

TDataEngine& Engine() {
    TDataEngine* engine = GetDataEngine();
    if (!engine) throw std::logic_error("no engine object is installed");
    return *engine;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return !tail.empty() && s.size() > tail.size() && CompareTextNoCase(s.substr(s.size() - tail.size()), tail) == 0;
}

std::string NowText() {
    try {
        return platform::DateTimeToStr(platform::Now());
    } catch (...) {
        return std::string();
    }
}

void WriteInt(TEngineFile& f, uint64_t value, int bytes) {
    uint8_t b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    f.Write(b, bytes);
}

uint64_t ReadInt(TEngineFile& f, int bytes) {
    uint8_t b[8] = {};
    f.Read(b, bytes, false);
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return v;
}

void WriteDouble(TEngineFile& f, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    WriteInt(f, bits, 8);
}

double ReadDouble(TEngineFile& f) {
    uint64_t bits = ReadInt(f, 8);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

[[noreturn]] void RaiseFileError(uint16_t code, const std::string& name) {
    TErrorContext context;
    context.TableName = name;
    RaiseError(code, context);
}

// Reads and checks the signature: the engine's digest, or that of the default signature.
void CheckSignature(TEngineFile& f, const std::string& backupName) {
    uint8_t bytes[16];
    f.Read(bytes, 16, false);
    TMD5Digest digest = MD5DigestFromBytes(bytes);
    if (!MD5DigestsEqual(digest, Engine().SignatureDigest()) &&
        !MD5DigestsEqual(digest, MD5DigestOfString(kDefaultSignature)))
        RaiseFileError(KORVEL_BADSIGNATURE, backupName);
}

bool ReportCopy(void* clientData, const std::string& fileName, uint16_t percentDone) {
    static_cast<TDataDirectory*>(clientData)->DoCopyProgress(fileName, percentDone);
    return true;
}

// Progress of a file restored under a temporary name, reported under its final name.
struct TRestoreProgress {
    TDataDirectory* directory;
    std::string finalName;
};

bool ReportRestore(void* clientData, const std::string&, uint16_t percentDone) {
    auto* p = static_cast<TRestoreProgress*>(clientData);
    p->directory->DoCopyProgress(p->finalName, percentDone);
    return true;
}

}  // namespace

// ---- Remote databases ------------------------------------------------------------------------------

// The server's reports of a backup or restore go to this database's hooks while work runs.
template <class Work>
auto TDataDirectory::WithRemoteReports(bool sendProgress, bool sendLog, Work&& work) {
    TRemoteReportHooks& hooks = RemoteDatabase().Reports();
    struct TClear {
        TRemoteReportHooks& H;
        ~TClear() { H = TRemoteReportHooks{}; }
    } clear{hooks};
    hooks = TRemoteReportHooks{};
    if (sendProgress && FSteppedProgressCallback)
        hooks.SteppedProgress = [this](const std::string& step, uint16_t percent) {
            FSteppedProgressCallback(FSteppedProgressClientData, step, percent);
        };
    if (sendLog && FLogCallback) hooks.Log = [this](const std::string& line) { DoLog(line); };
    return work(RemoteDatabase());
}

// ---- Backup ---------------------------------------------------------------------------------------

bool TDataDirectory::Backup(const std::string& backupName, const std::string& backupDescription,
                            uint8_t compression, const std::vector<std::string>& backupTables, bool sendProgress,
                            bool sendLog) {
    if (IsRemote())
        return WithRemoteReports(sendProgress, sendLog, [&](TRemoteDatabase& remote) {
            return remote.Backup(backupName, backupDescription, compression, backupTables);
        });
    bool result = false;
    const std::string database = ProperDataDirectoryName();
    // A backup never writes over a file of a database's tables (that would destroy the table).
    CheckNotTableFile(Engine(), backupName);
    // A running transaction is committed first; a failing commit reaches the caller.
    CheckTransaction();
    DoLog("Backup of database " + database + " started at " + NowText());
    try {
        const bool local = !IsRemote() && FLocks;
        if (local) FLocks->TransLockDataDirectory();
        struct Unlock {
            TDataDirectoryLocks* locks;
            // The end of a backup that went well: a failing unlock is its error.
            void Release() {
                if (TDataDirectoryLocks* l = std::exchange(locks, nullptr)) l->TransUnlockDataDirectory();
            }
            ~Unlock() {
                if (!locks) return;
                try {
                    locks->TransUnlockDataDirectory();
                } catch (...) {
                    // Only on the way out of a failed backup: its own error is the one reported.
                }
            }
        } unlock{local ? FLocks.get() : nullptr};

        TEngineFile file;
        file.SetFileName(backupName);
        file.SetInMemory(false);
        file.SetExclusive(true);
        file.SetBeneath(ClientFileFolder());
        file.CreateFile();
        DoLog("Backup file " + backupName + " created");
        try {
            uint8_t signature[16];
            MD5DigestToBytes(Engine().SignatureDigest(), signature);
            file.Write(signature, 16);
            WriteInt(file, static_cast<uint64_t>(kBackupVersion), 8);
            WriteDouble(file, platform::Now());
            file.WriteString(backupDescription);
            WriteInt(file, static_cast<uint32_t>(backupTables.size()), 4);
            for (const std::string& listed : backupTables)
                file.WriteString(ListedTableName(listed, Engine().DataExtension()));

            for (const std::string& listed : backupTables) {
                const std::string name = ListedTableName(listed, Engine().DataExtension());
                DoLog("Starting backup of table " + name);
                ISharedTable* shared = OpenDataTable(name, name, false, false, false, false, false, true);
                struct Close {
                    TDataDirectory* d;
                    ISharedTable* t;
                    ~Close() {
                        try {
                            d->CloseDataTable(t, false, false, false, false);
                        } catch (...) {
                            // The table was only read: a failing close leaves the backup file whole.
                        }
                    }
                } close{this, shared};
                auto* table = dynamic_cast<TDataTable*>(shared);
                if (!table) throw std::logic_error("backups need the engine's shared tables");
                struct Part {
                    TTableFile* file;
                    const char* label;
                } parts[3] = {{&table->DataFile(), " (data) "},
                              {&table->IndexFile(), " (index) "},
                              {&table->BlobFile(), " (BLOBs) "}};
                const int32_t blobFields = table->BlobFieldCount();
                for (int k = 0; k < (blobFields > 0 ? 3 : 2); ++k) {
                    TTableFile& source = *parts[k].file;
                    int64_t size = source.GetSize();
                    file.WriteString(FileNamePart(source.FileName()));
                    if (k == 0) WriteInt(file, static_cast<uint32_t>(blobFields), 4);
                    WriteInt(file, static_cast<uint64_t>(size), 8);
                    DoLog("Backing up table " + name + parts[k].label + std::to_string(size) + " bytes");
                    source.CopyTo(file, compression, this, ReportCopy, ProgressPercent());
                }
                DoLog("Backup of table " + name + " completed");
            }
            file.Flush();
        } catch (...) {
            file.CloseFile();
            try {
                file.DeleteFile();
            } catch (...) {
                // A partial backup file that cannot be deleted is left; the copy's error is the one reported.
            }
            throw;
        }
        file.CloseFile();
        unlock.Release();
        DoLog("Backup of database " + database + " completed at " + NowText());
        result = true;
    } catch (const std::exception& e) {
        DoLog("Error during backup of database " + database + " - " + e.what());
    }
    return result;
}

bool TDataDirectory::BackupInfo(const std::string& backupName, std::string& backupDescription,
                                double& backupDateTime, std::vector<std::string>& backupTables) {
    backupTables.clear();
    if (IsRemote()) return RemoteDatabase().BackupInfo(backupName, backupDescription, backupDateTime, backupTables);
    try {
        TEngineFile file;
        file.SetFileName(backupName);
        file.SetInMemory(false);
        file.SetExclusive(true);
        file.SetBeneath(ClientFileFolder());
        file.OpenFile();
        CheckSignature(file, backupName);
        ReadInt(file, 8);
        backupDateTime = ReadDouble(file);
        file.ReadString(backupDescription, false);
        int64_t count = static_cast<int32_t>(ReadInt(file, 4));
        // Each name takes at least its length byte.
        if (count < 0 || count > file.GetSize() - file.GetPos()) RaiseFileError(KORVEL_BADSIGNATURE, backupName);
        for (int64_t i = 0; i < count; ++i) {
            std::string name;
            file.ReadString(name, false);
            backupTables.push_back(name);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Restore --------------------------------------------------------------------------------------

namespace {

// One file of a restored table: written under a temporary name, then swapped in.
struct TRestoredFile {
    std::string finalName;
    std::string tempName;
};

struct TRestoredTable {
    std::string name;
    std::vector<TRestoredFile> files;
};

// The restore's note in the folder (see TTableSwap::NoteFileName), held while the restore runs:
// "started" until its swap is complete, "finished" after. Its end removes it. Left behind by a
// process that died, it tells the next opener that a restore was interrupted and how it ended
// (its swap's settling rewrites it).
class TRestoreNote {
public:
    void Start(const std::string& folder) {
        const std::string name = TTableSwap::NoteFileName(folder, kRestoreLabel);
        // Beneath a served folder: a link or a second name at the note's name is refused, never
        // written through.
        if (!CreateFolderFile(FFile, name))
            RaiseFileError(platform::LastOSError() == platform::oserr::AccessDenied ? KORVEL_OSEACCES : KORVEL_WRITEERR,
                           name);
        if (!Write("started") || !platform::SyncFolderOf(name)) {
            End();
            RaiseFileError(KORVEL_WRITEERR, name);
        }
    }
    // Called by the swap once its last rename is durable; never raises.
    void Finished() noexcept { Write(TTableSwap::NoteText(TSwapOutcome::Finished)); }
    void End() noexcept {
        if (!FFile.IsOpen()) return;
        FFile.RemoveHeldName();
        FFile.Close();
    }
    ~TRestoreNote() { End(); }

private:
    bool Write(const std::string& text) noexcept {
        const auto size = static_cast<int64_t>(text.size());
        return FFile.IsOpen() && FFile.Resize(0) && FFile.WriteAt(0, text.data(), size) == size && FFile.Flush();
    }
    platform::File FFile;
};

void DeleteIfThere(const std::string& name, bool inMemory) {
    TEngineFile f;
    f.SetFileName(name);
    f.SetInMemory(inMemory);
    if (f.Exists()) f.DeleteFile();
}

}  // namespace

bool TDataDirectory::Restore(const std::string& backupName, const std::vector<std::string>& backupTables,
                             bool sendProgress, bool sendLog) {
    if (IsRemote())
        return WithRemoteReports(sendProgress, sendLog,
                                 [&](TRemoteDatabase& remote) { return remote.Restore(backupName, backupTables); });
    bool result = false;
    const std::string database = ProperDataDirectoryName();
    CheckTransaction();
    DoLog("Restore of database " + database + " started at " + NowText());
    try {
        RestoreTables(backupName, backupTables);
        DoLog("Restore of database " + database + " completed at " + NowText());
        result = true;
    } catch (const std::exception& e) {
        DoLog("Error during restore of database " + database + " - " + e.what());
    }
    return result;
}

void TDataDirectory::RestoreTables(const std::string& backupName, const std::vector<std::string>& backupTables) {
    const bool local = !IsRemote() && FLocks;
    struct Regions {
        TDataDirectoryLocks* locks;
        bool trans = false, write = false;
        // The end of a restore that went well: a failing unlock is its error (the other region is
        // still let go on the way out).
        void Release() {
            if (std::exchange(write, false)) locks->TransWriteUnlockDataDirectory();
            if (std::exchange(trans, false)) locks->TransUnlockDataDirectory();
        }
        ~Regions() {
            try {
                if (write) locks->TransWriteUnlockDataDirectory();
            } catch (...) {
                // Cleanup of the restore's regions: the restore's own error is the one that matters.
            }
            try {
                if (trans) locks->TransUnlockDataDirectory();
            } catch (...) {
                // Cleanup of the restore's regions: the restore's own error is the one that matters.
            }
        }
    } regions{FLocks.get()};
    if (local) {
        FLocks->TransLockDataDirectory();
        regions.trans = true;
    }
    TEngineFile backup;
    backup.SetFileName(backupName);
    backup.SetInMemory(false);
    backup.SetExclusive(true);
    backup.SetBeneath(ClientFileFolder());
    backup.OpenFile();
    DoLog("Backup file " + backupName + " read");
    if (local) {
        ReleaseOwnReadLocks();
        FLocks->TransWriteLockDataDirectory();
        regions.write = true;
    }

    TDataEngine& engine = Engine();
    const int64_t backupSize = backup.GetSize();
    auto remaining = [&] { return backupSize - backup.GetPos(); };
    auto invalid = [&]() { RaiseFileError(KORVEL_BADSIGNATURE, backupName); };

    CheckSignature(backup, backupName);
    ReadInt(backup, 8);
    ReadDouble(backup);
    std::string text;
    backup.ReadString(text, false);
    const int64_t count = static_cast<int32_t>(ReadInt(backup, 4));
    if (count < 0 || count > remaining()) invalid();
    for (int64_t i = 0; i < count; ++i) backup.ReadString(text, false);

    TRestoreNote note;
    if (local && !FInMemory) note.Start(FDirectory);
    std::vector<TRestoredTable> restored;
    auto discard = [&] {
        for (auto& t : restored)
            for (auto& f : t.files) {
                try {
                    DeleteIfThere(f.tempName, FInMemory);
                } catch (...) {
                    // A temporary file that cannot be deleted is left behind; the restore's error is the one reported.
                }
            }
    };
    try {
        for (int64_t entry = 0; entry < count; ++entry) {
            // Entry header: a plain data file name, the BLOB field count and the size.
            auto readName = [&](const std::string& extension, const std::string& base) {
                std::string name;
                backup.ReadString(name, false);
                std::string ext = extension;
                bool plain = !name.empty() && name.find_first_of("/\\") == std::string::npos &&
                             name.find('\0') == std::string::npos && name != "." && name != ".." &&
                             EndsWithNoCase(name, ext);
                if (!plain) invalid();
                std::string stem = name.substr(0, name.size() - ext.size());
                if (!base.empty() && CompareTextNoCase(stem, base) != 0) invalid();
                return name;
            };
            auto readSize = [&]() {
                int64_t size = static_cast<int64_t>(ReadInt(backup, 8));
                int64_t left = remaining();
                // Stored bytes, or a compressed copy that cannot expand beyond zlib's bound.
                if (size < 0 || size > engine.MaximumFileSize() || (size > left && size / kMaxExpansion > left))
                    invalid();
                return size;
            };
            const std::string dataName = readName(engine.DataExtension(), std::string());
            const std::string base = dataName.substr(0, dataName.size() - engine.DataExtension().size());
            const int64_t blobFields = static_cast<int32_t>(ReadInt(backup, 4));
            if (blobFields < 0 || blobFields > kMaxBlobFieldCount) invalid();
            int64_t dataSize = readSize();

            const std::string* asked = nullptr;
            for (const std::string& listed : backupTables)
                if (CompareTextNoCase(ListedTableName(listed, Engine().DataExtension()), base) == 0) {
                    asked = &listed;
                    break;
                }
            struct Kind {
                std::string extension;
                const char* label;
            } kinds[3] = {{engine.DataExtension(), " (data) "},
                          {engine.IndexExtension(), " (indexes) "},
                          {engine.BlobExtension(), " (BLOBs) "}};
            const int files = blobFields > 0 ? 3 : 2;
            if (!asked) {
                for (int k = 0; k < files; ++k) {
                    int64_t size = dataSize;
                    if (k > 0) {
                        readName(kinds[k].extension, base);
                        size = readSize();
                    }
                    backup.SkipFrom(backup, size);
                }
                continue;
            }
            const std::string name = ListedTableName(*asked, Engine().DataExtension());
            // A table stored twice would be written over by its second copy after the first swap.
            for (const TRestoredTable& t : restored)
                if (CompareTextNoCase(t.name, name) == 0) invalid();
            size_t position = 0;
            if (FindDataTable(name, position)) {
                // Files this database object uses are not replaced under it.
                ISharedTable* open = FDataTableList[position].get();
                if (open->UseCount() > 0 || open->InTransaction()) RaiseTableError(KORVEL_OSEACCES, name);
                RemoveDataTable(open);
            }
            DoLog("Starting restore of table " + name);
            restored.push_back({name, {}});
            for (int k = 0; k < files; ++k) {
                std::string fileName = k == 0 ? dataName : readName(kinds[k].extension, base);
                int64_t size = k == 0 ? dataSize : readSize();
                TRestoredFile rf;
                rf.finalName = FDirectory + fileName;
                rf.tempName = rf.finalName + kCreatedSuffix;
                DeleteIfThere(rf.tempName, FInMemory);
                restored.back().files.push_back(rf);
                TEngineFile target;
                target.SetFileName(rf.tempName);
                target.SetInMemory(FInMemory);
                target.CreateFile();
                DoLog("Restoring table " + name + kinds[k].label + std::to_string(size) + " bytes");
                TRestoreProgress progress{this, rf.finalName};
                try {
                    target.CopyFrom(backup, size, &progress, ReportRestore, ProgressPercent());
                    // A backup that ends early leaves a short file.
                    if (target.GetSize() != size) RaiseFileError(KORVEL_READERR, backupName);
                    target.Flush();
                } catch (...) {
                    target.CloseFile();
                    throw;
                }
                target.CloseFile();
            }
            // Its files are complete beside the old ones; they take their place once the whole
            // backup has been read.
            DoLog("Restore of table " + name + " completed");
        }
        // Every entry was read: the new files take the place of the old ones of every table in
        // one table swap (synced, and undone whole when a step fails; a process dying in it has
        // the swap finished or undone whole by the next open), so that no open ever finds some
        // tables restored and others not.
        TTableSwap swap(FInMemory);
        swap.SetLabel(kRestoreLabel, [&note] { note.Finished(); });
        for (TRestoredTable& t : restored) {
            // The data file last: a table that was not there before appears only once whole.
            std::rotate(t.files.begin(), t.files.begin() + 1, t.files.end());
            for (TRestoredFile& f : t.files) {
                TEngineFile current;
                current.SetFileName(f.finalName);
                current.SetInMemory(FInMemory);
                if (current.Exists()) {
                    // No other opener may hold the file that goes.
                    current.SetExclusive(true);
                    current.OpenFile();
                    current.CloseFile();
                }
                swap.Add(f.finalName, f.tempName, std::string());
            }
        }
        swap.Run();
    } catch (...) {
        discard();
        backup.CloseFile();
        throw;
    }
    backup.CloseFile();
    regions.Release();
}

}  // namespace korvel
