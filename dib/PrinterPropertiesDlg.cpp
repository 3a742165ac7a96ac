/*
 * Shows the paper, orientation and colour of print jobs as a combo box and two pairs of radio
 * buttons, and hands back the choice. The constructor keeps a copy of the settings it is given and
 * sets the controls from them; from then on the controls hold the choice. Settings() lays their
 * state over that copy and changes nothing itself. OK and cancel only end the dialog, so the
 * caller has to read Settings() after an accept and ignore it otherwise.
 */
#include "dib/PrinterPropertiesDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

#include "dib/PrinterDevice.h"
#include "platform/text/qt/QtText.h"

namespace {

// "A4（210 × 297 mm）": the sheet's name with its size, portrait.
QString PaperText(const QPageSize& size)
{
    const QSizeF mm = size.size(QPageSize::Millimeter);
    const int index = PrinterPaperIndex(size);
    // The five listed sheets take the names of the print settings; another sheet shows the name Qt
    // gives it.
    const QString name = index == kPrnPaperOther ? size.name() : QString::fromLatin1(PrinterPaperName(index));
    char dims[64];
    std::snprintf(dims, sizeof dims, "（%ld × %ld mm）", std::lround(mm.width()), std::lround(mm.height()));
    return name + qFromCp932(dims);
}

// A group of two choices side by side, added to layout; the first or the
// second is checked.
std::pair<QRadioButton*, QRadioButton*> ChoiceGroup(QDialog* dialog, QBoxLayout* layout, const char* title,
                                                    const char* first, const char* second, bool firstChecked)
{
    auto* box = new QGroupBox(qFromCp932(title), dialog);
    auto* row = new QHBoxLayout(box);
    auto* group = new QButtonGroup(dialog);
    auto* a = new QRadioButton(qFromCp932(first), box);
    auto* b = new QRadioButton(qFromCp932(second), box);
    for (QRadioButton* r : {a, b}) {
        group->addButton(r);
        row->addWidget(r);
    }
    (firstChecked ? a : b)->setChecked(true);
    layout->addWidget(box);
    return {a, b};
}

}  // namespace

CPrinterPropertiesDlg::CPrinterPropertiesDlg(QWidget* parent, const QString& printer,
                                             const printq::JobSettings& settings)
    : QDialog(parent), settings_(settings)
{
    setObjectName(QStringLiteral("PrinterProperties"));
    setWindowTitle(printer + qFromCp932(" のプロパティ"));
    // The font of the print dialog that opens it: each program's dialog font.
    if (parent) setFont(parent->font());
    auto* layout = new QVBoxLayout(this);

    auto* paperGroup = new QGroupBox(qFromCp932("用紙"), this);
    auto* form = new QFormLayout(paperGroup);
    paper_ = new QComboBox(paperGroup);
    // The paper index is stored as item data. For these five rows it also equals the row number,
    // which the selection below relies on.
    for (int i = 0; i < 5; ++i) paper_->addItem(PaperText(QPageSize(PrinterPaperId(i))), i);
    int current = PrinterPaperIndex(settings.pageSize);
    if (current == kPrnPaperOther) {
        // Another sheet, kept as the printer or the caller set it.
        paper_->addItem(PaperText(settings.pageSize), kPrnPaperOther);
        // 256 is not a row, so the selection moves to the row just added, which is row 5.
        current = paper_->count() - 1;
    }
    paper_->setCurrentIndex(current);
    form->addRow(qFromCp932("用紙サイズ(&S):"), paper_);
    layout->addWidget(paperGroup);

    std::tie(portrait_, landscape_) = ChoiceGroup(this, layout, "印刷の向き", "縦(&P)", "横(&L)",
                                                  settings.orientation != QPageLayout::Landscape);
    std::tie(colour_, mono_) = ChoiceGroup(this, layout, "色", "カラー(&C)", "モノクロ(&M)", settings.colour);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(qFromCp932("キャンセル"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

printq::JobSettings CPrinterPropertiesDlg::Settings() const
{
    // Starting from the copy keeps whatever the settings hold that has no control here.
    printq::JobSettings s = settings_;
    const int paper = paper_->currentData().toInt();
    // Index 256 fails this test and leaves the page size as it was passed in, so a custom sheet
    // survives an OK.
    if (paper >= 0 && paper < 5) s.pageSize = QPageSize(PrinterPaperId(paper));
    s.orientation = landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    s.colour = colour_->isChecked();
    return s;
}
