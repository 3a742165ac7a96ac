/*
 * Fits haiku to pages and draws them. Paginate picks the printed items, measures their widest
 * texts, fits one character size, gap and line count to the page, and counts the pages. RenderPage
 * draws from the items, boxes and sizes that Paginate left in the object, and refuses every page
 * unless the last Paginate succeeded. Captions and item columns are laid out as separate strings
 * with the same number of lines, which keeps them level. The free functions at the end correct,
 * load, store and trim the settings.
 */
#include "childdlg/PrintLayout.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "base/core/SjisText.h"
#include "base/core/ZfvTable.h"
#include "data/Settings.h"

namespace {

const char kTooManyChars[] =
    "１行の文字数が多すぎるため、文字サイズが判読できないほど小さくなります。\n"
    "「印刷する項目」のチェックを減らして、再度お試し下さい。";
const char kTooManyLines[] =
    "１ページの行数が多すぎるため、文字サイズが判読できないほど小さくなります。\n"
    "「俳句数」の値を減らして、再度お試し下さい。";
const char kNoArea[] = "印刷できる範囲がありません。\n余白を小さくして、再度お試し下さい。";

// Sizes are kept even so that half of one, the half-width cell, is a whole number of pixels: 31
// becomes 30. A negative value gives 0, below the minimum each caller tests for.
int Even(long long v) { return static_cast<int>(v < 0 ? 0 : v & ~1LL); }

// Replaces *message, so corrections noted earlier give way to the reason of the failure; Append
// adds to them.
int Fatal(std::string* message, const char* text)
{
    if (message) *message = text;
    return 2;
}

void Append(std::string* message, const char* text)
{
    if (message) *message += text;
}

// A break inside a text would add a line and push the later haiku of that column out of step with
// the other columns. Comparing single bytes is enough, as no CP932 trail byte is a CR or LF.
std::string WithoutBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

int CountChars(const std::string& text)
{
    int n = 0;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && *p) {
        // Advancing by at least 1 keeps the loop moving whatever length comes back; a character
        // cut off at the end may carry p past end.
        p += std::max<int32_t>(1, SjisCharLen(p));
        ++n;
    }
    return n;
}

std::vector<int> DefaultColumnOrder()
{
    std::vector<int> order(18);
    for (int i = 0; i < 18; ++i) order[i] = i;
    return order;
}

// Column id k stands for check flag k - 1. Flags 0 to 6 give one code each from kSingle, flags 7
// to 11 a name and an evaluation code: id 8 gives 64 and 80, id 12 gives 68 and 84. A repeated id
// would print its item twice.
std::vector<int> CPrintLayout::BuildItems(const PrintSettings& s, const std::vector<int>& colPos)
{
    static const int kSingle[7] = {0, 2, 3, 4, 5, 6, 9};
    std::vector<int> codes;
    for (int id : colPos) {
        if (id < 1 || id > 12) continue;
        const int flag = id - 1;
        if (!s.check[flag] && flag != 0) continue;
        if (flag < 7) {
            codes.push_back(kSingle[flag]);
        } else {
            codes.push_back(64 + flag - 7);
            codes.push_back(80 + flag - 7);
        }
    }
    // The haiku text is always printed, even from a column order without it.
    if (std::find(codes.begin(), codes.end(), 0) == codes.end()) codes.insert(codes.begin(), 0);
    return codes;
}

// Takes the widest text of each item over all rows, so that one size suits every page. The
// callback is called again when a page is drawn and must then give the same texts, or they may not
// fit their boxes.
void CPrintLayout::Measure(const std::vector<int>& codes, int rowCount, const PrintTextFunc& text)
{
    items_.clear();
    // An empty item still takes one cell, so no unit count is ever zero.
    for (int code : codes) items_.push_back({code, 1, 1});
    std::string t;
    for (int row = 0; row < rowCount; ++row) {
        for (auto& item : items_) {
            t.clear();
            if (!text(row, item.code, &t)) continue;
            const std::string clean = WithoutBreaks(t);
            item.chars = std::max(item.chars, CountChars(clean));
            item.bytes = std::max(item.bytes, static_cast<int>(clean.size()));
        }
    }
    rowCount_ = rowCount;
}

