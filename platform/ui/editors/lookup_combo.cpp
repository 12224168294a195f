#include "platform/ui/editors/lookup_combo.h"

#include <QAbstractListModel>

namespace platform::ui {

// The display field of every row, read from the source on demand (no copies of the items).
class LookupModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void Set(const RowSource* rows, int keyField, int displayField) {
        beginResetModel();
        rows_ = rows;
        key_ = keyField;
        display_ = displayField;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || !rows_ || display_ < 0 ? 0 : rows_->RowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!rows_ || !index.isValid() || index.row() >= rows_->RowCount()) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole) return rows_->Value(index.row(), display_).toString();
        if (role == Qt::UserRole) return key_ >= 0 ? rows_->Value(index.row(), key_) : QVariant();
        return {};
    }

private:
    const RowSource* rows_ = nullptr;
    int key_ = -1;
    int display_ = -1;
};

LookupCombo::LookupCombo(QWidget* parent) : QComboBox(parent), model_(new LookupModel(this)) {
    setModel(model_);
    setEditable(false);
    setCurrentIndex(-1);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit KeyChanged(Key()); });
}

void LookupCombo::SetSource(const RowSource* rows, const QString& keyField, const QString& displayField) {
    int key = rows ? rows->FieldIndex(keyField) : -1;
    int display = rows ? rows->FieldIndex(displayField) : -1;
    model_->Set(rows, key, display);
    setCurrentIndex(-1);
}

qint64 LookupCombo::Key() const {
    int row = currentIndex();
    if (row < 0) return -1;
    QVariant v = model_->data(model_->index(row), Qt::UserRole);
    bool ok = false;
    qint64 key = v.toLongLong(&ok);
    return ok ? key : -1;
}

void LookupCombo::SetKey(qint64 key) {
    int found = -1;
    if (key != -1) {
        for (int row = 0; row < model_->rowCount(QModelIndex()); ++row) {
            bool ok = false;
            if (model_->data(model_->index(row), Qt::UserRole).toLongLong(&ok) == key && ok) {
                found = row;
                break;
            }
        }
    }
    setCurrentIndex(found);
}

}  // namespace platform::ui
