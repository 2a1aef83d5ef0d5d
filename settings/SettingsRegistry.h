// The settings key and the one accessor of the settings store that every load and save uses.
#pragma once

#include "platform/registry/Registry.h"

#include <QString>

inline const QString SettingsKey = "\\Software\\Ardo\\Vastel\\Settings";

// Made by the first load or save and kept for the rest of the run.
TRegistry& settingsRegistry();

// Throws the registry's notice of a store file it could not parse and set aside at its last
// OpenKey, so that the person hears of it; nothing when there is none.
void throwFileNotice(const TRegistry& registry);

// Closes the settings key when a load or save leaves, also by an error (dropping a save's
// unflushed writes, so that a save is stored whole or not at all).
struct KeyCloser {
    TRegistry& registry;
    ~KeyCloser() { registry.CloseKey(); }
};
