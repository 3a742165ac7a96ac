/*
 * Both path tests cut a piece out with GetPathPart and compare it after Folded has made separators
 * and ASCII case alike on each side. The command line is joined in the native encoding first and
 * converted once as a whole.
 */
#include "collection/PlenarPath.h"

#include <cstring>
#include <vector>

#include "base/core/PathUtil.h"
#include "platform/fs/Fs.h"

namespace {

// The text with '/' separators and upper-case ASCII letters.
std::string Folded(const std::string& text)
{
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    BackslashToSlash(buf.data());
    ToUpperAscii(buf.data());
    return std::string(buf.data());
}

std::string Part(const std::string& path, int part)
{
    std::vector<char> out(path.size() + 1, '\0');
    GetPathPart(path.c_str(), out.data(), part);
    return std::string(out.data());
}

}  // namespace

bool IsInDataFolder(const std::string& path, const std::string& startFolder)
{
    // An empty start folder would leave "/DATA/" as the prefix to compare.
    if (startFolder.empty()) return false;
    // The slash added here makes the comparison end at a folder name: "C:/APP/DATA2/" does not
    // begin with "C:/APP/DATA/".
    const std::string folder = Folded(Part(path, 1)) + "/";
    std::vector<char> start(startFolder.begin(), startFolder.end());
    start.push_back('\0');
    RemoveTrailingSlash(start.data());
    const std::string data = Folded(start.data()) + "/DATA/";
    return folder.compare(0, data.size(), data) == 0;
}

bool HasExtensionNoCase(const std::string& path, const char* ext)
{
    return Folded(Part(path, 3)) == Folded(ext);
}

bool CollectionCommandLine(int argc, char** argv, std::string* commandLine)
{
    std::string native;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) native += ' ';
        native += argv[i];
    }
    commandLine->clear();
    if (native.empty()) return true;
    return pfs::fromNative(native, *commandLine);
}
