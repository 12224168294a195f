// Source tables at execution: opening the table's cursor, reading its rows into the current record
// (only rows that pass the table's checks), and the nested loops that walk the joined rows of every
// table linked below it.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/tables/record.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/fulltext/expr_cursor.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/keys.h"
#include "engine/sql/join/join_filter.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/row_test.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {

std::mutex gSourceTablesLock;
std::unordered_set<const void*>& LiveSourceTables() {
    static std::unordered_set<const void*> tables;
    return tables;
}

void RegisterSourceTable(const TSourceTable* table, bool add) {
    std::lock_guard<std::mutex> lock(gSourceTablesLock);
    if (add) LiveSourceTables().insert(table);
    else LiveSourceTables().erase(table);
}

class TSqlEvalServices final : public IExprEvalServices {
public:
    TExprDataSourceKind DataSourceKind(void* dataSource) override {
        std::lock_guard<std::mutex> lock(gSourceTablesLock);
        return LiveSourceTables().count(dataSource) ? TExprDataSourceKind::QuerySourceTable
                                                    : TExprDataSourceKind::Other;
    }
    IExprCursor* CursorOfDataSource(void* dataSource) override {
        if (DataSourceKind(dataSource) != TExprDataSourceKind::QuerySourceTable) return nullptr;
        auto* table = static_cast<TSourceTable*>(dataSource);
        if (!table->Cursor) table->Open(false);
        return table->ExprCursor.get();
    }
    std::string TableNameOfDataSource(void* dataSource) override {
        if (DataSourceKind(dataSource) != TExprDataSourceKind::QuerySourceTable) return {};
        return static_cast<TSourceTable*>(dataSource)->TableName();
    }
    IExprSubQuery* SubQueryOf(void* sourceObject) override {
        // Only SQL sub-selects carry a query as their source object.
        return sourceObject ? static_cast<TDataQuery*>(sourceObject) : nullptr;
    }
    // Hands the call to the engine whose definitions the statement was parsed against. The engine's
    // parameter record keeps a BLOB as a parameter slot (flag, length, address), so the values are
    // laid out again in that form.
    void CustomFunction(const std::string& functionName, const std::vector<TCustomFunctionParam>& params,
                        const uint8_t* paramRecord, uint8_t resultDataType, uint8_t resultSubType,
                        int32_t& resultSize, std::unique_ptr<uint8_t[]>& resultBuffer) override {
        resultSize = 0;
        resultBuffer.reset();
        auto* engine = dynamic_cast<TDataEngine*>(InstalledExprEngineServices());
        if (!engine || params.size() > UINT16_MAX) return;
        std::vector<TFieldDefinition> definitions(params.size());
        std::vector<const TFieldDefinition*> pointers(params.size());
        std::vector<uint8_t> record;
        for (size_t i = 0; i < params.size(); ++i) {
            const TCustomFunctionParam& p = params[i];
            TFieldDefinition& d = definitions[i];
            d.FieldNum = p.FieldNum;
            d.FieldName = p.FieldName;
            d.DataType = p.DataType;
            d.SubType = p.SubType;
            d.DataDecimals = d.Decimals = p.DataDecimals;
            if (record.size() > UINT16_MAX) return;
            d.Offset = static_cast<uint16_t>(record.size());
            const uint8_t* slot = paramRecord + p.Offset;
            if (p.DataType == fldBLOB) {
                uint32_t length = 0;
                uint64_t address = 0;
                std::memcpy(&length, slot + 1, sizeof length);
                std::memcpy(&address, slot + 9, sizeof address);
                record.resize(record.size() + blobparam::SlotSize);
                blobparam::WriteSlot(record.data() + d.Offset, slot[0] != 0, length,
                                     reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)));
                d.Length = d.DataSize = static_cast<uint16_t>(blobparam::SlotSize - 1);
            } else {
                d.Length = d.DataSize = p.DataSize;
                record.insert(record.end(), slot, slot + 1 + p.DataSize);
            }
            pointers[i] = &d;
        }
        record.push_back(0);
        engine->CustomFunction(functionName, static_cast<uint16_t>(params.size()), pointers.data(), record.data(),
                               resultDataType, resultSubType, resultSize, resultBuffer);
    }
};

}  // namespace

