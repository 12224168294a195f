#include "tests/engine/server/local_sql.h"

#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/sql/statement/statement.h"

namespace korvel::servertest {

LocalSql::LocalSql(TDataDirectory& database) : FStatement(std::make_unique<TQueryStatement>(&database)) {}

LocalSql::~LocalSql() = default;

void LocalSql::Prepare(const std::string& sql, bool wantLiveResult, int32_t maxNumOfRows, int32_t sqlLineOffset,
                       int32_t sqlColumnOffset) {
    FStatement->WantLiveResult = wantLiveResult;
    FStatement->SetMaxNumOfRows(maxNumOfRows);
    FStatement->PrepareStatement(sql, sqlLineOffset, sqlColumnOffset);
    FResult = FStatement->StatementType() == stmtkind::Select ? FStatement->ResultTable() : nullptr;
}

void LocalSql::Execute(const std::vector<TRemoteParam>& params, bool genPlan) {
    // The values laid out as the statement reads them, as the server lays them out.
    std::vector<TFieldDefinition> definitions;
    size_t size = 0;
    for (const TRemoteParam& p : params) {
        TFieldDefinition d = p.Definition;
        if (d.DataType == exprtype::Blob) d.DataSize = static_cast<uint16_t>(blobparam::SlotSize - 1);
        d.Offset = static_cast<uint16_t>(size);
        size += d.DataSize + 1u;
        definitions.push_back(d);
    }
    std::vector<uint8_t> record(size, 0);
    std::vector<const TFieldDefinition*> pointers;
    for (size_t i = 0; i < params.size(); ++i) {
        const TFieldDefinition& d = definitions[i];
        pointers.push_back(&d);
        uint8_t* slot = record.data() + d.Offset;
        if (d.DataType == exprtype::Blob) {
            blobparam::WriteSlot(slot, !params[i].IsNull, static_cast<uint32_t>(params[i].Value.size()),
                                 params[i].Value.data());
            continue;
        }
        slot[0] = params[i].IsNull ? 0 : 1;
        std::memcpy(slot + 1, params[i].Value.data(), std::min<size_t>(params[i].Value.size(), d.DataSize));
    }
    std::string plan;
    TDataCursor* result = nullptr;
    FStatement->ExecuteStatement(result, static_cast<uint16_t>(params.size()), pointers.data(), record.data(),
                                 genPlan, plan, false, false, false);
    if (result) FResult = result;
}

uint8_t LocalSql::StatementType() const { return FStatement->StatementType(); }
bool LocalSql::IsLiveResult() const { return FStatement->IsLiveResult(); }
int32_t LocalSql::ParametersCount() const { return FStatement->ParametersCount(); }
int32_t LocalSql::RowsAffected() const { return FStatement->RowsAffected(); }
const std::string& LocalSql::TableName() const { return FStatement->TableName(); }
TDataCursor* LocalSql::ResultSet() const { return FResult; }

}  // namespace korvel::servertest
