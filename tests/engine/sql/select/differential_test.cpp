// Random SELECTs over the dialect this engine shares with SQLite (comparisons, AND/OR/NOT, BETWEEN
// of mixed types, IN, LIKE, CASE, inner and left joins of up to three tables, a comma table after
// JOIN clauses, WHERE comparisons of tables below an outer join, COALESCE and NULLIF over columns
// of the joined tables, ORDER BY, DISTINCT, TOP as LIMIT), on the same random data without empty
// strings, give the same rows from both engines; in the same order where ORDER BY fixes it. So do
// RIGHT OUTER JOINs over up to four tables, after inner and left joins, before and after comma
// tables and two in a row. So do groups listed with commas whose ON conditions also name a table
// of an earlier group, also where WHERE comparisons link such a table to the ON's own group. So do
// statements of three to six tables mixing comma items, inner, left and several RIGHT OUTER JOINs,
// or they are refused as joins that cannot be evaluated soundly (those are counted). Run with and
// without indexes on the tables.
// Only the join column n holds NULLs, and a join compares it with a column that never does: here
// NULL equals NULL, so a real row's NULL would meet the other side's NULLs where SQLite's does not.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/differential.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// The tables of the RIGHT OUTER JOIN statements (the first three also serve the sub-selects).
const char* const kRightJoinTables[] = {"ta", "tb", "tc", "td", "te"};
// The tables of the statements with groups of outer joins and of the circles of equalities.
const char* const kManyTables[] = {"ta", "tb", "tc", "td", "te", "tf", "tg"};

// The WHERE text: every required condition, ANDed with the rest (in brackets) where there is any.
std::string WithRequired(const std::vector<std::string>& required, const std::string& where) {
    std::string all;
    for (const std::string& r : required) all += (all.empty() ? "" : " AND ") + r;
    if (all.empty()) return where;
    return where.empty() ? all : all + " AND (" + where + ")";
}

class QueryMaker {
public:
    explicit QueryMaker(std::mt19937& random) : R(random) {}

