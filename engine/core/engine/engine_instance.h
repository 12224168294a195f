#pragma once
// The seam through which the storage engine reaches its engine object and raises the component
// layer's engine error. The component layer's engine-instance object owns the TDataEngine and
// installs itself here; GetDataEngine() is the only way the rest of the engine reaches it.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/engine/errors.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

class TDataEngine;

// The engine error as callers see it: "KORVEL Engine Error # <code> <message>", with the context
// copied from the engine's last-error context at the moment it was raised.
class EKORVELEngineError : public EEngineError {
public:
    EKORVELEngineError(uint16_t code, const std::string& message, TErrorContext context, int32_t osErrorNumber,
                       int32_t socketErrorNumber);
    // Builds the error from the code's message composed from a last-error context.
    EKORVELEngineError(uint16_t code, const TLastErrorContext& context);
    // Builds the error from the engine's message for the code and its last-error context.
    EKORVELEngineError(uint16_t code, const TDataEngine& engine);

    // The nested message of the context (a handler's text, a parser's detail); empty when none.
    const std::string& ErrorMessage() const { return Context.Message; }
    // The engine's message for the code, without the "KORVEL Engine Error # n" prefix.
    const std::string& ErrorText() const { return FErrorText; }
    int32_t OSErrorNumber() const { return FOSErrorNumber; }
    int32_t SocketErrorNumber() const { return FSocketErrorNumber; }

    static std::string FormatText(uint16_t code, const std::string& message);

private:
    std::string FErrorText;
    int32_t FOSErrorNumber = 0;
    int32_t FSocketErrorNumber = 0;
};

// The process-wide owner of the engine object.
class IEngineInstance {
public:
    virtual ~IEngineInstance() = default;
    virtual TDataEngine* Handle() const = 0;
};

// Installs the engine instance (nullptr: none). Not owned.
void InstallEngineInstance(IEngineInstance* instance);
IEngineInstance* GetEngineInstance();
// The engine object of the installed instance; nullptr while none is installed.
TDataEngine* GetDataEngine();

// Raises EKORVELEngineError for the code with the installed engine's last-error context.
[[noreturn]] void RaiseEngineError(uint16_t errorCode);

// An engine instance that owns an engine object and is installed for its lifetime (used by hosts
// without the component layer, such as tools and tests).
class TEngineInstanceScope : public IEngineInstance {
public:
    TEngineInstanceScope();
    ~TEngineInstanceScope() override;
    TEngineInstanceScope(const TEngineInstanceScope&) = delete;
    TEngineInstanceScope& operator=(const TEngineInstanceScope&) = delete;
    TDataEngine* Handle() const override { return FHandle.get(); }

private:
    std::unique_ptr<TDataEngine> FHandle;
    IEngineInstance* FPrevious;
};

}  // namespace korvel