void InstallSqlEvalServices() {
    static TSqlEvalServices services;
    if (InstalledExprEvalServices() != &services) InstallExprEvalServices(&services);
}

bool ReadBlobValue(TDataCursor& cursor, uint16_t fieldNum, uint8_t* record, std::string& value) {
    value.clear();
    int32_t size = 0;
    cursor.OpenBlob(fieldNum, record, kBlobOpenRead, false, false, size);
    struct TFree {
        TDataCursor& C;
        uint16_t Field;
        uint8_t* Record;
        ~TFree() {
            try {
                C.FreeBlob(Field, Record);
            } catch (...) {
                // Freeing a read buffer never fails the read.
            }
        }
    } release{cursor, fieldNum, record};
    if (size <= 0) return false;
    value.resize(static_cast<size_t>(size));
    int32_t got = 0;
    cursor.GetBlob(fieldNum, record, 0, value.data(), size, got);
    value.resize(static_cast<size_t>(std::max(0, std::min(got, size))));
    return true;
}

bool GetSourceFieldValue(void*, void*, TExpToken* token) {
    auto* table = static_cast<TSourceTable*>(token->DataSource);
    if (!table || !table->Cursor || table->CurRecord.empty() || token->FieldNumber == 0) {
        SetExprNull(*token);
        return true;
    }
    TDataCursor& cursor = *table->Cursor;
    const TFieldDefinition& def = *cursor.GetFieldDefinition(static_cast<int16_t>(token->FieldNumber));
    if (def.DataType == fldBLOB) {
        // Read whole; a memo gets its terminating zero. The read keeps its buffer in the image.
        table->KeepRowCopy();
        std::string value;
        const bool present = ReadBlobValue(cursor, token->FieldNumber, table->CurRecord.data(), value);
        const bool memo = def.SubType == exprsubtype::Memo;
        if (value.size() > static_cast<size_t>(TExpressionVerifier::MaxValueSize))
            value.resize(static_cast<size_t>(TExpressionVerifier::MaxValueSize));
        token->SetDataSize(static_cast<int32_t>(value.size() + (memo ? 1 : 0)));
        if (!value.empty()) std::memcpy(token->Value(), value.data(), value.size());
        if (memo) token->Value()[value.size()] = 0;
        token->IsNull = !present;
        return true;
    }
    token->SetDataSize(def.DataSize);
    bool blank = true;
    cursor.ReadFieldValue(def, table->RowImage(), token->Value(), blank);
    token->IsNull = blank;
    if (def.DataType == fldSTRING) {
        const auto* text = reinterpret_cast<const char*>(token->Value());
        const size_t length = blank ? 0 : strnlen(text, static_cast<size_t>(def.DataSize));
        if (blank) token->Value()[0] = 0;
        token->SetDataSize(static_cast<int32_t>(length + 1));
    }
    return true;
}

bool ConditionHolds(TDataQuery& query, TExpToken* condition) {
    if (!condition) return true;
    EvaluateExpression(condition, nullptr, &query, GetSourceFieldValue, static_cast<uint32_t>(query.LocaleID));
    return !condition->IsNull && ExprWord(*condition) != 0;
}

TSourceTable::TSourceTable(TDataQuery* owner) : DataQuery(owner) {}

TSourceTable::~TSourceTable() {
    RegisterSourceTable(this, false);
    Joins.clear();
    RowChecks.clear();
    WhereConditions.clear();
    ExprCursor.reset();
    if (Cursor) {
        try {
            Cursor->CloseCursor(true);
        } catch (...) {
            // Closing a source table never throws out of a destructor.
        }
        delete Cursor;
        Cursor = nullptr;
    }
    OwnedDatabase.reset();
}

