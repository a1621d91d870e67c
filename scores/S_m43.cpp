/*
 * Writes a new score and semester to the row the score browser handed over. The key boxes stay
 * disabled, the row is reread by its 学号 and 课程编号, compared with what was handed, and only then are
 * the two columns written.
 */
#include "S_m43.h"

#include "ScoreBoxes.h"
#include "app/Boxes.h"
#include "app/WindowDb.h"
#include "school/Module1.h"

S_m43::S_m43(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    // Handed learns which four boxes hold the handed row, in the same order that Command1 reads
    // them.
    Handed.SetBoxes({ui.Text1, ui.Text2, ui.Text3, ui.Text4});

    connect(ui.Command1, &QPushButton::clicked, this, &S_m43::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &S_m43::Command2_Click);

    Form_Load();
    ui.Text4->setFocus();
}

// The pair names the row; only the browser sets it.
void S_m43::Form_Load()
{
    ui.Text1->setEnabled(false);
    ui.Text2->setEnabled(false);
}

void S_m43::Command1_Click()
{
    const QList<QLineEdit *> boxes = {ui.Text1, ui.Text2, ui.Text3, ui.Text4};
    const std::optional<ScoreEntry> entry = ReadScoreBoxes(this, boxes);
    if (!entry)
        return;

    Module1::SqlText = SqlStatement(QStringLiteral("select * from score where 学号='%1' and 课程编号='%2'"),
                                    {entry->student, entry->course});
    // The row must still be the one the browser showed: neither deleted nor
    // changed meanwhile.
    const RecordsetPtr score = RunSqlText(this);
    // A failed read or a row that no longer matches what was handed ends the save here, before any
    // column is written.
    if (!score || !Handed.StillAsHanded(this, *score))
        return;
    const bool saved = SaveThenEmpty(this, [&] {
        // Only 分数 and 开课学期 are written; the key pair stays as the browser gave it.
        score->Fields(QStringLiteral("分数")) = entry->score;
        score->Fields(QStringLiteral("开课学期")) = entry->term;
        score->Update();
    }, QStringLiteral("成绩信息修改成功！"), boxes);
    if (saved)
        Handed.Saved();
}

void S_m43::Command2_Click()
{
    close();
}
