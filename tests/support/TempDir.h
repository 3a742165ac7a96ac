// A temporary folder for one test, removed with everything in it afterwards.
#pragma once
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// The environment variable naming the folder a test program's TempDirs go
// under (see TempDir.cpp); its children inherit it.
inline constexpr const char* kTempRootVar = "KESTRIN_TEST_TEMP_ROOT";

// Makes a fresh folder under the system's temporary folder, inside the
// test program's own folder there (removed at the program's exit with
// whatever its children left in it).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes bytes to a file inside the folder (folders on the way are made).
    void write(const std::string& name, const std::string& bytes) const;
    // Reads a whole file; empty when it cannot be read.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

// Fixture that gives every test its own folder.
class TempDirTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Reads any file by its (UTF-8) path; empty when it cannot be read.
std::string readFile(const std::string& path);
// Where tests leave pictures and files for a person to look at.
std::string testOutputDir();

}  // namespace testsupport
