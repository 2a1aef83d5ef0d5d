// The input line's two escapes: backslash-n for CR, backslash-r for LF, and their inverse.
#include "app/LineEscapes.h"

QString ExpandLineEscapes(QString text)
{
    text.replace("\\n", "\r");
    text.replace("\\r", "\n");
    return text;
}

QString EscapeLineBreaks(QString text)
{
    text.replace('\r', "\\n");
    text.replace('\n', "\\r");
    return text;
}
