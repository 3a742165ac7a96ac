/*
 * Turns a comma-separated text file into a notebook by way of a dialog that maps file columns to
 * catalogue items. LoadCsv reads the preview and creates one unassigned entry per column; DoModal
 * then restores the last settings and binds the grid, which draws straight from those entries.
 * Assigning and releasing go through SetColumnField, which keeps the count that enables the
 * buttons. OnOK settles the name, checks the required items, builds item and column pairs and runs
 * the import, and the dialog ends with success only when that import succeeds.
 */
#include "childdlg/ImportCsvDlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "base/core/BufferedIO.h"
#include "base/core/FieldSplitter.h"
#include "base/core/LibString.h"
#include "base/core/SjisText.h"
#include "base/core/TextEncoding.h"
#include "base/core/ZfvTable.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/ExchangeFileDlg.h"
#include "childdlg/LogView.h"
#include "childdlg/dbcontcld.h"
#include "childdlg/msgdlg.h"
#include "data/ItemCatalog.h"
#include "data/NotebookList.h"
#include "data/SD_import.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"

namespace {

const char kOk[] = "確認(&X)";
const char kNone[] = "(なし)";
// Longest line handed to ReadLine for the preview; a longer one ends the preview there, keeping
// what was gathered so far.
constexpr int32_t kPreviewLineMax = 2047;

// These ids are or-ed into the flags of kColumns and come back as the column argument of the text
// callback in bindGrid, so the two places must agree.
enum : uint32_t { kColumnNumber = 0, kColumnShown = 1, kColumnItem = 2 };

// The row with a null caption closes the table; SetData is given no column count.
const SpreadColumnDef kColumns[] = {
    {"番号", 40, SpreadRight, kSpreadCallbackFlag | kColumnNumber},
    {"元ファイルの項目内容", 250, SpreadLeft, kSpreadCallbackFlag | kColumnShown},
    {"割当項目", 170, SpreadLeft, kSpreadCallbackFlag | kColumnItem},
    {nullptr, 0, 0, 0},
};

struct Reason {
    int32_t code;
    const char* text;
};

void notice(QWidget* parent, const char* text) { CMsgDlg(parent).ShowMessage1(kMsgInformation, kOk, text); }

// The text viewer, long lines kept whole.
void logViewer(QWidget* parent, const char* caption, const char* text)
{
    CLogView view(parent);
    view.Show(caption, text, 1);
}

// Shared by all dialogs of the program. SetImportErrorViewer puts logViewer in place of null, so
// OnOK can call it without a test.
ImportErrorViewer g_viewer = logViewer;

// Fields of one line as far as the preview needs them: how many there are,
// and their texts only when one of them may still fill a sample.
bool needsSplit(const char* line, const std::vector<std::string>& samples)
{
    // Counts separators outside quotes, so a,"b,c",d ends with field = 2, meaning three fields. A
    // doubled quote inside a quoted field toggles twice and changes nothing.
    size_t field = 0;
    bool quoted = false;
    // Steps by whole characters; the minimum of 1 keeps the loop moving if a length of 0 comes
    // back.
    for (const char* p = line; *p; p += std::max<int32_t>(1, SjisCharLen(p))) {
        if (*p == '"') quoted = !quoted;
        if (*p == ',' && !quoted) ++field;
    }
    // A field beyond the known columns, or a column without its sample yet.
    if (field + 1 > samples.size()) return true;
    // The test above guarantees field < samples.size(), so the index stays in range. An empty
    // sample means none found yet, as the "(なし)" filler is put in only after the last line is
    // read.
    for (size_t j = 0; j <= field; ++j) {
        if (samples[j].empty()) return true;
    }
    return false;
}

}  // namespace

ImportErrorViewer SetImportErrorViewer(ImportErrorViewer viewer)
{
    ImportErrorViewer previous = g_viewer;
    g_viewer = viewer ? viewer : logViewer;
    return previous;
}