    // One random SELECT; Ordered tells whether ORDER BY fixes the order of the whole rows.
    std::string Make(bool& ordered, std::string& limitFree) {
        const int tableCount = 1 + static_cast<int>(R() % 3);
        std::vector<std::string> tables(kTables, kTables + tableCount);
        std::vector<bool> outer(tableCount, false);
        // The tables whose columns are NULL in rows extended with NULLs: the targets of outer joins
        // and the tables joined below them.
        std::vector<bool> nullable(tableCount, false);
        std::string from = tables[0];
        std::string where;
        // Conditions every row must pass, ANDed with the rest of the WHERE.
        std::vector<std::string> required;
        bool comma = R() % 2 == 0;
        // Comma joins may also link the second and third tables first, then the first and third.
        const bool turned = comma && tableCount == 3 && R() % 3 == 0;
        for (int i = 1; i < tableCount; ++i) {
            outer[i] = !comma && R() % 2 == 0;
            // After JOIN clauses the last table may come with a comma, linked by a WHERE equality or
            // by none: it is read for every row, those extended with NULLs too.
            const bool commaAfter = !comma && !outer[i] && i == tableCount - 1 && R() % 3 == 0;
            // An inner join below the target of an outer join is read here as part of the outer
            // side (the NULL row stays), where SQLite drops the row: such a join comes only with a
            // WHERE comparison of its table that drops those rows in both.
            const bool below = !comma && !outer[i] && !commaAfter &&
                               std::find(nullable.begin(), nullable.begin() + i, true) != nullable.begin() + i &&
                               R() % 2 == 0;
            std::string left;
            do left = tables[R() % i];
            while (below ? !nullable[IndexOf(tables, left)]
                         : !outer[i] && !commaAfter && nullable[IndexOf(tables, left)]);
            std::string right = tables[i];
            if (turned) {
                left = i == 1 ? tables[1] : tables[0];
                right = tables[2];
            }
            const bool leftNullable = nullable[IndexOf(tables, left)];
            nullable[i] = outer[i] || below;
            if (commaAfter && R() % 3 == 0) {
                from += ", " + tables[i];
                required.push_back(tables[i] + "_id <= " + std::to_string(1 + R() % 6));
                continue;
            }
            // Or the joined table's nullable column against a column of the other side, which is
            // NULL only in a row extended with NULLs: the tables joined below such a row meet none
            // of the NULLs. In a WHERE a NULL of each side would be equal here, so there the other
            // side's column is never NULL.
            std::string equality;
            if (R() % 3 == 0 && !(commaAfter && leftNullable)) {
                equality = R() % 2 ? left + "_k = " + right + "_n" : right + "_n = " + left + "_k";
            } else {
                const std::string column = R() % 2 ? "_k" : "_s";
                equality = left + column + " = " + right + column;
            }
            // Sometimes an inequality between the two tables as well, in either orientation (in a
            // WHERE, NULL differs here from every value).
            static const char* const inequalities[] = {"<", ">", "<=", ">=", "<>"};
            if (R() % 3 == 0) {
                const char* inequality = inequalities[R() % (commaAfter && leftNullable ? 4 : 5)];
                equality += R() % 2 ? " AND " + left + "_k " + inequality + " " + right + "_k"
                                    : " AND " + right + "_k " + inequality + " " + left + "_k";
            }
            if (comma || commaAfter) {
                from += ", " + tables[i];
                where += (where.empty() ? "" : " AND ") + equality;
            } else {
                from += std::string(outer[i] ? " LEFT OUTER JOIN " : " INNER JOIN ") + tables[i] + " ON " + equality;
            }
            if (below) {
                const std::string other = tables[R() % i];
                required.push_back(Comparison(tables[i], other, nullable[IndexOf(tables, other)]));
            }
        }
        // Sometimes a comparison of a table below an outer join with another table.
        std::vector<int> nullables;
        for (int i = 0; i < tableCount; ++i)
            if (nullable[i]) nullables.push_back(i);
        SometimesCompareANullable(tables, nullables, nullable, required);
        // Sometimes a column, indexed or not, against COALESCE or NULLIF of columns of any of the
        // tables.
        if (R() % 4 == 0) {
            std::string t;
            do t = tables[R() % tableCount];
            while (nullable[IndexOf(tables, t)]);
            static const char* const columns[] = {"_k ", "_id ", "_v "};
            static const char* const ops[] = {"=", "<", ">", "<=", ">="};
            const char* const column = columns[R() % 3];
            const char* const op = ops[R() % 5];
            const std::string alternatives = Alternatives(tables);
            required.push_back(t + column + op + " " + alternatives);
        }
        // Conditions only on tables whose columns are never NULL.
        const int conditions = static_cast<int>(R() % 3);
        for (int c = 0; c < conditions; ++c) {
            std::string t;
            do t = tables[R() % tableCount];
            while (nullable[IndexOf(tables, t)]);
            const char* const glue = where.empty() ? "" : R() % 3 == 0 ? " OR " : " AND ";
            where += glue + Condition(t, 2);
        }
        where = WithRequired(required, where);
        // Select list: distinct columns.
        std::vector<std::string> columns;
        for (int i = 0; i < tableCount; ++i)
            for (const char* c : {"_id", "_k", "_s", "_v", "_n"}) columns.push_back(tables[i] + c);
        std::shuffle(columns.begin(), columns.end(), R);
        columns.resize(1 + R() % std::min<size_t>(4, columns.size()));
        // Sometimes a condition evaluated on each row in the select list, over a table whose
        // columns are never NULL.
        if (R() % 4 == 0) {
            std::string t;
            do t = tables[R() % tableCount];
            while (nullable[IndexOf(tables, t)]);
            columns.push_back("CASE WHEN " + Condition(t, 0) + " THEN 1 ELSE 0 END AS c" +
                              std::to_string(columns.size()));
        }
        // Sometimes COALESCE or NULLIF of columns of any of the tables.
        if (R() % 4 == 0) columns.push_back(Alternatives(tables) + " AS c" + std::to_string(columns.size()));
        const bool distinct = R() % 4 == 0;
        std::string sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "");
        for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
        sql += " FROM " + from;
        if (!where.empty()) sql += " WHERE " + where;
        ordered = R() % 2 == 0;
        bool anyOuter = std::find(nullable.begin(), nullable.end(), true) != nullable.end();
        if (ordered) {
            // Every selected column, so that the order of whole rows is fixed.
            std::vector<std::string> keys = columns;
            std::shuffle(keys.begin(), keys.end(), R);
            sql += " ORDER BY ";
            for (size_t i = 0; i < keys.size(); ++i)
                sql += (i ? ", " : "") + OrderKey(keys[i]) + (R() % 2 ? " DESC" : "");
        }
        limitFree = sql;
        if (ordered && !anyOuter && R() % 3 == 0) {
            const int top = 1 + static_cast<int>(R() % 6);
            return sql + " TOP " + std::to_string(top) + "\n" + std::to_string(top);
        }
        return sql + "\n";
    }

    // One random SELECT over three to five tables with at least one RIGHT OUTER JOIN, among inner
    // and left joins and comma tables, before and after it, two in a row too; a third of them list
    // comma tables and INNER JOIN groups before a group that a RIGHT OUTER JOIN ends. A RIGHT OUTER
    // JOIN's ON reads one, two or three tables of its left side (with =, >=, and inside an OR);
    // its first comparison, like an inner join's, a table whose columns are not NULL there (an
    // inner join below the outer side keeps the NULL row here). The FROM list reads from left to right, a RIGHT OUTER JOIN making
    // every table before it the outer side.
    std::string MakeRightJoins(bool& ordered) {
        const int tableCount = 3 + static_cast<int>(R() % 3);
        std::vector<std::string> tables(kRightJoinTables, kRightJoinTables + tableCount);
        std::vector<bool> nullable(tableCount, false);
        enum TKind { Comma, Inner, Left, Right };
        std::vector<TKind> kinds(tableCount, Comma);
        if (R() % 3 == 0) {
            // Comma items and inner groups, then a group a RIGHT OUTER JOIN ends (its first table
            // listed with a comma).
            for (int i = 1; i < tableCount - 2; ++i) kinds[i] = R() % 2 ? Comma : Inner;
            kinds[tableCount - 2] = Comma;
            kinds[tableCount - 1] = Right;
        } else {
            const int forced = 1 + static_cast<int>(R() % (tableCount - 1));
            for (int i = 1; i < tableCount; ++i) kinds[i] = i == forced ? Right : static_cast<TKind>(R() % 4);
        }
        std::string from = tables[0];
        // Comma tables linked to a table before them by an equality in the WHERE; decided at the
        // end, when it is known which of them rows extend with NULLs.
        std::vector<std::pair<int, int>> links;
        std::vector<std::string> required;
        // Over five tables the first is bounded, so that the left side stays a few thousand rows.
        if (tableCount == 5) required.push_back(tables[0] + "_id <= " + std::to_string(2 + R() % 6));
        for (int i = 1; i < tableCount; ++i) {
            const TKind kind = kinds[i];
            std::vector<int> candidates;
            for (int j = 0; j < i; ++j)
                if (kind == Left || kind == Comma || !nullable[j]) candidates.push_back(j);
            std::shuffle(candidates.begin(), candidates.end(), R);
            const int left = candidates.front();
            if (kind == Comma) {
                from += ", " + tables[i];
                if (R() % 2) links.emplace_back(left, i);
                else required.push_back(tables[i] + "_id <= " + std::to_string(2 + R() % 6));
                continue;
            }
            const std::string& l = tables[left];
            const std::string& t = tables[i];
            std::string on;
            switch (R() % 3) {
                case 0: on = R() % 2 ? l + "_k = " + t + "_n" : t + "_n = " + l + "_k"; break;
                case 1: on = R() % 2 ? l + "_k = " + t + "_k" : t + "_k = " + l + "_k"; break;
                default: on = l + "_s = " + t + "_s";
            }
            static const char* const inequalities[] = {"<", ">", "<=", ">=", "<>"};
            if (R() % 4 == 0) on += " AND " + l + "_k " + inequalities[R() % 5] + " " + t + "_k";
            // A RIGHT OUTER JOIN's ON also reads one or two more tables of its left side, also one
            // whose rows are extended with NULLs there (the target of a LEFT OUTER JOIN, or a table
            // before an earlier RIGHT OUTER JOIN), compared for equality with the right table's
            // columns, which are not NULL: false in both engines on a NULL.
            std::vector<int> others;
            for (int j = 0; j < i; ++j)
                if (j != left) others.push_back(j);
            std::shuffle(others.begin(), others.end(), R);
            const size_t more = kind == Right ? std::min<size_t>(others.size(), R() % 3) : 0;
            for (size_t m = 0; m < more; ++m) {
                const std::string& o = tables[others[m]];
                std::string other;
                switch (R() % (nullable[others[m]] ? 1 : 3)) {
                    case 0: other = R() % 2 ? o + "_k = " + t + "_k" : t + "_s = " + o + "_s"; break;
                    case 1: other = R() % 2 ? o + "_k >= " + t + "_k" : t + "_id <= " + o + "_id + 2"; break;
                    default: other = t + "_id = " + o + "_id";
                }
                if (R() % 4 == 0)
                    on = "(" + on + " OR " + other + ")";
                else
                    on = R() % 2 ? on + " AND " + other : other + " AND " + on;
            }
            static const char* const joins[] = {"", " INNER JOIN ", " LEFT OUTER JOIN ", " RIGHT OUTER JOIN "};
            from += joins[kind] + t + " ON " + on;
            if (kind == Right)
                for (int j = 0; j < i; ++j) nullable[j] = true;
            nullable[i] = kind == Left;
        }
        // A NULL equals a NULL here: a link whose two sides may both be NULL bounds the table
        // instead.
        for (const auto& [l, t] : links) {
            const std::string column = R() % 2 ? "_k" : "_s";
            if (nullable[l] && nullable[t])
                required.push_back(tables[t] + "_id <= " + std::to_string(2 + R() % 6));
            else
                required.push_back(tables[l] + column + " = " + tables[t] + column);
        }
        std::vector<int> nullables, solid;
        for (int i = 0; i < tableCount; ++i) (nullable[i] ? nullables : solid).push_back(i);
        // Sometimes the rows whose table was extended with NULLs, or the others; or a comparison of
        // such a table with another.
        if (!nullables.empty() && R() % 3 == 0)
            required.push_back(NullTest(tables[nullables[R() % nullables.size()]]));
        SometimesCompareANullable(tables, nullables, nullable, required);
        std::string where;
        if (!solid.empty()) {
            const int conditions = static_cast<int>(R() % 3);
            for (int c = 0; c < conditions; ++c)
                where += MoreCondition(where, tables, solid);
        }
        where = WithRequired(required, where);
        std::vector<std::string> columns = SomeColumns(tables, tableCount);
        if (R() % 4 == 0) columns.push_back(Alternatives(tables) + " AS c" + std::to_string(columns.size()));
        std::string sql = std::string("SELECT ") + (R() % 4 == 0 ? "DISTINCT " : "");
        for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
        sql += " FROM " + from;
        if (!where.empty()) sql += " WHERE " + where;
        ordered = R() % 2 == 0;
        if (ordered) {
            std::vector<std::string> keys = columns;
            std::shuffle(keys.begin(), keys.end(), R);
            sql += " ORDER BY ";
            for (size_t i = 0; i < keys.size(); ++i)
                sql += (i ? ", " : "") + OrderKey(keys[i]) + (R() % 2 ? " DESC" : "");
        }
        return sql;
    }

    // One random SELECT over two or three groups listed with commas, each a table joined by LEFT
    // OUTER (or INNER) JOINs to one or two more, with tables listed by a comma after a group (always
    // after the last): a comma table is read for every row of the tables before it, those extended
    // with NULLs too. A comma table is linked to a table before it by a WHERE equality (its own side
    // is never NULL), or bounded; a later group's first table likewise. ON conditions stay within
    // their group and may bound the joined table, so that rows extended with NULLs are common.
    std::string MakeOuterGroups(bool& ordered) {
        const std::vector<std::string> tables(std::begin(kManyTables), std::end(kManyTables));
        std::vector<bool> nullable(tables.size(), false);
        std::vector<std::string> required;
        std::string from;
        int next = 0;
        const int groups = 2 + static_cast<int>(R() % 2);
        const auto bound = [&](int t) { required.push_back(tables[t] + "_id <= " + std::to_string(1 + R() % 3)); };
        // A WHERE equality of table t's never-NULL column with a column of a table before it. One
        // with a table whose rows may be extended with NULLs is checked on each joined row, over
        // every row of t: t is bounded too.
        const auto link = [&](int t) {
            std::vector<int> solid, all;
            for (int i = 0; i < t; ++i) (nullable[i] ? all : solid).push_back(i);
            all.insert(all.end(), solid.begin(), solid.end());
            const int other = R() % 4 == 0 || solid.empty() ? all[R() % all.size()] : solid[R() % solid.size()];
            const std::string column = R() % 2 ? "_k" : "_s";
            required.push_back(R() % 2 ? tables[other] + column + " = " + tables[t] + column
                                       : tables[t] + column + " = " + tables[other] + column);
            if (nullable[other]) bound(t);
        };
        for (int g = 0; g < groups; ++g) {
            // Room for the later groups' first tables and a comma table after the last.
            const int room = static_cast<int>(tables.size()) - next - (groups - g) - 1;
            const int head = next++;
            from += (g ? ", " : "") + tables[head];
            if (g > 0 && R() % 3 == 0) link(head);
            else bound(head);
            std::vector<int> group{head};
            const int members = std::min(room, 1 + static_cast<int>(R() % 2));
            for (int m = 0; m < members; ++m) {
                const int t = next++;
                const bool inner = R() % 4 == 0;
                std::vector<int> candidates;
                for (int j : group)
                    if (!inner || !nullable[j]) candidates.push_back(j);
                const std::string& l = tables[candidates[R() % candidates.size()]];
                const std::string& r = tables[t];
                std::string on;
                switch (R() % 3) {
                    case 0: on = R() % 2 ? l + "_k = " + r + "_n" : r + "_n = " + l + "_k"; break;
                    case 1: on = R() % 2 ? l + "_k = " + r + "_k" : r + "_k = " + l + "_k"; break;
                    default: on = l + "_s = " + r + "_s";
                }
                static const char* const inequalities[] = {"<", ">", "<=", ">=", "<>"};
                if (R() % 4 == 0) on += " AND " + l + "_k " + inequalities[R() % 5] + " " + r + "_k";
                if (R() % 2) on += " AND " + r + "_id <= " + std::to_string(2 + R() % 10);
                from += (inner ? " INNER JOIN " : " LEFT OUTER JOIN ") + r + " ON " + on;
                nullable[t] = !inner;
                group.push_back(t);
            }
            // Comma tables after the group: always after the last one, sometimes between groups.
            const int commas = g == groups - 1 ? 1 + static_cast<int>(R() % 2) : static_cast<int>(R() % 2);
            // Tables kept for the later groups' first tables and the last comma table.
            const int kept = g == groups - 1 ? 0 : groups - 1 - g + 1;
            for (int c = 0; c < commas && next + kept < static_cast<int>(tables.size()); ++c) {
                const int t = next++;
                from += ", " + tables[t];
                if (R() % 2) link(t);
                else bound(t);
            }
        }
        const int tableCount = next;
        std::vector<int> nullables, solid;
        for (int i = 0; i < tableCount; ++i) (nullable[i] ? nullables : solid).push_back(i);
        if (!nullables.empty() && R() % 3 == 0)
            required.push_back(NullTest(tables[nullables[R() % nullables.size()]]));
        std::string where;
        const int conditions = static_cast<int>(R() % 3);
        for (int c = 0; c < conditions; ++c)
            where += MoreCondition(where, tables, solid);
        where = WithRequired(required, where);
        std::vector<std::string> columns = SomeColumns(tables, tableCount);
        return Finish(columns, from, where, ordered);
    }

    // One random SELECT over two or three groups listed with commas (a table alone, or joined to
    // one or two more by INNER or LEFT OUTER JOINs; the first group's last join may be a RIGHT OUTER
    // JOIN), where an ON condition of a later group also names, with AND or OR and on either side,
    // a table of an earlier group, and a WHERE equality may link a later group's first table to a
    // table before it, taking over the link the FROM list chains. Compared columns are never NULL
    // in a real row; every group's first table is bounded to a few rows, a joined table by its link
    // to that first table or by its own bound.
    std::string MakeOnReadingEarlierItems(bool& ordered) {
        const std::vector<std::string> tables(std::begin(kManyTables), std::end(kManyTables));
        std::vector<bool> nullable(tables.size(), false);
        std::vector<std::string> required;
        std::string from;
        // Here an empty text is NULL and a NULL text compares below every other: a text column
        // (NULL in a row extended with NULLs) is only compared for equality.
        const auto compare = [&](int a, int b) {
            static const char* const columns[] = {"_k", "_id", "_s"};
            const bool strict = R() % 5 == 0;
            const char* op = strict ? (R() % 2 ? " < " : " > ") : " = ";
            const std::string column = columns[R() % (strict ? 2 : 3)];
            return R() % 2 ? tables[a] + column + op + tables[b] + column : tables[b] + column + op + tables[a] + column;
        };
        const int groups = 2 + static_cast<int>(R() % 2);
        int next = 0;
        std::vector<int> heads;
        for (int g = 0; g < groups; ++g) {
            const int head = next++;
            heads.push_back(head);
            from += (g ? ", " : "") + tables[head];
            required.push_back(tables[head] + "_id <= " + std::to_string(1 + R() % 3));
            if (g > 0 && R() % 2) required.push_back(compare(head, static_cast<int>(R() % head)));
            const int members = static_cast<int>(R() % (groups == 2 ? 3 : 2));
            for (int m = 0; m < members && next < static_cast<int>(tables.size()); ++m) {
                const int t = next++;
                const bool right = g == 0 && m == members - 1 && R() % 3 == 0;
                const bool left = !right && R() % 2;
                std::string on = compare(t, head);
                bool bounded = on.find(" = ") != std::string::npos;
                if (g > 0 && R() % 4 != 0) {
                    // Mostly a table joined within an earlier group: several of its rows may meet
                    // one row of its group's first table, and only a later one this table's row.
                    std::vector<int> joined;
                    for (int j = 0; j < head; ++j)
                        if (std::find(heads.begin(), heads.end(), j) == heads.end()) joined.push_back(j);
                    const int earlier = !joined.empty() && R() % 4 != 0 ? joined[R() % joined.size()]
                                                                       : static_cast<int>(R() % head);
                    const std::string other = compare(t, earlier);
                    const bool either = R() % 3 == 0;
                    const std::string glue = either ? " OR " : " AND ";
                    on = R() % 2 ? on + glue + other : other + glue + on;
                    if (either) {
                        on = "(" + on + ")";
                        bounded = false;
                    }
                }
                if (!bounded || R() % 2) on += " AND " + tables[t] + "_id <= " + std::to_string(2 + R() % 6);
                from += std::string(right ? " RIGHT OUTER JOIN " : left ? " LEFT OUTER JOIN " : " INNER JOIN ") +
                        tables[t] + " ON " + on;
                nullable[t] = left;
                if (right)
                    for (int j = 0; j < t; ++j) nullable[j] = true;
            }
        }
        const int tableCount = next;
        std::vector<int> nullables, solid;
        for (int i = 0; i < tableCount; ++i) (nullable[i] ? nullables : solid).push_back(i);
        if (!nullables.empty() && R() % 3 == 0)
            required.push_back(NullTest(tables[nullables[R() % nullables.size()]]));
        std::string where;
        const int conditions = static_cast<int>(R() % 3);
        for (int c = 0; c < conditions && !solid.empty(); ++c)
            where += MoreCondition(where, tables, solid);
        where = WithRequired(required, where);
        std::vector<std::string> columns = SomeColumns(tables, tableCount);
        return Finish(columns, from, where, ordered);
    }

    // One random SELECT over two to four items listed with commas (a table alone, or joined to one
    // or two more by INNER or LEFT OUTER JOINs), where ON conditions also read tables of one, two or
    // three earlier items (with =, >=, or inside an OR), and WHERE comparisons (=, >=, some inside
    // an OR) link tables of different items: a link may tie a table an ON reads to that ON's own
    // table or to another table of its group, which may hang the table read below the ON's table.
    // A comparison reads at most one table whose rows may be extended with NULLs (two NULLs are
    // equal here); ON conditions compare columns never NULL in a real row. Every item's first table
    // is bounded to a few rows, a joined table by its link to its group or by a bound of its own.
    std::string MakeOnUnderWhereLinks(bool& ordered) {
        const std::vector<std::string> tables(std::begin(kManyTables), std::end(kManyTables));
        std::vector<bool> nullable(tables.size(), false);
        std::vector<int> group(tables.size(), -1);
        std::vector<std::string> required;
        std::string from;
        const auto side = [&](int t, const std::string& column) { return tables[t] + column; };
        // A comparison of a and b with one of the operators, either way round.
        const auto compare = [&](int a, int b, bool orEqual) {
            static const char* const columns[] = {"_k", "_id", "_s"};
            const std::string column = columns[R() % (orEqual ? 2 : 3)];
            const std::string l = side(a, column), r = side(b, column);
            if (!orEqual) return R() % 2 ? l + " = " + r : r + " = " + l;
            return R() % 2 ? l + " >= " + r : r + " <= " + l;
        };
        const int items = R() % 4 == 0 ? 2 : 3 + static_cast<int>(R() % 2);
        int next = 0;
        // The ON conditions' third tables, and the table whose ON reads each.
        std::vector<std::pair<int, int>> reads;
        for (int g = 0; g < items && next < static_cast<int>(tables.size()); ++g) {
            const int head = next++;
            group[head] = g;
            from += (g ? ", " : "") + tables[head];
            required.push_back(tables[head] + "_id <= " + std::to_string(1 + R() % 3));
            // Mostly a group after the first, whose ON conditions have earlier items to read.
            const int members = g == 0 || R() % 4 == 0 ? static_cast<int>(R() % 2) : 1 + static_cast<int>(R() % 2);
            for (int m = 0; m < members && next < static_cast<int>(tables.size()); ++m) {
                const int t = next++;
                group[t] = g;
                const bool left = R() % 3 == 0;
                // An inner join below a table whose rows may be extended with NULLs keeps the NULL
                // row here, where SQLite drops it: an inner join links a table never extended so.
                std::vector<int> own;
                for (int j = head; j < t; ++j)
                    if (left || !nullable[j]) own.push_back(j);
                std::string on = compare(t, own[R() % own.size()], false);
                bool bounded = R() % 4 == 0;
                // None to three tables of earlier items, their first tables ahead (a first table
                // that no WHERE comparison joins from another may hang below the ON's table).
                std::vector<int> earlier, joined;
                for (int j = 0; j < head; ++j) (group[j] != (j ? group[j - 1] : -1) ? earlier : joined).push_back(j);
                std::shuffle(earlier.begin(), earlier.end(), R);
                std::shuffle(joined.begin(), joined.end(), R);
                if (R() % 3 == 0) earlier.swap(joined);
                earlier.insert(earlier.end(), joined.begin(), joined.end());
                earlier.resize(std::min<size_t>(earlier.size(), R() % 4));
                for (const int e : earlier) {
                    reads.emplace_back(e, t);
                    const std::string other = compare(t, e, R() % 3 == 0);
                    if (R() % 4 == 0) {
                        on = "(" + on + " OR " + other + ")";
                        bounded = false;
                    } else {
                        on = R() % 2 ? on + " AND " + other : other + " AND " + on;
                    }
                }
                if (!bounded) on += " AND " + tables[t] + "_id <= " + std::to_string(2 + R() % 6);
                from += std::string(left ? " LEFT OUTER JOIN " : " INNER JOIN ") + tables[t] + " ON " + on;
                nullable[t] = left;
            }
        }
        const int tableCount = next;
        // WHERE links between tables of different items, in this order: an item's first table to a
        // table of an earlier item (taking over the link the FROM list chains to it, so that the
        // table before it may be left without one); a table an ON reads to that ON's table or to
        // another table of its group; now and then any two tables.
        const auto link = [&](int a, int b) {
            if (group[a] == group[b] || (nullable[a] && nullable[b])) return;
            std::string text = compare(a, b, R() % 4 == 0);
            if (R() % 5 == 0) text = "(" + text + " OR " + tables[a] + "_k = 99)";
            required.push_back(text);
        };
        for (int t = 1; t < tableCount; ++t) {
            // Mostly not a first table a later ON reads: it stays without a join reaching it.
            const bool read = std::any_of(reads.begin(), reads.end(), [&](const auto& r) { return r.first == t; });
            if (group[t] != group[t - 1] && (read ? R() % 4 == 0 : R() % 4 != 0)) link(t, static_cast<int>(R() % t));
        }
        for (const auto& [read, reader] : reads) {
            if (R() % 4 == 0) continue;
            std::vector<int> mates;
            for (int j = 0; j < tableCount; ++j)
                if (group[j] == group[reader]) mates.push_back(j);
            link(read, R() % 2 ? reader : mates[R() % mates.size()]);
        }
        if (R() % 3 == 0) {
            const int a = static_cast<int>(R() % tableCount);
            const int b = static_cast<int>(R() % tableCount);
            link(a, b);
        }
        std::vector<int> solid;
        for (int i = 0; i < tableCount; ++i)
            if (!nullable[i]) solid.push_back(i);
        std::string where;
        const int conditions = static_cast<int>(R() % 2);
        for (int c = 0; c < conditions; ++c) where += (where.empty() ? "" : " AND ") + Condition(tables[solid[R() % solid.size()]], 1);
        where = WithRequired(required, where);
        std::vector<std::string> columns = SomeColumns(tables, tableCount);
        return Finish(columns, from, where, ordered);
    }

    // One random SELECT over four or five comma tables, listed in any order, with WHERE equalities
    // between them (CommaEqualities), sometimes with conditions on single tables besides.
    std::string MakeCommaCircles(bool& ordered) {
        std::vector<std::string> tables(std::begin(kManyTables), std::end(kManyTables));
        std::shuffle(tables.begin(), tables.end(), R);
        tables.resize(4 + R() % 2);
        const int n = static_cast<int>(tables.size());
        std::string where = CommaEqualities(R, tables);
        const int conditions = static_cast<int>(R() % 3);
        for (int c = 0; c < conditions; ++c) where += " AND " + Condition(tables[R() % tables.size()], 1);
        std::string from;
        for (int i = 0; i < n; ++i) from += (i ? ", " : "") + tables[static_cast<size_t>(i)];
        std::vector<std::string> columns;
        for (const std::string& t : tables)
            for (const char* c : {"_id", "_k", "_s", "_v"}) columns.push_back(t + c);
        std::shuffle(columns.begin(), columns.end(), R);
        columns.resize(2 + R() % 4);
        return Finish(columns, from, where, ordered);
    }

    // One random SELECT over three to six tables, each after the first listed with a comma or
    // joined by an INNER, LEFT OUTER or RIGHT OUTER JOIN (at least one RIGHT, often several), a
    // RIGHT OUTER JOIN making every table before it the outer side. A join's ON compares the
    // joined table with one earlier table (for an inner or RIGHT OUTER JOIN one whose columns are
    // not NULL there: an inner join below the outer side keeps the NULL row here), and an outer
    // join's ON with up to two more, also ones whose rows are extended with NULLs (for equality
    // only, with the joined table's never-NULL columns: false on a NULL in both engines). Comma
    // tables are linked by a WHERE equality to a table before them, or bounded; WHERE comparisons
    // may also link two tables, or test one for NULL. The tables are small: the left sides of the
    // RIGHT OUTER JOINs are read whole for each row of the right one.
    std::string MakeMixedRightJoins(bool& ordered) {
        const int tableCount = 3 + static_cast<int>(R() % 4);
        const std::vector<std::string> tables(kManyTables, kManyTables + tableCount);
        std::vector<bool> nullable(tableCount, false);
        enum TKind { Comma, Inner, Left, Right };
        std::vector<TKind> kinds(tableCount, Comma);
        bool anyRight = false;
        for (int i = 1; i < tableCount; ++i) {
            const uint32_t draw = R() % 5;
            kinds[i] = draw >= 3 ? Right : static_cast<TKind>(draw);
            anyRight = anyRight || kinds[i] == Right;
        }
        if (!anyRight) {
            const int forced = 1 + static_cast<int>(R() % (tableCount - 1));
            kinds[forced] = Right;
        }
        std::string from = tables[0];
        std::vector<std::pair<int, int>> links;
        std::vector<std::string> required;
        if (tableCount >= 4) required.push_back(tables[0] + "_id <= " + std::to_string(1 + R() % 4));
        for (int i = 1; i < tableCount; ++i) {
            const TKind kind = kinds[i];
            const std::string& t = tables[i];
            std::vector<int> candidates;
            for (int j = 0; j < i; ++j)
                if (kind == Left || kind == Comma || !nullable[j]) candidates.push_back(j);
            const int left = candidates[R() % candidates.size()];
            if (kind == Comma) {
                from += ", " + t;
                if (R() % 2) links.emplace_back(left, i);
                else required.push_back(t + "_id <= " + std::to_string(1 + R() % 4));
                continue;
            }
            const std::string& l = tables[left];
            std::string on;
            switch (R() % (nullable[left] ? 2 : 3)) {
                case 0: on = R() % 2 ? l + "_k = " + t + "_k" : t + "_k = " + l + "_k"; break;
                case 1: on = l + "_s = " + t + "_s"; break;
                default: on = R() % 2 ? l + "_k = " + t + "_n" : t + "_n = " + l + "_k";
            }
            if (R() % 4 == 0) {
                static const char* const inequalities[] = {"<", ">", "<=", ">="};
                const char* const inequality = inequalities[R() % 4];
                on += " AND " + l + "_k " + inequality + " " + t + "_k";
            }
            std::vector<int> others;
            for (int j = 0; j < i; ++j)
                if (j != left && (kind != Inner || !nullable[j])) others.push_back(j);
            std::shuffle(others.begin(), others.end(), R);
            const size_t more = kind == Inner ? 0 : std::min<size_t>(others.size(), R() % 3);
            for (size_t m = 0; m < more; ++m) {
                const std::string& o = tables[others[m]];
                std::string other;
                switch (R() % (nullable[others[m]] ? 1 : 3)) {
                    case 0: other = R() % 2 ? o + "_k = " + t + "_k" : t + "_s = " + o + "_s"; break;
                    case 1: other = R() % 2 ? o + "_k >= " + t + "_k" : t + "_id <= " + o + "_id + 2"; break;
                    default: other = t + "_id = " + o + "_id";
                }
                if (R() % 4 == 0) on = "(" + on + " OR " + other + ")";
                else on = R() % 2 ? on + " AND " + other : other + " AND " + on;
            }
            static const char* const joins[] = {"", " INNER JOIN ", " LEFT OUTER JOIN ", " RIGHT OUTER JOIN "};
            from += joins[kind] + t + " ON " + on;
            if (kind == Right)
                for (int j = 0; j < i; ++j) nullable[j] = true;
            nullable[i] = kind == Left;
        }
        // A NULL equals a NULL here: a link whose two sides may both be NULL bounds the table.
        for (const auto& [l, t] : links) {
            const std::string column = R() % 2 ? "_k" : "_s";
            if (nullable[l] && nullable[t])
                required.push_back(tables[t] + "_id <= " + std::to_string(1 + R() % 4));
            else
                required.push_back(tables[l] + column + " = " + tables[t] + column);
        }
        // Sometimes a WHERE equality between two tables not both extended with NULLs.
        if (R() % 3 == 0) {
            const int a = static_cast<int>(R() % tableCount);
            const int b = static_cast<int>(R() % tableCount);
            if (a != b && !(nullable[a] && nullable[b])) required.push_back(tables[a] + "_k = " + tables[b] + "_k");
        }
        std::vector<int> nullables, solid;
        for (int i = 0; i < tableCount; ++i) (nullable[i] ? nullables : solid).push_back(i);
        if (!nullables.empty() && R() % 3 == 0)
            required.push_back(NullTest(tables[nullables[R() % nullables.size()]]));
        SometimesCompareANullable(tables, nullables, nullable, required);
        std::string where;
        if (!solid.empty() && R() % 3 == 0) where = MoreCondition(where, tables, solid);
        where = WithRequired(required, where);
        std::vector<std::string> columns = SomeColumns(tables, tableCount);
        return Finish(columns, from, where, ordered);
    }

