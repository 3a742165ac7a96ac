// Collection printing: the print dialog, the page box inside the margins,
// and the job with its progress window, on the suite's printer object.
#include "collection/PlenarPrint.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/core/ZfvTable.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PlenarPage.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "collection/PrintWaitDlg.h"
#include "dib/PrinterDevice.h"
#include "platform/text/qt/QtText.h"

// Turns the device's capabilities into the figures PrintPageBox works with. The millimetre sizes
// are derived here from pixels and resolution, the rest is copied.
PrinterMetrics MeasurePrinter(const printq::DeviceCaps& caps)
{
    PrinterMetrics m;
    // The printable size in whole millimetres, as a device reports it.
    auto mm = [](int px, int dpi) {
        // 4800 pixels at 600 dpi are 203.2 mm, reported as 203. A resolution of 0 gives 0 mm,
        // which PrintPageBox refuses.
        return dpi > 0 ? static_cast<int>(std::lround(px * 25.4 / dpi)) : 0;
    };
    m.widthMm = mm(caps.printableWidth, caps.dpiX);
    m.heightMm = mm(caps.printableHeight, caps.dpiY);
    m.widthPx = caps.printableWidth;
    m.heightPx = caps.printableHeight;
    m.paperWidthPx = caps.physicalWidth;
    m.paperHeightPx = caps.physicalHeight;
    m.offsetX = caps.offsetX;
    m.offsetY = caps.offsetY;
    return m;
}

// Works in device pixels from the printable corner. Example: printable 2400 x 3400 px (203 x 288
// mm) on a 2480 x 3508 sheet with offsets 40 and 54, all margins 20 mm. Left and right come to 236
// - 40 = 196, top and bottom to 236 - 54 = 182, which leaves 2008 x 3036. The proportion then cuts
// the height to 2841, so the box is 2008 x 2841 at (196, 182).
bool PrintPageBox(const PrinterMetrics& m, const std::array<int, 4>& margins, QRect* box)
{
    // The millimetre sizes are divisors below. Returning here, as in the other refusal, leaves
    // *box untouched.
    if (m.widthMm <= 0 || m.heightMm <= 0) return false;
    // Margins come from a file and may be anything: 64-bit arithmetic.
    const int64_t unprintableRight =
        static_cast<int64_t>(m.paperWidthPx) - m.widthPx - m.offsetX;
    const int64_t unprintableBottom =
        static_cast<int64_t>(m.paperHeightPx) - m.heightPx - m.offsetY;
    // Multiplying before dividing keeps the fraction until the end: 20 mm is 20 * 2400 / 203 = 236
    // pixels.
    auto px = [](int mm, int res, int size) { return static_cast<int64_t>(mm) * res / size; };
    // A margin narrower than the unprintable edge counts as 0, as nothing can be printed there: 2
    // mm is 23 pixels, less an offset of 40, so the box starts at the printable corner.
    const int64_t left = std::max<int64_t>(0, px(margins[0], m.widthPx, m.widthMm) - m.offsetX);
    const int64_t top = std::max<int64_t>(0, px(margins[1], m.heightPx, m.heightMm) - m.offsetY);
    const int64_t right =
        std::max<int64_t>(0, px(margins[2], m.widthPx, m.widthMm) - unprintableRight);
    const int64_t bottom =
        std::max<int64_t>(0, px(margins[3], m.heightPx, m.heightMm) - unprintableBottom);
    const int64_t l = left, t = top;
    int64_t r = m.widthPx - right, b = m.heightPx - bottom;
    const int64_t width = r - l, height = b - t;
    if (width <= 0 || height <= 0) return false;
    // The side that runs out first decides. With 3000 x 2000 left, the full width would need a
    // height of 4245, so the height stays and the width becomes 2000 * 708 / 1000 = 1416.
    // Otherwise the width stays and the bottom moves up.
    if (width * 1415 / 1000 > height)
        r = l + height * 708 / 1000;
    else
        b = t + width * 1415 / 1000;
    *box = QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
                 static_cast<int>(b - t));
    return true;
}

// Both ends of the result are included. The limits are applied after the switch, so the cases may
// set values outside the collection.
void PrintRange(const PrintChoice& choice, int spread, int last, int* from, int* to)
{
    switch (choice.range) {
    // A spread is named by its second page: spread 3 prints pages 2 and 3. Spread 0 gives -1 and
    // 0, which the limit below turns into the cover alone.
    case PrintChoice::ShownSpread:
        *from = spread - 1;
        *to = spread;
        break;
    // The two boxes may be filled in either order: 7 to 3 prints pages 3 to 7.
    case PrintChoice::PageRange:
        *from = std::min(choice.from, choice.to);
        *to = std::max(choice.from, choice.to);
        break;
    default:
        *from = 0;
        *to = last;
        break;
    }
    if (*from < 0) *from = 0;
    if (*to >= last) *to = last;
}

