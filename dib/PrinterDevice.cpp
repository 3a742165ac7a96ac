// The printer object: printers, settings, page measurements, and documents
// printed to a queue or a PDF file, or rendered into preview page images.
#include "dib/PrinterDevice.h"

#include "base/core/ZfvTable.h"
#include "dib/FileDialogs.h"
#include "dib/PrinterPropertiesDlg.h"
#include "dib/cpicframe.h"
#include "platform/text/qt/QtText.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// The sheets by paper index, in the order the print settings store them.
const QPageSize::PageSizeId kPapers[5] = {QPageSize::A5, QPageSize::JisB5, QPageSize::A4, QPageSize::JisB4,
                                          QPageSize::A3};

// Adds 0.5 and truncates, as every rounding of the measurements does.
int Round(double v) { return static_cast<int>(v + 0.5); }

// Pixels to millimetres at dpi.
int PixelsToMm(int px, int dpi) { return dpi > 0 ? Round(px * 25.4 / dpi) : 0; }

}  // namespace

QPageSize::PageSizeId PrinterPaperId(int index)
{
    return index >= 0 && index < 5 ? kPapers[index] : QPageSize::Custom;
}

const char* PrinterPaperName(int index)
{
    // Same order as kPapers; an entry added to one has to be added to the other.
    static const char* const kNames[5] = {"A5", "B5", "A4", "B4", "A3"};
    return index >= 0 && index < 5 ? kNames[index] : "";
}

int PrinterPaperIndex(const QPageSize& size)
{
    for (int i = 0; i < 5; ++i)
        if (size.id() == kPapers[i])
            return i;
    return kPrnPaperOther;
}

// ---- measurements ---------------------------------------------------------------

void ComputeMargins(PageMetrics* m, const int margins[4])
{
    // The offset is taken off both sides, so w and h are the printable pixels. For 4960 pixels
    // with an offset of 118 and 200 printable mm, w is 4724 and sx 23.62 pixels per mm.
    const int w = m->physicalWidth - 2 * m->offsetXPx;
    const int h = m->physicalHeight - 2 * m->offsetYPx;
    // A zero-sized paper gives no scale: no offsets in mm, margins of 0 px.
    const double sx = m->paperWidthMm > 0 ? double(w) / m->paperWidthMm : 0.0;
    const double sy = m->paperHeightMm > 0 ? double(h) / m->paperHeightMm : 0.0;
    m->offsetXMm = sx > 0 ? Round(m->offsetXPx / sx) : 0;
    m->offsetYMm = sy > 0 ? Round(m->offsetYPx / sy) : 0;
    // Up to here the paper size is that of the printable area, which the scales above rely on;
    // from here on it is the whole sheet. In the example the offset is 5 mm, so 200 becomes 210.
    m->paperWidthMm += 2 * m->offsetXMm;
    m->paperHeightMm += 2 * m->offsetYMm;
    // Margins are in mm from the sheet's edge, but drawing starts at the printable area, so the
    // offset comes off: 10 mm gives 236 - 118 = 118 pixels. A margin inside the unprintable strip,
    // such as 3 mm (71 - 118), becomes 0.
    const int left = std::max(0, Round(sx * margins[0]) - m->offsetXPx);
    const int top = std::max(0, Round(sy * margins[1]) - m->offsetYPx);
    const int right = std::max(0, Round(sx * margins[2]) - m->offsetXPx);
    const int bottom = std::max(0, Round(sy * margins[3]) - m->offsetYPx);
    m->printLeft = left;
    m->printTop = top;
    // Margins wider than the sheet leave an empty area, never a negative one.
    m->printWidth = std::max(0, w - left - right);
    m->printHeight = std::max(0, h - top - bottom);
}

PageMetrics MeasurePrinterPage(int printableWidthMm, int printableHeightMm, int physicalWidth, int physicalHeight,
                               int offsetX, int offsetY, const int margins[4])
{
    PageMetrics m;
    // Stored as the paper size only until ComputeMargins widens it to the whole sheet.
    m.paperWidthMm = printableWidthMm;
    m.paperHeightMm = printableHeightMm;
    m.physicalWidth = physicalWidth;
    m.physicalHeight = physicalHeight;
    m.offsetXPx = offsetX;
    m.offsetYPx = offsetY;
    ComputeMargins(&m, margins);
    return m;
}

