#pragma once
// The component layer for a test: the default engine and the "Default" session, lock retries
// lowered, and a scratch folder for databases.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/database/database.h"
#include "engine/components/engine/engine_component.h"
#include "engine/components/session/session.h"
#include "tests/support/scratch.h"

namespace korvel::comptest {

// Runs fn and answers the text of the platform database error it raised ("" when none).
template <class Fn>
std::string ErrorOf(Fn fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        TKORVELEngineInstance& i = Instance();
        i.SetTableReadLockRetryCount(2);
        i.SetTableReadLockWaitTime(1);
        i.SetTableWriteLockRetryCount(2);
        i.SetTableWriteLockWaitTime(1);
        i.SetTableTransLockRetryCount(2);
        i.SetTableTransLockWaitTime(1);
    }
    static TKORVELEngineInstance& Instance() { return *GetKORVELEngineInstance(); }

    TComponentLayerScope scope;
    vermana_test::TempFolder dir;
};

}  // namespace korvel::comptest
