/*
 * Shows a row source as a read-only table and sorts it without moving a source row. A title click
 * builds or reuses an order, a list of source row numbers kept under the field's name, and
 * refreshes its inverse; cell reads go through SourceRow to find the row to fetch. An order is a
 * snapshot of the rows at the time it was built: it stays until its title is clicked again while
 * current, or until SetSource drops all orders.
 */
#include "platform/ui/grid/grid_model.h"

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <algorithm>

#include "platform/ui/editors/calc_edit.h"

namespace platform::ui {
namespace {

// Bool counts as a number, so false sorts before true; text made of digits does not.
bool IsNumeric(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
        case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float: case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

// Orders two values of one field: null first, numbers by value, dates and times by time, text
// by its characters.
int CompareValues(const QVariant& a, const QVariant& b) {
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    if (IsNumeric(a) && IsNumeric(b)) {
        // Doubles are used only when one side is floating: two 64-bit integers above 2^53 could
        // otherwise compare equal though they differ.
        if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double || a.typeId() == QMetaType::Float ||
            b.typeId() == QMetaType::Float) {
            double x = a.toDouble(), y = b.toDouble();
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        qlonglong x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate) {
        QDate x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Text and mixed types compare by character code, so "10" comes before "9" and "Z" before "a".
    return a.toString().compare(b.toString());
}

}  // namespace

QString PositionText(int rowNumber, int rowCount) {
    if (rowCount <= 0 || rowNumber < 1) return {};
    return QString::number(rowNumber) + " de " + QString::number(rowCount);
}

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

void GridModel::SetSource(const RowSource* rows, std::vector<GridColumn> columns) {
    beginResetModel();
    rows_ = rows;
    // With no columns given, each field gets one, its title left empty so that headerData falls
    // back to the field name.
    if (columns.empty() && rows)
        for (int f = 0; f < rows->FieldCount(); ++f) columns.push_back({rows->FieldName(f)});
    columns_ = std::move(columns);
    fields_.clear();
    // fields_ stays parallel to columns_; a negative entry gives empty cells and a title that does
    // not sort.
    for (const GridColumn& c : columns_) fields_.push_back(rows ? rows->FieldIndex(c.field) : -1);
    indexes_.clear();
    current_.clear();
    inverse_.clear();
    endResetModel();
}

GridModel::Index GridModel::Build(int field, bool descending) const {
    Index index;
    index.descending = descending;
    const int n = rows_->RowCount();
    index.order.resize(n);
    for (int i = 0; i < n; ++i) index.order[i] = i;
    // The field's values once, then a stable sort of row numbers.
    std::vector<QVariant> values(n);
    for (int i = 0; i < n; ++i) values[i] = rows_->Value(i, field);
    // Descending turns the comparison round instead of reversing the result, so equal values keep
    // their source order both ways: 5, 7, 5 gives rows 0, 2, 1 ascending and 1, 0, 2 descending.
    std::stable_sort(index.order.begin(), index.order.end(), [&](int x, int y) {
        int c = CompareValues(values[x], values[y]);
        return descending ? c > 0 : c < 0;
    });
    return index;
}

bool GridModel::TitleClick(int column) {
    if (!rows_ || column < 0 || column >= int(columns_.size())) return false;
    const int field = fields_[column];
    if (field < 0 || rows_->IsCalculated(field)) return false;
    const QString name = rows_->FieldName(field);
    const bool isCurrent = current_ == name;
    auto found = indexes_.find(name);
    // The next index reverses the existing one; a new one is ascending.
    const bool nextDescending = found != indexes_.end() && !found->descending;
    emit layoutAboutToBeChanged();
    // Persistent indexes (the view's current row) follow their rows into the new order.
    const QModelIndexList persistent = persistentIndexList();
    // Source rows must be read while the old order is still current; after current_ changes, the
    // same view row means another record.
    std::vector<int> persistentRows;
    for (const QModelIndex& old : persistent) persistentRows.push_back(SourceRow(old.row()));
    // Only a click on the current title reverses; coming back to a field reuses its order.
    // Clicking A, B, A shows A ascending again, and one more click on A makes it descending.
    if (isCurrent || found == indexes_.end()) indexes_.insert(name, Build(field, nextDescending));
    current_ = name;
    const std::vector<int>& order = *Order();
    // The inverse turns a source row into its view row: order 2, 0, 1 gives inverse 1, 2, 0.
    inverse_.assign(order.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) inverse_[order[i]] = int(i);
    QModelIndexList moved;
    for (int i = 0; i < persistent.size(); ++i)
        moved << (persistentRows[i] >= 0 ? index(ViewRow(persistentRows[i]), persistent[i].column()) : QModelIndex());
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
    return true;
}

bool GridModel::IndexDescending(const QString& field) const {
    auto found = indexes_.find(field);
    return found != indexes_.end() && found->descending;
}

// Null means source order. The pointer leads into indexes_, so it must not be kept across a change
// there.
const std::vector<int>* GridModel::Order() const {
    if (current_.isEmpty()) return nullptr;
    auto found = indexes_.find(current_);
    return found == indexes_.end() ? nullptr : &found->order;
}

int GridModel::SourceRow(int viewRow) const {
    if (!rows_ || viewRow < 0 || viewRow >= rows_->RowCount()) return -1;
    const std::vector<int>* order = Order();
    return order ? (*order)[viewRow] : viewRow;
}

int GridModel::ViewRow(int sourceRow) const {
    if (!rows_ || sourceRow < 0 || sourceRow >= rows_->RowCount()) return -1;
    // inverse_ belongs to the current order alone, so it is read only when there is one.
    return Order() ? inverse_[sourceRow] : sourceRow;
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() || !rows_ ? 0 : rows_->RowCount(); }

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !rows_) return {};
    const GridColumn& column = columns_[index.column()];
    const int field = fields_[index.column()];
    const int row = SourceRow(index.row());
    if (field < 0 || row < 0) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.alignment);
    const QVariant v = rows_->Value(row, field);
    // A check box column answers only the check state, so no "true" or "false" text appears beside
    // the box.
    if (column.checkBox) {
        if (role == Qt::CheckStateRole) return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    if (!v.isValid() || v.isNull()) return QString();
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString("dd/MM/yyyy");
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString("dd/MM/yyyy hh:mm:ss");
    // Negative decimals leave a number unformatted; with 2, 1234.5 shows as 1.234,50.
    if (column.decimals >= 0 && IsNumeric(v)) return FormatAmount(v.toDouble(), column.decimals);
    return v.toString();
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
    if (role == Qt::DisplayRole) return columns_[section].title.isEmpty() ? columns_[section].field : columns_[section].title;
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace platform::ui
