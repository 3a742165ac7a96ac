// The three programs' main windows under a real window manager (Xvfb with
// openbox, see scripts/with-openbox.sh): each start puts the window where the
// last close left it, frame included, so that ten starts and closes leave
// the stored outer rectangle as the first close wrote it; also from a fresh
// program folder whose input dialog hides the main window at every start,
// after a close while minimised, and after a close right after the window
// was shown again. The print settings dialog comes back where it stood
// after its order dialog, and the order dialog fits its screen with the
// window manager's frame.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "app/KestrinAppTest.h"
#include "app/SyousaiDlg.h"
#include "base/core/BitSet.h"
#include "childdlg/PrinterDlg.h"
#include "childdlg/onlykudlg.h"
#include "collection/PlenarProfile.h"
#include "collection/PlenarTestSupport.h"
#include "editor/EditorScript.h"
#include "editor/PlenarEApp.h"
#include "editor/PlenarEDlg.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"
#include "viewer/PlenarVApp.h"
#include "viewer/PlenarVDlg.h"
#include "wm/WmTestSupport.h"

// Rectangles in the failure messages as x, y, width x height.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height();
}

namespace {

using wmtest::WaitFramed;
using wmtest::WmOuter;

constexpr int kRounds = 10;

QRect FromProfile(const ProfileRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Kestrin's stored window rectangle as its settings file holds it after a
// close (an empty rectangle when none is stored).
QRect StoredWindowRect()
{
    InitSettings();
    const int32_t* r = GetSettingInts(kSetWindowRect);
    return r ? QRect(r[0], r[1], r[2], r[3]) : QRect();
}

// Where each round's window stood and what its close stored.
struct Rounds {
    std::vector<QRect> shown, stored;
    void Check() const
    {
        ASSERT_EQ(stored.size(), size_t(kRounds));
        for (int i = 1; i < kRounds; ++i) {
            SCOPED_TRACE("start " + std::to_string(i + 1));
            EXPECT_EQ(shown[size_t(i)], stored[0]);
            EXPECT_EQ(stored[size_t(i)], stored[0]);
        }
    }
};

class PlenarPlacementTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        pfs::currentDir(oldFolder_);
        ASSERT_TRUE(pfs::setCurrentDir(dir.path()));
    }
    void TearDown() override { pfs::setCurrentDir(oldFolder_); }
    QRect Stored(std::string_view section)
    {
        return FromProfile(ReadWindowRect(CPrivateProfile(dir.path() + "/俳句集.ini"), section, {}));
    }

    testsupport::TempDir dir;

private:
    std::string oldFolder_;
};

TEST_F(PlenarPlacementTest, EditorKeepsItsOuterRectangle)
{
    const std::string csv = dir.path() + "/temp/work.csv";
    dir.write("temp/work.csv", plenartest::FixtureBytes("csv/work_seven.csv"));
    Rounds rounds;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        CPlenarEApp app;
        app.SetProfilePath();
        auto script = std::make_unique<EditorScript>();
        std::string error;
        // The new-collection dialog, "終わりますか" yes, "保存しますか" no.
        ASSERT_TRUE(script->Parse("new 10\nyes\nno\n", &error)) << error;
        app.SetScript(std::move(script));
        CPlenarEDlg dlg(app, csv, true);
        dlg.show();
        ASSERT_TRUE(WaitFramed(&dlg)) << "no window manager framed the window";
        ASSERT_GT(app.Model().PageCount(), 0);
        rounds.shown.push_back(WmOuter(&dlg));
        dlg.reject();
        ASSERT_FALSE(dlg.isVisible());
        rounds.stored.push_back(Stored(kPlenarEditSection));
    }
    rounds.Check();
}

TEST_F(PlenarPlacementTest, ViewerKeepsItsOuterRectangle)
{
    const std::string pld = dir.path() + "/haru.pld";
    dir.write("haru.pld", plenartest::FixtureBytes("pld/golden_haru.pld"));
    // A rectangle of the writer's: the first start already keeps it.
    ASSERT_TRUE(WriteWindowRect(CPrivateProfile(dir.path() + "/俳句集.ini"), kPlenarViewSection,
                                {120, 90, 120 + 1000, 90 + 760}));
    Rounds rounds;
    rounds.stored.push_back(QRect(120, 90, 1000, 760));
    rounds.shown.push_back(rounds.stored[0]);
    for (int i = 1; i < kRounds; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        CPlenarVApp app;
        app.SetProfilePath();
        plenartest::RecordingUi ui;  // "俳句集を閉じますか？" yes
        app.SetUi(&ui);
        CPlenarVDlg dlg(app, pld, true);
        dlg.show();
        testsupport::processEvents();
        ASSERT_GT(app.Model().PageCount(), 0) << ui.Last();
        ASSERT_TRUE(WaitFramed(&dlg)) << "no window manager framed the window";
        rounds.shown.push_back(WmOuter(&dlg));
        dlg.reject();
        ASSERT_FALSE(dlg.isVisible());
        rounds.stored.push_back(Stored(kPlenarViewSection));
    }
    rounds.Check();
}

