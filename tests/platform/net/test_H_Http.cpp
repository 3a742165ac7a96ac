// The HTTP client against the loopback test server: the request it sends,
// the body as text, status handling, the credential retry, the redirect by
// hand (https included), transfer failures and time-outs, and tag removal.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "support/HttpBounds.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "platform/net/H_Http.h"

using testsupport::TestHttpExchange;
using testsupport::TestHttpRequest;
using testsupport::TestHttpServer;

// Names that no resolver knows: the tests' own resolution says so at once,
// without asking a name server (the client's resolver thread calls this
// one: the test program's own definition comes first).
const char kUnresolvedServer[] = "no-such-server.invalid";
const char kUnresolvedProxy[] = "http://no-such-proxy.invalid:3128";

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res)
{
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strstr(node, ".invalid")) return EAI_NONAME;
    return real(node, service, hints, res);
}

namespace {

const char kDone[] = "正常に処理しました。";
const char kStalled[] = "WinIet()エラー (28) サーバー（127.0.0.1）からの応答が途絶えたため、通信を打ち切りました。";

struct Reply {
    int code = -1;
    std::string message;
    uint32_t status = 0;
    std::string response;
};

Reply Fetch(const std::string& url, const std::string* body = nullptr, int stripTags = 1)
{
    Reply r;
    CH_Http http;
    r.code = http.Get(url.c_str(), body ? body->data() : nullptr,
                      body ? static_cast<uint32_t>(body->size()) : 0, &r.message, &r.status, &r.response,
                      stripTags, kHttpAccessPreconfig, kHttpRequestFlags);
    return r;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Whether a Shift-JIS text holds a Latin letter outside the given words
// (libcurl's texts are English; the second byte of a double-byte character
// is no letter).
bool HasLettersBesides(std::string text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        for (size_t at; (at = text.find(w)) != std::string::npos;) text.erase(at, std::strlen(w));
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ++i;
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return true;
    }
    return false;
}

class FakeCredentials : public HttpCredentialSource {
public:
    bool answer = true;
    std::string user = "user";
    std::string password = "secret";
    std::vector<HttpAuthRequest> asked;
    bool askCredentials(const HttpAuthRequest& request, std::string& u, std::string& p) override
    {
        asked.push_back(request);
        if (!answer) return false;
        u = user;
        p = password;
        return true;
    }
};

const char kBasicUserSecret[] = "Basic dXNlcjpzZWNyZXQ=";  // user:secret

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests speak to 127.0.0.1 only, never through a proxy.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        SetHttpTransportOptions(testsupport::TransportForLoad());
        SetHttpCredentialSource(&credentials);
    }
    void TearDown() override
    {
        SetHttpCredentialSource(nullptr);
        SetHttpTransportOptions(HttpTransportOptions{});
    }
    // The TLS handshake counts into the connect time-out; under the
    // sanitizers on a busy machine it can take more than a second.
    void AllowForTheHandshake()
    {
        HttpTransportOptions o = GetHttpTransportOptions();
        o.connectTimeoutMs = 15000;
        SetHttpTransportOptions(o);
    }
    void Trust(const TestHttpServer& server)
    {
        dir.write("trust.pem", server.certificatePem());
        HttpTransportOptions o = GetHttpTransportOptions();
        o.trustFile = dir.file("trust.pem");
        SetHttpTransportOptions(o);
    }
    FakeCredentials credentials;
    testsupport::TempDir dir;
};

// ---- the request and the body as text ------------------------------------------

