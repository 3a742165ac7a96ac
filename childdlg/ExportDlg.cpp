/*
 * Lets the user choose how one notebook is written out, checks those choices and runs the export.
 * Run saves pending changes first, then Prepare fixes the notebook and its title, DoModal loads
 * the stored choices and OnOK does the work. OnOK turns the controls' values into an absolute path
 * with a settled extension and a list of column ids, and hands both to CSD_export. An array of
 * checks, indexed as in kItemTable, is the form shared by the check boxes, the stored list and the
 * item functions. initialised_ holds back control updates and the focus-driven chooser while
 * stored values are loaded.
 */
#include "childdlg/ExportDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdio>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorShared.h"
#include "base/core/FileList.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/ExchangeFileDlg.h"
#include "childdlg/FramePort.h"
#include "childdlg/msgdlg.h"
#include "data/ItemCatalog.h"
#include "data/NotebookList.h"
#include "data/SD_export.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

namespace {

const char kOk[] = "確認(&X)";

// The index addresses the check arrays and the stored list, so changing it would shift the meaning
// of lists already saved. The ids from 1001 on are those of the first position; BuildExportIds
// derives the later positions from them.
const ExportItemPair kItemTable[kExportItemCount] = {
    {0, 0},    {1, 1},    {2, 2},    {3, 3},    {4, 4},    {5, 5},
    {6, 6},    {7, 1001}, {8, 1002}, {9, 1003}, {10, 1004}, {11, 1005},
};

// Indexed like checks_. The first entry is empty because the haiku check gets its caption from a
// separate label.
const char* const kCheckNames[kExportItemCount] = {
    "", "作者", "季節", "詠んだ日", "場所", "対象", "メモ", "名称", "投句日", "掲載日", "評価", "備考",
};

// One failure code and the CP932 text shown for it.
struct Reason {
    int32_t code;
    const char* text;
};

const Reason kCommonReasons[] = {
    {-998, "指定フォルダ番号に対応する表示位置がない"},
    {-999, "出力形式が不正"},
};

// Codes such as -2 to -5 also occur in kTextReasons with another meaning, so a code can be read
// only together with its format.
const Reason kOwnReasons[] = {
    {-6, "書出先フォルダの作成に失敗"},
    {-5010, "書出先ファイルの作成に失敗"},
    {-5011, "書出先ファイルの保存に失敗（レコード番号管理の出力に失敗）"},
    {-5012, "書出先ファイルの保存に失敗（空きテーブルの出力に失敗）"},
    {-5013, "書出先ファイルの保存に失敗（実体の出力に失敗）"},
    {-5014, "書出先ファイルの保存に失敗"},
    {-3, "書出先ファイルの保存に失敗（ライトに失敗）"},
    {-2, "俳句データファイルパス取得に失敗"},
    {-5000, "俳句データ取得に失敗（ファイルが見つからない）"},
    {-5001, "俳句データ取得に失敗（ファイルの形式が違う）"},
    {-5002, "俳句データ取得に失敗（メモリ取得失敗）"},
    {-5003, "俳句データ取得に失敗（旧データの実体メモリ取得に失敗）"},
    {-5004, "俳句データ取得に失敗（旧データのfixptrメモリ取得に失敗）"},
    {-5005, "俳句データ取得に失敗（旧データのfixvoidメモリ取得に失敗）"},
    {-5006, "俳句データ取得に失敗"},
    {-10002, "作者データファイルパス取得に失敗"},
    {-15001, "作者データ取得に失敗（ファイルの形式が違う）"},
    {-15002, "作者データ取得に失敗（メモリ取得失敗"},
    {-15003, "作者データ取得に失敗（旧データの実体メモリ取得失敗"},
    {-15004, "作者データ取得に失敗（旧データのfixptrメモリ取得失敗"},
    {-15005, "作者データ取得に失敗（旧データのfixvoidメモリ取得失敗"},
    {-15006, "作者データ取得に失敗"},
    {-4, "データバージョン文字列取得に失敗"},
    {-5, "俳句帳タイトル取得に失敗"},
};

const Reason kTextReasons[] = {
    {-2, "書出先のフォルダ作成に失敗"},
    {-3, "書出先のファイル作成に失敗"},
    {-4, "書出先のファイルライトに失敗"},
    {-5, "書出元のファイルパス取得に失敗"},
};

// Gives null for an unknown code, so that the caller can go on to another table or to the code
// ranges.
template <size_t N>
const char* find(const Reason (&table)[N], int32_t code)
{
    for (const Reason& r : table) {
        if (r.code == code) return r.text;
    }
    return nullptr;
}

void notice(QWidget* parent, const char* text) { CMsgDlg(parent).ShowMessage1(kMsgInformation, kOk, text); }

bool ask(QWidget* parent, const char* text)
{
    // Any answer other than 1 counts as no.
    return CMsgDlg(parent).ShowMessage2(kMsgInformation, "はい(&Y)", "いいえ(&N)", text) == 1;
}

}  // namespace

