// INSERT, UPDATE and DELETE. The target is the first source table. INSERT ... VALUES appends one
// record (atomic in the storage engine); INSERT ... SELECT, UPDATE and DELETE walk their rows in a
// transaction of their own restricted to the target table, unless the caller's transaction runs,
// committing every COMMIT INTERVAL rows; an abort through the progress callback rolls back the
// rows since the last commit. An UPDATE or DELETE that reads its table again through another
// correlation name takes all its joined rows before it changes any, so that the second reading
// sees the table as the statement found it, the MEMO and BLOB values its new values read included.
#include "engine/sql/change/change.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/convert.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"
#include "engine/sql/join/planner.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {

constexpr size_t kValueBufferSize = 513;

TExpressionVerifier& Verifier(TDataQuery& query) { return *query.QueryStatement()->ExpressionVerifier(); }

void BindTargetColumn(TUpdateField& field, TSourceTable& table, const TFieldDefinition& def) {
    field.SourceTable = &table;
    field.AliasName = table.AliasName();
    field.FieldName = def.FieldName;
    field.FieldNum = def.FieldNum;
    field.DataType = def.DataType;
    field.SubType = def.SubType;
    field.DataSize = def.DataSize;
    field.DataDecimals = def.DataDecimals;
    if (field.ExpressionLiteral.empty() || field.ExpressionLiteral == "*") field.ExpressionLiteral = def.FieldName;
    TExpToken* token = field.ExpressionTokens.get();
    token->TokenType = etFIELD;
    token->TokenOperator = eoFIELD;
    token->FieldName = def.FieldName;
    token->SourceAlias = table.AliasName();
    token->FieldNumber = def.FieldNum;
    token->DataType = def.DataType;
    token->SubType = def.SubType;
    token->SetDataSize(def.DataSize);
    token->DataDecimals = def.DataDecimals;
    token->DataSource = &table;
}

