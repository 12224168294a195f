/*
 * Passes each call straight to the engine's remote session, for tests that know the class only by
 * its forward declaration.
 */
#include "tests/engine/components/remote_session_probe.h"

#include "engine/core/remote/remote_session.h"

namespace korvel::comptest {

void PingRemote(TRemoteSession& session) { session.Ping(); }
void DropRemoteConnection(TRemoteSession& session) { session.DropConnection(); }
uint8_t RemoteClientCompression(TRemoteSession& session) { return session.Client().Compression(); }

}  // namespace korvel::comptest
