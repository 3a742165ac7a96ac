// The end of the session: Kestrin started as a new process the way a user
// starts it (the shipped settings open 俳句の追加 at the start; real boxes
// and dialogs), driven through its own controls into a state, then ended by
// the test: SIGTERM, SIGHUP (the terminal closed), SIGINT (Ctrl+C), or the
// end of the X server of the test's own that it runs on (the display gone).
// In every state the process must end within five seconds, and the next
// start lists every haiku that 登録 stored and finds it by a word search; a
// worker cut short leaves the data as before (the search index completed by
// the next open, no half-made notebook, a move's source and target as they
// were).
//
// The states: the list, 俳句の追加 after one or three 登録, its answer box,
// its date message, 推敲 after a 登録, the options and print settings
// dialogs, the boxes the mail and update commands give without a server
// (the connection failure, the save question), and the workers: the index
// rebuild, the text import (started as its dialog starts it, on a file of
// 200,000 lines) and the backup (its copy slowed by its hook). Rows on the
// notebook of 100,000 haiku share one notebook built once; the others run
// on the 20 classic haiku.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
#include "SessionEndChild.h"
#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "app/SyousaiDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "bench/BenchCorpus.h"
#include "childdlg/BackupDlg.h"
#include "childdlg/msgdlg.h"
#include "data/NotebookList.h"
#include "data/NotebookSearch.h"
#include "data/SD_honbun.h"
#include "data/SD_import.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "db/DB_AutoBackup.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "support/LoadBounds.h"
#include "support/MachineSpeed.h"
#include "support/OwnXServer.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using namespace sessionend;
namespace fs = std::filesystem;

namespace {

const char kRoleVar[] = "KESTRIN_SESSION_END_ROLE";
const char kDirVar[] = "KESTRIN_SESSION_END_DIR";

const char kHaiku1[] = "古池や蛙飛び込む水の音";
const char kHaiku2[] = "初雪や水仙の葉のたわむまで";
const char kHaiku3[] = "朝顔に釣瓶とられてもらひ水";
const char kRevised[] = "古池や蛙飛び込む水のおと";

// ---- the copy: its script ---------------------------------------------------

std::vector<Step> Script(const std::string& role, const std::string& dir)
{
    std::vector<Step> s;
    Append(s, Register(kHaiku1));
    if (role == "add") return s;
    if (role == "add3") {
        Append(s, Register(kHaiku2));
        Append(s, Register(kHaiku3));
        return s;
    }
    if (role == "answerBox") {
        s.back() = WaitBox("俳句を追加しました");
        return s;
    }
    if (role == "dateBox") {
        s.push_back([] {
            CSyousaiDlg* d = InputDialog();
            if (!d || Modal() != d) return false;
            d->TextEdit()->SetWindowText(Cp(kHaiku2).c_str());
            DateControls date = d->DateFields();
            date.calendar->SetCurSel(date.calendar->FindStringExact(-1, Cp("令和").c_str()));
            date.year->SetWindowText("6");
            date.month->SetWindowText("2");
            date.day->SetWindowText("30");
            Click(d->RegisterButton());
            return true;
        });
        s.push_back(WaitBox("詠んだ日の日が"));
        return s;
    }
    s.push_back(BackToList());
    s.push_back(AtTheList());
    if (role == "list") return s;
    // The first haiku of the list selected.
    s.push_back(SelectFirstHaiku());
    if (role == "revise") {
        s.push_back(Command(ID_HAIKU_REVISE));
        s.push_back([] {
            CSyousaiDlg* d = InputDialog();
            if (!d || Modal() != d) return false;
            d->TextEdit()->SetWindowText(Cp(kRevised).c_str());
            Click(d->RegisterButton());
            return true;
        });
        s.push_back(Answer("「俳句」が変更されています", "middle"));  // 上書
        s.push_back(Answer("俳句を変更しました", "right"));
        s.push_back([] { return InputDialog() && Modal() == InputDialog(); });
        return s;
    }
    const struct {
        const char* role;
        int command;
    } dialogs[] = {
        {"options", ID_OPTIONS}, {"print", ID_PRINT}, {"mail", ID_MAIL_SEND}, {"update", ID_PROGRAM_UPDATE},
    };
    for (const auto& d : dialogs) {
        if (role != d.role) continue;
        s.push_back(Command(d.command));
        s.push_back([] { return Modal() != nullptr && Modal()->isVisible(); });
        return s;
    }
    if (auto run = NotebookRun(role, dir)) {
        Append(s, *run);
        return s;
    }
    if (role == "backup") {
        // Each file of the copy takes a while, so that the signal finds it
        // running.
        SetBackupCopyHook([](int, int, const std::atomic<int>&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        s.push_back(Command(ID_BACKUP));
        Append(s, BackupInto(dir));
        return s;
    }
    ADD_FAILURE() << "no script for " << role;
    return {};
}

}  // namespace

// The time an end is allowed: the idle machine's figure, stretched by the
// slowness measured beside it, never shrunk below it on a fast machine nor
// stretched past the cap (an end that hangs does not pass for load).
TEST(EndAllowance, TheIdleFigureStretchesWithTheSlownessUpToTheCap)
{
    const struct Case {
        double slowness, allowed;
    } cases[] = {{0.4, 5.0}, {1.0, 5.0}, {2.5, 12.5}, {testsupport::kSlownessCap, 20.0}, {50.0, 20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slowness);
        EXPECT_DOUBLE_EQ(testsupport::allowedSeconds(5.0, c.slowness), c.allowed);
    }
}

// The probe sees a machine whose cores are all taken: three busy threads a
// core beside it for a second leave its work and its processes a quarter
// of a core at most.
TEST(EndAllowance, TheProbeMeasuresAMachineBusyWithOtherWork)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < 3 * cores; ++i)
        busy.emplace_back([&stop] {
            volatile unsigned long n = 0;
            while (!stop.load(std::memory_order_relaxed)) n = n + 1;
        });
    testsupport::SpeedProbe probe;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    probe.Stop();
    stop = true;
    for (auto& t : busy) t.join();
    EXPECT_GT(probe.Slowness(), 1.5) << probe.Describe();
}

