// The backup and restore commands of the running program: both always
// enabled; the backup asks the save question first and stops when the user
// stays; after a restore the program closes without the save question and
// without the automatic backup, whatever was changed, the restored data in
// place and the restart program started once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>

#include "KestrinAppTest.h"
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "base/color/ColorEdit.h"
#include "childdlg/RestoreDlg.h"
#include "data/SD_honbun.h"
#include "platform/fs/Fs.h"
#include "support/FakeProgressWindow.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

class BackupCommandsTest : public KestrinAppTest {
protected:
    void SetUp() override
    {
        KestrinAppTest::SetUp();
        previous_ = uiport::ports().progress.exchange(&progress_);
    }
    void TearDown() override
    {
        uiport::ports().progress.store(previous_);
        SetRestartStarter(nullptr);
        KestrinAppTest::TearDown();
    }
    // A revision in memory only: the notebook now needs saving.
    void Revise()
    {
        ASSERT_EQ(SD_honbun_get(0), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "古池や蛙飛び込む水の音"), 0);
        ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
        ASSERT_NE(SD_honbun_changed(), 0);
    }
    static std::string Native(const std::string& cp932)
    {
        std::string utf8;
        pfs::toNative(cp932, utf8);
        return utf8;
    }

private:
    testsupport::FakeProgressWindow progress_;
    uiport::ProgressWindow* previous_ = nullptr;
};

TEST_F(BackupCommandsTest, TheBackupAsksTheSaveQuestionFirst)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_BACKUP)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_RESTORE)->isEnabled());

    Revise();
    sink.seen.clear();
    sink.answers = {2};  // stay
    frame->View()->OnCommand(ID_BACKUP);
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[0].buttons, 3);
    EXPECT_EQ(Last(), Cp("俳句データのバックアップを中止しました。"));
    EXPECT_NE(SD_honbun_changed(), 0);
}

TEST_F(BackupCommandsTest, AfterARestoreTheProgramClosesWithoutSavingOrBackingUp)
{
    // A manual backup of the data as it is now.
    const std::string backup = folder->Path("外付け");
    ASSERT_TRUE(pfs::makeDir(backup));
    ASSERT_TRUE(pfs::writeFile(folder->Path("Data/db_dtver.dat"), "ZORIVID Ver 0.12"));
    fs::copy(Native(folder->Path("Data")), Native(backup + "/KestrinBK"), fs::copy_options::recursive);

    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    Revise();
    std::vector<std::vector<std::string>> starts;
    SetRestartStarter([&starts](const std::vector<std::string>& argv) {
        starts.push_back(argv);
        return 0;
    });
    sink.seen.clear();
    sink.answers = {1};  // yes to the restore
    int result = -1;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CRestoreDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        dlg->FolderEdit()->SetWindowText(backup);
        result = dlg->OnOK();
        if (result != 0) dlg->reject();
    });
    frame->View()->OnCommand(ID_RESTORE);
    ASSERT_EQ(result, 0) << Last();
    testsupport::processEvents(10);

    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(starts.size(), 1u);
    // Only the restore's own question and notice: no save question.
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(Last(), Cp("俳句データの復元が終了しました。\n"));
    // The restored notebook is the backup's, not the revision in memory.
    EXPECT_TRUE(DiffFolders(Native(folder->Path("Data")), Native(backup + "/KestrinBK")).empty());
    // No automatic backup ran as the window closed.
    EXPECT_FALSE(pfs::exists(GetSettingText(kSetAutoBackupFolder)));
}

}  // namespace
