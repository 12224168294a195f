/*
 * Takes the data of a receipt in a dialog, lays them out on one A4 page and previews or prints it.
 * Both buttons follow the same path: the amount is checked and kept in vValor, the issuer's data
 * are saved to T03_CONF, Query0 is opened on that table, and the layout makes a copy for each row
 * that fits on the page. The texts come from the dialog's fields just before the detail band
 * prints, so the rows only set how many copies there are. Those fields are typed, taken from a
 * settled entry chosen in a lookup, or given by the caller of EmiteRecibo.
 */
#include "app/reports/receipt/receipt.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QVBoxLayout>

#include "app/reports/common/dataset_rows.h"
#include "app/reports/common/run_guard.h"
#include "app/reports/receipt/receipt_lookup.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "engine/components/table/table.h"
#include "platform/report/output/output.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/keys/key_navigator.h"
#include "platform/ui/message/message_service.h"

namespace app::reports {

using namespace platform::report;

namespace {

// The band's height decides how many copies fit. Two bands of 130 take 260 of the 297 of an A4
// page, which leaves 37 for both margins; after one band of 230 there is no room for a second.
constexpr double kBandaDupla = 130, kBandaSimples = 230;

// Width and alignment keep the defaults of Element; callers that need a bounded or aligned text
// set them on the result before adding it.
Element Texto(const char* name, double left, double top, const std::string& text = {}, double size = 10,
              bool bold = false) {
    Element e;
    e.name = name;
    e.left = left;
    e.top = top;
    e.text = text;
    e.font.pointSize = size;
    e.font.bold = bold;
    return e;
}

// A text centred across the receipt's frame.
Element Centrado(const char* name, double top, double size, bool bold) {
    // Left and width repeat those of the ppMoldura box, so the text is centred on the frame; a
    // change to the frame must be made here too.
    Element e = Texto(name, 0.3, top, {}, size, bold);
    e.width = 185.5;
    e.align = Align::Center;
    return e;
}

// QLineEdit applies the limit to setText as well as to typing, so longer values from a table or
// the lookup are cut. In a field of 60, "Documento " leaves 50 characters for the number.
QLineEdit* Campo(int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    return edit;
}

}  // namespace

TForm350::TForm350(shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    MontaDialogo();
    MontaRelatorio();
}

void TForm350::MontaDialogo() {
    setObjectName("TForm350");
    setWindowTitle(QString::fromUtf8("Emissão do Recibo"));
    platform::ui::KeepShownSize(*this);
    setModal(true);
    auto* issuer = new QGroupBox(" Dados do Emitente ", this);
    auto* issuerForm = new QFormLayout(issuer);
    frEmitente = Campo(40, issuer);
    frCNPJ = Campo(40, issuer);
    frCidade = Campo(40, issuer);
    issuerForm->addRow("Emitente", frEmitente);
    issuerForm->addRow("CPF/CNPJ", frCNPJ);
    issuerForm->addRow("Cidade/UF", frCidade);
    auto* receipt = new QFormLayout;
    frNome = Campo(50, this);
    frValor = new platform::ui::CalcEdit(this, 2);
    frValor->SetMaxDigits(13);
    // The starting amount of 1,00 lies within the limits that PreparaRecibo checks.
    frValor->SetValue(1);
    frReferente = Campo(60, this);
    frData = new platform::ui::DateEdit(this);
    frObs1 = Campo(60, this);
    frObs2 = Campo(60, this);
    receipt->addRow("Recebi de", frNome);
    receipt->addRow(QString::fromUtf8("a importância de "), frValor);
    receipt->addRow("Referente a", frReferente);
    receipt->addRow("em", frData);
    receipt->addRow(QString::fromUtf8("Observações"), frObs1);
    receipt->addRow("", frObs2);
    CheckBox1 = new QCheckBox("Emitir 2 recibos por folha", this);
    CheckBox1->setChecked(true);
    BotaoConsulta =
        new QPushButton("Clique aqui para emitir um recibo a partir de uma conta recebida (opcional)", this);
    // In a QDialog push buttons are auto-default, and Enter in an edit would click one of them. It
    // is turned off here and for the two buttons below, so Enter in a field does not open the
    // lookup, preview or print.
    BotaoConsulta->setAutoDefault(false);
    connect(BotaoConsulta, &QPushButton::clicked, this, [this] { BotaoConsultaClick(); });
    BotaoVisualiza = new QPushButton("&Visualizar", this);
    BotaoVisualiza->setToolTip("Visualiza");
    BotaoImprime = new QPushButton("&Imprimir", this);
    BotaoImprime->setToolTip("Imprime");
    for (QPushButton* b : {BotaoVisualiza, BotaoImprime}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BotaoVisualiza);
    buttons->addWidget(BotaoImprime);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BotaoConsulta);
    layout->addWidget(issuer);
    layout->addLayout(receipt);
    layout->addWidget(CheckBox1);
    layout->addLayout(buttons);
    connect(BotaoVisualiza, &QPushButton::clicked, this, [this] { BotaoVisualizaClick(); });
    connect(BotaoImprime, &QPushButton::clicked, this, [this] { BotaoImprimeClick(); });
    navigator_ = std::make_unique<platform::ui::KeyNavigator>(this);
    // Focus starts on the payer's name, although the lookup button and the issuer's fields stand
    // above it.
    frNome->setFocus();
}

