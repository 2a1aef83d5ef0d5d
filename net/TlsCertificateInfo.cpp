// TlsCertificateInfo: the texts that describe a peer's certificate to a person.
#include "net/TlsCertificateInfo.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

namespace {
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

QString nameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    // RFC 2253 form, but with non-ASCII characters kept as UTF-8 instead of escaped.
    X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return QString::fromUtf8(data, size);
}

QString timeText(const ASN1_TIME* time)
{
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return QString::fromLatin1(text);
}

QString fingerprintText(const X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &size) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), size).toHex(':').toUpper();
}
}  // namespace

TlsCertificateInfo describeCertificate(x509_st* certificate)
{
    if (!certificate)
        return {};
    return {nameText(X509_get_subject_name(certificate)),
            nameText(X509_get_issuer_name(certificate)), timeText(X509_get0_notAfter(certificate)),
            fingerprintText(certificate)};
}
