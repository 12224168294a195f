// The chart-of-accounts listing: the statement per choice, groups in order with expenses before
// income and the kind heading from the group's first account, inactive and deleted accounts left
// out, the count, and the message for an empty choice.
#include "app/reports/accounts/account_listing.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include "engine/components/query/query.h"
#include "tests/app/reports/reports_fixture.h"

namespace app::reports::test {
namespace {

// Runs the chart of accounts listing from its form and reads the resulting report item by item.
// The set-up adds a group with active, inactive and deleted accounts to the seeded GERAL group.
// The tests then set a radio button, call the view handler and compare the statement, the printed
// texts or the message shown. The button's id is also the argument of LinhasPlanoDeContas, so both
// must keep the same numbering.
class AccountListingTest : public ReportFormTest {
protected:
    void SetUp() override {
        ReportFormTest::SetUp();
        // Add returns the number of the new group, which links the accounts below to it.
        const int fixas = Add("T09_GRUP", [](korvel::TKORVELTable& t) {
            t.FieldByName("T09_Grupo")->SetAsString("FIXAS");
            t.FieldByName("T09_Desativado")->SetAsBoolean(false);
        });
        struct Account {
            const char* name;
            int group, kind;
            bool off;
            double deleted;
        };
        // VENDAS goes in first but is expected last in its group, so the order must come from the
        // statement and not from insertion.
        for (const Account& a : {Account{"VENDAS", fixas, 1, false, 0}, Account{"ALUGUEL", fixas, 0, false, 0},
                                 Account{"ÁGUA", fixas, 0, false, 0}, Account{"ANTIGA", fixas, 0, true, 0},
                                 Account{"APAGADA", fixas, 1, false, Day(2023, 1, 2)}})
            Add("T10_PLAN", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T10_Plano")->SetAsString(shell::ToTable(QString::fromUtf8(a.name)));
                t.FieldByName("T10_NumGrupo")->SetAsInteger(a.group);
                t.FieldByName("T10_Tipo")->SetAsInteger(a.kind);
                t.FieldByName("T10_Desativado")->SetAsBoolean(a.off);
                // The listing keeps rows whose T10_Exclusao is null, so the field is left unset
                // for live accounts; storing 0 would make it a date.
                if (a.deleted > 0) t.FieldByName("T10_Exclusao")->SetAsDateTime(a.deleted);
            });
    }
};

TEST_F(AccountListingTest, GroupsKindsAndCount) {
    struct Case {
        int choice;
        std::vector<std::string> texts;  // group names, kind headings and accounts in reading order
        const char* count;
    };
    // Choice 2 prints both kinds: three accounts in FIXAS and two in GERAL make 5. Choice 1 prints
    // revenue alone, one account in each group, making 2.
    const Case cases[] = {
        {2, {"FIXAS", "DESPESAS", "ALUGUEL", "ÁGUA", "RECEITAS", "VENDAS", "GERAL", "DESPESAS", "DESPESAS DIVERSAS",
             "RECEITAS", "RECEITAS DIVERSAS"}, "5"},
        {1, {"FIXAS", "RECEITAS", "VENDAS", "GERAL", "RECEITAS", "RECEITAS DIVERSAS"}, "2"},
    };
    for (const Case& c : cases) {
        TForm398 form(*dm);
        form.FormActivate();
        form.RadioGroup1->button(c.choice)->setChecked(true);
        form.BotaoVisualizaClick();
        // The form runs its statement on the data module's Query0, so the text can still be read
        // there afterwards. Trimming both sides ignores blanks and line breaks at the ends.
        EXPECT_EQ(QString::fromStdString(dm->Query0().SQL()).trimmed(), LinhasPlanoDeContas(c.choice).join('\n').trimmed());
        ASSERT_TRUE(form.UltimoRelatorio());
        std::vector<std::string> texts, count;
        // The whole listing is expected on the first page, and items are taken in their stored
        // order.
        for (const auto& item : form.UltimoRelatorio()->pages.at(0).items) {
            if (item.element == "T09_GRUPO" || item.element == "ppTipo" || item.element == "T10_PLANO")
                texts.push_back(item.text);
            if (item.element == "ppContagem") count.push_back(item.text);
        }
        EXPECT_EQ(texts, c.texts) << c.choice;
        EXPECT_EQ(count, std::vector<std::string>{c.count});
        EXPECT_EQ(form.UltimoRelatorio()->documentName, "Listagem do plano de contas");
    }
    // Choice 0 is checked as text alone; the kind is passed as parameter :P0.
    EXPECT_EQ(LinhasPlanoDeContas(0),
              (QStringList{"Select * From T09_GRUP, T10_PLAN ", "Where ", "T10_Exclusao  is Null        and ",
                           "T10_Desativado = False       and ", "T10_NumGrupo   = T09_NumGrupo    ",
                           "and T10_Tipo = :P0 ", "Order By T09_Grupo, T10_Tipo, T10_Plano "}));
}

TEST_F(AccountListingTest, NoAccountOfTheChosenKind) {
    korvel::TKORVELQuery q;
    q.SetDatabaseName("Database1");
    // Turns off VENDAS and the seeded RECEITAS DIVERSAS, which leaves no active revenue account to
    // list.
    q.SetSQL("Update T10_PLAN Set T10_Desativado = True Where T10_Tipo = 1");
    q.ExecSQL();
    TForm398 form(*dm);
    form.RadioGroup1->button(1)->setChecked(true);
    form.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Não existem contas cadastradas no Plano de Contas."));
}

}  // namespace
}  // namespace app::reports::test
