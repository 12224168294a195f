// Random GROUP BY and aggregate SELECTs, set operations, and sequences of INSERT, UPDATE and DELETE,
// run on the same random data in this engine and in SQLite: the same rows, and after every change
// the same table contents. AVG is taken of the float column only (this engine's AVG of integers is
// an integer). Aggregates also take texts that may come out empty (our empty text is NULL, given to
// SQLite as such), and set operations computed floats, of which -0 and 0 are one value.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/differential.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

class Maker {
public:
    explicit Maker(std::mt19937& random) : R(random) {}

    std::string Condition(const std::string& t) {
        static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
        // The operator is drawn before the constant, on every compiler.
        const uint32_t kind = R() % 4;
        const char* const op = ops[R() % 6];
        switch (kind) {
            case 0: return t + "_k " + op + " " + std::to_string(R() % 8);
            case 1: return t + "_v " + op + " " + std::to_string(R() % 20);
            case 2: return t + "_s " + op + " " + Quote(kWords[R() % 8]);
            default: return t + "_id " + op + " " + std::to_string(R() % 40);
        }
    }

    std::string Aggregate(const std::string& t) {
        switch (R() % (Nullable ? 14 : 13)) {
            case 13: return "MIN(CAST(" + t + "_n AS VARCHAR(5)) || '')";
            case 9: return "MIN(SUBSTRING(" + t + "_s FROM 4 FOR 2))";
            case 10: return "MAX(SUBSTRING(" + t + "_s FROM " + std::to_string(3 + R() % 3) + " FOR 2))";
            case 11: return "COUNT(SUBSTRING(" + t + "_s FROM 5 FOR 1))";
            case 12: return "MIN(" + t + "_s || '')";
            case 0: return "COUNT(*)";
            case 1: return "COUNT(" + t + "_s)";
            case 2: return "SUM(" + t + "_k)";
            case 3: return "SUM(" + t + "_v)";
            case 4: return "MIN(" + t + "_s)";
            case 5: return "MAX(" + t + "_v)";
            case 6: return "MIN(" + t + "_k)";
            case 7: return "AVG(" + t + "_v)";
            default: return "MAX(" + t + "_id)";
        }
    }

    // A grouped or single-row aggregate SELECT; the rows are ordered by the grouping columns.
    std::string Grouped() {
        const std::string t = kTables[R() % 3];
        std::vector<std::string> groups;
        const int groupCount = static_cast<int>(R() % 3);
        std::vector<std::string> candidates = {t + "_k", t + "_s", t + "_v"};
        std::shuffle(candidates.begin(), candidates.end(), R);
        for (int i = 0; i < groupCount; ++i) groups.push_back(candidates[static_cast<size_t>(i)]);
        std::string sql = "SELECT ";
        for (const std::string& g : groups) sql += g + ", ";
        const int aggregates = 1 + static_cast<int>(R() % 3);
        for (int i = 0; i < aggregates; ++i) sql += (i ? ", " : "") + Aggregate(t);
        const size_t selectEnd = sql.size();
        sql += " FROM " + t;
        if (R() % 2) sql += " WHERE " + Condition(t);
        if (!groups.empty()) {
            sql += " GROUP BY ";
            for (size_t i = 0; i < groups.size(); ++i) sql += (i ? ", " : "") + groups[i];
            if (R() % 3 == 0) {
                // An aggregate of HAVING stands in the select list too.
                const std::string having = R() % 2 ? "COUNT(*)" : "SUM(" + t + "_k)";
                sql += having == "COUNT(*)" ? " HAVING COUNT(*) > " + std::to_string(R() % 3)
                                            : " HAVING " + having + " >= " + std::to_string(R() % 10);
                sql.insert(selectEnd, ", " + having);
            }
            sql += " ORDER BY ";
            for (size_t i = 0; i < groups.size(); ++i) sql += (i ? ", " : "") + groups[i];
        }
        return sql;
    }

    // Two or three SELECTs of one column kind joined by set operations, ordered as a whole.
    std::string SetOperation() {
        static const char* const kinds[] = {"_k", "_s", "_v"};
        const char* kind = kinds[R() % 3];
        static const char* const operations[] = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
        const int parts = 2 + static_cast<int>(R() % 2);
        std::string sql;
        for (int i = 0; i < parts; ++i) {
            const std::string t = kTables[R() % 3];
            if (i) sql += operations[R() % 4];
            // Floats also computed, zeros of either sign among them.
            const std::string floats[] = {t + "_v", t + "_v * -1", t + "_k * -0.5", t + "_v - 2 * " + t + "_k"};
            const std::string column = std::string(kind) == "_v" ? floats[R() % 4] : t + kind;
            sql += "SELECT " + column + (R() % 2 ? ", " + t + "_k" : std::string(", 1")) + " FROM " + t;
            if (R() % 3) sql += " WHERE " + Condition(t);
        }
        return sql + " ORDER BY 1, 2";
    }