// ---- the print dialog ------------------------------------------------------

namespace {

QSpinBox* MakeSpin(QWidget* parent, const ui::DialogUnits& du, int left, int top, int width,
                   int height)
{
    auto* spin = new QSpinBox(parent);
    spin->setAlignment(Qt::AlignRight);
    PlaceAt(spin, du, left, top, width, height);
    return spin;
}

}  // namespace

// Builds the controls first and fills the printer list last, because choosing a printer updates
// the paper line and the properties button. The device is held by reference and must outlive the
// dialog; it already has a printer selected on return if the default one could be used.
CPlenarPrintDlg::CPlenarPrintDlg(QWidget* parent, CPrinterDevice& device, int last, PlenarUi* ui)
    : QDialog(parent), device_(device), ui_(ui)
{
    setObjectName(QStringLiteral("PlenarPrintDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("印刷"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(268), du.y(166));

    auto* printerGroup = new QGroupBox(qFromCp932("プリンタ"), this);
    PlaceAt(printerGroup, du, 7, 5, 254, 54);
    QLabel* printerLabel = MakeLabel(this, "プリンタ名(&N):", du, 14, 21, 62, 10);
    printer_ = new QComboBox(this);
    PlaceAt(printer_, du, 78, 18, 118, 14);
    // プロパティ keeps its right edge inside the group and takes the room
    // its text needs; the printer list ends a little before it.
    properties_ = MakeButton(this, "プロパティ(&P)...", du, 200, 18, 54, 14);
    // QRect::right() is the last pixel inside, so 1 is added to get the outer edge. A button at x
    // 200 and 54 wide that needs 70 moves to x 184 and still ends at 254.
    const int propertiesWidth = std::max(properties_->width(), properties_->sizeHint().width());
    properties_->setGeometry(properties_->geometry().right() + 1 - propertiesWidth, properties_->y(),
                             propertiesWidth, properties_->height());
    // The list is only ever narrowed, to stop four dialog units before the button.
    printer_->resize(std::min(printer_->width(), properties_->x() - du.x(4) - printer_->x()),
                     printer_->height());
    printerLabel->setBuddy(printer_);
    MakeLabel(this, "用紙:", du, 14, 39, 62, 10);
    paper_ = new QLabel(this);
    paper_->setObjectName(QStringLiteral("paper"));
    PlaceAt(paper_, du, 78, 39, 176, 10);

    auto* rangeGroup = new QGroupBox(qFromCp932("印刷範囲 （表紙は０ページになります）"), this);
    rangeGroup->setObjectName(QStringLiteral("range"));
    PlaceAt(rangeGroup, du, 7, 63, 170, 76);
    all_ = MakeRadio(this, "すべて(&A)", du, 16, 77, 90, 11);
    spread_ = MakeRadio(this, "表示中の頁(&S)", du, 16, 91, 90, 11);
    range_ = MakeRadio(this, "ページ指定(&G)", du, 16, 105, 90, 11);
    auto* group = new QButtonGroup(this);
    group->addButton(all_);
    group->addButton(spread_);
    group->addButton(range_);
    QLabel* fromLabel = MakeLabel(this, "開始(&F):", du, 26, 121, 34, 10);
    from_ = MakeSpin(this, du, 60, 119, 34, 13);
    fromLabel->setBuddy(from_);
    QLabel* toLabel = MakeLabel(this, "終了(&T):", du, 100, 121, 34, 10);
    to_ = MakeSpin(this, du, 134, 119, 34, 13);
    toLabel->setBuddy(to_);
    // The ranges come before the values because a spin box limits a value to its current range,
    // which ends at 99 by default. With a last page of 150, the value set first would stay at 99.
    from_->setRange(0, std::max(0, last));
    to_->setRange(0, std::max(0, last));
    from_->setValue(0);
    to_->setValue(std::max(0, last));
    // The dialog opens with the page range chosen and covering 0 to last, so accepting it
    // unchanged prints everything.
    range_->setChecked(true);
    // Typing a page number chooses the range, as in the system's dialog.
    for (QSpinBox* spin : {from_, to_})
        connect(spin, &QSpinBox::valueChanged, this, [this] { range_->setChecked(true); });

    // A collection prints one copy per run.
    auto* copiesGroup = new QGroupBox(qFromCp932("印刷部数"), this);
    PlaceAt(copiesGroup, du, 183, 63, 78, 76);
    copiesGroup->setEnabled(false);
    QLabel* copiesLabel = MakeLabel(this, "部数(&C):", du, 190, 80, 34, 10);
    copies_ = MakeSpin(this, du, 224, 78, 30, 13);
    copiesLabel->setBuddy(copies_);
    copiesLabel->setEnabled(false);
    copies_->setRange(1, 1);
    copies_->setEnabled(false);

    auto* ok = MakeButton(this, "OK", du, 156, 146, 50, 14);
    ok->setDefault(true);
    auto* cancel = MakeButton(this, "キャンセル", du, 211, 146, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CPlenarPrintDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CPlenarPrintDlg::reject);
    connect(properties_, &QPushButton::clicked, this, &CPlenarPrintDlg::OnProperties);

    CZfvTable list;
    int defaultIndex = 0;
    const int n = device_.ListPrinters(&list, &defaultIndex);
    for (int i = 0; i < n; ++i) {
        const char* name = list.Get(static_cast<uint32_t>(i));
        // A missing name is kept as an empty entry, so that an index in the combo box is also the
        // index in names_.
        names_.emplace_back(name ? name : "");
        printer_->addItem(qFromCp932(names_.back()));
    }
    // Connected after the list is filled: adding the first item makes it current and would
    // otherwise select that printer on the device before the default is known.
    connect(printer_, &QComboBox::currentIndexChanged, this, &CPlenarPrintDlg::OnPrinterChanged);
    if (n > 0) {
        printer_->setCurrentIndex(std::clamp(defaultIndex, 0, n - 1));
        // Called directly because setCurrentIndex sends no signal when the default is entry 0,
        // which is current already.
        OnPrinterChanged(printer_->currentIndex());
    }
}

// Page numbers are filled in for a page range alone; in the other cases they stay 0 and PrintRange
// does not read them.
PrintChoice CPlenarPrintDlg::Choice() const
{
    PrintChoice choice;
    if (spread_->isChecked()) {
        choice.range = PrintChoice::ShownSpread;
    } else if (range_->isChecked()) {
        choice.range = PrintChoice::PageRange;
        choice.from = from_->value();
        choice.to = to_->value();
    }
    return choice;
}

// The index is -1 when the combo box has no current entry. The properties button is enabled only
// after the device has accepted the printer, so the page setup cannot be opened for one that
// failed.
void CPlenarPrintDlg::OnPrinterChanged(int index)
{
    const bool ok = index >= 0 && static_cast<size_t>(index) < names_.size() &&
                    device_.SelectPrinter(names_[static_cast<size_t>(index)].c_str()) == 0;
    properties_->setEnabled(ok);
    if (ok)
        ShowPaper();
    else
        paper_->setText(qFromCp932("このプリンタは使用できません"));
}

void CPlenarPrintDlg::OnProperties()
{
    // Any result but 0 leaves the device unread and the paper line as it was.
    if (device_.ShowProperties(this) != 0) return;
    if (device_.ReadDeviceSettings() == 0)
        ShowPaper();
    else
        paper_->setText(qFromCp932("このプリンタは使用できません"));
}

void CPlenarPrintDlg::ShowPaper()
{
    const int paper = device_.GetSetting(kPrnPaper);
    const PrinterSize mm = device_.GetSize(kPrnPaperMm);
    char text[128];
    std::snprintf(text, sizeof text, "%s %s（%d × %d mm）",
                  PrinterPaperName(paper),
                  device_.GetSetting(kPrnOrientation) ? "横" : "縦", mm[0], mm[1]);
    // The trim removes the leading blank that an empty paper name would leave.
    paper_->setText(qFromCp932(text).trimmed());
}

// Checks the printer again before closing, since it may have gone while the dialog was open.
// QDialog::accept is reached only with a printer that answered; the early return leaves the dialog
// running.
void CPlenarPrintDlg::accept()
{
    const int index = printer_->currentIndex();
    bool usable = false;
    if (index >= 0 && static_cast<size_t>(index) < names_.size()) {
        const char* name = names_[static_cast<size_t>(index)].c_str();
        // The printer still selected keeps what was chosen under プロパティ:
        // it is only measured with those settings, which fails once it is
        // gone. Another printer is selected with its queue's defaults.
        if (device_.PrinterName() == qFromCp932(name))
            usable = device_.ReadDeviceSettings() == 0;
        else
            usable = device_.SelectPrinter(name) == 0;
    }
    if (!usable) {
        const char* text = "このプリンタは使用できません";
        // Without a PlenarUi the dialog shows the message in a box of its own.
        if (ui_) {
            ui_->Show(text, kMbWarnClose);
        } else {
            CMessageBoxDlg box(this);
            box.Show(text, kMbWarnClose);
        }
        return;
    }
    QDialog::accept();
}

// ---- printing ----------------------------------------------------------------

void CPlenarPage::Print(CPlenarData& model, int spread, const std::string& title, QWidget* parent)
{
    // The dialogs below run an event loop, through which a second print command could arrive; it
    // is dropped while the first is under way.
    if (printing_) return;
    printing_ = true;
    // Clears the flag and the owner on every return below. A return that left printing_ set would
    // block all later printing.
    struct Done {
        bool& flag;
        QPointer<QWidget>& owner;
        ~Done()
        {
            flag = false;
            owner = nullptr;
        }
    } done{printing_, printOwner_};
    // PrintPages uses this as the parent of its progress window.
    printOwner_ = parent;

    const int last = model.PageCount() - 1;
    // A collection without pages ends here without a message.
    if (last < 0) return;
    CPrinterDevice device;
    CPlenarPrintDlg dialog(parent, device, last, model.Ui());
    if (dialog.Printers().empty()) {
        model.Message("使用できるプリンタがありません");
        return;
    }
    // The print dialog comes back when no name is given for the PDF file.
    for (;;) {
        // The same dialog object is run again on each round, so the printer and the range chosen
        // before are still there.
        if (dialog.exec() != QDialog::Accepted) return;
        // The page setup may have changed since the printer was chosen.
        if (device.ReadDeviceSettings() != 0) {
            model.Message("印刷できませんでした");
            return;
        }
        QRect box;
        if (!PrintPageBox(MeasurePrinter(device.DeviceCaps()), margins_, &box)) {
            model.Message("印刷時の余白が大きすぎます");
            return;
        }
        int from = 0, to = 0;
        PrintRange(dialog.Choice(), spread, last, &from, &to);
        // Only a cancelled file name goes round again. Success and failure both end here, as
        // PrintPages has shown its own message by then.
        if (PrintPages(model, device, box, from, to, "俳句集：" + title) != kPrintCancelled) return;
    }
}

// Prints the pages from..to, both included, as one document. It can be called by Print or on its
// own: a caller may pass its own progress window, and may learn through printed how many pages
// were ended.
int CPlenarPage::PrintPages(CPlenarData& model, CPrinterDevice& device, const QRect& box, int from,
                            int to, const std::string& documentName, CPrintWaitDlg* progress,
                            int* printed)
{
    // Set first, so that the early returns below report 0 pages.
    if (printed) *printed = 0;
    // Print has set the flag already and still needs it afterwards, so the earlier value is put
    // back rather than false.
    const bool wasPrinting = printing_;
    printing_ = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{printing_, wasPrinting};

    QPainter* painter = nullptr;
    // The PDF file's name is asked for here, before the progress window; a
    // file the system cannot hold is refused and the name asked again.
    device.SetFileNameRefusal([&model] { model.Message(kPlenarFileNameRefused); });
    const int begun = device.BeginDocument(&painter, 0, documentName.c_str());
    if (begun == kPrnNoFileChosen) return kPrintCancelled;
    if (begun != 0 || !painter) {
        model.Message("印刷できませんでした");
        return kPrintNotStarted;
    }
    std::unique_ptr<CPrintWaitDlg> own;
    // The window is made only after the document has begun, so it does not stand beside the
    // question for the file name. One passed by the caller is used and not deleted.
    if (!progress) {
        own = std::make_unique<CPrintWaitDlg>(printOwner_);
        progress = own.get();
    }
    bool failed = false;
    int sent = 0;
    for (int i = from; i <= to; ++i) {
        // A stop by the user is no failure: the loop ends, the document is closed and the result
        // is kPrintDone.
        if (progress->CheckCancel()) break;
        // Pages are looked up when printed: the list may have changed while
        // the events ran.
        const int last = model.PageCount() - 1;
        // An index outside the list is passed over and not counted in sent.
        if (i < 0 || i > last) continue;
        char text[64];
        // Counts within the chosen range, not by page number: page 3 of the range 2 to 5 shows as
        // 2/4.
        std::snprintf(text, sizeof text, "%d/%d枚", i - from + 1, to - from + 1);
        progress->SetProgress(text);
        // Only the pictures this page needs are decoded, and released again
        // unless they were decoded already (the shown pages keep theirs).
        const int loaded = model.LoadPictures(i, 1);
        // Whatever RenderPage changes in the painter is undone before the next page.
        painter->save();
        RenderPage(model.Pages(), i, painter, box);
        painter->restore();
        // Released before EndPage is checked, so a failing page gives its pictures back too.
        if (loaded == 1) model.LoadPictures(i, 0);
        if (device.EndPage() != 0) {
            failed = true;
            break;
        }
        ++sent;
    }
    // The pages already ended are printed, also after a stop.
    if (device.EndDocument() != 0) failed = true;
    if (printed) *printed = sent;
    // A failure at any page or at the end gives this result even when earlier pages went out;
    // *printed tells how many did.
    if (failed) {
        model.Message("印刷できませんでした");
        return kPrintNotStarted;
    }
    return kPrintDone;
}