// Character size and gap across the lines of extent pixels for N lines.
int CPrintLayout::FitAcross(PrintSettings* s, int extent, double pxPerMm, bool even,
                            bool vertical, std::string* message)
{
    int result = 0;
    const int n = lines_;
    // Names the cause of a size that came out too small: s0_ is what the line length allows, e
    // what the line count allows, and the smaller one is to blame. A tie blames the characters in
    // vertical writing and the lines in horizontal writing.
    const auto tooSmall = [&](int e) {
        const bool chars = vertical ? !(e < s0_) : s0_ < e;
        return Fatal(message, chars ? kTooManyChars : kTooManyLines);
    };
    // For an even spread the size is first taken as if the lines touched, then reduced if the
    // space between them is under the wanted gap. With extent 1000, 10 lines, s0_ 120 and gap 20,
    // e is 100 and free is 0, so the size becomes 0 + 100 - 20 = 80, using 10 * 80 + 9 * 20 = 980.
    if (even) {
        gap_ = 0;
        const int e = extent / n;
        size_ = Even(std::min(s0_, e));
        if (size_ < 4) return tooSmall(e);
        if (n > 1) {
            gap_ = static_cast<int>(s->spacing * pxPerMm);
            const long long free = (static_cast<long long>(extent) - 1LL * size_ * n) / (n - 1);
            if (free < gap_) {
                const int smaller = Even(free + size_ - gap_);
                if (smaller < 4) {
                    gap_ = 0;
                    s->spacing = 0;
                    Append(message, "指定の俳句数が印刷できないため、行間の値をクリアしました。\n");
                    result = 1;
                } else {
                    size_ = smaller;
                }
            }
        }
        return result;
    }
    // Here each line owns a slot of e pixels that includes its gap: 1000 pixels, 20 lines and a
    // gap of 20 give a slot of 50 and at most 30 for the character. The gap is given up before the
    // print is refused.
    int e = extent / n;
    gap_ = static_cast<int>(s->spacing * pxPerMm);
    if (e - gap_ < 4) {
        gap_ = 0;
        s->spacing = 0;
        Append(message, "このままでは文字が小さくなりすぎるため、行間の値をクリアしました。\n");
        result = 1;
    }
    e -= gap_;
    size_ = Even(std::min(s0_, e));
    if (size_ < 4) return tooSmall(e);
    return result;
}

namespace {

// Lines per page without a given count: as many as fit.
int FitFree(PrintSettings* s, int s0, int extent, double pxPerMm, int* size, int* gap, int* lines,
            std::string* message)
{
    // The size comes straight from the line length and the line count follows. Every line is
    // counted with its gap: size 30 and gap 20 in 1010 pixels give 1010 / 50 = 20 lines.
    int result = 0;
    *size = Even(s0);
    if (*size < 4) return Fatal(message, kTooManyChars);
    *gap = static_cast<int>(s->spacing * pxPerMm);
    *lines = extent / (*size + *gap);
    // Not one line fits together with its gap, so the gap goes; a character still larger than the
    // extent leaves no layout.
    if (*lines == 0) {
        *gap = 0;
        s->spacing = 0;
        Append(message, "１ページに１行も印刷できないため、行間の値をクリアしました。\n");
        result = 1;
        *lines = extent / *size;
        if (*lines == 0) return Fatal(message, "１ページに１行も印刷できません。");
    }
    return result;
}

}  // namespace

