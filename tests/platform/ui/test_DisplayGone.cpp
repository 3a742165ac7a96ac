// The hook for the display gone: a copy of this program connects to an X
// server of the test's own, sets the hook (which ends the copy with a code
// of its own) and the test ends the server. The toolkit finds the broken
// connection either way it can: Qt's own check in its event loop, or its
// handler of Xlib's I/O error on an Xlib call (here XSync, made by the copy).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>

#include "platform/proc/Process.h"
#include "platform/ui/DisplayGone.h"
#include "support/OwnXServer.h"
#include "support/SelfProgram.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"

namespace {

const char kWayVar[] = "KESTRIN_DISPLAY_GONE_WAY";
const char kReadyVar[] = "KESTRIN_DISPLAY_GONE_READY";
constexpr int kHooked = 42;     // the hook ended the copy
constexpr int kNoXlib = 43;     // the platform has no Xlib display
constexpr int kReturned = 44;   // nothing ended the copy

}  // namespace

TEST(DisplayGoneCopy, Run)
{
    const char* way = std::getenv(kWayVar);
    if (!way) GTEST_SKIP() << "runs only as the copy";
    int argc = 1;
    char name[] = "copy";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ui::WhenDisplayGone([] {
        std::fflush(nullptr);
        _exit(kHooked);
    });
    std::ofstream(std::getenv(kReadyVar)) << way;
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

TEST(DisplayGone, EitherWayTheToolkitFindsTheConnectionBrokenRunsTheHook)
{
    if (!testsupport::OwnXServer::Available()) GTEST_SKIP() << "no Xvfb";
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const std::string platformBefore = platform ? platform : "", displayBefore = display ? display : "";
    auto restore = [&](const char* var, const std::string& value, bool had) {
        if (had)
            setenv(var, value.c_str(), 1);
        else
            unsetenv(var);
    };
    for (const char* way : {"qt", "xlib"}) {
        SCOPED_TRACE(way);
        testsupport::TempDir dir;
        testsupport::OwnXServer server;
        ASSERT_TRUE(server.Start());
        const std::string ready = dir.file("ready");
        setenv(kWayVar, way, 1);
        setenv(kReadyVar, ready.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DISPLAY", server.Name().c_str(), 1);
        proc::Child child;
        const bool started = child.start({testsupport::selfProgram(), "--gtest_filter=DisplayGoneCopy.Run"});
        unsetenv(kWayVar);
        unsetenv(kReadyVar);
        restore("QT_QPA_PLATFORM", platformBefore, platform != nullptr);
        restore("DISPLAY", displayBefore, display != nullptr);
        ASSERT_TRUE(started);
        ASSERT_TRUE(testsupport::waitFor([&] { return dir.exists("ready") || child.poll() == proc::Child::Exited; },
                                         20000));
        server.Kill();
        testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 20000);
        if (child.poll() != proc::Child::Exited) kill(child.pid(), SIGKILL);
        child.wait();
        if (child.exitCode() == kNoXlib) {
            std::fprintf(stderr, "no Xlib display on this platform: %s left out\n", way);
            continue;
        }
        EXPECT_EQ(child.exitCode(), kHooked);
    }
}