PageMetrics MeasurePreviewPage(const PageMetrics& printer, const int margins[4])
{
    PageMetrics m;
    // The printer's sizes already cover the whole sheet. The offsets are not set here and keep
    // PageMetrics' initial values, which ComputeMargins then reads.
    m.paperWidthMm = printer.paperWidthMm;
    m.paperHeightMm = printer.paperHeightMm;
    const int w = printer.physicalWidth;
    const int h = printer.physicalHeight;
    if (w <= kPrnPreviewSide && h <= kPrnPreviewSide) {
        m.physicalWidth = w;
        m.physicalHeight = h;
    } else if (w > h) {
        // The longer side is cut to kPrnPreviewSide and the other keeps the proportion, so a sheet
        // twice as wide as high becomes half as high as that side.
        m.physicalWidth = kPrnPreviewSide;
        m.physicalHeight = static_cast<int>(double(h) / w * kPrnPreviewSide + 0.5);
    } else {
        m.physicalWidth = static_cast<int>(double(w) / h * kPrnPreviewSide + 0.5);
        m.physicalHeight = kPrnPreviewSide;
    }
    ComputeMargins(&m, margins);
    return m;
}

// ---- the object ---------------------------------------------------------------------

CPrinterDevice::CPrinterDevice() : job_(std::make_unique<printq::PrintJob>()) {}

CPrinterDevice::~CPrinterDevice()
{
    // An open job is aborted: its pages never reach the queue or the file.
    if (painter_ && painter_->isActive())
        painter_->end();
    // Released here, before the picture_ or page_ it was drawing on is destroyed with the other
    // members.
    painter_.reset();
    job_->Abort();
}

int CPrinterDevice::ListPrinters(CZfvTable* list, int* defaultIndex)
{
    if (defaultIndex)
        *defaultIndex = 0;
    if (!list)
        return 0;
    list->Reset();
    QString defaultName;
    const QStringList queues = printq::ListQueues(&defaultName);
    int n = 0;
    for (const QString& q : queues) {
        if (q == QStringLiteral("Acrobat PDFWriter"))
            continue;
        bool ok = false;
        const std::string name = qToCp932(q, &ok);
        if (!ok || name.empty())
            continue;  // a name CP932 cannot hold could not be selected again
        // n counts the stored names, not the queues seen, so the index agrees with the table's
        // keys. With the second of three queues skipped and the third the default, the index is 1.
        // It stays 0 if the default queue itself is skipped.
        if (q == defaultName && defaultIndex)
            *defaultIndex = n;
        if (list->SetString(uint32_t(n), name.c_str()) != 0)
            return n;
        ++n;
    }
    // The PDF destination follows the queues, under the last key.
    const std::string pdf = qToCp932(QString::fromUtf16(printq::kPdfFileDestination));
    if (list->SetString(uint32_t(n), pdf.c_str()) == 0)
        ++n;
    return n;
}

int CPrinterDevice::SelectPrinter(const char* name)
{
    if (!name || !*name)
        return 1;
    const QString q = qFromCp932(name);
    if (!printq::IsPdfFileDestination(q) && !printq::QueueExists(q))
        return 1;
    // Filled locally, so a name that fails either check leaves the former printer and its settings
    // selected.
    printq::JobSettings s;
    if (!printq::DefaultSettings(q, &s))
        return 2;
    queue_ = q;
    settings_ = s;
    selected_ = true;
    haveSettings_ = true;
    // The new printer is selected by now. If measuring fails, it stays selected while the metrics
    // are still those read before.
    return ReadDeviceSettings();
}

