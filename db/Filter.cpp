/*
 * Turns the grid's filter text into column and pattern terms and tests cell text against LIKE
 * patterns. A pattern is split into literal segments with start and end anchors; matches() walks
 * them over one cell, while a pattern that is one unanchored segment can instead scan a whole
 * column's contiguous buffer with TextFinder, whose hits are mapped back to rows through the
 * column's row end offsets. Case is ignored only for segments holding a cased letter. ParseFilter
 * drives Scanner and builds one LikePattern per term; FilterLiteral writes text that LikePattern
 * reads back literally.
 */
#include "db/Filter.h"

#include "db/DbError.h"

#include <QtAlgorithms>

#include <algorithm>
#include <type_traits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

DbError Malformed(const QString &why)
{
    return DbError(DbError::Kind::Statement, QStringLiteral("筛选条件格式错误：%1").arg(why));
}

// Lower and upper forms differ only when the text holds a cased letter; "101" gives equal forms,
// so it is compared exactly, which gives the same answer more cheaply.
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
        // A bracketed name may hold spaces and runs to the first ']', then is trimmed: "[ 学号 ]"
        // gives "学号".
        if (pos_ < text_.size() && text_.at(pos_) == u'[') {
            const qsizetype close = text_.indexOf(u']', pos_);
            if (close < 0)
                throw Malformed(QStringLiteral("缺少 ]"));
            const QString name = text_.mid(pos_ + 1, close - pos_ - 1).trimmed();
            pos_ = close + 1;
            return name;
        }
        const qsizetype start = pos_;
        // A plain word stops at a blank or an apostrophe, so "like'x'" splits into "like" and the
        // quoted pattern; at the end or at a quote it is empty, which ParseFilter reports as a
        // missing column name.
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
            // Inside quotes a doubled apostrophe is one literal apostrophe: 'it''s' gives it's.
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
    // Held by reference, so the scanned string must outlive the scanner, as the caller's filter
    // does in ParseFilter.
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
        // Reset for every character, so it ends true only when the last character handled was a
        // wildcard.
        endsWithWildcard = false;
        if (c == u'*' || c == u'%') {
            if (i == 0)
                startsWithWildcard = true;
            endsWithWildcard = true;
            // Runs of wildcards leave no empty segments: "a**b" gives "a" and "b".
            if (!current.isEmpty())
                segments_.push_back(current);
            current.clear();
        } else if (c == u'[') {
            // Exactly one character must stand between the brackets; "[ab]" or a trailing "["
            // throws.
            if (i + 2 >= body.size() || body.at(i + 2) != u']')
                throw Malformed(QStringLiteral("方括号中应只有一个字符"));
            current += body.at(i + 1);
            i += 2;
        } else {
            current += c;
        }
    }
    // An empty body keeps one empty segment anchored at both ends, so '' matches only empty text;
    // a body of wildcards alone has no segments and matches anything.
    if (!current.isEmpty() || body.isEmpty())
        segments_.push_back(current);
    // For "*101" this gives the one segment "101", unanchored at the start and anchored at the
    // end.
    anchoredStart_ = !startsWithWildcard;
    anchoredEnd_ = !endsWithWildcard;
    for (const QString &segment : segments_)
        sensitivity_.push_back(HasCase(segment) ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool LikePattern::matches(QAnyStringView text) const
{
    return text.visit([this](auto view) {
        // UTF-8 is converted to a QString first; Latin-1 and UTF-16 views are searched as they
        // are.
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>)
            return matchesIn(QStringView(view.toString()));
        else
            return matchesIn(view);
    });
}

template <typename View>
bool LikePattern::matchesIn(View text) const
{
    if (segments_.empty())
        return true;   // only wildcards
    const std::size_t last = segments_.size() - 1;
    qsizetype pos = 0;
    // Each middle segment is taken at its first occurrence after the previous one, which is enough
    // since wildcards absorb any gap: "*10*1" on "x101" finds "10" at 1, pos becomes 3, and the
    // end segment "1" fits in the one character left.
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
            // The length check stops the end segment from reusing consumed text: "ab*b" on "ab"
            // fails, though "ab" ends with "b".
            return text.size() - pos >= segment.size() && text.endsWith(segment, cs);
        } else {
            const qsizetype found = text.indexOf(segment, pos, cs);
            if (found < 0)
                return false;
            pos = found + segment.size();
        }
    }
    // Reached only when the last segment is followed by a wildcard, which takes whatever text
    // remains.
    return true;
}

