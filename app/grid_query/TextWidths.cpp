#include "TextWidths.h"

#include <QString>

#include <memory>
#include <unordered_map>

namespace {

bool IsIdeograph(char16_t c)
{
    return (c >= 0x3400 && c < 0xa000) || (c >= 0xf900 && c < 0xfb00);
}

// Digits and what numbers, dates, times and terms are written with.
constexpr char16_t kNumberMarks[] = u"0123456789.-+:/ ";

} // namespace

TextWidths &TextWidths::For(const QFont &font)
{
    static std::unordered_map<std::u16string, std::unique_ptr<TextWidths>> kept;
    const QString key = font.key();
    std::unique_ptr<TextWidths> &widths = kept[std::u16string(reinterpret_cast<const char16_t *>(key.utf16()), key.size())];
    if (!widths)
        widths.reset(new TextWidths(font));
    return *widths;
}

TextWidths::TextWidths(const QFont &font)
    : metrics_(font)
{
    ascii_.fill(-1);
    // A mark is summed only when every pair it makes with the others is
    // as wide as its two advances: no kerning, no ligature between them.
    const std::u16string_view marks(kNumberMarks);
    std::array<qreal, 128> advance{};
    for (const char16_t c : marks) {
        advance[c] = metrics_.horizontalAdvance(QChar(c));
        // A glyph drawn beyond its advance widens the text it ends.
        if (metrics_.rightBearing(QChar(c)) < 0)
            advance[c] = -1;
    }
    for (const char16_t c : marks) {
        bool sums = advance[c] >= 0;
        for (const char16_t other : marks) {
            if (!sums)
                break;
            if (advance[other] < 0)
                continue;
            const QChar pair[2] = {QChar(c), QChar(other)};
            const QChar reversed[2] = {QChar(other), QChar(c)};
            const qreal both = advance[c] + advance[other];
            sums = qAbs(metrics_.horizontalAdvance(QString(pair, 2)) - both) < 1.0 / 128
                && qAbs(metrics_.horizontalAdvance(QString(reversed, 2)) - both) < 1.0 / 128;
        }
        if (sums)
            ascii_[c] = advance[c];
    }
}

qreal TextWidths::ideograph(char16_t c)
{
    auto found = ideographs_.constFind(c);
    if (found == ideographs_.cend()) {
        const QChar character(c);
        const qreal overhang = -metrics_.rightBearing(character);
        found = ideographs_.insert(c, overhang > 0 ? -1 : metrics_.horizontalAdvance(character));
    }
    return *found;
}

qreal TextWidths::estimate(QStringView text)
{
    if (text.isEmpty())
        return 0;
    qreal width = 0;
    if (IsIdeograph(text.front().unicode())) {
        for (const QChar c : text) {
            const qreal advance = IsIdeograph(c.unicode()) ? ideograph(c.unicode()) : -1;
            if (advance < 0)
                return -1;
            width += advance;
        }
        return width;
    }
    // A blank at either end may be left out of the width as drawn.
    if (text.front() == u' ' || text.back() == u' ')
        return -1;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const qreal advance = u < 128 ? ascii_[u] : -1;
        if (advance < 0)
            return -1;
        width += advance;
    }
    return width;
}
