// The program-wide session settings and their load from and save to the settings store.
#pragma once

#include <QByteArray>
#include <QString>

// What the "Add CR LF" box adds to a sent line when it is on.
enum class LineEnding { CrLf, Lf, Cr };

// The bytes of a line ending: "\r\n", "\n" or "\r".
QByteArray lineEndingBytes(LineEnding ending);

// The values of the next session, shared by the main window and the two settings dialogs.
struct SessionSettings {
    // Host name or dotted address; empty at start.
    QString hostAddress;
    // Service name or port number; empty at start.
    QString portText;
    // Append the line ending to every sent line.
    bool addCrLf = true;
    // The line ending, CR LF as designed; the connection dialog's choice.
    LineEnding lineEnding = LineEnding::CrLf;
    // The stored state of the options dialog's save-to-file box.
    bool saveReceived = false;
    // Path of the capture file; empty at start.
    QString captureFileName;
    // Listen on the host's address only, not on every local address; set only by editing the
    // settings file.
    bool listenAddressOnly = false;
    // Connect with TLS; the options dialog's "Use TLS" box.
    bool useTls = false;
    // Connect and listen with UDP instead of TCP (and then without TLS); stored as "Protocol",
    // "UDP" or "TCP".
    bool useUdp = false;
    // The PEM certificate chain and key file a TLS listener presents; empty at start.
    QString tlsCertificateFile;
    QString tlsKeyFile;
    // Listen accepts every connection that comes and stays open until Cancel, each peer apart;
    // stored as "Keep_listening".
    bool keepListening = false;
    // The most peers connected at once while keeping listening; stored as "Peer_limit".
    int peerLimit = DefaultPeerLimit;
    static constexpr int DefaultPeerLimit = 64;
};

extern SessionSettings sessionSettings;

// Loads the values from the settings key. A missing text reads as empty; a missing yes/no value
// among the first five stops the load of those silently, and a missing "Listen_address_only"
// reads as false, as does a missing "Use_TLS" or "Keep_listening"; a missing "TLS_certificate" or
// "TLS_key" reads as empty, a missing "Line_ending" as CR LF, a missing "Peer_limit" or one below
// 1 as 64, and a missing "Protocol", or any text but "UDP", as
// TCP (a text that is neither is kept in the file as an unread value is). Any other failure (a
// value of the wrong type) stops the load of the five; the six values beyond them are each read
// on their own, one that fails keeping its default. The first failure is thrown as an
// ERegistryException once all are read; so is a settings file that could not be parsed and was
// kept aside.
void loadSettings();

// Saves the setup dialog's port and host edit texts and the other three session settings in one
// atomic replace of the store file, and "Listen_address_only" when it is on (an off value stands
// in the file as it was written there, or is absent), and "Use_TLS" when it is on or the file
// holds it already (so a store that never had it gains nothing while TLS stays off), likewise
// "Line_ending" when it is not CR LF or the file holds it already, and "Protocol" when it is UDP
// or the file holds it already, and "TLS_certificate" and "TLS_key" likewise when set or held
// already; "Keep_listening" when on or held, "Peer_limit" when not 64 or held. Of these five, one
// whose read failed at the last load stays in the file as it stands until the session sets it. A
// refused write, or a file that cannot be replaced whole (a full disk, a file nobody may write),
// stores nothing and is thrown as an ERegistryException naming the refused value, or the first
// value when the file could not be written. A settings file that could not be parsed is kept
// aside and a new one saved, and that is thrown as at the load.
void saveSettings(const QString& portEdit, const QString& hostEdit);
