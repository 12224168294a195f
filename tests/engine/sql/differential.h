#pragma once
// What the differential tests against SQLite share: an SQLite handle, the random tables made alike in
// both engines, and SQLite's rows written as the case files write ours.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/sql/fixture.h"

namespace korvel::sqltest {

inline const char* const kWords[] = {"ANA", "BRUNO", "CARLA", "DAVI", "ELISA", "FABIO", "GABI", "HUGO"};
inline const char* const kTables[] = {"ta", "tb", "tc"};

struct Db {
    sqlite3* Handle = nullptr;
    ~Db() { sqlite3_close(Handle); }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(Handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    }
};

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The generators here and in the random tests draw each random number into a named local (or in a
// braced list) before joining texts: C++ leaves the order of a call's arguments and of the operands
// of + open, so two draws in one expression make different statements on different compilers.

// Each table (kTables, or the names given) of fewRows to 2 fewRows + 4 rows: id (primary key), k
// (small integer), s (word), v (float with halves); with nullable, also n (small integer, NULL in
// about a third of the rows), indexed like k.
inline void MakeTables(TDataDirectory& ours, Db& peer, std::mt19937& random, bool indexed, bool nullable = false,
                       std::vector<std::string> names = {}, int fewRows = 20) {
    if (names.empty()) names.assign(std::begin(kTables), std::end(kTables));
    for (const std::string& t : names) {
        const int rows = fewRows + static_cast<int>(random() % static_cast<uint32_t>(fewRows + 5));
        std::vector<std::vector<Value>> data;
        std::string create = "CREATE TABLE " + t + " (" + t + "_id INTEGER, " + t + "_k INTEGER, " + t + "_s TEXT, " +
                             t + "_v REAL" + (nullable ? ", " + t + "_n INTEGER" : std::string()) + ")";
        peer.Exec(create);
        if (indexed) {
            peer.Exec("CREATE UNIQUE INDEX " + t + "_pk ON " + t + " (" + t + "_id)");
            peer.Exec("CREATE INDEX " + t + "_ik ON " + t + " (" + t + "_k)");
            peer.Exec("CREATE INDEX " + t + "_is ON " + t + " (" + t + "_s)");
            if (nullable) peer.Exec("CREATE INDEX " + t + "_in ON " + t + " (" + t + "_n)");
        }
        for (int i = 1; i <= rows; ++i) {
            const int32_t k = static_cast<int32_t>(random() % 8);
            const std::string s = kWords[random() % 8];
            const double v = static_cast<double>(random() % 40) / 2;
            data.push_back({i, k, s, v});
            std::ostringstream insert;
            insert << "INSERT INTO " << t << " VALUES (" << i << ", " << k << ", " << Quote(s) << ", " << v;
            if (nullable) {
                const uint32_t n = random() % 12;
                if (n < 4) {
                    data.back().emplace_back(std::monostate{});
                    insert << ", NULL";
                } else {
                    data.back().emplace_back(static_cast<int32_t>(n - 4));
                    insert << ", " << n - 4;
                }
            }
            insert << ")";
            peer.Exec(insert.str());
        }
        std::vector<std::vector<uint16_t>> indexes;
        if (indexed) indexes = {{1}, {2}, {3}};
        if (indexed && nullable) indexes.push_back({5});
        std::vector<Column> columns = {{t + "_id", fldINTEGER}, {t + "_k", fldINTEGER}, {t + "_s", fldSTRING, 10},
                                        {t + "_v", fldFLOAT}};
        if (nullable) columns.push_back({t + "_n", fldINTEGER});
        MakeTable(ours, t, columns, indexes, data);
    }
}

// WHERE equalities over tables listed with commas: two or more between random pairs of them, in
// any order and either way round, integer columns or words. With the cartesian links the FROM list
// chains between the tables, they often close a circle. Each group of tables the equalities leave
// apart from the largest one has a table bounded to a few rows.
inline std::string CommaEqualities(std::mt19937& R, const std::vector<std::string>& tables) {
    const size_t n = tables.size();
    std::vector<std::pair<size_t, size_t>> edges;
    const size_t count = 2 + R() % n;
    while (edges.size() < count) {
        const size_t a = R() % n, b = R() % n;
        if (a != b && std::find_if(edges.begin(), edges.end(), [&](const auto& e) {
                          return (e.first == a && e.second == b) || (e.first == b && e.second == a);
                      }) == edges.end())
            edges.emplace_back(a, b);
    }
    std::vector<size_t> group(n);
    for (size_t i = 0; i < n; ++i) group[i] = i;
    const auto find = [&](size_t i) {
        while (group[i] != i) i = group[i];
        return i;
    };
    std::string where;
    for (const auto& [a, b] : edges) {
        group[find(a)] = find(b);
        static const char* const numbers[] = {"_k", "_k", "_id"};
        const std::string& l = tables[a];
        const std::string& r = tables[b];
        std::string equality;
        if (R() % 3 == 0) {
            equality = l + "_s = " + r + "_s";
        } else {
            const char* const lc = numbers[R() % 3];
            const char* const rc = numbers[R() % 3];
            equality = l + lc + " = " + r + rc;
        }
        where += (where.empty() ? "" : " AND ") + equality;
    }
    std::vector<size_t> size(n, 0);
    for (size_t i = 0; i < n; ++i) ++size[find(i)];
    const size_t largest = static_cast<size_t>(std::max_element(size.begin(), size.end()) - size.begin());
    for (size_t root = 0; root < n; ++root) {
        if (root == largest || size[root] == 0) continue;
        std::vector<size_t> members;
        for (size_t i = 0; i < n; ++i)
            if (find(i) == root) members.push_back(i);
        const std::string& bounded = tables[members[R() % members.size()]];
        const uint32_t bound = 1 + R() % 3;
        where += " AND " + bounded + "_id <= " + std::to_string(bound);
    }
    return where;
}

// Our statement's text as SQLite reads it: a date constant is its ISO text (which compares as the
// date does), and a SUBSTRING that finds no characters is NULL, as our empty texts are.
inline std::string PeerText(const std::string& ours) {
    static const std::regex date(R"(CAST\('([0-9-]+)' AS DATE\))");
    static const std::regex substring(R"(SUBSTRING\((\w+) FROM (\d+) FOR (\d+)\))");
    return std::regex_replace(std::regex_replace(ours, date, "'$1'"), substring, "NULLIF(substr($1, $2, $3), '')");
}

// Rows compared without the sign of a zero: which of -0 and 0 a set operation keeps is not fixed.
inline void UnsignZeros(std::vector<std::string>& rows) {
    for (std::string& row : rows) {
        std::string out;
        size_t start = 0;
        for (;;) {
            const size_t end = row.find('|', start);
            const std::string field = row.substr(start, end == std::string::npos ? std::string::npos : end - start);
            out += field == "-0" ? "0" : field;
            if (end == std::string::npos) break;
            out += "|";
            start = end + 1;
        }
        row = out;
    }
}

inline std::vector<std::string> PeerRows(Db& peer, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_prepare_v2(peer.Handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(peer.Handle) << " in " << sql;
    if (!statement) return rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string line;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            if (i) line += "|";
            std::ostringstream out;
            out.precision(15);
            switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL: out << "<null>"; break;
                case SQLITE_INTEGER: out << sqlite3_column_int64(statement, i); break;
                case SQLITE_FLOAT: out << sqlite3_column_double(statement, i); break;
                default: out << reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            }
            line += out.str();
        }
        rows.push_back(line);
    }
    sqlite3_finalize(statement);
    return rows;
}

}  // namespace korvel::sqltest
