// Components freed in any order neither leak nor touch freed memory (run under AddressSanitizer).
#include <gtest/gtest.h>

#include "tests/engine/components/component_test_util.h"

using namespace korvel;
using namespace korvel::comptest;

namespace {

struct TWorld {
    TKORVELEngine* engine = nullptr;
    TKORVELSession* session = nullptr;
    TKORVELDatabase* database = nullptr;
    vermana_test::TempFolder dir;
    TWorld() {
        engine = new TKORVELEngine();
        engine->Instance().SetTableTransLockRetryCount(2);
        session = new TKORVELSession();
        session->SetSessionName("Work");
        database = new TKORVELDatabase();
        database->SetSessionName("Work");
        database->SetDatabaseName("Dados");
        database->SetDirectory(dir.Path());
        database->Open();
    }
};

TEST(ComponentLifetime, EngineBeforeSessionAndDatabase) {
    TWorld w;
    EXPECT_EQ(w.database->Session(), w.session);
    delete w.engine;  // frees the instance and every session; the database is left unbound
    EXPECT_EQ(GetKORVELEngineInstance(), nullptr);
    EXPECT_FALSE(w.database->Connected());
    EXPECT_EQ(w.database->Session(), nullptr);
    delete w.database;
}

TEST(ComponentLifetime, SessionBeforeDatabase) {
    TWorld w;
    delete w.session;
    EXPECT_FALSE(w.database->Connected());
    EXPECT_EQ(w.database->Session(), nullptr);
    delete w.database;
    delete w.engine;
}

TEST(ComponentLifetime, DatabaseBeforeSessionBeforeEngine) {
    TWorld w;
    w.database->StartTransaction();
    delete w.database;  // closes its directory, transaction and all
    EXPECT_EQ(w.session->DatabaseCount(), 0);
    delete w.session;
    delete w.engine;
}

TEST(ComponentLifetime, OwnedDatabasesGoWithTheirSessionAndScope) {
    auto scope = std::make_unique<TComponentLayerScope>();
    vermana_test::TempFolder dir;
    auto* session = new TKORVELSession();
    session->SetSessionName("Owner");
    auto* owned = new TKORVELDatabase(session);
    owned->SetDatabaseName("Dados");
    owned->SetDirectory(dir.Path());
    owned->Open();
    session->OpenDatabase(dir.Path());  // a temporary one too
    EXPECT_EQ(session->DatabaseCount(), 2);
    scope.reset();  // the default engine was the last: instance, sessions and their databases go
    EXPECT_EQ(GetKORVELEngineInstance(), nullptr);
    EXPECT_EQ(GetDefaultSession(), nullptr);
    EXPECT_EQ(GetDefaultEngine(), nullptr);
}

}  // namespace
