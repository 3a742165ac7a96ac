#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// The folder every TempDir of a test program goes under, made at its
// start and removed with everything in it at its exit. A death test's
// child, the program run again, ends with _exit, past every tear-down: it
// makes its folders under its parent's (named in the environment it
// inherits), and the parent's exit removes them.
class ProgramRoot {
public:
    ProgramRoot()
    {
        const char* inherited = std::getenv(kTempRootVar);
        std::error_code ec;
        if (inherited && *inherited && fs::is_directory(inherited, ec)) {
            path_ = inherited;
            return;
        }
        std::string tmpl = (fs::temp_directory_path(ec) / "kestrin-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        path_ = tmpl;
        owner_ = getpid();
        setenv(kTempRootVar, path_.c_str(), 1);
    }
    ~ProgramRoot()
    {
        // Not in a forked child, whose copy names its parent's folder.
        if (owner_ != getpid()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t owner_ = -1;
};

const ProgramRoot& programRoot()
{
    static const ProgramRoot root;
    return root;
}

// Made before any test runs, so that every child of the program finds it.
[[maybe_unused]] const bool rootMadeAtStart = (programRoot(), true);

}  // namespace

TempDir::TempDir()
{
    const std::string& root = programRoot().path();
    std::string tmpl = root.empty() ? (fs::temp_directory_path() / "kestrin-test-XXXXXX").string()
                                    : root + "/XXXXXX";
    char* p = mkdtemp(tmpl.data());
    if (!p) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    path_ = p;
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const { return readFile(file(name)); }

bool TempDir::exists(const std::string& name) const { return fs::exists(fs::path(path_) / name); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string testOutputDir()
{
    const char* env = std::getenv("KESTRIN_TEST_OUTPUT_DIR");
    std::string dir = env ? env : KESTRIN_TEST_OUTPUT_DIR;
    fs::create_directories(dir);
    return dir;
}

}  // namespace testsupport