// Makes a single pass. The first line gives the names and also seeds the samples; later lines only
// fill columns whose sample is still empty. If the first line splits into a, empty, c and the
// second into 1, 2, 3, 4, the names become a, (なし), c, (なし) and the samples a, 2, c, 4.
int32_t ReadCsvPreview(const char* path, CsvPreview& out)
{
    out = CsvPreview();
    // Judged as the import judges it: UTF-8 is read as CP932, and a file
    // with a NUL byte or bytes that are no CP932 (UTF-16, say) is no text;
    // a character CP932 lacks shows as "〓".
    CTextLineReader reader(0x8000);
    if (!path || !reader.Open(path)) return -1;
    if (reader.Encoding() == kTextNotText) return -2;
    std::vector<char> buffer(kPreviewLineMax + 2);
    char* line = buffer.data();
    CFieldSplitter splitter;
    bool first = true;
    bool anyField = false;
    std::vector<std::string>& samples = out.samples;
    for (;;) {
        // A read error or an overlong line ends the preview like the end.
        const int32_t r = reader.ReadLine(line, kPreviewLineMax);
        if (r <= 0) break;
        // The reader's count is one more than the text length, so an empty line gives 1 and stays
        // distinct from 0, which stops the loop.
        size_t length = static_cast<size_t>(r - 1);
        // 0x1A is the old DOS end-of-file mark. It is dropped at the end of a line; anywhere else
        // the control byte test below rejects the file.
        if (length > 0 && static_cast<unsigned char>(line[length - 1]) == 0x1A) line[--length] = '\0';
        // Testing single bytes is enough: the second byte of a CP932 character is at least 0x40
        // and is not 0x7F, so it cannot look like a control byte.
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return -2;
        }
        ++out.lines;
        // An empty first line still uses up the first-line role: the names stay empty and are
        // padded at the end, and the next line counts as data.
        if (length == 0) {
            first = false;
            continue;
        }
        anyField = true;
        // Splitting is the costly part, so once the samples are complete a long file is merely
        // scanned. The first line is split regardless, because its fields are the names.
        if (!first && !needsSplit(line, samples)) continue;
        const int32_t n = splitter.Split(line, ',', '\0', 2, kTrimSpace | kTrimTab | kTrimFullSpace | 0x40 | 0x80);
        const CZfvTable& fields = splitter.GetFields();
        for (int32_t j = 0; j < n; ++j) {
            const char* f = fields.Get(static_cast<uint32_t>(j));
            const std::string field = f ? f : "";
            if (first) {
                out.names.push_back(field);
                if (!field.empty()) {
                    // Empty fields do not grow the vector, so it can have gaps and can be shorter
                    // than names until both are resized below.
                    if (samples.size() <= static_cast<size_t>(j)) samples.resize(static_cast<size_t>(j) + 1);
                    samples[static_cast<size_t>(j)] = field;
                }
            } else if (!field.empty()) {
                if (samples.size() <= static_cast<size_t>(j)) samples.resize(static_cast<size_t>(j) + 1);
                if (samples[static_cast<size_t>(j)].empty()) samples[static_cast<size_t>(j)] = field;
            }
        }
        first = false;
    }
    // Lines that are all empty would give a grid without a column to assign.
    if (!anyField) return -3;
    // The longer of the two rows decides, so a column that first appears in a later line can be
    // assigned too.
    const size_t columns = std::max(out.names.size(), samples.size());
    out.names.resize(columns);
    samples.resize(columns);
    for (size_t j = 0; j < columns; ++j) {
        if (out.names[j].empty()) out.names[j] = kNone;
        if (samples[j].empty()) samples[j] = kNone;
    }
    return 0;
}

