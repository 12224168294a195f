// Fuzz target for what the server reads from outside: a request off the socket (framing, sizes,
// decryption, decompression, items, a credential block), the configuration file (whole file
// and plain body), and the items of the database and cursor requests as a live server in this
// process unpacks them from a logged-in client. Linked into the server tests (bounded run) and, with -DVERMANA_LIBFUZZER, into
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
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/log/server_log.h"
#include "platform/net/socket.h"
#include "tests/engine/server/raw_session.h"
#include "tests/engine/server/sample_table.h"

namespace {

using namespace korvel;

struct FuzzWorld {
    FuzzWorld() : configuration(*scope.Handle(), nullptr) {
        uint8_t key[16];
        MD5DigestToBytes(MD5DigestOfString(kDefaultEncryptionPassword), key);
        scope.Handle()->CryptoInit(key, 16, cipher);
    }
    TEngineInstanceScope scope;
    TConfiguration configuration;
    TCryptoContext cipher;
};

FuzzWorld& World() {
    static FuzzWorld world;
    return world;
}

// The request as the server reads it: received over a real socket, decoded, then its items taken
// as the choice bytes at the front of the input direct.
void FuzzMessage(const uint8_t* data, size_t size) {
    FuzzWorld& w = World();
    TDataEngine& engine = *w.scope.Handle();
    if (size < 2) return;
    const uint8_t choice = data[0];
    data += 1;
    size -= 1;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    platform::Socket reader(fds[0]);
    // Inputs stay far below the socket buffer, so the whole write completes before reading.
    const size_t n = size < 100000 ? size : 100000;
    [[maybe_unused]] const ssize_t written = ::write(fds[1], data, n);
    ::shutdown(fds[1], SHUT_WR);
    TMessage m;
    int32_t received = 0;
    TReceiveOptions options;
    options.WaitMs = 50;
    options.MessageDeadlineMs = 50;
    options.MaxMessageSize = 1 << 20;
    const TReceiveResult result = ReceiveMessage(reader, engine, m.Buffer, received, options);
    ::close(fds[1]);
    if (result != rrComplete) return;
    try {
        TCryptoContext cipher = w.cipher;
        m.BeginUnpack(engine, received, (choice & 1) ? &cipher : nullptr, 1 << 20);
        for (int i = 0; i < 64 && m.Remaining() > 0; ++i) {
            switch (((choice >> 1) + i) & 3) {
                case 0: {
                    uint8_t small[8];
                    m.Unpack(small, sizeof small);
                    break;
                }
                case 1: {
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

// A server in this process with database "db" (a sample table "t"), and one logged-in client that
// has it open with a cursor open on the table. Kept for the life of the process.
struct RequestWorld {
    RequestWorld() {
        TDataDirectory::InstallSessionFactory();
        TDataTable::Install();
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
        char pattern[] = "/tmp/vermana-fuzz-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) folder = made;
        static std::string made;
        made = folder;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        servertest::CreateTable(engine, folder, "t", {{1, "a"}, {2, "b"}, {3, "c"}});
        configuration = std::make_unique<TConfiguration>(engine, &log);
        configuration->SetDefault();
        configuration->SetConfigFile(folder + "/kvsrvr.scf");
        bool directoryError = false;
        configuration->AddDatabase("db", "", folder, directoryError);
        TDataServerSettings settings;
        settings.Name = "fuzz";
        settings.MainAddress = "127.0.0.1";
        settings.StartTimers = false;
        server = std::make_unique<TDataServer>(engine, log, *configuration, settings);
        server->StartMainServer();
        Connect();
    }
    void Connect() {
        client = std::make_unique<servertest::RawSession>(*World().scope.Handle(), server->MainPort(), "fuzz");
        client->Login();
        TRemoteClient& c = client->client;
        // Locks refused at once: a lock a fuzzed request takes must not stall the next one.
        client->Exchange(REQUEST_SESSIONPARAMS, [&] {
            c.PackValue<uint8_t>(0);
            c.PackValue<uint8_t>(0);
            c.PackValue<uint8_t>(1);
            c.PackValue<uint16_t>(1);
            c.PackValue<uint8_t>(0);
            c.PackValue<uint16_t>(10);
        });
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
        client->Exchange(REQUEST_OPENCURSOR, [&] {
            c.PackValue<int32_t>(cursor);
            c.PackString("t");
            c.PackValue<uint8_t>(0);
            c.PackValue<uint8_t>(0);
        });
        client->Exchange(
            REQUEST_CREATESTMT, [&] { c.PackValue<int32_t>(database); },
            [&] { statement = c.UnpackValue<int32_t>(); });
    }
    TServerLog log;
    std::string folder;
    std::unique_ptr<TConfiguration> configuration;
    std::unique_ptr<TDataServer> server;
    std::unique_ptr<servertest::RawSession> client;
    int32_t database = 0;
    int32_t cursor = 0;
    int32_t statement = 0;
};

// The requests whose items are fuzzed; those that end the database or the cursor are left out so
// that every input meets the same state.
constexpr uint16_t kFuzzedRequests[] = {
    REQUEST_GETTABLENAMES,         REQUEST_TABLEEXISTS,          REQUEST_STARTTRANS,
    REQUEST_ROLLBACKTRANS,         REQUEST_OPENDATADIR,          REQUEST_SETINDEXNAME,
    REQUEST_SETTOBEGIN,            REQUEST_SETTOEND,             REQUEST_SETTORECNO,
    REQUEST_GETCURRECORD,          REQUEST_GETNEXTRECORD,        REQUEST_GETPRIORRECORD,
    REQUEST_APPENDRECORD,          REQUEST_MODIFYRECORD,         REQUEST_DELETERECORD,
    REQUEST_CANCELRECORD,          REQUEST_FLUSHBUFFERS,         REQUEST_REFRESH,
    REQUEST_SETTOBOOKMARK,         REQUEST_READFIRSTRECORDBLOCK, REQUEST_READNEXTRECORDBLOCK,
    REQUEST_READPRIORRECORDBLOCK,  REQUEST_READLASTRECORDBLOCK,  REQUEST_READABSOLUTERECORDBLOCK,
    REQUEST_COMMITTRANS,           REQUEST_GETDATAHEADER,        REQUEST_TABLESIZE,
    REQUEST_EMPTYTABLE,            REQUEST_OPENBLOB,             REQUEST_FREEBLOB,
    REQUEST_FREEALLBLOBS,          REQUEST_GETBLOB,              REQUEST_PUTBLOB,
    REQUEST_TRUNCATEBLOB,          REQUEST_GETBLOBSIZE,          REQUEST_RENAMETABLE,
    REQUEST_DELETETABLE,           REQUEST_ADDRECORDBLOCK,       REQUEST_UPDATERECORDBLOCK,
    REQUEST_DELETERECORDBLOCK,     REQUEST_FIND,                 REQUEST_LOCATE,
    REQUEST_SETRANGE,              REQUEST_RESETRANGE,           REQUEST_LOCKTABLE,
    REQUEST_UNLOCKTABLE,           REQUEST_UNLOCKRECORD,         REQUEST_LOCKSEMAPHORE,
    REQUEST_UNLOCKSEMAPHORE,       REQUEST_CREATETABLE,          REQUEST_CREATESTMT,
    REQUEST_PREPARESTMT,           REQUEST_EXECUTESTMT,          REQUEST_SAVERESULT,
    REQUEST_ADDEXPRFILTER,         REQUEST_DROPFILTER,           REQUEST_ACTIVATEFILTER,
    REQUEST_DEACTIVATEFILTER,      REQUEST_BACKUP,               REQUEST_BACKUPINFO,
    REQUEST_RESTORE,               REQUEST_REPAIRTABLE,          REQUEST_UPGRADETABLE,
    REQUEST_OPTIMIZETABLE,         REQUEST_PROCEDURE,            REQUEST_ADDSECONDARYINDEX,
    REQUEST_DELETEINDEX,           REQUEST_SAVETOSTREAM,         REQUEST_LOADFROMSTREAM,
    REQUEST_TEXTINDEXPARAMS,       REQUEST_IMPORTTABLE,          REQUEST_EXPORTTABLE,
    REQUEST_SETTOCURSOR,           REQUEST_READBOOKMARKRECORDBLOCK, REQUEST_REFRESHRECORDBLOCK,
    REQUEST_COPYTABLE,             REQUEST_ALTERTABLE,
};

// Input: the request (1 byte), whether the real handle goes first (1 byte), then items as a length
// byte and that many bytes each. Every request gets a reply and the connection stays usable.
void FuzzRequest(const uint8_t* data, size_t size) {
    static RequestWorld* world = new RequestWorld();  // reachable for the life of the process
    if (size < 2 || !world->client) return;
    TDataDirectory::InstallSessionFactory();
    TDataTable::Install();
    const uint16_t code = kFuzzedRequests[data[0] % (sizeof kFuzzedRequests / sizeof kFuzzedRequests[0])];
    const bool databaseRequest = code < 140 || code == REQUEST_TABLEEXISTS || code == REQUEST_CREATESTMT;
    const bool statementRequest = code >= REQUEST_PREPARESTMT && code <= REQUEST_SAVERESULT;
    const bool realHandle = (data[1] & 1) != 0;
    data += 2;
    size -= 2;
    TRemoteClient& c = world->client->client;
    try {
        world->client->Exchange(code, [&] {
            if (realHandle)
                c.PackValue<int32_t>(databaseRequest    ? world->database
                                     : statementRequest ? world->statement
                                                        : world->cursor);
            for (size_t at = 0; at < size;) {
                const size_t n = std::min<size_t>(data[at], size - at - 1);
                c.Pack(data + at + 1, static_cast<int32_t>(n));
                at += 1 + n;
            }
        });
    } catch (const std::exception&) {
        __builtin_trap();  // the server closed the connection or sent no reply
    }
    // A transaction a fuzzed request left open would hold locks for every later input.
    world->client->Exchange(REQUEST_ROLLBACKTRANS, [&] { c.PackValue<int32_t>(world->database); });
}

void FuzzConfiguration(const uint8_t* data, size_t size, bool wholeFile) {
    TConfiguration& c = World().configuration;
    if (wholeFile) {
        c.ReadFromBytes(std::vector<uint8_t>(data, data + size));
        return;
    }
    if (size < 1) return;
    static constexpr int64_t kVersions[] = {40000, 40400, 40500, 40900, 42200, 42300, 44300, 99999};
    try {
        c.ReadBody(data + 1, size - 1, kVersions[data[0] & 7]);
        // What was read writes and reads back the same.
        const std::vector<uint8_t> body = c.BuildBody();
        c.ReadBody(body.data(), body.size(), 44300);
        if (c.BuildBody() != body) __builtin_trap();
    } catch (const std::exception&) {
    }
}

}  // namespace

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
            FuzzRequest(data + 1, size - 1);
            break;
        default:
            FuzzConfiguration(data + 1, size - 1, true);
    }
}

#ifdef VERMANA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzServerInput(data, size);
    return 0;
}
#endif
