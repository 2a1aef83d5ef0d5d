// Saving the transcript: as text, one line per entry with its direction, or as a capture file of
// its TCP sessions.
#include "app/TranscriptSave.h"

#include "app/MainWindow.h"
#include "controls/TranscriptPresentation.h"
#include "controls/TranscriptView.h"

#include <QSaveFile>

namespace {

char directionMark(const QColor& colour)
{
    if (colour == TranscriptColour::Green)
        return '>';
    if (colour == TranscriptColour::Navy)
        return '<';
    return '*';
}

}  // namespace

TranscriptFormat formatForFileName(const QString& fileName, TranscriptFormat chosen)
{
    if (fileName.endsWith(QStringLiteral(".pcap"), Qt::CaseInsensitive))
        return TranscriptFormat::Pcap;
    if (fileName.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        return TranscriptFormat::Text;
    return chosen;
}

QByteArray transcriptTextLine(const TranscriptView& view, qsizetype entry, bool times)
{
    const QByteArray bytes = view.entryBytes(entry);
    QByteArray line;
    line.reserve(bytes.size() + 16);
    line += directionMark(view.entryColour(entry));
    line += ' ';
    if (times)
        line += TranscriptPresentation::timeText(view.entryTime(entry));
    static const char Digits[] = "0123456789abcdef";
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        if (c == '\\')
            line += "\\\\";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\n')
            line += "\\n";
        else if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            line += QByteArray("\\x") + Digits[byte >> 4] + Digits[byte & 0xF];
        else
            line += c;
    }
    line += '\n';
    return line;
}

std::optional<QString> saveTranscriptText(const TranscriptView& view, const QString& path,
                                          bool times)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    for (qsizetype entry = 0; entry < view.entryCount(); ++entry)
        file.write(transcriptTextLine(view, entry, times));
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> saveTranscriptPcap(const TranscriptView& view,
                                          const std::vector<SessionRecord>& sessions,
                                          const QString& path)
{
    PcapWriter writer(path);
    if (!writer.isOpen())
        return writer.error();
    for (size_t i = 0; i < sessions.size(); ++i) {
        const SessionRecord& session = sessions[i];
        const qsizetype last =
            i + 1 < sessions.size() ? sessions[i + 1].firstEntry : view.entryCount();
        writer.beginSession(session.local, session.peer, session.localOpened, session.start);
        qint64 time = session.start;
        for (qsizetype entry = session.firstEntry; entry < last; ++entry) {
            const QColor colour = view.entryColour(entry);
            if (colour != TranscriptColour::Green && colour != TranscriptColour::Navy)
                continue;
            time = std::max(time, view.entryTime(entry));
            writer.addData(colour == TranscriptColour::Green, view.entryBytes(entry), time);
        }
        writer.endSession(std::max(time, session.end));
    }
    if (!writer.finish())
        return writer.error();
    return std::nullopt;
}
