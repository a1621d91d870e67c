/*
 * Adds one score: reads the four boxes, runs three look-ups that must all pass, then appends a
 * score row and rereads the score browser. Every look-up and the insert go through
 * Module1::SqlText and RunSqlText, so each statement is stored just before it runs.
 */
#include "S_m42.h"

#include "S_m41.h"
#include "ScoreBoxes.h"
#include "app/Browser.h"
#include "app/Boxes.h"
#include "app/WindowDb.h"
#include "school/Module1.h"

S_m42::S_m42(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    ui.Command2->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &S_m42::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &S_m42::Command2_Click);
}

// Runs one look-up and tests only whether it found a row. When that is not
// what `must` asks, warns, puts the focus in `box` and returns false; also
// false when the look-up could not run (the user has been told).
bool S_m42::check(const SqlStatement &lookup, Must must, QLineEdit *box, const QString &message)
{
    Module1::SqlText = lookup;
    const RecordsetPtr rows = RunSqlText(this);
    if (!rows)
        return false;
    // Eof() means no row was found, so the pair compares found against wanted: Must::Exist with a
    // row gives false == false and passes, Must::Exist with none gives true != false and refuses,
    // and Must::NotExist with a row gives false != true and refuses.
    if (rows->Eof() == (must == Must::NotExist))
        return true;
    Refuse(this, box, message);
    return false;
}

void S_m42::Command1_Click()
{
    const QList<QLineEdit *> boxes = {ui.Text1, ui.Text2, ui.Text3, ui.Text4};
    const std::optional<ScoreEntry> entry = ReadScoreBoxes(this, boxes);
    if (!entry)
        return;
    // && stops at the first failing check, so only one warning appears and the later look-ups
    // never run; the duplicate check puts the focus back in the student box.
    const bool valid =
        check(SqlStatement(QStringLiteral("select * from stud where 学号='%1'"), {entry->student}), Must::Exist,
              ui.Text1, QStringLiteral(" 数据库中并无该学号的学生，请检查是否输入正确！"))
        && check(SqlStatement(QStringLiteral("select * from course where 课程编号='%1'"), {entry->course}),
                 Must::Exist, ui.Text2, QStringLiteral(" 数据库中并无该课程编号的课程，请检查是否输入正确！"))
        && check(SqlStatement(QStringLiteral("select * from score where 学号='%1' and 课程编号='%2'"),
                              {entry->student, entry->course}),
                 Must::NotExist, ui.Text1, QStringLiteral(" 该成绩信息已经存在！"));
    if (!valid)
        return;

    // The whole table is opened only so that AddNew can append a row to it.
    Module1::SqlText = SqlStatement(QStringLiteral("select * from score"));
    const RecordsetPtr score = RunSqlText(this);
    if (!score)
        return;
    const bool added = SaveThenEmpty(this, [&] {
        score->AddNew();
        score->Fields(QStringLiteral("学号")) = entry->student;
        score->Fields(QStringLiteral("课程编号")) = entry->course;
        score->Fields(QStringLiteral("分数")) = entry->score;
        score->Fields(QStringLiteral("开课学期")) = entry->term;
        score->Update();
    }, QStringLiteral("成绩添加成功！"), boxes);
    // The browser is reread only after a save that went through, so a refused insert leaves its
    // grid as it was.
    if (added)
        Browser::RereadOpen<S_m41>();
}

void S_m42::Command2_Click()
{
    close();
}
