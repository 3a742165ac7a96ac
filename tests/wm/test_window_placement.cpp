// The three programs' main windows under a real window manager (Xvfb with
// openbox, see scripts/with-openbox.sh): each start puts the window where the
// last close left it, frame included, so that ten starts and closes leave
// the stored outer rectangle as the first close wrote it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "app/KestrinAppTest.h"
#include "collection/PlenarProfile.h"
#include "collection/PlenarTestSupport.h"
#include "editor/EditorScript.h"
#include "editor/PlenarEApp.h"
#include "editor/PlenarEDlg.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"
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

constexpr int kRounds = 10;

QRect FromProfile(const ProfileRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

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
        rounds.shown.push_back(dlg.frameGeometry());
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
        rounds.shown.push_back(dlg.frameGeometry());
        dlg.reject();
        ASSERT_FALSE(dlg.isVisible());
        rounds.stored.push_back(Stored(kPlenarViewSection));
    }
    rounds.Check();
}

class KestrinPlacementTest : public apptest::KestrinAppTest {};

// From a fresh program folder: the window manager places the first window;
// every later start opens where the last one closed.
TEST_F(KestrinPlacementTest, MainFrameKeepsItsOuterRectangle)
{
    Rounds rounds;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        ASSERT_TRUE(app->InitInstance());
        CMainFrame* frame = app->MainFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(WaitFramed(frame)) << "no window manager framed the window";
        rounds.shown.push_back(frame->frameGeometry());
        Close();
        InitSettings();
        const int32_t* r = GetSettingInts(kSetWindowRect);
        ASSERT_NE(r, nullptr);
        rounds.stored.push_back(QRect(r[0], r[1], r[2], r[3]));
    }
    EXPECT_EQ(rounds.stored[0], rounds.shown[0]);
    rounds.Check();
}

}  // namespace
