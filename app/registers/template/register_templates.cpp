/*
 * Builds the windows from which the registers derive: a common frame with its data chain and
 * button panel, an inclusion form, and list forms for alteration and for deletion. Rows travel
 * from Query1 through the provider into ClientDS1, and through DataSource1 to the grid and the
 * editors; Query0 stays outside this chain. Clicks, keys and focus changes arrive through
 * connections and event filters and end in methods that descendants extend. The list forms take a
 * grid that is not hidden as the sign that a list is open, and keep in vPonteiro the bookmark that
 * leads back to the chosen row.
 */
#include "app/registers/template/register_templates.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/dataset/links.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/runtime/same_text.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/field_check.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/binding/grid_binding.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/keys/key_navigator.h"
#include "platform/ui/message/message_service.h"

namespace app::registers {
namespace {

// Both queries of a form are made here, on the same database. Having two lets a form run a side
// search, such as the one for duplicates, without closing the query behind its list.
std::unique_ptr<korvel::TKORVELQuery> FormQuery() {
    auto q = std::make_unique<korvel::TKORVELQuery>();
    q->SetDatabaseName("Database1");
    return q;
}

QFrame* NewPanel(const QString& name, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    // Without this a child panel would not paint its own background, and the colours set by Colour
    // would not show.
    panel->setAutoFillBackground(true);
    return panel;
}

// Works on a copy of the palette and changes the Window role alone, so the other colours of the
// widget stay as they were.
void Colour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

}  // namespace

// ---- What the three share ----------------------------------------------------------------------

TRegisterForm::TRegisterForm(const QString& caption, QWidget* parent)
    : QWidget(parent),
      query1_(FormQuery()),
      query0_(FormQuery()),
      provider_(std::make_unique<platform::TDataSetProvider>()),
      client_(std::make_unique<platform::TClientDataSet>()),
      source_(std::make_unique<platform::TDataSource>()) {
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    // These pointers only give access; the unique_ptr members own the objects, so nobody may
    // delete through them.
    Query1 = query1_.get();
    Query0 = query0_.get();
    DSprovider1 = provider_.get();
    ClientDS1 = client_.get();
    DataSource1 = source_.get();
    DSprovider1->SetDataSet(Query1);
    ClientDS1->SetProvider(DSprovider1);
    DataSource1->SetDataSet(ClientDS1);
    // Runs at each opening of Query1, so that the fields of whatever SELECT was opened get their
    // update flags before changes are written back.
    Query1->AfterOpen = [this](platform::TDataSet&) { Query1AfterOpen(); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel2 = NewPanel("Panel2", this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setLineWidth(1);
    auto* inner = new QVBoxLayout(Panel2);
    inner->setContentsMargins(4, 4, 4, 4);
    ScrollBox1 = new QScrollArea(Panel2);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setFrameStyle(QFrame::NoFrame);
    // A click on a label or a check box that takes no focus leaves the focus in its field (the
    // scroll box would otherwise take it).
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    inner->addWidget(ScrollBox1);
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    PageControl1->setDocumentMode(true);
    ScrollBox1->setWidget(PageControl1);
    layout->addWidget(Panel2, 1);
    Panel1 = NewPanel("Panel1", this);
    Panel1->setFixedHeight(48);
    layout->addWidget(Panel1);
    // Panel1 has no layout of its own: PanelBotao is placed by FormResize, which is why both are
    // watched by the event filter below.
    PanelBotao = NewPanel("PanelBotao", Panel1);
    auto* buttons = new QHBoxLayout(PanelBotao);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Stays null until a descendant creates its buttons.
    BotaoFechar = nullptr;
    JvEnterAsTab1 = new platform::ui::KeyNavigator(this);
    // Enter and Tab visit the fields as they stand on the screen, then the bottom panel's buttons;
    // the pages are switched by the form itself, never by the keyboard.
    platform::ui::SetFocusRoot(this);
    platform::ui::SetButtonPanel(Panel1);
    PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    // The field that takes the focus scrolls into view, also when a form is taller than the screen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application, so the ancestor test leaves out other windows
        // and the bottom panel, whose widgets are not inside the scroll box.
        if (now && ScrollBox1->widget() && ScrollBox1->widget()->isAncestorOf(now)) ScrollBox1->ensureWidgetVisible(now);
    });
    // The centred panels follow their containers and the buttons shown or hidden in them.
    Panel1->installEventFilter(this);
    PanelBotao->installEventFilter(this);
}

// The control is kept only to be compared with the sender of an event and is not dereferenced
// later. Several handlers for one control run in the order in which they were added.
void TRegisterForm::OnExit(QWidget* control, std::function<void()> handler) {
    exits_.emplace_back(control, std::move(handler));
    control->installEventFilter(this);
}

bool TRegisterForm::eventFilter(QObject* watched, QEvent* event) {
    // Leaving for another window (a message box) or a popup is no exit of the control.
    const bool exit = event->type() == QEvent::FocusOut &&
                      static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
                      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
    if (exit)
        for (const auto& [control, handler] : exits_) {
            if (watched != control) continue;
            // The exits work out totals from the amounts typed: none runs while one of them holds
            // a text that is no amount (its field says so and takes the focus back). A figure the
            // form only shows (a total, which takes no focus) is no input: it may stand past what a
            // field takes.
            const QList<platform::ui::CalcEdit*> amounts = findChildren<platform::ui::CalcEdit*>();
            // The search covers the whole form, not just the control being left. none_of is true
            // for an empty list, so the handlers of a form without amount fields run each time.
            if (std::none_of(amounts.begin(), amounts.end(), [](auto* a) {
                    return a->focusPolicy() != Qt::NoFocus && !a->isReadOnly() && !a->IsValid();
                }))
                handler();
        }
    // Panel3 and GroupBox1 belong to the descendants and are known here by object name alone;
    // renaming them would stop the centring from following them.
    const QString name = watched->objectName();
    const bool container = watched == Panel1 || name == "Panel3";
    const bool content = watched == PanelBotao || name == "GroupBox1";
    // A container matters when its size changes, a content when its layout does, for instance when
    // a button is shown or hidden and the panel needs another width.
    const bool relayout = (event->type() == QEvent::Resize && container) ||
                          (event->type() == QEvent::LayoutRequest && content);
    if (relayout && !layingOut_) {
        // FormResize itself resizes and moves the watched panels. The flag keeps the events this
        // causes from starting another layout inside the current one.
        layingOut_ = true;
        FormResize();
        layingOut_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

TRegisterForm::~TRegisterForm() {
    // The descendant is gone: deleting the focused editor below must not run its exit handler.
    exits_.clear();
    // The editors' and the grid's links to DataSource1 go before the data chain does.
    for (QObject* child : children())
        if (child->isWidgetType()) delete child;
    // An exception that left a destructor would end the program, so it is caught here. The data
    // objects themselves are destroyed after this body, with the members that own them.
    if (ClientDS1->Active()) {
        try {
            ClientDS1->Close();
        } catch (...) {
            // Closing is best effort: nothing is read from it afterwards.
        }
    }
}

// The buttons stand from left to right in the order of the calls. The cast relies on the
// horizontal layout that the constructor gave PanelBotao.
QPushButton* TRegisterForm::AddButton(const QString& name, const QString& caption, const QString& hint) {
    auto* button = new QPushButton(caption, PanelBotao);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setAutoDefault(false);
    static_cast<QHBoxLayout*>(PanelBotao->layout())->addWidget(button);
    return button;
}

// The pointers are returned by reference because the inclusion and alteration forms each keep
// their own set, while their nearest common base has none. The group box is a child of the panel
// but in no layout; FormResize sizes and centres it.
void TRegisterForm::BuildNamePage(QWidget* page, QLabel*& label, QLineEdit*& name, QSpinBox*& number, QFrame*& panel,
                                  QGroupBox*& group) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    panel = NewPanel("Panel3", page);
    layout->addWidget(panel);
    group = new QGroupBox(panel);
    group->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(group);
    label = new QLabel("Nome do ...", group);
    label->setObjectName("Label3");
    name = new QLineEdit(group);
    name->setObjectName("frNome");
    label->setBuddy(name);
    number = new QSpinBox(group);
    number->setObjectName("frNumero");
    // A spin box stops at 99 by default and would cut a larger key down to it: 150 would become
    // 99. The range is opened to the largest 32-bit integer. The control stays hidden and out of
    // the grid, and serves only to hold the number.
    number->setRange(0, 2147483647);
    number->setEnabled(false);
    number->hide();
    grid->addWidget(label, 0, 0);
    grid->addWidget(name, 0, 1);
    // Resizes of the panel and layout changes of the group box both have to reach eventFilter for
    // the group box to stay centred.
    panel->installEventFilter(this);
    group->installEventFilter(this);
}

void TRegisterForm::CentreIn(QWidget* control, QWidget* container) {
    // The size must be settled first, since the position is worked out from it.
    control->adjustSize();
    control->move(Centred(container->width(), control->width()), Centred(container->height(), control->height()));
    control->repaint();
}

// The editor is tied to DataSource1 and through it to the current row. This is why the destructor
// deletes the editors before the data chain goes.
platform::ui::FieldBinding* TRegisterForm::Bind(QWidget* editor, const std::string& field) {
    return new platform::ui::FieldBinding(editor, DataSource1, field);
}

void TRegisterForm::FormClose() { setAttribute(Qt::WA_DeleteOnClose); }

void TRegisterForm::BotaoFecharClick() { close(); }

void TRegisterForm::FormResize() {
    PanelBotao->adjustSize();
    CentreIn(PanelBotao, Panel1);
}

// Every column may be updated, and the one named by vCampoChave also identifies the row. The names
// are compared without regard to case, so "T05_NumFornec" matches a column delivered as
// "T05_NUMFORNEC". With an empty vCampoChave no field is marked as key.
void TRegisterForm::Query1AfterOpen() {
    const std::string key = platform::ui::ToField(vCampoChave);
    platform::TFields& fields = Query1->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        platform::TField* f = fields[i];
        uint8_t flags = platform::pfInUpdate;
        if (!key.empty() && platform::SameText(f->FieldName(), key)) flags |= platform::pfInKey;
        f->SetProviderFlags(flags);
    }
    // A list without its key column cannot be written back.
    if (!key.empty()) Query1->FieldByName(key);
}

void TRegisterForm::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        BotaoFecharClick();
        return;
    }
    // A key event starts out accepted, so it must be refused explicitly for keyPressEvent to hand
    // it on to QWidget.
    event->ignore();
}

