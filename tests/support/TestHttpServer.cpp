/*
 * Runs a loopback HTTP server on one background thread, plus two helpers that give tests a refused
 * port and a hanging one. The constructor prepares any TLS identity, opens the listener and starts
 * run(), which accepts a connection, has serve() parse and record the request, and closes the
 * socket after the handler returns. The handler runs on that same thread, so a slow one delays the
 * next connection and stop(). The test's thread shares the request list under lock_, and the stop
 * flag and connection count as atomics.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

constexpr int kReadTimeoutSeconds = 5;
constexpr size_t kHeadMax = 64 * 1024;
constexpr size_t kBodyMax = 4 * 1024 * 1024;
constexpr int kStallMaxMs = 30000;

// The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
// back. On failure the result is -1 and *port is left as it was.
int OpenLoopbackListener(int backlog, int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Starts a non-blocking connection to 127.0.0.1:port; true when it is
// established within waitMs.
bool ConnectsWithin(int port, int waitMs, int* fdOut)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // A pending connection becomes writable when it fails as well as when it succeeds, so SO_ERROR
    // has to tell the two apart.
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t el = sizeof err;
        ok = poll(&p, 1, waitMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0;
    }
    // A caller that passes fdOut owns the socket even when the result is false, and must close it;
    // a still pending attempt stays alive that way.
    if (fdOut) *fdOut = fd;
    else close(fd);
    return ok;
}

// A self-signed certificate for 127.0.0.1 on a fresh P-256 key.
bool MakeIdentity(SSL_CTX* ctx, std::string& pem)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        unsigned char serial[8];
        RAND_bytes(serial, sizeof serial);
        // With the top bit clear, the serial is encoded without an extra leading zero byte.
        serial[0] &= 0x7F;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
        X509_set_version(cert, 2);
        // Starting an hour in the past tolerates a small clock difference; the certificate lasts a
        // day from now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        // The certificate is its own issuer and subject here. The "hash" key identifier is
        // computed from its public key, so the key must already be set.
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // CA:TRUE lets a client take the certificate as its own trust root, and the IP entry
        // matches a client that connects by address.
        for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                  std::pair{NID_subject_key_identifier, "hash"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
            X509_EXTENSION_free(ext);
        }
        // Signing comes after the names and extensions because the signature covers them.
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(ctx, cert) == 1 &&
             SSL_CTX_use_PrivateKey(ctx, key) == 1;
    }
    if (ok) {
        BIO* bio = BIO_new(BIO_s_mem());
        ok = bio && PEM_write_bio_X509(bio, cert) == 1;
        if (ok) {
            char* data = nullptr;
            long n = BIO_get_mem_data(bio, &data);
            pem.assign(data, static_cast<size_t>(n));
        }
        BIO_free(bio);
    }
    // The context holds its own references to the certificate and key, so the local ones are
    // released on success and failure alike.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const char* Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

const std::string* TestHttpRequest::header(std::string_view name) const
{
    // Lengths are compared first: a string_view need not end in a null, and a mere prefix must not
    // match.
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && strncasecmp(n.c_str(), name.data(), name.size()) == 0) return &v;
    return nullptr;
}

std::vector<std::string> TestHttpRequest::headerNames() const
{
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(Lower(h.first));
    return out;
}

// ---- exchange ------------------------------------------------------------------

bool TestHttpExchange::send(std::string_view bytes)
{
    // One write may take only part of the bytes, so the loop goes on from done until everything is
    // sent or a write fails.
    size_t done = 0;
    while (done < bytes.size()) {
        long n;
        if (ssl_) n = SSL_write(static_cast<SSL*>(ssl_), bytes.data() + done, static_cast<int>(bytes.size() - done));
        else n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TestHttpExchange::reply(int status, std::string_view body, std::string_view extraHeaders)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    // The extra lines go in verbatim; one without its "\r\n" would run into Content-Length.
    head += extraHeaders;
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return send(head) && send(body);
}

void TestHttpExchange::stall()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallMaxMs);
    while (!server_.stopping_.load() && std::chrono::steady_clock::now() < until) {
        // Polling in 50 ms slices lets the loop notice stopping_ soon after stop() sets it.
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 50) != 0) return;  // the client closed (or sent something)
    }
}

void TestHttpExchange::closeSending() { shutdown(fd_, SHUT_WR); }

bool TestHttpExchange::unreadWithin(int waitMs)
{
    // Looks at the socket without reading from it, so on a TLS connection this sees encrypted
    // bytes, not decoded ones.
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, waitMs) == 1 && (p.revents & POLLIN);
}

void TestHttpExchange::reset()
{
    // A close with no linger time sends a reset at once.
    linger l{1, 0};
    // This only arms the reset. It goes out when run() closes the socket, and reset_ makes serve()
    // skip the orderly shutdown before that.
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    reset_ = true;
}

// ---- server --------------------------------------------------------------------

TestHttpServer::TestHttpServer(TestHttpHandler handler, Mode mode) : handler_(std::move(handler)), mode_(mode)
{
    // SSL_write has no counterpart to MSG_NOSIGNAL, so writing to a closed connection could
    // otherwise kill the test program. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    if (mode_ == Mode::Tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || !MakeIdentity(ctx, certificatePem_)) {
            SSL_CTX_free(ctx);
            return;
        }
        tlsContext_ = ctx;
    }
    // If the identity or the listener cannot be made, listenFd_ stays -1, no thread starts and
    // listening() is false.
    listenFd_ = OpenLoopbackListener(16, &port_);
    if (listenFd_ >= 0) thread_ = std::thread([this] { run(); });
}

TestHttpServer::~TestHttpServer()
{
    // The thread creates its SSL objects from the context, so it must have ended before the
    // context is freed.
    stop();
    SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
}

std::string TestHttpServer::url(std::string_view path) const
{
    return std::string(mode_ == Mode::Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
}

std::vector<TestHttpRequest> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void TestHttpServer::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    // The join waits for a handler still running. Only then may the listener be closed, since
    // run() polls it until it ends; a second call finds nothing left to do.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}

void TestHttpServer::run()
{
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // The limit applies to each single receive or send, not to the whole request.
        timeval tv{kReadTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        serve(fd);
        close(fd);
    }
}

void TestHttpServer::serve(int fd)
{
    // A raw connection is neither parsed nor recorded in requests(), though run() has already
    // counted it.
    if (mode_ == Mode::Raw) {
        TestHttpRequest none;
        TestHttpExchange exchange(*this, fd, nullptr, none);
        if (handler_) handler_(exchange);
        if (!exchange.reset_) shutdown(fd, SHUT_RDWR);
        return;
    }
    SSL* ssl = nullptr;
    if (tlsContext_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
        if (!ssl) return;
        SSL_set_fd(ssl, fd);
        // After a failed handshake, such as a client rejecting the certificate, the thread's
        // OpenSSL error queue is emptied so that old errors do not affect the next connection.
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            return;
        }
    }
    auto readSome = [&](char* buf, size_t n) -> long {
        if (ssl) return SSL_read(ssl, buf, static_cast<int>(n));
        return ::recv(fd, buf, n, 0);
    };

    std::string data;
    size_t headEnd = std::string::npos;
    char buf[4096];
    // A read can carry bytes beyond the blank line; they stay in data and become the start of the
    // body.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos && data.size() < kHeadMax) {
        long n = readSome(buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    if (headEnd != std::string::npos) {
        TestHttpRequest req;
        req.tls = ssl != nullptr;
        std::string head = data.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // In "GET /a?b=1 HTTP/1.1" the first space is at 3 and the last at 10, so the target is
        // the 6 characters from 4.
        size_t s1 = first.find(' '), s2 = first.rfind(' ');
        if (s1 != std::string::npos && s2 > s1) {
            req.method = first.substr(0, s1);
            req.target = first.substr(s1 + 1, s2 - s1 - 1);
            req.version = first.substr(s2 + 1);
        }
        size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(at, end - at);
            at = end + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            size_t v = line.find_first_not_of(' ', colon + 1);
            req.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
        }
        size_t length = 0;
        // Without the header the length stays 0, so no body is waited for and bytes after the head
        // are dropped.
        if (const std::string* cl = req.header("Content-Length")) length = std::strtoul(cl->c_str(), nullptr, 10);
        if (length > kBodyMax) length = kBodyMax;
        req.body = data.substr(headEnd + 4);
        while (req.body.size() < length) {
            long n = readSome(buf, std::min(sizeof buf, length - req.body.size()));
            if (n <= 0) break;
            req.body.append(buf, static_cast<size_t>(n));
        }
        if (req.body.size() > length) req.body.resize(length);
        {
            // Recorded before the handler runs, so a test can see the request while the handler is
            // still stalling.
            std::lock_guard<std::mutex> guard(lock_);
            requests_.push_back(req);
        }
        TestHttpExchange exchange(*this, fd, ssl, req);
        if (handler_) handler_(exchange);
        // The SSL object is freed without SSL_shutdown, so no TLS closing message precedes the
        // reset.
        if (exchange.reset_) {
            SSL_free(ssl);
            ERR_clear_error();
            return;
        }
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
    shutdown(fd, SHUT_RDWR);
}

// ---- other sockets ---------------------------------------------------------------

int ClosedLoopbackPort()
{
    // The kernel picks a port that was free, and closing the listener leaves it refusing
    // connections. The result is 0 if no listener could be opened.
    int port = 0;
    int fd = OpenLoopbackListener(1, &port);
    if (fd >= 0) close(fd);
    return port;
}

TestSilentListener::TestSilentListener()
{
    listenFd_ = OpenLoopbackListener(0, &port_);
    if (listenFd_ < 0) return;
    // The first connection fills the queue of a listener with backlog 0.
    ConnectsWithin(port_, 500, &fillerFd_);
    int probe = -1;
    // The probe counts as hanging if it is not established within 300 ms. The filler stays open
    // until the destructor so that the queue remains full.
    hangs_ = !ConnectsWithin(port_, 300, &probe);
    if (probe >= 0) close(probe);
}

TestSilentListener::~TestSilentListener()
{
    if (fillerFd_ >= 0) close(fillerFd_);
    if (listenFd_ >= 0) close(listenFd_);
}

}  // namespace testsupport