bool TSourceTable::InDatabase(const TDataDirectory& database) const {
    if (database.InMemory() && FDirectoryName == "Memory") return true;
    const std::string own = StripTrailingPathDelimiters(NormalizePathDelimiters(database.Directory()));
    const std::string wanted = StripTrailingPathDelimiters(NormalizePathDelimiters(FDirectoryName));
    if (CompareTextNoCase(own, wanted) == 0) return true;
    // A second object for the same database would wait on the first one's transaction locks.
    const TDataSession* session = database.DataSession();
    return session && session->IsServer() && !database.Name().empty() &&
           CompareTextNoCase(database.Name(), FDirectoryName) == 0;
}

void TSourceTable::Open(bool wantLive) {
    if (Cursor) return;
    TDataDirectory* statementDatabase = DataQuery->DataDirectory();
    if (FDirectoryName.empty() || InDatabase(*statementDatabase)) {
        Database = statementDatabase;
    } else {
        OwnedDatabase = OpenFolderDatabase(statementDatabase->DataSession(), FDirectoryName);
        Database = OwnedDatabase.get();
    }
    auto cursor = std::make_unique<TDataCursor>(*Database);
    cursor->SetTableName(FTableName);
    cursor->SetReadOnly(!wantLive);
    cursor->SetExclusive(Exclusive);
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    CopyRows = wantLive || cursor->IsRemote();
    RowInCursor = false;
    Cursor = cursor.release();
    ExprCursor = std::make_unique<TDataCursorExprAdapter>(*Cursor);
    RegisterSourceTable(this, true);
}

void TSourceTable::RegisterNamedOnly() { RegisterSourceTable(this, true); }

void TSourceTable::InitializeCurRecordBuffer() {
    if (Cursor) CurRecord.assign(Cursor->RecordSize(), 0);
    RowInCursor = false;
}

const uint8_t* TSourceTable::RowImage() const { return RowInCursor ? Cursor->CurrentRecordBuffer() : CurRecord.data(); }

void TSourceTable::KeepRowCopy() {
    if (!RowInCursor) return;
    std::memcpy(CurRecord.data(), Cursor->CurrentRecordBuffer(), CurRecord.size());
    PutRecordNo(CurRecord.data(), Cursor->CurrentRecordNumber());
    RowInCursor = false;
}

TJoin* TSourceTable::GetJoin(TJoinType joinType, TSourceTable* target) const {
    for (const auto& join : Joins)
        if (join->JoinType == joinType && join->TargetTable == target) return join.get();
    return nullptr;
}

void TSourceTable::AddJoin(TJoinType joinType, TExpToken* condition, TSourceTable* target) {
    for (auto& join : Joins) {
        if (join->TargetTable != target || (join->JoinType != joinType && join->JoinType != jtNone)) continue;
        if (condition) {
            join->JoinType = joinType;
            TExpToken* tokens = join->JoinTokens.release();
            AppendAndCondition(tokens, condition);
            join->JoinTokens.reset(tokens);
        }
        return;
    }
    // A join with a condition replaces the cartesian link the FROM list chained to its target from
    // another table: left there, that link would still make the target hang from that table while
    // RIGHT OUTER joins are turned round.
    if (condition && joinType != jtNone && DataQuery) {
        for (auto& table : DataQuery->SourceTables) {
            if (table.get() == this) continue;
            auto& links = table->Joins;
            const auto link = std::find_if(links.begin(), links.end(), [&](const auto& j) {
                return j->TargetTable == target && j->JoinType == jtNone;
            });
            if (link == links.end()) continue;
            std::unique_ptr<TJoin> taken = std::move(*link);
            links.erase(link);
            taken->JoinType = joinType;
            taken->JoinTokens.reset(condition);
            Joins.push_back(std::move(taken));
            return;
        }
    }
    auto join = std::make_unique<TJoin>();
    join->JoinType = joinType;
    join->TargetTable = target;
    join->JoinTokens.reset(condition);
    Joins.push_back(std::move(join));
}

void TSourceTable::AddRowCheck(TExpToken* condition) {
    WhereConditions.emplace_back(condition);
    RowChecks.push_back(condition);
}

void TSourceTable::BumpJoinOrders() {
    for (auto& join : Joins) {
        if (join->JoinType == jtNone) continue;
        join->TargetTable->JoinOrder = static_cast<uint16_t>(JoinOrder + 1);
        join->TargetTable->BumpJoinOrders();
    }
}