void TRegisterForm::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event);
    if (!event->isAccepted()) QWidget::keyPressEvent(event);
}

void TRegisterForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

// Closing is accepted without a question, so Escape and "Fechar" end the form even while a change
// is pending.
void TRegisterForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

// ---- Inclusion ----------------------------------------------------------------------------------

TForm940::TForm940(QWidget* parent) : TRegisterForm("Modelo de Cadastramento", parent) {
    PageControl1->tabBar()->setDocumentMode(true);
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    BuildNamePage(TabSheet2, Label3, frNome, frNumero, Panel3, GroupBox1);
    PageControl1->addTab(TabSheet2, QString());
    PageControl1->tabBar()->hide();  // one page
    BotaoOK = AddButton("BotaoOK", "OK", "Efetiva a inclusão do registro.");
    BotaoCancela = AddButton("BotaoCancela", "Cancela", "Cancela a inclusão do registro.");
    BotaoFechar = AddButton("BotaoFechar", "Fechar", "Fechar");
    // A date that does not exist or an amount that is no amount stops the OK where it stands.
    connect(BotaoOK, &QPushButton::clicked, this, [this] {
        if (!platform::ui::RefuseInvalidInput(this)) BotaoOKClick();
    });
    connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });
    connect(BotaoFechar, &QPushButton::clicked, this, [this] { BotaoFecharClick(); });
    // Giving the focus to the form puts it into the name edit.
    setFocusProxy(frNome);
}