// Tallies assigned and missing required items per group, then reports the groups that are
// incomplete. Nothing assigned at all has its own message and is answered first, since listing
// missing items would not help there.
std::string CheckImportAssignments(const std::vector<ImportItemRow>& items)
{
    struct Group {
        int assigned = 0;
        int assignedRequired = 0;
        std::string missing;
    };
    Group groups[1 + kItemPositions];  // the haiku items, then positions 0-9
    int assigned = 0;
    for (const ImportItemRow& item : items) {
        const ItemCatalogRow* row = FindItem(item.id);
        // Ids the catalogue does not know are passed over and do not count as assigned.
        if (!row) continue;
        // A negative group goes to index 0 and position n to n + 1, so position 3 is counted in
        // groups[4].
        Group& g = groups[row->group < 0 ? 0 : 1 + row->group];
        if (item.column >= 0) {
            ++assigned;
            ++g.assigned;
            if (row->required) ++g.assignedRequired;
        } else if (row->required) {
            if (!g.missing.empty()) g.missing += ",";
            g.missing += std::string("「") + row->name + "」";
        }
    }
    if (assigned == 0) return "項目の割当が１つもされていません。";
    std::string text;
    for (int i = 0; i <= kItemPositions; ++i) {
        const Group& g = groups[i];
        const int required = i == 0 ? CountRequiredItems() : CountRequiredGroupItems();
        // A position group is optional as a whole and is checked only once one of its items is
        // assigned. Index 0 is checked even when it has none.
        if (i > 0 && g.assigned == 0) continue;
        if (g.assignedRequired == required || g.missing.empty()) continue;
        if (!text.empty()) text += ",";
        text += g.missing;
    }
    if (text.empty()) return std::string();
    char message[1024];
    std::snprintf(message, sizeof message, "必須項目（%s）の割当がされていません。", text.c_str());
    return message;
}

// Looks the code up directly in three tables and by its quotient by 10000 in one. Integer division
// drops the remainder, so -30007 gives -3 and the reason for setting the submission data, while
// plain -3 is the failed open. Codes between -9999 and 9999 have quotient 0, which the divided
// table does not hold, so the two kinds cannot collide.
const char* TextImportFailureReason(int32_t code)
{
    static const Reason exact[] = {
        {-999, "元データの形式の間違い"},
        {-3, "テキストファイルのオープンに失敗"},
        {-5, "テキストファイルのリードに失敗"},
        {-4, "ワークメモリ取得に失敗"},
        {-7, "データ取込初期処理に失敗"},
        {-8, "データ取込でデータが不正あり"},
    };
    static const Reason divided[] = {
        {-2, "俳句データの項目更新に失敗"},
        {-3, "俳句データの投句情報のセットに失敗"},
        {-4, "俳句データの１レコードのセットに失敗"},
    };
    static const Reason later[] = {
        {-11, "作業フォルダの削除（初期処理）に失敗"},
        {-18, "作業フォルダの削除（終了処理）に失敗"},
        {-12, "作業フォルダの作成に失敗"},
    };
    static const Reason last[] = {
        {-13, "インデックスフォルダ作成に失敗"},
        {-15, "新規俳句帳フォルダ作成に失敗"},
        {-16, "取込先フォルダ削除に失敗"},
        {-17, "データフォルダリネームに失敗"},
        {-998, "投句情報リストの追加に失敗"},
    };
    for (const Reason& r : exact) {
        if (r.code == code) return r.text;
    }
    for (const Reason& r : divided) {
        if (r.code == code / 10000) return r.text;
    }
    for (const Reason& r : later) {
        if (r.code == code) return r.text;
    }
    // Covers -10000 to -19999, where the division gives -1.
    if (code / 10000 == -1) return "俳句データセーブに失敗";
    for (const Reason& r : last) {
        if (r.code == code) return r.text;
    }
    return "";
}

