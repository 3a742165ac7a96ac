// The end of the session with the network and the mail dialogs: Kestrin
// started as a new process with a haiku registered (a change not yet
// saved), driven through its own controls into a state, then sent SIGTERM
// by the test. The states: a mail send whose connection the loopback mail
// service holds (the request runs in the progress window's worker), the
// online settings' request and the update check's, each held by its service
// (both run on the user-interface thread), an address-book entry added
// through the mail dialog's 選択, and a mail deleted in 送信履歴. The process
// must end within five seconds with code 0; the next start lists the
// registered haiku, and the address book and the send history are on disk
// as the closing of their dialog would have written them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
#include "SessionEndChild.h"
#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MailSendDlg.h"
#include "app/MainFrm.h"
#include "app/SyousaiDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "base/core/DateTime.h"
#include "childdlg/AdrBookInfoInpDlg.h"
#include "childdlg/AdrBookListDlg.h"
#include "childdlg/MailDlgTestSupport.h"
#include "childdlg/MailRirekiListDlg.h"
#include "childdlg/msgdlg.h"
#include "data/SD_AdrBook.h"
#include "data/SD_MailRireki.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "support/TestHttpServer.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using namespace sessionend;
using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;
namespace fs = std::filesystem;

namespace {

const char kRoleVar[] = "KESTRIN_SESSION_END_NET_ROLE";
const char kDirVar[] = "KESTRIN_SESSION_END_NET_DIR";
const char kInfoVar[] = "KESTRIN_SESSION_END_NET_INFO";

const char kHaiku[] = "古池や蛙飛び込む水の音";
const char kEntryName[] = "山田花子";
const char kEntryAddress[] = "hanako@docomo.ne.jp";

// ---- the copy: its script ---------------------------------------------------

// Acts on the modal dialog of class T once it is up.
template <class T>
Step OnDialog(std::function<void(T*)> act)
{
    return [act] {
        auto* d = qobject_cast<T*>(Modal());
        if (!d || !d->isVisible()) return false;
        act(d);
        return true;
    };
}

std::vector<Step> Script(const std::string& role)
{
    std::vector<Step> s;
    const std::string info = std::getenv(kInfoVar) ? std::getenv(kInfoVar) : "";
    s.push_back([info] {
        SetSettingText(kSetInfoUrl, info.c_str());
        return true;
    });
    // 俳句の追加 is open at the start: one haiku registered, back to the list.
    for (const Step& step : Register(kHaiku)) s.push_back(step);
    s.push_back(BackToList());
    s.push_back(AtTheList());
    s.push_back(SelectFirstHaiku());
    if (role == "settingsHeld") {
        // The dialog asks for the online settings on this thread; the
        // service holds the request.
        s.push_back(Command(ID_MAIL_SEND));
        return s;
    }
    if (role == "updateHeld") {
        // The notebook saved first, as the command asks; then the update
        // check's request, on this thread, held by the service.
        s.push_back(Command(ID_PROGRAM_UPDATE));
        s.push_back(Answer("現在操作中の俳句帳には", "left"));
        s.push_back(Answer("プログラムの更新を行います", "middle"));
        return s;
    }
    if (role == "historyDelete") {
        s.push_back(Command(ID_MAIL_HISTORY));
        s.push_back(OnDialog<CMailRirekiListDlg>([](CMailRirekiListDlg* d) {
            d->List()->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
            Click(d->DeleteButton());
        }));
        s.push_back(Answer("指定のメール送信履歴情報を削除します", "middle"));
        s.push_back([] {
            auto* d = qobject_cast<CMailRirekiListDlg*>(Modal());
            return d && d->List()->GetItemCount() == 1;
        });
        return s;
    }
    s.push_back(Command(ID_MAIL_SEND));
    if (role == "mailSend") {
        s.push_back(OnDialog<CMailSendDlg>([](CMailSendDlg* d) {
            d->FromEdit()->SetWindowText("me@example.jp");
            d->ToEdit()->SetWindowText("taro@example.jp");
            d->SubjectEdit()->SetWindowText("haiku");
            Click(d->SendButton());
        }));
        s.push_back(Answer("Briselメール送信を行います", "middle"));
        s.push_back(WaitProgress());
        return s;
    }
    if (role == "addressBook") {
        s.push_back(OnDialog<CMailSendDlg>([](CMailSendDlg* d) { Click(d->PickButton()); }));
        s.push_back(OnDialog<CAdrBookListDlg>([](CAdrBookListDlg* d) { Click(d->AddButton()); }));
        s.push_back(OnDialog<CAdrBookInfoInpDlg>([](CAdrBookInfoInpDlg* d) {
            d->NameEdit()->SetWindowText(kEntryName);
            d->AddressEdit()->SetWindowText(kEntryAddress);
            Click(d->OkButton());
        }));
        // Back in the picker, the entry in its list.
        s.push_back([] { return qobject_cast<CAdrBookListDlg*>(Modal()) != nullptr; });
        return s;
    }
    ADD_FAILURE() << "no script for " << role;
    return {};
}

}  // namespace

// The copy: Kestrin as main() runs it, with the script of its role.
TEST(SessionEndNetworkCopy, Run)
{
    const char* role = std::getenv(kRoleVar);
    if (!role) GTEST_SKIP() << "runs only as the copy";
    RunCopy(role, std::getenv(kDirVar), [role] { return Script(role); });
}

