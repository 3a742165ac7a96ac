/*
 * Turns one page of a collection into painter calls. RenderPage stores the page rectangle, the
 * layout pointer, the page's parity and the plain-white flag in members, and the item and number
 * drawing reads them from there, so it depends on a RenderPage call having come first. Texts and
 * the page number get fonts from GetFontPair, are laid out into the shared table lines_, and are
 * painted by DrawWithHalo, which empties that table again. Pictures bypass the layout and go
 * straight to the painter.
 */
#include "collection/PlenarPage.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/color/ColorShared.h"
#include "collection/QtPicture.h"
#include "platform/print/PagePicture.h"

namespace {

// Device coordinates stay far inside 32 bits, so sums of two of them and the
// layout's own arithmetic never overflow.
constexpr int64_t kDeviceLimit = int64_t{1} << 26;

// Casting a NaN or an out-of-range double to an integer is undefined in C++, so both are dealt
// with before the cast.
int64_t ClampDevice(double v)
{
    if (std::isnan(v)) return 0;
    if (v > static_cast<double>(kDeviceLimit)) return kDeviceLimit;
    if (v < -static_cast<double>(kDeviceLimit)) return -kDeviceLimit;
    return static_cast<int64_t>(v);  // toward zero
}

// Sums such as page edge plus offset plus halo can pass the limit although each part was clamped,
// so they are clamped once more before the cut to 32 bits.
int32_t Narrow(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kDeviceLimit, kDeviceLimit));
}

}  // namespace

CPlenarPage::CPlenarPage()
{
    for (FontSlot& slot : slots_) slot.face = DefaultCollectionFace();
}

CPlenarPage::~CPlenarPage()
{
    for (int s = 0; s < kFontSlotCount; ++s) FreeFontCache(s);
}

void CPlenarPage::SetSettings(const std::array<std::string, kFontSlotCount>& faces,
                              int32_t coverColor, int32_t pageColor, int numberPosition,
                              int marginLeft, int marginTop, int marginRight, int marginBottom)
{
    for (int s = 0; s < kFontSlotCount; ++s) {
        FontSlot& slot = slots_[static_cast<size_t>(s)];
        // Cached pairs are looked up by size alone, so a pair left from the old face would go on
        // being returned. Colours and margins don't affect fonts and leave the cache alone.
        if (slot.face != faces[static_cast<size_t>(s)]) {
            FreeFontCache(s);
            slot.face = faces[static_cast<size_t>(s)];
        }
    }
    coverColor_ = coverColor;
    pageColor_ = pageColor;
    numberPosition_ = numberPosition;
    margins_ = {marginLeft, marginTop, marginRight, marginBottom};
}

void CPlenarPage::SetSettings(const CollectionSettings& s)
{
    SetSettings(s.faces, s.coverColor, s.pageColor, s.numberPosition, s.margins[0], s.margins[1],
                s.margins[2], s.margins[3]);
}

// Pointers handed out by GetFontPair for this slot dangle after this call.
void CPlenarPage::FreeFontCache(int slot)
{
    if (slot < 0 || slot >= kFontSlotCount) return;
    slots_[static_cast<size_t>(slot)].pairs.clear();
}

// On a page 800 pixels wide, 45 units become 360 pixels. Heights are converted with the page width
// too, which keeps an item's proportions whatever the page height.
int64_t CPlenarPage::ToDevice(double units, int pageWidth)
{
    return ClampDevice(static_cast<double>(pageWidth) * units / 100.0);
}

// A size above 1 is a percentage of the page width: size 5 on 800 pixels gives a 40-pixel cell, so
// d is 20. The result stays owned by the cache; null means a slot out of range.
FontPair* CPlenarPage::GetFontPair(int slot, int size, int characters, int lines)
{
    if (slot < 0 || slot >= kFontSlotCount) return nullptr;
    const double pw = static_cast<double>(pageRect_.right) - pageRect_.left;
    const double ph = static_cast<double>(pageRect_.bottom) - pageRect_.top;
    double c;
    if (size > 1) {
        c = size * pw / 100.0;
    } else if (static_cast<int64_t>(lines) * 1415 / 1000 < characters) {
        // Many characters per line make the height the tighter limit. With 10 lines the threshold
        // is 14, so 15 characters divide the page height by 15, while 14 characters divide the
        // page width by 10.
        c = ph / characters;
    } else {
        c = pw / lines;  // lines 0 gives an infinite cell, held below
    }
    // Written as a negation so that NaN, from zero width over zero lines, also ends up as 2. This
    // keeps d at 1 or more.
    if (!(c > 2)) c = 2;
    // No cell is larger than twice the page: such a cell never fits a box.
    const double maxCell = std::max(4.0, 2 * std::max(pw, ph));
    if (c > maxCell) c = maxCell;
    // The cut makes neighbouring sizes share fonts: cells of 40 and 41.9 pixels both give d 20 and
    // height 40.
    const int d = static_cast<int>(c / 2);
    FontSlot& fs = slots_[static_cast<size_t>(slot)];
    for (const auto& pair : fs.pairs)
        if (pair->height == 2 * d || pair->d == d) return pair.get();
    auto pair = std::make_unique<FontPair>();
    pair->d = d;
    pair->height = 2 * d;
    pair->vertical = slot != kSlotPageNumber ? 1 : 0;
    pair->verticalFont = textqt::TextFont::create(fs.face, 2 * d, d, pair->vertical ? 2700 : 0);
    pair->horizontalFont = textqt::TextFont::create(fs.face, 2 * d, d, 0);
    // The vector holds owning pointers, so growing it doesn't move pairs that callers already
    // hold.
    fs.pairs.push_back(std::move(pair));
    return fs.pairs.back().get();
}