class KestrinPlacementTest : public apptest::KestrinAppTest {
protected:
    // Starts the program and waits until the window manager has framed its
    // main window; nullptr (with the failure) when either did not happen.
    CMainFrame* StartFramed()
    {
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        EXPECT_TRUE(app->InitInstance());
        CMainFrame* frame = app->MainFrame();
        if (!frame) return nullptr;
        if (!WaitFramed(frame)) {
            ADD_FAILURE() << "no window manager framed the window";
            return nullptr;
        }
        return frame;
    }
};

// From a fresh program folder: the window manager places the first window;
// every later start opens where the last one closed.
TEST_F(KestrinPlacementTest, MainFrameKeepsItsOuterRectangle)
{
    Rounds rounds;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        CMainFrame* frame = StartFramed();
        ASSERT_NE(frame, nullptr);
        rounds.shown.push_back(WmOuter(frame));
        Close();
        rounds.stored.push_back(StoredWindowRect());
    }
    EXPECT_EQ(rounds.stored[0], rounds.shown[0]);
    rounds.Check();
}

// Closed while minimised, the window stores the outer rectangle of its
// normal state, and the next start opens there.
TEST_F(KestrinPlacementTest, ClosedWhileMinimisedKeepsTheNormalOuterRectangle)
{
    std::vector<QRect> shown;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        CMainFrame* frame = StartFramed();
        ASSERT_NE(frame, nullptr);
        shown.push_back(WmOuter(frame));
        if (i > 0) {
            EXPECT_EQ(shown.back(), shown.front());
        }
        frame->showMinimized();
        ASSERT_TRUE(testsupport::waitFor([frame] { return frame->windowHandle()->windowState() == Qt::WindowMinimized; }))
            << "the window manager did not minimise the window";
        Close();
        EXPECT_EQ(StoredWindowRect(), shown.front());
        EXPECT_EQ(GetSettingInt(kSetWindowMaximized), 0);
    }
}

// Hidden and shown again (as the haiku input dialog does at the first
// start), the window comes back where it stood, though the window manager
// may put it elsewhere (here it is moved while hidden); closed at once,
// before the window manager has framed it again, it stores that outer
// rectangle, frame included. From a fresh program folder, where the window
// manager placed the first window, and from a stored rectangle.
TEST_F(KestrinPlacementTest, ShownAgainAndClosedAtOnceStoresWhereItStood)
{
    const struct {
        const char* what;
        QRect stored;
    } kCases[] = {
        {"no stored rectangle", QRect()},
        {"a stored rectangle", QRect(300, 200, 900, 650)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.stored.isValid()) {
            const int32_t r[4] = {c.stored.x(), c.stored.y(), c.stored.width(), c.stored.height()};
            SetSetting(kSetWindowRect, r);
            FlushSettings();
        } else {
            ASSERT_FALSE(StoredWindowRect().isValid());
        }
        CMainFrame* frame = StartFramed();
        ASSERT_NE(frame, nullptr);
        const QRect shown = WmOuter(frame);
        if (c.stored.isValid()) {
            EXPECT_EQ(shown, c.stored);
        }
        frame->hide();
        testsupport::processEvents();
        frame->move(frame->pos() + QPoint(150, 100));
        frame->show();
        Close();
        EXPECT_EQ(StoredWindowRect(), shown);
    }
}

