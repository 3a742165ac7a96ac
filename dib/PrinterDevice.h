// CPrinterDevice: the one object through which the programs print. It lists
// the system's printers, selects one, keeps its settings (paper,
// orientation, colour) and margins, measures the page, and runs a document
// in one of two modes with the same drawing calls:
//
//   mode 0, print:   pages go to a real queue (CUPS) or, for the destination
//                    named "PDF ファイル", to a PDF file the user names;
//   mode 1, preview: each page is drawn into a white page image whose longer
//                    side is at most 1200 pixels (24-bit with colour on,
//                    else 1-bit black/white) and copied by EndPage into the
//                    image of the preview target (CPictureFrame), which
//                    shows it after CPictureFrame::RefreshImage.
//
// Use (print):
//   CPrinterDevice dev;
//   CZfvTable names; int def;
//   if (dev.ListPrinters(&names, &def) == 0) ... no printer ...
//   dev.SelectPrinter(names.Get(def));           // CP932 name
//   int paper = 2; dev.SetSetting(kPrnPaper, &paper);   // A4 (see below)
//   int m[4] = {15, 15, 15, 15}; dev.SetSetting(kPrnMargins, m);
//   int mode = 0; dev.SetSetting(kPrnMode, &mode);
//   dev.ReadDeviceSettings();                    // after every change
//   PrinterRect area = dev.GetRect(kPrnPrintableRect);  // px, from the origin
//   QPainter* p;
//   if (dev.BeginDocument(&p, 0, "俳句帳") == 0) {
//       for (each page) { draw with p inside area; dev.EndPage(); }
//       int r = dev.EndDocument();               // 20: not delivered
//   }
// Preview: SetSetting(kPrnMode, 1), margins, ReadDeviceSettings,
// SetPreviewTarget(frame), BeginDocument(&p, 1, ""), draw one page,
// EndPage, frame->RefreshImage() and its overlay, ..., EndDocument when the
// preview closes (it frees the frame's images).
//
// Coordinates: the painter draws in device pixels of the current mode; its
// origin is the printable corner on a printer (the unprintable offset from
// the paper's edge) and the paper's corner in preview. GetRect 4 gives the
// area inside the margins in those coordinates. Fonts given in points come
// out at the same physical size in both modes (the preview image carries
// the preview's resolution).
//
// Paper index (SetSetting / GetSetting 6) is in the order the print settings
// store it: 0 A5, 1 B5, 2 A4, 3 B4, 4 A3; 256 any other sheet. B5 and B4 are
// the Japanese (JIS) sizes 182 x 257 and 257 x 364 mm.
//
// Pages: a page is begun by BeginDocument and by each EndPage; in print mode
// it is recorded as it is drawn and goes into the job only at its EndPage,
// and the job is delivered whole at EndDocument. What was drawn after the
// last EndPage is dropped, and so is the whole job when the object is
// destroyed with a document open or when a page could not be drawn into
// it: nothing half-drawn reaches the queue or the file.
//
// Results are the integer codes listed per call; nothing is shown to the
// user. UI thread only; needs a QApplication.
#pragma once
#include "dib/FileDialogs.h"
#include "platform/print/PrintQueue.h"

#include <QImage>

#include <array>
#include <memory>
#include <string>

class CPictureFrame;
class CZfvTable;
class QPainter;
class QWidget;

// GetSetting / SetSetting ids.
enum PrinterSettingId : int {
    kPrnCustomSheet = 0,  // SetSetting: {width, height} in 0.1 mm
    kPrnMargins = 5,      // SetSetting: {left, top, right, bottom} in mm
    kPrnPaper = 6,        // paper index (see above)
    kPrnOrientation = 7,  // 0 portrait, 1 landscape
    kPrnMode = 8,         // 0 print, 1 preview
    kPrnColour = 9,       // 0 monochrome, 1 colour
};
// GetSize ids.
enum PrinterSizeId : int {
    kPrnPaperMm = 0,       // paper width, height in mm
    kPrnPhysicalPx = 1,    // whole sheet in px
    kPrnOffsetPx = 2,      // unprintable offsets in px
    kPrnOffsetMm = 3,      // unprintable offsets in mm
};
// GetRect ids.
enum PrinterRectId : int {
    kPrnPrintableRect = 4,  // {left, top, width, height} in px inside the margins
    kPrnMarginRect = 5,     // {left, top, right, bottom} margins in mm
};

inline constexpr int kPrnPaperOther = 256;
// BeginDocument: the user gave no name for the PDF file.
inline constexpr int kPrnNoFileChosen = 21;
inline constexpr int kPrnPreviewSide = 1200;

// The sheet of paper index 0-4 (Custom for any other index), its name ("A5",
// "B5", ...; "" for any other index), and the paper index of a sheet
// (kPrnPaperOther for any other sheet).
QPageSize::PageSizeId PrinterPaperId(int index);
const char* PrinterPaperName(int index);
int PrinterPaperIndex(const QPageSize& size);

using PrinterSize = std::array<int, 2>;
using PrinterRect = std::array<int, 4>;

// The twelve measurements of one page (printer or preview).
struct PageMetrics {
    int paperWidthMm = 0, paperHeightMm = 0;
    int physicalWidth = 0, physicalHeight = 0;
    int offsetXMm = 0, offsetYMm = 0;
    int offsetXPx = 0, offsetYPx = 0;
    int printLeft = 0, printTop = 0, printWidth = 0, printHeight = 0;
};

// The measurement steps, for the printer object and its tests.
// Printer metrics from a device: paper size (fields 1 and 2) start as the
// printable area in mm and become the whole sheet; the printable rectangle
// is left by the margins (mm), never nearer the edge than the offset.
PageMetrics MeasurePrinterPage(int printableWidthMm, int printableHeightMm, int physicalWidth,
                               int physicalHeight, int offsetX, int offsetY, const int margins[4]);
