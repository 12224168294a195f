// Table alteration. The kind of work follows from comparing the new definitions with the table's:
// a change of the header's storage options (encryption, password, page and block sizes, locale) or
// of any field's data copies every record into a new table beside the old one; a change of the
// indexes or the full-text parameters alone rebuilds the indexes of a copy of the table's files;
// names, descriptions and user versions alone are stored in place. New files take the old table's
// files' place through the table swap only when the work on them is complete.
#include "engine/core/restructure/alter_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/database/table_swap.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/files/session.h"
#include "engine/core/interchange/progress.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/maintenance/work_table.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/convert.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

constexpr size_t kMemoToStringBytes = 512;
// Room for the whole text form of any non-BLOB value.
constexpr uint16_t kWholeText = 1024;

int32_t RoundUpTo8(int32_t value) {
    if (value <= 0) return value;
    const int64_t rounded = (static_cast<int64_t>(value) + 7) / 8 * 8;
    return rounded > INT32_MAX ? value : static_cast<int32_t>(rounded);
}

bool IsPseudoField(uint16_t num) { return num == 0 || num == kRecordIDFieldNum || num == kRecordHashFieldNum; }

// Position (from 0) of the new definition that continues field number num, or -1.
int32_t FindContinued(const std::vector<TFieldDefinition>& fields, uint16_t num) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].FieldNum == num) return static_cast<int32_t>(i);
    return -1;
}

// Every key field of the new indexes must name a new field (or the record ID or hash).
void CheckKeyFields(TDataCursor& cursor, const TAlterTableParams& p) {
    auto check = [&](const TIndexDefinition& d) {
        for (uint16_t num : d.KeyFields) {
            if (num == 0) break;
            if (!IsPseudoField(num) && FindContinued(p.Fields, num) < 0)
                cursor.RaiseCursorError(KORVEL_OUTOFRANGE, std::to_string(num));
        }
    };
    for (uint8_t pos = 0; pos <= std::min<uint8_t>(p.NumberOfIndexes, kTextIndexSlot - 1); ++pos) check(p.Indexes[pos]);
    check(p.Indexes[kTextIndexSlot]);
}

struct TCloseQuietly {
    TDataCursor* Cursor;
    ~TCloseQuietly() {
        try {
            if (Cursor && Cursor->IsOpen()) Cursor->CloseCursor();
        } catch (...) {
            // A destructor must not throw: the change's own result or error matters more.
        }
    }
};

bool FileExists(const std::string& name, bool inMemory) {
    TEngineFile f;
    f.SetFileName(name);
    f.SetInMemory(inMemory);
    return f.Exists();
}