// Items stand side by side and a haiku takes one line across them. The width is shared in
// characters for an even spread, otherwise in bytes, that is half-width cells, with one full-width
// blank between items. Items of 34 and 8 bytes make 34 + 8 + 2 = 44 units, so a width of 2200
// gives s0_ = 4400 / 44 = 100 and boxes at 0 and 1800, 1700 and 400 wide.
int CPrintLayout::LayoutHorizontal(PrintSettings* s, const PageMetrics& page, std::string* message)
{
    page_ = page;
    const int width = page.printWidth, height = page.printHeight;
    if (width <= 0 || height <= 0 || items_.empty()) return Fatal(message, kNoArea);
    // The gap lies down the page here, so the height gives the scale. Without a paper size the
    // scale is 0 and so is the gap.
    const double pxPerMm =
        page.paperHeightMm > 0 ? static_cast<double>(page.physicalHeight) / page.paperHeightMm : 0;
    const long long n = static_cast<long long>(items_.size());
    const bool even = s->alignH == 3;
    long long L = 0;
    for (const auto& it : items_) L += even ? it.chars : it.bytes;
    const std::string* captions[2] = {&s->caption1, &s->caption2};
    for (int c = 0; c < 2; ++c) {
        if (!s->caption[c]) continue;
        const long long len = even ? CountChars(*captions[c]) : captions[c]->size();
        L = std::max(L, len);
    }
    s0_ = even ? static_cast<int>(width / std::max(1LL, L + n - 1))
               : static_cast<int>(2LL * width / std::max(1LL, L + 2 * n - 2));
    int result = 0;
    if (s->fixedCount) {
        lines_ = std::max(1, s->count);
        result = FitAcross(s, height, pxPerMm, s->alignV == 3, false, message);
    } else {
        result = FitFree(s, s0_, height, pxPerMm, &size_, &gap_, &lines_, message);
    }
    // boxes_ is not rebuilt on failure; the page count of 0 set by Paginate keeps RenderPage from
    // using the old ones.
    if (result == 2) return 2;
    // Counted afresh without the captions: a long caption makes the characters smaller, but the
    // columns still share the full width.
    long long U = 0;
    for (const auto& it : items_) U += even ? it.chars : it.bytes;
    U += even ? n - 1 : 2 * (n - 1);
    boxes_.clear();
    long long P = 0;
    for (const auto& it : items_) {
        const long long own = even ? it.chars : it.bytes;
        boxes_.push_back({page.printLeft + static_cast<int>(P * width / U), page.printTop,
                          static_cast<int>(own * width / U), height});
        P += own + (even ? 1 : 2);
    }
    return result;
}

// Items stand one below another and lines run down the page. The unit is a whole character, with
// one empty unit between items: 17 and 4 characters make 22 units, so a height of 2200 gives s0_ =
// 100. Lines follow each other across the sheet, so the width scales the gap and alignH decides
// the even spread.
int CPrintLayout::LayoutVertical(PrintSettings* s, const PageMetrics& page, std::string* message)
{
    page_ = page;
    const int width = page.printWidth, height = page.printHeight;
    if (width <= 0 || height <= 0 || items_.empty()) return Fatal(message, kNoArea);
    const double pxPerMm =
        page.paperWidthMm > 0 ? static_cast<double>(page.physicalWidth) / page.paperWidthMm : 0;
    const long long n = static_cast<long long>(items_.size());
    long long U = n - 1;
    for (const auto& it : items_) U += it.chars;
    s0_ = static_cast<int>(height / U);
    int result = 0;
    if (s->fixedCount) {
        lines_ = std::max(1, s->count);
        result = FitAcross(s, width, pxPerMm, s->alignH == 3, true, message);
    } else {
        result = FitFree(s, s0_, width, pxPerMm, &size_, &gap_, &lines_, message);
    }
    if (result == 2) return 2;
    boxes_.clear();
    long long P = 0;
    for (const auto& it : items_) {
        boxes_.push_back({page.printLeft, page.printTop + static_cast<int>(P * height / U), width,
                          static_cast<int>(it.chars * height / U)});
        P += it.chars + 1;
    }
    return result;
}

