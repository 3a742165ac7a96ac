#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir()
{
    std::string tmpl = (fs::temp_directory_path() / "kestrin-test-XXXXXX").string();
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