namespace {

class SessionEndNetworkTest : public SessionEndChildTest {
protected:
    void SetUp() override
    {
        SessionEndChildTest::SetUp();
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        // The mail service and, unless told to hold, the information
        // service answer as the real ones; holding, they send nothing.
        mail = std::make_unique<TestHttpServer>([](TestHttpExchange& x) { x.stall(); });
        info = std::make_unique<TestHttpServer>([this](TestHttpExchange& x) {
            if (holdInfo) x.stall();
            else
                x.reply(200, maildlgtest::MailSettingsText(mail->url("/cgi-bin/mail.cgi")) +
                                 "*UpdateCgi=" + mail->url("/cgi-bin/update.cgi") + "\n");
        });
    }
    void TearDown() override
    {
        SessionEndChildTest::TearDown();
        mail.reset();
        info.reset();
    }

    // A new program folder: the shipped settings (the input dialog opens at
    // the start) and the 20 classic haiku.
    void NewFolder()
    {
        SetRegistryFiles(nullptr, nullptr);
        folder.reset();
        MakeFolder();
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        SetSettingInt(kSetCurrentNotebook, 0);
        FlushSettings();
    }

    // Runs the copy in its role until it is ready and held (the server got
    // its request), sends SIGTERM and waits for its end: the exit code, and
    // the seconds from the signal to the end in *seconds (-1 when it did
    // not end within 40 s and was killed).
    int RunUntilTerminated(const std::string& role, const std::function<bool()>& held, double* seconds)
    {
        return RunCopyUntilEnded(
            {"SessionEndNetworkCopy.Run", role,
             {{kRoleVar, role}, {kDirVar, folder->dir.path()}, {kInfoVar, info->url("/info")}}, held, 40000},
            Ending{}, seconds);
    }

    // Two sent mails in the history, before the start.
    void WriteHistory()
    {
        CSD_MailRireki history;
        CDateTime now;
        now.SetNow();
        for (const char* subject : {"一通目", "二通目"}) {
            history.clear();
            ASSERT_EQ(history.set(kMailDate, &now), 0);
            ASSERT_EQ(history.set(kMailToName, "山田太郎"), 0);
            ASSERT_EQ(history.set(kMailToAddress, "taro@example.jp"), 0);
            ASSERT_EQ(history.set(kMailFrom, "me@example.jp"), 0);
            ASSERT_EQ(history.set(kMailSubject, subject), 0);
            ASSERT_EQ(history.set(kMailBody, "古池や\n"), 0);
            ASSERT_EQ(history.set(kMailNotebook, "名句の手帖"), 0);
            ASSERT_EQ(history.put(1, nullptr), 0);
        }
        ASSERT_EQ(history.save(GetSettingText(kSetMailHistoryFile)), 0);
    }

    // The next start, as the writer makes it (without the input dialog).
    int ListedAtTheNextStart()
    {
        StartAgain();
        if (!app->MainFrame()) return -1;
        const int listed = Listed();
        app->ExitInstance();
        app.reset();
        return listed;
    }

    std::unique_ptr<TestHttpServer> mail;
    std::unique_ptr<TestHttpServer> info;
    std::atomic<bool> holdInfo{false};
};

TEST_F(SessionEndNetworkTest, EndsWithinFiveSecondsAndKeepsWhatTheDialogsHeld)
{
    const struct Case {
        const char* role;
        bool holdInfo;        // the information service holds its request
        bool held;            // SIGTERM only once the holding server has the request
        int addressBook;      // entries on disk afterwards
        int history;          // mails in the history on disk afterwards (-1: no file)
    } cases[] = {
        {"mailSend", false, true, 0, -1},
        {"settingsHeld", true, true, 0, -1},
        {"updateHeld", false, true, 0, -1},
        {"addressBook", false, false, 1, -1},
        {"historyDelete", false, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        NewFolder();
        if (std::string(c.role) == "historyDelete") WriteHistory();
        holdInfo = c.holdInfo;
        TestHttpServer* holding = c.holdInfo ? info.get() : mail.get();
        auto held = [&] { return !c.held || !holding->requests().empty(); };
        double seconds = -1;
        EXPECT_EQ(RunUntilTerminated(c.role, held, &seconds), 0);
        EXPECT_GE(seconds, 0) << "still running 40 s after SIGTERM";
        EXPECT_LT(seconds, 5.0);
        EXPECT_EQ(folder->dir.read("box after the signal"), "");
        EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));

        InitSettings();
        CSD_AdrBook book;
        const int32_t bookRc = book.load(GetSettingText(kSetAddressBookFile));
        // Nothing changed, nothing written.
        EXPECT_EQ(pfs::exists(GetSettingText(kSetAddressBookFile)), c.addressBook > 0);
        EXPECT_EQ(bookRc == 0 ? static_cast<int>(book.info(kAdrInfoCount)) : 0, c.addressBook);
        if (c.addressBook > 0 && bookRc == 0) {
            std::string name, address;
            EXPECT_EQ(book.get(0), 0);
            book.naiyo(name, kAdrName);
            book.naiyo(address, kAdrMail);
            EXPECT_EQ(name, kEntryName);
            EXPECT_EQ(address, kEntryAddress);
        }
        CSD_MailRireki history;
        const int32_t historyRc = history.load(GetSettingText(kSetMailHistoryFile));
        EXPECT_EQ(historyRc == 0 ? static_cast<int>(history.info(5)) : -1, c.history);
        if (c.history == 1 && historyRc == 0) {
            std::string subject;
            EXPECT_EQ(history.get(0), 0);
            history.naiyo(subject, kMailSubject);
            EXPECT_EQ(subject, "二通目");
        }

        EXPECT_EQ(ListedAtTheNextStart(), 21) << "the registered haiku";
    }
}

}  // namespace
