#include "app/shell/main/main_window.h"

#include <QTimer>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <clocale>

#include "app/registers/template/register_templates.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/actions/button_pictures.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/forms.h"
#include "engine/components/query/query.h"
#include "app/shell/style/style_window.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/table/table.h"
#include "platform/ui/keys/key_navigator.h"
#include "platform/ui/message/standard_texts.h"
#include "platform/ui/overlay/modal_overlay.h"
#include "platform/ui/seams/seams.h"
#include "platform/ui/style/style_registry.h"
#include "app/tools/tools.h"

namespace app::shell {

using platform::ui::DialogType;

namespace {

// The platform's standard error message for a failure during start-up.
void ShowError(const QString& text) {
    platform::ui::MessageService::Show(text, "OK", DialogType::Error);
}

}  // namespace

StartupSteps& Startup() {
    static StartupSteps steps;
    return steps;
}

TForm000::TForm000(TDM& dm, const QString& lockFolder)
    : dm_(dm), instance_("QuenorVermana10.OnlyOne", lockFolder) {
    setWindowTitle("Vermana 10");
    resize(1006, 701);
    // A screen too small for the design size (1024 x 600) gets the window maximised: the window
    // manager then fits it, frame and status bar included, into the screen's free area.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && !FitsOnScreen(size(), screen->availableGeometry()))
        setWindowState(windowState() | Qt::WindowMaximized);
    Action1 = new platform::ui::ActionTable(this);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Ribbon1 = new platform::ui::Ribbon(central);
    // The ribbon's groups never widen the window beyond its client size; a narrow window cuts
    // the last groups off.
    Ribbon1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(Ribbon1);
    AdvOfficeMDITabSet1 = new platform::ui::TabHost(central);
    AdvOfficeMDITabSet1->hide();
    layout->addWidget(AdvOfficeMDITabSet1, 1);
    Image1 = new QLabel(central);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setMinimumSize(1, 1);
    Image1->installEventFilter(this);
    layout->addWidget(Image1, 1);
    setCentralWidget(central);
    const int widths[3] = {500, 120, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(this);
        StatusPanels[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(StatusPanels[i]);
    }
    InstallForms();
    BuildActions();
    BuildRibbon();
    // The picture comes back when the last tab is closed (-1: no tab is left).
    connect(AdvOfficeMDITabSet1, &QTabWidget::currentChanged, this, [this] { MostraFundo(); });
    connect(AdvOfficeMDITabSet1, &platform::ui::TabHost::FormActivated, this, [this](QWidget* form) {
        if (!dm_.vProgramaAberto) return;
        if (auto* f = dynamic_cast<app::registers::TRegisterForm*>(form)) f->FormActivate();
    });
    // The overlay stays idle until the first activation.
    overlay_ = new platform::ui::ModalOverlay(this);
    keys_ = new platform::ui::KeyNavigator(this);
    FormCreate();
}

TForm000::~TForm000() = default;

void TForm000::BuildActions() {
    for (const ActionEntry& entry : ActionEntries()) {
        QAction* action = Action1->Add(entry.name, entry.Category(), entry.Caption());
        const QString name = QString::fromLatin1(entry.name);
        connect(action, &QAction::triggered, this, [this, name] { ExecuteAction(name); });
    }
    Action1->Find("SIS_Historico")->setData(1);
    Action1->Find("SIS_Sobre")->setData(1);
    Action1->Find("FER_Reordena")->setToolTip("Reordena Arquivos");
    Action1->Find("SIS_Skin")->setToolTip(QString::fromUtf8("Aparência do Programa"));
    // Their buttons show a single blank; their tool bars' captions name them, and a picture with
    // the hint tells what the button does.
    Action1->Find("FER_Reordena")->setIconText(" ");
    Action1->Find("SIS_Skin")->setIconText(" ");
    Action1->Find("FER_Reordena")->setIcon(ReordenaPicture());
    Action1->Find("SIS_Skin")->setIcon(SkinPicture());
}

void TForm000::BuildRibbon() {
    Ribbon1->Build(RibbonEntries(), *Action1);
    for (const char* page : {"Principal", "Relatórios", "Ferramentas"})
        if (QToolButton* quit = Ribbon1->Button(QString::fromUtf8(page), "Sair", "Sair"))
            connect(quit, &QToolButton::clicked, this, &QWidget::close);
    // The buttons captioned with a blank show their pictures alone, as large as the ribbon allows.
    for (const char* group : {"Skin", "Reordena"})
        if (QToolButton* pictured = Ribbon1->Button("Ferramentas", group, " ")) {
            pictured->setToolButtonStyle(Qt::ToolButtonIconOnly);
            pictured->setIconSize(QSize(32, 32));
        }
    if (QToolButton* help = Ribbon1->Button("Principal", "Ajuda", "Ajuda"))
        connect(help, &QToolButton::clicked, this, [this] { btAjudaClick(); });
    // The update button runs the update action's handler and greys with it, so that a user
    // forbidden to update cannot update through it.
    if (QToolButton* update = Ribbon1->Button("Principal", "Atualiza", "Atualiza")) {
        QAction* action = Action1->Find("SIS_Atualiza");
        connect(update, &QToolButton::clicked, this, [this] { ExecuteAction("SIS_Atualiza"); });
        connect(action, &QAction::enabledChanged, update, &QWidget::setEnabled);
    }
}

void TForm000::ExecuteAction(const QString& name) {
    const ActionEntry* entry = FindActionEntry(name);
    if (!entry) return;
    if (name == "FER_AlteraSenha" && dm_.vLogado != "S") {
        dm_.MyMessage(QString::fromUtf8("A opção de acesso do usuário com senha não esta ativa no cadastro de usuários."),
                      "OK", DialogType::Information);
        return;
    }
    const FormFactory* factory = FindFormClass(QString::fromLatin1(entry->formClass));
    if (entry->kind == OpenKind::Tab) {
        if (factory && factory->tab) AbreFormulario(entry->Caption(), factory->tab);
        return;
    }
    if (!factory || !factory->modal) return;
    const bool maintenance =
        name == "FER_Backup" || name == "FER_Restore" || name == "FER_Reordena" || name == "FER_ExcluiContasAntigas";
    if (maintenance) {
        dm_.vProgramaAberto = false;
        AdvOfficeMDITabSet1->CloseAll();
    }
    std::unique_ptr<QDialog> form(factory->modal(this));
    if (form) {
        platform::ui::RunModal(*form);
        if (auto* skin = dynamic_cast<TForm090*>(form.get())) platform::ui::ApplyStyle(skin->SelectedStyle());
    }
    if (maintenance) dm_.vProgramaAberto = true;
}

void TForm000::AplicaAcessos() {
    korvel::TKORVELQuery& q = dm_.Query0();
    q.Close();
    q.SetSQL("Select * From T02_ACES\nWhere \nT02_NumUsuario = :P00 ");
    q.ParamByName("P00")->SetAsInteger(dm_.vNumUsuario);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) Action1->DisableCaption(FromTable(q.FieldByName("T02_Acao")->AsString()));
    q.Close();
}

bool TForm000::VerificaInstancia() {
    if (instance_.Acquire()) return true;
    dm_.MyMessage(QString::fromUtf8(platform::ui::kAlreadyRunningText), "OK", DialogType::Error);
    platform::ui::Terminate(0);
    return false;
}

void TForm000::FormCreate() {
    instanceOk_ = VerificaInstancia();
    if (!instanceOk_) return;
    try {
        // Screen check: only the width counts.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize size = screen->geometry().size();
            if (size.width() < 1024)
                dm_.MyMessage("A resolução de vídeo mínima exigida pelo Vermana é 1024 x 768\rEste computador está "
                              "com a resolução inferior ao necessário:\rLargura: " +
                                  QString::number(size.width()) + "\rAltura: " + QString::number(size.height()) +
                                  "\rEsta diferença poderá provocar que parte das janelas não sejam exibidas "
                                  "corretamente.\r\rVocê deseja que a janela de configuração de vídeo do windows "
                                  "será aberta para que possa realizar esta alteração ?",
                              "OK", DialogType::Error);
        }
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        dm_.vProgramaAberto = true;
        vFlag = false;
        dm_.vVersao = "10.4";
        dm_.vDataVersao = "Jan/2023";
        dm_.vCabecalho = "Vermana " + dm_.vVersao;
        // An empty client name leaves the brackets out.
        setWindowTitle(dm_.vCliente.isEmpty() ? dm_.vCabecalho : dm_.vCabecalho + " [" + dm_.vCliente + "] ");
        Ribbon1->ShowPage("Principal");
        StatusPanels[0]->setText("Pasta: " + platform::ui::ProgramFolder());
        StatusPanels[1]->setText(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        StatusPanels[2]->setText(platform::ui::Today().toString("dd/MM/yyyy"));
        AjustaPaineis();
        dm_.Activate(platform::ui::ProgramFolder());
        // The stored style; a configuration older than its column keeps the start style, and so
        // does one still in the engine's older file format, which the window upgrades as it shows.
        korvel::TKORVELTable& config = dm_.Config();
        const std::string format = config.VersionNum();
        const bool olderFormat = !format.empty() && format < "4";
        if (!olderFormat) config.Open();
        if (platform::TField* skin = olderFormat ? nullptr : config.FindField("T03_Skin"); skin && !skin->IsNull())
            dm_.vSkin = skin->AsInteger();
        else
            dm_.vSkin = platform::ui::StyleNames().indexOf(platform::ui::kStartStyle);
        config.Close();
        ApplyStoredStyle(dm_);
    } catch (const std::exception& e) {
        ShowError(FromTable(e.what()));
    }
}

void TForm000::AjustaPaineis() {
    // The panels keep their design widths (500, 120, 50) unless the text in the font in use needs
    // more: then the panel widens to show it whole.
    const int widths[3] = {500, 120, 50};
    for (int i = 0; i < 3; ++i) {
        QLabel* panel = StatusPanels[i];
        const int margins = panel->contentsMargins().left() + panel->contentsMargins().right() + 2 * panel->margin();
        const int text = panel->fontMetrics().horizontalAdvance(panel->text()) + margins + 4;
        panel->setFixedWidth(std::max(widths[i], text));
    }
}

void TForm000::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!instanceOk_ || shown_) return;
    shown_ = true;
    // The start-up steps and their dialogs run once the window is on the screen, so that the about
    // window and the login stand over it rather than over an empty desktop.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TForm000::FormShow() {
    if (Startup().columnUpgrade) {
        try {
            Startup().columnUpgrade();
        } catch (...) {
            // New columns that cannot be added now are tried again at the next start.
        }
    }
    if (Startup().weeklyMaintenance) Startup().weeklyMaintenance();
    bool pedeSenha = false;
    try {
        korvel::TKORVELTable& config = dm_.Config();
        config.Open();
        pedeSenha = config.FieldByName("T03_PedeSenha")->AsBoolean();
        if (pedeSenha) {
            if (Startup().login) Startup().login();
            AplicaAcessos();
        }
        dm_.vMargemSuperior = config.FieldByName("T03_MarSup")->AsInteger();
        dm_.vRodape = FromTable(config.FieldByName("T03_Rodape")->AsString());
        if (platform::TField* f = config.FindField("T03_ArqFoto")) dm_.vArqFoto = FromTable(f->AsString());
        if (platform::TField* f = config.FindField("T03_EmiteRecibo")) dm_.vEmiteRecibo = f->AsBoolean();
        if (platform::TField* f = config.FindField("T03_PastaBackup")) dm_.vPastaAlternat = FromTable(f->AsString());
        if (platform::TField* f = config.FindField("T03_Relatorio")) dm_.vCheckRelat = f->AsBoolean();
        config.Close();
    } catch (const std::exception& e) {
        ShowError(FromTable(e.what()));
        return;
    }
    if (!pedeSenha) {
        TForm080 about(dm_, this);
        platform::ui::RunModal(about);
    }
    QCoreApplication::processEvents();
    // Background picture from the program folder; one that cannot be read leaves the area empty
    // (still filling the window under the ribbon, which keeps its height).
    if (!dm_.vArqFoto.isEmpty()) {
        QImageReader reader(platform::ui::ProgramFolder() + dm_.vArqFoto);
        const QImage image = reader.read();
        if (image.isNull())
            Image1->clear();
        else
            Image1->setPixmap(QPixmap::fromImage(image));
    }
    CriaAtalho("Vermana 10");
}

