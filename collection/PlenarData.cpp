/*
 * Holds the live pages in list 0 and ten undo copies in lists 1 to 10, and carries out the edits
 * on them. An edit first checks its page and position, then takes a snapshot, then changes the
 * live items, so a refused edit costs no undo step. Texts are measured in character cells,
 * pictures are decoded and converted from physical size to page units, and both go through
 * FitItem. Copies of a page carry a picture's file bytes but not the decoded picture, which
 * LoadPictures makes again.
 */
#include "collection/PlenarData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "collection/MemoryStream.h"
#include "base/core/SjisText.h"
#include "platform/fs/Fs.h"

namespace {

// Copies a data block of length bytes and its NUL.
std::unique_ptr<char[]> CopyBlock(const char* data, int32_t length)
{
    // Null data gives no block, while a length of 0 or less gives a block holding just the NUL, so
    // an item without data and one with an empty text stay different for HasData.
    if (!data) return nullptr;
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    std::unique_ptr<char[]> copy(new char[n + 1]);
    if (n) std::memcpy(copy.get(), data, n);
    copy[n] = '\0';
    return copy;
}

// HIMETRIC (0.01 mm) to pixels at dpi, rounded to the nearest pixel.
int HimetricToPixels(int himetric, int dpi)
{
    // One inch is 2540 HIMETRIC; half of that is added away from zero before the division
    // truncates. 5000 at 96 dpi gives 480000 + 1270 = 481270, and divided by 2540 that is 189.
    const int64_t num = static_cast<int64_t>(himetric) * dpi;
    const int64_t half = num >= 0 ? 1270 : -1270;
    return static_cast<int>((num + half) / 2540);
}

}  // namespace

CollectionSettings::CollectionSettings()
{
    faces.fill(DefaultCollectionFace());
}

const std::string& DefaultCollectionFace()
{
    static const std::string face = "@ＭＳ 明朝";
    return face;
}

CPlenarData::CPlenarData()
{
    std::string here;
    if (pfs::currentDir(here)) startFolder_ = here;
}

CPlenarData::~CPlenarData()
{
    FreeAll();
}

CollectionPage* CPlenarData::Page(int index)
{
    if (index < 0 || index >= PageCount()) return nullptr;
    return lists_[0][static_cast<size_t>(index)].get();
}

int CPlenarData::Message(const char* text, int flags) const
{
    if (!ui_) return kMbResultYes;
    return ui_->Show(text, flags);
}

bool CPlenarData::IsLivePage(const CollectionPage* page) const
{
    if (!page) return false;
    for (const auto& p : lists_[0])
        if (p.get() == page) return true;
    return false;
}

CollectionItem* CPlenarData::ItemAt(CollectionPage* page, int position)
{
    if (!IsLivePage(page)) return nullptr;
    if (position < 0 || static_cast<size_t>(position) >= page->items.size()) return nullptr;
    return page->items[static_cast<size_t>(position)].get();
}

// ---- measuring and fitting -----------------------------------------------

