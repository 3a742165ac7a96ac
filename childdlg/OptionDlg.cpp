/*
 * Builds the option dialog, fills it from the settings store and writes it back when accepted. The
 * constructor creates and connects the controls and ends with initDialog, which loads the values
 * with change handling switched off. From then on each user change passes through onFontSelected
 * or onChange, which set changed_ and so enable the OK button. accept reads the controls again,
 * checks them in turn and stores only when every check has passed.
 */
#include "childdlg/OptionDlg.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <cstring>

#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorStatic.h"
#include "base/core/SjisText.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/FontList.h"
#include "data/Settings.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"

namespace {

constexpr int kSampleHeight = 28;  // pixels, as the sample fonts are made

// A sample font of a stored face (drawn with the nearest installed face).
QFont sampleFont(const std::string& face)
{
    QFont font(textqt::resolveFace(std::string_view(face)).family);
    font.setPixelSize(kSampleHeight);
    return font;
}

// The entry whose text is exactly this (bytes); -1 when none.
int findExact(const CColorCombo* combo, const char* text)
{
    // The first match wins. The -1 for no match goes straight to SetCurSel, and accept refuses a
    // negative index.
    for (int i = 0; i < combo->GetCount(); ++i)
        if (combo->GetLBText(i) == text) return i;
    return -1;
}

const char kOk[] = "確認(&X)";

}  // namespace

