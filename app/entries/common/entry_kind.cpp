/*
 * Holds the two fixed descriptions, receivable and payable, from which the entry forms take table
 * names, column names and texts. The forms build their SQL and captions from these values, so one
 * form class works on either table without branching on most of them.
 */
#include "app/entries/common/entry_kind.h"

namespace app::entries {

// Built on the first call and shared from then on; the reference stays valid until the program
// ends, so forms may keep it.
const EntryKind& EntryKind::Receivable() {
    // The values are matched to the fields by position. Nearly all are QString, so two swapped
    // lines still compile and would send, say, a party column where a table is expected.
    static const EntryKind kind{
        true,
        "T06",
        "T06_AREC",
        "T06_NumCliente",
        "T04_CLIE",
        "T04",
        "T04_NumCliente",
        "T04_Cliente",
        QString::fromUtf8("Receitas-Inclusão"),
        "Receitas",
        "Nome do Cliente",
        QString::fromUtf8("É necessário a escolha do cliente."),
        QString::fromUtf8("O número do documento já foi cadastrado em outra conta a receber.\n\rDeseja prosseguir com "
                          "o cadastramento ?"),
        "Cliente",
        QString::fromUtf8("Informe as iniciais do cliente/documento ou selecionar até a data de:"),
        QString::fromUtf8("O valor recebido não é válido."),
        QString::fromUtf8("O valor recebido não pode ser igual ou menor que zero."),
        QString::fromUtf8("O valor recebido não pode ser superior ao valor total.")};
    return kind;
}

const EntryKind& EntryKind::Payable() {
    // Must list the same fields in the same order as the receivable kind.
    static const EntryKind kind{
        false,
        "T07",
        "T07_APAG",
        "T07_NumFornec",
        "T05_FORN",
        "T05",
        "T05_NumFornec",
        "T05_Fornecedor",
        QString::fromUtf8("Despesas-Inclusão"),
        "Despesas",
        "Nome do Fornecedor",
        QString::fromUtf8("É necessário a escolha do fornecedor."),
        QString::fromUtf8("O número do documento já foi cadastrado em outra conta a pagar.\n\rDeseja prosseguir com o "
                          "cadastramento ?"),
        "Fornecedor",
        QString::fromUtf8("Informe as iniciais do fornecedor/documento ou selecionar até a data de:"),
        QString::fromUtf8("O valor pago não é válido."),
        QString::fromUtf8("O valor pago não pode ser igual ou menor que zero."),
        QString::fromUtf8("O valor pago não pode ser superior ao valor total.")};
    return kind;
}

}  // namespace app::entries
