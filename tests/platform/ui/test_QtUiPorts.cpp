// The Qt ports: QTimer tick sources under the multi-slot timer, the wait
// pump under RunAndWait with a real child, the desktop opener and the
// question box. And the test programs' guard against a dialog nobody
// answers.
#include "base/core/Launcher.h"
#include "base/core/MultiTimer.h"
#include "platform/text/Cp932.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtUiPorts.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <thread>

#include <gtest/gtest-spi.h>

namespace {

class QtUiPortsTest : public testsupport::GuiTest {
protected:
    void SetUp() override { ui::InstallQtUiPorts(); }
    void TearDown() override { ui::RemoveQtUiPorts(); }
};

struct Counter {
    int calls = 0;
};

void Count(void* owner) { ++static_cast<Counter*>(owner)->calls; }

const MultiTimerCallback kCount[2] = {Count, Count};

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace

TEST_F(QtUiPortsTest, EveryMultiTimerHasItsOwnQTimer)
{
    Counter a, b;
    CMultiTimer first, second;
    ASSERT_EQ(first.Start(&a, kCount, 1, 20), 0);
    ASSERT_EQ(second.Start(&b, kCount, 2, 40), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return a.calls >= 5 && b.calls >= 5; }));
    first.Stop();
    const int stoppedAt = a.calls;
    testsupport::pumpEvents(100);
    EXPECT_EQ(a.calls, stoppedAt);
    EXPECT_GT(b.calls, 5);
    second.Stop();
}

TEST_F(QtUiPortsTest, TickSourceRefusesOffTheUiThread)
{
    ui::QtTickSourceFactory factory;
    bool started = true;
    std::thread other([&] {
        auto source = factory.create();
        started = source->start(10, [] {});
    });
    other.join();
    EXPECT_FALSE(started);
}

TEST_F(QtUiPortsTest, RunAndWaitKeepsTheUiAliveAndClosedToInput)
{
    QMainWindow owner;
    owner.show();
    int ticksDuringWait = 0;
    bool ownerDisabledDuringWait = false;
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, [&] {
        ++ticksDuringWait;
        if (!owner.isEnabled()) ownerDisabledDuringWait = true;
    });
    alive.start(20);
    ASSERT_EQ(RunAndWait(&owner, "/bin/sh", {"-c", "sleep 0.7; exit 3"}), 0);
    alive.stop();
    EXPECT_EQ(GetLastExitCode(), 3);
    EXPECT_GE(ticksDuringWait, 10);  // events ran while waiting
    EXPECT_TRUE(ownerDisabledDuringWait);
    EXPECT_TRUE(owner.isEnabled());  // enabled again afterwards
}

TEST_F(QtUiPortsTest, DesktopOpenerHandsOverOneUrl)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    testsupport::TempDir dir;
    dir.write("a b.txt", "x");
    std::string path;
    ASSERT_TRUE(cp932::fromUtf8(dir.file("a b.txt"), path));

    EXPECT_EQ(OpenDocument(nullptr, "https://example.com/句会?x=1 2"), kOpenDocOk);
    EXPECT_EQ(OpenDocument(nullptr, path.c_str()), kOpenDocOk);
    EXPECT_EQ(OpenDocument(nullptr, "mailto:x@example.com"), kOpenDocRefused);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(catcher.urls[0].host(), QStringLiteral("example.com"));
    EXPECT_EQ(catcher.urls[0].path(), QStringLiteral(u"/句会"));
    EXPECT_TRUE(catcher.urls[1].isLocalFile());
    EXPECT_EQ(catcher.urls[1].toLocalFile(), QString::fromStdString(dir.file("a b.txt")));

    ui::QtDesktopOpener opener;
    EXPECT_FALSE(opener.openUrl("ftp://example.com/"));  // only http and https
    EXPECT_FALSE(opener.openUrl("no address"));
}

TEST_F(QtUiPortsTest, QuestionAnswersOkOrCancel)
{
    for (QMessageBox::StandardButton press : {QMessageBox::Ok, QMessageBox::Cancel}) {
        QString caption, text;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            box->button(press)->click();
        });
        ui::QtQuestion question;
        const bool ok = question.askOkCancel(nullptr, "お問い合わせ", "新規作成してもよろしいでしょうか。");
        EXPECT_EQ(ok, press == QMessageBox::Ok);
        EXPECT_EQ(caption, qFromCp932("お問い合わせ"));
        EXPECT_EQ(text, qFromCp932("新規作成してもよろしいでしょうか。"));
    }
}

// A dialog no watcher takes is closed after the grace and fails the test
// with its title; one a watcher took has the grace again from its taking,
// and is closed and fails the test as well once that passed unanswered.
TEST_F(QtUiPortsTest, ModalWatchdogClosesADialogNobodyAnswers)
{
    const int grace = testsupport::modalGraceMs();
    testsupport::setModalGraceMs(1000);
    EXPECT_NONFATAL_FAILURE(
        {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Stray question"), QStringLiteral("?"),
                            QMessageBox::Yes | QMessageBox::No);
            box.exec();
        },
        "no watcher took was closed after 1000 ms: \"Stray question\" (QMessageBox)");

    // Taken 700 ms after it came, answered 600 ms after that: up longer
    // than the grace, never longer than the grace after its taking.
    QElapsedTimer up;
    testsupport::watchModal([&up](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        if (!up.isValid()) up.start();
        if (up.elapsed() < 700) return false;
        QTimer::singleShot(600, box, [box] { box->done(QMessageBox::Yes); });
        return true;
    });
    QMessageBox late(QMessageBox::Question, QStringLiteral("Answered late"), QStringLiteral("?"),
                     QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(late.exec(), QMessageBox::Yes);

    // Taken, and its answer never comes. Closed after four graces at the
    // latest, so that a watchdog that spares it fails the row, not hangs.
    testsupport::onNextModal<QMessageBox>([](QMessageBox* box) {
        QTimer::singleShot(4000, box, [box] { box->done(QMessageBox::Yes); });
    });
    EXPECT_NONFATAL_FAILURE(
        {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Taken, never answered"), QStringLiteral("?"),
                            QMessageBox::Yes | QMessageBox::No);
            EXPECT_NE(box.exec(), QMessageBox::Yes) << "not closed by the watchdog";
        },
        "its watcher took but did not end was closed after 1000 ms: \"Taken, never answered\" (QMessageBox)");
    testsupport::setModalGraceMs(grace);
}

#include "test_QtUiPorts.moc"
