// A small HTTP/1.1 server of the tests' own on 127.0.0.1 (plain or TLS with
// a certificate made for it), started by the constructor on a free port and
// stopped by stop() or the destructor. One connection at a time, one request
// per connection: the server reads the request line, the headers and a body
// of Content-Length bytes (a GET may carry one), records the request and
// hands it to the test's handler, which answers, stalls or cuts the
// connection; the connection is closed afterwards. A raw server hands the
// connection to the handler as soon as it is accepted, before reading
// anything (its request() is empty), for a peer that speaks no HTTP.
//
// Every wait is bounded: reads time out after a few seconds, a stall ends
// when the client goes away, the server stops or after 30 seconds.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct TestHttpRequest {
    std::string method;
    std::string target;   // the request target as sent ("/path?query")
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::string body;
    bool tls = false;

    // The first header of that name (any case), null when absent.
    const std::string* header(std::string_view name) const;
    // The header names in order, lower case.
    std::vector<std::string> headerNames() const;
};

class TestHttpServer;

// One connection, as the handler sees it.
class TestHttpExchange {
public:
    const TestHttpRequest& request() const { return request_; }
    // Raw bytes to the client; false when the connection is gone.
    bool send(std::string_view bytes);
    // A whole reply: status line, extra header lines (each ending "\r\n"),
    // Content-Length, "Connection: close", the body.
    bool reply(int status, std::string_view body, std::string_view extraHeaders = {});
    // Sends nothing and keeps the connection open until the client closes
    // it or the server stops (30 seconds at most).
    void stall();
    // Ends the sending side (the client reads the end of the reply); the
    // server still receives.
    void closeSending();
    // True once the client has sent bytes that the server has not read,
    // within waitMs.
    bool unreadWithin(int waitMs);
    // The connection is closed by a reset, not an orderly close: the
    // client's next receive or send fails.
    void reset();

private:
    friend class TestHttpServer;
    TestHttpExchange(TestHttpServer& server, int fd, void* ssl, TestHttpRequest& request)
        : server_(server), fd_(fd), ssl_(ssl), request_(request)
    {
    }
    TestHttpServer& server_;
    int fd_;
    void* ssl_;
    TestHttpRequest& request_;
    bool reset_ = false;
};

using TestHttpHandler = std::function<void(TestHttpExchange&)>;

class TestHttpServer {
public:
    enum class Mode { Plain, Tls, Raw };

    explicit TestHttpServer(TestHttpHandler handler, Mode mode = Mode::Plain);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool listening() const { return listenFd_ >= 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path (https for a TLS server).
    std::string url(std::string_view path = "/") const;
    // The requests received so far, in order.
    std::vector<TestHttpRequest> requests() const;
    // Connections accepted so far (also those that sent no whole request).
    int connections() const { return connections_.load(); }
    // A TLS server's certificate (PEM), to be trusted by the client.
    const std::string& certificatePem() const { return certificatePem_; }
    void stop();

private:
    friend class TestHttpExchange;
    void run();
    void serve(int fd);

    TestHttpHandler handler_;
    Mode mode_;
    int listenFd_ = -1;
    int port_ = 0;
    void* tlsContext_ = nullptr;
    std::string certificatePem_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    std::vector<TestHttpRequest> requests_;
    std::thread thread_;
};

// A port of 127.0.0.1 on which nothing listens (connecting is refused).
int ClosedLoopbackPort();

// A listener on 127.0.0.1 whose accept queue is full and which never
// accepts, so that a further connection attempt hangs until it times out.
class TestSilentListener {
public:
    TestSilentListener();
    ~TestSilentListener();
    TestSilentListener(const TestSilentListener&) = delete;
    TestSilentListener& operator=(const TestSilentListener&) = delete;
    int port() const { return port_; }
    // false when the system accepted a probe connection anyway (the test
    // of a connect time-out cannot be made here then).
    bool hangs() const { return hangs_; }

private:
    int listenFd_ = -1;
    int fillerFd_ = -1;
    int port_ = 0;
    bool hangs_ = false;
};

}  // namespace testsupport
