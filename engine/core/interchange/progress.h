#pragma once
// Stepped progress of a long cursor operation: a percentage goes to the cursor's progress callback
// when it has grown by at least the session's progress step since the last report, and 100 is
// reported once at the end.
#include <cstdint>

#include "engine/core/cursor/cursor.h"

namespace korvel {

class TCursorProgress {
public:
    explicit TCursorProgress(TDataCursor& cursor) : FCursor(cursor), FStep(cursor.ProgressPercent()) {}

    // done of total (nothing when total is not above 0).
    void Report(int64_t done, int64_t total) {
        if (total <= 0) return;
        if (done > total) done = total;
        if (done < 0) done = 0;
        const auto percent = static_cast<uint16_t>(done * 100 / total);
        if (percent >= FLast + FStep && percent > FLast) {
            FLast = percent;
            FCursor.DoProgress(percent);
        }
    }
    void Finish() {
        if (FLast != 100) {
            FLast = 100;
            FCursor.DoProgress(100);
        }
    }
    uint16_t Last() const { return FLast; }

private:
    TDataCursor& FCursor;
    uint16_t FStep;
    uint16_t FLast = 0;
};

}  // namespace korvel
