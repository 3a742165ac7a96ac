// The child-process fixture of the session-end suites. The copy is this
// test program started again to run only its copy test: Kestrin as main()
// runs it in the test's program folder, driven by a script of steps through
// its own controls into a state; it writes "ready" there once the last step
// has held. The test starts the copy, ends its session (a signal, the end
// of the copy's own X server, or ファイル > 終了 in the copy), waits for the
// end of the process and starts Kestrin again on what the copy left.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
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
#include "bench/BenchCorpus.h"
#include "childdlg/MailDlgTestSupport.h"
#include "childdlg/MsgPorts.h"
#include "childdlg/msgdlg.h"
#include "data/SD_import.h"
#include "data/Settings.h"
#include "platform/proc/Process.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/QtUiPorts.h"
#include "support/LoadBounds.h"
#include "support/MachineSpeed.h"
#include "support/OwnXServer.h"
#include "support/SelfProgram.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/qt/GuiTest.h"

namespace sessionend {

// Exit codes of the copy other than the session's end (0).
constexpr int kQuitReturned = 4;  // the event loop returned (ファイル > 終了 ends so)
constexpr int kScriptStuck = 5;   // the script did not reach its state

// The size of the large notebook the workers' rows run on.
constexpr int kBigNotebook = 100000;

// ---- the copy: the program and the steps of its script -----------------------

inline QWidget* Modal() { return QApplication::activeModalWidget(); }
inline bool IsBox(QWidget* w) { return w && w->inherits("CMsgDlg"); }
inline QString BoxText(QWidget* w)
{
    auto* label = w ? w->findChild<QLabel*>(QStringLiteral("text")) : nullptr;
    return label ? label->text() : QString();
}
inline CSyousaiDlg* InputDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CSyousaiDlg*>(w); d && d->isVisible()) return d;
    return nullptr;
}
// A click as the user makes it: from the event loop, not from inside the
// script's own step.
inline void Click(QAbstractButton* button)
{
    QTimer::singleShot(0, button, [button] { button->click(); });
}
inline void Later(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }
inline CKestrinView* View() { return CMainFrame::Instance() ? CMainFrame::Instance()->View() : nullptr; }

// A step of the script: false while its moment has not come (it is tried
// again at the next poll).
using Step = std::function<bool()>;

// The box showing this text (UTF-8 start), when it is up.
inline QWidget* BoxStarting(const char* start)
{
    QWidget* w = Modal();
    return IsBox(w) && BoxText(w).startsWith(qFromCp932(start)) ? w : nullptr;
}
inline Step Answer(const char* boxStart, const char* button)
{
    return [=] {
        QWidget* box = BoxStarting(boxStart);
        if (!box) return false;
        Click(box->findChild<QAbstractButton*>(QString::fromLatin1(button)));
        return true;
    };
}
inline Step WaitBox(const char* boxStart) { return [=] { return BoxStarting(boxStart) != nullptr; }; }
// Types a haiku into the input dialog and presses 登録.
inline Step TypeAndRegister(const char* text)
{
    return [=] {
        CSyousaiDlg* d = InputDialog();
        if (!d || Modal() != d) return false;
        d->TextEdit()->SetWindowText(text);
        Click(d->RegisterButton());
        return true;
    };
}
// 登録 and the answer of its box.
inline std::vector<Step> Register(const char* text) { return {TypeAndRegister(text), Answer("俳句を", "right")}; }
inline Step BackToList()
{
    return [] {
        CSyousaiDlg* d = InputDialog();
        if (!d || Modal() != d) return false;
        Click(d->CloseButton());
        return true;
    };
}
inline Step AtTheList() { return [] { return !InputDialog() && !Modal() && View(); }; }
// The first haiku of the list alone selected.
inline Step SelectFirstHaiku()
{
    return [] {
        CSpreadList* grid = View()->List()->Grid();
        grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        grid->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        return true;
    };
}
inline Step Command(int id)
{
    return [=] {
        if (Modal() || !View()) return false;
        Later([id] { View()->OnCommand(id); });
        return true;
    };
}
inline Step WaitProgress()
{
    return [] {
        QWidget* w = Modal();
        return w && w->objectName() == QStringLiteral("ProgressDialog") && w->isVisible();
    };
}

