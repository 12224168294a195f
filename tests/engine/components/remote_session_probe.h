#pragma once
// Reaches the engine's remote session behind a session component from a test. Kept apart because
// the remote protocol's and the component layer's version constants share a name.
#include <cstdint>

namespace korvel {
class TRemoteSession;
namespace comptest {
void PingRemote(TRemoteSession& session);
void DropRemoteConnection(TRemoteSession& session);
uint8_t RemoteClientCompression(TRemoteSession& session);
}  // namespace comptest
}  // namespace korvel