TEST_F(HttpTest, RequestCarriesOnlyTheNamedHeaders)
{
    TestHttpServer server([](TestHttpExchange& x) { x.reply(200, "ok\n"); });
    ASSERT_TRUE(server.listening());
    Reply r = Fetch(server.url("/cgi-bin/info.cgi?a=1&b=2"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, kDone);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.response, "ok\r\n");

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/cgi-bin/info.cgi?a=1&b=2");
    EXPECT_EQ(reqs[0].version, "HTTP/1.1");
    EXPECT_EQ(reqs[0].headerNames(), (std::vector<std::string>{"host", "accept", "user-agent"}));
    EXPECT_EQ(*reqs[0].header("Accept"), "text/*");
    EXPECT_EQ(*reqs[0].header("User-Agent"), "H_Http");
    EXPECT_EQ(*reqs[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(HttpTest, BodyGoesWithAGetAndItsLengthOnly)
{
    TestHttpServer server([](TestHttpExchange& x) { x.reply(200, "ERR\t\n"); });
    for (size_t size : {size_t{3}, size_t{40000}}) {
        std::string body(size, 'x');
        body[0] = 'm';
        Reply r = Fetch(server.url("/mail.cgi"), &body);
        EXPECT_EQ(r.code, 0) << r.message;
        auto reqs = server.requests();
        ASSERT_FALSE(reqs.empty());
        const TestHttpRequest& q = reqs.back();
        EXPECT_EQ(q.method, "GET");
        EXPECT_EQ(q.headerNames(), (std::vector<std::string>{"host", "accept", "user-agent", "content-length"}))
            << size;
        EXPECT_EQ(*q.header("Content-Length"), std::to_string(size));
        EXPECT_EQ(q.body, body);
    }
    // A null body or a length of 0 sends none.
    std::string empty;
    EXPECT_EQ(Fetch(server.url("/mail.cgi"), &empty).code, 0);
    EXPECT_EQ(server.requests().back().header("Content-Length"), nullptr);
}

TEST_F(HttpTest, BodyComesBackLineByLineWithCrLf)
{
    struct Case {
        const char* body;
        int strip;
        const char* expected;
    } cases[] = {
        {"a\nb", 1, "a\r\nb\r\n"},
        {"a\nb\n", 1, "a\r\nb\r\n"},
        {"a\r\nb\r\n", 1, "a\r\r\nb\r\r\n"},
        {"", 1, ""},
        {"\n\n", 1, "\r\n\r\n"},
        {"<p>x</p>\n", 1, "x\r\n"},
        {"<p>x</p>\n", 0, "<p>x</p>\r\n"},
        {"x<a\nb>y\n", 1, "x<a\r\nb>y\r\n"},
        {"a < b\n", 1, "a < b\r\n"},
        {"<html>\n<body>*VMailMode=1<br>\n</body></html>", 1, "\r\n*VMailMode=1\r\n\r\n"},
        {"\x93\xfa\x96\x7b<b>\x8c\xea</b>\n", 1, "\x93\xfa\x96\x7b\x8c\xea\r\n"},
    };
    for (const Case& c : cases) {
        std::string body = c.body;
        TestHttpServer server([&](TestHttpExchange& x) { x.reply(200, body); });
        Reply r = Fetch(server.url("/"), nullptr, c.strip);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.response, c.expected) << c.body;
    }
}

TEST_F(HttpTest, ErrorStatusesAreCompletedExchanges)
{
    for (int status : {404, 500, 204}) {
        TestHttpServer server([&](TestHttpExchange& x) { x.reply(status, "<h1>page</h1>\n"); });
        Reply r = Fetch(server.url("/missing"));
        EXPECT_EQ(r.code, 0) << status;
        EXPECT_EQ(r.message, kDone);
        EXPECT_EQ(r.status, static_cast<uint32_t>(status));
        EXPECT_EQ(r.response, status == 204 ? "" : "page\r\n");
    }
}

TEST_F(HttpTest, NullOutputsAreAllowed)
{
    TestHttpServer server([](TestHttpExchange& x) { x.reply(200, "ok"); });
    CH_Http http;
    EXPECT_EQ(http.Get(server.url("/").c_str(), nullptr, 0, nullptr, nullptr, nullptr, 1, 0, kHttpRequestFlags), 0);
    EXPECT_EQ(http.Get("ftp://127.0.0.1/", nullptr, 0, nullptr, nullptr, nullptr, 1, 0, kHttpRequestFlags), 1);
}

// ---- addresses -------------------------------------------------------------------

TEST_F(HttpTest, OnlyHttpAndHttpsAddressesAreOpened)
{
    TestHttpServer server([](TestHttpExchange& x) { x.reply(200, "ok"); });
    std::string port = std::to_string(server.port());
    for (const std::string& url : std::vector<std::string>{"ftp://127.0.0.1:" + port + "/", "file:///etc/passwd", "gopher://127.0.0.1:" + port,
                            std::string("127.0.0.1:") + port + "/x", std::string("/relative"), std::string(""),
                            std::string("http://")}) {
        Reply r = Fetch(url);
        EXPECT_EQ(r.code, 1) << url;
        EXPECT_EQ(r.message, "ＵＲＬの先頭は、http:// を指定してください。\n(" + url + ")");
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.response, "");
    }
    EXPECT_EQ(server.connections(), 0);
    // Scheme letters in any case.
    EXPECT_EQ(Fetch("HTTP://127.0.0.1:" + port + "/").code, 0);
}

TEST_F(HttpTest, UserInfoInTheAddressIsNeverSent)
{
    TestHttpServer server([](TestHttpExchange& x) { x.reply(200, "ok"); });
    Reply r = Fetch("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/x");
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), nullptr);
}

