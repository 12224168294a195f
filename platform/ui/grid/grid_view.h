#pragma once
// The list grid: read-only, whole-row selection, column titles that sort on a click. Ctrl+Delete
// is swallowed (a grid never deletes a row); Enter, Delete and a double click are reported. Tab and
// Shift+Tab leave the grid for the next or previous control of its form.
#include <QTableView>
#include <map>
#include <functional>

#include "platform/ui/grid/grid_model.h"

namespace platform::ui {

class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

    GridModel* Model() const { return model_; }
    // The current source row, or -1; and its 1-based place in the shown order, or 0.
    int CurrentSourceRow() const;
    int CurrentRowNumber() const;
    // Makes the shown row of source row current (the bookmark's return); false when out of range.
    bool GotoSourceRow(int sourceRow);
    // "n de N" for the current row.
    QString Position() const;
    // When set, a title click runs this instead of the model's own sort (a grid over a dataset
    // sorts the dataset).
    std::function<void(int column)> OnTitleClick;
    // Gives a column the width its widest text needs as the grid draws it (with its title's, and a
    // check box's when the column shows one), kept when the window is resized or the font
    // changes; the other columns share the rest.
    void FitColumn(int column, const QString& widest);

signals:
    void EnterPressed();
    void DeletePressed();
    void RowDoubleClicked();
    // The current row changed (after a move, a sort or a new source).
    void RowChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void SizeFittedColumns();
    GridModel* model_;
    std::map<int, QString> fitted_;  // column -> its widest text
};

}  // namespace platform::ui
