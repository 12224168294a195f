/*
 * Pins the SQL text that LookupFor and MovBancariaLines build, without opening a database. Each
 * lookup case compares the chain number and the statement's lines joined by "|", so line breaks,
 * doubled blanks and trailing blanks all count. The bank movement is checked by counting the lines
 * that hold a given piece of text.
 */
#include <gtest/gtest.h>

#include "app/shell/data/statements.h"

namespace app::shell {
namespace {

TEST(Statements, LookupListsByTableAndMode) {
    // T08_BANC2 is a lookup key of its own whose statement reads T08_BANC. For T10_PLAN the mode
    // also picks the T10_Tipo value: 0 for "Despesas-Inclusão", 1 for "Receitas".
    const struct { const char* table; const char* mode; int chain; const char* joined; } cases[] = {
        {"T09_GRUP", "Inclusão", 1,
         "Select T09_Grupo, T09_NumGrupo From T09_GRUP |Where |T09_Exclusao is Null |and T09_Desativado = False |Order By T09_Grupo"},
        {"T09_GRUP", "Alteração", 1, "Select T09_Grupo, T09_NumGrupo From T09_GRUP |Where |T09_Exclusao is Null |Order By T09_Grupo"},
        // Exact comparison: upper case does not filter out deactivated rows.
        {"T04_CLIE", "INCLUSÃO", 5, "Select T04_NumCliente, T04_Cliente From T04_CLIE |Where |T04_Exclusao  is Null |Order By T04_Cliente"},
        {"T08_BANC2", "Inclusão", 4,
         "Select T08_Banco, T08_NumBanco From T08_BANC |Where |T08_Exclusao is Null |and T08_Desativado = False |Order By T08_Banco   "},
        {"T10_PLAN", "Despesas-Inclusão", 8,
         "Select T10_Plano, T10_NumPlano, T10_Obs From T10_PLAN |Where |T10_Exclusao  is Null  and |T10_Desativado = False and |T10_Tipo       = 0         |Order By T10_Plano"},
        {"T10_PLAN", "Receitas", 77,
         "Select T10_Plano, T10_NumPlano, T10_Obs From T10_PLAN |Where |T10_Tipo = 1     and |T10_Exclusao is Null |Order By T10_Plano   "},
    };
    for (const auto& c : cases) {
        LookupStatement s;
        ASSERT_TRUE(LookupFor(QString::fromUtf8(c.table), QString::fromUtf8(c.mode), s)) << c.table;
        EXPECT_EQ(s.chain, c.chain) << c.table << " " << c.mode;
        EXPECT_EQ(s.lines.join('|'), QString::fromUtf8(c.joined)) << c.table << " " << c.mode;
    }
    LookupStatement s;
    // T10_PLAN has no fallback: a mode that differs only in letter case returns false, while
    // T04_CLIE above still gets a list.
    EXPECT_FALSE(LookupFor("T10_PLAN", "", s));
    EXPECT_FALSE(LookupFor("T10_PLAN", "receitas", s));
    EXPECT_FALSE(LookupFor("T99_NADA", "Inclusão", s));
}

TEST(Statements, BankMovementBranchesAndBankFilter) {
    const QStringList all = MovBancariaLines(0, false);
    EXPECT_EQ(all.filter(":pNumBanco").size(), 0);
    EXPECT_EQ(all.filter(" UNION ").size(), 3);
    EXPECT_EQ(all.filter("T07_ChequePre     = True").size(), 0);
    const QStringList one = MovBancariaLines(3, true);
    // Four UNION lines join five selects, and five lines carry :pNumBanco. With bank 0 and false,
    // the parameter, one UNION and the T07_ChequePre line are absent.
    EXPECT_EQ(one.filter(":pNumBanco").size(), 5);
    EXPECT_EQ(one.filter(" UNION ").size(), 4);
    EXPECT_EQ(one.filter("T07_ChequePre     = True").size(), 1);
    EXPECT_EQ(one.last(), "Order By T08_Banco               ");
}

}  // namespace
}  // namespace app::shell
