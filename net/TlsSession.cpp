// TlsSession: one TLS session over memory buffers; the caller carries its ciphertext to and from
// the socket.
#include "net/TlsSession.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {
// OpenSSL's reason for the oldest error queued, or `fallback` when none is; the queue is emptied.
QString queuedReason(const QString& fallback)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return fallback;
    // A failed system call carries errno, for which OpenSSL 3 has no reason text of its own.
    if (ERR_SYSTEM_ERROR(code))
        return QString::fromLocal8Bit(std::strerror(ERR_GET_REASON(code)));
    if (const char* reason = ERR_reason_error_string(code))
        return QString::fromUtf8(reason);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The host text without the brackets of an address literal ("[::1]").
QByteArray bareHost(const QString& host)
{
    QByteArray name = host.trimmed().toUtf8();
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    return name;
}

bool isAddressLiteral(const QByteArray& host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host.constData(), address) == 1
           || inet_pton(AF_INET6, host.constData(), address) == 1;
}

// Where OpenSSL finds the system's store now: the file and the directory, each named by its
// environment variable when that is set.
QStringList systemTrustLocations()
{
    const auto location = [](const char* variable, const char* fallback) {
        const char* set = std::getenv(variable);
        return QFile::decodeName(set ? set : fallback);
    };
    return {location(X509_get_default_cert_file_env(), X509_get_default_cert_file()),
            location(X509_get_default_cert_dir_env(), X509_get_default_cert_dir())};
}

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

// The trust stores read in this run, by the locations they were read from: the system's store
// (a bundle of a hundred certificates and more) is parsed once, not at every connect. Made at
// the first use, after OpenSSL's own start, they are freed at the exit before OpenSSL's clean-up.
std::mutex trustStoresLock;
std::map<QStringList, std::unique_ptr<X509_STORE, StoreFree>>& trustStores()
{
    static std::map<QStringList, std::unique_ptr<X509_STORE, StoreFree>> stores;
    return stores;
}

// The store of the system's certificates and those in extraTrust; null, with the reason, when
// one of extraTrust cannot be read.
X509_STORE* trustStore(const QStringList& extraTrust, QString& error)
{
    const QStringList key = systemTrustLocations() + extraTrust;
    const std::lock_guard lock(trustStoresLock);
    auto& stores = trustStores();
    if (const auto found = stores.find(key); found != stores.end())
        return found->second.get();
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        error = queuedReason(QStringLiteral("cannot set up TLS"));
        return nullptr;
    }
    // A missing system store leaves it empty, as OpenSSL's own default would.
    X509_STORE_set_default_paths(store);
    ERR_clear_error();
    for (const QString& path : extraTrust) {
        const QByteArray encoded = QFile::encodeName(path);
        const bool isDirectory = QFileInfo(path).isDir();
        if (X509_STORE_load_locations(store, isDirectory ? nullptr : encoded.constData(),
                                      isDirectory ? encoded.constData() : nullptr)
            != 1) {
            error = QStringLiteral("cannot load trusted certificates from %1: %2")
                        .arg(path, queuedReason(QStringLiteral("unreadable")));
            X509_STORE_free(store);
            return nullptr;
        }
    }
    stores.emplace(key, store);
    return store;
}

// Never asks: a key protected by a passphrase fails to load instead of a prompt on the terminal
// the program was started from. Notes that a passphrase was wanted.
int refusePassphrase(char*, int, int, void* wanted)
{
    if (wanted)
        *static_cast<bool*>(wanted) = true;
    return 0;
}

// A context of the method for TLS 1.2 and later; null when OpenSSL cannot make one.
SSL_CTX* newContext(const SSL_METHOD* method)
{
    SSL_CTX* context = SSL_CTX_new(method);
    if (context && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    if (context)
        SSL_CTX_set_default_passwd_cb(context, refusePassphrase);
    return context;
}
}  // namespace

void TlsSession::ContextFree::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }
void TlsSession::SessionFree::operator()(ssl_st* ssl) const { SSL_free(ssl); }