bool TSourceTable::RowPasses() {
    if (IncomingJoin && IncomingJoin->JoinTokens && !(IncomingJoin->FilterDecides && IncomingJoin->FilterHandle != 0) &&
        !ConditionHolds(*DataQuery, IncomingJoin->JoinTokens.get()))
        return false;
    if (RowChecks.empty()) return true;
    if (!FRowTestsReady) PrepareRowTests();
    if (!FRowTestsAny) {
        for (TExpToken* check : RowChecks)
            if (!ConditionHolds(*DataQuery, check)) return false;
        return true;
    }
    const uint8_t* row = RowImage();
    for (size_t i = 0; i < RowChecks.size(); ++i) {
        const int holds = FRowTests[i] ? FRowTests[i]->Test(row) : -1;
        if (holds == 0 || (holds < 0 && !ConditionHolds(*DataQuery, RowChecks[i]))) return false;
    }
    return true;
}

void TSourceTable::PrepareRowTests() {
    if (FRowTestsCursor != Cursor || FRowTestsFor != RowChecks) {
        FRowTests.clear();
        FRowTestsAny = false;
        for (TExpToken* check : RowChecks) {
            auto test = std::make_unique<TRowTest>();
            if (!test->Build(check, this, *Cursor)) test.reset();
            FRowTestsAny = FRowTestsAny || test;
            FRowTests.push_back(std::move(test));
        }
        FRowTestsFor = RowChecks;
        FRowTestsCursor = Cursor;
    }
    for (auto& test : FRowTests)
        if (test) test->TakeConstants();
    FRowTestsReady = true;
}

bool TSourceTable::StepRow(bool first) {
    if (CopyRows) {
        if (first) Cursor->SetToBegin();
        return Cursor->GetNextRecord(CurRecord.data()) == 0;
    }
    // The row stays in the cursor's record; the first one is read where the cursor is put.
    RowInCursor = true;
    const bool moved = first ? Cursor->GoFirstRecord() : Cursor->NextRecord();
    return moved && !Cursor->IsEOF();
}

bool TSourceTable::RowAtEnd() {
    // The table's columns now read as NULL.
    RowInCursor = false;
    std::fill(CurRecord.begin(), CurRecord.end(), 0);
    EndOfTable = true;
    return false;
}

bool TSourceTable::FirstRecord() {
    EndOfTable = false;
    RowFromJoinCache = false;
    FRowTestsReady = false;
    if (!StepRow(true)) return RowAtEnd();
    if (GetRecordStatus(RowImage()) == 0 && RowPasses()) return true;
    return NextRecord();
}

bool TSourceTable::NextRecord() {
    EndOfTable = false;
    RowFromJoinCache = false;
    for (;;) {
        if (!StepRow(false)) return RowAtEnd();
        if (GetRecordStatus(RowImage()) == 0 && RowPasses()) return true;
    }
}

TPrimaryIndexOnExit::~TPrimaryIndexOnExit() {
    try {
        FCursor.SelectIndex(0);
    } catch (...) {
        // The statement's own result or error matters more.
    }
}

bool TBulkPrimaryKeysEnd::Begin(TDataCursor& cursor) {
    if (!cursor.BeginBulkPrimaryKeys()) return false;
    FCursor = &cursor;
    return true;
}

void TBulkPrimaryKeysEnd::Finish() {
    if (FCursor) std::exchange(FCursor, nullptr)->EndBulkPrimaryKeys();
}

TBulkPrimaryKeysEnd::~TBulkPrimaryKeysEnd() {
    try {
        Finish();
    } catch (...) {
        // The fill's own error is the one to report.
    }
}

namespace {

// Probes that seldom meet a value again stop keeping rows after this many misses.
constexpr size_t kJoinCacheTrialMisses = 64;
constexpr size_t kJoinCacheMaxRows = 4096;
// And the kept keys and rows take at most this many bytes (rows of a wide table are kept fewer).
constexpr size_t kJoinCacheMaxBytes = size_t{4} << 20;

size_t JoinKeyHash(const uint8_t* key, size_t width) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < width; ++i) h = (h ^ key[i]) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