bool SettleImportName(QWidget* parent, std::string& name, int32_t* target, const char* backText)
{
    *target = -1;
    CDbcontCld input(parent);
    input.SetMode(1);
    int32_t number = -1;
    // A newly entered name is looked up again, so picking another existing name brings the
    // question back.
    while (FindNotebookByName(name.c_str(), &number, nullptr)) {
        std::string question = "指定された俳句帳の名称(「" + name +
                               "」）は既に存在します。\n新しく俳句帳を作成しますか？\n\n"
                               "「は  い」= 新しく俳句帳を作成します。\n「いいえ」= 今回のデータに置き換えます。\n"
                               "「中  止」= " +
                               backText;
        const int answer =
            CMsgDlg(parent).ShowMessage3(kMsgInformation, "はい(&Y)", "いいえ(&N)", "中止(&E)", question.c_str());
        // 7 is the answer "いいえ" and 6 is "はい". Other answers count as going back.
        if (answer == 7) {
            *target = number;
            return true;
        }
        if (answer != 6) return false;
        input.SetText(name);
        for (;;) {
            // Leaving the input dialog abandons the whole import attempt. The name may already
            // hold an earlier replacement by then, which OnOK copies to its field even when false
            // is returned.
            if (input.DoModal() != 1) return false;
            const std::string refusal = NotebookNameRefusal("俳句帳の名称", input.Text());
            if (refusal.empty()) break;
            CMsgDlg(parent).ShowMessage1(kMsgExclamation, kOk, refusal.c_str());
        }
        // Trimmed before the next lookup, so surrounding blanks do not hide a name that exists.
        name = TrimBlanks(input.Text());
    }
    return true;
}

CImportCsvDlg::CImportCsvDlg(QWidget* parent) : CKestrinDialog(parent), rows_(new CZfvTable)
{
    setObjectName(QStringLiteral("CImportCsvDlg"));
    setModal(true);
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    const DialogUnits du(font());
    // Moves the top of a label or radio button up by 2 pixels and the bottom down by 3, giving the
    // text 5 pixels more height than the dialog units do.
    auto line = [&](int x, int y, int w, int h) { return du.rect(x, y, w, h).adjusted(0, -2, 0, 3); };
    auto* nameLabel = new QLabel(qFromCp932("俳句帳の名称"), this);
    nameLabel->setGeometry(line(5, 5, 68, 12));
    name_ = new CColorEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setGeometry(du.rect(75, 5, 125, 12).adjusted(0, -1, 0, 2));
    name_->SetLimitText(kNotebookNameMax);
    auto* headerLabel = new QLabel(qFromCp932("項目名称の有無"), this);
    headerLabel->setGeometry(line(5, 25, 68, 10));
    header_ = new QButtonGroup(this);
    auto* without = new QRadioButton(qFromCp932("なし"), this);
    without->setGeometry(line(75, 25, 34, 10));
    auto* with = new QRadioButton(qFromCp932("あり"), this);
    with->setGeometry(line(110, 25, 34, 10));
    // The button ids are the header flag itself: checkedId gives 0 for "なし", 1 for "あり" and -1
    // while neither is checked.
    header_->addButton(without, 0);
    header_->addButton(with, 1);
    auto* group = new QGroupBox(qFromCp932("項目割当(&I)"), this);
    group->setGeometry(du.rect(5, 40, 255, 140));
    grid_ = new CSpreadList(this, CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways |
                                      CSpreadList::StyleNoSortHeader);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setGeometry(du.rect(10, 52, 195, 123));
    auto button = [&](const char* caption, const char* objectName, QRect r) {
        auto* b = new CColorButton(std::string_view(caption), this);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setGeometry(r);
        return b;
    };
    assign_ = button("割当(&W)", "assign", du.rect(210, 52, 45, 14));
    auto_ = button("自動割当(&J)", "auto", du.rect(210, 72, 45, 14));
    release_ = button("解除(&K)", "release", du.rect(210, 140, 45, 14));
    releaseAll_ = button("全解除(&Z)", "releaseAll", du.rect(210, 160, 45, 14));
    ok_ = button("取込実行(&R)", "ok", du.rect(155, 185, 50, 14));
    cancel_ = button("中止(&E)", "cancel", du.rect(210, 185, 50, 14));
    setFixedSize(du.x(266), du.y(206));

    connect(header_, &QButtonGroup::idClicked, this, &CImportCsvDlg::OnHeaderClicked);
    // Also fires when OnInitDialog sets the name; UpdateButtons ignores that until initialised_ is
    // true.
    connect(name_, &CColorEdit::changed, this, &CImportCsvDlg::UpdateButtons);
    connect(assign_, &QPushButton::clicked, this, &CImportCsvDlg::OnAssign);
    connect(auto_, &QPushButton::clicked, this, &CImportCsvDlg::OnAutoAssign);
    connect(release_, &QPushButton::clicked, this, &CImportCsvDlg::OnRelease);
    connect(releaseAll_, &QPushButton::clicked, this, &CImportCsvDlg::OnReleaseAll);
    connect(ok_, &QPushButton::clicked, this, &CImportCsvDlg::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CImportCsvDlg::reject);
}

