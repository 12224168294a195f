// Every report form, the receipt and the cheque copy produced through their own forms:
//  - over the ledger fixture, their laid-out pages compared with golden files kept beside this
//    test (golden/<form>.txt; scripts/update-report-golden.sh writes them anew on purpose);
//  - over the ledger fixture plus the largest amounts the program accepts and names and addresses
//    of full length, with observations off and on: every figure prints whole and well formed, the
//    largest amount appears where the form lists it, and no text leaves the paper's margins or runs
//    into another text.
#include <QAbstractButton>
#include <QFile>
#include <QRegularExpression>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <gtest/gtest.h>

#include "app/reports/accounts/account_listing.h"
#include "app/reports/banks/bank_reports.h"
#include "app/reports/cashflow/cash_flow.h"
#include "app/reports/charts/charts.h"
#include "app/reports/cheques/cheques.h"
#include "app/reports/deleted/deleted_entries.h"
#include "app/reports/entries/entry_listings.h"
#include "app/reports/listings/listing_forms.h"
#include "app/reports/parties/party_listings.h"
#include "app/reports/receipt/receipt.h"
#include "app/reports/statements/statements.h"
#include "platform/report/engine/fonts.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/reports/ledger_fixture.h"

namespace app::reports::test {
namespace {

using platform::report::DisplayList;
using platform::report::DrawItem;
using Produced = std::optional<DisplayList>;

// One report form: its name and how the test fills its parameters and previews it.
struct FormRun {
    // Also names the golden file and is looked up in the list of forms that print the largest
    // amount, so it must match both.
    std::string name;
    // Takes the keys of the fixture's banks and whether observations are wanted; a form with no
    // use for one of them ignores it. An empty result means that nothing was produced, and the
    // tests report it as a failure.
    std::function<Produced(shell::TDM&, const std::vector<int>& banks, bool notes)> run;
};

// Drives a report form as a user would: activate, fill in, preview. The report is returned by
// value, so it outlives the form, which is a local of the calling lambda.
template <class Form>
Produced Preview(Form& form, const std::function<void(Form&)>& set) {
    // Activation comes before the parameters are set, so that it can't overwrite what the test
    // chose.
    form.FormActivate();
    set(form);
    form.BotaoVisualizaClick();
    return form.UltimoRelatorio();
}

// The whole of 2024, which takes in the April entries that AddEdgeRows writes.
void Year(TReportForm& f) {
    f.frData1->SetDate(QDate(2024, 1, 1));
    f.frData2->SetDate(QDate(2024, 12, 31));
}

// Builds the list without opening a form; a form exists only while its run function executes. The
// lambdas capture loop variables by value, because they are called after the loops have ended.
std::vector<FormRun> EveryForm() {
    std::vector<FormRun> runs;
    // The ids are numbered 0 to 3 and the count is written out, so a further listing of this kind
    // is covered only once the bound is raised.
    for (int i = 0; i < 4; ++i)
        runs.push_back({DefinicaoCadastro(static_cast<CadastroId>(i)).forma, [i](shell::TDM& dm, auto&, bool) {
                            TFormCadastro f(dm, static_cast<CadastroId>(i));
                            return Preview<TFormCadastro>(f, [](auto& f) { f.RadioGroup2->button(2)->setChecked(true); });
                        }});
    // The same applies to these six ids, 0 to 5.
    for (int i = 0; i < 6; ++i)
        runs.push_back({DefinicaoListagem(static_cast<ListagemId>(i)).forma, [i](shell::TDM& dm, auto&, bool) {
                            TFormListagem f(dm, static_cast<ListagemId>(i));
                            return Preview<TFormListagem>(f, [](auto& f) {
                                Year(f);
                                f.CheckBox1->setChecked(true);
                            });
                        }});
    // Here the bound comes from the listings' own count and follows it by itself.
    for (int i = 0; i < kListagensLancamentos; ++i)
        runs.push_back({DefinicaoLancamentos(static_cast<LancamentosId>(i)).forma, [i](shell::TDM& dm, auto&, bool notes) {
                            TFormLancamentos f(dm, static_cast<LancamentosId>(i));
                            return Preview<TFormLancamentos>(f, [notes](auto& f) {
                                Year(f);
                                // The observations choice reaches the entry listings through this
                                // box.
                                f.CheckBox2->setChecked(notes);
                                // Not every listing has the subtotal box; where there is none the
                                // pointer is null.
                                if (f.CheckBox1) f.CheckBox1->setChecked(true);
                            });
                        }});
    // TForm330 and TForm335 are one class told apart by its flag. The first has three boxes ticked
    // here, the second only CheckBox1.
    runs.push_back({"TForm330", [](shell::TDM& dm, auto&, bool) {
                        TFormFluxoCaixa f(dm, false);
                        return Preview<TFormFluxoCaixa>(f, [](auto& f) {
                            Year(f);
                            f.CheckBox1->setChecked(true);
                            f.CheckBox2->setChecked(true);
                            f.CheckBox3->setChecked(true);
                        });
                    }});
    runs.push_back({"TForm335", [](shell::TDM& dm, auto&, bool) {
                        TFormFluxoCaixa f(dm, true);
                        return Preview<TFormFluxoCaixa>(f, [](auto& f) {
                            Year(f);
                            f.CheckBox1->setChecked(true);
                        });
                    }});
    // The receipt keeps its result in UltimoRecibo and not in UltimoRelatorio, so it can't go
    // through Preview and repeats the same steps here.
    runs.push_back({"TForm350", [](shell::TDM& dm, auto&, bool notes) -> Produced {
                        TForm350 f(dm);
                        f.FormActivate();
                        // Fifty wide accented capitals test the width of the line, and also the
                        // handling of a character that takes two bytes in UTF-8.
                        f.frNome->setText(QString(50, QChar(u'Ç')));
                        // The receipt has no observations choice, so notes picks the amount
                        // instead: a large one or an ordinary one. The golden run passes true and
                        // therefore records the large amount.
                        f.frValor->SetValue(notes ? 98765432.10 : 1234.56);
                        f.frReferente->setText(QString(60, 'R'));
                        f.frData->SetDate(QDate(2024, 3, 15));
                        f.frObs1->setText(QString(60, 'O'));
                        f.frObs2->setText(QString(60, 'P'));
                        f.BotaoVisualizaClick();
                        return f.UltimoRecibo();
                    }});
    runs.push_back({"TForm355", [](shell::TDM& dm, auto&, bool) {
                        TForm355 f(dm);
                        return Preview<TForm355>(f, [](auto& f) {
                            Year(f);
                            f.RadioGroup1->button(1)->setChecked(true);  // settled payables
                        });
                    }});
    // Nothing to fill in: this form is previewed just as activation leaves it.
    runs.push_back({"TForm398", [](shell::TDM& dm, auto&, bool) {
                        TForm398 f(dm);
                        return Preview<TForm398>(f, [](auto&) {});
                    }});
    // Three charts made by one class; the kind decides which one is drawn, and the year is the
    // only parameter.
    const std::pair<const char*, GraficoMensal> monthly[] = {{"TForm400", GraficoMensal::ContasAPagarEReceber},
                                                             {"TForm410", GraficoMensal::ContasPagasERecebidas},
                                                             {"TForm420", GraficoMensal::MovimentoBancario}};
    for (const auto& [name, kind] : monthly)
        runs.push_back({name, [kind](shell::TDM& dm, auto&, bool) {
                            TFormGraficoMensal f(dm, kind);
                            return Preview<TFormGraficoMensal>(f, [](auto& f) { f.frAno->setValue(2024); });
                        }});
    // One class for both charts: TForm425 without groups, TForm430 with them.
    for (bool groups : {false, true})
        runs.push_back({groups ? "TForm430" : "TForm425", [groups](shell::TDM& dm, auto&, bool) {
                            TFormGraficoContas f(dm, groups);
                            return Preview<TFormGraficoContas>(f, [](auto& f) { Year(f); });
                        }});
    runs.push_back({"TForm450", [](shell::TDM& dm, auto&, bool) {
                        TForm450 f(dm);
                        return Preview<TForm450>(f, [](auto& f) {
                            // This report gets a single date, the last day of 2024.
                            f.frData1->SetDate(QDate(2024, 12, 31));
                            f.CheckBox3->setChecked(true);
                        });
                    }});
    runs.push_back({"TForm455", [](shell::TDM& dm, const std::vector<int>& banks, bool) {
                        TForm455 f(dm);
                        return Preview<TForm455>(f, [&](auto& f) {
                            Year(f);
                            // The second of the fixture's banks, so banks must hold at least two
                            // keys.
                            f.T08_NUMBANCO->SetKey(banks[1]);
                            f.CheckBox1->setChecked(true);
                        });
                    }});
    // TForm460 and TForm465 share a class, and the flag selects post-dated cheques.
    for (bool postDated : {false, true})
        runs.push_back({postDated ? "TForm465" : "TForm460", [postDated](shell::TDM& dm, auto&, bool) {
                            TFormCheques f(dm, postDated);
                            return Preview<TFormCheques>(f, [](auto& f) { Year(f); });
                        }});
    runs.push_back({"TForm470", [](shell::TDM& dm, const std::vector<int>& banks, bool) {
                        TForm470 f(dm);
                        return Preview<TForm470>(f, [&](auto& f) {
                            Year(f);
                            f.T08_NUMBANCO->SetKey(banks[1]);
                        });
                    }});
    for (bool annual : {false, true})
        runs.push_back({annual ? "TForm485" : "TForm480", [annual](shell::TDM& dm, auto&, bool) {
                            TFormDemonstrativo f(dm, annual);
                            return Preview<TFormDemonstrativo>(f, [](auto& f) {
                                // Only one of the two statements has a month box, so the pointer
                                // is tested. April is the month in which AddEdgeRows places its
                                // entries.
                                if (f.frMes) f.frMes->setValue(4);
                                f.frAno->setValue(2024);
                                f.CheckBox1->setChecked(true);
                                f.CheckBox2->setChecked(true);
                            });
                        }});
    for (bool half : {true, false})
        runs.push_back({half ? "TForm490" : "TForm495", [half](shell::TDM& dm, auto&, bool) {
                            TFormDemonstrativoPeriodo f(dm, half);
                            return Preview<TFormDemonstrativoPeriodo>(f, [](auto& f) {
                                // The form with a semester box gets the first half of 2024; the
                                // other one takes two dates. Both periods contain April.
                                if (f.frSemestre) {
                                    f.frSemestre->setValue(1);
                                    f.frAno->setValue(2024);
                                } else {
                                    Year(f);
                                }
                            });
                        }});
    return runs;
}

// The pages as text: per item its kind, position and size rounded to 0.1 mm, font and text.
std::string Golden(const DisplayList& list) {
    // Holds only the formatted numbers and font details. The item's own text is appended as a
    // string, so its length is not bound by this size.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "paper %.1f x %.1f, %zu page(s)\n", list.paperWidth, list.paperHeight,
                  list.pages.size());
    std::string out = "title " + list.documentName + "\n" + buffer;
    for (size_t p = 0; p < list.pages.size(); ++p) {
        out += "page " + std::to_string(p + 1) + "\n";
        std::vector<const DrawItem*> items;
        // The sort moves pointers, not items. They stay valid because list is constant and
        // outlives them.
        for (const DrawItem& item : list.pages[p].items) items.push_back(&item);
        // Orders by line and then from left to right, on the same tenths of a millimetre that are
        // printed, so noise below that can't swap rows. Example: y of 19.96 and 20.04 both become
        // 200 and count as one line. The stable sort keeps the stored order of items at the same
        // place.
        std::stable_sort(items.begin(), items.end(), [](const DrawItem* a, const DrawItem* b) {
            const long ay = std::lround(a->y * 10), by = std::lround(b->y * 10);
            return ay != by ? ay < by : std::lround(a->x * 10) < std::lround(b->x * 10);
        });
        for (const DrawItem* item : items) {
            // Vertical position first, then horizontal, then width by height, in the order used
            // for sorting.
            std::snprintf(buffer, sizeof buffer, "%6.1f %6.1f %6.1fx%-5.1f ", item->y, item->x, item->width,
                          item->height);
            out += buffer;
            switch (item->kind) {
                case DrawItem::Kind::Text:
                    // The alignment is shortened to L, R or C. Bold and underline are written only
                    // when set, so plain text gives a shorter line.
                    std::snprintf(buffer, sizeof buffer, "%s %s %.2f%s%s \"", item->align == platform::report::Align::Left ? "L" : item->align == platform::report::Align::Right ? "R" : "C",
                                  item->font.family.c_str(), item->font.pointSize, item->font.bold ? " bold" : "",
                                  item->font.underline ? " underline" : "");
                    out += buffer + item->text + "\"";
                    break;
                case DrawItem::Kind::Line: out += "line"; break;
                case DrawItem::Kind::Box: out += "box"; break;
                case DrawItem::Kind::CheckBox: out += item->checked ? "checkbox on" : "checkbox off"; break;
                case DrawItem::Kind::Fill:
                    // The colour is written as six hexadecimal digits with leading zeros.
                    std::snprintf(buffer, sizeof buffer, "fill #%06x", static_cast<unsigned>(item->color));
                    out += buffer;
                    break;
            }
            out += "\n";
        }
    }
    return out;
}

// Points into the source tree, not the build folder, so that update mode rewrites the files kept
// with the test.
std::string GoldenPath(const std::string& form) {
    return std::string(VERMANA_SOURCE_DIR) + "/tests/app/reports/golden/" + form + ".txt";
}

class EveryReportTest : public LedgerTest {
protected:
    // Amounts at the program's limit, names, addresses and descriptions of full length.
    void AddEdgeRows() {
        // Sixty characters, several of them accented. It goes through shell::ToTable before being
        // stored, while the plain ASCII fillers below are stored directly.
        const std::string name = "EDP SÃO PAULO DISTRIBUIÇÃO DE ENERGIA S.A. - FILIAL INTERIOR";
        const int longClient = Add("T04_CLIE", [&](korvel::TKORVELTable& t) {
            t.FieldByName("T04_Cliente")->SetAsString(shell::ToTable(QString::fromStdString(name)));
            t.FieldByName("T04_Endereco")->SetAsString(std::string(40, 'E'));
            t.FieldByName("T04_Bairro")->SetAsString(std::string(20, 'B'));
            t.FieldByName("T04_Cidade")->SetAsString(std::string(30, 'C'));
            t.FieldByName("T04_Telefone1")->SetAsString(std::string(18, '9'));
            t.FieldByName("T04_Obs1")->SetAsString(std::string(60, 'O'));
            t.FieldByName("T04_Desativado")->SetAsBoolean(false);
        });
        const int longSupplier = Add("T05_FORN", [&](korvel::TKORVELTable& t) {
            t.FieldByName("T05_Fornecedor")->SetAsString(shell::ToTable(QString::fromStdString(name)));
            t.FieldByName("T05_Endereco")->SetAsString(std::string(40, 'E'));
            t.FieldByName("T05_Fax")->SetAsString(std::string(18, '8'));
            t.FieldByName("T05_Telefone1")->SetAsString(std::string(18, '7'));
            t.FieldByName("T05_Obs2")->SetAsString(std::string(60, 'O'));
        });
        // The edge entries are written for the long-named parties by swapping the fixture's client
        // and supplier for a while. They are put back at the end, so that entries written later
        // get the usual parties.
        const int keptClient = client, keptSupplier = supplier;
        client = longClient;
        supplier = longSupplier;
        const char* history = "DESCRIÇÃO COMPLETA DO LANÇAMENTO COM SESSENTA CARACTERES ...";
        // Four entries that carry the largest amount and a sixty-character description, two of
        // them with eight-digit numbers. Their dates lie between 10 and 20 April 2024, inside the
        // year, the semester and the month that EveryForm asks for.
        const LedgerRow edge[] = {
            {false, -1, Day(2024, 4, 10), 0, kMaior, 0, 0, false, false, false, "", false, 3, history},
            {false, 0, Day(2024, 4, 11), Day(2024, 4, 11), kMaior, kMaior, 0, false, false, false, "", false, 3, history},
            {true, 1, Day(2024, 4, 12), Day(2024, 4, 12), kMaior, kMaior, 99999999, false, false, false, "", false, 2,
             history},
            {true, 0, Day(2024, 4, 20), 0, kMaior, 0, 99999998, true, false, false, "", false, 2, history},
        };
        for (const LedgerRow& r : edge) {
            Write(r);
            // The fixture's own list of rows is kept in step with what was written to the tables.
            rows.push_back(r);
        }
        client = keptClient;
        supplier = keptSupplier;
    }

