// Table-level operations of a cursor: creating a table from definitions, deleting and renaming a
// closed table, emptying an open one, moving files to and from their backup names, and the file
// headers of open and closed tables.
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/textwords.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/crypto/md5.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

int32_t RoundUpToMultiple(int32_t value, int32_t multiple) {
    if (value <= 0) return value;
    const int64_t rounded = (static_cast<int64_t>(value) + multiple - 1) / multiple * multiple;
    return rounded > INT32_MAX ? value : static_cast<int32_t>(rounded);
}

}  // namespace

void TDataCursor::CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                              bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                              int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                              const std::vector<std::string>* newTextIndexStopWords,
                              const TCharSet& newTextIndexSpaceChars, const TCharSet& newTextIndexIncludeChars,
                              bool overwriteExisting, std::vector<TFieldDefinition> fieldDefinitions,
                              uint8_t numberOfIndexes, TIndexDefinitions indexDefinitions, bool leaveOpen) {
    // A cursor already open on a table keeps it: creating through it is refused.
    CheckNotOpen();
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    if (IsRemote()) {
        // The server checks the definitions and writes the files.
        RemoteRequests().CreateTable(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, newPassword,
                                     newDescription, newIndexPageSize, newBlobBlockSize, newLastAutoIncID,
                                     newTextIndexStopWords, newTextIndexSpaceChars, newTextIndexIncludeChars,
                                     overwriteExisting, fieldDefinitions, numberOfIndexes, indexDefinitions);
        if (leaveOpen) OpenCursor();
        return;
    }
    newIndexPageSize = RoundUpToMultiple(newIndexPageSize, 8);
    newBlobBlockSize = RoundUpToMultiple(newBlobBlockSize, 8);
    ValidateTableDefinition(newLocaleID, newEncrypted, false, indexDefinitions, numberOfIndexes, fieldDefinitions,
                            newBlobBlockSize, newIndexPageSize, newPassword);
    // -1 asks for no value (stored as 0); a counter below that would hand out negative values.
    if (newLastAutoIncID < -1) RaiseCursorError(KORVEL_INVALIDKEY);
    if (!overwriteExisting && FDataDirectory.DataTableExists(FTableName, false, false))
        RaiseCursorError(KORVEL_TABLEEXISTS);
    ISharedTable* shared = FDataDirectory.CreateDataTable(FTableName, FTemporary, [&](ISharedTable& s) {
        static_cast<TDataTable&>(s).CreateTable(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted,
                                                newPassword, newDescription, newIndexPageSize, newBlobBlockSize,
                                                newLastAutoIncID, fieldDefinitions, numberOfIndexes,
                                                indexDefinitions, leaveOpen, FResultSet);
    });
    FDataTable = static_cast<TDataTable*>(shared);
    try {
        // The files are created; the cursor opens on them to install the full-text parameters.
        FIsOpen = false;
        FExclusive = true;
        OpenCursor(true);
        TLocaleStringList defaults;
        TCharSet space, include;
        defaults.SetLocaleID(static_cast<uint32_t>(newLocaleID));
        GetDefaultTextIndexParams(defaults, space, include);
        std::vector<std::string> words;
        if (newTextIndexStopWords)
            words = *newTextIndexStopWords;
        else
            words = defaults.Strings();
        SetTextIndexParams(&words, newTextIndexSpaceChars.any() ? newTextIndexSpaceChars : space,
                           newTextIndexIncludeChars.any() ? newTextIndexIncludeChars : include);
        if (!leaveOpen) CloseCursor(true);
    } catch (...) {
        if (FIsOpen) {
            try {
                CloseCursor(true);
            } catch (...) {
                // The create's own error is the one to report.
            }
        } else if (FDataTable) {
            TDataTable* t = FDataTable;
            FDataTable = nullptr;
            try {
                FDataDirectory.CloseDataTable(t, true, FResultSet, FSourceTable, FSystemOpen);
            } catch (...) {
                // The create's own error is the one to report.
            }
        }
        throw;
    }
}

void TDataCursor::DeleteTable() {
    CheckTransaction();
    CheckNotOpen();
    if (IsRemote()) {
        RemoteRequests().DeleteTable();
        return;
    }
    TDataHeader header;
    std::string password;
    GetDataHeader(header, password);
    FDataDirectory.DeleteDataTable(FTableName);
}

