#pragma once

#include <QFont>
#include <QString>

// The font of a printed document whose PDF text copies out as itself. A
// PDF's text layer maps each drawn glyph back to one character, the lowest
// that the font maps to it; a CJK face that shares one glyph between an
// ideograph and its Kangxi radical (方 and ⽅) then copies out the radical,
// and digits shaped beside Latin letters may copy out as nothing. So Latin
// text and digits are drawn with a Latin face, and the CJK text with the
// first installed face of our list that maps every character of `text` back
// to itself (any installed Chinese face when none of the list does).
QFont PdfTextFont(const QString &text, int pointSize);

// True when every character of `text` that `family` draws maps back to
// itself from the glyph the family draws it with.
bool CopiesOutAsItself(const QString &family, const QString &text);
