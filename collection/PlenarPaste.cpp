#include <cstdint>
#include <cstring>
#include <memory>

#include "base/core/FileList.h"
#include "base/core/TextEncoding.h"
#include "collection/PlenarData.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

const char* const kPictureExtensions[] = {".bmp", ".gif", ".jpg", ".jpeg", ".wmf", ".emf", nullptr};
const char* const kTextExtensions[] = {".txt", nullptr};
const char kCannotPaste[] = "このファイルは貼付できません";

const char kUnheld[] = "シフトJISにない文字があり貼付できません";

enum PasteText { kPasteOk, kPasteNotText, kPasteUnheld };

// Makes a pasted file's bytes the text an item holds: CP932 as it is, UTF-8
// converted (its byte-order mark dropped). No NUL gets through, which would
// cut the text short where the item is read as a string, nor a CP932 pair
// that is no character.
PasteText ToItemText(std::string& bytes)
{
    const int32_t kind = JudgeTextEncoding(bytes);
    if (kind == kTextCp932) return FindUnheldCp932Pair(bytes) == std::string_view::npos ? kPasteOk : kPasteUnheld;
    if (kind != kTextUtf8) return kPasteNotText;
    std::string_view utf8(bytes);
    if (utf8.substr(0, kUtf8Bom.size()) == kUtf8Bom) utf8.remove_prefix(kUtf8Bom.size());
    // A character CP932 lacks refuses the whole paste.
    std::string text;
    if (!cp932::fromUtf8(utf8, text)) return kPasteUnheld;
    bytes = std::move(text);
    return kPasteOk;
}

// A text whose lines end in CR alone (no LF anywhere) gets CR LF at each
// CR, so that the item counts the lines it draws. No CP932 trail byte is a
// CR or an LF, so bytes are enough.
void KeepCrLines(std::string& text)
{
    if (text.find('\n') != std::string::npos || text.find('\r') == std::string::npos) return;
    std::string lines;
    lines.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        lines += c;
        if (c == '\r') lines += '\n';
    }
    text = std::move(lines);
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
    if (text) {
        if (bytes.empty()) return 0;
        const PasteText made = ToItemText(bytes);
        if (made != kPasteOk) {
            Message(made == kPasteUnheld ? kUnheld : kCannotPaste);
            return 1;
        }
        if (bytes.empty()) return 0;
        KeepCrLines(bytes);
        if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
            Message(kCannotPaste);
            return 1;
        }
        AddTextItem(page, bytes, 6, x, y);
        return 0;
    }
    // An empty picture file is a picture that does not decode.
    if (bytes.empty()) {
        Message(kCannotPaste);
        return 1;
    }
    const auto length = static_cast<int32_t>(bytes.size());
    auto block = std::make_unique<char[]>(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    // The item is decoded as the page view will decode it; a picture that
    // does not decode would be an item that shows nothing, so it is refused.
    std::unique_ptr<CollectionItem> item = NewPictureItem(std::move(block), length, x, y, view);
    if (!item->picture) {
        Message(kCannotPaste);
        return 1;
    }
    TakeSnapshot();
    page->items.push_back(std::move(item));
    return 0;
}
