/*
 * Renders a pattern whose values sit in quoted '%N' placeholders in two ways: as display text with
 * quoted literals, or as SQL with a ? for each placeholder. It also lists the values in the same
 * match order for binding. All three go through one regex, so the count of ? and the bound list
 * agree.
 */
#include "db/SqlStatement.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &QuotedPlaceholder()
{
    static const QRegularExpression re(QStringLiteral("'%(\\d+)'"));
    return re;
}

} // namespace

SqlStatement::SqlStatement(QString sql, QStringList values)
    : pattern_(std::move(sql)), values_(std::move(values))
{
}

QString SqlStatement::Quote(const QString &value)
{
    QString doubled = value;
    doubled.replace(u'\'', QLatin1String("''"));
    return u'\'' + doubled + u'\'';
}

template <typename ValueText>
QString SqlStatement::render(ValueText &&valueText) const
{
    QString out;
    qsizetype from = 0;
    auto it = QuotedPlaceholder().globalMatch(pattern_);
    while (it.hasNext()) {
        const auto match = it.next();
        // '%0' gives -1 and is skipped; with two values, '%3' is skipped too and stays in the
        // output unchanged, quotes and all.
        const int index = match.captured(1).toInt() - 1;
        if (index < 0 || index >= values_.size())
            continue;
        out += QStringView(pattern_).mid(from, match.capturedStart() - from);
        out += valueText(values_.at(index));
        from = match.capturedEnd();
    }
    out += QStringView(pattern_).mid(from);
    return out;
}

QString SqlStatement::text() const
{
    return render([](const QString &value) { return Quote(value); });
}

QString SqlStatement::preparedSql() const
{
    return render([](const QString &) { return QStringLiteral("?"); });
}

QStringList SqlStatement::boundValues() const
{
    QStringList bound;
    auto it = QuotedPlaceholder().globalMatch(pattern_);
    while (it.hasNext()) {
        // A placeholder used twice binds its value twice: a='%2' or b='%2' with {x,y} binds {y,y}.
        const int index = it.next().captured(1).toInt() - 1;
        if (index >= 0 && index < values_.size())
            bound << values_.at(index);
    }
    return bound;
}
