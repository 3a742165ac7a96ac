// The display's end whatever runs or waits: Kestrin started as a new
// process the way a user starts it, one haiku registered (a change not yet
// saved), driven into a state, then its display taken away: the X server of
// the test's own ended, or the program's client killed on a server left up
// (XKillClient on its window, as a window manager's kill does). The states
// where nothing writes the notebook must save, the save beginning within a
// second of the display's end: a mail send under the progress window whose
// service holds the request or sends a byte a second, a backup, and the
// online settings' request on the user-interface thread (held, and slow),
// the update's download held.
// Under the logging rules that drop Qt's warning the display's end after a
// 登録 saves as without them. The index update under the progress window
// (after 一覧へ戻る, the rebuild) stops at its next safe point and the
// notebook is saved as a signal's end saves it: the next start lists the
// registered haiku; during the update at the start nothing is saved and the
// next start opens the same notebook and updates it again. Where any other
// run writes the notebook (a text import into a new notebook, a move of
// every haiku) nothing is saved: the next start lists the notebook as its
// last save left it, complete and indexed, with no half-made notebook and
// the move's target as it was. Once such a run is over, a haiku registered
// after it is saved at the display's end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "base/core/ProgressDlg.h"
#include "bench/BenchCorpus.h"
#include "childdlg/BackupDlg.h"
#include "childdlg/MailDlgTestSupport.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/NotebookSearch.h"
#include "data/SD_import.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "support/OwnXServer.h"
#include "support/TestHttpServer.h"
#include "support/qt/GuiTest.h"

using namespace apptest;
using namespace sessionend;
using testsupport::OwnXServer;
using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;
namespace fs = std::filesystem;

