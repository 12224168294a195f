// The main window's 88 actions, its ribbon, access rows and the start-up steps of other parts.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "app/registers/clients/client_forms.h"
#include "app/shell/actions/action_list.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/main_window.h"
#include "engine/components/query/query.h"
#include "tests/app/shell/app_fixture.h"

namespace app::shell::test {
namespace {

// Compares the main window's actions with a table of expected values and then triggers them to see
// what opens. The table drives the checks of captions, categories and forms, and those that grey
// one action at a time on the ribbon. Other tests replace start-up steps or form factories with
// recorders; both sets are shared beyond a single window, so a test has to take its own entries
// out again. The fixture collects the messages shown and the titles of modal windows, and the
// tests read them after each trigger.
struct Expected {
    const char* name;
    const char* category;
    const char* caption;
    bool tab;
    const char* form;
};

// Every action, as the user sees it and as the access rows name it.
const Expected kExpected[] = {
    {"CAD_GruposContas_Inc", "Cadastros", "Inclusão do Grupo de Contas", true, "TForm120"},
    {"CAD_GruposContas_Alt", "Cadastros", "Alteração do Grupo de Contas", true, "TForm122"},
    {"CAD_GruposContas_Exc", "Cadastros", "Exclusão do Grupo de Contas", true, "TForm124"},
    {"CAD_PlanoContas_Inc", "Cadastros", "Inclusão do Plano de Contas", true, "TForm130"},
    {"CAD_PlanoContas_Alt", "Cadastros", "Alteração do Plano de Contas", true, "TForm132"},
    {"CAD_PlanoContas_Exc", "Cadastros", "Exclusão do Plano de Contas", true, "TForm134"},
    {"CAD_Cliente_Inc", "Cadastros", "Inclusão de Clientes", true, "TForm100"},
    {"CAD_Cliente_Alt", "Cadastros", "Alteração de Clientes", true, "TForm102"},
    {"CAD_Cliente_Exc", "Cadastros", "Exclusão de Clientes", true, "TForm104"},
    {"CAD_Fornecedor_Inc", "Cadastros", "Inclusão de Fornecedores", true, "TForm110"},
    {"CAD_Fornecedor_Alt", "Cadastros", "Alteração de Fornecedores", true, "TForm112"},
    {"CAD_Fornecedor_Exc", "Cadastros", "Exclusão de Fornecedores", true, "TForm114"},
    {"BAN_Bancos_Inc", "Bancos", "Inclusão de Contas Bancárias", true, "TForm150"},
    {"BAN_Bancos_Alt", "Bancos", "Alteração de Contas Bancárias", true, "TForm152"},
    {"BAN_Bancos_Exc", "Bancos", "Exclusão de Contas Bancárias", true, "TForm154"},
    {"BAN_Transferencia", "Bancos", "Transferência entre Contas", false, "TForm156"},
    {"MOV_ContasReceber_Vis", "Movimentacao", "Inclusão de Contas a Receber - à Vista", true, "TForm208"},
    {"MOV_ContasReceber_Inc", "Movimentacao", "Inclusão de Contas a Receber", true, "TForm200"},
    {"MOV_ContasReceber_Alt", "Movimentacao", "Alteração de Contas a Receber", true, "TForm202"},
    {"MOV_ContasReceber_Exc", "Movimentacao", "Exclusão de Contas a Receber", true, "TForm204"},
    {"MOV_ContasReceber_Qui", "Movimentacao", "Quitação de Contas a Receber", true, "TForm206"},
    {"MOV_ContasReceber_Mul", "Movimentacao", "Quitação Múltipla de Contas a Receber", true, "TForm209"},
    {"MOV_ContasRecebidas_Alt", "Movimentacao", "Alteração de Contas Recebidas", true, "TForm203"},
    {"MOV_ContasRecebidas_Exc", "Movimentacao", "Exclusão de Contas Recebidas", true, "TForm207"},
    {"MOV_ContasPagar_Vis", "Movimentacao", "Inclusão de Contas a Pagar - à Vista", true, "TForm228"},
    {"MOV_ContasPagar_Inc", "Movimentacao", "Inclusão de Contas a Pagar", true, "TForm220"},
    {"MOV_ContasPagar_Alt", "Movimentacao", "Alteração de Contas a Pagar", true, "TForm222"},
    {"MOV_ContasPagar_Exc", "Movimentacao", "Exclusão de Contas a Pagar", true, "TForm224"},
    {"MOV_ContasPagar_Qui", "Movimentacao", "Quitação de Contas a Pagar", true, "TForm226"},
    {"MOV_ContasPagar_Mul", "Movimentacao", "Quitação Múltipla de Contas a Pagar", true, "TForm229"},
    {"MOV_ContasPagas_Alt", "Movimentacao", "Alteração de Contas Pagas", true, "TForm223"},
    {"MOV_ContasPagas_Exc", "Movimentacao", "Exclusão de Contas Pagas", true, "TForm227"},
    {"MOV_ChequePre_Inc", "Movimentacao", "Inclusão de Cheque Pré-Datado", true, "TForm240"},
    {"MOV_ChequePre_Alt", "Movimentacao", "Alteração de Cheque Pré-Datado", true, "TForm242"},
    {"MOV_ChequePre_Qui", "Movimentacao", "Quitação de Cheque Pré-Datado", true, "TForm246"},
    {"MOV_ChequePre_Exc", "Movimentacao", "Exclusão de Cheque Pré-Datado", true, "TForm244"},
    {"REL_Cliente1", "Relatorios", "Relação dos Clientes (Resumido)", false, "TForm300"},
    {"REL_Cliente2", "Relatorios", "Relação dos Clientes (Completo)", false, "TForm302"},
    {"REL_Fornecedor1", "Relatorios", "Relação dos Fornecedores (Resumido)", false, "TForm305"},
    {"REL_Fornecedor2", "Relatorios", "Relação dos Fornecedores (Completo)", false, "TForm307"},
    {"REL2_EmissaoPlanoContas", "Relatorios2", "Relação do Plano de Contas", false, "TForm398"},
    {"REL2_LancamentosExcluidos", "Relatorios2", "Lançamentos Excluídos", false, "TForm355"},
    {"REL2_DemonstrativoMensal", "Relatorios2", "Demonstrativo Mensal", false, "TForm480"},
    {"REL2_DemonstrativoSemestral", "Relatorios2", "Demonstrativo Semestral", false, "TForm490"},
    {"REL2_DemonstrativoAnual", "Relatorios2", "Demonstrativo Anual", false, "TForm485"},
    {"REL2_DemonstrativoPeriodo", "Relatorios2", "Demonstrativo por Período", false, "TForm495"},
    {"GRF_PagarReceber", "Graficos", "Gráf. Contas a Pagar / Receber", false, "TForm400"},
    {"GRF_PagoRecebido", "Graficos", "Gráf. Contas Pagas / Recebidas", false, "TForm410"},
    {"GRF_MovimentoBancario", "Graficos", "Gráf. Movimento Bancário", false, "TForm420"},
    {"GRF_GrupoContas", "Graficos", "Gráf. por Grupos de Contas", false, "TForm430"},
    {"GRF_PlanoContas", "Graficos", "Gráf. por Plano de Contas", false, "TForm425"},
    {"REL2_SaldoBancario", "Relatorios2", "Saldo das Contas Bancárias", false, "TForm450"},
    {"REL2_MovimentoBancario", "Relatorios2", "Movimentação Bancária", false, "TForm455"},
    {"REL2_RelacaoCheques", "Relatorios2", "Relação dos Cheques Emitidos", false, "TForm460"},
    {"REL2_ChequesPre", "Relatorios2", "Relação dos Cheques Pré-Datados", false, "TForm465"},
    {"REL2_CopiaCheque", "Relatorios2", "Emissão da Cópia do Cheque", false, "TForm470"},
    {"REL_FluxoRealizar", "Relatorios", "Fluxo de Caixa a Realizar", false, "TForm330"},
    {"REL_FluxoRealizado", "Relatorios", "Fluxo de Caixa Realizado", false, "TForm335"},
    {"REL_ContaReceber", "Relatorios", "Relação das Contas a Receber", false, "TForm310"},
    {"REL_ContaRecebida", "Relatorios", "Relação das Contas Recebidas", false, "TForm320"},
    {"REL_ContasReceberPorData", "Relatorios", "Relação das Contas a Receber/Recebidas - Por Data", false, "TForm390"},
    {"REL_ContasReceberDocumento", "Relatorios", "Relação das Contas a Receber/Recebidas - Por Documento", false, "TForm392"},
    {"REL_ContasReceberCliente", "Relatorios", "Relação das Contas a Receber/Recebidas - Por Cliente", false, "TForm394"},
    {"REL_ContasReceberPorGrupoContas", "Relatorios", "Relação das Contas a Receber/Recebidas - Por Grupo de Contas", false, "TForm397"},
    {"REL_ContasReceberPorPlanoContas", "Relatorios", "Relação das Contas a Receber/Recebidas - Por Plano de Contas", false, "TForm396"},
    {"REL_ContaReceberApropriacao", "Relatorios", "Relação das Contas a Receber - Apropriação", false, "TForm340"},
    {"REL2_Recibo", "Relatorios2", "Emissão de Recibo", false, "TForm350"},
    {"REL_ContaPagar", "Relatorios", "Relação das Contas a Pagar", false, "TForm315"},
    {"REL_ContaPaga", "Relatorios", "Relação das Contas Pagas", false, "TForm325"},
    {"REL_ContasPagarPorData", "Relatorios", "Relação das Contas a Pagar/Pagas - Por Data", false, "TForm380"},
    {"REL_ContasPagarDocumento", "Relatorios", "Relação das Contas a Pagar/Pagas - Por Documento", false, "TForm382"},
    {"REL_ContasFornecedor", "Relatorios", "Relação das Contas a Pagar/Pagas - Por Fornecedor", false, "TForm384"},
    {"REL_ContasPagarPorGrupoContas", "Relatorios", "Relação das Contas a Pagar/Pagas - Por Grupo de Contas", false, "TForm387"},
    {"REL_ContasPagarPorPlanoContas", "Relatorios", "Relação das Contas a Pagar/Pagas - Por Plano de Contas", false, "TForm386"},
    {"REL_ContaPagarApropriacao", "Relatorios", "Relação das Contas a Pagar - Apropriação", false, "TForm345"},
    {"FER_AlteraSenha", "Ferramenta", "Altera Senha", false, "TForm013"},
    {"FER_CadastroUsuario_Inc", "Ferramenta", "Inclusão de Usuários", true, "TForm060"},
    {"FER_CadastroUsuario_Alt", "Ferramenta", "Alteração de Usuários", true, "TForm062"},
    {"FER_CadastroUsuario_Exc", "Ferramenta", "Exclusão de Usuários", true, "TForm064"},
    {"FER_Backup", "Ferramenta", "Realiza Cópia de Segurança (Backup)", false, "TForm015"},
    {"FER_Restore", "Ferramenta", "Restaura Cópia de Segurança (Restore)", false, "TForm016"},
    {"FER_ExcluiContasAntigas", "Ferramenta", "Exclusão de Contas Antigas", false, "TForm050"},
    {"SIS_Configura", "Sistema", "Configuração do Sistema", false, "TForm010"},
    {"SIS_Sobre", "Sistema", "Sobre ...", false, "TForm080"},
    {"SIS_Historico", "Sistema", "Histórico das Correções e Modificações", false, "TForm020"},
    {"SIS_Skin", "Sistema", "Skin (Aparência do Programa)", false, "TForm090"},
    {"FER_Reordena", "Ferramenta", "Reordena Arquivos", false, "TForm040"},
    {"SIS_Atualiza", "Sistema", "Atualização de Versão", false, "TForm005"},
};

class ActionsTest : public AppTest {
protected:
    void TearDown() override {
        // The steps are lambdas holding references to locals of the finished test. Emptying them
        // keeps the next test's window from calling into variables that no longer exist.
        Startup() = {};
        AppTest::TearDown();
    }
    // Every menu item and action button of the ribbon, with what shows it.
    static std::vector<std::pair<QAction*, QWidget*>> Shown(TForm000& w) {
        std::vector<std::pair<QAction*, QWidget*>> shown;
        for (QToolButton* b : w.Ribbon1->findChildren<QToolButton*>()) {
            // A button that runs an action directly is paired with itself, while an entry of a
            // drop-down is paired with the menu. A button having both would contribute both, so an
            // action placed twice shows up as two pairs.
            if (b->defaultAction()) shown.emplace_back(b->defaultAction(), b);
            if (b->menu())
                for (QAction* a : b->menu()->actions())
                    if (!a->isSeparator()) shown.emplace_back(a, b->menu());
        }
        return shown;
    }
    void SetPedeSenha() {
        // A data module of its own prepares the tables and is gone when the method returns, so the
        // window under test starts with its own module and reads the rows from the files.
        TDM setup;
        setup.Activate(folder);
        // With this flag set the start-up asks for a login, and the access rows below then have a
        // user to apply to.
        setup.Query0().SetSQL("Update T03_CONF Set T03_PedeSenha = True");
        setup.Query0().ExecSQL();
        // This is the row that must take effect: user 1, the one the login step sets, loses the
        // action with this caption. Rows name the action by its caption, accents included, and
        // this is the only statement here with an accented letter, hence ToTable.
        setup.Query0().SetSQL(ToTable("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (1, 'Inclusão de Clientes', 'N')"));
        setup.Query0().ExecSQL();
        // The row names a group, not an action, and no caption in the table equals it, so it must
        // disable nothing.
        setup.Query0().SetSQL("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (1, '- Cadastros Gerais', 'N')");
        setup.Query0().ExecSQL();
        // A row of user 2 denies an action that user 1 keeps, which shows that rows are filtered
        // by user.
        setup.Query0().SetSQL("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (2, 'Sobre ...', 'N')");
        setup.Query0().ExecSQL();
    }
};

TEST_F(ActionsTest, EveryActionWithItsCaptionCategoryKindAndForm) {
    TDM dm;
    TForm000 w(dm, locks.path());
    // Equal sizes here and below, together with finding each expected name, rule out an extra
    // action that the table does not know.
    ASSERT_EQ(ActionEntries().size(), std::size(kExpected));
    ASSERT_EQ(w.Action1->Actions().size(), qsizetype(std::size(kExpected)));
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        // Names are looked up in the window's list and again in the entries further down, since
        // caption and category come from the QAction but the kind and form class from the entry.
        QAction* a = w.Action1->Find(e.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(e.caption));
        EXPECT_EQ(a->property("category").toString(), e.category);
        // No action may carry a keyboard shortcut.
        EXPECT_TRUE(a->shortcut().isEmpty());
        const ActionEntry* entry = FindActionEntry(e.name);
        ASSERT_NE(entry, nullptr);
        // The flag in the table is true for forms opened as a tab; for the others the entry must
        // have another kind.
        EXPECT_EQ(entry->kind == OpenKind::Tab, e.tab);
        // Both sides are C strings, so the text is compared and not the pointers.
        EXPECT_STREQ(entry->formClass, e.form);
    }
    w.close();
}

TEST_F(ActionsTest, EachCaptionDisabledGreysItsOwnMenuItemOrButtonOnly) {
    TDM dm;
    TForm000 w(dm, locks.path());
    // The list is taken once before the loop. Enabling and disabling changes the state of these
    // actions, and the loop reads that state afresh through the same pointers.
    const auto shown = Shown(w);
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        // Each round starts with everything enabled; otherwise the actions greyed in earlier
        // rounds would add up in the count below.
        w.Action1->EnableAll();
        // The result is the number of actions disabled. A 1 for each row also proves that no two
        // actions share a caption, which matters because access rows find an action by caption
        // alone.
        EXPECT_EQ(w.Action1->DisableCaption(QString::fromUtf8(e.caption)), 1);
        int greyed = 0, places = 0;
        for (const auto& [action, widget] : shown) {
            // Two things are counted: where the action under test is placed, and how many places
            // are grey. Together they show that the grey place is the action's own and no
            // neighbour went with it.
            if (action->objectName() == e.name) ++places;
            if (!action->isEnabled()) ++greyed;
        }
        for (QToolButton* b : w.Ribbon1->findChildren<QToolButton*>()) {
            // Buttons without a default action only open a menu and have no single action to
            // follow. The others must always show the state of theirs.
            if (!b->defaultAction()) continue;
            EXPECT_EQ(b->isEnabled(), b->defaultAction()->isEnabled());
        }
        // Every action but the update one is on the ribbon once; the update button greys with it.
        const bool update = QLatin1String(e.name) == QLatin1String("SIS_Atualiza");
        EXPECT_EQ(places, update ? 0 : 1);
        EXPECT_EQ(greyed, update ? 0 : 1);
        // The update button is not among the pairs, as its count of 0 places shows, so its state
        // is checked on the button itself. For any other action it must stay enabled.
        EXPECT_EQ(w.Ribbon1->Button("Principal", "Atualiza", "Atualiza")->isEnabled(), !update);
    }
    // Direct buttons carry no menu; Reordena and Skin show a single blank.
    for (const char* group : {"Skin", "Reordena"}) {
        // The caption to look up is one blank, as that is the text these two buttons carry.
        QToolButton* b = w.Ribbon1->Button("Ferramentas", group, " ");
        ASSERT_NE(b, nullptr) << group;
        EXPECT_EQ(b->menu(), nullptr);
    }
    w.close();
}