// Counts the lines of the whole print as one run whose first three belong to the captions, if
// there are any: 40 haiku at 20 lines make 43 lines and (43 + 19) / 20 = 3 pages. The page count
// is 0 until a layout is found, so a failure leaves no page to draw.
int CPrintLayout::Paginate(PrintSettings* s, const PageMetrics& page, int rowCount,
                           const std::vector<int>& colPos, const PrintTextFunc& text,
                           std::string* message)
{
    pageCount_ = 0;
    Measure(BuildItems(*s, colPos), std::max(0, rowCount), text);
    int result = s->direction ? LayoutVertical(s, page, message) : LayoutHorizontal(s, page, message);
    if (result == 2) return 2;
    extra_ = s->caption[0] ? 3 : 0;
    // Page 1 must keep at least one line for a haiku under the captions.
    if (extra_ && lines_ <= extra_)
        return Fatal(message, "１ページの行数が少ないため、１行目／２行目を印刷できません。\n"
                              "「俳句数」の値を増やして、再度お試し下さい。");
    pageCount_ = static_cast<int>(
        std::max(1LL, (static_cast<long long>(rowCount_) + extra_ + lines_ - 1) / lines_));
    // The range can be tested only once the pages are counted. The default last page 9999 is
    // lowered below, which is enough to make the result 1.
    if (s->page[0] < 1 || s->page[0] > pageCount_) {
        s->page[0] = 1;
        Append(message, "開始ページを１に補正しました。\n");
        result = 1;
    }
    if (s->page[1] < 1 || s->page[1] > pageCount_) {
        s->page[1] = pageCount_;
        Append(message, "終了ページを最後のページに補正しました。\n");
        result = 1;
    }
    if (s->page[1] < s->page[0]) {
        std::swap(s->page[0], s->page[1]);
        Append(message, "開始ページと終了ページを補正しました。\n");
        result = 1;
    }
    return result;
}

// Later pages start extra_ rows early because page 1 gave those lines to the captions: at 20
// lines, page 2 starts at row 20 - 3 = 17.
int CPrintLayout::PageStart(int p) const
{
    if (p < 1 || p > pageCount_) return -1;
    return p == 1 ? 0 : (p - 1) * lines_ - extra_;
}

// For a range of pages 3 to 5, foot 1 prints 1, 2, 3 and foot 2 prints 3, 4, 5.
int CPrintLayout::PageNumber(const PrintSettings& s, int p)
{
    if (s.foot == 0) return 0;
    return s.foot == 2 ? p : p - s.page[0] + 1;
}

CTextCellLayout CPrintLayout::BaseLayout(QPainter* painter, const PrintSettings& s) const
{
    CTextCellLayout lay;
    lay.SetProperty(kLayDevice, painter);
    lay.SetProperty(kLayHorizontalFont, textqt::TextFont::create(s.font, size_, 0, 0));
    lay.SetProperty(kLayVerticalFont, textqt::TextFont::create("@" + s.font, size_, 0, 2700));
    lay.SetProperty(kLayPitch, size_);
    lay.SetProperty(kLayHalfWidth, size_ / 2);
    lay.SetProperty(kLayLineSpacing, gap_);
    lay.SetProperty(kLayTextColor, 0);
    lay.SetProperty(kLayParser, 2);
    if (s.direction) {
        // Vertical lines begin at the right, so the alignment across is counted from there: left
        // (0) becomes the far end 2, right (2) the start 0. The clamp keeps the index inside the
        // table.
        static const int kAcross[4] = {2, 1, 0, 3};
        lay.SetProperty(kLayDirection, 1);
        lay.SetProperty(kLayAlignAlong, s.alignV);
        lay.SetProperty(kLayAlignAcross, kAcross[std::clamp(s.alignH, 0, 3)]);
    } else {
        lay.SetProperty(kLayDirection, 0);
        lay.SetProperty(kLayAlignAlong, s.alignH);
        lay.SetProperty(kLayAlignAcross, s.alignV);
    }
    return lay;
}