    // Two to four SELECTs of (integer, integer) joined by set operations, grouped ones among them in
    // any place (their group rows and the other parts' rows meet in one result); ordered as a whole,
    // or not, when only the rows are compared.
    std::string GroupedSetOperation(bool ordered) {
        static const char* const operations[] = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
        const int parts = 2 + static_cast<int>(R() % 3);
        std::string sql;
        for (int i = 0; i < parts; ++i) {
            const std::string t = kTables[R() % 3];
            if (i) sql += operations[R() % 4 == 0 ? 2 + R() % 2 : R() % 2];
            const std::string where = R() % 2 ? " WHERE " + Condition(t) : std::string();
            if (R() % 2) {
                const std::string aggregates[] = {"COUNT(*)", "SUM(" + t + "_id)", "MAX(" + t + "_id)",
                                                  "MIN(" + t + "_k)"};
                const std::string& aggregate = aggregates[R() % 4];
                sql += "SELECT " + t + "_k, " + aggregate + " FROM " + t + where + " GROUP BY " + t + "_k";
                // An aggregate of HAVING stands in the select list.
                if (R() % 4 == 0) sql += " HAVING " + aggregate + " > " + std::to_string(R() % 4);
            } else {
                sql += "SELECT " + t + "_k, " + t + (R() % 2 ? "_id" : "_k") + " FROM " + t + where;
            }
        }
        return ordered ? sql + " ORDER BY " + (R() % 2 ? "1, 2" : "2 DESC, 1") : sql;
    }

    // A sub-select of ta's ids or (more often) small keys over "@", which stands for ta: ours reads ta itself,
    // SQLite a copy of it taken before the statement. It may filter by a condition, by a sub-select
    // of its own over "@", or come through tb with "@" below it.
    std::string ChangedTableSubSelect(int depth = 0) {
        static const char* const columns[] = {"ta_id", "ta_k", "ta_k"};
        const char* in = R() % 2 ? " NOT IN (" : " IN (";
        switch (R() % (depth ? 2 : 6)) {
            case 0: return std::string("SELECT ") + columns[R() % 3] + " FROM @";
            case 1:
            case 4:
            case 5: {
                const char* const column = columns[R() % 3];
                return std::string("SELECT ") + column + " FROM @ WHERE " + Condition("ta");
            }
            case 2: {
                const char* const column = columns[R() % 3];
                const char* const probe = columns[R() % 3];
                return std::string("SELECT ") + column + " FROM @ WHERE " + probe + in +
                       ChangedTableSubSelect(depth + 1) + ")";
            }
            default: return "SELECT tb_k FROM tb WHERE tb_id" + std::string(in) + ChangedTableSubSelect(depth + 1) + ")";
        }
    }

    std::mt19937& R;
    // The tables have the nullable column n.
    bool Nullable = false;
};

std::vector<std::string> OurRows(TDataDirectory& db, const std::string& sql) {
    std::unique_ptr<TQueryStatement> statement(new TQueryStatement(&db));
    statement->PrepareStatement(sql);
    TDataCursor* result = nullptr;
    std::string plan;
    statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
    std::vector<std::string> rows = ResultLines(*result);
    rows.erase(rows.begin());
    return rows;
}

int32_t OurChange(TDataDirectory& db, const std::string& sql) {
    std::unique_ptr<TQueryStatement> statement(new TQueryStatement(&db));
    statement->PrepareStatement(sql);
    TDataCursor* result = nullptr;
    std::string plan;
    statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
    return statement->RowsAffected();
}

struct Setup {
    TestDatabase db;
    Db peer;
    std::mt19937 random;
    Setup(bool indexed, uint32_t seed, bool nullable = false) : random(seed) {
        if (const char* given = std::getenv("VERMANA_SQL_DIFF_SEED"))
            random.seed(static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) + (indexed ? 1 : 0));
        std::filesystem::create_directories(db.folder.path + "/private");
        db.session->SetPrivateDirectory(db.folder.path + "/private");
        sqlite3_open(":memory:", &peer.Handle);
        MakeTables(*db.database, peer, random, indexed, nullable);
    }
};