// The print settings dialog hides while its order dialog runs and comes
// back where it stood.
TEST_F(KestrinPlacementTest, PrintSettingsDialogKeepsItsPlaceAcrossTheOrderDialog)
{
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    ASSERT_EQ(SD_honbun_load(), 0);
    CBitSet rows;
    ASSERT_TRUE(rows.Create(0x20000));
    for (int r : {0, 3, 4, 7}) rows.Set(r);
    CPrinterDlg dlg;
    QRect before, after;
    bool ordered = false;
    // Each step runs inside the loop of the dialog on top.
    QTimer::singleShot(0, &dlg, [&] {
        if (WaitFramed(&dlg)) {
            before = WmOuter(&dlg);
            testsupport::watchModal([&ordered](QWidget* modal) {
                auto* order = qobject_cast<COnlyKuDlg*>(modal);
                if (!order || !order->isVisible() || order->windowHandle()->frameMargins().isNull())
                    return false;
                order->reject();
                ordered = true;
                return true;
            });
            dlg.Button("order")->click();
            if (WaitFramed(&dlg)) after = WmOuter(&dlg);
        }
        dlg.Button("close")->click();
    });
    dlg.Run(&rows);
    SD_honbun_table()->Create();
    ASSERT_TRUE(before.isValid()) << "no window manager framed the dialog";
    EXPECT_TRUE(ordered);
    EXPECT_EQ(after, before);
}

// The order dialog, with a column dragged wider than any screen, takes
// its screen's width frame included: it is fitted before it is shown, with
// no frame yet, and fitted again once the window manager's frame arrives,
// so that its border does not lie beyond the screen's edge.
TEST_F(KestrinPlacementTest, OrderDialogFitsItsScreenWithTheFrame)
{
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    ASSERT_EQ(SD_honbun_load(), 0);
    int32_t widths[kSettingColumnRoom] = {};
    std::copy(GetSettingInts(kSetListColumns), GetSettingInts(kSetListColumns) + kSettingColumns, widths);
    widths[1] = 4000;  // 俳句
    SetSetting(kSetListColumns, widths);
    CBitSet rows;
    ASSERT_TRUE(rows.Create(0x20000));
    for (int r : {0, 3, 4, 7}) rows.Set(r);
    CPrinterDlg dlg;
    int frame = 0;
    QRect outer, screen;
    QTimer::singleShot(0, &dlg, [&] {
        testsupport::watchModal([&](QWidget* modal) {
            auto* order = qobject_cast<COnlyKuDlg*>(modal);
            if (!order) return false;
            if (WaitFramed(order)) {
                frame = order->frameGeometry().width() - order->width();
                outer = order->frameGeometry();
                screen = order->screen()->availableGeometry();
            }
            order->reject();
            return true;
        });
        dlg.Button("order")->click();
        dlg.Button("close")->click();
    });
    dlg.Run(&rows);
    SD_honbun_table()->Create();
    COnlyKuDlg::ResetColumnWidths();
    ASSERT_GT(frame, 0) << "no window manager framed the order dialog";
    EXPECT_EQ(outer.width(), screen.width());
    EXPECT_TRUE(screen.contains(outer)) << testing::PrintToString(outer);
}

// Kestrin from a fresh program folder: the shipped options, among them the
// haiku input dialog at every start, which hides the main window while it
// runs and shows it again when it closes.
class KestrinFreshFolderTest : public apptest::KestrinAppTest {
protected:
    void SetUp() override
    {
        testsupport::GuiTestBase::SetUp();
        MakeFolder();
    }
    // Starts the program, closes its input dialog once the window manager
    // has framed it, and waits until the main window is framed again.
    CMainFrame* StartThroughInputDialog()
    {
        bool closed = false;
        testsupport::watchModal([&closed](QWidget* modal) {
            auto* dlg = qobject_cast<CSyousaiDlg*>(modal);
            if (!dlg || !dlg->isVisible() || dlg->windowHandle()->frameMargins().isNull()) return false;
            dlg->reject();
            closed = true;
            return true;
        });
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        EXPECT_TRUE(app->InitInstance());
        CMainFrame* frame = app->MainFrame();
        if (!frame) return nullptr;
        EXPECT_TRUE(testsupport::waitFor([&closed] { return closed; })) << "no input dialog came up";
        EXPECT_TRUE(WaitFramed(frame)) << "the main window was not framed again";
        return frame;
    }
};

// The first close stores the outer rectangle of the window the window
// manager placed; every later start opens there again.
TEST_F(KestrinFreshFolderTest, InputDialogAtStartKeepsTheOuterRectangle)
{
    Rounds rounds;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        CMainFrame* frame = StartThroughInputDialog();
        ASSERT_NE(frame, nullptr);
        ASSERT_FALSE(HasFailure());
        rounds.shown.push_back(WmOuter(frame));
        Close();
        rounds.stored.push_back(StoredWindowRect());
    }
    EXPECT_EQ(rounds.stored[0], rounds.shown[0]);
    rounds.Check();
}

}  // namespace
