// The progress window on Qt (offscreen) driven by real worker threads.
#include "base/core/ProgressDlg.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ProgressDialog.h"
#include "platform/ui/QtUiPorts.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ui::ProgressDialog* OpenDialog()
{
    // Windows of other types give null from the cast, and a progress dialog that exists but is
    // hidden is passed over. The result is therefore null before the window shows and after it has
    // closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ui::ProgressDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Runs check on the user-interface thread every 10 ms while the modal loop
// runs, until it returns true.
void WhileOpen(const std::function<bool(ui::ProgressDialog*)>& check)
{
    // WhileOpen returns before the modal loop starts, so the timer lives on the heap with qApp as
    // its owner and not on this stack. A test calls WhileOpen first and ProgressDlgRunWorker after
    // it. The check is copied into the timer's slot, but it refers to locals of the test, which
    // must still exist whenever it runs.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, check] {
        ui::ProgressDialog* d = OpenDialog();
        // The timer is deleted from inside its own timeout slot, so the deletion is put off until
        // control is back in the event loop. A plain delete would destroy the running lambda
        // together with its captures.
        if (d && check(d)) timer->deleteLater();
    });
    timer->start(10);
}

class ProgressDialogTest : public testsupport::GuiTest {
protected:
    void SetUp() override
    {
        ui::InstallQtUiPorts();
        ProgressDlgSetFontSize(14);
    }
    void TearDown() override { ui::RemoveQtUiPorts(); }

    // A worker that waits for the window, then for `release`, then closes.
    static std::function<void()> Worker(std::atomic<int>& waited, std::atomic<bool>& release,
                                        std::atomic<int>* cancel = nullptr)
    {
        // The two atomics are captured by reference and cancel as a pointer, so the caller's
        // variables have to outlive the worker's run.
        return [&waited, &release, cancel] {
            waited = ProgressDlgWaitOpen(cancel);
            // The wait is bounded: 2000 rounds of 5 ms, at least 10 seconds. If release never
            // comes, the worker still closes the window and the test fails on its expectations and
            // does not hang. Without a cancel flag only release or this limit ends the loop.
            for (int i = 0; i < 2000 && !release.load() && !(cancel && cancel->load()); ++i) SleepMs(5);
            ProgressDlgClose();
        };
    }
};

}  // namespace

