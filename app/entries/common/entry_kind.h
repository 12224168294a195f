#pragma once
// What tells the receivable forms from their payable twins: the table and its column prefix, the
// party (client or supplier) with its register and lookup, the account lookup modes and the texts
// that differ. Every entry form takes one of the two kinds.
#include <QString>

namespace app::entries {

struct EntryKind {
    bool receivable = true;
    QString prefix;                // "T06" or "T07"
    QString table;                 // "T06_AREC" or "T07_APAG"
    QString partyColumn;           // "T06_NumCliente" or "T07_NumFornec"
    QString partyTable;            // lookup and join: "T04_CLIE" or "T05_FORN"
    QString partyPrefix;           // "T04" or "T05"
    QString partyKey;              // "T04_NumCliente" or "T05_NumFornec"
    QString partyName;             // "T04_Cliente" or "T05_Fornecedor"
    QString accountInclusionMode;  // "Receitas-Inclusão" or "Despesas-Inclusão"
    QString accountMode;           // "Receitas" or "Despesas"
    QString partyLabel;            // "Nome do Cliente" or "Nome do Fornecedor"
    QString partyMissing;          // "É necessário a escolha do cliente." / "... do fornecedor."
    QString duplicateDocument;     // the question when the document is already used
    QString partyFilterItem;       // "Cliente" or "Fornecedor"
    QString listLabel;             // "Informe as iniciais do cliente/documento ou selecionar até a data de:"
    QString amountInvalid;         // "O valor recebido não é válido." / "O valor pago não é válido."
    QString amountNotPositive;     // "... não pode ser igual ou menor que zero."
    QString amountAboveTotal;      // "... não pode ser superior ao valor total."

    // A column of the entry table: Column("Valor") is "T06_Valor".
    QString Column(const char* name) const { return prefix + "_" + name; }

    static const EntryKind& Receivable();
    static const EntryKind& Payable();
};

}  // namespace app::entries
