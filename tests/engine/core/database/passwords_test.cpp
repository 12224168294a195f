/*
 * Checks how a table finds its password among those its session holds, with or without a hook that
 * can supply more, and how the password it settled on ciphers buffers. Where a stored digest is
 * needed, it comes from a short-lived session, so the session under test starts without that
 * password. A table has to verify or create a digest before its password can be read or its
 * buffers ciphered. The refusals tested here surface as engine error 10498.
 */
#include "engine/core/database/passwords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/lib/support/engine_error.h"

using namespace korvel;

namespace {

// A password hook that answers a script: each call may add a password to the session first.
struct TScriptedAsker {
    TDataSession* session = nullptr;
    std::vector<std::string> supply;  // what to add at each call ("" adds nothing)
    bool answer = true;
    int calls = 0;
    // clientData must be the asker registered together with this function. The count rises before
    // the script is checked, so the call that finds the script used up counts too: two entries and
    // a third call leave calls at 3.
    static bool Ask(void* clientData) {
        auto* self = static_cast<TScriptedAsker*>(clientData);
        size_t i = static_cast<size_t>(self->calls++);
        if (i >= self->supply.size()) return false;  // the user gives up
        if (!self->supply[i].empty()) self->session->AddPassword(self->supply[i]);
        return self->answer;
    }
};

class TablePasswordTest : public ::testing::Test {
protected:
    void SetUp() override { scope.Handle()->Initialize("korvel.lck"); }

    // The digest a table created with password p stores.
    TMD5Digest DigestFor(const std::string& p) {
        // Only the digest outlives this session. The password must be added first, because with no
        // hook a missing one raises 10498.
        TDataSession creator(scope.Handle());
        creator.AddPassword(p);
        TTablePassword table(&creator);
        return table.GetDigestForPassword(p);
    }

    // Also checks that the table name reached the exception, so a caller expecting a refusal must
    // first call SetErrorNames with "clientes".
    int VerifyError(TTablePassword& table, const TMD5Digest& d) {
        try {
            table.VerifyDigest(d);
        } catch (const EEngineError& e) {
            EXPECT_EQ(e.Context.TableName, "clientes");
            return e.ErrorCode;
        }
        return 0;
    }