CImportCsvDlg::~CImportCsvDlg() = default;

CColorButton* CImportCsvDlg::Button(int id) const
{
    switch (id) {
    case 1: return ok_;
    case 2: return cancel_;
    case 3: return assign_;
    case 4: return auto_;
    case 5: return release_;
    case 6: return releaseAll_;
    default: return nullptr;
    }
}

// A file that cannot be previewed ends here with 2, the same answer as a cancelled dialog, and the
// dialog is not shown.
int CImportCsvDlg::Run(QWidget* parent, const std::string& path, int32_t* number)
{
    CImportCsvDlg dlg(parent);
    if (number) *number = -1;
    if (dlg.LoadCsv(path) != 0) return 2;
    const int result = dlg.DoModal();
    if (number) *number = dlg.ResultNumber();
    return result;
}

int32_t CImportCsvDlg::LoadCsv(const std::string& path)
{
    path_ = path;
    resultNumber_ = -1;
    // Goes with the fresh entries assigned to columns_ below, whose items start at -1; the count
    // and the entries have to be reset together.
    assigned_ = 0;
    const int32_t code = ReadCsvPreview(path.c_str(), preview_);
    const char* format = code == -1   ? "%s ファイルの読み込みに失敗しました。"
                         : code == -2 ? "%s ファイルはテキストデータではありません。"
                         : code == -3 ? "%s ファイルにデータが存在しません。"
                                      : nullptr;
    if (format) {
        // Sized from the path, since a path can be longer than a fixed buffer; the 128 extra bytes
        // hold the message around it.
        std::vector<char> text(path.size() + 128);
        std::snprintf(text.data(), text.size(), format, path.c_str());
        // The file is read before this dialog is shown: the notice belongs
        // over the dialog that opened it.
        QWidget* owner = isVisible() || !parentWidget() ? this : parentWidget();
        notice(owner, text.data());
        return code;
    }
    columns_.assign(preview_.Columns(), ImportColumn());
    // The column of these rows is not kept up to date. refreshItemColumns has to run before they
    // are used.
    items_ = CatalogueItems();
    return 0;
}

// Initialisation runs before exec, so the file must have been loaded successfully by then.
int CImportCsvDlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

int CImportCsvDlg::HeaderFlag() const { return header_->checkedId(); }

void CImportCsvDlg::SetHeaderFlag(int flag) { CheckGroupButton(header_, flag); }

std::string CImportCsvDlg::NotebookName() const { return name_->GetWindowText(); }

void CImportCsvDlg::SetNotebookName(const std::string& name) { name_->SetWindowText(name); }

