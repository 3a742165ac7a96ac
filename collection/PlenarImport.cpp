// The first layout of a new collection from "work.csv", the TAB-separated
// interchange file the notebook program writes: CP932 lines, the first used
// line "title TAB author", every further used line "haiku TAB author"
// (anything after a second separator is ignored). A line is used only when
// a separator follows its first field.
#include <algorithm>
#include <array>

#include "collection/PlenarData.h"
#include "platform/fs/Fs.h"

namespace {

bool IsTabSeparator(char c)
{
    return c == '\t' || c == '\r' || c == '\n' || c == '\x1A';
}

// Hands out the lines of a text file: a line ends at LF (a CR before it
// belongs to the line end); a line is cut at a NUL byte. A bare CR, also
// one that ends the file, stays in the line as a field separator.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line)
    {
        if (at_ >= text_.size()) return false;
        size_t end = text_.find('\n', at_);
        const bool lineFeed = end != std::string_view::npos;
        if (!lineFeed) end = text_.size();
        size_t stop = end;
        if (lineFeed && stop > at_ && text_[stop - 1] == '\r') --stop;
        line = text_.substr(at_, stop - at_);
        const size_t nul = line.find('\0');
        if (nul != std::string_view::npos) line = line.substr(0, nul);
        at_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

std::string_view CPlenarData::NextTabField(std::string_view line, int& position)
{
    if (position < 0 || static_cast<size_t>(position) >= line.size()) {
        position = 0;
        return std::string_view();
    }
    const size_t start = static_cast<size_t>(position);
    size_t end = start;
    while (end < line.size() && !IsTabSeparator(line[end])) ++end;
    if (end >= line.size()) {
        position = -1;
        return line.substr(start);
    }
    position = static_cast<int>(end + 1);
    return line.substr(start, end - start);
}

int CPlenarData::ImportTabFile(const std::string& path, int perPage, int authorFlag,
                               const int pageFlags[3])
{
    // The options dialog offers 1-10 haiku per page; anything else would
    // leave no column to place a haiku in.
    const int n = std::clamp(perPage, 1, 10);
    std::array<float, 10> columnX{};
    for (int k = 0; k < n; ++k)
        columnX[static_cast<size_t>(k)] =
            static_cast<float>(static_cast<double>(n - k) * 100.0 / (n + 1) - 2.0);

    if (path.empty()) return -1;
    std::string bytes;
    if (!pfs::readFile(path.c_str(), bytes)) {
        Message("ファイルがオープンできません");
        return -1;
    }
    const bool preface = pageFlags && pageFlags[0] != 0;
    const bool contents = pageFlags && pageFlags[1] != 0;
    const bool afterword = pageFlags && pageFlags[2] != 0;

    PlenarWait wait(ui_);
    CollectionPageList& pages = Pages();
    const size_t start = pages.size();  // the model is expected to be empty
    int before = 0;  // pages made before the haiku pages
    int used = 0;
    LineCursor lines(bytes);
    std::string_view line;
    while (lines.Next(line)) {
        int position = 0;
        const std::string_view first = NextTabField(line, position);
        if (position < 1) continue;
        const std::string_view second = NextTabField(line, position);
        if (used == 0) {
            auto cover = std::make_unique<CollectionPage>();
            cover->items.push_back(NewTextItem(first, kSlotCoverTitle, 8, 45.0f,
                                               static_cast<float>(importPos[kPosTitle])));
            cover->items.push_back(NewTextItem(second, kSlotCoverAuthor, 8, 30.0f,
                                               static_cast<float>(importPos[kPosAuthor])));
            pages.push_back(std::move(cover));
            ++before;
            for (int i = 0; i < 2; ++i) {
                if (!(i == 0 ? preface : contents)) continue;
                auto page = std::make_unique<CollectionPage>();
                page->items.push_back(NewTextItem(i == 0 ? "序文" : "目次", kSlotOther, 6, 90.0f,
                                                  static_cast<float>(importPos[kPosHeading])));
                pages.push_back(std::move(page));
                ++before;
            }
        } else {
            const int k = (used - 1) % n;
            if (k == 0) pages.push_back(std::make_unique<CollectionPage>());
            CollectionPage& page = *pages[start + static_cast<size_t>((used - 1) / n + before)];
            const float x = columnX[static_cast<size_t>(k)];
            page.items.push_back(
                NewTextItem(first, kSlotHaiku, 5, x, static_cast<float>(importPos[kPosHaiku])));
            if (authorFlag != 0)
                page.items.push_back(NewTextItem(second, kSlotHaikuAuthor, 4, x,
                                                 static_cast<float>(importPos[kPosHaikuAuthor])));
        }
        ++used;
    }
    if (used > 0 && afterword) {
        auto page = std::make_unique<CollectionPage>();
        page->items.push_back(NewTextItem("あとがき", kSlotOther, 6, 90.0f,
                                          static_cast<float>(importPos[kPosHeading])));
        pages.push_back(std::move(page));
    }
    modified_ = 1;
    return used;
}
