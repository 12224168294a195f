#pragma once
// Engine error codes of the two parsing callers (table filters and SQL statements), shared with the
// engine's table of error codes.
#include <cstdint>

namespace korvel {

inline constexpr uint16_t KORVEL_INVALIDFILTER = 10051;
inline constexpr uint16_t KORVEL_SQLPARSE = 11949;

}  // namespace korvel
