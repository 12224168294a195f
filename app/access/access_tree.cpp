/*
 * Shows a tree of menu groups and actions and lets the operator mark what one user may not open.
 * The constructor builds every node once, unmarked, from the AccessMenu table; the first show then
 * queries T02_ACES and sets the marks. Clicks and Space change marks in the node data alone, and
 * the database is touched again when OK replaces the stored rows. Both the load and the save take
 * the user from dm_.vConsulta, so the caller has to set it before showing the dialog and it must
 * not change while the dialog is open.
 */
#include "app/access/access_tree.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/dataset/fields/fields.h"
#include "platform/ui/message/message_service.h"

namespace app::access {
namespace {

using platform::ui::DialogType;
// Data roles on column 0. This one holds the mark itself, which Selecionado and therefore saving
// go by; kFigura repeats it as a picture index.
constexpr int kSelecionado = Qt::UserRole;
constexpr int kFigura = Qt::UserRole + 1;  // 0 free, 1 forbidden

// The two pictures of the tree: a green tick (free) and a red cross (forbidden).
QIcon Desenha(bool proibida) {
    QPixmap pixmap(16, 16);
    // A new QPixmap starts with undefined pixels, so it is cleared before painting; the
    // transparent ground lets the row colour show through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(proibida ? QColor(200, 30, 30) : QColor(30, 150, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
    if (proibida) {
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else {
        p.drawLine(QPointF(3, 8.5), QPointF(6.5, 12));
        p.drawLine(QPointF(6.5, 12), QPointF(13, 4));
    }
    return QIcon(pixmap);
}

}  // namespace

const QIcon& TForm066::Figura(int index) {
    // Drawn on the first call and kept. A namespace-level static would be built before the
    // application object exists, and QPixmap needs that object.
    static const QIcon figuras[2] = {Desenha(false), Desenha(true)};
    // An index other than 1 gives the free picture, so a stray value cannot read past the array.
    return figuras[index == 1 ? 1 : 0];
}

// The order here is the order on screen. Group texts end up in T02_ACES as keys, as the action
// captions do, so rewording one leaves the rows saved under the old text without a node to match.
// The empty group text puts SIS_Atualiza at the top level, between two groups.
const std::vector<MenuGroup>& AccessMenu() {
    static const std::vector<MenuGroup> menu{
        {"- Cadastros Gerais",
         {"CAD_GruposContas_Inc", "CAD_GruposContas_Alt", "CAD_GruposContas_Exc", "CAD_PlanoContas_Inc",
          "CAD_PlanoContas_Alt", "CAD_PlanoContas_Exc", "BAN_Bancos_Inc", "BAN_Bancos_Alt", "BAN_Bancos_Exc",
          "BAN_Transferencia", "CAD_Cliente_Inc", "CAD_Cliente_Alt", "CAD_Cliente_Exc", "CAD_Fornecedor_Inc",
          "CAD_Fornecedor_Alt", "CAD_Fornecedor_Exc"}},
        {"- Contas a Receber",
         {"MOV_ContasReceber_Vis", "MOV_ContasReceber_Inc", "MOV_ContasReceber_Alt", "MOV_ContasReceber_Exc",
          "MOV_ContasReceber_Qui", "MOV_ContasReceber_Mul", "MOV_ContasRecebidas_Alt", "MOV_ContasRecebidas_Exc"}},
        {"- Contas a Pagar",
         {"MOV_ContasPagar_Vis", "MOV_ContasPagar_Inc", "MOV_ContasPagar_Alt", "MOV_ContasPagar_Exc",
          "MOV_ContasPagar_Qui", "MOV_ContasPagar_Mul", "MOV_ContasPagas_Alt", "MOV_ContasPagas_Exc"}},
        {"Cheques Pré-Datados", {"MOV_ChequePre_Inc", "MOV_ChequePre_Alt", "MOV_ChequePre_Exc", "MOV_ChequePre_Qui"}},
        {"", {"SIS_Atualiza"}},
        {"- Relatórios Gerais",
         {"REL_Cliente1", "REL_Cliente2", "REL_Fornecedor1", "REL_Fornecedor2", "REL2_EmissaoPlanoContas",
          "REL2_LancamentosExcluidos"}},
        {"Relatórios Demonstrativos",
         {"REL2_DemonstrativoMensal", "REL2_DemonstrativoSemestral", "REL2_DemonstrativoAnual",
          "REL2_DemonstrativoPeriodo"}},
        {"Gráficos",
         {"GRF_PagarReceber", "GRF_PagoRecebido", "GRF_MovimentoBancario", "GRF_GrupoContas", "GRF_PlanoContas"}},
        {"Relatórios Bancários",
         {"REL2_SaldoBancario", "REL2_MovimentoBancario", "REL2_RelacaoCheques", "REL2_ChequesPre",
          "REL2_CopiaCheque"}},
        {"Relatório das Contas a Receber",
         {"REL_ContaReceber", "REL_ContaRecebida", "REL_ContasReceberPorData", "REL_ContasReceberDocumento",
          "REL_ContasReceberCliente", "REL_ContasReceberPorGrupoContas", "REL_ContasReceberPorPlanoContas",
          "REL_ContaReceberApropriacao", "REL2_Recibo"}},
        {"Relatório das Contas a Pagar",
         {"REL_ContaPagar", "REL_ContaPaga", "REL_ContasPagarPorData", "REL_ContasPagarDocumento",
          "REL_ContasFornecedor", "REL_ContasPagarPorGrupoContas", "REL_ContasPagarPorPlanoContas",
          "REL_ContaPagarApropriacao"}},
        {"Relatórios de Fluxo de Caixa", {"REL_FluxoRealizar", "REL_FluxoRealizado"}},
        {"- Ferramentas",
         {"FER_AlteraSenha", "FER_CadastroUsuario_Inc", "FER_CadastroUsuario_Alt", "FER_CadastroUsuario_Exc",
          "FER_Backup", "FER_Restore", "FER_ExcluiContasAntigas", "SIS_Configura", "FER_Reordena", "SIS_Skin"}},
    };
    return menu;
}

TForm066::TForm066(app::shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QString::fromUtf8("Marque somente as opções que o usuário NÃO pode acessar"));
    platform::ui::KeepShownSize(*this);
    auto* layout = new QVBoxLayout(this);
    TreeMenu = new QTreeWidget(this);
    TreeMenu->setObjectName("TreeMenu");
    TreeMenu->setHeaderHidden(true);
    TreeMenu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BotaoOK = new QPushButton("OK", this);
    BotaoOK->setToolTip(QString::fromUtf8("Efetua a gravação dos dados."));
    // QDialog makes its push buttons auto-default; left so, Enter in the tree would press OK and
    // save.
    BotaoOK->setAutoDefault(false);
    layout->addWidget(TreeMenu, 1);
    layout->addWidget(BotaoOK);
    // FormCreate: one node per menu item, its text the caption without "&".
    auto add = [](QTreeWidgetItem* node, const QString& caption) {
        QString text = caption;
        // remove() changes the copy in place, so "&Bancos" becomes "Bancos". This cleaned text is
        // also the value saved in T02_Acao and compared on loading.
        node->setText(0, text.remove('&'));
        node->setData(0, kSelecionado, false);
        node->setData(0, kFigura, 0);
        node->setIcon(0, Figura(0));
    };
    for (const MenuGroup& group : AccessMenu()) {
        QTreeWidgetItem* parentNode = nullptr;
        // With an empty text parentNode stays null, and the actions below are then created
        // directly under the tree.
        if (*group.text) {
            parentNode = new QTreeWidgetItem(TreeMenu);
            add(parentNode, QString::fromUtf8(group.text));
        }
        for (const char* name : group.actions) {
            const app::shell::ActionEntry* entry = app::shell::FindActionEntry(name);
            // A name that the action table does not know, or one whose caption is the separator
            // "-", gets no node and so cannot be marked or saved.
            if (!entry || entry->Caption() == "-") continue;
            auto* leaf = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(TreeMenu);
            add(leaf, entry->Caption());
        }
    }
    TreeMenu->expandAll();
    TreeMenu->scrollToTop();
    // The window opens big enough to show its lines: all of them where the screen allows, else as
    // many as most of the screen's height holds.
    int lines = 0;
    for (QTreeWidgetItemIterator it(TreeMenu); *it; ++it) ++lines;
    // sizeHintForRow returns -1 when there is no such row; the font height keeps the row height
    // positive.
    const int row = std::max(TreeMenu->sizeHintForRow(0), fontMetrics().height());
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const int frame = 2 * TreeMenu->frameWidth() + BotaoOK->sizeHint().height() + 40;
    // QTreeView declares sizeHintForColumn protected, hence the call through the base class; being
    // virtual, it still runs the tree's version. With a column hint of 300 on a 1024 x 768 area
    // the width is max(380, 480) = 480, below the cap of 921. With 120 lines of 20 pixels the
    // height would pass 2400 and is cut to 652.
    resize(std::min(std::max(static_cast<QAbstractItemView*>(TreeMenu)->sizeHintForColumn(0) + 80, 480), screen.width() * 9 / 10),
           std::min(lines * row + frame, screen.height() * 85 / 100));
    // A left click marks or clears the node; a right click only selects it. At the keyboard,
    // Space marks or clears the current node.
    TreeMenu->setContextMenuPolicy(Qt::PreventContextMenu);
    // Two filters are needed: mouse presses arrive at the viewport, key presses at the tree
    // itself.
    TreeMenu->viewport()->installEventFilter(this);
    TreeMenu->installEventFilter(this);
    connect(TreeMenu, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        // itemClicked does not say which button was used, so this relies on the press that
        // eventFilter noted just before.
        if (botao_ == Qt::LeftButton) TreeMenuClick(node);
    });
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
}

