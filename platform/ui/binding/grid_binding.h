#pragma once
// Shows the rows of the client dataset behind a data source in a grid, in the dataset's current
// order, without moving its cursor: the grid follows the dataset's moves, and a row the user picks
// in the grid becomes the dataset's current row. The grid is rebuilt whenever the dataset opens,
// closes, re-reads or re-orders its rows.
#include <QObject>
#include <QPointer>
#include <vector>

#include "platform/dataset/dataset/links.h"
#include "platform/ui/grid/grid_view.h"
#include "platform/ui/grid/row_source.h"

namespace platform {
class TClientDataSet;
}

namespace platform::ui {

class GridBinding : public QObject, public platform::TDataLink, public RowSource {
public:
    // The binding belongs to the grid. The source's dataset must be a client dataset for rows to
    // show; any other dataset shows none.
    GridBinding(GridView* grid, platform::TDataSource* source);
    ~GridBinding() override;

    // The columns shown (all visible fields when empty); titles default to the fields' display
    // labels. Applied at once and at every rebuild.
    void SetColumns(std::vector<GridColumn> columns);

    int RowCount() const override;
    int FieldCount() const override;
    QString FieldName(int field) const override;
    QVariant Value(int row, int field) const override;
    bool IsCalculated(int field) const override;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void LayoutChanged() override;

private:
    platform::TClientDataSet* ClientDataSet() const;
    void Rebuild();
    void FollowDataSet();
    void UserMoved();

    QPointer<GridView> grid_;
    std::vector<GridColumn> columns_;
    int shownRows_ = -1;
    bool syncing_ = false;
};

}  // namespace platform::ui
