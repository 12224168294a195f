#pragma once
// A table named in a query's FROM list, in a JOIN clause or as the target of INSERT, UPDATE or
// DELETE: its database and table names, its correlation name, its place in the text and in the
// output and join orders. The parsers fill it; opening and stepping belong to execution.
#include <cstdint>
#include <string>

namespace korvel {

class TDataQuery;

class TSourceTable {
public:
    explicit TSourceTable(TDataQuery* owner) : DataQuery(owner) {}
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;

    TDataQuery* DataQuery;
    uint16_t JoinOrder = 0;
    int16_t OutputOrder = 0;
    bool Exclusive = false;
    int32_t Line = 0;
    int32_t Column = 0;

    const std::string& DirectoryName() const { return FDirectoryName; }
    const std::string& TableName() const { return FTableName; }
    const std::string& AliasName() const { return FAliasName; }
    // Resolves a name as written (a table, or a path to one) into database and table; the alias
    // follows the table name until one is set.
    void SetTableName(const std::string& name);
    void SetAliasName(const std::string& alias) {
        FAliasName = alias;
        FAliasSet = true;
    }

private:
    std::string FWrittenName;
    std::string FDirectoryName;
    std::string FTableName;
    std::string FAliasName;
    bool FAliasSet = false;
};

}  // namespace korvel
