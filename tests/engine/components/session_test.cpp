/*
 * Exercises the local session component against the shared engine instance: how it gets its name,
 * when its settings apply, who answers a password request and how long its databases live.
 * Components find their session by name, so renaming an automatic session moves its owner's
 * databases and tables along with it. Activating a session starts the default session first and
 * creates the engine session that holds the live settings. Name and type can change only while the
 * session is inactive, whereas adding passwords needs it active.
 */
#include <gtest/gtest.h>

#include "engine/components/table/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "tests/engine/components/component_test_util.h"

using namespace korvel;
using namespace korvel::comptest;

namespace {

using SessionComponent = ComponentTest;

TEST_F(SessionComponent, AutomaticNamesAndEngineSessionNames) {
    platform::TComponent dataModule;
    auto* session1 = new TKORVELSession(&dataModule);
    session1->SetName("Session1");
    auto* database1 = new TKORVELDatabase(&dataModule);
    database1->SetName("Database1");
    EXPECT_EQ(database1->Session(), GetDefaultSession());
    auto* table1 = new TKORVELTable(&dataModule);
    // The automatic name is the component name, an underscore and a number, here Session1 and 1.
    // Until this call the database belongs to the default session.
    session1->SetAutoSessionName(true);
    EXPECT_EQ(session1->SessionName(), "Session1_1");
    // Propagated to its own owner's databases and engine datasets.
    EXPECT_EQ(database1->SessionName(), "Session1_1");
    EXPECT_EQ(table1->SessionName(), "Session1_1");
    EXPECT_EQ(database1->Session(), session1);
    auto* later = new TKORVELDatabase(&dataModule);  // joins the automatic session of its owner
    EXPECT_EQ(later->Session(), session1);
    EXPECT_EQ((new TKORVELTable(&dataModule))->SessionName(), "Session1_1");

    session1->SetActive(true);
    ASSERT_TRUE(GetDefaultSession()->Active());  // the default session starts first
    EXPECT_EQ(GetDefaultSession()->HandleIfActive()->Name(), "Default_-1");
    // The engine session name adds a further number to the session name. The default session
    // carries -1, so the first ordinary session gets 0.
    EXPECT_EQ(session1->HandleIfActive()->Name(), "Session1_1_0");

    platform::TComponent otherModule;
    auto* session2 = new TKORVELSession(&otherModule);
    session2->SetName("Session2");
    session2->SetAutoSessionName(true);
    EXPECT_EQ(session2->SessionName(), "Session2_2");
    session2->SetName("Renamed");
    // Renaming the component rebuilds the automatic name but keeps its number, 2.
    EXPECT_EQ(session2->SessionName(), "Renamed_2");

    EXPECT_EQ(ErrorOf([&] { session1->SetSessionName("X"); }),
              "Cannot perform this operation on the active auto-session");
    // An owner can have one automatic session and no other beside it. The constructor raises, so
    // the language releases the memory and nothing is left to delete.
    EXPECT_EQ(ErrorOf([&] { new TKORVELSession(&dataModule); }), "This auto-session already exists");
    platform::TComponent third;
    auto* plain = new TKORVELSession(&third);
    auto* plain2 = new TKORVELSession(&third);
    // The same rule from the other side: plain already has a sibling under its owner, so it cannot
    // become automatic.
    EXPECT_EQ(ErrorOf([&] { plain->SetAutoSessionName(true); }),
              "The active auto-session can be the only active session");
    delete plain2;
    delete session1;  // gives number 0 back
    EXPECT_EQ(Instance().AllocSessionNumber(), 0);
    // Deleting the session clears the database's link and name; it does not fall back to the
    // default session.
    EXPECT_EQ(database1->Session(), nullptr);
    EXPECT_EQ(database1->SessionName(), "");
}

TEST_F(SessionComponent, NamesSettingsAndTheirRules) {
    auto* s = new TKORVELSession();
    EXPECT_EQ(ErrorOf([&] { s->SetActive(true); }), "Session name is missing");
    EXPECT_FALSE(s->Active());
    // Session names are unique without regard to case, so DEFAULT clashes with the existing
    // default session.
    EXPECT_EQ(ErrorOf([&] { s->SetSessionName("DEFAULT"); }), "Session name 'DEFAULT' already exists");
    s->SetSessionName("Work");
    s->SetSessionName("WORK");  // a change of case only is no clash with itself
    EXPECT_EQ(s->SessionName(), "WORK");
    // 150 is out of range and is not cut to 100: the property reads 20 afterwards. Later, with 100
    // in force, the same call leaves the engine session at 100.
    s->SetProgressSteps(150);
    EXPECT_EQ(s->ProgressSteps(), 20);
    s->SetProgressSteps(100);
    EXPECT_EQ(s->ProgressSteps(), 100);
    s->SetLockWaitTime(7);
    s->SetActive(true);
    TDataSession* handle = s->HandleIfActive();
    ASSERT_NE(handle, nullptr);
    // Values set while inactive are handed to the engine session when it is created.
    EXPECT_EQ(handle->LockWait(), 7);
    EXPECT_EQ(handle->Progress(), 100);
    EXPECT_EQ(handle->LockRetries(), 15);
    s->SetLockWaitTime(9);  // live setting
    EXPECT_EQ(handle->LockWait(), 9);
    s->SetProgressSteps(150);
    EXPECT_EQ(handle->Progress(), 100);
    EXPECT_EQ(ErrorOf([&] { s->SetSessionName("Other"); }), "Cannot perform this operation on an active session");
    EXPECT_EQ(ErrorOf([&] { s->SetSessionType(TSessionType::stRemote); }),
              "Cannot perform this operation on an active session");
    s->SetActive(false);
    EXPECT_EQ(s->HandleIfActive(), nullptr);
    EXPECT_EQ(ErrorOf([&] { s->AddPassword("x"); }), "Cannot perform this operation on an inactive session");
}

TEST_F(SessionComponent, PasswordRequestsFollowTheAnswerChain) {
    TKORVELSession* s = GetDefaultSession();
    EXPECT_FALSE(s->GetPassword());  // no handler, no dialog
    int dialogs = 0;
    // The hook counts its calls through a reference to a local variable, so it has to be removed
    // before the test ends. It adds a password, which is why the session is activated before the
    // next request.
    platform::SetPasswordDialogHook([&](platform::IDBSession& session) {
        ++dialogs;
        session.AddPassword("secret");
        return true;
    });
    s->SetActive(true);
    EXPECT_TRUE(s->GetPassword());
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(s->HandleIfActive()->CheckForPassword("secret"));
    s->OnPassword = [](TKORVELSession& session, bool& again) {
        session.AddPassword("other");
        again = true;
    };
    EXPECT_TRUE(s->GetPassword());
    EXPECT_EQ(dialogs, 1);  // the handler answers first
    s->OnPassword = nullptr;
    s->SetActive(false);
    Instance().SetActive(false);
    Instance().SetEngineType(TEngineType::etServer);
    EXPECT_FALSE(s->GetPassword());  // a server never asks
    EXPECT_EQ(dialogs, 1);
    platform::SetPasswordDialogHook(nullptr);
    // The engine type belongs to the instance, not to this session, so it is set back to client by
    // hand.
    Instance().SetEngineType(TEngineType::etClient);
}

TEST_F(SessionComponent, OpenDatabaseMakesTemporaryDatabases) {
    TKORVELSession* s = GetDefaultSession();
    TKORVELDatabase* byPath = s->OpenDatabase(dir.Path());
    EXPECT_TRUE(byPath->Temporary());
    EXPECT_EQ(byPath->Directory(), dir.Path());
    EXPECT_TRUE(byPath->Connected());
    // Opening the same path again returns the same object with one more use, so two closes are
    // needed to match.
    EXPECT_EQ(s->OpenDatabase(dir.Path()), byPath);
    EXPECT_EQ(byPath->RefCount(), 2);
    s->CloseDatabase(byPath);
    s->CloseDatabase(byPath);
    EXPECT_EQ(s->FindDatabase(dir.Path()), byPath);  // KeepConnections keeps it
    s->DropConnections();
    EXPECT_EQ(s->FindDatabase(dir.Path()), nullptr);

    s->SetKeepConnections(false);
    TKORVELDatabase* memory = s->OpenDatabase("Memory");
    EXPECT_EQ(memory->Directory(), "");
    EXPECT_TRUE(memory->Connected());
    s->CloseDatabase(memory);
    EXPECT_EQ(s->DatabaseCount(), 0);  // freed at its last use

    // Deactivation frees temporary databases and closes the others.
    auto* kept = new TKORVELDatabase(s);
    kept->SetDatabaseName("Kept");
    kept->SetDirectory(dir.Path());
    kept->Open();
    // The temporary database is separate from Kept although both use the same directory, which
    // makes two. Deactivation then removes only the temporary one.
    s->OpenDatabase(dir.Path());
    EXPECT_EQ(s->DatabaseCount(), 2);
    s->SetActive(false);
    EXPECT_EQ(s->DatabaseCount(), 1);
    EXPECT_FALSE(kept->Connected());
    platform::TStringList names;
    s->GetDatabaseNames(names);
    EXPECT_EQ(names.ToVector(), std::vector<std::string>{"Kept"});
}

}  // namespace
