// The .reg text format: a header line, [ROOT\path] keys and "name"=data values, read and written.
#include "platform/registry/RegistryText.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

const QByteArray Header = "Windows Registry Editor Version 5.00";
const QByteArray ByteOrderMark = "\xEF\xBB\xBF";

// Thrown inside the parser only; the line loop adds the line number.
struct BadLine {
    QString reason;
};

bool isHexDigits(const QByteArray& digits, qsizetype maxLength)
{
    if (digits.isEmpty() || digits.size() > maxLength)
        return false;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool startsWithNoCase(const QByteArray& text, const char* prefix)
{
    return text.left(qstrlen(prefix)).compare(prefix, Qt::CaseInsensitive) == 0;
}

// Reads a double-quoted text starting at pos, undoing the \\ and \" escapes; pos ends after it.
QByteArray readQuoted(const QByteArray& line, qsizetype& pos)
{
    QByteArray text;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c == '\\') {
            if (++pos == line.size() || (line[pos] != '\\' && line[pos] != '"'))
                throw BadLine{"a backslash that is not followed by \\ or \" in a quoted text"};
        }
        text += line[pos];
    }
    throw BadLine{"a quoted text without its closing quote"};
}

void skipSpaces(const QByteArray& line, qsizetype& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
}

QByteArray parseHexBytes(const QByteArray& list)
{
    QByteArray data;
    if (list.trimmed().isEmpty())
        return data;
    for (const QByteArray& item : list.split(',')) {
        const QByteArray digits = item.trimmed();
        if (!isHexDigits(digits, 2))
            throw BadLine{
                QString("\"%1\" is not a byte in hex digits").arg(QString::fromUtf8(digits))};
        data += static_cast<char>(digits.toUInt(nullptr, 16));
    }
    return data;
}

// Parses the data after "name"=; hex lists may go on over lines that end with a backslash.
void parseData(QByteArray data, RegistryValue& value, const QByteArrayList& lines, qsizetype& index)
{
    if (data.startsWith('"')) {
        qsizetype pos = 0;
        value.type = REG_SZ;
        value.data = readQuoted(data, pos);
        value.data += '\0';
        if (pos != data.size())
            throw BadLine{"text after the closing quote"};
        return;
    }
    if (startsWithNoCase(data, "dword:")) {
        const QByteArray digits = data.mid(6);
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
        if (close < 0 || !isHexDigits(data.mid(4, close - 4), 8))
            throw BadLine{"hex( needs a type number in hex digits and \"):\""};
        value.type = data.mid(4, close - 4).toUInt(nullptr, 16);
        colon = close + 1;
    } else {
        throw BadLine{"the data is not a quoted text, dword:, hex: or hex(N):"};
    }
    data = data.mid(colon + 1);
    while (data.endsWith('\\')) {
        data.chop(1);
        if (++index == lines.size())
            throw BadLine{"the last line ends with a backslash, but no line follows"};
        data += lines[index].trimmed();
    }
    value.data = parseHexBytes(data);
}

RegistryValue parseValue(const QByteArray& line, const QByteArrayList& lines, qsizetype& index)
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
    parseData(line.mid(pos), value, lines, index);
    return value;
}

void addValue(RegistryKey& key, RegistryValue value)
{
    if (findValue(key, value.name))
        throw BadLine{QString("the value \"%1\" is given twice in [%2]")
                          .arg(QString::fromUtf8(value.name), QString::fromUtf8(key.path))};
    key.values.push_back(std::move(value));
}

