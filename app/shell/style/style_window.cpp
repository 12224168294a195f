/*
 * Lets the user choose a visual style by its position in the style list, and presents the
 * program's name and version in an about dialog. The position travels from TDM.vSkin into the
 * combo box, and from there into T03_CONF when OK is clicked. Nothing in the style dialog changes
 * the look itself: its caller reads the selected name and applies it. At start-up the same dialog
 * is built without being shown, merely to turn the stored position into a name.
 */
#include "app/shell/style/style_window.h"

#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/style/style_registry.h"

namespace app::shell {

using platform::ui::DialogType;

TForm090::TForm090(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle("Skin");
    platform::ui::KeepShownSize(*this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Escolha o tema desejado para a aparência do programa", this));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(false);
    ComboBox1->addItems(platform::ui::StyleNames());
    layout->addWidget(ComboBox1);
    auto* buttons = new QHBoxLayout;
    BotaoOK = new QPushButton("OK", this);
    BotaoFechar = new QPushButton("Fechar", this);
    BotaoFechar->setToolTip("Fechar");
    // Qt makes a dialog's push buttons auto-default, so without this Enter in the list would press
    // one of them.
    BotaoOK->setAutoDefault(false);
    BotaoFechar->setAutoDefault(false);
    buttons->addWidget(BotaoOK);
    buttons->addWidget(BotaoFechar);
    layout->addLayout(buttons);
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
    connect(BotaoFechar, &QPushButton::clicked, this, &QDialog::reject);

    // Selected first so that a vSkin outside the list still leaves a usable name for
    // SelectedStyle().
    ComboBox1->setCurrentIndex(platform::ui::StyleNames().indexOf(platform::ui::CurrentStyle()));
    if (dm_.vSkin >= 0 && dm_.vSkin < ComboBox1->count()) {
        ComboBox1->setCurrentIndex(dm_.vSkin);
    } else {
        dm_.MyMessage("Ocorreu um erro na abertura do arquivo. Reordene os arquivos e tente novamente.", "OK",
                      DialogType::Error, this);
        // Posted, because a reject() inside the constructor would come before the modal loop that
        // it has to end.
        QTimer::singleShot(0, this, &QDialog::reject);
    }
}

void TForm090::BotaoOKClick() {
    // Both configuration rows, in one transaction flushed at commit.
    korvel::TKORVELQuery& query = dm_.Query1();
    try {
        dm_.Database().StartTransaction();
        query.Close();
        query.SetSQL("Update T03_CONF \nSet   \nT03_Skin = :P00 ");
        query.ParamByName("P00")->SetAsInteger(ComboBox1->currentIndex());
        query.ExecSQL();
        dm_.Database().Commit(true);
        // Reached only after the commit; a failure leaves the dialog open for another try.
        accept();
    } catch (const std::exception& e) {
        try {
            // StartTransaction itself may have thrown, and then there is nothing to roll back.
            if (dm_.Database().InTransaction()) dm_.Database().Rollback();
        } catch (...) {
            // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
        }
        dm_.MyMessage("Ocorreu um erro no acesso ao banco de dados.\rMensagem original: " + FromTable(e.what()), "OK",
                      DialogType::Error, this);
    }
}

// With five styles, positions 0 to 4 return true. For 5 or -1 the constructor reports the error,
// the style in use is applied again and the result is false; the posted reject is dropped when the
// local window is destroyed.
bool ApplyStoredStyle(TDM& dm) {
    TForm090 window(dm);
    const bool ok = dm.vSkin >= 0 && dm.vSkin < window.ComboBox1->count();
    platform::ui::ApplyStyle(window.SelectedStyle());
    return ok;
}

TForm080::TForm080(TDM& dm, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Apresentação");
    // This replaces all the flags, so Qt::Dialog is repeated to keep a separate window rather than
    // a child drawn inside the parent.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(this);
    frTitulo = new QLabel(dm.vCabecalho + " - " + dm.vDataVersao, this);
    QFont title = frTitulo->font();
    title.setPointSize(title.pointSize() + 6);
    title.setBold(true);
    frTitulo->setFont(title);
    layout->addWidget(frTitulo);
    layout->addWidget(new QLabel("Requer resolução mínima de 1024x768", this));
    layout->addWidget(new QLabel("Compatível com Windows 7, 8 e 10", this));
    BKclose = new QPushButton("Fechar", this);
    BKclose->setAutoDefault(false);
    layout->addWidget(BKclose, 0, Qt::AlignRight);
    connect(BKclose, &QPushButton::clicked, this, &QDialog::accept);
    BKclose->setFocus();
}

void TForm080::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the main window (or on the screen without one); once more a moment later, when
    // the window manager has placed a main window that was being shown at the same time.
    adjustSize();
    auto centre = [this] {
        const QRect over = parentWidget() ? parentWidget()->window()->frameGeometry()
                                          : (screen() ? screen()->availableGeometry() : QRect());
        // A 300 x 200 dialog over a centre of (600, 400) moves to (450, 300).
        if (over.isValid()) move(over.center() - QPoint(width() / 2, height() / 2));
    };
    centre();
    // Having this dialog as context cancels the call if it is destroyed within the 150 ms.
    QTimer::singleShot(150, this, centre);
}

}  // namespace app::shell
