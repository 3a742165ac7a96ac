// The update command of the running program: always enabled; after the
// save question answered "do not save" and a verified package started, the
// program closes without saving the changed notebook and without the
// automatic backup.
#include <gtest/gtest.h>

#include "KestrinAppTest.h"
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "childdlg/UpdateTestSupport.h"
#include "data/SD_honbun.h"
#include "platform/fs/Fs.h"

using namespace apptest;

namespace {

class UpdateCommandTest : public KestrinAppTest {
protected:
    void SetUp() override
    {
        KestrinAppTest::SetUp();
        world = std::make_unique<updatetest::UpdateWorld>(folder->dir.path());
        // The program reads its settings afresh at start.
        FlushSettings();
    }
    void TearDown() override
    {
        KestrinAppTest::TearDown();
        world.reset();
    }
    std::unique_ptr<updatetest::UpdateWorld> world;
};

TEST_F(UpdateCommandTest, AfterTheStartTheProgramClosesWithoutSavingOrBackingUp)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_PROGRAM_UPDATE)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_WEB_LINK)->isEnabled());

    const std::string haikuFile = std::string(GetSettingText(kSetNotebookFolder)) + "/" + GetSettingText(kSetNameHaiku);
    std::string before;
    ASSERT_TRUE(pfs::readFile(haikuFile, before));
    ASSERT_EQ(SD_honbun_get(0), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "古池や蛙飛び込む水の音"), 0);
    ASSERT_EQ(SD_honbun_set(0, nullptr), 0);

    sink.seen.clear();
    // Do not save, and go on without the changes; yes, update; yes, the
    // offered update.
    sink.answers = {1, 1, 1, 1};
    frame->View()->OnCommand(ID_PROGRAM_UPDATE);
    testsupport::processEvents(10);

    ASSERT_EQ(sink.seen.size(), 4u) << Last();
    EXPECT_EQ(sink.seen[0].buttons, 3);
    EXPECT_TRUE(world->packageRan());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->Saver().SaveEnabled(), 0);
    std::string after;
    ASSERT_TRUE(pfs::readFile(haikuFile, after));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(pfs::exists(GetSettingText(kSetAutoBackupFolder)));
}

}  // namespace