void TForm940::FormResize() {
    Colour(Panel1, QColor(166, 203, 240));
    GroupBox1->adjustSize();
    // Since the group box is in no layout, Panel3 would not know how much room it needs. The
    // minimum size makes the scroll box offer scroll bars when the window is smaller, and it must
    // be set before the centring.
    Panel3->setMinimumSize(GroupBox1->size());
    CentreIn(GroupBox1, Panel3);
    TRegisterForm::FormResize();
}

// ---- The list part ------------------------------------------------------------------------------

TListRegisterForm::TListRegisterForm(const QString& caption, QWidget* parent) : TRegisterForm(caption, parent) {
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    auto* layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel6 = NewPanel("Panel6", TabSheet1);
    auto* filter = new QHBoxLayout(Panel6);
    Label1 = new QLabel("Filtro: Informe as iniciais do grupo", Panel6);
    Label1->setObjectName("Label1");
    frFiltro = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 60, Panel6);
    frFiltro->setObjectName("frFiltro");
    // The filter starts with a letter because, for a list like that of the suppliers, an empty one
    // would bring every row not deleted.
    frFiltro->setText("A");
    Label1->setBuddy(frFiltro);
    BotaoFiltrar = new QPushButton("Filtrar", Panel6);
    BotaoFiltrar->setObjectName("BotaoFiltrar");
    BotaoFiltrar->setToolTip("Filtrar");
    BotaoFiltrar->setAutoDefault(false);
    filter->addWidget(Label1);
    filter->addWidget(frFiltro, 1);
    filter->addWidget(BotaoFiltrar);
    layout->addWidget(Panel6);
    platform::ui::SetRowPanel(Panel6);
    DBGrid1 = new platform::ui::GridView(TabSheet1);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Hidden until a list with rows is shown; GradeVisivel reads this state, and the alteration
    // and deletion clicks do nothing without it.
    DBGrid1->hide();
    GridLink = new platform::ui::GridBinding(DBGrid1, DataSource1);
    DBGrid1->OnTitleClick = [this](int column) { DBGrid1TitleClick(column); };
    connect(DBGrid1, &platform::ui::GridView::RowDoubleClicked, this, [this] { DBGrid1DblClick(); });
    layout->addWidget(DBGrid1, 1);
    frAviso = new QLabel(TabSheet1);
    frAviso->setObjectName("frAviso");
    frAviso->setAlignment(Qt::AlignCenter);
    layout->addWidget(frAviso);
    // Keeps the filter and the notice at the top while the grid is hidden. Once shown, the grid
    // takes the free height through its stretch of 1.
    layout->addStretch();
    PageControl1->addTab(TabSheet1, style()->standardIcon(QStyle::SP_FileDialogDetailedView), QString());
    connect(BotaoFiltrar, &QPushButton::clicked, this, [this] { BotaoFiltrarClick(); });
    connect(frFiltro, &QLineEdit::returnPressed, this, [this] { BotaoFiltrarClick(); });
}

