#pragma once
// Closes an engine file opened for a short look when it goes out of scope, also on failure; a
// failing close is not reported then, the failure that unwinds matters more.
#include "engine/core/files/engine_file.h"

namespace korvel {

struct TCloseFileQuietly {
    TEngineFile& F;
    ~TCloseFileQuietly() {
        try {
            F.CloseFile();
        } catch (...) {
            // Runs while another error may unwind: that error is the one to report.
        }
    }
};

}  // namespace korvel