namespace {

// The characters that equal `c` under the comparison: itself, or without
// case every character with the same case folding (é and É; ω, Ω and the
// ohm sign; s, S and ſ), as QString's own comparison folds them.
struct Variants {
    // The scan below stops once eight characters are held.
    static constexpr int kMost = 8;
    char16_t chars[kMost] = {};
    int count = 0;

    Variants(char16_t c, Qt::CaseSensitivity cs)
    {
        chars[count++] = c;
        if (cs == Qt::CaseSensitive)
            return;
        // ASCII digits and signs keep only themselves; other characters scan the whole basic plane
        // for those with the same folding, which is 65536 folds, done twice per TextFinder rather
        // than per row.
        const bool ascii = c < 0x80;
        const char16_t folded = QChar::toCaseFolded(c);
        if (ascii && !((c | 0x20) >= u'a' && (c | 0x20) <= u'z'))
            return;   // digits and signs: nothing else folds onto them
        for (char32_t x = 0; x <= 0xffff && count < kMost; ++x) {
            if (x != c && !QChar::isSurrogate(x) && QChar::toCaseFolded(x) == folded)
                chars[count++] = char16_t(x);
        }
    }
    bool has(char16_t c) const
    {
        for (int i = 0; i < count; ++i) {
            if (chars[i] == c)
                return true;
        }
        return false;
    }
};

#if defined(__SSE2__)
template <typename Char>
__m128i Equal(__m128i block, const Variants &variants)
{
    // Each lane becomes all ones where the block's character equals any variant; one-byte columns
    // compare bytes, which keep() allows by dropping variants above 0xFF.
    const auto same = [&](char16_t c) {
        if constexpr (sizeof(Char) == 1)
            return _mm_cmpeq_epi8(block, _mm_set1_epi8(char(c)));
        else
            return _mm_cmpeq_epi16(block, _mm_set1_epi16(short(c)));
    };
    __m128i equal = same(variants.chars[0]);
    for (int i = 1; i < variants.count; ++i)
        equal = _mm_or_si128(equal, same(variants.chars[i]));
    return equal;
}
#endif

// Finds `needle` in a column's text, held one byte per character (Latin-1)
// or in UTF-16; `cs` may ignore case only for needles without surrogates.
// Sixteen or eight positions at a time: only where the first and the last
// character both match is the rest compared.
template <typename Char>
class TextFinder {
public:
    using View = std::conditional_t<sizeof(Char) == 1, QLatin1StringView, QStringView>;

    // The needle must be non-empty, as searchesColumn() ensures, and must outlive the finder,
    // which keeps only a view of it.
    TextFinder(QStringView needle, Qt::CaseSensitivity cs)
        : needle_(needle), cs_(cs), first_(keep(Variants(needle.front().unicode(), cs))),
          last_(keep(Variants(needle.back().unicode(), cs)))
    {
    }

    // Where the needle first occurs at or after `from`, or -1.
    qsizetype find(const Char *h, qsizetype size, qsizetype from) const
    {
        const qsizetype k = needle_.size();
        // In a Latin-1 column a first or last character with no variant below 0x100 leaves an
        // empty set, and then nothing can match.
        if (first_.count == 0 || last_.count == 0)
            return -1;   // a character a one-byte column cannot hold
        // The characters between first and last; for a needle of one or two characters it is empty
        // and rest() succeeds at once.
        const QStringView middle = needle_.mid(1, std::max<qsizetype>(k - 2, 0));
        const auto rest = [&](qsizetype at) {
            if (k <= 2)
                return true;
            if constexpr (sizeof(Char) == 2) {
                // Exact UTF-16 comparison compares raw units; every other case goes through
                // compare(), which folds case when asked.
                if (cs_ == Qt::CaseSensitive)
                    return std::memcmp(h + at + 1, middle.utf16(), std::size_t(k - 2) * sizeof(char16_t)) == 0;
            }
            return View(h + at + 1, k - 2).compare(middle, cs_) == 0;
        };
        qsizetype i = from;
#if defined(__SSE2__)
        constexpr qsizetype kBlock = 16 / sizeof(Char);
        // The second load starts k-1 characters later, so both fit only while i+k-1+kBlock <=
        // size: for UTF-16, k=3, size=20, blocks run at 0 and 8 and the scalar loop finishes at 16
        // and 17.
        for (; i + k - 1 + kBlock <= size; i += kBlock) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + k - 1));
            // movemask gives one bit per byte, so a UTF-16 character sets two bits and
            // bit/sizeof(Char) is its offset in the block.
            uint mask = uint(_mm_movemask_epi8(_mm_and_si128(Equal<Char>(starts, first_), Equal<Char>(ends, last_))));
            while (mask) {
                const uint bit = qCountTrailingZeroBits(mask);   // sizeof(Char) bits per character
                if (rest(i + bit / sizeof(Char)))
                    return i + bit / sizeof(Char);
                // Clears every bit of the rejected candidate, e.g. bits 6 and 7 for UTF-16; lower
                // bits are tried first, so the earliest hit wins.
                mask &= ~(((1u << sizeof(Char)) - 1) << bit);
            }
        }