// Asks for the grid's own hidden state, not isVisible, which would also be false while the
// alteration page covers the list.
bool TListRegisterForm::GradeVisivel() const { return !DBGrid1->isHidden(); }

// Accepts null and does nothing for a control that is disabled or hidden, so callers need not test
// first.
void Foco(QWidget* w) {
    if (w && w->isEnabled() && !w->isHidden()) w->setFocus();
}

// Goes through the data module when there is one and straight to the message service otherwise, so
// a form can also show messages without the module.
int Mensagem(const QString& text, const QString& buttons, platform::ui::DialogType type, QWidget* owner) {
    if (app::shell::TDM* dm = app::shell::TDM::Instance()) return dm->MyMessage(text, buttons, type, owner);
    return platform::ui::MessageService::Show(text, buttons, type, owner);
}

// False means that the list did not reach the row: it is closed, the bookmark is empty or no
// longer valid, or the move failed. The callers here ignore the result and leave the list where it
// stands.
bool TListRegisterForm::IrPara(const platform::TBookmark& bookmark) {
    try {
        if (!ClientDS1->Active() || bookmark.empty() || !ClientDS1->BookmarkValid(bookmark)) return false;
        ClientDS1->GotoBookmark(bookmark);
        return true;
    } catch (...) {
        return false;
    }
}

void TListRegisterForm::BotaoFiltrarClick() {
    frAviso->setText("Aguarde ...");
    frAviso->show();
    // Lets the notice be painted before a descendant's query holds up the window. User input is
    // left out, so a second click cannot start the filter again from inside this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    PageControl1->setCurrentWidget(TabSheet1);
}

