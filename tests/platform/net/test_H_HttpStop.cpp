// The program's stop ends a request of the HTTP client wherever it waits:
// raised before the request, while the name is resolved, while it connects
// to a listener that never accepts, while a connected server never answers,
// and in the middle of a reply. The stop lasts for the rest of the process,
// so each row runs in a process of its own; the time-outs are far longer
// than the bound the rows allow, so a row that passes was ended by the stop,
// and seen about as soon as promised.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/net/H_Http.h"
#include "support/TestHttpServer.h"

using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;

// Name resolution as the system does it, except for kStalledName, whose
// resolution hangs for a long time as with a name server that never answers
// (the client's resolver thread calls this one: the test program's own
// definition comes first).
const char kStalledName[] = "stalled-resolve.invalid";

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res)
{
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, kStalledName) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        return EAI_NONAME;
    }
    return real(node, service, hints, res);
}

namespace {

// One request; the stop is raised stopAfterMs after it began, or before it
// when stopAfterMs is negative. Empty when the request failed as the stop
// fails it, within a bound far below the time-outs; else what went wrong.
std::string RequestStopped(const std::string& url, int stopAfterMs)
{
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
    std::string message, response;
    uint32_t status = 0;
    CH_Http http;
    const int code =
        http.Get(url.c_str(), nullptr, 0, &message, &status, &response, 1, kHttpAccessDirect, kHttpRequestFlags);
    const auto end = Clock::now();
    if (raiser.joinable()) raiser.join();
    const double seconds =
        std::chrono::duration<double>(end - Clock::time_point(Clock::duration(stoppedAt.load()))).count();
    std::string wrong;
    if (code != kHttpFailed) wrong += "code " + std::to_string(code) + "; ";
    if (message != "WinIet()エラー (42) 通信を中止しました。") wrong += "message " + message + "; ";
    if (status != kHttpStatusUnset) wrong += "status " + std::to_string(status) + "; ";
    if (!response.empty()) wrong += "response " + response + "; ";
    // The stop is seen within about 50 ms; the bound leaves room for a
    // loaded machine, far below the 30-second time-outs and below a second,
    // libcurl's own wake-up while nothing moves.
    if (seconds < 0 || seconds >= 0.5) wrong += "ended " + std::to_string(seconds) + " s after the stop; ";
    return wrong;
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

TEST_F(HttpStopTest, TheStopEndsTheRequestWhereverItWaits)
{
    // The stop lasts for the rest of the process and the server runs a
    // thread: each row runs in a new process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TestSilentListener silent;
    // What the server does with the one connection of the row.
    enum class Server { Answers, NeverAnswers, StallsInTheBody, NeverAccepts, NameNeverResolves };
    const struct Case {
        const char* what;
        Server server;
        int stopAfterMs;  // negative: before the request
        int connections;  // the server's count afterwards (-1: not asked)
    } cases[] = {
        {"raised before the request", Server::Answers, -1, 0},
        {"while the name is resolved", Server::NameNeverResolves, 300, 0},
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
        if (c.server == Server::NameNeverResolves) url = std::string("http://") + kStalledName + "/";
        if (c.server == Server::NeverAccepts) {
            if (!silent.hangs()) {
                std::printf("skipped: this system accepts connections beyond a full queue\n");
                continue;
            }
            url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
        }
        EXPECT_EXIT(
            {
                std::string wrong = RequestStopped(url, c.stopAfterMs);
                if (c.connections >= 0 && server.connections() != c.connections)
                    wrong += "connections " + std::to_string(server.connections());
                std::fprintf(stderr, "%s\n", wrong.c_str());
                _exit(wrong.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
