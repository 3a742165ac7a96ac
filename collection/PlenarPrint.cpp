// Collection printing: the print dialog, the page box inside the margins,
// and the job with its progress window.
#include "collection/PlenarPrint.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "collection/PlenarPage.h"
#include "collection/PrintWaitDlg.h"
#include "platform/text/qt/QtText.h"

PrinterMetrics MeasurePrinter(const QPrinter& printer)
{
    PrinterMetrics m;
    m.widthMm = printer.widthMM();
    m.heightMm = printer.heightMM();
    m.widthPx = printer.width();
    m.heightPx = printer.height();
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    m.paperWidthPx = static_cast<int>(paper.width() + 0.5);
    m.paperHeightPx = static_cast<int>(paper.height() + 0.5);
    m.offsetX = static_cast<int>(page.left() - paper.left() + 0.5);
    m.offsetY = static_cast<int>(page.top() - paper.top() + 0.5);
    return m;
}

bool PrintPageBox(const PrinterMetrics& m, const std::array<int, 4>& margins, QRect* box)
{
    if (m.widthMm <= 0 || m.heightMm <= 0) return false;
    // Margins come from a file and may be anything: 64-bit arithmetic.
    const int64_t unprintableRight =
        static_cast<int64_t>(m.paperWidthPx) - m.widthPx - m.offsetX;
    const int64_t unprintableBottom =
        static_cast<int64_t>(m.paperHeightPx) - m.heightPx - m.offsetY;
    auto px = [](int mm, int res, int size) { return static_cast<int64_t>(mm) * res / size; };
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
    if (width * 1415 / 1000 > height)
        r = l + height * 708 / 1000;
    else
        b = t + width * 1415 / 1000;
    *box = QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
                 static_cast<int>(b - t));
    return true;
}

namespace {

const char kRangeCaption[] = "印刷範囲 （表紙は０ページになります）";

// Keeps the print dialog's range and copies fields as a collection needs
// them each time the dialog is shown or painted; the dialog resets them
// when another printer is chosen.
class PrintDialogHook : public QObject {
public:
    PrintDialogHook(QPrintDialog& dialog, int last) : QObject(&dialog), dialog_(dialog), last_(last)
    {
        dialog.installEventFilter(this);
        Apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (watched == &dialog_ &&
            (t == QEvent::Show || t == QEvent::Paint || t == QEvent::LayoutRequest)) {
            Apply();
            // The dialog sets its fields again once it is up: the numbers
            // are filled in after that, once.
            if (t == QEvent::Show)
                QTimer::singleShot(0, this, [this] {
                    Apply();
                    filled_ = true;
                });
        }
        return false;
    }

    void Apply()
    {
        if (auto* group = dialog_.findChild<QGroupBox*>(QStringLiteral("gbPrintRange"))) {
            const QString caption = qFromCp932(kRangeCaption);
            if (group->title() != caption) group->setTitle(caption);
        }
        auto* from = dialog_.findChild<QSpinBox*>(QStringLiteral("from"));
        auto* to = dialog_.findChild<QSpinBox*>(QStringLiteral("to"));
        if (from && to) {
            if (from->minimum() != 0 || from->maximum() != last_) from->setRange(0, last_);
            if (to->minimum() != 0 || to->maximum() != last_) to->setRange(0, last_);
            if (!filled_) {
                from->setValue(0);
                to->setValue(last_);
            }
        }
        if (auto* selection = dialog_.findChild<QAbstractButton*>(QStringLiteral("printSelection"))) {
            const QString text = QString::fromUtf16(u"表示中の頁");
            if (selection->text() != text) selection->setText(text);
        }
        // Choices a collection does not have: copies, collation, odd or
        // even pages, a list of pages, the current page.
        for (const char* name : {"copies", "label", "collate", "outputIcon", "reverse"}) {
            for (QWidget* w : dialog_.findChildren<QWidget*>(QString::fromLatin1(name))) {
                if (!IsInOutputSettings(w)) continue;
                if (std::string_view(name) == "collate" || std::string_view(name) == "outputIcon" ||
                    std::string_view(name) == "reverse") {
                    if (w->isVisible()) w->hide();
                } else if (w->isEnabled()) {
                    w->setEnabled(false);
                }
            }
        }
        for (const char* name : {"pagesRadioButton", "pagesLineEdit", "printCurrentPage",
                                 "pageSetLabel", "pageSetCombo"})
            if (auto* w = dialog_.findChild<QWidget*>(QString::fromLatin1(name)))
                if (!w->isHidden()) w->hide();
    }

private:
    // The copies fields lie in the "Output Settings" group of the copies tab.
    bool IsInOutputSettings(QWidget* w) const
    {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (p->objectName() == QLatin1String("groupBox")) return true;
        return false;
    }

