/*
 * Keeps one process-wide pointer to the installed engine instance and builds the engine's
 * exceptions. Raising a code looks up that instance, takes its engine's last-error context,
 * composes the message and throws. A scope object installs itself when constructed and puts the
 * earlier instance back when destroyed.
 */
#include "engine/core/engine/engine_instance.h"

#include <atomic>

#include "engine/core/engine/engine.h"

namespace korvel {

namespace {
std::atomic<IEngineInstance*> g_instance{nullptr};
}  // namespace

std::string EKORVELEngineError::FormatText(uint16_t code, const std::string& message) {
    return "KORVEL Engine Error # " + std::to_string(code) + " " + message;
}

// The prefixed text goes only to the base class; FErrorText keeps the bare message, so code 12
// with "abc" gives "KORVEL Engine Error # 12 abc" there and "abc" here.
EKORVELEngineError::EKORVELEngineError(uint16_t code, const std::string& message, TErrorContext context,
                                       int32_t osErrorNumber, int32_t socketErrorNumber)
    : EEngineError(code, std::move(context), FormatText(code, message)),
      FErrorText(message),
      FOSErrorNumber(osErrorNumber),
      FSocketErrorNumber(socketErrorNumber) {}

EKORVELEngineError::EKORVELEngineError(uint16_t code, const TLastErrorContext& context)
    : EKORVELEngineError(code, FormatErrorMessage(code, context), static_cast<const TErrorContext&>(context), context.OSErrorNumber,
                         context.SocketErrorNumber) {}

EKORVELEngineError::EKORVELEngineError(uint16_t code, const TDataEngine& engine)
    : EKORVELEngineError(code, engine.LastErrorContext()) {}

// The release store pairs with the acquire load in GetEngineInstance(), so a thread that sees the
// pointer also sees what was written to the instance before it was installed.
void InstallEngineInstance(IEngineInstance* instance) { g_instance.store(instance, std::memory_order_release); }

IEngineInstance* GetEngineInstance() { return g_instance.load(std::memory_order_acquire); }

TDataEngine* GetDataEngine() {
    IEngineInstance* instance = GetEngineInstance();
    return instance ? instance->Handle() : nullptr;
}

void RaiseEngineError(uint16_t errorCode) {
    if (TDataEngine* engine = GetDataEngine()) throw EKORVELEngineError(errorCode, *engine);
    // Without an engine object there is no context: the message is composed from an empty one.
    throw EKORVELEngineError(errorCode, TLastErrorContext{});
}

TEngineInstanceScope::TEngineInstanceScope()
    : FHandle(std::make_unique<TDataEngine>()), FPrevious(GetEngineInstance()) {
    InstallEngineInstance(this);
}

TEngineInstanceScope::~TEngineInstanceScope() {
    // Restores the earlier instance only while this one is still current, so an instance installed
    // later is not overwritten.
    if (GetEngineInstance() == this) InstallEngineInstance(FPrevious);
}

}  // namespace korvel
