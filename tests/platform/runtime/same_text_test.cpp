#include "platform/runtime/same_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SameText, FoldsOnlyAsciiLetters) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    const Case cases[] = {
        {"", "", true},
        {"Valor", "VALOR", true},
        {"cod_cli", "COD_CLI", true},
        {"Valor", "Valo", false},
        {"Valo", "Valor", false},
        {"a", "b", false},
        {"Zona", "zONA", true},
        {"@", "`", false},          // one bit apart like a letter's cases, but not letters
        {"[", "{", false},
        {"\xe7", "\xc7", false},    // accented letters (Windows-1252) are not folded
        {std::string_view("A\0B", 3), std::string_view("a\0b", 3), true},
        {std::string_view("A\0B", 3), "A", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace platform