// The target columns: named ones of the table being changed, or "*" for its visible columns.
void ResolveUpdateFields(TDataQuery& query, bool allowStar) {
    TExpressionVerifier& verifier = Verifier(query);
    TSourceTable& target = *query.MasterSourceTable();
    TDataCursor& cursor = *target.Cursor;
    for (size_t i = 0; i < query.UpdateFields.size(); ++i) {
        TUpdateField& field = *query.UpdateFields[i];
        TExpToken* at = field.ExpressionTokens.get();
        if (field.FieldName == "*") {
            if (!allowStar) verifier.ExpectedTokenTypesError(at, TokenTypeBit(etFIELD));
            if (!field.AliasName.empty() && CompareTextNoCase(field.AliasName, target.AliasName()) != 0)
                verifier.GeneralError(at, "Only columns from the table being updated can be assigned a value");
            const int32_t line = at ? at->Line : 0, column = at ? at->Column : 0;
            query.UpdateFields.erase(query.UpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
            for (uint16_t pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos) {
                const TFieldDefinition& def = *cursor.GetPhysicalFieldDefinitionByPos(pos);
                if (def.Hidden) continue;
                auto added = std::make_unique<TUpdateField>(&query);
                added->ExpressionTokens.reset(new TExpToken());
                added->ExpressionTokens->Line = line;
                added->ExpressionTokens->Column = column;
                BindTargetColumn(*added, target, def);
                query.UpdateFields.push_back(std::move(added));
            }
            break;
        }
        TSourceTable* table = field.AliasName.empty() ? &target : query.FindSourceTableByAlias(field.AliasName);
        if (!table || !table->Cursor) verifier.ExpectedTokenTypesError(at, TokenTypeBit(etFIELD));
        if (table != &target)
            verifier.GeneralError(at, "Only columns from the table being updated can be assigned a value");
        if (!cursor.FieldExists(field.FieldName)) verifier.ExpectedTokenTypesError(at, TokenTypeBit(etFIELD));
        BindTargetColumn(field, target, *cursor.GetPhysicalFieldDefinitionByName(field.FieldName));
    }
    const size_t columns = query.UpdateFields.size(), values = query.UpdateValues.size();
    if (columns != values && columns > 0) {
        const TUpdateField& at = *query.UpdateFields[columns < values ? columns - 1 : values];
        verifier.GeneralError(at.ExpressionTokens.get(), "The number of columns must match match the number of values");
    }
    for (const auto& field : query.UpdateFields)
        if (field->DataType == fldBLOB) query.HasBlobFields = true;
}

// A copied tree keeps the positions of the text it was parsed from, so that an error found in
// the copy names the place in the statement.
void CopyPositions(const TExpToken* from, TExpToken* to) {
    if (!from || !to) return;
    to->Line = from->Line;
    to->Column = from->Column;
    CopyPositions(from->LeftExpToken, to->LeftExpToken);
    CopyPositions(from->RightExpToken, to->RightExpToken);
    for (size_t i = 0; i < from->ArgumentExpTokens.size() && i < to->ArgumentExpTokens.size(); ++i)
        CopyPositions(from->ArgumentExpTokens[i], to->ArgumentExpTokens[i]);
}

// INSERT ... SELECT: one value per visible result column of the SELECT. A live SELECT is its
// table's cursor: the value is a copy of the column's expression, evaluated over each record read.
// A canned one names its result column, read from each result record.
void AddInsertSelectValues(TDataQuery& query, TDataQuery& select) {
    for (const auto& field : select.ResultFields) {
        if (field->IsHidden) continue;
        auto value = std::make_unique<TUpdateValue>(&query);
        value->ExpressionLiteral = field->ExpressionLiteral.empty() ? field->ResultName : field->ExpressionLiteral;
        if (select.LiveResult && field->ExpressionTokens) {
            value->ExpressionTokens.reset(CopyExpression(field->ExpressionTokens.get()));
            CopyPositions(field->ExpressionTokens.get(), value->ExpressionTokens.get());
            query.UpdateValues.push_back(std::move(value));
            continue;
        }
        auto token = std::make_unique<TExpToken>();
        token->TokenType = etFIELD;
        token->TokenOperator = eoFIELD;
        token->FieldName = field->ResultName;
        token->TokenLiteral = field->ResultName;
        token->FieldNumber = field->ResultNum;
        token->DataType = field->ResultDataType;
        token->SubType = field->ResultSubType;
        token->SetDataSize(field->ResultDataSize);
        token->DataDecimals = field->ResultDataDecimals;
        token->SourceObject = &select;
        if (const TExpToken* at = field->ExpressionTokens.get()) {
            token->Line = at->Line;
            token->Column = at->Column;
        }
        value->ExpressionTokens.reset(token.release());
        query.UpdateValues.push_back(std::move(value));
    }
}

bool NoColumns(void*, TExpToken*) { return false; }

void VerifyUpdateValues(TDataQuery& query, bool insertSelect) {
    TExpressionVerifier& verifier = Verifier(query);
    if (query.QueryType == stmtkind::Insert) verifier.SetFieldCallback(&query, NoColumns);
    else verifier.SetFieldCallback(&query, ResolveSelectField);
    for (size_t i = 0; i < query.UpdateValues.size() && i < query.UpdateFields.size(); ++i) {
        TExpToken* column = query.UpdateFields[i]->ExpressionTokens.get();
        TExpToken* value = query.UpdateValues[i]->ExpressionTokens.get();
        if (!insertSelect) {
            verifier.VerifyExpression(value, false, true);
            verifier.VerifyDateTimeLiteral(column, value);
        }
        verifier.CheckArgumentTypes(column, value, true);
    }
    verifier.SetFieldCallback(&query, ResolveSelectField);
}

void OpenTables(TDataQuery& query) {
    for (size_t i = 0; i < query.SourceTables.size(); ++i) {
        TSourceTable& table = *query.SourceTables[i];
        table.JoinOrder = static_cast<uint16_t>(i + 1);
        table.Open(i == 0);
        if (i == 0 && !query.LocaleIDSet) query.LocaleID = table.Cursor->LocaleID();
        table.InitializeCurRecordBuffer();
    }
}

// ---- execution ----

void FreeRecordBlobs(TDataCursor& cursor, uint8_t* record) {
    if (cursor.BlobFieldCount() == 0) return;
    for (uint16_t f = 1; f <= cursor.PhysicalFieldCount(); ++f)
        if (cursor.GetPhysicalFieldDefinitionByPos(f)->DataType == fldBLOB && cursor.ValidBlobHandle(f, record, true))
            cursor.FreeBlob(f, record, true);
}

// Frees the BLOBs of a record being built when it goes out of scope, also on failure.
struct TRecordBlobs {
    TDataCursor& C;
    uint8_t* R;
    ~TRecordBlobs() {
        try {
            FreeRecordBlobs(C, R);
        } catch (...) {
            // A destructor must not throw: the statement's own result or error matters more.
        }
    }
};

// Writes an evaluated value into one target column of a record.
void WriteColumn(TDataQuery& query, TDataCursor& cursor, uint8_t* record, const TUpdateField& field,
                 const TUpdateValue& source, TExpToken& value, std::vector<uint8_t>& buffer) {
    const bool update = query.QueryType == stmtkind::Update;
    const auto num = static_cast<int16_t>(field.FieldNum);
    if (field.DataType == fldBLOB) {
        int32_t size = 0;
        cursor.OpenBlob(field.FieldNum, record, kBlobOpenWrite, true, false, size);
        if (update) cursor.TruncateBlob(field.FieldNum, record, 0, true);
        if (value.IsNull) return;
        const size_t bytes = value.DataType == fldSTRING || value.SubType == exprsubtype::Memo
                                 ? ExprTextLength(value)
                                 : static_cast<size_t>(std::max(0, value.DataSize()));
        if (bytes > 0) cursor.PutBlob(field.FieldNum, record, 0, value.Value(), static_cast<int32_t>(bytes), true);
        return;
    }
    if (value.IsNull) {
        cursor.PutField(num, record, nullptr);
        return;
    }
    buffer.assign(std::max<size_t>(kValueBufferSize, static_cast<size_t>(field.DataSize) + 1) + 8, 0);
    if (value.DataType == fldSTRING && field.DataType == fldSTRING) {
        // Text longer than the column is cut to its width.
        const size_t length = std::min(ExprTextLength(value), static_cast<size_t>(std::max<int>(field.DataSize, 1)) - 1);
        std::memcpy(buffer.data(), ExprText(value), length);
    } else {
        const size_t bytes = std::min<size_t>(static_cast<size_t>(std::max(0, value.DataSize())), kValueBufferSize);
        std::memcpy(buffer.data(), value.Value(), bytes);
        const bool differs = value.DataType != field.DataType ||
                             (field.DataType == fldBCD && value.DataDecimals != field.DataDecimals);
        // A value that does not fit the column is refused, never stored wrapped or clamped.
        if (differs && !ConvertFieldValue(value.DataType, static_cast<uint16_t>(bytes), value.DataDecimals,
                                          field.DataType, field.DataSize, field.DataDecimals, buffer.data()))
            query.ExecuteError("Internal error: type mismatch between column " + field.FieldName +
                               " and constant value " + source.ExpressionLiteral + " in " +
                               (update ? "UPDATE" : "INSERT") + " statement");
    }
    cursor.PutField(num, record, buffer.data());
}

// The statement's own transaction (restricted to the target table) unless the caller's runs, and
// the commits every interval rows.
class TChangeTransaction {
public:
    TChangeTransaction(TDataQuery& query, TSourceTable& target) : FQuery(query), FTarget(target) {
        TDataDirectory& database = *target.Database;
        FOwn = !database.InTransaction();
        if (query.CommitIntervalSet) {
            FInterval = query.CommitInterval;
        } else {
            int32_t size = 32768, count = 8192;
            if (TDataEngine* engine = query.DataSession()->DataEngine()) {
                size = engine->MaxDataBufferSize();
                count = engine->MaxDataBufferCount();
            }
            const int32_t record = std::max<int32_t>(1, target.Cursor->PhysicalRecordSize());
            FInterval = std::min<int32_t>(static_cast<int32_t>(2LL * size / record), count);
        }
        if (FOwn) {
            if (!query.TransactionTables) query.TransactionTables = std::make_unique<std::vector<std::string>>();
            query.TransactionTables->assign(1, target.TableName());
            database.StartTransaction(false, query.TransactionTables.get());
            FOpen = true;
            // The rows the statement writes stay locked until it ends. When no one else holds a lock
            // on the table, one table lock kept for the transaction stands for them all: a lock per
            // row would leave thousands of byte-range locks on the data file, and the system scans
            // that list on every lock and unlock. Otherwise each row is locked as it is written.
            if (target.Cursor->TryLockTable()) target.Cursor->UnlockTable();
        }
        query.RowsAffected = 0;
    }
    ~TChangeTransaction() {
        if (!FOpen) return;
        try {
            FTarget.Database->RollbackTransaction(false);
        } catch (...) {
            // The error that left the statement is the one reported.
        }
    }

    void RowWritten() {
        ++FCount;
        // An interval of 0 or below means no intermediate commit.
        const bool commit = FInterval > 0 && FCount % FInterval == 0 && (FOwn || FQuery.CommitIntervalSet);
        if (!FOwn) FQuery.RowsAffected = FCount;
        if (!commit) return;
        FTarget.Database->CommitTransaction(FQuery.CommitFlush, false, false);
        FTarget.Cursor->SynchLastUpdateStamps();
        if (FWriter) FWriter->SynchLastUpdateStamps();
        FQuery.RowsAffected = FCount;
    }

    // A second cursor that writes the target's rows, kept in step at each commit too.
    void AlsoSynchronise(TDataCursor* writer) { FWriter = writer; }

    void Finish(bool aborted) {
        if (!FOwn) return;
        if (aborted) {
            FOpen = false;
            FTarget.Database->RollbackTransaction(false);
            return;
        }
        FTarget.Database->CommitTransaction(FQuery.CommitFlush, true, false);
        FOpen = false;
        FQuery.RowsAffected = FCount;
    }

private:
    TDataQuery& FQuery;
    TSourceTable& FTarget;
    TDataCursor* FWriter = nullptr;
    bool FOwn = false, FOpen = false;
    int32_t FInterval = 0;
    int32_t FCount = 0;
};

// Whether a source table reads the table the statement changes (its own source table included).
bool ReadsTarget(const TDataQuery& query, const TSourceTable& table) {
    const TSourceTable& target = *query.MasterSourceTable();
    return table.Database == target.Database && CompareTextNoCase(table.TableName(), target.TableName()) == 0;
}

// Source tables over the target's own table see their changes only when the statement ends.
class TChangeDetectionOff {
public:
    explicit TChangeDetectionOff(TDataQuery& query) : FQuery(query) { Set(true); }
    ~TChangeDetectionOff() { Set(false); }

private:
    void Set(bool off) {
        for (const auto& table : FQuery.SourceTables)
            if (ReadsTarget(FQuery, *table)) table->Cursor->SetNoCursorChangeDetection(off);
    }
    TDataQuery& FQuery;
};

bool ExecuteInsertValues(TDataQuery& query, TSourceTable& target) {
    TDataCursor& cursor = *target.Cursor;
    query.RowsAffected = 0;
    std::vector<uint8_t> record(cursor.RecordSize(), 0), buffer;
    TRecordBlobs blobs{cursor, record.data()};
    cursor.InitRecord(record.data());
    for (size_t i = 0; i < query.UpdateFields.size(); ++i) {
        TExpToken* value = query.UpdateValues[i]->ExpressionTokens.get();
        EvaluateExpression(value, nullptr, &query, GetSourceFieldValue, static_cast<uint32_t>(query.LocaleID));
        WriteColumn(query, cursor, record.data(), *query.UpdateFields[i], *query.UpdateValues[i], *value, buffer);
    }
    cursor.AppendRecord(record.data(), true, true, false, false, false);
    query.RowsAffected = 1;
    return true;
}

bool ExecuteInsertSelect(TDataQuery& query, TSourceTable& target, TDataQuery& select) {
    TDataCursor& cursor = *target.Cursor;
    TDataCursor& rows = *select.ResultTable;
    TChangeTransaction transaction(query, target);
    TProgress progress(query, rows);
    std::vector<uint8_t> source(rows.RecordSize(), 0), record(cursor.RecordSize(), 0), buffer;
    // A live result keeps the order its execution set on the cursor.
    if (!select.LiveResult) rows.SelectIndex(0);
    rows.SetToBegin();
    bool aborted = false;
    while (rows.GetNextRecord(source.data()) == 0) {
        if (!progress.Step()) {
            aborted = true;
            break;
        }
        if (GetRecordStatus(source.data()) != 0) continue;
        cursor.InitRecord(record.data());
        TRecordBlobs blobs{cursor, record.data()};
        for (size_t i = 0; i < query.UpdateFields.size(); ++i) {
            TExpToken& value = *query.UpdateValues[i]->ExpressionTokens;
            if (select.LiveResult) {
                // The columns of the copy are those of the source table, read from the record as read.
                EvaluateExpression(&value, source.data(), &rows, &TDataCursor::GetFilterFieldValue,
                                   static_cast<uint32_t>(select.LocaleID));
                WriteColumn(query, cursor, record.data(), *query.UpdateFields[i], *query.UpdateValues[i], value,
                            buffer);
                continue;
            }
            const auto num = static_cast<int16_t>(value.FieldNumber);
            const TFieldDefinition& def = *rows.GetFieldDefinition(num);
            if (def.DataType == fldBLOB) {
                std::string blob;
                const bool present = ReadBlobValue(rows, value.FieldNumber, source.data(), blob);
                const bool memo = def.SubType == exprsubtype::Memo;
                value.SetDataSize(static_cast<int32_t>(blob.size() + (memo ? 1 : 0)));
                if (!blob.empty()) std::memcpy(value.Value(), blob.data(), blob.size());
                if (memo) value.Value()[blob.size()] = 0;
                value.IsNull = !present;
            } else {
                value.SetDataSize(def.DataSize);
                bool blank = true;
                rows.GetField(num, source.data(), value.Value(), blank);
                value.IsNull = blank;
                if (def.DataType == fldSTRING)
                    value.SetDataSize(static_cast<int32_t>(
                        (blank ? 0 : strnlen(reinterpret_cast<const char*>(value.Value()), def.DataSize)) + 1));
            }
            WriteColumn(query, cursor, record.data(), *query.UpdateFields[i], *query.UpdateValues[i], value, buffer);
        }
        cursor.AppendRecord(record.data(), true, true, false, false, false);
        transaction.RowWritten();
    }
    transaction.Finish(aborted);
    if (!aborted) progress.Finish();
    return !aborted;
}

// Evaluates the new values of a row: each reads the row as it was before this change. The
// copies' tokens serve every row: a copy takes over the whole value of its source. The columns are
// read through `loader` (with `row` handed on to it).
void EvaluateUpdateValues(TDataQuery& query, std::vector<std::unique_ptr<TExpToken>>& values,
                          pEvaluateFieldCallback loader = GetSourceFieldValue, void* row = nullptr) {
    const auto locale = static_cast<uint32_t>(query.LocaleID);
    for (size_t i = 0; i < query.UpdateValues.size(); ++i) {
        TExpToken* tree = query.UpdateValues[i]->ExpressionTokens.get();
        EvaluateExpression(tree, row, &query, loader, locale);
        if (values.size() <= i) values.push_back(std::make_unique<TExpToken>());
        values[i]->CopyValue(*tree);
    }
}

// Writes the evaluated values into the record the cursor stands on, read into `record` (locked),
// and reads it back into `current`.
void UpdateCurrentRecord(TDataQuery& query, TDataCursor& cursor, std::vector<uint8_t>& record, uint8_t* current,
                         const std::vector<std::unique_ptr<TExpToken>>& values, std::vector<uint8_t>& buffer) {
    // The lock compares the stored record with the one read.
    std::copy(current, current + record.size(), record.begin());
    cursor.GetCurrentRecord(record.data(), true);
    try {
        for (size_t i = 0; i < query.UpdateFields.size(); ++i)
            WriteColumn(query, cursor, record.data(), *query.UpdateFields[i], *query.UpdateValues[i], *values[i],
                        buffer);
        cursor.ModifyRecord(record.data(), true, false, false);
    } catch (...) {
        try {
            FreeRecordBlobs(cursor, record.data());
            cursor.CancelRecord();
        } catch (...) {
            // The update's error is rethrown below; buffers not freed go with the cursor.
        }
        throw;
    }
    FreeRecordBlobs(cursor, record.data());
    cursor.GetCurrentRecord(current, false);
}

// Walks the joined candidate rows of UPDATE or DELETE; for each, `row` says whether the target's
// row is done, so that its further joined rows are not read. False when aborted.
template <class TRow>
bool WalkCandidateRows(TDataQuery& query, TSourceTable& target, TProgress& progress, TRow&& row) {
    bool more = target.FirstRecordRead();
    if (query.ScanExpressionTokens && !ContainsFieldTokensOf(query.ScanExpressionTokens.get()) &&
        !ConditionHolds(query, query.ScanExpressionTokens.get()))
        more = false;
    bool done = false;
    for (; more; more = done ? target.NextOwnRecordRead() : target.NextRecordRead()) {
        done = false;
        if (!progress.Step()) return false;
        if (!ConditionHolds(query, query.ScanExpressionTokens.get())) continue;
        done = row();
    }
    return true;
}

// The target rows an UPDATE or DELETE changes, and each one's joined rows, taken before any row
// changes. For a statement that reads the changed table again (through another correlation name)
// the whole walk is taken first: that reading sees the table as it stood when the statement began,
// never a row the statement has already deleted or changed.
struct TTakenRows {
    // The target's physical record number of each joined row (of each target row for DELETE).
    std::vector<int32_t> Records;
    // For UPDATE, the row image of every other source table in each joined row, one after another
    // (zeros where an outer join gave the table no row).
    std::vector<uint8_t> Images;
    size_t ImageSize = 0;
    // A BLOB column of another reading of the changed table that the new values read: an image
    // holds only where its BLOB stands now, which a write before may have replaced. Its value is
    // taken with the row, as the column's token received it.
    struct TBlobColumn {
        TExpToken* Token;  // the first token of the column in the values, which reads it
        const void* Table;
        uint32_t FieldNumber;
    };
    std::vector<TBlobColumn> BlobColumns;
    // Per joined row, the value of each of BlobColumns in turn.
    struct TBlobValue {
        std::string Bytes;  // the token's DataSize bytes
        bool IsNull = true;
    };
    std::vector<TBlobValue> BlobValues;
};

bool ReadsTargetAgain(const TDataQuery& query) {
    const TSourceTable* target = query.MasterSourceTable();
    for (const auto& table : query.SourceTables)
        if (table.get() != target && ReadsTarget(query, *table)) return true;
    return false;
}

// The BLOB columns of other readings of the changed table in a value tree.
void FindTargetBlobColumns(const TDataQuery& query, TExpToken* token, TTakenRows& taken) {
    if (!token) return;
    if (token->TokenType == etFIELD) {
        const TSourceTable* table = nullptr;
        for (const auto& t : query.SourceTables)
            if (t.get() == token->DataSource && t.get() != query.MasterSourceTable()) table = t.get();
        if (!table || !table->Cursor || token->FieldNumber == 0 || !ReadsTarget(query, *table)) return;
        const TFieldDefinition* def = table->Cursor->GetFieldDefinition(static_cast<int16_t>(token->FieldNumber));
        if (!def || def->DataType != fldBLOB) return;
        for (const auto& column : taken.BlobColumns)
            if (column.Table == table && column.FieldNumber == token->FieldNumber) return;
        taken.BlobColumns.push_back({token, table, token->FieldNumber});
        return;
    }
    FindTargetBlobColumns(query, token->LeftExpToken, taken);
    FindTargetBlobColumns(query, token->RightExpToken, taken);
    for (TExpToken* argument : token->ArgumentExpTokens) FindTargetBlobColumns(query, argument, taken);
}

bool TakeCandidateRows(TDataQuery& query, TSourceTable& target, TProgress& progress, TTakenRows& taken) {
    const bool isDelete = query.QueryType == stmtkind::Delete;
    if (!isDelete) {
        for (const auto& table : query.SourceTables)
            if (table.get() != &target) taken.ImageSize += table->CurRecord.size();
        for (const auto& value : query.UpdateValues)
            FindTargetBlobColumns(query, value->ExpressionTokens.get(), taken);
    }
    return WalkCandidateRows(query, target, progress, [&] {
        taken.Records.push_back(target.Cursor->PhysicalRecordNumber());
        if (isDelete) return true;
        for (const auto& table : query.SourceTables) {
            if (table.get() == &target) continue;
            const uint8_t* image = table->RowImage();
            taken.Images.insert(taken.Images.end(), image, image + table->CurRecord.size());
        }
        for (const auto& column : taken.BlobColumns) {
            TExpToken& token = *column.Token;
            GetSourceFieldValue(nullptr, nullptr, &token);
            auto& value = taken.BlobValues.emplace_back();
            value.IsNull = token.IsNull;
            value.Bytes.assign(reinterpret_cast<const char*>(token.Value()),
                               static_cast<size_t>(std::max(0, token.DataSize())));
        }
        return false;
    });
}

// The column loader of the new values of a taken row: the BLOB columns taken with the row give
// their values as taken, the rest are read as always.
struct TTakenRowReader {
    const TTakenRows& Taken;
    size_t Row = 0;
};

bool GetTakenRowFieldValue(void* query, void* row, TExpToken* token) {
    const auto& reader = *static_cast<const TTakenRowReader*>(row);
    const TTakenRows& taken = reader.Taken;
    for (size_t c = 0; c < taken.BlobColumns.size(); ++c) {
        const TTakenRows::TBlobColumn& column = taken.BlobColumns[c];
        if (column.Table != token->DataSource || column.FieldNumber != token->FieldNumber) continue;
        const TTakenRows::TBlobValue& value = taken.BlobValues[reader.Row * taken.BlobColumns.size() + c];
        token->SetDataSize(static_cast<int32_t>(value.Bytes.size()));
        if (!value.Bytes.empty()) std::memcpy(token->Value(), value.Bytes.data(), value.Bytes.size());
        token->IsNull = value.IsNull;
        return true;
    }
    return GetSourceFieldValue(query, nullptr, token);
}

// A cursor of its own on the changed table, in physical order without filters, that writes the
// taken rows: the source tables' cursors keep the filters and positions of the walk.
class TTakenRowsWriter {
public:
    explicit TTakenRowsWriter(TSourceTable& target) : FCursor(*target.Database) {
        FCursor.SetTableName(target.TableName());
        FCursor.SetReadOnly(false);
        FCursor.SetSourceTable(true);
        FCursor.OpenCursor();
        FCursor.SetNoCursorChangeDetection(true);
    }
    ~TTakenRowsWriter() {
        try {
            FCursor.CloseCursor(true);
        } catch (...) {
            // Closing never throws out of a destructor; the statement's result or error stands.
        }
    }
    TDataCursor& Cursor() { return FCursor; }
    // Stands on the record; false when it is no longer there.
    bool Find(int32_t physical) {
        uint8_t bookmark[sizeof(int32_t)];
        WriteValue(bookmark, physical);
        return FCursor.SetToBookmark(bookmark, false, true);
    }

private:
    TDataCursor FCursor;
};

void ApplyTakenRows(TDataQuery& query, TSourceTable& target, const TTakenRows& taken,
                    TChangeTransaction& transaction) {
    TTakenRowsWriter writer(target);
    TDataCursor& cursor = writer.Cursor();
    transaction.AlsoSynchronise(&cursor);
    std::vector<uint8_t> record(cursor.RecordSize(), 0), buffer;
    std::vector<std::unique_ptr<TExpToken>> values;
    TTakenRowReader reader{taken};
    const pEvaluateFieldCallback loader = taken.BlobColumns.empty() ? GetSourceFieldValue : GetTakenRowFieldValue;
    for (size_t i = 0; i < taken.Records.size(); ++i) {
        const int32_t physical = taken.Records[i];
        if (query.QueryType == stmtkind::Delete) {
            if (!writer.Find(physical)) continue;
            cursor.GetCurrentRecord(record.data(), false);
            cursor.DeleteRecord(record.data(), false);
            transaction.RowWritten();
            continue;
        }
        if (!writer.Find(physical)) continue;
        // The target's row as the writes before left it; the other tables' rows as taken.
        cursor.GetCurrentRecord(target.CurRecord.data(), false);
        target.RowInCursor = false;
        const uint8_t* image = taken.Images.data() + i * taken.ImageSize;
        for (const auto& table : query.SourceTables) {
            if (table.get() == &target) continue;
            std::copy(image, image + table->CurRecord.size(), table->CurRecord.begin());
            table->RowInCursor = false;
            image += table->CurRecord.size();
        }
        reader.Row = i;
        EvaluateUpdateValues(query, values, loader, &reader);
        UpdateCurrentRecord(query, cursor, record, target.CurRecord.data(), values, buffer);
        transaction.RowWritten();
    }
    transaction.AlsoSynchronise(nullptr);
}

bool ExecuteUpdateOrDelete(TDataQuery& query, TSourceTable& target) {
    TDataCursor& cursor = *target.Cursor;
    const bool isDelete = query.QueryType == stmtkind::Delete;
    if (!RefreshSourceRows(query)) return false;
    TChangeTransaction transaction(query, target);
    TChangeDetectionOff detection(query);
    TProgress progress(query, cursor);
    bool completed = false;
    if (ReadsTargetAgain(query)) {
        TTakenRows taken;
        completed = TakeCandidateRows(query, target, progress, taken);
        if (completed) ApplyTakenRows(query, target, taken, transaction);
    } else {
        std::vector<uint8_t> record(cursor.RecordSize(), 0), buffer;
        std::vector<std::unique_ptr<TExpToken>> values;
        int32_t lastChanged = -1;
        completed = WalkCandidateRows(query, target, progress, [&] {
            // A deleted row's further matches are not read: the walk goes on with the target's next row.
            if (isDelete) {
                cursor.DeleteRecord(target.CurRecord.data(), false);
                transaction.RowWritten();
                return true;
            }
            const int32_t physical = cursor.PhysicalRecordNumber();
            // A record met again (an updated one) is changed once; UPDATE over a join changes it
            // once per matching row.
            if (physical == lastChanged && !query.JoinedResult) return false;
            EvaluateUpdateValues(query, values);
            UpdateCurrentRecord(query, cursor, record, target.CurRecord.data(), values, buffer);
            lastChanged = cursor.PhysicalRecordNumber();
            transaction.RowWritten();
            return false;
        });
    }
    transaction.Finish(!completed);
    if (completed) progress.Finish();
    return completed;
}

}  // namespace