// The copy: Kestrin as main() runs it, with the script of its role.
TEST(SessionEndCopy, Run)
{
    RunCopyAsTold(kRoleVar, kDirVar, [](const std::string& role, const std::string& dir) {
        // A setting changed in memory only: the settings file shows whether
        // the end wrote the settings.
        SetSettingInt(kSetListSortDirection, 1);
        return Script(role, dir);
    });
}

namespace {

using testsupport::OwnXServer;

class SessionEndTest : public SessionEndChildTest {
protected:
    // Runs the copy in its role until it is ready, ends its session and
    // waits for its end (see RunCopyUntilEnded; killed after kEndHangMs).
    int RunUntilEnded(const std::string& role, const Ending& how, double* seconds, int endMs = kEndHangMs)
    {
        return RunCopyUntilEnded(
            {"SessionEndCopy.Run", role, {{kRoleVar, role}, {kDirVar, folder->dir.path()}}, nullptr, endMs}, how,
            seconds);
    }
    int RunUntilTerminated(const std::string& role, double* seconds) { return RunUntilEnded(role, Ending{}, seconds); }

    // Whether the open notebook holds this text, indexed, and a word
    // search of its first characters finds it.
    static bool StoredAndFound(const char* text)
    {
        const std::string wanted = Cp(text);
        CHaikuTable* table = SD_honbun_table();
        for (int32_t row = 0; row < table->Count(); ++row) {
            CHaikuRecord cursor(table);
            if (cursor.Move(row) != 0) continue;
            char buffer[512] = {};
            cursor.GetColumnText(buffer, sizeof buffer, kColumnText);
            if (wanted != buffer) continue;
            if (table->RowInt(row, kHaikuStatus, -1) != kStatusIndexed) return false;
            const int32_t id = table->RowInt(row, kHaikuId, -1);
            CBitSet hits;
            if (!hits.Create(kIdSetBytes)) return false;
            hits.ClearAll();
            if (SearchWordPart(&hits, wanted.substr(0, 12).c_str(), kWordHaiku) != 0) return false;
            return id >= 0 && hits.Test(id);
        }
        return false;
    }
};

TEST_F(SessionEndTest, EndsWithinFiveSecondsAndTheNextStartListsWhatWasRegistered)
{
    const struct Case {
        const char* role;
        int haiku;                        // the notebook's size
        std::vector<const char*> stored;  // found at the next start
        int added;                        // haiku more than the notebook had
    } cases[] = {
        {"list", kBigNotebook, {kHaiku1}, 1},
        {"add", kBigNotebook, {kHaiku1}, 1},
        {"add3", 20, {kHaiku1, kHaiku2, kHaiku3}, 3},
        {"answerBox", 20, {kHaiku1}, 1},
        {"dateBox", kBigNotebook, {kHaiku1}, 1},
        {"revise", 20, {kHaiku1, kRevised}, 1},
        {"options", 20, {kHaiku1}, 1},
        {"print", 20, {kHaiku1}, 1},
        {"mail", 20, {kHaiku1}, 1},
        {"update", 20, {kHaiku1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        UseTemplate(c.haiku);
        double seconds = -1;
        EXPECT_EQ(RunUntilTerminated(c.role, &seconds), 0);
        EXPECT_GE(seconds, 0) << "still running " << kEndHangMs / 1000 << " s after SIGTERM";
        EXPECT_TRUE(EndedInTime(seconds));
        EXPECT_EQ(folder->dir.read("box after the signal"), "");
        StartAgain();
        EXPECT_EQ(Listed(), c.haiku + c.added);
        for (const char* text : c.stored) EXPECT_TRUE(StoredAndFound(text)) << cp932::toUtf8Lossy(Cp(text));
        app->ExitInstance();
        app.reset();
    }
}

// A worker cut short by the end: the index rebuild is completed by the next
// open, which lists and finds every haiku; the import leaves no notebook.
TEST_F(SessionEndTest, AWorkerStopsAndNothingIsHalfMade)
{
    const struct Case {
        const char* role;
    } cases[] = {{"rebuild"}, {"import"}, {"backup"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        UseTemplate(kBigNotebook);
        if (std::string(c.role) == "import") {
            std::string csv;
            for (int i = 0; i < 200000; ++i) csv += Cp("取り込む句の") + std::to_string(i) + "\r\n";
            folder->dir.write("import.csv", csv);
        }
        double seconds = -1;
        EXPECT_EQ(RunUntilTerminated(c.role, &seconds), 0);
        EXPECT_GE(seconds, 0) << "still running " << kEndHangMs / 1000 << " s after SIGTERM";
        EXPECT_TRUE(EndedInTime(seconds));
        EXPECT_EQ(folder->dir.read("box after the signal"), "");
        EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
        // The backup stopped as its abort stops it: no copy, no work folder.
        EXPECT_FALSE(pfs::exists(folder->Path("backup/KestrinBK")));
        EXPECT_FALSE(pfs::exists(folder->Path("backup/KestrinBK($$$作業$$$)")));
        StartAgain();
        EXPECT_EQ(Listed(), kBigNotebook + 1);
        EXPECT_TRUE(StoredAndFound(kHaiku1));
        EXPECT_EQ(IndexOfNotebook(1), -1) << "a half-made notebook";
        // Every haiku is in the index again.
        CBitSet all;
        ASSERT_TRUE(all.Create(kIdSetBytes));
        all.ClearAll();
        EXPECT_EQ(GetIndexedRecords(&all), 0);
        EXPECT_EQ(all.Count(), kBigNotebook + 1);
        app->ExitInstance();
        app.reset();
    }
}

}  // namespace

namespace {

// The lock files of the single-instance guard left in the copy's folder.
int LockFilesLeft(const std::string& runFolder)
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runFolder, ec))
        if (entry.path().extension() == ".lock") ++count;
    return count;
}


}  // namespace

