/*
 * Binds a table to one session password and runs its buffers through the engine's cipher with that
 * password's key. VerifyDigest, for a stored digest, or GetDigestForPassword, for a new one, has
 * to succeed first: both fill FDataPassword, which Encrypt and Decrypt then read. Lookups and
 * prompts go through the session.
 */
#include "engine/core/database/passwords.h"

#include <stdexcept>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

TTablePassword::TTablePassword(TDataSession* session) : FDataSession(session), FDataPassword(session) {}

TDataEngine& TTablePassword::Engine() const {
    // The session's own engine comes first; the global one serves when the session is null or has
    // none.
    TDataEngine* engine = FDataSession && FDataSession->DataEngine() ? FDataSession->DataEngine() : GetDataEngine();
    if (!engine) throw std::logic_error("no engine object is installed");
    return *engine;
}

void TTablePassword::RaiseNoRights() const {
    TErrorContext context;
    context.TableName = FTableName;
    context.DatabaseName = FDatabaseName;
    RaiseError(KORVEL_NOTSUFFTABLERIGHTS, context);
}

TDataPassword* TTablePassword::CheckForDigest(const TMD5Digest& value) const {
    return FDataSession ? FDataSession->GetDataPasswordByDigest(value) : nullptr;
}

TDataPassword* TTablePassword::GetDataPassword(const std::string& value) const {
    return FDataSession ? FDataSession->GetDataPassword(value) : nullptr;
}

// Without a session this is false, so the retry loops below end in the rights error instead of
// spinning.
bool TTablePassword::AskForPassword() { return FDataSession && FDataSession->AskForPassword(); }

void TTablePassword::VerifyDigest(const TMD5Digest& value) {
    for (;;) {
        if (TDataPassword* found = CheckForDigest(value)) {
            FDataPassword.Copy(*found);
            return;
        }
        // RaiseNoRights does not return, so the search repeats only after the hook answered True.
        if (!AskForPassword()) RaiseNoRights();
    }
}

TMD5Digest TTablePassword::GetDigestForPassword(const std::string& value) {
    for (;;) {
        if (TDataPassword* found = GetDataPassword(value)) {
            FDataPassword.Copy(*found);
            uint8_t bytes[16];
            MD5DigestToBytes(found->Digest(), bytes);
            if (!found->Data()) RaiseNoRights();
            // Enciphers the local bytes in place: 16 bytes are two whole 8-byte blocks, so no
            // plain tail is left in the result.
            Engine().Encrypt(*found->Data(), bytes, 16);
            return MD5DigestFromBytes(bytes);
        }
        if (!AskForPassword()) RaiseNoRights();
    }
}

// A table without a key must never be written or read as if it were enciphered.
void TTablePassword::Encrypt(uint8_t* buffer, int32_t size) {
    if (!FDataPassword.Data()) RaiseNoRights();
    Engine().Encrypt(*FDataPassword.Data(), buffer, size);
}

void TTablePassword::Decrypt(uint8_t* buffer, int32_t size) {
    // Raises before the buffer is touched, leaving the caller's bytes as they were.
    if (!FDataPassword.Data()) RaiseNoRights();
    Engine().Decrypt(*FDataPassword.Data(), buffer, size);
}

}  // namespace korvel
