// Mail from the main window: the mail command's rule (1 to 100 selected
// rows) and its place in the menu, a whole send through the loopback mail
// service with the history it leaves, the service refusing, failing, timing
// out and cutting its reply (the dialog keeps what was typed), the checks
// before a send, what stops the dialog from opening, the address book
// reached from the dialog, the history command, and a picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KestrinAppTest.h"
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/MailSendDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "childdlg/AdrBookInfoInpDlg.h"
#include "childdlg/AdrBookListDlg.h"
#include "childdlg/LogView.h"
#include "childdlg/MailDlgTestSupport.h"
#include "childdlg/MailRirekiListDlg.h"
#include "childdlg/MsgPorts.h"
#include "childdlg/SessionEndWrites.h"
#include "data/MailSend.h"
#include "data/SD_AdrBook.h"
#include "data/SD_MailRireki.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ProgressDialog.h"
#include "support/HttpBounds.h"
#include "support/qt/FieldUndo.h"

using namespace apptest;
using namespace Qt::StringLiterals;
using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;

namespace {

constexpr int kYes = 1;  // the middle button: the first of two
constexpr int kNo = 2;

using maildlgtest::WhenModal;

// Two loopback servers stand in for the service. The info server answers with the settings text,
// which names the CGI address, and the mail server plays that CGI and keeps the requests it got. A
// test changes either answer through SetSettings or SetMailHandler, starts the frame with
// StartWithService, then drives the dialog and looks at the messages in the sink, the requests and
// the files left behind.
class MailCommandTest : public KestrinAppTest {
protected:
    void SetUp() override
    {
        KestrinAppTest::SetUp();
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        // The handler is copied under the lock and called after it is released. One that stalls
        // would otherwise hold the mutex and block the test's next SetMailHandler.
        mail = std::make_unique<TestHttpServer>([this](TestHttpExchange& x) {
            std::function<void(TestHttpExchange&)> h;
            {
                std::lock_guard<std::mutex> lock(mutex);
                h = mailHandler;
            }
            h(x);
        });
        // A reply without an ERR line counts as a successful send, so a test that sets no handler
        // of its own gets its mail accepted.
        mailHandler = [](TestHttpExchange& x) { x.reply(200, "<html>OK</html>\r\n"); };
        // The settings text holds the mail server's own URL, so that server has to exist before
        // this line.
        settingsText = maildlgtest::MailSettingsText(mail->url("/cgi-bin/mail.cgi"));
        info = std::make_unique<TestHttpServer>([this](TestHttpExchange& x) {
            std::lock_guard<std::mutex> lock(mutex);
            x.reply(200, settingsText);
        });
        SetHttpTransportOptions(testsupport::TransportForLoad());
        // The ports keep a plain pointer to the fixture's progress window. The earlier pointer is
        // kept so that TearDown can put it back before this window is destroyed.
        previousProgress = uiport::ports().progress.exchange(&progress);
        // Settings fetched by an earlier test would name a server that is gone, so each test
        // starts with none and fetches its own.
        ResetOnlineSettings();
    }
    void TearDown() override
    {
        // The global pointer and options are put back first, while the fixture's members still
        // exist. The servers go last, after the base class has taken down the application side
        // that talks to them.
        uiport::ports().progress.store(previousProgress);
        ResetOnlineSettings();
        SetHttpTransportOptions(HttpTransportOptions{});
        RemoveMsgDlgPorts();
        KestrinAppTest::TearDown();
        mail.reset();
        info.reset();
    }
    // The frame may be null, so callers assert on it before use. The info URL is set after Start,
    // and its port differs from run to run, so it can't be a fixed fixture value.
    CMainFrame* StartWithService()
    {
        CMainFrame* frame = Start();
        InstallMsgDlgPorts();
        SetSettingText(kSetInfoUrl, info->url("/info").c_str());
        return frame;
    }
    // Takes the lock because a request may be reading the handler at that moment. The new handler
    // serves the requests that come after it.
    void SetMailHandler(std::function<void(TestHttpExchange&)> h)
    {
        std::lock_guard<std::mutex> lock(mutex);
        mailHandler = std::move(h);
    }
    // The new text reaches a dialog only if ResetOnlineSettings follows, since settings already
    // fetched would be used again; the tests call the two as a pair.
    void SetSettings(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        settingsText = text;
    }
    // Row -1 addresses the whole grid, so the selection is cleared first and ends up being exactly
    // the given rows; an empty list leaves nothing selected. Events are processed so that whatever
    // follows a selection change has run before the caller looks.
    void SelectRows(CMainFrame* frame, const std::vector<int>& rows)
    {
        CSpreadList* grid = frame->View()->List()->Grid();
        grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        for (int r : rows) grid->SetItemState(r, kSpreadSelected, kSpreadSelected);
        testsupport::processEvents();
    }
    // Sets the three address fields and leaves the body alone, so a test can keep the body made
    // from the selection or write its own.
    static void Fill(CMailSendDlg* dlg, const char* from, const char* to, const char* subject)
    {
        dlg->FromEdit()->SetWindowText(from);
        dlg->ToEdit()->SetWindowText(to);
        dlg->SubjectEdit()->SetWindowText(subject);
    }
    // Reads the history back from its file, not from a dialog, and gives one part of each record
    // in stored order. A file that can't be loaded gives an empty list, which then fails the
    // caller's comparison.
    static std::vector<std::string> HistoryPart(int32_t part)
    {
        CSD_MailRireki history;
        std::vector<std::string> out;
        if (history.load(GetSettingText(kSetMailHistoryFile)) != 0) return out;
        for (int r = 0; r < static_cast<int>(history.info(5)); ++r) {
            std::string s;
            // The record buffer is emptied before each get, so nothing of the previous record can
            // show up in this one.
            history.clear();
            EXPECT_EQ(history.get(r), 0);
            history.naiyo(s, part);
            out.push_back(s);
        }
        return out;
    }