void GetExportItemTable(const ExportItemPair** table, int* count)
{
    // Either pointer may be null when the caller wants just the other value.
    if (table) *table = kItemTable;
    if (count) *count = kExportItemCount;
}

// Sorts the items into two groups, counts the checked required ones in each and collects the names
// of the missing ones, from which the refusal is built.
std::string CheckExportItems(const int checks[kExportItemCount])
{
    struct Group {
        int checked = 0;
        int checkedRequired = 0;
        std::string missing;
    } groups[2];  // haiku items, position items
    int checked = 0;
    for (const ExportItemPair& p : kItemTable) {
        // An item the catalogue does not know is left out of the counts altogether.
        const ItemCatalogRow* row = FindGroupItem(p.id);
        if (!row) continue;
        Group& g = groups[row->group < 0 ? 0 : 1];
        const bool on = checks[p.index] != 0;
        if (on) {
            ++checked;
            ++g.checked;
            if (row->required) ++g.checkedRequired;
        } else if (row->required) {
            char name[64];
            // The comma goes before each name but the first, so the list needs no trimming at the
            // end.
            std::snprintf(name, sizeof name, "%s「%s」", g.missing.empty() ? "" : ",", row->name);
            g.missing += name;
        }
    }
    if (checked == 0) return "出力対象が１つも設定されていません。";
    std::string text;
    auto append = [&text](const std::string& names) {
        if (names.empty()) return;
        if (!text.empty()) text += ",";
        text += names;
    };
    // The haiku group must be complete in any case. The position group is held to its required
    // items only once one of its items is checked, so leaving it out entirely is accepted.
    if (groups[0].checkedRequired != CountRequiredItems()) append(groups[0].missing);
    if (groups[1].checked > 0 && groups[1].checkedRequired != CountRequiredGroupItems()) append(groups[1].missing);
    if (text.empty()) return std::string();
    char message[512];
    std::snprintf(message, sizeof message, "必須項目（%s）が出力対象に設定されていません。", text.c_str());
    return message;
}

// The order of the ids matters to the result: items of kind 0 come first and once, then items of
// kind 1 are repeated for each position. With 0, 7 and 9 checked, and the last two of kind 1, the
// list runs 0, 1001, 1003, 1101, 1103 and so on.
std::vector<int32_t> BuildExportIds(const int checks[kExportItemCount])
{
    std::vector<int32_t> ids;
    ids.reserve(kItemCatalogCount + 10);
    for (const ExportItemPair& p : kItemTable) {
        const ItemCatalogRow* row = FindItem(p.id);
        if (checks[p.index] && row && row->kind == 0) ids.push_back(p.id);
    }
    for (int32_t k = 0; k < kItemPositions; ++k) {
        for (const ExportItemPair& p : kItemTable) {
            const ItemCatalogRow* row = FindItem(p.id);
            // Each position lies 100 above the one before: id 1003 at k = 2 becomes 1203.
            if (checks[p.index] && row && row->kind == 1) ids.push_back(k * 100 + p.id);
        }
    }
    return ids;
}

// May lengthen path, so callers must use the changed path from here on. For text, "haiku" becomes
// "haiku.csv" and "haiku.dat" is kept as it is, since only the own extension is refused there.
std::string SettleExportExtension(int format, std::string& path)
{
    const std::string extension = PathExtension(path);
    if (format == 1) {
        if (extension.empty()) {
            path += ".csv";
        } else if (HasOwnExtension(path)) {
            return "指定された書出ファイル名は「Kestrin形式」のファイルです。\n"
                   "書出ファイル形式と、書出ファイルの形式を同じにしてください。";
        }
        return std::string();
    }
    // A format other than 1 is treated as the own format; OnOK has already turned away a missing
    // choice.
    if (extension.empty()) {
        path += std::string(".") + GetSettingText(kSetNameExchangeExt);
    } else if (!HasOwnExtension(path)) {
        return "指定された書出ファイル名は「Kestrin形式」のファイルでありません。\n"
               "書出ファイル形式と、書出ファイルの形式を同じにしてください。";
    }
    return std::string();
}

