/*
 * Shows the pages of a print layout one at a time by running a preview document on the printer
 * object. Begin opens the document and draws the first page, ShowPage draws page_ with the painter
 * the document supplied, and EndPreview closes it; Run puts a modal exec between opening and
 * closing. The button slots change page_ or zoom_, update the picture frame and then let
 * UpdateButtons match the buttons to the new state. The device, layout and settings are held as
 * plain pointers, so they must outlive the open document.
 */
#include "childdlg/previewdlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "childdlg/FramePort.h"
#include "dib/PrinterDevice.h"
#include "dib/cpicframe.h"
#include "platform/text/qt/QtText.h"

namespace {
constexpr unsigned kPreviewHelpContext = 0x20000 + 136;
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 480;
}  // namespace

CPreviewDlg::CPreviewDlg(QWidget* parent) : CKestrinDialog(parent)
{
    SetDialogCaption("印刷プレビュー");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setMinimumSize(kMinWidth, kMinHeight);
    const auto button = [this](const char* text) {
        auto* b = new QPushButton(qFromCp932(text), this);
        b->setAutoDefault(false);
        return b;
    };
    prev_ = button("前頁(&B)");
    next_ = button("次頁(&N)");
    actual_ = button("等倍(&L)");
    whole_ = button("全体(&S)");
    close_ = button("閉じる(&X)");
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {prev_, next_, actual_, whole_}) row->addWidget(b);
    row->addStretch();
    row->addWidget(close_);
    auto* top = new QWidget(this);
    // setLayout makes the buttons children of this strip. resizeEvent finds the strip by its
    // object name, so the two names must agree.
    top->setLayout(row);
    top->setObjectName("buttons");
    frame_ = new CPictureFrame(this);
    frame_->SetAttribute(3, 0x808080);
    connect(prev_, &QPushButton::clicked, this, &CPreviewDlg::PrevPage);
    connect(next_, &QPushButton::clicked, this, &CPreviewDlg::NextPage);
    connect(actual_, &QPushButton::clicked, this, &CPreviewDlg::ActualSize);
    connect(whole_, &QPushButton::clicked, this, &CPreviewDlg::WholePage);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    resize(800, 900);
}

// Ends a document still open after Begin was used without Run; the device must still exist then.
CPreviewDlg::~CPreviewDlg() { EndPreview(); }

int CPreviewDlg::Begin(const PreviewSource& source, int firstPage)
{
    source_ = source;
    page_ = std::max(1, firstPage);
    // 30 reports a missing device, layout or settings before anything is opened; other nonzero
    // results come from BeginDocument.
    if (!source_.device || !source_.layout || !source_.settings) return 30;
    frame_->InitWindow();
    // The target is set before the document begins, and BeginDocument fills in painter_.
    source_.device->SetPreviewTarget(frame_);
    painter_ = nullptr;
    const int r = source_.device->BeginDocument(&painter_, 1, "");
    if (r != 0) return r;
    // Must be set before ShowPage, which draws nothing while the document is closed.
    open_ = true;
    ShowPage();
    frame_->SetZoom(0);
    frame_->ReplayOverlay();
    zoom_ = 0;
    UpdateButtons();
    return 0;
}

void CPreviewDlg::EndPreview()
{
    // Makes a second call do nothing: after Run has ended the document, the destructor calls this
    // again.
    if (!open_) return;
    open_ = false;
    source_.device->EndDocument();
}

int CPreviewDlg::Run(const PreviewSource& source, int firstPage)
{
    const int r = Begin(source, firstPage);
    if (r != 0) return r;
    exec();
    EndPreview();
    return 0;
}

