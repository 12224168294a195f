/*
 * Checks the lookup from numeric request codes to their names, first on chosen codes and then on
 * the complete table. A code without an entry, whether in a gap such as 2 or beyond the end such
 * as 65535, gives an empty name.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/core/engine/request_codes.h"

namespace korvel {
namespace {

TEST(RequestCodes, NamesOfCodes) {
    const struct {
        uint16_t Code;
        const char* Name;
    } cases[] = {
        {0, "REQUEST_CONNECTPARAMS"},      {1, "REQUEST_PING"},
        {2, ""},                           {41, "REQUEST_DELALLMEMTABLES"},
        {133, "REQUEST_RESTORE"},          {451, "REQUEST_TABLESIZE"},
        {780, "REQUEST_CALLBACKRESPONSE"}, {820, "REQUEST_FREESTMT"},
        {840, ""},                         {901, "REQUEST_GETPROCNAMES"},
        {991, "REQUEST_GETPROCUSER"},      {1171, "REQUEST_GETMAINTHREADCACHESIZE"},
        {1251, "REQUEST_PROCEDURE"},       {1320, "REQUEST_READBOOKMARKRECORDBLOCK"},
        {1360, "REQUEST_DELETERECORDBLOCK"}, {1370, ""},
        {65535, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TranslateRequestConstant(c.Code), c.Name) << c.Code;
}

TEST(RequestCodes, TableHoldsEveryCodeOnceWithItsOwnName) {
    const auto table = RequestCodeTable();
    // Adding or removing a request code means changing this count.
    EXPECT_EQ(table.size(), 153u);
    std::set<std::string> names;
    for (const auto& row : table) {
        EXPECT_EQ(std::string(row.Name).rfind("REQUEST_", 0), 0u) << row.Code;
        EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
        // Since names are unique, two rows sharing a code would fail here: the lookup can return
        // only one of their names.
        EXPECT_EQ(TranslateRequestConstant(row.Code), row.Name);
    }
    EXPECT_EQ(REQUEST_READBOOKMARKRECORDBLOCK, 1320);
    EXPECT_EQ(std::string("REQUEST_READBOOKMARKRECORDBLOCK").size(), 31u);
}

}  // namespace
}  // namespace korvel