// The terminal closed (SIGHUP), Ctrl+C (SIGINT) and the display gone end the
// session as SIGTERM does: the save, the settings, the lock released; a
// SIGHUP ignored at the start (nohup) stays ignored. The display's end
// leaves with a code of its own.
TEST_F(SessionEndTest, EveryWayTheSessionEndsKeepsWhatWasRegistered)
{
    const struct Case {
        const char* what;
        const char* role;
        int haiku;
        Ending how;
        bool exitZero;
    } cases[] = {
        {"SIGHUP in the list", "list", 20, {SIGHUP}, true},
        {"SIGINT in the list", "list", 20, {SIGINT}, true},
        {"SIGHUP in 俳句の追加", "add", kBigNotebook, {SIGHUP}, true},
        {"SIGINT in 俳句の追加", "add", 20, {SIGINT}, true},
        {"SIGHUP ignored at the start, then SIGTERM", "add", 20, {SIGTERM, false, true}, true},
        {"the display gone in 俳句の追加", "add", kBigNotebook, {0, true}, false},
        {"the display gone in the list", "list", 20, {0, true}, false},
    };
    const bool xServer = OwnXServer::Available();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.how.displayGone && !xServer) {
            std::fprintf(stderr, "skipped without Xvfb: %s\n", c.what);
            continue;
        }
        UseTemplate(c.haiku);
        double seconds = -1;
        const int code = RunUntilEnded(c.role, c.how, &seconds);
        if (c.exitZero)
            EXPECT_EQ(code, 0);
        else
            EXPECT_EQ(code, 1);
        EXPECT_GE(seconds, 0) << "still running " << kEndHangMs / 1000 << " s after the end began";
        EXPECT_TRUE(EndedInTime(seconds));
        EXPECT_EQ(folder->dir.read("box after the signal"), "");
        EXPECT_NE(folder->dir.read("Kestrin.ini").find("UpDown=1"), std::string::npos) << "the settings";
        EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
        EXPECT_EQ(LockFilesLeft(folder->Path("run")), 0);
        StartAgain();
        EXPECT_EQ(Listed(), c.haiku + 1);
        EXPECT_TRUE(StoredAndFound(kHaiku1));
        app->ExitInstance();
        app.reset();
    }
}