inline void Append(std::vector<Step>& s, const std::vector<Step>& more) { s.insert(s.end(), more.begin(), more.end()); }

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

// Answers every box with its first button until the wanted window is up.
inline Step FirstButtonsUntil(std::function<bool()> up)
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

// The information service's address from the environment variable var
// (none: the setting emptied).
inline Step UseInfoService(const char* var)
{
    const std::string info = std::getenv(var) ? std::getenv(var) : "";
    return [info] {
        SetSettingText(kSetInfoUrl, info.c_str());
        return true;
    };
}

// The index rebuild confirmed, until its progress window is up.
inline std::vector<Step> RebuildIndex()
{
    return {Command(ID_REBUILD_INDEX), Answer("検索用インデックスの再作成を実行します", "middle"), WaitProgress()};
}

// From the box that leads to the backup dialog on: the copy into
// dir/backup, until its progress window is up.
inline std::vector<Step> BackupInto(const std::string& dir)
{
    return {FirstButtonsUntil([] { return Modal() && Modal()->objectName() == QStringLiteral("CBackupDlg"); }),
            [dir] {
                QWidget* dlg = Modal();
                dlg->findChild<CColorEdit*>(QStringLiteral("destination"))->SetWindowText(dir + "/backup");
                Click(dlg->findChild<QAbstractButton*>(QStringLiteral("ok")));
                return true;
            },
            FirstButtonsUntil(WaitProgress())};
}

// Every haiku of the list moved to notebook 1 (at the large notebook's
// size the copy runs in a worker), until its progress window is up.
inline std::vector<Step> MoveEveryHaiku()
{
    return {[] {
                if (Modal()) return false;
                View()->List()->Grid()->SetItemState(-1, kSpreadSelected, kSpreadSelected);
                Later([] { View()->CopySelectionToNotebook(1, true); });
                return true;
            },
            FirstButtonsUntil(WaitProgress())};
}

// The text import of dir/import.csv into a new notebook, started as its
// dialog starts it, until its progress window is up.
inline std::vector<Step> ImportText(const std::string& dir)
{
    return {[dir] {
                if (Modal()) return false;
                Later([dir] {
                    CSD_import import;
                    const ImportPair pairs[] = {{0, 0}};
                    CLibString errors;
                    int32_t number = -1, flag = 0;
                    import.Import((dir + "/import.csv").c_str(), kImportText, "取込帳", 1, pairs, 0, -1, &number,
                                  errors, &flag, CMainFrame::Instance(), 0);
                });
                return true;
            },
            WaitProgress()};
}

// The steps of a run that writes the notebook, by its role: "rebuild",
// "move" or "import" (none for any other role).
inline std::optional<std::vector<Step>> NotebookRun(const std::string& role, const std::string& dir)
{
    if (role == "rebuild") return RebuildIndex();
    if (role == "move") return MoveEveryHaiku();
    if (role == "import") return ImportText(dir);
    return std::nullopt;
}

// In the open mail dialog: a mail filled in and sent, until the send's
// progress window is up.
inline std::vector<Step> SendMail()
{
    return {OnDialog<CMailSendDlg>([](CMailSendDlg* d) {
                d->FromEdit()->SetWindowText("me@example.jp");
                d->ToEdit()->SetWindowText("taro@example.jp");
                d->SubjectEdit()->SetWindowText("haiku");
                Click(d->SendButton());
            }),
            Answer("Briselメール送信を行います", "middle"), WaitProgress()};
}