TlsSession::TlsSession() = default;
TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::client(const QString& host, const QStringList& extraTrust)
{
    std::unique_ptr<TlsSession> session(new TlsSession);
    session->context_.reset(newContext(TLS_client_method()));
    SSL_CTX* context = session->context_.get();
    const QByteArray name = bareHost(host);
    if (name.isEmpty()) {
        // With no name set OpenSSL would check none: refuse rather than accept any certificate.
        session->fail(QStringLiteral("no host name to check the certificate against"));
        return session;
    }
    if (!context) {
        session->fail(queuedReason(QStringLiteral("cannot set up TLS")));
        return session;
    }
    QString trustError;
    X509_STORE* store = trustStore(extraTrust, trustError);
    if (!store) {
        session->fail(trustError);
        return session;
    }
    SSL_CTX_set1_cert_store(context, store);
    if (!session->attach())
        return session;
    SSL* ssl = session->ssl_.get();
    SSL_set_verify(ssl, SSL_VERIFY_PEER, &TlsSession::recordProblem);
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (isAddressLiteral(name)) {
        // Server name indication carries names only; an address is checked against the
        // certificate's IP address entries.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.constData());
    } else {
        SSL_set_tlsext_host_name(ssl, name.constData());
        SSL_set1_host(ssl, name.constData());
    }
    SSL_set_connect_state(ssl);
    session->advance();
    return session;
}

std::unique_ptr<TlsSession> TlsSession::server(const QString& certificateFile,
                                               const QString& keyFile)
{
    std::unique_ptr<TlsSession> session(new TlsSession);
    session->isClient_ = false;
    session->context_.reset(newContext(TLS_server_method()));
    SSL_CTX* context = session->context_.get();
    if (!context) {
        session->fail(queuedReason(QStringLiteral("cannot set up TLS")));
        return session;
    }
    bool passphraseWanted = false;
    SSL_CTX_set_default_passwd_cb_userdata(context, &passphraseWanted);
    const bool certificateUsable =
        SSL_CTX_use_certificate_chain_file(context, QFile::encodeName(certificateFile).constData())
        == 1;
    const bool keyUsable = certificateUsable
                           && SSL_CTX_use_PrivateKey_file(
                                  context, QFile::encodeName(keyFile).constData(), SSL_FILETYPE_PEM)
                                  == 1;
    SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
    if (!certificateUsable) {
        session->fail(QStringLiteral("cannot use the certificate in %1: %2")
                          .arg(certificateFile, queuedReason(QStringLiteral("unreadable"))));
        return session;
    }
    if (!keyUsable) {
        const QString reason = passphraseWanted ? QStringLiteral(
                                   "it is protected by a passphrase; choose a key file "
                                   "without one")
                                                : queuedReason(QStringLiteral("unreadable"));
        ERR_clear_error();
        session->fail(QStringLiteral("cannot use the key in %1: %2").arg(keyFile, reason));
        return session;
    }
    if (!session->attach())
        return session;
    SSL_set_accept_state(session->ssl_.get());
    return session;
}

bool TlsSession::attach()
{
    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_) {
        fail(queuedReason(QStringLiteral("cannot set up TLS")));
        return false;
    }
    incoming_ = BIO_new(BIO_s_mem());
    outgoing_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_.get(), incoming_, outgoing_);
    SSL_set_app_data(ssl_.get(), this);
    // A certificate trusted once must not be swapped for another one later in the session: a
    // request to renegotiate is refused, and ends the session (watchMessage).
    SSL_set_options(ssl_.get(), SSL_OP_NO_RENEGOTIATION);
    SSL_set_msg_callback(ssl_.get(), &TlsSession::watchMessage);
    SSL_set_msg_callback_arg(ssl_.get(), this);
    return true;
}

void TlsSession::fail(const QString& reason)
{
    state_ = State::Failed;
    errorText_ = reason;
    pendingPlaintext_.clear();
}

void TlsSession::receiveCiphertext(const QByteArray& data)
{
    if (state_ == State::Closed || state_ == State::Failed || data.isEmpty())
        return;
    BIO_write(incoming_, data.constData(), int(data.size()));
    advance();
}

qsizetype TlsSession::bufferedCiphertext() const
{
    return incoming_ ? qsizetype(BIO_ctrl_pending(incoming_)) : 0;
}

void TlsSession::endOfCiphertext()
{
    if (state_ == State::Closed || state_ == State::Failed)
        return;
    streamEnded_ = true;
    // Reads past the data received now see the end of the stream instead of "try again".
    BIO_set_mem_eof_return(incoming_, 0);
    advance();
}

QByteArray TlsSession::takeCiphertext()
{
    QByteArray data;
    if (!outgoing_)
        return data;
    data.resize(qsizetype(BIO_ctrl_pending(outgoing_)));
    if (!data.isEmpty())
        BIO_read(outgoing_, data.data(), int(data.size()));
    return data;
}

void TlsSession::sendPlaintext(const QByteArray& data)
{
    if (state_ != State::Handshaking && state_ != State::AwaitingTrust && state_ != State::Open)
        return;
    pendingPlaintext_.append(data);
    if (state_ == State::Open)
        flushPlaintext();
}

QByteArray TlsSession::takePlaintext() { return std::exchange(receivedPlaintext_, {}); }

