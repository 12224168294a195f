/*
 * Holds one process-wide factory pointer, null until installed; the release store and acquire load
 * make installation visible across threads.
 */
#include "engine/core/engine/server_factory.h"

#include <atomic>

namespace korvel {

namespace {
std::atomic<TDataServerFactory> g_factory{nullptr};
}

void InstallDataServerFactory(TDataServerFactory factory) { g_factory.store(factory, std::memory_order_release); }

TDataServerFactory InstalledDataServerFactory() { return g_factory.load(std::memory_order_acquire); }

}  // namespace korvel