// The body of the copy's test: Kestrin as main() runs it in the program
// folder dir, then the steps script() gives (asked once the program is up)
// one by one from the event loop. Once the last has held it writes "ready"
// (the role) in dir, and every box that comes up after that into "box after
// the signal"; a file "quit" in dir then chooses ファイル > 終了 and answers
// its save question 保存する, as the user who ends the program does. Once
// the event loop returns, the program ends as main() ends it. Never
// returns.
// What main() does before the application starts, for a copy run as
// Kestrin in the program folder dir (false: no folder there).
inline bool PrepareCopy(const std::string& dir)
{
    // As main() does first.
    proc::ignoreBrokenPipes();
    testsupport::ensureApplication();
    // Boxes and dialogs stay up as long as the copy wants them.
    delete qApp->findChild<QTimer*>(QStringLiteral("kestrinModalWatchdog"));
    if (chdir(dir.c_str()) != 0) return false;
    SetRegistryFiles((dir + "/system-registry.ini").c_str(), (dir + "/user-registry.ini").c_str());
    ui::InstallQtTranslation();
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    SetMessageSink(nullptr);
    InitSettings();
    return true;
}

inline void RunCopy(const char* role, const std::string& dir, const std::function<std::vector<Step>()>& script)
{
    ASSERT_TRUE(PrepareCopy(dir));
    auto app = std::make_unique<CKestrinApp>(QString::fromStdString(dir + "/run"));
    ASSERT_TRUE(app->InitInstance());
    std::vector<Step> steps = script();
    size_t next = 0;
    QPointer<QWidget> atReady;
    bool quitting = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (quitting) {
            QWidget* box = BoxStarting("現在操作中の俳句帳には");
            if (box && box != atReady) {
                atReady = box;
                Click(box->findChild<QAbstractButton*>(QStringLiteral("left")));  // 保存する
            }
        }
        // A box that comes up once the state is reached (the signal may be
        // on its way) is one the end must not show.
        if (next > steps.size() && IsBox(Modal()) && Modal() != atReady) {
            atReady = Modal();
            std::ofstream(dir + "/box after the signal", std::ios::app) << BoxText(Modal()).toStdString() << "\n";
        }
        if (next < steps.size() && steps[next]()) ++next;
        if (!quitting && next > steps.size() && std::filesystem::remove(dir + "/quit")) {
            quitting = true;
            Later([] { CMainFrame::Instance()->Action(ID_APP_EXIT)->trigger(); });
        }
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
    QTimer::singleShot(12 * testsupport::kLoadedWaitMs, [] { _exit(kScriptStuck); });
    QApplication::exec();
    poll.stop();
    app->ExitInstance();
    app.reset();
    _exit(kQuitReturned);
}

// The copy's test: skipped unless the environment variable roleVar names
// its role; then RunCopy in the folder dirVar names, the steps script gives
// for the role and the folder.
inline void RunCopyAsTold(const char* roleVar, const char* dirVar,
                          const std::function<std::vector<Step>(const std::string&, const std::string&)>& script)
{
    const char* role = std::getenv(roleVar);
    if (!role) GTEST_SKIP() << "runs only as the copy";
    const std::string dir = std::getenv(dirVar);
    RunCopy(role, dir, [&] { return script(role, dir); });
}

// ---- the test's side ----------------------------------------------------------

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

// The program ends within this on an idle machine; a row judges the end
// against the machine's speed measured beside it (EndedInTime).
constexpr double kEndIdleSeconds = 5.0;
// An end still running after this hangs, whatever the load: the copy is
// killed. At least the longest end a slow machine is allowed.
constexpr int kEndHangMs = 2 * testsupport::kLoadedWaitMs;
static_assert(kEndHangMs >= 1000 * kEndIdleSeconds * testsupport::kSlownessCap);

// The copy to run.
struct Copy {
    const char* test;  // its test, "Suite.Name"
    std::string role;  // the script it runs
    // Set for its start only: the role, the folder and what else it reads.
    std::vector<std::pair<std::string, std::string>> vars;
    // Besides "ready", what must hold before the end begins (none: nothing).
    std::function<bool()> held;
    int endMs = kEndHangMs;  // how long its end may take before it is killed
};