void TForm350::MontaRelatorio() {
    // One A4 page, one copy per configuration row in the detail band.
    Report& r = ppReport1;
    r.documentName = "Emissão do Recibo";
    // A row whose copy no longer fits is dropped instead of starting a second page. This is what
    // gives a single receipt when the band is 230 high and the table has more rows.
    r.pageLimit = 1;
    r.page.SetA4(false);
    r.page.marginLeft = 12;
    r.page.marginRight = 12;
    r.page.marginTop = 12;
    r.page.marginBottom = 15;
    // The report is built once, but the box can be ticked or cleared between runs, so the band's
    // height is chosen again at the start of each run.
    r.beforePrint = [this](Report& rep) {
        rep.page.SetA4(false);
        rep.detail.height = CheckBox1->isChecked() ? kBandaDupla : kBandaSimples;
    };
    Band& d = r.detail;
    d.height = kBandaDupla;
    Element frame;
    frame.kind = ElementKind::Box;
    frame.name = "ppMoldura";
    frame.left = 0.3;
    frame.top = 0.3;
    frame.width = 185.5;
    // The frame ends at 0.3 + 119.9 = 120.2, so in a band of 130 nearly 10 remain as the gap
    // between the two copies.
    frame.height = 119.9;
    d.Add(frame);
    Element title = Texto("ppTitulo", 66.7, 4.5, "===  R E C I B O  ===", 16);
    title.font.family = "Arial";
    d.Add(title);
    Element value = Texto("ppValor", 146.8, 16.1, {}, 12, true);
    value.width = 36.8;
    value.align = Align::Right;
    value.font.underline = true;
    d.Add(value);
    d.Add(Texto("ppRecebemos", 16.7, 28.8, "Recebemos de "));
    Element payer = Texto("ppNome", 47.6, 28.8, {}, 11, true);
    payer.width = 95.5;
    d.Add(payer);
    d.Add(Texto("ppImportancia", 145.5, 28.8, "a importância de"));
    Element words1 = Texto("ppExtenso1", 3.4, 36.8);
    words1.width = 180.2;
    d.Add(words1);
    Element words2 = Texto("ppExtenso2", 3.7, 45.2);
    // The second line of words ends at 3.7 + 171.5 = 175.2, short of the closing mark that ppFecha
    // prints at 178.9.
    words2.width = 171.5;
    d.Add(words2);
    d.Add(Texto("ppFecha", 178.9, 45.2, "),"));
    d.Add(Texto("ppReferente", 3.7, 53.4, "Referente a "));
    d.Add(Texto("ppReferenteTexto", 32.3, 53.4, {}, 10, true));
    d.Add(Texto("ppObs1", 3.7, 64.6));
    d.Add(Texto("ppObs2", 3.7, 70.1));
    Element place = Texto("ppLocalData", 3.1, 88.6, {}, 10, true);
    place.width = 179.9;
    place.align = Align::Center;
    d.Add(place);
    Element signature = Centrado("ppAssinatura", 103.2, 10, false);
    signature.text = std::string(45, '-');
    d.Add(signature);
    d.Add(Centrado("ppEmitente", 108.2, 10, true));
    d.Add(Centrado("ppCNPJ", 112.7, 10, true));
    // Elements added without text are filled here, found by name; a name changed above must be
    // changed in ppDetailBand1BeforePrint too.
    d.beforePrint = [this](Report&) { ppDetailBand1BeforePrint(); };
}

// The table belongs to the data module and not to the form, so it is closed here if still open. A
// destructor is noexcept by default: an exception leaving it would end the program, hence the
// catch.
TForm350::~TForm350() {
    try {
        if (dm_.Config().Active()) dm_.Config().Close();
    } catch (...) {
        // Closing is best effort: nothing is read from it afterwards.
    }
}

