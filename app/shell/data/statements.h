#pragma once
// The statements the data module builds: the lookup lists of the entry and register forms and the
// bank movement selection. Each statement is a list of lines, run joined by line breaks.
#include <QString>
#include <QStringList>

namespace app::shell {

struct LookupStatement {
    int chain = 0;            // the lookup chain that keeps the rows (1, 2, 3, 4, 5, 7, 77, 8, 88)
    QStringList lines;
    QString displayColumn;
};

// The lookup list of vTabela for the mode vTipo ("Inclusão" leaves deactivated rows out; exact
// comparisons). False for an unknown table, or for "T10_PLAN" with a mode it does not know.
bool LookupFor(const QString& vTabela, const QString& vTipo, LookupStatement& out);

// The bank movement selection up to :pData1, for all banks or for :pNumBanco when vNumBanco > 0,
// with uncleared post-dated cheques as money out when asked. Columns MEM_NUMTITULO, MEM_VALOR
// (signed), MEM_AGENCIA, MEM_BANCO.
QStringList MovBancariaLines(int vNumBanco, bool vIncluiChequePre);

// The LIKE operand of a list filter: the typed text between apostrophes, after a "%" when it may
// stand anywhere, followed by "%". The text cannot break or change the statement: apostrophes
// are doubled and the wildcards "%" and "_" match only themselves (an ESCAPE clause follows
// when the text holds one).
QString LikeOperand(const QString& typed, bool anywhere);

}  // namespace app::shell