void TDataCursor::RenameTable(const std::string& newTableName) {
    CheckTransaction();
    CheckNotOpen();
    TDataEngine* e = DataEngine();
    const std::string target =
        ExtractFileBaseName(newTableName, e ? e->DataExtension() : std::string(".dat")).substr(0, kMaxTableNameLength);
    if (IsRemote()) {
        RemoteRequests().RenameTable(target);
        FTableName = target;
        return;
    }
    TDataHeader header;
    std::string password;
    GetDataHeader(header, password);
    // Renaming onto another table's name would replace that table's files: refused, both stay.
    if (CompareTextNoCase(target, FTableName) != 0 && FDataDirectory.DataTableExists(target, false, false)) {
        TErrorContext c;
        c.TableName = target;
        c.DatabaseName = ProperDataDirectoryName();
        RaiseError(KORVEL_TABLEEXISTS, c);
    }
    FDataDirectory.RenameDataTable(FTableName, &FDataDirectory, target, false);
    FTableName = target;
}

void TDataCursor::EmptyTable() {
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    if (!FIsOpen) RaiseCursorError(KORVEL_NEEDEXCLACCESS);
    if (FRemote) {
        FRemote->EmptyTable();
        PullRemoteState();
        return;
    }
    GetTextIndexParams();
    FreeAllBlobs(true);
    FDataTable->EmptyTable();
    FTextParamsDirty = true;
    SynchLastUpdateStamps();
    ClearRange();
    RefreshRangeAndFilters();
    SetToBegin();
}

void TDataCursor::EmptyPrivateTable() {
    if (FRemote || !FIsOpen || !FExclusive || !FTemporary || !FDataTable) {
        EmptyTable();
        return;
    }
    CheckTransaction();
    CheckNotReadOnly();
    GetTextIndexParams();
    FreeAllBlobs(true);
    // Nobody else opens a private table and it goes with its cursor: no journal, and the cleared
    // headers wait for the next write like every other change of an exclusive table. The buffers'
    // allocations stay for the next execution's rows and pages.
    TBufferedFile* files[3] = {&FDataTable->DataFile(), &FDataTable->IndexFile(),
                               FDataTable->HasBlobs() ? &FDataTable->BlobFile() : nullptr};
    for (TBufferedFile* f : files) {
        if (!f || !f->IsOpen()) continue;
        f->FreeBuffersKeepingSpares();
        // A result that spilled goes back to memory with its headers: the next execution's rows
        // stay there while they fit, and the spilled bytes leave the disk.
        if (TBaseFile* base = f->BaseFile()) base->RestartMemoryStage(f->HeaderSize());
    }
    FDataTable->ClearHeaders();
    FTextParamsDirty = true;
    SynchLastUpdateStamps();
    ClearRange();
    RefreshRangeAndFilters();
    // No record is left to stand on: the cursor is at both edges, its record blank (what going to
    // the start of the empty table finds, without looking).
    ClearPosition();
    ReadCurrentRecord(0, 0);
}

void TDataCursor::EmptyIndex() {
    if (FDataTable) FDataTable->EmptyIndex();
}

void TDataCursor::InternalBackupTable() {
    FDataDirectory.RenameDataTable(FTableName, &FDataDirectory, FTableName, true);
}

void TDataCursor::InternalRestoreTable(TDataDirectory& actualDataDirectory, const std::string& actualTableName) {
    FDataDirectory.RenameDataTable(FTableName, &actualDataDirectory, actualTableName, false);
}

void TDataCursor::InternalBackupIndex(TDataDirectory& tempDataDirectory) {
    if (FDataTable) FDataTable->InternalBackupIndex(tempDataDirectory);
}

void TDataCursor::InternalRestoreIndex(TDataDirectory& tempDataDirectory, bool removeOnly, bool removeBackup) {
    if (FDataTable) FDataTable->InternalRestoreIndex(tempDataDirectory, removeOnly, removeBackup);
}

// ---- Headers ---------------------------------------------------------------------------------------------

void TDataCursor::GetIndexHeader(TIndexHeader& header) const {
    if (FIsOpen && FDataTable) header = FDataTable->IndexFile().Header();
}

void TDataCursor::GetBlobHeader(TBlobHeader& header) const {
    if (FIsOpen && FDataTable && FDataTable->HasBlobs()) header = FDataTable->BlobFile().Header();
}

void TDataCursor::UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                                   bool newEncrypted, const std::string& newPassword,
                                   const std::string& newDescription, int32_t newIndexPageSize,
                                   int32_t newBlobBlockSize, int32_t newLastAutoIncID) {
    if (!FDataTable) return;
    FDataTable->UpdateDataHeader(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, newPassword,
                                 newDescription, newIndexPageSize, newBlobBlockSize, newLastAutoIncID);
}

}  // namespace korvel
