/*
 * Turns a filter text such as "name like '*an*' and class like '3%'" into FilterTerms, each a
 * column index and a LikePattern. A LikePattern keeps the literal runs between the wildcards * and
 * %, whether it is pinned to the start and to the end, and for each run whether case is ignored;
 * matches() walks those runs over one text. A pattern with one unpinned run can also search a
 * whole ColumnText through matchingRows(), which scans the joined characters with FindText and
 * maps each hit back to its row. FilterLiteral() escapes plain text so that it parses back as
 * itself.
 */
#include "Filter.h"

#include "DbError.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

DbError Malformed(const QString &why)
{
    return DbError(DbError::Kind::Statement, QStringLiteral("筛选条件格式错误：%1").arg(why));
}

// Only runs holding letters with two distinct cases are compared ignoring case: "Ab" gets
// CaseInsensitive, while "2024" or CJK text gets CaseSensitive, which matches the same and costs
// less.
bool HasCase(const QString &text)
{
    return text.toLower() != text.toUpper();
}

// A small hand-written scanner: the language has only names, "like", "and"
// and quoted patterns.
class Scanner {
public:
    // Keeps a reference, not a copy, so the text must outlive the scanner; ParseFilter passes its
    // own parameter.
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
    // Returns the next column name or keyword, or an empty string at the end of the text.
    QString word()
    {
        skipBlanks();
        // A bracketed name may hold blanks, as in [class name]; the blanks just inside the
        // brackets are trimmed.
        if (pos_ < text_.size() && text_.at(pos_) == u'[') {
            const qsizetype close = text_.indexOf(u']', pos_);
            if (close < 0)
                throw Malformed(QStringLiteral("缺少 ]"));
            const QString name = text_.mid(pos_ + 1, close - pos_ - 1).trimmed();
            pos_ = close + 1;
            return name;
        }
        // A bare word ends at a blank or a quote, so like'x' splits into like and the quoted
        // pattern.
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
            // Two quotes in a row stand for one: 'it''s' gives it's.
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

// Example: "*ab%c" gives the runs ab and c, free at the start because the first character is a
// wildcard, pinned at the end; "[*]" adds a literal *.
LikePattern::LikePattern(const QString &body)
{
    // Split into literal runs at the wildcards; "[c]" is always literal.
    QString current;
    bool startsWithWildcard = false;
    bool endsWithWildcard = false;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        // Cleared for every character, so after the loop it tells only whether the last character
        // was a wildcard.
        endsWithWildcard = false;
        if (c == u'*' || c == u'%') {
            if (i == 0)
                startsWithWildcard = true;
            endsWithWildcard = true;
            if (!current.isEmpty())
                segments_.push_back(current);
            current.clear();
        } else if (c == u'[') {
            // A bracket needs exactly one character and then a closing bracket: "[ab]" and a
            // trailing "[" are refused, "[]]" gives a literal ].
            if (i + 2 >= body.size() || body.at(i + 2) != u']')
                throw Malformed(QStringLiteral("方括号中应只有一个字符"));
            current += body.at(i + 1);
            i += 2;
        } else {
            current += c;
        }
    }
    // An empty pattern keeps one empty run pinned at both ends, so it matches only empty text; a
    // pattern of wildcards alone keeps none and matches everything.
    if (!current.isEmpty() || body.isEmpty())
        segments_.push_back(current);
    anchoredStart_ = !startsWithWildcard;
    anchoredEnd_ = !endsWithWildcard;
    for (const QString &segment : segments_)
        sensitivity_.push_back(HasCase(segment) ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// Goes left to right from pos: a pinned first run must be a prefix, each middle run is taken at
// its leftmost place after the previous one, and a pinned last run must be a suffix.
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
        // A single run pinned at both ends must be the whole text.
        if (atStart && atEnd)
            return text.compare(segment, cs) == 0;
        if (atStart) {
            if (!text.startsWith(segment, cs))
                return false;
            pos = segment.size();
        } else if (atEnd) {
            // The length test keeps the suffix from overlapping the prefix: "ab*bc" on "abc"
            // leaves 1 character after pos 2, fewer than 2, so no match.
            return text.size() - pos >= segment.size() && text.endsWith(segment, cs);
        } else {
            // The leftmost place suffices, since a later one would only leave less room for the
            // runs that follow.
            const qsizetype found = text.indexOf(segment, pos, cs);
            if (found < 0)
                return false;
            pos = found + segment.size();
        }
    }
    return true;
}

namespace {

// The characters that equal `c` under the comparison: itself, or for an
// ASCII letter compared without case its two cases and the two non-ASCII
// letters that fold onto ASCII ones (ſ onto s, the Kelvin sign onto k).
struct Variants {
    char16_t chars[3] = {};
    int count = 0;

