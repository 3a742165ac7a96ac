/*
 * Runs the Qt event loop of the shared application until a condition holds or a time is over,
 * sleeping 1 ms a round to spare the processor.
 */
#include "support/qt/GuiTest.h"

#include "support/qt/GuiTestBase.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testsupport {

QApplication& guiApp() { return *ensureApplication(); }

bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // The events of the last round may have fulfilled the condition.
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void pumpEvents(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

}  // namespace testsupport
