// The .reg text format: a header line, [ROOT\path] keys and "name"=data values, read and written.
#include "platform/registry/RegistryText.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QByteArray Header = "Windows Registry Editor Version 5.00";
const QByteArray ByteOrderMark = "\xEF\xBB\xBF";
const QByteArray ByteOrderMark16LE = "\xFF\xFE";

// Thrown inside the parser only; the line loop adds the line number unless the error has its own.
struct BadLine {
    QString reason;
    int line = 0;
};

// The text's lines, without their line ends, as views into it.
using Lines = std::vector<QByteArrayView>;

Lines splitLines(const QByteArray& text)
{
    Lines lines;
    lines.reserve(std::size_t(text.count('\n')) + 1);
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            lines.push_back(QByteArrayView(text).sliced(start));
            return lines;
        }
        lines.push_back(QByteArrayView(text).sliced(start, end - start));
        start = end + 1;
    }
}

bool isHexDigits(QByteArrayView digits, qsizetype maxLength)
{
    if (digits.isEmpty() || digits.size() > maxLength)
        return false;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool startsWithNoCase(QByteArrayView text, const char* prefix)
{
    const QByteArrayView start(prefix);
    return text.size() >= start.size()
           && text.first(start.size()).compare(start, Qt::CaseInsensitive) == 0;
}

// Reads a double-quoted text starting at pos, undoing the \\ and \" escapes; pos ends after it.
QByteArray readQuoted(QByteArrayView line, qsizetype& pos)
{
    QByteArray text;
    for (++pos;;) {
        qsizetype stop = pos;
        while (stop < line.size() && line[stop] != '"' && line[stop] != '\\')
            ++stop;
        if (text.isEmpty())
            text.reserve(stop - pos + 1);  // room for a string's closing zero
        text.append(line.data() + pos, stop - pos);
        if (stop == line.size())
            throw BadLine{"a quoted text without its closing quote"};
        if (line[stop] == '"') {
            pos = stop + 1;
            return text;
        }
        if (stop + 1 == line.size() || (line[stop + 1] != '\\' && line[stop + 1] != '"'))
            throw BadLine{"a backslash that is not followed by \\ or \" in a quoted text"};
        text += line[stop + 1];
        pos = stop + 2;
    }
}

void skipSpaces(QByteArrayView line, qsizetype& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
}

// Cuts a "; comment" off data that holds no quoted text, adding it to comment.
QByteArrayView cutComment(QByteArrayView data, QByteArray& comment)
{
    const qsizetype semicolon = data.indexOf(';');
    if (semicolon < 0)
        return data;
    if (!comment.isEmpty())
        comment += ' ';
    comment += data.sliced(semicolon);
    return data.first(semicolon).trimmed();
}

QByteArray parseHexBytes(QByteArrayView list)
{
    QByteArray data;
    if (list.trimmed().isEmpty())
        return data;
    data.reserve(list.size() / 3 + 1);
    for (qsizetype start = 0; start <= list.size();) {
        qsizetype end = list.indexOf(',', start);
        if (end < 0)
            end = list.size();
        const QByteArrayView digits = list.sliced(start, end - start).trimmed();
        if (!isHexDigits(digits, 2))
            throw BadLine{QString("\"%1\" is not a byte in hex digits")
                              .arg(QString::fromUtf8(digits.data(), digits.size()))};
        data += static_cast<char>(digits.toUInt(nullptr, 16));
        start = end + 1;
    }
    return data;
}

// Parses the data after "name"=, and a "; comment" after it; hex lists may go on over lines that
// end with a backslash.
void parseData(QByteArrayView data, RegistryValue& value, const Lines& lines, std::size_t& index)
{
    if (data.startsWith('"')) {
        qsizetype pos = 0;
        value.type = REG_SZ;
        value.data = readQuoted(data, pos);
        value.data += '\0';
        skipSpaces(data, pos);
        if (pos < data.size() && data[pos] == ';')
            value.trailingComment = data.sliced(pos).toByteArray();
        else if (pos != data.size())
            throw BadLine{"text after the closing quote"};
        return;
    }
    data = cutComment(data, value.trailingComment);
    if (startsWithNoCase(data, "dword:")) {
        const QByteArrayView digits = data.sliced(6);
        if (!isHexDigits(digits, 8))
            throw BadLine{"dword: needs one to eight hex digits"};
        value.type = REG_DWORD;
        value.data = dwordData(digits.toUInt(nullptr, 16));
        return;
    }
    qsizetype colon = -1;
    if (startsWithNoCase(data, "hex:")) {
        value.type = REG_BINARY;
        colon = 3;
    } else if (startsWithNoCase(data, "hex(")) {
        const qsizetype close = data.indexOf("):");
        if (close < 0 || !isHexDigits(data.sliced(4, close - 4), 8))
            throw BadLine{"hex( needs a type number in hex digits and \"):\""};
        value.type = data.sliced(4, close - 4).toUInt(nullptr, 16);
        colon = close + 1;
    } else {
        throw BadLine{"the data is not a quoted text, dword:, hex: or hex(N):"};
    }
    data = data.sliced(colon + 1);
    if (!data.endsWith('\\')) {
        value.data = parseHexBytes(data);
        return;
    }
    QByteArray list = data.toByteArray();
    while (list.endsWith('\\')) {
        list.chop(1);
        if (++index == lines.size())
            throw BadLine{"the last line ends with a backslash, but no line follows"};
        list += cutComment(lines[index].trimmed(), value.trailingComment);
    }
    value.data = parseHexBytes(list);
}

RegistryValue parseValue(QByteArrayView line, const Lines& lines, std::size_t& index)
{
    RegistryValue value;
    qsizetype pos = 0;
    if (line.startsWith('@'))
        pos = 1;
    else if (line.startsWith('"'))
        value.name = readQuoted(line, pos);
    else
        throw BadLine{"the line is neither a [key], a \"name\"= value nor blank"};
    skipSpaces(line, pos);
    if (pos == line.size() || line[pos] != '=')
        throw BadLine{"a value name without = after it"};
    ++pos;
    skipSpaces(line, pos);
    parseData(line.sliced(pos), value, lines, index);
    return value;
}

// A value given again in its key takes the last data given, as an import into the registry would;
// it stays where it was first given, and the comments of both are kept.
void addValue(RegistryDocument& document, std::size_t key, RegistryValue value)
{
    std::vector<RegistryValue>& values = document.keys[key].values;
    if (const std::optional<std::size_t> given = document.index.value(key, value.name)) {
        RegistryValue& kept = values[*given];
        kept.type = value.type;
        kept.data = std::move(value.data);
        kept.comments += value.comments;
        if (!value.trailingComment.isEmpty())
            kept.comments += value.trailingComment;
        return;
    }
    document.index.addValue(key, value.name, values.size());
    values.push_back(std::move(value));
}

std::size_t addKey(RegistryDocument& document, const QByteArray& path, QByteArrayList comments)
{
    document.keys.push_back(RegistryKey{path, {}, std::move(comments)});
    const std::size_t position = document.keys.size() - 1;
    document.index.addKey(path, position);
    return position;
}

bool isCommentLine(QByteArrayView line) { return line.startsWith(';') || line.startsWith('#'); }

void parseLines(const Lines& lines, RegistryDocument& document, std::size_t& index)
{
    if (lines.front().trimmed() != Header)
        throw BadLine{QString("the first line is not \"%1\"").arg(QString::fromLatin1(Header))};
    std::optional<std::size_t> key;
    QByteArrayList comments;  // comment lines waiting for the line they stand above
    for (index = 1; index < lines.size(); ++index) {
        const QByteArrayView line = lines[index].trimmed();
        if (line.isEmpty())
            continue;
        if (isCommentLine(line)) {
            comments += line.toByteArray();
            continue;
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']') || line.size() < 3)
                throw BadLine{"a key line must be [ROOT\\path]"};
            const QByteArray path = line.sliced(1, line.size() - 2).toByteArray();
            key = document.index.key(path);
            // A key named again keeps its comments for its next value.
            if (!key)
                key = addKey(document, path, std::exchange(comments, {}));
            continue;
        }
        if (!key)
            throw BadLine{"a value before the first [key]"};
        const std::size_t first = index;
        try {
            RegistryValue value = parseValue(line, lines, index);
            value.comments = std::exchange(comments, {});
            addValue(document, *key, std::move(value));
        } catch (const BadLine&) {
            index = first;  // report the line the value starts on
            throw;
        }
    }
    if (!comments.isEmpty())
        addKey(document, {}, comments);
}

