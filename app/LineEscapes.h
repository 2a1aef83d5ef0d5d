// The input line's two escapes: backslash-n for CR, backslash-r for LF, and their inverse.
#pragma once

#include <QByteArray>

// On UTF-8 text, where a backslash is never part of another character.

// Replaces every backslash-n by CR, then every backslash-r by LF (the reverse of C's convention);
// nothing else is an escape. In place when the text is not shared.
QByteArray expandLineEscapes(QByteArray text);

// The inverse, for the converted paste: every CR becomes backslash-n, every LF backslash-r.
QByteArray escapeLineBreaks(QByteArray text);