TEST_F(HttpTest, HttpsIsVerifiedAgainstTheTrustedCertificate)
{
    TestHttpServer tls([](TestHttpExchange& x) { x.reply(200, x.request().tls ? "secure\n" : "plain\n"); },
                       TestHttpServer::Mode::Tls);
    ASSERT_TRUE(tls.listening());
    AllowForTheHandshake();
    Trust(tls);
    Reply r = Fetch(tls.url("/info"));
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.response, "secure\r\n");
    ASSERT_EQ(tls.requests().size(), 1u);
    EXPECT_EQ(tls.requests()[0].headerNames(), (std::vector<std::string>{"host", "accept", "user-agent"}));
}

// ---- redirects -----------------------------------------------------------------

TEST_F(HttpTest, SeeOtherStatusesAreFollowedOnceWithTheBody)
{
    TestHttpServer target([](TestHttpExchange& x) { x.reply(200, "moved here\n"); });
    for (int status : {301, 302, 303}) {
        TestHttpServer origin([&](TestHttpExchange& x) {
            x.reply(status, "<a>moved</a>", "Location: " + target.url("/new?q=1") + "\r\n");
        });
        std::string body = "s_body=%0A";
        Reply r = Fetch(origin.url("/old"), &body);
        EXPECT_EQ(r.code, 0) << status << r.message;
        EXPECT_EQ(r.message, kDone);
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.response, "moved here\r\n");
        auto reqs = target.requests();
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(reqs.back().target, "/new?q=1");
        EXPECT_EQ(reqs.back().method, "GET");
        EXPECT_EQ(reqs.back().body, body);
        EXPECT_EQ(reqs.back().headerNames(),
                  (std::vector<std::string>{"host", "accept", "user-agent", "content-length"}));
    }
}

TEST_F(HttpTest, RedirectTargetIsTheLocationLineNotAnEarlierMention)
{
    TestHttpServer right([](TestHttpExchange& x) { x.reply(200, "right\n"); });
    TestHttpServer wrong([](TestHttpExchange& x) { x.reply(200, "wrong\n"); });
    TestHttpServer origin([&](TestHttpExchange& x) {
        x.reply(302, "", "Content-Location: " + wrong.url("/") + "\r\nX-Note: see Location: " + wrong.url("/") +
                             "\r\nLocation: " + right.url("/") + "\r\n");
    });
    Reply r = Fetch(origin.url("/"));
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.response, "right\r\n");
    EXPECT_TRUE(wrong.requests().empty());
}

TEST_F(HttpTest, RedirectFailures)
{
    TestHttpServer again([&](TestHttpExchange& x) { x.reply(302, "", "Location: http://127.0.0.1:1/\r\n"); });
    TestHttpServer missing([](TestHttpExchange& x) { x.reply(404, "gone\n"); });
    TestHttpServer created([](TestHttpExchange& x) { x.reply(201, "made\n"); });
    struct Case {
        std::string location;  // "" : a header named in lower case
        std::string message;
    } cases[] = {
        {again.url("/"), "リダイレクトされたＵＲＬは正常に処理できませんでした。(302)\n(" + again.url("/") + ")"},
        {missing.url("/x"), "リダイレクトされたＵＲＬは正常に処理できませんでした。(404)\n(" + missing.url("/x") + ")"},
        {created.url("/x"), "リダイレクトされたＵＲＬは正常に処理できませんでした。(201)\n(" + created.url("/x") + ")"},
        {"ftp://127.0.0.1/file", "リダイレクトされたＵＲＬはＨＴＴＰリソース以外です。\n(ftp://127.0.0.1/file)"},
        {"file:///etc/passwd", "リダイレクトされたＵＲＬはＨＴＴＰリソース以外です。\n(file:///etc/passwd)"},
        {"/relative/path", "リダイレクトされたＵＲＬは解析できません。\n(/relative/path)"},
        {"", "リダイレクト情報の指定（\"location: \"）がありません。"},
    };
    for (const Case& c : cases) {
        TestHttpServer origin([&](TestHttpExchange& x) {
            if (c.location.empty()) x.reply(302, "", "location: " + missing.url("/") + "\r\n");
            else x.reply(302, "", "Location: " + c.location + "\r\n");
        });
        Reply r = Fetch(origin.url("/"));
        EXPECT_EQ(r.code, 2) << c.location;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.response, "");
    }
    // The second redirect was not followed.
    EXPECT_EQ(again.requests().size(), 1u);
}

