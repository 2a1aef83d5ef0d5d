// How the transcript and the input line were last shown: the View menu's toggles, kept beside the
// session settings.
#pragma once

struct ViewSettings {
    bool timestamps = false;
    bool hexView = false;
    bool hexInput = false;
    bool messagesShown = false;    // the saved messages' panel
    bool statisticsShown = false;  // the statistics panel
};

// The stored toggles; a value that is missing or unreadable reads as off.
ViewSettings loadViewSettings();
// Stores the toggles; the key's other values are kept. Throws ERegistryException as the
// session settings' save does.
void saveViewSettings(const ViewSettings& settings);