    // The extra non-ASCII variants make the quick test on the first and last characters keep every
    // place that the case-ignoring comparison in FindText could accept.
    Variants(char16_t c, Qt::CaseSensitivity cs)
    {
        // c | 0x20 maps A–Z onto a–z and leaves a–z alone, so one range test finds ASCII letters
        // of either case; c & ~0x20 gives the capital.
        const bool letter = (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
        if (cs == Qt::CaseSensitive || !letter) {
            chars[count++] = c;
            return;
        }
        chars[count++] = c | 0x20;
        chars[count++] = c & ~0x20;
        if ((c | 0x20) == u's')
            chars[count++] = u'\u017f';
        else if ((c | 0x20) == u'k')
            chars[count++] = u'\u212a';
    }
    bool has(char16_t c) const
    {
        return c == chars[0] || (count > 1 && (c == chars[1] || (count > 2 && c == chars[2])));
    }
};

#if defined(__SSE2__)
// Each 16-bit lane becomes all ones where its character equals any of the variants.
__m128i Equal(__m128i block, const Variants &variants)
{
    __m128i equal = _mm_cmpeq_epi16(block, _mm_set1_epi16(short(variants.chars[0])));
    for (int i = 1; i < variants.count; ++i)
        equal = _mm_or_si128(equal, _mm_cmpeq_epi16(block, _mm_set1_epi16(short(variants.chars[i]))));
    return equal;
}
#endif

// Where `needle` first occurs in `haystack` at or after `from`, or -1; `cs`
// may ignore case only for needles that HasKnownVariants(). Eight positions
// at a time: only where the first and the last character both match is the
// rest compared.
qsizetype FindText(QStringView haystack, QStringView needle, qsizetype from, Qt::CaseSensitivity cs)
{
    // The needle must not be empty, as its first and last characters are read without a check;
    // matchingRows ensures this through searchesColumn().
    const char16_t *h = haystack.utf16();
    const qsizetype size = haystack.size();
    const qsizetype k = needle.size();
    const Variants first(needle.front().unicode(), cs);
    const Variants last(needle.back().unicode(), cs);
    // The characters between the first and the last; empty for needles of one or two characters,
    // which rest() then accepts at once.
    const QStringView middle = needle.mid(1, std::max<qsizetype>(k - 2, 0));
    const auto rest = [&](qsizetype at) {
        if (k <= 2)
            return true;
        if (cs == Qt::CaseSensitive)
            return std::memcmp(h + at + 1, middle.utf16(), std::size_t(k - 2) * sizeof(char16_t)) == 0;
        return QStringView(h + at + 1, k - 2).compare(middle, cs) == 0;
    };
    qsizetype i = from;
#if defined(__SSE2__)
    // Runs while the block read at i + k - 1 stays inside the haystack: for k = 3 and size 20 it
    // checks i = 0 and 8, and the plain loop takes 16 and 17.
    for (; i + k - 1 + 8 <= size; i += 8) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + k - 1));
        uint mask = uint(_mm_movemask_epi8(_mm_and_si128(Equal(starts, first), Equal(ends, last))));
        while (mask) {
            // The movemask has one bit per byte, so a matching character sets two bits and bit / 2
            // is its offset; the lowest is tried first, so the first hit is returned, and both of
            // its bits are cleared afterwards.
            const uint bit = qCountTrailingZeroBits(mask);   // two bits per character
            if (rest(i + bit / 2))
                return i + bit / 2;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i + k <= size; ++i) {
        if (first.has(h[i]) && last.has(h[i + k - 1]) && rest(i))
            return i;
    }
    return -1;
}

// Text whose every character is ASCII or one that no other character equals
// without case (CJK ideographs, kana and their signs), so that Variants above
// covers it.
bool HasKnownVariants(QStringView text)
{
    // Characters below 0x80 or in 0x3000–0x9fff; any other character makes searchesColumn() false
    // when case is ignored.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x80 || (c.unicode() >= 0x3000 && c.unicode() <= 0x9fff);
    });
}

} // namespace