TEST_F(HttpTest, RedirectToHttpsIsFollowed)
{
    TestHttpServer tls([](TestHttpExchange& x) { x.reply(200, x.request().tls ? "secure\n" : "plain\n"); },
                       TestHttpServer::Mode::Tls);
    AllowForTheHandshake();
    Trust(tls);
    TestHttpServer origin([&](TestHttpExchange& x) { x.reply(302, "", "Location: " + tls.url("/mail") + "\r\n"); });
    Reply r = Fetch(origin.url("/"));
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.response, "secure\r\n");
}

TEST_F(HttpTest, TemporaryRedirectIsReturnedAsItIs)
{
    TestHttpServer target([](TestHttpExchange& x) { x.reply(200, "no\n"); });
    TestHttpServer origin([&](TestHttpExchange& x) { x.reply(307, "temp\n", "Location: " + target.url("/") + "\r\n"); });
    Reply r = Fetch(origin.url("/"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.status, 307u);
    EXPECT_EQ(r.response, "temp\r\n");
    EXPECT_TRUE(target.requests().empty());
}

// ---- authentication --------------------------------------------------------------

void AskForBasic(TestHttpExchange& x)
{
    if (!x.request().header("Authorization")) x.reply(401, "who?\n", "WWW-Authenticate: Basic realm=\"Brisel\"\r\n");
    else x.reply(200, "welcome\n");
}

TEST_F(HttpTest, UnauthorizedIsRetriedOnceWithTheCredentials)
{
    TestHttpServer server(AskForBasic);
    std::string body = "a=1";
    Reply r = Fetch(server.url("/mail.cgi"), &body);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.response, "welcome\r\n");
    ASSERT_EQ(credentials.asked.size(), 1u);
    EXPECT_EQ(credentials.asked[0].host, "127.0.0.1");
    EXPECT_EQ(credentials.asked[0].port, server.port());
    EXPECT_EQ(credentials.asked[0].realm, "Brisel");
    EXPECT_EQ(credentials.asked[0].url, server.url("/mail.cgi"));
    EXPECT_FALSE(credentials.asked[0].secure);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("Authorization"), nullptr);
    ASSERT_NE(reqs[1].header("Authorization"), nullptr);
    EXPECT_EQ(*reqs[1].header("Authorization"), kBasicUserSecret);
    EXPECT_EQ(reqs[1].body, body);
    EXPECT_EQ(reqs[1].headerNames(),
              (std::vector<std::string>{"host", "authorization", "accept", "user-agent", "content-length"}));
}

TEST_F(HttpTest, DeclinedOrMissingCredentialsEndWithCodeOne)
{
    TestHttpServer server(AskForBasic);
    credentials.answer = false;
    Reply r = Fetch(server.url("/"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.message, "パスワードが違います。");
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.response, "");
    EXPECT_EQ(server.requests().size(), 1u);

    SetHttpCredentialSource(nullptr);
    r = Fetch(server.url("/"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.message, "パスワードが違います。");

    // A challenge of a kind the client cannot answer is not asked about.
    SetHttpCredentialSource(&credentials);
    credentials.answer = true;
    credentials.asked.clear();
    TestHttpServer other([](TestHttpExchange& x) { x.reply(401, "", "WWW-Authenticate: Negotiate\r\n"); });
    EXPECT_EQ(Fetch(other.url("/")).code, 1);
    EXPECT_TRUE(credentials.asked.empty());
}

TEST_F(HttpTest, SecondUnauthorizedIsACompletedExchange)
{
    TestHttpServer server([](TestHttpExchange& x) {
        x.reply(401, "still no\n", "WWW-Authenticate: Basic realm=\"Brisel\"\r\n");
    });
    Reply r = Fetch(server.url("/"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, kDone);
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.response, "still no\r\n");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(credentials.asked.size(), 1u);
}

TEST_F(HttpTest, DigestChallengeIsAnsweredWithDigest)
{
    TestHttpServer server([](TestHttpExchange& x) {
        const std::string* a = x.request().header("Authorization");
        if (a && a->rfind("Digest ", 0) == 0) x.reply(200, "ok\n");
        else x.reply(401, "", "WWW-Authenticate: Digest realm=\"Brisel\", nonce=\"abc123\", qop=\"auth\"\r\n");
    });
    Reply r = Fetch(server.url("/d"));
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(credentials.asked.size(), 1u);
    auto reqs = server.requests();
    const std::string* a = reqs.back().header("Authorization");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->find("username=\"user\""), std::string::npos) << *a;
    EXPECT_EQ(a->find("secret"), std::string::npos);
}