void RunQueries(bool indexed, uint32_t seed) {
    Setup s(indexed, seed, true);
    Maker maker(s.random);
    maker.Nullable = true;
    for (int checked = 0; checked < 300; ++checked) {
        const std::string sql = checked % 2 ? maker.SetOperation() : maker.Grouped();
        SCOPED_TRACE(sql);
        std::vector<std::string> ours, theirs = PeerRows(s.peer, PeerText(sql));
        try {
            ours = OurRows(*s.db.database, sql);
        } catch (const EEngineError& e) {
            FAIL() << ErrorText(e);
        }
        UnsignZeros(ours);
        UnsignZeros(theirs);
        ASSERT_EQ(ours, theirs) << "peer: " << PeerText(sql);
    }
}

// Each statement executed twice on one preparation: the second execution's rows are the first's.
void RunGroupedSetOperations(bool indexed, uint32_t seed) {
    Setup s(indexed, seed);
    Maker maker(s.random);
    for (int checked = 0; checked < 300; ++checked) {
        const bool ordered = checked % 2 == 0;
        const std::string sql = maker.GroupedSetOperation(ordered);
        SCOPED_TRACE(sql);
        std::vector<std::string> ours, again, theirs = PeerRows(s.peer, sql);
        try {
            TQueryStatement statement(s.db.database.get());
            statement.PrepareStatement(sql);
            for (std::vector<std::string>* rows : {&ours, &again}) {
                TDataCursor* result = nullptr;
                std::string plan;
                statement.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
                *rows = ResultLines(*result);
                rows->erase(rows->begin());
            }
        } catch (const EEngineError& e) {
            FAIL() << ErrorText(e);
        }
        EXPECT_EQ(again, ours);
        // Without ORDER BY only the rows are SQLite's; their order is checked by the case files.
        if (!ordered) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
        }
        ASSERT_EQ(ours, theirs);
    }
}

// Our UPDATE ... FROM names the target again in FROM; SQLite lists only the other tables. Our
// DELETE over a join is SQLite's DELETE of the rows for which a joined row EXISTS. A sub-select over
// the changed table sees it as it stood before the statement; SQLite reads a copy taken then, as it
// may answer such a sub-select from the table while it changes it.
void RunChanges(bool indexed, uint32_t seed) {
    Setup s(indexed, seed);
    Maker maker(s.random);
    std::mt19937& R = s.random;
    int32_t nextId = 1000;
    for (int step = 0; step < 200; ++step) {
        std::string ours, theirs;
        bool copied = false;
        switch (R() % 10) {
            case 0: {
                std::ostringstream sql;
                sql << "INSERT INTO ta VALUES (" << nextId++ << ", " << R() % 8 << ", " << Quote(kWords[R() % 8]) << ", "
                    << static_cast<double>(R() % 40) / 2 << ")";
                ours = theirs = sql.str();
                break;
            }
            case 1: {
                const std::string from = R() % 2 ? "tb" : "tc";
                ours = theirs = "INSERT INTO ta SELECT " + from + "_id + " + std::to_string(nextId) + ", " + from + "_k, " +
                                from + "_s, " + from + "_v FROM " + from + " WHERE " + maker.Condition(from);
                nextId += 1000;
                break;
            }
            case 2:
            {
                const uint32_t step = R() % 5;
                const char* const word = kWords[R() % 8];
                ours = theirs = "UPDATE ta SET ta_k = ta_k + " + std::to_string(step) + ", ta_v = ta_v * 2, ta_s = " +
                                Quote(word) + " WHERE " + maker.Condition("ta");
                break;
            }
            case 3: {
                const std::string condition = maker.Condition("tb");
                ours = "UPDATE ta SET ta_k = tb_k + ta_k, ta_s = tb_s FROM ta, tb WHERE ta_id = tb_id AND " + condition;
                theirs = "UPDATE ta SET ta_k = tb_k + ta_k, ta_s = tb_s FROM tb WHERE ta_id = tb_id AND " + condition;
                break;
            }
            case 4: {
                // A DELETE over a join: the small keys and the words repeat, so a row of ta meets
                // several rows of the other table, or none; without a further condition it often
                // deletes every row.
                const std::string other = R() % 2 ? "tb" : "tc";
                const std::string column = R() % 3 ? "_k" : "_s";
                const std::string link = "ta" + column + " = " + other + column;
                std::string conditions;
                if (R() % 2) conditions += " AND " + maker.Condition(other);
                if (R() % 3 == 0) conditions += " AND " + maker.Condition("ta");
                ours = R() % 2 ? "DELETE FROM ta, " + other + " WHERE " + link + conditions
                               : "DELETE FROM ta INNER JOIN " + other + " ON " + link +
                                     (conditions.empty() ? "" : " WHERE" + conditions.substr(4));
                theirs = "DELETE FROM ta WHERE EXISTS (SELECT 1 FROM " + other + " WHERE " + link + conditions + ")";
                break;
            }
            case 7:
            case 8:
            case 9: {
                // Outer sides one or two apart from the sub-select's ids and keys make one row's
                // answer hang on a neighbouring row, which the statement may have changed already.
                static const char* const probes[] = {"ta_k", "ta_id", "ta_k + 1", "ta_k - 1", "ta_id - 1", "ta_id + 2"};
                const char* const probe = probes[R() % 6];
                const char* const inOrNot = R() % 2 ? " NOT IN (" : " IN (";
                const std::string in = probe + std::string(inOrNot) + maker.ChangedTableSubSelect() + ")";
                std::string statement;
                if (R() % 2) {
                    const char* const sign = R() % 2 ? "+ " : "- ";
                    const uint32_t by = 1 + R() % 3;
                    const char* const word = kWords[R() % 8];
                    statement = "UPDATE ta SET ta_k = ta_k " + std::string(sign) + std::to_string(by) +
                                ", ta_s = " + Quote(word) + " WHERE " + in;
                } else {
                    statement = "DELETE FROM ta WHERE " + in + (R() % 2 ? " AND ta_k < 3" : "");
                }
                ours = std::regex_replace(statement, std::regex("@"), "ta");
                theirs = std::regex_replace(statement, std::regex("@"), "ta_was");
                copied = true;
                break;
            }
            default:
            {
                const std::string condition = maker.Condition("ta");
                ours = theirs = "DELETE FROM ta WHERE " + condition + (R() % 2 ? " AND ta_k < 3" : "");
                break;
            }
        }
        SCOPED_TRACE(ours);
        int32_t affected = 0;
        try {
            affected = OurChange(*s.db.database, ours);
        } catch (const EEngineError& e) {
            FAIL() << ErrorText(e);
        }
        if (copied) s.peer.Exec("DROP TABLE IF EXISTS ta_was; CREATE TABLE ta_was AS SELECT * FROM ta");
        s.peer.Exec(theirs);
        EXPECT_EQ(affected, sqlite3_changes(s.peer.Handle));
        const std::string check = "SELECT ta_id, ta_k, ta_s, ta_v FROM ta ORDER BY ta_id";
        ASSERT_EQ(OurRows(*s.db.database, check), PeerRows(s.peer, check));
    }
}

