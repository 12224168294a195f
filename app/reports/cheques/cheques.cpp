/*
 * Builds two kinds of cheque report: a list grouped by bank account, and full-block copies that
 * spell the amount out in words. Each form lays out its bands once in the constructor, fills the
 * account list and default dates on activation, and on preparation checks the input, writes the
 * SQL and opens it through AbreDados. A refused input or an empty result shows a message and makes
 * the preparation return false. Band elements find their values by column name and the setters
 * bind parameters by name, so the SQL text, the elements and the setters have to change together.
 */
#include "app/reports/cheques/cheques.h"

#include <QGroupBox>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

#include "app/entries/common/entry_values.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::reports {

using namespace platform::report;

namespace {

const char* const kNoCheques = "Cheques inexistentes no período informado.";

// Works on its own copy and returns it, so calls can be nested around an element builder. The
// underline is set in both cases: an element already underlined loses it unless true is passed.
Element Bold(Element e, bool underline = false) {
    e.font.bold = true;
    e.font.underline = underline;
    return e;
}

// Text at a position in millimetres.
Element At(const std::string& text, double left, double top, double size = 10) {
    Element e;
    e.text = text;
    e.left = left;
    e.top = top;
    e.font.pointSize = size;
    return e;
}
// Starts from At with empty text and turns the element into a database field. The column name also
// becomes the element's name.
Element FieldAt(const std::string& field, double left, double top, double width, double size = 10) {
    Element e = At("", left, top, size);
    e.kind = ElementKind::DBText;
    e.name = field;
    e.field = field;
    e.width = width;
    return e;
}

}  // namespace

// ---- Cheque lists ----

TFormCheques::TFormCheques(shell::TDM& dm, bool postDated, QWidget* parent)
    : TReportForm(dm, parent), postDated_(postDated) {
    // The flag chosen here is fixed for the life of the form and decides titles, options, totals,
    // default dates and the shape of the query.
    setObjectName(postDated ? "TForm465" : "TForm460");
    setWindowTitle(QString::fromUtf8(postDated ? "Relação dos Cheques Pré-Datados" : "Relação dos Cheques Emitidos"));
    T08_NUMBANCO = CriaBanco(" Informe o nome do banco  (opcional) ");
    CriaPeriodo(" Com vencimento em: ");
    auto* box = new QGroupBox(QString::fromUtf8(" Classificação do relatório por ordem de: "), ScrollBox1);
    auto* row = new QHBoxLayout(box);
    RadioGroup1 = new QButtonGroup(box);
    int index = 0;
    // The button ids follow the order of this list: 0 for date, 1 for cheque number.
    // PreparaRelatorio reads id 1 as ordering by cheque, so reordering the items would swap the
    // meaning.
    for (const char* item : {postDated ? "&Data de Venc." : "&Data", "&Cheque"}) {
        auto* button = new QRadioButton(item, box);
        RadioGroup1->addButton(button, index++);
        row->addWidget(button);
    }
    RadioGroup1->button(0)->setChecked(true);
    ScrollBox1->layout()->addWidget(box);
    // The check box exists only for the list of cheques written. On the post-dated list the
    // pointer stays null and has to be tested before use.
    if (!postDated) {
        CheckBox3 = new QCheckBox(QString::fromUtf8("Incluir os cheques pré-datados"), ScrollBox1);
        ScrollBox1->layout()->addWidget(CheckBox3);
    }

    Report& r = ppReport1;
    // The group breaks when the account key changes, not the name, so two accounts with the same
    // name stay apart. It relies on the rows arriving sorted by that key, which each ordering in
    // Linhas puts first.
    Group& account = r.AddGroup("MEM_NUMBANCO");
    Band& h = account.header;
    h.Add(TextoNaColuna("Conta", 0, 0.6));
    h.Add(Bold(CampoNaColuna("MEM_BANCO", 6, 40, 0.6), true));
    Legendas(h, "   Data           Valor  Cheque  Parc./Doc. Fornecedor / Histórico",
             "---------- ------------ -------- ---------- ---------------------------------------------",
             0.6 + kLinha);
    account.keepHeaderWithNext = true;

    // The shared detail band reads the columns MEM_DATA, MEM_VALOR, MEM_CHEQUE, MEM_PARCELA,
    // MEM_DOCUMENTO, MEM_CLIEFORN and MEM_HISTORICO, so the queries in Linhas must keep these
    // aliases.
    DetalheMovimento(r.detail, true);

    // The cheques written keep one running total across the accounts; the post-dated cheques
    // total each account on its own.
    Band& f = account.footer;
    if (!postDated) f.Add(TextoNaColuna("Total", 0, 0.3));
    // Reset group 0 restarts the sum with each account, while -1 lets it run on. Column 10 with
    // width 13 ends at column 23, as the detail amount does (11 + 12), so the right-aligned
    // figures share an edge and the total has one more character of room.
    f.Add(Bold(SomaNaColuna("ppTotalConta", "MEM_VALOR", postDated ? 0 : -1, 10, 13, 0.3), true));
    f.Add(Regua(0.3 + kLinha + 0.4, LineStyle::Dashed));
    f.height = kLinha + 1.4;

    Band& s = r.summary;
    s.Add(TextoNaColuna("Total Geral", 0, 0.6));
    s.Add(Bold(SomaNaColuna("ppTotalGeral", "MEM_VALOR", -1, 10, 13, 0.6), true));
    const std::string count = postDated ? "Total de cheques a serem quitados no período: "
                                        : "Total de cheques emitidos no período: ";
    s.Add(TextoNaColuna(count, 0, 0.6 + kLinha));
    // The count is placed right after its caption, so the column is the caption's length in
    // characters. Counting bytes would be one too many, as the accented letter takes two in UTF-8:
    // the caption for cheques written has 38 characters but 39 bytes. Only rows are counted, hence
    // the empty field name.
    s.Add(Bold(SomaNaColuna("ppQuantidade", "", -1, static_cast<int>(QString::fromUtf8(count.c_str()).size()), 7,
                            0.6 + kLinha, "###,##0", CalcKind::Count)));
    s.height = 0.6 + 2 * kLinha + 0.6;
}

