#pragma once
// The server's refusals of procedures and events: codes that have a message and no constant name.
#include <cstdint>

namespace korvel {

inline constexpr uint16_t kInvalidProcedure = 11299;
inline constexpr uint16_t kNoProcedure = 11300;
inline constexpr uint16_t kDuplicateProcedure = 11301;
inline constexpr uint16_t kInvalidProcedureUser = 11302;
inline constexpr uint16_t kNoProcedureUser = 11303;
inline constexpr uint16_t kDuplicateProcedureUser = 11304;
inline constexpr uint16_t kInvalidEvent = 11305;
inline constexpr uint16_t kNoEvent = 11306;
inline constexpr uint16_t kDuplicateEvent = 11307;

}  // namespace korvel
