// TlsCertificateInfo: the texts that describe a peer's certificate to a person.
#pragma once

#include <QString>

struct x509_st;

struct TlsCertificateInfo {
    // The distinguished names, most specific part first ("CN=example.org,O=Example").
    QString subject;
    QString issuer;
    // The end of the validity period, in UTC ("2027-03-01 12:00:00 UTC").
    QString expiry;
    // The SHA-256 digest of the certificate's DER form, as colon-separated upper-case hex pairs.
    QString sha256Fingerprint;

    bool isNull() const { return sha256Fingerprint.isEmpty(); }
};

// The description of a certificate; a null one for no certificate.
TlsCertificateInfo describeCertificate(x509_st* certificate);