// The item columns: skip empty lines, then up to N - skip haiku from row
// first (count of them exist), one line each; line j of every item column
// belongs to the same haiku.
void CPrintLayout::DrawColumns(CTextCellLayout* lay, int first, int count, int skip,
                               const PrintTextFunc& text) const
{
    CZfvTable lines(1000, 100000);
    std::string column, t;
    column.reserve(64 * 1024);
    for (size_t i = 0; i < items_.size() && i < boxes_.size(); ++i) {
        const PrintBox& b = boxes_[i];
        const LayoutRect box{0, 0, b.width, b.height};
        lay->SetProperty(kLayBox, &box);
        // With 20 lines and skip 3 the column gets 3 breaks, then 17 texts with a break each;
        // dropping the last break leaves 19, that is 20 lines. The total must match in all columns
        // and captions, or centre, end and even alignment would shift them against each other.
        column.assign(static_cast<size_t>(skip), '\n');
        for (int k = 0; k < lines_ - skip; ++k) {
            t.clear();
            // A missing or unreadable text still gets its break, so the haiku after it keep their
            // lines. count falls short on the last page.
            if (k < count && text(first + k, items_[i].code, &t)) column += WithoutBreaks(t);
            column += '\n';
        }
        if (!column.empty()) column.pop_back();
        if (lay->Layout(&lines, column.c_str()) == 0) lay->Draw(&lines, b.x, b.y, box, nullptr);
    }
}

void CPrintLayout::DrawHeaderFooter(QPainter* painter, const CTextCellLayout& base, int p,
                                    const PrintSettings& s, const std::string& header) const
{
    if (s.head == 0 && s.foot == 0) return;
    const double pxPerMm = page_.paperHeightMm > 0
                               ? static_cast<double>(page_.physicalHeight) / page_.paperHeightMm
                               : 0;
    const int h = Even(static_cast<long long>(pxPerMm * 3));
    if (h < 2) return;
    CTextCellLayout lay = base;
    lay.SetProperty(kLayDevice, painter);
    lay.SetProperty(kLayHorizontalFont, textqt::TextFont::create("ＭＳ 明朝", h, 0, 0));
    lay.SetProperty(kLayPitch, h);
    lay.SetProperty(kLayHalfWidth, h / 2);
    lay.SetProperty(kLayDirection, 0);
    lay.SetProperty(kLayLineSpacing, 0);
    // The text stays m mm from the sheet's edge: 3 mm, or the unprintable strip if that is larger.
    // A top margin of 20 with m = 5 lifts the header 15 mm above the print area. The footer goes
    // down in the same way, less its own height h.
    const int m = std::max(page_.offsetYMm, 3);
    const int above = static_cast<int>(std::max(s.margin[0] - m, 0) * pxPerMm);
    const int below = static_cast<int>(std::max(s.margin[1] - m, 0) * pxPerMm) - h;
    const LayoutRect box{0, 0, page_.printWidth, h};
    lay.SetProperty(kLayBox, &box);
    CZfvTable lines(100, 10000);
    if (s.head != 0 && !header.empty()) {
        lay.SetProperty(kLayAlignAlong, 0);
        if (lay.Layout(&lines, header.c_str()) == 0)
            lay.Draw(&lines, page_.printLeft, page_.printTop - above, box, nullptr);
    }
    const int number = PageNumber(s, p);
    if (s.foot != 0) {
        char text[40];
        std::snprintf(text, sizeof text, "-- %d --", number);
        lay.SetProperty(kLayAlignAlong, 1);
        if (lay.Layout(&lines, text) == 0)
            lay.Draw(&lines, page_.printLeft, page_.printTop + page_.printHeight + below, box,
                     nullptr);
    }
}

