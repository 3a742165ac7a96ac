// The mail request without its dialog: the body from the selected haiku,
// the field encoding and the one-pass template as tables, the reply check,
// and whole sends to the loopback mail service with the history record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "HaikuTestUtil.h"
#include "OnlineTestUtil.h"
#include "base/core/BitSet.h"
#include "base/core/DateTime.h"
#include "base/core/ProgressDlg.h"
#include "data/MailSend.h"
#include "data/NotebookList.h"
#include "data/SD_AdrBook.h"
#include "data/SD_MailRireki.h"
#include "data/SD_honbun.h"
#include "platform/fs/Fs.h"
#include "support/FakeProgressWindow.h"
#include "support/TestHttpServer.h"

using onlinetest::OnlineTest;
using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;

namespace {

// Letters, digits and the four signs * - . _ pass unchanged, and each other byte becomes % and two
// upper-case hex digits, so a blank is %20 and not a plus sign. Both bytes of a double-byte
// character are escaped even where the second alone would pass: 83 41 gives %83%41, not %83A.
TEST(PercentEncode, Fields)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"abcXYZ019", "abcXYZ019"},
        {"*-._", "*-._"},
        {"a b", "a%20b"},
        {"a\nb", "a%0Ab"},
        {"+&=%~!\"'", "%2B%26%3D%25%7E%21%22%27"},
        {"me@x.jp", "me%40x.jp"},
        {"\x93\xfa\x96\x7b", "%93%FA%96%7B"},            // 日本
        {"\x95\x5c", "%95%5C"},                          // 表: the second byte is a backslash
        {"\x83\x41\x83\x61", "%83%41%83%61"},            // アャ: second bytes are letters
        {"\xb1\xdd", "%B1%DD"},                          // ｱﾝ: half-width kana
        {"\x81\x40", "%81%40"},                          // the full-width blank
        {"ab\x93", "ab%93"},                             // a lone lead byte at the end
        {"\x80\xa0\xfd", "%80%A0%FD"},                   // bytes that lead nothing
    };
    for (const Case& c : cases) {
        // The old text shows that the result replaces what the string held: the row with empty
        // input must leave nothing of it.
        std::string out = "junk";
        PercentEncode(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string out = "junk";
    // A null field counts as an empty one and clears the string too.
    PercentEncode(nullptr, out);
    EXPECT_EQ(out, "");
}

// The encoding leaves * and _ alone, so a subject "**s_body**" reaches the request still looking
// like a placeholder. Filling the names one after another would then put the body into the
// subject. One walk over the template gives "s=**s_body**&b=BODY" instead.
TEST(MailRequest, PlaceholdersAreFilledInOnePass)
{
    struct Case {
        const char* tmpl;
        const char* subject;
        const char* from;
        const char* to;
        const char* body;
        const char* request;
    } cases[] = {
        {"m=**s_mode**&s=**s_sub**&f=**s_from**&t=**s_to**&b=**s_body**", "Hi there", "me@x.jp", "you@y.jp",
         "\x93\xfa\n", "m=1&s=Hi%20there&f=me%40x.jp&t=you%40y.jp&b=%93%FA%0A"},
        // Every occurrence, in any order.
        {"**s_body**|**s_mode**|**s_mode**", "s", "f", "t", "b", "b|1|1"},
        // Text put in is never searched again.
        {"s=**s_sub**&b=**s_body**", "**s_body**", "f", "t", "BODY", "s=**s_body**&b=BODY"},
        {"f=**s_from**&t=**s_to**", "s", "**s_to**", "x", "b", "f=**s_to**&t=x"},
        // Unknown or broken placeholders stay.
        {"**s_other**&**s_sub*&**s_sub**", "S", "f", "t", "b", "**s_other**&**s_sub*&S"},
        // A placeholder is not found on the second byte of a character.
        {"\x95\x5c**s_sub**", "S", "f", "t", "b", "\x95\x5cS"},
        {"", "S", "f", "t", "b", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildMailRequest(c.tmpl, c.subject, c.from, c.to, c.body), c.request) << c.tmpl;
}

// A reply is a refusal when one of its lines begins with ERR and a tab and has text after it. In
// "status\r\r\nERR\tline\\ntwo\r\r\n" the second line matches, its carriage returns are dropped,
// and the two characters backslash and n become a line feed. An ERR line without text is an
// acceptance.
TEST(MailReply, ErrLine)
{
    struct Case {
        const char* reply;  // as the client returns it
        int32_t accepted;
        const char* error;
    } cases[] = {
        {"", 1, ""},
        {"OK\r\n", 1, ""},
        {"ERR\t\r\n", 1, ""},
        {"ERR\t\r\r\n", 1, ""},
        {"ERR\tbad address\r\n", 0, "bad address"},
        {"ERR\tbad address\r\r\n", 0, "bad address"},
        {"status\r\r\nERR\tline\\ntwo\r\r\n", 0, "line\ntwo"},
        {"XERR\tnot at the start\r\n", 1, ""},
        {"ERR=not a tab\r\n", 1, ""},
        {"ERR\t\x83\x41\x83\x68\x83\x8c\x83\x58\r\n", 0, "\x83\x41\x83\x68\x83\x8c\x83\x58"},
    };
    for (const Case& c : cases) {
        // An accepted reply must empty the error text, not leave it as it was.
        std::string error = "junk";
        EXPECT_EQ(CheckMailReply(c.reply, &error), c.accepted) << c.reply;
        EXPECT_EQ(error, c.error) << c.reply;
    }
}

// ---- with the open notebook -------------------------------------------------------

bool FixedNow(SystemTimeFields& out)
{
    // Clears the fields that are not set below. The history shows this time as 2025年04月05日13時14分,
    // without the seconds.
    out = SystemTimeFields{};
    out.year = 2025;
    out.month = 4;
    out.day = 5;
    out.hour = 13;
    out.minute = 14;
    out.second = 15;
    return true;
}

// Fixture for whole sends: notebook 0 is the current one, the address book holds a single entry,
// and the history starts empty. SendMail gets the two stores and the service's address through the
// MailSendTarget that Target() fills, and Part() reads back what was recorded.
class MailSendTest : public OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        // The clock must stand still before a send, since the record's date is compared as text.
        // TearDown gives the real source back.
        SetLocalTimeSource(FixedNow);
        ASSERT_TRUE(pfs::makeDirs(GetSettingText(kSetDataFolder)));
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);  // notebook 0 "折々の句"
        SetSettingInt(kSetCurrentNotebook, 0);
        // The one entry of the book. The recipient's name in a history record comes from here when
        // the address matches, so the tests can tell a found name from the bare address.
        ASSERT_EQ(book.set(kAdrName, "山田太郎"), 0);
        ASSERT_EQ(book.set(kAdrMail, "taro@example.jp"), 0);
        ASSERT_EQ(book.put(1, nullptr), 0);
    }
    void TearDown() override
    {
        SetLocalTimeSource(nullptr);
        // The haiku table is shared by the whole process, so the rows one test loaded are dropped
        // before the next one starts.
        SD_honbun_table()->Create();
        SD_honbun_clearall();
        OnlineTest::TearDown();
    }

    MailSendTarget Target(const std::string& url)
    {
        // The target keeps only a pointer to the URL, while callers pass a temporary string, so
        // the text is kept in the fixture. The next call of Target() overwrites it, which makes a
        // target good only until then.
        url_ = url;
        MailSendTarget t;
        t.cgiUrl = url_.c_str();
        t.requestTemplate = kTemplate;
        t.addressBook = &book;
        t.history = &history;
        return t;
    }
    std::string Part(int32_t row, int32_t part)
    {
        std::string out;
        // get() makes the row the current record and naiyo() reads one part of it, so the order
        // matters.
        EXPECT_EQ(history.get(row), 0);
        EXPECT_EQ(history.naiyo(out, part), 0);
        return out;
    }

    static constexpr const char* kTemplate = "mode=**s_mode**&to=**s_to**&from=**s_from**&sub=**s_sub**&body=**s_body**";
    CSD_AdrBook book;
    CSD_MailRireki history;
    std::string url_;
};

