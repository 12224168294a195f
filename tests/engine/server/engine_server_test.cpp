#include "engine/server/data/engine_server.h"

#include <gtest/gtest.h>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/remote/remote_session.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

TEST(EngineServer, ConfigurationFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "kvsrvr.scf"},          {"  ", "kvsrvr.scf"},         {"srv", "srv.scf"},
        {" /a/srv.SCF ", "/a/srv.SCF"}, {"conf.txt", "conf.txt.scf"}, {"x.scfx", "x.scfx.scf"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(ServerConfigFileName(given), expected) << given;
}

TEST(EngineServer, AServerEngineCreatesOneStoppedServerThatServesOnceStarted) {
    vermana_test::TempFolder dir;
    InstallEngineServerFactory();
    {
        TEngineInstanceScope scope;
        TDataEngine& engine = *scope.Handle();
        engine.SetIsServer(true);
        TServerSettings settings;
        settings.ServerName = "books";
        settings.ServerMainAddress = "127.0.0.1";
        settings.ServerAdminAddress = "127.0.0.1";
        settings.ServerConfigFileName = dir / "server";
        engine.Initialize(dir / "korvel.lck", settings);
        auto* server = dynamic_cast<TEngineServer*>(engine.Server());
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->Configuration().ConfigFile(), dir / "server.scf");
        EXPECT_FALSE(server->Server().MainStarted());
        EXPECT_EQ(server->Server().GetUpTime(), -1);
        ASSERT_TRUE(server->Server().StartMainServer());
        TRemoteSessionSettings s;
        s.Address = "127.0.0.1";
        s.Port = server->Server().MainPort();
        s.UserName = kDefaultAdminUser;
        s.Password = kDefaultAdminPassword;
        TRemoteSession session(engine, s);
        session.Connect();
        session.Login();
        EXPECT_EQ(session.GetServerName(), "books");
        session.Logout();
        engine.Reset();
    }
    InstallDataServerFactory(nullptr);
}

}  // namespace
}  // namespace korvel