void parseLines(const QByteArrayList& lines, RegistryKeys& keys, qsizetype& index)
{
    if (lines.first().trimmed() != Header)
        throw BadLine{QString("the first line is not \"%1\"").arg(QString::fromLatin1(Header))};
    RegistryKey* key = nullptr;
    QByteArrayList comments;  // comment lines waiting for the line they stand above
    for (index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines[index].trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(';')) {
            comments += line;
            continue;
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']') || line.size() < 3)
                throw BadLine{"a key line must be [ROOT\\path]"};
            const QByteArray path = line.mid(1, line.size() - 2);
            key = findKey(keys, path);
            // A key named again keeps its comments for its next value.
            if (!key)
                key = &keys.emplace_back(RegistryKey{path, {}, std::exchange(comments, {})});
            continue;
        }
        if (!key)
            throw BadLine{"a value before the first [key]"};
        const qsizetype first = index;
        try {
            RegistryValue value = parseValue(line, lines, index);
            value.comments = std::exchange(comments, {});
            addValue(*key, std::move(value));
        } catch (const BadLine&) {
            index = first;  // report the line the value starts on
            throw;
        }
    }
    if (!comments.isEmpty())
        keys.push_back(RegistryKey{{}, {}, comments});
}

QByteArray quoted(const QByteArray& text)
{
    QByteArray escaped = text;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

// A string with one closing zero and no line break reads back the same from a quoted text.
bool writesAsText(const RegistryValue& value)
{
    return value.type == REG_SZ && value.data.endsWith('\0') && value.data.count('\0') == 1
           && !value.data.contains('\n') && !value.data.contains('\r');
}

QByteArray dataText(const RegistryValue& value)
{
    if (writesAsText(value))
        return quoted(value.data.chopped(1));
    if (value.type == REG_DWORD && value.data.size() == 4)
        return "dword:" + QByteArray::number(dwordNumber(value.data), 16).rightJustified(8, '0');
    QByteArray text = value.type == REG_BINARY ? QByteArray("hex:")
                                               : "hex(" + QByteArray::number(value.type, 16) + "):";
    return text + value.data.toHex(',');
}

}  // namespace

bool parseRegistryText(const QByteArray& text, RegistryKeys& keys, RegistryTextError& error)
{
    keys.clear();
    const QByteArray body = text.startsWith(ByteOrderMark) ? text.mid(ByteOrderMark.size()) : text;
    if (body.trimmed().isEmpty())
        return true;
    qsizetype index = 0;
    try {
        parseLines(body.split('\n'), keys, index);
    } catch (const BadLine& bad) {
        keys.clear();
        error = {static_cast<int>(index + 1), bad.reason};
        return false;
    }
    return true;
}

QByteArray registryText(const RegistryKeys& keys)
{
    QByteArray text = Header + '\n';
    for (const RegistryKey& key : keys) {
        text += '\n';
        for (const QByteArray& comment : key.comments)
            text += comment + '\n';
        if (!key.path.isEmpty())
            text += '[' + key.path + "]\n";
        for (const RegistryValue& value : key.values) {
            for (const QByteArray& comment : value.comments)
                text += comment + '\n';
            text += (value.name.isEmpty() ? QByteArray("@") : quoted(value.name)) + '='
                    + dataText(value) + '\n';
        }
    }
    return text;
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

bool sameName(const QByteArray& a, const QByteArray& b)
{
    const std::optional<QString> textA = utf8Text(a);
    const std::optional<QString> textB = utf8Text(b);
    if (textA && textB)
        return textA->compare(*textB, Qt::CaseInsensitive) == 0;
    const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return folded(x) == folded(y); });
}

bool fitsOnOneLine(const QByteArray& name) { return !name.contains('\n') && !name.contains('\r'); }

RegistryKey* findKey(RegistryKeys& keys, const QByteArray& path)
{
    if (path.isEmpty())
        return nullptr;
    const auto found = std::find_if(
        keys.begin(), keys.end(), [&](const RegistryKey& key) { return sameName(key.path, path); });
    return found == keys.end() ? nullptr : &*found;
}

const RegistryValue* findValue(const RegistryKey& key, const QByteArray& name)
{
    const auto found =
        std::find_if(key.values.begin(), key.values.end(),
                     [&](const RegistryValue& value) { return sameName(value.name, name); });
    return found == key.values.end() ? nullptr : &*found;
}

RegistryValue* findValue(RegistryKey& key, const QByteArray& name)
{
    return const_cast<RegistryValue*>(findValue(std::as_const(key), name));
}
