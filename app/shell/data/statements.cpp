/*
 * Builds SQL text from table names, modes and typed filters, and runs none of it. Two functions
 * return a statement as separate lines, which the data module joins with line breaks and hands to
 * a query, while LikeOperand returns a piece for a list filter's condition. They keep no state, so
 * the result depends on the arguments alone.
 */
#include "app/shell/data/statements.h"

namespace app::shell {

// Leaves out untouched when it returns false. For "T05_FORN" with "Inclusão" it sets chain 2 and
// five lines: select, Where, the T05_Exclusao test, the T05_Desativado test and the order. With
// another mode the T05_Desativado line is missing, and no mode is refused for the tables other
// than T10_PLAN.
bool LookupFor(const QString& vTabela, const QString& vTipo, LookupStatement& out) {
    const bool inclusao = vTipo == QString::fromUtf8("Inclusão");
    auto simple = [&](int chain, const char* select, const char* exclusao, const char* desativado, const char* order,
                      const char* display) {
        out.chain = chain;
        out.lines = QStringList{select, "Where ", exclusao};
        if (inclusao) out.lines << desativado;
        out.lines << order;
        out.displayColumn = display;
        return true;
    };
    if (vTabela == "T09_GRUP")
        return simple(1, "Select T09_Grupo, T09_NumGrupo From T09_GRUP ", "T09_Exclusao is Null ",
                      "and T09_Desativado = False ", "Order By T09_Grupo", "T09_Grupo");
    if (vTabela == "T05_FORN")
        return simple(2, "Select T05_NumFornec, T05_Fornecedor From T05_FORN ", "T05_Exclusao is Null ",
                      "and T05_Desativado = False ", "Order By T05_Fornecedor", "T05_Fornecedor");
    // Both names read the same table but fill chains 3 and 4, so two bank lists can be held side
    // by side without one refill replacing the other's rows.
    if (vTabela == "T08_BANC" || vTabela == "T08_BANC2")
        return simple(vTabela == "T08_BANC" ? 3 : 4, "Select T08_Banco, T08_NumBanco From T08_BANC ",
                      "T08_Exclusao is Null ", "and T08_Desativado = False ", "Order By T08_Banco   ", "T08_Banco");
    if (vTabela == "T04_CLIE")
        return simple(5, "Select T04_NumCliente, T04_Cliente From T04_CLIE ", "T04_Exclusao  is Null ",
                      "and T04_Desativado = False ", "Order By T04_Cliente", "T04_Cliente");
    if (vTabela != "T10_PLAN") return false;
    const QString select = "Select T10_Plano, T10_NumPlano, T10_Obs From T10_PLAN ";
    if (vTipo == QString::fromUtf8("Receitas-Inclusão") || vTipo == QString::fromUtf8("Despesas-Inclusão")) {
        // The test above has let just two modes through, so the prefix is enough to tell them
        // apart: "Receitas-Inclusão" gives chain 7 and T10_Tipo = 1, "Despesas-Inclusão" chain 8
        // and T10_Tipo = 0.
        const bool receitas = vTipo.startsWith("Receitas");
        out.chain = receitas ? 7 : 8;
        out.lines = QStringList{select, "Where ", "T10_Exclusao  is Null  and ", "T10_Desativado = False and ",
                                receitas ? "T10_Tipo       = 1         " : "T10_Tipo       = 0         ",
                                "Order By T10_Plano"};
    } else if (vTipo == "Receitas" || vTipo == "Despesas") {
        const bool receitas = vTipo == "Receitas";
        // These lists include deactivated rows, so they get chains of their own and do not
        // overwrite the narrower lists in 7 and 8.
        out.chain = receitas ? 77 : 88;
        out.lines = QStringList{select, "Where ", receitas ? "T10_Tipo = 1     and " : "T10_Tipo = 0     and ",
                                "T10_Exclusao is Null ", "Order By T10_Plano   "};
    } else {
        return false;
    }
    out.displayColumn = "T10_Plano";
    return true;
}

// Joins four selects, or five with the cheques, that return the same four columns in the same
// order, as UNION requires. A Where covers only its own select, so the bank test is repeated in
// each. The signs make the values add up: a receivable settled at 250 and a payable paid at 100
// give 250 and -100, together 150.
QStringList MovBancariaLines(int vNumBanco, bool vIncluiChequePre) {
    const QString bank = "and T07_NumBanco = :pNumBanco  ";
    const QStringList bankColumns{"       T08_AGENCIA   AS MEM_AGENCIA  , ", "       T08_BANCO     AS MEM_BANCO      "};
    QStringList l;
    // A: settled receivables; the negated number keeps a receivable and a payable apart in the union.
    l << "Select (T06_NUMTITULO * -1) AS MEM_NUMTITULO, " << "       T06_VALORPAGO AS MEM_VALOR    , " << bankColumns
      << "   From T06_AREC, T08_BANC       " << "Where " << "T08_Exclusao is Null        and  "
      << "T06_Exclusao is Null        and  " << "T06_NumBanco = T08_NumBanco and  " << "T06_Quitacao <= :pData1          ";
    // This select reads T06_AREC, so it needs its own bank test; the shared one names a T07
    // column.
    if (vNumBanco > 0) l << "and T06_NumBanco = :pNumBanco  ";
    // A plain UNION drops identical rows. The title number among the columns keeps two movements
    // of the same amount at the same bank apart as long as their numbers differ.
    l << " UNION ";
    // B: uncleared post-dated cheques at face value by due date, as money out.
    if (vIncluiChequePre) {
        l << "Select T07_NUMTITULO AS MEM_NUMTITULO, " << "       (T07_VALOR * -1) AS MEM_VALOR , " << bankColumns
          << "  From T07_APAG, T08_BANC        " << "Where " << "T07_SaldoInicial  = False   and  "
          << "T07_Transferencia = False   and  " << "T07_ChequePre     = True    and  "
          << "T08_Exclusao is Null        and  " << "T07_Exclusao is Null        and  "
          << "T07_NumBanco = T08_NumBanco and  " << "T07_Vencimento <= :pData1        ";
        // The selects after this one demand T07_ChequePre = False, so a cheque listed here is not
        // counted a second time once it has a settlement date.
        if (vNumBanco > 0) l << bank;
        l << " UNION ";
    }
    // Shared by C and D, which leave the paid value's sign alone; E writes its own select to
    // negate it.
    const QStringList selectC = QStringList{"Select T07_NUMTITULO AS MEM_NUMTITULO, ",
                                            "       T07_VALORPAGO AS MEM_VALOR    , "} +
                                bankColumns + QStringList{"  From T07_APAG, T08_BANC        "};
    // C: opening balances and transfers with their stored sign.
    l << selectC << "Where " << "(T07_SaldoInicial  = True or     " << " T07_Transferencia = True ) and  "
      << "T07_ChequePre     = False   and  " << "T08_Exclusao is Null        and  "
      << "T07_Exclusao is Null        and  " << "T07_NumBanco = T08_NumBanco and  " << "T07_Quitacao <= :pData1          ";
    if (vNumBanco > 0) l << bank;
    l << " UNION ";
    // Keeps out of D and E the opening balances and transfers that C has already returned. Without
    // these tests E would list some of them again with the sign reversed.
    const QStringList flags{"T07_SaldoInicial  = False   and  ", "T07_Transferencia = False   and  ",
                            "T07_ChequePre     = False   and  "};
    const QStringList live{"T08_Exclusao is Null        and  ", "T07_Exclusao is Null        and  "};
    // D: deposits.
    l << selectC << "Where " << flags << live << "T07_Operacao = 'Dep' and " << "T07_NumBanco = T08_NumBanco and  "
      << "T07_Quitacao <= :pData1          ";
    if (vNumBanco > 0) l << bank;
    l << " UNION ";
    // E: payments, as money out (ordinary payables carry no operation code).
    l << "Select T07_NUMTITULO AS MEM_NUMTITULO, " << "       (T07_VALORPAGO * -1) AS MEM_VALOR ," << bankColumns
      << "  From T07_APAG, T08_BANC        " << "Where " << flags << live << "T07_Operacao <> 'Dep' and "
      << "T07_NumBanco = T08_NumBanco and  " << "T07_Quitacao <= :pData1          ";
    if (vNumBanco > 0) l << bank;
    // Placed after the last select, the order applies to the whole union.
    l << "Order By T08_Banco               ";
    return l;
}

// With anywhere set, typing 5%_d'a gives '%5\%\_d''a%' escape '\'. Empty text gives '%%', or '%'
// without anywhere, and both match every text that is not null.
QString LikeOperand(const QString& typed, bool anywhere) {
    const QChar escape('\\');
    QString text;
    bool escaped = false;
    for (const QChar c : typed) {
        // The backslash is escaped like the wildcards. Left alone, a typed one would act on the
        // character after it, which at the end of the text is the closing "%".
        if (c == '%' || c == '_' || c == escape) {
            text += escape;
            escaped = true;
        }
        text += c;
        if (c == '\'') text += c;
    }
    QString operand = "'" + QString(anywhere ? "%" : "") + text + "%'";
    // Text without special characters holds no backslash at all, so it needs no clause.
    if (escaped) operand += " escape '" + QString(escape) + "'";
    return operand;
}

}  // namespace app::shell