char16_t unitAt(const QByteArray& text, qsizetype pos)
{
    return char16_t(quint8(text[pos]) | quint8(text[pos + 1]) << 8);
}

// The UTF-16LE text after its byte-order mark as UTF-8. A unit that is no character (half a
// surrogate pair, or the last odd byte) stops the read at its line rather than being replaced.
QByteArray utf8FromUtf16LE(const QByteArray& text)
{
    int line = 1;
    for (qsizetype pos = ByteOrderMark16LE.size(); pos < text.size(); pos += 2) {
        if (pos + 1 == text.size())
            throw BadLine{"the UTF-16LE text ends in half a character", line};
        const char16_t unit = unitAt(text, pos);
        if (unit == u'\n')
            ++line;
        const bool paired = QChar::isHighSurrogate(unit) && pos + 3 < text.size()
                            && QChar::isLowSurrogate(unitAt(text, pos + 2));
        if (paired)
            pos += 2;
        else if (QChar::isSurrogate(unit))
            throw BadLine{"the UTF-16LE text holds half of a surrogate pair", line};
    }
    QStringDecoder decoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    return QString(decoder.decode(QByteArrayView(text).sliced(ByteOrderMark16LE.size()))).toUtf8();
}

// The text as the UTF-8 the lines are read from, and the encoding it came in. UTF-16 that is not
// read is named, so that the person knows what to convert it to.
QByteArray utf8Body(const QByteArray& text, TextEncoding& encoding)
{
    encoding = TextEncoding::Utf8;
    if (text.startsWith(ByteOrderMark))
        return text.mid(ByteOrderMark.size());
    if (text.startsWith(ByteOrderMark16LE)) {
        encoding = TextEncoding::Utf16LE;
        return utf8FromUtf16LE(text);
    }
    const auto printable = [](char c) { return c >= 0x20 && c < 0x7f; };
    const char* other = nullptr;
    if (text.startsWith("\xFE\xFF"))
        other = "the file is UTF-16 big-endian text";
    else if (text.size() >= 2
             && ((text[0] == '\0' && printable(text[1]))
                 || (printable(text[0]) && text[1] == '\0')))
        other = "the file is UTF-16 text without a byte-order mark";
    if (other)
        throw BadLine{QString("%1; it is read as UTF-8, or as UTF-16LE with its byte-order mark")
                          .arg(QString::fromLatin1(other)),
                      1};
    return text;
}