// The page into the preview image, copied to the frame by EndPage, and the
// margin guides over it.
void CPreviewDlg::ShowPage()
{
    if (!open_) return;
    CPrinterDevice* dev = source_.device;
    // The document's painter carries on from page to page. A layout made for
    // the printer's page is drawn as it is printed, scaled to the preview's
    // sheet (whose origin is the paper's corner, not the printable one), so
    // the preview shows the printed pages exactly.
    const PageMetrics& laid = source_.layout->Page();
    const PageMetrics& shown = dev->PreviewMetrics();
    // The same painter serves the following pages, so the scale and shift below must be undone, or
    // they would build up from page to page.
    painter_->save();
    // Equal sizes need no scaling, and a size of zero must not become a divisor. A layout page of
    // 4960 x 7016 on a sheet of 2480 x 3508 is scaled by 0.5. The shift comes after the scale and
    // so counts in layout pixels: an offset of 100 moves the drawing 50 on the sheet.
    if (laid.physicalWidth > 0 && laid.physicalHeight > 0 &&
        (laid.physicalWidth != shown.physicalWidth || laid.physicalHeight != shown.physicalHeight)) {
        painter_->scale(double(shown.physicalWidth) / laid.physicalWidth,
                        double(shown.physicalHeight) / laid.physicalHeight);
        painter_->translate(laid.offsetXPx, laid.offsetYPx);
    }
    source_.layout->RenderPage(painter_, page_, *source_.settings, source_.text, source_.header);
    painter_->restore();
    dev->EndPage();
    const PageMetrics& m = dev->PreviewMetrics();
    // The guides are built anew for each page; without clearing, every page turn would add four
    // more lines.
    frame_->ClearOverlay(0x010101);
    frame_->AddOverlayDash("1100");
    const ColorRef grey = 0xA0A0A0;
    // The guides run across the whole sheet, not just the print area: a top of 100 and a height of
    // 3300 put the horizontal ones at 100 and 3400.
    const int top = m.printTop, bottom = m.printTop + m.printHeight;
    const int left = m.printLeft, right = m.printLeft + m.printWidth;
    frame_->AddOverlayLine(0, top, m.physicalWidth, top, grey);
    frame_->AddOverlayLine(0, bottom, m.physicalWidth, bottom, grey);
    frame_->AddOverlayLine(left, 0, left, m.physicalHeight, grey);
    frame_->AddOverlayLine(right, 0, right, m.physicalHeight, grey);
    frame_->RefreshImage();
    frame_->ReplayOverlay();
}

// zoom_ is 0 for the whole page and 2 for actual size, and the button of the present mode is
// disabled. Without a layout the page count is 0, which disables the next button.
void CPreviewDlg::UpdateButtons()
{
    const int pages = source_.layout ? source_.layout->PageCount() : 0;
    prev_->setEnabled(page_ > 1);
    next_->setEnabled(page_ < pages);
    actual_->setEnabled(zoom_ != 2);
    whole_->setEnabled(zoom_ != 0);
}

void CPreviewDlg::PrevPage()
{
    // Checked here as well as in UpdateButtons, because the method is public and can be called
    // without the button.
    if (page_ <= 1) return;
    --page_;
    ShowPage();
    UpdateButtons();
}

void CPreviewDlg::NextPage()
{
    if (!source_.layout || page_ >= source_.layout->PageCount()) return;
    ++page_;
    ShowPage();
    UpdateButtons();
}

void CPreviewDlg::ActualSize()
{
    if (zoom_ == 2) return;
    zoom_ = 2;
    // The frame takes a zoom value of its own, 1000 here and 0 for the whole page; zoom_ only
    // records which mode is on.
    frame_->SetZoom(1000);
    frame_->ReplayOverlay();
    UpdateButtons();
}

void CPreviewDlg::WholePage()
{
    if (zoom_ == 0) return;
    zoom_ = 0;
    frame_->SetZoom(0);
    frame_->ReplayOverlay();
    UpdateButtons();
}

void CPreviewDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        FrameHelp(kPreviewHelpContext);
        return;
    }
    // Kept from QDialog, which would otherwise look for a default button to press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);  // Esc closes
}

void CPreviewDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // With buttons 24 high the row takes 32: the strip lies at y 4 with height 24 and the frame
    // starts at 32. In a window 900 high the frame gets 867.
    const int buttonRow = prev_->sizeHint().height() + 8;
    if (QWidget* top = findChild<QWidget*>("buttons")) top->setGeometry(4, 4, width() - 8, buttonRow - 8);
    if (frame_) {
        frame_->setGeometry(0, buttonRow, width(), height() - buttonRow - 1);
        // zoom_ is left alone, so resizing does not change the mode the buttons show. The overlay
        // is replayed as after the other zoom calls.
        frame_->SetZoom(-1);
        frame_->ReplayOverlay();
    }
}
