// End to end: Kestrin's make-collection command on the classic-haiku
// notebook starts the real Plenar_E, which lays out the notebook's
// "work.csv", saves the collection and closes under a scripted run; the
// saved file then opens in the viewer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "app/Commands.h"
#include "app/KestrinAppTest.h"
#include "app/KestrinView.h"
#include "collection/PlenarProfile.h"
#include "collection/PlenarTestSupport.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "viewer/PlenarVApp.h"
#include "viewer/PlenarVDlg.h"

namespace {

// Plenar_E of this build, beside the test programs' folder.
std::string EditorProgram()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    path.resize(path.find_last_of('/'));
    return path.substr(0, path.find_last_of('/')) + "/Plenar_E";
}

class MakeCollectionTest : public apptest::KestrinAppTest {
protected:
    void TearDown() override
    {
        unsetenv("PLENAR_E_SCRIPT");
        KestrinAppTest::TearDown();
    }
};

TEST_F(MakeCollectionTest, TheEditorBuildsSavesAndClosesAndTheViewerOpensTheFile)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(pfs::exists(EditorProgram())) << EditorProgram();
    char* setting = reinterpret_cast<char*>(GetSetting(kSetEditorProgram));
    std::snprintf(setting, kSettingPathBytes, "%s", EditorProgram().c_str());

    const std::string pld = folder->Path("meiku.pld");
    folder->dir.write("script.txt",
                      "new 10\n"
                      "do save\n"
                      "save " + pld + "\n"
                      "do close\n"
                      "yes\n");
    setenv("PLENAR_E_SCRIPT", folder->Path("script.txt").c_str(), 1);
    frame->View()->OnCommand(ID_COLLECTION_MAKE);
    EXPECT_TRUE(sink.seen.empty()) << cp932::toUtf8Lossy(Last());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(pfs::exists(GetSettingText(kSetTempFolder)));

    // The editor ran in the program folder and kept its settings there.
    const CPrivateProfile profile(folder->Path("俳句集.ini"));
    EXPECT_EQ(profile.GetProfileString(kPlenarEditSection, "CSV_FILENAME", ""),
              std::string(GetSettingText(kSetTempFolder)) + "/work.csv");
    std::string pldCp932;
    ASSERT_TRUE(pfs::fromNative(pld, pldCp932));
    EXPECT_EQ(profile.GetProfileString(kPlenarEditSection, "PLD_FILENAME", ""), pldCp932);

    // 20 haiku at 10 a page: cover, preface, contents, two haiku pages and
    // the afterword.
    CPlenarVApp viewer;
    viewer.SetProfilePath();
    plenartest::RecordingUi ui;
    viewer.SetUi(&ui);
    CPlenarVDlg window(viewer, pldCp932, true);
    window.show();
    testsupport::processEvents();
    EXPECT_TRUE(ui.messages.empty()) << cp932::toUtf8Lossy(ui.Last());
    EXPECT_EQ(viewer.Model().PageCount(), 6);
    EXPECT_EQ(viewer.Model().GetTitle(), "名句の手帖");
    EXPECT_EQ(window.windowTitle(), qFromCp932("俳句集 【 meiku 】 全5頁"));
    window.done(0);
}

}  // namespace
