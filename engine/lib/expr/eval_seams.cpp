/*
 * Keeps the one process-wide services pointer in an atomic, so installing and reading it need no
 * lock.
 */
#include "engine/lib/expr/eval_seams.h"

#include <atomic>

namespace korvel {

namespace {
std::atomic<IExprEvalServices*> gServices{nullptr};
}

void InstallExprEvalServices(IExprEvalServices* services) { gServices.store(services); }

IExprEvalServices* InstalledExprEvalServices() { return gServices.load(); }

}  // namespace korvel
