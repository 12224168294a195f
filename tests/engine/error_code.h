#pragma once
// The engine error code an operation raises, 0 when it raises none.
#include <cstdint>
#include <functional>

#include "engine/lib/support/engine_error.h"

namespace vermana_test {

inline uint16_t ErrorCodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const korvel::EEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

}  // namespace vermana_test
