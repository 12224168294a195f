#pragma once
// The engine error as the component layer raises it: "KORVEL Engine Error # <code> <text>", a
// database error of the dataset framework, with the context copied from the engine's last error
// (names in `Context`, operating-system and socket numbers). The storage engine raises it through
// RaiseEngineError, which reads the installed engine instance's context.
#include <type_traits>

#include "engine/core/engine/engine_instance.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

static_assert(std::is_base_of_v<platform::EDatabaseError, EKORVELEngineError>,
              "engine errors are database errors of the dataset framework");

// Context fields under the names applications use.
inline const std::string& ErrorTableName(const EKORVELEngineError& e) { return e.Context.TableName; }
inline const std::string& ErrorDatabaseName(const EKORVELEngineError& e) { return e.Context.DatabaseName; }
inline const std::string& ErrorFieldName(const EKORVELEngineError& e) { return e.Context.FieldName; }
inline const std::string& ErrorIndexName(const EKORVELEngineError& e) { return e.Context.IndexName; }

}  // namespace korvel