private:
    // The SELECT text of the columns (sometimes DISTINCT), FROM and WHERE, ordered by every column
    // (each way) half the time.
    // Two to five of the columns id, k, s and n of the first tableCount tables, in a random order.
    std::vector<std::string> SomeColumns(const std::vector<std::string>& tables, int tableCount) {
        std::vector<std::string> columns;
        for (int i = 0; i < tableCount; ++i)
            for (const char* c : {"_id", "_k", "_s", "_n"}) columns.push_back(tables[i] + c);
        std::shuffle(columns.begin(), columns.end(), R);
        columns.resize(2 + R() % 4);
        return columns;
    }

    std::string Finish(const std::vector<std::string>& columns, const std::string& from, const std::string& where,
                       bool& ordered) {
        std::string sql = std::string("SELECT ") + (R() % 4 == 0 ? "DISTINCT " : "");
        for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
        sql += " FROM " + from;
        if (!where.empty()) sql += " WHERE " + where;
        ordered = R() % 2 == 0;
        if (ordered) {
            std::vector<std::string> keys = columns;
            std::shuffle(keys.begin(), keys.end(), R);
            sql += " ORDER BY ";
            for (size_t i = 0; i < keys.size(); ++i) sql += (i ? ", " : "") + keys[i] + (R() % 2 ? " DESC" : "");
        }
        return sql;
    }

    // A column orders by its name, a CASE column by its AS name.
    static std::string OrderKey(const std::string& column) {
        const size_t as = column.rfind(" AS ");
        return as == std::string::npos ? column : column.substr(as + 4);
    }

    // One time in three, a comparison of a table whose rows may be extended with NULLs (one of
    // nullables) with another table, required of every row.
    void SometimesCompareANullable(const std::vector<std::string>& tables, const std::vector<int>& nullables,
                                   const std::vector<bool>& nullable, std::vector<std::string>& required) {
        if (nullables.empty() || R() % 3 != 0) return;
        const int n = nullables[R() % nullables.size()];
        int other;
        do other = static_cast<int>(R() % tables.size());
        while (other == n);
        required.push_back(Comparison(tables[n], tables[other], nullable[other]));
    }

    // Table t's k tested for NULL, or for not NULL.
    std::string NullTest(const std::string& t) { return t + (R() % 2 ? "_k IS NULL" : "_k IS NOT NULL"); }

    // A condition on one of the tables solid, joined by AND or OR to where (which may be empty).
    std::string MoreCondition(const std::string& where, const std::vector<std::string>& tables,
                              const std::vector<int>& solid) {
        const char* const glue = where.empty() ? "" : R() % 3 == 0 ? " OR " : " AND ";
        const std::string& t = tables[solid[R() % solid.size()]];
        return glue + Condition(t, 1);
    }

    // A comparison of a column of table a with one of table b that is false wherever either is
    // NULL, in both engines (here two NULLs are equal): strict, or with b never NULL any of them.
    // Its side may be an expression, which is checked on each row instead of joining the tables.
    std::string Comparison(const std::string& a, const std::string& b, bool bNullable) {
        static const char* const columns[] = {"_k", "_v", "_id"};
        static const char* const ops[] = {"<", ">", "=", "<=", ">="};
        std::string l = a + columns[R() % 3];
        const std::string r = b + columns[R() % 3];
        if (R() % 4 == 0) l += " + 0";
        const char* op = ops[R() % (bNullable ? 2 : 5)];
        return R() % 2 ? l + " " + op + " " + r : r + " " + op + " " + l;
    }

    // COALESCE of two or three integer columns, or NULLIF of two, taken from any of the tables.
    std::string Alternatives(const std::vector<std::string>& tables) {
        static const char* const columns[] = {"_n", "_k", "_id"};
        auto column = [&] {
            const std::string& t = tables[R() % tables.size()];
            return t + columns[R() % 3];
        };
        if (R() % 3 == 0) {
            const std::string first = column();
            const std::string second = column();
            return "NULLIF(" + first + ", " + second + ")";
        }
        const std::string first = column();
        const std::string second = column();
        std::string text = "COALESCE(" + first + ", " + second;
        if (R() % 2) text += ", " + column();
        return text + ")";
    }

    static size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
        return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
    }

    std::string Condition(const std::string& t, int depth) {
        const int kind = static_cast<int>(R() % (depth > 0 ? 12 : 9));
        const std::string k = t + "_k", s = t + "_s", v = t + "_v";
        static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
        // Every draw into a local first, in the order the text reads.
        const auto draw = [&](uint32_t n) { return R() % n; };
        switch (kind) {
            case 0: {
                const char* const op = ops[draw(6)];
                return k + " " + op + " " + std::to_string(draw(8));
            }
            case 1: {
                const char* const op = ops[draw(6)];
                return v + " " + op + " " + std::to_string(draw(20));
            }
            case 2: {
                const char* const op = ops[draw(6)];
                return s + " " + op + " " + Quote(kWords[draw(8)]);
            }
            case 3: {
                const uint32_t low = draw(4);
                return k + " BETWEEN " + std::to_string(low) + " AND " + std::to_string(3 + draw(5));
            }
            case 4: {
                const char* const first = kWords[draw(8)];
                return s + " IN (" + Quote(first) + ", " + Quote(kWords[draw(8)]) + ")";
            }
            case 5: return s + " LIKE " + Quote(std::string(1, kWords[R() % 8][0]) + "%");
            case 6: return s + " LIKE " + Quote(std::string("%") + "A" + "%");
            case 7: {
                // Integer and float operands in any place, columns and constants.
                const std::string operands[] = {k, v, std::to_string(R() % 8), std::to_string(R() % 16) + ".5"};
                const std::string& value = operands[draw(4)];
                const char* const between = draw(3) ? " BETWEEN " : " NOT BETWEEN ";
                const std::string& low = operands[draw(4)];
                return value + between + low + " AND " + operands[draw(4)];
            }
            case 8: {
                // Constant texts and a date, the date in any place: the same answer as a filter of
                // the table and evaluated on each row.
                static const char* const dates[] = {"2023-01-01", "2024-06-30", "2024-12-31", "2025-01-01"};
                std::string operands[3];
                for (std::string& o : operands) o = Quote(dates[R() % 4]);
                std::string& date = operands[R() % 3];
                date = "CAST(" + date + " AS DATE)";
                return operands[0] + " BETWEEN " + operands[1] + " AND " + operands[2];
            }
            case 9: return "NOT (" + Condition(t, depth - 1) + ")";
            case 10: {
                // An IN sub-query over any table: of a bare column it may answer live, of an
                // expression it is canned.
                const std::string u = kTables[R() % 3];
                const std::string column = R() % 2 ? u + "_k" : u + "_k + 0";
                const char* const in = draw(2) ? " IN" : " NOT IN";
                return k + in + " (SELECT " + column + " FROM " + u + " WHERE " + Condition(u, 0) + ")";
            }
            default:
            {
                const std::string first = Condition(t, depth - 1);
                const char* const glue = draw(2) ? " OR " : " AND ";
                return "(" + first + glue + Condition(t, depth - 1) + ")";
            }
        }
    }

    std::mt19937& R;
};

