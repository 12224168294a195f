// A bounded run of the definition statement fuzz target: seeds that must run, and byte mutations of
// them that may fail but never crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/sql/definition/definition_fuzz.h"

namespace korvel::fuzzing {
namespace {

// Feeds well-formed definition statements and damaged copies of them to FuzzDefinitionStatement,
// which rebuilds table t before executing an accepted one. Each seed runs once as written and then
// in 150 mutated forms, 1050 in all for the seven seeds. Results are ignored there, since errors
// are expected; the separate last test is the one that demands success.
const char* const kSeeds[] = {
    "CREATE TABLE u (x INTEGER, y VARCHAR(20) DEFAULT 'q', z MEMO, PRIMARY KEY (y DESC, x) TEXT INDEX (y, z))",
    "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS i2 ON t (b DESC, a) COMPRESS FULL",
    ("ALTER TABLE t ADD IF NOT EXISTS e INTEGER AT 1 DEFAULT 3, REDEFINE b VARCHAR(4) AT 5, DROP IF EXISTS c, "
     "REDEFINE PRIMARY KEY (e, a) TEXT INDEX (b, m) DESCRIPTION 'x' LAST AUTOINC 9"),
    "ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (dd), REDEFINE IF EXISTS d dd INTEGER",
    "EMPTY TABLE t",
    "DROP INDEX IF EXISTS t.PRIMARY",
    "RENAME TABLE t TO t2",
};

TEST(DefinitionFuzz, SeedsRunAndMutationsNeverCrash) {
    TDefinitionFuzzDatabase db;
    // The fixed seed makes a run repeatable, so a crashing mutation comes back on the next run.
    std::mt19937 random(2024);
    for (const char* seed : kSeeds) {
        const std::string text = seed;
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        // Run twice, the second CREATE or RENAME fails.
        FuzzDefinitionStatement(db, bytes, text.size());
        for (int i = 0; i < 150; ++i) {
            std::string m = text;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                const size_t at = random() % m.size();
                switch (random() % 3) {
                    case 0: m[at] = static_cast<char>(random() % 128); break;
                    // erase stops at the end of the string, so a count past it is harmless.
                    case 1: m.erase(at, 1 + random() % 4); break;
                    // The literal holds eight characters, so the index 0 to 7 never picks its
                    // terminating null.
                    default: m.insert(at, std::string(1 + random() % 3, static_cast<char>("(),'0 9A"[random() % 8])));
                }
                // An erase can remove everything, and the next edit would then take a remainder by
                // zero.
                if (m.empty()) m = "x";
            }
            FuzzDefinitionStatement(db, reinterpret_cast<const uint8_t*>(m.data()), m.size());
        }
    }
}

TEST(DefinitionFuzz, AnAlterationSeedRunsTwiceWithoutError) {
    TDefinitionFuzzDatabase db;
    const std::string text = "ALTER TABLE t ADD IF NOT EXISTS e INTEGER AT 1, REDEFINE b AT 3";
    // True needs both executions to succeed: the second skips e, which exists by then, and moves b
    // to position 3, where it already is.
    EXPECT_TRUE(FuzzDefinitionStatement(db, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace
}  // namespace korvel::fuzzing