// The entry of the present key, or -1.
int64_t FindJoinRow(const TJoinRowCache& cache) {
    if (cache.Slots.empty()) return -1;
    const size_t mask = cache.Slots.size() - 1;
    for (size_t at = JoinKeyHash(cache.Key.data(), cache.Width) & mask; cache.Slots[at] != 0; at = (at + 1) & mask) {
        const size_t i = cache.Slots[at] - 1;
        if (std::memcmp(cache.Keys.data() + i * cache.Width, cache.Key.data(), cache.Width) == 0)
            return static_cast<int64_t>(i);
    }
    return -1;
}

void PlaceJoinRow(TJoinRowCache& cache, size_t i) {
    const size_t mask = cache.Slots.size() - 1;
    size_t at = JoinKeyHash(cache.Keys.data() + i * cache.Width, cache.Width) & mask;
    while (cache.Slots[at] != 0) at = (at + 1) & mask;
    cache.Slots[at] = static_cast<uint32_t>(i + 1);
}

// Keeps the present key's row (null: none).
void AddJoinRow(TJoinRowCache& cache, const uint8_t* image) {
    const size_t n = cache.Count();
    if (cache.Slots.empty()) cache.Slots.assign(64, 0);
    if ((n + 1) * 2 > cache.Slots.size()) {
        cache.Slots.assign(cache.Slots.size() * 2, 0);
        for (size_t i = 0; i < n; ++i) PlaceJoinRow(cache, i);
    }
    cache.Keys.insert(cache.Keys.end(), cache.Key.begin(), cache.Key.end());
    cache.Found.push_back(image ? 1 : 0);
    if (image)
        cache.Images.insert(cache.Images.end(), image, image + cache.RowSize);
    else
        cache.Images.resize(cache.Images.size() + cache.RowSize, 0);
    PlaceJoinRow(cache, n);
}

// The key of the outer row's values in the cache's columns (each column's stored bytes, its
// null flag first), or false when the cache does not serve now. A change of the target's data,
// index or record count (seen under the read lock the caller took) empties the cache.
bool JoinCacheKey(TJoin& join) {
    TJoinRowCache& cache = join.RowCache;
    if (!cache.Usable || join.FilterHandle == 0) return false;
    if (cache.Misses > kJoinCacheTrialMisses && cache.Hits * 4 < cache.Misses) return false;
    TSourceTable& target = *join.TargetTable;
    TDataCursor& cursor = *target.Cursor;
    const TDataTable* table = cursor.DataTable();
    if (!table) return false;
    const int32_t used = cursor.PhysicalRecordsUsed();
    const int32_t dataStamp = table->LastDataUpdateStamp(), indexStamp = table->LastIndexUpdateStamp();
    if (cache.Used != used || cache.DataStamp != dataStamp || cache.IndexStamp != indexStamp ||
        cache.RowSize != target.CurRecord.size()) {
        cache.Clear();
        cache.Used = used;
        cache.DataStamp = dataStamp;
        cache.IndexStamp = indexStamp;
        cache.RowSize = target.CurRecord.size();
    }
    cache.Key.clear();
    for (const auto& [source, field] : cache.Columns) {
        const TFieldDefinition* def = source->Cursor->GetFieldDefinition(static_cast<int16_t>(field));
        const uint8_t* image = source->RowImage();
        if (!def || static_cast<size_t>(def->Offset) + 1 + def->DataSize > source->CurRecord.size()) return false;
        cache.Key.insert(cache.Key.end(), image + def->Offset, image + def->Offset + 1 + def->DataSize);
    }
    if (cache.Width != cache.Key.size()) {
        cache.Clear();
        cache.Width = cache.Key.size();
    }
    return true;
}

}  // namespace

