/*
 * Sends engine errors through one process-wide raiser; its release store and acquire load let a
 * thread that sees it also see its construction.
 */
#include "engine/lib/support/engine_error.h"

#include <atomic>

namespace korvel {

namespace {
std::atomic<IErrorRaiser*> g_raiser{nullptr};
}

void InstallErrorRaiser(IErrorRaiser* raiser) { g_raiser.store(raiser, std::memory_order_release); }

IErrorRaiser* InstalledErrorRaiser() { return g_raiser.load(std::memory_order_acquire); }

void RaiseError(uint16_t code, const TErrorContext& context) {
    if (IErrorRaiser* raiser = InstalledErrorRaiser()) raiser->RaiseError(code, context);
    // Reached only when no raiser is installed.
    throw EEngineError(code, context, "KORVEL Engine Error # " + std::to_string(code));
}

}  // namespace korvel