// No ribbon button is an empty box: a button without a caption shows a picture, and its tool tip
// names its action.
TEST_F(ActionsTest, AButtonWithABlankCaptionShowsAPictureAndNamesItsAction) {
    TDM dm;
    TForm000 w(dm, locks.path());
    int blank = 0;
    for (QToolButton* b : w.Ribbon1->findChildren<QToolButton*>()) {
        // The cast leaves out tool buttons on the ribbon that are not ribbon buttons of the
        // program. Trimming makes a caption of one blank count as empty.
        if (!dynamic_cast<platform::ui::RibbonButton*>(b) || !b->text().trimmed().isEmpty()) continue;
        ++blank;
        EXPECT_FALSE(b->icon().isNull()) << b->toolTip().toStdString();
        EXPECT_FALSE(b->toolTip().trimmed().isEmpty());
    }
    // The exact number keeps the loop from passing without having checked a button, and a third
    // blank button would have to be added to the list below.
    EXPECT_EQ(blank, 2);
    const std::pair<const char*, const char*> named[] = {{"Skin", "Aparência do Programa"},
                                                         {"Reordena", "Reordena Arquivos"}};
    for (const auto& [group, hint] : named) {
        QToolButton* b = w.Ribbon1->Button("Ferramentas", group, " ");
        ASSERT_NE(b, nullptr) << group;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(hint));
        // An icon can be non-null and still draw nothing, for example when its picture cannot be
        // loaded, so a pixmap is made at the size the button uses.
        EXPECT_FALSE(b->icon().pixmap(b->iconSize()).isNull());
    }
    w.close();
}