TEST_F(HttpTest, CredentialsFollowARedirectOnlyToTheSameServer)
{
    TestHttpServer elsewhere([](TestHttpExchange& x) { x.reply(200, "elsewhere\n"); });
    int selfPort = 0;
    TestHttpServer server([&](TestHttpExchange& x) {
        const std::string& target = x.request().target;
        if (!x.request().header("Authorization"))
            x.reply(401, "", "WWW-Authenticate: Basic realm=\"Brisel\"\r\n");
        else if (target == "/away")
            x.reply(302, "", "Location: " + elsewhere.url("/") + "\r\n");
        else if (target == "/here")
            x.reply(303, "", "Location: http://127.0.0.1:" + std::to_string(selfPort) + "/final\r\n");
        else x.reply(200, "same\n");
    });
    selfPort = server.port();

    Reply away = Fetch(server.url("/away"));
    EXPECT_EQ(away.code, 0) << away.message;
    EXPECT_EQ(away.response, "elsewhere\r\n");
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].header("Authorization"), nullptr);

    Reply here = Fetch(server.url("/here"));
    EXPECT_EQ(here.code, 0) << here.message;
    EXPECT_EQ(here.response, "same\r\n");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.back().target, "/final");
    ASSERT_NE(reqs.back().header("Authorization"), nullptr);
    EXPECT_EQ(*reqs.back().header("Authorization"), kBasicUserSecret);
    EXPECT_EQ(credentials.asked.size(), 2u);
}

// ---- transfer failures and time-outs ----------------------------------------------

