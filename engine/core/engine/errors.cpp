/*
 * Turns numeric engine error codes into constant names and English message texts, and turns
 * exceptions back into codes. A single compile-time table, sorted by code, feeds the lookups:
 * FindErrorCode halves its way to a row, and both the name translation and the message formatter
 * start from that row. The formatter walks the row's message, lets AppendField replace the
 * placeholders with parts of the error context, adds a reason for a few storage and memory errors,
 * and cuts the result to its maximum length. The table never changes at run time, so the functions
 * need no set-up and no order of calls.
 */
#include "engine/core/engine/errors.h"

#include <algorithm>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/os.h"
#include "platform/os/os_error.h"

namespace korvel {

namespace {

using F = TErrorField;

// A new row goes at its place by code, and its field list follows the placeholders in the message,
// not the order of the enum: 9729 names the index first and the table second, so its list is
// Index, Table. Entries left out of the four are zero-initialised, which is TErrorField::None. A
// code without a constant name carries an empty string rather than nullptr, because
// TranslateErrorConstant builds a std::string straight from the pointer.
constexpr TErrorCodeInfo kErrorCodes[] = {
    {0, "KORVEL_NONE", nullptr, {}},
    {8705, "KORVEL_BOF", "Beginning of table '%s' unexpectedly encountered", {F::Table}},
    {8706, "KORVEL_EOF", "End of table '%s' unexpectedly encountered", {F::Table}},
    {8708, "KORVEL_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {F::Table}},
    {8709, "KORVEL_NOCURRREC", "No current record in the table '%s'", {F::Table}},
    {8710, "KORVEL_RECNOTFOUND", "Record not found in the table '%s'", {F::Table}},
    {8711, "KORVEL_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {F::Table}},
    {8961, "KORVEL_HEADERCORRUPT", "Header information corrupt in the table '%s'", {F::Table}},
    {8962, "KORVEL_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {F::Table}},
    {8963, "KORVEL_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {F::Table}},
    {8965, "KORVEL_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {F::Table}},
    {9217, "KORVEL_READERR", "Error reading from the table or backup file '%s'", {F::Table}},
    {9218, "KORVEL_WRITEERR", "Error writing to the table or backup file '%s'", {F::Table}},
    {9477, "KORVEL_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {F::Table}},
    {9479, "KORVEL_TABLEFULL", "The table '%s' is full and cannot contain any more data", {F::Table}},
    {9480, "KORVEL_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", {F::Database}},
    {9482, "KORVEL_INTERNALLIMIT", "Too many filters defined for the table '%s'", {F::Table}},
    {9487, "KORVEL_INDEXLIMIT", "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", {F::Table}},
    {9492, "KORVEL_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table '%s'", {F::Table}},
    {9494, "KORVEL_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {F::Table}},
    {9498, "KORVEL_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", {F::Table}},
    {9729, "KORVEL_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {F::Index, F::Table}},
    {9730, "KORVEL_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", {F::Field, F::Table}},
    {9731, "KORVEL_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", {F::Field, F::Table}},
    {9732, "KORVEL_REQDERR", "A value must be provided for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {9985, "KORVEL_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", {F::Field, F::Table}},
    {9993, "KORVEL_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", {F::Table}},
    {9998, "KORVEL_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {F::Table}},
    {10000, "KORVEL_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {10006, "KORVEL_INVALIDVCHKSTRUCT", "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {10010, "KORVEL_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", {F::Table}},
    {10015, "KORVEL_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {F::Table}},
    {10022, "KORVEL_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", {F::Index, F::Table}},
    {10023, "KORVEL_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", {F::Field, F::Index, F::Table}},
    {10026, "KORVEL_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", {F::Index, F::Table}},
    {10027, "KORVEL_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", {F::Index, F::Table}},
    {10029, "KORVEL_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {F::Table}},
    {10030, "KORVEL_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {F::Table}},
    {10031, "KORVEL_TABLEOPEN", "The table '%s' is already in use", {F::Table}},
    {10038, "KORVEL_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", {F::Field, F::Table}},
    {10050, "KORVEL_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {F::Table}},
    {10051, "KORVEL_INVALIDFILTER", "Filter error for the table '%s' - %s at line %u, column %u", {F::Table, F::Message, F::Line, F::Column}},
    {10221, "KORVEL_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", {F::Database}},
    {10222, "KORVEL_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", {F::Database}},
    {10223, "KORVEL_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", {F::Database}},
    {10224, "KORVEL_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", {F::Database}},
    {10225, "KORVEL_READLOCK", "Cannot read lock the table '%s'", {F::Table}},
    {10226, "KORVEL_READUNLOCK", "Cannot read unlock the table '%s'", {F::Table}},
    {10227, "KORVEL_WRITELOCK", "Cannot write lock the table '%s'", {F::Table}},
    {10228, "KORVEL_WRITEUNLOCK", "Cannot write unlock the table '%s'", {F::Table}},
    {10229, "KORVEL_TRANSLOCK", "Transaction cannot lock the database '%s'", {F::Database}},
    {10230, "KORVEL_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {F::Database}},
    {10241, "KORVEL_LOCKED", "Cannot lock the table '%s'", {F::Table}},
    {10242, "KORVEL_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {F::Table}},
    {10243, "", "Cannot lock the session (ID: %u)", {F::SessionID}},
    {10253, "KORVEL_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {F::Table}},
    {10258, "KORVEL_RECLOCKFAILED", "Cannot lock record in the table '%s'", {F::Table}},
    {10498, "KORVEL_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", {F::Table}},
    {10753, "KORVEL_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", {F::Field, F::Table}},
    {11010, "KORVEL_OSENOENT", "Table or backup file '%s' does not exist", {F::Table}},
    {11012, "KORVEL_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", {F::Table}},
    {11013, "KORVEL_OSEACCES", "Access denied to table or backup file '%s'", {F::Table}},
    {11014, "KORVEL_OSEBADF", "Invalid operating system file handle for the table '%s'", {F::Table}},
    {11016, "KORVEL_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11023, "KORVEL_OSENODEV", "Access denied to logical operating system device for the table '%s'", {F::Table}},
    {11025, "KORVEL_OSENOTSAM", "The table or backup file '%s' has been moved", {F::Table}},
    {11047, "KORVEL_OSUNKNOWN", "An unknown operating system error %u occurred with the table or backup file '%s'", {F::OSError, F::Table}},
    {11276, "KORVEL_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {F::Remote}},
    {11277, "KORVEL_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", {F::Remote}},
    {11279, "KORVEL_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", {F::Message, F::Remote}},
    {11280, "KORVEL_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", {F::Remote}},
    {11281, "KORVEL_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", {F::Remote}},
    {11282, "KORVEL_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached", {F::Remote}},
    {11283, "KORVEL_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", {F::Remote}},
    {11284, "KORVEL_REMOTECALLBACK", nullptr, {}},
    {11285, "KORVEL_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", {F::Remote}},
    {11286, "KORVEL_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", {F::Remote}},
    {11287, "KORVEL_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", {F::Remote}},
    {11288, "KORVEL_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", {F::User, F::Database, F::Remote}},
    {11289, "KORVEL_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", {F::User, F::Remote}},
    {11290, "KORVEL_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291, "KORVEL_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", {F::User, F::Remote}},
    {11292, "KORVEL_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", {F::User, F::Remote}},
    {11293, "KORVEL_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294, "KORVEL_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", {F::Database, F::Remote}},
    {11295, "KORVEL_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", {F::Database, F::Remote}},
    {11296, "KORVEL_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297, "KORVEL_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", {F::User, F::Database, F::Remote}},
    {11298, "KORVEL_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", {F::User, F::Database, F::Remote}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300, "", "The procedure '%s' does not exist on the database server at '%s'", {F::Procedure, F::Remote}},
    {11301, "", "The procedure '%s' already exists on the database server at '%s'", {F::Procedure, F::Remote}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303, "", "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'", {F::User, F::Procedure, F::Remote}},
    {11304, "", "The procedure user '%s' already exists for the database '%s' on the database server at '%s'", {F::User, F::Procedure, F::Remote}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {F::Event, F::Remote}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {F::Event, F::Remote}},
    {11308, "KORVEL_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", {F::Remote}},
    {11309, "KORVEL_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", {F::Table, F::Message}},
    {11310, "KORVEL_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", {F::Table, F::Message}},
    {11312, "KORVEL_LOADSTREAMERROR", "An error occurred during the loading of a stream into the table '%s' - %s", {F::Table, F::Message}},
    {11313, "KORVEL_SAVESTREAMERROR", "An error occurred during the saving of the table '%s' to a stream - %s", {F::Table, F::Message}},
    {11314, "KORVEL_TRIGGERERROR", "An error occurred during a trigger on the table '%s' - %s", {F::Table, F::Message}},
    {11315, "", "An error occurred during a transaction trigger on the database '%s' - %s", {F::Database, F::Message}},
    {11316, "", "An error occurred during an SQL trigger on the database '%s' - %s", {F::Database, F::Message}},
    {11949, "KORVEL_SQLPARSE", "SQL parsing error - %s at line %u, column %u", {F::Message, F::Line, F::Column}},
    {11950, "KORVEL_SQLEXEC", "SQL execution error - %s", {F::Message}},
    {12035, "KORVEL_OLDVERSION", "The table '%s' is not the correct version", {F::Table}},
    {12036, "KORVEL_BADSIGNATURE", "The table or backup file '%s' is not valid", {F::Table}},
    {12292, "KORVEL_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", {F::Field, F::Index, F::Table}},
    {13060, "KORVEL_TABLEEXISTS", "The table '%s' already exists", {F::Table}},
    {15001, "KORVEL_COMPRESS", "Error compressing data", {}},
    {15002, "KORVEL_UNCOMPRESS", "Error uncompressing data", {}},
    {15878, "KORVEL_CANNOTLOADLDDRV", "The locale support for the table '%s' is not available or installed", {F::Table}},
};

// The row count is pinned, so a row added or lost by accident stops the build; a deliberate change
// has to alter this number too.
static_assert(std::size(kErrorCodes) == 115);

// Evaluated by the static_assert below, so the order check costs nothing at run time. Comparing
// neighbours is enough: if each code is greater than the one before it, the whole table is in
// order.
constexpr bool CodesAscending() {
    // Starts at 1 because each step looks back at row i - 1. The comparison uses >=, so a code
    // listed twice fails just like one out of order.
    for (std::size_t i = 1; i < std::size(kErrorCodes); ++i)
        if (kErrorCodes[i - 1].Code >= kErrorCodes[i].Code) return false;
    return true;
}
// The std::lower_bound in FindErrorCode relies on this order. Were a row out of place, the search
// could step past it and report a known code as unknown.
static_assert(CodesAscending(), "the error table is searched by halving");

// Adds the text of one context field to the end of out and leaves what is already there. The field
// alone decides how the value is written; the letter after the percent sign is not passed in. The
// switch has no default, so an enumerator added to TErrorField without a case here would put
// nothing in the message.
void AppendField(std::string& out, TErrorField field, const TLastErrorContext& c) {
    switch (field) {
        // Reached when a message has more placeholders than its row lists fields; the placeholder
        // then vanishes from the text.
        case F::None: break;
        case F::Remote: out += c.RemoteName; break;
        case F::User: out += c.UserName; break;
        case F::Database: out += c.DatabaseName; break;
        // Names go in as they are, with no test for an empty one. With an empty TableName, code
        // 12036 reads "The table or backup file '' is not valid", since the quotes belong to the
        // format.
        case F::Table: out += c.TableName; break;
        case F::Field: out += c.FieldName; break;
        case F::Index: out += c.IndexName; break;
        // FormatErrorMessage also reads this text for its suffixes. The rows of 9218 and 11016
        // list no Message field, so the text does not appear twice there.
        case F::Message: out += c.Message; break;
        case F::Procedure: out += c.ProcedureName; break;
        case F::Event: out += c.EventName; break;
        // Numbers are shown unsigned, as 32-bit values.
        case F::Line: out += std::to_string(static_cast<uint32_t>(c.Line)); break;
        case F::Column: out += std::to_string(static_cast<uint32_t>(c.Column)); break;
        case F::SessionID: out += std::to_string(static_cast<uint32_t>(c.SessionID)); break;
        // OSErrorNumber is a signed 32-bit number, so the cast matters for negative values: -1 is
        // written as 4294967295.
        case F::OSError: out += std::to_string(static_cast<uint32_t>(c.OSErrorNumber)); break;
    }
}

}  // namespace

// The span refers to the static table itself, so it stays valid for the whole run and no row is
// copied. Its first row is code 0, which has no message, so a caller that walks the table must be
// ready for a null Message.
std::span<const TErrorCodeInfo> ErrorCodeTable() { return kErrorCodes; }

// A binary search, so about seven comparisons are enough for the 115 rows. The pointer leads into
// the static table: it stays valid for the whole run and is not the caller's to free.
const TErrorCodeInfo* FindErrorCode(uint16_t code) {
    const auto* end = std::end(kErrorCodes);
    // This gives the first row whose code is not less than the one sought, which is not yet a
    // match.
    const auto* it = std::lower_bound(std::begin(kErrorCodes), end, code,
                                      [](const TErrorCodeInfo& row, uint16_t c) { return row.Code < c; });
    // Code 8707 has no row, so the search stops at 8708 and the equality test turns that into
    // nullptr. A code above 15878 ends at end, which has to be tested first because there is no
    // row to read there.
    return it != end && it->Code == code ? it : nullptr;
}

// An empty result has two meanings: the code is unknown, or its row has an empty name, as 10243
// and 11299 do. A caller that must tell them apart has to ask FindErrorCode.
std::string TranslateErrorConstant(uint16_t value) {
    const TErrorCodeInfo* row = FindErrorCode(value);
    return row ? std::string(row->Constant) : std::string();
}

std::string FormatErrorMessage(uint16_t code, const TLastErrorContext& context) {
    const TErrorCodeInfo* row = FindErrorCode(code);
    std::string out;
    // The pointer to the row is tested before it is used, and Message before the loop walks it:
    // the rows of 0 and 11284 exist but have a null Message.
    if (!row || !row->Message) {
        out = kUnknownErrorText;
    } else {
        // Number of placeholders met so far, and so the index into row->Fields of the next one.
        std::size_t next = 0;
        // Only the format is scanned. What AppendField inserts goes straight to out, so a table
        // name that itself contains "%s" is shown as it stands and uses up no field.
        for (const char* p = row->Message; *p; ++p) {
            // Reading p[1] stays inside the string even when the percent sign is the last
            // character, because p[1] is then the terminating zero. Both letters are handled
            // alike; they only mark where a field goes.
            if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
                // A row holds four fields, and 10051 uses them all. The bound keeps a fifth
                // placeholder in some future format from reading past the array; it would simply
                // print nothing.
                if (next < std::size(row->Fields)) AppendField(out, row->Fields[next], context);
                ++next;
                // Moves onto the letter, and the loop's own increment then moves past it. Without
                // this step the "s" or "u" would be printed after the value.
                ++p;
            } else {
                // A percent sign followed by some other character is copied too. There is no
                // escape form, so "%%" in a format would come out as two signs.
                out += *p;
            }
        }
    }
    // A write or creation that failed for want of space says so: the fixed texts name only the file.
    if ((code == KORVEL_WRITEERR || code == KORVEL_OSUNKNOWN) && context.OSErrorNumber == platform::oserr::DiskFull)
        out += " - disk full";
    else if (code == KORVEL_WRITEERR &&
             (context.Message.rfind(kMemoryLimitReachedText, 0) == 0 || context.Message == kTemporaryLimitReachedText))
        out += " - " + context.Message;
    // A server's bound on what sessions hold says which bound it is.
    else if (code == KORVEL_OSENOMEM && context.Message.find(kSessionBoundReachedText) != std::string::npos)
        out += " - " + context.Message;
    // The cut comes last, so the suffixes count towards the limit and are the first part to be
    // lost when a long name or message fills the text. A result of 300 characters keeps its first
    // 254.
    if (out.size() > kMaxErrorStringLength) out.resize(kMaxErrorStringLength);
    return out;
}

// The code of an engine error is passed on without a look at the table, so it may be one for which
// FormatErrorMessage finds no row and gives the unknown-error text.
uint16_t ConvertExceptionToCode(const std::exception& e) {
    // The pointer form of dynamic_cast gives nullptr on a mismatch instead of throwing, so other
    // exceptions fall through to the general code: a std::bad_alloc becomes 11047. Classes derived
    // from EEngineError match here as well.
    if (const auto* engineError = dynamic_cast<const EEngineError*>(&e)) return engineError->ErrorCode;
    return KORVEL_OSUNKNOWN;
}

}  // namespace korvel
