// The hook for the display gone: a copy of this program connects to an X
// server of the test's own, sets the hook (which ends the copy with a code
// of its own) and the test ends the server. The toolkit finds the broken
// connection in each way it can: in its event loop (under glib, where the
// hook's source of the main loop comes first, and under Qt's own
// dispatcher, QT_NO_GLIB, where its check warns first), or in its handler
// of Xlib's I/O error on an Xlib call (here XSync, made by the copy). Each
// way runs under the logging rules that drop warnings too (the rule in the
// environment, in qtlogging.ini): the hook still runs, and a warning the
// rule drops is not printed. Before the server ends the copy gives
// warnings that must end nothing: an ordinary one, one that only mentions
// X11, the toolkit's text in another category and from another thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/proc/Process.h"
#include "platform/ui/DisplayGone.h"
#include "support/OwnXServer.h"
#include "support/SelfProgram.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"

namespace {

const char kWayVar[] = "KESTRIN_DISPLAY_GONE_WAY";
const char kDirVar[] = "KESTRIN_DISPLAY_GONE_DIR";
constexpr int kHookedBySource = 41;   // the hook ran before the toolkit's warning
constexpr int kHookedByWarning = 42;  // the hook ran after the toolkit's warning
constexpr int kNoXlib = 43;           // the platform has no Xlib display
constexpr int kReturned = 44;         // nothing ended the copy

const char kOrdinary[] = "an ordinary warning of the copy";
const char kToolkitText[] = "The X11 connection broke (error 1). Did the X11 server die?";

std::atomic<bool> g_toolkitWarned{false};
QtMessageHandler g_next = nullptr;

// Ahead of the hook's own handler: whether the toolkit's text came.
void SeeMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("The X11 connection broke"))) g_toolkitWarned = true;
    if (g_next) g_next(type, context, text);
}

}  // namespace

TEST(DisplayGoneCopy, Run)
{
    const char* way = std::getenv(kWayVar);
    if (!way) GTEST_SKIP() << "runs only as the copy";
    const std::string dir = std::getenv(kDirVar);
    // What the copy prints, for the test to read.
    const int log = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 2);
    int argc = 1;
    char name[] = "copy";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ui::WhenDisplayGone([] {
        std::fflush(nullptr);
        _exit(g_toolkitWarned ? kHookedByWarning : kHookedBySource);
    });
    g_next = qInstallMessageHandler(&SeeMessage);

    // None of these ends anything; the toolkit's text outside its own
    // category or thread is not the toolkit's end.
    qWarning("%s", kOrdinary);
    qWarning("X11: the keyboard extension is missing");
    qWarning("Not %s", kToolkitText);
    const QLoggingCategory other("kestrin.test");
    qCWarning(other, "%s", kToolkitText);
    std::thread([] { qWarning("%s", kToolkitText); }).join();
    g_toolkitWarned = false;
    QCoreApplication::processEvents();

    std::ofstream(dir + "/ready") << way;
    if (std::string(way) == "xlib") {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        void* display = x11 ? x11->display() : nullptr;
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        auto sync = lib ? reinterpret_cast<int (*)(void*, int)>(dlsym(lib, "XSync")) : nullptr;
        if (!display || !sync) _exit(kNoXlib);
        for (int i = 0; i < 400; ++i) {
            sync(display, 0);
            usleep(25000);
        }
    } else {
        QTimer::singleShot(10000, [] { _exit(kReturned); });
        QApplication::exec();
    }
    _exit(kReturned);
}

TEST(DisplayGone, EveryWayTheToolkitFindsTheConnectionBrokenRunsTheHookWhateverTheLoggingRules)
{
    if (!testsupport::OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    const struct Way {
        const char* way;
        bool noGlib;
        int code;
    } ways[] = {
        {"qt", false, kHookedBySource},
        {"qt", true, kHookedByWarning},
        {"xlib", false, kHookedByWarning},
    };
    enum Rule { kNone, kAllWarningsOff, kDefaultWarningsOff, kIniAllWarningsOff };
    const char* const ruleNames[] = {"no rule", "*.warning=false", "default.warning=false",
                                     "qtlogging.ini *.warning=false"};
    const char* const names[] = {kWayVar, kDirVar, "QT_QPA_PLATFORM", "DISPLAY", "QT_NO_GLIB", "QT_LOGGING_RULES",
                                 "XDG_CONFIG_HOME"};
    for (const Way& w : ways) {
        for (Rule rule : {kNone, kAllWarningsOff, kDefaultWarningsOff, kIniAllWarningsOff}) {
            SCOPED_TRACE(std::string(w.way) + (w.noGlib ? " QT_NO_GLIB, " : ", ") + ruleNames[rule]);
            testsupport::TempDir dir;
            testsupport::OwnXServer server;
            ASSERT_TRUE(server.Start());
            if (rule == kIniAllWarningsOff) dir.write("config/QtProject/qtlogging.ini", "[Rules]\n*.warning=false\n");
            std::string saved[std::size(names)];
            bool had[std::size(names)];
            for (size_t i = 0; i < std::size(names); ++i) {
                const char* v = std::getenv(names[i]);
                had[i] = v != nullptr;
                saved[i] = v ? v : "";
            }
            setenv(kWayVar, w.way, 1);
            setenv(kDirVar, dir.path().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("DISPLAY", server.Name().c_str(), 1);
            if (w.noGlib) setenv("QT_NO_GLIB", "1", 1);
            else unsetenv("QT_NO_GLIB");
            if (rule == kAllWarningsOff) setenv("QT_LOGGING_RULES", "*.warning=false", 1);
            else if (rule == kDefaultWarningsOff) setenv("QT_LOGGING_RULES", "default.warning=false", 1);
            else unsetenv("QT_LOGGING_RULES");
            setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
            proc::Child child;
            const bool started = child.start({testsupport::selfProgram(), "--gtest_filter=DisplayGoneCopy.Run"});
            for (size_t i = 0; i < std::size(names); ++i) {
                if (had[i]) setenv(names[i], saved[i].c_str(), 1);
                else unsetenv(names[i]);
            }
            ASSERT_TRUE(started);
            ASSERT_TRUE(testsupport::waitFor(
                [&] { return dir.exists("ready") || child.poll() == proc::Child::Exited; }, 20000));
            // A warning before the end ended the copy.
            EXPECT_EQ(child.poll(), proc::Child::Running) << "exit " << (child.wait(), child.exitCode());
            server.Kill();
            testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 20000);
            if (child.poll() != proc::Child::Exited) kill(child.pid(), SIGKILL);
            child.wait();
            if (child.exitCode() == kNoXlib) {
                std::fprintf(stderr, "no Xlib display on this platform: %s left out\n", w.way);
                continue;
            }
            EXPECT_EQ(child.exitCode(), w.code);
            const std::string printed = dir.read("stderr");
            EXPECT_EQ(printed.find(kOrdinary) != std::string::npos, rule == kNone) << printed;
            // The default category's lines begin with the text itself.
            if (rule != kNone)
                EXPECT_EQ(("\n" + printed).find("\nThe X11 connection broke"), std::string::npos) << printed;
        }
    }
}
