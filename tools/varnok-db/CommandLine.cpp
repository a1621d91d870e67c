/*
 * Implements the tool's import, export and transcript subcommands, each taking its positional
 * arguments in a QStringList and writing messages to the given out and err streams. Each command
 * checks its arguments first and returns 2 with the usage text when they are wrong. The real work
 * then runs inside Reported, which turns a FileError or DbError into a printed message and exit
 * code 1. Import builds an ImportPlan, reports every row's fate, and writes nothing unless no row
 * was refused and --dry-run is absent.
 */
#include "CommandLine.h"
#include "school/Module1.h"

#include "exchange/Export.h"
#include "exchange/ImportPlan.h"
#include "exchange/Transcript.h"
#include "db/Connection.h"
#include "school/DatabaseFile.h"
#include "db/DbError.h"
#include "db/Recordset.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace CommandLine {

// Printed after a "usage:" line by Usage, so each form is indented to sit beneath it.
const char *const kUsage =
    "       varnok-db import students|courses|scores <file> <database> [--dry-run] [--update] [--sheet NAME]\n"
    "       varnok-db export <table-or-view> <database> <file.xlsx|file.csv>\n"
    "       varnok-db transcript <学号|班级> <database> <file.pdf>\n";

namespace {

void Print(std::FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
}

int Usage(std::FILE *err)
{
    std::fputs("usage:\n", err);
    std::fputs(kUsage, err);
    // Code 2 marks bad arguments, kept apart from code 1, which the commands use for failures.
    return 2;
}

std::shared_ptr<Connection> OpenFile(const QString &database)
{
    // A file, as the program itself opens it, or a server's connection string.
    return Module1::Connect(DatabaseFile::ToolConnectionString(database));
}

// Runs one command; a file or database failure is printed and gives 1.
template <typename Work>
int Reported(std::FILE *err, Work &&work)
{
    // Only FileError and DbError are caught; any other exception leaves the command uncaught.
    try {
        return work();
    } catch (const FileError &error) {
        Print(err, error.message());
    } catch (const DbError &error) {
        Print(err, error.message());
    }
    return 1;
}

// The sheet (and, unless one was asked for, the others that hold the
// list), the heading row and the merged cells among the rows, before the
// rows themselves.
void PrintWhereRowsCameFrom(const ImportPlan &plan, bool sheetAsked, std::FILE *out)
{
    // When the plan has no sheet name, only the heading row and any merges are printed.
    if (!plan.sheetName().isEmpty()) {
        QString line = QStringLiteral("工作表：%1").arg(plan.sheetName());
        QStringList others = plan.matchingSheets();
        // The chosen sheet is dropped so only alternatives are offered: with matching sheets A and
        // B and A chosen, the note names B, and only if --sheet was not given.
        others.removeAll(plan.sheetName());
        if (!others.isEmpty() && !sheetAsked)
            line += QStringLiteral("（工作表 %1 也有所需的列，可用 --sheet 选择）").arg(others.join(QStringLiteral("、")));
        Print(out, line);
    }
    Print(out, plan.headingRowText());
    if (!plan.mergesText().isEmpty())
        Print(out, plan.mergesNote());
}

} // namespace

