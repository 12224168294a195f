#pragma once
// INSERT, UPDATE and DELETE: preparation binds the target columns of the first source table and
// verifies the values against them; execution writes the rows.
namespace korvel {

class TDataQuery;

void PrepareChangeQuery(TDataQuery& query);
// False when the caller aborted through the progress callback (the rows of the last intermediate
// commit stay, RowsAffected counts them).
bool ExecuteChangeQuery(TDataQuery& query);

}  // namespace korvel
