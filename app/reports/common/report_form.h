#pragma once
// What every report form shares on top of the template: the period with its three checks and
// messages, the statement built line by line on a scratch query with its parameters, the opening
// through the form's provider into its client dataset, the not-found message, the title with the
// period, and the subtotal band switched by a check box.
#include <QCheckBox>
#include <QDate>
#include <QStringList>
#include <functional>

#include "app/reports/template/report_template.h"

namespace korvel {
class TKORVELQuery;
}
namespace platform::ui {
class DateEdit;
class LookupCombo;
}  // namespace platform::ui

namespace app::reports {

// A date as the engine's date value.
double DiaDoBanco(const QDate& date);

// The listings place their texts by character columns of Courier New 10 (6 points a character)
// and their lines 4.2 mm apart.
inline constexpr double kColuna = 6 * 25.4 / 72;
inline constexpr double kLinha = 4.2;
// A label at a character column.
platform::report::Element TextoNaColuna(const std::string& text, int column, double top);
// A field at a character column, as wide as width characters; amounts are right-aligned in the
// mask "##,###,##0.00".
platform::report::Element CampoNaColuna(const std::string& field, int column, int width, double top,
                                        bool amount = false);
// The sum (or count) of a field over the rows, reset at each group of index resetGroup (-1 never),
// right-aligned in width characters ending before column + width.
platform::report::Element SomaNaColuna(const std::string& name, const std::string& field, int resetGroup, int column,
                                       int width, double top, const std::string& mask = "###,###,##0.00",
                                       platform::report::CalcKind kind = platform::report::CalcKind::Sum);

// Column captions over their dashed rule, from top down; the band grows to hold them.
void Legendas(platform::report::Band& band, const std::string& captions, const std::string& rule, double top);
// A rule across the page at top.
platform::report::Element Regua(double top, platform::report::LineStyle style = platform::report::LineStyle::Solid);

// The detail of the bank ledger listings: date, signed amount, cheque number (blank when 0, bold
// when asked), parcel and party on the first line, document and description under parcel and party;
// the band grows with the description.
void DetalheMovimento(platform::report::Band& d, bool boldCheque);

// The bank balance at the end of a day: the data module's bank movement up to that day (one bank
// account, or all when bank is 0; post-dated cheques when asked) opened on Query1 and its signed
// amounts added up; 0 without rows. Query1 is left closed.
double SaldoBancario(shell::TDM& dm, const QDate& day, int bank, bool postDated);

// The report form every listing descends from: period, statement, opening and subtotals.
class TReportForm : public TForm960 {
public:
    explicit TReportForm(shell::TDM& dm, QWidget* parent = nullptr);

    platform::ui::DateEdit* frData1 = nullptr;
    platform::ui::DateEdit* frData2 = nullptr;

protected:
    // Adds the period editors (inside a box with this caption, "a" between them) to the parameters.
    void CriaPeriodo(const QString& caption);
    // Adds a bank account lookup combo "T08_NUMBANCO" (keyed by T08_NumBanco) inside a box with
    // this caption.
    platform::ui::LookupCombo* CriaBanco(const QString& caption);
    // Whether the combo has a row chosen.
    static bool Escolhido(const platform::ui::LookupCombo* combo);

    // Puts today + the offsets into the period editors.
    void DatasPadrao(int daysBefore, int daysAfter);

    // The texts of the three date checks: start missing, end missing, end before the start.
    struct TextosDatas {
        const char* inicial;
        const char* final;
        const char* ordem;
    };
    static constexpr TextosDatas kTextosDatas{"A data inicial tem que ser preenchida.",
                                              "A data final tem que ser preenchida.",
                                              "A data final tem que ser posterior à inicial."};

    // The three date checks: both dates present (the start first), the end not before the start.
    // On a failure the form's text is shown, the editor focused and false returned.
    bool ChecaDatas(const TextosDatas& textos = kTextosDatas);

    // Rebuilds the query's text from the lines, lets setParams set its parameters, opens the rows
    // into the client dataset (hourglass meanwhile) and checks that some were found; when none
    // were, shows notFound and returns false. On success the report's pipeline is attached.
    bool AbreDados(korvel::TKORVELQuery& query, const QStringList& lines,
                   const std::function<void(korvel::TKORVELQuery&)>& setParams, const QString& notFound);

    // Opens a query whose text and parameters are set into the client dataset, as AbreDados does.
    bool AbreConsulta(korvel::TKORVELQuery& query, const QString& notFound);

    // titlePrefix + start date text + " a " + end date text.
    QString TituloPeriodo(const QString& titlePrefix) const;

    // Makes the band print only while the check box is checked.
    void SubtotalPor(platform::report::Band& band, QCheckBox* box);

    void Mensagem(const QString& text);
};

}  // namespace app::reports