int Import(const QStringList &args, std::FILE *out, std::FILE *err)
{
    if (args.size() < 3)
        return Usage(err);
    static const QStringList kinds{QStringLiteral("students"), QStringLiteral("courses"), QStringLiteral("scores")};
    // The index becomes the ImportKind by its position in kinds, so the list order must match that
    // enum.
    const int kind = int(kinds.indexOf(args.at(0)));
    if (kind < 0)
        return Usage(err);
    bool dryRun = false, update = false;
    QString sheet;
    // Options start after the three positional arguments. An unknown option, a trailing --sheet
    // with no name, or a second --sheet all give the usage text.
    const QStringList options = args.mid(3);
    for (int i = 0; i < options.size(); ++i) {
        if (options.at(i) == QLatin1String("--dry-run"))
            dryRun = true;
        else if (options.at(i) == QLatin1String("--update"))
            update = true;
        else if (options.at(i) == QLatin1String("--sheet") && i + 1 < options.size() && sheet.isEmpty())
            sheet = options.at(++i);
        else
            return Usage(err);
    }
    return Reported(err, [&] {
        const auto connection = OpenFile(args.at(2));
        // An empty sheet string is passed through when no --sheet was given.
        const ImportPlan plan = ImportPlan::Make(ImportKind(kind), ReadSheet(args.at(1), ImportChoice(ImportKind(kind), sheet)),
                                                 connection);
        PrintWhereRowsCameFrom(plan, !sheet.isEmpty(), out);
        for (std::size_t row = 0; row < plan.rowCount(); ++row) {
            // Printed numbers come from rowNumber, not from the plan's zero-based row index.
            if (plan.fate(row) == Fate::Refused)
                Print(out, QStringLiteral("第 %1 行：%2").arg(plan.rowNumber(row)).arg(plan.reason(row)));
        }
        if (!plan.ignoredHeadings().isEmpty())
            Print(out, QStringLiteral("忽略的列：%1").arg(plan.ignoredHeadingsText()));
        const std::size_t refused = plan.count(Fate::Refused);
        const std::size_t differs = plan.count(Fate::Differs);
        Print(out, QStringLiteral("共 %1 行：新增 %2，与现有记录相同 %3，与现有记录不同 %4，拒绝 %5。")
                       .arg(plan.rowCount()).arg(plan.count(Fate::New)).arg(plan.count(Fate::Same))
                       .arg(differs).arg(refused));
        // A single refused row blocks the whole import, and this check comes before --dry-run, so
        // a dry run with refusals still returns 1.
        if (refused > 0) {
            Print(out, QStringLiteral("有被拒绝的行，没有写入任何记录。"));
            return 1;
        }
        if (dryRun) {
            Print(out, QStringLiteral("试运行（--dry-run），没有写入任何记录。"));
            return 0;
        }
        // Without --update, rows that differ from existing records are left as they are; the note
        // below reports how many.
        const ImportResult result = WriteImport(plan, *connection, update);
        Print(out, QStringLiteral("已写入：新增 %1 行，更新 %2 行。").arg(result.added).arg(result.updated));
        if (differs > 0 && !update)
            Print(out, QStringLiteral("与现有记录不同的 %1 行未更新（更新请加 --update）。").arg(differs));
        return 0;
    });
}

int Export(const QStringList &args, std::FILE *out, std::FILE *err)
{
    if (args.size() != 3)
        return Usage(err);
    const QString name = args.at(0);
    return Reported(err, [&] {
        const auto connection = OpenFile(args.at(1));
        // Only the tables and views of the data, by their exact names: the
        // name cannot be bound, so it is checked against the list instead.
        static const QStringList exportable{QStringLiteral("stud"), QStringLiteral("course"), QStringLiteral("score"),
                                            QStringLiteral("Q_score"), QStringLiteral("Q_score_Avg_JD")};
        if (!exportable.contains(name)) {
            Print(err, QStringLiteral("只能导出 %1。").arg(exportable.join(QStringLiteral("、"))));
            // An unlisted name is treated as an argument error, so it returns 2 rather than 1.
            return 2;
        }
        // All rows are read before the file is written, so RecordCount below reports the full
        // number exported.
        const RecordsetPtr rows = Recordset::ReadAll(connection->session(), SqlStatement(QStringLiteral("select * from ") + name));
        ExportFile(RecordsetSource(*rows), args.at(2), {}, name);
        Print(out, QStringLiteral("已导出 %1 行到 %2。").arg(rows->RecordCount()).arg(args.at(2)));
        return 0;
    });
}

int Transcripts(const QStringList &args, std::FILE *out, std::FILE *err)
{
    // Only the .pdf ending is checked, in any letter case; the other two arguments are not checked
    // here.
    if (args.size() != 3 || !args.at(2).endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return Usage(err);
    // Surrounding spaces are trimmed so they cannot prevent a match.
    const QString key = args.at(0).trimmed();
    return Reported(err, [&] {
        const auto connection = OpenFile(args.at(1));
        std::vector<Transcript> transcripts = StudentTranscript(connection, key);
        // A student number is tried first, so a key that matches both a student and a class prints
        // only that student.
        if (transcripts.empty())
            transcripts = ClassTranscripts(connection, key);
        if (transcripts.empty()) {
            Print(err, QStringLiteral("没有学号为 %1 的学生，也没有班级 %1。").arg(key));
            return 1;
        }
        // The ini file is read from the executable's directory, not from the working directory.
        const QString ini = QCoreApplication::applicationDirPath() + QStringLiteral("/varnok.ini");
        SaveTranscriptsPdf(transcripts, SchoolName(ini), args.at(2));
        Print(out, QStringLiteral("已将 %1 名学生的成绩单保存到 %2。").arg(transcripts.size()).arg(args.at(2)));
        return 0;
    });
}

} // namespace CommandLine