bool TSourceTable::InitializeJoin(TJoin& join) {
    TSourceTable& target = *join.TargetTable;
    // One read lock for the filter's new key range and the first joined row.
    TReadLockScope hold(*target.Cursor, TReadLockScope::TEntry::Lock);
    TJoinRowCache& cache = join.RowCache;
    const bool keyed = JoinCacheKey(join);
    if (keyed) {
        const int64_t found = FindJoinRow(cache);
        if (found >= 0) {
            ++cache.Hits;
            target.EndOfTable = false;
            if (cache.Found[static_cast<size_t>(found)] == 0) {
                target.RowAtEnd();
                return join.JoinType == jtLeftOuter;
            }
            std::memcpy(target.CurRecord.data(), cache.Images.data() + static_cast<size_t>(found) * cache.RowSize,
                        cache.RowSize);
            target.RowInCursor = false;
            target.RowFromJoinCache = true;
            return true;
        }
        ++cache.Misses;
    }
    BuildJoinFilter(*DataQuery, join);
    const bool read = target.FirstRecordRead();
    // Kept when the value found no row, or its one row (the filter passes no other).
    if (keyed && cache.Usable && cache.Count() < kJoinCacheMaxRows &&
        (cache.Count() + 1) * (cache.Width + cache.RowSize + 1) <= kJoinCacheMaxBytes &&
        (!read || target.Cursor->RecordCount() == 1)) {
        if (read && target.RowInCursor) {
            target.KeepRowCopy();
            target.RowInCursor = true;
        }
        AddJoinRow(cache, read ? target.CurRecord.data() : nullptr);
    }
    if (read) return true;
    return join.JoinType == jtLeftOuter;
}

bool TSourceTable::InitializeJoinsFrom(size_t first) {
    size_t i = first;
    while (i < Joins.size()) {
        if (InitializeJoin(*Joins[i])) {
            ++i;
            continue;
        }
        // Rows of the joins before it cannot help a join that reads none of their tables.
        if (!Joins[i]->ReadsEarlierJoins) return false;
        size_t moved = i;
        do {
            if (moved == 0) return false;
            --moved;
        } while (!Joins[moved]->TargetTable->NextRecordRead());
        i = moved + 1;
    }
    return true;
}

bool TSourceTable::FirstJoinedRow() {
    if (!FirstRecord()) return false;
    if (Joins.empty()) return true;
    for (;;) {
        if (InitializeJoinsFrom(0)) return true;
        if (!NextRecord()) return false;
    }
}

bool TSourceTable::BranchHolds() {
    return !IncomingJoin || !IncomingJoin->BranchTokens || ConditionHolds(*DataQuery, IncomingJoin->BranchTokens.get());
}

bool TSourceTable::FirstRecordRead() {
    bool read = FirstJoinedRow();
    while (read && !BranchHolds()) read = NextJoinedRow();
    if (read) return true;
    // No joined row here: an outer join shows this table as NULLs, and every table joined below it
    // has no row either (its join condition is never tried against the NULLs, which would equal
    // NULL keys).
    NoJoinedRows();
    return false;
}

void TSourceTable::NoJoinedRows() {
    for (auto& join : Joins) {
        join->TargetTable->RowAtEnd();
        join->TargetTable->NoJoinedRows();
    }
}

bool TSourceTable::NextRecordRead() {
    bool read = NextJoinedRow();
    while (read && !BranchHolds()) read = NextJoinedRow();
    return read;
}

bool TSourceTable::NextJoinedRow() {
    // A table at its end (the NULL row of an outer join included) has no next joined row.
    if (EndOfTable) return false;
    if (RowFromJoinCache) {
        RowFromJoinCache = false;
        return RowAtEnd();
    }
    if (Joins.empty()) return NextRecord();
    // The last join moves on first; a join that has run out moves the one before it on and starts
    // again.
    for (size_t j = Joins.size(); j-- > 0;)
        if (Joins[j]->TargetTable->NextRecordRead()) return InitializeJoinsFrom(j + 1) || NextOwnRecordRead();
    return NextOwnRecordRead();
}

bool TSourceTable::NextOwnRecordRead() {
    for (;;) {
        if (!NextRecord()) return false;
        if (InitializeJoinsFrom(0)) return true;
    }
}

}  // namespace korvel