#endif
        for (; i + k <= size; ++i) {
            if (first_.has(unit(h[i])) && last_.has(unit(h[i + k - 1])) && rest(i))
                return i;
        }
        return -1;
    }

private:
    // Goes through the unsigned type so Latin-1 bytes above 0x7F are not sign-extended.
    static char16_t unit(Char c) { return char16_t(static_cast<std::make_unsigned_t<Char>>(c)); }

    // Only the characters the column's buffer can hold.
    static Variants keep(Variants variants)
    {
        if constexpr (sizeof(Char) == 1) {
            int kept = 0;
            for (int i = 0; i < variants.count; ++i) {
                if (variants.chars[i] < 0x100)
                    variants.chars[kept++] = variants.chars[i];
            }
            variants.count = kept;
        }
        return variants;
    }

    QStringView needle_;
    Qt::CaseSensitivity cs_;
    Variants first_;
    Variants last_;
};

// Text of whole characters of the basic plane, each of which Variants covers.
bool HasKnownVariants(QStringView text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

} // namespace

bool LikePattern::searchesColumn() const
{
    // One non-empty segment with a wildcard on each side; ignoring case also needs no surrogates,
    // since Variants handles single units only.
    return segments_.size() == 1 && !anchoredStart_ && !anchoredEnd_ && !segments_[0].isEmpty()
        && (sensitivity_[0] == Qt::CaseSensitive || HasKnownVariants(segments_[0]));
}

namespace {

template <typename Char>
std::vector<int> MatchingRows(const Char *chars, qsizetype size, const ColumnText &column, std::size_t firstRow,
                              const QString &needle, Qt::CaseSensitivity cs)
{
    std::vector<int> rows;
    const std::size_t count = column.size();
    const TextFinder<Char> finder(needle, cs);
    std::size_t row = firstRow;
    // Scanning starts where the previous row's text ends, that is at firstRow's text.
    qsizetype from = row == 0 || row > count ? 0 : column.end(row - 1);
    while (row < count) {
        const qsizetype at = finder.find(chars, size, from);
        if (at < 0)
            break;
        // The row the hit falls in, the first whose end lies beyond it:
        // galloping from the last one, since hits come in order.
        std::size_t step = 1;
        std::size_t low = row, high = row;
        // Gallops by 1, 2, 4 rows, then bisects: rows ending every 10 with a hit at 50 give low 4,
        // high 7, and the search settles on row 5, the text from 50 to 60.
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
        // A hit crossing into the next row's text is no match, so the search resumes one character
        // further.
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

} // namespace

std::vector<int> LikePattern::matchingRows(const ColumnText &column, std::size_t firstRow) const
{
    return column.chars().visit([&](auto text) {
        if constexpr (std::is_same_v<decltype(text), QLatin1StringView>)
            return MatchingRows(text.data(), text.size(), column, firstRow, segments_[0], sensitivity_[0]);
        else if constexpr (std::is_same_v<decltype(text), QStringView>)
            return MatchingRows(text.utf16(), text.size(), column, firstRow, segments_[0], sensitivity_[0]);
        else
            return std::vector<int>();   // a column never holds UTF-8
    });
}

// Blank filter text gives no terms; column names and keywords compare without case, and the first
// matching column wins.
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
        // LikePattern throws here when the pattern body is malformed.
        terms.push_back(FilterTerm{column, LikePattern(scanner.quoted())});
        if (scanner.atEnd())
            return terms;
        if (scanner.word().compare(QLatin1String("and"), Qt::CaseInsensitive) != 0)
            throw Malformed(QStringLiteral("条件之间应以 and 连接"));
    }
}

// For example "50%'s" becomes "50[%]''s"; ']' stays as is, being literal outside a bracket.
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