    // The server handlers use the mutex, the handler and the settings text through this. Declared
    // before the servers, they are destroyed after them, even when TearDown did not get to reset
    // the servers.
    std::mutex mutex;
    std::function<void(TestHttpExchange&)> mailHandler;
    std::string settingsText;
    std::unique_ptr<TestHttpServer> mail;
    std::unique_ptr<TestHttpServer> info;
    ui::QtProgressWindow progress;
    uiport::ProgressWindow* previousProgress = nullptr;
};

// The cases sit on both sides of each limit: 0 and 1, then 100 and 101. The rule is checked in the
// view and again in the menu action.
TEST_F(MailCommandTest, MailNeedsOneToAHundredSelectedRows)
{
    // A notebook of 120 haiku.
    std::vector<FixtureHaiku> many;
    // The inner loop adds the whole fixture each time. Its 20 haiku reach exactly 120 after six
    // rounds; a fixture of a size that doesn't divide 120 would overshoot and fail the count check
    // below.
    while (many.size() < 120)
        for (FixtureHaiku h : ClassicHaiku()) {
            // With the mark cleared no row is a revision of the one before it, so the limits are
            // tested on plain independent rows.
            h.derived = false;
            many.push_back(h);
        }
    MakeNotebook(1, "百二十句", many);
    SetSettingInt(kSetCurrentNotebook, 1);
    // The notebook choice is written out before the start so that the main window opens on it; the
    // row count below confirms that it did.
    FlushSettings();
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->View()->List()->Grid()->GetItemCount(), 120);
    struct Case {
        int rows;
        bool enabled;
    } cases[] = {{0, false}, {1, true}, {100, true}, {101, false}, {120, false}};
    for (const Case& c : cases) {
        std::vector<int> rows;
        for (int r = 0; r < c.rows; ++r) rows.push_back(r);
        SelectRows(frame, rows);
        EXPECT_EQ(frame->View()->IsCommandEnabled(ID_MAIL_SEND), c.enabled) << c.rows;
        EXPECT_TRUE(frame->View()->IsCommandEnabled(ID_MAIL_HISTORY)) << c.rows;
        // The menu action takes its state from the view in this call, so without it the check
        // below would see the state of the previous case.
        frame->UpdateCommandUI();
        EXPECT_EQ(frame->Action(ID_MAIL_SEND)->isEnabled(), c.enabled) << c.rows;
    }
    // A disabled command does nothing: no dialog, no request.
    frame->View()->OnCommand(ID_MAIL_SEND);
    // The last case left 120 rows selected, so the command is still disabled here. A dialog being
    // prepared would have asked the info server for its settings, so no request means that it was
    // not even begun.
    EXPECT_EQ(info->requests().size(), 0u);

