#pragma once
// What the SELECT preparation and execution share.
#include "engine/lib/expr/token.h"

#include <cstdint>
#include <string>

namespace korvel {

class TDataQuery;
class TDataCursor;

// The whole value of a BLOB field of a record; false for a NULL (empty) BLOB.
bool ReadBlobValue(TDataCursor& cursor, uint16_t fieldNum, uint8_t* record, std::string& value);

// Installs the evaluator's services for SQL statements: source tables as column data sources and
// queries as IN sub-queries.
void InstallSqlEvalServices();
// Column loader of the evaluator: the value of a column token from the current record of the
// source table it is bound to (NULL at the table's end, and for a token bound to none).
bool GetSourceFieldValue(void* clientData, void* recordData, TExpToken* token);
// Evaluates a condition over the current records: true only when it is true (not NULL).
bool ConditionHolds(TDataQuery& query, TExpToken* condition);
// True when the tree holds a column anywhere.
bool ContainsFieldTokensOf(const TExpToken* token);

}  // namespace korvel
