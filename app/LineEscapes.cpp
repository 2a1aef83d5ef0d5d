// The input line's two escapes: backslash-n for CR, backslash-r for LF, and their inverse.
#include "app/LineEscapes.h"

QByteArray expandLineEscapes(QByteArray text)
{
    text.replace("\\n", "\r");
    text.replace("\\r", "\n");
    return text;
}

QByteArray escapeLineBreaks(QByteArray text)
{
    text.replace('\r', "\\n");
    text.replace('\n', "\\r");
    return text;
}
