// Saving the transcript: as text, one line per entry with its direction, or as a capture file of
// its TCP sessions.
#pragma once

#include "app/PcapWriter.h"

#include <QString>

#include <optional>
#include <vector>

class TranscriptView;

// One TCP session of this run: its ends, which end opened it, and where it lies in the transcript.
struct SessionRecord {
    Endpoint local, peer;
    bool localOpened = true;
    qsizetype firstEntry = 0;  // the session's entries run up to the next session's first
    qint64 start = 0;          // microseconds since the epoch
    qint64 end = -1;           // when it closed; -1 while it lasts
};

enum class TranscriptFormat { Text, Pcap };

// A name ending in .pcap saves a capture file and one ending in .txt text, whatever filter was
// chosen; any other name saves in the chosen filter's format.
TranscriptFormat formatForFileName(const QString& fileName, TranscriptFormat chosen);

// The text line of one entry: '>' sent, '<' received, '*' the program's own, then the time when
// `times` is on, then the bytes with backslash, CR, LF and other control bytes escaped (\\, \r,
// \n, \xHH), so that each entry takes exactly one line.
QByteArray transcriptTextLine(const TranscriptView& view, qsizetype entry, bool times);

// Each saves the whole transcript to `path`; the reason when it could not.
std::optional<QString> saveTranscriptText(const TranscriptView& view, const QString& path,
                                          bool times);
std::optional<QString> saveTranscriptPcap(const TranscriptView& view,
                                          const std::vector<SessionRecord>& sessions,
                                          const QString& path);
