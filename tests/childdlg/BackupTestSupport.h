// Shared pieces of the backup and restore suites: a program folder with a
// fixture notebook and Japanese-named shared stores in its data folder, the
// headless progress window of the test support, a folder picker answered
// by the test,
// and folder comparisons on the disk.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/AppTestSupport.h"
#include "childdlg/BackupDlg.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/ui/port/UiPort.h"
#include "support/FakeProgressWindow.h"
#include "support/qt/GuiTestBase.h"

namespace backuptest {

namespace fs = std::filesystem;

// The UTF-8 form of a CP932 path, for std::filesystem and diff.
inline std::string Native(const std::string& cp932)
{
    std::string utf8;
    EXPECT_TRUE(pfs::toNative(cp932, utf8)) << cp932;
    return utf8;
}

// The names directly inside a folder (CP932), sorted.
inline std::set<std::string> Names(const std::string& cp932Folder)
{
    std::vector<pfs::DirEntry> entries;
    std::set<std::string> out;
    if (pfs::listDir(cp932Folder, entries))
        for (const auto& e : entries) out.insert(e.name);
    return out;
}

inline void CopyTree(const std::string& fromCp932, const std::string& toCp932)
{
    fs::remove_all(Native(toCp932));
    fs::copy(Native(fromCp932), Native(toCp932), fs::copy_options::recursive);
}

// Both folders exist and diff -r finds nothing.
inline ::testing::AssertionResult SameTree(const std::string& aCp932, const std::string& bCp932)
{
    const std::string a = Native(aCp932), b = Native(bCp932);
    if (!fs::is_directory(a)) return ::testing::AssertionFailure() << a << " is missing";
    if (!fs::is_directory(b)) return ::testing::AssertionFailure() << b << " is missing";
    const std::string diff = apptest::DiffFolders(a, b);
    if (!diff.empty()) return ::testing::AssertionFailure() << diff;
    return ::testing::AssertionSuccess();
}

// A program folder whose data folder holds a notebook of twenty haiku, the
// data-version file and shared stores with Japanese names; the progress
// window and the folder picker replaced; every message recorded.
class BackupFixture : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        pfs::fault::reset();
        folder = std::make_unique<apptest::ProgramFolder>();
        pfs::removeFile(Data() + "/.keep");
        apptest::MakeNotebook(0, "名句の手帖", apptest::ClassicHaiku());
        ASSERT_TRUE(pfs::writeFile(Data() + "/db_dtver.dat", "ZORIVID Ver 0.12"));
        ASSERT_TRUE(pfs::writeFile(Data() + "/投句先.dat", std::string(3000, 'x')));
        ASSERT_TRUE(pfs::makeDirs(Data() + "/季語"));
        ASSERT_TRUE(pfs::writeFile(Data() + "/季語/季語.dat", "春の海"));
        previous_ = uiport::ports().progress.exchange(&progress);
        SetBackupFolderPicker([this](QWidget*, const char* prompt, const char* initial, char* out) {
            pickerPrompt = prompt;
            pickerInitial = initial;
            if (picked.empty()) return 0;
            std::snprintf(out, 260, "%s", picked.c_str());
            return 1;
        });
    }
    // The copy's worker waits after its first file until the abort has
    // reached it, so the abort lands in the middle of the copy.
    void AbortInTheMiddle()
    {
        progress.abortAtFirstPosition = true;
        SetBackupCopyHook([](int done, int, const std::atomic<int>& cancel) {
            for (int i = 0; done == 1 && i < 1000 && !cancel.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
    void TearDown() override
    {
        pfs::fault::reset();
        SetBackupCopyHook(nullptr);
        SetBackupFolderPicker(nullptr);
        uiport::ports().progress.store(previous_);
        SetSettingText(kSetLastBackupFolder, "");
        folder.reset();
    }

    std::string Path(const std::string& name) const { return folder->Path(name); }
    std::string Data() const { return folder->Path("Data"); }
    // The last message shown (CP932).
    std::string LastText() const { return sink.seen.empty() ? "" : sink.seen.back().text; }
    // Changes a file of the data folder, so that generations differ.
    void ChangeData(const std::string& text) { ASSERT_TRUE(pfs::writeFile(Data() + "/変更.txt", text)); }

    std::unique_ptr<apptest::ProgramFolder> folder;
    apptest::ScriptedSink sink;
    testsupport::FakeProgressWindow progress;
    std::string picked;
    std::string pickerPrompt, pickerInitial;

private:
    uiport::ProgressWindow* previous_ = nullptr;
};

}  // namespace backuptest