// The message of each transfer failure that a loopback peer can cause: the
// code and its own text, the server named as the request wrote it (the
// address's host, the redirect's for a redirect), no text of libcurl's.
TEST_F(HttpTest, EachTransferFailureIsSaidInItsOwnWords)
{
    const int closedPort = testsupport::ClosedLoopbackPort();
    testsupport::TestSilentListener silent;
    TestHttpServer holds([](TestHttpExchange& x) { x.stall(); });
    TestHttpServer closes([](TestHttpExchange&) {});
    TestHttpServer cuts([](TestHttpExchange& x) {
        x.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nline1\n<b>line2</b>\npart");
    });
    TestHttpServer resetsInTheBody([](TestHttpExchange& x) {
        x.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nline1\npart");
        x.reset();
    });
    TestHttpServer resetsBeforeTheReply([](TestHttpExchange& x) { x.reset(); });
    // Ends its reply before it has read the request, then resets while the
    // request's body is still on its way.
    TestHttpServer stopsReceiving(
        [](TestHttpExchange& x) {
            x.closeSending();
            x.unreadWithin(5000);
            x.reset();
        },
        TestHttpServer::Mode::Raw);
    TestHttpServer notHttp([](TestHttpExchange& x) { x.send("SSH-2.0-OpenSSH_9.2\r\nProtocol mismatch.\n"); });
    TestHttpServer badLength([](TestHttpExchange& x) { x.send("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nx"); });
    // Answers in plain text what should be a TLS handshake.
    TestHttpServer noTls([](TestHttpExchange& x) { x.send("HTTP/1.1 400 Bad Request\r\n\r\n"); },
                         TestHttpServer::Mode::Raw);
    TestHttpServer tls([](TestHttpExchange& x) { x.reply(200, "secure\n"); }, TestHttpServer::Mode::Tls);
    ASSERT_TRUE(tls.listening());
    TestHttpServer redirects([](TestHttpExchange& x) {
        x.reply(302, "", std::string("Location: http://") + kUnresolvedServer + "/next\r\n");
    });
    const std::string bigBody(16 * 1024 * 1024, 'b');
    // The longest name a message gives whole, and one byte more.
    const std::string longest = std::string(255 - 8, 'n') + ".invalid";
    const std::string tooLong = "n" + longest;
    // Names longer than that, cut between characters: 例 (97 E1 in CP932,
    // E4 BE 8B in UTF-8) placed so that byte 255 falls inside one. The
    // caller's name is the system's CP932 text, even where its bytes read as
    // UTF-8 too (the kanji E4 BE before the kana B1, byte 255 a kana); a
    // redirect's is the server's. libcurl's IDN conversion refuses them (3).
    // A redirect's UTF-8 name whose byte 255 is ASCII after a character that
    // ends at 254 is cut at 255 itself; a redirect's CP932 name of kanji
    // with lead bytes E0-EF (E0 41, whose trail byte is no UTF-8
    // continuation byte) is no UTF-8 and is cut as CP932, before byte 255's
    // character.
    const auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string cp932Name = repeat("例", 146) + ".invalid";  // 300 bytes
    const std::string bothName = "x" + repeat("\xE4\xBE\xB1", 100) + ".invalid";
    const std::string utf8Name = "x." + repeat("\xE4\xBE\x8B", 100) + ".invalid";
    TestHttpServer redirectsToUtf8([&](TestHttpExchange& x) {
        x.reply(302, "", "Location: http://" + utf8Name + "/next\r\n");
    });
    TestHttpServer redirectsToCp932([&](TestHttpExchange& x) {
        x.reply(302, "", "Location: http://" + cp932Name + "/next\r\n");
    });
    const std::string utf8ToTheBound = repeat("\xE4\xBE\x8B", 85) + "a.invalid";
    const std::string cp932HighLeads = repeat("\xE0\x41", 150) + ".invalid";
    TestHttpServer redirectsToUtf8ToTheBound([&](TestHttpExchange& x) {
        x.reply(302, "", "Location: http://" + utf8ToTheBound + "/next\r\n");
    });
    TestHttpServer redirectsToCp932HighLeads([&](TestHttpExchange& x) {
        x.reply(302, "", "Location: http://" + cp932HighLeads + "/next\r\n");
    });
    const std::string port = std::to_string(holds.port());

    const std::string wi = "WinIet()エラー ";
    const struct Case {
        const char* what;
        std::string url;
        std::string message;
        uint32_t status = 400;
        std::string response;
        std::string server = "127.0.0.1";  // as the message names it
        bool tls = false;                  // a handshake: a longer connect time-out
        const char* proxy = nullptr;       // http_proxy
        std::string trustFile;
        const std::string* body = nullptr;
        bool needsSilentListener = false;
        // Ended by a time-out (connecting, a stall): a short one of its own.
        bool timesOut = false;
    } cases[] = {
        {.what = "nothing listens",
         .url = "http://127.0.0.1:" + std::to_string(closedPort) + "/",
         .message = wi + "(7) サーバー（127.0.0.1）に接続できませんでした。"},
        {.what = "the server's name does not resolve",
         .url = std::string("http://someone:secret@") + kUnresolvedServer + ":" + port + "/",
         .message = wi + "(6) サーバー名（" + kUnresolvedServer + "）を解決できませんでした。",
         .server = kUnresolvedServer},
        {.what = "the longest name named whole",
         .url = "http://" + longest + ":" + port + "/",
         .message = wi + "(6) サーバー名（" + longest + "）を解決できませんでした。",
         .server = longest},
        {.what = "a longer name cut",
         .url = "http://" + tooLong + ":" + port + "/",
         .message = wi + "(6) サーバー名（" + tooLong.substr(0, 255) + "）を解決できませんでした。",
         .server = tooLong.substr(0, 255)},
        {.what = "a longer CP932 name cut before a character",
         .url = "http://" + cp932Name + ":" + port + "/",
         .message = wi + "(3) サーバー（" + repeat("例", 127) + "）との通信でエラーが発生しました。",
         .server = repeat("例", 127)},
        {.what = "a longer CP932 name that reads as UTF-8 too cut as CP932",
         .url = "http://" + bothName + ":" + port + "/",
         .message = wi + "(3) サーバー（" + bothName.substr(0, 255) + "）との通信でエラーが発生しました。",
         .server = bothName.substr(0, 255)},
        {.what = "a redirect's longer UTF-8 name cut before a character",
         .url = redirectsToUtf8.url("/"),
         .message = wi + "(3) サーバー（" + utf8Name.substr(0, 254) + "）との通信でエラーが発生しました。",
         .server = utf8Name.substr(0, 254)},
        {.what = "a redirect's longer CP932 name cut before a character",
         .url = redirectsToCp932.url("/"),
         .message = wi + "(3) サーバー（" + repeat("例", 127) + "）との通信でエラーが発生しました。",
         .server = repeat("例", 127)},
        {.what = "a redirect's longer UTF-8 name cut at the bound, ASCII there",
         .url = redirectsToUtf8ToTheBound.url("/"),
         .message = wi + "(3) サーバー（" + utf8ToTheBound.substr(0, 255) + "）との通信でエラーが発生しました。",
         .server = utf8ToTheBound.substr(0, 255)},
        {.what = "a redirect's longer CP932 name of lead bytes E0-EF cut as CP932",
         .url = redirectsToCp932HighLeads.url("/"),
         .message = wi + "(3) サーバー（" + repeat("\xE0\x41", 127) + "）との通信でエラーが発生しました。",
         .server = repeat("\xE0\x41", 127)},
        {.what = "the redirect's server does not resolve",
         .url = redirects.url("/"),
         .message = wi + "(6) サーバー名（" + kUnresolvedServer + "）を解決できませんでした。",
         .server = kUnresolvedServer},
        {.what = "the proxy's name does not resolve",
         .url = holds.url("/"),
         .message = wi + "(5) プロキシサーバー名を解決できませんでした。",
         .proxy = kUnresolvedProxy},
        {.what = "the listener never accepts",
         .url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/",
         .message = wi + "(28) サーバー（127.0.0.1）への接続がタイムアウトしました。",
         .needsSilentListener = true,
         .timesOut = true},
        {.what = "the server holds the request", .url = holds.url("/"), .message = kStalled, .timesOut = true},
        {.what = "the server closes without a reply",
         .url = closes.url("/"),
         .message = wi + "(52) サーバー（127.0.0.1）から応答がありませんでした。"},
        {.what = "the reply is cut short",
         .url = cuts.url("/"),
         .message = wi + "(18) サーバー（127.0.0.1）からの応答が途中で切れました。",
         .status = 200,
         .response = "line1\r\nline2\r\n"},
        {.what = "a reset while the reply arrives",
         .url = resetsInTheBody.url("/"),
         .message = wi + "(56) サーバー（127.0.0.1）からのデータの受信に失敗しました。",
         .status = 200,
         .response = "line1\r\n"},
        {.what = "a reset before the reply",
         .url = resetsBeforeTheReply.url("/"),
         .message = wi + "(56) サーバー（127.0.0.1）からのデータの受信に失敗しました。"},
        {.what = "the server stops receiving the request",
         .url = stopsReceiving.url("/"),
         .message = wi + "(55) サーバー（127.0.0.1）へのデータの送信に失敗しました。",
         .body = &bigBody},
        {.what = "the reply is not HTTP",
         .url = notHttp.url("/"),
         .message = wi + "(1) サーバー（127.0.0.1）の応答はＨＴＴＰの形式ではありません。"},
        {.what = "a reply of another fault",
         .url = badLength.url("/"),
         .message = wi + "(8) サーバー（127.0.0.1）との通信でエラーが発生しました。"},
        {.what = "the server speaks no TLS",
         .url = "https://127.0.0.1:" + std::to_string(noTls.port()) + "/",
         .message = wi + "(35) サーバー（127.0.0.1）と安全な接続を確立できませんでした。",
         .tls = true},
        {.what = "the server's certificate is not trusted",
         .url = tls.url("/"),
         .message = wi + "(60) サーバー（127.0.0.1）の証明書が信頼できないため、接続できませんでした。",
         .tls = true},
        {.what = "the trust file cannot be read",
         .url = tls.url("/"),
         .message = wi + "(77) 証明書ファイルを読み込めませんでした。",
         .tls = true,
         .trustFile = dir.file("no-such-trust.pem")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsSilentListener && !silent.hangs()) {
            std::printf("skipped \"%s\": this system accepts connections beyond a full queue\n", c.what);
            continue;
        }
        HttpTransportOptions o = testsupport::TransportForLoad();
        if (c.tls) o.connectTimeoutMs = 15000;  // see AllowForTheHandshake
        if (c.timesOut) o.connectTimeoutMs = o.stallTimeoutMs = 1000;
        o.trustFile = c.trustFile;
        SetHttpTransportOptions(o);
        if (c.proxy) setenv("http_proxy", c.proxy, 1);
        for (const char* v : {"no_proxy", "NO_PROXY"}) unsetenv(v);
        const auto start = std::chrono::steady_clock::now();
        Reply r = Fetch(c.url, c.body);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        unsetenv("http_proxy");
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(HasLettersBesides(r.message, {"WinIet", c.server.c_str()})) << r.message;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.response, c.response);
        EXPECT_LT(elapsed, std::chrono::seconds(10));
    }
    // Nothing was sent where the handshake failed.
    EXPECT_TRUE(tls.requests().empty());
}

