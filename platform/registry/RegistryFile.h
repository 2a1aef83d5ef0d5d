// The settings store's file: where it lives, reading it, saving it atomically, setting aside one
// that cannot be parsed.
#pragma once

#include "platform/registry/RegistryText.h"

#include <QString>

// The keys a store file held when it was read, and whether it may be replaced.
struct RegistryStore {
    RegistryKeys keys;
    // False when a file is there that could not be used and must be left as it is, or when there
    // is no configuration directory at all.
    bool writable = true;
    // For the person: a file that could not be read or parsed, and where it was kept. Empty
    // otherwise.
    QString notice;
};

// vastel/registry.reg in the user's configuration directory (XDG_CONFIG_HOME or ~/.config), looked
// up at each call; empty when there is no such directory.
QString registryFileLocation();

// Reads the store file at path. No file there is an empty store. A file that cannot be read is
// an empty store that is not writable, with a notice. A file that cannot be parsed is renamed to
// <path>.bad-<date>-<time> (never over an earlier one) and the store starts empty; if it cannot be
// renamed it stays, and the store is not writable.
RegistryStore loadRegistryFile(const QString& path);

// Writes keys to path through a temporary file (<path>.XXXXXX) that is synced and renamed over it,
// so the file is always the old one or the new one; temporary files that killed saves left are
// removed first. Creates the folder when it is missing. False on any failure, the old file then
// being as it was.
bool saveRegistryFile(const QString& path, const RegistryKeys& keys);