void CPlenarPage::RenderPage(const CollectionPageList& pages, int index, QPainter* dc,
                             const QRect& rect)
{
    layoutSettings_.SetProperty(kLayDevice, dc);
    layout_ = &layoutSettings_;
    if (!dc || index < 0 || index >= static_cast<int>(pages.size())) return;
    const CollectionPage* page = pages[static_cast<size_t>(index)].get();
    if (!page) return;
    evenPage_ = index % 2 == 0 ? 1 : 0;
    // QRect::right() is left + width - 1, so the edges are computed here to be exclusive; right
    // minus left is then the true width.
    pageRect_ = {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    layout_->SetProperty(kLayBox, &pageRect_);

    const int32_t background = index == 0 ? coverColor_ : pageColor_;
    // The top byte is masked off, so just the 24 colour bits decide whether the page is white.
    plainWhitePage_ = (background & 0xFFFFFF) == 0xFFFFFF;
    for (const auto& item : page->items)
        if (item && item->kind == kItemPicture && item->picture) plainWhitePage_ = false;
    dc->save();
    dc->fillRect(rect, ToQColor(static_cast<ColorRef>(background)));
    // Pass 1 runs before pass 0, so texts lie over pictures whatever their order in the list.
    // Within a pass, later items cover earlier ones.
    for (const auto& item : page->items)
        if (item) DrawItem(*item, dc, 1);
    for (const auto& item : page->items)
        if (item) DrawItem(*item, dc, 0);
    DrawPageNumber(index);
    dc->restore();
}

void CPlenarPage::DrawItem(const CollectionItem& item, QPainter* dc, int pass)
{
    if (pass == 0 && item.kind == kItemText) {
        if (item.HasData()) DrawTextItem(item, item.Text());
    } else if (pass == 1 && item.kind == kItemPicture) {
        DrawPictureItem(item, dc);
    }
}

void CPlenarPage::DrawTextItem(const CollectionItem& item, const char* text)
{
    if (!layout_ || !text) return;
    FontPair* pair = GetFontPair(item.fontSlot, item.size, item.characters, item.lines);
    if (!pair) return;
    CTextCellLayout& lay = *layout_;
    lay.SetProperty(kLayHorizontalFont, pair->horizontalFont);
    lay.SetProperty(kLayVerticalFont, pair->verticalFont);
    lay.SetProperty(kLayPitch, pair->height);
    lay.SetProperty(kLayHalfWidth, pair->d);
    lay.SetProperty(kLayCharSpacing, 0);
    lay.SetProperty(kLayLineSpacing, 0);
    lay.SetProperty(kLayTextColor, 0);
    lay.SetProperty(kLayParser, 2);
    lay.SetProperty(kLayDirection, pair->vertical ? 1 : 0);

    const int pw = pageRect_.right - pageRect_.left;
    const int ph = pageRect_.bottom - pageRect_.top;
    const int64_t xo = ToDevice(item.x, pw);
    const int64_t yo = ToDevice(item.y, pw);
    int64_t bw = ToDevice(item.w, pw);
    int64_t bh = ToDevice(item.h, pw);
    // A box that runs over the page edge by half a cell or more is cut there.
    if (xo + bw > static_cast<int64_t>(pw) + pair->d - 1) bw = pw - xo;
    // Downwards the allowance is a whole cell, not half of one. With ph 1130 and d 20, a box
    // ending at 1169 is kept and one ending at 1170 is cut to 1130.
    if (yo + bh > static_cast<int64_t>(ph) + 2 * pair->d - 1) bh = ph - yo;
    // A box that starts beyond the edge gets a negative size from the cut and is dropped here,
    // before anything is put into lines_.
    if (bw <= 0 || bh <= 0) return;

    lay.Layout(&lines_, text);
    const int halo = std::max(1, pair->d / 20);
    // The box starts at 0,0 because the position is passed separately, which lets the halo pass
    // shift the origin and reuse the same box.
    const LayoutRect box{0, 0, Narrow(bw), Narrow(bh)};
    const int64_t x = pageRect_.left + xo;
    const int64_t y = pageRect_.top + yo;
    DrawWithHalo(text, x, y, halo, box);
}

// Layout must have filled lines_ before each call, since the table is reset at the end. White goes
// first so that the black text covers it.
void CPlenarPage::DrawWithHalo(const char* text, int64_t x, int64_t y, int halo,
                               const LayoutRect& box)
{
    CTextCellLayout& lay = *layout_;
    // The white halo can only be seen over something that is not white: a
    // page of another colour, a picture, or cells a tag colours. On a plain
    // white page it is left out, which halves the work of a printed page.
    if (!plainWhitePage_ || std::strstr(text, "#!") != nullptr) {
        // A printed page keeps the halo as outlines, so that the PDF's text
        // holds each text once.
        QPainter* dc = lay.Device();
        auto* printed = dc ? dynamic_cast<printq::PagePicture*>(dc->device()) : nullptr;
        if (printed) printed->setTextAsOutlines(true);
        lay.SetProperty(kLayTextColor, 0xFFFFFF);
        lay.Draw(&lines_, Narrow(x + halo), Narrow(y + halo), box, nullptr);
        // Switched off before the black pass, so that pass is still recorded as text.
        if (printed) printed->setTextAsOutlines(false);
    }
    lay.SetProperty(kLayTextColor, 0);
    lay.Draw(&lines_, Narrow(x), Narrow(y), box, nullptr);
    lines_.Reset();
}

void CPlenarPage::DrawPictureItem(const CollectionItem& item, QPainter* dc)
{
    if (!dc) return;
    // The cast gives null both for an item without a picture and for another picture class; either
    // is skipped.
    const auto* picture = dynamic_cast<const QtCollectionPicture*>(item.picture.get());
    if (!picture) return;
    const int pw = pageRect_.right - pageRect_.left;
    const int64_t x = pageRect_.left + ToDevice(item.x, pw);
    const int64_t y = pageRect_.top + ToDevice(item.y, pw);
    const int64_t w = ToDevice(item.w, pw);
    const int64_t h = ToDevice(item.h, pw);
    if (w <= 0 || h <= 0) return;
    const QRectF target(static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                        static_cast<double>(h));
    // The picture is not clipped to the page, only to the device; a picture
    // wholly off the device is not drawn at all.
    if (const QPaintDevice* device = dc->device()) {
        // The target is in painter coordinates, so it has to go through the world transform before
        // it can be compared with the device's size.
        const QRectF onDevice = dc->worldTransform().mapRect(target);
        if (!onDevice.intersects(QRectF(0, 0, device->width(), device->height()))) return;
    }
    dc->save();
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    picture->Draw(*dc, target);
    dc->restore();
}

// The cover, index 0, gets no number. Size 4 is above 1, so the two 100s passed to GetFontPair
// have no effect.
void CPlenarPage::DrawPageNumber(int index)
{
    if (index <= 0 || !layout_) return;
    FontPair* pair = GetFontPair(kSlotPageNumber, 4, 100, 100);
    if (!pair) return;
    CTextCellLayout& lay = *layout_;
    lay.SetProperty(kLayHorizontalFont, pair->horizontalFont);
    lay.SetProperty(kLayVerticalFont, pair->verticalFont);
    lay.SetProperty(kLayPitch, pair->height);
    lay.SetProperty(kLayHalfWidth, pair->d);
    lay.SetProperty(kLayLineSpacing, 0);
    lay.SetProperty(kLayTextColor, 0);
    lay.SetProperty(kLayParser, 0);
    lay.SetProperty(kLayDirection, 0);

    char text[24];
    std::snprintf(text, sizeof text, "%d", index);
    const int64_t len = static_cast<int64_t>(std::char_traits<char>::length(text));
    const int64_t pw = pageRect_.right - pageRect_.left;
    const int64_t ph = pageRect_.bottom - pageRect_.top;
    const int64_t c = 4 * pw / 100;
    const LayoutRect box{0, 0, Narrow(c * len + 5), Narrow(c)};
    // Puts the lower edge of the number's cell at 98% of the page height.
    const int64_t y = pageRect_.top + ph * 98 / 100 - c;
    int64_t x = pageRect_.left;
    // Digits count as d wide. With pw 800 and d 16, a centred "12" starts at 400 - 16 = 384.
    // Otherwise even pages start at 40 and odd pages end at 760, so "13" starts at 728.
    if (numberPosition_ == 1)
        x += pw * 50 / 100 - (pair->d * len) / 2;
    else if (evenPage_)
        x += pw * 5 / 100;
    else
        x += pw * 95 / 100 - pair->d * len;
    const int halo = std::max(1, pair->d / 20);
    lay.Layout(&lines_, text);
    DrawWithHalo(text, x, y, halo, box);
}
