// The supplier register, the account groups and the chart of accounts driven through their forms,
// checked in the tables.
#include "app/registers/accounts/account_forms.h"
#include "app/registers/suppliers/supplier_forms.h"
#include "app/shell/main/main_window.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "tests/app/registers/register_fixture.h"

namespace app::registers::test {
namespace {

using platform::ui::kResultNo;
using platform::ui::kResultYes;

// Drives the supplier, account group and chart of accounts forms as a user would and checks the
// rows they store. A test inserts its starting rows by SQL, calls a form's handlers directly, then
// compares the messages shown and the table contents. The helpers below fill editors, pick combo
// entries, select list rows and filter the questions out of the message log. That log grows
// through a whole test, so a step that compares its full text clears it first, and an answer must
// be scripted before the handler that asks. Expected keys count on from the rows already in the
// seeded folder.
class RegistersTest : public RegisterTest {
protected:
    // Replaces the text by editing, since insert() checks the result against a validator on the
    // line, if there is one, while setText() does not enforce it. The focus does not move, so
    // nothing tied to leaving the control runs here.
    static void Type(QLineEdit* line, const QString& text) {
        line->selectAll();
        line->del();
        line->insert(text);
    }
    // Qt sends activated only when the user picks an entry, so the signal is emitted by hand after
    // the key is set; otherwise slots connected to it would not run.
    static void Choose(platform::ui::LookupCombo* combo, qint64 key) {
        combo->SetKey(key);
        emit combo->activated(combo->currentIndex());
    }
    // Selects the listed row whose field holds value.
    static void Select(TListRegisterForm& form, const char* field, int value) {
        // The outcome of Locate is not checked, so the row must be in the list as currently
        // filtered; the handlers called next act on whichever row is current.
        form.ClientDS1->Locate(field, platform::TVariant(int32_t(value)), 0);
    }
    // Keeps the confirmations alone, in the order shown, so that success notices do not disturb a
    // comparison of what was asked.
    std::vector<QString> Questions() const {
        std::vector<QString> asked;
        for (const auto& m : messages.shown)
            if (m.type == platform::ui::DialogType::Confirmation) asked.push_back(m.text);
        return asked;
    }
};

// ---- Suppliers ----------------------------------------------------------------------------------

TEST_F(RegistersTest, SupplierStateRegistrationIsAskedAboutEvenUnderAnotherName) {
    // ALFA becomes supplier 1 and BETA supplier 2, which is why the included one is looked up as
    // number 3 and the altered one as number 2.
    Exec("Insert Into T05_FORN (T05_Fornecedor, T05_Inscricao, T05_Desativado) Values ('ALFA', '123', False)");
    Exec("Insert Into T05_FORN (T05_Fornecedor, T05_Inscricao, T05_Desativado) Values ('BETA', '999', False)");
    const QString inscricao = QString::fromUtf8(
        "Um fornecedor com esta inscrição já foi cadastrado anteriormente.\nDeseja prosseguir com o cadastramento ?");
    // Inclusion: another name, the same registration.
    {
        TForm110 form;
        form.FormActivate();
        Type(form.frNome, "gama ltda");
        Type(form.Campos.T05_INSCRICAO, "123");
        // With No the row count stays at the two inserted above.
        messages.Answer(kResultNo);
        form.BotaoOKClick();
        EXPECT_EQ(Questions(), std::vector<QString>{inscricao});
        EXPECT_EQ(Rows("Select T05_NumFornec From T05_FORN").size(), 2u);
        // The refused inclusion leaves the editors filled, so a second OK stores the same entry
        // without retyping. The name typed in small letters arrives in capitals.
        messages.Answer(kResultYes);
        form.BotaoOKClick();
        EXPECT_EQ(Rows("Select T05_Fornecedor, T05_Inscricao, T05_Desativado From T05_FORN Where T05_NumFornec = 3"),
                  std::vector<QString>{"GAMA LTDA|123|False"});
        // T03_CONF has two rows here and the flag must be set in both, not just in one of them.
        EXPECT_EQ(Rows("Select T03_AtualizaFornec From T03_CONF"), (std::vector<QString>{"True", "True"}));
    }
    // Alteration: BETA takes ALFA's registration; its own values raise nothing.
    messages.shown.clear();
    TForm112 form;
    form.frFiltro->setText("BE");
    form.BotaoFiltrarClick();
    // Asserted because the steps below edit the current row, which has to be BETA.
    ASSERT_EQ(form.ClientDS1->RecordCount(), 1);
    form.BotaoAlteraClick();
    // Only the city changes while registration 999 stays, so a question here would mean that the
    // search had matched the supplier against itself.
    Type(form.Campos.Line("T05_CIDADE"), "SÃO PAULO");
    form.BotaoOKClick();
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(Rows("Select T05_CIDADE From T05_FORN Where T05_NumFornec = 2"), std::vector<QString>{"SÃO PAULO"});
    // After the save BETA is still the current row, so it can be altered again without a new
    // filter.
    form.BotaoAlteraClick();
    Type(form.Campos.T05_INSCRICAO, "123");
    messages.Answer(kResultNo);
    form.BotaoOKClick();
    // Nothing was asked since the log was cleared, so the list holds this one question.
    EXPECT_EQ(Questions(), std::vector<QString>{inscricao});
    EXPECT_EQ(Rows("Select T05_Inscricao From T05_FORN Where T05_NumFornec = 2"), std::vector<QString>{"999"});
}

TEST_F(RegistersTest, SupplierWithLivePayablesCannotBeDeleted) {
    Exec("Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('COM CONTA', False)");
    Exec("Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('COM CONTA EXCLUIDA', False)");
    // The first payable is settled but not deleted and still blocks the deletion; the second is
    // deleted and does not count. What matters is T07_Exclusao, not T07_Quitacao.
    Exec("Insert Into T07_APAG (T07_NumFornec, T07_Valor, T07_Quitacao) Values (1, 10, '2023-01-05')");
    Exec("Insert Into T07_APAG (T07_NumFornec, T07_Valor, T07_Exclusao) Values (2, 10, '2023-01-05')");
    TForm114 form;
    form.frFiltro->setText("COM");
    form.BotaoFiltrarClick();
    form.ClientDS1->First();
    form.BotaoExcluiClick();
    // A single message means that the refusal comes in place of the confirmation, not after it.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith(QString::fromUtf8("Este fornecedor possui contas cadastradas")));
    form.ClientDS1->Next();
    messages.Answer(kResultYes);
    form.BotaoExcluiClick();
    // Deletion keeps the row and fills T05_Exclusao. The expected day is a constant, so the test
    // depends on the program working with a fixed date instead of today's.
    EXPECT_EQ(Rows("Select T05_NumFornec From T05_FORN Where T05_Exclusao = '2023-01-09'"), std::vector<QString>{"2"});
    EXPECT_EQ(Rows("Select T03_AtualizaFornec From T03_CONF"), (std::vector<QString>{"True", "True"}));
}

// ---- Account groups -----------------------------------------------------------------------------

TEST_F(RegistersTest, AGroupNameIsRefusedWhileLiveAndFreeAgainAfterDeletion) {
    // The line breaks belong to the comparison: the inclusion form puts "\r" between the
    // sentences, while the alteration form checked further down uses "\n\r".
    const QString refused = QString::fromUtf8(
        "Um grupo com este nome já foi cadastrado anteriormente.\rA gravação dos dados não pode ser efetuada.");
    TForm120 inclusion;
    inclusion.FormActivate();
    // Small letters now and capitals in the repeat: names are stored in capitals, so both count as
    // the same group.
    Type(inclusion.frNome, "impostos");
    inclusion.BotaoOKClick();
    EXPECT_EQ(Texts(), QString::fromUtf8("Inclusão efetuada com sucesso."));
    // Texts() joins every message still in the log with " / ", so without this the success notice
    // would precede the refusal and the equality would fail.
    messages.shown.clear();
    Type(inclusion.frNome, "IMPOSTOS");
    inclusion.BotaoOKClick();
    EXPECT_EQ(Texts(), refused);
    EXPECT_EQ(Rows("Select T09_NumGrupo, T09_Grupo, T09_Desativado From T09_GRUP Order By T09_NumGrupo"),
              (std::vector<QString>{"1|GERAL|False", "2|IMPOSTOS|False"}));
    // Renaming the seeded group to it is refused too; its own name is no duplicate.
    TForm122 alteration;
    alteration.frFiltro->setText("GER");
    alteration.BotaoFiltrarClick();
    alteration.BotaoAlteraClick();
    Type(alteration.frNome, "IMPOSTOS");
    messages.shown.clear();
    alteration.BotaoOKClick();
    EXPECT_TRUE(Texts().startsWith(QString::fromUtf8("Um grupo com este nome já foi cadastrado anteriormente.\n\r")));
    // The refused alteration stays open for editing, so the old name can be typed back and saved
    // in the same session. The search must leave out the row being altered, or GERAL would collide
    // with itself.
    Type(alteration.frNome, "GERAL");
    // The group starts active, so one click marks it inactive.
    alteration.T09_Desativado->click();
    messages.shown.clear();
    alteration.BotaoOKClick();
    EXPECT_EQ(Texts(), QString::fromUtf8("Alteração efetuada com sucesso."));
    EXPECT_EQ(Rows("Select T09_Grupo, T09_Desativado From T09_GRUP Where T09_NumGrupo = 1"),
              std::vector<QString>{"GERAL|True"});
    // The seeded group holds live accounts: refused. IMPOSTOS holds none: deleted, and its name is free.
    TForm124 deletion;
    deletion.BotaoFiltrarClick();
    Select(deletion, "T09_NumGrupo", 1);
    messages.shown.clear();
    deletion.BotaoExcluiClick();
    EXPECT_TRUE(Texts().startsWith(QString::fromUtf8("Este grupo foi utilizado no cadastro do plano de contas.")));
    Select(deletion, "T09_NumGrupo", 2);
    // Needed for the deletion to go through, as an unanswered question counts as No.
    messages.Answer(kResultYes);
    deletion.BotaoExcluiClick();
    EXPECT_EQ(Rows("Select T09_NumGrupo From T09_GRUP Where T09_Exclusao is not Null"), std::vector<QString>{"2"});
    messages.shown.clear();
    // This inclusion form has been open since the start, so the search must run afresh at each OK
    // and pass over rows whose T09_Exclusao is filled.
    Type(inclusion.frNome, "IMPOSTOS");
    inclusion.BotaoOKClick();
    EXPECT_EQ(Texts(), QString::fromUtf8("Inclusão efetuada com sucesso."));
    EXPECT_EQ(Rows("Select T03_AtualizaGrupo From T03_CONF"), (std::vector<QString>{"True", "True"}));
}

// ---- Chart of accounts --------------------------------------------------------------------------

TEST_F(RegistersTest, AnAccountMaySitInTwoGroupsButNotTwiceInOne) {
    // Becomes group 2, after the seeded GERAL.
    Exec("Insert Into T09_GRUP (T09_Grupo, T09_Desativado) Values ('IMPOSTOS', False)");
    TForm130 form;
    form.FormActivate();
    EXPECT_TRUE(form.Campos.Despesa->isChecked());
    struct Case {
        int group;
        bool revenue;
        bool stored;
    };
    // The third case repeats the first with the other type and is still refused, so description
    // and group alone decide what is a duplicate. The fourth does the same for group 2.
    const Case cases[] = {{1, false, true}, {2, false, true}, {1, true, false}, {2, false, false}};
    for (const Case& c : cases) {
        messages.shown.clear();
        Type(form.frNome, "energia elétrica");
        Choose(form.Campos.T10_NumGrupo, c.group);
        if (c.revenue) form.Campos.Receita->click();
        form.BotaoOKClick();
        EXPECT_EQ(Texts(), c.stored ? QString::fromUtf8("Inclusão efetuada com sucesso.")
                                    : QString::fromUtf8("Uma conta com esta descrição já foi cadastrada anteriormente "
                                                        "neste grupo de contas e nesta empresa.\n\rA gravação dos "
                                                        "dados não pode ser efetuada."))
            << c.group << c.revenue;
        if (!c.stored) form.BotaoCancelaClick();  // asks; no answer scripted means No: the row stays
    }
    // Accounts 1 and 2 come with the seeded folder. Just the first two cases may add rows, and
    // type 0 stands for an expense.
    EXPECT_EQ(Rows("Select T10_NumPlano, T10_Plano, T10_NumGrupo, T10_Tipo, T10_Desativado From T10_PLAN "
                   "Where T10_NumPlano > 2 Order By T10_NumPlano"),
              (std::vector<QString>{"3|ENERGIA ELÉTRICA|1|0|False", "4|ENERGIA ELÉTRICA|2|0|False"}));
    // Without a group: refused before the search.
    messages.shown.clear();
    // Clears the choice of group. AGUA is a new description, so the missing group is the one
    // reason left to refuse it.
    form.Campos.T10_NumGrupo->SetKey(-1);
    Type(form.frNome, "AGUA");
    form.BotaoOKClick();
    EXPECT_EQ(Texts(), QString::fromUtf8("O grupo de conta precisa ser informado."));
}

// Each blocked account is used in one table alone, 3 in T07_APAG and 4 in T06_AREC, so a guard
// that read a single table would let one of them be deleted.
TEST_F(RegistersTest, AccountListsByTypeAndTheDeletionGuardReadsBothEntryTables) {
    Exec("Insert Into T09_GRUP (T09_Grupo, T09_Desativado) Values ('OCULTO', True)");
    // The values are description, group and type, with 0 for an expense and 1 for revenue.
    // ESCONDIDA becomes account 5 and must stay out of the list because its group 2 is inactive.
    for (const char* values : {"'ALUGUEL', 1, 0", "'JUROS', 1, 1", "'ESCONDIDA', 2, 0", "'LUZ', 1, 0"})
        Exec(QString("Insert Into T10_PLAN (T10_Plano, T10_NumGrupo, T10_Tipo, T10_Desativado) Values (") + values +
             ", False)");
    // 3 ALUGUEL: a live payable; 4 JUROS: a live settled receivable; 6 LUZ: a deleted receivable only.
    Exec("Insert Into T07_APAG (T07_NumFornec, T07_Valor, T07_NumPlano) Values (1, 5, 3)");
    Exec("Insert Into T06_AREC (T06_NumCliente, T06_Valor, T06_NumPlano, T06_Quitacao) Values (1, 5, 4, '2023-01-02')");
    Exec("Insert Into T06_AREC (T06_NumCliente, T06_Valor, T06_NumPlano, T06_Exclusao) Values (1, 5, 6, '2023-01-02')");
    TForm134 form;
    form.BotaoFiltrarClick();
    // Walks the whole list and leaves it at its end, so a row has to be selected again before a
    // handler that works on the current one.
    auto listed = [&] {
        QStringList names;
        for (form.ClientDS1->First(); !form.ClientDS1->Eof(); form.ClientDS1->Next())
            names << app::shell::FromTable(form.ClientDS1->FieldByName("T10_Plano")->AsString());
        return names;
    };
    // Expenses of live, active groups only.
    EXPECT_EQ(listed(), (QStringList{"ALUGUEL", "DESPESAS DIVERSAS", "LUZ"}));
    // The click on the revenue choice rebuilds the list by itself, without another call to the
    // filter handler.
    form.Items[1]->click();
    EXPECT_EQ(listed(), (QStringList{"JUROS", "RECEITAS DIVERSAS"}));
    struct Case {
        int account;
        bool revenue;
        bool deleted;
    };
    for (const Case& c : {Case{4, true, false}, Case{3, false, false}, Case{6, false, true}}) {
        // Switches the list only when the account is of the other type. Account 4 finds the
        // revenue choice still set from above, 3 switches back to expenses and 6 stays there.
        if (form.Items[c.revenue ? 1 : 0]->isChecked() == false) form.Items[c.revenue ? 1 : 0]->click();
        Select(form, "T10_NumPlano", c.account);
        messages.shown.clear();
        // Account 6 alone should reach the question. Its deletion must show that question and
        // nothing else, so no success notice follows.
        if (c.deleted) messages.Answer(kResultYes);
        form.BotaoExcluiClick();
        if (c.deleted)
            EXPECT_EQ(Texts(), QString::fromUtf8("Confirma a exclusão ?"));
        else
            EXPECT_TRUE(Texts().startsWith(QString::fromUtf8("Este plano de contas foi utilizado no cadastro de contas")))
                << c.account;
    }
    EXPECT_EQ(Rows("Select T10_NumPlano From T10_PLAN Where T10_Exclusao is not Null"), std::vector<QString>{"6"});
    EXPECT_EQ(Rows("Select T03_AtualizaPlano From T03_CONF"), (std::vector<QString>{"True", "True"}));
}

TEST_F(RegistersTest, AccountAlterationMovesGroupAndTypeAndKeepsItsDescription) {
    Exec("Insert Into T09_GRUP (T09_Grupo, T09_Desativado) Values ('IMPOSTOS', False)");
    TForm132 form;
    form.FormActivate();
    form.BotaoFiltrarClick();
    // Account 2 is the seeded expense DESPESAS DIVERSAS, found here because the form lists
    // expenses at first.
    Select(form, "T10_NumPlano", 2);
    form.BotaoAlteraClick();
    ASSERT_TRUE(form.EmAlteracao());
    EXPECT_TRUE(form.Campos.Despesa->isChecked());
    Choose(form.Campos.T10_NumGrupo, 2);
    form.Campos.Receita->click();
    Type(form.Campos.T10_OBS, "HISTÓRICO");
    form.BotaoOKClick();
    EXPECT_EQ(Texts(), QString::fromUtf8("Alteração efetuada com sucesso."));
    // Group 2, type 1 for revenue, and the note.
    EXPECT_EQ(Rows("Select T10_NumGrupo, T10_Tipo, T10_Obs From T10_PLAN Where T10_NumPlano = 2"),
              std::vector<QString>{"2|1|HISTÓRICO"});
    // The revenue account takes that description: refused in the group it now sits in, accepted in
    // its own group; its own description raises nothing.
    form.Items[1]->click();
    // Both accounts are revenue now, so the one to alter has to be picked by number.
    Select(form, "T10_NumPlano", 1);
    form.BotaoAlteraClick();
    ASSERT_TRUE(form.EmAlteracao());
    EXPECT_TRUE(form.Campos.Receita->isChecked());
    Type(form.frNome, "DESPESAS DIVERSAS");
    Choose(form.Campos.T10_NumGrupo, 2);
    messages.shown.clear();
    form.BotaoOKClick();
    EXPECT_TRUE(Texts().startsWith(QString::fromUtf8("Uma conta com esta descrição já foi cadastrada anteriormente")));
    // The refused edit is still open, so changing the group is enough. Account 2 left group 1
    // earlier, which makes the description free there.
    Choose(form.Campos.T10_NumGrupo, 1);
    messages.shown.clear();
    form.BotaoOKClick();
    EXPECT_EQ(Texts(), QString::fromUtf8("Alteração efetuada com sucesso."));
    EXPECT_EQ(Rows("Select T10_NumPlano, T10_Plano, T10_NumGrupo From T10_PLAN Order By T10_NumPlano"),
              (std::vector<QString>{"1|DESPESAS DIVERSAS|1", "2|DESPESAS DIVERSAS|2"}));
}

// Each predicate uses dynamic_cast, so an action that opened another of these forms would fail
// even though a tab appeared.
TEST_F(RegistersTest, EachRegisterActionOpensItsForm) {
    app::shell::TForm000 w(*dm, locks.path());
    const std::pair<const char*, std::function<bool(QWidget*)>> cases[] = {
        {"CAD_Fornecedor_Inc", [](QWidget* f) { return dynamic_cast<TForm110*>(f) != nullptr; }},
        {"CAD_Fornecedor_Alt", [](QWidget* f) { return dynamic_cast<TForm112*>(f) != nullptr; }},
        {"CAD_Fornecedor_Exc", [](QWidget* f) { return dynamic_cast<TForm114*>(f) != nullptr; }},
        {"CAD_GruposContas_Inc", [](QWidget* f) { return dynamic_cast<TForm120*>(f) != nullptr; }},
        {"CAD_GruposContas_Alt", [](QWidget* f) { return dynamic_cast<TForm122*>(f) != nullptr; }},
        {"CAD_GruposContas_Exc", [](QWidget* f) { return dynamic_cast<TForm124*>(f) != nullptr; }},
        {"CAD_PlanoContas_Inc", [](QWidget* f) { return dynamic_cast<TForm130*>(f) != nullptr; }},
        {"CAD_PlanoContas_Alt", [](QWidget* f) { return dynamic_cast<TForm132*>(f) != nullptr; }},
        {"CAD_PlanoContas_Exc", [](QWidget* f) { return dynamic_cast<TForm134*>(f) != nullptr; }},
    };
    int tabs = 0;
    for (const auto& [action, is] : cases) {
        w.Action1->Find(action)->trigger();
        // Each action must add exactly one tab, at the end, where the next line looks for the
        // form. Asserted because a missing tab would also throw off the index for the actions
        // after it.
        ASSERT_EQ(w.AdvOfficeMDITabSet1->count(), ++tabs) << action;
        EXPECT_TRUE(is(w.AdvOfficeMDITabSet1->widget(tabs - 1))) << action;
    }
    w.close();
}

}  // namespace
}  // namespace app::registers::test