// Connects the grid to columns_. rows_ supplies only the number of rows; the texts are fetched by
// callback at drawing time, so after a change to an entry a viewport update is enough and no
// rebinding is needed.
void CImportCsvDlg::bindGrid()
{
    // Frees the old table first, because each DoModal binds again.
    rows_->Free();
    rows_->Create(static_cast<int32_t>(std::max<size_t>(columns_.size(), 16)), 4096, 1000, 100000);
    for (size_t i = 0; i < columns_.size(); ++i) rows_->Set(static_cast<uint32_t>(i), 1, "");
    auto text = [this](CSpreadList*, int record, uint32_t column, int, int, char* out) {
        // A record outside the entries is answered with 1, no text; 0 means that out was filled.
        if (record < 0 || record >= static_cast<int>(columns_.size())) return 1;
        const ImportColumn& c = columns_[static_cast<size_t>(record)];
        switch (column) {
        case kColumnNumber: std::snprintf(out, kSpreadTextBytes, "%d", record + 1); break;
        case kColumnShown: std::snprintf(out, kSpreadTextBytes, "%s", c.shown.c_str()); break;
        default: {
            // An unassigned column, or an id without a name, shows an empty cell.
            const char* name = c.item >= 0 ? GetItemName(c.item) : nullptr;
            std::snprintf(out, kSpreadTextBytes, "%s", name ? name : "");
        }
        }
        return 0;
    };
    grid_->SetData(rows_.get(), kColumns, text, nullptr, kSpreadExGridLines | kSpreadExInfoTip,
                   GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    grid_->SetFontSize(6);
    grid_->SetHeaderAlign(-1, SpreadLeft);
    grid_->SetCallbacks(nullptr, [this](CSpreadList*, int, int, SpreadRect, int, int row) { AssignColumn(row); },
                        nullptr, nullptr,
                        [this](CSpreadList*, uint32_t keys) {
                            // Enter does what the row callback above does, on the selected row,
                            // and does nothing without a selection.
                            if (keys & spreadkey::Enter) {
                                const int row = grid_->GetNextSelected(-1);
                                if (row >= 0) AssignColumn(row);
                            }
                            return 1;  // Esc is swallowed
                        },
                        spreadkey::Esc | spreadkey::Enter);
    // The release button depends on the selected row, so a new selection has to re-evaluate the
    // buttons.
    grid_->SelChangeCallback = [this](CSpreadList*) { UpdateButtons(); };
}

void CImportCsvDlg::OnInitDialog()
{
    // Filling the fields triggers change notifications. UpdateButtons ignores them while this is
    // false and is called once at the end, when the state is complete.
    initialised_ = false;
    SetDialogCaption("テキスト形式の俳句帳取込設定");
    std::string name = BaseNameOf(path_);
    // TruncateToBytes shortens the text in place, hence the writable copy with its own terminator.
    std::vector<char> cut(name.begin(), name.end());
    cut.push_back('\0');
    TruncateToBytes(cut.data(), kNotebookNameMax);
    SetNotebookName(cut.data());
    SetImeOnFocus(name_, true);
    SetHeaderFlag(GetSettingInt(kSetImportTitleLine));
    int32_t stored[kSettingItemListRoom] = {};
    const int32_t count = GetItemList('?', stored);
    // The stored list is matched by position alone, so a file with another column order gets the
    // layout of the last import. Entries beyond this file's columns, and ids that no longer have a
    // name, are skipped.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(columns_.size()); ++i) {
        if (GetItemName(stored[i])) SetColumnField(i, stored[i]);
    }
    bindGrid();
    // Starts with the first row selected, so a column can be assigned without clicking first. The
    // rows exist only after bindGrid.
    if (grid_->GetItemCount() > 0) {
        grid_->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        grid_->SetSelectionMark(0);
        grid_->EnsureVisible(0, false);
    }
    ShowNamesOrSamples();
    initialised_ = true;
    UpdateButtons();
}

void CImportCsvDlg::ShowNamesOrSamples()
{
    // Keeps UpdateButtons quiet should the grid report a change during the switch; OnHeaderClicked
    // calls it afterwards.
    showing_ = true;
    const bool names = HeaderFlag() != 0;
    for (size_t j = 0; j < columns_.size(); ++j) {
        // ReadCsvPreview padded both rows to the column count, so j is valid in either.
        columns_[j].shown = names ? preview_.names[j] : preview_.samples[j];
    }
    grid_->viewport()->update();
    showing_ = false;
}