// How the copy's session ends.
struct Ending {
    int signal = SIGTERM;      // sent once the copy is ready
    bool displayGone = false;  // instead: the copy's own X server ends
    bool hupIgnored = false;   // started as nohup starts it; SIGHUP first
    bool quit = false;         // instead of a signal: ファイル > 終了
    bool ownDisplay = false;   // the copy runs on an X server of its own
    // Runs right after the end began, before the wait for the copy.
    std::function<void()> meanwhile;
};

class SessionEndChildTest : public apptest::KestrinAppTest {
protected:
    // Runs the copy until it is ready, ends its session and waits for its
    // end: the exit code, and the seconds from the end's start to the end
    // of the process in *seconds (-1 when it did not end within copy.endMs
    // and was killed). The machine's speed is measured from the end's start
    // to the end (endSpeed).
    int RunCopyUntilEnded(const Copy& copy, const Ending& how, double* seconds)
    {
        *seconds = -1;
        endSpeed.reset();
        testsupport::OwnXServer display;
        const bool onDisplay = how.displayGone || how.ownDisplay;
        if (onDisplay && !display.Start()) {
            ADD_FAILURE() << "the X server did not start";
            return -1;
        }
        std::vector<std::string> argv = {testsupport::selfProgram(), std::string("--gtest_filter=") + copy.test};
        if (how.hupIgnored) argv.insert(argv.begin(), "nohup");
        std::vector<std::pair<std::string, std::string>> vars = copy.vars;
        if (onDisplay) {
            vars.push_back({"QT_QPA_PLATFORM", "xcb"});
            vars.push_back({"DISPLAY", display.Name()});
        }
        const Environment env(std::move(vars));
        proc::Child child;
        const bool started = child.start(argv);
        env.Restore();
        if (!started) return -1;
        const bool ready = testsupport::waitFor(
            [&] {
                return (folder->dir.exists("ready") && (!copy.held || copy.held())) ||
                       child.poll() == proc::Child::Exited;
            },
            12 * testsupport::kLoadedWaitMs);
        if (!ready || child.poll() == proc::Child::Exited) {
            if (child.poll() == proc::Child::Running) kill(child.pid(), SIGKILL);
            child.wait();
            ADD_FAILURE() << copy.role << ": the copy did not reach its state (exit " << child.exitCode() << ")";
            return -1;
        }
        if (how.hupIgnored) {
            kill(child.pid(), SIGHUP);
            testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 1000);
            EXPECT_EQ(child.poll(), proc::Child::Running) << "an ignored SIGHUP ended the program";
        }
        endSpeed = std::make_unique<testsupport::SpeedProbe>();
        const auto t0 = std::chrono::steady_clock::now();
        if (how.displayGone) {
            display.Kill();
        } else if (how.quit) {
            std::ofstream(folder->Path("quit"));
        } else {
            kill(child.pid(), how.signal);
        }
        if (how.meanwhile) how.meanwhile();
        testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, copy.endMs);
        if (child.poll() == proc::Child::Exited) {
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } else {
            kill(child.pid(), SIGKILL);
        }
        endSpeed->Stop();
        std::printf("the end: %.2f s, %s\n", *seconds, endSpeed->Describe().c_str());
        child.wait();
        return child.exitCode();
    }

    // Whether what takes idleSeconds on an idle machine (the end, by
    // default) took no longer than the machine's speed measured beside the
    // last end allows: `seconds` of -1 (killed) never passes.
    ::testing::AssertionResult EndedInTime(double seconds, double idleSeconds = kEndIdleSeconds) const
    {
        const double slowness = endSpeed ? endSpeed->Slowness() : 1.0;
        const double allowed = testsupport::allowedSeconds(idleSeconds, slowness);
        const std::string speed = endSpeed ? endSpeed->Describe() : "no speed measured";
        if (seconds >= 0 && seconds < allowed)
            return ::testing::AssertionSuccess() << seconds << " s, allowed " << allowed << " s, " << speed;
        return ::testing::AssertionFailure() << "took " << seconds << " s, allowed " << allowed << " s ("
                                             << idleSeconds << " s on an idle machine), " << speed;
    }

    // The machine's speed beside the last end.
    std::unique_ptr<testsupport::SpeedProbe> endSpeed;

    // The next start, as the writer makes it (without the input dialog).
    void StartAgain()
    {
        InitSettings();
        apptest::NoInputDialogAtStart();
        FlushSettings();
        ASSERT_NE(Start(), nullptr);
    }
    // The haiku the list shows.
    int Listed() { return app->MainFrame()->View()->List()->Grid()->GetItemCount(); }
    // The haiku the list shows at the next start (-1: no main window); the
    // program ended again.
    int ListedAtTheNextStart()
    {
        StartAgain();
        if (!app || !app->MainFrame()) return -1;
        const int listed = Listed();
        app->ExitInstance();
        app.reset();
        return listed;
    }

    static void TearDownTestSuite() { templates.reset(); }

    // The fixture folder of this size, made once per suite: the shipped
    // files and settings (the input dialog opens at the start) and notebook
    // 0 (the 20 classic haiku, or kBigNotebook of the corpus generator's).
    std::string Template(int haiku)
    {
        if (!templates) templates = std::make_unique<testsupport::TempDir>();
        const std::string path = templates->file(std::to_string(haiku));
        if (std::filesystem::exists(path)) return path;
        folder.reset();
        MakeFolder();
        std::vector<std::string> texts;
        apptest::MakeNotebook(0, haiku == kBigNotebook ? "コーパスの句" : "名句の手帖",
                              haiku == kBigNotebook ? CorpusHaiku(haiku, texts) : apptest::ClassicHaiku());
        SetSettingInt(kSetCurrentNotebook, 0);
        FlushSettings();
        std::filesystem::copy(folder->dir.path(), path, std::filesystem::copy_options::recursive);
        return path;
    }
    // This test's program folder as a copy of the fixture's.
    void UseTemplate(int haiku) { UseCopyOf(Template(haiku)); }
    // This test's program folder as a copy of the program folder `from`.
    void UseCopyOf(const std::string& from)
    {
        SetRegistryFiles(nullptr, nullptr);
        folder.reset();
        folder = std::make_unique<apptest::ProgramFolder>();
        std::filesystem::copy(from, folder->dir.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        SetRegistryFiles(folder->Path("system-registry.ini").c_str(), folder->Path("user-registry.ini").c_str());
        InitSettings();
    }

    // The haiku of the corpus generator as fixture haiku; texts holds their
    // bytes.
    static std::vector<apptest::FixtureHaiku> CorpusHaiku(int count, std::vector<std::string>& texts)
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
        std::vector<apptest::FixtureHaiku> list;
        for (size_t i = 0; i + 1 < texts.size(); i += 2)
            list.push_back({texts[i].c_str(), 1, texts[i + 1].c_str(), 2020, 5, 1, "", "", "", false, nullptr,
                            nullptr, nullptr, nullptr});
        return list;
    }

    // No proxy between the copy and the loopback services.
    static void UnsetProxies()
    {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
    }
    // The information service's answer as the real one gives it, its mail
    // and update addresses on the loopback service mail.
    static std::string InfoAnswer(const testsupport::TestHttpServer& mail)
    {
        return maildlgtest::MailSettingsText(mail.url("/cgi-bin/mail.cgi")) + "*UpdateCgi=" +
               mail.url("/cgi-bin/update.cgi") + "\n";
    }

    // The fixture folders made by Template, one per size.
    inline static std::unique_ptr<testsupport::TempDir> templates;
};

// Every file of a folder tree with its bytes.
inline std::map<std::string, std::string> TreeBytes(const std::string& root)
{
    namespace fs = std::filesystem;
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

}  // namespace sessionend