// The ordinary ends on a display of the copy's own, the display's watcher
// running: ファイル > 終了 and SIGTERM end the process within five seconds
// and keep what was registered.
TEST_F(SessionEndTest, TheOrdinaryEndsOnADisplayEndWithinFiveSeconds)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    Ending quit;
    quit.quit = true;
    quit.ownDisplay = true;
    Ending term;
    term.ownDisplay = true;
    const struct Case {
        const char* what;
        Ending how;
        int code;
    } cases[] = {
        {"ファイル > 終了", quit, kQuitReturned},
        {"SIGTERM", term, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseTemplate(20);
        double seconds = -1;
        EXPECT_EQ(RunUntilEnded("list", c.how, &seconds), c.code);
        EXPECT_GE(seconds, 0) << "still running " << kEndHangMs / 1000 << " s after the end began";
        EXPECT_TRUE(EndedInTime(seconds));
        EXPECT_EQ(folder->dir.read("box after the signal"), "");
        StartAgain();
        EXPECT_EQ(Listed(), 21);
        EXPECT_TRUE(StoredAndFound(kHaiku1));
        app->ExitInstance();
        app.reset();
    }
}

// The display gone while a worker writes the data whose caller puts things
// back (a text import into a new notebook): nothing of the notebook is
// written (the caller never resumes), the settings are; the next start
// mends what the worker left and lists the notebook as its last save left
// it.
TEST_F(SessionEndTest, TheDisplayGoneWhileAWorkerWritesLeavesTheNotebookAsItsLastSave)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    UseTemplate(kBigNotebook);
    std::string csv;
    for (int i = 0; i < 200000; ++i) csv += Cp("取り込む句の") + std::to_string(i) + "\r\n";
    folder->dir.write("import.csv", csv);
    Ending how;
    how.displayGone = true;
    double seconds = -1;
    EXPECT_EQ(RunUntilEnded("import", how, &seconds), 1);
    EXPECT_GE(seconds, 0);
    EXPECT_TRUE(EndedInTime(seconds));
    EXPECT_EQ(folder->dir.read("box after the signal"), "");
    EXPECT_NE(folder->dir.read("Kestrin.ini").find("UpDown=1"), std::string::npos) << "the settings";
    EXPECT_EQ(LockFilesLeft(folder->Path("run")), 0);
    StartAgain();
    // The haiku registered before the import was never saved.
    EXPECT_EQ(Listed(), kBigNotebook) << "the notebook was written after the display went";
    EXPECT_FALSE(StoredAndFound(kHaiku1));
    EXPECT_EQ(IndexOfNotebook(1), -1) << "a half-made notebook";
    app->ExitInstance();
    app.reset();
}