TEST_F(ProgressDialogTest, WorkerDoneBeforeTheWindowOpens)
{
    int result = 0;
    // The start value -5 is neither of the answers tested for, 1 for an open window and 0 for a
    // refused one, so it shows when the worker stored nothing.
    std::atomic<int> waited{-5};
    const int r = ProgressDlgRunWorker(kRunWritesNotebook, nullptr, "季語辞書の読み取り", "季語辞書をファイルから読み取っています。",
                                       "しばらくお待ち下さい。", nullptr, uiport::kIconApplication, 1, 1,
                                       [&] {
                                           result = 7;  // done at once
                                           waited = ProgressDlgWaitOpen();
                                           ProgressDlgClose();
                                       },
                                       nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(waited.load(), 1);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(ProgressDlgIsOpen(), 0);
    EXPECT_EQ(OpenDialog(), nullptr);
}

TEST_F(ProgressDialogTest, LayoutTextsAndBarFollowTheWorker)
{
    std::atomic<bool> shown{false};
    std::atomic<bool> checked{false};
    QString title, line1, line2, line3, abortText;
    int bar = -1;
    bool abortVisible = false, abortEnabled = true;
    QRect geometry, barRect, buttonRect;
    WhileOpen([&](ui::ProgressDialog* d) {
        // Until the worker has sent its changes the check returns false and is tried again 10 ms
        // later.
        if (!shown.load()) return false;
        auto* b = d->findChild<QProgressBar*>(QStringLiteral("bar"));
        // The flag alone does not show that the bar has taken the new position, so the check keeps
        // polling until it reads 40. The position is the last change the worker sends, after the
        // text and the title.
        if (b->value() != 40) return false;
        title = d->windowTitle();
        line1 = d->findChild<QLabel*>(QStringLiteral("line1"))->text();
        line2 = d->findChild<QLabel*>(QStringLiteral("line2"))->text();
        line3 = d->findChild<QLabel*>(QStringLiteral("line3"))->text();
        auto* button = d->findChild<QPushButton*>(QStringLiteral("abort"));
        abortText = button->text();
        abortVisible = button->isVisible();
        abortEnabled = button->isEnabled();
        bar = b->value();
        geometry = d->geometry();
        barRect = b->geometry();
        buttonRect = button->geometry();
        d->grab().save(QString::fromStdString(testsupport::testOutputDir() + "/progress_dialog.png"));
        // Set only after the captures above are filled, because the worker closes the window as
        // soon as it sees this flag.
        checked = true;
        return true;
    });
    std::atomic<int> waited{-5};
    const int r = ProgressDlgRunWorker(kRunWritesNotebook, nullptr, "取込", "テキスト形式の取込を行っています。",
                                       "しばらくお待ち下さい。", nullptr, uiport::kIconInformation, 1, 1,
                                       [&] {
                                           waited = ProgressDlgWaitOpen();
                                           // The index counts from 0: 2 changes the third line,
                                           // while line1 and line2 keep the texts given at the
                                           // start.
                                           ProgressDlgSetText(2, "3 / 10 件");
                                           ProgressDlgSetTitle("取込 - 処理中");
                                           ProgressDlgSetPos(40);
                                           shown = true;
                                           for (int i = 0; i < 2000 && !checked.load(); ++i) SleepMs(5);
                                           ProgressDlgClose();
                                       },
                                       nullptr);
    EXPECT_EQ(r, 1);
    ASSERT_TRUE(checked.load());
    EXPECT_EQ(title, qFromCp932("取込 - 処理中"));
    EXPECT_EQ(line1, qFromCp932("テキスト形式の取込を行っています。"));
    EXPECT_EQ(line2, qFromCp932("しばらくお待ち下さい。"));
    EXPECT_EQ(line3, qFromCp932("3 / 10 件"));
    EXPECT_EQ(abortText, qFromCp932("中断(&X)"));
    EXPECT_TRUE(abortVisible);
    EXPECT_FALSE(abortEnabled);  // mode 1
    EXPECT_EQ(bar, 40);
    // Dialog units: the bar spans the width less 4 units each side, the
    // button is centred, below the bar.
    EXPECT_GT(geometry.width(), 200);
    EXPECT_NEAR(buttonRect.center().x(), geometry.width() / 2, 2);
    EXPECT_GT(buttonRect.top(), barRect.bottom());
    // QRect::right() is left + width - 1, hence the extra 1. In a window 300 wide, a bar from 8 to
    // 291 leaves 300 - 291 - 1 = 8 on the right, equal to its left margin.
    EXPECT_NEAR(barRect.left(), geometry.width() - barRect.right() - 1, 2);
}

TEST_F(ProgressDialogTest, AbortButtonInModeTwoCancelsTheWorker)
{
    bool visible = false, enabled = false;
    WhileOpen([&](ui::ProgressDialog* d) {
        auto* button = d->findChild<QPushButton*>(QStringLiteral("abort"));
        visible = button->isVisible();
        enabled = button->isEnabled();
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    });
    std::atomic<int> cancel{0};
    std::atomic<int> steps{0};
    const int r = ProgressDlgRunWorker(kRunWritesNotebook, nullptr, "俳句データのバックアップ", "俳句データのバックアップを行っています。",
                                       "しばらくお待ち下さい。", nullptr, uiport::kIconApplication, 2, 1,
                                       [&] {
                                           if (ProgressDlgWaitOpen(&cancel) != 1) return;
                                           // Without a cancel the loop runs its full 5000 steps,
                                           // so a final count below 5000 shows that the click
                                           // ended it.
                                           for (int i = 0; !cancel.load() && i < 5000; ++i) {
                                               // The remainder keeps the position within 0 to 100:
                                               // step 100 gives 100, step 101 starts again at 0.
                                               ProgressDlgSetPos(i % 101);
                                               ++steps;
                                               SleepMs(2);
                                           }
                                           ProgressDlgClose();
                                       },
                                       &cancel);
    // A run ended by the abort button returns 2; one closed by its worker returns 1.
    EXPECT_EQ(r, 2);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(cancel.load(), 1);
    EXPECT_LT(steps.load(), 5000);
}

TEST_F(ProgressDialogTest, EscapeAndEnterEndNothingInAnyMode)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        std::atomic<bool> release{false};
        bool stillOpen = false, buttonVisible = true;
        WhileOpen([&](ui::ProgressDialog* d) {
            QTest::keyClick(d, Qt::Key_Escape);
            QTest::keyClick(d, Qt::Key_Return);
            QTest::keyClick(d, Qt::Key_Enter);
            // Lets a close that the keys may have queued take effect before the state is read;
            // otherwise it could go unnoticed.
            QCoreApplication::processEvents();
            stillOpen = d->isVisible() && ProgressDlgIsOpen() == 1;
            buttonVisible = d->findChild<QPushButton*>(QStringLiteral("abort"))->isVisible();
            // Released only after both states are read, since the worker then closes the window
            // itself.
            release = true;
            return true;
        });
        std::atomic<int> waited{-5};
        std::atomic<int> cancel{0};
        const int r = ProgressDlgRunWorker(kRunWritesNotebook, nullptr, "t", "a", "b", nullptr, 0, mode, 1,
                                           Worker(waited, release, &cancel), &cancel);
        EXPECT_EQ(r, 1);
        EXPECT_TRUE(stillOpen);
        // Mode 0 hides the button; modes 1 and 2 show it, disabled in 1 and enabled in 2.
        EXPECT_EQ(buttonVisible, mode != 0);
        EXPECT_EQ(cancel.load(), 0);
    }
}

