/*
 * Gives the report forms their shared parts: builders that place elements on a grid of character
 * columns, the filter controls for period and account, the checks on them, and the opening of the
 * data. A form creates its controls in the constructor, sets default dates on activation, and on
 * preparation calls ChecaDatas and then AbreDados or AbreConsulta. Both opening paths load the
 * rows into ClientDS1 and attach the report pipeline only once there is at least one row.
 */
#include "app/reports/common/report_form.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::reports {

// Gives midnight at the start of the day. A failed conversion is not reported, so the date has to
// be checked beforehand, as ChecaDatas does.
double DiaDoBanco(const QDate& date) {
    platform::TDateTime day = 0;
    platform::TryEncodeDateTime(date.year(), date.month(), date.day(), 0, 0, 0, 0, day);
    return day;
}

platform::report::Element TextoNaColuna(const std::string& text, int column, double top) {
    platform::report::Element e;
    e.text = text;
    e.left = column * kColuna;
    e.top = top;
    return e;
}

platform::report::Element CampoNaColuna(const std::string& field, int column, int width, double top, bool amount) {
    platform::report::Element e;
    e.kind = platform::report::ElementKind::DBText;
    e.name = field;
    e.field = field;
    e.left = column * kColuna;
    e.top = top;
    e.width = width * kColuna + 0.5;  // room for the font's rounding
    if (amount) {
        e.displayFormat = "##,###,##0.00";
        e.align = platform::report::Align::Right;
    }
    return e;
}

// Starts as a plain field and is then turned into a calculation. It gets a name of its own, apart
// from the field's; for a count the field may be empty. resetGroup is the index of the group that
// restarts it, -1 for none.
platform::report::Element SomaNaColuna(const std::string& name, const std::string& field, int resetGroup, int column,
                                       int width, double top, const std::string& mask, platform::report::CalcKind kind) {
    platform::report::Element e = CampoNaColuna(field, column, width, top);
    e.kind = platform::report::ElementKind::Calc;
    e.name = name;
    e.calc = kind;
    e.resetGroup = resetGroup;
    e.displayFormat = mask;
    e.align = platform::report::Align::Right;
    return e;
}

void Legendas(platform::report::Band& band, const std::string& captions, const std::string& rule, double top) {
    band.Add(TextoNaColuna(captions, 0, top));
    // A rule of more than 88 characters would pass the right margin: it ends there instead.
    band.Add(TextoNaColuna(rule, 0, top + kLinha)).width = rule.size() > 88 ? 186.002 : 0;
    // The band only ever grows here, so a greater height set earlier survives. With top at 0.6 the
    // two lines need 1.2 mm besides their own height.
    band.height = std::max(band.height, top + 2 * kLinha + 0.6);
}

platform::report::Element Regua(double top, platform::report::LineStyle style) {
    platform::report::Element e;
    e.kind = platform::report::ElementKind::Line;
    e.top = top;
    e.width = 186.002;
    e.lineStyle = style;
    return e;
}

// The columns leave one blank character between them: 0 to 10, 11 to 23, 24 to 32, 33 to 43, and
// 44 to 88, the last being the width at which Legendas caps its rule. Captions given to Legendas
// have to follow the same positions.
void DetalheMovimento(platform::report::Band& d, bool boldCheque) {
    using namespace platform::report;
    // The band must be able to grow with the memo added at the end, whose text may need more than
    // its one line.
    d.stretch = true;
    d.Add(CampoNaColuna("MEM_DATA", 0, 10, 0.3));
    d.Add(CampoNaColuna("MEM_VALOR", 11, 12, 0.3, true));
    Element cheque = CampoNaColuna("MEM_CHEQUE", 24, 8, 0.3);
    cheque.displayFormat = "########";
    cheque.blankWhenZero = true;
    cheque.align = Align::Right;
    cheque.font.bold = boldCheque;
    d.Add(cheque);
    d.Add(CampoNaColuna("MEM_PARCELA", 33, 10, 0.3));
    d.Add(CampoNaColuna("MEM_DOCUMENTO", 33, 10, 0.3 + kLinha));
    d.Add(CampoNaColuna("MEM_CLIEFORN", 44, 44, 0.3));
    // The description stretches over as many lines as it needs.
    Element memo = CampoNaColuna("MEM_HISTORICO", 44, 44, 0.3 + kLinha);
    memo.kind = ElementKind::Memo;
    memo.height = kLinha;
    d.Add(memo);
    d.height = 0.6 + 2 * kLinha;
}

// Adds up MEM_VALOR as it comes, so amounts must already carry their sign: 100, -30 and 5 give 75,
// and no rows give 0. It takes over the data module's shared Query1 and leaves it closed, so a
// caller cannot keep its own rows open there.
double SaldoBancario(shell::TDM& dm, const QDate& day, int bank, bool postDated) {
    dm.SelecionaMovBancaria(day, bank, postDated);
    korvel::TKORVELQuery& q = dm.Query1();
    q.Open();
    double balance = 0;
    platform::TField* value = q.FieldByName("MEM_VALOR");
    for (q.First(); !q.Eof(); q.Next()) balance += value->AsFloat();
    q.Close();
    return balance;
}