void TlsSession::acceptCertificate()
{
    if (state_ != State::AwaitingTrust)
        return;
    state_ = State::Open;
    opened_ = true;
    advance();
}

void TlsSession::close()
{
    if (state_ == State::Closed || state_ == State::Failed)
        return;
    // A close_notify can only follow a finished handshake.
    if (SSL_is_init_finished(ssl_.get()))
        SSL_shutdown(ssl_.get());
    ERR_clear_error();
    state_ = State::Closed;
    pendingPlaintext_.clear();
}

void TlsSession::advance()
{
    if (state_ == State::Handshaking) {
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_.get());
        const int error = SSL_get_error(ssl_.get(), result);
        if (result == 1)
            finishHandshake();
        else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            fail(queuedReason(QStringLiteral("the connection closed during the handshake")));
        else if (streamEnded_)
            fail(QStringLiteral("the connection closed during the handshake"));
    }
    if (state_ == State::Open) {
        flushPlaintext();
        readPlaintext();
    }
    if (renegotiationAsked_ && state_ != State::Failed) {
        // What the peer sent before its request was delivered; the session ends here, with a
        // close_notify when it can still be sent.
        if (state_ == State::Open)
            SSL_shutdown(ssl_.get());
        ERR_clear_error();
        fail(QStringLiteral("the peer asked to renegotiate, which is refused"));
    }
}

void TlsSession::finishHandshake()
{
    SSL* ssl = ssl_.get();
    handshakeDone_ = true;
    protocol_ = QString::fromLatin1(SSL_get_version(ssl));
    cipher_ = QString::fromLatin1(SSL_get_cipher_name(ssl));
    if (isClient_) {
        X509* certificate = SSL_get0_peer_certificate(ssl);
        peerCertificate_ = describeCertificate(certificate);
        if (!certificate)
            addProblem(QStringLiteral("no certificate"));
        // The callback saw every problem; the stored result is checked too, so that nothing
        // unverified can open without a question.
        const long result = SSL_get_verify_result(ssl);
        if (result != X509_V_OK)
            addProblem(QString::fromUtf8(X509_verify_cert_error_string(result)));
    }
    state_ = verificationProblems_.isEmpty() ? State::Open : State::AwaitingTrust;
    opened_ = state_ == State::Open;
}

void TlsSession::flushPlaintext()
{
    if (pendingPlaintext_.isEmpty())
        return;
    ERR_clear_error();
    // A memory buffer takes everything, so a write either takes the whole text or fails.
    if (SSL_write(ssl_.get(), pendingPlaintext_.constData(), int(pendingPlaintext_.size())) <= 0)
        fail(queuedReason(QStringLiteral("cannot send")));
    pendingPlaintext_.clear();
}

void TlsSession::readPlaintext()
{
    char buffer[16384];
    for (;;) {
        ERR_clear_error();
        const int size = SSL_read(ssl_.get(), buffer, sizeof buffer);
        if (size > 0) {
            receivedPlaintext_.append(buffer, size);
            continue;
        }
        const int error = SSL_get_error(ssl_.get(), size);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return;
        if (error == SSL_ERROR_ZERO_RETURN) {
            // The peer's close_notify: answer it with ours.
            SSL_shutdown(ssl_.get());
            ERR_clear_error();
            state_ = State::Closed;
        } else if (streamEnded_) {
            // Many servers end the stream without a close_notify; all they sent was delivered,
            // but a cut made in transit looks just the same.
            ERR_clear_error();
            state_ = State::Closed;
            closedWithoutNotify_ = true;
        } else {
            fail(queuedReason(QStringLiteral("cannot receive")));
        }
        return;
    }
}

void TlsSession::addProblem(const QString& problem)
{
    if (!verificationProblems_.contains(problem))
        verificationProblems_.append(problem);
}

void TlsSession::watchMessage(int written, int, int contentType, const void* message,
                              std::size_t length, ssl_st*, void* session)
{
    auto* self = static_cast<TlsSession*>(session);
    if (written || contentType != SSL3_RT_HANDSHAKE || length == 0 || !self->handshakeDone_)
        return;
    // A server asks with a HelloRequest, a client with a new ClientHello; TLS 1.3's
    // post-handshake messages (tickets, key updates) are no renegotiation.
    const auto type = *static_cast<const unsigned char*>(message);
    if (type == SSL3_MT_HELLO_REQUEST || type == SSL3_MT_CLIENT_HELLO)
        self->renegotiationAsked_ = true;
}

int TlsSession::recordProblem(int preverified, x509_store_ctx_st* store)
{
    if (!preverified) {
        auto* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* session = static_cast<TlsSession*>(SSL_get_app_data(ssl));
        session->addProblem(
            QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store))));
    }
    return 1;
}