void TFormCheques::FormActivate() {
    TReportForm::FormActivate();
    dm_.PreencheDBlookup(*T08_NUMBANCO, "T08_BANC", QString::fromUtf8("Inclusão"));
    // Post-dated cheques are looked for mostly ahead as well as behind, so their range reaches 90
    // days either way; the cheques written get 60 days back and 30 ahead.
    if (postDated_) DatasPadrao(90, 90);
    else DatasPadrao(60, 30);
    T08_NUMBANCO->setFocus();
}

QString TFormCheques::Titulo() {
    return TituloPeriodo(QString::fromUtf8(postDated_ ? "Cheques pré-datados do período de "
                                                      : "Cheques emitidos no período de "));
}

// Builds one of three statements: the post-dated cheques alone, a union of three parts for the
// cheques written, or the same union with the post-dated part in front. postDated wins over
// withPostDated, because its branch returns early. Each part repeats :pData1 and :pData2, and
// :pNumBanco appears only when bank is true.
QStringList TFormCheques::Linhas(bool postDated, bool withPostDated, bool bank, bool byCheque) {
    QStringList l;
    // Post-dated cheques due in the period, at face value; the list of post-dated cheques carries
    // the account key in the tenth column, the list of cheques written in the fourth.
    if (postDated || withPostDated) {
        // The two fragments trade places between columns 4 and 10. Inside the union the key must
        // be fourth and the name tenth, because a UNION pairs columns by position and the later
        // parts use that order.
        const char* const number = "       T08_NUMBANCO    AS MEM_NUMBANCO , ";
        const char* const name = "       T08_BANCO       AS MEM_BANCO    , ";
        l << "Select T07_NUMTITULO   AS MEM_NUMTITULO, " << "       T07_VALOR       AS MEM_VALOR    , "
          << "       T08_AGENCIA     AS MEM_AGENCIA  , " << (postDated ? name : number)
          << "       T07_VENCIMENTO  AS MEM_DATA     , " << "       T07_HISTORICO   AS MEM_HISTORICO, "
          << "       T07_DOCUMENTO   AS MEM_DOCUMENTO, " << "       T07_PARCELA     AS MEM_PARCELA  , "
          << "       T07_CHEQUE      AS MEM_CHEQUE   , " << (postDated ? number : name)
          << "       T05_FORNECEDOR  AS MEM_CLIEFORN   " << "From T07_APAG, T08_BANC, T05_FORN   " << "Where "
          << "T07_SaldoInicial  = False       and " << "T07_Transferencia = False       and "
          << "T07_ChequePre     = True        and " << "T08_Exclusao is Null            and "
          << "T07_Exclusao is Null            and " << "T07_NumBanco    = T08_NumBanco  and "
          << "T07_NumFornec   = T05_NumFornec and " << "T07_Vencimento >= :pData1       and "
          << "T07_Vencimento <= :pData2           ";
        // The account filter belongs to a single Select, so it is added again after each part;
        // leaving it out of one would let the other accounts' cheques in there.
        if (bank) l << (postDated ? "and T07_NumBanco = :pNumBanco   " : "and T07_NumBanco = :pNumBanco     ");
        // The numbers are column positions: 10 is the account key here, 9 the cheque number and 5
        // the due date. Adding or moving a selected column changes what they sort by.
        if (postDated) return l << (byCheque ? "Order By 10 , 9 " : "Order By 10 , 5 ");
        l << " UNION ";
    }
    // The ten columns shared by the three parts of cheques written; each part appends its own
    // payee as the eleventh. Value and date are the amount paid and the settlement date here,
    // against face value and due date in the post-dated part.
    const QStringList common{"Select T07_NUMTITULO  AS MEM_NUMTITULO, ", "       T07_VALORPAGO  AS MEM_VALOR    , ",
                             "       T08_AGENCIA    AS MEM_AGENCIA  , ", "       T08_NUMBANCO   AS MEM_NUMBANCO , ",
                             "       T07_QUITACAO   AS MEM_DATA     , ", "       T07_HISTORICO  AS MEM_HISTORICO, ",
                             "       T07_DOCUMENTO  AS MEM_DOCUMENTO, ", "       T07_PARCELA    AS MEM_PARCELA  , ",
                             "       T07_CHEQUE     AS MEM_CHEQUE   , ", "       T08_BANCO      AS MEM_BANCO    , "};
    // Opening balances and transfers: the payee is the parcel text. A UNION sizes its columns by its
    // first part, so every part gives the payee the supplier name's size (60): the parcel text as
    // the first part would cut every supplier's name to 10 characters.
    l << common << "       CAST(T07_PARCELA AS VARCHAR(60))   AS MEM_CLIEFORN   " << "From T07_APAG, T08_BANC          " << "Where "
      << "(T07_SaldoInicial  = True or     " << " T07_Transferencia = True )  and " << "T07_ChequePre      = False   and "
      << "T07_Cheque         > 0       and " << "T08_Exclusao is Null         and " << "T07_Exclusao is Null         and "
      << "T07_NumBanco  = T08_NumBanco and " << "T07_Quitacao >= :pData1      and " << "T07_Quitacao <= :pData2          ";
    if (bank) l << "and T07_NumBanco = :pNumBanco  ";
    // Payables with a supplier.
    l << " UNION " << common << "       T05_FORNECEDOR AS MEM_CLIEFORN   " << "From T07_APAG, T08_BANC, T05_FORN "
      << "Where " << "T07_SaldoInicial  = False     and " << "T07_Transferencia = False     and "
      << "T07_ChequePre     = False     and " << "T07_Cheque        > 0         and " << "T08_Exclusao is Null          and "
      << "T07_Exclusao is Null          and " << "T07_NumBanco  = T08_NumBanco  and " << "T07_NumFornec = T05_NumFornec and "
      << "T07_Quitacao >= :pData1       and " << "T07_Quitacao <= :pData2           ";
    if (bank) l << "and T07_NumBanco = :pNumBanco   ";
    // Payables without a supplier: the payee is the document.
    l << " UNION " << common << "       CAST(T07_DOCUMENTO AS VARCHAR(60)) AS MEM_CLIEFORN   " << "From T07_APAG, T08_BANC           "
      << "Where " << "T07_SaldoInicial  = False     and " << "T07_Transferencia = False     and "
      << "T07_ChequePre     = False     and " << "T07_Cheque        > 0         and " << "T07_NumFornec     = 0         and "
      << "T08_Exclusao is Null          and " << "T07_Exclusao is Null          and " << "T07_NumBanco  = T08_NumBanco  and "
      << "T07_Quitacao >= :pData1       and " << "T07_Quitacao <= :pData2           ";
    if (bank) l << "and T07_NumBanco = :pNumBanco   ";
    // One ordering closes the whole union, so it can only follow the last part. Column 4 is the
    // account key, then 9 is the cheque number or 5 the date.
    l << (byCheque ? "Order By 4 , 9 " : "Order By 4 , 5 ");
    return l;
}