// Takes the measurements and the paper, orientation and colour values from settings_. SetSetting
// and ShowProperties change only the settings, so this has to run after them before GetSetting,
// GetSize, GetRect and the preview follow the change. Returns 10 without a printer, 11 without
// settings and 12 when measuring fails.
int CPrinterDevice::ReadDeviceSettings()
{
    if (!selected_)
        return 10;
    if (!haveSettings_)
        return 11;
    printq::DeviceCaps caps;
    if (!printq::Measure(queue_, settings_, &caps))
        return 12;
    caps_ = caps;
    paperIndex_ = PrinterPaperIndex(settings_.pageSize);
    orientation_ = settings_.orientation == QPageLayout::Landscape ? 1 : 0;
    colour_ = settings_.colour ? 1 : 0;
    // The sizes passed in mm are those of the printable area: 4724 pixels at 600 dpi give 200 mm.
    printer_ = MeasurePrinterPage(PixelsToMm(caps.printableWidth, caps.dpiX),
                                  PixelsToMm(caps.printableHeight, caps.dpiY), caps.physicalWidth,
                                  caps.physicalHeight, caps.offsetX, caps.offsetY, margins_);
    // Derived from printer_, so it has to come after it.
    preview_ = MeasurePreviewPage(printer_, margins_);
    return 0;
}

int CPrinterDevice::ShowProperties(QWidget* parent)
{
    if (!selected_)
        return 10;
    if (!haveSettings_)
        return 11;
    CPrinterPropertiesDlg dialog(parent, queue_, settings_);
    // Cancelling keeps the settings and also returns 0, so the caller cannot tell the two apart by
    // the result.
    if (dialog.exec() == QDialog::Accepted)
        settings_ = dialog.Settings();
    return 0;
}

int CPrinterDevice::GetSetting(int id) const
{
    switch (id) {
    case kPrnPaper: return paperIndex_;
    case kPrnOrientation: return orientation_;
    case kPrnMode: return mode_;
    case kPrnColour: return colour_;
    default: return 0;
    }
}

PrinterSize CPrinterDevice::GetSize(int id) const
{
    const PageMetrics& m = Current();
    switch (id) {
    case kPrnPaperMm: return {m.paperWidthMm, m.paperHeightMm};
    case kPrnPhysicalPx: return {m.physicalWidth, m.physicalHeight};
    case kPrnOffsetPx: return {m.offsetXPx, m.offsetYPx};
    case kPrnOffsetMm: return {m.offsetXMm, m.offsetYMm};
    default: return {0, 0};
    }
}

PrinterRect CPrinterDevice::GetRect(int id) const
{
    if (id == kPrnPrintableRect) {
        const PageMetrics& m = Current();
        // The position counts from the printable area's corner, as ComputeMargins has already
        // taken the offset off.
        return {m.printLeft, m.printTop, m.printWidth, m.printHeight};
    }
    // These are the four margins in mm, left, top, right and bottom, not a position and a size.
    if (id == kPrnMarginRect)
        return {margins_[0], margins_[1], margins_[2], margins_[3]};
    return {0, 0, 0, 0};
}

// The caller's value must point to two ints for kPrnCustomSheet, four for kPrnMargins and one for
// the other ids. A null value, an unknown id or a value out of range changes nothing and still
// returns 0.
int CPrinterDevice::SetSetting(int id, const int* value)
{
    if (!selected_)
        return 10;
    if (!haveSettings_)
        return 11;
    if (!value)
        return 0;
    switch (id) {
    case kPrnCustomSheet: {
        // Sides come in tenths of a millimetre, of which the low 16 bits count. 2970 by 2100 is
        // stored as a 210.0 by 297.0 mm sheet with landscape orientation: the size is kept upright
        // and the order of the sides decides only the orientation. Equal sides count as landscape.
        const int a = value[0] & 0xFFFF;
        const int b = value[1] & 0xFFFF;
        const int shorter = std::min(a, b), longer = std::max(a, b);
        if (shorter <= 0)
            break;  // no sheet of zero size
        // ExactMatch keeps a sheet that is merely close to a standard size from being turned into
        // that size.
        settings_.pageSize = QPageSize(QSizeF(shorter / 10.0, longer / 10.0), QPageSize::Millimeter, QString(),
                                       QPageSize::ExactMatch);
        settings_.orientation = a < b ? QPageLayout::Portrait : QPageLayout::Landscape;
        break;
    }
    case kPrnMargins:
        std::memcpy(margins_, value, sizeof margins_);
        break;
    case kPrnPaper:
        if (*value >= 0 && *value < 5)
            settings_.pageSize = QPageSize(PrinterPaperId(*value));
        break;
    case kPrnOrientation:
        if (*value == 0 || *value == 1)
            settings_.orientation = *value ? QPageLayout::Landscape : QPageLayout::Portrait;
        break;
    case kPrnMode:
        mode_ = *value;
        break;
    case kPrnColour:
        if (*value == 0 || *value == 1)
            settings_.colour = *value == 1;
        break;
    default:
        break;
    }
    return 0;
}

