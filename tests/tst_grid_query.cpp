// The grid pattern on its own: the model under QAbstractItemModelTester
// through every change a window makes, a data control whose statement cannot
// run, the current row as the user sees it, and the grid's look. The query
// action itself is driven through the student query window in tst_students.

#include "Harness.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/DataGrid.h"
#include "app/grid_query/GridQuery.h"

#include <QAbstractItemModelTester>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QRawFont>
#include <QTest>

using Harness::MessageRecorder;
using Harness::TestDatabase;

namespace {

// A bare grid window: three boxes, a grid and the query over stud.
struct GridWindow {
    explicit GridWindow(const QString &recordSource)
    {
        for (auto *&box : boxes)
            box = new QLineEdit(&window);
        query = new GridQuery(&window, grid, boxes,
                              {{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("班级")},
                               recordSource, QStringLiteral("select * from stud order by 学号")});
    }
    // Shown at the size of the student query window's grid.
    void show()
    {
        window.resize(900, 400);
        grid->setGeometry(0, 0, 857, 281);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    int currentRow() const { return grid->currentIndex().row(); }
    // The rows shown selected.
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : grid->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }
    QWidget window;
    DataGrid *grid = new DataGrid(&window);
    std::array<QLineEdit *, 3> boxes{};
    GridQuery *query;
};

} // namespace

class GridQueryTest : public QObject {
    Q_OBJECT

private slots:
    void modelPassesItemModelTester();
    void statementThatCannotRun();
    void currentRowStaysSelected_data();
    void currentRowStaysSelected();
    void firstRowAfterFilterAndReread();
    void gridIsReadable();
};

void GridQueryTest::modelPassesItemModelTester()
{
    TestDatabase db;
    db.addStudent("1", "甲", "一班");
    db.addStudent("2", "乙", "二班");
    db.addStudent("3", "丙", "一班");
    MessageRecorder boxes;
    GridWindow w(QStringLiteral("select * from stud order by 学号;"));
    QAbstractItemModel *model = w.grid->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    w.query->Load();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 6);
    QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QString("联系电话"));
    QCOMPARE(model->headerData(0, Qt::Vertical).toInt(), 1);
    QCOMPARE(model->index(1, 1).data().toString(), QString("乙"));
    QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));

    w.boxes[2]->setText("一");
    w.query->Run();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(1, 0).data().toString(), QString("3"));
    QCOMPARE(w.grid->currentIndex().row(), 0);

    w.boxes[2]->setText("无");
    w.query->Run();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 6);   // an empty grid keeps its headings

    db.addStudent("4", "丁");
    w.boxes[2]->clear();
    w.query->Run();
    QCOMPARE(model->rowCount(), 4);

    // A statement that fails empties the grid, columns and all.
    w.query->adodc().SetRecordSource(QStringLiteral("select * from nowhere"));
    w.query->adodc().Refresh();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 0);
    QVERIFY(boxes.messages.isEmpty());
}

void GridQueryTest::statementThatCannotRun()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    MessageRecorder boxes;
    GridWindow w(QStringLiteral("select * from nowhere;"));
    w.query->Load();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    QVERIFY2(boxes.lastText().contains("nowhere"), qPrintable(boxes.lastText()));
    QCOMPARE(w.grid->model()->rowCount(), 0);
    QVERIFY(!w.query->adodc().Recordset());

    // Nothing to filter: 查询 with text does nothing, and says nothing more.
    w.boxes[0]->setText("1");
    w.query->Run();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(w.grid->model()->rowCount(), 0);

    // With every box empty the reset statement is read, and the grid fills.
    w.boxes[0]->setText("  ");
    w.query->Run();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(w.grid->model()->rowCount(), 1);
}

void GridQueryTest::currentRowStaysSelected_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("click below the rows") << "empty";
    QTest::newRow("ctrl+click on the current row") << "ctrl-click";
    QTest::newRow("ctrl+space") << "ctrl-space";
    QTest::newRow("click on the row heading") << "heading";
}

