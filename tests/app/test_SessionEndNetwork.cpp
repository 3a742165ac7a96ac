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
//
// With a session manager of the test's own (the copy on an X server of the
// test's own, as the manager speaks to Qt's X11 platform only): a logout
// the manager cancels leaves every open dialog's write to the next end, a
// dialog closed after it writes nothing more; the manager's end of the
// session (its quit, no signal) during a held mail send ends as SIGTERM
// does; and the manager's crash ends nothing, also just after it asked for
// a save (the answer written to a closed connection), in Kestrin as in the
// collection programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "BuiltPrograms.h"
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
#include "support/OwnXServer.h"
#include "support/TestHttpServer.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/TestSessionManager.h"

using namespace apptest;
using namespace sessionend;
using testsupport::OwnXServer;
using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;
using testsupport::TestSessionManager;
namespace fs = std::filesystem;

namespace {

const char kRoleVar[] = "KESTRIN_SESSION_END_NET_ROLE";
const char kDirVar[] = "KESTRIN_SESSION_END_NET_DIR";
const char kInfoVar[] = "KESTRIN_SESSION_END_NET_INFO";

const char kHaiku[] = "古池や蛙飛び込む水の音";
const char kEntryName[] = "山田花子";
const char kEntryAddress[] = "hanako@docomo.ne.jp";

// ---- the copy: its script ---------------------------------------------------

// The session manager's logout, cancelled once the copy saved: the copy
// asks the test for it (a file), the test's manager does it and says so (a
// file). n counts the logouts of the copy.
std::vector<Step> CancelledLogout(int n)
{
    const std::string ask = std::string(std::getenv(kDirVar)) + "/logout " + std::to_string(n);
    return {[ask] {
                std::ofstream{ask};
                return true;
            },
            [ask] { return fs::exists(ask + " done"); }};
}

// In 送信履歴: the first mail deleted, until the list shows one.
std::vector<Step> DeleteTheFirstMail()
{
    return {OnDialog<CMailRirekiListDlg>([](CMailRirekiListDlg* d) {
                d->List()->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
                Click(d->DeleteButton());
            }),
            Answer("指定のメール送信履歴情報を削除します", "middle"), [] {
                auto* d = qobject_cast<CMailRirekiListDlg*>(Modal());
                return d && d->List()->GetItemCount() == 1;
            }};
}

// 送信履歴 open, a logout cancelled, then the first mail deleted.
void DeleteAfterALogout(std::vector<Step>& s, int logout)
{
    s.push_back(Command(ID_MAIL_HISTORY));
    s.push_back(OnDialog<CMailRirekiListDlg>([](CMailRirekiListDlg*) {}));
    Append(s, CancelledLogout(logout));
    Append(s, DeleteTheFirstMail());
}

// In the mail dialog: an entry added to the address book through 選択,
// until the picker is back, the entry in its list.
std::vector<Step> AddAnEntryThroughThePicker()
{
    return {OnDialog<CMailSendDlg>([](CMailSendDlg* d) { Click(d->PickButton()); }),
            OnDialog<CAdrBookListDlg>([](CAdrBookListDlg* d) { Click(d->AddButton()); }),
            OnDialog<CAdrBookInfoInpDlg>([](CAdrBookInfoInpDlg* d) {
                d->NameEdit()->SetWindowText(kEntryName);
                d->AddressEdit()->SetWindowText(kEntryAddress);
                Click(d->OkButton());
            }),
            [] { return qobject_cast<CAdrBookListDlg*>(Modal()) != nullptr; }};
}

std::vector<Step> Script(const std::string& role)
{
    std::vector<Step> s;
    s.push_back(UseInfoService(kInfoVar));
    // 俳句の追加 is open at the start: one haiku registered, back to the list.
    Append(s, Register(kHaiku));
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
    if (role == "managerGone") {
        // The test watches this process once the manager is gone.
        s.push_back([] {
            std::ofstream(std::string(std::getenv(kDirVar)) + "/pid") << getpid();
            return true;
        });
        return s;
    }
    if (role == "historyAfterALogout") {
        DeleteAfterALogout(s, 1);
        return s;
    }
    if (role == "historyClosedThenAddressBook") {
        // 送信履歴 closed after the logout; the mail dialog opened, a second
        // logout cancelled, an entry added through 選択.
        DeleteAfterALogout(s, 1);
        s.push_back(OnDialog<CMailRirekiListDlg>([](CMailRirekiListDlg* d) { Click(d->BackButton()); }));
        s.push_back(AtTheList());
        s.push_back(Command(ID_MAIL_SEND));
        s.push_back(OnDialog<CMailSendDlg>([](CMailSendDlg*) {}));
        Append(s, CancelledLogout(2));
        Append(s, AddAnEntryThroughThePicker());
        return s;
    }
    if (role == "historyDelete") {
        s.push_back(Command(ID_MAIL_HISTORY));
        Append(s, DeleteTheFirstMail());
        return s;
    }
    s.push_back(Command(ID_MAIL_SEND));
    if (role == "mailSend") {
        Append(s, SendMail());
        return s;
    }
    if (role == "addressBook") {
        Append(s, AddAnEntryThroughThePicker());
        return s;
    }
    ADD_FAILURE() << "no script for " << role;
    return {};
}

}  // namespace