// BuildMailBody takes only the row set and reads the texts from the open notebook's table. That is
// why the haiku are first saved to the notebook's file and loaded with SD_honbun_load.
TEST_F(MailSendTest, BodyHoldsTheSelectedHaikuInTableOrder)
{
    ASSERT_TRUE(pfs::makeDirs(GetSettingText(kSetNotebookFolder)));
    CHaikuTable table;
    haikutest::Fill(table, {{"古池や蛙飛び込む水の音", 0, 1}, {"閑さや岩にしみ入る蝉の声", 0, 2}, {"菜の花や月は東に日は西に", 0, 3}});
    ASSERT_EQ(table.Save(GetSettingText(kSetNotebookHaikuFile)), 0);
    ASSERT_EQ(SD_honbun_load(), 0);

    CBitSet rows(16);
    // Row 2 is set before row 0, yet the body lists row 0 first: the table's order counts, not the
    // order of choosing. Every haiku ends with CR LF, the last one too.
    rows.Set(2);
    rows.Set(0);
    rows.Set(9);  // no such row: skipped
    std::string body = "junk";
    BuildMailBody(&rows, body);
    EXPECT_EQ(body, "古池や蛙飛び込む水の音\r\n菜の花や月は東に日は西に\r\n");

    // An empty set and a null set both give an empty body, and the text of the call before must
    // not remain.
    CBitSet none(16);
    BuildMailBody(&none, body);
    EXPECT_EQ(body, "");
    body = "junk";
    BuildMailBody(nullptr, body);
    EXPECT_EQ(body, "");
}

