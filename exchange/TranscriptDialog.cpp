/*
 * A panel for choosing one student by 学号, or a whole 班级, and then saving their transcripts as a
 * PDF or previewing them for printing. Both actions start from load, which checks the field,
 * connects and builds the transcripts, and on any failure warns and returns nothing. The radio
 * button only decides which query load uses and which label is shown.
 */
#include "TranscriptDialog.h"

#include "ExchangeUi.h"
#include "app/MsgBox.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "school/Module1.h"
#include "school/Settings.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

TranscriptDialog::TranscriptDialog(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedHeight(sizeHint().height());   // nothing in it grows downwards
    // toggled fires both when Option1 is checked and when it is unchecked, so this one connection
    // keeps the label right for either choice.
    connect(ui.Option1, &QRadioButton::toggled, this, &TranscriptDialog::showChoice);
    connect(ui.Command1, &QPushButton::clicked, this, &TranscriptDialog::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &TranscriptDialog::Command2_Click);
    connect(ui.Command3, &QPushButton::clicked, this, &TranscriptDialog::Command3_Click);
    // Sets the label for the state the form starts in.
    showChoice();
}

void TranscriptDialog::showChoice()
{
    ui.Label1->setText(ui.Option1->isChecked() ? QStringLiteral("学号：") : QStringLiteral("班级："));
}

void TranscriptDialog::ChooseStudent(const QString &number)
{
    // Checking Option1 emits toggled, which updates the label.
    ui.Option1->setChecked(true);
    ui.Text1->setText(number);
}

std::optional<std::vector<Transcript>> TranscriptDialog::load()
{
    const QString text = ui.Text1->text().trimmed();
    const bool student = ui.Option1->isChecked();
    if (text.isEmpty()) {
        MsgBox::Warning(this, student ? QStringLiteral("学号不能为空！") : QStringLiteral("班级不能为空！"));
        ui.Text1->setFocus();
        return std::nullopt;
    }
    try {
        // Opens a new connection for each request. A DbError from connecting or from querying ends
        // up in the handler below and is shown as its message.
        const auto connection = Module1::Connect(Module1::MakeConnectionString());
        std::vector<Transcript> transcripts =
            student ? StudentTranscript(connection, text) : ClassTranscripts(connection, text);
        if (transcripts.empty()) {
            MsgBox::Warning(this, student ? QStringLiteral("没有学号为 %1 的学生。").arg(text)
                                          : QStringLiteral("班级 %1 没有学生。").arg(text));
            return std::nullopt;
        }
        return transcripts;
    } catch (const DbError &error) {
        MsgBox::Warning(this, error.message());
        return std::nullopt;
    }
}

void TranscriptDialog::Command1_Click()
{
    const auto transcripts = load();
    if (!transcripts)
        return;
    // Builds the suggested file name from the same trimmed text that load used.
    const QString suggested = QStringLiteral("成绩单-%1.pdf").arg(ui.Text1->text().trimmed());
    const QString path = ExchangeUi::ChooseFile(this, ExchangeUi::Purpose::Save, QStringLiteral("保存成绩单"),
                                                suggested, QStringLiteral("PDF 文件 (*.pdf)"));
    // An empty path means no file was chosen, so nothing is saved.
    if (path.isEmpty())
        return;
    try {
        SaveTranscriptsPdf(*transcripts, SchoolName(DefaultIniPath()), path);
        MsgBox::Information(this, QStringLiteral("成绩单已保存到 %1（%2 名学生）。").arg(path).arg(transcripts->size()));
    } catch (const FileError &error) {
        MsgBox::Warning(this, error.message());
    }
}

void TranscriptDialog::Command2_Click()
{
    const auto transcripts = load();
    if (!transcripts)
        return;
    const auto document = TranscriptDocument(*transcripts, SchoolName(DefaultIniPath()));
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer);
    // exec is modal, so the document outlives every paintRequested signal the preview sends. The
    // lambda relies on this because it captures the document by reference.
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("打印预览 — 成绩单"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&document](QPrinter *target) { document->print(target); });
    preview.exec();
}

void TranscriptDialog::Command3_Click()
{
    close();
}
