// The test programs' temporary folders: what a death test's child makes,
// though it ends with _exit past every tear-down, is gone once the test
// program has ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoteVar = "KESTRIN_TEST_FOLDER_NOTE";

// Run only by the row below, as a program of its own: a death test whose
// child makes a folder with a file, notes its path and ends with _exit.
TEST(TestFoldersChild, DISABLED_ADeathTestsChildEndsWithExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::TempDir dir;
            dir.write("notebook", "a haiku");
            std::ofstream(std::getenv(kNoteVar)) << dir.path();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TestFolders, NothingADeathTestsChildMadeIsLeftOnceTheProgramHasEnded)
{
    testsupport::TempDir tmp;
    testsupport::TempDir notes;
    const std::string note = notes.file("made");
    // The death test runs the program again by the name it was given.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", tmp.path().c_str(), 1);
        setenv(kNoteVar, note.c_str(), 1);
        unsetenv(testsupport::kTempRootVar);
        execl(self.c_str(), self.c_str(), "--gtest_filter=TestFoldersChild.*", "--gtest_also_run_disabled_tests",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string made = notes.read("made");
    ASSERT_EQ(made.rfind(tmp.path() + "/", 0), 0u) << "the child's folder " << made << " is not under TMPDIR";
    std::string left;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) left += entry.path().string() + " ";
    EXPECT_EQ(left, "");
}

}  // namespace
