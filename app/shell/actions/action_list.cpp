/*
 * Holds the fixed tables behind the main window's menus and the registry that turns a form class
 * name into a window. A ribbon entry names its actions, FindActionEntry turns such a name into a
 * table row, and the row's form class leads through FindFormClass to a factory, whose tab or modal
 * function is the one to call according to the row's kind. These links are plain strings that the
 * compiler does not check, so a name changed in one table has to be changed in the others as well.
 * The tables are constant, while the registry grows through RegisterFormClass and must be filled
 * before a form is looked up. The backup and restore file names are kept here too.
 */
#include "app/shell/actions/action_list.h"

#include <map>

namespace app::shell {
namespace {

// Short aliases that keep a table row readable on one line; they decide which function of the
// FormFactory applies.
constexpr OpenKind T = OpenKind::Tab;
constexpr OpenKind M = OpenKind::Modal;

// A row gives name, caption, opening kind and form class. Names and form classes are unique here;
// FindActionEntry stops at the first match, so a second row with the same name would never be
// found. The name also needs one of the prefixes known to Category. Because the caption doubles as
// an access key, even a corrected accent in it changes that key. SIS_Atualiza is the one action
// that no ribbon entry names: the ribbon has an "Atualiza" command button without an action name
// instead.
const std::vector<ActionEntry> kActions = {
    {"CAD_GruposContas_Inc", "Inclusão do Grupo de Contas", T, "TForm120"},
    {"CAD_GruposContas_Alt", "Alteração do Grupo de Contas", T, "TForm122"},
    {"CAD_GruposContas_Exc", "Exclusão do Grupo de Contas", T, "TForm124"},
    {"CAD_PlanoContas_Inc", "Inclusão do Plano de Contas", T, "TForm130"},
    {"CAD_PlanoContas_Alt", "Alteração do Plano de Contas", T, "TForm132"},
    {"CAD_PlanoContas_Exc", "Exclusão do Plano de Contas", T, "TForm134"},
    {"CAD_Cliente_Inc", "Inclusão de Clientes", T, "TForm100"},
    {"CAD_Cliente_Alt", "Alteração de Clientes", T, "TForm102"},
    {"CAD_Cliente_Exc", "Exclusão de Clientes", T, "TForm104"},
    {"CAD_Fornecedor_Inc", "Inclusão de Fornecedores", T, "TForm110"},
    {"CAD_Fornecedor_Alt", "Alteração de Fornecedores", T, "TForm112"},
    {"CAD_Fornecedor_Exc", "Exclusão de Fornecedores", T, "TForm114"},
    {"BAN_Bancos_Inc", "Inclusão de Contas Bancárias", T, "TForm150"},
    {"BAN_Bancos_Alt", "Alteração de Contas Bancárias", T, "TForm152"},
    {"BAN_Bancos_Exc", "Exclusão de Contas Bancárias", T, "TForm154"},
    {"BAN_Transferencia", "Transferência entre Contas", M, "TForm156"},
    {"MOV_ContasReceber_Vis", "Inclusão de Contas a Receber - à Vista", T, "TForm208"},
    {"MOV_ContasReceber_Inc", "Inclusão de Contas a Receber", T, "TForm200"},
    {"MOV_ContasReceber_Alt", "Alteração de Contas a Receber", T, "TForm202"},
    {"MOV_ContasReceber_Exc", "Exclusão de Contas a Receber", T, "TForm204"},
    {"MOV_ContasReceber_Qui", "Quitação de Contas a Receber", T, "TForm206"},
    {"MOV_ContasReceber_Mul", "Quitação Múltipla de Contas a Receber", T, "TForm209"},
    {"MOV_ContasRecebidas_Alt", "Alteração de Contas Recebidas", T, "TForm203"},
    {"MOV_ContasRecebidas_Exc", "Exclusão de Contas Recebidas", T, "TForm207"},
    {"MOV_ContasPagar_Vis", "Inclusão de Contas a Pagar - à Vista", T, "TForm228"},
    {"MOV_ContasPagar_Inc", "Inclusão de Contas a Pagar", T, "TForm220"},
    {"MOV_ContasPagar_Alt", "Alteração de Contas a Pagar", T, "TForm222"},
    {"MOV_ContasPagar_Exc", "Exclusão de Contas a Pagar", T, "TForm224"},
    {"MOV_ContasPagar_Qui", "Quitação de Contas a Pagar", T, "TForm226"},
    {"MOV_ContasPagar_Mul", "Quitação Múltipla de Contas a Pagar", T, "TForm229"},
    {"MOV_ContasPagas_Alt", "Alteração de Contas Pagas", T, "TForm223"},
    {"MOV_ContasPagas_Exc", "Exclusão de Contas Pagas", T, "TForm227"},
    {"MOV_ChequePre_Inc", "Inclusão de Cheque Pré-Datado", T, "TForm240"},
    {"MOV_ChequePre_Alt", "Alteração de Cheque Pré-Datado", T, "TForm242"},
    {"MOV_ChequePre_Qui", "Quitação de Cheque Pré-Datado", T, "TForm246"},
    {"MOV_ChequePre_Exc", "Exclusão de Cheque Pré-Datado", T, "TForm244"},
    {"REL_Cliente1", "Relação dos Clientes (Resumido)", M, "TForm300"},
    {"REL_Cliente2", "Relação dos Clientes (Completo)", M, "TForm302"},
    {"REL_Fornecedor1", "Relação dos Fornecedores (Resumido)", M, "TForm305"},
    {"REL_Fornecedor2", "Relação dos Fornecedores (Completo)", M, "TForm307"},
    {"REL2_EmissaoPlanoContas", "Relação do Plano de Contas", M, "TForm398"},
    {"REL2_LancamentosExcluidos", "Lançamentos Excluídos", M, "TForm355"},
    {"REL2_DemonstrativoMensal", "Demonstrativo Mensal", M, "TForm480"},
    {"REL2_DemonstrativoSemestral", "Demonstrativo Semestral", M, "TForm490"},
    {"REL2_DemonstrativoAnual", "Demonstrativo Anual", M, "TForm485"},
    {"REL2_DemonstrativoPeriodo", "Demonstrativo por Período", M, "TForm495"},
    {"GRF_PagarReceber", "Gráf. Contas a Pagar / Receber", M, "TForm400"},
    {"GRF_PagoRecebido", "Gráf. Contas Pagas / Recebidas", M, "TForm410"},
    {"GRF_MovimentoBancario", "Gráf. Movimento Bancário", M, "TForm420"},
    {"GRF_GrupoContas", "Gráf. por Grupos de Contas", M, "TForm430"},
    {"GRF_PlanoContas", "Gráf. por Plano de Contas", M, "TForm425"},
    {"REL2_SaldoBancario", "Saldo das Contas Bancárias", M, "TForm450"},
    {"REL2_MovimentoBancario", "Movimentação Bancária", M, "TForm455"},
    {"REL2_RelacaoCheques", "Relação dos Cheques Emitidos", M, "TForm460"},
    {"REL2_ChequesPre", "Relação dos Cheques Pré-Datados", M, "TForm465"},
    {"REL2_CopiaCheque", "Emissão da Cópia do Cheque", M, "TForm470"},
    {"REL_FluxoRealizar", "Fluxo de Caixa a Realizar", M, "TForm330"},
    {"REL_FluxoRealizado", "Fluxo de Caixa Realizado", M, "TForm335"},
    {"REL_ContaReceber", "Relação das Contas a Receber", M, "TForm310"},
    {"REL_ContaRecebida", "Relação das Contas Recebidas", M, "TForm320"},
    {"REL_ContasReceberPorData", "Relação das Contas a Receber/Recebidas - Por Data", M, "TForm390"},
    {"REL_ContasReceberDocumento", "Relação das Contas a Receber/Recebidas - Por Documento", M, "TForm392"},
    {"REL_ContasReceberCliente", "Relação das Contas a Receber/Recebidas - Por Cliente", M, "TForm394"},
    {"REL_ContasReceberPorGrupoContas", "Relação das Contas a Receber/Recebidas - Por Grupo de Contas", M, "TForm397"},
    {"REL_ContasReceberPorPlanoContas", "Relação das Contas a Receber/Recebidas - Por Plano de Contas", M, "TForm396"},
    {"REL_ContaReceberApropriacao", "Relação das Contas a Receber - Apropriação", M, "TForm340"},
    {"REL2_Recibo", "Emissão de Recibo", M, "TForm350"},
    {"REL_ContaPagar", "Relação das Contas a Pagar", M, "TForm315"},
    {"REL_ContaPaga", "Relação das Contas Pagas", M, "TForm325"},
    {"REL_ContasPagarPorData", "Relação das Contas a Pagar/Pagas - Por Data", M, "TForm380"},
    {"REL_ContasPagarDocumento", "Relação das Contas a Pagar/Pagas - Por Documento", M, "TForm382"},
    {"REL_ContasFornecedor", "Relação das Contas a Pagar/Pagas - Por Fornecedor", M, "TForm384"},
    {"REL_ContasPagarPorGrupoContas", "Relação das Contas a Pagar/Pagas - Por Grupo de Contas", M, "TForm387"},
    {"REL_ContasPagarPorPlanoContas", "Relação das Contas a Pagar/Pagas - Por Plano de Contas", M, "TForm386"},
    {"REL_ContaPagarApropriacao", "Relação das Contas a Pagar - Apropriação", M, "TForm345"},
    {"FER_AlteraSenha", "Altera Senha", M, "TForm013"},
    {"FER_CadastroUsuario_Inc", "Inclusão de Usuários", T, "TForm060"},
    {"FER_CadastroUsuario_Alt", "Alteração de Usuários", T, "TForm062"},
    {"FER_CadastroUsuario_Exc", "Exclusão de Usuários", T, "TForm064"},
    {"FER_Backup", "Realiza Cópia de Segurança (Backup)", M, "TForm015"},
    {"FER_Restore", "Restaura Cópia de Segurança (Restore)", M, "TForm016"},
    {"FER_ExcluiContasAntigas", "Exclusão de Contas Antigas", M, "TForm050"},
    {"SIS_Configura", "Configuração do Sistema", M, "TForm010"},
    {"SIS_Sobre", "Sobre ...", M, "TForm080"},
    {"SIS_Historico", "Histórico das Correções e Modificações", M, "TForm020"},
    {"SIS_Skin", "Skin (Aparência do Programa)", M, "TForm090"},
    {"FER_Reordena", "Reordena Arquivos", M, "TForm040"},
    {"SIS_Atualiza", "Atualização de Versão", M, "TForm005"},
};

// The map is created at the first call, so a registration made from another file's static
// initialiser works whatever the order of initialisation. A plain global map could still be
// unconstructed at that point. Nothing here locks it, so registering must not overlap with a
// lookup on another thread.
std::map<QString, FormFactory>& Registry() {
    static std::map<QString, FormFactory> registry;
    return registry;
}

// States the encoding of the accented literals in the ribbon table, which are UTF-8.
QString U(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// The category comes from the name alone, so renaming an action can move it to another category.
// The results carry no accents, as in "Movimentacao", and are identifiers distinct from the
// ribbon's visible captions.
QString ActionEntry::Category() const {
    static const std::pair<const char*, const char*> kPrefixes[] = {
        {"CAD_", "Cadastros"},  {"BAN_", "Bancos"},     {"MOV_", "Movimentacao"}, {"REL2_", "Relatorios2"},
        {"REL_", "Relatorios"}, {"GRF_", "Graficos"},   {"FER_", "Ferramenta"},   {"SIS_", "Sistema"}};
    const QString n = QString::fromLatin1(name);
    // The underscore belongs to the prefix and keeps the two report groups apart: "REL2_Recibo"
    // does not start with "REL_", since its fourth character is "2", and so gives "Relatorios2"
    // whichever of the two prefixes is tested first.
    for (const auto& [prefix, category] : kPrefixes)
        if (n.startsWith(QLatin1String(prefix))) return QString::fromLatin1(category);
    // A name without a listed prefix gives a null string, not an error.
    return {};
}

// Hands out the table itself, not a copy. It is a namespace-level object built during static
// initialisation, so another file's static initialiser must not rely on it being filled.
const std::vector<ActionEntry>& ActionEntries() { return kActions; }

// Exact, case-sensitive search from the top of the table. The pointer refers to a row of the
// constant table and stays valid while the program runs.
const ActionEntry* FindActionEntry(const QString& name) {
    for (const ActionEntry& a : kActions)
        if (name == QLatin1String(a.name)) return &a;
    // Unknown names end here, and so does the "-" of the menu lists; code that walks a menu has to
    // treat the separator before it looks up an action.
    return nullptr;
}

// The list is built once, at the first call, and later calls return the same object. The order of
// the rows is the order of pages, tool bars and buttons, and rows of one tool bar stand together.
// Page and tool bar are repeated in the rows as text, so a new button must spell both exactly like
// its neighbours.
const std::vector<platform::ui::RibbonButtonEntry>& RibbonEntries() {
    using K = platform::ui::RibbonButtonEntry::Kind;
    // These names are declared ahead of the list because its initialiser copies them. Sharing one
    // variable keeps the page name identical in all rows of a page; "Relatórios" also serves as
    // the name of that page's tool bar.
    static const QString principal = "Principal", relatorios = U("Relatórios"), ferramentas = "Ferramentas";
    // Shared by the "Sair" buttons of the three pages.
    static const QString sair = U("Encerra a execução do programa.");
    // The kind decides which fields are filled. A Menu row has a caption and a list of actions:
    // the first "Bancos" row holds six strings, which are four actions and two separators. An
    // Action row names a single action and leaves its caption empty. A Command row has no action
    // and carries a descriptive text. The final flag is true for the three "Lançamentos" menus and
    // false elsewhere. Captions repeat between pages, "Bancos" and "Contas a Receber" among them,
    // so a caption identifies a button only together with its page.
    static const std::vector<platform::ui::RibbonButtonEntry> entries = {
        {principal, "Cadastros Gerais", K::Menu, "Grupos de Contas",
         {"CAD_GruposContas_Inc", "CAD_GruposContas_Alt", "-", "CAD_GruposContas_Exc"}, {}, false},
        {principal, "Cadastros Gerais", K::Menu, "Plano de Contas",
         {"CAD_PlanoContas_Inc", "CAD_PlanoContas_Alt", "-", "CAD_PlanoContas_Exc"}, {}, false},
        {principal, "Cadastros Gerais", K::Menu, "Bancos",
         {"BAN_Bancos_Inc", "BAN_Bancos_Alt", "-", "BAN_Bancos_Exc", "-", "BAN_Transferencia"}, {}, false},
        {principal, "Cadastros Gerais", K::Menu, "Clientes",
         {"CAD_Cliente_Inc", "CAD_Cliente_Alt", "-", "CAD_Cliente_Exc"}, {}, false},
        {principal, "Cadastros Gerais", K::Menu, "Fornecedores",
         {"CAD_Fornecedor_Inc", "CAD_Fornecedor_Alt", "-", "CAD_Fornecedor_Exc"}, {}, false},
        {principal, U("Lançamentos"), K::Menu, "Contas a Receber",
         {"MOV_ContasReceber_Vis", "-", "MOV_ContasReceber_Inc", "MOV_ContasReceber_Alt", "MOV_ContasReceber_Exc", "-",
          "MOV_ContasReceber_Qui", "MOV_ContasReceber_Mul", "-", "MOV_ContasRecebidas_Alt", "MOV_ContasRecebidas_Exc"},
         {}, true},
        {principal, U("Lançamentos"), K::Menu, "Contas a Pagar",
         {"MOV_ContasPagar_Vis", "-", "MOV_ContasPagar_Inc", "MOV_ContasPagar_Alt", "MOV_ContasPagar_Exc", "-",
          "MOV_ContasPagar_Qui", "MOV_ContasPagar_Mul", "-", "MOV_ContasPagas_Alt", "MOV_ContasPagas_Exc"},
         {}, true},
        {principal, U("Lançamentos"), K::Menu, U("Cheques Pré"),
         {"MOV_ChequePre_Inc", "MOV_ChequePre_Alt", "-", "MOV_ChequePre_Qui", "-", "MOV_ChequePre_Exc"}, {}, true},
        {principal, "Atualiza", K::Command, "Atualiza", {}, U("Verifica se existem atualizações do programa."), false},
        {principal, "Ajuda", K::Command, "Ajuda", {}, "Acesso ao manual do programa.", false},
        {principal, "Sair", K::Command, "Sair", {}, sair, false},
        {relatorios, relatorios, K::Menu, U("Relatórios Gerais"),
         {"REL_Cliente1", "REL_Cliente2", "-", "REL_Fornecedor1", "REL_Fornecedor2", "-", "REL2_EmissaoPlanoContas", "-",
          "REL2_LancamentosExcluidos"},
         {}, false},
        {relatorios, relatorios, K::Menu, "Demonstrativos",
         {"REL2_DemonstrativoMensal", "REL2_DemonstrativoSemestral", "REL2_DemonstrativoAnual",
          "REL2_DemonstrativoPeriodo"},
         {}, false},
        {relatorios, relatorios, K::Menu, U("Gráficos"),
         {"GRF_PagarReceber", "GRF_PagoRecebido", "GRF_MovimentoBancario", "GRF_GrupoContas", "GRF_PlanoContas"}, {},
         false},
        {relatorios, relatorios, K::Menu, "Bancos",
         {"REL2_SaldoBancario", "REL2_MovimentoBancario", "REL2_RelacaoCheques", "REL2_ChequesPre", "REL2_CopiaCheque"},
         {}, false},
        {relatorios, relatorios, K::Menu, "Fluxo de Caixa", {"REL_FluxoRealizar", "REL_FluxoRealizado"}, {}, false},
        {relatorios, relatorios, K::Menu, "Contas a Receber",
         {"REL_ContaReceber", "REL_ContaRecebida", "-", "REL_ContasReceberPorData", "REL_ContasReceberDocumento",
          "REL_ContasReceberCliente", "REL_ContasReceberPorGrupoContas", "REL_ContasReceberPorPlanoContas", "-",
          "REL_ContaReceberApropriacao", "-", "REL2_Recibo"},
         {}, false},
        {relatorios, relatorios, K::Menu, "Contas a Pagar",
         {"REL_ContaPagar", "REL_ContaPaga", "-", "REL_ContasPagarPorData", "REL_ContasPagarDocumento",
          "REL_ContasFornecedor", "REL_ContasPagarPorGrupoContas", "REL_ContasPagarPorPlanoContas", "-",
          "REL_ContaPagarApropriacao"},
         {}, false},
        {relatorios, "Sair", K::Command, "Sair", {}, sair, false},
        {ferramentas, "Sair", K::Command, "Sair", {}, sair, false},
        {ferramentas, U("Usuários, Backup e Restore"), K::Menu, U("Usuários"),
         {"FER_AlteraSenha", "FER_CadastroUsuario_Inc", "FER_CadastroUsuario_Alt", "-", "FER_CadastroUsuario_Exc"}, {},
         false},
        {ferramentas, U("Usuários, Backup e Restore"), K::Action, {}, {"FER_Backup"}, {}, false},
        {ferramentas, U("Usuários, Backup e Restore"), K::Action, {}, {"FER_Restore"}, {}, false},
        {ferramentas, U("Usuários, Backup e Restore"), K::Action, {}, {"FER_ExcluiContasAntigas"}, {}, false},
        {ferramentas, "Diversos", K::Action, {}, {"SIS_Configura"}, {}, false},
        {ferramentas, "Diversos", K::Action, {}, {"SIS_Sobre"}, {}, false},
        {ferramentas, "Diversos", K::Action, {}, {"SIS_Historico"}, {}, false},
        {ferramentas, "Skin", K::Action, {}, {"SIS_Skin"}, {}, false},
        {ferramentas, "Reordena", K::Action, {}, {"FER_Reordena"}, {}, false},
    };
    return entries;
}

// Month and day are padded to two digits, so day 5 of month 3 ends in "03-05" and names sort in
// date order. The time is not part of the name: two backups of one day get the same file name. An
// invalid date formats as empty text and gives "b10VQ-.bkp".
QString BackupFileName(const QDate& day) { return "b10VQ-" + day.toString("yyyy-MM-dd") + ".bkp"; }

// Bare file names without a folder, which the caller has to add. The numbers run from T01 to T10
// without a gap, and each call builds a new list that may be changed freely.
QStringList RestoreFiles() {
    return {"T01_USUA.DAT", "T02_ACES.DAT", "T03_CONF.DAT", "T04_CLIE.DAT", "T05_FORN.DAT",
            "T06_AREC.DAT", "T07_APAG.DAT", "T08_BANC.DAT", "T09_GRUP.DAT", "T10_PLAN.DAT"};
}

// The key must match the form class of the action table letter for letter; a mismatch is not
// reported here and shows up later as a failed lookup. Registering a class again replaces its
// factory, so the last registration wins. The factory needs the function that fits the action's
// kind: tab for a T row, modal for an M row.
void RegisterFormClass(const QString& formClass, FormFactory factory) { Registry()[formClass] = std::move(factory); }

// Null means that the class is not registered, and callers must test for it. A factory that is
// found may still have one of its two functions empty, and calling an empty std::function throws,
// so the choice has to follow the action's kind.
const FormFactory* FindFormClass(const QString& formClass) {
    // Uses find because the index operator would insert an empty factory for an unknown class, and
    // the next lookup would then take that class for registered.
    auto it = Registry().find(formClass);
    // The pointer leads into a map node, which stays in place when other classes are added.
    // Registering the same class again assigns to that node, so a pointer obtained earlier then
    // sees the new factory.
    return it == Registry().end() ? nullptr : &it->second;
}

}  // namespace app::shell