bool PeerPrepares(Db& peer, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    const bool prepared = sqlite3_prepare_v2(peer.Handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK;
    sqlite3_finalize(statement);
    return prepared;
}

enum class TShapes { Plain, RightJoins, OuterGroups, CommaCircles, OnReadingEarlierItems, OnUnderWhereLinks, MixedRightJoins };

// VERMANA_SQL_DIFF_SEED replaces the fixed seeds (to explore further data and statements).
void RunDifferential(bool indexed, uint32_t seed, TShapes shapes = TShapes::Plain) {
    if (const char* given = std::getenv("VERMANA_SQL_DIFF_SEED")) seed = static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) + (indexed ? 1 : 0);
    TestDatabase db;
    std::filesystem::create_directories(db.folder.path + "/private");
    db.session->SetPrivateDirectory(db.folder.path + "/private");
    Db peer;
    ASSERT_EQ(sqlite3_open(":memory:", &peer.Handle), SQLITE_OK);
    std::mt19937 random(seed);
    std::vector<std::string> names;
    if (shapes == TShapes::RightJoins) names.assign(std::begin(kRightJoinTables), std::end(kRightJoinTables));
    if (shapes == TShapes::OuterGroups || shapes == TShapes::CommaCircles || shapes == TShapes::OnReadingEarlierItems ||
        shapes == TShapes::OnUnderWhereLinks || shapes == TShapes::MixedRightJoins)
        names.assign(std::begin(kManyTables), std::end(kManyTables));
    // The RIGHT OUTER JOINs' left sides of up to four tables are read whole for each row of the
    // right one (their WHERE bounds are checked on the joined rows): smaller tables there.
    const int fewRows = shapes == TShapes::RightJoins ? 6 : shapes == TShapes::MixedRightJoins ? 4 : 20;
    MakeTables(*db.database, peer, random, indexed, true, names, fewRows);
    QueryMaker maker(random);
    // The same statements on every build, however fast it runs them.
    constexpr int kStatementsPerSeed = 400;
    int checked = 0;
    // Of the mixed RIGHT OUTER JOINs, those the planner cannot walk soundly are refused, with what
    // would go wrong named: counted, and never rows other than SQLite's nor another error.
    int refused = 0;
    while (checked < kStatementsPerSeed) {
        bool ordered = false;
        std::string limitFree;
        std::string made;
        switch (shapes) {
            case TShapes::Plain: made = maker.Make(ordered, limitFree); break;
            case TShapes::RightJoins: made = maker.MakeRightJoins(ordered) + "\n"; break;
            case TShapes::OuterGroups: made = maker.MakeOuterGroups(ordered) + "\n"; break;
            case TShapes::CommaCircles: made = maker.MakeCommaCircles(ordered) + "\n"; break;
            case TShapes::OnReadingEarlierItems: made = maker.MakeOnReadingEarlierItems(ordered) + "\n"; break;
            case TShapes::OnUnderWhereLinks: made = maker.MakeOnUnderWhereLinks(ordered) + "\n"; break;
            case TShapes::MixedRightJoins: made = maker.MakeMixedRightJoins(ordered) + "\n"; break;
        }
        if (shapes != TShapes::Plain) limitFree = made.substr(0, made.find('\n'));
        std::string ourSql = made.substr(0, made.find('\n'));
        // Sometimes in the order the planner makes, not turned round for a smaller driving table.
        if (shapes != TShapes::Plain && shapes != TShapes::RightJoins && random() % 3 == 0)
            ourSql += " NOJOINOPTIMIZE";
        const std::string top = made.substr(made.find('\n') + 1);
        const std::string peerSql = PeerText(limitFree) + (top.empty() ? "" : " LIMIT " + top);
        // SQLite refuses some ON conditions that read a table of an earlier item after a RIGHT
        // OUTER JOIN ("ON clause references tables to its right"): nothing to compare those with.
        if (shapes == TShapes::MixedRightJoins && !PeerPrepares(peer, peerSql)) continue;
        SCOPED_TRACE(ourSql);
        std::unique_ptr<TQueryStatement> statement(new TQueryStatement(db.database.get()));
        // Half the statements ask for a live result: those that can be answered live must give the
        // rows of a canned one.
        statement->WantLiveResult = random() % 2 == 0;
        std::vector<std::string> ours;
        try {
            statement->PrepareStatement(ourSql);
            TDataCursor* result = nullptr;
            std::string plan;
            statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
            ASSERT_NE(result, nullptr);
            ours = ResultLines(*result);
            ours.erase(ours.begin());
        } catch (const EEngineError& e) {
            const std::string error = ErrorText(e);
            const bool refusal = error.rfind("SQL execution error - Join cannot be evaluated: ", 0) == 0 ||
                                 error.find(" is the target of multiple join conditions") != std::string::npos;
            if (shapes != TShapes::MixedRightJoins || !refusal) FAIL() << error;
            ++refused;
            ++checked;
            continue;
        }
        std::vector<std::string> theirs = PeerRows(peer, peerSql);
        if (!ordered) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
        }
        ASSERT_EQ(ours, theirs) << "peer: " << peerSql;
        ++checked;
    }
    ::testing::Test::RecordProperty("statements", checked);
    if (shapes == TShapes::MixedRightJoins) {
        ::testing::Test::RecordProperty("refused", refused);
        std::printf("joins refused as not evaluable: %d of %d statements (seed %u)\n", refused, checked, seed);
    }
}

