#pragma once
// Exception types of the runtime layer: the general exception, the conversion error raised by the
// text readers, and the silent abort that unwinds an operation without a message.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Raised by number, date and time readers when a text does not read.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Unwinds the current operation; handlers show nothing for it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// Raised where a float or currency result does not fit its type.
class EOverflow : public Exception {
public:
    EOverflow() : Exception("Floating point overflow") {}
    using Exception::Exception;
};

// Raised for an invalid floating-point operation (a maths domain error that is not turned into
// a NULL result).
class EInvalidOp : public Exception {
public:
    EInvalidOp() : Exception("Invalid floating point operation") {}
    using Exception::Exception;
};

}  // namespace platform

namespace platform {

// Misuse of a dataset, connection or session component, and the base of the engine's errors.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace platform