void PrepareChangeQuery(TDataQuery& query) {
    TExpressionVerifier& verifier = Verifier(query);
    OpenTables(query);
    TSourceTable* target = query.MasterSourceTable();
    if (query.QueryType == stmtkind::Insert) {
        TDataQuery* select = query.SubQueries.empty() ? nullptr : query.SubQueries.front().get();
        if (select && select->SubSelectType != stInsertSelect) select = nullptr;
        if (select) AddInsertSelectValues(query, *select);
        ResolveUpdateFields(query, true);
        VerifyUpdateValues(query, select != nullptr);
        OpenExtraTables(query);
        return;
    }
    verifier.SetFieldCallback(&query, ResolveSelectField);
    if (query.QueryType == stmtkind::Update) {
        ResolveUpdateFields(query, false);
        VerifyUpdateValues(query, false);
    }
    PlanJoins(query);
    // The changed table drives the row walk: its rows are the ones written.
    if (query.MasterSourceTable() != target)
        query.ExecuteError("The table being changed cannot be the target of a RIGHT OUTER JOIN");
    OpenExtraTables(query);
}

bool ExecuteChangeQuery(TDataQuery& query) {
    TSourceTable& target = *query.MasterSourceTable();
    TDataQuery* select = query.SubQueries.empty() ? nullptr : query.SubQueries.front().get();
    // A value of LASTAUTOINC or IDENT_CURRENT is the table's as it is now, also in a row of values.
    RefreshExtraTables(query);
    // One row of values reads nothing of the table: its append takes the write lock, which brings
    // the cursor up to date.
    if (query.QueryType == stmtkind::Insert && !(select && select->SubSelectType == stInsertSelect))
        return ExecuteInsertValues(query, target);
    // UPDATE and DELETE take each table's read lock, which brings its cursor up to date, as their
    // rows' walk begins (RefreshSourceRows), after their kept filters took the new values.
    if (query.QueryType != stmtkind::Insert) return ExecuteUpdateOrDelete(query, target);
    target.Cursor->Refresh();
    return ExecuteInsertSelect(query, target, *select);
}

}  // namespace korvel