// Sorts by the clicked column with an index named after it. The first click on a column creates it
// ascending; a click on the column already in force deletes it and adds it again the other way
// round. Coming back from another column only selects the existing index: after A descending, then
// B, a click on A gives A descending again.
void TListRegisterForm::DBGrid1TitleClick(int column) {
    platform::TClientDataSet& ds = *ClientDS1;
    const platform::ui::GridModel* model = DBGrid1->Model();
    if (!ds.Active() || column < 0 || column >= model->columnCount()) return;
    platform::TField* field = ds.FindField(platform::ui::ToField(model->Column(column).field));
    // Calculated fields are left out, as is a column without a matching field.
    if (!field || field->Calculated()) return;
    const std::string name = field->FieldName();
    // The default order is what remains if no index for the column exists or can be made.
    std::string working = platform::DefaultOrderIndexName;
    uint8_t options = 0;
    std::string descFields;
    const bool current = platform::SameText(ds.IndexName(), name);
    // Brings the definitions up to date, so the loop sees the indexes added by earlier clicks.
    ds.IndexDefs().Update();
    bool found = false;
    for (int i = 0; i < ds.IndexDefs().Count(); ++i) {
        const platform::TIndexDef* def = ds.IndexDefs().Items(i);
        if (!platform::SameText(def->Name, name)) continue;
        found = true;
        working = name;
        // Prepares the opposite of the direction found. The values are used only if the index is
        // rebuilt below.
        if (def->Options & platform::ixDescending) {
            options = 0;
            descFields.clear();
        } else {
            options = platform::ixDescending;
            descFields = name;
        }
    }
    // Rebuilds the index in force, to turn its direction, or creates a missing one. An index that
    // exists but is not in force skips this and keeps its direction.
    if (current || !found) {
        bool deleted = false;
        if (current) {
            try {
                ds.DeleteIndex(name);
                deleted = true;
            } catch (...) {
                // The old index stays; the new one is added beside it.
            }
        }
        try {
            ds.AddIndex(name, name, options, descFields);
            working = name;
        } catch (...) {
            // The old index is gone and the new one failed, so its name can no longer be selected.
            // If the deletion had failed too, working would still name the old index.
            if (deleted) working = platform::DefaultOrderIndexName;
        }
    }
    try {
        ds.SetIndexName(working);
    } catch (...) {
        // Without the index the rows stay in their present order.
    }
}

// ---- List and alteration ------------------------------------------------------------------------

TForm942::TForm942(QWidget* parent) : TListRegisterForm("Modelo de Cadastramento - Alteração", parent) {
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    BuildNamePage(TabSheet2, Label3, frNome, frNumero, Panel3, GroupBox1);
    PageControl1->addTab(TabSheet2, "Alteração");
    PanelNavegacao = NewPanel("PanelNavegacao", Panel1);
    auto* nav = new QHBoxLayout(PanelNavegacao);
    nav->setContentsMargins(4, 0, 4, 0);
    Label5 = new QLabel(PanelNavegacao);
    Label5->setObjectName("Label5");
    Label5->setMinimumWidth(90);
    nav->addWidget(Label5);
    auto navButton = [&](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(PanelNavegacao);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);  // flat buttons: clicked, never visited by the keyboard
        nav->addWidget(b);
        return b;
    };
    BotaoPrimeiro = navButton("BotaoPrimeiro", "|<", "Primeiro");
    BotaoAnterior = navButton("BotaoAnterior", "<", "Anterior");
    BotaoProximo = navButton("BotaoProximo", ">", "Próximo");
    BotaoUltimo = navButton("BotaoUltimo", ">|", "Último");
    // The position and movement buttons appear only with a list; the descendants show this panel
    // together with the grid.
    PanelNavegacao->hide();
    BotaoOK = AddButton("BotaoOK", "OK", "Efetiva a alteração do registro.");
    BotaoCancela = AddButton("BotaoCancela", "Cancela", "Cancela a alteração do registro.");
    BotaoAltera = AddButton("BotaoAltera", "Altera", "Alteração");
    BotaoFechar = AddButton("BotaoFechar", "Fechar", "Fechar");
    BotaoOK->hide();
    BotaoCancela->hide();
    BotaoAltera->hide();
    // A date that does not exist or an amount that is no amount stops the OK where it stands.
    connect(BotaoOK, &QPushButton::clicked, this, [this] {
        if (!platform::ui::RefuseInvalidInput(this)) BotaoOKClick();
    });
    connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });
    connect(BotaoAltera, &QPushButton::clicked, this, [this] { BotaoAlteraClick(); });
    connect(BotaoFechar, &QPushButton::clicked, this, [this] { BotaoFecharClick(); });
    connect(BotaoPrimeiro, &QToolButton::clicked, this, [this] { BotaoPrimeiroClick(); });
    connect(BotaoAnterior, &QToolButton::clicked, this, [this] { BotaoAnteriorClick(); });
    connect(BotaoProximo, &QToolButton::clicked, this, [this] { BotaoProximoClick(); });
    connect(BotaoUltimo, &QToolButton::clicked, this, [this] { BotaoUltimoClick(); });
    connect(DBGrid1, &platform::ui::GridView::EnterPressed, this, [this] { BotaoAlteraClick(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) { PageControl1Change(); });
    DBGrid1->installEventFilter(this);
    ClientDS1->AfterScroll = [this](platform::TDataSet&) { ClientDS1AfterScroll(); };
    // Runs last because it works on both pages, which must already be in the tab control.
    FormCreate();
}

