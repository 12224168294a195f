#include "engine/core/maintenance/optimize.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/maintenance/record_copy.h"
#include "engine/core/maintenance/work_table.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// The header options a new table takes over from its source.
struct TTableOptions {
    TDataHeader Header;
    std::string Password;
    std::vector<std::string> StopWords;
    TCharSet SpaceChars, IncludeChars;
};

TTableOptions OptionsOf(TDataCursor& source) {
    TTableOptions o;
    source.GetDataHeader(o.Header, o.Password);
    o.StopWords = source.TextStopWords().Strings();
    o.SpaceChars = source.TextSpaceChars();
    o.IncludeChars = source.TextIncludeChars();
    return o;
}

void CreateLike(TDataCursor& target, const TTableOptions& o, bool encrypted, std::vector<TFieldDefinition> fields,
                uint8_t numberOfIndexes, const TIndexDefinitions& indexes, bool leaveOpen) {
    target.CreateTable(o.Header.LocaleID, o.Header.UserMajorVersion, o.Header.UserMinorVersion, encrypted,
                       encrypted ? o.Password : std::string(), o.Header.Description, o.Header.IndexPageSize,
                       o.Header.BlobBlockSize, o.Header.LastAutoIncID, &o.StopWords, o.SpaceChars, o.IncludeChars,
                       true, std::move(fields), numberOfIndexes, indexes, leaveOpen);
}

// Progress of a record walk: whole percents, reported when grown by the session's granularity.
struct TProgress {
    TDataCursor& Cursor;
    int32_t Total;
    uint16_t Last = 0;
    bool Any = false;
    void Step(int32_t n) {
        if (Total <= 0) return;
        const auto pct = static_cast<uint16_t>(std::min<int64_t>(int64_t{n} * 100 / Total, 100));
        if (pct >= Last + std::max<uint16_t>(Cursor.ProgressPercent(), 1)) {
            Last = pct;
            Any = true;
            Cursor.DoProgress(pct);
        }
    }
    void End() {
        if (!Any || Last != 100) Cursor.DoProgress(100);
    }
};

// The index definitions a copy keeps: those whose key fields are all real fields not above the
// source's field count, or the record-ID and record-hash pseudo-fields, and not hidden.
bool KeepIndex(TDataCursor& source, const TIndexDefinition& d) {
    for (uint16_t f : d.KeyFields) {
        if (f == 0) break;
        if (f == kRecordIDFieldNum || f == kRecordHashFieldNum) continue;
        if (f > source.FieldCount()) return false;
        if (source.GetFieldDefinition(static_cast<int16_t>(f))->Hidden) return false;
    }
    return true;
}

// The database a copy writes to, resolved as the session resolves a database name: empty is the
// source's own; a database the session has open under that name is that database (its folder);
// "Memory" is the in-memory database; anything else is a folder path. The session keeps the
// database open while the copy runs.
struct TDatabaseUse {
    TDataSession* Session = nullptr;
    TSessionDataDirectory* Held = nullptr;
    TDataDirectory* Target = nullptr;
    std::unique_ptr<TDataDirectory> Own;

    TDatabaseUse(TDataDirectory& source, const std::string& databaseName) {
        const std::string name = TrimBlanks(databaseName);
        Session = source.DataSession();
        if (name.empty() || !Session) {
            Target = &source;
            return;
        }
        const bool memory = IsMemoryDirectory(name);
        // The in-memory database is the one the session's path hook gives (on a server, the client
        // session's own; no hook, the engine's): opened by its folder, never by its name alone.
        std::string memoryFolder;
        if (memory) Session->DoGetPath("Memory", memoryFolder);
        if (!memory && !IsPathName(name)) {
            for (TSessionDataDirectory* d : Session->DataDirectories()) {
                if (CompareTextNoCase(StripPathDelimiters(d->Name()), name) != 0) continue;
                d->IncUseCount();
                Held = d;
                break;
            }
        }
        if (!Held)
            Held = Session->OpenDataDirectory(memory ? std::string("Memory") : name, memory ? memoryFolder : name,
                                              false, false, false);
        Target = dynamic_cast<TDataDirectory*>(Held);
        if (Target) return;
        // A session without the database class (the bare engine): a database object of the copy's own.
        Session->CloseDataDirectory(Held, false);
        Held = nullptr;
        const std::string folder = StripTrailingPathDelimiters(name);
        if (source.InMemory() ? memory : !memory && StripTrailingPathDelimiters(source.Directory()) == folder) {
            Target = &source;
            return;
        }
        Own = std::make_unique<TDataDirectory>(Session, memory ? "Memory" : folder,
                                               memory ? memoryFolder : folder + "/", memory);
        Target = Own.get();
    }
    ~TDatabaseUse() {
        if (Held) Session->CloseDataDirectory(Held, false);
    }
    TDatabaseUse(const TDatabaseUse&) = delete;
    TDatabaseUse& operator=(const TDatabaseUse&) = delete;
};

}  // namespace