std::string WithDelimiter(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Stores the new names, descriptions and options over the open table's definitions and header.
void RewriteDefinitions(TDataCursor& c, const TAlterTableParams& p, const std::vector<TFieldDefinition>& fields,
                        const TIndexDefinitions& indexes, int32_t lastAutoIncID) {
    for (size_t i = 0; i < fields.size(); ++i)
        c.UpdatePhysicalFieldDefinitionByPos(static_cast<int32_t>(i + 1), fields[i]);
    for (uint8_t pos = 1; pos <= p.NumberOfIndexes; ++pos) c.UpdateIndexDefinitionAt(pos, indexes[pos]);
    c.UpdateDataHeader(p.LocaleID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted, p.Password, p.Description,
                       p.IndexPageSize, p.BlobBlockSize, lastAutoIncID);
    c.FlushBuffers(true, false, true, true, c.BlobFieldCount() > 0);
}

// Copies the records of the open table `from` into the open table `to`, whose fields are the new
// definitions by position; answers false when a data-lost answer (or its absence) stopped it.
class TRecordCopier {
public:
    TRecordCopier(TDataCursor& from, TDataCursor& to, const std::vector<TFieldDefinition>& continued)
        : FFrom(from), FTo(to), FContinued(continued) {}

    bool Run() {
        TCursorProgress progress(FFrom);
        const int64_t total = FFrom.TotalRecordCount();
        int64_t done = 0;
        std::vector<uint8_t> old(FFrom.RecordSize(), 0);
        std::vector<uint8_t> image(FTo.RecordSize(), 0);
        FFrom.SetIndexPos(kPhysicalIndexPos);
        FTo.SetIndexPos(kPhysicalIndexPos);
        FFrom.SetToBegin();
        while (FContinue && FFrom.GetNextRecord(old.data()) == 0) {
            PutRecordNo(old.data(), FFrom.CurrentRecordNumber());
            FTo.InitRecord(image.data());
            CopyFields(old.data(), image.data());
            if (FContinue) {
                PutRecordID(image.data(), GetRecordID(old.data()));
                try {
                    FTo.AppendRecord(image.data());
                } catch (const EEngineError& e) {
                    FTo.FreeAllBlobs(true);
                    // A new table that cannot be written (a full disk, the in-memory tables'
                    // limit) is the alteration's failure, not a record's loss to ask about.
                    if (e.ErrorCode == KORVEL_WRITEERR) throw;
                    if (e.ErrorCode == KORVEL_KEYVIOL)
                        Lost(dlKeyViolation, e.Context.IndexName, e.ErrorCode);
                    else if (e.ErrorCode == KORVEL_MINVALERR || e.ErrorCode == KORVEL_MAXVALERR ||
                             e.ErrorCode == KORVEL_REQDERR)
                        Lost(dlValidityCheckFail, e.Context.FieldName, e.ErrorCode);
                    else
                        Lost(dlUnknown, {}, e.ErrorCode);
                }
            }
            FFrom.FreeAllBlobs(true);
            FTo.FreeAllBlobs(true);
            progress.Report(++done, total);
        }
        progress.Finish();
        return FContinue;
    }

    // The report that stopped the copy, when one did.
    const TAlterStop& Stop() const { return FStop; }

private:
    // A value or record that cannot be carried across. Without a callback only a dropped field goes on.
    void Lost(TDataLossCause cause, const std::string& context, uint16_t code = 0) {
        if (FStopAsking) return;
        if (!FFrom.HasDataLostCallback()) {
            if (cause != dlFieldDeletion) FContinue = false;
        } else {
            FFrom.DoDataLost(cause, context, FContinue, FStopAsking);
        }
        if (!FContinue) FStop = TAlterStop{cause, context, code};
    }

    void CopyFields(const uint8_t* old, uint8_t* image) {
        for (int32_t pos = 1; pos <= FFrom.FieldCount() && FContinue; ++pos) {
            const TFieldDefinition& od = *FFrom.GetFieldDefinitionByPos(pos);
            if (od.Hidden || od.ExpressionField) continue;
            const int32_t j = FindContinued(FContinued, od.FieldNum);
            if (j < 0) {
                Lost(dlFieldDeletion, od.FieldName);
                continue;
            }
            const auto newPos = static_cast<int16_t>(j + 1);
            const TFieldDefinition& nd = *FTo.GetFieldDefinitionByPos(newPos);
            if (old[od.Offset] == 0) {
                FTo.PutField(newPos, image, nullptr);
                continue;
            }
            if (od.DataType == fldBLOB) {
                CopyBlob(od, pos, nd, newPos, old, image);
                continue;
            }
            const uint8_t* value = old + od.Offset + 1;
            if (nd.DataType == fldBLOB) {
                const size_t length = od.DataType == fldSTRING
                                          ? strnlen(reinterpret_cast<const char*>(value), od.DataSize)
                                          : od.DataSize;
                WriteBlob(newPos, image, value, length);
                continue;
            }
            FValue.assign(std::max<size_t>({od.DataSize, nd.DataSize, 520}) + 1, 0);
            std::memcpy(FValue.data(), value, od.DataSize);
            if (od.DataType == fldSTRING) FValue[od.DataSize > 0 ? od.DataSize - 1u : 0u] = 0;
            const std::vector<uint8_t> original = FValue;
            if (!ConvertFieldValue(od.DataType, od.DataSize, od.DataDecimals, nd.DataType, nd.DataSize,
                                   nd.DataDecimals, FValue.data())) {
                Lost(dlFieldConversion, od.FieldName);
                continue;
            }
            // A value that the conversion changed (a text cut to the new size, a number rounded or
            // narrowed) is lost data too; when the caller goes on, the changed value is stored.
            if (ValueChanged(od, nd, original)) {
                Lost(dlFieldConversion, od.FieldName);
                if (!FContinue) break;
            }
            FTo.PutField(newPos, image, FValue.data());
        }
    }

    // Whether the converted value in FValue differs from original, the old field's value: a text
    // must hold the old value's whole text form; any other value must convert back to the old one.
    bool ValueChanged(const TFieldDefinition& od, const TFieldDefinition& nd, const std::vector<uint8_t>& original) {
        if (od.DataType == nd.DataType && od.DataSize == nd.DataSize && od.DataDecimals == nd.DataDecimals)
            return false;
        if (nd.DataType == fldSTRING) {
            std::vector<uint8_t> whole(original);
            whole.resize(std::max<size_t>(whole.size(), kWholeText + 1), 0);
            if (od.DataType != fldSTRING &&
                !ConvertFieldValue(od.DataType, od.DataSize, od.DataDecimals, fldSTRING, kWholeText, 0, whole.data()))
                return true;
            // The field keeps at most its size less the terminator.
            const auto* full = reinterpret_cast<const char*>(whole.data());
            const auto* kept = reinterpret_cast<const char*>(FValue.data());
            const size_t room = nd.DataSize > 0 ? nd.DataSize - 1u : 0u;
            return std::string(full, strnlen(full, kWholeText)) != std::string(kept, strnlen(kept, room));
        }
        // A text read as a number or a date: the reading is the value (blanks and forms aside).
        if (od.DataType == fldSTRING || od.DataType == fldBYTES || od.DataType == fldVARBYTES) return false;
        std::vector<uint8_t> back(std::max<size_t>({FValue.size(), od.DataSize, 520}) + 1, 0);
        std::memcpy(back.data(), FValue.data(), nd.DataSize);
        if (!ConvertFieldValue(nd.DataType, nd.DataSize, nd.DataDecimals, od.DataType, od.DataSize, od.DataDecimals,
                               back.data()))
            return true;
        return std::memcmp(back.data(), original.data(), od.DataSize) != 0;
    }

    void CopyBlob(const TFieldDefinition& od, int32_t oldPos, const TFieldDefinition& nd, int16_t newPos,
                  const uint8_t* old, uint8_t* image) {
        std::vector<uint8_t> record(old, old + FFrom.RecordSize());
        int32_t size = 0, got = 0;
        FFrom.OpenBlob(static_cast<uint16_t>(oldPos), record.data(), kBlobOpenRead, false, false, size);
        std::vector<uint8_t> contents(static_cast<size_t>(std::max(size, 0)));
        if (size > 0) FFrom.GetBlob(static_cast<uint16_t>(oldPos), record.data(), 0, contents.data(), size, got);
        FFrom.FreeBlob(static_cast<uint16_t>(oldPos), record.data());
        contents.resize(static_cast<size_t>(std::clamp(got, 0, size)));
        if (nd.DataType == fldBLOB) {
            WriteBlob(newPos, image, contents.data(), contents.size());
        } else if (nd.DataType == fldSTRING && od.SubType == fldstMEMO) {
            const size_t room = std::min<size_t>(kMemoToStringBytes, nd.DataSize > 0 ? nd.DataSize - 1u : 0u);
            const size_t textLength = strnlen(reinterpret_cast<const char*>(contents.data()), contents.size());
            if (textLength > room) {
                // The memo is cut to the string's size: lost data.
                Lost(dlFieldConversion, od.FieldName);
                if (!FContinue) return;
            }
            std::string text(reinterpret_cast<const char*>(contents.data()), std::min(textLength, room));
            FTo.PutField(newPos, image, text.c_str());
        } else {
            Lost(dlFieldConversion, od.FieldName);
        }
    }

    void WriteBlob(int16_t pos, uint8_t* image, const uint8_t* bytes, size_t length) {
        int32_t size = 0;
        FTo.OpenBlob(static_cast<uint16_t>(pos), image, kBlobOpenWrite, false, false, size);
        FTo.PutBlob(static_cast<uint16_t>(pos), image, 0, bytes, static_cast<int32_t>(length));
    }

    TDataCursor& FFrom;
    TDataCursor& FTo;
    const std::vector<TFieldDefinition>& FContinued;
    std::vector<uint8_t> FValue;
    bool FContinue = true;
    bool FStopAsking = false;
    TAlterStop FStop;
};

// The data-lost questions of the rebuild on the work table go to the caller's cursor; a record
// whose removal is allowed is counted.
struct TRebuildReports {
    TDataCursor& Caller;
    int32_t Removed = 0;
    TAlterStop Stop;
};

bool RebuildDataLost(void* data, uint8_t cause, const std::string& context, bool& doContinue, bool& stopAsking) {
    auto& r = *static_cast<TRebuildReports*>(data);
    r.Caller.DoDataLost(cause, context, doContinue, stopAsking);
    if (doContinue)
        ++r.Removed;
    else
        r.Stop = TAlterStop{static_cast<TDataLossCause>(cause), context, KORVEL_KEYVIOL};
    return true;
}

bool RebuildProgress(void* data, const std::string& step, uint16_t percentDone) {
    if (step == kRebuildIndexesStep) static_cast<TRebuildReports*>(data)->Caller.DoProgress(percentDone);
    return true;
}

// A change of the indexes or of the full-text parameters alone: the records stay in their slots
// with their IDs. A copy of the table's files beside it (a work table) takes the new definitions and
// parameters and has its indexes built anew from its records; its files then take the table's place
// together, the old index file kept as the backup. A record a new unique index refuses goes only
// when the data-lost answer allows it (the old data and BLOB files are then kept as backups too);
// without that answer the table stays as it was.
TAlterKind RebuildIndexes(TDataCursor& cursor, const TAlterTableParams& p, const std::vector<TFieldDefinition>& fields,
                          const TIndexDefinitions& indexes, const TTextIndexParams& text, int32_t lastAutoIncID,
                          TAlterStop* stop) {
    TDataDirectory& db = cursor.DataDirectory();
    TWorkTable work(db, cursor.TableName());
    work.CopyFromTable();
    TDataCursor& w = work.Cursor();
    w.OpenCursor();
    TIndexFile& ix = w.DataTable()->IndexFile();
    ix.SetIndexCount(p.NumberOfIndexes);
    for (uint8_t pos = 0; pos <= p.NumberOfIndexes; ++pos) w.SetIndexDefinitionAt(pos, indexes[pos]);
    w.SetIndexDefinitionAt(kTextIndexSlot, indexes[kTextIndexSlot]);
    w.SetTextIndexParams(&text.StopWords, text.SpaceChars, text.IncludeChars);
    RewriteDefinitions(w, p, fields, indexes, lastAutoIncID);
    w.CloseCursor();
    TRebuildReports reports{cursor, 0, {}};
    if (cursor.HasDataLostCallback()) w.SetDataLostCallback(&reports, RebuildDataLost);
    w.SetSteppedProgressCallback(&reports, RebuildProgress);
    TRepairOptions rebuild;
    rebuild.VerifyOnly = false;
    rebuild.ForceIndexRebuild = true;
    rebuild.DropOnlyWithLeave = true;
    try {
        RepairTableInPlace(w, rebuild);
    } catch (const EEngineError& e) {
        if (e.ErrorCode != KORVEL_KEYVIOL) throw;
        // Refused by the data-lost answer, or no callback to ask: the table stays as it was.
        if (stop) *stop = reports.Stop.ErrorCode != 0 ? reports.Stop
                                                      : TAlterStop{dlKeyViolation, e.Context.IndexName, KORVEL_KEYVIOL};
        work.Discard();
        return TAlterKind::Stopped;
    }
    work.DropDataRepairCopies();
    const bool keep = !p.SuppressBackups && !db.InMemory();
    const bool removed = reports.Removed > 0;
    work.CommitKeeping(keep && removed, keep, keep && removed);
    return TAlterKind::IndexesRebuilt;
}

}  // namespace

