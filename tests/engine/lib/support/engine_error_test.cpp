/*
 * Checks that RaiseError throws an EEngineError carrying code and context by default, and goes
 * through an installed raiser until that raiser is removed.
 */
#include "engine/lib/support/engine_error.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(EngineErrorSeam, DefaultRaiserThrowsEngineErrorWithContext) {
    TErrorContext ctx;
    ctx.TableName = "T06_AREC";
    try {
        RaiseError(10258, ctx);
        FAIL() << "RaiseError returned";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 10258);
        EXPECT_EQ(e.Context.TableName, "T06_AREC");
    }
}

struct CountingRaiser : IErrorRaiser {
    int calls = 0;
    [[noreturn]] void RaiseError(uint16_t code, const TErrorContext& ctx) override {
        // Counted before the throw, since nothing after it would run.
        ++calls;
        throw EEngineError(code, ctx, "installed");
    }
};

TEST(EngineErrorSeam, InstalledRaiserIsUsedAndCanBeRemoved) {
    CountingRaiser raiser;
    InstallErrorRaiser(&raiser);
    EXPECT_THROW(RaiseError(8709), EEngineError);
    EXPECT_EQ(raiser.calls, 1);
    // The raiser lives on this stack frame, so it must be uninstalled before the test ends; null
    // brings the default raiser back.
    InstallErrorRaiser(nullptr);
    try {
        RaiseError(8709);
    } catch (const EEngineError& e) {
        EXPECT_STREQ(e.what(), "KORVEL Engine Error # 8709");
    }
    EXPECT_EQ(raiser.calls, 1);
}

}  // namespace
}  // namespace korvel
