#pragma once
// What the differential tests against SQLite share: an SQLite handle, the random tables made alike in
// both engines, and SQLite's rows written as the case files write ours.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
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

// Each table: id (primary key), k (small integer), s (word), v (float with halves).
inline void MakeTables(TDataDirectory& ours, Db& peer, std::mt19937& random, bool indexed) {
    for (const char* name : kTables) {
        const std::string t = name;
        const int rows = 20 + static_cast<int>(random() % 25);
        std::vector<std::vector<Value>> data;
        std::string create = "CREATE TABLE " + t + " (" + t + "_id INTEGER, " + t + "_k INTEGER, " + t + "_s TEXT, " +
                             t + "_v REAL)";
        peer.Exec(create);
        if (indexed) {
            peer.Exec("CREATE UNIQUE INDEX " + t + "_pk ON " + t + " (" + t + "_id)");
            peer.Exec("CREATE INDEX " + t + "_ik ON " + t + " (" + t + "_k)");
            peer.Exec("CREATE INDEX " + t + "_is ON " + t + " (" + t + "_s)");
        }
        for (int i = 1; i <= rows; ++i) {
            const int32_t k = static_cast<int32_t>(random() % 8);
            const std::string s = kWords[random() % 8];
            const double v = static_cast<double>(random() % 40) / 2;
            data.push_back({i, k, s, v});
            std::ostringstream insert;
            insert << "INSERT INTO " << t << " VALUES (" << i << ", " << k << ", " << Quote(s) << ", " << v << ")";
            peer.Exec(insert.str());
        }
        std::vector<std::vector<uint16_t>> indexes;
        if (indexed) indexes = {{1}, {2}, {3}};
        MakeTable(ours, t, {{t + "_id", fldINTEGER}, {t + "_k", fldINTEGER}, {t + "_s", fldSTRING, 10}, {t + "_v", fldFLOAT}},
                  indexes, data);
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