// DELETE and UPDATE of ta that read ta a second time under another correlation name (b), through a
// comma, an INNER or a LEFT OUTER JOIN: the second reading sees ta as it stood when the statement
// began, as SQLite's side does reading a copy taken then. An UPDATE's link finds at most one row of
// b by its id, so that both write each row at most once; its value reads b, and the ids it links
// run in chains, so that a row may read a row the statement has already changed. ta has a memo
// and a BLOB too (m and b, its word at first), which the values and the conditions read through b. Some UPDATEs
// also join a third table, which gives the values of its own row.
void RunSelfJoinChanges(bool indexed, uint32_t seed) {
    Setup s(indexed, seed);
    Maker maker(s.random);
    std::mt19937& R = s.random;
    OurChange(*s.db.database, "ALTER TABLE ta ADD ta_m MEMO, ADD ta_b BLOB");
    OurChange(*s.db.database, "UPDATE ta SET ta_m = ta_s, ta_b = CAST(ta_s AS BLOB)");
    s.peer.Exec("ALTER TABLE ta ADD COLUMN ta_m TEXT; ALTER TABLE ta ADD COLUMN ta_b BLOB");
    s.peer.Exec("UPDATE ta SET ta_m = ta_s, ta_b = CAST(ta_s AS BLOB)");
    // "@a." and "@b." stand for the two readings: ours names them a and b, SQLite's side ta and b.
    const auto ours = [](std::string text) {
        return std::regex_replace(std::regex_replace(text, std::regex("@a\\."), "a."), std::regex("@b\\."), "b.");
    };
    const auto theirs = [](std::string text) {
        return std::regex_replace(std::regex_replace(text, std::regex("@a\\."), "ta."), std::regex("@b\\."), "b.");
    };
    int step = 0;
    for (; step < 200; ++step) {
        const int kind = static_cast<int>(R() % 3);  // comma, INNER, LEFT OUTER
        const bool isDelete = R() % 2 == 0;
        static const char* const idLinks[] = {"@b.ta_id = @a.ta_id - 1", "@b.ta_id = @a.ta_id + 1",
                                              "@a.ta_id = @b.ta_id + 2", "@b.ta_id = @a.ta_k"};
        static const char* const otherLinks[] = {"@b.ta_k = @a.ta_k + 1", "@b.ta_k = @a.ta_k - 1", "@a.ta_s = @b.ta_s",
                                                 "@b.ta_k < @a.ta_k"};
        std::string link = isDelete && R() % 2 ? otherLinks[R() % 4] : idLinks[R() % 4];
        if (R() % 2) link += " AND " + maker.Condition("@b.ta");
        if (R() % 4 == 0)
            link += R() % 2 ? " AND @b.ta_m <> @a.ta_s" : " AND @b.ta_m " + std::string(R() % 2 ? "<" : ">=") + " 'D'";
        const std::string own = R() % 3 == 0 ? maker.Condition("@a.ta") : std::string();
        std::string mine, peer;
        if (isDelete) {
            const std::string exists = "EXISTS (SELECT 1 FROM ta_was b WHERE " + link + ")";
            if (kind == 2) {
                const bool missing = R() % 2 == 0;
                mine = "DELETE FROM ta a LEFT OUTER JOIN ta b ON " + link + " WHERE @b.ta_id IS " +
                       (missing ? "NULL" : "NOT NULL") + (own.empty() ? "" : " AND " + own);
                peer = "DELETE FROM ta WHERE " + std::string(missing ? "NOT " : "") + exists +
                       (own.empty() ? "" : " AND " + own);
            } else {
                mine = kind == 0 ? "DELETE FROM ta a, ta b WHERE " + link + (own.empty() ? "" : " AND " + own)
                                 : "DELETE FROM ta a INNER JOIN ta b ON " + link + (own.empty() ? "" : " WHERE " + own);
                peer = "DELETE FROM ta WHERE " + exists + (own.empty() ? "" : " AND " + own);
            }
        } else {
            // A memo grows by a word at most per statement.
            static const char* const sets[] = {"ta_k = @b.ta_k + 1", "ta_v = @b.ta_v + @a.ta_v",
                                               "ta_s = @b.ta_s, ta_k = @a.ta_k + @b.ta_k", "ta_m = @b.ta_m",
                                               "ta_m = @b.ta_m || @a.ta_s, ta_k = @b.ta_k",
                                               "ta_m = @a.ta_s || @b.ta_m, ta_s = @b.ta_s", "ta_b = @b.ta_b, ta_k = 0"};
            std::string set = sets[R() % 7];
            if (kind == 2 && R() % 2) {
                // Every row is written: those without a row of b read NULLs.
                set = "ta_k = COALESCE(@b.ta_k, 50) + @a.ta_k";
                mine = "UPDATE ta a SET " + set + " FROM ta a LEFT OUTER JOIN ta b ON " + link +
                       (own.empty() ? "" : " WHERE " + own);
                peer = "UPDATE ta SET ta_k = COALESCE((SELECT b.ta_k FROM ta_was b WHERE " + link + "), 50) + ta.ta_k" +
                       (own.empty() ? "" : " WHERE " + own);
            } else if (kind == 2) {
                mine = "UPDATE ta a SET ta_m = COALESCE(@b.ta_m, 'NONE') FROM ta a LEFT OUTER JOIN ta b ON " + link +
                       (own.empty() ? "" : " WHERE " + own);
                peer = "UPDATE ta SET ta_m = COALESCE((SELECT b.ta_m FROM ta_was b WHERE " + link + "), 'NONE')" +
                       (own.empty() ? "" : " WHERE " + own);
            } else if (R() % 3 == 0) {
                // A third table c (tb, one row by the small key of a), before b or after it.
                set = "ta_k = c.tb_k + @b.ta_k, ta_m = @b.ta_m || c.tb_s";
                const std::string third = "c.tb_id = @a.ta_k + 1";
                const bool before = R() % 2 == 0;
                if (kind == 0)
                    mine = "UPDATE ta a SET " + set + " FROM ta a, " + (before ? "tb c, ta b" : "ta b, tb c") +
                           " WHERE " + link + " AND " + third + (own.empty() ? "" : " AND " + own);
                else
                    mine = "UPDATE ta a SET " + set + " FROM ta a " +
                           (before ? "INNER JOIN tb c ON " + third + " INNER JOIN ta b ON " + link
                                   : "INNER JOIN ta b ON " + link + " INNER JOIN tb c ON " + third) +
                           (own.empty() ? "" : " WHERE " + own);
                peer = "UPDATE ta SET " + set + " FROM ta_was b, tb c WHERE " + link + " AND " + third +
                       (own.empty() ? "" : " AND " + own);
            } else {
                mine = kind == 0 ? "UPDATE ta a SET " + set + " FROM ta a, ta b WHERE " + link +
                                       (own.empty() ? "" : " AND " + own)
                                 : "UPDATE ta a SET " + set + " FROM ta a INNER JOIN ta b ON " + link +
                                       (own.empty() ? "" : " WHERE " + own);
                peer = "UPDATE ta SET " + set + " FROM ta_was b WHERE " + link + (own.empty() ? "" : " AND " + own);
            }
        }
        mine = ours(mine);
        peer = theirs(peer);
        SCOPED_TRACE(mine);
        int32_t affected = 0;
        try {
            affected = OurChange(*s.db.database, mine);
        } catch (const EEngineError& e) {
            FAIL() << ErrorText(e);
        }
        s.peer.Exec("DROP TABLE IF EXISTS ta_was; CREATE TABLE ta_was AS SELECT * FROM ta");
        s.peer.Exec(peer);
        EXPECT_EQ(affected, sqlite3_changes(s.peer.Handle)) << "peer: " << peer;
        const std::string check =
            "SELECT ta_id, ta_k, ta_s, ta_v, ta_m, CAST(ta_b AS VARCHAR(10)) FROM ta ORDER BY ta_id";
        ASSERT_EQ(OurRows(*s.db.database, check), PeerRows(s.peer, check)) << "peer: " << peer;
        // Deleted rows come back now and then, so that the table does not run dry.
        if (step % 6 == 5) {
            const std::string refill = "INSERT INTO ta SELECT tb_id + " + std::to_string(1000 * (step + 1)) +
                                       ", tb_k, tb_s, tb_v, tb_s, CAST(tb_s AS BLOB) FROM tb WHERE tb_id <= 12";
            OurChange(*s.db.database, refill);
            s.peer.Exec(refill);
        }
    }
    ::testing::Test::RecordProperty(indexed ? "statements_indexed" : "statements", step);
}

