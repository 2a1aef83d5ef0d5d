// Saved messages as a plain text file: writing the blocks and reading them back.
#include "app/MessageFile.h"

#include "app/HexInput.h"

#include <QList>
#include <QStringDecoder>

#include <optional>

namespace {

const QByteArray Header = "# Vastel saved messages: a block of two lines each, name and data.\n";

bool fitsOnALine(const QByteArray& bytes)
{
    return !bytes.contains('\n') && !bytes.contains('\r') && !bytes.contains('\0');
}

std::optional<QString> utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

QByteArray messageFileText(const std::vector<SavedMessage>& messages)
{
    QByteArray text = Header;
    for (const SavedMessage& message : messages) {
        text += "\nname: " + message.name.toUtf8() + '\n';
        if (message.hex)
            text += "hex: " + message.bytes.toHex(' ') + '\n';
        else if (fitsOnALine(message.bytes) && utf8(message.bytes))
            text += "text: " + message.bytes + '\n';
        else
            text += "text-bytes: " + message.bytes.toHex(' ') + '\n';
    }
    return text;
}

std::variant<std::vector<SavedMessage>, QString> parseMessageFile(const QByteArray& text)
{
    std::vector<SavedMessage> messages;
    std::optional<SavedMessage> open;  // a block whose name was read, its data awaited
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype number = 1; number <= lines.size(); ++number) {
        QByteArray line = lines[number - 1];
        if (line.endsWith('\r'))
            line.chop(1);
        const auto fault = [number](const QString& what) {
            return QString("line %1: %2").arg(number).arg(what);
        };
        if (line.startsWith('#') || (line.trimmed().isEmpty() && !open))
            continue;
        // "field: value"; the one space after the colon is the separator, any other is data.
        const qsizetype colon = line.indexOf(':');
        const QByteArray field = colon < 0 ? line.trimmed() : line.left(colon);
        QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
        if (value.startsWith(' '))
            value.remove(0, 1);
        if (!open) {
            if (field != "name")
                return fault("a block starts with \"name: \"");
            const std::optional<QString> name = utf8(value);
            if (!name)
                return fault("the name is not UTF-8 text");
            open = SavedMessage{*name, false, {}};
            continue;
        }
        if (field == "text") {
            if (!utf8(value))
                return fault("the text is not UTF-8; give its bytes as \"text-bytes: \"");
            open->bytes = value;
        } else if (field == "hex" || field == "text-bytes") {
            const auto parsed = parseHexLine(QString::fromLatin1(value));
            if (const auto* error = std::get_if<HexLineError>(&parsed))
                return fault(error->reason);
            open->hex = field == "hex";
            open->bytes = std::get<QByteArray>(parsed);
        } else {
            return fault("after the name comes \"text: \", \"hex: \" or \"text-bytes: \"");
        }
        messages.push_back(*open);
        open.reset();
    }
    if (open)
        return QString("line %1: the last message has a name and no data").arg(lines.size());
    return messages;
}
