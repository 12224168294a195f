/*
 * Builds the window and page frame that report forms share, and carries a button click through to
 * a finished report. A click enters ExecutaRelatorio, which is handed a step that runs
 * PreparaRelatorio, then GeraRelatorio, then the preview or the printer; a refused preparation
 * ends that step. printed_ selects the report that is laid out. The header and footer callbacks
 * fill the empty labels during the run, so title and session texts are those of that moment.
 * FormActivate opens the configuration table, and FormClose is reached from several closing paths,
 * so it has to bear being run more than once.
 */
#include "app/reports/template/report_template.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/reports/common/dataset_rows.h"
#include "app/reports/common/run_guard.h"
#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "engine/components/table/table.h"
#include "platform/report/output/output.h"
#include "platform/ui/keys/key_navigator.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::reports {

using namespace platform::report;

namespace {

// Positions are in millimetres and the size in points. The width stays unset, so an element that
// must be centred or right-aligned needs its width set by the caller.
Element Text(const std::string& name, double left, double top, double size, bool bold = false) {
    Element e;
    e.name = name;
    e.left = left;
    e.top = top;
    e.font.pointSize = size;
    e.font.bold = bold;
    return e;
}

// The width is the A4 width less both side margins, 210 - 12 - 12 = 186 mm, so it has to follow
// any change of those margins in MontaMoldura.
Element Rule(double top) {
    Element e;
    e.kind = ElementKind::Line;
    e.top = top;
    e.width = 186.002;
    e.weight = 1.5;
    return e;
}

}  // namespace

TForm960::TForm960(shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    Panel2 = new QScrollArea(this);
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Sunken);
    Panel2->setWidgetResizable(true);
    ScrollBox1 = new QWidget;
    Panel2->setWidget(ScrollBox1);
    Panel1 = new QWidget(this);
    BotaoVisualiza = new QPushButton("&Visualizar", Panel1);
    BotaoImprime = new QPushButton("&Imprimir", Panel1);
    BotaoFechar = new QPushButton("&Fechar", Panel1);
    BotaoFechar->setToolTip("Fechar");
    // QDialog presses an auto-default button on Enter; with this off, Enter in a parameter field
    // does not start a report.
    for (QPushButton* b : {BotaoVisualiza, BotaoImprime, BotaoFechar}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->addWidget(BotaoVisualiza);
    buttons->addWidget(BotaoImprime);
    buttons->addStretch();
    buttons->addWidget(BotaoFechar);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Panel2, 1);
    layout->addWidget(Panel1);
    connect(BotaoVisualiza, &QPushButton::clicked, this, [this] { BotaoVisualizaClick(); });
    connect(BotaoImprime, &QPushButton::clicked, this, [this] { BotaoImprimeClick(); });
    connect(BotaoFechar, &QPushButton::clicked, this, [this] { close(); });
    navigator_ = std::make_unique<platform::ui::KeyNavigator>(this);
    BotaoVisualiza->setFocus();

    // The data chain: provider and client dataset; the provider's dataset is set by the descendant.
    ClientDS1.SetProvider(&DSprovider1);
    // The report just walks these rows, so nothing may edit them.
    ClientDS1.SetReadOnly(true);

    // The empty suffix keeps the plain label names and makes the footer use the session's text.
    MontaMoldura(ppReport1, "");
}

// The callbacks set here run long after this method returns, so they capture the naming function
// by value and look the labels up by name instead of holding references.
void TForm960::MontaMoldura(Report& report, const std::string& suffix) {
    report.page.SetA4(false);
    report.page.marginTop = 12;
    report.page.marginLeft = 12;
    report.page.marginRight = 12;
    report.page.marginBottom = 15;
    report.beforePrint = [](Report& r) { r.page.SetA4(false); };
    auto name = [suffix](const char* base) { return std::string(base) + suffix; };
    Band& header = report.pageHeader;
    header.height = 14.552;
    header.Add(Rule(0.265));
    header.Add(Text("", 1.058, 1.323, 9)).name = name("ppCliente");
    Element date = Text("", 164.307, 1.323, 10);
    date.name = name("ppData");
    date.kind = ElementKind::SystemVar;
    date.var = SystemVarKind::PrintDate;
    header.Add(date);
    header.Add(Text("", 1.058, 5.556, 9)).name = name("ppSistema");
    // "Página n de N" ends at the right margin, with room for page counts of five digits.
    const double pageWidth = 21 * 6 * 25.4 / 72 + 0.5;
    // The width is 21 characters of 6 points, enough for "Página 99999 de 99999": 21 * 6 * 25.4 /
    // 72 = 44.45 mm, plus 0.5 of slack gives 44.95. The left edge is then 186.002 - 44.95 =
    // 141.052 mm.
    Element page = Text("", 186.002 - pageWidth, 5.556, 10);
    page.name = name("ppPagina");
    page.kind = ElementKind::SystemVar;
    page.var = SystemVarKind::PageNofN;
    page.text = "Página %n de %N";
    page.width = pageWidth;
    page.align = Align::Right;
    header.Add(page);
    header.Add(Text("", 1.058, 9.79, 9, true)).name = name("ppRelator");
    header.Add(Rule(14.023));
    // The title is set first, then copied into the document name with the session's texts.
    header.beforePrint = [this, name](Report& r) {
        Element& relator = r.FindElement(name("ppRelator"));
        relator.text = Titulo().toStdString();
        r.documentName = relator.text;
        r.FindElement(name("ppCliente")).text = dm_.vCliente.toStdString();
        r.FindElement(name("ppSistema")).text = dm_.vCabecalho.toStdString();
    };
    Band& footer = report.pageFooter;
    footer.height = 5.292;
    footer.Add(Rule(0.265));
    Element rodape = Text("", 0, 1.058, 9);
    rodape.name = name("ppRodape");
    rodape.width = 186.002;
    rodape.align = Align::Center;
    footer.Add(rodape);
    // A suffix marks a second report.
    const bool fromTable = !suffix.empty();
    footer.beforePrint = [this, name, fromTable](Report& r) {
        QString text = dm_.vRodape;
        // With the table closed, the session's footer text stays in place.
        if (fromTable && dm_.Config().Active())
            text = shell::FromTable(dm_.Config().FieldByName("T03_Rodape")->AsString());
        r.FindElement(name("ppRodape")).text = text.toStdString();
    };
}