// With the automatic backup on, the session's end writes the settings
// before the backup begins (a kill while it copies loses nothing but the
// backup), and the backup runs once.
TEST_F(SessionEndTest, TheSettingsAreWrittenBeforeTheAutomaticBackup)
{
    UseTemplate(kBigNotebook);
    // The shipped settings have the backup on.
    OptionParams options{};
    LoadOptionParams(&options);
    ASSERT_EQ(options.autoBackupFlag, 1);
    const std::string root = GetSettingText(kSetAutoBackupFolder);
    const std::string work = root + "/$$$作業$$$";
    bool backupSeen = false;
    std::string iniDuringBackup;
    Ending how;
    how.meanwhile = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kLoadedWaitMs);
        while (!backupSeen && std::chrono::steady_clock::now() < until) {
            if (pfs::exists(work)) {
                backupSeen = true;
                iniDuringBackup = folder->dir.read("Kestrin.ini");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    double seconds = -1;
    EXPECT_EQ(RunUntilEnded("list", how, &seconds), 0);
    EXPECT_TRUE(EndedInTime(seconds));
    ASSERT_TRUE(backupSeen) << "the backup was not seen while it ran";
    EXPECT_NE(iniDuringBackup.find("UpDown=1"), std::string::npos) << "the settings came after the backup";
    CFileList generations;
    EXPECT_EQ(CDB_AutoBackup::ListBackups(root.c_str(), &generations), 1);
    EXPECT_FALSE(pfs::exists(work));
    StartAgain();
    EXPECT_EQ(Listed(), kBigNotebook + 1);
    app->ExitInstance();
    app.reset();
}

// SIGTERM while the haiku are moved to another notebook (a worker at this
// size): the move stops as its abort does; the source keeps every haiku it
// had, the target is byte for byte as before.
TEST_F(SessionEndTest, AMoveStoppedByTheEndKeepsTheSourceAndLeavesTheTarget)
{
    UseTemplate(kBigNotebook);
    MakeNotebook(1, "移動先の句", ClassicHaiku());
    LoadNotebookList(-1, -1);
    SetSettingInt(kSetCurrentNotebook, 0);
    FlushSettings();
    const std::string target = folder->Path("Data/00001");
    const std::map<std::string, std::string> targetBefore = TreeBytes(target);
    ASSERT_FALSE(targetBefore.empty());
    double seconds = -1;
    EXPECT_EQ(RunUntilTerminated("move", &seconds), 0);
    EXPECT_GE(seconds, 0);
    EXPECT_TRUE(EndedInTime(seconds));
    EXPECT_EQ(folder->dir.read("box after the signal"), "");
    EXPECT_TRUE(TreeBytes(target) == targetBefore) << "the target was written";
    StartAgain();
    EXPECT_EQ(Listed(), kBigNotebook + 1);
    EXPECT_TRUE(StoredAndFound(kHaiku1));
    app->ExitInstance();
    app.reset();
}