namespace {
int32_t OptimizeLocalTable(TDataCursor& cursor, const std::string& optimizeIndexName, bool suppressBackups);
}

int32_t OptimizeTable(TDataCursor& cursor, const std::string& optimizeIndexName, bool suppressBackups, bool) {
    cursor.CheckTransaction();
    cursor.CheckNotOpen();
    cursor.CheckExclusive();
    cursor.CheckNotReadOnly();
    if (cursor.IsRemote()) {
        // The server rewrites the table; every live record is written again.
        TRemoteCursor& remote = cursor.RemoteRequests();
        remote.OptimizeTable(optimizeIndexName, suppressBackups);
        TDataHeader header;
        std::string password;
        remote.GetDataHeader(header, password);
        return header.RecordCount;
    }
    return NamingTable(cursor.ProperTableName(),
                       [&] { return OptimizeLocalTable(cursor, optimizeIndexName, suppressBackups); });
}

namespace {

int32_t OptimizeLocalTable(TDataCursor& cursor, const std::string& optimizeIndexName, bool suppressBackups) {
    cursor.OpenCursor();
    int32_t written = 0;
    std::unique_ptr<TWorkTable> work;
    try {
        cursor.SetIndexName(optimizeIndexName);
        const TTableOptions options = OptionsOf(cursor);
        std::vector<TFieldDefinition> fields;
        for (uint16_t i = 1; i <= cursor.PhysicalFieldCount(); ++i)
            fields.push_back(*cursor.GetPhysicalFieldDefinitionByPos(i));
        TIndexDefinitions indexes{};
        for (uint8_t pos = 0; pos <= cursor.IndexCount(); ++pos) indexes[pos] = cursor.GetIndexDefinition(pos);
        indexes[kTextIndexSlot] = cursor.GetIndexDefinition(kTextIndexSlot);
        work = std::make_unique<TWorkTable>(cursor.DataDirectory(), cursor.TableName());
        TDataCursor& w = work->Cursor();
        CreateLike(w, options, options.Header.Encrypted, fields, cursor.IndexCount(), indexes, true);
        w.SetSuppressRecordIDs(true);
        w.SetSuppressTriggers(true);
        w.SetIndexPos(kPhysicalIndexPos);
        std::vector<int16_t> from;
        for (uint16_t i = 1; i <= cursor.PhysicalFieldCount(); ++i) from.push_back(static_cast<int16_t>(i));
        std::vector<uint8_t> target(w.RecordSize(), 0);
        TProgress progress{cursor, cursor.RecordCount()};
        for (bool ok = cursor.GoFirstRecord(); ok; ok = cursor.NextRecord()) {
            std::vector<uint8_t> source(cursor.CurrentRecordBuffer(), cursor.CurrentRecordBuffer() + cursor.RecordSize());
            PutRecordNo(source.data(), cursor.CurrentRecordNumber());
            w.InitRecord(target.data());
            try {
                CopyFields(cursor, source.data(), true, w, target.data(), from, {});
                PutRecordID(target.data(), GetRecordID(source.data()));
                w.AppendRecord(target.data(), false, true, true, true, false);
            } catch (...) {
                FreeTargetBlobs(w, target.data());
                throw;
            }
            FreeTargetBlobs(w, target.data());
            progress.Step(++written);
        }
        w.SetLastAutoIncID(cursor.LastAutoIncID());
        w.SetLastRecordID(cursor.LastRecordID());
        cursor.CloseCursor();
        work->Commit(!suppressBackups);
        progress.End();
    } catch (...) {
        try {
            cursor.CloseCursor();
        } catch (...) {
            // The optimize's error is rethrown below; the work files go in any case.
        }
        work.reset();  // deletes the work files
        throw;
    }
    return written;
}

}  // namespace