// The copy: Kestrin as main() runs it, with the script of its role.
TEST(SessionEndNetworkCopy, Run)
{
    RunCopyAsTold(kRoleVar, kDirVar, [](const std::string& role, const std::string&) { return Script(role); });
}

namespace {

class SessionEndNetworkTest : public SessionEndChildTest {
protected:
    void SetUp() override
    {
        SessionEndChildTest::SetUp();
        UnsetProxies();
        // The mail service and, unless told to hold, the information
        // service answer as the real ones; holding, they send nothing.
        mail = std::make_unique<TestHttpServer>([](TestHttpExchange& x) { x.stall(); });
        info = std::make_unique<TestHttpServer>([this](TestHttpExchange& x) {
            if (holdInfo)
                x.stall();
            else
                x.reply(200, InfoAnswer(*mail));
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
    // not end within 4 x the shared bound and was killed).
    int RunUntilTerminated(const std::string& role, const std::function<bool()>& held, double* seconds)
    {
        return RunCopyUntilEnded(
            {"SessionEndNetworkCopy.Run", role,
             {{kRoleVar, role}, {kDirVar, folder->dir.path()}, {kInfoVar, info->url("/info")}}, held, 4 * testsupport::kLoadedWaitMs},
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
        EXPECT_GE(seconds, 0) << "still running " << 4 * testsupport::kLoadedWaitMs / 1000 << " s after SIGTERM";
        EXPECT_TRUE(EndedInTime(seconds));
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

// The files renamed into place in a folder (how every store's save ends),
// counted by name from the watch's start.
class RenamesInto {
public:
    explicit RenamesInto(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO), 0) << folder;
    }
    ~RenamesInto() { close(fd_); }
    std::map<std::string, int> Seen()
    {
        alignas(inotify_event) char buffer[16384];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len) ++seen_[e->name];
                p += sizeof(inotify_event) + e->len;
            }
        }
        return seen_;
    }

private:
    int fd_;
    std::map<std::string, int> seen_;
};

// The name of a store's file on the disk.
std::string FileName(int setting)
{
    std::string native;
    EXPECT_TRUE(pfs::toNative(GetSettingText(setting), native));
    return fs::path(native).filename().string();
}

// The manager's crash, alone or just after it asked for a save (whose
// answer then meets the closed connection).
struct Crash {
    const char* name;
    std::optional<TestSessionManager::Save> saveFirst;

    void On(TestSessionManager& manager) const
    {
        if (saveFirst)
            manager.SaveYourselfThenKill(*saveFirst);
        else
            manager.Kill();
    }
};
const Crash kCrashes[] = {
    {"the manager's crash", std::nullopt},
    {"the manager's crash just after a checkpoint", TestSessionManager::Save::Checkpoint},
    {"the manager's crash just after a logout's save", TestSessionManager::Save::Logout},
};
// The logouts a copy asks for (CancelledLogout), done by the manager one
// after the other while the object lives.
class LogoutsOnRequest {
public:
    LogoutsOnRequest(TestSessionManager& manager, const std::string& dir)
        : thread_([this, &manager, dir](std::stop_token stop) {
              for (int n = 1; !stop.stop_requested();) {
                  const std::string ask = dir + "/logout " + std::to_string(n);
                  if (!fs::exists(ask)) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                      continue;
                  }
                  if (!manager.CancelledLogout(10000)) ++failed;
                  // Said even when it failed, so that the row ends at once.
                  std::ofstream{ask + " done"};
                  ++n;
              }
          })
    {
    }
    std::atomic<int> failed{0};

private:
    std::jthread thread_;
};

// The copies run on an X server of the test's own with a session manager of
// the test's own.
class SessionManagerTest : public SessionEndNetworkTest {
protected:
    void SetUp() override
    {
        SessionEndNetworkTest::SetUp();
        if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(display.Start()) << "the X server did not start";
    }
    void StartManager()
    {
        manager = std::make_unique<TestSessionManager>();
        ASSERT_TRUE(manager->Start()) << manager->Error();
    }
    // The copy in its role, its end as told; ends the manager afterwards.
    int Run(const std::string& role, const std::function<bool()>& held, const Ending& how, double* seconds)
    {
        const int code = RunCopyUntilEnded({"SessionEndNetworkCopy.Run", role,
                                            {{kRoleVar, role},
                                             {kDirVar, folder->dir.path()},
                                             {kInfoVar, info->url("/info")},
                                             {"QT_QPA_PLATFORM", "xcb"},
                                             {"DISPLAY", display.Name()},
                                             {"SESSION_MANAGER", manager->Address()}},
                                            held,
                                            4 * testsupport::kLoadedWaitMs},
                                           how, seconds);
        manager.reset();
        return code;
    }

