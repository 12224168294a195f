#pragma once
// A read-only table model over a row source, in the source's own order ("DEFAULT ORDER") or in
// the order of one of its title indexes. A title click sorts as a client dataset's named indexes
// do: the first click on a column sorts it ascending, each further click on the same column
// reverses it, and a click on a column sorted before (but not now) returns to its last direction.
#include <QAbstractTableModel>
#include <QHash>
#include <vector>

#include "platform/ui/grid/row_source.h"

namespace platform::ui {

struct GridColumn {
    GridColumn(QString f = {}, QString t = {}, Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter, bool check = false,
               int places = -1)
        : field(std::move(f)), title(std::move(t)), alignment(a), checkBox(check), decimals(places) {}
    QString field;
    QString title;             // the field's name when empty
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool checkBox = false;     // a Boolean drawn as a check box
    int decimals = -1;         // numbers with thousands marks and this many decimals; -1 plain
};

class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(QObject* parent = nullptr);

    // Shows rows (not owned) with these columns (all fields when empty), in the source's order;
    // every title index is dropped. Call again after the source's rows changed.
    void SetSource(const RowSource* rows, std::vector<GridColumn> columns = {});
    const RowSource* Source() const { return rows_; }

    // The title-click sort of a column. Returns false when it did nothing (calculated field,
    // no such column).
    bool TitleClick(int column);
    // The field whose index orders the rows, or "DEFAULT ORDER".
    QString IndexName() const { return current_.isEmpty() ? QStringLiteral("DEFAULT ORDER") : current_; }
    // Whether the index named after field exists and is descending.
    bool IndexDescending(const QString& field) const;

    // The source row shown at view row, and back (-1 when out of range).
    int SourceRow(int viewRow) const;
    int ViewRow(int sourceRow) const;
    const GridColumn& Column(int column) const { return columns_.at(column); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Index {
        bool descending = false;
        std::vector<int> order;  // source rows in index order
    };
    const std::vector<int>* Order() const;
    Index Build(int field, bool descending) const;

    const RowSource* rows_ = nullptr;
    std::vector<GridColumn> columns_;
    std::vector<int> fields_;  // source field of each column, -1 when missing
    QHash<QString, Index> indexes_;
    QString current_;  // empty: the source's order
    std::vector<int> inverse_;  // view row of each source row, for the current index
};

// The position label of a list: "n de N", empty when there are no rows or no current row.
QString PositionText(int rowNumber, int rowCount);

}  // namespace platform::ui