void CopyTable(TDataCursor& cursor, const std::string& newDataDirectoryName, const std::string& newTableName,
               bool copyIndexes, bool, bool copyData) {
    cursor.CheckTransaction();
    if (!cursor.IsOpen()) cursor.RaiseCursorError(KORVEL_NEEDEXCLACCESS);
    if (cursor.RemoteCursor()) {
        cursor.RemoteRequests().CopyTable(newDataDirectoryName, newTableName, copyIndexes, copyData);
        return;
    }
    TDataDirectory& source = cursor.DataDirectory();
    // The target database, held open through the session for the copy: the same object the
    // session's statements and cursors use, so the copy sees (and replaces) the tables they have open.
    TDatabaseUse use(source, newDataDirectoryName);
    TDataDirectory* target = use.Target;
    TReadLockScope unlock(cursor, TReadLockScope::TEntry::Lock);
    // Fields: every field of the source that is not hidden; computed fields become stored ones.
    std::vector<TFieldDefinition> fields;
    std::vector<int16_t> from;
    for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
        TFieldDefinition f = *cursor.GetFieldDefinition(static_cast<int16_t>(i));
        if (f.Hidden) continue;
        from.push_back(static_cast<int16_t>(i));
        f.FieldNum = static_cast<uint16_t>(fields.size() + 1);
        f.ExpressionField = false;
        fields.push_back(f);
    }
    // Indexes: key field numbers follow the renumbering of the kept fields.
    // A primary index that cannot be kept leaves slot 0 empty: the table gets its default primary.
    TIndexDefinitions indexes{};
    uint8_t secondaries = 0;
    if (copyIndexes) {
        for (uint8_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
            TIndexDefinition d = cursor.GetIndexDefinition(pos);
            if (!KeepIndex(cursor, d)) continue;
            for (uint16_t& k : d.KeyFields) {
                if (k == 0 || k == kRecordIDFieldNum || k == kRecordHashFieldNum) continue;
                k = static_cast<uint16_t>(std::find(from.begin(), from.end(), static_cast<int16_t>(k)) - from.begin() + 1);
            }
            if (pos == 0)
                indexes[0] = d;
            else
                indexes[++secondaries] = d;
        }
        indexes[kTextIndexSlot] = cursor.GetIndexDefinition(kTextIndexSlot);
        if (!KeepIndex(cursor, indexes[kTextIndexSlot])) indexes[kTextIndexSlot] = TIndexDefinition{};
    }
    const TTableOptions options = OptionsOf(cursor);
    TWorkTable work(*target, newTableName);
    TDataCursor& w = work.Cursor();
    CreateLike(w, options, options.Header.Encrypted, fields, secondaries, indexes,
               copyData);
    if (copyData) {
        w.SetSuppressRecordIDs(true);
        w.SetSuppressTriggers(true);
        w.SetIndexPos(kPhysicalIndexPos);
        std::vector<uint8_t> image(w.RecordSize(), 0);
        TProgress progress{cursor, cursor.RecordCount()};
        int32_t visited = 0;
        for (bool ok = cursor.GoFirstRecord(); ok; ok = cursor.NextRecord()) {
            std::vector<uint8_t> record(cursor.CurrentRecordBuffer(), cursor.CurrentRecordBuffer() + cursor.RecordSize());
            PutRecordNo(record.data(), cursor.CurrentRecordNumber());
            if (GetRecordStatus(record.data()) == 0) {
                cursor.CalculateExpressionFields(record.data());
                w.InitRecord(image.data());
                try {
                    CopyFields(cursor, record.data(), false, w, image.data(), from, {});
                    PutRecordID(image.data(), GetRecordID(record.data()));
                    PutRecordHash(image.data(), cursor.RecordHashOf(record.data()));
                    w.AppendRecord(image.data(), false, false, true, true, false);
                } catch (...) {
                    FreeTargetBlobs(w, image.data());
                    throw;
                }
                FreeTargetBlobs(w, image.data());
            }
            progress.Step(++visited);
        }
        progress.End();
        w.SetLastAutoIncID(cursor.LastAutoIncID());
        w.SetLastRecordID(cursor.LastRecordID());
    }
    work.Commit(false);
    unlock.Release();
}

}  // namespace korvel