// One DELETE or UPDATE of ta over the joined items `from`, and SQLite's side of it: the same change
// to the rows of ta for which `exists` holds. The table must read the same after both; deleted rows
// come back now and then, so that the table does not run dry.
void RunChangeOverJoin(TestDatabase& db, Db& peer, bool isDelete, const std::string& from, const std::string& where,
                       const std::string& exists, int step) {
    std::string ours, theirs;
    if (isDelete) {
        ours = "DELETE FROM " + from + " WHERE " + where;
        theirs = "DELETE FROM ta WHERE " + exists;
    } else {
        // Here an UPDATE over a join writes a row once per joined row it meets (SQLite once): a
        // value that does not depend on the row's own leaves the same table.
        const std::string set = "ta_v = " + std::to_string(100 + step);
        ours = "UPDATE ta SET " + set + " FROM " + from + " WHERE " + where;
        theirs = "UPDATE ta SET " + set + " WHERE " + exists;
    }
    SCOPED_TRACE(ours);
    int32_t affected = 0;
    try {
        affected = OurChange(*db.database, ours);
    } catch (const EEngineError& e) {
        FAIL() << ErrorText(e);
    }
    peer.Exec(theirs);
    if (isDelete) {
        EXPECT_EQ(affected, sqlite3_changes(peer.Handle)) << "peer: " << theirs;
    }
    const std::string check = "SELECT ta_id, ta_k, ta_s, ta_v FROM ta ORDER BY ta_id";
    ASSERT_EQ(OurRows(*db.database, check), PeerRows(peer, check)) << "peer: " << theirs;
    if (step % 8 == 7) {
        const std::string refill = "INSERT INTO ta SELECT tb_id + " + std::to_string(1000 * (step + 1)) +
                                   ", tb_k, tb_s, tb_v FROM tb WHERE tb_id <= 10";
        OurChange(*db.database, refill);
        peer.Exec(refill);
    }
}