bool LikePattern::searchesColumn() const
{
    // True only for a pattern like "*ab*": one non-empty run, free at both ends, whose case rule
    // Variants can cover.
    return segments_.size() == 1 && !anchoredStart_ && !anchoredEnd_ && !segments_[0].isEmpty()
        && (sensitivity_[0] == Qt::CaseSensitive || HasKnownVariants(segments_[0]));
}

// Requires searchesColumn(). Collects the rows from firstRow on whose text holds the run, scanning
// the column's joined characters, where end(r) is the offset just past row r.
std::vector<int> LikePattern::matchingRows(const ColumnText &column, std::size_t firstRow) const
{
    std::vector<int> rows;
    const QStringView chars = column.chars();
    const QString &needle = segments_[0];
    const Qt::CaseSensitivity cs = sensitivity_[0];
    const std::size_t count = column.size();
    std::size_t row = firstRow;
    // Starts at the end of the row before firstRow; a firstRow past the last row yields no rows.
    qsizetype from = row == 0 || row > count ? 0 : column.end(row - 1);
    while (row < count) {
        // One case-sensitive character needs no first-and-last test, so plain indexOf does.
        const qsizetype at = needle.size() == 1 && cs == Qt::CaseSensitive ? chars.indexOf(needle.front(), from)
                                                                           : FindText(chars, needle, from, cs);
        if (at < 0)
            break;
        // The row the hit falls in, the first whose end lies beyond it:
        // galloping from the last one, since hits come in order.
        std::size_t step = 1;
        std::size_t low = row, high = row;
        // Example with ends 3, 7, 12, 20 and a hit at 9 from row 0: the steps stop at high = 3
        // (end 20 > 9) with low = 2, and the binary search settles on row 2.
        while (high < count && column.end(high) <= quint32(at)) {
            low = high + 1;
            high = std::min(count, high + step);
            step *= 2;
        }
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (column.end(middle) > quint32(at))
                high = middle;
            else
                low = middle + 1;
        }
        row = low;
        // A hit that starts in the row but crosses its end, say at 11 with three characters and
        // end 12, spans two rows; the search resumes one place on.
        if (at + needle.size() <= qsizetype(column.end(row))) {
            rows.push_back(int(row));
            from = column.end(row);   // one hit is enough; go on with the next row
            ++row;
        } else {
            from = at + 1;            // it ran into the next row's text
        }
    }
    return rows;
}

// Grammar: column like 'pattern', terms joined by and; keywords ignore case, and any other shape
// throws a Malformed error saying what was expected.
std::vector<FilterTerm> ParseFilter(const QString &filter, const QStringList &columns)
{
    std::vector<FilterTerm> terms;
    Scanner scanner(filter);
    // A blank filter gives no terms.
    if (scanner.atEnd())
        return terms;
    for (;;) {
        const QString name = scanner.word();
        if (name.isEmpty())
            throw Malformed(QStringLiteral("缺少列名"));
        int column = -1;
        // Column names compare ignoring case; the first equal name wins.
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
        // A trailing and with nothing after it fails on the next word as a missing column name.
        if (scanner.word().compare(QLatin1String("and"), Qt::CaseInsensitive) != 0)
            throw Malformed(QStringLiteral("条件之间应以 and 连接"));
    }
}

// Escapes *, % and [ into one-character brackets and doubles quotes, so the result, placed in
// quotes, matches the text literally: 50% becomes 50[%], it's becomes it''s.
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
