// A reply that the HTTP client finds no memory for is said as such, in its
// own words. The test program's own allocator refuses large blocks while it
// is armed, and the reply's body is larger than that, so the growth of the
// client's buffer fails as it would on a machine out of memory. (Its own
// program: the allocator is the whole program's.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/net/H_Http.h"
#include "support/TestHttpServer.h"

using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;

namespace {

std::atomic<bool> g_refuseLarge{false};
constexpr std::size_t kLarge = std::size_t{4} << 20;

}  // namespace

void* operator new(std::size_t n)
{
    if (n >= kLarge && g_refuseLarge.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(HttpMemory, AReplyWithNoMemoryForItIsSaidAsSuch)
{
    for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    const std::string body(4 * kLarge, 'x');
    TestHttpServer server([&](TestHttpExchange& x) { x.reply(200, body); });
    ASSERT_TRUE(server.listening());
    const std::string url = server.url("/");
    std::string message, response;
    uint32_t status = 0;
    CH_Http http;
    g_refuseLarge = true;
    const int code =
        http.Get(url.c_str(), nullptr, 0, &message, &status, &response, 1, kHttpAccessDirect, kHttpRequestFlags);
    g_refuseLarge = false;
    EXPECT_EQ(code, kHttpFailed);
    EXPECT_EQ(message, "WinIet()エラー (27) メモリが不足しています。");
    EXPECT_EQ(status, 200u);
}

}  // namespace