void GridQueryTest::currentRowStaysSelected()
{
    // What 删除 acts on is the row the user sees selected.
    QFETCH(QString, action);
    TestDatabase db;
    for (const char *number : {"1", "2", "3"})
        db.addStudent(number, "甲");
    GridWindow w(QStringLiteral("select * from stud order by 学号;"));
    w.query->Load();
    w.show();
    QCOMPARE(w.selectedRows(), QList<int>{0});
    Harness::SelectRow(w.grid, 1);
    QCOMPARE(w.currentRow(), 1);

    const QRect cell = w.grid->visualRect(w.grid->model()->index(1, 0));
    if (action == "empty") {
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), w.grid->viewport()->height() - 5));
    } else if (action == "ctrl-click") {
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    } else if (action == "ctrl-space") {
        QTest::keyClick(w.grid, Qt::Key_Space, Qt::ControlModifier);
    } else {
        QHeaderView *rowHeadings = w.grid->verticalHeader();
        QTest::mouseClick(rowHeadings->viewport(), Qt::LeftButton, {},
                          QPoint(rowHeadings->width() / 2, rowHeadings->sectionViewportPosition(2) + rowHeadings->sectionSize(2) / 2));
        QCOMPARE(w.currentRow(), 2);
    }
    const int current = w.currentRow();
    QCOMPARE(w.selectedRows(), QList<int>{current});
    QCOMPARE(w.query->adodc().Recordset()->Fields(0).Text(), Harness::GridColumn(w.grid, 0).at(current));
}

void GridQueryTest::firstRowAfterFilterAndReread()
{
    TestDatabase db;
    db.addStudent("1", "甲", "一班");
    db.addStudent("2", "乙", "二班");
    db.addStudent("3", "丙", "一班");
    GridWindow w(QStringLiteral("select * from stud order by 学号;"));
    w.query->Load();
    w.show();
    Harness::SelectRow(w.grid, 2);
    w.boxes[2]->setText("一");
    w.query->Run();
    QCOMPARE(w.currentRow(), 0);
    QCOMPARE(w.selectedRows(), QList<int>{0});
    Harness::SelectRow(w.grid, 1);

    w.boxes[2]->setText("无");
    w.query->Run();
    QVERIFY(w.selectedRows().isEmpty());

    w.boxes[2]->clear();
    w.query->Run();
    QCOMPARE(w.currentRow(), 0);
    QCOMPARE(w.selectedRows(), QList<int>{0});
    QCOMPARE(w.query->adodc().Recordset()->Fields(0).Text(), QString("1"));
}

void GridQueryTest::gridIsReadable()
{
    TestDatabase db;
    db.addStudent("20240101", "张三", "计算机1班");
    GridWindow w(QStringLiteral("select * from stud order by 学号;"));
    w.query->Load();
    w.show();

    // One face draws the Chinese text and the digits, at 9 points.
    const QFont font = w.grid->font();
    QCOMPARE(QFontInfo(font).pointSize(), 9);
    const QRawFont face = QRawFont::fromFont(font);
    QVERIFY2(QStringList({"宋体", "SimSun", "Noto Serif CJK SC", "Source Han Serif SC"}).contains(face.familyName()),
             qPrintable(face.familyName()));
    for (const QChar c : QStringLiteral("0123456789学号"))
        QVERIFY2(face.supportsCharacter(c), qPrintable(QString(c)));
    QCOMPARE(QRawFont::fromFont(w.grid->horizontalHeader()->font()).familyName(), face.familyName());

    // The columns fill the grid's width: the last one takes what is left.
    QHeaderView *headings = w.grid->horizontalHeader();
    QCOMPARE(headings->length(), w.grid->viewport()->width());
    // The selected row's heading keeps its weight.
    QVERIFY(!w.grid->verticalHeader()->highlightSections());
    QVERIFY(!headings->highlightSections());
}

QTEST_MAIN(GridQueryTest)
#include "tst_grid_query.moc"