TReportForm::TReportForm(shell::TDM& dm, QWidget* parent) : TForm960(dm, parent) {
    // The Cria methods and the derived forms add their boxes to this layout, so it has to exist
    // before any of them runs.
    new QVBoxLayout(ScrollBox1);
}

// Sets frData1 and frData2, which the date methods below use without a null test; a form that
// calls those must call this first.
void TReportForm::CriaPeriodo(const QString& caption) {
    auto* box = new QGroupBox(caption, ScrollBox1);
    auto* row = new QHBoxLayout(box);
    frData1 = new platform::ui::DateEdit(box);
    frData2 = new platform::ui::DateEdit(box);
    row->addWidget(frData1);
    row->addWidget(new QLabel("a", box));
    row->addWidget(frData2);
    ScrollBox1->layout()->addWidget(box);
}

platform::ui::LookupCombo* TReportForm::CriaBanco(const QString& caption) {
    auto* box = new QGroupBox(caption, ScrollBox1);
    auto* row = new QHBoxLayout(box);
    auto* combo = new platform::ui::LookupCombo(box);
    combo->setObjectName("T08_NUMBANCO");
    combo->setProperty("KeyField", "T08_NumBanco");
    row->addWidget(combo);
    ScrollBox1->layout()->addWidget(box);
    return combo;
}

// Both the text and the key are required, so a cleared text does not count even if a key remains.
// Key 0 is a valid choice.
bool TReportForm::Escolhido(const platform::ui::LookupCombo* combo) {
    return !combo->currentText().isEmpty() && combo->Key() >= 0;
}

// Both ends are counted from today: 60 and 30 on 30 June give 1 May to 30 July.
void TReportForm::DatasPadrao(int daysBefore, int daysAfter) {
    const QDate today = platform::ui::Today();
    frData1->SetDate(today.addDays(-daysBefore));
    frData2->SetDate(today.addDays(daysAfter));
}

void TReportForm::Mensagem(const QString& text) { dm_.MyMessage(text, "OK", platform::ui::DialogType::Error, this); }

// Stops at the first problem, initial date before final, and moves the focus there. Equal dates
// pass and make a period of one day.
bool TReportForm::ChecaDatas(const TextosDatas& textos) {
    // A missing date is asked for; one typed that is no date (31/02) is said to be not valid.
    const std::pair<platform::ui::DateEdit*, const char*> dates[] = {{frData1, textos.inicial}, {frData2, textos.final}};
    for (const auto& [edit, missing] : dates) {
        if (!edit->IsBlank() && edit->Date().isValid()) continue;
        Mensagem(QString::fromUtf8(edit->IsBlank() ? missing : platform::ui::kInvalidDateText));
        edit->Edit()->setFocus();
        edit->Edit()->selectAll();
        return false;
    }
    if (frData1->Date() > frData2->Date()) {
        Mensagem(QString::fromUtf8(textos.ordem));
        frData2->Edit()->setFocus();
        return false;
    }
    return true;
}

bool TReportForm::AbreDados(korvel::TKORVELQuery& query, const QStringList& lines,
                            const std::function<void(korvel::TKORVELQuery&)>& setParams, const QString& notFound) {
    AnexaPipeline(false);
    query.Close();
    query.SetSQL("");
    // The lines are joined with line breaks, so a line without a trailing blank still stays apart
    // from the next. Parameters are set after this, as their names come from the statement.
    query.SetSQL(shell::ToTable(lines.join('\n')));
    if (setParams) setParams(query);
    return AbreConsulta(query, notFound);
}

bool TReportForm::AbreConsulta(korvel::TKORVELQuery& query, const QString& notFound) {
    // Detached here too, because a form can call this directly with a query it prepared itself. On
    // an empty result or a failure the pipeline stays detached.
    AnexaPipeline(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor comes back also when opening fails; the failure itself reaches the caller.
    struct CursorBack {
        ~CursorBack() { QGuiApplication::restoreOverrideCursor(); }
    } back;
    ClientDS1.Close();
    DSprovider1.SetDataSet(&query);
    ClientDS1.Open();
    // Being at the end right after opening means there are no rows.
    if (ClientDS1.Eof()) {
        Mensagem(notFound);
        BotaoVisualiza->setFocus();
        return false;
    }
    AnexaPipeline(true);
    return true;
}

QString TReportForm::TituloPeriodo(const QString& titlePrefix) const {
    return titlePrefix + frData1->Edit()->displayText() + " a " + frData2->Edit()->displayText();
}

void TReportForm::SubtotalPor(platform::report::Band& band, QCheckBox* box) {
    // The box is read at print time, so a change made after the form was built still counts. This
    // replaces any earlier beforePrint of the band, and both band and box must outlive the
    // report's use of it.
    band.beforePrint = [&band, box](platform::report::Report&) { band.visible = box->isChecked(); };
}

}  // namespace app::reports