    OwnXServer display;
    std::unique_ptr<TestSessionManager> manager;
};

// The seconds of processor time the process has used.
double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A logout the session manager cancels: the program saves and goes on with
// its dialogs' writes still registered. What is edited in an open dialog
// after it is written once by the next end (SIGTERM); a dialog closed after
// it was written by its close and nothing more.
TEST_F(SessionManagerTest, ACancelledLogoutLeavesTheDialogsWritesToTheNextEnd)
{
    const struct Case {
        const char* role;
        int historyWrites, bookWrites;  // renames into place from the copy's start
        int bookEntries;
    } cases[] = {
        {"historyAfterALogout", 1, 0, 0},
        {"historyClosedThenAddressBook", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        NewFolder();
        WriteHistory();
        StartManager();
        const std::string historyFile = FileName(kSetMailHistoryFile);
        const std::string bookFile = FileName(kSetAddressBookFile);
        std::string dataFolder;
        ASSERT_TRUE(pfs::toNative(GetSettingText(kSetMailHistoryFile), dataFolder));
        RenamesInto renamesInData(fs::path(dataFolder).parent_path().string());
        int failed = 0;
        double seconds = -1;
        // Renamed into place before SIGTERM.
        std::map<std::string, int> beforeTheEnd;
        auto held = [&] {
            beforeTheEnd = renamesInData.Seen();
            return true;
        };
        {
            LogoutsOnRequest logouts(*manager, folder->dir.path());
            EXPECT_EQ(Run(c.role, held, Ending{}, &seconds), 0);
            failed = logouts.failed;
        }
        EXPECT_EQ(failed, 0) << "a logout the copy did not answer";
        EXPECT_GE(seconds, 0);
        EXPECT_TRUE(EndedInTime(seconds));
        EXPECT_EQ(folder->dir.read("box after the signal"), "");
        std::map<std::string, int> seen = renamesInData.Seen();
        EXPECT_EQ(seen[historyFile], c.historyWrites);
        EXPECT_EQ(seen[bookFile], c.bookWrites);
        EXPECT_EQ(beforeTheEnd["00000"], 1) << "the first logout saves the registered haiku";
        EXPECT_EQ(seen["00000"], 1) << "saved again";

        InitSettings();
        CSD_MailRireki history;
        ASSERT_EQ(history.load(GetSettingText(kSetMailHistoryFile)), 0);
        EXPECT_EQ(history.info(5), 1);
        CSD_AdrBook book;
        const int32_t bookRc = book.load(GetSettingText(kSetAddressBookFile));
        EXPECT_EQ(bookRc == 0 ? static_cast<int>(book.info(kAdrInfoCount)) : 0, c.bookEntries);
        EXPECT_EQ(ListedAtTheNextStart(), 21) << "the registered haiku";
    }
}

// The session manager's end of the session (its quit, no signal) during a
// mail send whose request the service holds: the request stops, the haiku
// is saved, within the bound of SIGTERM. And the manager's crash with a
// haiku registered ends nothing, also just after it asked for a save: the
// program goes on, idle, and a later SIGTERM saves it.
TEST_F(SessionManagerTest, TheManagersQuitEndsTheSessionAndItsCrashEndsNothing)
{
    {
        SCOPED_TRACE("the manager's quit during a held mail send");
        NewFolder();
        StartManager();
        auto held = [&] { return manager->Registered() == 1 && !mail->requests().empty(); };
        Ending quit;
        quit.signal = 0;  // no signal: the manager's quit alone
        quit.meanwhile = [&] { manager->Die(); };
        double seconds = -1;
        EXPECT_EQ(Run("mailSend", held, quit, &seconds), 0);
        EXPECT_GE(seconds, 0) << "still running " << 4 * testsupport::kLoadedWaitMs / 1000 << " s after the quit";
        EXPECT_TRUE(EndedInTime(seconds));
        EXPECT_EQ(folder->dir.read("box after the signal"), "");
        EXPECT_EQ(ListedAtTheNextStart(), 21) << "the registered haiku";
    }
    for (const Crash& c : kCrashes) {
        SCOPED_TRACE(c.name);
        NewFolder();
        StartManager();
        std::string dataFolder;
        ASSERT_TRUE(pfs::toNative(GetSettingText(kSetDataFolder), dataFolder));
        RenamesInto renamesInData(dataFolder);
        std::map<std::string, int> beforeTheEnd;
        bool cut = false;
        std::chrono::steady_clock::time_point cutAt;
        double cpuAtCut = 0;
        double cpuAfter = -1;
        pid_t pid = 0;
        // Once the copy is ready: the manager cut, the copy watched for a
        // second, then SIGTERM.
        auto held = [&] {
            if (!cut) {
                if (manager->Registered() != 1) return false;
                pid = std::stoi(folder->dir.read("pid"));
                cpuAtCut = CpuSeconds(pid);
                c.On(*manager);
                cut = true;
                cutAt = std::chrono::steady_clock::now();
                return false;
            }
            if (std::chrono::steady_clock::now() - cutAt < std::chrono::seconds(1)) return false;
            cpuAfter = CpuSeconds(pid);
            beforeTheEnd = renamesInData.Seen();
            return true;
        };
        double seconds = -1;
        EXPECT_EQ(Run("managerGone", held, Ending{}, &seconds), 0);
        EXPECT_TRUE(cut);
        // A request to save is read before the end of the connection: the
        // notebook is saved then, and the end finds nothing more to save;
        // without one the end saves it.
        EXPECT_EQ(beforeTheEnd["00000"], c.saveFirst ? 1 : 0);
        EXPECT_EQ(renamesInData.Seen()["00000"], 1);
        // Idle: the broken connection is not read again at every turn.
        EXPECT_GE(cpuAfter, 0) << "the copy ended when the manager went";
        EXPECT_LT(cpuAfter - cpuAtCut, 0.3) << "the copy spun after the manager went";
        EXPECT_GE(seconds, 0);
        EXPECT_TRUE(EndedInTime(seconds));
        EXPECT_EQ(ListedAtTheNextStart(), 21) << "the registered haiku";
    }
}

// The three programs themselves, from their main(), on the test's X server
// with the test's manager, a window of theirs up: the manager's crash,
// alone or just after it asked for a save, ends none of them. Kestrin then
// ends at SIGTERM as ever (the input dialog of the shipped settings open);
// the collection programs have a collection open.
const char* const kPrograms[] = {"Kestrin", "Plenar_E", "Plenar_V"};

// The three programs themselves, started from their main() on the test's X
// server with the test's manager (the collection programs with a
// collection open); false when the program could not start. `errors`, when
// given, takes its standard error.
class ProgramsTest : public SessionManagerTest {
protected:
    bool StartProgram(const std::string& program, proc::Child& child, const std::string& errors = {})
    {
        const std::string collection =
            std::string(KESTRIN_SOURCE_DIR) + "/tests/collection/fixtures/pld/golden_haru.pld";
        std::vector<std::string> argv = {BuiltProgram(program.c_str())};
        std::vector<std::pair<std::string, std::string>> vars = {
            {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display.Name()}, {"SESSION_MANAGER", manager->Address()}};
        if (program == "Plenar_E") {
            folder->dir.write("script.txt", "open " + collection + "\n");
            vars.push_back({"PLENAR_E_SCRIPT", folder->Path("script.txt")});
        } else if (program == "Plenar_V") {
            argv.push_back(collection);
        }
        EXPECT_TRUE(fs::exists(argv[0])) << argv[0];
        // The child inherits this process's standard error.
        const int saved = errors.empty() ? -1 : dup(2);
        if (saved >= 0) {
            const int to = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(to, 2);
            close(to);
        }
        const Environment env(vars);
        const bool started = child.start(argv, folder->dir.path());
        env.Restore();
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
        return started;
    }
    // SIGTERM, then the end awaited (SIGKILL if it does not come).
    static void EndProgram(proc::Child& child)
    {
        if (child.poll() == proc::Child::Running) kill(child.pid(), SIGTERM);
        testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, kEndHangMs);
        if (child.poll() == proc::Child::Running) kill(child.pid(), SIGKILL);
        child.wait();
    }
};

TEST_F(ProgramsTest, TheManagersCrashEndsNoProgram)
{
    for (const char* program : kPrograms) {
        for (const Crash& c : kCrashes) {
            SCOPED_TRACE(std::string(program) + ", " + c.name);
            NewFolder();
            StartManager();
            proc::Child child;
            ASSERT_TRUE(StartProgram(program, child));
            const bool up = testsupport::waitFor(
                [&] {
                    return (manager->Registered() == 1 && AWindowShown(display.Name())) ||
                           child.poll() == proc::Child::Exited;
                },
                6 * testsupport::kLoadedWaitMs);
            EXPECT_TRUE(up && child.poll() == proc::Child::Running) << "not up (exit " << child.exitCode() << ")";
            c.On(*manager);
            testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 1500);
            EXPECT_EQ(child.poll(), proc::Child::Running) << "ended with " << child.exitCode();
            EndProgram(child);
            if (std::string(program) == "Kestrin") {
                EXPECT_EQ(child.exitCode(), 0);
            }
            manager.reset();
        }
    }
}

