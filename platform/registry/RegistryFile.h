// The settings store's file: where it lives, reading it, saving it atomically, setting aside one
// that cannot be parsed.
#pragma once

#include "platform/registry/RegistryText.h"

#include <QString>

#include <optional>

#include <sys/types.h>

// What tells one version of a file from another without reading it: replacing the file gives it
// another inode, writing into it another size or change time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0;  // nanoseconds since the epoch
    qint64 changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// The keys of the store file as it was last read or written, and whether it may be replaced.
struct RegistryStore : RegistryDocument {
    // False when a file is there that could not be used and must be left as it is, or when there
    // is no configuration directory at all.
    bool writable = true;
    // For the person: a file that could not be read or parsed, and where it was kept. Empty
    // otherwise, and when the last read found the file as it was before.
    QString notice;
    // The file as it was last read or written: its location, its stamp and its bytes. No stamp
    // when no file was there or it could not be used.
    QString path;
    std::optional<FileStamp> stamp;
    // The stamp was taken well after the file's last change, so a later change gives a new stamp.
    // A change within the same tick of the clock that stamps files could keep the stamp as it was.
    bool settled = false;
    QByteArray text;
};

// vastel/registry.reg in the user's configuration directory (XDG_CONFIG_HOME or ~/.config), looked
// up at each call; empty when there is no such directory.
QString registryFileLocation();

// Brings store up to the store file at path. A file that is the one store holds is not parsed
// again: a settled stamp tells it without reading, else its bytes do. Otherwise: no file there is
// an empty store. A file that cannot be read is an empty store that is not writable, with a
// notice. A file that cannot be parsed is renamed to <file>.bad-<date>-<time> (never over an
// earlier one) and the store starts empty, with a notice; if it cannot be renamed it stays, and
// the store is not writable. A symbolic link is read, and set aside, as the file it names.
void readRegistryFile(RegistryStore& store, const QString& path);

// Writes store's keys, in the encoding they were read in, to its path through a temporary file
// (<file>.XXXXXX) that is synced and renamed over the file, so the file is always the old one or
// the new one; temporary files that killed saves left are removed first. A symbolic link stays,
// and the file it names is replaced. Creates the store's folder when it is missing. False on any
// failure, and for a file whose mode lets nobody write it; the old file then is as it was.
bool saveRegistryFile(RegistryStore& store);

// Copies the store file at path to <file>.bad-<date>-<time> beside it (never over an earlier
// backup), so that a part of it the program could not use and is about to write anew is kept as
// it stood. The copy's name, or empty when it could not be made.
QString copyAside(const QString& path);
