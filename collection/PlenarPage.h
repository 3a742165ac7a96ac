// CPlenarPage: draws one page of a collection into any painter and
// rectangle (the page views of the editor and the viewer, a printed sheet,
// an image), so what is printed is what is shown, scaled. A page is its
// background, then its pictures, then its vertical texts with a white halo,
// then its number. Texts go through the text-cell layout (base/text) with
// fonts made per font slot and cell size and kept in a cache: the pixel size
// is the key, so the screen and the printer share the fonts of one size.
//
// Page units become pixels by x pw / 100 on both axes (pw the width of the
// page rectangle), cut toward zero. Positions and sizes from a file may be
// huge: every conversion to device pixels is clamped first, so a damaged
// item draws what it can and never overflows.
//
// Item texts come from outside files: the layout gets no icon table, so an
// icon tag ("#!I:") in a text draws nothing; the colour and mark tags keep
// their effect.
//
// One instance lives beside the model in each collection program; printing
// (PlenarPrint.cpp) is part of the class.
#pragma once
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/ZfvTable.h"
#include "base/text/TextCellLayout.h"
#include "collection/PlenarData.h"
#include "collection/PlenarPrint.h"
#include "platform/text/qt/TextFont.h"

class QPainter;
class CPrintWaitDlg;
class CPrinterDevice;
class QWidget;

// The fonts of one cell size in one slot.
struct FontPair {
    int d = 0;          // half the cell side, device pixels
    int height = 0;     // 2d
    int vertical = 0;   // 1 for slots 1-5 (the text runs down), 0 for slot 0
    textqt::TextFont verticalFont;    // slots 1-5 escapement 2700; slot 0 upright
    textqt::TextFont horizontalFont;  // upright, for the layout's upright half-width characters
};

struct FontSlot {
    std::string face;  // CP932, "@ＭＳ 明朝" by default
    std::vector<std::unique_ptr<FontPair>> pairs;
};

class CPlenarPage {
public:
    CPlenarPage();
    virtual ~CPlenarPage();
    CPlenarPage(const CPlenarPage&) = delete;
    CPlenarPage& operator=(const CPlenarPage&) = delete;

    // A slot whose face changes drops its fonts; colours, number position
    // and margins (mm) are copied.
    void SetSettings(const std::array<std::string, kFontSlotCount>& faces, int32_t coverColor,
                     int32_t pageColor, int numberPosition, int marginLeft, int marginTop,
                     int marginRight, int marginBottom);
    // The same from a collection's settings.
    void SetSettings(const CollectionSettings& settings);

    void FreeFontCache(int slot);
    // The cached or new fonts for the cell of a text of that size (1 or
    // less: fitted to the page by its characters and lines) on the current
    // page rectangle.
    FontPair* GetFontPair(int slot, int size, int characters, int lines);

    // Draws page index of the list into rect of the painter; nothing when
    // there is no such page.
    void RenderPage(const CollectionPageList& pages, int index, QPainter* dc, const QRect& rect);
    // pass 0 draws a text item, pass 1 a picture item; nothing otherwise.
    void DrawItem(const CollectionItem& item, QPainter* dc, int pass);
    void DrawTextItem(const CollectionItem& item, const char* text);
    void DrawPictureItem(const CollectionItem& item, QPainter* dc);
    void DrawPageNumber(int index);

    // Prints pages of the collection one per sheet through the print
    // dialog (PlenarPrint.cpp). spread is the shown spread (its left page);
    // the model decodes the pictures of each printed page. ui shows the
    // messages. parent (the program's main window) owns the dialogs and the
    // progress window. When the user names no PDF file the print dialog
    // shows again as it was left.
    void Print(CPlenarData& model, int spread, const std::string& title, QWidget* parent);
    // Whether a print job is running (the callers keep the model as it is
    // until it ends).
    bool IsPrinting() const { return printing_; }

    // Prints pages from..to of the model on the printer selected on device
    // (its settings read), each into box (device pixels, see PrintPageBox),
    // as one document named documentName (CP932). For the PDF-file
    // destination without an output file the user names the file first
    // (a file the system cannot hold is refused by a message in one line,
    // and the file dialog shows again).
    // Before each page the progress window (own one when none is given)
    // shows "%d/%d枚" and CheckCancel may end the job; the pages already
    // ended are printed. kPrintDone; kPrintCancelled when no file was named;
    // kPrintNotStarted when the printer refused the job or a page
    // (reported). *printed counts the pages sent.
    int PrintPages(CPlenarData& model, CPrinterDevice& device, const QRect& box, int from, int to,
                   const std::string& documentName, CPrintWaitDlg* progress = nullptr,
                   int* printed = nullptr);

    // ---- state the callers and tests read ---------------------------------
    const std::string& Face(int slot) const { return slots_[static_cast<size_t>(slot)].face; }
    int FontPairCount(int slot) const
    {
        return static_cast<int>(slots_[static_cast<size_t>(slot)].pairs.size());
    }
    int32_t CoverColor() const { return coverColor_; }
    int32_t PageColor() const { return pageColor_; }
    int NumberPosition() const { return numberPosition_; }
    // Margins in mm: left, top, right, bottom.
    const std::array<int, 4>& Margins() const { return margins_; }

    // Page units to device pixels (x pw / 100), clamped to what device
    // coordinates can take.
    static int64_t ToDevice(double units, int pageWidth);

private:
    CTextCellLayout layoutSettings_;
    CTextCellLayout* layout_ = nullptr;
    std::array<FontSlot, kFontSlotCount> slots_;
    // Draws the laid-out lines white one halo down and right, then black.
    void DrawWithHalo(const char* text, int64_t x, int64_t y, int halo, const LayoutRect& box);

    int evenPage_ = 0;
    bool plainWhitePage_ = false;  // white background, no picture: the halo cannot show
    LayoutRect pageRect_;
    int32_t coverColor_ = 0xFFFFFF;
    int32_t pageColor_ = 0xFFFFFF;
    int numberPosition_ = 0;
    std::array<int, 4> margins_{20, 20, 20, 20};
    CZfvTable lines_{1000, 100000};
    bool printing_ = false;
    // The window Print was called from: the progress window's owner.
    QPointer<QWidget> printOwner_;
};

