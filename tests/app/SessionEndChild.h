// The child-process fixture of the session-end suites. The copy is this
// test program started again to run only its copy test: Kestrin as main()
// runs it in the test's program folder, driven by a script of steps through
// its own controls into a state; it writes "ready" there once the last step
// has held. The test starts the copy, ends its session (a signal, or the
// end of the copy's own X server), waits for the end of the process and
// starts Kestrin again on what the copy left.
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
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrinAppTest.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "app/SyousaiDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "childdlg/MsgPorts.h"
#include "childdlg/msgdlg.h"
#include "data/Settings.h"
#include "platform/proc/Process.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/QtUiPorts.h"
#include "support/OwnXServer.h"
#include "support/SelfProgram.h"
#include "support/qt/GuiTest.h"

namespace sessionend {

// Exit codes of the copy other than the session's end (0).
constexpr int kQuitReturned = 4;  // the event loop returned
constexpr int kScriptStuck = 5;   // the script did not reach its state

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

// The body of the copy's test: Kestrin as main() runs it in the program
// folder dir, then the steps script() gives (asked once the program is up)
// one by one from the event loop. Once the last has held it writes "ready"
// (the role) in dir, and every box that comes up after that into "box after
// the signal". Never returns: the session's end ends the process.
inline void RunCopy(const char* role, const std::string& dir, const std::function<std::vector<Step>()>& script)
{
    testsupport::ensureApplication();
    // Boxes and dialogs stay up as long as the script wants them.
    delete qApp->findChild<QTimer*>(QStringLiteral("kestrinModalWatchdog"));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    SetRegistryFiles((dir + "/system-registry.ini").c_str(), (dir + "/user-registry.ini").c_str());
    ui::InstallQtTranslation();
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    SetMessageSink(nullptr);
    InitSettings();
    CKestrinApp app(QString::fromStdString(dir + "/run"));
    ASSERT_TRUE(app.InitInstance());
    std::vector<Step> steps = script();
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

// The copy to run.
struct Copy {
    const char* test;  // its test, "Suite.Name"
    std::string role;  // the script it runs
    // Set for its start only: the role, the folder and what else it reads.
    std::vector<std::pair<std::string, std::string>> vars;
    // Besides "ready", what must hold before the end begins (none: nothing).
    std::function<bool()> held;
    int endMs = 20000;  // how long its end may take before it is killed
};

// How the copy's session ends.
struct Ending {
    int signal = SIGTERM;      // sent once the copy is ready
    bool displayGone = false;  // instead: the copy's own X server ends
    bool hupIgnored = false;   // started as nohup starts it; SIGHUP first
    // Runs right after the end began, before the wait for the copy.
    std::function<void()> meanwhile;
};

class SessionEndChildTest : public apptest::KestrinAppTest {
protected:
    // Runs the copy until it is ready, ends its session and waits for its
    // end: the exit code, and the seconds from the end's start to the end
    // of the process in *seconds (-1 when it did not end within copy.endMs
    // and was killed).
    int RunCopyUntilEnded(const Copy& copy, const Ending& how, double* seconds)
    {
        *seconds = -1;
        testsupport::OwnXServer display;
        if (how.displayGone && !display.Start()) {
            ADD_FAILURE() << "the X server did not start";
            return -1;
        }
        std::vector<std::string> argv = {testsupport::selfProgram(), std::string("--gtest_filter=") + copy.test};
        if (how.hupIgnored) argv.insert(argv.begin(), "nohup");
        std::vector<std::pair<std::string, std::string>> vars = copy.vars;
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
            [&] {
                return (folder->dir.exists("ready") && (!copy.held || copy.held())) ||
                       child.poll() == proc::Child::Exited;
            },
            120000);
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
        const auto t0 = std::chrono::steady_clock::now();
        if (how.displayGone) {
            display.Kill();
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
        child.wait();
        return child.exitCode();
    }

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
};

}  // namespace sessionend