TEST_F(ProgressDialogTest, WindowManagerCloseIsIgnoredUnlessAbortIsEnabled)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        std::atomic<bool> release{false};
        bool openAfterClose = false;
        WhileOpen([&](ui::ProgressDialog* d) {
            d->close();
            QCoreApplication::processEvents();
            openAfterClose = ProgressDlgIsOpen() == 1;
            release = true;
            return true;
        });
        std::atomic<int> waited{-5};
        std::atomic<int> cancel{0};
        const int r = ProgressDlgRunWorker(kRunWritesNotebook, nullptr, "t", "a", "b", nullptr, 0, mode, 1,
                                           Worker(waited, release, &cancel), &cancel);
        // In mode 2 the close request counts as an abort and gives 2. In modes 0 and 1 the window
        // stays up until the worker, once released, closes it with 1.
        EXPECT_EQ(r, mode == 2 ? 2 : 1);
        EXPECT_EQ(openAfterClose, mode != 2);
    }
}

TEST_F(ProgressDialogTest, InvisibleWindowStillClosesByTheWorker)
{
    QSize size(-1, -1);
    std::atomic<bool> release{false};
    WhileOpen([&](ui::ProgressDialog* d) {
        size = d->size();
        release = true;
        return true;
    });
    std::atomic<int> waited{-5};
    // The last number is 0 here, where the other runs pass 1. The worker is still told 1 by its
    // wait and the run still returns 1, with a window of at most 1 by 1.
    const int r = ProgressDlgRunWorker(kRunWritesNotebook, nullptr, "t", "a", "b", nullptr, 0, 1, 0, Worker(waited, release),
                                       nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(waited.load(), 1);
    EXPECT_LE(size.width(), 1);
    EXPECT_LE(size.height(), 1);
}

// The window stands in the middle of the screen, wherever its parent is.
TEST_F(ProgressDialogTest, CentredOnTheScreen)
{
    QWidget parent;
    // Puts the parent near the top left corner, its centre at about 159, 119, so that centring on
    // the parent and centring on a larger screen give different places.
    parent.setGeometry(10, 20, 300, 200);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QRect frame, screen;
    std::atomic<bool> release{false};
    WhileOpen([&](ui::ProgressDialog* d) {
        frame = d->frameGeometry();
        screen = d->screen()->availableGeometry();
        release = true;
        return true;
    });
    std::atomic<int> waited{-5};
    const int r = ProgressDlgRunWorker(kRunWritesNotebook, &parent, "t", "a", "b", nullptr, 0, 1, 1, Worker(waited, release), nullptr);
    EXPECT_EQ(r, 1);
    // Needed before the comparisons: two default rectangles have the same centre, so they would
    // agree even if the check had never run.
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_NEAR(frame.center().x(), screen.center().x(), 1) << frame.x() << "," << frame.y();
    EXPECT_NEAR(frame.center().y(), screen.center().y(), 1) << frame.x() << "," << frame.y();
}

TEST_F(ProgressDialogTest, WindowRefusedOffTheUiThread)
{
    std::atomic<int> waited{-5};
    std::atomic<int> cancel{0};
    int r = 0;
    std::thread notUi([&] {
        // Released from the start, so the worker has nothing to wait for in its loop. The flag
        // lives on this thread's stack, around the whole run.
        std::atomic<bool> release{true};
        r = ProgressDlgRunWorker(kRunWritesNotebook, nullptr, "t", "a", "b", nullptr, 0, 1, 1, Worker(waited, release, &cancel),
                                 &cancel);
    });
    // The result r is a plain int written by the other thread; the join makes it valid to read
    // here.
    notUi.join();
    // The refusal shows in three places: the run returns -1, the worker's wait returns 0, and the
    // cancel flag is set to 1. The worker function is still called, or waited would have kept its
    // -5.
    EXPECT_EQ(r, -1);
    EXPECT_EQ(waited.load(), 0);  // the worker was told, and did not wait
    EXPECT_EQ(cancel.load(), 1);
}
