// bench-libs: platform_net
//
// How soon the program's stop ends an HTTP request that waits: timed from
// StopHttpRequests to the end of CH_Http::Get, for a request connected to a
// loopback listener that never answers (the kernel completes the connection;
// nothing accepts it) and for one to a listener whose accept queue is full
// (connecting hangs). The stop lasts for the rest of a process, so each
// iteration runs its request in a fork of this single-threaded process; the
// stop is raised 700 ms into the request.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/net/H_Http.h"

namespace {

using Clock = std::chrono::steady_clock;

// A listener on 127.0.0.1 with the given backlog; its port in *port.
int Listen(int backlog, int* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return fd;
}

// Seconds from the stop to the end of the request, in a fork; -1 on failure.
double StoppedRequest(int port)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        HttpTransportOptions o;
        o.connectTimeoutMs = 30000;
        o.stallTimeoutMs = 30000;
        SetHttpTransportOptions(o);
        std::atomic<Clock::rep> at{0};
        std::thread raiser([&at] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            at.store(Clock::now().time_since_epoch().count());
            StopHttpRequests();
        });
        CH_Http http;
        std::string message;
        uint32_t status = 0;
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
        const int code =
            http.Get(url.c_str(), nullptr, 0, &message, &status, nullptr, 1, kHttpAccessDirect, kHttpRequestFlags);
        const auto end = Clock::now();
        raiser.join();
        double seconds = std::chrono::duration<double>(end - Clock::time_point(Clock::duration(at.load()))).count();
        if (code != kHttpFailed) seconds = -1;
        (void)!write(fds[1], &seconds, sizeof seconds);
        _exit(0);
    }
    close(fds[1]);
    double seconds = -1;
    if (pid < 0 || read(fds[0], &seconds, sizeof seconds) != static_cast<ssize_t>(sizeof seconds)) seconds = -1;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return seconds;
}

void Run(benchmark::State& state, bool connecting)
{
    int port = 0;
    // Connecting hangs once the accept queue (backlog 0: one slot) is full.
    const int listener = Listen(connecting ? 0 : 128, &port);
    int filler = -1;
    if (connecting && listener >= 0) {
        filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) state.SkipWithError("no filler");
    }
    if (listener < 0) {
        state.SkipWithError("no listener");
        return;
    }
    for (auto _ : state) {
        const double seconds = StoppedRequest(port);
        if (seconds < 0) {
            state.SkipWithError("the request did not fail");
            break;
        }
        state.SetIterationTime(seconds);
        // The finished connection leaves the queue.
        if (!connecting) {
            const int c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c >= 0) close(c);
        }
    }
    if (filler >= 0) close(filler);
    close(listener);
}

void BM_StopWhileWaitingForTheReply(benchmark::State& state) { Run(state, false); }
void BM_StopWhileConnecting(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_StopWhileWaitingForTheReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StopWhileConnecting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
