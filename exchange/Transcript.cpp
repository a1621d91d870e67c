/*
 * Gathers students' transcripts from the database and lays them out for printing.
 * StudentTranscript and ClassTranscripts pick the students, BuildAll runs Build for each student
 * row, and Build fills one Transcript from three more queries: the semester averages, the scores
 * and the totals. TranscriptDocument turns the finished transcripts into one HTML document, one
 * student per page. SaveTranscriptsPdf prints that document to a PDF file, and a printer can use
 * the same page layout through SetUpPrinter. Every figure is the text the database returns;
 * nothing is calculated here.
 */
#include "Transcript.h"

#include "exchange/PdfFont.h"

#include "Sheet.h"
#include "school/Grading.h"
#include "db/Connection.h"
#include "db/Recordset.h"

#include <QFile>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QSettings>
#include <QTextDocument>

namespace {

// Reads every row of the statement built from sql and values, all at once, on the connection's
// session.
RecordsetPtr Query(const std::shared_ptr<Connection> &connection, const QString &sql, const QStringList &values)
{
    return Recordset::ReadAll(connection->session(), SqlStatement(sql, values));
}

// Reads the details from the row the student recordset is on, then queries by that 学号. Scores come
// ordered by 开课学期 and then 课程编号, so each semester's rows are contiguous and one Term per run of
// equal terms is enough. For example, rows for terms A, A, B give two Terms, holding two courses
// and one course.
Transcript Build(const std::shared_ptr<Connection> &connection, Recordset &student)
{
    Transcript t;
    t.number = student.Fields(QStringLiteral("学号")).Text();
    t.name = student.Fields(QStringLiteral("姓名")).Text();
    t.sex = student.Fields(QStringLiteral("性别")).Text();
    t.className = student.Fields(QStringLiteral("班级")).Text();
    t.grade = student.Fields(QStringLiteral("年级")).Text();

    // Maps each semester name to its average. It is read first so that each Term can take its
    // figure as the Term is opened; a semester with no row here gets an empty average.
    QMap<QString, QString> averages;
    const RecordsetPtr terms = Query(connection, QStringLiteral("select * from Q_score_Avg_JD where 学号='%1'"), {t.number});
    for (terms->MoveFirst(); !terms->Eof(); terms->MoveNext())
        averages.insert(terms->Fields(QStringLiteral("开课学期")).Text(), terms->Fields(QStringLiteral("平均绩点")).Text());

    const RecordsetPtr scores = Query(
        connection, QStringLiteral("select * from Q_score where 学号='%1' order by 开课学期, 课程编号"), {t.number});
    for (scores->MoveFirst(); !scores->Eof(); scores->MoveNext()) {
        Transcript::Course course{scores->Fields(QStringLiteral("课程编号")).Text(),
                                  scores->Fields(QStringLiteral("课程名称")).Text(),
                                  scores->Fields(QStringLiteral("学分")).Text(),
                                  scores->Fields(QStringLiteral("分数")).Text(),
                                  scores->Fields(QStringLiteral("绩点")).Text()};
        const QString term = scores->Fields(QStringLiteral("开课学期")).Text();
        // Compares with the last Term only, which relies on the ordering of the query above.
        if (t.terms.empty() || t.terms.back().term != term)
            t.terms.push_back({term, {}, averages.value(term)});
        t.terms.back().courses.push_back(std::move(course));
    }

    // The figures over every semester as 学生成绩总评 shows them, from the
    // one view that sums them.
    const RecordsetPtr totals = Query(
        connection, QStringLiteral("select 获得学分, 累计平均绩点 from Q_score_Total_JD where 学号='%1'"), {t.number});
    // Only the first row is read. With no row, both totals stay empty, and the document then shows
    // a dash for the cumulative average and nothing for the credits.
    if (!totals->Eof()) {
        t.creditsEarned = totals->Fields(QStringLiteral("获得学分")).Text();
        t.cumulativeAverage = totals->Fields(QStringLiteral("累计平均绩点")).Text();
    }
    return t;
}

// Makes one transcript per student row, in the recordset's order, and each one costs three more
// queries.
std::vector<Transcript> BuildAll(const std::shared_ptr<Connection> &connection, const RecordsetPtr &students)
{
    std::vector<Transcript> result;
    for (students->MoveFirst(); !students->Eof(); students->MoveNext())
        result.push_back(Build(connection, *students));
    return result;
}

// Database text reaches the HTML through this function, so a name containing < or & shows as
// written and does not become markup.
QString Escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A figure that cannot be given (no scores yet) is a dash, as on a printed form.
QString Shown(const QString &figure)
{
    return figure.isEmpty() ? QStringLiteral("—") : figure;
}

// The student's details as a printed form has them: two lines of three
// columns, each label with its value in a column of its own.
QString DetailsLine(const Transcript &t)
{
    // The empty sixth cell keeps the second line at three columns like the first, so the columns
    // line up. A null label marks that cell.
    const std::pair<const char *, QString> rows[2][3] = {
        {{"学号", t.number}, {"姓名", t.name}, {"性别", t.sex}},
        {{"班级", t.className}, {"年级", t.grade}, {nullptr, {}}},
    };
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\">");
    for (const auto &row : rows) {
        html += QStringLiteral("<tr>");
        for (const auto &[label, value] : row) {
            // Labels are fixed text and go in unescaped; only the values are escaped.
            html += label ? QStringLiteral("<td width=\"33%\">%1：%2</td>").arg(QString::fromUtf8(label), Escaped(value))
                          : QStringLiteral("<td width=\"33%\"></td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

} // namespace

std::vector<Transcript> StudentTranscript(const std::shared_ptr<Connection> &connection, const QString &number)
{
    return BuildAll(connection, Query(connection, QStringLiteral("select * from stud where 学号='%1'"), {number}));
}

std::vector<Transcript> ClassTranscripts(const std::shared_ptr<Connection> &connection, const QString &className)
{
    return BuildAll(connection,
                    Query(connection, QStringLiteral("select * from stud where 班级='%1' order by 学号"), {className}));
}

std::unique_ptr<QTextDocument> TranscriptDocument(const std::vector<Transcript> &transcripts, const QString &school)
{
    QString html;
    html += QStringLiteral("<html><body>");
    // Every heading after the first starts a new page, so each student begins on a page of their
    // own and the first page has no blank page before it.
    bool first = true;
    for (const Transcript &t : transcripts) {
        html += first ? QStringLiteral("<h2 align=\"center\">")
                      : QStringLiteral("<h2 align=\"center\" style=\"page-break-before: always\">");
        first = false;
        html += Escaped(school) + QStringLiteral("</h2><h3 align=\"center\">成绩单</h3>");
        html += DetailsLine(t);
        for (const Transcript::Term &term : t.terms) {
            html += QStringLiteral("<p><b>开课学期：%1</b></p>").arg(Escaped(term.term));
            html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                                   "<tr><th>课程编号</th><th>课程名称</th><th>学分</th><th>分数</th><th>绩点</th></tr>");
            for (const Transcript::Course &c : term.courses) {
                html += QStringLiteral("<tr><td>%1</td><td>%2</td><td align=\"right\">%3</td>"
                                       "<td align=\"right\">%4</td><td align=\"right\">%5</td></tr>")
                            .arg(Escaped(c.number), Escaped(c.name), Escaped(c.credits), Escaped(c.score),
                                 Escaped(c.gradePoint));
            }
            // An empty semester average shows as nothing after the colon.
            html += QStringLiteral("</table><p>本学期平均绩点：%1</p>").arg(Escaped(term.average));
        }
        // A student with no scores still gets a page, with this line in place of the tables.
        if (t.terms.empty())
            html += QStringLiteral("<p>没有成绩记录。</p>");
        // Grading::PassMark is printed into the label, so the text follows that constant.
        html += QStringLiteral("<p><b>已获学分（%1 分及以上）：%2　　累计平均绩点：%3</b></p>")
                    .arg(QString::number(Grading::PassMark), Escaped(t.creditsEarned),
                         Escaped(Shown(t.cumulativeAverage)));
    }
    html += QStringLiteral("</body></html>");

    auto document = std::make_unique<QTextDocument>();
    // The default font is set after the HTML because it is chosen from the document's plain text.
    document->setHtml(html);
    // Chosen for the text itself, so that the PDF's text copies out as written.
    document->setDefaultFont(PdfTextFont(document->toPlainText(), 10));
    return document;
}

void SetUpPrinter(QPrinter &printer)
{
    // Uses 15 mm margins on every side.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter));
}

void SaveTranscriptsPdf(const std::vector<Transcript> &transcripts, const QString &school, const QString &path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setFontEmbeddingEnabled(true);
    SetUpPrinter(printer);
    const auto document = TranscriptDocument(transcripts, school);
    // QTextDocument::print returns nothing, so success is judged only by whether the file exists
    // afterwards.
    document->print(&printer);
    if (!QFile::exists(path))
        throw FileError(QStringLiteral("无法写入文件 %1。").arg(path));
}

QString SchoolName(const QString &iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    // Reads the key name in the school section; a missing key or file gives an empty string.
    return settings.value(QStringLiteral("school/name")).toString();
}