void TForm000::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && instanceOk_) FormActivate();
}

void TForm000::FormActivate() {
    QCoreApplication::processEvents();
    if (vFlag) return;
    if (Startup().dailyBackup) Startup().dailyBackup();
    vFlag = true;
    // From now on every modal window dims the main window.
    overlay_->SetEnabled(true);
}

void TForm000::closeEvent(QCloseEvent* event) {
    dm_.vProgramaAberto = false;
    AdvOfficeMDITabSet1->CloseAll();
    try {
        dm_.Deactivate();
    } catch (...) {
        // The program is ending: a database that fails to close changes nothing.
    }
    event->accept();
    platform::ui::Terminate(0);
}

bool TForm000::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        Image1DblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm000::Image1DblClick() {
    dm_.MyMessage("A imagem para ocupar toda a área de trabalho desse programa deverá ter a dimensão de " +
                      QString::number(Image1->width()) + "x" + QString::number(Image1->height()),
                  "OK", DialogType::Information);
}

void TForm000::btAjudaClick() {
    const QString help = platform::ui::ProgramFolder() + "Diro10";
    if (QFileInfo(help).isExecutable()) ExecutaArquivo(help, "");
}

QWidget* TForm000::AbreFormulario(const QString& caption, const std::function<QWidget*()>& create) {
    setUpdatesEnabled(false);
    QWidget* form = AdvOfficeMDITabSet1->Open(caption, create);
    MostraFundo();
    setUpdatesEnabled(true);
    return form;
}

void TForm000::MostraFundo() {
    Image1->setVisible(AdvOfficeMDITabSet1->count() == 0);
    AdvOfficeMDITabSet1->setVisible(AdvOfficeMDITabSet1->count() > 0);
}

bool FitsOnScreen(const QSize& client, const QRect& available) {
    // What a window manager adds around the client area: a title bar and thin borders.
    constexpr int kFrameWidth = 16, kFrameHeight = 40;
    return client.width() + kFrameWidth <= available.width() && client.height() + kFrameHeight <= available.height();
}

int RunProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    // Number formats of our own; the C library keeps its "C" numbers whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Vermana 10");
    if (!platform::ui::ApplyStyle(platform::ui::kStartStyle))
        QMessageBox::critical(nullptr, "Vermana 10", "O estilo visual não pôde ser aplicado.");
    platform::ui::InstallStandardTexts();
    TDM dm;
    app::tools::InstallStartupSteps(dm);
    TForm000 main(dm);
    platform::ui::MessageService::SetMainWindow(&main);
    if (!main.InstanceOk()) return 0;
    main.show();
    return app.exec();
}

}  // namespace app::shell
