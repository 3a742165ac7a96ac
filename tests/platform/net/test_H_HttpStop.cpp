// The program's stop ends a request of the HTTP client wherever it waits:
// raised before the request, while it connects to a listener that never
// accepts, while a connected server never answers, and in the middle of a
// reply. The stop lasts for the rest of the process, so each row runs its
// request in a process of its own (a fork of this one) against a loopback
// server of this process; the time-outs are far longer than the bound the
// rows allow, so a row that passes was ended by the stop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/net/H_Http.h"
#include "support/TestHttpServer.h"

using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;

namespace {

// What the forked request gave.
struct Outcome {
    bool ran = false;
    int code = -1;
    uint32_t status = 0;
    char message[512] = {};
    char response[256] = {};
    double secondsAfterStop = -1;
};

// Runs one request in a child process; the stop is raised stopAfterMs
// after the request began, or before it when stopAfterMs is negative.
Outcome RequestStopped(const std::string& url, int stopAfterMs)
{
    Outcome out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    const pid_t pid = fork();
    if (pid < 0) return out;
    if (pid == 0) {
        close(fds[0]);
        using Clock = std::chrono::steady_clock;
        std::atomic<Clock::rep> stoppedAt{0};
        auto stop = [&stoppedAt] {
            stoppedAt.store(Clock::now().time_since_epoch().count());
            StopHttpRequests();
        };
        std::thread raiser;
        if (stopAfterMs < 0) {
            stop();
        } else {
            raiser = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
                stop();
            });
        }
        Outcome o;
        o.ran = true;
        std::string message, response;
        CH_Http http;
        o.code = http.Get(url.c_str(), nullptr, 0, &message, &o.status, &response, 1, kHttpAccessDirect,
                          kHttpRequestFlags);
        const auto end = Clock::now();
        if (raiser.joinable()) raiser.join();
        const Clock::time_point at{Clock::duration(stoppedAt.load())};
        o.secondsAfterStop = std::chrono::duration<double>(end - at).count();
        std::strncpy(o.message, message.c_str(), sizeof o.message - 1);
        std::strncpy(o.response, response.c_str(), sizeof o.response - 1);
        (void)!write(fds[1], &o, sizeof o);
        _exit(0);
    }
    close(fds[1]);
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&out);
    while (got < sizeof out) {
        const ssize_t n = read(fds[0], bytes + got, sizeof out - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof out) out = Outcome{};
    return out;
}

class HttpStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HttpTransportOptions o;
        o.connectTimeoutMs = 30000;
        o.stallTimeoutMs = 30000;
        SetHttpTransportOptions(o);
    }
    void TearDown() override { SetHttpTransportOptions(HttpTransportOptions{}); }
};

const char kStoppedMessage[] = "WinIet()エラー (42) ";

TEST_F(HttpStopTest, TheStopEndsTheRequestWhereverItWaits)
{
    testsupport::TestSilentListener silent;
    // What the server does with the one connection of the row.
    enum class Server { Answers, NeverAnswers, StallsInTheBody, NeverAccepts };
    const struct Case {
        const char* what;
        Server server;
        int stopAfterMs;  // negative: before the request
        int connections;  // the server's count afterwards (-1: not asked)
    } cases[] = {
        {"raised before the request", Server::Answers, -1, 0},
        {"while connecting to a listener that never accepts", Server::NeverAccepts, 300, -1},
        {"while a connected server never answers", Server::NeverAnswers, 300, 1},
        {"in the middle of the reply", Server::StallsInTheBody, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer server([&](TestHttpExchange& x) {
            if (c.server == Server::Answers) {
                x.reply(200, "answered\n");
                return;
            }
            if (c.server == Server::StallsInTheBody) x.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nline1\npart");
            x.stall();
        });
        std::string url = server.url("/");
        if (c.server == Server::NeverAccepts) {
            if (!silent.hangs()) {
                std::printf("skipped: this system accepts connections beyond a full queue\n");
                continue;
            }
            url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
        }
        const Outcome o = RequestStopped(url, c.stopAfterMs);
        ASSERT_TRUE(o.ran);
        EXPECT_EQ(o.code, kHttpFailed);
        EXPECT_EQ(std::string(o.message).rfind(kStoppedMessage, 0), 0u) << o.message;
        EXPECT_EQ(o.status, kHttpStatusUnset);
        EXPECT_STREQ(o.response, "");
        // Far below the 30-second time-outs: the stop ended it.
        EXPECT_GE(o.secondsAfterStop, 0);
        EXPECT_LT(o.secondsAfterStop, 3.0);
        if (c.connections >= 0) EXPECT_EQ(server.connections(), c.connections);
    }
}

}  // namespace
