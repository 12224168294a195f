// Fuzz target for what the server reads from outside: a request off the socket (framing, sizes,
// decryption, decompression, items, a credential block), the configuration file (whole file
// and plain body), and the items of every request of the main server as a live server in this
// process unpacks them from a logged-in client (ServerRequestSeeds gives plausible ones). Linked into the server tests (bounded run) and, with -DVERMANA_LIBFUZZER, into
// a libFuzzer executable. Engine errors are expected outcomes; crashes, hangs, leaks and sanitizer
// reports are findings.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/message.h"
#include "engine/lib/expr/pack.h"
#include "engine/lib/expr/parser.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/log/server_log.h"
#include "platform/net/socket.h"
#include "tests/engine/server/raw_session.h"
#include "tests/engine/server/sample_table.h"

namespace {

using namespace korvel;

// The engine, configuration and cipher shared by the fuzz functions. The scope is declared first
// because the configuration's initializer already takes the engine from it.
struct FuzzWorld {
    FuzzWorld() : configuration(*scope.Handle(), nullptr) {
        // An MD5 digest is 16 bytes long, which is the key length given to CryptoInit.
        uint8_t key[16];
        MD5DigestToBytes(MD5DigestOfString(kDefaultEncryptionPassword), key);
        scope.Handle()->CryptoInit(key, 16, cipher);
    }
    TEngineInstanceScope scope;
    TConfiguration configuration;
    TCryptoContext cipher;
};

FuzzWorld& World() {
    // Reachable for the life of the process, never destroyed: the request world's server threads
    // use its engine to the end, and the engine's files belong to the process-wide registry, which
    // static destruction may take down first.
    static FuzzWorld* world = new FuzzWorld();
    return *world;
}

// The request as the server reads it: received over a real socket, decoded, then its items taken
// as the choice bytes at the front of the input direct.
void FuzzMessage(const uint8_t* data, size_t size) {
    FuzzWorld& w = World();
    TDataEngine& engine = *w.scope.Handle();
    // One byte for the choice and at least one for the message.
    if (size < 2) return;
    // Bit 0 turns decryption on, and bits 1 and 2 select how the first item is read. A choice of
    // 5, binary 101, decrypts and starts with case 2, a skipped item.
    const uint8_t choice = data[0];
    data += 1;
    size -= 1;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    // The reader takes over fds[0]; the writing end, fds[1], stays with this function and is
    // closed by hand after the receive.
    platform::Socket reader(fds[0]);
    // Inputs stay far below the socket buffer, so the whole write completes before reading.
    const size_t n = size < 100000 ? size : 100000;
    // The result is of no interest, as a short write is merely a shorter input. Shutting down the
    // writing side next lets a message that announces more bytes than it brings meet the end of
    // the stream instead of waiting for more.
    [[maybe_unused]] const ssize_t written = ::write(fds[1], data, n);
    ::shutdown(fds[1], SHUT_WR);
    TMessage m;
    int32_t received = 0;
    TReceiveOptions options;
    // Short waits keep one input from holding up the run. The size limit of 1 << 20, or 1048576
    // bytes, is the same one handed to BeginUnpack below.
    options.WaitMs = 50;
    options.MessageDeadlineMs = 50;
    options.MaxMessageSize = 1 << 20;
    const TReceiveResult result = ReceiveMessage(reader, engine, m.Buffer, received, options);
    ::close(fds[1]);
    // Without a complete message there is nothing in the buffer to unpack.
    if (result != rrComplete) return;
    try {
        // Works on a copy, so whatever decryption does to the context can't reach the next input
        // and a finding can be repeated from its input alone.
        TCryptoContext cipher = w.cipher;
        m.BeginUnpack(engine, received, (choice & 1) ? &cipher : nullptr, 1 << 20);
        // The limit of 64 ends the loop even if reading an item doesn't reduce what remains.
        for (int i = 0; i < 64 && m.Remaining() > 0; ++i) {
            // The kind moves on by one with each item. A choice of 4 gives no decryption and the
            // order skip, integer, small buffer, string, then skip again.
            switch (((choice >> 1) + i) & 3) {
                case 0: {
                    // The item's length comes from the message, while the buffer holds 8 bytes;
                    // the size passed along is the bound Unpack has to keep.
                    uint8_t small[8];
                    m.Unpack(small, sizeof small);
                    break;
                }
                case 1: {
                    // The string's bytes are tried as a credential block as well, again with a
                    // fresh copy of the cipher. An exception here ends the whole input, so later
                    // items aren't read.
                    std::string text;
                    m.UnpackString(text);
                    std::vector<uint8_t> block(text.begin(), text.end());
                    std::string user, password;
                    TCryptoContext c = w.cipher;
                    ReadCredentialBlock(engine, c, block, user, password);
                    break;
                }
                case 2:
                    m.SkipUnpack();
                    break;
                default:
                    m.UnpackValue<int64_t>();
            }
        }
    } catch (const std::exception&) {
    }
}

// A server in this process with database "db" (a sample table "t" with a memo), and one logged-in
// client that has it open with a cursor open on the table and a statement. Kept for the life of
// the process.
struct RequestWorld {
    // The order matters: the engine is set up before the table is made, the table exists before
    // the servers start, and the clients connect last because they ask the running servers for
    // their ports.
    RequestWorld() {
        TDataDirectory::InstallSessionFactory();
        TDataTable::Install();
        // This is the engine of FuzzWorld, so message and configuration inputs share it with the
        // live servers.
        TDataEngine& engine = *World().scope.Handle();
        engine.SetLargeFileSupport(true);
        engine.Initialize("korvel.lck");
        // A lock a fuzzed request leaves behind fails the next one at once instead of after minutes.
        engine.SetReadLockRetries(2);
        engine.SetReadLockWaitTime(1);
        engine.SetWriteLockRetries(2);
        engine.SetWriteLockWaitTime(1);
        engine.SetTransLockRetries(2);
        engine.SetTransLockWaitTime(1);
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vermana-fuzz-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) folder = made;
        // The exit handler has no captures and can reach only a static. The string is constructed
        // before the handler is registered, so it is still alive when the handler runs.
        static std::string made;
        made = folder;
        std::atexit([] {
            // The overload with an error code reports failures without throwing; an exception
            // leaving an exit handler would end the process abnormally.
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        // The memo becomes field 3, which the blob seeds name by that number.
        servertest::CreateTable(engine, folder, "t", {{1, "a"}, {2, "b"}, {3, "c"}}, true);
        configuration = std::make_unique<TConfiguration>(engine, &log);
        configuration->SetDefault();
        // The configuration file lies in the world's folder and is removed along with it at exit.
        configuration->SetConfigFile(folder + "/kvsrvr.scf");
        bool directoryError = false;
        configuration->AddDatabase("db", "", folder, directoryError);
        // Gives the seed for REQUEST_PROCEDURE a procedure that is known to the server.
        configuration->AddProcedure("p", "");
        TDataServerSettings settings;
        settings.Name = "fuzz";
        settings.MainAddress = "127.0.0.1";
        settings.StartTimers = false;
        settings.AdminAddress = "127.0.0.1";
        server = std::make_unique<TDataServer>(engine, log, *configuration, settings);
        server->StartMainServer();
        server->StartAdminServer();
        // A snapshot taken before the first administration request, which
        // RestoreAfterAdministration writes back after each one.
        serverSettings = configuration->GetServer();
        Connect();
        ConnectAdmin();
    }
    // A new logged-in connection to the administration server.
    void ConnectAdmin() {
        // Replaces the admin session. The port is asked from the server here, so the
        // administration server must already be running.
        admin = std::make_unique<servertest::RawSession>(*World().scope.Handle(), server->AdminPort(), "fuzz-admin",
                                                         kEngineVersion, true);
        admin->Login();
    }
    // What an administration request may have changed, as it was: the server's settings, the
    // administrator, the database and the procedure, the main server running, and both clients
    // logged in.
    void RestoreAfterAdministration() {
        // Runs after every administration request, whatever its result. The configuration and the
        // main server come first, because a new login further down depends on them.
        configuration->ModifyServer(serverSettings);
        std::string password, description;
        bool administrator = false;
        uint16_t maxConnections = 0;
        // A deleted administrator is added again. The ModifyUser call that follows runs in both
        // cases, since the user may still exist with another password or without administrator
        // rights.
        if (!configuration->GetUser(kDefaultAdminUser, password, description, administrator, maxConnections))
            configuration->AddUser(kDefaultAdminUser, kDefaultAdminPassword, "", true, 100);
        configuration->ModifyUser(kDefaultAdminUser, kDefaultAdminPassword, "", true, 100);
        std::string path;
        if (!configuration->GetDatabase("db", description, path)) {
            bool directoryError = false;
            configuration->DeleteDatabase("db");
            configuration->AddDatabase("db", "", folder, directoryError);
        }
        configuration->AddProcedure("p", "");
        // Called whether or not the main server was stopped; the client test below needs it to be
        // listening.
        server->StartMainServer();
        // A cheap request serves as the test: a result of 0 means the session still works, while
        // another result or an exception means it has to be replaced.
        auto alive = [](servertest::RawSession& raw) {
            try {
                return raw.Exchange(REQUEST_GETSERVERNAME) == 0;
            } catch (const std::exception&) {
                return false;
            }
        };
        // The old session is destroyed before Connect starts. Assigning alone would make the new
        // connection first and drop the old one afterwards.
        if (!alive(*client)) {
            client.reset();
            Connect();
        }
        if (!alive(*admin)) {
            admin.reset();
            ConnectAdmin();
        }
    }
    // A new logged-in connection with the database, the cursor and the statement.
    void Connect() {
        // Also used to rebuild the world, so every handle and size kept in the members is read
        // again here. Handles from an earlier session no longer apply.
        client = std::make_unique<servertest::RawSession>(*World().scope.Handle(), server->MainPort(), "fuzz");
        client->Login();
        TRemoteClient& c = client->client;
        // The lock settings come first, so that they hold for the requests that open the table.
        SessionParams();
        // Each step uses the handle from the one before: the database is needed to create the
        // cursor, and the cursor to open the table.
        client->Exchange(
            REQUEST_OPENDATADIR,
            [&] {
                c.PackString("db");
                c.PackValue<uint8_t>(0);
            },
            [&] { database = c.UnpackValue<int32_t>(); });
        client->Exchange(
            REQUEST_CREATECURSOR, [&] { c.PackValue<int32_t>(database); },
            [&] { cursor = c.UnpackValue<int32_t>(); });
        client->Exchange(
            REQUEST_OPENCURSOR,
            [&] {
                c.PackValue<int32_t>(cursor);
                c.PackString("t");
                c.PackValue<uint8_t>(0);
                c.PackValue<uint8_t>(0);
            },
            [&] {
                // Items of a reply come in order, so these two bytes have to be read to get to the
                // header, though their values aren't used.
                c.UnpackValue<uint8_t>();
                c.UnpackValue<uint8_t>();
                std::vector<uint8_t> header(kTableHeaderSize, 0);
                c.Unpack(header.data(), kTableHeaderSize);
                // The record length is taken from the table's own header. The seeds build their
                // record items with it, so they follow the table if its fields change.
                recordSize = UnpackDataHeader(header.data()).RecordLength;
            });
        client->Exchange(
            REQUEST_SETTOBEGIN, [&] { c.PackValue<int32_t>(cursor); },
            [&] {
                // Only the bookmark at the end of the reply is wanted; five integers, a double and
                // one more integer are read past to reach it.
                for (int i = 0; i < 5; ++i) c.UnpackValue<int32_t>();
                c.UnpackValue<double>();
                c.UnpackValue<int32_t>();
                std::vector<uint8_t> bookmark(4106, 0);
                // Unpack returns the item's length, and that is what is kept. The bookmark's bytes
                // are dropped, since the seeds send zeros of this length.
                bookmarkSize = c.Unpack(bookmark.data(), 4106);
            });
        client->Exchange(
            REQUEST_CREATESTMT, [&] { c.PackValue<int32_t>(database); },
            [&] { statement = c.UnpackValue<int32_t>(); });
    }
    // Locks refused at once: a lock a fuzzed request takes must not stall the next one.
    void SessionParams() {
        // Sent again after a fuzzed request of the same code, because that one may have replaced
        // these settings. The six values and their widths match the seed for this request.
        TRemoteClient& c = client->client;
        client->Exchange(REQUEST_SESSIONPARAMS, [&] {
            c.PackValue<uint8_t>(0);
            c.PackValue<uint8_t>(0);
            c.PackValue<uint8_t>(1);
            c.PackValue<uint16_t>(1);
            c.PackValue<uint8_t>(0);
            c.PackValue<uint16_t>(10);
        });
    }
    TServerLog log;
    std::string folder;
    std::unique_ptr<TConfiguration> configuration;
    std::unique_ptr<TDataServer> server;
    std::unique_ptr<servertest::RawSession> client;
    std::unique_ptr<servertest::RawSession> admin;
    TServerConfig serverSettings;
    // Numbers given out by the server for the present session. FuzzServerRequest puts one of them
    // first when an input asks for the real handle.
    int32_t database = 0;
    int32_t cursor = 0;
    int32_t statement = 0;
    int32_t recordSize = 0;
    int32_t bookmarkSize = 0;
};

RequestWorld& Requests() {
    // Built at the first request input or call for seeds, so a run with only message and
    // configuration inputs starts no server. A pointer is used so that static destruction doesn't
    // stop the servers.
    static RequestWorld* world = new RequestWorld();  // reachable for the life of the process
    return *world;
}

// What the first item of a request names, when the input asks for the real one.
// hkAdmin: a request of the administration server, which names no handle.
enum THandleKind : uint8_t { hkNone, hkDatabase, hkCursor, hkStatement, hkAdmin };

// A code can be listed twice with different kinds: REQUEST_GETDBNAMES goes to the main server with
// hkNone and to the administration server with hkAdmin. Handle therefore also selects the
// connection.
struct TFuzzedRequest {
    uint16_t Code;
    THandleKind Handle;
};

// Every request of the main server, the connection requests and those that end the session, its
// database, cursor or statement included (the world is rebuilt after them), and codes without a
// handler. A ping is left out: it gets no reply.
constexpr TFuzzedRequest kFuzzedRequests[] = {
    {REQUEST_CONNECTPARAMS, hkNone},        {REQUEST_RECONNECT, hkNone},
    {REQUEST_LOGIN, hkNone},                {REQUEST_LOGOUT, hkNone},
    {REQUEST_SESSIONPARAMS, hkNone},        {REQUEST_DELALLMEMTABLES, hkNone},
    {REQUEST_GETTABLENAMES, hkDatabase},    {REQUEST_OPENDATADIR, hkNone},
    {REQUEST_CLOSEDATADIR, hkDatabase},     {REQUEST_ADDPASSWORD, hkNone},
    {REQUEST_DELPASSWORD, hkNone},          {REQUEST_DELALLPASSWORDS, hkNone},
    {REQUEST_STARTTRANS, hkDatabase},       {REQUEST_COMMITTRANS, hkDatabase},
    {REQUEST_ROLLBACKTRANS, hkDatabase},    {REQUEST_BACKUP, hkDatabase},
    {REQUEST_BACKUPINFO, hkDatabase},       {REQUEST_RESTORE, hkDatabase},
    {REQUEST_CREATECURSOR, hkDatabase},     {REQUEST_OPENCURSOR, hkCursor},
    {REQUEST_CLOSECURSOR, hkCursor},        {REQUEST_FREECURSOR, hkCursor},
    {REQUEST_SETINDEXNAME, hkCursor},       {REQUEST_SETTOBEGIN, hkCursor},
    {REQUEST_SETTOEND, hkCursor},           {REQUEST_SETTORECNO, hkCursor},
    {REQUEST_SETTOCURSOR, hkCursor},        {REQUEST_GETCURRECORD, hkCursor},
    {REQUEST_CLONECURRECORD, hkCursor},     {REQUEST_GETNEXTRECORD, hkCursor},
    {REQUEST_GETPRIORRECORD, hkCursor},     {REQUEST_APPENDRECORD, hkCursor},
    {REQUEST_MODIFYRECORD, hkCursor},       {REQUEST_DELETERECORD, hkCursor},
    {REQUEST_CANCELRECORD, hkCursor},       {REQUEST_FLUSHBUFFERS, hkCursor},
    {REQUEST_FLUSHOSBUFFERS, hkCursor},     {REQUEST_REFRESH, hkCursor},
    {REQUEST_SETTOBOOKMARK, hkCursor},      {REQUEST_FIND, hkCursor},
    {REQUEST_LOCATE, hkCursor},             {REQUEST_SETRANGE, hkCursor},
    {REQUEST_RESETRANGE, hkCursor},         {REQUEST_LOCKTABLE, hkCursor},
    {REQUEST_UNLOCKTABLE, hkCursor},        {REQUEST_UNLOCKRECORD, hkCursor},
    {REQUEST_LOCKSEMAPHORE, hkCursor},      {REQUEST_UNLOCKSEMAPHORE, hkCursor},
    {REQUEST_GETDATAHEADER, hkCursor},      {REQUEST_TABLEEXISTS, hkDatabase},
    {REQUEST_TABLESIZE, hkCursor},          {REQUEST_CREATETABLE, hkCursor},
    {REQUEST_ALTERTABLE, hkCursor},         {REQUEST_REPAIRTABLE, hkCursor},
    {REQUEST_UPGRADETABLE, hkCursor},       {REQUEST_EMPTYTABLE, hkCursor},
    {REQUEST_DELETETABLE, hkCursor},        {REQUEST_RENAMETABLE, hkCursor},
    {REQUEST_OPTIMIZETABLE, hkCursor},      {REQUEST_COPYTABLE, hkCursor},
    {REQUEST_IMPORTTABLE, hkCursor},        {REQUEST_EXPORTTABLE, hkCursor},
    {REQUEST_LOADFROMSTREAM, hkCursor},     {REQUEST_SAVETOSTREAM, hkCursor},
    {REQUEST_ADDPRIMARYINDEX, hkCursor},    {REQUEST_ADDSECONDARYINDEX, hkCursor},
    {REQUEST_DELETEINDEX, hkCursor},        {REQUEST_DELETEALLINDEXES, hkCursor},
    {REQUEST_OPENBLOB, hkCursor},           {REQUEST_FREEBLOB, hkCursor},
    {REQUEST_FREEALLBLOBS, hkCursor},       {REQUEST_GETBLOB, hkCursor},
    {REQUEST_PUTBLOB, hkCursor},            {REQUEST_TRUNCATEBLOB, hkCursor},
    {REQUEST_GETBLOBSIZE, hkCursor},        {REQUEST_TEXTINDEXPARAMS, hkCursor},
    {REQUEST_ADDEXPRFILTER, hkCursor},      {REQUEST_ADDCALLBACKFILTER, hkCursor},
    {REQUEST_DROPFILTER, hkCursor},         {REQUEST_ACTIVATEFILTER, hkCursor},
    {REQUEST_DEACTIVATEFILTER, hkCursor},   {REQUEST_GETFILTEROPTIMIZELEVEL, hkCursor},
    {REQUEST_CALLBACKRESPONSE, hkNone},     {REQUEST_CREATESTMT, hkDatabase},
    {REQUEST_PREPARESTMT, hkStatement},     {REQUEST_EXECUTESTMT, hkStatement},
    {REQUEST_FREESTMT, hkStatement},        {REQUEST_SAVERESULT, hkStatement},
    {840, hkNone},                          {REQUEST_GETDBNAMES, hkNone},
    {REQUEST_GETPROCNAMES, hkNone},         {REQUEST_GETDBUSER, hkNone},
    {REQUEST_GETSERVERNAME, hkNone},        {REQUEST_GETSERVERDESC, hkNone},
    {REQUEST_GETDATETIME, hkNone},          {REQUEST_GETUTCDATETIME, hkNone},
    {REQUEST_PROCEDURE, hkNone},            {REQUEST_READNEXTRECORDBLOCK, hkCursor},
    {REQUEST_READPRIORRECORDBLOCK, hkCursor}, {REQUEST_READFIRSTRECORDBLOCK, hkCursor},
    {REQUEST_READLASTRECORDBLOCK, hkCursor}, {REQUEST_READABSOLUTERECORDBLOCK, hkCursor},
    {REQUEST_READBOOKMARKRECORDBLOCK, hkCursor}, {REQUEST_REFRESHRECORDBLOCK, hkCursor},
    {REQUEST_ADDRECORDBLOCK, hkCursor},     {REQUEST_UPDATERECORDBLOCK, hkCursor},
    {REQUEST_DELETERECORDBLOCK, hkCursor},  {REQUEST_ADDUSER, hkNone},
    {REQUEST_GETLOGCOUNT, hkNone},          {9999, hkNone},
    // The administration server.
    {REQUEST_SESSIONPARAMS, hkAdmin},       {REQUEST_GETUSERNAMES, hkAdmin},
    {REQUEST_ADDUSER, hkAdmin},             {REQUEST_MODIFYUSER, hkAdmin},
    {REQUEST_DELETEUSER, hkAdmin},          {REQUEST_GETUSER, hkAdmin},
    {REQUEST_GETDBNAMES, hkAdmin},          {REQUEST_ADDDB, hkAdmin},
    {REQUEST_MODIFYDB, hkAdmin},            {REQUEST_DELETEDB, hkAdmin},
    {REQUEST_GETDB, hkAdmin},               {REQUEST_GETDBUSERNAMES, hkAdmin},
    {REQUEST_ADDDBUSER, hkAdmin},           {REQUEST_MODIFYDBUSER, hkAdmin},
    {REQUEST_DELETEDBUSER, hkAdmin},        {REQUEST_GETDBUSER, hkAdmin},
    {REQUEST_GETPROCNAMES, hkAdmin},        {REQUEST_ADDPROC, hkAdmin},
    {REQUEST_MODIFYPROC, hkAdmin},          {REQUEST_DELETEPROC, hkAdmin},
    {REQUEST_GETPROC, hkAdmin},             {REQUEST_GETPROCUSERNAMES, hkAdmin},
    {REQUEST_ADDPROCUSER, hkAdmin},         {REQUEST_MODIFYPROCUSER, hkAdmin},
    {REQUEST_DELETEPROCUSER, hkAdmin},      {REQUEST_GETPROCUSER, hkAdmin},
    {REQUEST_GETEVENTNAMES, hkAdmin},       {REQUEST_ADDEVENT, hkAdmin},
    {REQUEST_MODIFYEVENT, hkAdmin},         {REQUEST_DELETEEVENT, hkAdmin},
    {REQUEST_GETEVENT, hkAdmin},            {REQUEST_MODIFYCONFIG, hkAdmin},
    {REQUEST_GETCONFIG, hkAdmin},           {REQUEST_GETLOGCOUNT, hkAdmin},
    {REQUEST_GETLOGRECORD, hkAdmin},        {REQUEST_GETSERVERNAME, hkAdmin},
    {REQUEST_GETSERVERDESC, hkAdmin},       {REQUEST_GETMAINADDRESS, hkAdmin},
    {REQUEST_GETADMINADDRESS, hkAdmin},     {REQUEST_STARTSERVER, hkAdmin},
    {REQUEST_STOPSERVER, hkAdmin},          {REQUEST_GETUPTIME, hkAdmin},
    {REQUEST_GETMEMORYUSAGE, hkAdmin},      {REQUEST_GETMAINPORT, hkAdmin},
    {REQUEST_GETADMINPORT, hkAdmin},        {REQUEST_GETMAINTHREADCACHESIZE, hkAdmin},
    {REQUEST_GETADMINTHREADCACHESIZE, hkAdmin}, {REQUEST_GETDATETIME, hkAdmin},
    {REQUEST_GETUTCDATETIME, hkAdmin},      {REQUEST_GETSESSIONS, hkAdmin},
    {REQUEST_GETCONNECTEDSESSIONS, hkAdmin}, {REQUEST_GETSESSIONINFO, hkAdmin},
    {REQUEST_DISCONNECTSESSION, hkAdmin},   {REQUEST_REMOVESESSION, hkAdmin},
    {REQUEST_LOGIN, hkAdmin},               {REQUEST_LOGOUT, hkAdmin},
    {REQUEST_OPENDATADIR, hkAdmin},
};
// One input byte selects an entry, so the list must not grow past 256 entries. Inserting, removing
// or reordering entries changes which request a stored input stands for.
constexpr size_t kFuzzedRequestCount = sizeof kFuzzedRequests / sizeof kFuzzedRequests[0];

// Requests after which the world is made again: they end the session, its database, cursor or
// statement, or change what the next login needs.
bool EndsTheWorld(uint16_t code) {
    // Asked only for main server requests; FuzzServerRequest restores the world and returns
    // earlier for those of the administration server.
    switch (code) {
        case REQUEST_LOGOUT:
        case REQUEST_CLOSEDATADIR:
        case REQUEST_CLOSECURSOR:
        case REQUEST_FREECURSOR:
        case REQUEST_FREESTMT:
        case REQUEST_DELETETABLE:
        case REQUEST_RENAMETABLE:
        case REQUEST_ALTERTABLE:
        case REQUEST_RESTORE:
        case REQUEST_OPENCURSOR:
        case 840:
            return true;
        default:
            return false;
    }
}

// Items of an input: a length byte and that many bytes, or 255, a 16-bit length and that many.
template <class F>
void ForEachItem(const uint8_t* data, size_t size, F&& item) {
    // Every turn consumes at least the length byte, so the loop ends. The bytes 2, 'a', 'b', 0
    // give the item "ab" and then an empty one.
    for (size_t at = 0; at < size;) {
        size_t n = data[at++];
        // The long length is low byte first: 255, 44, 1 means 44 + 256, or 300 bytes. If fewer
        // than two bytes follow, 255 stays as a plain length and is cut below.
        if (n == 255 && at + 2 <= size) {
            n = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
            at += 2;
        }
        // A length beyond the end is cut to what is left, so any byte string is a usable list of
        // items. At the very end that leaves an empty item.
        n = std::min(n, size - at);
        item(data + at, n);
        at += n;
    }
}

// The connection requests on a connection of their own: a session that one makes is removed.
void FuzzConnectionRequest(RequestWorld& world, uint16_t code, const uint8_t* data, size_t size) {
    // A client of its own keeps the logged-in session out of this. Connecting and packing stand
    // outside the try block, so a failure there isn't swallowed: just the exchange itself may
    // fail.
    TRemoteClient c(*World().scope.Handle());
    c.Attach(platform::Socket::Connect("127.0.0.1", world.server->MainPort(), 2000));
    c.SetRemoteEngineVersion(kEngineVersion);
    c.SetInitializingConnection(true);
    c.SetTimeOut(10);
    c.StartRemoteRequest();
    c.SetRequestCode(code);
    c.BeginPack();
    // No handle is added and nothing is checked: the server receives the input's items as they
    // are.
    ForEachItem(data, size, [&](const uint8_t* item, size_t n) { c.Pack(item, static_cast<int32_t>(n)); });
    c.EndPack();
    try {
        c.Send();
        uint16_t type = 0;
        c.Receive(type);
        // On success the first item of the reply is the session's number. Removing that session at
        // once keeps sessions from piling up over thousands of inputs.
        if (code == REQUEST_CONNECTPARAMS && c.GetResultCode() == 0)
            world.server->RemoveServerSession(c.UnpackValue<int32_t>());
    } catch (const std::exception&) {
        // A refused connection is closed by the server.
    }
    // Reached after a reply and after an exception alike, so the request started above is ended in
    // both cases.
    c.EndRemoteRequest();
}

}  // namespace

// Input: the request (1 byte), whether the real handle goes first (1 byte), then the items.
// Every request gets a reply (callbacks are answered "no"), and the connection stays usable.
// The reply's result code (0 for the connection requests and inputs too short to send).
uint16_t FuzzServerRequest(const uint8_t* data, size_t size) {
    // The first call builds the world, before the length check, so even an input that is too short
    // starts the servers.
    RequestWorld& world = Requests();
    if (size < 2 || !world.client) return 0;
    // Both are static and so act on the whole process. They are repeated for each input because
    // the world's constructor, which also calls them, runs once.
    TDataDirectory::InstallSessionFactory();
    TDataTable::Install();
    // The modulo maps any byte to an entry, so no input is wasted on an index outside the list.
    const TFuzzedRequest request = kFuzzedRequests[data[0] % kFuzzedRequestCount];
    // Only the lowest bit counts. Without it the server takes the input's own first item where it
    // expects the handle, which exercises unknown and malformed handles.
    const bool realHandle = (data[1] & 1) != 0;
    data += 2;
    size -= 2;
    // These two would disturb the logged-in session, so they go over a separate connection and the
    // world needs no repair afterwards.
    if (request.Code == REQUEST_CONNECTPARAMS || request.Code == REQUEST_RECONNECT) {
        FuzzConnectionRequest(world, request.Code, data, size);
        return 0;
    }
    const bool admin = request.Handle == hkAdmin;
    TRemoteClient& c = admin ? world.admin->client : world.client->client;
    uint16_t result = 0;
    try {
        c.StartRemoteRequest();
        c.SetRequestCode(request.Code);
        c.BeginPack();
        // With hkNone and hkAdmin ruled out, what is neither a database nor a cursor is a
        // statement, as the last branch assumes.
        if (realHandle && request.Handle != hkNone && !admin)
            c.PackValue<int32_t>(request.Handle == hkDatabase ? world.database
                                 : request.Handle == hkCursor ? world.cursor
                                                              : world.statement);
        ForEachItem(data, size, [&](const uint8_t* item, size_t n) { c.Pack(item, static_cast<int32_t>(n)); });
        c.EndPack();
        c.Send();
        uint16_t type = 0;
        c.Receive(type);
        // The server asks while the request runs: reports need no answer, questions get "no".
        for (int callbacks = 0; c.GetResultCode() == KORVEL_REMOTECALLBACK; ++callbacks) {
            // An endless exchange of callbacks is a finding. The trap is used because an exception
            // would land in the catch below.
            if (callbacks > 100000) __builtin_trap();
            // A report must not be answered: the server isn't waiting for one, and the extra
            // message would be out of turn.
            if (type != cbProgress && type != cbStepProgress && type != cbLog)
                c.SendCallbackAnswer([&] {
                    c.PackValue<uint8_t>(0);
                    // This callback's answer has two items, the "no" and a further byte of 1.
                    if (type == cbDataLost) c.PackValue<uint8_t>(1);
                });
            // Brings either another callback, which the loop tests for, or the final reply.
            c.Receive(type);
        }
        result = c.GetResultCode();
        c.EndRemoteRequest();
    } catch (const std::exception&) {
        // The request is ended here as well, so the client isn't left in the middle of one. For
        // any code but a logout the lost reply is then turned into a crash that the fuzzer
        // reports.
        c.EndRemoteRequest();
        // Only a logout may end the connection.
        if (request.Code != REQUEST_LOGOUT) __builtin_trap();
    }
    // Comes before EndsTheWorld, so a logout on the administration connection is handled here: the
    // restore finds that client dead and connects it again.
    if (admin) {
        world.RestoreAfterAdministration();
        return result;
    }
    if (EndsTheWorld(request.Code)) {
        // The administrator's password is put back before Connect logs in again.
        world.configuration->ModifyUserPassword(kDefaultAdminUser, kDefaultAdminPassword);
        // The session ends on its own connection (the reply may be lost with it).
        if (request.Code != REQUEST_LOGOUT) {
            // Logging out ends the old session with its handles on the server. An exception is
            // ignored, since the connection is dropped right after.
            try {
                world.client->Exchange(REQUEST_LOGOUT);
            } catch (const std::exception&) {
            }
        }
        // The old client goes before the new one connects, so two sessions of this world don't
        // hold the table at once.
        world.client.reset();
        world.Connect();
        return result;
    }
    // Puts the short lock settings back; otherwise a fuzzed value could make later inputs wait on
    // locks.
    if (request.Code == REQUEST_SESSIONPARAMS) world.SessionParams();
    // A transaction a fuzzed request left open would hold locks for every later input.
    world.client->Exchange(REQUEST_ROLLBACKTRANS, [&] { c.PackValue<int32_t>(world.database); });
    return result;
}

namespace {

// Seeds for FuzzRequest: every request with items as a client sends them.
class TSeed {
public:
    // Finds the first entry with this code on the wanted server, so REQUEST_LOGOUT gives index 3
    // for the main server and a later entry for the administration server. The code has to be in
    // kFuzzedRequests: if it isn't, the index ends at the count, and the modulo on replay turns
    // that into entry 0.
    TSeed(uint16_t code, bool realHandle = true, bool admin = false) {
        size_t index = 0;
        while (index < kFuzzedRequestCount &&
               (kFuzzedRequests[index].Code != code || (kFuzzedRequests[index].Handle == hkAdmin) != admin))
            ++index;
        // The leading 3 makes FuzzServerInput choose FuzzServerRequest, which then reads the index
        // and the handle flag. A main server logout without a handle begins 3, 3, 0.
        FBytes = {3, static_cast<uint8_t>(index), realHandle ? uint8_t{1} : uint8_t{0}};
    }
    // Writes the form that ForEachItem reads. A length of 255 already needs the long form, because
    // that byte announces it: 300 bytes are written as 255, 44, 1 and the data. The length has 16
    // bits, so n must not exceed 65535.
    TSeed& Bytes(const void* data, size_t n) {
        if (n >= 255) {
            FBytes.push_back(255);
            FBytes.push_back(static_cast<uint8_t>(n));
            FBytes.push_back(static_cast<uint8_t>(n >> 8));
        } else {
            FBytes.push_back(static_cast<uint8_t>(n));
        }
        const auto* p = static_cast<const uint8_t*>(data);
        // With n of 0 nothing is inserted and the length byte alone stands for an empty item.
        FBytes.insert(FBytes.end(), p, p + n);
        return *this;
    }
    // The temporary vector lives until the end of the full expression, so its data is still valid
    // while Bytes copies it.
    TSeed& Zeros(size_t n) { return Bytes(std::vector<uint8_t>(n, 0).data(), n); }
    template <class T>
    TSeed& Value(T v) {
        // The type's size becomes the item's length, so the width must be the one the server
        // expects: U8(7) writes 1, 7, while I32 writes a 4 and four bytes.
        return Bytes(&v, sizeof v);
    }
    TSeed& U8(uint8_t v) { return Value(v); }
    TSeed& U16(uint16_t v) { return Value(v); }
    TSeed& I32(int32_t v) { return Value(v); }
    TSeed& Text(const std::string& s) { return Bytes(s.data(), s.size()); }
    // The client's position: before the first record.
    TSeed& Position(int32_t bookmarkSize) { return Zeros(static_cast<size_t>(bookmarkSize)).U8(1).U8(0); }
    // Packed into a buffer of fixed size, so a definition is one item of the same length whatever
    // its field.
    TSeed& Definition(const TFieldDefinition& d) {
        std::vector<uint8_t> bytes(kFieldDefinitionSize, 0);
        PackFieldDefinition(d, bytes.data(), false);
        return Bytes(bytes.data(), bytes.size());
    }
    TSeed& Index(const TIndexDefinition& d) {
        std::vector<uint8_t> bytes(kIndexDefinitionSize, 0);
        PackIndexDefinition(d, bytes.data());
        return Bytes(bytes.data(), bytes.size());
    }
    const std::vector<uint8_t>& Input() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

}  // namespace

std::vector<std::vector<uint8_t>> ServerRequestSeeds() {
    // The seeds need the live world for its record and bookmark sizes, the folder and some
    // handles, so asking for them starts the servers.
    RequestWorld& world = Requests();
    const int32_t bm = world.bookmarkSize;
    const int32_t rs = world.recordSize;
    // The two references below point into this vector, which therefore has to live to the end of
    // the function. The memo is left out: requests that carry definitions describe two fields.
    const std::vector<TFieldDefinition> fields = servertest::SampleFields();
    const TFieldDefinition& id = fields[0];
    const TFieldDefinition& name = fields[1];
    const TIndexDefinition primary = servertest::SampleIndexes()[0];
    TIndexDefinition byName;
    byName.IndexName = "ByName";
    // Field 2 is the Name.
    byName.KeyFields[0] = 2;
    // One integer parameter: its definition and its value.
    auto params = [](TSeed s) {
        TFieldDefinition p;
        p.DataType = fldINTEGER;
        p.DataSize = 4;
        // A count of 1, the definition, then five bytes: a leading 1 and the integer 2, low byte
        // first. The length is given explicitly because the literal contains zero bytes.
        s.U16(1).Definition(p).Bytes("\x01\x02\x00\x00\x00", 5);
        return s;
    };
    std::vector<TSeed> seeds;
    auto add = [&](TSeed s) { seeds.push_back(std::move(s)); };
    // A blank record of exactly the table's record length, used wherever a request carries one.
    std::vector<uint8_t> record(static_cast<size_t>(rs), 0);
    add(TSeed(REQUEST_CONNECTPARAMS, false).Value<int64_t>(kEngineVersion).U8(0).Text("host-1").I32(1));
    add(TSeed(REQUEST_RECONNECT, false).Value<int64_t>(kEngineVersion).I32(1).U8(0).Text("host-1").I32(1).Text("id"));
    add(TSeed(REQUEST_LOGIN, false).I32(4).Zeros(4));
    add(TSeed(REQUEST_LOGOUT, false));
    add(TSeed(REQUEST_SESSIONPARAMS, false).U8(0).U8(0).U8(1).U16(1).U8(0).U16(10));
    add(TSeed(REQUEST_DELALLMEMTABLES, false).Text("host"));
    add(TSeed(REQUEST_GETTABLENAMES));
    add(TSeed(REQUEST_OPENDATADIR, false).Text("Memory").U8(1));
    add(TSeed(REQUEST_CLOSEDATADIR));
    add(TSeed(REQUEST_ADDPASSWORD, false).Text("secret"));
    add(TSeed(REQUEST_DELPASSWORD, false).Text("secret"));
    add(TSeed(REQUEST_DELALLPASSWORDS, false));
    add(TSeed(REQUEST_STARTTRANS).I32(1).Text("t"));
    add(TSeed(REQUEST_COMMITTRANS).U8(1).U8(0));
    add(TSeed(REQUEST_ROLLBACKTRANS));
    // The backup, its information request and the restore name the same file, so played in this
    // order the later two find what the first one wrote. The table list is a count of 1 followed
    // by "t".
    add(TSeed(REQUEST_BACKUP).Text("b.bkp").Text("copy").U8(6).I32(1).Text("t").U8(1).U8(1));
    add(TSeed(REQUEST_BACKUPINFO).Text("b.bkp"));
    add(TSeed(REQUEST_RESTORE).Text("b.bkp").I32(1).Text("t").U8(1).U8(1));
    add(TSeed(REQUEST_CREATECURSOR));
    add(TSeed(REQUEST_OPENCURSOR).Text("t").U8(0).U8(1));
    add(TSeed(REQUEST_CLOSECURSOR));
    add(TSeed(REQUEST_FREECURSOR));
    add(TSeed(REQUEST_SETINDEXNAME).Position(bm).Text(""));
    add(TSeed(REQUEST_SETTOBEGIN));
    add(TSeed(REQUEST_SETTOEND));
    add(TSeed(REQUEST_SETTORECNO).I32(2));
    // Just the leading handle is filled in on replay. This second cursor number is an ordinary
    // item, fixed when the seeds are made, so it goes stale once the world is rebuilt.
    add(TSeed(REQUEST_SETTOCURSOR).Position(bm).I32(world.cursor).Position(bm));
    add(TSeed(REQUEST_GETCURRECORD).Position(bm).Bytes(record.data(), record.size()).U8(1));
    add(TSeed(REQUEST_CLONECURRECORD).Position(bm));
    add(TSeed(REQUEST_GETNEXTRECORD).Position(bm).I32(3));
    add(TSeed(REQUEST_GETPRIORRECORD).Position(bm).I32(1));
    // Both requests share their items, except that a modify carries one more byte after the
    // record. The last integer, 3, is the length of the text "abc".
    for (uint16_t code : {REQUEST_APPENDRECORD, REQUEST_MODIFYRECORD}) {
        TSeed s(code);
        s.Position(bm).Bytes(record.data(), record.size()).U8(1);
        if (code == REQUEST_MODIFYRECORD) s.U8(1);
        add(s.I32(1).I32(1).U8(1).I32(3).Text("abc"));
    }
    add(TSeed(REQUEST_DELETERECORD).Position(bm).Bytes(record.data(), record.size()).U8(1));
    add(TSeed(REQUEST_CANCELRECORD));
    add(TSeed(REQUEST_FLUSHBUFFERS).U8(1).U8(0).U8(1).U8(1).U8(1));
    add(TSeed(REQUEST_FLUSHOSBUFFERS));
    add(TSeed(REQUEST_REFRESH).Position(bm));
    add(TSeed(REQUEST_SETTOBOOKMARK).Zeros(static_cast<size_t>(bm)).U8(1).U8(0));
    add(TSeed(REQUEST_FIND).Position(bm).Zeros(static_cast<size_t>(bm)).I32(1).U8(1).U16(0).U8(1));
    // A list of one field, its number sent as a 16-bit value with the low byte first: field 2, the
    // Name.
    add(TSeed(REQUEST_LOCATE).Position(bm).U16(1).Bytes("\x02\x00", 2).Bytes(record.data(), record.size()).U8(1).U16(0).U8(1));
    add(TSeed(REQUEST_SETRANGE).Position(bm).Zeros(static_cast<size_t>(bm)).I32(1).Zeros(static_cast<size_t>(bm)).I32(1));
    add(TSeed(REQUEST_RESETRANGE).Position(bm));
    add(TSeed(REQUEST_LOCKTABLE));
    add(TSeed(REQUEST_UNLOCKTABLE));
    add(TSeed(REQUEST_UNLOCKRECORD).Position(bm).I32(0));
    // The lock and the unlock name the same semaphore, so in this order the second releases what
    // the first took.
    add(TSeed(REQUEST_LOCKSEMAPHORE).I32(7));
    add(TSeed(REQUEST_UNLOCKSEMAPHORE).I32(7));
    add(TSeed(REQUEST_GETDATAHEADER).Text("t"));
    add(TSeed(REQUEST_TABLEEXISTS).Text("t"));
    add(TSeed(REQUEST_TABLESIZE));
    // Creates "n" rather than "t", leaving the table of the open cursor alone. The count of 2 has
    // to match the number of field definitions after it.
    add(TSeed(REQUEST_CREATETABLE)
            .Text("n").U8(0).I32(0).U16(1).U16(0).U8(0).Text("").Text("d").I32(4096).I32(512).I32(0)
            .I32(-1).Text(" ").Text("").U8(1)
            .U16(2).Definition(id).Definition(name)
            .U8(0).Index(primary).Index(TIndexDefinition{}));
    {
        // Changes the world's own table, which is why this request is among those that rebuild the
        // world.
        TSeed s(REQUEST_ALTERTABLE);
        s.Text("t").I32(0).U16(1).U16(0).U8(0).Text("").Text("d").I32(4096).I32(512).I32(0).I32(1).Text("the");
        add(s.Text(" ").Text("").U8(1).U8(1).U8(1).U16(2).Definition(id).Definition(name).U8(1).Index(primary)
                .Index(byName).Index(TIndexDefinition{}));
    }
    add(TSeed(REQUEST_REPAIRTABLE).Text("t").U8(1).U8(0).U8(1).U8(1).U8(0));
    add(TSeed(REQUEST_UPGRADETABLE).Text("t").U8(1).U8(1));
    add(TSeed(REQUEST_EMPTYTABLE));
    // Names "n", the table of the create seed, so the sample table stays in place for the later
    // seeds.
    add(TSeed(REQUEST_DELETETABLE).Text("n"));
    add(TSeed(REQUEST_RENAMETABLE).Text("n").Text("m"));
    add(TSeed(REQUEST_OPTIMIZETABLE).Text("t").Text("").U8(1).U8(1));
    add(TSeed(REQUEST_COPYTABLE).Text("").Text("copy").U8(1).U8(1).U8(1));
    // Import and export take the same items and the same file name, two fields included.
    for (uint16_t code : {REQUEST_IMPORTTABLE, REQUEST_EXPORTTABLE})
        add(TSeed(code).Position(bm).Text("t.txt").U8(',').U16(2).Definition(id).Definition(name).Text("dd/mm/yyyy")
                .Text("hh:nn").U8(',').U8(1).U8(1));
    // The integer gives the length of the stream bytes in the next item, so the two have to agree.
    add(TSeed(REQUEST_LOADFROMSTREAM).Position(bm).I32(8).Zeros(8).U8(0).U8(1).U8(1));
    add(TSeed(REQUEST_SAVETOSTREAM).Position(bm).U8(0).U8(1));
    add(TSeed(REQUEST_ADDPRIMARYINDEX).Position(bm).Index(primary).U8(1).U8(1));
    add(TSeed(REQUEST_ADDSECONDARYINDEX).Position(bm).Index(byName).U8(1).U8(1));
    add(TSeed(REQUEST_DELETEINDEX).Position(bm).Text("ByName"));
    add(TSeed(REQUEST_DELETEALLINDEXES).Position(bm));
    // Field 3 is the memo of the sample table. The blob requests name a field and the record it
    // belongs to.
    add(TSeed(REQUEST_OPENBLOB).U16(3).Bytes(record.data(), record.size()).U8(2).U8(0));
    add(TSeed(REQUEST_FREEBLOB).U16(3).Bytes(record.data(), record.size()).U8(0));
    add(TSeed(REQUEST_FREEALLBLOBS).U8(1));
    add(TSeed(REQUEST_GETBLOB).U16(3).Bytes(record.data(), record.size()).I32(0).I32(16).U8(0));
    add(TSeed(REQUEST_PUTBLOB).U16(3).Bytes(record.data(), record.size()).I32(0).I32(3).Text("abc").U8(0));
    add(TSeed(REQUEST_TRUNCATEBLOB).U16(3).Bytes(record.data(), record.size()).I32(1).U8(0));
    add(TSeed(REQUEST_GETBLOBSIZE).U16(3).Bytes(record.data(), record.size()).U8(0));
    add(TSeed(REQUEST_TEXTINDEXPARAMS));
    {
        TExpressionParser parser;
        // The filter uses the sample table's own field names, so the server can resolve them once
        // it has unpacked the expression.
        parser.SetExpression("ID > 1 AND Name <> 'b'", 1, 1);
        // The parser works on a current token, so the first one has to be read before the
        // expression is parsed.
        parser.NextToken();
        TExpTree tree(parser.ParseExpression1(FilterParseOptions));
        std::vector<uint8_t> packed;
        PackExpression(tree.get(), packed);
        // The packed size goes first as its own item and must match the bytes that follow.
        add(TSeed(REQUEST_ADDEXPRFILTER)
                .I32(static_cast<int32_t>(packed.size()))
                .Bytes(packed.data(), packed.size())
                .U8(1)
                .U8(0)
                .U8(1));
    }
    add(TSeed(REQUEST_ADDCALLBACKFILTER).U8(0).U8(0));
    add(TSeed(REQUEST_DROPFILTER).Position(bm).I32(0));
    add(TSeed(REQUEST_ACTIVATEFILTER).Position(bm).I32(1));
    add(TSeed(REQUEST_DEACTIVATEFILTER).Position(bm).I32(1));
    add(TSeed(REQUEST_GETFILTEROPTIMIZELEVEL).I32(1));
    add(TSeed(REQUEST_CALLBACKRESPONSE, false).U8(1));
    add(TSeed(REQUEST_CREATESTMT));
    // The single question mark goes with the single parameter that the execute seed sends through
    // params.
    const std::string sql = "SELECT * FROM t WHERE ID > ?";
    add(TSeed(REQUEST_PREPARESTMT).I32(static_cast<int32_t>(sql.size())).Text(sql).U8(0).I32(-1).I32(1).I32(1));
    add(params(TSeed(REQUEST_EXECUTESTMT)).U8(1).U8(1).U8(1).U8(1));
    add(TSeed(REQUEST_FREESTMT));
    add(TSeed(REQUEST_SAVERESULT).Text("Memory").Text("copy").U8(1));
    add(TSeed(840, false).Text("Admin").Text("other"));
    add(TSeed(REQUEST_GETDBNAMES, false));
    add(TSeed(REQUEST_GETPROCNAMES, false));
    add(TSeed(REQUEST_GETDBUSER, false).Text("db").Text("Admin"));
    add(TSeed(REQUEST_GETSERVERNAME, false));
    add(TSeed(REQUEST_GETSERVERDESC, false));
    add(TSeed(REQUEST_GETDATETIME, false));
    add(TSeed(REQUEST_GETUTCDATETIME, false));
    // Calls the procedure that the world has configured, with the same integer parameter as the
    // statement.
    add(params(TSeed(REQUEST_PROCEDURE, false).Text("p")));
    for (uint16_t code : {REQUEST_READNEXTRECORDBLOCK, REQUEST_READPRIORRECORDBLOCK, REQUEST_READFIRSTRECORDBLOCK,
                          REQUEST_READLASTRECORDBLOCK})
        add(TSeed(code).I32(2));
    add(TSeed(REQUEST_READABSOLUTERECORDBLOCK).I32(2).I32(2));
    add(TSeed(REQUEST_READBOOKMARKRECORDBLOCK).I32(1).Zeros(static_cast<size_t>(bm)).U8(1).I32(2));
    add(TSeed(REQUEST_REFRESHRECORDBLOCK).I32(1).Bytes(record.data(), record.size()).Zeros(static_cast<size_t>(bm)));
    // Each value starts with a byte of 1. The ID is 9. For the Name, a 1 is put before 21 letters
    // and the first 21 of the 22 bytes are sent, which leaves the 1 and 20 letters, the field's
    // full width. The memo's eight-byte slot begins with 3, the length of "abc" in the last item.
    for (uint16_t code : {REQUEST_ADDRECORDBLOCK, REQUEST_UPDATERECORDBLOCK}) {
        // The parameter record: each field of the table, the memo as its slot and its bytes.
        add(TSeed(code)
                .Bytes(record.data(), record.size())
                .Zeros(static_cast<size_t>(bm))
                .Bytes("\x01\x09\x00\x00\x00", 5)
                .Bytes(std::string(21, 'x').insert(0, 1, '\x01').data(), 21)
                .Bytes("\x01\x03\x00\x00\x00\x00\x00\x00\x00", 9)
                .Text("abc"));
    }
    add(TSeed(REQUEST_DELETERECORDBLOCK).I32(1).Bytes(record.data(), record.size()).Zeros(static_cast<size_t>(bm)));
    // The same code also has a seed for the administration server. This one goes over the main
    // connection, to see how that server answers it.
    add(TSeed(REQUEST_ADDUSER, false).Text("u").Text("p"));
    add(TSeed(REQUEST_GETLOGCOUNT, false));
    add(TSeed(9999, false).I32(1));
    // The administration server's requests.
    auto adm = [](uint16_t code) { return TSeed(code, false, true); };
    // The lengths 7 and 12 are repeated in the Bytes calls below and have to stay equal to these
    // array sizes.
    const uint8_t days[7] = {1, 0, 1, 0, 1, 0, 0}, months[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The items shared by adding and modifying an event, placed after the event's name. Both pairs
    // of doubles rise, 45000 to 46000 and 0.1 to 0.2, so the ranges aren't empty.
    auto event = [&](TSeed s) {
        s.Text("nightly").U8(1).Value<double>(45000).Value<double>(46000).Value<double>(0.1).Value<double>(0.2);
        s.U16(10).Bytes(days, 7).U8(1).U8(1).Bytes(months, 12);
        return s;
    };
    // Requests sent without items. Stopping the server or logging out does no lasting harm, since
    // the world is restored after every administration request.
    for (uint16_t code : {REQUEST_SESSIONPARAMS, REQUEST_GETUSERNAMES, REQUEST_GETDBNAMES, REQUEST_GETPROCNAMES,
                          REQUEST_GETEVENTNAMES, REQUEST_GETCONFIG, REQUEST_GETLOGCOUNT, REQUEST_GETSERVERNAME,
                          REQUEST_GETSERVERDESC, REQUEST_GETMAINADDRESS, REQUEST_GETADMINADDRESS,
                          REQUEST_STARTSERVER, REQUEST_STOPSERVER, REQUEST_GETUPTIME, REQUEST_GETMEMORYUSAGE,
                          REQUEST_GETMAINPORT, REQUEST_GETADMINPORT, REQUEST_GETMAINTHREADCACHESIZE,
                          REQUEST_GETADMINTHREADCACHESIZE, REQUEST_GETDATETIME, REQUEST_GETUTCDATETIME,
                          REQUEST_GETSESSIONS, REQUEST_GETCONNECTEDSESSIONS, REQUEST_LOGOUT, REQUEST_LOGIN})
        add(adm(code));
    // Add, modify and delete name the same user, so in this order the later two have something to
    // work on. The databases, procedures and events below follow the same pattern.
    add(adm(REQUEST_ADDUSER).Text("u").Text("pw").Text("a user").U8(0).U16(5));
    add(adm(REQUEST_MODIFYUSER).Text("u").Text("pw2").Text("the user").U8(1).U16(2));
    add(adm(REQUEST_DELETEUSER).Text("u"));
    add(adm(REQUEST_GETUSER).Text(kDefaultAdminUser));
    add(adm(REQUEST_ADDDB).Text("other").Text("d").Text(world.folder));
    add(adm(REQUEST_MODIFYDB).Text("other").Text("d2").Text(world.folder));
    add(adm(REQUEST_DELETEDB).Text("other"));
    add(adm(REQUEST_GETDB).Text("db"));
    add(adm(REQUEST_GETDBUSERNAMES).Text("db"));
    for (uint16_t code : {REQUEST_ADDDBUSER, REQUEST_MODIFYDBUSER}) add(adm(code).Text("db").Text("u").I32(1));
    for (uint16_t code : {REQUEST_DELETEDBUSER, REQUEST_GETDBUSER}) add(adm(code).Text("db").Text("u"));
    add(adm(REQUEST_ADDPROC).Text("q").Text("d"));
    add(adm(REQUEST_MODIFYPROC).Text("q").Text("d2"));
    add(adm(REQUEST_DELETEPROC).Text("q"));
    add(adm(REQUEST_GETPROC).Text("p"));
    add(adm(REQUEST_GETPROCUSERNAMES).Text("p"));
    for (uint16_t code : {REQUEST_ADDPROCUSER, REQUEST_MODIFYPROCUSER}) add(adm(code).Text("p").Text("u").I32(1));
    for (uint16_t code : {REQUEST_DELETEPROCUSER, REQUEST_GETPROCUSER}) add(adm(code).Text("p").Text("u"));
    add(event(adm(REQUEST_ADDEVENT).Text("e")));
    add(event(adm(REQUEST_MODIFYEVENT).Text("e")));
    add(adm(REQUEST_DELETEEVENT).Text("e"));
    add(adm(REQUEST_GETEVENT).Text("e"));
    // Replaces the server's settings, which the snapshot in serverSettings undoes before the next
    // input.
    add(adm(REQUEST_MODIFYCONFIG).U8(0).U16(50).U16(300).U16(30).U16(300).U16(64).Text("").I32(1).Text("*").I32(0));
    add(adm(REQUEST_GETLOGRECORD).I32(1));
    add(adm(REQUEST_GETSESSIONINFO).I32(1));
    // Aims at the world's own main client, so the restore has to notice the dead session and
    // connect again. The number is fixed when the seeds are made and names the session of that
    // moment.
    for (uint16_t code : {REQUEST_DISCONNECTSESSION, REQUEST_REMOVESESSION}) add(adm(code).I32(world.client->Handle));
    add(adm(REQUEST_OPENDATADIR).Text("db"));
    std::vector<std::vector<uint8_t>> inputs;
    for (const TSeed& s : seeds) inputs.push_back(s.Input());
    return inputs;
}

namespace {

void FuzzConfiguration(const uint8_t* data, size_t size, bool wholeFile) {
    // The same configuration serves all inputs, so each one starts from what the last one left. It
    // isn't the configuration of the live servers, so nothing read here reaches them.
    TConfiguration& c = World().configuration;
    if (wholeFile) {
        // Stands outside the try block, unlike the body below: an exception that leaves
        // ReadFromBytes is a finding.
        c.ReadFromBytes(std::vector<uint8_t>(data, data + size));
        return;
    }
    if (size < 1) return;
    // Eight entries, so the mask with 7 can't leave the array: a first byte of 13 gives index 5,
    // which is 42300.
    static constexpr int64_t kVersions[] = {40000, 40400, 40500, 40900, 42200, 42300, 44300, 99999};
    try {
        c.ReadBody(data + 1, size - 1, kVersions[data[0] & 7]);
        // What was read writes and reads back the same.
        const std::vector<uint8_t> body = c.BuildBody();
        // A body read under any of the versions is written in one form, which is read back as
        // 44300.
        c.ReadBody(body.data(), body.size(), 44300);
        // A difference has to trap, since an exception would be swallowed just below.
        if (c.BuildBody() != body) __builtin_trap();
    } catch (const std::exception&) {
    }
}

}  // namespace

// The first byte selects the target by its remainder: 0 a message, 1 a configuration body, 2 a
// whole configuration file, 3 a request to the live server. A first byte of 7 has remainder 3 and
// so does the same as the seeds' leading 3. Changing these numbers breaks the seeds and any stored
// inputs.
void FuzzServerInput(const uint8_t* data, size_t size) {
    if (size < 1) return;
    switch (data[0] % 4) {
        case 0:
            FuzzMessage(data + 1, size - 1);
            break;
        case 1:
            FuzzConfiguration(data + 1, size - 1, false);
            break;
        case 3:
            FuzzServerRequest(data + 1, size - 1);
            break;
        default:
            FuzzConfiguration(data + 1, size - 1, true);
    }
}

#ifdef VERMANA_LIBFUZZER
// The entry point that libFuzzer calls by this name, hence the C linkage. It is built only with
// the macro, as the server tests call FuzzServerInput themselves; returning 0 is the normal result
// for libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzServerInput(data, size);
    return 0;
}
#endif
