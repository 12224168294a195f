#pragma once
// The seam through which the engine object creates the database server object in a server
// process. The server layer installs its factory; without one, no server object is created.
#include <memory>

namespace korvel {

class TDataEngine;
struct TServerSettings;

class IDataServer {
public:
    virtual ~IDataServer() = default;
};

using TDataServerFactory = std::unique_ptr<IDataServer> (*)(TDataEngine& engine, const TServerSettings& settings);

void InstallDataServerFactory(TDataServerFactory factory);
TDataServerFactory InstalledDataServerFactory();

}  // namespace korvel