// The generators make the same statements from a seed on every compiler and build: the first
// statements of each shape, hashed, against the hash they gave when written. A draw moved inside an
// expression whose order C++ leaves open changes it on some compiler.
TEST(SelectDifferential, GeneratorsMakeTheSameStatementsOnEveryBuild) {
    std::mt19937 random(4242);
    QueryMaker maker(random);
    uint64_t hash = 14695981039346656037ull;
    const auto add = [&](const std::string& text) {
        for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ '\n') * 1099511628211ull;
    };
    for (int i = 0; i < 60; ++i) {
        bool ordered = false;
        std::string limitFree;
        add(maker.Make(ordered, limitFree));
        add(maker.MakeRightJoins(ordered));
        add(maker.MakeOuterGroups(ordered));
        add(maker.MakeCommaCircles(ordered));
        add(maker.MakeOnReadingEarlierItems(ordered));
        add(maker.MakeOnUnderWhereLinks(ordered));
        add(maker.MakeMixedRightJoins(ordered));
    }
    EXPECT_EQ(hash, 5126846503203093851ull);
}

TEST(SelectDifferential, RandomSelectsGiveTheRowsOfSqliteWithoutIndexes) { RunDifferential(false, 20261212); }
TEST(SelectDifferential, RandomSelectsGiveTheRowsOfSqliteWithIndexes) { RunDifferential(true, 1212); }
TEST(SelectDifferential, RandomRightOuterJoinsGiveTheRowsOfSqliteWithoutIndexes) {
    RunDifferential(false, 991, TShapes::RightJoins);
}
TEST(SelectDifferential, RandomRightOuterJoinsGiveTheRowsOfSqliteWithIndexes) {
    RunDifferential(true, 9915, TShapes::RightJoins);
}
TEST(SelectDifferential, CommaTablesAfterGroupsOfOuterJoinsGiveTheRowsOfSqliteWithoutIndexes) {
    RunDifferential(false, 1064, TShapes::OuterGroups);
}
TEST(SelectDifferential, CommaTablesAfterGroupsOfOuterJoinsGiveTheRowsOfSqliteWithIndexes) {
    RunDifferential(true, 1065, TShapes::OuterGroups);
}
TEST(SelectDifferential, CirclesOfEqualitiesOverCommaTablesGiveTheRowsOfSqliteWithoutIndexes) {
    RunDifferential(false, 1066, TShapes::CommaCircles);
}
TEST(SelectDifferential, CirclesOfEqualitiesOverCommaTablesGiveTheRowsOfSqliteWithIndexes) {
    RunDifferential(true, 1067, TShapes::CommaCircles);
}
TEST(SelectDifferential, OnConditionsNamingEarlierItemsGiveTheRowsOfSqliteWithoutIndexes) {
    RunDifferential(false, 1131, TShapes::OnReadingEarlierItems);
}
TEST(SelectDifferential, OnConditionsNamingEarlierItemsGiveTheRowsOfSqliteWithIndexes) {
    RunDifferential(true, 1132, TShapes::OnReadingEarlierItems);
}
TEST(SelectDifferential, OnConditionsReadingEarlierItemsUnderWhereLinksGiveTheRowsOfSqliteWithoutIndexes) {
    RunDifferential(false, 1205, TShapes::OnUnderWhereLinks);
}
TEST(SelectDifferential, OnConditionsReadingEarlierItemsUnderWhereLinksGiveTheRowsOfSqliteWithIndexes) {
    RunDifferential(true, 1202, TShapes::OnUnderWhereLinks);
}
// Comma items, inner, left and several RIGHT OUTER JOINs in one statement: SQLite's rows, or a
// refusal naming why the join cannot be evaluated, never other rows.
// Without the check of the join trees, this seed's statements include one read into wrong rows.
TEST(SelectDifferential, MixedRightOuterJoinsGiveTheRowsOfSqliteOrAreRefusedWithoutIndexes) {
    RunDifferential(false, 156, TShapes::MixedRightJoins);
}
TEST(SelectDifferential, MixedRightOuterJoinsGiveTheRowsOfSqliteOrAreRefusedWithIndexes) {
    RunDifferential(true, 1218, TShapes::MixedRightJoins);
}

