#pragma once
// The session-password interface a session offers to a password dialog, and the process-wide
// dialog hook (unset: no dialog, the request is declined).
#include <functional>
#include <string>

namespace platform {

class IDBSession {
public:
    virtual ~IDBSession() = default;
    virtual void AddPassword(const std::string& password) = 0;
    virtual void RemovePassword(const std::string& password) = 0;
    virtual void RemoveAllPasswords() = 0;
};

// Returns true when the user gave a password (added through the interface) and the engine should
// try again.
using TPasswordDialogHook = std::function<bool(IDBSession& session)>;
void SetPasswordDialogHook(TPasswordDialogHook hook);
const TPasswordDialogHook& PasswordDialogHook();

}  // namespace platform