bool TForm066::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TreeMenu->viewport() && event->type() == QEvent::MouseButtonPress)
        botao_ = static_cast<QMouseEvent*>(event)->button();
    if (watched == TreeMenu && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && TreeMenu->currentItem()) {
            TreeMenuClick(TreeMenu->currentItem());
            // Consuming the key keeps the view from applying its own Space handling on top. Mouse
            // presses above are noted and passed on, so the tree still selects the node.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm066::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can receive further show events, for instance when it is restored. Loading again
    // then would throw away marks not yet saved.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Walks depth first, each parent before its children, which is the order on screen. The lambda is
// held in a std::function so that it can call itself.
std::vector<QTreeWidgetItem*> TForm066::Nodes() const {
    std::vector<QTreeWidgetItem*> nodes;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
        nodes.push_back(node);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    for (int i = 0; i < TreeMenu->topLevelItemCount(); ++i) walk(TreeMenu->topLevelItem(i));
    return nodes;
}

// If two nodes share a text, the first in screen order is returned.
QTreeWidgetItem* TForm066::Node(const QString& text) const {
    for (QTreeWidgetItem* node : Nodes())
        if (node->text(0) == text) return node;
    return nullptr;
}

bool TForm066::Selecionado(const QTreeWidgetItem* node) { return node->data(0, kSelecionado).toBool(); }

// The one place that changes a mark, keeping both roles, the icon and the text colour in step. The
// empty QBrush gives the text back its normal colour.
void TForm066::Marca(QTreeWidgetItem* node, bool selecionado) {
    node->setData(0, kSelecionado, selecionado);
    node->setData(0, kFigura, selecionado ? 1 : 0);
    node->setIcon(0, Figura(selecionado ? 1 : 0));
    node->setForeground(0, selecionado ? QBrush(Qt::red) : QBrush());
}

void TForm066::FormShow() {
    QStringList proibidas;
    korvel::TKORVELQuery& q = dm_.Query0();
    try {
        q.Close();
        q.SetSQL("Select * From T02_ACES \nWhere \nT02_NumUsuario = :P00");
        q.ParamByName("P00")->SetAsInteger(dm_.vConsulta);
        q.Open();
        // FromTable here has to mirror ToTable in BotaoOKClick, because the texts are compared
        // exactly, letter case included.
        for (q.First(); !q.Eof(); q.Next()) proibidas << app::shell::FromTable(q.FieldByName("T02_Acao")->AsString());
        q.Close();
    } catch (...) {
        try {
            q.Close();
        } catch (...) {
            // Closing is best effort: nothing is read from it afterwards.
        }
    }
    // Each node is set from its own stored text. Marks need not be carried up to the groups here,
    // since saving writes a row for a marked group as well. Nodes without a row are cleared, and
    // two nodes with the same text are marked together.
    for (QTreeWidgetItem* node : Nodes()) Marca(node, proibidas.contains(node->text(0)));
}

void TForm066::DesmarcaFilhos(QTreeWidgetItem* node) {
    Marca(node, false);
    for (int i = 0; i < node->childCount(); ++i) DesmarcaFilhos(node->child(i));
}

// Both directions keep the rule that a marked node has marked ancestors. Marking
// "GRF_PagarReceber" also marks "Gráficos" but none of its other actions; clearing that leaf again
// leaves "Gráficos" marked, while clearing "Gráficos" clears everything under it.
void TForm066::TreeMenuClick(QTreeWidgetItem* node) {
    if (!node) return;
    if (!Selecionado(node)) {
        for (QTreeWidgetItem* n = node; n; n = n->parent()) Marca(n, true);
    } else if (node->childCount() > 0) {
        DesmarcaFilhos(node);
    } else {
        Marca(node, false);
    }
}

void TForm066::BotaoOKClick() {
    // The delete and the inserts share one EmTransacao call, so a failed insert is reported
    // together with the delete before it. With nothing marked just the delete runs, and the user
    // is left without restrictions.
    const bool written = dm_.EmTransacao([&](korvel::TKORVELQuery& q) {
        q.SetSQL("Delete From T02_ACES \nWhere \nT02_NumUsuario = :P00");
        q.ParamByName("P00")->SetAsInteger(dm_.vConsulta);
        q.ExecSQL();
        for (QTreeWidgetItem* node : Nodes()) {
            if (!Selecionado(node)) continue;
            // The same query object runs each statement, so it is closed before its SQL is
            // replaced.
            q.Close();
            q.SetSQL(
                "Insert Into T02_ACES  (T02_NumUsuario ,     T02_Acao       ,     T02_Acesso      )  \n"
                "Values               \n(:P00, :P01, :P02 )  ");
            q.ParamByName("P00")->SetAsInteger(dm_.vConsulta);
            q.ParamByName("P01")->SetAsString(app::shell::ToTable(node->text(0)));
            q.ParamByName("P02")->SetAsString("N");
            q.ExecSQL();
        }
    });
    if (!written) {
        dm_.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."), "OK",
                      DialogType::Error, this);
        // The dialog stays open with its marks untouched, so OK can be pressed again.
        return;
    }
    dm_.MyMessage(
        QString::fromUtf8(
            "As alterações nas permissões estarão disponíveis na próxima vez que você entrar no programa."),
        "OK", DialogType::Information, this);
    accept();
}

}  // namespace app::access