    QPrintDialog& dialog_;
    int last_;
    bool filled_ = false;
};

}  // namespace

void AdaptPrintDialog(QPrintDialog& dialog, int last)
{
    // Without the fields below (another dialog) the dialog's own numbers
    // count from 1 for the cover.
    dialog.setMinMax(1, last + 1);
    dialog.setFromTo(1, last + 1);
    dialog.setPrintRange(QAbstractPrintDialog::PageRange);
    new PrintDialogHook(dialog, last);
}

PrintChoice ReadPrintChoice(const QPrintDialog& dialog)
{
    PrintChoice choice;
    auto* selection = dialog.findChild<QAbstractButton*>(QStringLiteral("printSelection"));
    auto* range = dialog.findChild<QAbstractButton*>(QStringLiteral("printRange"));
    auto* from = dialog.findChild<QSpinBox*>(QStringLiteral("from"));
    auto* to = dialog.findChild<QSpinBox*>(QStringLiteral("to"));
    if (selection && range && from && to) {
        if (selection->isChecked()) {
            choice.range = PrintChoice::ShownSpread;
        } else if (range->isChecked()) {
            choice.range = PrintChoice::PageRange;
            choice.from = from->value();
            choice.to = to->value();
        }
        return choice;
    }
    switch (dialog.printRange()) {
    case QAbstractPrintDialog::Selection: choice.range = PrintChoice::ShownSpread; break;
    case QAbstractPrintDialog::PageRange:
        choice.range = PrintChoice::PageRange;
        choice.from = dialog.fromPage() - 1;
        choice.to = dialog.toPage() - 1;
        break;
    default: break;
    }
    return choice;
}

void PrintRange(const PrintChoice& choice, int spread, int last, int* from, int* to)
{
    switch (choice.range) {
    case PrintChoice::ShownSpread:
        *from = spread - 1;
        *to = spread;
        break;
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

void CPlenarPage::Print(CPlenarData& model, int spread, const std::string& title, QWidget* parent)
{
    if (printing_) return;
    printing_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{printing_};

    const int last = model.PageCount() - 1;
    if (last < 0) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(qFromCp932(std::string("俳句集：") + title));
    if (!printer.isValid()) {
        model.Message("使用できるプリンタがありません");
        return;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection |
                      QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    AdaptPrintDialog(dialog, last);
    if (dialog.exec() != QDialog::Accepted) return;
    const PrintChoice choice = ReadPrintChoice(dialog);
    // The range is ours; the printer prints every page it is sent.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setCopyCount(1);
    // A PDF file has no unprintable border: the margins count from its edge.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);

    QRect box;
    if (!PrintPageBox(MeasurePrinter(printer), margins_, &box)) {
        model.Message("印刷時の余白が大きすぎます");
        return;
    }
    CPrintWaitDlg progress;
    int from = 0, to = 0;
    PrintRange(choice, spread, last, &from, &to);
    PrintPages(model, printer, box, from, to, progress);
}

int CPlenarPage::PrintPages(CPlenarData& model, QPrinter& printer, const QRect& box, int from,
                            int to, CPrintWaitDlg& progress, int* printed)
{
    const bool wasPrinting = printing_;
    printing_ = true;
    const int last = model.PageCount() - 1;
    if (from < 0) from = 0;
    if (to > last) to = last;
    int sent = 0;
    bool failed = false;
    QPainter painter;
    for (int i = from; i <= to; ++i) {
        if (progress.CheckCancel()) break;
        char text[64];
        std::snprintf(text, sizeof text, "%d/%d枚", i - from + 1, to - from + 1);
        progress.SetProgress(text);
        if (!painter.isActive()) {
            if (!painter.begin(&printer)) {
                failed = true;
                break;
            }
        } else if (!printer.newPage()) {
            failed = true;
            break;
        }
        // Only the pictures this page needs are decoded, and released again
        // unless they were decoded already (the shown pages keep theirs).
        const int loaded = model.LoadPictures(i, 1);
        RenderPage(model.Pages(), i, &painter, box);
        if (loaded == 1) model.LoadPictures(i, 0);
        ++sent;
    }
    if (painter.isActive() && !painter.end()) failed = true;
    if (printed) *printed = sent;
    printing_ = wasPrinting;
    if (failed) {
        model.Message("印刷できませんでした");
        return kPrintNotStarted;
    }
    return kPrintDone;
}