TEST_F(HttpTest, StalledServerTimesOut)
{
    struct Case {
        const char* before;  // sent before the stall
        uint32_t status;
        const char* response;
    } cases[] = {
        {"", 400, ""},
        {"HTTP/1.1 200 OK\r\n", 400, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nfirst\nsecond", 200, "first\r\n"},
    };
    HttpTransportOptions o = GetHttpTransportOptions();
    o.stallTimeoutMs = 1000;
    SetHttpTransportOptions(o);
    for (const Case& c : cases) {
        TestHttpServer server([&](TestHttpExchange& x) {
            x.send(c.before);
            x.stall();
        });
        auto start = std::chrono::steady_clock::now();
        Reply r = Fetch(server.url("/"));
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.code, 2) << c.before;
        EXPECT_EQ(r.message, kStalled);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.response, c.response);
        EXPECT_LT(elapsed, std::chrono::seconds(10));
    }
}

// The stall time-out (1 s here) counts from the last byte: a pause after a
// burst ends the transfer, a slow but steady trickle does not.
TEST_F(HttpTest, StallCountsFromTheLastByte)
{
    using std::chrono::milliseconds;
    const std::string burst(20000, 'a');
    struct Case {
        const char* what;
        int pieces;         // body pieces after the first burst
        milliseconds gap;   // pause before each piece
        int code;
    } cases[] = {
        {"pause after a burst", 1, milliseconds(2500), 2},
        {"steady trickle", 6, milliseconds(300), 0},
    };
    HttpTransportOptions o = GetHttpTransportOptions();
    o.stallTimeoutMs = 1000;
    SetHttpTransportOptions(o);
    for (const Case& c : cases) {
        TestHttpServer server([&](TestHttpExchange& x) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " +
                                     std::to_string(burst.size() + 1 + c.pieces) + "\r\nConnection: close\r\n\r\n";
            x.send(head + burst + "\n");
            for (int i = 0; i < c.pieces; ++i) {
                std::this_thread::sleep_for(c.gap);
                if (!x.send("b")) return;
            }
        });
        Reply r = Fetch(server.url("/"));
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.status, 200u) << c.what;
        // The burst's line, then the trickled line when it came whole.
        const std::string tail = c.code == 2 ? "" : std::string(size_t(c.pieces), 'b') + "\r\n";
        ASSERT_EQ(r.response.size(), burst.size() + 2 + tail.size()) << c.what;
        EXPECT_TRUE(StartsWith(r.response, burst + "\r\n")) << c.what;
        EXPECT_EQ(r.response.substr(burst.size() + 2), tail) << c.what;
        if (c.code == 2) {
            EXPECT_EQ(r.message, kStalled);
        }
    }
}

// ---- tags ------------------------------------------------------------------------

TEST(StripTags, RemovesSpansWithinOneLine)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<p>x</p>", "x"},
        {"a < b", "a < b"},
        {"a <b> c <d", "a  c <d"},
        {"<<a>>", ">"},
        {"no tags", "no tags"},
        {"", ""},
        {"<>", ""},
        {"&lt;p&gt;", "&lt;p&gt;"},
        {"<a href=\"x\">\x93\xfa\x96\x7b</a>\r\n", "\x93\xfa\x96\x7b\r\n"},
        {"*VMailCgi=<i>http://h/</i>", "*VMailCgi=http://h/"},
    };
    for (const Case& c : cases) {
        std::string line = c.in;
        CH_Http::StripTags(line);
        EXPECT_EQ(line, c.out) << c.in;
    }
}

}  // namespace
