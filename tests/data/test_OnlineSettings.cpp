// The online settings: the line and block readers and the reply's line ends
// as tables, then the fetch from the loopback information service: values
// from LF and CR LF replies, markup, the mode's conversion, addresses that
// are not web addresses, failures that are told and retried, and the one
// fetch per run.
#include <gtest/gtest.h>

#include <string>

#include "OnlineTestUtil.h"
#include "data/OnlineSettings.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

using onlinetest::OnlineTest;
using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;

namespace {

// PrepareReplyText puts a line feed in front, so that the first line can be found like the others,
// and drops the CRs before a line feed, even two of them. A CR with no line feed after it stays.
TEST(OnlineSettingsText, LinesEndInOneLineFeed)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "\n"},
        {"a=1\r\n", "\na=1\n"},
        {"a=1\r\r\nb=2\r\r\n", "\na=1\nb=2\n"},
        {"a=1\nb=2", "\na=1\nb=2"},
        {"a\rb\r", "\na\rb\r"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        PrepareReplyText(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// GetSettingLine looks for a line feed, the key and the separator in one piece and takes what
// follows, up to the next line feed or the end of the text. Without such a place it returns 0 and
// hands out the default.
TEST(OnlineSettingsText, SettingLine)
{
    struct Case {
        const char* text;
        const char* key;
        const char* sep;
        int32_t found;
        const char* value;
    } cases[] = {
        {"\n*VMailCgi=http://h/mail.cgi\n", "*VMailCgi", "=", 1, "http://h/mail.cgi"},
        // The separator must follow the key directly.
        {"\n*VMailCgiArg=t\n*VMailCgi=u\n", "*VMailCgi", "=", 1, "u"},
        {"\n*VMailCgiArg=t\n", "*VMailCgi", "=", 0, "dflt"},
        // The first of two lines wins.
        {"\n*K=first\n*K=second\n", "*K", "=", 1, "first"},
        // Only at the start of a line.
        {"\nx*K=inner\n", "*K", "=", 0, "dflt"},
        {"*K=no leading line feed", "*K", "=", 0, "dflt"},
        // To the end of the text without a line feed; an empty value.
        {"\n*K=last", "*K", "=", 1, "last"},
        {"\n*K=\n", "*K", "=", 1, ""},
        // Backslash-n pairs become line feeds; a trailing CR goes.
        {"\n*K=one\\ntwo\\n\n", "*K", "=", 1, "one\ntwo\n"},
        {"\n*K=v\r\n", "*K", "=", 1, "v"},
        {"\n*K=v\r", "*K", "=", 1, "v"},
        // 表 ends in the byte of a backslash: "表n" stays as it is.
        {"\n*K=\x95\x5Cn\\n\n", "*K", "=", 1, "\x95\x5Cn\n"},
        {"\nERR\tfailed\r\n", "ERR", "\t", 1, "failed"},
        {"\nERR\t\r\n", "ERR", "\t", 1, ""},
    };
    for (const Case& c : cases) {
        // The filler shows that the output is overwritten in both outcomes, with the value or with
        // the default, and not appended to.
        std::string out = "junk";
        EXPECT_EQ(GetSettingLine(c.text, c.key, c.sep, "dflt", out), c.found) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

// The block lies between two marker lines, each of which needs a line feed before and after it.
// The text keeps its last line feed, and backslash-n pairs stay as they are, unlike in a setting
// line. An empty block counts as not found, but one holding a single blank line gives "\n".
TEST(OnlineSettingsText, SettingBlock)
{
    struct Case {
        const char* text;
        int32_t found;
        const char* notice;
    } cases[] = {
        {"\n*VMailMsgSt\nline 1\nline\\n2\n*VMailMsgEd\n", 1, "line 1\nline\\n2\n"},
        {"\nx\n*VMailMsgSt\n\n*VMailMsgEd\ny\n", 1, "\n"},
        {"\n*VMailMsgSt\n*VMailMsgEd\n", 0, "dflt"},
        {"\n*VMailMsgSt\nnotice without end\n", 0, "dflt"},
        {"\n*VMailMsgSt\nno line feed after the end\n*VMailMsgEd", 0, "dflt"},
        {"\n *VMailMsgSt\nx\n*VMailMsgEd\n", 0, "dflt"},
        {"\n*VMailMsgSt\n\x93\xfa\x96\x7b\n*VMailMsgEd\n", 1, "\x93\xfa\x96\x7b\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(GetSettingBlock(c.text, "*VMailMsgSt", "*VMailMsgEd", "dflt", out), c.found) << c.text;
        EXPECT_EQ(out, c.notice) << c.text;
    }
}

TEST(OnlineSettingsText, WebAddresses)
{
    for (const char* yes : {"http://h/", "https://h/x", "HTTP://H", "Https://h"}) EXPECT_TRUE(IsWebAddress(yes)) << yes;
    for (const char* no : {"", "http:/h", "ftp://h", "file:///etc/passwd", "/usr/bin/x", "javascript:alert(1)",
                           " http://h", "mailto:a@b"})
        EXPECT_FALSE(IsWebAddress(no)) << no;
    // A null pointer is a permitted argument and counts as no web address.
    EXPECT_FALSE(IsWebAddress(nullptr));
}

// ---- the fetch --------------------------------------------------------------------

const char kInfo[] =
    "<html><body>\n"
    "<p>Kestrin online settings</p>\n"
    "*VMailMode=1<br>\n"
    "*VMailCgi=http://127.0.0.1:9/cgi-bin/mail.cgi\n"
    "*VMailCgiArg=mode=**s_mode**&sub=**s_sub**&from=**s_from**&to=**s_to**&body=**s_body**\n"
    "*VMailDomain=@example.jp,@brisel.example\n"
    "*VMailTargetMsg=対象は\\n携帯です\n"
    "*VMailTargetSyousaiMsg=<b>詳細</b>の説明\n"
    "*VMailMsgSt\n"
    "お知らせ1\n"
    "お知らせ\\n2\n"
    "*VMailMsgEd\n"
    "*UpdateCgi=http://127.0.0.1:9/upd.cgi?v=**vn1**\n"
    "*UrlGetDtInfo=https://127.0.0.1:9/links.html\n"
    "</body></html>\n";

// The starting values differ from what a reply in these tests or a missing key gives (-1 and empty
// texts), so a getter that leaves its argument alone is noticed.
struct Loaded {
    int32_t mode = 99;
    std::string cgi = "x", arg = "x", domain = "x", target = "x", detail = "x", notice = "x", update = "x",
                links = "x";
};

// Expects success from all nine getters, which they report for a missing key as well. If nothing
// is loaded yet, the first getter does the fetch. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
Loaded ReadAll()
{
    Loaded v;
    EXPECT_EQ(GetVMailMode(v.mode), 1);
    EXPECT_EQ(GetVMailCgi(v.cgi), 1);
    EXPECT_EQ(GetVMailCgiArg(v.arg), 1);
    EXPECT_EQ(GetVMailDomain(v.domain), 1);
    EXPECT_EQ(GetVMailTargetMsg(v.target), 1);
    EXPECT_EQ(GetVMailTargetSyousaiMsg(v.detail), 1);
    EXPECT_EQ(GetVMailMsg(v.notice), 1);
    EXPECT_EQ(GetUpdateCgi(v.update), 1);
    EXPECT_EQ(GetUrlGetDtInfo(v.links), 1);
    return v;
}

// The input must hold bare line feeds: one that already has a CR would get a second.
std::string WithCrLf(const std::string& lf)
{
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST_F(OnlineTest, ValuesComeFromTheInformationServiceOncePerRun)
{
    for (bool crlf : {false, true}) {
        // Without the reset the second round would be answered from the values of the first, and
        // the CR LF reply would not be fetched.
        ResetOnlineSettings();
        std::string body = crlf ? WithCrLf(kInfo) : kInfo;
        // The handler refers to body, which is declared first and so is destroyed only after the
        // server.
        TestHttpServer server([&](TestHttpExchange& x) { x.reply(200, body); });
        SetSettingText(kSetInfoUrl, server.url("/cgi-bin/652/652_info.cgi").c_str());

        ASSERT_EQ(LoadOnlineSettings(), 1);
        Loaded v = ReadAll();
        EXPECT_EQ(v.mode, 1);
        EXPECT_EQ(v.cgi, "http://127.0.0.1:9/cgi-bin/mail.cgi");
        EXPECT_EQ(v.arg, "mode=**s_mode**&sub=**s_sub**&from=**s_from**&to=**s_to**&body=**s_body**");
        EXPECT_EQ(v.domain, "@example.jp,@brisel.example");
        EXPECT_EQ(v.target, "対象は\n携帯です");
        // The tags around the first word are gone: markup is removed from the reply before the
        // value is handed out.
        EXPECT_EQ(v.detail, "詳細の説明");
        // The notice keeps its backslash-n as two characters, while the target message above has
        // it turned into a line feed.
        EXPECT_EQ(v.notice, "お知らせ1\nお知らせ\\n2\n");
        EXPECT_EQ(v.update, "http://127.0.0.1:9/upd.cgi?v=**vn1**");
        EXPECT_EQ(v.links, "https://127.0.0.1:9/links.html");
        EXPECT_TRUE(sink.shown.empty());

        // LoadOnlineSettings and the nine getters make ten calls, and together they may send only
        // one request.
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 1u) << "one fetch for all the getters";
        EXPECT_EQ(reqs[0].target, "/cgi-bin/652/652_info.cgi");
        // The request has no Content-Length header, so it announces no body.
        EXPECT_EQ(reqs[0].header("Content-Length"), nullptr);

        server.stop();
        // With the server stopped, the 1 can only come from the values already held.
        EXPECT_EQ(LoadOnlineSettings(), 1);
    }
}

TEST_F(OnlineTest, MissingKeysKeepTheirInitialValues)
{
    // The key *VMailModeX begins like *VMailMode but must not be read as it, so the mode stays at
    // -1 and does not become 5.
    TestHttpServer server([](TestHttpExchange& x) { x.reply(200, "<p>nothing here</p>\n*VMailModeX=5\n"); });
    SetSettingText(kSetInfoUrl, server.url("/info").c_str());
    ASSERT_EQ(LoadOnlineSettings(), 1);
    // A reply without one known key is still a successful fetch: the getters return 1 and
    // overwrite the fillers with the initial values.
    Loaded v = ReadAll();
    EXPECT_EQ(v.mode, -1);
    for (const std::string* s : {&v.cgi, &v.arg, &v.domain, &v.target, &v.detail, &v.notice, &v.update, &v.links})
        EXPECT_EQ(*s, "");
    // The reply counts as the one fetch of the run even though it brought no values, so no second
    // request goes out.
    EXPECT_EQ(LoadOnlineSettings(), 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Leading blanks are skipped, a sign is taken, and reading stops at the first character that is no
// digit, so "  12abc" gives 12. A value without digits gives 0, whereas a missing line leaves -1.
TEST_F(OnlineTest, ModeIsReadAsADecimalNumber)
{
    struct Case {
        const char* line;
        int32_t mode;
    } cases[] = {
        {"*VMailMode=0", 0},       {"*VMailMode=1", 1},    {"*VMailMode=  12abc", 12},
        {"*VMailMode=-3", -3},     {"*VMailMode=", 0},     {"*VMailMode=on", 0},
        {"*VMailMode=+7\r", 7},    {"other=1", -1},
    };
    for (const Case& c : cases) {
        // Each line needs a fetch of its own; otherwise the mode from the first one would answer
        // for the rest.
        ResetOnlineSettings();
        std::string body = std::string(c.line) + "\n";
        TestHttpServer server([&](TestHttpExchange& x) { x.reply(200, body); });
        SetSettingText(kSetInfoUrl, server.url("/").c_str());
        int32_t mode = 99;
        EXPECT_EQ(GetVMailMode(mode), 1);
        EXPECT_EQ(mode, c.mode) << c.line;
    }
}

TEST_F(OnlineTest, OnlyWebAddressesAreTakenForAddresses)
{
    TestHttpServer server([](TestHttpExchange& x) {
        x.reply(200,
                "*VMailCgi=file:///etc/passwd\n*UpdateCgi=/usr/bin/update\n*UrlGetDtInfo=javascript:alert(1)\n"
                "*VMailCgiArg=kept as text\n");
    });
    SetSettingText(kSetInfoUrl, server.url("/").c_str());
    // No load comes before this: the first getter in ReadAll fetches. The getters still return 1
    // for a refused address, and the caller sees it only as an empty text.
    Loaded v = ReadAll();
    EXPECT_EQ(v.cgi, "");
    EXPECT_EQ(v.update, "");
    EXPECT_EQ(v.links, "");
    // The argument text is no address, so it is not put through the address check.
    EXPECT_EQ(v.arg, "kept as text");
}

TEST_F(OnlineTest, FailedFetchIsToldStoresNothingAndIsTriedAgain)
{
    // The handler reads status anew for each request, so changing it below turns the same server
    // from failing to working.
    int status = 500;
    TestHttpServer server([&](TestHttpExchange& x) { x.reply(status, "*VMailMode=0\n"); });
    SetSettingText(kSetInfoUrl, server.url("/").c_str());

    std::string cgi = "untouched";
    // A failed fetch returns 0 and leaves the argument as it was. This sets it apart from a
    // missing key, which returns 1 with an empty text.
    EXPECT_EQ(GetVMailCgi(cgi), 0);
    EXPECT_EQ(cgi, "untouched");
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].kind, kMessageInformation);
    EXPECT_EQ(sink.shown[0].text, "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ 500\n");
    EXPECT_EQ(sink.shown[0].button, "確認(&X)");

    status = 200;
    int32_t mode = 99;
    // The earlier failure is not remembered, so another getter fetches again. The mode 0 comes
    // from this second reply, since neither the filler 99 nor the initial -1 is 0.
    EXPECT_EQ(GetVMailMode(mode), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(server.requests().size(), 2u);
    // The count still includes the message of the first attempt; the successful one adds none.
    EXPECT_EQ(sink.shown.size(), 1u);
}

// Every status of the 200s is a success; the others around them fail.
TEST_F(OnlineTest, AnyStatusOfTheTwoHundredsIsASuccess)
{
    struct Case {
        int status;
        int32_t result;
    } cases[] = {{201, 1}, {203, 1}, {299, 1}, {300, 0}, {404, 0}};
    for (const Case& c : cases) {
        ResetOnlineSettings();
        // The sink keeps its messages from round to round. Without the clear, the 404 round would
        // find the message of the 300 round as well and count two.
        sink.shown.clear();
        TestHttpServer server([&](TestHttpExchange& x) { x.reply(c.status, "*VMailMode=4\n"); });
        SetSettingText(kSetInfoUrl, server.url("/").c_str());
        int32_t mode = 99;
        EXPECT_EQ(GetVMailMode(mode), c.result) << c.status;
        // The body holds a mode in each case, yet with a failing status it is not used and the
        // filler 99 remains.
        EXPECT_EQ(mode, c.result ? 4 : 99) << c.status;
        if (c.result) {
            EXPECT_TRUE(sink.shown.empty()) << c.status;
        } else {
            ASSERT_EQ(sink.shown.size(), 1u) << c.status;
            EXPECT_EQ(sink.shown[0].text,
                      "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ " + std::to_string(c.status) + "\n");
        }
    }
}

TEST_F(OnlineTest, ConnectionFailureShowsTheClientsMessage)
{
    // Nothing listens on this port, so the attempt ends before there is an HTTP status. The
    // message therefore has a different first line from that of a bad status and carries the
    // client's own error text.
    int port = testsupport::ClosedLoopbackPort();
    SetSettingText(kSetInfoUrl, ("http://127.0.0.1:" + std::to_string(port) + "/info").c_str());
    EXPECT_EQ(LoadOnlineSettings(), 0);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "インターネットの接続に失敗しました。\n\nWinIet()エラー (7) サーバー（127.0.0.1）に接続できませんでした。");

    // No reset is needed between the two attempts, because a failed one leaves nothing loaded.
    // This address is turned down for its scheme, and its message is added after the first.
    SetSettingText(kSetInfoUrl, "ftp://127.0.0.1/info");
    EXPECT_EQ(LoadOnlineSettings(), 0);
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_EQ(sink.shown[1].text,
              "インターネットの接続に失敗しました。\n\nＵＲＬの先頭は、http:// を指定してください。\n(ftp://127.0.0.1/info)");
}

TEST_F(OnlineTest, InformationServiceMayBeHttps)
{
    TestHttpServer tls([](TestHttpExchange& x) { x.reply(200, "*VMailMode=3\r\n"); }, TestHttpServer::Mode::Tls);
    // The server's certificate is written to a file that the client is told to trust; this has to
    // be in place before the getter connects.
    dir.write("trust.pem", tls.certificatePem());
    // The current options are read, changed in two fields and set again as a whole, so the others
    // keep their values.
    HttpTransportOptions o = GetHttpTransportOptions();
    o.trustFile = dir.file("trust.pem");
    o.connectTimeoutMs = 15000;  // the TLS handshake counts into it
    SetHttpTransportOptions(o);
    SetSettingText(kSetInfoUrl, tls.url("/info").c_str());
    int32_t mode = 0;
    EXPECT_EQ(GetVMailMode(mode), 1);
    EXPECT_EQ(mode, 3);
}

}  // namespace