int CPlenarData::MeasureText(std::string_view text, int* longest, int* lines)
{
    // Half-width letters, digits, signs and katakana count as their
    // full-width forms; control characters stay as they are.
    const std::string source(text);
    std::string full(source.size() * 2 + 1, '\0');
    ToFullWidth(source.c_str(), full.data());
    full.resize(std::strlen(full.c_str()));
    int maxLen = 0;
    int count = 0;
    size_t start = 0;
    for (;;) {
        size_t end = full.find('\n', start);
        const size_t stop = end == std::string::npos ? full.size() : end;
        const int len = static_cast<int>((stop - start) / 2);
        maxLen = std::max(maxLen, len);
        ++count;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (longest) *longest = maxLen;
    if (lines) *lines = count;
    return static_cast<int>(text.size());
}

// Text runs down the page, so the longest line sets the height and the number of lines the width.
// The size is lowered until both fit: 20 characters in 3 lines at size 10 need 200 units of
// height, and 7 is the first size with 20 * n below 141, giving h 140 and w 21.
void CPlenarData::FitItem(CollectionItem& item)
{
    if (item.kind == kItemText) {
        int n = item.size;
        const int c = item.characters;
        const int l = item.lines;
        while (n > 1 && static_cast<int64_t>(c) * n >= 141) --n;
        while (n > 1 && static_cast<int64_t>(l) * n >= 100) --n;
        item.size = n;
        double s;
        // At size 1 or less the scale need not be whole and fills the page in the direction that
        // runs out first. 20 characters in 2 lines: 2 * 1415 / 1000 = 2 is below 20, so s = 141.5
        // / 20 = 7.075. 5 characters in 10 lines: 14 is not below 5, so s = 100 / 10 = 10.
        if (n > 1) {
            s = n;
        } else if (c > 0 && static_cast<int64_t>(l) * 1415 / 1000 < c) {
            s = 141.5 / c;
        } else if (l > 0) {
            s = 100.0 / l;
        } else {
            // Nothing to lay out (no line and no character): no scale to find.
            s = 1.0;
        }
        item.h = static_cast<float>(c * s);
        item.w = static_cast<float>(l * s);
    }
    if (item.y + item.h > 141.0f) {
        item.y = 141.0f - item.h;
        if (item.y < 0) item.y = 0;
    }
    if (item.x + item.w > 100.0f) {
        item.x = 100.0f - item.w;
        if (item.x < 0) item.x = 0;
    }
}

std::unique_ptr<CollectionItem> CPlenarData::NewTextItem(std::string_view text, int slot,
                                                         int size, float x, float y)
{
    auto item = std::make_unique<CollectionItem>();
    int longest = 0, lines = 0;
    MeasureText(text, &longest, &lines);
    item->kind = kItemText;
    item->data = CopyBlock(text.data() ? text.data() : "", static_cast<int32_t>(text.size()));
    item->dataLength = static_cast<int32_t>(text.size());
    item->fontSlot = slot;
    item->size = size;
    item->x = x;
    item->y = y;
    item->characters = longest;
    item->lines = lines;
    item->h = static_cast<float>(longest) * static_cast<float>(size);
    item->w = static_cast<float>(lines) * static_cast<float>(size);
    FitItem(*item);
    return item;
}

// ---- pictures ------------------------------------------------------------

std::unique_ptr<CollectionItem> CPlenarData::NewPictureItem(std::unique_ptr<char[]> block,
                                                            int32_t length, float x, float y,
                                                            const PageViewMetrics& view)
{
    auto item = std::make_unique<CollectionItem>();
    item->kind = kItemPicture;
    item->data = std::move(block);
    item->dataLength = item->data ? std::max<int32_t>(length, 0) : 0;
    item->fontSlot = 0;
    item->x = x;
    item->y = y;
    item->w = 50;
    item->h = 50;
    // SetPictureSize needs the decoded picture and FitItem the final size, hence the order. If
    // decoding fails, the 50 by 50 size remains and the item is still returned, so the caller
    // tells a failure by its null picture.
    LoadPicture(*item);
    SetPictureSize(*item, view);
    FitItem(*item);
    return item;
}

CollectionPicture* CPlenarData::LoadPicture(CollectionItem& item, int* code)
{
    int result = kPictureOk;
    item.picture.reset();
    if (item.kind != kItemPicture || !item.data || item.dataLength <= 0) {
        result = kPictureEmpty;
    } else if (!decoder_) {
        result = kPictureNoDecoder;
    } else {
        CMemoryStream* stream = nullptr;
        if (!CreateMemoryStream(reinterpret_cast<const unsigned char*>(item.data.get()),
                                static_cast<size_t>(item.dataLength), &stream)) {
            result = kPictureNoStream;
        } else {
            std::unique_ptr<CollectionPicture> picture;
            result = decoder_->Decode(*stream, picture);
            stream->Release();
            // A decoder that reports success without a picture counts as damaged, so kPictureOk
            // goes with a non-null result.
            if (result == kPictureOk && picture) item.picture = std::move(picture);
            else if (result == kPictureOk) result = kPictureDamaged;
        }
    }
    if (code) *code = result;
    return item.picture.get();
}

int CPlenarData::LoadPictures(int pageIndex, int flag)
{
    CollectionPage* page = Page(pageIndex);
    if (!page) return 0;
    int acted = 0;
    for (auto& item : page->items) {
        if (item->kind != kItemPicture) continue;
        if (flag == 1) {
            // A picture that failed to decode still has none, so each call with flag 1 tries it
            // again.
            if (!item->picture) {
                LoadPicture(*item);
                acted = 1;
            }
        } else if (flag == 0) {
            if (item->picture) {
                item->picture.reset();
                acted = 1;
            }
        }
    }
    return acted;
}

void CPlenarData::SetPictureSize(CollectionItem& item, const PageViewMetrics& view)
{
    if (item.kind != kItemPicture || !item.picture) return;
    const int nw = HimetricToPixels(item.picture->WidthHimetric(), view.dpiX > 0 ? view.dpiX : 96);
    const int nh = HimetricToPixels(item.picture->HeightHimetric(), view.dpiY > 0 ? view.dpiY : 96);
    item.characters = nw;
    item.lines = nh;
    const int64_t vw = view.clientWidth;
    const int64_t vh = view.clientHeight;
    // A view without area gives no proportion to scale by: the item keeps
    // the size it was made with.
    if (vw <= 0 || vh <= 0) return;
    int64_t cw = nw, ch = nh;
    // The natural size is kept unless it overflows the view. A picture wider than the page's
    // proportion is held to the view's width, another one to its height. In a 500 by 707 view,
    // 1000 by 600 pixels become 500 by 300, which is w = 100 and h = 300 * 100 / 707 * 1.415,
    // about 60.
    if (static_cast<int64_t>(nw) * 1415 / 1000 > nh && nw >= vw) {
        cw = vw;
        ch = vw * nh / nw;
    } else if (nh >= vh && nh > 0) {
        ch = vh;
        cw = vh * nw / nh;
    }
    item.w = static_cast<float>(static_cast<double>(cw) * 100.0 / static_cast<double>(vw));
    item.h = static_cast<float>(static_cast<double>(ch) * 100.0 / static_cast<double>(vh) *
                                1415.0 / 1000.0);
}

// ---- editing -------------------------------------------------------------

void CPlenarData::AddTextItem(CollectionPage* page, std::string_view text, int size, float x,
                              float y)
{
    if (!IsLivePage(page)) return;
    // TakeSnapshot copies the live list without replacing its objects, so page and item pointers
    // found before it stay valid.
    TakeSnapshot();
    page->items.push_back(NewTextItem(text, kSlotOther, size, x, y));
}

void CPlenarData::ReplaceText(CollectionPage* page, int position, std::string_view text, int size)
{
    CollectionItem* item = ItemAt(page, position);
    if (!item || !item->HasData() || text.empty()) return;
    TakeSnapshot();
    // text must not point into this item's own block: the assignment releases that block, and
    // MeasureText reads text afterwards.
    item->data = CopyBlock(text.data(), static_cast<int32_t>(text.size()));
    item->dataLength = static_cast<int32_t>(text.size());
    item->size = size;
    int longest = 0, lines = 0;
    MeasureText(text, &longest, &lines);
    item->characters = longest;
    item->lines = lines;
    item->h = static_cast<float>(longest) * static_cast<float>(size);
    item->w = static_cast<float>(lines) * static_cast<float>(size);
    FitItem(*item);
}

void CPlenarData::SetItemSize(CollectionPage* page, int position, float w, float h)
{
    CollectionItem* item = ItemAt(page, position);
    if (!item || !item->HasData()) return;
    TakeSnapshot();
    item->w = w;
    item->h = h;
    // For a text, FitItem works w and h out again from item.size, so the values given here last
    // only for a picture.
    FitItem(*item);
}

int CPlenarData::MoveItem(CollectionPage* page, int position, float dx, float dy)
{
    if (dx == 0 && dy == 0) return 0;
    CollectionItem* item = ItemAt(page, position);
    if (!item) return 0;
    TakeSnapshot();
    item->x += dx;
    item->y += dy;
    return 1;
}

void CPlenarData::DeleteItem(CollectionPage* page, int position)
{
    if (!ItemAt(page, position)) return;
    TakeSnapshot();
    page->items.erase(page->items.begin() + position);
}

void CPlenarData::InsertPage(int index)
{
    if (!Page(index)) return;
    TakeSnapshot();
    lists_[0].insert(lists_[0].begin() + index + 1, std::make_unique<CollectionPage>());
}

void CPlenarData::DeletePage(int index)
{
    if (index == 0) {
        Message("表紙は削除できません");
        return;
    }
    if (!Page(index)) return;
    TakeSnapshot();
    lists_[0].erase(lists_[0].begin() + index);
}

// ---- undo ----------------------------------------------------------------

void CPlenarData::TakeSnapshot()
{
    // ringIndex_ is the next slot to write. After slot 10 it becomes 11 % 11 = 0, which is the
    // live list, and is set to 1 instead; from then on the oldest state is overwritten, so
    // undoSteps_ stops at 10. With an empty live list CopyPages returns 0, and neither the index
    // nor modified_ changes.
    if (!CopyPages(ringIndex_, 0)) return;
    ringIndex_ = (ringIndex_ + 1) % (kRingSlots + 1);
    if (ringIndex_ == 0) ringIndex_ = 1;
    undoSteps_ = std::min(undoSteps_ + 1, kRingSlots);
    modified_ = 1;
}

void CPlenarData::Undo()
{
    // Without a step the slot before the ring index holds no state of this
    // collection; copying it would empty or replace the live pages.
    if (undoSteps_ <= 0) return;
    PlenarWait wait(ui_);
    // The newest state lies one slot back: index 4 restores slot 3, and index 1 gives 0 and so
    // slot 10. Item pointers held from before are invalid afterwards, pictures need decoding
    // again, and modified_ is left as it is.
    int slot = (ringIndex_ - 1) % (kRingSlots + 1);
    if (slot == 0) slot = kRingSlots;
    if (CopyPages(0, slot)) {
        ringIndex_ = slot;
        undoSteps_ = std::max(undoSteps_ - 1, 0);
    }
}

// ---- pages and lists -----------------------------------------------------

void CPlenarData::FreePageItems(CollectionPage& page)
{
    page.items.clear();
}

void CPlenarData::CopyPage(CollectionPage& destination, const CollectionPage& source)
{
    // Without this test the clearing below would destroy the source.
    if (&destination == &source) return;
    FreePageItems(destination);
    destination.items.reserve(source.items.size());
    for (const auto& src : source.items) {
        auto item = std::make_unique<CollectionItem>();
        item->kind = src->kind;
        item->reserved1 = src->reserved1;
        item->x = src->x;
        item->y = src->y;
        item->w = src->w;
        item->h = src->h;
        item->fontSlot = src->fontSlot;
        item->size = src->size;
        item->characters = src->characters;
        item->lines = src->lines;
        item->reserved2 = src->reserved2;
        item->dataLength = src->dataLength;
        item->data = CopyBlock(src->data.get(), src->dataLength);
        destination.items.push_back(std::move(item));
    }
    destination.reserved = source.reserved;
}

int CPlenarData::CopyPages(int destination, int source)
{
    if (destination < 0 || destination > kRingSlots || source < 0 || source > kRingSlots ||
        destination == source)
        return 0;
    CollectionPageList& d = lists_[static_cast<size_t>(destination)];
    const CollectionPageList& s = lists_[static_cast<size_t>(source)];
    int copied = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Page objects already in the destination are reused and surplus ones dropped, so after
        // Undo a page pointer may be valid but show other content. An empty source empties the
        // destination and returns 0.
        if (i >= d.size()) d.push_back(std::make_unique<CollectionPage>());
        CopyPage(*d[i], *s[i]);
        copied = 1;
    }
    if (d.size() > s.size()) d.resize(s.size());
    return copied;
}

void CPlenarData::FreeAll()
{
    for (auto& list : lists_) list.clear();
    undoSteps_ = 0;
    ringIndex_ = 1;
}

std::string CPlenarData::GetTitle() const
{
    for (const auto& page : lists_[0])
        for (const auto& item : page->items)
            if (item->kind == kItemText && item->fontSlot == kSlotCoverTitle && item->data &&
                item->data[0] != '\0')
                return std::string(item->data.get());
    return std::string();
}

int CPlenarData::GetSettingsSize() const
{
    // The fixed 60 bytes are two colours (8), the number position (4), four margins (16) and eight
    // reserved values (32). Each face adds a 4-byte length and its bytes, so six faces of 10 bytes
    // make 60 + 6 * 14 = 144.
    int size = 60;
    for (const auto& face : settings.faces) size += 4 + static_cast<int>(face.size());
    return size;
}
