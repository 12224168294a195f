// The grid model's title sorting and the grid view, driven by header clicks and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include "platform/ui/grid/grid_view.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

// The names of column 0 as shown.
QStringList Shown(const GridModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r, 0), Qt::DisplayRole).toString();
    return out;
}

struct Fixture {
    MemoryRows rows{{"Nome", "Valor", "Calc"}, {false, false, true}};
    Fixture() {
        rows.AddRow({"CARLOS", 30.5, 1});
        rows.AddRow({"ANA", 100, 2});
        rows.AddRow({"BIA", QVariant(), 3});
        rows.AddRow({"ANA", -2, 4});  // equal names keep the source order
    }
};

void ClickTitle(GridView& grid, int column) {
    QHeaderView* header = grid.horizontalHeader();
    QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

TEST(GridModel, TitleClicksSortAscendingDescendingAndReturnToALastDirection) {
    Fixture f;
    GridView grid;
    grid.resize(600, 300);
    grid.Model()->SetSource(&f.rows, {{"Nome"}, {"Valor", "Valor", Qt::AlignRight, false, 2}, {"Calc"}});
    ASSERT_TRUE(test::ShowAndActivate(grid));
    GridModel& m = *grid.Model();
    EXPECT_EQ(m.IndexName(), "DEFAULT ORDER");
    EXPECT_EQ(Shown(m), QStringList({"CARLOS", "ANA", "BIA", "ANA"}));
    ClickTitle(grid, 0);  // ascending
    EXPECT_EQ(Shown(m), QStringList({"ANA", "ANA", "BIA", "CARLOS"}));
    EXPECT_EQ(m.SourceRow(0), 1);  // stable: the first ANA of the source comes first
    ClickTitle(grid, 0);  // descending
    EXPECT_EQ(Shown(m), QStringList({"CARLOS", "BIA", "ANA", "ANA"}));
    EXPECT_TRUE(m.IndexDescending("Nome"));
    ClickTitle(grid, 0);  // ascending again
    EXPECT_EQ(Shown(m), QStringList({"ANA", "ANA", "BIA", "CARLOS"}));
    ClickTitle(grid, 0);  // descending: the last direction of Nome
    ClickTitle(grid, 1);  // Valor ascending: null first, numbers by value
    EXPECT_EQ(m.IndexName(), "Valor");
    EXPECT_EQ(Shown(m), QStringList({"BIA", "ANA", "CARLOS", "ANA"}));
    EXPECT_EQ(m.data(m.index(2, 1), Qt::DisplayRole).toString(), "30,50");
    EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString(), "");
    ClickTitle(grid, 0);  // back to Nome: its last direction, descending
    EXPECT_EQ(Shown(m), QStringList({"CARLOS", "BIA", "ANA", "ANA"}));
    ClickTitle(grid, 2);  // a calculated column does nothing
    EXPECT_EQ(m.IndexName(), "Nome");
    // A new source (a reopened list) starts in the statement's order with no indexes.
    m.SetSource(&f.rows);
    EXPECT_EQ(m.IndexName(), "DEFAULT ORDER");
    EXPECT_EQ(Shown(m), QStringList({"CARLOS", "ANA", "BIA", "ANA"}));
    ClickTitle(grid, 0);
    EXPECT_FALSE(m.IndexDescending("Nome"));
}

TEST(GridView, CurrentRowFollowsSortsAndKeysAreReported) {
    Fixture f;
    GridView grid;
    grid.resize(600, 300);
    grid.Model()->SetSource(&f.rows, {{"Nome"}, {"Valor"}});
    ASSERT_TRUE(test::ShowAndActivate(grid));
    grid.setFocus();
    EXPECT_EQ(grid.Position(), "1 de 4");
    ASSERT_TRUE(grid.GotoSourceRow(2));  // BIA
    EXPECT_EQ(grid.Position(), "3 de 4");
    ClickTitle(grid, 0);                // ascending: BIA is third
    EXPECT_EQ(grid.CurrentSourceRow(), 2);
    EXPECT_EQ(grid.Position(), "3 de 4");
    ClickTitle(grid, 0);                // descending: BIA is second
    EXPECT_EQ(grid.CurrentSourceRow(), 2);
    EXPECT_EQ(grid.Position(), "2 de 4");
    int deletes = 0, enters = 0, doubles = 0;
    QObject::connect(&grid, &GridView::DeletePressed, [&] { ++deletes; });
    QObject::connect(&grid, &GridView::EnterPressed, [&] { ++enters; });
    QObject::connect(&grid, &GridView::RowDoubleClicked, [&] { ++doubles; });
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);  // swallowed
    EXPECT_EQ(deletes, 0);
    QTest::keyClick(&grid, Qt::Key_Delete);
    QTest::keyClick(&grid, Qt::Key_Return);
    QRect cell = grid.visualRect(grid.Model()->index(0, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());  // the first click of the pair
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(grid.Model()->rowCount(), 4);  // nothing was deleted
    EXPECT_FALSE(grid.GotoSourceRow(9));
}

TEST(GridModel, PositionTextAndBooleanColumns) {
    EXPECT_EQ(PositionText(1, 1), "1 de 1");
    EXPECT_EQ(PositionText(3, 25), "3 de 25");
    EXPECT_EQ(PositionText(0, 5), "");
    EXPECT_EQ(PositionText(1, 0), "");
    MemoryRows rows({"Ativo", "Data"});
    rows.AddRow({true, QDate(2023, 1, 9)});
    rows.AddRow({false, QVariant()});
    GridModel m;
    m.SetSource(&rows, {{"Ativo", "Desativado", Qt::AlignCenter, true}, {"Data", "Data"}, {"Falta"}});
    EXPECT_EQ(m.data(m.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(m.data(m.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString(), "09/01/2023");
    EXPECT_EQ(m.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Desativado");
    EXPECT_FALSE(m.TitleClick(2));  // a column whose field is missing
    EXPECT_FALSE(m.data(m.index(0, 2), Qt::DisplayRole).isValid());
}

}  // namespace
}  // namespace platform::ui
