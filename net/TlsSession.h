// TlsSession: one TLS session over memory buffers; the caller carries its ciphertext to and from
// the socket.
#pragma once

#include "net/TlsCertificateInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>

struct bio_st;
struct ssl_st;
struct ssl_ctx_st;
struct x509_store_ctx_st;

// The session never touches a socket and never waits: the caller hands it the ciphertext that
// arrived, sends what takeCiphertext() returns after every call, and looks at state() to see
// what changed. Plaintext flows only in the Open state; a client reaches it only with a
// certificate that verified, or one the person accepted by acceptCertificate().
class TlsSession {
public:
    enum class State {
        // Handshake records go back and forth; no plaintext yet.
        Handshaking,
        // The handshake is done but the peer's certificate failed verification: acceptCertificate()
        // opens the session, close() refuses it. No plaintext flows meanwhile: what arrives, and
        // the end of the peer's stream, wait for the answer.
        AwaitingTrust,
        // Plaintext flows both ways.
        Open,
        // Ended by either side, or the peer's stream ended after the handshake (see
        // closedWithoutNotify()).
        Closed,
        // The setup, the handshake or a record failed, or the peer asked to renegotiate;
        // errorText() says why.
        Failed,
    };

    // A client for the host text: its name goes out as SNI (an IP address does not) and the
    // certificate must carry that name or address. It trusts the system's certificate store and
    // the certificates in each of extraTrust (a PEM file, or a directory hashed as by
    // `openssl rehash`), read once per run for each set of locations. The ClientHello is ready
    // in takeCiphertext() at once. Both sides speak TLS 1.2 or later, whatever the system's
    // configuration allows.
    static std::unique_ptr<TlsSession> client(const QString& host,
                                              const QStringList& extraTrust = {});
    // A server presenting the PEM certificate chain in certificateFile and the key in keyFile; it
    // asks no certificate of the client. A file that cannot be used leaves it Failed, and so does
    // a key protected by a passphrase: no passphrase is ever asked for.
    static std::unique_ptr<TlsSession> server(const QString& certificateFile,
                                              const QString& keyFile);

    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    State state() const { return state_; }
    // True for a session made by client(), false for one made by server().
    bool isClient() const { return isClient_; }
    // True once the session has opened (its certificate verified, or was accepted), whatever
    // came after.
    bool hasOpened() const { return opened_; }
    // Closed because the peer's stream ended without its close_notify (also in the middle of a
    // record): what arrived may be cut short.
    bool closedWithoutNotify() const { return closedWithoutNotify_; }
    // Why the session failed: OpenSSL's reason ("wrong version number", "certificate required").
    QString errorText() const { return errorText_; }

    // Ciphertext that arrived from the peer, in order.
    void receiveCiphertext(const QByteArray& data);
    // Received ciphertext the session has not used yet: what waits while the certificate awaits
    // trust.
    qsizetype bufferedCiphertext() const;
    // The peer's stream ended (an orderly close or a reset): a handshake in progress fails; a
    // session that awaits trust keeps the end for after the answer.
    void endOfCiphertext();
    // The ciphertext to send to the peer, taken out of the session.
    QByteArray takeCiphertext();

    // Plaintext for the peer; what is written before the session opens goes out when it does.
    void sendPlaintext(const QByteArray& data);
    // The plaintext that arrived, taken out of the session.
    QByteArray takePlaintext();

    // Why the peer's certificate did not verify, one text per distinct problem, in the order
    // found ("self-signed certificate", "hostname mismatch"); empty when it verified.
    QStringList verificationProblems() const { return verificationProblems_; }
    // Opens a session that awaits trust in its peer's certificate; no effect in any other state.
    void acceptCertificate();
    // Sends a close_notify and ends the session; what was not sent yet is dropped.
    void close();

    // Known once the handshake is done: "TLSv1.3", "TLS_AES_256_GCM_SHA384", and for a client,
    // the peer's certificate.
    QString protocol() const { return protocol_; }
    QString cipher() const { return cipher_; }
    TlsCertificateInfo peerCertificate() const { return peerCertificate_; }

private:
    struct ContextFree {
        void operator()(ssl_ctx_st* context) const;
    };
    struct SessionFree {
        void operator()(ssl_st* ssl) const;
    };

    TlsSession();
    // Makes the SSL object over two memory buffers; false (and Failed) when it cannot.
    bool attach();
    void fail(const QString& reason);
    // Moves the session as far as the ciphertext received allows.
    void advance();
    void finishHandshake();
    void flushPlaintext();
    void readPlaintext();
    void addProblem(const QString& problem);
    // OpenSSL's verification callback: notes each problem and lets verification go on, so the
    // handshake ends and the person can be asked.
    static int recordProblem(int preverified, x509_store_ctx_st* store);
    // OpenSSL's message callback: notes a peer's request to renegotiate.
    static void watchMessage(int written, int version, int contentType, const void* message,
                             std::size_t length, ssl_st* ssl, void* session);

    std::unique_ptr<ssl_ctx_st, ContextFree> context_;
    std::unique_ptr<ssl_st, SessionFree> ssl_;
    // The memory buffers of ssl_, owned by it: ciphertext received, and ciphertext to send.
    bio_st* incoming_ = nullptr;
    bio_st* outgoing_ = nullptr;
    bool streamEnded_ = false;
    bool isClient_ = true;
    bool handshakeDone_ = false;
    bool opened_ = false;
    bool closedWithoutNotify_ = false;
    bool renegotiationAsked_ = false;
    State state_ = State::Handshaking;
    QString errorText_;
    QStringList verificationProblems_;
    QString protocol_;
    QString cipher_;
    TlsCertificateInfo peerCertificate_;
    QByteArray pendingPlaintext_;
    QByteArray receivedPlaintext_;
};
