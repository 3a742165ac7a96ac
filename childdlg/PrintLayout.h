// CPrintLayout: turns the print settings and the haiku to print into pages
// and draws a page on any painter (the printer's, the preview image's).
//
// The haiku come through a callback giving the CP932 text of one item of one
// print-table row, so the engine needs no notebook. Steps:
//   BuildItems   the printed items, in the list's column order;
//   Paginate     measures the texts, derives one character size, line gap and
//                lines per page (correcting settings as needed), counts the
//                pages and checks the page range;
//   RenderPage   draws one page (caption lines, item columns, header and
//                page number) with the page measurements it was laid out for.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/text/TextCellLayout.h"
#include "dib/PrinterDevice.h"

class QPainter;

// The settings of section PrinterDlg the layout reads and corrects.
struct PrintSettings {
    int check[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int direction = 1;  // 1 vertical, 0 horizontal
    int alignH = 2;     // 0 left, 1 centre, 2 right, 3 even
    int alignV = 0;     // 0 top, 1 centre, 2 bottom, 3 even
    std::string font = "ＭＳ 明朝";  // CP932
    int paper = 5;
    int margin[4] = {20, 20, 20, 20};  // top, bottom, left, right, mm
    int fixedCount = 1;
    int count = 20;
    int spacing = 5;  // mm
    int page[2] = {1, 9999};
    int caption[2] = {1, 1};
    std::string caption1, caption2;  // CP932
    int head = 1;  // 0 none, 1 name and date, 2 name
    int foot = 2;  // 0 none, 1 from 1, 2 from the first page printed
};

// One printed item: its code (0 haiku, 2 season, 3 author, 4 date, 5 place,
// 6 subject, 9 memo, 64+k entry name, 80+k entry evaluation) and its widest
// text in characters and in bytes.
struct PrintItem {
    int code = 0;
    int chars = 0;
    int bytes = 0;
};

struct PrintBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// Text of one item of one row (CP932); false when it cannot be read.
using PrintTextFunc = std::function<bool(int row, int code, std::string* out)>;

// The default list column order (ids 0-17).
std::vector<int> DefaultColumnOrder();

class CPrintLayout {
public:
    // The items the settings select, in the order the column ids of colPos
    // give (ids outside 1-12 add nothing). Each entry selects its name and
    // evaluation, so up to 17 items.
    static std::vector<int> BuildItems(const PrintSettings& s, const std::vector<int>& colPos);

    // 0 laid out, 1 laid out with corrections (texts appended to *message),
    // 2 impossible (*message holds the reason). Settings corrected in *s.
    int Paginate(PrintSettings* s, const PageMetrics& page, int rowCount,
                 const std::vector<int>& colPos, const PrintTextFunc& text,
                 std::string* message);

    // Draws page p (from 1) at the page metrics of Paginate; 1 no such page.
    // header: the header text (CP932), shown when s.head is not 0.
    int RenderPage(QPainter* painter, int p, const PrintSettings& s, const PrintTextFunc& text,
                   const std::string& header) const;

    int PageCount() const { return pageCount_; }
    // The page measurements the layout was made for.
    const PageMetrics& Page() const { return page_; }
    int LinesPerPage() const { return lines_; }
    int CharSize() const { return size_; }
    int Gap() const { return gap_; }
    int CandidateSize() const { return s0_; }
    // First print-table row of page p (from 1), -1 outside.
    int PageStart(int p) const;
    const std::vector<PrintItem>& Items() const { return items_; }
    const std::vector<PrintBox>& Boxes() const { return boxes_; }
    // The page number printed on page p (from 1), 0 none.
    static int PageNumber(const PrintSettings& s, int p);

    // Steps of Paginate, for tests.
    void Measure(const std::vector<int>& codes, int rowCount, const PrintTextFunc& text);
    int LayoutHorizontal(PrintSettings* s, const PageMetrics& page, std::string* message);
    int LayoutVertical(PrintSettings* s, const PageMetrics& page, std::string* message);

private:
    CTextCellLayout BaseLayout(QPainter* painter, const PrintSettings& s) const;
    void DrawColumns(CTextCellLayout* lay, int first, int count, int skip,
                     const PrintTextFunc& text) const;
    void DrawHeaderFooter(QPainter* painter, const CTextCellLayout& base, int p,
                          const PrintSettings& s, const std::string& header) const;
    int FitAcross(PrintSettings* s, int extent, double pxPerMm, bool even, bool s0Smaller,
                  std::string* message);

    std::vector<PrintItem> items_;
    std::vector<PrintBox> boxes_;
    PageMetrics page_;
    int s0_ = 0;
    int size_ = 0;
    int gap_ = 0;
    int lines_ = 0;
    int pageCount_ = 0;
    int extra_ = 0;
    int rowCount_ = 0;
};

// Number of characters of a CP932 text.
int CountChars(const std::string& text);

// The corrections the settings get before a layout: margins not inside the
// printer's unprintable edge nor larger than the sheet, room for header and
// page number, a count of haiku per page where one is needed. Texts are
// appended to *message (may be null); 1 when anything changed, else 0.
// printer: the printer's page metrics (sheet in mm, unprintable offsets).
int CorrectPrintSettings(PrintSettings* s, const PageMetrics& printer, std::string* message);

// The settings of section PrinterDlg, to and from the settings store. The
// haiku text is always printed; the caption lines are cut to 63 bytes at a
// whole character.
PrintSettings LoadPrintSettings();
void StorePrintSettings(const PrintSettings& s);
// text cut to at most maxBytes CP932 bytes, never inside a character.
std::string CutCp932(const std::string& text, size_t maxBytes);