// A null path empties the name, and BeginDocument then asks for one when printing to the PDF
// destination.
void CPrinterDevice::SetOutputFile(const char* path) { outputFile_ = path ? path : ""; }

// Starts a print job (mode 0) or a preview (mode 1) and hands out the painter, which this object
// keeps owning. Printing records each page in picture_ for the job; the preview draws on page_,
// which EndPage copies to the target's image. On failure *out is null and no document is open.
int CPrinterDevice::BeginDocument(QPainter** out, int mode, const char* documentName)
{
    if (out)
        *out = nullptr;
    if (!selected_)
        return 10;
    if (!haveSettings_)
        return 11;
    if (open_)
        return 1;
    if (mode != 0 && mode != 1)
        return 2;
    printq::DeviceCaps caps;
    if (!printq::Measure(queue_, settings_, &caps))
        return 12;  // the printer vanished since it was chosen

    if (mode == 0) {
        // Set before anything below can fail, because EndPage and EndDocument choose their result
        // by mode_ when no document is open.
        mode_ = 0;
        // A copy, so a name chosen in the dialog serves this document only and outputFile_ stays
        // empty.
        std::string file = outputFile_;
        if (printq::IsPdfFileDestination(queue_) && file.empty()) {
            static const char* const kFilters[] = {"ＰＤＦファイル", "*.pdf", kFilterEnd};
            file = SaveFileDialog("ＰＤＦファイルに印刷", kFilters, refuseName_);
            if (file.empty())
                return kPrnNoFileChosen;
        }
        const int r = job_->Open(queue_, file, settings_, caps, qFromCp932(documentName ? documentName : ""),
                                 QCoreApplication::applicationName());
        if (r == printq::kJobNoQueue)
            return 12;
        if (r != printq::kJobOk)
            return 20;
        caps_ = caps;
        picture_ = std::make_unique<printq::PagePicture>(caps_);
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(picture_.get())) {
            // The job is already open here, and ReleaseDocument aborts it.
            ReleaseDocument();
            return 20;
        }
        docMode_ = 0;
    } else {
        if (!target_)
            return 30;
        mode_ = 1;
        // These sizes date from the last ReadDeviceSettings; the measurement above only confirms
        // that the printer still answers.
        const int w = preview_.physicalWidth, h = preview_.physicalHeight;
        // Entry 0 is black and entry 1 white, which CopyPageToTarget relies on when it sets a bit
        // for a light pixel.
        static const RgbQuad kMono[2] = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}};
        CDibImage& image = target_->Image();
        image.Free();
        if (image.Create(w, h, colour_ ? 24 : 1, 0, colour_ ? nullptr : kMono) != 0)
            return 33;
        // Drawing is done in 32 bits even for a two-colour page; CopyPageToTarget reduces it
        // afterwards.
        page_ = QImage(w, h, QImage::Format_RGB32);
        if (page_.isNull()) {
            ReleaseDocument();
            target_->ReleaseImages();
            return 32;
        }
        // The preview's own resolution, so that fonts in points keep their
        // size on the page.
        if (preview_.paperWidthMm > 0 && preview_.paperHeightMm > 0) {
            // For example, 1050 pixels across 210 mm give 5000 dots per metre.
            page_.setDotsPerMeterX(Round(w * 1000.0 / preview_.paperWidthMm));
            page_.setDotsPerMeterY(Round(h * 1000.0 / preview_.paperHeightMm));
        }
        // A new QImage has undefined contents.
        page_.fill(Qt::white);
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(&page_)) {
            ReleaseDocument();
            target_->ReleaseImages();
            return 31;
        }
        docMode_ = 1;
    }
    painter_->setRenderHint(QPainter::TextAntialiasing);
    painter_->setBackgroundMode(Qt::TransparentMode);
    // Set only after every step that can fail, so a failed start never counts as an open document.
    open_ = true;
    pagesEnded_ = 0;
    if (out)
        *out = painter_.get();
    return 0;
}