// The dates are checked before they are converted, and the account is optional: with none chosen
// the query covers the accounts together.
bool TFormCheques::PreparaRelatorio() {
    if (!ChecaDatas()) return false;
    const bool bank = Escolhido(T08_NUMBANCO);
    const double start = DiaDoBanco(frData1->Date()), end = DiaDoBanco(frData2->Date());
    // The null test comes first because the post-dated form has no check box.
    return AbreDados(dm_.Query1(),
                     Linhas(postDated_, CheckBox3 && CheckBox3->isChecked(), bank, RadioGroup1->checkedId() == 1),
                     [&](korvel::TKORVELQuery& q) {
                         q.ParamByName("pData1")->SetAsDate(start);
                         q.ParamByName("pData2")->SetAsDate(end);
                         // Bound under the same condition that put :pNumBanco into the SQL;
                         // without it the statement has no such parameter.
                         if (bank) q.ParamByName("pNumBanco")->SetAsInteger(static_cast<int32_t>(T08_NUMBANCO->Key()));
                     },
                     QString::fromUtf8(kNoCheques));
}

// ---- Cheque copies ----

TForm470::TForm470(shell::TDM& dm, QWidget* parent) : TReportForm(dm, parent) {
    setObjectName("TForm470");
    setWindowTitle(QString::fromUtf8("Emissão da Cópia dos Cheques"));
    T08_NUMBANCO = CriaBanco(QString::fromUtf8(" Informe a conta bancária "));
    CriaPeriodo(QString::fromUtf8(" Informe o período de quitação "));
    auto* box = new QGroupBox(QString::fromUtf8(" ou o intervalo de cheques "), ScrollBox1);
    auto* row = new QHBoxLayout(box);
    frCheque1 = new platform::ui::CalcEdit(box, 0);
    frCheque2 = new platform::ui::CalcEdit(box, 0);
    for (auto* e : {frCheque1, frCheque2}) {
        app::entries::ChequeNumberField(*e);
        e->setAccessibleName(box->title().trimmed());  // the name a refusal gives the field
        e->SetValue(0);
    }
    row->addWidget(frCheque1);
    row->addWidget(new QLabel("a", box));
    row->addWidget(frCheque2);
    ScrollBox1->layout()->addWidget(box);
    ScrollBox1->layout()->addWidget(new QLabel("Obs.: usar somente folha A4.", ScrollBox1));

    // One block per cheque; the page header and footer are not printed.
    Report& r = ppReport1;
    // With header and footer at height zero, an A4 sheet of 297 mm less two margins of 10 mm
    // leaves 277 mm, which holds three blocks of 92 mm (276 mm). Larger margins or a taller block
    // would drop that to two.
    r.page.marginTop = 10;
    r.page.marginBottom = 10;
    r.beforePrint = nullptr;
    r.pageHeader.height = 0;
    r.pageFooter.height = 0;
    // The handler already on the header is saved before it is replaced, then run first, so that
    // hiding the header has the last word over anything it sets. It is called without a test, so
    // the base form must have installed one.
    Handler frame = r.pageHeader.beforePrint;
    r.pageHeader.beforePrint = [frame](Report& rep) {
        frame(rep);
        rep.pageHeader.visible = false;
    };
    r.pageFooter.visible = false;
    Band& d = r.detail;
    d.height = 92;
    for (double top : {10.3, 17.7}) d.Add(Regua(top));
    Element twin = Regua(80.4);
    d.Add(twin);
    twin.top = 81.5;
    d.Add(twin);
    d.Add(Bold(At("Cópia do Cheque:", 2.4, 12.7)));
    Element cheque = Bold(FieldAt("T07_CHEQUE", 37.8, 12.7, 40));
    cheque.displayFormat = "###,###";
    cheque.blankWhenZero = true;
    d.Add(cheque);
    Element bank = Bold(FieldAt("T08_BANCO", 100, 12.7, 82.3));
    bank.align = Align::Right;
    d.Add(bank);
    Element amount = FieldAt("T07_VALORPAGO", 132.3, 21.7, 50);
    amount.font.underline = true;
    amount.align = Align::Right;
    amount.displayFormat = "###,###,##0.00";
    amount.blankWhenZero = true;
    d.Add(amount);
    // These two elements have no field. They stay empty until the detail's beforePrint finds them
    // by these names and fills them.
    for (auto [name, top] : {std::pair{"ppExtenso1", 33.9}, std::pair{"ppExtenso2", 38.4}}) {
        Element e = At("", 2.4, top);
        e.name = name;
        e.width = 179.9;
        d.Add(e);
    }
    d.Add(At("a ", 2.4, 44.7));
    d.Add(FieldAt("T05_FORNECEDOR", 8.5, 44.7, 170, 9));
    d.Add(At("Emissão:", 142.1, 47.6));
    d.Add(FieldAt("T07_EMISSAO", 160.6, 47.6, 25));
    d.Add(At("Vencimento:", 135.7, 52.4));
    d.Add(FieldAt("T07_QUITACAO", 160.3, 52.4, 25));
    d.Add(At("Documento:", 2.4, 59.0));
    d.Add(FieldAt("T07_DOCUMENTO", 25.4, 59.0, 40));
    d.Add(At("Parcela .:", 2.4, 63.0));
    d.Add(FieldAt("T07_PARCELA", 25.4, 63.0, 40));
    d.Add(At("Histórico:", 2.4, 66.9));
    d.Add(FieldAt("T07_HISTORICO", 25.4, 66.9, 155, 9));
    d.Add(At("Plano Contas:", 2.4, 75.7));
    d.Add(FieldAt("T10_PLANO", 31.75, 75.7, 150, 9));
    // Runs as a block is about to print, so the words come from the amount of the current row.
    d.beforePrint = [](Report& rep) {
        const auto [first, second] = Extenso(rep.Value("T07_VALORPAGO").AsFloat());
        rep.FindElement("ppExtenso1").text = first.toStdString();
        rep.FindElement("ppExtenso2").text = second.toStdString();
    };
}

