#pragma once
// A drop-down list fed by a lookup row source: it shows one field (the display field) and its
// value is another (the key field). Key -1 means no choice; a key that matches no row shows nothing.
#include <QComboBox>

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

private:
    LookupModel* model_;
};

}  // namespace platform::ui