namespace {
TAlterKind AlterLocalTable(TDataCursor& cursor, TAlterTableParams p, TAlterStop* stop);
}

TAlterKind AlterTable(TDataCursor& cursor, TAlterTableParams p, TAlterStop* stop) {
    cursor.CheckTransaction();
    cursor.CheckNotOpen();
    cursor.CheckExclusive();
    cursor.CheckNotReadOnly();
    if (cursor.IsRemote()) {
        // The server alters the table; its data-lost questions come back to the cursor's callback
        // (without one it stops rather than lose a record, and raises).
        cursor.RemoteRequests().AlterTable(p);
        return TAlterKind::Rewrite;
    }
    return NamingTable(cursor.ProperTableName(), [&] { return AlterLocalTable(cursor, std::move(p), stop); });
}

namespace {

TAlterKind AlterLocalTable(TDataCursor& cursor, TAlterTableParams p, TAlterStop* stop) {
    p.IndexPageSize = RoundUpTo8(p.IndexPageSize);
    p.BlobBlockSize = RoundUpTo8(p.BlobBlockSize);
    CheckKeyFields(cursor, p);
    std::vector<TFieldDefinition> fields = p.Fields;
    TIndexDefinitions indexes = p.Indexes;
    cursor.ValidateTableDefinition(p.LocaleID, p.Encrypted, false, indexes, p.NumberOfIndexes, fields,
                                   p.BlobBlockSize, p.IndexPageSize, p.Password);
    if (p.LastAutoIncID < -1) cursor.RaiseCursorError(KORVEL_INVALIDKEY);

    // Statements of the database prepared on the table hold it open between their executions.
    cursor.DataDirectory().LetIdleStatementsGoOf(cursor.TableName());
    cursor.OpenCursor();
    TCloseQuietly closeOld{&cursor};
    TDataHeader header;
    std::string password;
    cursor.GetDataHeader(header, password);
    // A counter is never lowered: values already handed out would come again.
    const int32_t lastAutoIncID = std::max(cursor.LastAutoIncID(), p.LastAutoIncID);

    bool rewrite = header.Encrypted != p.Encrypted || (p.Encrypted && password != p.Password) ||
                   header.IndexPageSize != p.IndexPageSize || header.BlobBlockSize != p.BlobBlockSize ||
                   header.LocaleID != p.LocaleID || cursor.PhysicalFieldCount() != fields.size();
    for (size_t i = 0; !rewrite && i < fields.size(); ++i)
        rewrite = TDataCursor::FieldDefinitionChanged(*cursor.GetPhysicalFieldDefinitionByPos(static_cast<int32_t>(i + 1)),
                                                      fields[i]);
    const std::vector<std::string> stopWords = cursor.TextStopWords().Strings();
    const std::vector<std::string> words = p.TextIndexStopWords ? *p.TextIndexStopWords : stopWords;
    const TCharSet spaceChars = p.TextIndexSpaceChars.any() ? p.TextIndexSpaceChars : cursor.TextSpaceChars();
    const TCharSet includeChars = p.TextIndexIncludeChars.any() ? p.TextIndexIncludeChars : cursor.TextIncludeChars();
    bool indexesChanged = cursor.IndexCount() != p.NumberOfIndexes || words != stopWords ||
                          spaceChars != cursor.TextSpaceChars() || includeChars != cursor.TextIncludeChars();
    for (uint8_t pos = 0; !rewrite && !indexesChanged && pos <= p.NumberOfIndexes; ++pos)
        indexesChanged = cursor.IndexDefinitionChanged(cursor.GetIndexDefinition(pos), indexes[pos], fields);
    if (!rewrite && !indexesChanged)
        indexesChanged = cursor.IndexDefinitionChanged(cursor.GetIndexDefinition(kTextIndexSlot),
                                                       indexes[kTextIndexSlot], fields);
    if (!rewrite && !indexesChanged) {
        RewriteDefinitions(cursor, p, fields, indexes, lastAutoIncID);
        cursor.CloseCursor();
        return TAlterKind::DefinitionsOnly;
    }
    if (!rewrite) {
        // The table's files are copied closed; the caller's reports go on through the closed cursor.
        const TDataCursor::TReportCallbacks callbacks = cursor.ReportCallbacks();
        cursor.CloseCursor();
        cursor.SetReportCallbacks(callbacks);
        const TTextIndexParams text{words, spaceChars, includeChars};
        return RebuildIndexes(cursor, p, fields, indexes, text, lastAutoIncID, stop);
    }

    // The new table numbers its fields by position; index keys follow their fields there.
    std::vector<TFieldDefinition> placed = p.Fields;
    for (size_t i = 0; i < placed.size(); ++i) placed[i].FieldNum = static_cast<uint16_t>(i + 1);
    TIndexDefinitions placedIndexes = p.Indexes;
    auto translate = [&](TIndexDefinition& d) {
        for (uint16_t& num : d.KeyFields) {
            if (num == 0) break;
            if (!IsPseudoField(num)) num = static_cast<uint16_t>(FindContinued(p.Fields, num) + 1);
        }
    };
    for (uint8_t pos = 0; pos <= p.NumberOfIndexes; ++pos) translate(placedIndexes[pos]);
    translate(placedIndexes[kTextIndexSlot]);

    TDataDirectory& db = cursor.DataDirectory();
    TDataEngine& engine = *cursor.DataSession()->DataEngine();
    auto workName = [&] {
        std::string name = db.GetWorkDataTableName();
        name.resize(name.size() - std::min(name.size(), engine.DataExtension().size()));
        return name;
    };
    std::string temp = workName();
    std::unique_ptr<TDataCursor> created(new TDataCursor(db));
    TDataCursor& to = *created;
    to.SetTableName(temp);
    to.SetErrorTableName(cursor.TableName());
    to.SetExclusive(true);
    to.SetWrittenBeside(true);
    // The new table's password is known to the session for the alteration only.
    struct TSessionPassword {
        TDataSession* Session = nullptr;
        std::string Password;
        ~TSessionPassword() {
            if (Session) Session->DeletePassword(Password);
        }
    } sessionPassword;
    if (p.Encrypted && !cursor.DataSession()->CheckForPassword(p.Password)) {
        cursor.DataSession()->AddPassword(p.Password);
        sessionPassword.Session = cursor.DataSession();
        sessionPassword.Password = p.Password;
    }
    bool tempMade = false;
    try {
        // Another process altering a table of this folder can find the same work name free before
        // either creates it. The files are created exclusively, so the later create fails without
        // touching the other's files; finding the name taken then, it takes the next free one.
        constexpr int kNameAttempts = 16;
        for (int attempt = 1;; ++attempt) {
            try {
                to.CreateTable(p.LocaleID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted, p.Password,
                               p.Description, p.IndexPageSize, p.BlobBlockSize, lastAutoIncID, &words, spaceChars,
                               includeChars, true, placed, p.NumberOfIndexes, placedIndexes, true);
                break;
            } catch (const EEngineError&) {
                const std::string data =
                    TableFileNames(engine, WithDelimiter(db.Directory()), temp, TTableFileKind::Table).Data;
                const bool taken = FileExists(data, db.InMemory()) || FileExists(data + kCreatedSuffix, db.InMemory());
                if (attempt >= kNameAttempts || to.IsOpen() || !taken) throw;
                temp = workName();
                to.SetTableName(temp);
            }
        }
        tempMade = true;
        to.SetSuppressRecordIDs(true);
        to.SetSuppressTriggers(true);
        TRecordCopier copier(cursor, to, p.Fields);
        const bool complete = copier.Run();
        if (complete) {
            if (to.LastAutoIncID() < lastAutoIncID) to.SetLastAutoIncID(lastAutoIncID);
            to.SetLastRecordID(std::max(to.LastRecordID(), cursor.LastRecordID()));
            to.FlushBuffers(true, false, true, true, to.BlobFieldCount() > 0);
        }
        to.CloseCursor();
        cursor.CloseCursor();
        if (!complete) {
            to.DeleteTable();
            if (stop) *stop = copier.Stop();
            return TAlterKind::Stopped;
        }
        const std::string folder = WithDelimiter(db.Directory());
        const TTableFileNames names = TableFileNames(engine, folder, cursor.TableName(), TTableFileKind::Table);
        const TTableFileNames made = TableFileNames(engine, folder, temp, TTableFileKind::Table);
        const TTableFileNames backup = TableFileNames(engine, folder, cursor.TableName(), TTableFileKind::Backup);
        const bool keep = !p.SuppressBackups && !db.InMemory();
        TTableSwap swap(db.InMemory());
        swap.Add(names.Data, made.Data, keep ? backup.Data : std::string());
        swap.Add(names.Index, made.Index, keep ? backup.Index : std::string());
        swap.Add(names.Blob, FileExists(made.Blob, db.InMemory()) ? made.Blob : std::string(),
                 keep ? backup.Blob : std::string());
        swap.Run();
        return TAlterKind::Rewrite;
    } catch (...) {
        // The cursor closes whatever its last write reports (a full disk, the in-memory tables'
        // limit): the new table goes all the same.
        try {
            if (to.IsOpen()) to.CloseCursor();
        } catch (...) {
            // The change's error is rethrown below.
        }
        try {
            if (tempMade) to.DeleteTable();
        } catch (...) {
            // The change's error is rethrown below; a temporary table left goes at the next open.
        }
        throw;
    }
}

}  // namespace

void AlterTableOrRaise(TDataCursor& cursor, TAlterTableParams params) {
    TAlterStop stop;
    if (AlterTable(cursor, std::move(params), &stop) != TAlterKind::Stopped) return;
    // The old table stayed as it was: the caller learns why through the error of the record or
    // value that could not be carried across.
    switch (stop.Cause) {
        case dlKeyViolation: cursor.RaiseCursorError(KORVEL_KEYVIOL, {}, stop.Context);
        case dlValidityCheckFail: cursor.RaiseCursorError(stop.ErrorCode, stop.Context);
        case dlUnknown:
            if (stop.ErrorCode != 0) cursor.RaiseCursorError(stop.ErrorCode);
            cursor.RaiseCursorError(KORVEL_INVALIDFLDTYPE);
        default: cursor.RaiseCursorError(KORVEL_INVALIDFLDTYPE, stop.Context);
    }
}

}  // namespace korvel
