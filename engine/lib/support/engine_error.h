#pragma once
// The seam through which the support library and the expression engine raise engine errors.
// The engine object installs the real raiser (which records the last-error context and throws the
// component layer's error type); until one is installed, RaiseError throws EEngineError directly.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/runtime/exceptions.h"

namespace korvel {

// Error codes raised both by the expression parser's callers in this library and by the engine.
inline constexpr uint16_t KORVEL_INVALIDFILTER = 10051;  // a filter expression does not parse or verify
inline constexpr uint16_t KORVEL_SQLPARSE = 11949;       // an SQL statement does not parse

// Where a failure happened; empty names and zero numbers mean "not applicable".
struct TErrorContext {
    std::string RemoteName;
    std::string UserName;
    std::string DatabaseName;
    std::string TableName;
    std::string FieldName;
    std::string IndexName;
    std::string Message;
    std::string ProcedureName;
    std::string EventName;
    int32_t Line = 0;
    int32_t Column = 0;
    int32_t SessionID = 0;
};

// Base of every engine error exception: a 16-bit engine error code and its context.
class EEngineError : public platform::EDatabaseError {
public:
    EEngineError(uint16_t code, TErrorContext context, const std::string& text)
        : platform::EDatabaseError(text), ErrorCode(code), Context(std::move(context)) {}
    uint16_t ErrorCode;
    TErrorContext Context;
};

class IErrorRaiser {
public:
    virtual ~IErrorRaiser() = default;
    // Never returns: ends in an exception derived from EEngineError.
    [[noreturn]] virtual void RaiseError(uint16_t code, const TErrorContext& context) = 0;
};

// Installs the process-wide raiser (nullptr restores the default). Not owned.
void InstallErrorRaiser(IErrorRaiser* raiser);
IErrorRaiser* InstalledErrorRaiser();

[[noreturn]] void RaiseError(uint16_t code, const TErrorContext& context = {});

}  // namespace korvel
