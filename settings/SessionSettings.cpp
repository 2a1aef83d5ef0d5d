// The session settings and their load from and save to the settings key of the store.
#include "settings/SessionSettings.h"

#include "settings/SettingsRegistry.h"

#include <optional>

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

// The values beyond the design's five whose read failed at the last load (of another type, or
// not UTF-8): the session holds what the load left in their place, not what the file holds.
struct UnreadValues {
    bool useTls = false;
    bool protocol = false;
    bool lineEnding = false;
    bool tlsCertificateFile = false;
    bool tlsKeyFile = false;
    bool keepListening = false;
    bool peerLimit = false;
};
UnreadValues unread;

// The reads of one load: each runs on its own, and the first failure of any is kept to be thrown
// once all have run.
class LoadReads {
public:
    // Runs a read; a missing value ends it quietly. A failure marks the value unread.
    template <typename Read>
    void run(Read read, bool* unreadValue = nullptr)
    {
        try {
            read();
        } catch (const ERegistryException& error) {
            if (isMissing(error))
                return;
            if (unreadValue)
                *unreadValue = true;
            if (!failure_)
                failure_ = error;
        }
    }
    void throwFailure() const
    {
        if (failure_)
            throw *failure_;
    }

private:
    std::optional<ERegistryException> failure_;
};

// Whether a save writes a value that the last load may not have read: not while the session
// still holds what the load left in its place, so the file keeps what the program never saw. A
// value set since counts as read from then on.
bool mayWrite(bool& unreadValue, bool setSince)
{
    if (setSince)
        unreadValue = false;
    return !unreadValue;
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

struct EndingName {
    LineEnding ending;
    const char* name;
    const char* bytes;
};
constexpr EndingName EndingNames[] = {
    {LineEnding::CrLf, "CRLF", "\r\n"},
    {LineEnding::Lf, "LF", "\n"},
    {LineEnding::Cr, "CR", "\r"},
};

LineEnding readLineEnding(const TRegistry& registry)
{
    const QString name = registry.ReadString("Line_ending");
    for (const EndingName& entry : EndingNames) {
        if (name == QLatin1String(entry.name))
            return entry.ending;
    }
    // Absent: the design's CR LF.
    if (name.isEmpty() && !holdsValue(registry, "Line_ending"))
        return LineEnding::CrLf;
    throw ERegistryException(ERegistryException::Kind::InvalidDataType,
                             "'Line_ending' in the settings file is not CRLF, LF or CR");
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
    sessionSettings.useUdp = false;
    sessionSettings.lineEnding = LineEnding::CrLf;
    sessionSettings.tlsCertificateFile.clear();
    sessionSettings.tlsKeyFile.clear();
    sessionSettings.keepListening = false;
    sessionSettings.peerLimit = SessionSettings::DefaultPeerLimit;
    unread = {};
    TRegistry& registry = settingsRegistry();
    LoadReads reads;
    {
        const KeyCloser closer{registry};
        reads.run([&] {
            registry.OpenKey(SettingsKey, true);
            readValues(registry);
        });
        // Each read on its own: whether the five or another one could be read changes nothing of
        // it.
        reads.run(
            [&] { sessionSettings.listenAddressOnly = registry.ReadBool("Listen_address_only"); });
        reads.run([&] { sessionSettings.useTls = registry.ReadBool("Use_TLS"); }, &unread.useTls);
        reads.run([&] { sessionSettings.lineEnding = readLineEnding(registry); },
                  &unread.lineEnding);
        reads.run(
            [&] { sessionSettings.tlsCertificateFile = registry.ReadString("TLS_certificate"); },
            &unread.tlsCertificateFile);
        reads.run([&] { sessionSettings.tlsKeyFile = registry.ReadString("TLS_key"); },
                  &unread.tlsKeyFile);
        // Any text but "UDP" is TCP, the default; one that is neither is kept as it stands.
        reads.run(
            [&] {
                const QString protocol = registry.ReadString("Protocol");
                sessionSettings.useUdp = protocol.compare("UDP", Qt::CaseInsensitive) == 0;
                unread.protocol =
                    !sessionSettings.useUdp && protocol.compare("TCP", Qt::CaseInsensitive) != 0;
            },
            &unread.protocol);
        reads.run([&] { sessionSettings.keepListening = registry.ReadBool("Keep_listening"); },
                  &unread.keepListening);
        reads.run(
            [&] {
                const int limit = registry.ReadInteger("Peer_limit");
                sessionSettings.peerLimit = limit >= 1 ? limit : SessionSettings::DefaultPeerLimit;
            },
            &unread.peerLimit);
    }
    reads.throwFailure();
    throwFileNotice(registry);
}

void saveSettings(const QString& portEdit, const QString& hostEdit)
{
    TRegistry& registry = settingsRegistry();
    {
        const KeyCloser closer{registry};
        registry.OpenKey(SettingsKey, true);
        registry.WriteString("IP_port", portEdit);
        registry.WriteString("IP_addres", hostEdit);
        registry.WriteBool("Add_1310_chars", sessionSettings.addCrLf);
        registry.WriteBool("Save_data", sessionSettings.saveReceived);
        registry.WriteString("Filename", sessionSettings.captureFileName);
        if (sessionSettings.listenAddressOnly)
            registry.WriteBool("Listen_address_only", true);
        if (mayWrite(unread.useTls, sessionSettings.useTls)
            && (sessionSettings.useTls || holdsValue(registry, "Use_TLS")))
            registry.WriteBool("Use_TLS", sessionSettings.useTls);
        const bool otherEnding = sessionSettings.lineEnding != LineEnding::CrLf;
        if (mayWrite(unread.lineEnding, otherEnding)
            && (otherEnding || holdsValue(registry, "Line_ending")))
            registry.WriteString("Line_ending", EndingNames[int(sessionSettings.lineEnding)].name);
        if (mayWrite(unread.tlsCertificateFile, !sessionSettings.tlsCertificateFile.isEmpty()))
            writeTextIfUsed(registry, "TLS_certificate", sessionSettings.tlsCertificateFile);
        if (mayWrite(unread.tlsKeyFile, !sessionSettings.tlsKeyFile.isEmpty()))
            writeTextIfUsed(registry, "TLS_key", sessionSettings.tlsKeyFile);
        if (mayWrite(unread.protocol, sessionSettings.useUdp)
            && (sessionSettings.useUdp || holdsValue(registry, "Protocol")))
            registry.WriteString("Protocol", sessionSettings.useUdp ? "UDP" : "TCP");
        if (mayWrite(unread.keepListening, sessionSettings.keepListening)
            && (sessionSettings.keepListening || holdsValue(registry, "Keep_listening")))
            registry.WriteBool("Keep_listening", sessionSettings.keepListening);
        const bool otherLimit = sessionSettings.peerLimit != SessionSettings::DefaultPeerLimit;
        if (mayWrite(unread.peerLimit, otherLimit)
            && (otherLimit || holdsValue(registry, "Peer_limit")))
            registry.WriteInteger("Peer_limit", sessionSettings.peerLimit);
        registry.FlushKey();
    }
    throwFileNotice(registry);
}

QByteArray lineEndingBytes(LineEnding ending) { return EndingNames[int(ending)].bytes; }
