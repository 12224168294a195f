#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "platform/ui/validators/tax_id.h"

namespace platform::ui {
namespace {

struct Case {
    const char* text;
    bool valid;
};

TEST(TaxId, CpfTable) {
    const Case cases[] = {
        {"", true},                  // empty is accepted
        {"529.982.247-25", true},    // published example, formatted
        {"52998224725", true},
        {"529 982 247_25", true},    // blanks and underscores are allowed separators
        {"111.444.777-35", true},
        {"529.982.247-24", false},   // second check digit wrong
        {"529.982.247-15", false},   // first check digit wrong
        {"11111111111", false},      // all digits equal
        {"00000000000", false},
        {"5299822472", false},       // 10 digits
        {"529982247250", false},     // 12 digits
        {"529,982,247-25", false},   // comma is not allowed
        {"529.982.247-2a", false},
        {" ", false},                // blanks only: no digits
        {"123.456.789-09", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidCpf(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(TaxId, CnpjTable) {
    const Case cases[] = {
        {"", true},
        {"11.222.333/0001-81", true},
        {"11222333000181", true},
        {"11.444.777/0001-61", true},
        {"11.222.333/0001-80", false},   // second check digit wrong
        {"11.222.333/0001-71", false},   // first check digit wrong
        {"00000000000000", false},       // all digits equal
        {"1122233300018", false},        // 13 digits
        {"112223330001811", false},      // 15 digits
        {"11.222.333\\0001-81", false},  // backslash is not allowed
        {"52998224725", false},          // a valid CPF is no CNPJ
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidCnpj(QString::fromUtf8(c.text)), c.valid) << c.text;
}

// The edits take the numbers in their written forms, typed or pasted, and keep the digits.
TEST(TaxId, EditsDropTheWrittenPunctuation) {
    struct Entry {
        int length;
        const char* typed;
        bool paste;
        const char* kept;
    };
    const Entry entries[] = {
        {13, "529.982.247-25", false, "52998224725"},
        {13, "529.982.247-25", true, "52998224725"},
        {15, "11.222.333/0001-81", false, "11222333000181"},
        {15, "11.222.333/0001-81", true, "11222333000181"},
        {13, "12345678901234567", false, "1234567890123"},  // no more than the column holds
        {13, "529 982247-25", false, "529 98224725"},        // a blank stays, as the check allows
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.typed);
        QLineEdit edit;
        SetTaxIdInput(edit, e.length);
        if (e.paste)
            edit.insert(e.typed);
        else
            QTest::keyClicks(&edit, e.typed);
        EXPECT_EQ(edit.text().toStdString(), e.kept);
    }
    EXPECT_TRUE(IsValidCpf("52998224725"));
    EXPECT_TRUE(IsValidCnpj("11222333000181"));
}

}  // namespace
}  // namespace platform::ui
