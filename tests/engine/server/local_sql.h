#pragma once
// A query statement of a local database with the remote statement's calls, so that the same
// cases can run over both (the SQL processor's rights names clash with the server's, so that its
// header stays inside local_sql.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/remote/remote_statement.h"

namespace korvel {

class TDataCursor;
class TDataDirectory;
class TQueryStatement;

namespace servertest {

class LocalSql {
public:
    explicit LocalSql(TDataDirectory& database);
    ~LocalSql();
    void Prepare(const std::string& sql, bool wantLiveResult = false, int32_t maxNumOfRows = -1,
                 int32_t sqlLineOffset = 1, int32_t sqlColumnOffset = 1);
    void Execute(const std::vector<TRemoteParam>& params = {}, bool genPlan = false);
    uint8_t StatementType() const;
    bool IsLiveResult() const;
    int32_t ParametersCount() const;
    int32_t RowsAffected() const;
    const std::string& TableName() const;
    TDataCursor* ResultSet() const;

private:
    std::unique_ptr<TQueryStatement> FStatement;
    TDataCursor* FResult = nullptr;
};

}  // namespace servertest
}  // namespace korvel
