#pragma once
// The engine error codes that the expression front end raises for its two callers: a table
// filter's text and an SQL statement. The engine's error table includes this header, so each
// code has one definition.
#include <cstdint>

namespace korvel {

inline constexpr uint16_t KORVEL_INVALIDFILTER = 10051;
inline constexpr uint16_t KORVEL_SQLPARSE = 11949;

}  // namespace korvel