    // Both sit in the tools menu right after the program update.
    QMenu* tools = nullptr;
    for (QAction* a : frame->menuBar()->actions())
        if (a->text() == QStringLiteral(u"管理(&C)")) tools = a->menu();
    ASSERT_NE(tools, nullptr);
    QList<QAction*> items = tools->actions();
    int update = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i] == frame->Action(ID_PROGRAM_UPDATE)) update = i;
    ASSERT_GE(update, 0);
    // Guards the two reads below. With the update at index 4, for example, indexes 5 and 6 are
    // read, so at least 7 items are needed.
    ASSERT_GE(items.size(), update + 3);
    EXPECT_EQ(items[update + 1], frame->Action(ID_MAIL_SEND));
    EXPECT_EQ(items[update + 2], frame->Action(ID_MAIL_HISTORY));
}

TEST_F(MailCommandTest, WholeSendIsEncodedRecordedAndListed)
{
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    // Row 2 is a revision of row 1: only the selected row goes into the body.
    SelectRows(frame, {2, 0});
    std::string body;
    // OnCommand runs the dialog modally and doesn't return until it closes, so the action has to
    // be queued first. The variables it captures by reference outlive that call.
    WhenModal<CMailSendDlg>([&](CMailSendDlg* dlg) {
        body = dlg->BodyEdit()->GetWindowText();
        EXPECT_FALSE(dlg->SendButton()->isEnabled());
        Fill(dlg, " ｍｅ＠ｅｘａｍｐｌｅ．ｃｏｍ ", "hanako@example.jp", "今日の句");
        EXPECT_TRUE(dlg->SendButton()->isEnabled());
        QTest::mouseClick(dlg->SendButton(), Qt::LeftButton);
    });
    sink.answers = {kYes};
    frame->View()->OnCommand(ID_MAIL_SEND);

    // The rows were selected as 2, then 0, yet the body follows the list's order. The full-width
    // space that marks a derived haiku in the list is not carried over.
    EXPECT_EQ(body, "古池や蛙飛びこむ水の音\r\n閑さや岩にしみ入る蝉の声\r\n");
    ASSERT_EQ(sink.seen.size(), 2u) << Last();
    EXPECT_EQ(sink.seen[0].text, "Briselメール送信を行います。\nよろしいですか？");
    // The captions have the same index as the answers: 1 is kYes and 2 is kNo.
    EXPECT_EQ(sink.seen[0].captions[1], "はい(&Y)");
    EXPECT_EQ(sink.seen[0].captions[2], "いいえ(&N)");
    EXPECT_EQ(sink.seen[1].text, "Briselメールを送信しました。");
    EXPECT_EQ(sink.seen[1].kind, kMsgInformation);

    const auto requests = mail->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The parameters travel in the body of a GET, and the target stays the bare CGI path.
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/cgi-bin/mail.cgi");
    std::string encodedBody;
    // The edit control separates lines with CR LF, but the request and the history hold a single
    // LF, so the expected text is written that way.
    PercentEncode("古池や蛙飛びこむ水の音\n閑さや岩にしみ入る蝉の声\n", encodedBody);
    std::string encodedSubject;
    PercentEncode("今日の句", encodedSubject);
    EXPECT_EQ(requests[0].body, "mode=1&sub=" + encodedSubject + "&from=me%40example.com&to=hanako%40example.jp&body=" +
                                    encodedBody);
    // The expected strings above are made by PercentEncode itself and would not show a fault in
    // it. This check fixes the CP932 bytes by hand.
    EXPECT_NE(encodedBody.find("%0A%8A%D5"), std::string::npos) << "line feed, then 閑 as two groups";

    // The history file holds the mail; the own address is remembered.
    EXPECT_EQ(HistoryPart(kMailToName), (std::vector<std::string>{"hanako@example.jp"}));
    EXPECT_EQ(HistoryPart(kMailFrom), (std::vector<std::string>{"me@example.com"}));
    EXPECT_EQ(HistoryPart(kMailSubject), (std::vector<std::string>{"今日の句"}));
    EXPECT_EQ(HistoryPart(kMailBody), (std::vector<std::string>{"古池や蛙飛びこむ水の音\n閑さや岩にしみ入る蝉の声\n"}));
    EXPECT_EQ(HistoryPart(kMailNotebook), (std::vector<std::string>{"名句の手帖"}));
    EXPECT_STREQ(GetSettingText(kSetUserMail), "me@example.com");
    EXPECT_FALSE(pfs::exists(GetSettingText(kSetAddressBookFile))) << "the address book did not change";

    // The history command lists it; the next mail starts from the own address.
    int rows = -1;
    WhenModal<CMailRirekiListDlg>([&](CMailRirekiListDlg* dlg) { rows = dlg->List()->GetItemCount(); });
    frame->View()->OnCommand(ID_MAIL_HISTORY);
    EXPECT_EQ(rows, 1);
    std::string from;
    WhenModal<CMailSendDlg>([&](CMailSendDlg* dlg) {
        from = dlg->FromEdit()->GetWindowText();
        // A widget has focus only in an active window, and the window system may not activate this
        // one, so the focus is checked only when it did. The own address is already filled in, so
        // typing starts at the recipient.
        EXPECT_TRUE(dlg->ToEdit()->EditWidget()->hasFocus() || !dlg->isActiveWindow());
    });
    frame->View()->OnCommand(ID_MAIL_SEND);
    EXPECT_EQ(from, "me@example.com");
    EXPECT_EQ(mail->requests().size(), 1u) << "cancelled: nothing sent";
}

