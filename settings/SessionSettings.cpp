// The session settings and their load from and save to the settings key of the store.
#include "settings/SessionSettings.h"

#include "settings/SettingsRegistry.h"

SessionSettings sessionSettings;

namespace {

void readValues(const TRegistry& registry)
{
    sessionSettings.portText = registry.ReadString("IP_port");
    sessionSettings.hostAddress = registry.ReadString("IP_addres");
    sessionSettings.addCrLf = registry.ReadBool("Add_1310_chars");
    sessionSettings.saveReceived = registry.ReadBool("Save_data");
    sessionSettings.captureFileName = registry.ReadString("Filename");
}

bool isMissing(const ERegistryException& error)
{
    return error.kind() == ERegistryException::Kind::GetDataFailed;
}

// Runs a read; a missing value ends it quietly, everything else goes to the caller.
template <typename Read>
void readUnlessMissing(Read read)
{
    try {
        read();
    } catch (const ERegistryException& error) {
        if (!isMissing(error))
            throw;
    }
}

// True when the value is there as the load sees it: a 32-bit value, or one of another type.
bool holdsValue(const TRegistry& registry, const QString& name)
{
    try {
        registry.ReadInteger(name);
        return true;
    } catch (const ERegistryException& error) {
        return !isMissing(error);
    }
}

// A text beyond the design's values: written once set (or held, of whatever type), so a store
// that never had it gains nothing.
void writeTextIfUsed(TRegistry& registry, const QString& name, const QString& value)
{
    bool held = true;
    try {
        held = !registry.ReadString(name).isEmpty();
    } catch (const Exception&) {
    }
    if (!value.isEmpty() || held)
        registry.WriteString(name, value);
}

}  // namespace

void loadSettings()
{
    sessionSettings.addCrLf = true;
    sessionSettings.listenAddressOnly = false;
    sessionSettings.useTls = false;
    sessionSettings.tlsCertificateFile.clear();
    sessionSettings.tlsKeyFile.clear();
    TRegistry& registry = settingsRegistry();
    {
        const KeyCloser closer{registry};
        readUnlessMissing([&] {
            registry.OpenKey(SettingsKey, true);
            readValues(registry);
        });
        // Read on its own: whether it is there changes nothing of the five.
        readUnlessMissing(
            [&] { sessionSettings.listenAddressOnly = registry.ReadBool("Listen_address_only"); });
        readUnlessMissing([&] { sessionSettings.useTls = registry.ReadBool("Use_TLS"); });
        sessionSettings.tlsCertificateFile = registry.ReadString("TLS_certificate");
        sessionSettings.tlsKeyFile = registry.ReadString("TLS_key");
    }
    // A settings file that could not be parsed was moved aside: the person must hear of it.
    if (!registry.FileNotice().isEmpty())
        throw ERegistryException(ERegistryException::Kind::FileKeptAside, registry.FileNotice());
}

void saveSettings(const QString& portEdit, const QString& hostEdit)
{
    TRegistry& registry = settingsRegistry();
    const KeyCloser closer{registry};
    registry.OpenKey(SettingsKey, true);
    registry.WriteString("IP_port", portEdit);
    registry.WriteString("IP_addres", hostEdit);
    registry.WriteBool("Add_1310_chars", sessionSettings.addCrLf);
    registry.WriteBool("Save_data", sessionSettings.saveReceived);
    registry.WriteString("Filename", sessionSettings.captureFileName);
    if (sessionSettings.listenAddressOnly)
        registry.WriteBool("Listen_address_only", true);
    if (sessionSettings.useTls || holdsValue(registry, "Use_TLS"))
        registry.WriteBool("Use_TLS", sessionSettings.useTls);
    writeTextIfUsed(registry, "TLS_certificate", sessionSettings.tlsCertificateFile);
    writeTextIfUsed(registry, "TLS_key", sessionSettings.tlsKeyFile);
    registry.FlushKey();
}