// Every sequence of two or three WHERE equalities between four tables listed with commas, and a
// sample of sequences of two to four between five (the random statements above vary the indexes): the tables stand in one order (another order
// is a renaming of them), and with the cartesian links the FROM list chains between the tables
// many of the sequences close a circle. Small tables, so that tables left apart stay cheap; each
// statement counts the joined rows and sums each table's ids, which a row extended with NULLs or
// a row lost changes.
TEST(SelectDifferential, EveryOrderOfEqualitiesOverCommaTablesGivesTheRowsOfSqlite) {
    TestDatabase db;
    std::filesystem::create_directories(db.folder.path + "/private");
    db.session->SetPrivateDirectory(db.folder.path + "/private");
    Db peer;
    ASSERT_EQ(sqlite3_open(":memory:", &peer.Handle), SQLITE_OK);
    std::mt19937 R(106);
    const std::vector<std::string> names = {"ta", "tb", "tc", "td", "te"};
    for (const std::string& t : names) {
        peer.Exec("CREATE TABLE " + t + " (" + t + "_id INTEGER, " + t + "_k INTEGER)");
        std::vector<std::vector<Value>> rows;
        for (int32_t i = 1; i <= 6; ++i) {
            const int32_t k = static_cast<int32_t>(R() % 4);
            rows.push_back({i, k});
            peer.Exec("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", " + std::to_string(k) + ")");
        }
        MakeTable(*db.database, t, {{t + "_id", fldINTEGER}, {t + "_k", fldINTEGER}}, {}, rows);
    }
    const auto check = [&](size_t tableCount, const std::vector<std::pair<size_t, size_t>>& edges) {
        std::string select = "SELECT COUNT(*) AS n", from, where;
        for (size_t i = 0; i < tableCount; ++i) {
            select += ", SUM(" + names[i] + "_id) AS s" + std::to_string(i);
            from += (i ? ", " : "") + names[i];
        }
        for (const auto& [a, b] : edges) {
            const bool turned = R() % 2 != 0;
            where += (where.empty() ? "" : " AND ") + names[turned ? b : a] + "_k = " + names[turned ? a : b] + "_k";
        }
        const std::string sql = select + " FROM " + from + " WHERE " + where;
        SCOPED_TRACE(sql);
        std::vector<std::string> ours;
        try {
            TQueryStatement statement(db.database.get());
            statement.PrepareStatement(sql);
            TDataCursor* result = nullptr;
            std::string plan;
            statement.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
            ASSERT_NE(result, nullptr);
            ours = ResultLines(*result);
            ours.erase(ours.begin());
        } catch (const EEngineError& e) {
            FAIL() << ErrorText(e);
        }
        ASSERT_EQ(ours, PeerRows(peer, sql));
    };
    std::vector<std::pair<size_t, size_t>> pairs4, pairs5;
    for (size_t a = 0; a < 5; ++a)
        for (size_t b = a + 1; b < 5; ++b) (b < 4 ? pairs4 : pairs5).emplace_back(a, b);
    for (const auto& first : pairs4)
        for (const auto& second : pairs4) {
            if (second == first) continue;
            check(4, {first, second});
            for (const auto& third : pairs4)
                if (third != first && third != second) check(4, {first, second, third});
            if (HasFatalFailure()) return;
        }
    pairs5.insert(pairs5.begin(), pairs4.begin(), pairs4.end());
    for (int sample = 0; sample < 30; ++sample) {
        std::vector<std::pair<size_t, size_t>> edges = pairs5;
        std::shuffle(edges.begin(), edges.end(), R);
        edges.resize(2 + R() % 3);
        check(5, edges);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace korvel::sqltest
