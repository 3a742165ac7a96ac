#include <cstdint>
#include <cstring>
#include <memory>

#include "base/core/FileList.h"
#include "collection/PlenarData.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

const char* const kPictureExtensions[] = {".bmp", ".gif", ".jpg", ".jpeg", ".wmf", ".emf", nullptr};
const char* const kTextExtensions[] = {".txt", nullptr};
const char kCannotPaste[] = "このファイルは貼付できません";

// Whether the bytes are well-formed UTF-8 holding at least one character
// beyond ASCII. Japanese CP932 text practically never is, while UTF-8 text
// often also passes as (garbled) CP932.
bool IsUtf8BeyondAscii(const std::string& bytes)
{
    bool beyond = false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned value = 0, least = 0;
        if (c >= 0xC2 && c <= 0xDF) more = 1, value = c & 0x1F, least = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, value = c & 0x0F, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, value = c & 0x07, least = 0x10000;
        else return false;
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            value = (value << 6) | (p[i] & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        beyond = true;
        p += more + 1;
    }
    return beyond;
}

// Text the item can hold: CP932 throughout and no NUL, which would cut the
// text short where the item is read as a string. A UTF-8 file is refused
// rather than pasted as garbled characters.
bool IsPastableText(const std::string& bytes)
{
    if (bytes.find('\0') != std::string::npos) return false;
    std::string utf8;
    if (!cp932::toUtf8(bytes, utf8)) return false;
    return !IsUtf8BeyondAscii(bytes);
}

}  // namespace

int CPlenarData::PasteFile(CollectionPage* page, const std::string& path, float x, float y,
                           const PageViewMetrics& view)
{
    const bool picture = MatchExtension(kPictureExtensions, path.c_str()) != 0;
    const bool text = !picture && MatchExtension(kTextExtensions, path.c_str()) != 0;
    if (!picture && !text) {
        Message(kCannotPaste);
        return 1;
    }
    if (!IsLivePage(page)) return 0;
    pfs::Stat status;
    if (!pfs::stat(path.c_str(), status) || status.type != pfs::FileType::File) return 0;
    // An item records its data length in 32 bits.
    if (status.size > static_cast<decltype(status.size)>(INT32_MAX)) {
        Message(kCannotPaste);
        return 1;
    }
    std::string bytes;
    if (!pfs::readFile(path.c_str(), bytes)) return 0;
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        Message(kCannotPaste);
        return 1;
    }
    if (bytes.empty()) return 0;
    if (text) {
        if (!IsPastableText(bytes)) {
            Message(kCannotPaste);
            return 1;
        }
        AddTextItem(page, bytes, 6, x, y);
        return 0;
    }
    const auto length = static_cast<int32_t>(bytes.size());
    auto block = std::make_unique<char[]>(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    // The decoder looks at the bytes before decoding them; a picture that
    // does not decode stays an item without an image.
    AddPictureItem(page, std::move(block), length, x, y, view);
    return 0;
}