std::pair<QString, QString> TForm470::Extenso(double amount) {
    // The words on one line of 86 characters filled with "*"; words that do not fit on it go on to
    // the second line instead of being cut, ahead of its asterisks.
    const bool long_ = shell::ValorPorExtensoTexto("", amount, "", 0).size() > 86;
    QStringList lines;
    shell::ValorPorExtenso(lines, "", amount, "", long_ ? 2 : 1, 86, '*', 0);
    // value() gives an empty string when the list has fewer lines than asked for, so no index can
    // run past its end.
    const QString first = lines.value(0).left(86);
    const QString rest = long_ ? shell::FormataNomeProprio(lines.value(1)) : QString();
    // Appending 90 asterisks and cutting at 90 fills the second line to a fixed length. When the
    // words fit on the first line it is 90 asterisks; a continuation of 86 characters gets 4 more.
    return {shell::FormataNomeProprio(first), (rest + QString(90, '*')).left(90)};
}

void TForm470::FormActivate() {
    TReportForm::FormActivate();
    DatasPadrao(15, 0);
    dm_.PreencheDBlookup(*T08_NUMBANCO, "T08_BANC", "");
    T08_NUMBANCO->setFocus();
}

QString TForm470::Titulo() { return QString::fromUtf8("Cópia dos cheques"); }