TForm960::~TForm960() {
    try {
        FormClose();
    } catch (...) {
        // A destructor must not throw: closing is best effort.
    }
}

// The sizing comes before the base call, so the window first appears at its final size; later
// shows keep the size it has.
void TForm960::setVisible(bool visible) {
    if (visible && !sized_) {
        sized_ = true;
        // A scroll area asks for no more than a few dozen lines of room: the window takes the
        // whole height and width of the parameters instead, within the screen (less a title bar).
        layout()->activate();
        const int frame = 2 * Panel2->frameWidth();
        // Growth is the part of the content that the scroll area's own hint leaves out: content of
        // 400 with a frame of 2 against a hint of 250 adds 152 pixels. Smaller content adds 0 and
        // does not shrink the window.
        const QSize area = Panel2->sizeHint(), content = ScrollBox1->sizeHint() + QSize(frame, frame);
        QSize wanted = sizeHint() + QSize(std::max(0, content.width() - area.width()),
                                          std::max(0, content.height() - area.height()));
        // Without a screen the size is left uncapped.
        if (const QScreen* screen = this->screen()) {
            const QRect room = screen->availableGeometry();
            wanted = wanted.boundedTo(QSize(room.width(), room.height() - 40));
        }
        // Of that one size: the parameters scroll if they ever need more room.
        resize(wanted.expandedTo(minimumSize()));
        platform::ui::KeepShownSize(*this);
    }
    QDialog::setVisible(visible);
}

void TForm960::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The activation work runs once: coming back from the preview window keeps the user's values.
    if (activated_ || platform::ui::MessageService::ActivationSuppressed(this)) return;
    // Set before the call, so a show event that arrives during activation does not start it again.
    // When activation is suppressed the flag stays false and a later show still activates.
    activated_ = true;
    FormActivate();
}

void TForm960::closeEvent(QCloseEvent* event) {
    // Moving the focus makes a field being edited finish its focus-out handling while the tables
    // are still open.
    if (BotaoVisualiza->isVisible()) BotaoVisualiza->setFocus();
    // The base handler rejects a visible dialog, which leads through done to a second FormClose.
    FormClose();
    QDialog::closeEvent(event);
}

void TForm960::done(int result) {
    FormClose();
    QDialog::done(result);
}

// The flag is set here too, so a direct call before the first show is not repeated by showEvent. A
// failed opening is reported and not rethrown: a descendant that goes on to use the table must
// test whether it is active.
void TForm960::FormActivate() {
    activated_ = true;
    QGuiApplication::restoreOverrideCursor();
    try {
        dm_.Config().Open();
    } catch (...) {
        dm_.MyMessage("Não foi possível acessar os arquivos de dados. Tente novamente.", "OK",
                      platform::ui::DialogType::Error, this);
        // Queued because this can run inside showEvent; the close waits until the event loop is
        // back in control.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// Unwinds the whole stack of override cursors, where FormActivate takes off one level. The Active
// tests make repeated calls harmless.
void TForm960::FormClose() {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    if (dm_.Config().Active()) dm_.Config().Close();
    if (dm_.Query1().Active()) dm_.Query1().Close();
}

DisplayList TForm960::GeraRelatorio() {
    // Read again at each run, so a changed margin applies without reopening the form.
    printed_->page.marginTop = dm_.vMargemSuperior;
    // The print date is the program's today, which tests set.
    const QDate today = platform::ui::Today();
    printed_->printDate = platform::EncodeDate(today.year(), today.month(), today.day());
    platform::report::MemoryRowSource none({});
    DataSetRows rows(ClientDS1);
    // Without an attached pipeline the report gets an empty row source, and rows left in the
    // client dataset do not print.
    DisplayList list = pipelineAttached_ ? LayOut(*printed_, rows) : LayOut(*printed_, none);
    last_ = list;
    return list;
}

void TForm960::BotaoVisualizaClick() {
    ExecutaRelatorio(dm_, this, [this] {
        if (!PreparaRelatorio()) return;
        const DisplayList list = GeraRelatorio();
        PreviewReport(list, AjustaPreview());
    });
}

PreviewOptions TForm960::AjustaPreview() const {
    // Maximised, or in the normal state over the main window when the configuration asks for it.
    PreviewOptions options;
    options.parent = const_cast<TForm960*>(this);
    // A second report fails the pointer test and keeps the default options.
    if (dm_.vCheckRelat && printed_ == &ppReport1) options.over = platform::ui::MessageService::MainWindow();
    return options;
}

void TForm960::BotaoImprimeClick() {
    bool prepared = false;
    // A refused preparation also ends the step normally, so the result alone cannot tell it from a
    // print; the separate flag keeps the form open for correction. Closing waits until
    // ExecutaRelatorio has returned.
    const bool ran = ExecutaRelatorio(dm_, this, [&] {
        if (!PreparaRelatorio()) return;
        prepared = true;
        PrintReport(GeraRelatorio(), this);
    });
    if (ran && prepared) close();
}

}  // namespace app::reports
