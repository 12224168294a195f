#pragma once
// The few engine-object services the SQL front end calls, kept apart from the expression parser's
// declarations (both name the same error constants).
#include <cstdint>
#include <string>

namespace korvel {

class TDataSession;
class TDataDirectory;

bool SqlIsValidLocale(TDataSession* session, int32_t localeID);
// The locale ID of a locale constant; false when the name is no locale constant.
bool SqlLocaleConstantToID(TDataSession* session, const std::string& name, int32_t& localeID);
void SqlTrigger(TDataSession* session, TDataDirectory* database, uint8_t statementType, const std::string& sql,
                double executionTime, int32_t rowsAffected);

}  // namespace korvel