// Checks the account first, then both cheque numbers, and only then the period or the interval,
// each refusal putting the focus on the field at fault. Both numbers must be readable even when
// the period ends up being used.
bool TForm470::PreparaRelatorio() {
    if (!Escolhido(T08_NUMBANCO)) {
        Mensagem(QString::fromUtf8("A conta bancária precisa ser informada."));
        T08_NUMBANCO->setFocus();
        return false;
    }
    // A cheque number the table's integer column cannot hold is refused by the field's name.
    int32_t numbers[2] = {};
    for (int i = 0; i < 2; ++i) {
        platform::ui::CalcEdit* field = i == 0 ? frCheque1 : frCheque2;
        const std::optional<int64_t> number = field->Units();
        if (!number) {
            Mensagem(field->InvalidText());
            field->setFocus();
            return false;
        }
        // The narrowing depends on Units() giving no value for a number beyond 32 bits.
        numbers[i] = static_cast<int32_t>(*number);
    }
    // The mode follows the first cheque number's value (a number shown with thousands marks
    // counts as the number it is).
    const int32_t first = numbers[0], last = numbers[1];
    // A first number above zero selects by cheque and the period is not looked at, so blank dates
    // do not matter. With 120 and 150 the cheques 120 to 150 are taken; with 0 and 150 the period
    // applies and 150 is ignored; with 120 and 0 the interval is refused below.
    const bool range = first > 0;
    if (!range) {
        if (!ChecaDatas({"A data inicial precisa ser informada.", "A data final precisa ser informada.",
                         "A data final não pode ser anterior à inicial."}))
            return false;
    } else if (last < first) {
        Mensagem(QString::fromUtf8("o número do cheque final precisa ser igual ou posterior ao inicial."));
        frCheque2->setFocus();
        return false;
    }
    // Outer joins keep a cheque whose supplier, account or plan row is not found; inner joins
    // would drop its copy. The last fixed line ends in "and", so one of the two conditions below
    // has to follow.
    QStringList l{"Select * From T07_APAG    ",
                  "Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec",
                  "Left Outer Join T08_BANC on T07_NumBanco  = T08_NumBanco ",
                  "Left Outer Join T10_PLAN on T07_NumPlano  = T10_NumPlano ",
                  "Where ",
                  "T07_Exclusao is Null  and ",
                  "T07_Cheque    >  0    and ",
                  "T07_ValorPago >  0    and ",
                  "T07_NumBanco  = :P00  and "};
    if (range) l << "T07_Cheque >= :P01    and " << "T07_Cheque <= :P02        ";
    else l << "T07_Quitacao >= :P01  and " << "T07_Quitacao <= :P02      ";
    l << "Order By T07_Cheque       ";
    return AbreDados(dm_.Query0(), l,
                     [&](korvel::TKORVELQuery& q) {
                         q.ParamByName("P00")->SetAsInteger(static_cast<int32_t>(T08_NUMBANCO->Key()));
                         // :P01 and :P02 stand for cheque numbers in one mode and dates in the
                         // other, so their types must follow the same flag that chose the
                         // condition.
                         if (range) {
                             q.ParamByName("P01")->SetAsInteger(first);
                             q.ParamByName("P02")->SetAsInteger(last);
                         } else {
                             q.ParamByName("P01")->SetAsDate(DiaDoBanco(frData1->Date()));
                             q.ParamByName("P02")->SetAsDate(DiaDoBanco(frData2->Date()));
                         }
                     },
                     QString::fromUtf8("Não existem cheques para o período ou intervalo informado."));
}

}  // namespace app::reports