void TForm350::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, and loading again would overwrite issuer data already
    // edited. A suppressed activation leaves activated_ false, so a later show can still load
    // them.
    if (activated_ || platform::ui::MessageService::ActivationSuppressed(this)) return;
    activated_ = true;
    FormActivate();
}

void TForm350::closeEvent(QCloseEvent* event) {
    if (dm_.Config().Active()) dm_.Config().Close();
    QDialog::closeEvent(event);
}

// Accepting, rejecting and Escape come through here without a close event, while closing a visible
// window passes through closeEvent and then here. The Active test makes the second pass do
// nothing.
void TForm350::done(int result) {
    if (dm_.Config().Active()) dm_.Config().Close();
    QDialog::done(result);
}

// Only the issuer's three fields are written, so values that EmiteRecibo set before the dialog was
// shown stay. The flag is set here as well, so that a direct call before the first show is not
// repeated by showEvent.
void TForm350::FormActivate() {
    activated_ = true;
    try {
        korvel::TKORVELTable& config = dm_.Config();
        config.Open();
        frEmitente->setText(shell::FromTable(config.FieldByName("T03_Emitente")->DisplayText()));
        frCidade->setText(shell::FromTable(config.FieldByName("T03_Cidade")->DisplayText()));
        frCNPJ->setText(shell::FromTable(config.FieldByName("T03_CNPJ")->DisplayText()));
        config.Close();
    } catch (...) {
        dm_.MyMessage("Não foi possível acessar os arquivos de dados. Tente novamente.", "OK",
                      platform::ui::DialogType::Error, this);
        // This can run inside showEvent, so the close is queued and happens once the event loop is
        // back, not halfway through showing the dialog.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// On true, vValor is set and Query0 stands open on T03_CONF, which GeraRecibo relies on. On false
// the user has already had a message, and the callers just return.
bool TForm350::PreparaRecibo() {
    // The amount's limits (0,01 to 99.999.999,00): outside them the receipt would print a negative
    // or empty amount in words, or a figure too long for its field.
    const std::optional<int64_t> valor = frValor->Units();
    if (!valor || *valor < 1 || *valor > 9999999900) {
        dm_.MyMessage("O valor do recibo deve estar entre 0,01 e 99.999.999,00.", "OK",
                      platform::ui::DialogType::Error, this);
        frValor->setFocus();
        return false;
    }
    // Units counts hundredths: 12345 becomes 123.45. The printed figure and the words both come
    // from vValor, so they agree.
    vValor = static_cast<double>(*valor) / 100;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors form a stack, so each set needs one restore. The destructor does it on each
    // way out, including the early return and an exception from the database calls.
    struct CursorBack {
        ~CursorBack() { QGuiApplication::restoreOverrideCursor(); }
    } back;
    korvel::TKORVELQuery& q = dm_.Query0();
    // A blank issuer skips the update, so the stored data are not replaced by an empty name; the
    // city and CNPJ are then not saved either.
    if (!frEmitente->text().trimmed().isEmpty()) {
        // Every configuration row takes the issuer's data, in a transaction synced at commit.
        dm_.GravaEmTransacao([&] {
            q.Close();
            q.SetSQL("");
            q.SetSQL(shell::ToTable(QStringList{"Update T03_CONF              ", "Set                          ",
                                                "T03_Emitente = :P0 ,         ", "T03_Cidade   = :P1 ,         ",
                                                "T03_CNPJ     = :P2           "}
                                        .join('\n')));
            // Parameters are set by position, so this order must match :P0, :P1 and :P2 in the
            // statement.
            q.Params().ItemAt(0)->SetAsString(shell::ToTable(frEmitente->text()));
            q.Params().ItemAt(1)->SetAsString(shell::ToTable(frCidade->text()));
            q.Params().ItemAt(2)->SetAsString(shell::ToTable(frCNPJ->text()));
            q.ExecSQL();
        });
    }
    // The same query object ran the update, so it is closed before it gets the new statement. An
    // empty table would give a page with no receipt, hence the Eof test.
    q.Close();
    q.SetSQL("Select * From T03_CONF ");
    q.Open();
    if (q.Eof()) {
        q.Close();
        dm_.MyMessage("A tabela T03_CONF.DAT precisa ter 2 registros. Contacte o suporte.", "OK",
                      platform::ui::DialogType::Error, this);
        BotaoVisualiza->setFocus();
        return false;
    }
    return true;
}

void TForm350::ppDetailBand1BeforePrint() {
    Report& r = ppReport1;
    const double valor = vValor;
    r.FindElement("ppValor").text = ("R$ " + platform::ui::FormatAmount(valor, 2)).toStdString();
    // The asterisks fill the line after the name, leaving no blank room behind it.
    r.FindElement("ppNome").text = (frNome->text() + QString(80, '*')).toStdString();
    QStringList words;
    shell::ValorPorExtenso(words, "", valor, "", 2, 75, '*', 0);
    r.FindElement("ppExtenso1").text = ("(" + words.value(0)).toStdString();
    // QStringList::value returns an empty string when there is no second line, so a short amount
    // prints asterisks alone here.
    r.FindElement("ppExtenso2").text = (words.value(1) + QString(80, '*')).toStdString();
    r.FindElement("ppReferenteTexto").text = (frReferente->text() + ".").toStdString();
    // The second note depends on the first: with frObs1 empty, neither is printed. The elements
    // persist between runs, so empty strings must be assigned to clear earlier notes. The six
    // spaces match the length of "Obs.: ".
    const bool obs = !frObs1->text().isEmpty();
    r.FindElement("ppObs1").text = obs ? ("Obs.: " + frObs1->text()).toStdString() : std::string();
    r.FindElement("ppObs2").text = obs ? ("      " + frObs2->text()).toStdString() : std::string();
    r.FindElement("ppLocalData").text = (frCidade->text() + ", " + frData->Edit()->displayText()).toStdString();
    r.FindElement("ppEmitente").text = frEmitente->text().toStdString();
    r.FindElement("ppCNPJ").text = frCNPJ->text().toStdString();
}

DisplayList TForm350::GeraRecibo() {
    // Two copies need two bands on the page: a top margin that leaves no room for the second one
    // is narrowed to what fits, so that the ticked option always gives two receipts.
    double top = dm_.vMargemSuperior;
    if (CheckBox1->isChecked()) {
        const PageSetup& p = ppReport1.page;
        // With a bottom margin of 15 the limit is 297 - 15 - 260 = 22: a configured margin of 30
        // becomes 22, while 12 stays. The margin is taken from dm_ on each run, so the narrowing
        // does not carry over to a single receipt.
        top = std::min(top, 297.0 - p.marginBottom - 2 * kBandaDupla);
    }
    // A negative margin, configured or left by the subtraction above, becomes 0.
    ppReport1.page.marginTop = std::max(0.0, top);
    DataSetRows rows(dm_.Query0());
    DisplayList list = LayOut(ppReport1, rows);
    last_ = list;
    return list;
}

void TForm350::BotaoVisualizaClick() {
    ExecutaRelatorio(dm_, this, [this] {
        if (!PreparaRecibo()) return;
        PreviewOptions options;
        options.parent = this;
        PreviewReport(GeraRecibo(), options);
    });
}

void TForm350::BotaoImprimeClick() {
    bool prepared = false;
    const bool ran = ExecutaRelatorio(dm_, this, [&] {
        if (!PreparaRecibo()) return;
        prepared = true;
        PrintReport(GeraRecibo(), this);
    });
    // The dialog closes only if the run went through and the data passed the checks. After a
    // refused amount prepared stays false and the form remains open for correction; previewing
    // does not close it at all.
    if (ran && prepared) close();
}

void TForm350::BotaoConsultaClick() {
    ExecutaRelatorio(dm_, this, [this] {
        TForm351 lookup(dm_, this);
        platform::ui::RunModal(lookup);
        // Without a current row in the lookup the fields keep what they had. The lookup lives
        // until the end of this block because its values are read after it has closed.
        if (!lookup.TemLinhaCorrente()) return;
        frNome->setText(lookup.Valor("T04_CLIENTE").toString());
        frValor->SetValue(lookup.Valor("T06_VALORPAGO").toDouble());
        frReferente->setText(lookup.Valor("T06_HISTORICO").toString());
        frData->SetDate(lookup.Valor("T06_QUITACAO").toDate());
        const QString document = lookup.Valor("T06_DOCUMENTO").toString();
        if (!document.isEmpty()) frObs1->setText("Documento " + document);
        frNome->setFocus();
    });
}

// The fields are filled before the dialog opens, and the user can still change them there.
// RunModal has to return before the form, a local object, is destroyed.
void EmiteRecibo(shell::TDM& dm, const QDate& data, const QString& referente, double valor, const QString& nome,
                 const QString& documento, QWidget* parent) {
    TForm350 form(dm, parent);
    form.frData->SetDate(data);
    form.frReferente->setText(referente);
    form.frValor->SetValue(valor);
    form.frNome->setText(nome);
    if (!documento.isEmpty()) form.frObs1->setText("Documento " + documento);
    platform::ui::RunModal(form);
}

}  // namespace app::reports
