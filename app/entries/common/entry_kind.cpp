#include "app/entries/common/entry_kind.h"

namespace app::entries {
namespace {
QString U(const char* text) { return QString::fromUtf8(text); }
}  // namespace

const EntryKind& EntryKind::Receivable() {
    static const EntryKind kind{
        true, "T06", "T06_AREC", "T06_NumCliente", "T04_CLIE", "T04", "T04_NumCliente", "T04_Cliente",
        U("Receitas-Inclusão"), "Receitas", "Nome do Cliente", U("É necessário a escolha do cliente."),
        U("O número do documento já foi cadastrado em outra conta a receber.\n\rDeseja prosseguir com o cadastramento ?"),
        "Cliente", U("Informe as iniciais do cliente/documento ou selecionar até a data de:"),
        U("O valor recebido não é válido."), U("O valor recebido não pode ser igual ou menor que zero."),
        U("O valor recebido não pode ser superior ao valor total.")};
    return kind;
}

const EntryKind& EntryKind::Payable() {
    static const EntryKind kind{
        false, "T07", "T07_APAG", "T07_NumFornec", "T05_FORN", "T05", "T05_NumFornec", "T05_Fornecedor",
        U("Despesas-Inclusão"), "Despesas", "Nome do Fornecedor", U("É necessário a escolha do fornecedor."),
        U("O número do documento já foi cadastrado em outra conta a pagar.\n\rDeseja prosseguir com o cadastramento ?"),
        "Fornecedor", U("Informe as iniciais do fornecedor/documento ou selecionar até a data de:"),
        U("O valor pago não é válido."), U("O valor pago não pode ser igual ou menor que zero."),
        U("O valor pago não pode ser superior ao valor total.")};
    return kind;
}

}  // namespace app::entries