void TForm942::FormCreate() {
    PageControl1->setCurrentWidget(TabSheet1);
    MostraAlteracao(false);
}

void TForm942::MostraAlteracao(bool visible) {
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet2), visible);
    PageControl1->tabBar()->setVisible(visible);  // the list page alone needs no tab
}

// No separate flag is kept: the page in front tells whether a row is being altered.
bool TForm942::EmAlteracao() const { return PageControl1->currentWidget() == TabSheet2; }

void TForm942::FormActivate() {
    PageControl1->setCurrentWidget(TabSheet1);
    MostraAlteracao(false);
    BotaoOK->hide();
    BotaoCancela->hide();
    BotaoAltera->hide();
}

void TForm942::FormKeyDown(QKeyEvent* event) {
    // Acts only with the focus in the grid; elsewhere Enter is left to the base. It relies on the
    // key navigator being off while the grid has the focus.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && DBGrid1->hasFocus()) {
        event->accept();
        BotaoAlteraClick();
        return;
    }
    TListRegisterForm::FormKeyDown(event);
}

void TForm942::BotaoFiltrarClick() { TListRegisterForm::BotaoFiltrarClick(); }

// Reached by the button, by Enter in the grid and by other callers, so it checks for itself that a
// list with a current row exists and otherwise returns without a message.
void TForm942::BotaoAlteraClick() {
    if (!GradeVisivel()) return;
    platform::TClientDataSet& ds = *ClientDS1;
    try {
        if (!ds.Active()) return;
        // Past the last row: step back onto it (a single row stays where the step back left it).
        if (ds.Eof()) {
            ds.Prior();
            // With a single row, Prior already stands at the beginning, and Next would run past
            // the end again; the test below would then refuse the row.
            if (!ds.Bof()) ds.Next();
        }
        if (ds.Eof() || ds.IsEmpty()) return;
        // Taken before the edit begins, so that PageControl1Change can return to this row when the
        // list page comes back.
        vPonteiro = ds.GetBookmark();
    } catch (...) {
        return;
    }
    BotaoOK->show();
    BotaoCancela->show();
    BotaoAltera->hide();
    // The tab is shown before it is selected, since it is hidden while the list is in front.
    MostraAlteracao(true);
    PageControl1->setCurrentWidget(TabSheet2);
    try {
        ds.Edit();
    } catch (...) {
        // A row that cannot enter edit is shown as stored; saving it reports the failure.
    }
    PanelNavegacao->show();
    Foco(frNome);
}

void TForm942::PageControl1Change() {
    // The signal comes for both directions; only the return to the list has something to undo.
    if (PageControl1->currentWidget() != TabSheet1) return;
    try {
        if (ClientDS1->Active()) ClientDS1->Cancel();
    } catch (...) {
        // Dropping the pending change is best effort: none of it was stored.
    }
    BotaoOK->hide();
    BotaoCancela->hide();
    MostraAlteracao(false);
    BotaoAltera->setVisible(GradeVisivel());
    Foco(GradeVisivel() ? static_cast<QWidget*>(DBGrid1) : frFiltro);
    // Comes after the cancel, so that the move does not start from a row still in edit.
    IrPara(vPonteiro);
}

void TForm942::BotaoCancelaClick() {
    BotaoAltera->setVisible(GradeVisivel());
    BotaoOK->hide();
    BotaoCancela->hide();
    MostraAlteracao(false);
    // An empty option matches none of the movements, so this only cancels the pending change and
    // leaves the list on its row.
    Navega("");
}

// The pending change is dropped before any movement: what was typed and not confirmed with OK is
// lost when the user goes to another row. The options are compared exactly, without accents, as
// "Ultimo" and "Proximo", unlike the buttons' hints.
void TForm942::Navega(const QString& vOpcao) {
    try {
        platform::TClientDataSet& ds = *ClientDS1;
        if (!ds.Active()) return;
        ds.Cancel();
        if (vOpcao == "Primeiro")
            ds.First();
        else if (vOpcao == "Ultimo")
            ds.Last();
        else if (vOpcao == "Proximo")
            ds.Next();
        else if (vOpcao == "Anterior")
            ds.Prior();
        if (EmAlteracao()) Foco(frNome);
    } catch (...) {
        // The list stays on its row when it cannot move.
    }
}

