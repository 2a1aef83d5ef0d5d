// Appends received chunks to the capture file, one open-write-close per chunk.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

class CaptureFile {
public:
    // Appends the bytes to the file at path, creating it when missing, and closes it again. An
    // empty path captures nothing. Returns the reason of a failure the first time capture fails
    // after having worked (or at the first attempt); later failures in a row return nothing, so
    // that the user is told once per outage.
    std::optional<QString> append(const QString& path, QByteArrayView bytes);

private:
    bool failing_ = false;
};