// DELETE and UPDATE of ta through four or five comma tables with WHERE equalities between them
// (CommaEqualities; ta first, the others in any order), and through two groups of LEFT
// OUTER JOINs with a table listed by a comma after them; SQLite's side is the same statement over
// the rows for which a joined row EXISTS. The other tables are not changed.
void RunManyTableChanges(bool indexed, uint32_t seed) {
    TestDatabase db;
    if (const char* given = std::getenv("VERMANA_SQL_DIFF_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) + (indexed ? 1 : 0);
    std::mt19937 R(seed);
    std::filesystem::create_directories(db.folder.path + "/private");
    db.session->SetPrivateDirectory(db.folder.path + "/private");
    Db peer;
    ASSERT_EQ(sqlite3_open(":memory:", &peer.Handle), SQLITE_OK);
    const std::vector<std::string> all = {"ta", "tb", "tc", "td", "te"};
    MakeTables(*db.database, peer, R, indexed, false, all);
    Maker maker(R);
    // An equality of a column of a with one of b, either way round.
    const auto equality = [&](const std::string& a, const std::string& b) {
        static const char* const numbers[] = {"_k", "_k", "_id"};
        std::string left = a, right = b;
        if (R() % 2) std::swap(left, right);
        if (R() % 3 == 0) return left + "_s = " + right + "_s";
        const char* const leftColumn = numbers[R() % 3];
        return left + leftColumn + " = " + right + numbers[R() % 3];
    };
    int step = 0;
    for (; step < 200; ++step) {
        std::string from, where, peerFrom, peerWhere;
        if (R() % 2) {
            // Circles: ta first (it is the table changed), the others in any order.
            std::vector<std::string> tables(all.begin() + 1, all.end());
            std::shuffle(tables.begin(), tables.end(), R);
            tables.resize(3 + R() % 2);
            tables.insert(tables.begin(), "ta");
            const int n = static_cast<int>(tables.size());
            where = CommaEqualities(R, tables);
            if (R() % 2) where += " AND " + maker.Condition(tables[R() % tables.size()]);
            for (int i = 0; i < n; ++i) from += (i ? ", " : "") + tables[static_cast<size_t>(i)];
            for (int i = 1; i < n; ++i) peerFrom += (i > 1 ? ", " : "") + tables[static_cast<size_t>(i)];
            peerWhere = where;
        } else {
            // ta LEFT OUTER JOIN tb, tc LEFT OUTER JOIN td, te: ta's rows never depend on tb, so
            // SQLite's side reads the rest for each of them.
            const auto on = [&](const std::string& l, const std::string& r) {
                std::string text = R() % 2 ? l + "_k = " + r + "_k" : l + "_s = " + r + "_s";
                if (R() % 2) text += " AND " + r + "_id <= " + std::to_string(2 + R() % 10);
                return text;
            };
            const std::string second = on("tc", "td");
            from = "ta LEFT OUTER JOIN tb ON " + on("ta", "tb") + ", tc LEFT OUTER JOIN td ON " + second + ", te";
            peerFrom = "tc LEFT OUTER JOIN td ON " + second + ", te";
            std::vector<std::string> conditions;
            conditions.push_back(R() % 2 ? equality("te", R() % 2 ? "ta" : "tc") : "te_id <= " + std::to_string(1 + R() % 4));
            if (R() % 2) conditions.push_back(equality("tc", "ta"));
            else conditions.push_back("tc_id <= " + std::to_string(1 + R() % 6));
            if (R() % 2) conditions.push_back(std::string("td_k IS ") + (R() % 2 ? "NULL" : "NOT NULL"));
            if (R() % 2) conditions.push_back(maker.Condition("ta"));
            std::shuffle(conditions.begin(), conditions.end(), R);
            for (const std::string& c : conditions) where += (where.empty() ? "" : " AND ") + c;
            peerWhere = where;
        }
        RunChangeOverJoin(db, peer, R() % 2 == 0, from, where,
                          "EXISTS (SELECT 1 FROM " + peerFrom + " WHERE " + peerWhere + ")", step);
        if (::testing::Test::HasFatalFailure()) return;
    }
    ::testing::Test::RecordProperty(indexed ? "statements_indexed" : "statements", step);
}

// DELETE and UPDATE of ta through ta, tb, then a group of tc joined to td (INNER or LEFT OUTER)
// whose ON also reads ta, tb or both, and sometimes te, listed by a comma or joined to the group
// reading an earlier item too; WHERE comparisons (=, >=, some inside an OR) link tc to ta (so
// that tb keeps no link) and the tables the ON conditions read to the group's tables. SQLite's
// side is the same statement over the rows of ta for which a joined row EXISTS.
void RunChangesUnderWhereLinks(bool indexed, uint32_t seed) {
    TestDatabase db;
    if (const char* given = std::getenv("VERMANA_SQL_DIFF_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) + (indexed ? 1 : 0);
    std::mt19937 R(seed);
    std::filesystem::create_directories(db.folder.path + "/private");
    db.session->SetPrivateDirectory(db.folder.path + "/private");
    Db peer;
    ASSERT_EQ(sqlite3_open(":memory:", &peer.Handle), SQLITE_OK);
    MakeTables(*db.database, peer, R, indexed, false, {"ta", "tb", "tc", "td", "te"});
    // A comparison of a column of a with one of b, either way round; texts only for equality.
    const auto compare = [&](const std::string& a, const std::string& b, bool orEqual) {
        static const char* const columns[] = {"_k", "_id", "_s"};
        const std::string column = columns[R() % (orEqual ? 2 : 3)];
        const std::string l = a + column, r = b + column;
        if (orEqual) return R() % 2 ? l + " >= " + r : r + " <= " + l;
        return R() % 2 ? l + " = " + r : r + " = " + l;
    };
    int step = 0;
    for (; step < 200; ++step) {
        // The tables td's ON reads besides tc: ta, tb or both.
        const int reads = 1 + static_cast<int>(R() % 3);
        std::string on = compare("td", "tc", false);
        for (const char* read : {"ta", "tb"}) {
            if (!(reads & (read[1] == 'a' ? 1 : 2))) continue;
            const std::string other = compare("td", read, R() % 3 == 0);
            on = R() % 4 == 0 ? "(" + on + " OR " + other + ")" : on + " AND " + other;
        }
        on += " AND td_id <= " + std::to_string(3 + R() % 8);
        const bool left = R() % 3 == 0;
        std::string rest = std::string("tb, tc ") + (left ? "LEFT OUTER" : "INNER") + " JOIN td ON " + on;
        std::vector<std::string> where = {"tb_id <= " + std::to_string(1 + R() % 4), "tc_id <= " + std::to_string(1 + R() % 6)};
        switch (R() % 3) {
            case 0: rest += ", te"; where.push_back("te_id <= " + std::to_string(1 + R() % 3)); break;
            case 1:
            {
                const std::string first = compare("te", "tc", false);
                rest += " INNER JOIN te ON " + first + " AND " + compare("te", R() % 2 ? "ta" : "tb", false);
                break;
            }
            default: break;
        }
        const auto link = [&](const std::string& a, const std::string& b) {
            std::string text = compare(a, b, R() % 4 == 0);
            if (R() % 5 == 0) text = "(" + text + " OR " + a + "_k = 99)";
            where.push_back(text);
        };
        if (R() % 3) link("tc", "ta");
        if (reads & 2 && R() % 4) link("tb", R() % 2 ? "td" : "tc");
        if (reads & 1 && R() % 3 == 0) link("ta", "td");
        if (R() % 3 == 0) where.push_back(R() % 2 ? "ta_k <= " + std::to_string(2 + R() % 6) : "ta_s <> 'ANA'");
        std::shuffle(where.begin() + 2, where.end(), R);
        std::string condition;
        for (const std::string& w : where) condition += (condition.empty() ? "" : " AND ") + w;
        RunChangeOverJoin(db, peer, R() % 2 == 0, "ta, " + rest, condition,
                          "EXISTS (SELECT 1 FROM " + rest + " WHERE " + condition + ")", step);
        if (::testing::Test::HasFatalFailure()) return;
    }
    ::testing::Test::RecordProperty(indexed ? "statements_indexed" : "statements", step);
}

// The generators make the same statements from a seed on every compiler and build (see the
// select generators' check): the first statements of each kind, hashed.
TEST(AggregateDifferential, GeneratorsMakeTheSameStatementsOnEveryBuild) {
    std::mt19937 random(4243);
    Maker maker(random);
    maker.Nullable = true;
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 100; ++i) {
        const std::string texts[] = {maker.Grouped(), maker.SetOperation(), maker.GroupedSetOperation(i % 2 == 0),
                                     maker.ChangedTableSubSelect(), maker.Condition("ta")};
        for (const std::string& text : texts) {
            for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
            hash = (hash ^ '\n') * 1099511628211ull;
        }
    }
    EXPECT_EQ(hash, 18381573168999127992ull);
}

TEST(AggregateDifferential, GroupedAndSetOperationSelectsGiveTheRowsOfSqlite) {
    RunQueries(false, 77);
    RunQueries(true, 78);
}

TEST(AggregateDifferential, SetOperationsWithGroupedPartsGiveTheRowsOfSqlite) {
    RunGroupedSetOperations(false, 61);
    RunGroupedSetOperations(true, 62);
}

TEST(AggregateDifferential, ChangesLeaveTheTableAsSqliteDoes) {
    RunChanges(false, 91);
    RunChanges(true, 92);
}

TEST(AggregateDifferential, ChangesReadingTheirTableAgainLeaveTheTableAsSqliteDoes) {
    RunSelfJoinChanges(false, 1133);
    RunSelfJoinChanges(true, 1134);
}

TEST(AggregateDifferential, ChangesThroughManyJoinedTablesLeaveTheTableAsSqliteDoes) {
    RunManyTableChanges(false, 1061);
    RunManyTableChanges(true, 1062);
}

TEST(AggregateDifferential, ChangesThroughOnConditionsReadingEarlierItemsUnderWhereLinksLeaveTheTableAsSqliteDoes) {
    RunChangesUnderWhereLinks(false, 1203);
    RunChangesUnderWhereLinks(true, 1204);
}

}  // namespace
}  // namespace korvel::sqltest
