/*
 * Runs the print dialog, from the stored settings to the printed pages or the preview. Prepare
 * lists the printers and fills the controls and table_, the copies of the chosen haiku. Preview
 * and print both go through PreparePrint, which reads the controls into settings_, has them
 * corrected and stored, and paginates layout_ for the sheet of device_. RunPrint relies on that
 * state and may follow only when PreparePrint gave 1. Item texts are fetched from table_ through
 * cursor_, both while measuring and while drawing.
 */
#include "childdlg/PrinterDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorStatic.h"
#include "base/core/LibString.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/ExchangeFileDlg.h"
#include "childdlg/FramePort.h"
#include "childdlg/msgdlg.h"
#include "childdlg/onlykudlg.h"
#include "childdlg/previewdlg.h"
#include "data/CalendarCaption.h"
#include "data/FontList.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "dib/PictureStatic.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/WindowPlacement.h"

namespace {

constexpr unsigned kHelpContext = 0x20000 + 137;
constexpr int kSampleHeight = 32;
// The caption lines are kept in 63-byte settings; the edits take no more.
constexpr int kCaptionBytes = 63;
// Paper choice stored when the combo shows none of the ten sheets: the
// printer keeps the sheet it has (as its properties dialog left it).
constexpr int kPaperOfPrinter = 10;

// The index is the check flag that BuildItems tests, so this order must match its code table. The
// last five labels each stand for two printed columns, name and evaluation.
const char* const kItemLabels[12] = {"俳句本文",     "季節",         "作者",         "詠んだ日",
                                     "詠んだ場所",   "対象となる場所", "メモ",         "句会　／評価",
                                     "投句１／評価", "投句２／評価", "投句３／評価", "投句４／評価"};
// The index is sheet * 2 + orientation, so odd entries are landscape. ApplyPaperSelection and
// OnProperties convert by this rule.
const char* const kPapers[10] = {"Ａ５－縦長", "Ａ５－横長", "Ｂ５－縦長", "Ｂ５－横長", "Ａ４－縦長",
                                 "Ａ４－横長", "Ｂ４－縦長", "Ｂ４－横長", "Ａ３－縦長", "Ａ３－横長"};
const char* const kHeaders[3] = {"付けない", "俳句帳の名称＋日付", "俳句帳の名称のみ"};
const char* const kFooters[3] = {"付けない", "１から始まるページ番号", "開始ページから始まるページ番号"};
const char* const kAlignH[4] = {"左詰", "中央", "右詰", "均等"};
const char* const kAlignV[4] = {"上詰", "中央", "下詰", "均等"};

const char kAskSuffix[] = "\n変更された設定値でよろしければ「続行」ボタンを選択して下さい。";

// The decimal value of an edit; text that is no number gives 0, and a value
// past the int range is held at its end.
int EditValue(const CColorEdit* edit)
{
    const std::string text = edit->GetWindowText();
    // strtol sets errno on overflow but never clears it, so an old ERANGE would be taken for this
    // call's.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    if (errno == ERANGE || v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

void SetEditValue(CColorEdit* edit, int value) { edit->SetWindowText(std::to_string(value)); }

// Gives -1 for no match, which the caller passes on as no selection.
int FindExact(const CColorCombo* combo, const std::string& text)
{
    for (int i = 0; i < combo->GetCount(); ++i)
        if (combo->GetLBText(i) == text) return i;
    return -1;
}

// pattern is used as a format and must contain exactly one %s, for the title. The result is cut at
// 511 bytes.
std::string WithTitle(const char* pattern)
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, GetSettingText(kSetTitle));
    return text;
}

}  // namespace

// Built on first use and shared by all dialogs; Prepare refills it, and the printer combo shows
// its rows in the same order.
CZfvTable& PrinterList()
{
    static CZfvTable list(100, 10000);
    return list;
}
int DefaultPrinterIndex = 0;

// Horizontal writing uses numbers 0 to 15, vertical 16 to 31. Horizontal with alignH 2 and alignV
// 0 gives 2 * 4 + 0 = 8, "a08"; the same choice in vertical writing reads kVertical[0][2] and
// gives "a16". In the vertical table right comes first and left third, because the columns start
// at the right.
std::string LayoutPictureName(int direction, int alignH, int alignV)
{
    alignH = std::clamp(alignH, 0, 3);
    alignV = std::clamp(alignV, 0, 3);
    // Vertical writing: rows by the alignment along the columns, the
    // columns from the right-hand start across.
    static const int kVertical[4][4] = {
        {18, 17, 16, 19}, {22, 21, 20, 23}, {26, 25, 24, 27}, {30, 29, 28, 31}};
    const int n = direction ? kVertical[alignV][alignH] : alignH * 4 + alignV;
    char name[8];
    std::snprintf(name, sizeof name, "a%02d", n);
    return name;
}

