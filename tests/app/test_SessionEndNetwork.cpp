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
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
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
#include "childdlg/MsgPorts.h"
#include "childdlg/msgdlg.h"
#include "data/SD_AdrBook.h"
#include "data/SD_MailRireki.h"
#include "platform/fs/Fs.h"
#include "platform/proc/Process.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/QtUiPorts.h"
#include "support/SelfProgram.h"
#include "support/TestHttpServer.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;
namespace fs = std::filesystem;

namespace {

const char kRoleVar[] = "KESTRIN_SESSION_END_NET_ROLE";
const char kDirVar[] = "KESTRIN_SESSION_END_NET_DIR";
const char kInfoVar[] = "KESTRIN_SESSION_END_NET_INFO";
constexpr int kQuitReturned = 4;  // the event loop returned
constexpr int kScriptStuck = 5;   // the script did not reach its state

const char kHaiku[] = "古池や蛙飛び込む水の音";
const char kEntryName[] = "山田花子";
const char kEntryAddress[] = "hanako@docomo.ne.jp";

// ---- the copy: the program and its script ------------------------------------

QWidget* Modal() { return QApplication::activeModalWidget(); }
bool IsBox(QWidget* w) { return w && w->inherits("CMsgDlg"); }
QString BoxText(QWidget* w)
{
    auto* label = w ? w->findChild<QLabel*>(QStringLiteral("text")) : nullptr;
    return label ? label->text() : QString();
}
CSyousaiDlg* InputDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CSyousaiDlg*>(w); d && d->isVisible()) return d;
    return nullptr;
}
// A click as the user makes it: from the event loop, not from inside the
// script's own step.
void Click(QAbstractButton* button)
{
    QTimer::singleShot(0, button, [button] { button->click(); });
}
CKestrinView* View() { return CMainFrame::Instance() ? CMainFrame::Instance()->View() : nullptr; }

using Step = std::function<bool()>;

Step Answer(const char* boxStart, const char* button)
{
    return [=] {
        QWidget* box = Modal();
        if (!IsBox(box) || !BoxText(box).startsWith(qFromCp932(boxStart))) return false;
        Click(box->findChild<QAbstractButton*>(QString::fromLatin1(button)));
        return true;
    };
}
Step Command(int id)
{
    return [=] {
        if (Modal() || !View()) return false;
        QTimer::singleShot(0, qApp, [id] { View()->OnCommand(id); });
        return true;
    };
}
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
    s.push_back([] {
        CSyousaiDlg* d = InputDialog();
        if (!d || Modal() != d) return false;
        d->TextEdit()->SetWindowText(kHaiku);
        Click(d->RegisterButton());
        return true;
    });
    s.push_back(Answer("俳句を", "right"));
    s.push_back([] {
        CSyousaiDlg* d = InputDialog();
        if (!d || Modal() != d) return false;
        Click(d->CloseButton());
        return true;
    });
    s.push_back([] { return !InputDialog() && !Modal() && View(); });
    s.push_back([] {
        CSpreadList* grid = View()->List()->Grid();
        grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        grid->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        return true;
    });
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
        s.push_back([] {
            QWidget* w = Modal();
            return w && w->objectName() == QStringLiteral("ProgressDialog") && w->isVisible();
        });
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
    testsupport::ensureApplication();
    delete qApp->findChild<QTimer*>(QStringLiteral("kestrinModalWatchdog"));
    const std::string dir = std::getenv(kDirVar);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    SetRegistryFiles((dir + "/system-registry.ini").c_str(), (dir + "/user-registry.ini").c_str());
    ui::InstallQtTranslation();
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    SetMessageSink(nullptr);
    InitSettings();
    CKestrinApp app(QString::fromStdString(dir + "/run"));
    ASSERT_TRUE(app.InitInstance());
    std::vector<Step> steps = Script(role);
    size_t next = 0;
    QWidget* atReady = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A box that comes up once the state is reached is one the end must
        // not show.
        if (next > steps.size() && IsBox(Modal()) && Modal() != atReady) {
            atReady = Modal();
            std::ofstream(dir + "/box after the signal", std::ios::app) << BoxText(Modal()).toStdString() << "\n";
        }
        if (next < steps.size() && steps[next]()) ++next;
        static QWidget* seen = nullptr;
        if (Modal() != seen) {
            seen = Modal();
            std::fprintf(stderr, "copy: step %zu, modal %s %s\n", next, seen ? seen->metaObject()->className() : "-",
                         BoxText(seen).left(40).toStdString().c_str());
        }
        if (next == steps.size()) {
            ++next;
            atReady = Modal();
            std::ofstream(dir + "/ready") << role;
        }
    });
    poll.start(20);
    QTimer::singleShot(120000, [] { _exit(kScriptStuck); });
    QApplication::exec();
    _exit(kQuitReturned);
}

namespace {

class SessionEndNetworkTest : public KestrinAppTest {
protected:
    void SetUp() override
    {
        KestrinAppTest::SetUp();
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
        KestrinAppTest::TearDown();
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
        *seconds = -1;
        const std::string infoUrl = info->url("/info");
        setenv(kRoleVar, role.c_str(), 1);
        setenv(kDirVar, folder->dir.path().c_str(), 1);
        setenv(kInfoVar, infoUrl.c_str(), 1);
        proc::Child child;
        const bool started = child.start({testsupport::selfProgram(), "--gtest_filter=SessionEndNetworkCopy.Run"});
        unsetenv(kRoleVar);
        unsetenv(kDirVar);
        unsetenv(kInfoVar);
        if (!started) return -1;
        const bool ready = testsupport::waitFor(
            [&] { return (folder->dir.exists("ready") && held()) || child.poll() == proc::Child::Exited; }, 120000);
        if (!ready || child.poll() == proc::Child::Exited) {
            if (child.poll() == proc::Child::Running) kill(child.pid(), SIGKILL);
            child.wait();
            ADD_FAILURE() << role << ": the copy did not reach its state (exit " << child.exitCode() << ")";
            return -1;
        }
        const auto t0 = std::chrono::steady_clock::now();
        kill(child.pid(), SIGTERM);
        testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 40000);
        if (child.poll() == proc::Child::Exited) {
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } else {
            kill(child.pid(), SIGKILL);
        }
        child.wait();
        return child.exitCode();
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
        InitSettings();
        NoInputDialogAtStart();
        FlushSettings();
        if (!Start()) return -1;
        const int listed = app->MainFrame()->View()->List()->Grid()->GetItemCount();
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