    // Prints as "99.999.999,99", the text that the largest-amount test searches for; the two have
    // to change together.
    static constexpr double kMaior = 99999999.99;
};

// Every number in a text reads whole: thousands in groups of three and two decimals; cheque
// numbers and counts are whole numbers in groups of three.
std::vector<std::string> BadFigures(const DrawItem& item) {
    // Finds what looks like a figure. The first alternative takes digits and dots up to a comma
    // with whatever decimals follow, so that a cut "12," or "12,3" is caught. The second takes
    // dotted groups with no comma. Plain digits such as the parts of 15/03/2024 match neither and
    // are left alone.
    static const QRegularExpression figure("-?\\d[\\d.]*,\\d*|-?\\d{1,3}(\\.\\d{3})+(?![\\d,])");
    // "1.234,56" and "-0,50" pass; "1234,56" fails for its missing dot and "1.234,5" for its
    // missing decimal.
    static const QRegularExpression amount("^-?\\d{1,3}(\\.\\d{3})*,\\d\\d$");
    static const QRegularExpression number("^\\d{1,3}(\\.\\d{3})*$");
    // Elements that print whole numbers. In them "99.999.999" is right, while in any other element
    // the same text counts as an amount that lost its decimals.
    static const std::set<std::string> numbers{"T07_CHEQUE", "MEM_CHEQUE", "ppContagem", "ppQuantidade"};
    const QRegularExpression& whole = numbers.count(item.element) ? number : amount;
    const std::string& text = item.text;
    std::vector<std::string> bad;
    auto it = figure.globalMatch(QString::fromStdString(text));
    // One text may hold several figures, and each is judged by itself. An empty result means that
    // none was found wrong.
    while (it.hasNext()) {
        const QString f = it.next().captured(0);
        if (!whole.match(f).hasMatch()) bad.push_back(f.toStdString());
    }
    return bad;
}

// Returns the width of the text as drawn and sets from to where it starts, both in millimetres.
// Example: a box at 100, 30 wide, with a text of 20 starts at 100, 110 or 105 when aligned left,
// right or centred. A text of 40 aligned right starts at 90, outside its box, which the box alone
// would not show.
double Ink(const DrawItem& item, double& from) {
    const double w = platform::report::TextWidthMm(item.font, item.text);
    from = item.align == platform::report::Align::Left    ? item.x
           : item.align == platform::report::Align::Right ? item.x + item.width - w
                                                          : item.x + (item.width - w) / 2;
    return w;
}

// Runs on the plain ledger fixture, without AddEdgeRows; adding entries here would change the
// recorded pages.
TEST_F(EveryReportTest, GoldenOutput) {
    // Only the presence of the variable counts, so even an empty value switches to writing.
    const bool update = std::getenv("VERMANA_UPDATE_GOLDEN") != nullptr;
    for (const FormRun& form : EveryForm()) {
        SCOPED_TRACE(form.name);
        const Produced list = form.run(*dm, banks, true);
        if (!list) {
            // Recorded without stopping, so that the remaining forms are still compared.
            ADD_FAILURE() << "nothing produced";
            continue;
        }
        const std::string text = Golden(*list);
        const std::string path = GoldenPath(form.name);
        // In this mode the files are replaced and nothing is compared. Opening a file does not
        // create its folder, so the golden folder must already be there.
        if (update) {
            QFile out(QString::fromStdString(path));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(text.data(), static_cast<qint64>(text.size()));
            continue;
        }
        // Read as raw bytes, with no conversion of line ends, and written the same way above.
        QFile in(QString::fromStdString(path));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path << " is missing: run scripts/update-report-golden.sh";
        const std::string expected = in.readAll().toStdString();
        // An exact comparison: a shift that changes a rounded tenth of a millimetre, a font or a
        // single character is enough to fail.
        EXPECT_EQ(text, expected) << "the layout of " << form.name
                                  << " changed; if on purpose, run scripts/update-report-golden.sh";
    }
}

TEST_F(EveryReportTest, LargestAmountsAndLongestNamesPrintWhole) {
    // Has to come before the forms run, since they read the tables when they are previewed.
    AddEdgeRows();
    // The forms that list the largest amount itself (the others print it only inside sums).
    const std::set<std::string> listsTheAmount{"TForm310", "TForm320", "TForm325", "TForm330", "TForm335", "TForm340",
                                               "TForm345", "TForm380", "TForm382", "TForm384", "TForm386", "TForm387",
                                               "TForm390", "TForm392", "TForm394", "TForm396", "TForm397", "TForm455",
                                               "TForm460", "TForm465", "TForm470"};
    for (const FormRun& form : EveryForm()) {
        // The forms that ignore notes simply run twice with the same parameters; the entry
        // listings and the receipt differ between the two runs.
        for (bool notes : {false, true}) {
            SCOPED_TRACE(form.name + (notes ? " with observations" : " without observations"));
            const Produced list = form.run(*dm, banks, notes);
            if (!list) {
                ADD_FAILURE() << "nothing produced";
                continue;
            }
            // Collected over all pages of one run, because the largest amount needs to appear only
            // once somewhere in the report.
            bool largest = false;
            for (size_t p = 0; p < list->pages.size(); ++p) {
                std::vector<const DrawItem*> texts;
                // Empty texts have no ink to measure, and the texts of a chart carry a part name
                // by which they are left out.
                for (const DrawItem& item : list->pages[p].items)
                    if (item.kind == DrawItem::Kind::Text && !item.text.empty() && item.part.empty())
                        texts.push_back(&item);  // chart texts are the chart's own
                for (const DrawItem* item : texts) {
                    EXPECT_EQ(BadFigures(*item), std::vector<std::string>{}) << "\"" << item->text << "\"";
                    // The amount may stand inside a longer text, so it is searched for. The
                    // receipt prints the amount typed into it instead, and there the whole item
                    // has to match.
                    largest |= item->text.find("99.999.999,99") != std::string::npos ||
                               (form.name == "TForm350" && item->text == "R$ 98.765.432,10");
                    double from = 0;
                    // The drawn extent is measured and not the item's box, as a text can be wider
                    // than the box it was given.
                    const double width = Ink(*item, from);
                    // The column captions and their rules are 88 characters of Courier New 10, which
                    // is 186.4 mm on 186 mm between the margins.
                    EXPECT_GE(from, 12 - 0.5) << "\"" << item->text << "\" starts in the left margin";
                    // With 186 mm between margins of 12 mm the paper is 210 mm wide, so a text may
                    // end at 198.5 mm at most. The allowance of 0.5 mm covers the 0.4 mm by which
                    // the captions overrun.
                    EXPECT_LE(from + width, list->paperWidth - 12 + 0.5) << "\"" << item->text << "\" passes the right margin";
                    EXPECT_GE(item->y, 10 - 0.05) << item->text;
                    // Vertically the box is checked, against margins of 10 mm; the 0.05 mm only
                    // absorbs rounding.
                    EXPECT_LE(item->y + item->height, list->paperHeight - 10 + 0.05) << item->text;
                    for (const DrawItem* other : texts) {
                        // Both pointers lead into the items of the same page, so comparing
                        // addresses leaves out the item itself and visits each pair once.
                        if (other <= item) continue;
                        // Two texts share a line when their heights overlap by more than 0.3 mm.
                        // Example: with heights of 4, texts at 20 and 23.8 overlap by 0.2 and
                        // count as separate lines, so they may stand above one another.
                        const bool sameLine = item->y < other->y + other->height - 0.3 && other->y < item->y + item->height - 0.3;
                        if (!sameLine) continue;
                        double otherFrom = 0;
                        const double otherWidth = Ink(*other, otherFrom);
                        // The length shared by both texts, negative when there is a gap between
                        // them. Example: 10 to 40 and 38 to 60 share 40 - 38 = 2 mm, which is over
                        // the 0.3 mm allowed.
                        const double overlap = std::min(from + width, otherFrom + otherWidth) - std::max(from, otherFrom);
                        EXPECT_LE(overlap, 0.3) << "\"" << item->text << "\" runs into \"" << other->text << "\"";
                    }
                }
            }
            // The other forms show the amount only within sums, so it is not demanded of them. The
            // receipt carries its large amount only in the run with notes.
            if (listsTheAmount.count(form.name) || (form.name == "TForm350" && notes)) {
                EXPECT_TRUE(largest) << "the largest amount is not printed whole";
            }
        }
    }
}

}  // namespace
}  // namespace app::reports::test
