// The input line's two escapes: backslash-n for CR, backslash-r for LF, and their inverse.
#pragma once

#include <QString>

// Replaces every backslash-n by CR, then every backslash-r by LF (the reverse of C's convention);
// nothing else is an escape.
QString expandLineEscapes(QString text);

// The inverse, for the converted paste: every CR becomes backslash-n, every LF backslash-r.
QString escapeLineBreaks(QString text);