TEST_F(MailSendTest, AcceptedMailIsSentEncodedAndRecorded)
{
    // An ERR line with nothing after the tab, which still means that the mail was taken.
    TestHttpServer service([](TestHttpExchange& x) { x.reply(200, "ERR\t\r\n"); });
    const char* body = "\x93\xfa\x96\x7b\r\nab c\r\n";  // 日本 / ab c
    ASSERT_EQ(SendMail(Target(service.url("/cgi-bin/mail.cgi")), "me@x.jp", "taro@example.jp", "\x95\x5c題", body), 1);

    auto reqs = service.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/cgi-bin/mail.cgi");
    // The form fields travel in the body although the method is GET. The line ends shrink from CR
    // LF to a single line feed, sent as %0A, and the history keeps the body in that form too.
    EXPECT_EQ(reqs[0].body,
              "mode=1&to=taro%40example.jp&from=me%40x.jp&sub=%95%5C%91%E8&body=%93%FA%96%7B%0Aab%20c%0A");
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Briselメールを送信しました。"}));
    EXPECT_EQ(sink.shown[0].kind, kMessageInformation);

    ASSERT_EQ(history.info(5), 1);
    EXPECT_EQ(history.info(3), 1);
    // With the era display off the year is compared in its western form.
    SetSettingInt(kSetEraDisplay, 0);
    EXPECT_EQ(Part(0, kMailDate), "2025年04月05日13時14分");
    EXPECT_EQ(Part(0, kMailToName), "山田太郎");
    EXPECT_EQ(Part(0, kMailToAddress), "taro@example.jp");
    EXPECT_EQ(Part(0, kMailFrom), "me@x.jp");
    EXPECT_EQ(Part(0, kMailSubject), "\x95\x5c題");
    EXPECT_EQ(Part(0, kMailBody), "\x93\xfa\x96\x7b\nab c\n");
    EXPECT_EQ(Part(0, kMailNotebook), "折々の句");
}

TEST_F(MailSendTest, RequestWaitsUnderTheProgressWindow)
{
    TestHttpServer service([](TestHttpExchange& x) { x.reply(200, ""); });
    MailSendTarget target = Target(service.url("/"));
    target.showProgress = 1;
    {
        testsupport::FakeProgressWindow window;
        // The port holds a bare pointer to the window, so the previous one is put back before the
        // fake goes out of scope.
        uiport::ProgressWindow* previous = uiport::ports().progress.exchange(&window);
        EXPECT_EQ(SendMail(target, "me@x.jp", "taro@example.jp", "s", "b"), 1);
        uiport::ports().progress.store(previous);
        EXPECT_EQ(window.runs, 1);
        EXPECT_EQ(window.opened.title, "Briselメール送信");
        EXPECT_EQ(window.opened.line[0], "Briselメールを送信しています。");
        EXPECT_EQ(window.opened.abortMode, 1) << "no usable abort";
    }
    // No window can be opened: the mail goes all the same, once.
    uiport::ProgressWindow* previous = uiport::ports().progress.exchange(nullptr);
    EXPECT_EQ(SendMail(target, "me@x.jp", "taro@example.jp", "s", "b"), 1);
    uiport::ports().progress.store(previous);
    // One request from each of the two sends: the attempt without a window neither loses the mail
    // nor sends it twice.
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(history.info(5), 2);
}

