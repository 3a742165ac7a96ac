// Collection printing on the suite's printer object (dib/PrinterDevice): the
// page box inside the margins, the print dialog that offers the printers
// (every CUPS queue, then the PDF-file destination) and the pages as the
// collection counts them (0 is the cover), and the choice read back from it.
// CPlenarPage::Print (PlenarPage.h) uses them.
#pragma once
#include <QDialog>
#include <QRect>
#include <array>
#include <string>
#include <vector>

#include "platform/print/PrintQueue.h"

class CPrinterDevice;
class PlenarUi;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The message box's line when the PDF file named cannot be used (CP932):
// short enough for the box's one line.
inline constexpr char kPlenarFileNameRefused[] = "このファイル名は使用できません";

// Results of CPlenarPage::PrintPages.
constexpr int kPrintDone = 0;
constexpr int kPrintCancelled = 1;   // the user gave no name for the PDF file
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
// The metrics of a queue's measurement (printq::Measure, CPrinterDevice).
PrinterMetrics MeasurePrinter(const printq::DeviceCaps& caps);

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
// The pages to print for a choice, the shown spread and the last page,
// clamped to 0..last.
void PrintRange(const PrintChoice& choice, int spread, int last, int* from, int* to);

// The print dialog of the collection programs ("印刷"): the printer (the
// printer object's list: the system's queues, then "PDF ファイル"; the system's
// default chosen) with its page setup, the range "印刷範囲 （表紙は０ページ
// になります）" (all pages, the shown spread, or pages from..to counted from
// the cover, 0..last), and the copies, which stay at 1 (a collection prints
// one copy per run). Choosing a printer selects it on the device with its
// queue's defaults; プロパティ changes them for this run. OK keeps them and
// measures the printer with them; a printer that is gone keeps the dialog
// open with a message.
class CPlenarPrintDlg : public QDialog {
    Q_OBJECT
public:
    CPlenarPrintDlg(QWidget* parent, CPrinterDevice& device, int last, PlenarUi* ui);

    PrintChoice Choice() const;
    // The printer names (CP932) in the order shown.
    const std::vector<std::string>& Printers() const { return names_; }
    QComboBox* PrinterCombo() const { return printer_; }
    QRadioButton* AllButton() const { return all_; }
    QRadioButton* SpreadButton() const { return spread_; }
    QRadioButton* RangeButton() const { return range_; }
    QSpinBox* FromBox() const { return from_; }
    QSpinBox* ToBox() const { return to_; }
    QSpinBox* CopiesBox() const { return copies_; }
    QPushButton* PropertiesButton() const { return properties_; }

    void accept() override;

private:
    void OnPrinterChanged(int index);
    void OnProperties();
    void ShowPaper();

    CPrinterDevice& device_;
    PlenarUi* ui_;
    std::vector<std::string> names_;
    QComboBox* printer_ = nullptr;
    QLabel* paper_ = nullptr;
    QPushButton* properties_ = nullptr;
    QRadioButton* all_ = nullptr;
    QRadioButton* spread_ = nullptr;
    QRadioButton* range_ = nullptr;
    QSpinBox* from_ = nullptr;
    QSpinBox* to_ = nullptr;
    QSpinBox* copies_ = nullptr;
};
