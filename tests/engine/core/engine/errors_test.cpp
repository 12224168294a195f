/*
 * Checks how the engine turns a numeric error code and a context into message text, raises it as
 * EKORVELEngineError and remembers it as the last error. The expected texts in kErrorRows are used
 * twice: directly through FormatErrorMessage, and again by raising the rows on a live engine. An
 * operating system error takes a longer path: platform::SetLastOSError sets it, OSError() maps it
 * to an engine code and keeps the number pending for the calling thread, and that thread's next
 * raise consumes it, so these calls must run in that order. The closing tests cover converting
 * exceptions to codes and raising with no instance installed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <set>
#include <thread>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/lib/expr/parser.h"  // declares the parser's error codes too: both headers in one file
#include "platform/os/os_error.h"

namespace korvel {
namespace {

// One expected result for an error code. The rows stand in ascending order of code without
// repeats, and the completeness check in the first ErrorTable test relies on there being no
// repeats.
struct TErrorRow {
    uint16_t Code;
    // Empty for codes that have a message but no public constant name, such as 10243 or 11300;
    // TranslateErrorConstant must then return an empty string.
    const char* Constant;
    const char* Text;  // the message with every context field set to its marker below
};

// Every engine error code with its constant name and its text for the context below.
const TErrorRow kErrorRows[] = {
    {0, "KORVEL_NONE", "An unknown error occurred"},
    {8705, "KORVEL_BOF", "Beginning of table 'tbl' unexpectedly encountered"},
    {8706, "KORVEL_EOF", "End of table 'tbl' unexpectedly encountered"},
    {8708, "KORVEL_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table 'tbl'"},
    {8709, "KORVEL_NOCURRREC", "No current record in the table 'tbl'"},
    {8710, "KORVEL_RECNOTFOUND", "Record not found in the table 'tbl'"},
    {8711, "KORVEL_ENDOFBLOB", "End of BLOB field in the table 'tbl' reached prematurely"},
    {8961, "KORVEL_HEADERCORRUPT", "Header information corrupt in the table 'tbl'"},
    {8962, "KORVEL_FILECORRUPT", "Data record buffers corrupt in the table 'tbl'"},
    {8963, "KORVEL_MEMOCORRUPT", "BLOB block buffers corrupt in the table 'tbl'"},
    {8965, "KORVEL_INDEXCORRUPT", "Index page buffers corrupt in the table 'tbl'"},
    {9217, "KORVEL_READERR", "Error reading from the table or backup file 'tbl'"},
    {9218, "KORVEL_WRITEERR", "Error writing to the table or backup file 'tbl'"},
    {9477, "KORVEL_RECTOOBIG", "Maximum record size exceeded in the table 'tbl'"},
    {9479, "KORVEL_TABLEFULL", "The table 'tbl' is full and cannot contain any more data"},
    {9480, "KORVEL_DATABASEFULL", "The database 'db' is full and cannot contain any more tables"},
    {9482, "KORVEL_INTERNALLIMIT", "Too many filters defined for the table 'tbl'"},
    {9487, "KORVEL_INDEXLIMIT", "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'tbl'"},
    {9492, "KORVEL_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table 'tbl'"},
    {9494, "KORVEL_OPENBLOBLIMIT", "Too many BLOBs opened in the table 'tbl'"},
    {9498, "KORVEL_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table 'tbl'"},
    {9729, "KORVEL_KEYVIOL", "Duplicate key found in the index 'idx' of the table 'tbl'"},
    {9730, "KORVEL_MINVALERR", "The value for the field 'fld' in the table 'tbl' is below the minimum allowable value"},
    {9731, "KORVEL_MAXVALERR", "The value for the field 'fld' in the table 'tbl' is above the maximum allowable value"},
    {9732, "KORVEL_REQDERR", "A value must be provided for the field 'fld' in the table 'tbl'"},
    {9985, "KORVEL_OUTOFRANGE", "Invalid field number or name 'fld' specified for the table 'tbl'"},
    {9993, "KORVEL_PRIMARYKEYREDEFINE", "A primary index is already defined for the table 'tbl' and cannot be added again"},
    {9998, "KORVEL_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table 'tbl' specified"},
    {10000, "KORVEL_INVALIDFLDTYPE", "Invalid field definition specified for the field 'fld' in the table 'tbl'"},
    {10006, "KORVEL_INVALIDVCHKSTRUCT", "Invalid default expression or min/max constraint specified for the field 'fld' in the table 'tbl'"},
    {10010, "KORVEL_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table 'tbl'"},
    {10015, "KORVEL_INVALIDPASSWORD", "Password provided for the table 'tbl' is invalid"},
    {10022, "KORVEL_INVALIDINDEXNAME", "Invalid secondary index name 'idx' specified for the table 'tbl'"},
    {10023, "KORVEL_INVALIDIDXDESC", "Invalid field number 'fld' specified in the index 'idx' for the table 'tbl'"},
    {10026, "KORVEL_INVALIDKEY", "Invalid key size specified in the index 'idx' for the table 'tbl'"},
    {10027, "KORVEL_INDEXEXISTS", "The secondary index 'idx' already exists for the table 'tbl'"},
    {10029, "KORVEL_INVALIDBLOBLEN", "Invalid BLOB length in the table 'tbl'"},
    {10030, "KORVEL_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table 'tbl' specified"},
    {10031, "KORVEL_TABLEOPEN", "The table 'tbl' is already in use"},
    {10038, "KORVEL_INVALIDFIELDNAME", "Invalid or duplicate field name 'fld' specified for the table 'tbl'"},
    {10050, "KORVEL_NOSUCHFILTER", "Invalid filter handle specified for the table 'tbl'"},
    {10051, "KORVEL_INVALIDFILTER", "Filter error for the table 'tbl' - msg at line 12, column 34"},
    {10221, "KORVEL_LOCKREADLOCK", "Cannot read lock the lock file for the database 'db'"},
    {10222, "KORVEL_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database 'db'"},
    {10223, "KORVEL_LOCKWRITELOCK", "Cannot write lock the lock file for the database 'db'"},
    {10224, "KORVEL_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database 'db'"},
    {10225, "KORVEL_READLOCK", "Cannot read lock the table 'tbl'"},
    {10226, "KORVEL_READUNLOCK", "Cannot read unlock the table 'tbl'"},
    {10227, "KORVEL_WRITELOCK", "Cannot write lock the table 'tbl'"},
    {10228, "KORVEL_WRITEUNLOCK", "Cannot write unlock the table 'tbl'"},
    {10229, "KORVEL_TRANSLOCK", "Transaction cannot lock the database 'db'"},
    {10230, "KORVEL_TRANSUNLOCK", "Transaction cannot unlock the database 'db'"},
    {10241, "KORVEL_LOCKED", "Cannot lock the table 'tbl'"},
    {10242, "KORVEL_UNLOCKFAILED", "Cannot unlock the table or record in the table 'tbl'"},
    {10243, "", "Cannot lock the session (ID: 56)"},
    {10253, "KORVEL_NEEDEXCLACCESS", "The table 'tbl' must be opened exclusively"},
    {10258, "KORVEL_RECLOCKFAILED", "Cannot lock record in the table 'tbl'"},
    {10498, "KORVEL_NOTSUFFTABLERIGHTS", "Insufficient rights to the table 'tbl', a password is required"},
    {10753, "KORVEL_NOTABLOB", "Invalid BLOB field 'fld' specified for the table 'tbl'"},
    {11010, "KORVEL_OSENOENT", "Table or backup file 'tbl' does not exist"},
    {11012, "KORVEL_OSEMFILE", "Too many operating system files open while attempting to open the table 'tbl'"},
    {11013, "KORVEL_OSEACCES", "Access denied to table or backup file 'tbl'"},
    {11014, "KORVEL_OSEBADF", "Invalid operating system file handle for the table 'tbl'"},
    {11016, "KORVEL_OSENOMEM", "There is insufficient operating system memory available for the current operation"},
    {11023, "KORVEL_OSENODEV", "Access denied to logical operating system device for the table 'tbl'"},
    {11025, "KORVEL_OSENOTSAM", "The table or backup file 'tbl' has been moved"},
    {11047, "KORVEL_OSUNKNOWN", "An unknown operating system error 78 occurred with the table or backup file 'tbl'"},
    {11276, "KORVEL_REMOTECOMMLOST", "The connection to the database server at 'srv' has been lost"},
    {11277, "KORVEL_REMOTEENCRYPTREQ", "The database server at 'srv' requires an encrypted connection"},
    {11279, "KORVEL_REMOTEUNKNOWN", "An unknown error ('msg') occurred with the connection to the database server at 'srv', please check the server log"},
    {11280, "KORVEL_REMOTECONNECT", "A connection to the database server at 'srv' cannot be established"},
    {11281, "KORVEL_REMOTENOLOGIN", "A connection to the database server at 'srv' cannot be established, the server is not accepting new logins"},
    {11282, "KORVEL_REMOTEMAXCONNECT", "A connection to the database server at 'srv' cannot be established, the maximum number of server or user connections has been reached"},
    {11283, "KORVEL_REMOTEADDRESSBLOCK", "A connection to the database server at 'srv' cannot be established, the client address is blocked"},
    {11284, "KORVEL_REMOTECALLBACK", "An unknown error occurred"},
    {11285, "KORVEL_REMOTECALLBACKERR", "A server callback error occurred for the database server at 'srv'"},
    {11286, "KORVEL_REMOTEVERSION", "A call to the database server at 'srv' failed, the client engine version does not match the server"},
    {11287, "KORVEL_REMOTEINVLOGIN", "A connection to the database server at 'srv' cannot be established, the login information provided is invalid"},
    {11288, "KORVEL_REMOTENOTAUTH", "The user 'usr' is not authorized to perform this operation with the database 'db' on the database server at 'srv'"},
    {11289, "KORVEL_REMOTENOTADMIN", "The user 'usr' is not authorized to perform administration functions on the database server at 'srv'"},
    {11290, "KORVEL_REMOTEINVUSER", "The user name is either invalid or blank"},
    {11291, "KORVEL_REMOTENOUSER", "The user 'usr' does not exist on the database server at 'srv'"},
    {11292, "KORVEL_REMOTEDUPUSER", "The user 'usr' already exists on the database server at 'srv'"},
    {11293, "KORVEL_REMOTEINVDB", "The database name or directory is either invalid or blank"},
    {11294, "KORVEL_REMOTENODB", "The database 'db' does not exist on the database server at 'srv'"},
    {11295, "KORVEL_REMOTEDUPDB", "The database 'db' already exists on the database server at 'srv'"},
    {11296, "KORVEL_REMOTEINVDBUSER", "The database user name is either invalid or blank"},
    {11297, "KORVEL_REMOTENODBUSER", "The database user 'usr' does not exist for the database 'db' on the database server at 'srv'"},
    {11298, "KORVEL_REMOTEDUPDBUSER", "The database user 'usr' already exists for the database 'db' on the database server at 'srv'"},
    {11299, "", "The procedure name is either invalid or blank"},
    {11300, "", "The procedure 'proc' does not exist on the database server at 'srv'"},
    {11301, "", "The procedure 'proc' already exists on the database server at 'srv'"},
    {11302, "", "The procedure user name is either invalid or blank"},
    {11303, "", "The procedure user 'usr' does not exist for the database 'proc' on the database server at 'srv'"},
    {11304, "", "The procedure user 'usr' already exists for the database 'proc' on the database server at 'srv'"},
    {11305, "", "The event name is either invalid or blank"},
    {11306, "", "The event 'evt' does not exist on the database server at 'srv'"},
    {11307, "", "The event 'evt' already exists on the database server at 'srv'"},
    {11308, "KORVEL_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at 'srv'"},
    {11309, "KORVEL_IMPORTERROR", "An error occurred during the import into the table 'tbl' - msg"},
    {11310, "KORVEL_EXPORTERROR", "An error occurred during the export from the table 'tbl' - msg"},
    {11312, "KORVEL_LOADSTREAMERROR", "An error occurred during the loading of a stream into the table 'tbl' - msg"},
    {11313, "KORVEL_SAVESTREAMERROR", "An error occurred during the saving of the table 'tbl' to a stream - msg"},
    {11314, "KORVEL_TRIGGERERROR", "An error occurred during a trigger on the table 'tbl' - msg"},
    {11315, "", "An error occurred during a transaction trigger on the database 'db' - msg"},
    {11316, "", "An error occurred during an SQL trigger on the database 'db' - msg"},
    {11949, "KORVEL_SQLPARSE", "SQL parsing error - msg at line 12, column 34"},
    {11950, "KORVEL_SQLEXEC", "SQL execution error - msg"},
    {12035, "KORVEL_OLDVERSION", "The table 'tbl' is not the correct version"},
    {12036, "KORVEL_BADSIGNATURE", "The table or backup file 'tbl' is not valid"},
    {12292, "KORVEL_SEARCHCOLREQD", "Invalid field 'fld' specified for the index 'idx' in the table 'tbl'"},
    {13060, "KORVEL_TABLEEXISTS", "The table 'tbl' already exists"},
    {15001, "KORVEL_COMPRESS", "Error compressing data"},
    {15002, "KORVEL_UNCOMPRESS", "Error uncompressing data"},
    {15878, "KORVEL_CANNOTLOADLDDRV", "The locale support for the table 'tbl' is not available or installed"},
};

// Gives each text field a different marker and each number a different value, so a message that
// takes a value from the wrong field, or swaps two of them, no longer matches its row. For
// example, row 9729 must read index 'idx' of table 'tbl'; with the two exchanged the comparison
// fails. The values must stay distinct and in step with the texts in kErrorRows.
TLastErrorContext MarkerContext() {
    TLastErrorContext c;
    c.RemoteName = "srv";
    c.UserName = "usr";
    c.DatabaseName = "db";
    c.TableName = "tbl";
    c.FieldName = "fld";
    c.IndexName = "idx";
    c.Message = "msg";
    c.ProcedureName = "proc";
    c.EventName = "evt";
    c.Line = 12;
    c.Column = 34;
    c.SessionID = 56;
    c.OSErrorNumber = 78;
    return c;
}

// Compares the engine's table with kErrorRows in both directions. Each row must be found in the
// engine's table, and since the codes here are distinct and both sides have 115 entries, the
// engine's table can't hold a code that is absent from kErrorRows. A new error code therefore
// needs a new row here and a higher count in both assertions.
TEST(ErrorTable, EveryRowHasItsConstantAndFillsItsPlaceholdersInOrder) {
    // These are ASSERT checks, so a wrong count ends the test before the row comparisons start.
    ASSERT_EQ(std::size(kErrorRows), 115u);
    ASSERT_EQ(ErrorCodeTable().size(), 115u);
    const TLastErrorContext context = MarkerContext();
    for (const TErrorRow& row : kErrorRows) {
        // Adds the code to the failure output, as the checks below run for every row from the same
        // lines.
        SCOPED_TRACE(row.Code);
        // Code 0 must be found too: it has a real entry with the constant KORVEL_NONE, although
        // its text is the one that unknown codes get.
        EXPECT_NE(FindErrorCode(row.Code), nullptr);
        EXPECT_EQ(TranslateErrorConstant(row.Code), row.Constant);
        EXPECT_EQ(FormatErrorMessage(row.Code, context), row.Text);
    }
}

// Passes the constants by value and expects their own names back. A constant whose number differed
// from the table's entry, 10051 for the filter error and 11949 for the SQL parsing error, would
// give another name or an empty string.
TEST(ErrorTable, ParserAndEngineShareOneDefinitionOfTheParsingErrorCodes) {
    EXPECT_EQ(TranslateErrorConstant(KORVEL_INVALIDFILTER), "KORVEL_INVALIDFILTER");
    EXPECT_EQ(TranslateErrorConstant(KORVEL_SQLPARSE), "KORVEL_SQLPARSE");
}

TEST(ErrorTable, UnknownCodesAndCodesWithoutMessageGiveTheUnknownText) {
    // Two kinds of code share this result. 0 and 11284 have rows in the table but show the unknown
    // text, while 1, 8704, 12345 and 65535 have no row; 65535 is the largest value a uint16_t can
    // hold.
    for (uint16_t code : {0, 1, 8704, 11284, 12345, 65535}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(FormatErrorMessage(code, MarkerContext()), "An unknown error occurred");
    }
    // A null result is what marks a code as unknown. The empty constant doesn't: 12345 gives one
    // because it has no entry, 11300 because its entry has no name. 11284 is the reverse case,
    // with a name but only the unknown text.
    EXPECT_EQ(FindErrorCode(12345), nullptr);
    EXPECT_EQ(TranslateErrorConstant(12345), "");
    EXPECT_EQ(TranslateErrorConstant(11300), "");
    EXPECT_EQ(TranslateErrorConstant(11284), "KORVEL_REMOTECALLBACK");
}

TEST(ErrorTable, EmptyContextLeavesEmptyQuotesAndLongTextsAreCut) {
    // Unset fields are replaced by nothing, but the quotes around them belong to the message and
    // stay.
    EXPECT_EQ(FormatErrorMessage(9729, {}), "Duplicate key found in the index '' of the table ''");
    TLastErrorContext c;
    // Makes the name 406 characters long. With the 22 characters before it and the 16 after it the
    // full text would have 444, so the result can only have the maximum length if it was cut.
    c.TableName = "/data/" + std::string(400, 'x');
    const std::string text = FormatErrorMessage(11010, c);
    EXPECT_EQ(text.size(), kMaxErrorStringLength);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. It shows that the beginning of the text survives the cut.
    EXPECT_EQ(text.rfind("Table or backup file '/data/xxx", 0), 0u);
    // Numbers are shown as unsigned 32-bit values.
    c.Line = -1;
    c.Message = "bad";
    // The field holding -1 wraps to 2^32 - 1 = 4294967295. Column was not set and shows its
    // default of 0, and the long table name still in the context has no effect because this
    // message has no place for it.
    EXPECT_EQ(FormatErrorMessage(11949, c), "SQL parsing error - bad at line 4294967295, column 0");
}

// Gives each test its own engine instance. googletest builds a new fixture object for every
// TEST_F, so the last error stored in one test's engine is not what the next test reads.
class EngineErrors : public ::testing::Test {
protected:
    // Keeps the instance installed for the lifetime of the fixture object, which is what lets the
    // free functions RaiseEngineError and GetDataEngine reach the same engine as Engine().
    TEngineInstanceScope FInstance;
    // The reference is valid only while FInstance lives, so threads that use it must be joined
    // before the test body ends.
    TDataEngine& Engine() { return *FInstance.Handle(); }
};

TEST_F(EngineErrors, RaisedErrorReachesTheCallerWithItsExactTextAndContext) {
    try {
        // The arguments after the code are server, user, database and table, followed by field,
        // index, message, procedure, event, line, column and session. The three empty strings are
        // there only to reach the table name.
        Engine().RaiseError(10258, "", "", "", "Customers");
        // Reached only if RaiseError comes back without throwing; without this line such a return
        // would skip the checks in the handler unnoticed.
        FAIL() << "RaiseError returned";
    } catch (const EKORVELEngineError& e) {
        // what() is a fixed prefix, the code and the formatted text. ErrorText() is the text
        // alone, and ErrorMessage() is the raiser's own message field, which is empty here because
        // none was passed.
        EXPECT_EQ(std::string(e.what()), "KORVEL Engine Error # 10258 Cannot lock record in the table 'Customers'");
        EXPECT_EQ(e.ErrorCode, 10258);
        EXPECT_EQ(e.ErrorText(), "Cannot lock record in the table 'Customers'");
        EXPECT_EQ(e.ErrorMessage(), "");
        EXPECT_EQ(e.Context.TableName, "Customers");
    }
    // The engine keeps the number and context after the exception has been handled, and
    // GetErrorString fills the message from that stored context, which is why it can name
    // 'Customers' without being given it.
    EXPECT_EQ(Engine().LastErrorNumber(), 10258);
    EXPECT_EQ(Engine().LastErrorTableName(), "Customers");
    EXPECT_EQ(Engine().GetErrorString(10258), "Cannot lock record in the table 'Customers'");
}

// The free function takes a TErrorContext and no engine, so it has to find the installed instance
// by itself. The checks on the engine's Last... values show that the error was recorded there and
// not merely thrown.
TEST_F(EngineErrors, TheLibrarySeamRaisesThroughTheEngine) {
    TErrorContext context;
    context.TableName = "Orders";
    context.Message = "near FROM";
    context.Line = 3;
    context.Column = 7;
    try {
        korvel::RaiseError(10051, context);
        FAIL();
    } catch (const EKORVELEngineError& e) {
        EXPECT_STREQ(e.what(), "KORVEL Engine Error # 10051 Filter error for the table 'Orders' - near FROM at line 3, "
                               "column 7");
        // The code comes back out of the exception, so a caller that holds only the exception can
        // still pass the number on.
        EXPECT_EQ(ConvertExceptionToCode(e), 10051);
        EXPECT_EQ(e.ErrorMessage(), "near FROM");
    }
    // The raiser's context replaces the previous one completely.
    EXPECT_EQ(Engine().LastErrorMessage(), "near FROM");
    EXPECT_EQ(Engine().LastErrorLine(), 3);
    EXPECT_EQ(Engine().LastErrorFieldName(), "");
}

TEST_F(EngineErrors, GetDataEngineAndRaiseEngineErrorUseTheInstalledInstance) {
    EXPECT_EQ(GetDataEngine(), &Engine());
    try {
        // Raised only to leave 'Items' and 'ByName' in the engine as the last context, so the
        // exception is dropped. The empty string between the two names is the field name.
        Engine().RaiseError(9729, "", "", "", "Items", "", "ByName");
    } catch (const EKORVELEngineError&) {
    }
    try {
        // Only a code is given, so the names in the expected text can come only from the context
        // stored by the raise above.
        RaiseEngineError(9729);
        FAIL();
    } catch (const EKORVELEngineError& e) {
        EXPECT_STREQ(e.what(), "KORVEL Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'Items'");
    }
}

TEST_F(EngineErrors, PendingOSErrorIsConsumedByTheNextRaiseOfTheSameThread) {
    platform::SetLastOSError(1234);
    // 1234 has no mapping of its own and falls back to 11047. Besides returning the code, the call
    // keeps 1234 as this thread's pending number, which the next raise picks up.
    EXPECT_EQ(Engine().OSError(), 11047);
    try {
        Engine().RaiseError(11047, "", "", "", "t1");
    } catch (const EKORVELEngineError& e) {
        EXPECT_STREQ(e.what(), "KORVEL Engine Error # 11047 An unknown operating system error 1234 occurred with the "
                               "table or backup file 't1'");
        EXPECT_EQ(e.OSErrorNumber(), 1234);
    }
    // Consuming the pending number doesn't erase it from the last error: the engine still reports
    // 1234 until another error replaces it.
    EXPECT_EQ(Engine().LastOSErrorNumber(), 1234);
    try {
        Engine().RaiseError(11047, "", "", "", "t1");
    } catch (const EKORVELEngineError& e) {
        // Nothing set a new number between the two raises, so the second error carries 0 and not
        // the stale 1234.
        EXPECT_EQ(e.OSErrorNumber(), 0);
        EXPECT_NE(std::string(e.what()).find("error 0 occurred"), std::string::npos);
    }
}

TEST_F(EngineErrors, OSErrorMapsWindowsStyleCodes) {
    // Pairs an operating system number with the engine code expected for it. Several numbers may
    // share one code: 2 and 3 both give 11010, and 5, 32 and 183 all give 11013. 999 stands for
    // numbers without a mapping and gives the general code 11047.
    const struct {
        int32_t OS;
        uint16_t Engine;
    } cases[] = {{2, 11010}, {3, 11010}, {4, 11012}, {5, 11013}, {32, 11013}, {183, 11013},
                 {6, 11014}, {8, 11016}, {15, 11023}, {17, 11025}, {999, 11047}};
    for (const auto& c : cases) {
        platform::SetLastOSError(c.OS);
        EXPECT_EQ(Engine().OSError(), c.Engine) << c.OS;
        // The pending value is the original number and not the engine code, so 32 stays 32
        // although it maps to 11013. No raise happens in this loop; each round simply overwrites
        // the number left by the one before.
        EXPECT_EQ(Engine().PendingOSErrorNumber(), c.OS);
    }
}

TEST_F(EngineErrors, OneThreadsPendingOSErrorNeverReachesAnotherThreadsError) {
    platform::SetLastOSError(4321);
    // Called for its effect only: it makes 4321 pending on the main thread before the other thread
    // starts.
    Engine().OSError();
    // Starts at -1 so that the expected 0 can come only from the handler in the thread. If nothing
    // were raised there, the value would stay -1 and the check would fail.
    int32_t otherThreadOS = -1;
    std::thread other([&] {
        try {
            Engine().RaiseError(9217, "", "", "", "x");
        } catch (const EKORVELEngineError& e) {
            otherThreadOS = e.OSErrorNumber();
        }
    });
    // The join must come before the read below: it ends the thread's use of the captured locals
    // and makes its write to otherThreadOS visible here.
    other.join();
    EXPECT_EQ(otherThreadOS, 0);
    // The raise on the other thread must not have consumed this thread's number either.
    EXPECT_EQ(Engine().PendingOSErrorNumber(), 4321);
}

// Four threads raise 500 errors each on one shared engine. The exception a thread catches must
// carry that thread's own table name, even though the engine's last error is shared and may be
// overwritten by another thread at any moment.
TEST_F(EngineErrors, ConcurrentRaisesEachSeeTheirOwnContext) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    // One counter per thread. Each thread writes only its own element, so no lock is needed, and
    // the totals are read after the joins.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and stays alive until the joins.
        threads.emplace_back([&, t] {
            // The names differ in length as well as in digit: thread 0 uses the 6 characters of
            // "table0", thread 3 uses "table3" and 120 z's, 126 in all. Text mixed from two
            // contexts would therefore not equal the expected name.
            const std::string table = "table" + std::to_string(t) + std::string(static_cast<size_t>(t) * 40, 'z');
            for (int i = 0; i < kRounds; ++i) {
                try {
                    Engine().RaiseError(8710, "", "", "", table);
                } catch (const EKORVELEngineError& e) {
                    // Checks both the context copied into the exception and the text formatted
                    // from it, since either could have picked up another thread's name.
                    if (e.Context.TableName != table ||
                        e.ErrorText() != "Record not found in the table '" + table + "'")
                        ++mismatches[t];
                }
                // Readers of the context get whole copies while other threads write it.
                const std::string last = Engine().LastErrorTableName();
                // Only the prefix can be checked, because the name may come from whichever thread
                // raised last. It can't be empty, as this thread has already raised at least once.
                if (last.rfind("table", 0) != 0) ++mismatches[t];
            }
        });
    }
    // All threads must finish before the counters are read and before the locals they refer to go
    // out of scope.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

// Repeats the comparison of the first ErrorTable test, but through RaiseError, so it also covers
// the path of each argument into the context, the prefix of what() and the pending operating
// system number.
TEST_F(EngineErrors, EveryRowRaisedWithAFullContextShowsItsText) {
    const TLastErrorContext c = MarkerContext();
    for (const TErrorRow& row : kErrorRows) {
        SCOPED_TRACE(row.Code);
        // Has to be repeated for every row, since each raise consumes the pending number.
        // RaiseError has no parameter for it, so this is how 78 gets into the text of 11047 and
        // into the other rows' exceptions.
        platform::SetLastOSError(78);
        Engine().OSError();
        try {
            Engine().RaiseError(row.Code, c.RemoteName, c.UserName, c.DatabaseName, c.TableName, c.FieldName,
                                c.IndexName, c.Message, c.ProcedureName, c.EventName, c.Line, c.Column, c.SessionID);
        } catch (const EKORVELEngineError& e) {
            EXPECT_EQ(std::string(e.what()), "KORVEL Engine Error # " + std::to_string(row.Code) + " " + row.Text);
            EXPECT_EQ(e.ErrorCode, row.Code);
            // The context holds the fields passed in even when the row's message shows none of
            // them; 8705, for instance, mentions only the table.
            EXPECT_EQ(e.Context.ProcedureName, "proc");
            EXPECT_EQ(e.Context.SessionID, 56);
            EXPECT_EQ(e.OSErrorNumber(), 78);
        }
        // Stands outside the handler, so it reads what the engine has stored once the exception is
        // gone.
        EXPECT_EQ(Engine().LastErrorNumber(), row.Code);
    }
}

// Exceptions of other types share the general code 11047. Even std::bad_alloc gives it, and not
// 11016, the code whose text speaks of insufficient memory. The engine error is built directly
// here, which needs no engine instance.
TEST(ConvertExceptionToCode, EngineErrorsGiveTheirCodeOthers11047) {
    EXPECT_EQ(ConvertExceptionToCode(EKORVELEngineError(10031, TLastErrorContext{})), 10031);
    EXPECT_EQ(ConvertExceptionToCode(std::bad_alloc()), 11047);
    EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("x")), 11047);
}

// Uses plain TEST and not the fixture, because the fixture would install an instance. With none
// installed there is no last context to take names from, so the quotes in the message stay empty.
TEST(RaiseEngineError, WithoutAnInstanceTheTextComesFromAnEmptyContext) {
    // Remembers what was installed before, possibly null, so that it can be put back for tests
    // that run later in the same process.
    IEngineInstance* saved = GetEngineInstance();
    InstallEngineInstance(nullptr);
    try {
        RaiseEngineError(10031);
        // ADD_FAILURE records the failure and carries on. FAIL would return from the test at once
        // and skip the line that puts the saved instance back.
        ADD_FAILURE() << "RaiseEngineError returned";
    } catch (const EKORVELEngineError& e) {
        EXPECT_STREQ(e.what(), "KORVEL Engine Error # 10031 The table '' is already in use");
    }
    // Placed after the handler so that it runs both when the expected exception was caught and
    // when RaiseEngineError returned.
    InstallEngineInstance(saved);
}

}  // namespace
}  // namespace korvel