int CPrinterDevice::EndPage()
{
    if (!open_)
        return mode_ == 0 ? 20 : 30;
    if (docMode_ == 0) {
        // The recording has to be ended before the job takes the page.
        painter_->end();
        const int r = job_->AddPage(*picture_);
        // The same painter object carries on, so a caller may keep it.
        picture_ = std::make_unique<printq::PagePicture>(caps_);
        // The next page begins before the result is looked at, so after a failed page the painter
        // is still active and the document stays open until EndDocument. begin resets the painter,
        // which is why the hint is set again; a caller's pen and font have to be set again too.
        painter_->begin(picture_.get());
        painter_->setRenderHint(QPainter::TextAntialiasing);
        if (r != printq::kJobOk)
            return 20;
    } else {
        if (!target_)
            return 30;
        // Painting has to be finished before the page's pixels are read.
        painter_->end();
        CopyPageToTarget();
        page_.fill(Qt::white);
        painter_->begin(&page_);
        painter_->setRenderHint(QPainter::TextAntialiasing);
    }
    ++pagesEnded_;
    return 0;
}

int CPrinterDevice::EndDocument()
{
    // Without an open document, printing reports an error, while a preview still releases the
    // target's images and succeeds.
    if (!open_) {
        if (mode_ == 0)
            return 20;
        if (target_)
            target_->ReleaseImages();
        return 0;
    }
    int r = 0;
    if (docMode_ == 0) {
        painter_->end();  // what was drawn after the last EndPage is dropped
        const int done = job_->Finish();
        // A document without a single page is not an error.
        r = (done == printq::kJobOk || done == printq::kJobEmpty) ? 0 : 20;
    } else if (target_) {
        target_->ReleaseImages();
    }
    // Runs whatever the result, so another BeginDocument is possible after a failure.
    ReleaseDocument();
    return r;
}

// Also undoes a start that failed halfway. The painter ends before the picture or image it draws
// on goes, and a pointer handed out by BeginDocument is invalid afterwards.
void CPrinterDevice::ReleaseDocument()
{
    if (painter_ && painter_->isActive())
        painter_->end();
    painter_.reset();
    picture_.reset();
    page_ = QImage();
    job_->Abort();
    open_ = false;
}

void CPrinterDevice::CopyPageToTarget()
{
    CDibImage& image = target_->Image();
    // The smaller of both sizes is used, so neither image is passed should they differ.
    const int w = std::min(image.Width(), page_.width());
    const int h = std::min(image.Height(), page_.height());
    if (image.IsEmpty())
        return;
    for (int y = 0; y < h; ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(page_.constScanLine(y));
        uint8_t* d = image.DisplayRow(y);
        if (image.BitCount() == 24) {
            for (int x = 0; x < w; ++x, d += 3) {
                // 24-bit rows store blue, green, red.
                d[0] = uint8_t(qBlue(s[x]));
                d[1] = uint8_t(qGreen(s[x]));
                d[2] = uint8_t(qRed(s[x]));
            }
        } else {
            // A two-colour page: each pixel becomes the nearer of black (0)
            // and white (1).
            std::memset(d, 0, size_t(image.Stride()));
            for (int x = 0; x < w; ++x) {
                // The weights add up to 1000, so the limit is 128 on the 0 to 255 scale. Pure
                // green gives 149685 and turns white; pure red gives 76245 and stays black. Pixel
                // 0 is the top bit of its byte, so x = 10 sets 0x20 in byte 1.
                const int lum = qRed(s[x]) * 299 + qGreen(s[x]) * 587 + qBlue(s[x]) * 114;
                if (lum >= 128 * 1000)
                    d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
    }
}