COptionDlg::COptionDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("COptionDlg"));
    SetHelpResource(135);
    setFont(DialogFont());
    // Positions below are in units of the dialog's font, so setFont has to come first.
    const DialogUnits du(font());
    setFixedSize(du.x(262), du.y(176));

    auto label = [&](const char* text, int y) {
        // The text starts two units below the row's top, to line up with the taller control beside
        // it.
        auto* l = new QLabel(qFromCp932(text), this);
        l->setGeometry(du.rect(10, y + 2, 92, 10));
    };
    label("俳句一覧の書体名", 12);
    label("俳句縦書きの書体名", 38);
    label("俳句縦書きの表示方法", 62);
    label("暦の表示方法", 78);
    label("最初に登録画面を開く", 94);
    label("自分の名前", 110);
    label("自動バックアップの実行", 128);

    listFont_ = new CColorCombo(this);
    listFont_->setObjectName(QStringLiteral("listFont"));
    listFont_->setGeometry(du.rect(104, 12, 120, 14));
    listFont_->setMaxVisibleItems(20);
    verticalFont_ = new CColorCombo(this);
    verticalFont_->setObjectName(QStringLiteral("verticalFont"));
    verticalFont_->setGeometry(du.rect(104, 38, 120, 14));
    verticalFont_->setMaxVisibleItems(20);

    const unsigned sampleStyle = CColorStatic::StyleCenter | CColorStatic::StyleCenterImage | CColorStatic::StyleSunken;
    listSample_ = new CColorStatic(std::string_view("あ"), this, sampleStyle);
    listSample_->setObjectName(QStringLiteral("listSample"));
    listSample_->setGeometry(du.rect(230, 6, 24, 24));
    verticalSample_ = new CColorStatic(std::string_view("あ"), this, sampleStyle);
    verticalSample_->setObjectName(QStringLiteral("verticalSample"));
    verticalSample_->setGeometry(du.rect(230, 32, 24, 24));

    struct Pair {
        const char* name;
        const char* first;
        const char* second;
        int y;
    };
    // The rows must stay in the order of Choice, because the index also selects groups_, radios_
    // and choices_. The gap between 94 and 128 is the row of the name field.
    const Pair pairs[kChoiceCount] = {
        {"layout", "上詰", "均等", 62},
        {"era", "西暦", "和暦", 78},
        {"start", "なし", "あり", 94},
        {"backup", "しない", "する", 128},
    };
    for (int c = 0; c < kChoiceCount; ++c) {
        groups_[c] = new QButtonGroup(this);
        for (int v = 0; v < 2; ++v) {
            auto* r = new QRadioButton(qFromCp932(v ? pairs[c].second : pairs[c].first), this);
            r->setObjectName(QString::fromLatin1(pairs[c].name) + QString::number(v));
            // Value 0 stands at 104 and value 1 at 154 units. The value is also the button's id in
            // the group and the digit at the end of its object name.
            r->setGeometry(du.rect(104 + 50 * v, pairs[c].y, 46, 12));
            groups_[c]->addButton(r, v);
            radios_[c][v] = r;
            // clicked comes from user action and not from setChecked, so checking a button in code
            // does not count as a change here.
            connect(r, &QRadioButton::clicked, this, &COptionDlg::onChange);
        }
    }

    name_ = new CColorEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setGeometry(du.rect(104, 110, 120, 14));
    // The settings store keeps the name in 255 bytes; the field says so.
    name_->SetLimitText(kSettingTextBytes - 1);

    ok_ = new CColorButton(std::string_view("決定(&X)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(150, 152, 50, 16));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(204, 152, 50, 16));
    // Stops Qt from making a focused button the default one, so the default stays with the OK
    // button set below.
    for (CColorButton* b : {ok_, cancel_}) b->setAutoDefault(false);
    ok_->setDefault(true);
    connect(ok_, &QAbstractButton::clicked, this, &COptionDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &COptionDlg::reject);

    connect(listFont_, &CColorCombo::selChange, this, [this] { onFontSelected(false); });
    connect(verticalFont_, &CColorCombo::selChange, this, [this] { onFontSelected(true); });
    connect(listFont_, &CColorCombo::editChange, this, &COptionDlg::onChange);
    connect(verticalFont_, &CColorCombo::editChange, this, &COptionDlg::onChange);
    connect(name_, &CColorEdit::changed, this, &COptionDlg::onChange);

    setTabOrder(listFont_, verticalFont_);
    QWidget* previous = verticalFont_;
    // The tab order follows the rows on screen: the name field is put in just before the backup
    // pair, so the chain runs fonts, layout, era, start, name, backup, then the two buttons.
    for (int c = 0; c < kChoiceCount; ++c) {
        if (c == kAutoBackup) {
            setTabOrder(previous, name_);
            previous = name_;
        }
        setTabOrder(previous, radios_[c][0]);
        setTabOrder(radios_[c][0], radios_[c][1]);
        previous = radios_[c][1];
    }
    setTabOrder(previous, ok_);
    setTabOrder(ok_, cancel_);

    // Must stay last, as it fills the controls created above.
    initDialog();
}

COptionDlg::~COptionDlg() = default;

int COptionDlg::ChoiceValue(int choice) const
{
    if (choice < 0 || choice >= kChoiceCount) return -1;
    return RadioPairValue(radios_[choice][0], radios_[choice][1]);
}

void COptionDlg::SetChoiceValue(int choice, int value)
{
    if (choice < 0 || choice >= kChoiceCount) return;
    SetRadioPair(groups_[choice], radios_[choice][0], radios_[choice][1], value);
    // Any value but 0 or 1, such as a damaged setting, is kept as -1 for no choice, which accept
    // refuses.
    choices_[choice] = value == 0 || value == 1 ? value : -1;
}

void COptionDlg::initDialog()
{
    // Filling the controls can raise their change signals; while this is 0 both handlers return at
    // once and the dialog does not count as changed.
    initialised_ = 0;
    OptionParams options{};
    LoadOptionParams(&options);
    SetDialogCaption("オプション設定");

    const int32_t faces = BuildFontNameList(nullptr);
    listFont_->ResetContent();
    verticalFont_->ResetContent();
    for (int32_t i = 0; i < faces; ++i) {
        const char* face = GetFontName(i);
        if (!face) continue;
        listFont_->AddString(face);
        // Windows names the variant of a face with glyphs turned for vertical writing by a leading
        // "@", so the vertical list offers each face in that form.
        verticalFont_->AddString(std::string("@") + face);
    }

    const std::string listFace = GetSettingText(kSetListFontName);
    // A stored face that is no longer installed selects nothing, and the user has to pick another
    // before the options can be stored.
    listFont_->SetCurSel(findExact(listFont_, listFace.c_str()));
    listSampleFont_ = sampleFont(listFace);
    // The label is handed the address of a member, which lives as long as the dialog; a local font
    // would not.
    listSample_->SetLabelFont(&listSampleFont_);
    listSample_->SetColor(7, GetSysColor(SysColor::Window));

    verticalFont_->SetCurSel(findExact(verticalFont_, options.verticalFont));
    if (options.verticalFont[0]) {
        // The sample is drawn with the plain face, so a leading "@" is skipped. With an empty
        // setting this block is passed over and the sample keeps its initial font.
        const char* face = options.verticalFont[0] == '@' ? options.verticalFont + 1 : options.verticalFont;
        verticalSampleFont_ = sampleFont(face);
        verticalSample_->SetLabelFont(&verticalSampleFont_);
        verticalSample_->SetColor(7, GetSysColor(SysColor::Window));
    }

    SetChoiceValue(kLayout, options.layoutMode);
    SetChoiceValue(kEra, options.eraFlag);
    SetChoiceValue(kStartWindow, options.startWindowFlag);
    SetChoiceValue(kAutoBackup, options.autoBackupFlag);
    name_->SetWindowText(GetSettingText(kSetUserName));
    SetImeOnFocus(name_, true);

    // Reset after the fill and before updateOk, so the dialog opens with the OK button disabled.
    changed_ = 0;
    initialised_ = 1;
    updateOk();
}

void COptionDlg::onFontSelected(bool vertical)
{
    if (!initialised_) return;
    // Set before the empty-text return below, so the selection counts as a change even when there
    // is no face to draw.
    changed_ = 1;
    updateOk();
    CColorCombo* combo = vertical ? verticalFont_ : listFont_;
    std::string face = combo->GetWindowText();
    if (face.empty()) return;
    if (vertical && face[0] == '@') face.erase(0, 1);
    QFont& font = vertical ? verticalSampleFont_ : listSampleFont_;
    CColorStatic* sample = vertical ? verticalSample_ : listSample_;
    font = sampleFont(face);
    sample->SetLabelFont(&font);
    sample->SetColor(7, GetSysColor(SysColor::Window));
    sample->update();
}

void COptionDlg::onChange()
{
    if (!initialised_) return;
    // Reads all pairs again, since the handler is shared by every radio button, both combos and
    // the name field and is not told which one changed.
    for (int c = 0; c < kChoiceCount; ++c) choices_[c] = ChoiceValue(c);
    changed_ = 1;
    updateOk();
}

// changed_ is not taken back when the user restores the old value, so the button stays enabled.
void COptionDlg::updateOk() { ok_->setEnabled(changed_ == 1); }

void COptionDlg::accept()
{
    OptionParams options{};
    // Starts from the stored options, so members this dialog does not edit keep their values when
    // the structure is saved whole.
    LoadOptionParams(&options);
    for (int c = 0; c < kChoiceCount; ++c) choices_[c] = ChoiceValue(c);
    CMsgDlg msg(this);
    // Each refusal returns before the first write below, so the settings stay as they were and the
    // dialog stays open.
    auto refuse = [&](const char* text) { msg.ShowMessage1(kMsgInformation, kOk, text); };

    const int listIndex = listFont_->GetCurSel();
    if (listIndex < 0) return refuse("俳句一覧の書体名が選択されていません。");
    const std::string listFace = listFont_->GetLBText(listIndex);
    const int verticalIndex = verticalFont_->GetCurSel();
    if (verticalIndex < 0) return refuse("俳句縦書きの書体名が選択されていません。");
    // At most 255 bytes, whole characters.
    const std::string vertical = verticalFont_->GetLBText(verticalIndex);
    size_t keep = 0;
    // Counts whole characters, so a two-byte one is never cut. With a limit of 255 and 254 bytes
    // kept, a two-byte character would make 256, so the loop stops at 254 and the end mark goes
    // there.
    while (keep < vertical.size()) {
        const size_t len = size_t(SjisCharLen(vertical.c_str() + keep));
        if (keep + len > sizeof options.verticalFont - 1) break;
        keep += len;
    }
    std::memcpy(options.verticalFont, vertical.data(), keep);
    options.verticalFont[keep] = 0;
    // -1 means that neither button of the pair is checked.
    if (choices_[kLayout] < 0) return refuse("俳句縦書きの表示方法が選択されていません。");
    options.layoutMode = choices_[kLayout];
    if (choices_[kEra] < 0) return refuse("暦の表示方法が選択されていません。");
    options.eraFlag = choices_[kEra];
    if (choices_[kStartWindow] < 0) return refuse("最初に登録画面を開くスイッチが選択されていません。");
    options.startWindowFlag = choices_[kStartWindow];
    const std::string name = name_->GetWindowText();
    if (choices_[kAutoBackup] < 0) return refuse("自動バックアップスイッチが選択されていません。");
    options.autoBackupFlag = choices_[kAutoBackup];

    // All checks have passed here. The list face and the name are settings of their own, apart
    // from the option structure, so three calls are needed.
    SetSettingText(kSetListFontName, listFace.c_str());
    SaveOptionParams(&options);
    SetSettingText(kSetUserName, name.c_str());
    QDialog::accept();
}
