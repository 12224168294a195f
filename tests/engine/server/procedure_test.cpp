// Server procedures through the engine's remote session: the server runs the engine's procedure
// hook for an allowed user with the input parameters, the outputs (a BLOB among them) come back,
// and the procedure's progress reaches the client, which may stop it.
#include <cstring>

#include "engine/core/remote/params.h"
#include "engine/core/remote/remote_session.h"
#include "tests/engine/server/database_fixture.h"

namespace korvel {
namespace {

using ProcedureTest = servertest::DatabaseServerTest;

using vermana_test::ErrorCodeOf;

TRemoteParam Integer(int32_t value) {
    TRemoteParam p;
    p.Definition.DataType = fldINTEGER;
    p.Definition.DataSize = 4;
    p.Value.resize(4);
    std::memcpy(p.Value.data(), &value, 4);
    return p;
}

// "double": one integer in; its double and a memo naming it out, after two progress reports.
bool DoubleProcedure(void*, TDataSession* session, const std::string& name, const std::vector<TRemoteParam>& in,
                     std::vector<TRemoteParam>& out) {
    if (name != "double" || in.size() != 1 || in[0].Value.size() < 4) RaiseError(KORVEL_REMOTEINVREQUEST);
    int32_t value = 0;
    std::memcpy(&value, in[0].Value.data(), 4);
    for (const auto& [step, percent] : {std::pair<std::string, uint16_t>{"half", 50}, {"done", 100}}) {
        bool abort = false;
        session->DoProcedureProgress(step, percent, abort);
        if (abort) RaiseError(KORVEL_REMOTECOMMLOST);
    }
    out.push_back(Integer(value * 2));
    TRemoteParam memo;
    memo.Definition.DataType = fldBLOB;
    const std::string text = "twice " + std::to_string(value);
    memo.Value.assign(text.begin(), text.end());
    out.push_back(memo);
    return true;
}

TEST_F(ProcedureTest, AnAllowedUserRunsTheHookAndSeesItsProgress) {
    engine().SetIsServer(true);
    engine().SetServerProcedureCallback(nullptr, DoubleProcedure);
    ASSERT_TRUE(config->AddProcedure("double", "twice the value"));
    ASSERT_TRUE(config->AddProcedureUser("double", "clerk", prExecute));
    auto clerk = RemoteSession("clerk");
    std::vector<std::string> progress;
    bool stop = false;
    clerk->Client().SetProcedureProgressHook([&](const std::string& status, uint16_t percent, bool& abort) {
        progress.push_back(status + " " + std::to_string(percent));
        abort = stop;
    });
    std::vector<TRemoteParam> out;
    clerk->CallRemoteProcedure("double", {Integer(21)}, out);
    ASSERT_EQ(out.size(), 2u);
    int32_t doubled = 0;
    std::memcpy(&doubled, out[0].Value.data(), 4);
    EXPECT_EQ(doubled, 42);
    EXPECT_FALSE(out[0].IsNull);
    EXPECT_EQ(out[1].Definition.DataType, fldBLOB);
    EXPECT_EQ(std::string(out[1].Value.begin(), out[1].Value.end()), "twice 21");
    EXPECT_EQ(progress, (std::vector<std::string>{"half 50", "done 100"}));
    // The client stops it at the first report: the procedure's error comes back, and the session
    // goes on.
    stop = true;
    progress.clear();
    EXPECT_EQ(ErrorCodeOf([&] { clerk->CallRemoteProcedure("double", {Integer(1)}, out); }), KORVEL_REMOTECOMMLOST);
    EXPECT_EQ(progress, std::vector<std::string>{"half 50"});
    EXPECT_EQ(clerk->GetServerName(), "test");
    // Not configured, or not allowed.
    EXPECT_EQ(ErrorCodeOf([&] { clerk->CallRemoteProcedure("triple", {Integer(1)}, out); }), 11300);
    auto stranger = RemoteSession("stranger");
    EXPECT_EQ(ErrorCodeOf([&] { stranger->CallRemoteProcedure("double", {Integer(1)}, out); }), 11300);
    // The administrator may run every procedure.
    auto admin = RemoteSession();
    admin->CallRemoteProcedure("double", {Integer(5)}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::string(out[1].Value.begin(), out[1].Value.end()), "twice 5");
    engine().SetServerProcedureCallback(nullptr, nullptr);
    engine().SetIsServer(false);
}

}  // namespace
}  // namespace korvel