const char* ExportFailureReason(int format, int32_t code)
{
    // The common codes are looked up first and mean the same for both formats.
    if (const char* r = find(kCommonReasons, code)) return r;
    if (format == 0) {
        const char* r = find(kOwnReasons, code);
        return r ? r : "";
    }
    if (const char* r = find(kTextReasons, code)) return r;
    // Text failures can also come as ranges. The division drops the fraction towards zero, so
    // -20005 gives -2, as does everything from -20000 to -29999, while an unlisted code such as -7
    // gives 0 and so no reason.
    switch (code / 10000) {
    case -2: return "書出元のファイルロードに失敗";
    case -1: return "書出元データの内容取得に失敗";
    case -3: return "書出元データの投句情報内容取得に失敗";
    default: return "";
    }
}

CExportDlg::CExportDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CExportDlg"));
    setModal(true);
    // The font must be set before DialogUnits is built, because the units are computed from it.
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    const DialogUnits du(font());
    auto label = [&](const char* text, QRect r, QWidget* parent) {
        auto* l = new QLabel(qFromCp932(text), parent);
        l->setGeometry(r);
        return l;
    };
    // Statics and radios get a few pixels more than their template height,
    // so that the caption's descenders are not cut.
    auto line = [&](int x, int y, int w, int h) { return du.rect(x, y, w, h).adjusted(0, -2, 0, 3); };
    row_ = new CExchangeFileRow(this, du, "書出ファイル形式", "書出ファイル名", "設定(&S)",
                                [this] { return initialised_; }, [this] { OnChooseFile(); });

    auto* textGroup = new QGroupBox(qFromCp932("テキスト形式書出設定"), this);
    textGroup->setGeometry(du.rect(5, 45, 305, 105));
    // Children of the group box are placed in its coordinates.
    const QPoint g = du.rect(5, 45, 0, 0).topLeft();
    // Positions are written in dialog coordinates throughout; each nested box subtracts its own
    // top left corner, which keeps them comparable across boxes.
    auto inGroup = [&](QRect r) { return r.translated(-g); };
    auto* items = new QGroupBox(qFromCp932("項目"), textGroup);
    items->setGeometry(inGroup(du.rect(10, 57, 150, 88)));
    const QPoint ig = du.rect(10, 57, 0, 0).topLeft();
    auto inItems = [&](QRect r) { return r.translated(-ig); };
    for (int i = 0; i < kExportItemCount; ++i) checks_[i] = new QCheckBox(items);
    // The haiku check is always on and disabled; its caption is a static of
    // its own, so that it is not drawn greyed.
    checks_[0]->setGeometry(inItems(line(15, 70, 8, 10)));
    label("俳句(必須)", inItems(line(23, 70, 37, 10)), items)->setObjectName(QStringLiteral("haikuCaption"));
    for (int i = 1; i <= 6; ++i) {
        checks_[i]->setText(qFromCp932(kCheckNames[i]));
        checks_[i]->setGeometry(inItems(line(15, 70 + 11 * i, 65, 10)));
    }
    auto* entries = new QGroupBox(qFromCp932("句会／投句情報"), items);
    entries->setGeometry(inItems(du.rect(82, 69, 74, 72)));
    const QPoint eg = du.rect(82, 69, 0, 0).topLeft();
    for (int i = 7; i < kExportItemCount; ++i) {
        // The check boxes were created in the items box; those from 7 on move into the inner box
        // before they are placed in its coordinates.
        checks_[i]->setParent(entries);
        checks_[i]->setText(qFromCp932(kCheckNames[i]));
        // Rows are 11 units apart and start at the box's first item: i = 7 is at 81, i = 11 at
        // 125.
        checks_[i]->setGeometry(line(92, 81 + 11 * (i - 7), 60, 10).translated(-eg));
    }
    auto* derivedGroup = new QGroupBox(qFromCp932("派生句"), textGroup);
    derivedGroup->setGeometry(inGroup(du.rect(165, 57, 140, 28)));
    const QPoint dg = du.rect(165, 57, 0, 0).topLeft();
    label("書出の有無", line(170, 70, 42, 10).translated(-dg), derivedGroup);
    derived_ = new QButtonGroup(this);
    auto* none = new QRadioButton(qFromCp932("なし"), derivedGroup);
    none->setGeometry(line(215, 70, 32, 10).translated(-dg));
    auto* with = new QRadioButton(qFromCp932("あり"), derivedGroup);
    with->setGeometry(line(250, 70, 32, 10).translated(-dg));
    derived_->addButton(none, 0);
    derived_->addButton(with, 1);
    // One entry is enough, since disabling a group box disables the boxes and controls inside it,
    // including the derived haiku radios.
    textOnly_ = {textGroup};

    ok_ = new CColorButton(std::string_view("書出実行(&R)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(205, 160, 50, 14));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(260, 160, 50, 14));
    setFixedSize(du.x(316), du.y(181));

    connect(row_->FormatGroup(), &QButtonGroup::idClicked, this, [this](int) { UpdateControls(); });
    // Covers names set by code too: a chosen file reaches the field through SetFileName, and the
    // export button follows the field's change.
    connect(row_->FileEdit(), &CColorEdit::changed, this, &CExportDlg::UpdateControls);
    connect(ok_, &QPushButton::clicked, this, &CExportDlg::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CExportDlg::reject);
    // Starts at 1 because the haiku check is disabled and cannot be clicked.
    for (int i = 1; i < kExportItemCount; ++i) {
        connect(checks_[i], &QCheckBox::clicked, this, &CExportDlg::UpdateControls);
    }
}

CExportDlg::~CExportDlg() = default;

int CExportDlg::Run(QWidget* parent, int32_t number)
{
    const int saved = FrameSaveIfModified(1, 2);
    // Result 8 ends the run with a message, 0 and 9 go on to the dialog, and other results end it
    // silently. The save has to come first because the export reads the notebook from its folder.
    if (saved == 8) {
        CMsgDlg(parent).ShowMessage1(kMsgExclamation, kOk, "俳句帳の書出を中止しました。");
        return 2;
    }
    if (saved != 0 && saved != 9) return 2;
    CExportDlg dlg(parent);
    dlg.Prepare(number);
    return dlg.DoModal();
}

void CExportDlg::Prepare(int32_t number)
{
    number_ = number;
    index_ = IndexOfNotebook(number);
    // Zeroed, so an unknown notebook number leaves an empty title instead of stray bytes. The
    // number itself is still kept for the export.
    char name[kNotebookTitleRead + 1] = {};
    if (index_ >= 0) GetNotebookAttr(name, index_, kNotebookAttrName, sizeof name);
    title_ = name;
}

int CExportDlg::DoModal()
{
    // The stored choices are loaded afresh on each call, before the dialog is shown.
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

QAbstractButton* CExportDlg::OkButton() const { return ok_; }

QAbstractButton* CExportDlg::DerivedRadio(int value) const { return derived_->button(value); }

int CExportDlg::Format() const { return row_->Format(); }
int CExportDlg::Derived() const { return derived_->checkedId(); }

void CExportDlg::SetFormat(int format)
{
    row_->SetFormat(format);
    UpdateControls();
}

void CExportDlg::SetDerived(int derived) { CheckGroupButton(derived_, derived); }

std::string CExportDlg::FileName() const { return row_->FileName(); }

void CExportDlg::SetFileName(const std::string& path) { row_->SetFileName(path); }

int CExportDlg::Check(int index) const { return checks_[index]->isChecked() ? 1 : 0; }

void CExportDlg::SetCheck(int index, int on) { checks_[index]->setChecked(on != 0); }

void CExportDlg::OnInitDialog()
{
    // While this is false, changes made below do not run UpdateControls, and focus in the file
    // field does not open the chooser.
    initialised_ = false;
    SetDialogCaption("俳句帳書出設定");
    row_->SetFormat(GetSettingInt(kSetExportFileType));
    row_->Clear();
    int32_t stored[kSettingItemListRoom] = {};
    const int32_t count = GetItemList('D', stored);
    // Entries missing from the stored list count as checked. With 8 stored, indexes 0 to 7 follow
    // the list and 8 to 11 are on; with none stored, all twelve are on.
    for (int i = 0; i < kExportItemCount; ++i) SetCheck(i, count == 0 || i >= count || stored[i] != 0);
    // Overrides a stored 0, since the haiku item must always be exported.
    SetCheck(0, 1);
    checks_[0]->setEnabled(false);
    CheckGroupButton(derived_, GetSettingInt(kSetExportDerived));
    initialised_ = true;
    // Run once by hand, because the updates triggered while loading were ignored.
    UpdateControls();
}

void CExportDlg::UpdateControls()
{
    if (!initialised_) return;
    const bool text = Format() == 1;
    for (QWidget* w : textOnly_) w->setEnabled(text);
    checks_[0]->setEnabled(false);
    std::string name = FileName();
    // A name made only of ASCII spaces counts as empty, the same test OnOK repeats before
    // exporting.
    ok_->setEnabled(name.find_first_not_of(' ') != std::string::npos);
}

void CExportDlg::OnChooseFile()
{
    const int format = Format();
    // The format decides which filter the chooser offers, so it has to be known first.
    if (format < 0) {
        notice(this, "書出ファイル形式が選択されていません。");
        return;
    }
    FileChooserRequest request;
    request.kind = kChooseSave;
    request.title = "保存ファイルの選択";
    request.filters = {format == 1 ? TextFormatFilter() : OwnFormatFilter()};
    std::string chosen;
    // The last exported file gives the starting folder and the notebook title the proposed name
    // when the field is empty. On cancel the field keeps its text.
    if (ChooseExchangeFile(this, request, FileName(), GetSettingText(kSetExportFileName), title_, chosen))
        SetFileName(chosen);
}

// Each test returns with the dialog still open. The tests that need no answer come before the
// questions, apart from the item check, which follows the overwrite question.
void CExportDlg::OnOK()
{
    const int format = Format();
    std::string path = FileName();
    if (format < 0) {
        notice(this, "書出ファイル形式が選択されていません。");
        return;
    }
    if (path.find_first_not_of(' ') == std::string::npos) {
        notice(this, "書出ファイル名が設定されていません。");
        return;
    }
    // Asked for with both formats, although the radios are enabled only for text; the value is
    // passed to the export and stored either way.
    if (Derived() < 0) {
        notice(this, "派生句の書出有無が選択されていません。");
        return;
    }
    std::string full;
    // The work goes on with full; the field keeps what it showed.
    if (!AbsolutePath(path, full)) {
        notice(this, "書出ファイルのフルパスが取得できませんでした。");
        return;
    }
    const std::string refused = SettleExportExtension(format, full);
    if (!refused.empty()) {
        notice(this, refused.c_str());
        return;
    }
    // Must follow the extension step, so that the file tested is the one written: for "haiku" as
    // text that is "haiku.csv". The save dialog itself was told not to ask about overwriting.
    if (pfs::exists(full.c_str())) {
        std::string question = "指定された書出ファイル名は既に存在します。\n\n「" + full + "」\n\n上書きしてよろしいですか？";
        if (!ask(this, question.c_str())) return;
    }
    int checks[kExportItemCount];
    for (int i = 0; i < kExportItemCount; ++i) checks[i] = Check(i);
    // Required items matter only to the text format; the own format goes on without this check.
    if (format == 1) {
        const std::string message = CheckExportItems(checks);
        if (!message.empty()) {
            notice(this, message.c_str());
            return;
        }
    }
    const std::vector<int32_t> ids = BuildExportIds(checks);
    if (!ask(this, "俳句帳の書出を行います。\nよろしいですか？")) return;
    CSD_export exporter;
    // ids has to outlive this call, as the exporter is given a pointer into it.
    const int32_t code = exporter.Export(number_, full.c_str(), format == 0 ? kExportOwnFormat : kExportText,
                                         Derived(), ids.data(), static_cast<int32_t>(ids.size()));
    if (code != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%sの俳句帳の書出に失敗しました。(Err=%d)\n\n%s\n",
                      format == 0 ? "Kestrin形式" : "テキスト形式", code, ExportFailureReason(format, code));
        notice(this, text);
        return;
    }
    // Reached only after a successful export, so a failed try leaves the remembered choices alone.
    // The path stored is the full one with its extension, and its folder is where the next chooser
    // can start.
    SetSettingInt(kSetExportFileType, format);
    SetSettingText(kSetExportFileName, full.c_str());
    SetItemList('D', checks, kExportItemCount);
    SetSettingInt(kSetExportDerived, Derived());
    notice(this, "俳句帳の書出に成功しました。");
    // Makes exec return Accepted, which DoModal turns into 1.
    accept();
}
