#pragma once

#include "Transcript.h"
#include "ui_TranscriptDialog.h"

#include <QWidget>
#include <optional>

// 打印成绩单: one student's transcript by 学号, or a whole 班级's, saved as
// a PDF or printed through the print preview.
class TranscriptDialog : public QWidget {
    Q_OBJECT

public:
    explicit TranscriptDialog(QWidget *parent = nullptr);
    Ui::TranscriptDialog ui;

    // Opened from a grid: that student chosen.
    void ChooseStudent(const QString &number);

public slots:
    void Command1_Click();   // 保存为 PDF…
    void Command2_Click();   // 打印预览…
    void Command3_Click();   // 退出

private:
    void showChoice();
    // The transcripts asked for; warns and returns nothing when there are none.
    std::optional<std::vector<Transcript>> load();
};
