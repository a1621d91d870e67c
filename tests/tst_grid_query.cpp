// The grid pattern on its own: the model under QAbstractItemModelTester
// through every change a window makes, and a data control whose statement
// cannot run. The query action itself is driven through the student query
// window in tst_students.

#include "Harness.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/DataGrid.h"
#include "app/grid_query/GridQuery.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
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

QTEST_MAIN(GridQueryTest)
#include "tst_grid_query.moc"
