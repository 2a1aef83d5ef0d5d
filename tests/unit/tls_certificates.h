// Test certificates made with OpenSSL's API: a test CA, certificates it issues, self-signed ones.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tlstest {

// A certificate and its key, as PEM files.
struct Credentials {
    QString certificateFile;
    QString keyFile;
};

// Validity periods, as ASN.1 times: every certificate but the expired one is valid until the end of
// 2036.
inline constexpr const char* ValidUntil = "20361231235959Z";
inline constexpr const char* ExpiredOn = "20200101000000Z";

// Makes certificates in a temporary folder; all of them use P-256 keys.
class CertificateMaker {
public:
    CertificateMaker();
    ~CertificateMaker();

    // The test CA's certificate ("CN=Vastel Test CA"), to be added to a client's trust.
    QString authorityFile() const;
    // A certificate for subject "CN=<commonName>" with the subject alternative names given
    // ("DNS:localhost", "IP:127.0.0.1"), issued by the test CA or, with selfSigned, by itself.
    Credentials make(const QString& commonName, const QStringList& altNames,
                     bool selfSigned = false, const char* notAfter = ValidUntil);

private:
    struct Authority;
    QTemporaryDir folder_;
    std::unique_ptr<Authority> authority_;
    int serial_ = 1;
};

// A copy of the PEM key file beside it, encrypted (AES-256) with the passphrase; its name.
QString encryptedKeyCopy(const QString& keyFile, const char* passphrase);

// The SHA-256 fingerprint of a PEM certificate file as `openssl x509 -fingerprint` prints it.
QString opensslFingerprint(const QString& certificateFile);

}  // namespace tlstest