// A manager that goes away while the program registers with it (Qt does it
// inside the application object's constructor): during the connect, at the
// session protocol's setup, at RegisterClient before its reply; by its
// exit, by SIGKILL, or by an error fatal to the connection (the manager
// silent after it: the error alone ends the wait for its reply). Each
// program starts and runs as without a manager: its window shows after the
// manager is gone, it is still there a moment later, and SIGTERM ends it as
// ever (Kestrin with 0; the collection programs take no signal of their
// own). Nothing on its standard error speaks of an exit.
TEST_F(ProgramsTest, AManagerGoneWhileTheProgramRegistersEndsNothing)
{
    using At = TestSessionManager::GoneAt;
    using How = TestSessionManager::GoneHow;
    const struct Way {
        const char* name;
        At at;
        How how;
    } ways[] = {
        {"the manager's exit during the connect", At::Connect, How::Exit},
        {"the manager killed during the connect", At::Connect, How::Kill},
        {"the manager's exit at the protocol's setup", At::Setup, How::Exit},
        {"the manager's exit at RegisterClient", At::Register, How::Exit},
        {"the manager killed at RegisterClient", At::Register, How::Kill},
        {"an ICE error fatal to the connection at RegisterClient, the manager silent then", At::Register,
         How::IceError},
        {"an XSMP error fatal to the connection at RegisterClient, the manager silent then", At::Register,
         How::SmError},
    };
    for (const char* program : kPrograms) {
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(program) + ", " + w.name);
            NewFolder();
            manager = std::make_unique<TestSessionManager>();
            ASSERT_TRUE(manager->StartGoingAway(w.at, w.how)) << manager->Error();
            const std::string errors = folder->Path("stderr.txt");
            proc::Child child;
            ASSERT_TRUE(StartProgram(program, child, errors));
            // One bound for the whole start: a program that hangs there
            // fails the row at once (the ways after it would hang the same).
            // A start on a busy machine was seen taking over 10 s to reach
            // the manager: the bound is the other starts' of these rows.
            constexpr int kStartMs = 4 * testsupport::kLoadedWaitMs;
            const auto startedAt = std::chrono::steady_clock::now();
            const auto left = [&] {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - startedAt);
                return std::max<int>(0, kStartMs - static_cast<int>(spent.count()));
            };
            const bool reached = manager->WentAway(kStartMs);
            const bool up = reached && testsupport::waitFor(
                [&] { return AWindowShown(display.Name()) || child.poll() == proc::Child::Exited; }, left());
            if (!up || child.poll() != proc::Child::Running) {
                if (child.poll() == proc::Child::Running) kill(child.pid(), SIGKILL);
                child.wait();
                FAIL() << (reached ? "not up" : "the program never reached the manager") << " within " << kStartMs
                       << " ms (exit " << child.exitCode() << ")";
            }
            testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 1500);
            EXPECT_EQ(child.poll(), proc::Child::Running) << "ended with " << child.exitCode();
            EndProgram(child);
            EXPECT_EQ(child.exitCode(), std::string(program) == "Kestrin" ? 0 : 128 + SIGTERM);
            const std::string said = folder->dir.read("stderr.txt");
            EXPECT_EQ(said.find("exit"), std::string::npos) << said;
            EXPECT_EQ(said.find("XSMP error"), std::string::npos) << said;
            manager.reset();
        }
    }
}

}  // namespace
