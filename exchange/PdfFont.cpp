/*
 * The PDF font is chosen so that the text copied out of the PDF gives back the characters that
 * were drawn. LowestCharacters builds, and caches for each family, a table from each glyph to the
 * lowest basic-plane character mapped to it. CopiesOutAsItself checks each distinct CJK character
 * of the text against that table. PdfTextFont tries the listed faces first, then other Simplified
 * Chinese families, and stacks the Latin face, the first passing face and every candidate as
 * fallbacks.
 */
#include "exchange/PdfFont.h"

#include <QFontDatabase>
#include <QHash>
#include <QRawFont>
#include <QSet>

#include <vector>

namespace {

// A Ming (Song) face first, as printed forms use; then the faces setup.sh installs.
const char *const kLatinFace = "DejaVu Serif";
const char *const kChineseFaces[] = {"宋体", "SimSun", "AR PL UMing CN", "Noto Serif CJK SC", "WenQuanYi Zen Hei"};

// For each glyph of the face, the lowest basic-plane character mapped to it:
// what a PDF's text layer gives back for that glyph.
const std::vector<char16_t> &LowestCharacters(const QString &family)
{
    // The static cache keeps one table for each family asked about, for the life of the program.
    static QHash<QString, std::vector<char16_t>> cache;
    auto found = cache.find(family);
    if (found != cache.end())
        return *found;
    const QRawFont raw = QRawFont::fromFont(QFont(family));
    std::vector<char16_t> lowest;
    if (raw.isValid()) {
        std::vector<QChar> all;
        // All basic-plane characters from 1 are listed, without the surrogate range. Starting at 1
        // lets 0 mean "no character yet" in the table.
        for (char32_t c = 1; c < 0x10000; ++c) {
            if (c < 0xD800 || c > 0xDFFF)
                all.push_back(QChar(char16_t(c)));
        }
        std::vector<quint32> glyphs(all.size());
        int count = int(glyphs.size());
        raw.glyphIndexesForChars(all.data(), int(all.size()), glyphs.data(), &count);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const quint32 glyph = glyphs[i];
            // Glyph 0 is the font's missing glyph and is skipped.
            if (glyph == 0)
                continue;
            if (glyph >= lowest.size())
                lowest.resize(glyph + 1, 0);
            // Characters are visited in ascending order, so the first one stored for a glyph is
            // the lowest.
            if (!lowest[glyph])
                lowest[glyph] = all[i].unicode();
        }
    }
    // An invalid font caches an empty table.
    return *cache.insert(family, std::move(lowest));
}

bool IsChinese(QChar c)
{
    // Everything below this point, including Latin letters and digits, is left to the Latin face
    // and is not checked.
    return c.unicode() >= 0x2E80;   // radicals, CJK symbols, ideographs, full-width forms
}

} // namespace

bool CopiesOutAsItself(const QString &family, const QString &text)
{
    const QRawFont raw = QRawFont::fromFont(QFont(family));
    if (!raw.isValid())
        return false;
    const std::vector<char16_t> &lowest = LowestCharacters(family);
    QSet<char16_t> seen;
    for (const QChar c : text) {
        // Each distinct CJK character is looked up only once.
        if (!IsChinese(c) || c.isSurrogate() || seen.contains(c.unicode()))
            continue;
        seen.insert(c.unicode());
        quint32 glyph = 0;
        int count = 1;
        if (!raw.glyphIndexesForChars(&c, 1, &glyph, &count) || glyph == 0)
            return false;   // the face cannot draw it
        // For a face that shares one glyph between 方 and its radical, the radical has the lower
        // code, so 方 fails here.
        if (glyph >= lowest.size() || lowest[glyph] != c.unicode())
            return false;
    }
    return true;
}

QFont PdfTextFont(const QString &text, int pointSize)
{
    const QStringList installed = QFontDatabase::families();
    QStringList candidates;
    for (const char *face : kChineseFaces) {
        if (installed.contains(QString::fromUtf8(face)))
            candidates << QString::fromUtf8(face);
    }
    // Other installed Simplified Chinese families come after the listed faces, without repeats.
    for (const QString &family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
        if (!candidates.contains(family))
            candidates << family;
    }
    QString chinese;
    for (const QString &family : std::as_const(candidates)) {
        if (CopiesOutAsItself(family, text)) {
            chinese = family;
            break;
        }
    }
    // The Latin face comes first, so Latin text and digits are drawn with it.
    QStringList families{QString::fromUtf8(kLatinFace)};
    if (!chinese.isEmpty())
        families << chinese;
    families << candidates;   // whatever draws what is left
    QFont font;
    font.setFamilies(families);
    font.setPointSize(pointSize);
    return font;
}
