// Collection printing on Qt PrintSupport: the page box inside the margins,
// the print dialog's range as the collection counts its pages (0 is the
// cover), and the choice read back from it. CPlenarPage::Print
// (PlenarPage.h) uses them.
#pragma once
#include <QRect>
#include <array>

class QPrintDialog;
class QPrinter;

// Results of CPlenarPage::PrintPages.
constexpr int kPrintDone = 0;
constexpr int kPrintNotStarted = 2;  // the printer refused the job or a page

// What the page box needs of a printer, in device pixels and mm: the
// printable area (the device's origin is its corner), the paper, and the
// printable area's offset on the paper.
struct PrinterMetrics {
    int widthMm = 0;        // printable width in mm
    int heightMm = 0;
    int widthPx = 0;        // printable width in pixels
    int heightPx = 0;
    int paperWidthPx = 0;   // the whole sheet
    int paperHeightPx = 0;
    int offsetX = 0;        // the printable area's corner on the sheet
    int offsetY = 0;
};
PrinterMetrics MeasurePrinter(const QPrinter& printer);

// The box a page is printed into: the margins (mm: left, top, right,
// bottom, measured from the sheet's edge; the unprintable part of each side
// counts toward its margin) taken off the printable area, then the page
// proportion 1 : 1.415 kept inside it, anchored at its top-left (so the
// right or bottom margin can come out larger than set). false when the
// margins leave no room.
bool PrintPageBox(const PrinterMetrics& m, const std::array<int, 4>& margins, QRect* box);

// Which pages the print dialog chose.
struct PrintChoice {
    enum Range { AllPages, ShownSpread, PageRange };
    Range range = AllPages;
    int from = 0;  // page indexes for PageRange (0 is the cover)
    int to = 0;
};

// Prepares the print dialog for a collection whose last page is last: the
// range group reads "印刷範囲 （表紙は０ページになります）", the page
// numbers run from 0 (the cover) to last, the selection is the shown spread,
// copies and collation are switched off. Kept in force while the dialog is
// shown (the dialog resets its fields when its printer changes).
void AdaptPrintDialog(QPrintDialog& dialog, int last);
// The choice of an accepted dialog.
PrintChoice ReadPrintChoice(const QPrintDialog& dialog);
// The pages to print for a choice, the shown spread and the last page,
// clamped to 0..last.
void PrintRange(const PrintChoice& choice, int spread, int last, int* from, int* to);