namespace {

const char kRoleVar[] = "KESTRIN_SESSION_END_DISPLAY_ROLE";
const char kDirVar[] = "KESTRIN_SESSION_END_DISPLAY_DIR";
const char kInfoVar[] = "KESTRIN_SESSION_END_DISPLAY_INFO";
const char kHaiku[] = "古池や蛙飛び込む水の音";

// ---- the copy: its script ---------------------------------------------------

// The index update's worker held at its first look at the stop once armed,
// until the end asks it to stop (or a minute has gone by), so that the
// display's end finds it running. "held" is written in the folder as it is
// held, and "ready" too when told (the update at the start comes before any
// step). Asked to stop, it takes a while more to its next look, as a worker
// in a long step does, and writes the moment it goes on (steady clock, ns)
// in "released".
std::atomic<bool> g_holdArmed{false};
std::string g_holdDir;
bool g_holdIsReady = false;

void HoldAtTheFirstLook(ProgressWalkEvent event)
{
    if (event != ProgressWalkEvent::Look || !g_holdArmed.exchange(false)) return;
    std::ofstream(g_holdDir + "/held") << "held";
    if (g_holdIsReady) std::ofstream(g_holdDir + "/ready") << "held";
    for (int i = 0; i < 6000 && ProgressDlgStopping() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(g_holdDir + "/released") << std::chrono::steady_clock::now().time_since_epoch().count();
}

void HoldTheNextUpdate(const std::string& dir, bool isReady)
{
    g_holdDir = dir;
    g_holdIsReady = isReady;
    ProgressDlgSetWalkProbe(&HoldAtTheFirstLook);
    g_holdArmed = true;
}

Step ArmTheHold(const std::string& dir)
{
    return [dir] {
        HoldTheNextUpdate(dir, false);
        return true;
    };
}

// The worker's stay in the position's locked section (the window's lock
// held, its update of the position waiting on it): "held" takes the moment
// of the worker's last sign (steady clock, ns), the position's, and the
// worker stays there well past the end's bound.
void StayHoldingTheLock()
{
    std::ofstream(g_holdDir + "/held") << std::chrono::steady_clock::now().time_since_epoch().count();
    std::this_thread::sleep_for(std::chrono::seconds(12));
}

std::vector<Step> Script(const std::string& role, const std::string& dir)
{
    std::vector<Step> s;
    s.push_back(UseInfoService(kInfoVar));
    if (role == "rebuilt" || role == "moved") {
        // The run that writes the notebook ends, then 登録 from the list.
        s.push_back(BackToList());
        s.push_back(AtTheList());
        Append(s, *NotebookRun(role == "rebuilt" ? "rebuild" : "move", dir));
        if (role == "moved") s.push_back(Answer("俳句の移動が完了しました", "right"));
        s.push_back(AtTheList());
        s.push_back(Command(ID_HAIKU_NEW));
        Append(s, Register(kHaiku));
        return s;
    }
    if (role == "startUpdate") return s;
    if (role == "lockHeld") {
        // A run whose worker stops inside its first position.
        s.push_back(BackToList());
        s.push_back(AtTheList());
        s.push_back([dir] {
            g_holdDir = dir;
            ProgressDlgSetHeldProbe(&StayHoldingTheLock);
            Later([] {
                ProgressDlgRunWorker(kRunWritesNotebook, CMainFrame::Instance(), "題", "行", nullptr, nullptr, 0, 1, 1, [] {
                    ProgressDlgWaitOpen();
                    ProgressDlgSetPos(10);
                    while (ProgressDlgStopping() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ProgressDlgClose();
                }, nullptr);
            });
            return true;
        });
        return s;
    }
    Append(s, Register(kHaiku));
    if (role == "registered") return s;
    if (role == "listUpdate") {
        // 一覧へ戻る: the update of the registered haiku, held.
        s.push_back(ArmTheHold(dir));
        s.push_back(BackToList());
        s.push_back(WaitProgress());
        return s;
    }
    s.push_back(BackToList());
    s.push_back(AtTheList());
    s.push_back(SelectFirstHaiku());
    if (role == "settings") {
        // The dialog asks for the online settings on this thread.
        s.push_back(Command(ID_MAIL_SEND));
        return s;
    }
    if (role == "mailSend") {
        s.push_back(Command(ID_MAIL_SEND));
        Append(s, SendMail());
        return s;
    }
    if (role == "backup") {
        // The registered haiku left unsaved (保存しない, 続行), the copy
        // slowed so that the display's end finds it running.
        SetBackupCopyHook([](int, int, const std::atomic<int>& cancel) {
            for (int i = 0; i < 30 && !cancel.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        s.push_back(Command(ID_BACKUP));
        s.push_back(Answer("現在操作中の俳句帳には", "middle"));
        s.push_back(Answer("変更があった俳句データや並び順は", "middle"));
        Append(s, BackupInto(dir));
        return s;
    }
    if (role == "update") {
        // The registered haiku left unsaved (保存しない, 続行); the package's
        // download waits on a server that never answers.
        s.push_back(Command(ID_PROGRAM_UPDATE));
        s.push_back(Answer("現在操作中の俳句帳には", "middle"));
        s.push_back(Answer("ご指定の処理を続行すると", "middle"));
        s.push_back(Answer("プログラムの更新を行います", "middle"));
        s.push_back(Answer("新しいKestrin", "middle"));
        s.push_back(WaitProgress());
        return s;
    }
    if (auto run = NotebookRun(role, dir)) {
        if (role == "rebuild") s.push_back(ArmTheHold(dir));
        Append(s, *run);
        return s;
    }
    ADD_FAILURE() << "no script for " << role;
    return {};
}

}  // namespace

TEST(SessionEndDisplayCopy, Run)
{
    const char* role = std::getenv(kRoleVar);
    if (role && std::string(role) == "startUpdate" && std::getenv(kDirVar)) HoldTheNextUpdate(std::getenv(kDirVar), true);
    RunCopyAsTold(kRoleVar, kDirVar, Script);
}

namespace {

// The first change in a folder's entries (the save's first step removes or
// makes folder 99999, its last renames folder 99999 into place).
class FolderChanges {
public:
    explicit FolderChanges(const std::string& path)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FolderChanges()
    {
        if (fd_ >= 0) close(fd_);
    }
    // Forgets what came so far.
    void Drain()
    {
        char buffer[4096];
        while (fd_ >= 0 && read(fd_, buffer, sizeof buffer) > 0) {
        }
    }
    // Seconds from `from` to the first change, -1 when none came within
    // limitMs.
    double FirstAfter(std::chrono::steady_clock::time_point from, int limitMs)
    {
        char buffer[4096];
        const auto until = from + std::chrono::milliseconds(limitMs);
        while (fd_ >= 0 && std::chrono::steady_clock::now() < until) {
            if (read(fd_, buffer, sizeof buffer) > 0)
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }

private:
    int fd_ = -1;
};

// XKillClient on the program's window, as a window manager's kill does: the
// client of a window that shows is killed. The server has other windows at
// its top, unmapped, and not all of one client: the first one listed is not
// always the program's window. One may be on its way out (a box just
// answered): a kill that names a window that is gone fails, and the next
// window that shows is tried.
bool KillTheClient(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool killed = false;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        const int count = tree ? xcb_query_tree_children_length(tree) : 0;
        for (int i = 0; i < count && !killed; ++i) {
            const xcb_window_t window = xcb_query_tree_children(tree)[i];
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
            const bool shows = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!shows) continue;
            xcb_generic_error_t* error = xcb_request_check(c, xcb_kill_client_checked(c, window));
            killed = error == nullptr;
            free(error);
        }
        free(tree);
    }
    xcb_disconnect(c);
    return killed;
}

class SessionEndDisplayTest : public SessionEndChildTest {
protected:
    enum class Service { kAnswers, kHolds, kSlow };

    void SetUp() override
    {
        SessionEndChildTest::SetUp();
        UnsetProxies();
        package = std::make_unique<TestHttpServer>([](TestHttpExchange& x) { x.stall(); });
        mail = std::make_unique<TestHttpServer>([this](TestHttpExchange& x) {
            // The update service offers a package whose download never ends.
            if (x.request().target.rfind("/cgi-bin/update.cgi", 0) == 0) {
                x.reply(200, "*Status=1\n*Msg=新しいKestrin 1.03 があります。\n*UpDtUrl=" + package->url("/dl/update.sh") +
                                 "\n*NewPgVer=01.03.00\n");
                return;
            }
            Serve(x, mailService, "");
        });
        info = std::make_unique<TestHttpServer>([this](TestHttpExchange& x) { Serve(x, infoService, InfoAnswer(*mail)); });
    }
    void TearDown() override
    {
        rowOver = true;
        SessionEndChildTest::TearDown();
        mail.reset();
        info.reset();
        package.reset();
    }

    // Holding sends nothing; slow sends the head of a long reply, then a
    // byte a second, until the row is over.
    void Serve(TestHttpExchange& x, Service service, const std::string& answer)
    {
        if (service == Service::kAnswers) {
            x.reply(200, answer);
        } else if (service == Service::kHolds) {
            x.stall();
        } else if (x.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n")) {
            for (int tick = 0; tick < 600 && !rowOver.load(); ++tick) {
                if (tick % 10 == 0 && !x.send("x")) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    // Runs the copy in its role until it is ready (and, with a service
    // that holds or is slow, until that service has the request), then
    // takes the display away: killClient on `shared`, else the end of the
    // copy's own server. The exit code; *saveStart: the seconds from the
    // display's end to the first change in the data folder (-1: none within
    // the shared bound).
    int RunUntilDisplayGone(const std::string& role, TestHttpServer* waitsOn, bool killClient, OwnXServer* shared,
                            double* saveStart, const std::vector<std::pair<std::string, std::string>>& vars = {})
    {
        rowOver = false;
        FolderChanges changes(folder->Path("Data"));
        Copy copy{"SessionEndDisplayCopy.Run",
                  role,
                  {{kRoleVar, role}, {kDirVar, folder->dir.path()}, {kInfoVar, info->url("/info")}},
                  [&] {
                      if (waitsOn && waitsOn->requests().empty()) return false;
                      changes.Drain();
                      return true;
                  }};
        copy.vars.insert(copy.vars.end(), vars.begin(), vars.end());
        Ending how;
        *saveStart = -1;
        if (killClient) {
            copy.vars.push_back({"QT_QPA_PLATFORM", "xcb"});
            copy.vars.push_back({"DISPLAY", shared->Name()});
            how.signal = 0;  // nothing but the kill below
        } else {
            how.displayGone = true;
        }
        how.meanwhile = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            displayGoneAt = t0;
            if (killClient) {
                EXPECT_TRUE(KillTheClient(shared->Name()));
            }
            *saveStart = changes.FirstAfter(t0, testsupport::kLoadedWaitMs);
        };
        double seconds = -1;
        const int code = RunCopyUntilEnded(copy, how, &seconds);
        rowOver = true;
        EXPECT_GE(seconds, 0) << "still running " << kEndHangMs / 1000 << " s after the display's end";
        EXPECT_EQ(folder->dir.read("box after the signal"), "");
        return code;
    }

    // The display's end saved at once: the save began within a second (on
    // an idle machine, judged against the speed measured beside the end),
    // and the next start lists the registered haiku (`listed` in all).
    void ExpectSavedAtOnce(double saveStart, int listed = 21)
    {
        EXPECT_GE(saveStart, 0) << "no save within " << testsupport::kLoadedWaitMs / 1000 << " s of the display's end";
        EXPECT_TRUE(EndedInTime(saveStart, 1.0)) << "the save began late";
        EXPECT_EQ(ListedAtTheNextStart(), listed) << "the registered haiku";
    }

    // Notebook 1, the target of the move of every haiku, beside the
    // current notebook 0.
    void MakeTheMoveTarget()
    {
        MakeNotebook(1, "移動先の句", ClassicHaiku());
        LoadNotebookList(-1, -1);
        SetSettingInt(kSetCurrentNotebook, 0);
        FlushSettings();
    }

    std::unique_ptr<TestHttpServer> mail;
    std::unique_ptr<TestHttpServer> info;
    std::unique_ptr<TestHttpServer> package;  // the update's package, held
    std::atomic<Service> mailService{Service::kAnswers};
    std::atomic<Service> infoService{Service::kAnswers};
    std::atomic<bool> rowOver{false};
    std::chrono::steady_clock::time_point displayGoneAt;  // of the last RunUntilDisplayGone
};

TEST_F(SessionEndDisplayTest, TheDisplayGoneWhileNothingWritesTheNotebookSavesAtOnce)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    const struct Case {
        const char* what;
        const char* role;
        Service mail, info;
        bool killClient;
    } cases[] = {
        {"a mail send, the service holding", "mailSend", Service::kHolds, Service::kAnswers, false},
        {"a mail send, the service holding, XKillClient", "mailSend", Service::kHolds, Service::kAnswers, true},
        {"a mail send, a byte a second", "mailSend", Service::kSlow, Service::kAnswers, false},
        {"a mail send, a byte a second, XKillClient", "mailSend", Service::kSlow, Service::kAnswers, true},
        {"a backup", "backup", Service::kAnswers, Service::kAnswers, false},
        {"a backup, XKillClient", "backup", Service::kAnswers, Service::kAnswers, true},
        {"the update's download", "update", Service::kAnswers, Service::kAnswers, false},
        {"the online settings' request, held", "settings", Service::kAnswers, Service::kHolds, false},
        {"the online settings' request, held, XKillClient", "settings", Service::kAnswers, Service::kHolds, true},
        {"the online settings' request, a byte a second", "settings", Service::kAnswers, Service::kSlow, false},
    };
    // One server for the rows that kill the client and leave it up.
    OwnXServer shared;
    ASSERT_TRUE(shared.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseTemplate(20);
        mailService = c.mail;
        infoService = c.info;
        TestHttpServer* waitsOn = c.mail != Service::kAnswers   ? mail.get()
                                  : c.info != Service::kAnswers ? info.get()
                                  : std::string(c.role) == "update" ? package.get()
                                                                    : nullptr;
        double saveStart = -1;
        EXPECT_EQ(RunUntilDisplayGone(c.role, waitsOn, c.killClient, &shared, &saveStart), 1);
        EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
        ExpectSavedAtOnce(saveStart);
    }
}

// The logging rules that drop warnings, Qt's own among them, change nothing:
// under glib's main loop and under Qt's own (QT_NO_GLIB), with the rule in
// the environment and in qtlogging.ini.
TEST_F(SessionEndDisplayTest, TheDisplayGoneAfterARegisterSavesWhateverTheLoggingRules)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempDir config;
    config.write("QtProject/qtlogging.ini", "[Rules]\n*.warning=false\n");
    for (const char* noGlib : {"", "1"}) {
        for (const char* rules : {"*.warning=false", "default.warning=false", ""}) {
            SCOPED_TRACE(std::string(*noGlib ? "QT_NO_GLIB, " : "") + (*rules ? rules : "qtlogging.ini"));
            UseTemplate(20);
            double saveStart = -1;
            EXPECT_EQ(RunUntilDisplayGone("registered", nullptr, false, nullptr, &saveStart,
                                          {{"QT_NO_GLIB", noGlib},
                                           {"QT_LOGGING_RULES", rules},
                                           {"XDG_CONFIG_HOME", *rules ? "" : config.path()}}),
                      1);
            ExpectSavedAtOnce(saveStart);
        }
    }
}

// The controls: a run that writes the notebook keeps the display's end from
// saving.
TEST_F(SessionEndDisplayTest, TheDisplayGoneWhileARunWritesTheNotebookLeavesItAsItsLastSave)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    for (const char* role : {"import", "move"}) {
        SCOPED_TRACE(role);
        UseTemplate(kBigNotebook);
        const std::string target = folder->Path("Data/00001");
        std::map<std::string, std::string> targetBefore;
        if (std::string(role) == "import") {
            std::string csv;
            for (int i = 0; i < 200000; ++i) csv += Cp("取り込む句の") + std::to_string(i) + "\r\n";
            folder->dir.write("import.csv", csv);
        }
        if (std::string(role) == "move") {
            MakeTheMoveTarget();
            targetBefore = TreeBytes(target);
        }
        double saveStart = -1;
        EXPECT_EQ(RunUntilDisplayGone(role, nullptr, false, nullptr, &saveStart), 1);
        if (!targetBefore.empty()) {
            EXPECT_TRUE(TreeBytes(target) == targetBefore) << "the target was written";
        }
        StartAgain();
        EXPECT_EQ(Listed(), kBigNotebook) << "the notebook was written after the display went";
        if (std::string(role) == "import") {
            EXPECT_EQ(IndexOfNotebook(1), -1) << "a half-made notebook";
        }
        CBitSet all;
        ASSERT_TRUE(all.Create(kIdSetBytes));
        all.ClearAll();
        EXPECT_EQ(GetIndexedRecords(&all), 0);
        EXPECT_EQ(all.Count(), kBigNotebook);
        app->ExitInstance();
        app.reset();
    }
}

// The index update stopped by the display's end: after 一覧へ戻る and in the
// rebuild it stops at its next safe point and the notebook is saved with
// the haiku just registered, the re-index mark set (the next start lists
// it and the update indexes every haiku again); at the start, with a second
// notebook beside the current one, the notebook's files stay as they were
// and the next start opens the same notebook and updates it.
TEST_F(SessionEndDisplayTest, TheDisplayGoneDuringTheIndexUpdateStopsItAndSavesAsASignalsEnd)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    const struct Case {
        const char* what;
        const char* role;
        int listed;  // at the next start
    } cases[] = {
        {"the update after 一覧へ戻る", "listUpdate", kBigNotebook + 1},
        {"the rebuild", "rebuild", kBigNotebook + 1},
        {"the update at the start", "startUpdate", kBigNotebook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseTemplate(kBigNotebook);
        MakeTheMoveTarget();
        std::map<std::string, std::string> before;
        if (std::string(c.role) == "startUpdate") {
            // As an import or a stopped update leaves it: every haiku new,
            // no index, the re-index mark in the file.
            LeaveAsImported();
            before = TreeBytes(folder->Path("Data/00000"));
        }
        double saveStart = -1;
        EXPECT_EQ(RunUntilDisplayGone(c.role, nullptr, false, nullptr, &saveStart), 1);
        EXPECT_EQ(folder->dir.read("held"), "held") << "the display's end did not find the update running";
        EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
        if (!before.empty()) {
            EXPECT_TRUE(TreeBytes(folder->Path("Data/00000")) == before) << "the notebook was written";
        } else {
            // The save waits for the stopped worker.
            ASSERT_GE(saveStart, 0) << "nothing saved";
            const auto savedAt = displayGoneAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(saveStart));
            const std::string released = folder->dir.read("released");
            ASSERT_FALSE(released.empty());
            EXPECT_GT(savedAt.time_since_epoch().count(), std::stoll(released))
                << "the save began while the worker still ran";
        }
        StartAgain();
        EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0) << "another notebook current";
        EXPECT_EQ(Listed(), c.listed);
        CBitSet all;
        ASSERT_TRUE(all.Create(kIdSetBytes));
        all.ClearAll();
        EXPECT_EQ(GetIndexedRecords(&all), 0);
        EXPECT_EQ(all.Count(), c.listed) << "not every haiku indexed";
        app->ExitInstance();
        app.reset();
    }
}

// The display's end while a worker stopped inside a progress call with the
// window's lock held, the user-interface thread waiting on that lock: the
// end's bound counts from the worker's last sign all the same, and the
// process is cut with code 3 no sooner than the bound after that sign and
// within a second after it.
TEST_F(SessionEndDisplayTest, TheDisplayGoneWhileAStoppedWorkerHoldsTheWindowsLockCutsWithinTheBound)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    constexpr double kBoundSeconds = 4.0;
    UseTemplate(20);
    Copy copy{"SessionEndDisplayCopy.Run",
              "lockHeld",
              {{kRoleVar, "lockHeld"}, {kDirVar, folder->dir.path()}, {kInfoVar, info->url("/info")}},
              [&] { return folder->dir.exists("held"); }};
    Ending how;
    how.displayGone = true;
    double seconds = -1;
    const int code = RunCopyUntilEnded(copy, how, &seconds);
    const auto endedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(code, 3);
    ASSERT_GE(seconds, 0);
    const auto heldAt = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(std::stoll(folder->dir.read("held"))));
    const double silent = std::chrono::duration<double>(endedAt - heldAt).count();
    EXPECT_GE(silent, kBoundSeconds) << "cut before the bound";
    EXPECT_LE(silent, kBoundSeconds + 1.0) << "cut late";
    EXPECT_EQ(ListedAtTheNextStart(), 20) << "the notebook as its last save left it";
}

// A run that wrote the notebook and is over keeps nothing from the save: the
// haiku registered after it is saved at the display's end.
TEST_F(SessionEndDisplayTest, TheDisplayGoneAfterARunThatWroteTheNotebookSavesTheNextRegister)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    const struct Case {
        const char* role;
        int listed;  // at the next start: the registered haiku with what the run left
    } cases[] = {
        {"rebuilt", kBigNotebook + 1},
        {"moved", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        UseTemplate(kBigNotebook);
        if (std::string(c.role) == "moved") MakeTheMoveTarget();
        double saveStart = -1;
        EXPECT_EQ(RunUntilDisplayGone(c.role, nullptr, false, nullptr, &saveStart), 1);
        EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
        ExpectSavedAtOnce(saveStart, c.listed);
    }
}

}  // namespace
