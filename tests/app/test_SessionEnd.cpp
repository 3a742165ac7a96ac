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
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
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
#include "childdlg/MsgPorts.h"
#include "childdlg/msgdlg.h"
#include "data/NotebookList.h"
#include "data/NotebookSearch.h"
#include "data/SD_honbun.h"
#include "data/SD_import.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "db/DB_AutoBackup.h"
#include "platform/fs/Fs.h"
#include "platform/proc/Process.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/QtUiPorts.h"
#include "support/OwnXServer.h"
#include "support/SelfProgram.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

const char kRoleVar[] = "KESTRIN_SESSION_END_ROLE";
const char kDirVar[] = "KESTRIN_SESSION_END_DIR";
constexpr int kBigNotebook = 100000;
// Exit codes of the copy other than the session's end (0).
constexpr int kQuitReturned = 4;   // the event loop returned
constexpr int kScriptStuck = 5;    // the script did not reach its state

const char kHaiku1[] = "古池や蛙飛び込む水の音";
const char kHaiku2[] = "初雪や水仙の葉のたわむまで";
const char kHaiku3[] = "朝顔に釣瓶とられてもらひ水";
const char kRevised[] = "古池や蛙飛び込む水のおと";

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
void Later(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

using Step = std::function<bool()>;

// The box showing this text (UTF-8 start), when it is up.
QWidget* BoxStarting(const char* start)
{
    QWidget* w = Modal();
    return IsBox(w) && BoxText(w).startsWith(qFromCp932(start)) ? w : nullptr;
}
Step Answer(const char* boxStart, const char* button)
{
    return [=] {
        QWidget* box = BoxStarting(boxStart);
        if (!box) return false;
        Click(box->findChild<QAbstractButton*>(QString::fromLatin1(button)));
        return true;
    };
}
Step WaitBox(const char* boxStart) { return [=] { return BoxStarting(boxStart) != nullptr; }; }
// Types a haiku into the input dialog and presses 登録.
Step TypeAndRegister(const char* text)
{
    return [=] {
        CSyousaiDlg* d = InputDialog();
        if (!d || Modal() != d) return false;
        d->TextEdit()->SetWindowText(text);
        Click(d->RegisterButton());
        return true;
    };
}
std::vector<Step> Register(const char* text)
{
    return {TypeAndRegister(text), Answer("俳句を", "right")};
}
Step BackToList()
{
    return [] {
        CSyousaiDlg* d = InputDialog();
        if (!d || Modal() != d) return false;
        Click(d->CloseButton());
        return true;
    };
}
CKestrinView* View() { return CMainFrame::Instance() ? CMainFrame::Instance()->View() : nullptr; }
Step AtTheList() { return [] { return !InputDialog() && !Modal() && View(); }; }
Step Command(int id)
{
    return [=] {
        if (Modal() || !View()) return false;
        Later([id] { View()->OnCommand(id); });
        return true;
    };
}
Step WaitProgress()
{
    return [] {
        QWidget* w = Modal();
        return w && w->objectName() == QStringLiteral("ProgressDialog") && w->isVisible();
    };
}

// Answers every box with its first button until the wanted window is up.
Step FirstButtonsUntil(std::function<bool()> up)
{
    return [up] {
        if (up()) return true;
        QWidget* box = Modal();
        if (!IsBox(box)) return false;
        for (const char* name : {"left", "middle", "right"}) {
            auto* b = box->findChild<QAbstractButton*>(QString::fromLatin1(name));
            if (b && b->isVisible()) {
                Click(b);
                break;
            }
        }
        return false;
    };
}

std::vector<Step> Script(const std::string& role, const std::string& dir)
{
    std::vector<Step> s;
    auto add = [&s](std::vector<Step> more) { s.insert(s.end(), more.begin(), more.end()); };
    add(Register(kHaiku1));
    if (role == "add") return s;
    if (role == "add3") {
        add(Register(kHaiku2));
        add(Register(kHaiku3));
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
    s.push_back([] {
        CSpreadList* grid = View()->List()->Grid();
        grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        grid->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        return true;
    });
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
    if (role == "rebuild") {
        s.push_back(Command(ID_REBUILD_INDEX));
        s.push_back(Answer("検索用インデックスの再作成を実行します", "middle"));
        s.push_back(WaitProgress());
        return s;
    }
    if (role == "backup") {
        // Each file of the copy takes a while, so that the signal finds it
        // running.
        SetBackupCopyHook([](int, int, const std::atomic<int>&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        s.push_back(Command(ID_BACKUP));
        s.push_back(FirstButtonsUntil([] { return Modal() && Modal()->objectName() == QStringLiteral("CBackupDlg"); }));
        s.push_back([dir] {
            QWidget* dlg = Modal();
            dlg->findChild<CColorEdit*>(QStringLiteral("destination"))->SetWindowText(dir + "/backup");
            Click(dlg->findChild<QAbstractButton*>(QStringLiteral("ok")));
            return true;
        });
        s.push_back(FirstButtonsUntil(WaitProgress()));
        return s;
    }
    if (role == "move") {
        // Every haiku of the list moved to notebook 1: the copy of so many
        // runs in a worker.
        s.push_back([] {
            if (Modal()) return false;
            View()->List()->Grid()->SetItemState(-1, kSpreadSelected, kSpreadSelected);
            Later([] { View()->CopySelectionToNotebook(1, true); });
            return true;
        });
        s.push_back(FirstButtonsUntil(WaitProgress()));
        return s;
    }
    if (role == "import") {
        s.push_back([dir] {
            if (Modal()) return false;
            Later([dir] {
                CSD_import import;
                const ImportPair pairs[] = {{0, 0}};
                CLibString errors;
                int32_t number = -1, flag = 0;
                import.Import((dir + "/import.csv").c_str(), kImportText, "取込帳", 1, pairs, 0, -1, &number, errors,
                              &flag, CMainFrame::Instance(), 0);
            });
            return true;
        });
        s.push_back(WaitProgress());
        return s;
    }
    ADD_FAILURE() << "no script for " << role;
    return {};
}

}  // namespace

// The copy: Kestrin as main() runs it, with the script of its role.
TEST(SessionEndCopy, Run)
{
    const char* role = std::getenv(kRoleVar);
    if (!role) GTEST_SKIP() << "runs only as the copy";
    testsupport::ensureApplication();
    // Boxes and dialogs stay up as long as the script wants them.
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
    // A setting changed in memory only: the settings file shows whether the
    // end wrote the settings.
    SetSettingInt(kSetListSortDirection, 1);
    std::vector<Step> steps = Script(role, dir);
    size_t next = 0;
    QPointer<QWidget> atReady;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A box that comes up once the state is reached (the signal may be
        // on its way) is one the end must not show.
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

// The haiku of the corpus generator as fixture haiku; texts holds their
// bytes.
std::vector<FixtureHaiku> CorpusHaiku(int count, std::vector<std::string>& texts)
{
    std::istringstream lines(benchcorpus::generate(count));
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = benchcorpus::splitTabs(line);
        if (f.size() < 7) continue;
        texts.emplace_back();
        cp932::fromUtf8(f[0], texts.back());
        texts.emplace_back();
        cp932::fromUtf8(f[2], texts.back());
    }
    std::vector<FixtureHaiku> list;
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        list.push_back({texts[i].c_str(), 1, texts[i + 1].c_str(), 2020, 5, 1, "", "", "", false, nullptr, nullptr,
                        nullptr, nullptr});
    return list;
}

// Environment variables set for a while (an empty value unsets one), put
// back by Restore.
class Environment {
public:
    explicit Environment(std::vector<std::pair<std::string, std::string>> vars)
    {
        for (auto& [name, value] : vars) {
            const char* before = std::getenv(name.c_str());
            saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }
    void Restore() const
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using testsupport::OwnXServer;

class SessionEndTest : public KestrinAppTest {
protected:
    static void TearDownTestSuite() { templates.reset(); }

    // The fixture folder of this size, made once: the shipped files and
    // settings (the input dialog opens at the start) and notebook 0.
    std::string Template(int haiku)
    {
        if (!templates) templates = std::make_unique<testsupport::TempDir>();
        const std::string path = templates->file(std::to_string(haiku));
        if (fs::exists(path)) return path;
        folder.reset();
        MakeFolder();
        std::vector<std::string> texts;
        MakeNotebook(0, haiku == kBigNotebook ? "コーパスの句" : "名句の手帖",
                     haiku == kBigNotebook ? CorpusHaiku(haiku, texts) : ClassicHaiku());
        SetSettingInt(kSetCurrentNotebook, 0);
        FlushSettings();
        fs::copy(folder->dir.path(), path, fs::copy_options::recursive);
        return path;
    }

    // This test's program folder as a copy of the fixture's.
    void UseTemplate(int haiku)
    {
        const std::string from = Template(haiku);
        SetRegistryFiles(nullptr, nullptr);
        folder.reset();
        folder = std::make_unique<ProgramFolder>();
        fs::copy(from, folder->dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        SetRegistryFiles(folder->Path("system-registry.ini").c_str(), folder->Path("user-registry.ini").c_str());
        InitSettings();
    }

    // How the copy's session ends.
    struct Ending {
        int signal = SIGTERM;     // sent once the copy is ready
        bool displayGone = false; // instead: the copy's own X server ends
        bool hupIgnored = false;  // started as nohup starts it; SIGHUP first
        // Runs right after the end began, before the wait for the copy.
        std::function<void()> meanwhile;
    };

    // Runs the copy in its role until it is ready, ends its session and
    // waits for its end: the exit code, and the seconds from the end's
    // start to the end of the process in *seconds (-1 when it did not end
    // within 20 s and was killed).
    int RunUntilEnded(const std::string& role, const Ending& how, double* seconds)
    {
        *seconds = -1;
        OwnXServer display;
        if (how.displayGone && !display.Start()) {
            ADD_FAILURE() << "the X server did not start";
            return -1;
        }
        std::vector<std::string> argv = {testsupport::selfProgram(), "--gtest_filter=SessionEndCopy.Run"};
        if (how.hupIgnored) argv.insert(argv.begin(), "nohup");
        std::vector<std::pair<std::string, std::string>> vars = {{kRoleVar, role}, {kDirVar, folder->dir.path()}};
        if (how.displayGone) {
            vars.push_back({"QT_QPA_PLATFORM", "xcb"});
            vars.push_back({"DISPLAY", display.Name()});
        }
        const Environment env(std::move(vars));
        proc::Child child;
        const bool started = child.start(argv);
        env.Restore();
        if (!started) return -1;
        const bool ready = testsupport::waitFor(
            [&] { return folder->dir.exists("ready") || child.poll() == proc::Child::Exited; }, 120000);
        if (!ready || child.poll() == proc::Child::Exited) {
            if (child.poll() == proc::Child::Running) kill(child.pid(), SIGKILL);
            child.wait();
            ADD_FAILURE() << role << ": the copy did not reach its state (exit " << child.exitCode() << ")";
            return -1;
        }
        if (how.hupIgnored) {
            kill(child.pid(), SIGHUP);
            testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 1000);
            EXPECT_EQ(child.poll(), proc::Child::Running) << "an ignored SIGHUP ended the program";
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (how.displayGone) {
            display.Kill();
        } else {
            kill(child.pid(), how.signal);
        }
        if (how.meanwhile) how.meanwhile();
        testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 20000);
        if (child.poll() == proc::Child::Exited) {
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } else {
            kill(child.pid(), SIGKILL);
        }
        child.wait();
        return child.exitCode();
    }
    int RunUntilTerminated(const std::string& role, double* seconds) { return RunUntilEnded(role, Ending{}, seconds); }

    // The next start, as the writer makes it (without the input dialog).
    void StartAgain()
    {
        InitSettings();
        NoInputDialogAtStart();
        FlushSettings();
        ASSERT_NE(Start(), nullptr);
    }
    int Listed() { return app->MainFrame()->View()->List()->Grid()->GetItemCount(); }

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

    static std::unique_ptr<testsupport::TempDir> templates;
};

std::unique_ptr<testsupport::TempDir> SessionEndTest::templates;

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
        EXPECT_GE(seconds, 0) << "still running 20 s after SIGTERM";
        EXPECT_LT(seconds, 5.0);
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
        EXPECT_GE(seconds, 0) << "still running 20 s after SIGTERM";
        EXPECT_LT(seconds, 5.0);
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

// Every file of a folder tree with its bytes.
std::map<std::string, std::string> TreeBytes(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[fs::relative(entry.path(), root).string()] = bytes.str();
    }
    return files;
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
        EXPECT_GE(seconds, 0) << "still running 20 s after the end began";
        EXPECT_LT(seconds, 5.0);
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

// The display gone while a worker writes the data: nothing of the notebook
// is written (the worker's caller never puts things back), the settings
// are; the next start mends what the worker left and lists the notebook as
// its last save left it.
TEST_F(SessionEndTest, TheDisplayGoneWhileAWorkerWritesLeavesTheNotebookAsItsLastSave)
{
    if (!OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    UseTemplate(kBigNotebook);
    Ending how;
    how.displayGone = true;
    double seconds = -1;
    EXPECT_EQ(RunUntilEnded("rebuild", how, &seconds), 1);
    EXPECT_GE(seconds, 0);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(folder->dir.read("box after the signal"), "");
    EXPECT_NE(folder->dir.read("Kestrin.ini").find("UpDown=1"), std::string::npos) << "the settings";
    EXPECT_EQ(LockFilesLeft(folder->Path("run")), 0);
    StartAgain();
    // The rebuild runs on the notebook in memory; the haiku registered
    // before it was never saved.
    EXPECT_EQ(Listed(), kBigNotebook) << "the notebook was written after the display went";
    EXPECT_FALSE(StoredAndFound(kHaiku1));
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
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
    EXPECT_LT(seconds, 5.0);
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
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(folder->dir.read("box after the signal"), "");
    EXPECT_TRUE(TreeBytes(target) == targetBefore) << "the target was written";
    StartAgain();
    EXPECT_EQ(Listed(), kBigNotebook + 1);
    EXPECT_TRUE(StoredAndFound(kHaiku1));
    app->ExitInstance();
    app.reset();
}