// Only builds and connects the controls; their values come from InitDialog. The controls are
// children of the dialog, which deletes them, so the raw pointers kept in members need no cleanup.
CPrinterDlg::CPrinterDlg(QWidget* parent) : QDialog(parent), cursor_(&table_)
{
    setObjectName(QStringLiteral("CPrinterDlg"));
    setWindowTitle(DialogCaption("印刷画面"));
    setWindowIcon(ApplicationIcon());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFont(DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.x(366), du.y(252));
    // Hidden while the order dialog runs: it comes back where it stood.
    ui::KeepOuterRect(this);
    device_.SetFileNameRefusal([this] { RefuseChosenFileName(this); });

    const auto label = [&](const char* text, int x, int y, int w) {
        auto* l = new QLabel(qFromCp932(text), this);
        l->setGeometry(du.rect(x, y, w, 10));
        return l;
    };
    const auto edit = [&](const char* name, int x, int y, int w, bool number, int bytes) {
        auto* e = new CColorEdit(this, number ? CColorEdit::StyleNumber | CColorEdit::StyleRight : 0);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(du.rect(x, y, w, 12));
        // The limit is in bytes, so a number edit with 3 takes at most three digits.
        e->SetLimitText(bytes);
        return e;
    };
    const auto combo = [&](const char* name, int x, int y, int w) {
        auto* c = new CColorCombo(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(du.rect(x, y, w, 14));
        c->setMaxVisibleItems(20);
        return c;
    };
    const auto button = [&](const char* text, const char* name, int x, int y, int w) {
        auto* b = new QPushButton(qFromCp932(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(du.rect(x, y, w, 16));
        // Qt makes the buttons of a dialog auto-default, and Enter would then press the one with
        // the focus. With this off, Enter goes to the print button made default below.
        b->setAutoDefault(false);
        return b;
    };

    auto* group = new QGroupBox(qFromCp932("印刷する項目"), this);
    group->setGeometry(du.rect(6, 4, 156, 102));
    for (int i = 0; i < 12; ++i) {
        auto* box = new QCheckBox(qFromCp932(kItemLabels[i]), this);
        box->setObjectName(QStringLiteral("item%1").arg(i));
        const int column = i < 7 ? 0 : 1;
        const int line = i < 7 ? i : i - 7;
        box->setGeometry(du.rect(14 + 74 * column, 16 + 12 * line, 72, 11));
        items_[i] = box;
    }
    items_[0]->setEnabled(false);  // the haiku text is always printed

    label("プリンタ", 168, 8, 34);
    printer_ = combo("printer", 204, 6, 112);
    button("設定(&S)", "properties", 320, 5, 40);
    label("書体名", 168, 26, 34);
    font_ = combo("font", 204, 24, 112);
    label("用紙", 168, 44, 34);
    paper_ = combo("paper", 204, 42, 112);
    for (const char* p : kPapers) paper_->AddString(p);

    const unsigned sampleStyle =
        CColorStatic::StyleCenter | CColorStatic::StyleCenterImage | CColorStatic::StyleSunken;
    // The upright and the wide sample share one place; ShowSample shows one and hides the other.
    tall_ = new CColorStatic(std::string_view("あ"), this, sampleStyle);
    tall_->setObjectName(QStringLiteral("tallSample"));
    tall_->setGeometry(du.rect(326, 24, 24, 34));
    wide_ = new CColorStatic(std::string_view("あ"), this, sampleStyle);
    wide_->setObjectName(QStringLiteral("wideSample"));
    wide_->setGeometry(du.rect(320, 28, 36, 26));

    label("余白", 168, 64, 20);
    const char* const sides[4] = {"上", "下", "左", "右"};
    const char* const names[4] = {"marginTop", "marginBottom", "marginLeft", "marginRight"};
    for (int i = 0; i < 4; ++i) {
        label(sides[i], 190 + 38 * i, 64, 10);
        margins_[i] = edit(names[i], 200 + 38 * i, 62, 24, true, 3);
    }
    label("mm", 344, 64, 16);

    label("ヘッダ", 168, 82, 34);
    head_ = combo("head", 204, 80, 112);
    for (const char* h : kHeaders) head_->AddString(h);
    label("頁番号", 168, 98, 34);
    foot_ = combo("foot", 204, 96, 156);
    for (const char* f : kFooters) foot_->AddString(f);

    countBox_ = new QCheckBox(qFromCp932("俳句数"), this);
    countBox_->setObjectName(QStringLiteral("countBox"));
    countBox_->setGeometry(du.rect(8, 116, 44, 11));
    count_ = edit("count", 54, 115, 26, true, 3);
    label("句", 84, 117, 12);
    label("行間", 104, 117, 20);
    spacing_ = edit("spacing", 126, 115, 26, true, 3);
    label("mm", 156, 117, 16);
    label("始", 190, 117, 10);
    pages_[0] = edit("pageFirst", 202, 115, 30, true, 4);
    label("終", 240, 117, 10);
    pages_[1] = edit("pageLast", 252, 115, 30, true, 4);
    label("ページ", 286, 117, 24);

    const char* const captionLabels[2] = {"１行目", "２行目"};
    for (int i = 0; i < 2; ++i) {
        auto* box = new QCheckBox(qFromCp932(captionLabels[i]), this);
        box->setObjectName(QStringLiteral("captionBox%1").arg(i));
        box->setGeometry(du.rect(8, 134 + 16 * i, 44, 11));
        captionBoxes_[i] = box;
        captions_[i] = edit(i ? "caption2" : "caption1", 54, 133 + 16 * i, 306, false, kCaptionBytes);
    }

    label("文字方向", 8, 172, 42);
    const char* const directions[2] = {"横書き", "縦書き"};
    // Vertical writing comes first, at x 54, and horizontal second, at 54 + 46 = 100. The index in
    // direction_ remains the stored value.
    for (int d : {1, 0}) {
        auto* r = new QRadioButton(qFromCp932(directions[d]), this);
        r->setObjectName(QStringLiteral("direction%1").arg(d));
        // All radio buttons have the dialog as parent, so Qt's own exclusion would treat direction
        // and both alignments as one group. UpdateLayoutPicture keeps each group to one choice
        // instead, and also checks a button again that a second click has switched off.
        r->setAutoExclusive(false);
        r->setGeometry(du.rect(54 + 46 * (1 - d), 171, 44, 11));
        direction_[d] = r;
    }
    label("水平書式", 8, 188, 42);
    label("垂直書式", 8, 204, 42);
    for (int v = 0; v < 4; ++v) {
        auto* h = new QRadioButton(qFromCp932(kAlignH[v]), this);
        h->setObjectName(QStringLiteral("alignH%1").arg(v));
        h->setAutoExclusive(false);
        h->setGeometry(du.rect(54 + 40 * v, 187, 38, 11));
        alignH_[v] = h;
        auto* w = new QRadioButton(qFromCp932(kAlignV[v]), this);
        w->setObjectName(QStringLiteral("alignV%1").arg(v));
        w->setAutoExclusive(false);
        w->setGeometry(du.rect(54 + 40 * v, 203, 38, 11));
        alignV_[v] = w;
    }
    picture_ = new CPictureStatic(this);
    picture_->setObjectName(QStringLiteral("layoutPicture"));
    picture_->InitWindow();
    picture_->SetAttribute(kPsFill, 1);
    picture_->SetAttribute(kPsCentre, 1);
    picture_->SetAttribute(kPsFrame, 1);
    const QRect area = du.rect(232, 166, 0, 0);
    // Only the position follows the dialog font; the size is fixed in pixels.
    picture_->setGeometry(area.x(), area.y(), 76, 92);

    button("順序(&J)", "order", 6, 230, 50);
    button("確認(&P)", "preview", 204, 230, 50);
    QPushButton* print = button("印刷(&E)", "print", 258, 230, 50);
    button("閉じる(&X)", "close", 312, 230, 50);
    print->setDefault(true);

    // Button finds its control by object name, so these names must match those given above.
    connect(Button("order"), &QPushButton::clicked, this, &CPrinterDlg::OnOrder);
    connect(Button("preview"), &QPushButton::clicked, this, &CPrinterDlg::OnPreview);
    connect(print, &QPushButton::clicked, this, &CPrinterDlg::OnPrint);
    connect(Button("close"), &QPushButton::clicked, this, &CPrinterDlg::OnClose);
    connect(Button("properties"), &QPushButton::clicked, this, &CPrinterDlg::OnProperties);
    // clicked is emitted for the user's clicks and not for setChecked, so the handlers can set
    // boxes and radio buttons without calling themselves again.
    connect(countBox_, &QCheckBox::clicked, this, &CPrinterDlg::OnCountBox);
    for (int i = 0; i < 2; ++i)
        connect(captionBoxes_[i], &QCheckBox::clicked, this, [this, i] { OnCaptionBox(i); });
    for (int d = 0; d < 2; ++d)
        connect(direction_[d], &QRadioButton::clicked, this, [this, d] { Choose(0, d); });
    for (int v = 0; v < 4; ++v) {
        connect(alignH_[v], &QRadioButton::clicked, this, [this, v] { Choose(1, v); });
        connect(alignV_[v], &QRadioButton::clicked, this, [this, v] { Choose(2, v); });
    }
    connect(printer_, &CColorCombo::selChange, this, &CPrinterDlg::OnPrinterChanged);
    connect(font_, &CColorCombo::selChange, this, &CPrinterDlg::OnFontChanged);
    connect(paper_, &CColorCombo::selChange, this, &CPrinterDlg::OnPaperChanged);
}

CPrinterDlg::~CPrinterDlg() = default;

QPushButton* CPrinterDlg::Button(const char* objectName) const
{
    return findChild<QPushButton*>(QString::fromLatin1(objectName));
}

// Gives 2 when there is no printer, before any control is filled, and 0 when the dialog is ready
// to show. The message takes the parent window because this dialog is not visible yet.
int CPrinterDlg::Prepare(const CBitSet* rows)
{
    const int printers = device_.ListPrinters(&PrinterList(), &DefaultPrinterIndex);
    if (printers == 0) {
        CMsgDlg msg(parentWidget());
        msg.ShowMessage1(kMsgExclamation, "確認(&X)",
                         "このコンピュータにはプリンタが１台も接続されておりません。\n"
                         "プリンタを接続して再度印刷をお試し下さい。");
        return 2;
    }
    // A missing or empty selection becomes a set of one zero byte, so the later Test calls find no
    // row and the table stays empty.
    rows_.Create(rows && rows->GetBytes() > 0 ? rows->GetBytes() : 1);
    rows_.ClearAll();
    if (rows) rows_ |= *rows;
    InitDialog();
    return 0;
}

int CPrinterDlg::Run(const CBitSet* rows)
{
    if (Prepare(rows) != 0) return 2;
    return exec();
}

// Fills the controls from the stored settings, then selects the printer and copies the haiku.
// Prepare must have listed the printers and set rows_ before.
void CPrinterDlg::InitDialog()
{
    settings_ = LoadPrintSettings();
    const PrintSettings& s = settings_;
    for (int i = 0; i < 12; ++i) items_[i]->setChecked(s.check[i] != 0);
    direction_value_ = s.direction;
    alignHValue_ = s.alignH;
    alignVValue_ = s.alignV;
    UpdateLayoutPicture();

    const int32_t faces = BuildFontNameList(nullptr);
    font_->ResetContent();
    for (int32_t i = 0; i < faces; ++i)
        if (const char* face = GetFontName(i)) font_->AddString(face);
    font_->SetCurSel(FindExact(font_, s.font));
    sampleFont_ = QFont(textqt::resolveFace(std::string_view(s.font)).family);
    sampleFont_.setPixelSize(kSampleHeight);
    for (CColorStatic* sample : {tall_, wide_}) {
        sample->SetLabelFont(&sampleFont_);
        sample->SetColor(7, 0xFFFFFF);
    }

    // Any other value, such as kPaperOfPrinter, leaves the combo without a selection, and the
    // sheet set in the printer is kept.
    paper_->SetCurSel(s.paper >= 0 && s.paper < 10 ? s.paper : -1);
    tall_->hide();
    wide_->hide();
    if (s.paper >= 0 && s.paper < 10) ShowSample(s.paper % 2 == 1);

    ShowSettings();
    head_->SetCurSel(s.head);
    foot_->SetCurSel(s.foot);

    printer_->ResetContent();
    uint32_t last = 0;
    int32_t count = 0;
    PrinterList().GetCounts(&last, &count);
    for (int32_t i = 0; i < count; ++i) printer_->AddString(PrinterList().Get(static_cast<uint32_t>(i)));
    printer_->SetCurSel(DefaultPrinterIndex);
    // The printer has to be selected before the sheet is applied, since ApplyPaperSelection writes
    // to device_ and reads its settings back.
    device_.SelectPrinter(printer_->GetLBText(DefaultPrinterIndex).c_str());
    ApplyPaperSelection();

    // The print table: copies of the selected haiku in notebook order.
    table_.Create();
    cursor_.Attach(&table_);
    const int32_t rows = static_cast<int32_t>(SD_honbun_info2(5));
    // Going through the notebook by row number gives the starting order, which OnOrder can change.
    // A record that cannot be read is left out, so the table may hold fewer haiku than were
    // selected.
    for (int32_t r = 0; r < rows; ++r) {
        if (!rows_.Test(r)) continue;
        CZfvTable record;
        if (SD_honbun_getrecord(&record, r) == 1) table_.Append(&record);
    }
}

// The values of the edits and boxes that corrections can change.
void CPrinterDlg::ShowSettings()
{
    const PrintSettings& s = settings_;
    for (int i = 0; i < 4; ++i) SetEditValue(margins_[i], s.margin[i]);
    countBox_->setChecked(s.fixedCount != 0);
    count_->setEnabled(s.fixedCount != 0);
    SetEditValue(count_, s.count);
    SetEditValue(spacing_, s.spacing);
    SetEditValue(pages_[0], s.page[0]);
    SetEditValue(pages_[1], s.page[1]);
    captionBoxes_[0]->setChecked(s.caption[0] != 0);
    captionBoxes_[1]->setChecked(s.caption[1] != 0);
    captions_[0]->SetWindowText(s.caption1);
    captions_[1]->SetWindowText(s.caption2);
    // Has to come last, as it derives the state of the caption controls from the boxes set above.
    UpdateCaptionControls();
}

// Lines follow each other across the sheet in vertical writing and down it in horizontal writing,
// so the alignment that spreads them changes with the direction. LayoutVertical and
// LayoutHorizontal make the same choice when they call FitAcross.
bool CPrinterDlg::EvenAcross() const
{
    return direction_value_ ? alignHValue_ == 3 : alignVValue_ == 3;
}

void CPrinterDlg::UpdateLayoutPicture()
{
    // The three value members hold the choice and the buttons only show it. Setting every button
    // from them leaves exactly one checked in each group.
    direction_[1]->setChecked(direction_value_ == 1);
    direction_[0]->setChecked(direction_value_ == 0);
    for (int v = 0; v < 4; ++v) {
        alignH_[v]->setChecked(alignHValue_ == v);
        alignV_[v]->setChecked(alignVValue_ == v);
    }
    pictureName_ = LayoutPictureName(direction_value_, alignHValue_, alignVValue_);
    const std::string path = std::string(GetSettingText(kSetPicPartsFolder)) + "/" + pictureName_ + ".bmp";
    picture_->LoadFile(path.c_str());
    picture_->update();
    // An even spread across the lines needs the number of haiku per page.
    if (EvenAcross()) {
        countBox_->setChecked(true);
        count_->setEnabled(true);
    }
}

// which is 0 for the direction, 1 for the horizontal and 2 for the vertical alignment, as wired in
// the constructor.
void CPrinterDlg::Choose(int which, int value)
{
    if (which == 0) direction_value_ = value ? 1 : 0;
    if (which == 1) alignHValue_ = std::clamp(value, 0, 3);
    if (which == 2) alignVValue_ = std::clamp(value, 0, 3);
    UpdateLayoutPicture();
}

void CPrinterDlg::OnCountBox()
{
    // The box has toggled itself; an even spread keeps it on.
    if (EvenAcross()) countBox_->setChecked(true);
    count_->setEnabled(countBox_->isChecked());
}

// The second caption depends on the first: with the first off, its box is disabled but keeps its
// check, so switching the first on again brings back the earlier choice.
void CPrinterDlg::UpdateCaptionControls()
{
    const bool first = captionBoxes_[0]->isChecked();
    captions_[0]->SetEditable(first ? 1 : 0);
    captionBoxes_[1]->setEnabled(first);
    captions_[1]->SetEditable(first && captionBoxes_[1]->isChecked() ? 1 : 0);
}

void CPrinterDlg::OnCaptionBox(int index)
{
    (void)index;
    UpdateCaptionControls();
}

// The newly selected printer gets the sheet shown in the combo; without a selection there, it
// keeps its own.
void CPrinterDlg::OnPrinterChanged()
{
    const int sel = printer_->GetCurSel();
    if (sel < 0) return;
    device_.SelectPrinter(printer_->GetLBText(sel).c_str());
    ApplyPaperSelection();
}

void CPrinterDlg::OnFontChanged()
{
    // The assignment replaces the whole font, so the pixel size has to be set again.
    sampleFont_ = QFont(textqt::resolveFace(std::string_view(font_->GetWindowText())).family);
    sampleFont_.setPixelSize(kSampleHeight);
    for (CColorStatic* sample : {tall_, wide_}) {
        sample->SetLabelFont(&sampleFont_);
        sample->update();
    }
}

void CPrinterDlg::ShowSample(bool wide)
{
    wide_->setVisible(wide);
    tall_->setVisible(!wide);
}

void CPrinterDlg::OnPaperChanged()
{
    const int sel = paper_->GetCurSel();
    if (sel >= 0) ShowSample(sel % 2 == 1);
    ApplyPaperSelection();
}

// Entry 5 splits into sheet 2 and orientation 1, A4 landscape. With no selection nothing is
// written and the printer's own sheet stays. The settings are read back in both cases, so the
// metrics used for margins and layout follow the device.
void CPrinterDlg::ApplyPaperSelection()
{
    const int sel = paper_->GetCurSel();
    if (sel >= 0 && sel < 10) {
        const int orientation = sel % 2;
        const int paper = sel / 2;
        device_.SetSetting(kPrnOrientation, &orientation);
        device_.SetSetting(kPrnPaper, &paper);
    }
    device_.ReadDeviceSettings();
}

// Takes over what the printer's own dialog left: sheet 2 with orientation 1 selects entry 2 * 2 +
// 1 = 5. A sheet outside the five known sizes clears the combo, and ApplyPaperSelection then
// leaves the printer's sheet alone.
void CPrinterDlg::OnProperties()
{
    device_.ShowProperties(this);
    device_.ReadDeviceSettings();
    const int orientation = device_.GetSetting(kPrnOrientation);
    const int paper = device_.GetSetting(kPrnPaper);
    ShowSample(orientation == 1);
    paper_->SetCurSel(paper >= 0 && paper < 5 ? paper * 2 + orientation : -1);
}

// The order dialog works on table_ itself, so its new order holds for every later preview and
// print from this dialog.
void CPrinterDlg::OnOrder()
{
    COnlyKuDlg dlg(this);
    dlg.table = &table_;
    dlg.records = nullptr;
    dlg.mode = kOnlyKuPrintOrder;
    dlg.SetTexts(WithTitle("%s - 印刷する俳句の順序変更").c_str(), "印刷順序を変更します。",
                 "俳句を選択して上下ボタンで調整して下さい。");
    // Hidden as a window only: QDialog::setVisible(false) would end this
    // dialog's own modal loop, and it would never come back.
    QWidget::setVisible(false);
    dlg.exec();
    QWidget::setVisible(true);
    // The rows now stand in the new order; the cursor reads them afresh.
    cursor_.Clear(0);
}

// Closing saves the settings too. Corrections are made without a message, as nothing is about to
// be printed.
void CPrinterDlg::OnClose()
{
    ReadPrintSettings(nullptr);
    QDialog::reject();
}

// Qt calls this for Escape and for the window's close button, so these also save. OnClose names
// QDialog::reject explicitly, or the two would call each other without end.
void CPrinterDlg::reject() { OnClose(); }

// Takes the controls into settings_, corrects and stores them, and shows them again if anything
// changed. The result is 1 after a correction, with the texts added to message, and 0 otherwise.
// Margins are checked against the metrics of device_, so a newly chosen sheet must have been
// applied before.
int CPrinterDlg::ReadPrintSettings(std::string* message)
{
    PrintSettings& s = settings_;
    for (int i = 0; i < 12; ++i) s.check[i] = items_[i]->isChecked() ? 1 : 0;
    s.check[0] = 1;
    s.direction = direction_value_;
    s.alignH = alignHValue_;
    s.alignV = alignVValue_;
    s.font = font_->GetWindowText();
    const int paper = paper_->GetCurSel();
    s.paper = paper >= 0 && paper < 10 ? paper : kPaperOfPrinter;
    for (int i = 0; i < 4; ++i) s.margin[i] = EditValue(margins_[i]);
    // A combo without a selection gives -1, which becomes 0, no header.
    s.head = std::max(0, head_->GetCurSel());
    s.foot = std::max(0, foot_->GetCurSel());
    s.caption[0] = captionBoxes_[0]->isChecked() ? 1 : 0;
    // The second line counts as off while its box is disabled.
    s.caption[1] = captionBoxes_[1]->isChecked() && captionBoxes_[1]->isEnabled() ? 1 : 0;
    s.fixedCount = countBox_->isChecked() ? 1 : 0;
    s.count = EditValue(count_);
    s.spacing = EditValue(spacing_);
    s.page[0] = EditValue(pages_[0]);
    s.page[1] = EditValue(pages_[1]);
    s.caption1 = CutCp932(captions_[0]->GetWindowText(), kCaptionBytes);
    s.caption2 = CutCp932(captions_[1]->GetWindowText(), kCaptionBytes);
    // A negative spacing has no meaning; it counts as none.
    if (s.spacing < 0) s.spacing = 0;

    std::string text;
    const int result = CorrectPrintSettings(&s, device_.PrinterMetrics(), &text);
    // The stored second flag is the box's own state.
    const int storedSecond = captionBoxes_[1]->isChecked() ? 1 : 0;
    // With the first caption off and the second box checked, settings_ holds 0 for the second,
    // while the store gets 1 and the check survives to the next run. ShowSettings reads settings_,
    // so the box's state is lent to it below for that call and then taken back.
    PrintSettings stored = s;
    stored.caption[1] = storedSecond;
    StorePrintSettings(stored);
    if (result) {
        const int second = s.caption[1];
        s.caption[1] = storedSecond;
        ShowSettings();
        s.caption[1] = second;
        if (message) *message += text;
    }
    return result;
}

void CPrinterDlg::Notice(const std::string& text, const char* button)
{
    CMsgDlg msg(this);
    msg.ShowMessage1(kMsgExclamation, button, text.c_str());
}

// True only for the first button, the one that goes on.
bool CPrinterDlg::AskToGoOn(const std::string& corrections)
{
    const std::string text = corrections + kAskSuffix;
    CMsgDlg msg(this);
    return msg.ShowMessage2(kMsgExclamation, "続行(&E)", "再設定(&X)", text.c_str()) == 1;
}

int CPrinterDlg::PreparePrint()
{
    // The sheet goes to the device first, because ReadPrintSettings compares the margins with the
    // sheet size.
    ApplyPaperSelection();
    std::string text;
    // The question is asked only when something was corrected. Refusing it returns to the dialog,
    // where the corrected values are already shown and stored.
    if (ReadPrintSettings(&text) && !AskToGoOn(text)) return 0;

    // The settings keep top, bottom, left, right; the device gets left, top, right, bottom. Top
    // 20, bottom 10, left 5 and right 15 are passed as 5, 20, 15, 10.
    const int margins[4] = {settings_.margin[2], settings_.margin[0], settings_.margin[3],
                            settings_.margin[1]};
    device_.SetSetting(kPrnMargins, margins);
    // Read again so that the metrics given to Paginate include the corrected margins.
    device_.ReadDeviceSettings();

    text.clear();
    // Laid out for the printer's page in both modes: the preview draws the
    // same page scaled, so it shows the pages as they will be printed.
    const int result = layout_.Paginate(
        &settings_, device_.PrinterMetrics(), table_.Count(), [] {
            // A stored order must hold 18 column ids; without one the default order applies.
            const int32_t* order = GetSettingInts(kSetListColumnOrder);
            if (!order) return DefaultColumnOrder();
            return std::vector<int>(order, order + 18);
        }(),
        [this](int row, int code, std::string* out) { return ItemText(row, code, out); }, &text);
    // Gap and page range corrections are stored and shown as the others.
    StorePrintSettings([this] {
        // As in ReadPrintSettings, the second flag is stored as the box shows it.
        PrintSettings stored = settings_;
        stored.caption[1] = captionBoxes_[1]->isChecked() ? 1 : 0;
        return stored;
    }());
    SetEditValue(spacing_, settings_.spacing);
    SetEditValue(pages_[0], settings_.page[0]);
    SetEditValue(pages_[1], settings_.page[1]);
    // Tested after storing and showing, so a spacing or page range that Paginate changed is kept
    // even when the print is refused. There is nothing to go on with here, so the text is only
    // shown.
    if (result == 2) {
        Notice(text, "確認(&X)");
        return 0;
    }
    if (result == 1 && !AskToGoOn(text)) return 0;
    return 1;
}

// The callback behind Paginate and RenderPage. Codes from 80 must be tested before those from 64,
// since they pass both tests: 81 is the evaluation of entry 1, 65 its name, and lower codes are
// columns of the record. On false, Measure ignores the text and DrawColumns prints an empty line.
bool CPrinterDlg::ItemText(int row, int code, std::string* out)
{
    if (cursor_.Move(row) != 0) return false;
    CLibString text;
    int32_t r;
    if (code >= 80)
        r = cursor_.GetSubEntryText(&text, code - 80, kEntryColumnEvaluation);
    else if (code >= 64)
        r = cursor_.GetSubEntryText(&text, code - 64, kEntryColumnName);
    else
        r = cursor_.GetColumnText(&text, code);
    if (r != 0) return false;
    out->assign(text.Text(), static_cast<size_t>(text.Length()));
    return true;
}

// Joins the notebook's name and, for head 1, the calendar text. The zeroed buffer leaves the name
// empty if nothing is written to it. The text is also built for head 0, where DrawHeaderFooter
// does not print it.
std::string CPrinterDlg::HeaderText() const
{
    char name[kSettingPathBytes] = {};
    GetNotebookAttr(name, IndexOfNotebook(GetSettingInt(kSetCurrentNotebook)), kNotebookAttrName,
                    sizeof name);
    std::string text = name;
    if (settings_.head == 1) {
        text += " - ";
        text += GetCalendarCaption();
    }
    return text;
}

int CPrinterDlg::RunPrint(bool preview)
{
    const PrintTextFunc texts = [this](int row, int code, std::string* out) {
        return ItemText(row, code, out);
    };
    const std::string header = HeaderText();
    // The preview gets the addresses of the same device, layout and settings, and opens on the
    // first page of the range.
    if (preview) {
        CPreviewDlg dlg(this);
        return dlg.Run({&device_, &layout_, &settings_, texts, header}, settings_.page[0]);
    }
    QPainter* painter = nullptr;
    const int begun = device_.BeginDocument(&painter, 0, GetSettingText(kSetTitle));
    if (begun != 0) return begun;
    // Both ends are printed. Paginate has put the range inside the existing pages, so RenderPage
    // could fail only for lack of a painter.
    for (int p = settings_.page[0]; p <= settings_.page[1]; ++p) {
        if (layout_.RenderPage(painter, p, settings_, texts, header) != 0) break;
        // A page that cannot go into the document ends the job undelivered.
        const int ended = device_.EndPage();
        if (ended != 0) {
            // The document has been begun and must be ended here too, but the code of the failed
            // page is the one returned.
            device_.EndDocument();
            return ended;
        }
    }
    return device_.EndDocument();
}

// The mode is 1 for the preview and 0 for printing. It is set before PreparePrint so that the
// device settings read there belong to that mode.
void CPrinterDlg::OnPreview()
{
    const int mode = 1;
    device_.SetSetting(kPrnMode, &mode);
    if (!PreparePrint()) return;
    const int code = RunPrint(true);
    if (code != 0)
        Notice(msgdlg::Format("印刷のプレビューに失敗しました。\nエラーコードは[%d]です。\n"
                              "プリンタが正常に動作していることを確認の\n上で、再度印刷を実行して下さい。",
                              code),
               "確認");
}

void CPrinterDlg::OnPrint()
{
    const int mode = 0;
    device_.SetSetting(kPrnMode, &mode);
    if (!PreparePrint()) return;
    // Counts both ends: pages 1 to 10 need 10 sheets and print at once, 1 to 11 need 11 and ask
    // first.
    const int sheets = settings_.page[1] - settings_.page[0] + 1;
    if (sheets > 10) {
        CMsgDlg msg(this);
        const std::string text =
            msgdlg::Format("印刷用紙が %d 枚必要です。\n印刷を実行してもよろしいでしょうか。", sheets);
        if (msg.ShowMessage2(kMsgQuestion, "実行(&E)", "中止(&X)", text.c_str()) != 1) return;
    }
    const int code = RunPrint(false);
    // Without a name for the PDF file nothing was printed and nothing went
    // wrong: the dialog stays as it was.
    if (code != 0 && code != kPrnNoFileChosen)
        Notice(msgdlg::Format("印刷に失敗しました。\nエラーコードは[%d]です。\n"
                              "プリンタが正常に動作していることを確認の\n上で、再度印刷を実行して下さい。",
                              code),
               "確認");
}

// Only F1 is handled here; QDialog needs the other keys for Enter and Escape.
void CPrinterDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        FrameHelp(kHelpContext);
        return;
    }
    QDialog::keyPressEvent(event);
}