void appendQuoted(QByteArray& out, const QByteArray& text, qsizetype length)
{
    out += '"';
    const char* const end = text.constData() + length;
    for (const char* from = text.constData(); from < end;) {
        const char* stop = from;
        while (stop < end && *stop != '\\' && *stop != '"')
            ++stop;
        out.append(from, stop - from);
        if (stop == end)
            break;
        out += '\\';
        out += *stop;
        from = stop + 1;
    }
    out += '"';
}

// A string with one closing zero and no line break reads back the same from a quoted text.
bool writesAsText(const RegistryValue& value)
{
    return value.type == REG_SZ && value.data.endsWith('\0')
           && value.data.indexOf('\0') == value.data.size() - 1 && !value.data.contains('\n')
           && !value.data.contains('\r');
}

void appendData(QByteArray& out, const RegistryValue& value)
{
    if (writesAsText(value)) {
        appendQuoted(out, value.data, value.data.size() - 1);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        out += "dword:";
        out += QByteArray::number(dwordNumber(value.data), 16).rightJustified(8, '0');
    } else {
        if (value.type == REG_BINARY) {
            out += "hex:";
        } else {
            out += "hex(";
            out += QByteArray::number(value.type, 16);
            out += "):";
        }
        out += value.data.toHex(',');
    }
}

