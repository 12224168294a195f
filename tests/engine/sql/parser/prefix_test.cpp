// Every prefix of long statements either parses or fails with the parse error (or, for a "#" cut
// from its digits, the expression reader's conversion error), and a partly filled query is freed
// whole (the ASan build reports any leak).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/statement/statement.h"
#include "platform/runtime/exceptions.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// Cuts each of these statements after every character and gives the piece to the parser, then
// checks separately how deeply sub-selects may nest. Both tests only call ParseStatement, never
// prepare or execute, so the tables and files named in the texts need not exist in the test
// database. The array feeds the first test; NestedSubSelects builds the texts of the second. Each
// parse gets a statement object of its own, destroyed before the database it was made on.
const char* const kLongStatements[] = {
    "SELECT DISTINCT a, SUM(b) * 2 / COUNT(*) AS s, LIST(c, ';') FROM db\\t x EXCLUSIVE LEFT OUTER JOIN [u.dat] y "
    "ON x.k = y.k RIGHT JOIN v ON v.k = y.k WHERE x.a IN (SELECT c FROM w WHERE w.d = ? UNION SELECT e FROM z) "
    "AND y.d BETWEEN ? AND 10 GROUP BY 1, a HAVING SUM(b) > 0 UNION ALL (SELECT e, f, g FROM w2) INTERSECT "
    "SELECT 1, 2, 3 FROM w3 ORDER BY 2 DESC, a NOCASE TOP 5 LOCALE CODE 1046 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE "
    "JOINOPTIMIZECOSTS;",
    "INSERT INTO t AS x EXCLUSIVE (a, b) SELECT c, d FROM u WHERE u.e NOT IN (SELECT f FROM v) COMMIT INTERVAL "
    "100 FLUSH",
    "INSERT INTO t (a, b, c) VALUES (?, 'x''y' || #65, CASE WHEN 1 = 1 THEN 2 ELSE 3 END)",
    "UPDATE t x SET a = u.b + 1, c = ? FROM [t] x, u INNER JOIN v ON u.k = v.k WHERE x.k = u.k COMMIT FLUSH "
    "NOJOINOPTIMIZE",
    "DELETE FROM t x, u WHERE x.k = u.k AND u.d IN (SELECT e FROM v) COMMIT INTERVAL 10",
    "CREATE TABLE IF NOT EXISTS t (a INTEGER DESCRIPTION 'k' NOT NULL DEFAULT -1 MIN 0 MAX 9 CHARCASE NOCHANGE "
    "COMPRESS 3, b VARCHAR(20) UNIQUE, c NUMERIC(10,2), CONSTRAINT pk NOCASE PRIMARY KEY (a DESC, b) COMPRESS "
    "FULL NOKEYSTATS TEXT INDEX (b) STOP WORDS 'a ' || 'b' SPACE CHARS ' ' INCLUDE CHARS '_' DESCRIPTION 'x' "
    "INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE \"Portuguese (Brazil)\" ENCRYPTED WITH 'pw' USER MAJOR "
    "VERSION 2 USER MINOR VERSION 1 LAST AUTOINC 7)",
    "ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c FLOAT AT 2 DEFAULT 0, REDEFINE b d VARCHAR(30) AT 1, "
    "REDEFINE COLUMN IF EXISTS e, DROP COLUMN IF EXISTS f, ADD CONSTRAINT pk PRIMARY KEY (a), DROP PRIMARY KEY, "
    "DESCRIPTION 'y' LAST AUTOINC 5 NOBACKUP",
    "EXPORT TABLE IF EXISTS t EXCLUSIVE TO [c:\\f.txt] DELIMITER ';' WITH HEADERS COLUMNS (a, [b c]) DATE "
    "'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','",
    "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS i ON t (a DESC, b ASCENDING) COMPRESS TRAILBYTE NOKEYSTATS",
    "OPTIMIZE TABLE IF EXISTS t ON i NOBACKUP",
    "START TRANSACTION WITH t, db\\u, [v w]",
};

// The lengths run from 0 to the whole text, so the empty text is tried too. An exception of a type
// that neither handler names leaves the loop and fails the test.
TEST(StatementPrefixes, EveryPrefixParsesOrFailsWithTheParseError) {
    TestDatabase db;
    for (const char* full : kLongStatements) {
        const std::string text = full;
        int failures = 0;
        for (size_t length = 0; length <= text.size(); ++length) {
            const std::string prefix = text.substr(0, length);
            // Made anew for each prefix, so nothing filled in by one parse reaches the next, and
            // destroyed at the end of the pass even when the parse threw.
            std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
            try {
                s->ParseStatement(prefix);
            } catch (const EEngineError& e) {
                ++failures;
                ASSERT_EQ(e.ErrorCode, 11949) << prefix << ": " << ErrorText(e);
                // Line and column count from 1, so a 0 here would be an error raised without its
                // position.
                ASSERT_GE(e.Context.Line, 1) << prefix;
                ASSERT_GE(e.Context.Column, 1) << prefix;
            } catch (const platform::Exception&) {
                ++failures;  // a "#" without digits: the expression reader's conversion error
            }
        }
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        EXPECT_NO_THROW(s->ParseStatement(text)) << text;
        // Guards against a parser that accepts nearly anything: for a text of 60 characters, 61
        // prefixes are tried and at least 31 must fail.
        EXPECT_GT(failures, static_cast<int>(text.size()) / 2) << text;
    }
}

// "SELECT a FROM t WHERE a IN (" n times, then "SELECT a FROM t", then the closing parentheses.
std::string NestedSubSelects(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "SELECT a FROM t WHERE a IN (";
    text += "SELECT a FROM t";
    // With every parenthesis closed the text is complete, so depth is the only reason left to
    // refuse it. n must not be negative, as the cast would turn it into a huge length.
    return text + std::string(static_cast<size_t>(n), ')');
}

TEST(StatementPrefixes, SubSelectsNestToABoundedDepthWhateverTheTextLength) {
    TestDatabase db;
    {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        EXPECT_NO_THROW(s->ParseStatement(NestedSubSelects(TDataQuery::MaxQueryNesting)));
    }
    // One level too many, then a text of about 2.9 million characters: both must stop at the same
    // SELECT, which shows that the depth reached does not grow with the text.
    for (int n : {TDataQuery::MaxQueryNesting + 1, 100000}) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        try {
            s->ParseStatement(NestedSubSelects(n));
            ADD_FAILURE() << "no error at depth " << n;
        } catch (const EEngineError& e) {
            const std::string expected = "SQL parsing error - Invalid expression SELECT found in SELECT SQL statement "
                                         "at line 1, column " +
                                         std::to_string(28 * (TDataQuery::MaxQueryNesting + 1) + 1);
            EXPECT_EQ(ErrorText(e), expected);
        }
    }
}

}  // namespace
}  // namespace korvel::sqltest
