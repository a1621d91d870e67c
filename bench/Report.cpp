/*
 * Turns the collected Figures into one markdown table on stdout, optionally copied to a file, and
 * writes progress and fatal messages to stderr. Amount, Ratio and Verdict format a Figure's cells,
 * and Print joins them row by row.
 */
#include "Report.h"

#include "Measure.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

QString Amount(const Figure &figure, double value)
{
    // A negative value, such as the default reference of -1, shows as a dash.
    if (value < 0)
        return QStringLiteral("—");
    if (figure.isMemory)
        return Measure::Megabytes(qint64(value));
    // From 1000 ms up the time shows in seconds with two decimals, below 10 ms with one decimal,
    // otherwise as whole milliseconds: 2345 gives "2.35 s", 7.4 gives "7.4 ms", 250.6 gives "251
    // ms".
    return value >= 1000 ? QString::number(value / 1000, 'f', 2) + QStringLiteral(" s")
                         : QString::number(value, 'f', value < 10 ? 1 : 0) + QStringLiteral(" ms");
}

QString Ratio(const Figure &figure)
{
    // ours divided by reference: 300 against 150 gives "2.00 ×", so above 1 means the program
    // takes more. A reference of zero or less shows a dash rather than dividing.
    return figure.reference > 0 ? QString::number(figure.ours / figure.reference, 'f', 2) + QStringLiteral(" ×")
                                : QStringLiteral("—");
}

QString Verdict(const Figure &figure)
{
    // A figure with no target gets an empty cell.
    if (!figure.met)
        return QString();
    return *figure.met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

} // namespace

QString Thousands(qint64 n)
{
    QString digits = QString::number(n);
    // Starts three digits from the end and steps left, stopping before index 0 so there is no
    // leading comma: 123456 gets one comma, at index 3.
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

void Print(const std::vector<Figure> &figures, const QString &markdownFile)
{
    QString table = QStringLiteral("| figure | size | ours | compared with | its time | ratio | target | | peak memory |\n"
                                   "| --- | --- | ---: | --- | ---: | ---: | --- | --- | ---: |\n");
    for (const Figure &f : figures) {
        table += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
                     .arg(f.what, f.size, Amount(f, f.ours), f.referenceTool.isEmpty() ? QStringLiteral("—") : f.referenceTool,
                          Amount(f, f.reference), Ratio(f), f.target, Verdict(f),
                          f.memory.isEmpty() ? QStringLiteral("—") : f.memory);
    }
    // Printed before the file is opened, so the table reaches stdout even if writing the file then
    // fails.
    std::fputs(table.toUtf8().constData(), stdout);
    if (!markdownFile.isEmpty()) {
        QFile file(markdownFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fail(QStringLiteral("cannot write %1").arg(markdownFile));
        file.write(table.toUtf8());
    }
}

void Progress(const QString &text)
{
    std::fprintf(stderr, "varnok-bench: %s\n", text.toLocal8Bit().constData());
}

void Fail(const QString &why)
{
    std::fprintf(stderr, "varnok-bench: %s\n", why.toLocal8Bit().constData());
    // Ends the process at once with status 1, without unwinding the callers' local objects.
    std::exit(1);
}