// The program ends around a send (its stops last for the rest of the
// process, so each row runs in a process of its own): the mail is not sent
// (nothing reaches the service when the end came first), nothing is told
// and nothing recorded.
TEST_F(MailSendTest, ASendStoppedAsTheProgramEndsIsNotSentNorRecorded)
{
    const struct Case {
        const char* what;
        bool stopFirst;  // the end began before the send; else 300 ms into its request
    } cases[] = {
        {"begun after the end began", true},
        {"the request held by the service", false},
    };
    // The service runs a thread: each row runs in a new process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The service never answers, so in the second row only the stop can end the request.
        TestHttpServer service([](TestHttpExchange& x) { x.stall(); });
        MailSendTarget target = Target(service.url("/"));
        target.showProgress = 1;
        // The block runs in the child process and the parent sees only its exit code. The child
        // therefore does the comparing itself, prints the values when they are wrong and leaves
        // with 1.
        EXPECT_EXIT(
            {
                HttpTransportOptions o;
                o.stallTimeoutMs = 30000;
                SetHttpTransportOptions(o);
                testsupport::FakeProgressWindow window;
                uiport::ports().progress.store(&window);
                if (c.stopFirst) ProgressDlgStop();
                std::thread end([&] {
                    // In the first row the stop has already been made. The thread is started all
                    // the same so that the join below serves both rows.
                    if (c.stopFirst) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    // The request held by the service is ended as well as the progress window; the
                    // stall limit of 30 seconds is far beyond the 300 ms waited here.
                    StopHttpRequests();
                    ProgressDlgStop();
                });
                const int32_t sent = SendMail(target, "me@x.jp", "taro@example.jp", "s", "b");
                end.join();
                const size_t requests = service.requests().size();
                if (sent != 0 || !sink.shown.empty() || history.info(5) != 0 || requests != (c.stopFirst ? 0u : 1u)) {
                    std::fprintf(stderr, "sent %d, told %zu, recorded %d, requests %zu\n", sent, sink.shown.size(),
                                 static_cast<int>(history.info(5)), requests);
                    // Leaves at once without running destructors, so the child does not clean up
                    // the fixture or the service.
                    _exit(1);
                }
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(MailSendTest, RecipientNameNeedsTheExactAddress)
{
    TestHttpServer service([](TestHttpExchange& x) { x.reply(200, ""); });
    ASSERT_EQ(SendMail(Target(service.url("/")), "me@x.jp", "Taro@example.jp", "s", "b"), 1);
    EXPECT_EQ(Part(0, kMailToName), "Taro@example.jp");

    // Without stores the mail is sent all the same.
    MailSendTarget bare;
    // The URL is still the one stored by Target() above. This target names no address book and no
    // history.
    bare.cgiUrl = url_.c_str();
    bare.requestTemplate = kTemplate;
    EXPECT_EQ(SendMail(bare, "me@x.jp", "taro@example.jp", "s", "b"), 1);
    // Still the one record of the first send.
    EXPECT_EQ(history.info(5), 1);
}

// A notebook number that is not in the list costs only the name: the mail is sent and the record
// is written.
TEST_F(MailSendTest, NotebookNameIsEmptyWhenTheNotebookIsNotListed)
{
    SetSettingInt(kSetCurrentNotebook, 4711);
    TestHttpServer service([](TestHttpExchange& x) { x.reply(200, "\r\n"); });
    ASSERT_EQ(SendMail(Target(service.url("/")), "me@x.jp", "taro@example.jp", "s", "b"), 1);
    EXPECT_EQ(Part(0, kMailNotebook), "");
}

// Four ways to fail: the service refuses, it answers 503, nothing listens on the port, and the URL
// is empty. Each must return 0, show exactly one message and leave the history empty.
TEST_F(MailSendTest, FailuresAreToldAndNothingIsRecorded)
{
    int port = testsupport::ClosedLoopbackPort();
    // The service sends a backslash and an n here; the message shown has a real line break in that
    // place.
    std::string refused = "ERR\tアドレスが違います\\n確認してください\r\n";
    TestHttpServer service([&](TestHttpExchange& x) {
        if (x.request().target == "/refuse") x.reply(200, refused);
        else x.reply(503, "busy\n");
    });
    struct Case {
        std::string url;
        std::string message;  // the start of the message
    } cases[] = {
        {service.url("/refuse"), "Briselメールの送信に失敗しました。\n\nアドレスが違います\n確認してください"},
        {service.url("/busy"), "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ 503\n"},
        {"http://127.0.0.1:" + std::to_string(port) + "/", "インターネットの接続に失敗しました。\n\nWinIet()エラー (7) サーバー（127.0.0.1）に接続できませんでした。"},
        {"", "インターネットの接続に失敗しました。\n\nＵＲＬの先頭は、http:// を指定してください。\n()"},
    };
    for (const Case& c : cases) {
        // Emptied for every row, so that the count of one below belongs to this send alone.
        sink.shown.clear();
        EXPECT_EQ(SendMail(Target(c.url), "me@x.jp", "taro@example.jp", "s", "b"), 0) << c.url;
        ASSERT_EQ(sink.shown.size(), 1u) << c.url;
        // Compares only the start, because the table gives just the beginning of each message.
        EXPECT_EQ(sink.shown[0].text.rfind(c.message, 0), 0u) << c.url;
        EXPECT_EQ(history.info(5), 0);
    }
}

}  // namespace
