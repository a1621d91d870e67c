#include "Filter.h"

#include "DbError.h"

namespace {

DbError Malformed(const QString &why)
{
    return DbError(DbError::Kind::Statement, QStringLiteral("筛选条件格式错误：%1").arg(why));
}

bool HasCase(const QString &text)
{
    return text.toLower() != text.toUpper();
}

// A small hand-written scanner: the language has only names, "like", "and"
// and quoted patterns.
class Scanner {
public:
    explicit Scanner(const QString &text) : text_(text) {}

    void skipBlanks()
    {
        while (pos_ < text_.size() && text_.at(pos_).isSpace())
            ++pos_;
    }
    bool atEnd()
    {
        skipBlanks();
        return pos_ >= text_.size();
    }
    QString word()
    {
        skipBlanks();
        if (pos_ < text_.size() && text_.at(pos_) == u'[') {
            const qsizetype close = text_.indexOf(u']', pos_);
            if (close < 0)
                throw Malformed(QStringLiteral("缺少 ]"));
            const QString name = text_.mid(pos_ + 1, close - pos_ - 1).trimmed();
            pos_ = close + 1;
            return name;
        }
        const qsizetype start = pos_;
        while (pos_ < text_.size() && !text_.at(pos_).isSpace() && text_.at(pos_) != u'\'')
            ++pos_;
        return text_.mid(start, pos_ - start);
    }
    QString quoted()
    {
        skipBlanks();
        if (pos_ >= text_.size() || text_.at(pos_) != u'\'')
            throw Malformed(QStringLiteral("缺少引号"));
        QString body;
        for (++pos_; pos_ < text_.size(); ++pos_) {
            if (text_.at(pos_) != u'\'') {
                body += text_.at(pos_);
                continue;
            }
            if (pos_ + 1 < text_.size() && text_.at(pos_ + 1) == u'\'') {
                body += u'\'';
                ++pos_;
                continue;
            }
            ++pos_;
            return body;
        }
        throw Malformed(QStringLiteral("引号未闭合"));
    }

private:
    const QString &text_;
    qsizetype pos_ = 0;
};

} // namespace

LikePattern::LikePattern(const QString &body)
{
    // Split into literal runs at the wildcards; "[c]" is always literal.
    QString current;
    bool startsWithWildcard = false;
    bool endsWithWildcard = false;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        endsWithWildcard = false;
        if (c == u'*' || c == u'%') {
            if (i == 0)
                startsWithWildcard = true;
            endsWithWildcard = true;
            if (!current.isEmpty())
                segments_.push_back(current);
            current.clear();
        } else if (c == u'[') {
            if (i + 2 >= body.size() || body.at(i + 2) != u']')
                throw Malformed(QStringLiteral("方括号中应只有一个字符"));
            current += body.at(i + 1);
            i += 2;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty() || body.isEmpty())
        segments_.push_back(current);
    anchoredStart_ = !startsWithWildcard;
    anchoredEnd_ = !endsWithWildcard;
    for (const QString &segment : segments_)
        sensitivity_.push_back(HasCase(segment) ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool LikePattern::matches(QStringView text) const
{
    if (segments_.empty())
        return true;   // only wildcards
    const std::size_t last = segments_.size() - 1;
    qsizetype pos = 0;
    for (std::size_t i = 0; i <= last; ++i) {
        const QString &segment = segments_[i];
        const Qt::CaseSensitivity cs = sensitivity_[i];
        const bool atStart = i == 0 && anchoredStart_;
        const bool atEnd = i == last && anchoredEnd_;
        if (atStart && atEnd)
            return text.compare(segment, cs) == 0;
        if (atStart) {
            if (!text.startsWith(segment, cs))
                return false;
            pos = segment.size();
        } else if (atEnd) {
            return text.size() - pos >= segment.size() && text.endsWith(segment, cs);
        } else {
            const qsizetype found = text.indexOf(segment, pos, cs);
            if (found < 0)
                return false;
            pos = found + segment.size();
        }
    }
    return true;
}

std::vector<FilterTerm> ParseFilter(const QString &filter, const QStringList &columns)
{
    std::vector<FilterTerm> terms;
    Scanner scanner(filter);
    if (scanner.atEnd())
        return terms;
    for (;;) {
        const QString name = scanner.word();
        if (name.isEmpty())
            throw Malformed(QStringLiteral("缺少列名"));
        int column = -1;
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0) {
                column = i;
                break;
            }
        }
        if (column < 0)
            throw Malformed(QStringLiteral("没有名为 %1 的列").arg(name));
        if (scanner.word().compare(QLatin1String("like"), Qt::CaseInsensitive) != 0)
            throw Malformed(QStringLiteral("%1 之后应为 like").arg(name));
        terms.push_back(FilterTerm{column, LikePattern(scanner.quoted())});
        if (scanner.atEnd())
            return terms;
        if (scanner.word().compare(QLatin1String("and"), Qt::CaseInsensitive) != 0)
            throw Malformed(QStringLiteral("条件之间应以 and 连接"));
    }
}

QString FilterLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'*' || c == u'%' || c == u'[') {
            out += u'[';
            out += c;
            out += u']';
        } else if (c == u'\'') {
            out += QLatin1String("''");
        } else {
            out += c;
        }
    }
    return out;
}
