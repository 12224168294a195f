#pragma once
// The seam through which the engine object creates the database server object in a server
// process. The server layer installs its factory; without one, no server object is created.
#include <memory>

namespace korvel {

class TDataEngine;
struct TServerSettings;

class IServerAdmin;

class IDataServer {
public:
    virtual ~IDataServer() = default;
    // The administration of the server, or null when it offers none.
    virtual IServerAdmin* Admin() { return nullptr; }
};

using TDataServerFactory = std::unique_ptr<IDataServer> (*)(TDataEngine& engine, const TServerSettings& settings);

void InstallDataServerFactory(TDataServerFactory factory);
TDataServerFactory InstalledDataServerFactory();

}  // namespace korvel