TEST_F(ActionsTest, StartUpRunsTheOtherPartsInOrderAndAppliesTheUsersAccessRows) {
    // The rows have to be in the tables before the window opens them, because they are applied
    // during its start-up.
    SetPedeSenha();
    QStringList steps;
    // This step fails on purpose after recording itself. The later steps must still run and no
    // message may appear, so a failed upgrade does not stop the program from starting.
    Startup().columnUpgrade = [&] {
        steps << "upgrade";
        throw std::runtime_error("ignored");
    };
    Startup().weeklyMaintenance = [&] { steps << "weekly"; };
    Startup().dailyBackup = [&] { steps << "backup"; };
    TDM dm;
    // The step stands in for the login window and only sets the user number. It is set after dm is
    // declared because it writes to it, and the access rows are chosen by this number.
    Startup().login = [&] {
        steps << "login";
        dm.vNumUsuario = 1;
    };
    // All steps are in place before the window is built, so none can be missed whether it runs in
    // the constructor or on showing.
    TForm000 w(dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Only the first three are compared, since the backup waits for the window to become active
    // and the platform may already have activated it on showing.
    EXPECT_EQ(steps.mid(0, 3), QStringList({"upgrade", "weekly", "login"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(modals.isEmpty());  // a password is asked: no about window
    EXPECT_FALSE(w.Action1->Find("CAD_Cliente_Inc")->isEnabled());
    EXPECT_TRUE(w.Action1->Find("SIS_Sobre")->isEnabled());  // another user's row
    int disabled = 0;
    // Each disabled action adds 1, so the total proves that the row of user 1 greyed its own
    // action and nothing else.
    for (QAction* a : w.Action1->Actions()) disabled += !a->isEnabled();
    EXPECT_EQ(disabled, 1);  // the group row greys nothing
    // Activation is asked for explicitly because showing a window does not guarantee it, and the
    // backup step depends on it.
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The full list now ends with one backup. A second activation that ran it again would add
    // another entry and fail here.
    EXPECT_EQ(steps, QStringList({"upgrade", "weekly", "login", "backup"}));
    w.close();
}

TEST_F(ActionsTest, TabsModalsAndTheirGuards) {
    TDM dm;
    TForm000 w(dm, locks.path());
    int created = 0;
    // The first factory builds a tab and the second a modal dialog; here only the tab factory is
    // given, and it counts its calls.
    RegisterFormClass("TForm120", {[&] { ++created; return new QWidget; }, {}});
    // It starts as true so that the check below fails as well when the backup dialog is never
    // created.
    bool openDuringBackup = true;
    RegisterFormClass("TForm015", {{}, [&](QWidget* parent) {
                                       // The state is read while the dialog is being created,
                                       // because the program is marked open again once the backup
                                       // is over and nothing could be seen afterwards.
                                       openDuringBackup = dm.vProgramaAberto || w.AdvOfficeMDITabSet1->count() > 0;
                                       auto* d = new QDialog(parent);
                                       d->setWindowTitle("backup");
                                       return d;
                                   }});
    w.Action1->Find("CAD_GruposContas_Inc")->trigger();
    // The second trigger must go back to the open tab: one widget is created and one tab exists.
    w.Action1->Find("CAD_GruposContas_Inc")->trigger();
    EXPECT_EQ(created, 1);
    ASSERT_EQ(w.AdvOfficeMDITabSet1->count(), 1);
    // The plain QWidget from the factory has no title of its own, so this text can only come from
    // the action's caption.
    EXPECT_EQ(w.AdvOfficeMDITabSet1->tabText(0), QString::fromUtf8("Inclusão do Grupo de Contas"));
    // A form class without a factory opens nothing.
    RegisterFormClass("TForm300", {});
    RegisterFormClass("TForm130", {});
    // One modal action and one tab action are tried, so both ways of opening meet an empty
    // registration. The earlier tab has to stay.
    w.Action1->Find("REL_Cliente1")->trigger();
    w.Action1->Find("CAD_PlanoContas_Inc")->trigger();
    EXPECT_TRUE(modals.isEmpty());
    EXPECT_EQ(w.AdvOfficeMDITabSet1->count(), 1);
    // Backup closes every tab and runs with the program marked closed.
    w.Action1->Find("FER_Backup")->trigger();
    EXPECT_EQ(modals, QStringList{"backup"});
    EXPECT_FALSE(openDuringBackup);
    // After the dialog closes, the program is marked open again.
    EXPECT_TRUE(dm.vProgramaAberto);
    // Altera Senha without a login: the message, and nothing opens.
    RegisterFormClass("TForm013", {{}, [](QWidget* parent) { return new QDialog(parent); }});
    // vLogado has not been set to "S" yet, so this click ends at the guard, before any dialog is
    // created.
    w.Action1->Find("FER_AlteraSenha")->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              QString::fromUtf8("A opção de acesso do usuário com senha não esta ativa no cadastro de usuários."));
    EXPECT_EQ(messages.shown[0].type, platform::ui::DialogType::Information);
    // The count is still the 1 of the backup dialog. With vLogado set to "S" the same click raises
    // it to 2.
    EXPECT_EQ(modals.size(), 1);
    dm.vLogado = "S";
    w.Action1->Find("FER_AlteraSenha")->trigger();
    EXPECT_EQ(modals.size(), 2);
    // The factories hold references to locals of this test, so they are replaced by empty
    // registrations before those locals go out of scope.
    for (const char* form : {"TForm120", "TForm015", "TForm013"}) RegisterFormClass(form, {});
    w.close();
}

TEST_F(ActionsTest, ClientActionsOpenTheirFormsAsActiveTabs) {
    TDM dm;
    TForm000 w(dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Action1->Find("CAD_Cliente_Inc")->trigger();
    w.Action1->Find("CAD_Cliente_Exc")->trigger();
    // Inclusion, exclusion and inclusion again give two tabs, not three, and the last trigger
    // makes the first tab, index 0, current again.
    w.Action1->Find("CAD_Cliente_Inc")->trigger();
    ASSERT_EQ(w.AdvOfficeMDITabSet1->count(), 2);
    EXPECT_EQ(w.AdvOfficeMDITabSet1->currentIndex(), 0);
    // The cast to the real form class proves that the registered form was built and not a plain
    // widget with the right title.
    auto* inclusion = dynamic_cast<app::registers::TForm100*>(w.AdvOfficeMDITabSet1->widget(0));
    ASSERT_NE(inclusion, nullptr);
    // Its activation opened the empty selection and started a new client.
    EXPECT_EQ(inclusion->ClientDS1->State(), platform::TDataSetState::dsInsert);
    EXPECT_NE(dynamic_cast<app::registers::TForm104*>(w.AdvOfficeMDITabSet1->widget(1)), nullptr);
    w.close();
}

TEST_F(ActionsTest, ReportActionsOpenTheirFormsModally) {
    TDM dm;
    TForm000 w(dm, locks.path());
    const char* actions[] = {"REL_Cliente1", "REL_Fornecedor2", "REL_ContaReceber", "REL_ContaPagarApropriacao",
                             "REL_ContasPagarPorData", "REL_ContasReceberPorGrupoContas", "REL2_LancamentosExcluidos",
                             "REL2_EmissaoPlanoContas", "REL2_Recibo", "REL_FluxoRealizar", "REL_FluxoRealizado",
                             "REL2_SaldoBancario", "REL2_MovimentoBancario", "REL2_RelacaoCheques", "REL2_ChequesPre",
                             "REL2_CopiaCheque", "REL2_DemonstrativoMensal", "REL2_DemonstrativoAnual",
                             "REL2_DemonstrativoSemestral", "REL2_DemonstrativoPeriodo", "GRF_PagarReceber",
                             "GRF_PagoRecebido", "GRF_MovimentoBancario", "GRF_PlanoContas", "GRF_GrupoContas"};
    // A trigger returns only after its modal window has been dealt with, so the windows come one
    // after the other and each leaves one title in modals.
    for (const char* action : actions) w.Action1->Find(action)->trigger();
    // On failure the collected titles are printed, which shows the action whose form is absent
    // from the list.
    EXPECT_EQ(modals.size(), int(std::size(actions))) << modals.join(" / ").toStdString();
    EXPECT_EQ(w.AdvOfficeMDITabSet1->count(), 0);
    w.close();
}

TEST_F(ActionsTest, TransferPasswordChequeAndUserActionsOpenTheirForms) {
    TDM dm;
    TForm000 w(dm, locks.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The password action refuses to open without this value and would show a message instead of
    // its dialog.
    dm.vLogado = "S";
    w.Action1->Find("BAN_Transferencia")->trigger();
    w.Action1->Find("FER_AlteraSenha")->trigger();
    // Only the last two titles are compared: no password is asked in this set-up, so the start-up
    // may have opened the about window before them.
    EXPECT_EQ(modals.mid(modals.size() - 2).join(" / ").toStdString(), "Transferência entre contas / Mudança da Senha");
    const char* tabs[] = {"MOV_ChequePre_Inc",       "MOV_ChequePre_Alt",       "MOV_ChequePre_Qui",
                          "MOV_ChequePre_Exc",       "FER_CadastroUsuario_Inc", "FER_CadastroUsuario_Alt",
                          "FER_CadastroUsuario_Exc"};
    for (const char* action : tabs) w.Action1->Find(action)->trigger();
    // Seven different actions give seven tabs in the order of the triggers, so index 2 is the
    // settlement of a cheque and index 6 the exclusion of users.
    ASSERT_EQ(w.AdvOfficeMDITabSet1->count(), 7);
    EXPECT_EQ(w.AdvOfficeMDITabSet1->widget(6)->windowTitle(), QString::fromUtf8("Exclusão de Usuários"));
    EXPECT_EQ(w.AdvOfficeMDITabSet1->widget(2)->windowTitle(), QString::fromUtf8("Quitação de Cheque Pré-Datado"));
    w.close();
}

TEST(ActionFiles, BackupNameAndRestoreList) {
    // Month and day are padded to two digits, 2023-01-09, so that names sorted as text are also
    // sorted by date.
    EXPECT_EQ(BackupFileName(QDate(2023, 1, 9)), "b10VQ-2023-01-09.bkp");
    // The size and both ends of the list are fixed here; the names between them are not checked.
    EXPECT_EQ(RestoreFiles().size(), 10);
    EXPECT_EQ(RestoreFiles().front(), "T01_USUA.DAT");
    EXPECT_EQ(RestoreFiles().back(), "T10_PLAN.DAT");
}

}  // namespace
}  // namespace app::shell::test
