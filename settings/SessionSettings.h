// The five program-wide session settings and their load from and save to the settings store.
#pragma once

#include <QString>

// Host name or dotted address of the next session; empty at start.
extern QString HostAddress;
// Service name or port number of the next session; empty at start.
extern QString PortText;
// Append CR LF to every sent line; true at start.
extern bool AddCrLf;
// The stored state of the options dialog's save-to-file box; false at start.
extern bool SaveReceived;
// Path of the capture file; empty at start.
extern QString CaptureFileName;

// Loads the five values from the settings key. A missing text reads as empty; a missing yes/no
// value stops the load silently; any other failure (a value of the wrong type, a settings file
// that could not be read and was kept aside) stops it and is thrown as an ERegistryException.
void LoadSettings();

// Saves the setup dialog's port and host edit texts and the other three session settings. The
// first refused write stops the save and is thrown as an ERegistryException.
void SaveSettings(const QString& portEdit, const QString& hostEdit);
