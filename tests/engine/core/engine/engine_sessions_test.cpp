/*
 * Checks how the engine keeps its list of data sessions and in what state it puts a session while
 * a hook runs. The hooks share one THookProbe, handed over as their client data, and pass it to
 * Probe, which notes the session's state during the call. The test then compares those notes with
 * the state after the call, both when the hook returns and when it throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"

namespace korvel {
namespace {

TEST(EngineSessions, StartCloseAndReset) {
    TDataEngine engine;
    TDataSession* first = engine.StartDataSession();
    TDataSession* second = engine.StartDataSession();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->DataEngine(), &engine);
    EXPECT_EQ(engine.DataSessionCount(), 2u);
    engine.CloseDataSession(first);
    EXPECT_EQ(engine.DataSessionCount(), 1u);
    // A session the engine does not hold is left alone.
    TDataSession stranger(&engine);
    // The stranger was built on the same engine, yet the count stays 1: constructing a session
    // directly does not list it, and closing it takes no listed session away. The null pointer
    // must be just as harmless.
    engine.CloseDataSession(&stranger);
    engine.CloseDataSession(nullptr);
    EXPECT_EQ(engine.DataSessionCount(), 1u);
    (void)second;
    // The second session is still listed here, so it is Reset itself that brings the count from 1
    // to 0.
    engine.Reset();
    EXPECT_EQ(engine.DataSessionCount(), 0u);
}

struct THookProbe {
    TDataSession* Session = nullptr;
    void* PasswordClientData = nullptr;
    bool SawInsideEngine = false;
    bool Throw = false;
    int Calls = 0;
};

bool AskPassword(void*) { return false; }

// The notes are taken before the throw, so the test can also read them after a failing hook.
void Probe(THookProbe& probe, TDataSession* session) {
    ++probe.Calls;
    probe.SawInsideEngine = session->InsideEngine();
    probe.PasswordClientData = session->PasswordClientData();
    if (probe.Throw) throw std::runtime_error("handler failed");
}

bool TriggerHook(void* c, uint8_t, TDataSession* s, TDataDirectory*, TDataCursor*, int32_t, const uint8_t*,
                 const uint8_t*) {
    Probe(*static_cast<THookProbe*>(c), s);
    return true;
}
bool ErrorHook(void* c, uint8_t, TDataSession* s, TDataDirectory*, TDataCursor*, int32_t, const uint8_t*,
               const std::exception&, uint8_t& response) {
    Probe(*static_cast<THookProbe*>(c), s);
    // Set after Probe, so a throwing probe leaves the response as it was.
    response = erRetry;
    return true;
}
bool TransactionHook(void* c, uint8_t, TDataSession* s, TDataDirectory*, const std::vector<std::string>*) {
    Probe(*static_cast<THookProbe*>(c), s);
    return true;
}
bool SQLHook(void* c, TDataSession* s, TDataDirectory*, uint8_t, const std::string&, double, int32_t) {
    Probe(*static_cast<THookProbe*>(c), s);
    return true;
}

TEST(EngineSessions, ObservingHooksRunWithTheSessionInsideTheEngine) {
    TDataEngine engine;
    TDataSession* session = engine.StartDataSession();
    // Only the address of this variable matters; it marks whose password callback is in place.
    int passwordOwner = 0;
    session->SetPasswordCallback(&passwordOwner, AskPassword);
    THookProbe probe;
    engine.SetTriggerCallback(&probe, TriggerHook);
    engine.SetErrorCallback(&probe, ErrorHook);
    engine.SetTransactionTriggerCallback(&probe, TransactionHook);
    engine.SetSQLTriggerCallback(&probe, SQLHook);
    const std::runtime_error failure("x");
    uint8_t response = erFail;
    const std::function<void()> fire[] = {
        [&] { engine.Trigger(ttBeforeInsert, session, nullptr, nullptr, -1, nullptr, nullptr); },
        [&] { engine.Error(etUpdateError, session, nullptr, nullptr, 1, nullptr, failure, response); },
        [&] { engine.TransactionTrigger(trCommit, session, nullptr, nullptr); },
        [&] { engine.SQLTrigger(session, nullptr, 1, "SELECT 1", 0.5, 0); },
    };
    for (bool throwing : {false, true}) {
        probe.Throw = throwing;
        for (const auto& f : fire) {
            // Cleared before each call, or the notes of the previous hook could satisfy the checks
            // below.
            probe.SawInsideEngine = false;
            probe.PasswordClientData = nullptr;
            if (throwing)
                EXPECT_THROW(f(), std::runtime_error);
            else
                f();
            EXPECT_TRUE(probe.SawInsideEngine);
            // The live password hook stays in place while the engine's hook runs.
            EXPECT_EQ(probe.PasswordClientData, &passwordOwner);
            // Must hold after a throw too: the engine has to restore the session's state on both
            // ways out.
            EXPECT_FALSE(session->InsideEngine());
            EXPECT_EQ(session->PasswordClientData(), &passwordOwner);
        }
    }
    // Four hooks in two passes, one returning and one throwing, make 8 calls.
    EXPECT_EQ(probe.Calls, 8);
    EXPECT_EQ(response, erRetry);

    // A session already inside the engine stays inside after a hook.
    probe.Throw = false;
    // Shows that the earlier value is put back; an engine that merely cleared the flag after a
    // hook would fail here.
    session->SetInsideEngine(true);
    engine.Trigger(ttAfterInsert, session, nullptr, nullptr, 1, nullptr, nullptr);
    EXPECT_TRUE(session->InsideEngine());
    session->SetInsideEngine(false);

    // Without a hook nothing runs.
    engine.SetTriggerCallback(nullptr, nullptr);
    engine.Trigger(ttAfterInsert, session, nullptr, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(probe.Calls, 9);
}

}  // namespace
}  // namespace korvel
