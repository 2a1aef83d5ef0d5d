// Test certificates made with OpenSSL's API: a test CA, certificates it issues, self-signed ones.
#include "tests/unit/tls_certificates.h"

#include <QFile>
#include <QProcess>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <stdexcept>

namespace tlstest {

namespace {
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("cannot make a test certificate: ") + what);
}

void addExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    require(extension && X509_add_ext(certificate, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

// A certificate for key, signed by signer (issuer null: by itself); with no alternative names, a
// CA.
Certificate makeCertificate(EVP_PKEY* key, const QString& commonName, const QStringList& altNames,
                            X509* issuer, EVP_PKEY* signer, int serial, const char* notAfter)
{
    Certificate certificate(X509_new());
    X509* cert = certificate.get();
    require(X509_set_version(cert, 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    require(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), "20190101000000Z") == 1, "start");
    require(ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), notAfter) == 1, "end");
    require(X509_set_pubkey(cert, key) == 1, "key");
    X509_NAME* subject = X509_get_subject_name(cert);
    const QByteArray name = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name.constData()), -1, -1, 0);
    require(X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject) == 1,
            "issuer");
    X509* signedBy = issuer ? issuer : cert;
    addExtension(cert, signedBy, NID_subject_key_identifier, "hash");
    if (altNames.isEmpty()) {
        addExtension(cert, signedBy, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signedBy, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signedBy, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signedBy, NID_subject_alt_name, altNames.join(',').toUtf8());
    }
    require(X509_sign(cert, signer ? signer : key, EVP_sha256()) > 0, "signature");
    return certificate;
}

void writePem(const QString& path, X509* certificate, EVP_PKEY* key)
{
    BIO* out = BIO_new_file(QFile::encodeName(path).constData(), "w");
    require(out != nullptr, "file");
    const bool written =
        certificate
            ? PEM_write_bio_X509(out, certificate) == 1
            : PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(out);
    require(written, "PEM");
}
}  // namespace

struct CertificateMaker::Authority {
    Key key{EVP_EC_gen("P-256")};
    Certificate certificate;
    QString file;
};

CertificateMaker::CertificateMaker() : authority_(std::make_unique<Authority>())
{
    require(folder_.isValid() && authority_->key, "folder or key");
    authority_->certificate = makeCertificate(authority_->key.get(), "Vastel Test CA", {}, nullptr,
                                              nullptr, serial_++, ValidUntil);
    authority_->file = folder_.filePath("ca.pem");
    writePem(authority_->file, authority_->certificate.get(), nullptr);
}

CertificateMaker::~CertificateMaker() = default;

QString CertificateMaker::authorityFile() const { return authority_->file; }

Credentials CertificateMaker::make(const QString& commonName, const QStringList& altNames,
                                   bool selfSigned, const char* notAfter)
{
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    const int serial = serial_++;
    Certificate certificate = makeCertificate(
        key.get(), commonName, altNames, selfSigned ? nullptr : authority_->certificate.get(),
        selfSigned ? nullptr : authority_->key.get(), serial, notAfter);
    const Credentials files{folder_.filePath(QStringLiteral("cert%1.pem").arg(serial)),
                            folder_.filePath(QStringLiteral("key%1.pem").arg(serial))};
    writePem(files.certificateFile, certificate.get(), nullptr);
    writePem(files.keyFile, nullptr, key.get());
    return files;
}

QString encryptedKeyCopy(const QString& keyFile, const char* passphrase)
{
    BIO* in = BIO_new_file(QFile::encodeName(keyFile).constData(), "r");
    require(in != nullptr, "key file");
    Key key(PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr));
    BIO_free(in);
    require(key != nullptr, "key");
    const QString copy = keyFile + ".encrypted";
    BIO* out = BIO_new_file(QFile::encodeName(copy).constData(), "w");
    require(out != nullptr, "file");
    const bool written =
        PEM_write_bio_PrivateKey(out, key.get(), EVP_aes_256_cbc(),
                                 reinterpret_cast<const unsigned char*>(passphrase),
                                 int(std::strlen(passphrase)), nullptr, nullptr)
        == 1;
    BIO_free(out);
    require(written, "PEM");
    return copy;
}

QString opensslFingerprint(const QString& certificateFile)
{
    QProcess openssl;
    openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", certificateFile});
    openssl.waitForFinished();
    // "sha256 Fingerprint=AB:CD:..."
    return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section('=', 1);
}

}  // namespace tlstest