TEST_F(MailCommandTest, FailedSendsKeepTheDialogAndWhatWasTyped)
{
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    SelectRows(frame, {0});
    const int closed = testsupport::ClosedLoopbackPort();
    // Each case ends the exchange at a different point. In the refused one the ERR line comes
    // after another line and is still found, and the backslash and n inside its text must be shown
    // as a real line break.
    struct Case {
        const char* what;
        std::function<void(TestHttpExchange&)> reply;
        std::string cgi;       // empty: the mail server
        const char* message;   // the start of the one message after the question
        bool stalls = false;   // ended by the stall time-out: a short one of its own
    } cases[] = {
        {"refused", [](TestHttpExchange& x) { x.reply(200, "<p>\r\nERR\tあて先が見つかりません\\n確認して下さい\r\n"); }, "",
         "Briselメールの送信に失敗しました。\n\nあて先が見つかりません\n確認して下さい"},
        {"server error", [](TestHttpExchange& x) { x.reply(500, "oops"); }, "",
         "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ 500\n"},
        {"slow", [](TestHttpExchange& x) { x.stall(); }, "", "インターネットの接続に失敗しました。\n\nWinIet()エラー (28) "
         "サーバー（127.0.0.1）からの応答が途絶えたため、通信を打ち切りました。", true},
        {"cut", [](TestHttpExchange& x) { x.send("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\nERR\t"); }, "",
         "インターネットの接続に失敗しました。\n\nWinIet()エラー (18) サーバー（127.0.0.1）からの応答が途中で切れました。"},
        {"down", nullptr, "http://127.0.0.1:" + std::to_string(closed) + "/mail.cgi",
         "インターネットの接続に失敗しました。\n\nWinIet()エラー (7) サーバー（127.0.0.1）に接続できませんでした。"},
    };
    for (const Case& c : cases) {
        // The options are built anew for each case, so the short stall time-out doesn't carry over
        // to the cases after it.
        HttpTransportOptions o = testsupport::TransportForLoad();
        if (c.stalls) o.stallTimeoutMs = 1000;
        SetHttpTransportOptions(o);
        // The case without a handler is aimed at a closed port and never reaches the mail server,
        // so the handler left from the case before does no harm.
        if (c.reply) SetMailHandler(c.reply);
        SetSettings(maildlgtest::MailSettingsText(c.cgi.empty() ? mail->url("/cgi-bin/mail.cgi") : c.cgi));
        ResetOnlineSettings();
        sink.seen.clear();
        CBitSet rows;
        ASSERT_EQ(frame->View()->GetSelectedRecords(&rows, false), 1);
        CMailSendDlg dlg(frame->View());
        ASSERT_TRUE(dlg.Prepare(&rows)) << c.what << Last();
        Fill(&dlg, "me@example.com", "hanako@example.jp", "夏の句");
        dlg.BodyEdit()->SetWindowText("夏草や兵どもが夢の跡\r\n");
        sink.answers = {kYes};
        // The dialog is not run modally; accept is called directly and returns after the failed
        // send, which leaves the fields open to inspection.
        dlg.accept();
        ASSERT_EQ(sink.seen.size(), 2u) << c.what << " " << Last();
        // Only the start is compared, because a message may go on with further detail after the
        // part given in the table.
        EXPECT_EQ(sink.seen[1].text.rfind(c.message, 0), 0u) << c.what << ": " << cp932::toUtf8Lossy(sink.seen[1].text);
        EXPECT_NE(dlg.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(dlg.FromEdit()->GetWindowText(), "me@example.com");
        EXPECT_EQ(dlg.ToEdit()->GetWindowText(), "hanako@example.jp");
        EXPECT_EQ(dlg.SubjectEdit()->GetWindowText(), "夏の句");
        EXPECT_EQ(dlg.BodyEdit()->GetWindowText(), "夏草や兵どもが夢の跡\r\n");
        // The failed mail must be missing from the history in memory as well as from the file.
        // Finish is called in between because it is the step that would write the file.
        EXPECT_EQ(dlg.History().info(5), 0) << c.what;
        dlg.Finish();
        EXPECT_FALSE(pfs::exists(GetSettingText(kSetMailHistoryFile))) << c.what;
        EXPECT_STREQ(GetSettingText(kSetUserMail), "") << c.what;
    }
}

TEST_F(MailCommandTest, ChecksBeforeTheSend)
{
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    struct Case {
        const char* from;
        const char* to;
        const char* subject;
        const char* body;
        bool sendEnabled;
        const char* message;  // the first message; "" for the question
    } cases[] = {
        {"me@example.com", "hanako@example.jp", " \t ", "句", false, "題名が入力されていません。"},
        {"  ", "hanako@example.jp", "s", "句", false, "自分のメールアドレスが入力されていません。"},
        {"me", "hanako@example.jp", "s", "句", true, "自分のメールアドレスの形式が異常です。\n（'@'が含まれていません。）\n"},
        {"me@anywhere.org", "hanako@example.com", "s", "句", true,
         "相手のメールアドレスの形式が異常です。\n\n対象外のドメイン名('@'以降)です。\n対象のドメインは\n@example.jp,@docomo.ne.jp\nです。"},
        {"me@anywhere.org", "hanako@example.jp", "s", " \r\n \r\n", true, "内容が入力されていません。"},
        {"me@anywhere.org", "ｈａｎａｋｏ＠ｅｘａｍｐｌｅ．ｊｐ", "s", "句", true, ""},
    };
    for (const Case& c : cases) {
        sink.seen.clear();
        CMailSendDlg dlg(frame->View());
        ASSERT_TRUE(dlg.Prepare(nullptr));
        EXPECT_EQ(dlg.BodyEdit()->GetWindowText(), "") << "no selection: an empty body";
        Fill(&dlg, c.from, c.to, c.subject);
        dlg.BodyEdit()->SetWindowText(c.body);
        EXPECT_EQ(dlg.SendButton()->isEnabled(), c.sendEnabled) << c.from << " " << c.to;
        // The one valid case gets as far as the question, and answering no there ends it without a
        // request.
        sink.answers = {kNo};
        // Calling accept directly bypasses the button, so the message for a blank field is tested
        // even though the button is disabled.
        dlg.accept();
        ASSERT_FALSE(sink.seen.empty());
        if (*c.message) {
            EXPECT_EQ(sink.seen[0].text, c.message);
            // One message means that the checks stop at the first failure and the question is not
            // asked.
            EXPECT_EQ(sink.seen.size(), 1u);
        } else {
            EXPECT_EQ(sink.seen[0].text, "Briselメール送信を行います。\nよろしいですか？");
            EXPECT_EQ(dlg.ToEdit()->GetWindowText(), "hanako@example.jp") << "shown half-width";
        }
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(mail->requests().size(), 0u) << "\"いいえ\" sends nothing";
}

TEST_F(MailCommandTest, WhatKeepsTheDialogClosed)
{
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    const std::string cgi = mail->url("/cgi-bin/mail.cgi");
    const std::string full = maildlgtest::MailSettingsText(cgi);
    // Cuts from the key up to its line end and leaves the empty line in place. The key must occur
    // in the text: if it doesn't, the position is npos and erase throws.
    auto without = [&](const std::string& key) {
        std::string text = full;
        const size_t at = text.find(key);
        text.erase(at, text.find('\n', at) - at);
        return text;
    };
    std::string stopped = full;
    // The 12 is the length of "*VMailMode=1"; the replacement is equally long, so only the last
    // digit changes.
    stopped.replace(stopped.find("*VMailMode=1"), 12, "*VMailMode=0");
    struct Case {
        std::string settings;
        const char* damagedFile;  // a setting's file made unreadable, or null
        const char* message;
    } cases[] = {
        {stopped, nullptr, "Briselメールのサービスは停止中です。"},
        {without("*VMailCgi="), nullptr, "Briselメールのサービスのパラメータの取得ができませんでした。"},
        {without("*VMailCgiArg="), nullptr, "Briselメールのサービスのパラメータの取得ができませんでした。"},
        {full, GetSettingText(kSetAddressBookFile), "アドレス帳データの読み込みに失敗しました。error=-50"},
        {full, GetSettingText(kSetMailHistoryFile), "Briselメール送信履歴データの読み込みに失敗しました。error=-50"},
    };
    for (const Case& c : cases) {
        SetSettings(c.settings);
        ResetOnlineSettings();
        if (c.damagedFile) {
            ASSERT_TRUE(pfs::writeFile(c.damagedFile, "zfv2 damaged"));
        }
        sink.seen.clear();
        CMailSendDlg dlg(frame->View());
        EXPECT_FALSE(dlg.Prepare(nullptr));
        ASSERT_EQ(sink.seen.size(), 1u) << c.message;
        EXPECT_EQ(sink.seen[0].text.rfind(c.message, 0), 0u) << cp932::toUtf8Lossy(sink.seen[0].text);
        if (c.damagedFile) {
            std::string bytes;
            EXPECT_TRUE(pfs::readFile(c.damagedFile, bytes));
            EXPECT_EQ(bytes, "zfv2 damaged") << "the file is left as it was";
            // The damaged file is removed so that the next case fails for its own reason and not
            // for this one.
            ASSERT_TRUE(pfs::removeFile(c.damagedFile));
        }
    }
    // The notice comes first, before the mode is looked at.
    std::string notice;
    stopped = maildlgtest::MailSettingsText(cgi, "メンテナンスのお知らせ\n");
    stopped.replace(stopped.find("*VMailMode=1"), 12, "*VMailMode=0");
    SetSettings(stopped);
    ResetOnlineSettings();
    sink.seen.clear();
    // The notice is a modal dialog opened inside Prepare, so its reader has to be queued before
    // that call.
    WhenModal<CLogView>([&](CLogView* view) { notice = view->Text(); });
    CMailSendDlg dlg(frame->View());
    EXPECT_FALSE(dlg.Prepare(nullptr));
    EXPECT_EQ(notice, "メンテナンスのお知らせ\r\n");
    EXPECT_EQ(Last(), "Briselメールのサービスは停止中です。");
}

TEST_F(MailCommandTest, AddressBookFromTheDialogIsSavedAlsoWhenCancelled)
{
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    CMailSendDlg dlg(frame->View());
    ASSERT_TRUE(dlg.Prepare(nullptr));
    Fill(&dlg, "me@example.com", "", "s");
    // "選択": add an entry in the picker and pick it.
    WhenModal<CAdrBookListDlg>([](CAdrBookListDlg* list) {
        // The inner action is queued before the click on the add button, because that click
        // doesn't return until the entry dialog has closed. By the time the pick button is
        // clicked, the new entry is in the list.
        WhenModal<CAdrBookInfoInpDlg>([](CAdrBookInfoInpDlg* entry) {
            entry->NameEdit()->SetWindowText("山田花子");
            entry->AddressEdit()->SetWindowText("hanako@docomo.ne.jp");
            QTest::mouseClick(entry->OkButton(), Qt::LeftButton);
        });
        QTest::mouseClick(list->AddButton(), Qt::LeftButton);
        QTest::mouseClick(list->PickButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(dlg.SendButton()->isEnabled());
    dlg.OnPick();
    EXPECT_EQ(dlg.ToEdit()->GetWindowText(), "hanako@docomo.ne.jp");
    EXPECT_TRUE(dlg.SendButton()->isEnabled());
    dlg.reject();
    // Finish is what writes the address book, and it does so here although the dialog was
    // rejected. The entry is then read back from the file.
    dlg.Finish();
    CSD_AdrBook saved;
    ASSERT_EQ(saved.load(GetSettingText(kSetAddressBookFile)), 0);
    ASSERT_EQ(saved.info(kAdrInfoCount), 1);
    std::string name;
    ASSERT_EQ(saved.get(0), 0);
    saved.naiyo(name, kAdrName);
    EXPECT_EQ(name, "山田花子");
    EXPECT_FALSE(pfs::exists(GetSettingText(kSetMailHistoryFile))) << "nothing sent, no history";
}

// 元に戻す of the body's menu, as Ctrl+Z, gives back the text, cursor and
// selection before a paste, so the next key types where it would have.
TEST_F(MailCommandTest, TheBodysUndoGivesBackTheCursor)
{
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    CMailSendDlg dlg(frame->View());
    ASSERT_TRUE(dlg.Prepare(nullptr));
    dlg.show();
    testsupport::processEvents();
    // Asks for the menu anew on each call, so the undo entry reflects the state of the text at
    // that moment; null means that the menu has no such entry.
    auto menuUndo = [&dlg]() -> QAction* {
        QMenu* menu = dlg.BodyMenu();
        for (QAction* a : menu->actions())
            if (a->text() == qFromCp932("元に戻す(&U)")) return a;
        return nullptr;
    };
    // The numbers are text positions. In the second row 2 and 1 enclose 池 in 古池や, so the paste
    // replaces that one character and gives 古, the pasted text, then や. The pasted CR LF becomes a
    // single line break.
    for (const testsupport::CutPaste& row : {
             testsupport::CutPaste{"the cursor at the start", u"古池や"_s, u"蛙\r\n飛び込む"_s,
                                   u"蛙\n飛び込む古池や"_s, 0},
             testsupport::CutPaste{"a kanji selected", u"古池や"_s, u"蛙\r\n飛び込む"_s, u"古蛙\n飛び込むや"_s, 2, 1},
         })
        testsupport::expectCutPasteUndoes(dlg.BodyEdit()->TextEdit(), row, menuUndo);
    dlg.reject();
}

// The session's end writes the address book and the history as the close
// would, while the dialog is open: an added entry, and nothing when nothing
// changed or once the dialog has closed.
TEST_F(MailCommandTest, TheSessionsEndWritesWhatTheCloseWouldWhileTheDialogIsOpen)
{
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    const std::string file = GetSettingText(kSetAddressBookFile);
    const struct Case {
        const char* what;
        bool addOne;
        bool closeFirst;  // Finish, then the file removed
        bool written;
    } cases[] = {
        {"open, one added", true, false, true},
        {"open, nothing changed", false, false, false},
        {"closed after an addition", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The dialog lives in an inner block, so it is gone before the file is cleaned up and
            // the next case opens its own.
            CMailSendDlg dlg(frame->View());
            ASSERT_TRUE(dlg.Prepare(nullptr));
            if (c.addOne) {
                // The entry goes straight into the dialog's own book, without the picker, so the
                // book is changed in memory but not yet on disk.
                CSD_AdrBook& book = dlg.AddressBook();
                book.clear();
                ASSERT_EQ(book.set(kAdrName, "山田花子"), 0);
                ASSERT_EQ(book.set(kAdrMail, "hanako@docomo.ne.jp"), 0);
                ASSERT_EQ(book.put(1, nullptr), 0);
            }
            if (c.closeFirst) {
                dlg.Finish();
                // Finish has just written the file. Removing it means that a file found afterwards
                // can only come from the session's end.
                ASSERT_TRUE(pfs::removeFile(file));
            }
            RunSessionEndWrites();
            EXPECT_EQ(pfs::exists(file), c.written);
            if (c.written) {
                CSD_AdrBook saved;
                ASSERT_EQ(saved.load(file.c_str()), 0);
                EXPECT_EQ(saved.info(kAdrInfoCount), 1);
            }
            EXPECT_FALSE(pfs::exists(GetSettingText(kSetMailHistoryFile))) << "nothing sent, no history";
        }
        // A file left from one case would make the next one, which expects none, fail.
        if (pfs::exists(file)) {
            ASSERT_TRUE(pfs::removeFile(file));
        }
    }
}

TEST_F(MailCommandTest, PictureOfAFilledMail)
{
    CMainFrame* frame = StartWithService();
    ASSERT_NE(frame, nullptr);
    SelectRows(frame, {0, 3, 7});
    CBitSet rows;
    ASSERT_EQ(frame->View()->GetSelectedRecords(&rows, false), 3);
    CMailSendDlg dlg(frame->View());
    ASSERT_TRUE(dlg.Prepare(&rows));
    Fill(&dlg, "me@example.com", "hanako@docomo.ne.jp", "今月の三句");
    dlg.show();
    testsupport::processEvents();
    // Showing the dialog must not change its size, which also gives the resize below a known
    // starting point.
    EXPECT_EQ(dlg.size(), dlg.InitialSize());
    EXPECT_EQ(dlg.windowTitle(), qFromCp932(std::string(GetSettingText(kSetTitle)) + " - Briselメール送信"));
    EXPECT_TRUE(dlg.DetailButton()->isVisible());
    // The template's tab order: 詳細 comes last.
    const std::vector<QWidget*> order = {dlg.FromEdit(),    dlg.ToEdit(),     dlg.PickButton(),
                                         dlg.SubjectEdit(), dlg.BodyEdit(),   dlg.SendButton(),
                                         dlg.CancelButton(), dlg.DetailButton()};
    EXPECT_EQ(testsupport::focusChainOrder(order), order);
    EXPECT_EQ(dlg.BodyEdit()->GetLimitChars(), 10240);
    EXPECT_EQ(dlg.SubjectEdit()->GetLimitText(), 127);
    EXPECT_FALSE(testsupport::saveGrab(&dlg, "mail_send").empty());
    // Grown: the body takes the room, the buttons follow the corner.
    const QRect body = dlg.BodyEdit()->geometry();
    const QRect send = dlg.SendButton()->geometry();
    // The dialog grows by 120 by 80. The body's size must grow by exactly that, and the send
    // button must move by the same amount.
    dlg.resize(dlg.width() + 120, dlg.height() + 80);
    testsupport::processEvents();
    EXPECT_EQ(dlg.BodyEdit()->geometry().size(), body.size() + QSize(120, 80));
    EXPECT_EQ(dlg.SendButton()->geometry().topLeft(), send.topLeft() + QPoint(120, 80));
    EXPECT_FALSE(testsupport::saveGrab(&dlg, "mail_send_grown").empty());
    // The body's menu.
    std::unique_ptr<QMenu> menu(dlg.BodyMenu());
    QStringList items;
    // The menu is flattened into one string, with "-" for a separator and "/off" after a disabled
    // entry, so that a single comparison covers texts, order and states. Whether paste is enabled
    // depends on the clipboard, so the expected text asks the edit control for it.
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : "/off"));
    EXPECT_EQ(items.join('|'),
              QStringLiteral(u"元に戻す(&U)/off|-|切り取り(&T)/off|ｺﾋﾟｰ(&C)/off|貼り付け(&P)%1|-|すべて選択(&A)")
                  .arg(dlg.BodyEdit()->TextEdit()->canPaste() ? "" : "/off"));
}

}  // namespace
