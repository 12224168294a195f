/*
 * Keeps one process-wide services pointer: installing replaces it, and each lookup loads it
 * afresh, so lookups follow the latest installation.
 */
#include "engine/lib/expr/seams.h"

#include <atomic>

namespace korvel {

namespace {
std::atomic<IExprEngineServices*> g_services{nullptr};
}

void InstallExprEngineServices(IExprEngineServices* services) {
    // The release store pairs with the acquire load below, so a reader sees the object as built
    // before installation.
    g_services.store(services, std::memory_order_release);
}

IExprEngineServices* InstalledExprEngineServices() { return g_services.load(std::memory_order_acquire); }

const TFunctionDefinition* ExprFunctionDefinitionByName(const std::string& name) {
    IExprEngineServices* services = InstalledExprEngineServices();
    return services ? services->GetFunctionDefinitionByName(name) : nullptr;
}

std::string ExprDataExtension() {
    IExprEngineServices* services = InstalledExprEngineServices();
    return services ? services->DataExtension() : std::string(".dat");
}

}  // namespace korvel
