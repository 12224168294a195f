/*
 * Checks the engine component layer against the TDataEngine beneath it: a value or handler goes in
 * through the instance, and the engine object is then asked what arrived. Tests built on the
 * ComponentTest fixture share its Instance() and reach the engine through Handle(). Server
 * notifications are produced by calling the engine's Server methods directly, and they get to the
 * handlers only while the engine type is etServer. Settings have to be written while the engine is
 * inactive, because an active one refuses changed values. One test runs without the fixture, since
 * it follows the shared instance from creation to release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/components/params/params.h"
#include "engine/components/session/session.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/components/session/remote_params.h"
#include "engine/core/remote/params.h"
#include "tests/engine/components/component_test_util.h"

using namespace korvel;
using namespace korvel::comptest;

namespace {

using EngineSettings = ComponentTest;

// Each case writes through the instance and reads back twice, from the instance and from the
// engine, so a value corrected on one side but passed on raw to the other fails.
TEST_F(EngineSettings, SettersClampAndReachTheEngineObject) {
    TKORVELEngineInstance& i = Instance();
    TDataEngine& e = *i.Handle();
    struct Case {
        const char* name;
        std::function<void(int32_t)> set;
        std::function<int32_t()> stored;
        std::function<int32_t()> engine;
        // The expected value is the one left after correction. Buffer sizes and counts below their
        // minimum are raised to it, as 100 to 8192 and 15 to 16, while 33 stays 33. A threshold of
        // 150 becomes 1 rather than the nearest valid value, and a read lock count of 0 becomes
        // 100.
        int32_t written, expected;
    } cases[] = {
        {"MaxTableDataBufferSize", [&](int32_t v) { i.SetMaxTableDataBufferSize(v); },
         [&] { return i.MaxTableDataBufferSize(); }, [&] { return e.MaxDataBufferSize(); }, 100, 8192},
        {"MaxTableDataBufferCount", [&](int32_t v) { i.SetMaxTableDataBufferCount(v); },
         [&] { return i.MaxTableDataBufferCount(); }, [&] { return e.MaxDataBufferCount(); }, 15, 16},
        {"MaxTableIndexBufferSize", [&](int32_t v) { i.SetMaxTableIndexBufferSize(v); },
         [&] { return i.MaxTableIndexBufferSize(); }, [&] { return e.MaxIndexBufferSize(); }, 1000, 32768},
        {"MaxTableIndexBufferCount", [&](int32_t v) { i.SetMaxTableIndexBufferCount(v); },
         [&] { return i.MaxTableIndexBufferCount(); }, [&] { return e.MaxIndexBufferCount(); }, 7, 8},
        {"MaxTableBlobBufferSize", [&](int32_t v) { i.SetMaxTableBlobBufferSize(v); },
         [&] { return i.MaxTableBlobBufferSize(); }, [&] { return e.MaxBlobBufferSize(); }, 8191, 8192},
        {"MaxTableBlobBufferCount", [&](int32_t v) { i.SetMaxTableBlobBufferCount(v); },
         [&] { return i.MaxTableBlobBufferCount(); }, [&] { return e.MaxBlobBufferCount(); }, 0, 32},
        {"MaxTableBlobBufferCount above", [&](int32_t v) { i.SetMaxTableBlobBufferCount(v); },
         [&] { return i.MaxTableBlobBufferCount(); }, [&] { return e.MaxBlobBufferCount(); }, 33, 33},
        {"TableFilterIndexThreshhold 150", [&](int32_t v) { i.SetTableFilterIndexThreshhold(static_cast<uint8_t>(v)); },
         [&] { return i.TableFilterIndexThreshhold(); }, [&] { return e.FilterIndexThreshhold(); }, 150, 1},
        {"TableFilterIndexThreshhold 100", [&](int32_t v) { i.SetTableFilterIndexThreshhold(static_cast<uint8_t>(v)); },
         [&] { return i.TableFilterIndexThreshhold(); }, [&] { return e.FilterIndexThreshhold(); }, 100, 100},
        {"TableMaxReadLockCount 0", [&](int32_t v) { i.SetTableMaxReadLockCount(static_cast<uint16_t>(v)); },
         [&] { return i.TableMaxReadLockCount(); }, [&] { return e.MaxReadLockCount(); }, 0, 100},
        {"TableMaxReadLockCount 5", [&](int32_t v) { i.SetTableMaxReadLockCount(static_cast<uint16_t>(v)); },
         [&] { return i.TableMaxReadLockCount(); }, [&] { return e.MaxReadLockCount(); }, 5, 5},
    };
    // The cases run in order on one instance, so a setter's second row starts from what its first
    // row left: 33 replaces 32, 100 replaces 1 and 5 replaces 100. Reordering the rows would lose
    // that proof that the second write took effect.
    for (const Case& c : cases) {
        c.set(c.written);
        EXPECT_EQ(c.stored(), c.expected) << c.name;
        EXPECT_EQ(c.engine(), c.expected) << c.name;
    }
    // Extensions take a leading "." and reach the engine; an empty one is refused.
    i.SetTableDataExtension("DAT");
    EXPECT_EQ(i.TableDataExtension(), ".DAT");
    EXPECT_EQ(e.DataExtension(), ".DAT");
    // A value that already has its dot is kept as it is and gets no second one.
    i.SetTableDataExtension(".DAT");
    EXPECT_EQ(i.TableDataExtension(), ".DAT");
    // The refusal comes before anything is stored, so the index extension read next is still the
    // earlier one.
    EXPECT_THROW(i.SetTableIndexExtension(""), platform::EDatabaseError);
    EXPECT_EQ(i.TableIndexExtension(), ".idx");
    EXPECT_EQ(i.EngineVersion(), "4.43 Build 1");
    EXPECT_EQ(i.ServerEncryptionPassword(), "quinbortaxe");
    EXPECT_EQ(i.ServerConfigFileName(), "kvsrvr.scf");
}

// An active engine compares the incoming value with the one it holds and throws only when they
// differ. The comparison uses the corrected value, so a different number that clamps to the
// current setting is accepted.
TEST_F(EngineSettings, ActiveEngineRefusesDifferentValuesOnly) {
    TKORVELEngineInstance& i = Instance();
    int startups = 0, shutdowns = 0;
    i.OnStartup = [&](TKORVELEngineInstance&) { ++startups; };
    i.OnShutdown = [&](TKORVELEngineInstance&) { ++shutdowns; };
    // Stored before activation so that the later write of 1000, which is raised to 32768, equals
    // the current value and passes.
    i.SetMaxTableIndexBufferSize(32768);
    i.SetActive(true);
    // Activating twice must not fire OnStartup again; the count below stays at 1.
    i.SetActive(true);
    EXPECT_EQ(startups, 1);
    EXPECT_TRUE(i.Active());
    // ErrorOf gives the message of the exception thrown by the call, or an empty string when the
    // call succeeds.
    EXPECT_EQ(ErrorOf([&] { i.SetLockFileName("other.lck"); }), "Cannot perform this operation when the engine is active");
    EXPECT_EQ(i.LockFileName(), "korvel.lck");
    EXPECT_EQ(ErrorOf([&] { i.SetLockFileName("korvel.lck"); }), "");  // the same value is harmless
    EXPECT_EQ(ErrorOf([&] { i.SetMaxTableIndexBufferSize(1000); }), "");  // clamps to the current value
    EXPECT_EQ(ErrorOf([&] { i.SetTableDataExtension("blk"); }), "Cannot perform this operation when the engine is active");
    // The function list is locked as well, because its declarations are handed to the engine at
    // activation.
    EXPECT_EQ(ErrorOf([&] { i.Functions().CreateFunction(platform::TFieldType::ftInteger, "F"); }),
              "Cannot perform this operation when the engine is active");
    i.SetFilterRecordCounts(false);  // no check
    i.SetActive(false);
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(ErrorOf([&] { i.CheckActive(); }), "Cannot perform this operation when the engine is not active");
    // The same write that was refused above goes through once the engine is inactive.
    i.SetLockFileName("other.lck");
    EXPECT_EQ(i.LockFileName(), "other.lck");
}

TEST_F(EngineSettings, SessionRegistryAndNumbers) {
    TKORVELEngineInstance& i = Instance();
    EXPECT_EQ(i.AllocSessionNumber(), 0);
    EXPECT_EQ(i.AllocSessionNumber(), 1);
    EXPECT_EQ(i.AllocSessionNumber(), 2);
    // Released numbers are reused before new ones are made. With 0, 1 and 2 in use, giving back 1
    // makes the next allocation return 1 and the one after it 3.
    i.ReleaseSessionNumber(1);
    // A negative number is ignored: it frees no slot, and the two allocations that follow are
    // unaffected.
    i.ReleaseSessionNumber(-1);
    EXPECT_EQ(i.AllocSessionNumber(), 1);
    EXPECT_EQ(i.AllocSessionNumber(), 3);

    // The session registers itself with the instance, which is why it can be found by name without
    // being passed to it. The test does not delete it, because registered sessions go when their
    // instance does.
    auto* other = new TKORVELSession();
    other->SetSessionName("Other");
    // An empty name stands for the default session.
    EXPECT_EQ(i.FindSession(""), GetDefaultSession());
    EXPECT_TRUE(GetDefaultSession()->IsDefault());
    EXPECT_FALSE(other->IsDefault());
    // Names are matched without regard to case.
    EXPECT_EQ(i.FindSession("OTHER"), other);
    EXPECT_EQ(i.FindSession("none"), nullptr);
    // FindSession answers an unknown name with null, while GetSessionByName throws, so its callers
    // need no null check.
    EXPECT_EQ(ErrorOf([&] { i.GetSessionByName("none"); }), "Session name 'none' is not valid");
    // Just two sessions are registered here, so index 5 is out of range.
    EXPECT_THROW(i.GetSession(5), platform::EListError);
    platform::TStringList names;
    // The leftover entry shows that GetSessionNames replaces the list's contents instead of
    // appending to them.
    names.Add("stale");
    i.GetSessionNames(names);
    EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"Default", "Other"}));
    // OpenSession activates a registered session rather than making a second one.
    EXPECT_EQ(i.OpenSession("other"), other);
    EXPECT_TRUE(other->Active());
    // No session has this name, so one is created, registered and opened. The count of 3 is
    // Default, Other and Third.
    TKORVELSession* made = i.OpenSession("Third");
    EXPECT_EQ(i.SessionCount(), 3);
    EXPECT_TRUE(made->Active());
    i.SetActive(false);  // closes every session
    EXPECT_FALSE(other->Active());
    EXPECT_FALSE(made->Active());
}

// Runs without the fixture because it needs to start with no instance. The first TKORVELEngine
// creates the shared instance, the second joins it, and deleting the last one frees it. The
// opening check fails if an earlier test left an instance behind.
TEST(EngineComponents, TheLastEngineComponentFreesTheInstanceAndItsSessions) {
    EXPECT_EQ(GetKORVELEngineInstance(), nullptr);
    auto* first = new TKORVELEngine();
    auto* second = new TKORVELEngine();
    EXPECT_EQ(&first->Instance(), &second->Instance());
    first->SetLockFileName("shared.lck");
    EXPECT_EQ(second->LockFileName(), "shared.lck");
    // Events too: one component's handler is every component's, and a hook event installs its hook.
    int started = 0;
    // OnServerStart() returns a reference to the shared handler, so assigning to it is enough.
    // Compression goes through a setter because the engine's hook has to be installed along with
    // the handler.
    first->OnServerStart() = [&](TKORVELEngineInstance&) { ++started; };
    first->SetOnCompress([](TKORVELEngineInstance&, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>& o) {
        o = {9};
    });
    EXPECT_TRUE(second->OnCompress());
    // The type is set through the second component and applies to the shared instance. It has to
    // precede ServerStart, which fires nothing on a client engine.
    second->SetEngineType(TEngineType::etServer);
    TDataEngine& e = *second->Instance().Handle();
    e.ServerStart();
    EXPECT_EQ(started, 1);
    std::vector<uint8_t> out;
    // The handler ignores its input, so a result of exactly one byte, 9, can only have come from
    // it.
    e.Compress(reinterpret_cast<const uint8_t*>("abc"), 3, 6, out);
    EXPECT_EQ(out, std::vector<uint8_t>{9});
    auto* session = new TKORVELSession();
    session->SetSessionName("Loose");
    session->SetActive(true);
    delete first;
    EXPECT_TRUE(second->Active());  // the engine stays for the other component
    // Just the session named Loose is counted, as no fixture has added a default one.
    EXPECT_EQ(second->SessionCount(), 1);
    // The session pointer dangles after this line and must be neither used nor deleted.
    delete second;  // frees the instance and the session with it
    EXPECT_EQ(GetKORVELEngineInstance(), nullptr);
    EXPECT_EQ(GetEngineInstance(), nullptr);
    EXPECT_THROW(TKORVELSession(), platform::EDatabaseError);  // no engine to register with
}

}  // namespace

namespace {

// Takes the default word-splitting parameters from the engine component and feeds them to
// BuildWordList, then checks the locale lookups.
TEST_F(EngineSettings, WordListsAndLocalesThroughTheEngineComponent) {
    TKORVELEngine& engine = *GetDefaultEngine();
    platform::TStringList stopWords;
    std::string space, include;
    engine.GetDefaultTextIndexParams(stopWords, space, include);
    EXPECT_GT(stopWords.Count(), 0);
    // A space has to separate words and must not count as a character within one; otherwise the
    // sentence below would not split.
    EXPECT_NE(space.find(' '), std::string::npos);
    EXPECT_EQ(include.find(' '), std::string::npos);
    TKORVELStringList words;
    engine.BuildWordList("T", "F", "Contas a pagar, contas a receber", words, space, include, false, false);
    // Copied into a vector so that std::find can search it and a failure can print the whole list.
    std::vector<std::string> found(words.Strings().begin(), words.Strings().end());
    EXPECT_NE(std::find(found.begin(), found.end(), "pagar"), found.end()) << ::testing::PrintToString(found);
    // The comma has to end the word, not stay attached to it.
    EXPECT_EQ(std::find(found.begin(), found.end(), "pagar,"), found.end());
    engine.SetActive(true);  // the locale list is the active engine's
    EXPECT_TRUE(engine.IsValidLocale(0));
    platform::TStringList locales;
    engine.GetLocaleNames(locales);
    EXPECT_GT(locales.Count(), 1);
    // Converting ID 0 to its constant and back must return 0, so the two conversions agree with
    // each other.
    EXPECT_EQ(engine.ConvertLocaleConstantToID(engine.ConvertIDToLocaleConstant(0)), 0);
}

}  // namespace

namespace {

TEST_F(EngineSettings, EventHooksAreInstalledOnlyWhileAssigned) {
    TKORVELEngineInstance& i = Instance();
    TDataEngine& e = *i.Handle();
    const std::string text(200, 'a');
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<uint8_t> builtIn, out;
    // The baseline is taken before any handler is assigned, so that the output after the hook is
    // removed can be compared with it byte for byte.
    e.Compress(in, static_cast<int32_t>(text.size()), 6, builtIn);
    i.SetOnCompress([](TKORVELEngineInstance&, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>& o) {
        o = {1, 2, 3};
    });
    e.Compress(in, static_cast<int32_t>(text.size()), 6, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    // Assigning an empty handler has to take the hook out of the engine. If the hook stayed, the
    // engine would have no handler to call and could not return to its own compression.
    i.SetOnCompress(nullptr);  // zlib again
    e.Compress(in, static_cast<int32_t>(text.size()), 6, out);
    EXPECT_EQ(out, builtIn);

    // The handler edits the text in place, and the edited text is what the engine call returns:
    // "abc" on table T becomes "T:abc".
    i.SetOnTextIndexFilter([](TKORVELEngineInstance&, const std::string& table, const std::string&, std::string& t) {
        t = table + ":" + t;
    });
    std::string storage;
    EXPECT_EQ(e.TextIndexFilter("T", "F", "abc", storage), "T:abc");
    // The text is changed before the throw on purpose. The engine must swallow the exception and
    // also drop the half-done change, giving back "abc" and not "changed".
    i.SetOnTextIndexFilter([](TKORVELEngineInstance&, const std::string&, const std::string&, std::string& t) {
        t = "changed";
        throw std::runtime_error("no");
    });
    EXPECT_EQ(e.TextIndexFilter("T", "F", "abc", storage), "abc");  // a failing handler: the text unfiltered
    i.SetOnTextIndexTokenFilter([](TKORVELEngineInstance&, const std::string&, const std::string&,
                                   const std::string& token, bool& include) { include = token != "de"; });
    EXPECT_FALSE(e.TextIndexTokenFilter("T", "F", "de"));
    EXPECT_TRUE(e.TextIndexTokenFilter("T", "F", "contas"));
    // With no handler assigned each token is accepted, including the "de" that was rejected a
    // moment ago.
    i.SetOnTextIndexTokenFilter(nullptr);
    EXPECT_TRUE(e.TextIndexTokenFilter("T", "F", "de"));
}

// The server's notifications reach the instance's events on a server engine only; the log record
// arrives with the server's byte layout.
TEST_F(EngineSettings, ServerNotificationsBecomeEventsOfTheInstance) {
    TKORVELEngineInstance& i = Instance();
    TDataEngine& e = *i.Handle();
    std::vector<std::string> seen;
    // Stands for whatever a program attaches to a connection. The connect handler hands it over,
    // ServerConnect returns it, and the login handler reads 42 from it.
    auto userObject = std::make_shared<int>(42);
    i.OnServerStart = [&](TKORVELEngineInstance& sender) { seen.push_back(&sender == &i ? "start" : "?"); };
    i.OnServerConnect = [&](TKORVELEngineInstance&, bool encrypted, const std::string& address,
                            std::shared_ptr<void>& userData) {
        seen.push_back("connect " + address + (encrypted ? " e" : ""));
        userData = userObject;
    };
    i.OnServerLogin = [&](TKORVELEngineInstance&, const std::string& user, const std::shared_ptr<void>& userData) {
        seen.push_back("login " + user + " " + std::to_string(*static_cast<int*>(userData.get())));
    };
    // The pointer arrives by reference, so resetting it here also empties the caller's copy. The
    // disconnect that follows therefore sees no user data and its entry lacks " kept".
    i.OnServerLogout = [&](TKORVELEngineInstance&, std::shared_ptr<void>& userData) {
        seen.push_back("logout");
        userData.reset();
    };
    i.OnServerDisconnect = [&](TKORVELEngineInstance&, const std::shared_ptr<void>& userData,
                               const std::string& last) { seen.push_back("disconnect " + last + (userData ? " kept" : "")); };
    i.OnServerScheduledEvent = [&](TKORVELEngineInstance&, const std::string& name, bool& completed) {
        seen.push_back("event " + name);
        completed = true;
    };
    i.OnServerLogCount = [](TKORVELEngineInstance&, int32_t& count) { count = 7; };
    i.OnServerLogRecord = [](TKORVELEngineInstance&, int32_t number, TLogRecord& r) {
        r.Category = TLogCategory::lcWarning;
        r.ClientSession = number * 10;
        // Text is length-prefixed: element 0 holds the count, here 2, and the characters start at
        // element 1.
        r.Text[0] = 2;
        r.Text[1] = 'o';
        r.Text[2] = 'k';
    };

    // A client engine fires nothing.
    e.ServerStart();
    // Without a handler call there is no user data, so the result is a null pointer.
    EXPECT_FALSE(e.ServerConnect(false, "10.0.0.1"));
    EXPECT_EQ(e.ServerLogCount(), 0);
    EXPECT_TRUE(seen.empty());

    // The handlers were assigned while the engine was a client. Changing the type is enough to
    // make them fire.
    i.SetEngineType(TEngineType::etServer);
    e.ServerStart();
    std::shared_ptr<void> user = e.ServerConnect(true, "10.0.0.2");
    EXPECT_EQ(user, userObject);
    e.ServerLogin("ana", user);
    e.ServerLogout(user);
    EXPECT_FALSE(user);
    e.ServerDisconnect(user, "10.0.0.2");
    bool completed = false;
    e.ServerScheduledEvent("Nightly", completed);
    EXPECT_TRUE(completed);
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "connect 10.0.0.2 e", "login ana 42", "logout",
                                               "disconnect 10.0.0.2", "event Nightly"}));

    EXPECT_EQ(e.ServerLogCount(), 7);
    TServerLogRecord kept{};
    e.ServerLogRecord(3, kept);
    // The server's record is a plain byte array, so fields are checked by offset: the category at
    // 8, the text length at 10 and its characters from 11.
    EXPECT_EQ(kept[8], 1);  // category
    EXPECT_EQ(kept[10], 2);
    EXPECT_EQ(kept[11], 'o');
    int32_t session = 0;
    // The session number is four bytes at 412, copied out because the record has no typed members.
    // Record number 3 gives 3 * 10 = 30.
    std::memcpy(&session, kept.data() + 412, 4);
    EXPECT_EQ(session, 30);

    // A written entry reaches the handler field by field at the server's offsets.
    TServerLogRecord entry{};
    // The offsets follow from the field widths. Text takes a length byte at 10 and 255 characters,
    // so the versions start at 266. The address at 282 has room for 60 characters and ends at 343,
    // the user at 344 has room for 30 and ends at 375, and the request name at 377 has room for 30
    // and ends at 408, where the thread begins.
    const double when = 45000.5;
    std::memcpy(entry.data(), &when, 8);
    entry[8] = 2;
    entry[9] = 17;
    entry[10] = 5;
    std::memcpy(entry.data() + 11, "hello", 5);
    const int64_t serverVersion = 44300, clientVersion = 42300;
    std::memcpy(entry.data() + 266, &serverVersion, 8);
    std::memcpy(entry.data() + 274, &clientVersion, 8);
    entry[282] = 9;
    std::memcpy(entry.data() + 283, "127.0.0.1", 9);
    entry[343] = 1;
    entry[344] = 3;
    std::memcpy(entry.data() + 345, "ana", 3);
    const uint16_t request = 810;
    std::memcpy(entry.data() + 375, &request, 2);
    entry[377] = 250;  // a length beyond the field reads as the whole field
    const int32_t thread = 77;
    std::memcpy(entry.data() + 408, &thread, 4);
    TLogRecord got{};  // packed: members are read by value (unary +), never bound to references
    i.OnServerLogEvent = [&](TKORVELEngineInstance&, const TLogRecord& r) { got = r; };
    e.ServerLogEvent(entry);
    EXPECT_EQ(+got.DateTime, when);
    EXPECT_EQ(got.Category, TLogCategory::lcError);
    EXPECT_EQ(got.EventType, TLogEventType::leVersionMismatch);
    EXPECT_EQ(LogRecordText(got.Text), "hello");
    EXPECT_EQ(+got.ServerVersion, 44300);
    EXPECT_EQ(+got.ClientVersion, 42300);
    EXPECT_EQ(LogRecordText(got.ClientAddress), "127.0.0.1");
    EXPECT_EQ(+got.ClientEncrypted, 1);
    EXPECT_EQ(LogRecordText(got.ClientUser), "ana");
    EXPECT_EQ(+got.ClientRequest, 810);
    // The claimed length of 250 is cut to the field's 30 characters. Reading on would run into the
    // thread number at 408.
    EXPECT_EQ(LogRecordText(got.ClientRequestName).size(), 30u);
    EXPECT_EQ(+got.ClientThread, 77);
    // The handlers capture locals of this test by reference. As a client the engine fires none of
    // them once those locals are gone.
    i.SetEngineType(TEngineType::etClient);
}

// A server procedure reaches the instance's handler on the calling session's wrapper, its
// RemoteParams holding the inputs; what the handler leaves there goes back as the outputs.
TEST_F(EngineSettings, AServerProcedureRunsTheHandlerWithTheSessionsParameters) {
    TKORVELEngineInstance& i = Instance();
    TDataEngine& e = *i.Handle();
    TDataSession session(&e);
    // The inputs as a client sends them.
    auto remote = [](TKORVELParams& params) {
        TPackedParams packed;
        // Packs the parameters into definitions and a data buffer, from which ToRemoteParams
        // builds the form that ServerProcedure takes.
        params.BuildParamDefinitions(packed);
        return ToRemoteParams(packed.Count(), packed.Defs(), packed.Data(), packed.Buffer.size());
    };
    TKORVELParams inputs;
    inputs.CreateParam(platform::TFieldType::ftInteger, "Month")->SetAsInteger(12);
    const std::vector<TRemoteParam> month = remote(inputs);
    std::vector<TRemoteParam> out;
    std::string ran;
    int32_t seenMonth = 0;
    // Starts as true so that false at the end proves the handler ran and its progress call did not
    // ask for an abort.
    bool progressAborted = true;
    i.OnServerProcedure = [&](TKORVELEngineInstance&, TKORVELSession& s, const std::string& name) {
        ran = name;
        // The input has to be read before Clear removes it. Without the Clear, Month would be sent
        // back next to Result and the output count would be 2.
        seenMonth = s.RemoteParams().ParamByName("Month")->AsInteger();
        s.RemoteParams().Clear();
        s.RemoteParams().CreateParam(platform::TFieldType::ftString, "Result")->SetAsString("fechado");
        bool abort = false;
        s.SendProcedureProgress("meio", 50, abort);  // no client to ask: nothing happens
        progressAborted = abort;
    };
    // A client engine runs nothing.
    e.ServerProcedure(&session, "Close", month, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(ran.empty());

    i.SetEngineType(TEngineType::etServer);
    e.ServerProcedure(&session, "Close", month, out);
    EXPECT_EQ(ran, "Close");
    EXPECT_EQ(seenMonth, 12);
    EXPECT_FALSE(progressAborted);
    // The way back mirrors the way in: remote form, packed form, then a parameter list that can be
    // searched by name.
    TPackedParams back;
    FromRemoteParams(out, back);
    TKORVELParams outputs;
    outputs.LoadFromParamDefinitions(back.Count(), back.Defs(), back.Data(), back.Buffer.size());
    ASSERT_EQ(outputs.Count(), 1);
    EXPECT_EQ(outputs.ParamByName("Result")->AsString(), "fechado");
    i.OnServerProcedure = nullptr;
    // The vector still holds Result from the previous call, so finding it empty shows that a call
    // without a handler clears old outputs.
    e.ServerProcedure(&session, "Close", month, out);
    EXPECT_TRUE(out.empty());
    i.SetEngineType(TEngineType::etClient);
}

}  // namespace
