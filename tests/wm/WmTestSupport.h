// Shared helpers of the window-manager suites (Xvfb with openbox, see
// scripts/with-openbox.sh).
#pragma once
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "support/LoadBounds.h"
namespace wmtest {

// A real X server, never the offscreen platform (which fakes a frame); set
// in every program that includes this, before its application is made.
[[maybe_unused]] static const bool kOnX = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;

// The window's outer rectangle as the window manager reports it: the
// client's place and the frame the window manager has put around it now.
inline QRect WmOuter(const QWidget* window) { return window->windowHandle()->frameGeometry(); }

// Waits until the window manager has framed the shown window and the window
// has come to rest. false when no frame came: there is no window manager.
inline bool WaitFramed(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window, testsupport::kLoadedWaitMs)) return false;
    bool framed = false;
    for (int i = 0; i < 250 && !framed; ++i) {
        QTest::qWait(20);
        framed = !window->windowHandle()->frameMargins().isNull();
    }
    if (!framed) return false;
    QRect last = WmOuter(window);
    for (int still = 0, i = 0; still < 5 && i < 200; ++i) {
        QTest::qWait(20);
        const QRect now = WmOuter(window);
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return true;
}

}  // namespace wmtest