void CImportCsvDlg::OnHeaderClicked(int)
{
    ShowNamesOrSamples();
    UpdateButtons();
}

// Translates the selected grid row into an index into columns_, or -1 when nothing is selected or
// the grid does not know the row.
int CImportCsvDlg::selectedColumn() const
{
    const int row = grid_->GetNextSelected(-1);
    if (row < 0) return -1;
    int record = -1;
    if (grid_->GetCellInfo(0, row, &record, nullptr, nullptr) != 1) return -1;
    return record;
}

void CImportCsvDlg::UpdateButtons()
{
    if (!initialised_ || showing_) return;
    const bool header = HeaderFlag() != 0;
    // Automatic assignment works from item names, which the file has only when its first line
    // holds them.
    auto_->setVisible(header);
    auto_->setEnabled(header);
    const int column = selectedColumn();
    assign_->setEnabled(column >= 0);
    // The test of column comes first because -1 would index outside columns_.
    release_->setEnabled(column >= 0 && columns_[static_cast<size_t>(column)].item >= 0);
    releaseAll_->setEnabled(assigned_ > 0);
    ok_->setEnabled(!TrimBlanks(NotebookName()).empty() && assigned_ > 0);
}

// Takes the old item out of the count before adding the new one, so assigned_ stays the number of
// columns with an item. Changing 5 to 8 goes down and up again, while changing 5 to -1 goes down
// by one. Negative items are stored as -1.
int CImportCsvDlg::SetColumnField(int column, int32_t item)
{
    if (column < 0 || column >= static_cast<int>(columns_.size())) return -1;
    ImportColumn& c = columns_[static_cast<size_t>(column)];
    if (c.item >= 0) --assigned_;
    c.item = item < 0 ? -1 : item;
    if (c.item >= 0) ++assigned_;
    return 0;
}

// Derives the reverse mapping, from item to column, by searching the columns for each item. If two
// columns hold the same item, the lower one is recorded.
void CImportCsvDlg::refreshItemColumns()
{
    for (ImportItemRow& item : items_) {
        item.column = -1;
        for (size_t j = 0; j < columns_.size(); ++j) {
            if (columns_[j].item == item.id) {
                item.column = static_cast<int32_t>(j);
                break;
            }
        }
    }
}

void CImportCsvDlg::AssignColumn(int row)
{
    int column = -1;
    if (grid_->GetCellInfo(0, row, &column, nullptr, nullptr) != 1 || column < 0 ||
        column >= static_cast<int>(columns_.size())) {
        return;
    }
    // The item list receives these rows, so they must reflect assignments made since the last
    // refresh.
    refreshItemColumns();
    int32_t chosen = -1;
    if (CImportItemListDlg::Run(this, items_, columns_[static_cast<size_t>(column)].item, &chosen) == 1) {
        SetColumnField(column, chosen);
        grid_->viewport()->update();
        UpdateButtons();
    }
    grid_->setFocus();
}

void CImportCsvDlg::OnAssign()
{
    const int row = grid_->GetNextSelected(-1);
    if (row < 0) {
        notice(this, "割当する項目を選択して下さい。");
    } else {
        AssignColumn(row);
    }
    grid_->setFocus();
}

void CImportCsvDlg::OnAutoAssign()
{
    if (HeaderFlag() != 0) {
        for (size_t j = 0; j < columns_.size(); ++j) {
            // Overwrites earlier choices as well: a name for which a negative id comes back leaves
            // its column unassigned.
            SetColumnField(static_cast<int>(j), FindItemIdByName(preview_.names[j].c_str()));
        }
        grid_->viewport()->update();
        UpdateButtons();
    }
    grid_->setFocus();
}

void CImportCsvDlg::OnRelease()
{
    const int column = selectedColumn();
    if (column < 0) {
        notice(this, "割当を解除する項目を選択して下さい。");
    } else {
        SetColumnField(column, -1);
        grid_->viewport()->update();
        UpdateButtons();
    }
    grid_->setFocus();
}