// Runs after each scroll of ClientDS1 and can also be called directly once a list has been set up.
void TForm942::ClientDS1AfterScroll() {
    int recNo = 0, count = 0;
    try {
        recNo = ClientDS1->RecNo();
        count = ClientDS1->RecordCount();
    } catch (...) {
        // The position shows 0 of 0 when the list cannot be read.
    }
    Label5->setText(platform::ui::PositionText(recNo, count));
}

// While the grid has the focus, Enter must open the row and not move on to the next field, so the
// navigator is switched off. DBGrid1Exit has to switch it on again, or Enter would stop visiting
// the fields of the alteration page.
void TForm942::DBGrid1Enter() { JvEnterAsTab1->SetEnabled(false); }

void TForm942::DBGrid1Exit() { JvEnterAsTab1->SetEnabled(true); }

bool TForm942::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DBGrid1) {
        if (event->type() == QEvent::FocusIn) DBGrid1Enter();
        if (event->type() == QEvent::FocusOut) DBGrid1Exit();
    }
    // Events of every watched control arrive here first. Without this call the exit handlers and
    // the centring of the base would no longer run.
    return TListRegisterForm::eventFilter(watched, event);
}

void TForm942::FormResize() {
    const QColor tip = palette().color(QPalette::ToolTipBase);
    Colour(Panel1, tip);
    Colour(Panel6, tip);
    GroupBox1->adjustSize();
    Panel3->setMinimumSize(GroupBox1->size());
    CentreIn(GroupBox1, Panel3);
    PanelNavegacao->adjustSize();
    // The navigation stands at the left edge, centred in height, while the base centres the
    // buttons in the same panel.
    PanelNavegacao->move(0, TRegisterForm::Centred(Panel1->height(), PanelNavegacao->height()));
    TListRegisterForm::FormResize();
}

// ---- List and deletion --------------------------------------------------------------------------

TForm944::TForm944(QWidget* parent) : TListRegisterForm("Modelo de Cadastramento - Exclusão", parent) {
    BotaoExclui = AddButton("BotaoExclui", "Exclui", "Exclui");
    BotaoFechar = AddButton("BotaoFechar", "Fechar", "Fechar");
    connect(BotaoExclui, &QPushButton::clicked, this, [this] { BotaoExcluiClick(); });
    connect(BotaoFechar, &QPushButton::clicked, this, [this] { BotaoFecharClick(); });
    PageControl1->setCurrentWidget(TabSheet1);
    PageControl1->tabBar()->hide();  // one page
    setFocusProxy(frFiltro);
}

// Settles which row is to be deleted but deletes nothing: it leaves the bookmark in vPonteiro and
// sets vExclui when there is one. A descendant calls it first and then does the deletion.
void TForm944::BotaoExcluiClick() {
    // Reset before any return, so that the answer of an earlier click cannot stand for this one.
    vExclui = false;
    if (!GradeVisivel()) return;
    platform::TClientDataSet& ds = *ClientDS1;
    // Starts as true so that an exception while reading the list leads to the notice below and not
    // to a deletion.
    bool atEnd = true;
    try {
        if (ds.Active() && ds.Eof()) {
            ds.Prior();
            // Steps forward again only if Prior did not reach the beginning, so that a single row
            // is not left behind.
            if (!ds.Bof()) ds.Next();
        }
        atEnd = !ds.Active() || ds.Eof() || ds.IsEmpty();
    } catch (...) {
        // A list that cannot be read counts as having no row to delete.
    }
    if (atEnd) {
        Mensagem("Não há registro selecionado para ser excluído.", "OK", platform::ui::DialogType::Information, this);
        Foco(frFiltro);
        return;
    }
    try {
        vPonteiro = ds.GetBookmark();
        vExclui = true;
    } catch (...) {
        // Without a bookmark the deletion is not marked (vExclui stays false).
    }
}

void TForm944::PosicionaRegistroDBgrid() {
    Foco(DBGrid1);
    // If the row has gone from the list, the bookmark is refused and the grid keeps the focus on
    // its present row.
    IrPara(vPonteiro);
}

void TForm944::FormResize() {
    const QColor tip = palette().color(QPalette::ToolTipBase);
    Colour(Panel1, tip);
    Colour(Panel6, tip);
    TListRegisterForm::FormResize();
}

}  // namespace app::registers