// Preview metrics from printer metrics: the sheet at most 1200 px on its
// longer side, no offsets, the margins scaled.
PageMetrics MeasurePreviewPage(const PageMetrics& printer, const int margins[4]);
// The margin step on its own (fields 5, 6, 1, 2, 9-12 from 1-4, 7, 8).
void ComputeMargins(PageMetrics* m, const int margins[4]);

class CPrinterDevice {
public:
    CPrinterDevice();
    ~CPrinterDevice();  // a document still open is dropped, not printed
    CPrinterDevice(const CPrinterDevice&) = delete;
    CPrinterDevice& operator=(const CPrinterDevice&) = delete;

    // Empties list and stores the printer names (CP932, NUL-ended) under
    // keys 0, 1, ...: the system's queues in its order (not one named
    // "Acrobat PDFWriter"), then the PDF-file destination. *defaultIndex
    // is the key of the system's default queue (0 when there is none).
    // Returns the number of names stored.
    int ListPrinters(CZfvTable* list, int* defaultIndex);
    // 0; 1 no such printer (the name is gone or not valid); 2 it gives no
    // information; else the result of ReadDeviceSettings. The settings start
    // as the queue's own defaults.
    int SelectPrinter(const char* name);
    // 0; 10 no printer selected; 11 no settings; 12 the printer cannot be
    // measured (gone, or no sheet). Reads paper index, orientation and
    // colour and measures printer and preview. Call again after every change
    // of settings or margins.
    int ReadDeviceSettings();
    // 0, 10 or 11. The printer's properties dialog (CPrinterPropertiesDlg);
    // on OK its paper, orientation and colour become the settings in use.
    // Cancel changes nothing and also gives 0.
    int ShowProperties(QWidget* parent);
    void SetPreviewTarget(CPictureFrame* frame) { target_ = frame; }
    // 6 paper index, 7 orientation, 8 mode, 9 colour; other ids 0.
    int GetSetting(int id) const;
    // From the preview metrics when the mode is not 0, else the printer's;
    // other ids {0, 0}.
    PrinterSize GetSize(int id) const;
    // 4 printable rectangle of the current mode, 5 margins; other ids zeros.
    PrinterRect GetRect(int id) const;
    // 0, 10 or 11. See PrinterSettingId; values out of range change
    // nothing. The measurements change only with the next
    // ReadDeviceSettings.
    int SetSetting(int id, const int* value);

    // The file of the PDF-file destination (CP932 path). Without one,
    // BeginDocument asks the user with a save dialog, which tells the user
    // through refuse (SetFileNameRefusal) when the file named cannot be
    // used and opens again.
    void SetOutputFile(const char* path);
    const std::string& OutputFile() const { return outputFile_; }
    void SetFileNameRefusal(FileNameRefusal refuse) { refuseName_ = std::move(refuse); }

    // 0 with the painter to draw on in *out (owned by this object, valid
    // until EndDocument); 10, 11, 12 as above; 1 a document is already open
    // (it stays open); 2 mode other than 0 and 1. Print mode: 12 the
    // printer is gone; 20 the job cannot be started (the queue refuses
    // jobs, or the PDF file cannot be made in its folder); 21
    // (kPrnNoFileChosen) the user cancelled the choice of the PDF file.
    // Preview mode: 30 no
    // preview target, 31 the page cannot be painted on, 32 no memory for
    // the page image, 33 the target's image cannot be made.
    int BeginDocument(QPainter** out, int mode, const char* documentName);
    // 0; 20 print mode without an open document, or the page could not be
    // drawn into the job (which then delivers nothing); 30 preview mode
    // without a target or document. Ends the current page and begins the
    // next.
    int EndPage();
    // 0; 20 print mode without an open document, or the job was not
    // delivered (a page failed, the queue vanished or refused it, the PDF
    // file could not be written: no partial file is left under its name).
    // Preview: frees the page image and the target frame's image, zoomed
    // copy and overlay.
    int EndDocument();

    bool IsDocumentOpen() const { return open_; }
    // Pages ended in the open (or last) document.
    int PagesEnded() const { return pagesEnded_; }
    // The selected printer's name (UTF-16), "" when none.
    const QString& PrinterName() const { return queue_; }
    const PageMetrics& PrinterMetrics() const { return printer_; }
    const PageMetrics& PreviewMetrics() const { return preview_; }
    // The selected printer's sheet as last measured (device pixels).
    const printq::DeviceCaps& DeviceCaps() const { return caps_; }
    // The print job (for its last document, in tests).
    const printq::PrintJob& Job() const { return *job_; }

private:
    const PageMetrics& Current() const { return mode_ != 0 ? preview_ : printer_; }
    void ReleaseDocument();
    void CopyPageToTarget();

    QString queue_;
    bool selected_ = false;
    bool haveSettings_ = false;
    printq::JobSettings settings_;
    printq::DeviceCaps caps_;
    int margins_[4] = {10, 10, 10, 10};
    PageMetrics printer_;
    PageMetrics preview_;
    int mode_ = 0;
    int paperIndex_ = kPrnPaperOther;
    int orientation_ = 0;
    int colour_ = 0;
    CPictureFrame* target_ = nullptr;
    std::string outputFile_;
    FileNameRefusal refuseName_;

    // The open document.
    bool open_ = false;
    int docMode_ = 0;
    int pagesEnded_ = 0;
    std::unique_ptr<printq::PrintJob> job_;
    std::unique_ptr<printq::PagePicture> picture_;
    QImage page_;
    std::unique_ptr<QPainter> painter_;
};
