#pragma once
// Engine error codes: their constant names, their English message formats and the context fields
// that fill each format's placeholders.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/os.h"  // the codes of the operating-system error mapping (KORVEL_OSENOENT ...)

namespace korvel {

inline constexpr uint16_t KORVEL_NONE = 0;
inline constexpr uint16_t KORVEL_BOF = 8705;
inline constexpr uint16_t KORVEL_EOF = 8706;
inline constexpr uint16_t KORVEL_KEYORRECDELETED = 8708;
inline constexpr uint16_t KORVEL_NOCURRREC = 8709;
inline constexpr uint16_t KORVEL_RECNOTFOUND = 8710;
inline constexpr uint16_t KORVEL_ENDOFBLOB = 8711;
inline constexpr uint16_t KORVEL_HEADERCORRUPT = 8961;
inline constexpr uint16_t KORVEL_FILECORRUPT = 8962;
inline constexpr uint16_t KORVEL_MEMOCORRUPT = 8963;
inline constexpr uint16_t KORVEL_INDEXCORRUPT = 8965;
inline constexpr uint16_t KORVEL_READERR = 9217;
inline constexpr uint16_t KORVEL_WRITEERR = 9218;
// The message of a write error refused because the in-memory tables it writes are at the memory
// limit they have (a server session's own in-memory database).
inline constexpr const char* kMemoryLimitReachedText = "the in-memory tables have reached their memory limit";
// The message of a write error refused because the temporary files of a server user's sessions
// (their statements' results) are at the disk limit they have.
inline constexpr const char* kTemporaryLimitReachedText = "the user's temporary files have reached their disk limit";
// What ends the message of a memory error refused because what server sessions hold has reached
// one of the server's bounds ("the sessions of user clerk have reached their memory limit (256 MiB)").
inline constexpr const char* kSessionBoundReachedText = " have reached their memory limit (";
inline constexpr uint16_t KORVEL_RECTOOBIG = 9477;
inline constexpr uint16_t KORVEL_TABLEFULL = 9479;
inline constexpr uint16_t KORVEL_DATABASEFULL = 9480;
inline constexpr uint16_t KORVEL_INTERNALLIMIT = 9482;
inline constexpr uint16_t KORVEL_INDEXLIMIT = 9487;
inline constexpr uint16_t KORVEL_FLDLIMIT = 9492;
inline constexpr uint16_t KORVEL_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t KORVEL_BLOBLIMIT = 9498;
inline constexpr uint16_t KORVEL_KEYVIOL = 9729;
inline constexpr uint16_t KORVEL_MINVALERR = 9730;
inline constexpr uint16_t KORVEL_MAXVALERR = 9731;
inline constexpr uint16_t KORVEL_REQDERR = 9732;
inline constexpr uint16_t KORVEL_OUTOFRANGE = 9985;
inline constexpr uint16_t KORVEL_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t KORVEL_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t KORVEL_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t KORVEL_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t KORVEL_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t KORVEL_INVALIDPASSWORD = 10015;
inline constexpr uint16_t KORVEL_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t KORVEL_INVALIDIDXDESC = 10023;
inline constexpr uint16_t KORVEL_INVALIDKEY = 10026;
inline constexpr uint16_t KORVEL_INDEXEXISTS = 10027;
inline constexpr uint16_t KORVEL_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t KORVEL_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t KORVEL_TABLEOPEN = 10031;
inline constexpr uint16_t KORVEL_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t KORVEL_NOSUCHFILTER = 10050;
// KORVEL_INVALIDFILTER (10051): engine/lib/support/engine_error.h, shared with the expression parser.
inline constexpr uint16_t KORVEL_LOCKREADLOCK = 10221;
inline constexpr uint16_t KORVEL_LOCKREADUNLOCK = 10222;
inline constexpr uint16_t KORVEL_LOCKWRITELOCK = 10223;
inline constexpr uint16_t KORVEL_LOCKWRITEUNLOCK = 10224;
inline constexpr uint16_t KORVEL_READLOCK = 10225;
inline constexpr uint16_t KORVEL_READUNLOCK = 10226;
inline constexpr uint16_t KORVEL_WRITELOCK = 10227;
inline constexpr uint16_t KORVEL_WRITEUNLOCK = 10228;
inline constexpr uint16_t KORVEL_TRANSLOCK = 10229;
inline constexpr uint16_t KORVEL_TRANSUNLOCK = 10230;
inline constexpr uint16_t KORVEL_LOCKED = 10241;
inline constexpr uint16_t KORVEL_UNLOCKFAILED = 10242;
inline constexpr uint16_t KORVEL_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t KORVEL_RECLOCKFAILED = 10258;
inline constexpr uint16_t KORVEL_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t KORVEL_NOTABLOB = 10753;
inline constexpr uint16_t KORVEL_REMOTECOMMLOST = 11276;
inline constexpr uint16_t KORVEL_REMOTEENCRYPTREQ = 11277;
inline constexpr uint16_t KORVEL_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t KORVEL_REMOTECONNECT = 11280;
inline constexpr uint16_t KORVEL_REMOTENOLOGIN = 11281;
inline constexpr uint16_t KORVEL_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t KORVEL_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t KORVEL_REMOTECALLBACK = 11284;
inline constexpr uint16_t KORVEL_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t KORVEL_REMOTEVERSION = 11286;
inline constexpr uint16_t KORVEL_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t KORVEL_REMOTENOTAUTH = 11288;
inline constexpr uint16_t KORVEL_REMOTENOTADMIN = 11289;
inline constexpr uint16_t KORVEL_REMOTEINVUSER = 11290;
inline constexpr uint16_t KORVEL_REMOTENOUSER = 11291;
inline constexpr uint16_t KORVEL_REMOTEDUPUSER = 11292;
inline constexpr uint16_t KORVEL_REMOTEINVDB = 11293;
inline constexpr uint16_t KORVEL_REMOTENODB = 11294;
inline constexpr uint16_t KORVEL_REMOTEDUPDB = 11295;
inline constexpr uint16_t KORVEL_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t KORVEL_REMOTENODBUSER = 11297;
inline constexpr uint16_t KORVEL_REMOTEDUPDBUSER = 11298;
// The refusals of server procedures and events: named here, though their constant-name text is
// empty (TranslateErrorConstant).
inline constexpr uint16_t KORVEL_REMOTEINVPROC = 11299;
inline constexpr uint16_t KORVEL_REMOTENOPROC = 11300;
inline constexpr uint16_t KORVEL_REMOTEDUPPROC = 11301;
inline constexpr uint16_t KORVEL_REMOTEINVPROCUSER = 11302;
inline constexpr uint16_t KORVEL_REMOTENOPROCUSER = 11303;
inline constexpr uint16_t KORVEL_REMOTEDUPPROCUSER = 11304;
inline constexpr uint16_t KORVEL_REMOTEINVEVENT = 11305;
inline constexpr uint16_t KORVEL_REMOTENOEVENT = 11306;
inline constexpr uint16_t KORVEL_REMOTEDUPEVENT = 11307;
inline constexpr uint16_t KORVEL_REMOTEINVREQUEST = 11308;
inline constexpr uint16_t KORVEL_IMPORTERROR = 11309;
inline constexpr uint16_t KORVEL_EXPORTERROR = 11310;
inline constexpr uint16_t KORVEL_LOADSTREAMERROR = 11312;
inline constexpr uint16_t KORVEL_SAVESTREAMERROR = 11313;
inline constexpr uint16_t KORVEL_TRIGGERERROR = 11314;
// KORVEL_SQLPARSE (11949): engine/lib/support/engine_error.h, shared with the expression parser.
inline constexpr uint16_t KORVEL_SQLEXEC = 11950;
inline constexpr uint16_t KORVEL_OLDVERSION = 12035;
inline constexpr uint16_t KORVEL_BADSIGNATURE = 12036;
inline constexpr uint16_t KORVEL_SEARCHCOLREQD = 12292;
inline constexpr uint16_t KORVEL_TABLEEXISTS = 13060;
inline constexpr uint16_t KORVEL_COMPRESS = 15001;
inline constexpr uint16_t KORVEL_UNCOMPRESS = 15002;
inline constexpr uint16_t KORVEL_CANNOTLOADLDDRV = 15878;

// Which part of the error context fills a placeholder ('%s' takes a text, %u a number).
enum class TErrorField : uint8_t {
    None,
    Remote,
    User,
    Database,
    Table,
    Field,
    Index,
    Message,
    Procedure,
    Event,
    Line,
    Column,
    SessionID,
    OSError,
};

struct TErrorCodeInfo {
    uint16_t Code;
    const char* Constant;  // empty when the code has no constant name
    const char* Message;   // nullptr when the code has no message of its own
    TErrorField Fields[4];  // placeholders in order; values beyond the format's placeholders are ignored
};

// The context of an error as the engine records it: what failed and where (the raised context),
// with the code and the operating-system and socket error numbers behind it.
struct TLastErrorContext : TErrorContext {
    uint16_t ErrorNumber = 0;
    int32_t OSErrorNumber = 0;
    int32_t SocketErrorNumber = 0;
};

inline constexpr const char* kUnknownErrorText = "An unknown error occurred";
// Longest message text handed out; longer texts are cut.
inline constexpr std::size_t kMaxErrorStringLength = 254;

// Every known code, in ascending order.
std::span<const TErrorCodeInfo> ErrorCodeTable();
// The row of a code, or nullptr when the code is unknown.
const TErrorCodeInfo* FindErrorCode(uint16_t code);
// The constant name of a code, or an empty text.
std::string TranslateErrorConstant(uint16_t value);
// The message of a code composed from a context, cut to kMaxErrorStringLength characters.
// Unknown codes and codes without a message of their own give kUnknownErrorText.
std::string FormatErrorMessage(uint16_t code, const TLastErrorContext& context);
// The engine error code an exception stands for: the code of an engine error, 11047 otherwise.
uint16_t ConvertExceptionToCode(const std::exception& e);

}  // namespace korvel
