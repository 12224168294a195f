#pragma once
// A drop-down list fed by a lookup row source: it shows one field (the display field) and its
// value is another (the key field). Key -1 means no choice; a key that matches no row shows nothing.
// Typing a name chooses the first row whose text begins with what was typed since the combo got
// the focus, spaces included, in any case and with or without accents; Backspace takes back the
// last key. Keys that only modify or compose (Shift, Control, Alt, AltGr, the locks, dead accents)
// leave the name as it is, and a composed character, from a key or an input method, is typed into
// it; any other key that types nothing (a move through the list), a click or a change of focus
// starts a new name, and so does a key typed after a pause (the application's keyboard input
// interval) that alone begins a row's name; after a pause a key that begins none (a blank, a later
// letter of the name) continues the name typed so far. The same holds
// in the open list. Delete clears the choice, as the user's choice of none (activated with row
// -1), so that a bound field stores it.
#include <QComboBox>
#include <QString>

#include "platform/ui/grid/row_source.h"

namespace platform::ui {

class LookupModel;

class LookupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit LookupCombo(QWidget* parent = nullptr);

    // Points the combo at rows (not owned; must outlive the combo or be replaced first), showing
    // displayField and answering keyField. The choice is cleared.
    void SetSource(const RowSource* rows, const QString& keyField, const QString& displayField);
    // The key of the chosen row, or -1.
    qint64 Key() const;
    // Chooses the row whose key equals key; -1 or an unknown key clears the choice.
    void SetKey(qint64 key);

signals:
    void KeyChanged(qint64 key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Adds the key's text to the typed name, or takes back its last key on Backspace, and chooses
    // the first row that begins with it. False when the key types nothing.
    bool TypeKey(const QKeyEvent& key);
    // Adds the printable characters of text to the typed name, or after a pause starts a new name
    // with them (see above), and chooses by it.
    void TypeText(const QString& text);
    // Chooses the first row that begins with the typed name, as the user's choice; a name nothing
    // begins with leaves the choice where it was.
    void ChooseTyped();

    LookupModel* model_;
    QString typed_;
    qint64 lastTyped_ = 0;  // when the last key of the typed name came (platform::ui::Ticks)
};

}  // namespace platform::ui