// s must be the settings Paginate corrected. The result tells only whether the page exists and a
// painter was given; a text whose layout fails is left out.
int CPrintLayout::RenderPage(QPainter* painter, int p, const PrintSettings& s,
                             const PrintTextFunc& text, const std::string& header) const
{
    if (p < 1 || p > pageCount_ || !painter) return 1;
    CTextCellLayout lay = BaseLayout(painter, s);
    const int first = PageStart(p);
    const int skip = p == 1 ? extra_ : 0;
    const int count = std::min(lines_ - skip, rowCount_ - first);
    // The caption lines go on page 1, the page that keeps their three lines,
    // whichever page the printed range starts on.
    if (skip) {
        CTextCellLayout cap = lay;
        const LayoutRect box{0, 0, page_.printWidth, page_.printHeight};
        cap.SetProperty(kLayBox, &box);
        CZfvTable lines(1000, 100000);
        std::string t = s.caption1 + std::string(static_cast<size_t>(lines_ - 1), '\n');
        cap.SetProperty(kLayAlignAlong, 0);
        if (cap.Layout(&lines, t.c_str()) == 0)
            cap.Draw(&lines, page_.printLeft, page_.printTop, box, nullptr);
        t = "\n" + (s.caption[1] ? s.caption2 : std::string()) +
            std::string(static_cast<size_t>(std::max(0, lines_ - 2)), '\n');
        cap.SetProperty(kLayAlignAlong, 2);
        if (cap.Layout(&lines, t.c_str()) == 0)
            cap.Draw(&lines, page_.printLeft, page_.printTop, box, nullptr);
    }
    DrawColumns(&lay, first, count, skip, text);
    DrawHeaderFooter(painter, lay, p, s, header);
    return 0;
}

// The order of the steps matters: margins rise to the unprintable edge, a pair larger than the
// sheet drops to 10 mm each, and only then do header and page number claim room. 150 and 150 on
// 297 mm become 10 and 10, then 10 and 15 with a page number.
int CorrectPrintSettings(PrintSettings* s, const PageMetrics& printer, std::string* message)
{
    int result = 0;
    int* m = s->margin;  // top, bottom, left, right
    const int minimum[4] = {printer.offsetYMm, printer.offsetYMm, printer.offsetXMm,
                            printer.offsetXMm};
    bool raised = false;
    for (int i = 0; i < 4; ++i) {
        if (m[i] < minimum[i]) {
            m[i] = minimum[i];
            raised = true;
        }
    }
    if (raised) {
        Append(message, "余白サイズを物理マージンに合わせて調整しました。\n");
        result = 1;
    }
    if (m[0] + m[1] > printer.paperHeightMm) {
        m[0] = m[1] = 10;
        Append(message, "上下の余白サイズが用紙より大きいため調整しました。\n");
        result = 1;
    }
    if (m[2] + m[3] > printer.paperWidthMm) {
        m[2] = m[3] = 10;
        Append(message, "左右の余白サイズが用紙より大きいため調整しました。\n");
        result = 1;
    }
    if (s->head != 0 && m[0] < 10) {
        m[0] = 15;
        Append(message, "ヘッダが存在するため上の余白を調整しました。\n");
        result = 1;
    }
    if (s->foot != 0 && m[1] < 15) {
        m[1] = 15;
        Append(message, "ヘッダが存在するため下の余白を調整しました。\n");
        result = 1;
    }
    // The second caption box is disabled (and counts as off) while the
    // first is off, so the captions are on exactly when the first is.
    if (s->caption[0]) {
        if (!s->fixedCount) {
            s->fixedCount = 1;
            Append(message, "１行目／２行目に文字列を指定する場合は俳句数の指定が必要です。\n");
            result = 1;
        }
        // Paginate refuses captions on pages of three lines or fewer; five lines leave two for
        // haiku.
        if (s->count < 5) {
            s->count = 20;
            Append(message,
                   "１行目／２行目に文字列の指定があるため、俳句数に標準値をセットしました。\n");
            result = 1;
        }
    } else if (s->fixedCount && s->count < 1) {
        s->count = 20;
        Append(message, "１ページに印刷する俳句数が０か未指定のため標準値をセットしました。\n");
        result = 1;
    }
    return result;
}

