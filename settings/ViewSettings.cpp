// How the transcript and the input line were last shown: the View menu's toggles, kept beside the
// session settings.
#include "settings/ViewSettings.h"

#include "settings/SettingsRegistry.h"

namespace {

struct Toggle {
    const char* name;
    bool ViewSettings::*value;
};
const Toggle Toggles[] = {
    {"Show_timestamps", &ViewSettings::timestamps},
    {"Hex_view", &ViewSettings::hexView},
    {"Hex_input", &ViewSettings::hexInput},
    {"Show_messages", &ViewSettings::messagesShown},
    {"Show_statistics", &ViewSettings::statisticsShown},
};

}  // namespace

ViewSettings loadViewSettings()
{
    ViewSettings settings;
    TRegistry& registry = settingsRegistry();
    const KeyCloser closer{registry};
    if (!registry.OpenKey(SettingsKey, false))
        return settings;
    for (const Toggle& toggle : Toggles) {
        try {
            settings.*toggle.value = registry.ReadBool(toggle.name);
        } catch (const Exception&) {
            // Off, as a program that never stored it would show.
        }
    }
    return settings;
}

void saveViewSettings(const ViewSettings& settings)
{
    TRegistry& registry = settingsRegistry();
    {
        const KeyCloser closer{registry};
        registry.OpenKey(SettingsKey, true);
        for (const Toggle& toggle : Toggles)
            registry.WriteBool(toggle.name, settings.*toggle.value);
        registry.FlushKey();
    }
    throwFileNotice(registry);
}
