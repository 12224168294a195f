/*
 * Holds the hook in a function-local static, which is built on first use, even during static
 * initialisation.
 */
#include "platform/dataset/connection/db_session.h"

namespace platform {

namespace {
TPasswordDialogHook& Hook() {
    static TPasswordDialogHook hook;
    return hook;
}
}  // namespace

void SetPasswordDialogHook(TPasswordDialogHook hook) { Hook() = std::move(hook); }
const TPasswordDialogHook& PasswordDialogHook() { return Hook(); }

}  // namespace platform