std::string CutCp932(const std::string& text, size_t maxBytes)
{
    // Walks from the start, because a trail byte can have the value of a lead byte and cannot be
    // judged alone. 32 double-byte characters are 64 bytes; a limit of 63 keeps 31 of them, 62
    // bytes.
    size_t n = 0;
    while (n < text.size() && text[n]) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        const size_t len = lead ? 2 : 1;
        // A lead byte without its trail byte is dropped with the rest.
        if (n + len > maxBytes || n + len > text.size() || (lead && !text[n + 1])) break;
        n += len;
    }
    return text.substr(0, n);
}

// A list missing from the store keeps the defaults of PrintSettings. Choices are forced into range
// here; margins, counts and pages are taken as stored and left to CorrectPrintSettings and
// Paginate.
PrintSettings LoadPrintSettings()
{
    PrintSettings s;
    const auto ints = [](int id, int* out, int count) {
        // A stored list must hold at least count numbers.
        if (const int32_t* v = GetSettingInts(id))
            for (int i = 0; i < count; ++i) out[i] = v[i];
    };
    ints(kSetPrintChecks, s.check, 12);
    s.check[0] = 1;
    int radio[3] = {s.direction, s.alignH, s.alignV};
    ints(kSetPrintChoices, radio, 3);
    s.direction = radio[0] ? 1 : 0;
    s.alignH = std::clamp(radio[1], 0, 3);
    s.alignV = std::clamp(radio[2], 0, 3);
    s.font = GetSettingText(kSetPrintFont);
    s.paper = GetSettingInt(kSetPrintPaper);
    ints(kSetPrintMargins, s.margin, 4);
    s.fixedCount = GetSettingInt(kSetPrintFixedCount) ? 1 : 0;
    s.count = GetSettingInt(kSetPrintCount);
    s.spacing = GetSettingInt(kSetPrintSpacing);
    ints(kSetPrintPages, s.page, 2);
    ints(kSetPrintFlags, s.caption, 2);
    s.caption1 = CutCp932(GetSettingText(kSetPrintCaption1), 63);
    s.caption2 = CutCp932(GetSettingText(kSetPrintCaption2), 63);
    s.head = std::clamp(GetSettingInt(kSetPrintHeader), 0, 2);
    s.foot = std::clamp(GetSettingInt(kSetPrintFooter), 0, 2);
    return s;
}

// Corrects no margin, count or page. To keep the second caption's check while the first is off,
// the caller must pass the state of the box, not the effective flag.
void StorePrintSettings(const PrintSettings& s)
{
    int32_t check[12];
    for (int i = 0; i < 12; ++i) check[i] = s.check[i] ? 1 : 0;
    check[0] = 1;
    SetSetting(kSetPrintChecks, check);
    const int32_t radio[3] = {s.direction, s.alignH, s.alignV};
    SetSetting(kSetPrintChoices, radio);
    SetSettingText(kSetPrintFont, CutCp932(s.font, 255).c_str());
    SetSettingInt(kSetPrintPaper, s.paper);
    const int32_t margin[4] = {s.margin[0], s.margin[1], s.margin[2], s.margin[3]};
    SetSetting(kSetPrintMargins, margin);
    SetSettingInt(kSetPrintFixedCount, s.fixedCount);
    SetSettingInt(kSetPrintCount, s.count);
    SetSettingInt(kSetPrintSpacing, s.spacing);
    const int32_t page[2] = {s.page[0], s.page[1]};
    SetSetting(kSetPrintPages, page);
    const int32_t flags[2] = {s.caption[0], s.caption[1]};
    SetSetting(kSetPrintFlags, flags);
    SetSettingText(kSetPrintCaption1, CutCp932(s.caption1, 63).c_str());
    SetSettingText(kSetPrintCaption2, CutCp932(s.caption2, 63).c_str());
    SetSettingInt(kSetPrintHeader, s.head);
    SetSettingInt(kSetPrintFooter, s.foot);
}