void CImportCsvDlg::OnReleaseAll()
{
    // Brings assigned_ down to 0, so the update below disables both this button and the import
    // button.
    for (size_t j = 0; j < columns_.size(); ++j) SetColumnField(static_cast<int>(j), -1);
    grid_->viewport()->update();
    UpdateButtons();
    grid_->setFocus();
}

// Checks run from the cheapest to the one that asks the user, and a failed step returns with the
// dialog still open and the assignments kept.
void CImportCsvDlg::OnOK()
{
    std::string name = TrimBlanks(NotebookName());
    if (name.empty()) {
        notice(this, "俳句帳の名称が入力されていません。");
        return;
    }
    const int header = HeaderFlag();
    // -1 means that neither radio button is checked.
    if (header < 0) {
        notice(this, "項目名称の有無が選択されていません。");
        return;
    }
    // A typed name keeps to the notebook names' rules too ("#!" included).
    const std::string refusal = NotebookNameRefusal("俳句帳の名称", name);
    if (!refusal.empty()) {
        CMsgDlg(this).ShowMessage1(kMsgExclamation, kOk, refusal.c_str());
        return;
    }
    int32_t target = -1;
    const bool go = SettleImportName(this, name, &target, "設定画面に戻ります。");
    // Done before looking at go, so a name typed during the questions stays in the field even when
    // the user turns back.
    if (name != TrimBlanks(NotebookName())) SetNotebookName(name);
    if (!go) return;
    // CheckImportAssignments reads the column of the item rows, not columns_, and would judge an
    // old state without this.
    refreshItemColumns();
    const std::string refused = CheckImportAssignments(items_);
    if (!refused.empty()) {
        notice(this, refused.c_str());
        return;
    }
    std::vector<ImportPair> pairs;
    pairs.reserve(static_cast<size_t>(assigned_));
    for (size_t j = 0; j < columns_.size(); ++j) {
        // Pairs an item id with a zero-based file column. Columns holding 5, -1 and 8 give {5, 0}
        // and {8, 2}.
        if (columns_[j].item >= 0) pairs.push_back({columns_[j].item, static_cast<int32_t>(j)});
    }
    // In this two-button question "はい" is 1, unlike the 6 of the three-button one in
    // SettleImportName.
    if (CMsgDlg(this).ShowMessage2(kMsgInformation, "はい(&Y)", "いいえ(&N)",
                                   "俳句帳の取込を行います。\nよろしいですか？") != 1) {
        return;
    }
    CSD_import importer;
    CLibString errors;
    int32_t number = -1, errorFlag = 0;
    const int32_t code = importer.Import(path_.c_str(), kImportText, name.c_str(), static_cast<int32_t>(pairs.size()),
                                         pairs.data(), header, target, &number, errors, &errorFlag, this,
                                         uiport::kIconApplication);
    if (code < 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%sの俳句帳の取込に失敗しました。(Err=%d)\n\n%s\n", "テキスト形式", code,
                      TextImportFailureReason(code));
        notice(this, text);
        return;
    }
    // 1 is a finished run that did not import: the collected lines are shown if the flag says
    // there are some, and the user can adjust the assignment and try again.
    if (code == 1) {
        if (errorFlag == 1) g_viewer(this, "テキスト形式の俳句帳取込エラー確認", errors.Text());
        return;
    }
    SetSettingInt(kSetImportTitleLine, header);
    std::vector<int32_t> ids;
    for (size_t j = 0; j < columns_.size() && j < static_cast<size_t>(kSettingItemListRoom); ++j) {
        // Unassigned columns are stored as -1 instead of being left out, because OnInitDialog
        // reads the list back by position.
        ids.push_back(columns_[j].item);
    }
    SetItemList('?', ids.data(), static_cast<int32_t>(ids.size()));
    // Set before accept ends the dialog, since Run fetches it as soon as DoModal returns.
    resultNumber_ = number;
    accept();
}
