/*
 * Builds the printed registers of clients and suppliers from a table of definitions. An id picks a
 * row of the table; the form's constructor keeps a reference to that row, offers the choice
 * between active, deactivated and all parties, and lays the report out from the row's fields. When
 * the report is prepared, the row's statement fragments are put together for the button checked at
 * that moment and the query is opened with them. Sheets get their fields from a helper that turns
 * two lists of labels and fields into places on a character grid; short lists state their places
 * directly.
 */
#include "app/reports/parties/party_listings.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

#include "app/shell/data/data_module.h"

namespace app::reports {

using namespace platform::report;

namespace {

// Columns of a sheet: label, field; right label, right field. A left field with a right-hand
// neighbour ends before the neighbour's label; one without uses the line up to the margin. The
// right fields end at the margin.
constexpr int kRotulo = 0, kCampo = 15, kRotuloDireita = 52, kCampoDireita = 67;
// In characters, on a line of 87: a left field beside a neighbour gets 52 - 15 - 1 = 36, the 1
// being the gap before the neighbour's label; a left field alone gets 87 - 15 = 72; a right field
// gets 87 - 67 = 20.
constexpr int kLarguraAoLado = kRotuloDireita - kCampo - 1, kLarguraLinha = 87 - kCampo,
              kLarguraDireita = 87 - kCampoDireita;

std::vector<CampoCadastro> Ficha(std::initializer_list<std::pair<const char*, const char*>> left,
                                 std::initializer_list<std::tuple<int, const char*, const char*>> right,
                                 const char* desativado, int desativadoLinha) {
    std::vector<CampoCadastro> fields;
    auto neighboured = [&](int line) {
        if (line == desativadoLinha) return true;
        for (const auto& r : right)
            if (std::get<0>(r) == line) return true;
        return false;
    };
    int line = 0;
    for (const auto& [label, field] : left) {
        fields.push_back({label, field, kCampo, neighboured(line) ? kLarguraAoLado : kLarguraLinha, line});
        ++line;
    }
    for (const auto& [at, label, field] : right) fields.push_back({label, field, kCampoDireita, kLarguraDireita, at});
    // Width 0 is only a filler, since the box is drawn with a fixed size and its label follows it.
    // Designated initialisers must keep the order in which the struct declares its members.
    fields.push_back({.rotulo = "Desativado",
                      .campo = desativado,
                      .coluna = kRotuloDireita,
                      .largura = 0,
                      .linha = desativadoLinha,
                      .checkBox = true});
    return fields;
}

// The rows stand in the order of CadastroId, whose value is the index, so a new listing needs its
// enumerator and its row at the same position. The vector is static, built on the first call and
// not changed afterwards; that keeps the references held by the forms valid.
const std::vector<ListagemCadastro>& Cadastros() {
    static const std::vector<ListagemCadastro> cadastros{
        {
            .forma = "TForm300",
            .caption = "Relação dos Clientes (Resumido)",
            .titulo = "Relação dos clientes (resumida)",
            .naoEncontrado = "Clientes não encontrados.",
            .selecao = "Select * From T04_CLIE      ",
            .onde = "Where T04_Exclusao is Null  ",
            .soAtivos = "and T04_Desativado = False",
            .soDesativados = "and T04_Desativado = True ",
            .ordem = "Order By T04_Cliente        ",
            .legenda = "Nome do Cliente                                    Desat. Data Nasc. Telefone 1",
            .regua = "-------------------------------------------------- ------ ---------- -------------------",
            .campos = {{"", "T04_CLIENTE", 0, 50, 0},
                       {.rotulo = "", .campo = "T04_DESATIVADO", .coluna = 53, .largura = 0, .linha = 0,
                        .checkBox = true},
                       {"", "T04_DATANASC", 58, 10, 0},
                       {"", "T04_TELEFONE1", 69, 19, 0}},
            .alturaDetalhe = kLinha + 0.6,
            .ficha = false,
            .campoContagem = "T04_NUMCLIENTE",
        },
        {
            .forma = "TForm302",
            .caption = "Relação dos Clientes (Completa)",
            .titulo = "Relação dos clientes (completa)",
            .naoEncontrado = "Clientes não encontrados.",
            .selecao = "Select * From T04_Clie      ",
            .onde = "Where T04_Exclusao is Null  ",
            .soAtivos = "and T04_Desativado = False",
            .soDesativados = "and T04_Desativado = True ",
            .ordem = "Order By T04_Cliente        ",
            .legenda = "",
            .regua = "",
            .campos = Ficha({{"Número ......:", "T04_NUMCLIENTE"},
                             {"Cliente .....:", "T04_CLIENTE"},
                             {"Data Nasc. ..:", "T04_DATANASC"},
                             {"Nome do Pai .:", "T04_NOMEPAI"},
                             {"Nome da Mãe .:", "T04_NOMEMAE"},
                             {"Cônjuge .....:", "T04_CONJUGE"},
                             {"Escolaridade :", "T04_ESCOLARIDADE"},
                             {"Naturalidade :", "T04_NATURALIDADE"},
                             {"Telefone 1 ..:", "T04_TELEFONE1"},
                             {"Telefone 2 ..:", "T04_TELEFONE2"},
                             {"Fone Contato :", "T04_FONECONTATO"},
                             {"Contato .....:", "T04_NOMECONTATO"},
                             {"Endereço ....:", "T04_ENDERECO"},
                             {"Bairro ......:", "T04_BAIRRO"},
                             {"Cidade ......:", "T04_CIDADE"},
                             {"Ponto Refer. :", "T04_PONTOREFER"},
                             {"e-mail ......:", "T04_INTERNET"},
                             {"site ........:", "T04_SITE"},
                             {"Observações .:", "T04_OBS1"},
                             {"", "T04_OBS2"}},
                            {{0, "Cadastrado em:", "T04_DATACADASTRO"},
                             {2, "Sexo ........:", "T04_SEXO2"},
                             {6, "CNPJ ........:", "T04_CNPJ"},
                             {7, "Inscr. Estad.:", "T04_INSCRICAO"},
                             {8, "CPF .........:", "T04_CPF"},
                             {9, "Identidade ..:", "T04_IDENTIDADE"},
                             {10, "CEP .........:", "T04_CEP"},
                             {11, "Estado ......:", "T04_ESTADO"}},
                            "T04_DESATIVADO", 13),
            .alturaDetalhe = 94,
            .ficha = true,
            .campoContagem = "T04_NUMCLIENTE",
        },
        {
            .forma = "TForm305",
            .caption = "Relação dos Fornecedores (Resumida)",
            .titulo = "Relação dos fornecedores (resumida)",
            .naoEncontrado = "Fornecedores não encontrados.",
            .selecao = "Select * From T05_Forn      ",
            .onde = "Where T05_Exclusao is Null  ",
            .soAtivos = "and T05_Desativado = False",
            .soDesativados = "and T05_Desativado = True ",
            .ordem = "Order By T05_Fornecedor     ",
            .legenda = "Nome do Fornecedor                             Desat. Telefone 1        Fax",
            .regua = "---------------------------------------------- ------ ----------------- ----------------",
            .campos = {{"", "T05_FORNECEDOR", 0, 46, 0},
                       {.rotulo = "", .campo = "T05_DESATIVADO", .coluna = 49, .largura = 0, .linha = 0,
                        .checkBox = true},
                       {"", "T05_TELEFONE1", 54, 17, 0},
                       {"", "T05_FAX", 72, 16, 0}},
            .alturaDetalhe = kLinha + 0.6,
            .ficha = false,
            .campoContagem = "T05_NUMFORNEC",
        },
        {
            .forma = "TForm307",
            .caption = "Relação dos Fornecedores (Completa)",
            .titulo = "Relação dos fornecedores (completa)",
            .naoEncontrado = "Fornecedores não encontrados.",
            .selecao = "Select * From T05_Forn      ",
            .onde = "Where T05_Exclusao is Null  ",
            .soAtivos = "and T05_Desativado = False",
            .soDesativados = "and T05_Desativado = True ",
            .ordem = "Order By T05_Fornecedor     ",
            .legenda = "",
            .regua = "",
            .campos = Ficha({{"Número ......:", "T05_NUMFORNEC"},
                             {"Fornecedor ..:", "T05_FORNECEDOR"},
                             {"Contato .....:", "T05_CONTATO"},
                             {"Telefone 1 ..:", "T05_TELEFONE1"},
                             {"Telefone 2 ..:", "T05_TELEFONE2"},
                             {"Fax .........:", "T05_FAX"},
                             {"Endereço ....:", "T05_ENDERECO"},
                             {"Bairro ......:", "T05_BAIRRO"},
                             {"Cidade ......:", "T05_CIDADE"},
                             {"Ponto Refer. :", "T05_PONTOREFER"},
                             {"e-mail ......:", "T05_INTERNET"},
                             {"site ........:", "T05_SITE"},
                             {"Observações .:", "T05_OBS1"},
                             {"", "T05_OBS2"}},
                            {{0, "Cadastrado em:", "T05_DATACADASTRO"},
                             {3, "CNPJ ........:", "T05_CNPJ"},
                             {4, "Inscr. Estad.:", "T05_INSCRICAO"},
                             {7, "CEP .........:", "T05_CEP"},
                             {8, "Estado ......:", "T05_ESTADO"}},
                            "T05_DESATIVADO", 9),
            .alturaDetalhe = 61,
            .ficha = true,
            .campoContagem = "T05_NUMFORNEC",
        },
    };
    return cadastros;
}

}  // namespace

// With at, an id that has no row throws std::out_of_range instead of reading past the table.
const ListagemCadastro& DefinicaoCadastro(CadastroId id) { return Cadastros().at(static_cast<size_t>(id)); }

QStringList LinhasCadastro(const ListagemCadastro& l, int escolha) {
    QStringList lines{QString::fromUtf8(l.selecao), QString::fromUtf8(l.onde)};
    // The two optional lines begin with "and", so they must follow the Where line and precede
    // Order By. Any other choice adds nothing, which covers 2 for all parties and also the -1 that
    // QButtonGroup::checkedId returns when no button is checked.
    if (escolha == 0) lines << QString::fromUtf8(l.soAtivos);
    if (escolha == 1) lines << QString::fromUtf8(l.soDesativados);
    lines << QString::fromUtf8(l.ordem);
    return lines;
}

TFormCadastro::TFormCadastro(shell::TDM& dm, CadastroId id, QWidget* parent)
    : TReportForm(dm, parent), def_(DefinicaoCadastro(id)) {
    setObjectName(def_.forma);
    setWindowTitle(QString::fromUtf8(def_.caption));
    auto* box = new QGroupBox(" Imprimir Somente ", ScrollBox1);
    auto* row = new QHBoxLayout(box);
    RadioGroup2 = new QButtonGroup(box);
    int index = 0;
    // The ids given to the buttons follow the order of this list, and LinhasCadastro takes them as
    // its choice: 0, 1 and 2. Reordering the captions alone would print the wrong parties.
    for (const char* item : {"Os Ativos", "Os Desativados", "Todos"}) {
        auto* button = new QRadioButton(item, box);
        RadioGroup2->addButton(button, index++);
        row->addWidget(button);
    }
    // One button must start checked; with none, the listing would take in all parties.
    RadioGroup2->button(0)->setChecked(true);
    ScrollBox1->layout()->addWidget(box);
    // The layout depends on def_ alone and not on the buttons, so building it once is enough.
    MontaRelatorio();
}

bool TFormCadastro::PreparaRelatorio() {
    // The checked button is read on each call, so a choice changed between two runs takes effect
    // on the next one.
    return AbreDados(dm_.Query1(), LinhasCadastro(def_, RadioGroup2->checkedId()), nullptr,
                     QString::fromUtf8(def_.naoEncontrado));
}

// Turns the grid of the definition into page positions: a column is multiplied by kColuna, a line
// by kLinha, with 0.3 added at the top.
void TFormCadastro::MontaRelatorio() {
    Report& r = ppReport1;
    // Sheets print a label beside each field, so they have no column captions and their legend and
    // rule are empty strings.
    if (!def_.ficha) Legendas(r.pageHeader, def_.legenda, def_.regua, 15.1);
    for (const CampoCadastro& c : def_.campos) {
        const double top = 0.3 + c.linha * kLinha;
        if (c.checkBox) {
            Element box;
            box.kind = ElementKind::CheckBox;
            box.name = c.campo;
            box.field = c.campo;
            box.left = c.coluna * kColuna;
            // The box sits 0.3 lower than the text of its line. Its width is a fixed 3.2, so
            // largura is not used here.
            box.top = top + 0.3;
            box.width = 3.2;
            r.detail.Add(box);
            // A missing label is an empty string, not a null pointer, because the first character
            // is read. On a sheet the box is at column 52 and its label at 54.
            if (*c.rotulo) r.detail.Add(TextoNaColuna(c.rotulo, c.coluna + 2, top));
            continue;
        }
        if (*c.rotulo) {
            // The label's column is derived from the field's: only a field exactly at column 67
            // has its label at 52, any other has it at 0. A labelled field placed elsewhere would
            // need a new case.
            const int labelColumn = c.coluna == kCampoDireita ? kRotuloDireita : kRotulo;
            r.detail.Add(TextoNaColuna(c.rotulo, labelColumn, top));
        }
        Element field = CampoNaColuna(c.campo, c.coluna, c.largura, top);
        if (def_.ficha) {
            // A value longer than its room wraps within the party's block, which grows with it.
            field.kind = ElementKind::Memo;
            field.height = kLinha;
        }
        r.detail.Add(field);
    }
    r.detail.height = def_.alturaDetalhe;
    // The band has to stretch with the memos of a sheet; a short list keeps its fixed height.
    r.detail.stretch = def_.ficha;
    if (def_.ficha) {
        // The rule is placed 2 above the end of the band, at 92 on the client sheet and 59 on the
        // supplier sheet. The last line of fields must end before it, so added lines call for a
        // larger alturaDetalhe.
        r.detail.Add(Regua(def_.alturaDetalhe - 2));
    }
    r.summary.height = kLinha + 1.2;
    Element label = TextoNaColuna("Total ...:", 0, 0.6);
    label.font = FontStyle{"Arial", 10, true, false};
    r.summary.Add(label);
    // Counts records by the key field named in the definition instead of adding up values. The
    // mask's seven characters fit the width of 8.
    Element count = SomaNaColuna("ppContagem", def_.campoContagem, -1, 12, 8, 0.6, "###,###", CalcKind::Count);
    count.font = label.font;
    r.summary.Add(count);
}

}  // namespace app::reports
