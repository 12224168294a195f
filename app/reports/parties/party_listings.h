#pragma once
// The listings of the client and supplier registers: a short list with one line per party and a
// full sheet with every registered field, for clients and for suppliers. One form class serves the
// four; each is a row of a table with its texts, its statement lines and its layout.
#include <QButtonGroup>
#include <QStringList>
#include <vector>

#include "app/reports/common/report_form.h"

namespace app::reports {

// A field of a party's line or sheet: its label (none on a short list), the field, the character
// column where it prints and its width in characters, the line it prints on; a check box prints the
// Boolean field as a ticked or empty box followed by the label.
struct CampoCadastro {
    const char* rotulo;
    const char* campo;
    int coluna;
    int largura;
    int linha;
    bool checkBox = false;
};

struct ListagemCadastro {
    const char* forma;
    const char* caption;
    const char* titulo;
    const char* naoEncontrado;
    // "Select ...", "Where ...", the active-only line, the deactivated-only line, "Order By ...".
    const char* selecao;
    const char* onde;
    const char* soAtivos;
    const char* soDesativados;
    const char* ordem;
    const char* legenda;  // column captions of a short list ("" on a sheet)
    const char* regua;
    std::vector<CampoCadastro> campos;
    double alturaDetalhe;  // mm; a sheet closes each party with a rule
    bool ficha;
    const char* campoContagem;
};

enum class CadastroId { ClientesResumida = 0, ClientesCompleta = 1, FornecedoresResumida = 2, FornecedoresCompleta = 3 };
const ListagemCadastro& DefinicaoCadastro(CadastroId id);

// The statement lines for the choice of " Imprimir Somente ": 0 the active, 1 the deactivated, 2 all.
QStringList LinhasCadastro(const ListagemCadastro& listagem, int escolha);

// A listing of clients or suppliers, as short lines or as full sheets.
class TFormCadastro : public TReportForm {
public:
    TFormCadastro(shell::TDM& dm, CadastroId id, QWidget* parent = nullptr);

    QButtonGroup* RadioGroup2;  // " Imprimir Somente "
    const ListagemCadastro& Definicao() const { return def_; }

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override { return QString::fromUtf8(def_.titulo); }

private:
    void MontaRelatorio();
    const ListagemCadastro& def_;
};

}  // namespace app::reports