void appendLines(QByteArray& out, const QByteArrayList& lines)
{
    for (const QByteArray& line : lines) {
        out += line;
        out += '\n';
    }
}

}  // namespace

bool parseRegistryText(const QByteArray& text, RegistryDocument& document, RegistryTextError& error)
{
    document = {};
    std::size_t index = 0;
    try {
        const QByteArray body = utf8Body(text, document.encoding);
        if (QByteArrayView(body).trimmed().isEmpty())
            return true;
        parseLines(splitLines(body), document, index);
    } catch (const BadLine& bad) {
        document = {};
        error = {bad.line > 0 ? bad.line : static_cast<int>(index + 1), bad.reason};
        return false;
    }
    return true;
}

QByteArray registryText(const RegistryKeys& keys, TextEncoding encoding)
{
    QByteArray text = Header + '\n';
    for (const RegistryKey& key : keys) {
        text += '\n';
        appendLines(text, key.comments);
        if (!key.path.isEmpty()) {
            text += '[';
            text += key.path;
            text += "]\n";
        }
        for (const RegistryValue& value : key.values) {
            appendLines(text, value.comments);
            if (value.name.isEmpty())
                text += '@';
            else
                appendQuoted(text, value.name, value.name.size());
            text += '=';
            appendData(text, value);
            if (!value.trailingComment.isEmpty()) {
                text += ' ';
                text += value.trailingComment;
            }
            text += '\n';
        }
    }
    if (encoding == TextEncoding::Utf8)
        return text;
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(text).replace('\n', QStringLiteral("\r\n")));
}

QByteArray dwordData(quint32 number)
{
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((number >> (8 * i)) & 0xff);
    return data;
}

quint32 dwordNumber(const QByteArray& data)
{
    quint32 number = 0;
    for (qsizetype i = std::min<qsizetype>(data.size(), 4) - 1; i >= 0; --i)
        number = (number << 8) | static_cast<quint8>(data[i]);
    return number;
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                       | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray foldedName(const QByteArray& name)
{
    // ASCII folds by itself, and so do bytes that are not UTF-8: their folded form stays bytes
    // that are not UTF-8, so it never equals the form of a UTF-8 name.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0; });
    if (!ascii) {
        if (const std::optional<QString> text = utf8Text(name))
            return text->toCaseFolded().toUtf8();
    }
    return name.toLower();
}

bool fitsOnOneLine(const QByteArray& name) { return !name.contains('\n') && !name.contains('\r'); }

std::optional<std::size_t> RegistryIndex::key(const QByteArray& path) const
{
    const auto found = keys_.constFind(foldedName(path));
    return found == keys_.cend() ? std::nullopt : std::optional(*found);
}

std::optional<std::size_t> RegistryIndex::value(std::size_t key, const QByteArray& name) const
{
    const auto found = values_.constFind({key, foldedName(name)});
    return found == values_.cend() ? std::nullopt : std::optional(*found);
}

void RegistryIndex::addKey(const QByteArray& path, std::size_t position)
{
    if (!path.isEmpty())
        keys_.insert(foldedName(path), position);
}

void RegistryIndex::removeKey(const QByteArray& path) { keys_.remove(foldedName(path)); }

void RegistryIndex::addValue(std::size_t key, const QByteArray& name, std::size_t position)
{
    values_.insert({key, foldedName(name)}, position);
}

void RegistryIndex::removeValue(std::size_t key, const QByteArray& name)
{
    values_.remove({key, foldedName(name)});
}
