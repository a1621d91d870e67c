#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QStringView>

#include <array>

// How wide a text is drawn in a grid's font, found without shaping it where
// the answer is the sum of its characters' advances: a text of digits and
// the marks numbers, dates and terms are written with (checked once per font
// not to kern in pairs), or a text of CJK ideographs alone, which CJK fonts
// set on a fixed em without kerning. Any other text (Latin letters kern, a
// digit after a letter may take the letter's font, scripts that join) is
// left to be measured as it is drawn.
//
// Window thread only; one per font, kept for the program's life.
class TextWidths {
public:
    static TextWidths &For(const QFont &font);

    // The text's width in pixels (fractional, before the grid rounds it up),
    // or -1 when it has to be measured.
    qreal estimate(QStringView text);

private:
    explicit TextWidths(const QFont &font);
    qreal ideograph(char16_t c);

    QFontMetricsF metrics_;
    // Advance of each ASCII character that may be summed, -1 for the others.
    std::array<qreal, 128> ascii_;
    QHash<char16_t, qreal> ideographs_;
};