    // Outlives the sessions, which are locals of the test bodies.
    TEngineInstanceScope scope;
};

TEST_F(TablePasswordTest, StoredDigestOpensOnlyWithTheSamePassword) {
    TMD5Digest stored = DigestFor("Segredo1");
    uint8_t plain[16], enc[16];
    MD5DigestToBytes(MD5DigestOfString("Segredo1"), plain);
    MD5DigestToBytes(stored, enc);
    EXPECT_NE(std::memcmp(plain, enc, 16), 0);  // the header never holds the plain digest

    struct Case {
        std::vector<std::string> sessionPasswords;
        int error;
    } cases[] = {
        {{"Segredo1"}, 0},
        {{"outra", "Segredo1"}, 0},
        {{"segredo1"}, 10498},  // letter case makes another password
        {{"outra"}, 10498},
        {{}, 10498},
    };
    for (const auto& c : cases) {
        TDataSession session(scope.Handle());
        for (const auto& p : c.sessionPasswords) session.AddPassword(p);
        TTablePassword table(&session);
        table.SetErrorNames("clientes", "/dados");
        EXPECT_EQ(VerifyError(table, stored), c.error);
        // A refused table keeps no password, even when its session holds one that did not fit.
        EXPECT_EQ(table.Password(), c.error ? "" : "Segredo1");
    }
}

TEST_F(TablePasswordTest, TheHookIsAskedUntilAPasswordFitsOrItGivesUp) {
    TMD5Digest stored = DigestFor("chave");
    struct Case {
        std::vector<std::string> supply;
        bool answer;
        // In the first row "errada" does not fit, the empty entry adds nothing but its true answer
        // keeps the asking going, and "chave" fits at the third call.
        int error, calls;
    } cases[] = {
        {{"errada", "", "chave"}, true, 0, 3},
        {{"errada", "tambem"}, true, 10498, 3},  // the third call gives up
        {{"chave"}, false, 10498, 1},            // a False answer ends it even after adding
    };
    for (const auto& c : cases) {
        TDataSession session(scope.Handle());
        TScriptedAsker asker{&session, c.supply, c.answer};
        session.SetPasswordCallback(&asker, &TScriptedAsker::Ask);
        TTablePassword table(&session);
        table.SetErrorNames("clientes", "/dados");
        EXPECT_EQ(VerifyError(table, stored), c.error);
        EXPECT_EQ(asker.calls, c.calls);
    }
    // With the password already given, nothing is asked.
    TDataSession session(scope.Handle());
    session.AddPassword("chave");
    TScriptedAsker asker{&session, {}, true};
    // The hook is registered so that a count of zero proves the session's own passwords are tried
    // first.
    session.SetPasswordCallback(&asker, &TScriptedAsker::Ask);
    TTablePassword table(&session);
    table.VerifyDigest(stored);
    EXPECT_EQ(asker.calls, 0);
}

TEST_F(TablePasswordTest, CreatingAsksForAMissingPassword) {
    TDataSession session(scope.Handle());
    // The first call answers true without adding anything, so the hook has to be asked a second
    // time.
    TScriptedAsker asker{&session, {"", "nova"}, true};
    session.SetPasswordCallback(&asker, &TScriptedAsker::Ask);
    TTablePassword table(&session);
    TMD5Digest d = table.GetDigestForPassword("nova");
    EXPECT_EQ(asker.calls, 2);
    EXPECT_EQ(table.Password(), "nova");
    EXPECT_TRUE(session.GetDataPassword("nova")->CompareDigest(d));

    // With neither a password nor a hook, creating is refused as verifying is.
    TDataSession bare(scope.Handle());
    TTablePassword refused(&bare);
    try {
        refused.GetDigestForPassword("nova");
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 10498);
    }
    EXPECT_EQ(refused.Password(), "");
}

TEST_F(TablePasswordTest, EachTableCiphersWithItsOwnPassword) {
    TDataSession session(scope.Handle());
    session.AddPassword("um");
    session.AddPassword("dois");
    // Both tables see both passwords; the digest each one verifies decides which it ciphers with.
    TTablePassword a(&session), b(&session);
    a.VerifyDigest(DigestFor("um"));
    b.VerifyDigest(DigestFor("dois"));

    // Twenty bytes make one 16-byte block and a partial block of 4; the values run from 1 to 134,
    // all different.
    std::vector<uint8_t> original(20);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7 + 1);
    auto buffer = original;
    a.Encrypt(buffer.data(), 20);
    EXPECT_NE(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 16),
              std::vector<uint8_t>(original.begin(), original.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 16, buffer.end()),
              std::vector<uint8_t>(original.begin() + 16, original.end()));  // the partial block stays
    // The wrong table deciphers a copy, so the enciphered buffer stays intact for the right one.
    auto other = buffer;
    b.Decrypt(other.data(), 20);
    EXPECT_NE(other, original);
    a.Decrypt(buffer.data(), 20);
    EXPECT_EQ(buffer, original);
    // Enciphering twice gives the same bytes: every buffer starts from the initial chain value.
    auto x = original, y = original;
    a.Encrypt(x.data(), 20);
    a.Encrypt(y.data(), 20);
    EXPECT_EQ(x, y);
}

TEST_F(TablePasswordTest, NoKeyNoCiphering) {
    TDataSession session(scope.Handle());
    TTablePassword table(&session);
    // Even a buffer shorter than one 16-byte block is refused when there is no key.
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    try {
        table.Encrypt(buffer, 8);
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 10498);
    }
    EXPECT_EQ(buffer[0], 1);
}

}  // namespace
