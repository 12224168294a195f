#pragma once
// The style window ("Skin"): a list of the program's visual styles; OK stores the chosen position
// in both configuration rows. The caller applies the style the list shows once the window closes.
// The about window ("Apresentação"): the program's name, version and requirements.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace app::shell {

class TDM;

// "Skin": the choice of the program's visual style.
class TForm090 : public QDialog {
public:
    // Fills the list, selects the style in use, then the position TDM.vSkin. A position that is
    // not in the list shows the reading error and posts a close request.
    TForm090(TDM& dm, QWidget* parent = nullptr);
    QComboBox* ComboBox1 = nullptr;
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoFechar = nullptr;
    // The style name the list shows.
    QString SelectedStyle() const { return ComboBox1->currentText(); }
    void BotaoOKClick();

private:
    TDM& dm_;
};

// Applies the stored style position vSkin (read from T03_CONF by the caller) through an unseen
// style window; returns false when the position names no style.
bool ApplyStoredStyle(TDM& dm);

// "Apresentação": the about window.
class TForm080 : public QDialog {
public:
    TForm080(TDM& dm, QWidget* parent = nullptr);
    QLabel* frTitulo = nullptr;
    QPushButton* BKclose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace app::shell
