/*
 * Shows one haiku with its details and its list of meeting entries, for adding a new one or
 * revising stored ones. The store's edit cursor holds the haiku: Prepare loads it, ShowRecord
 * copies it into the controls, and SaveHaiku compares the controls with it and writes them back.
 * Entry edits go straight into the cursor, so entriesChanged_ has to remember them. Registering,
 * moving to a neighbour and closing all run SaveHaiku first as a check and then, if something
 * differs, as a store. While ready_ is 0 the change handlers do nothing, which lets the code fill
 * controls without marking the haiku as changed.
 */
#include "app/SyousaiDlg.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/KestrinView.h"
#include "app/ToukuInfoInpDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorGroup.h"
#include "base/color/ColorStatic.h"
#include "base/color/SpreadList.h"
#include "base/core/SjisText.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/CalendarCaption.h"
#include "data/CodeTables.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/RecordImage.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "data/sd_sakusya.h"
#include "ph/PH_TateCtl.h"
#include "platform/text/qt/QtText.h"

namespace {

// The limits count bytes, not characters. A full-width character takes two bytes in code page 932,
// so 60 bytes hold 30 of them.
constexpr int kTextBytes = 60;
constexpr int kAuthorBytes = 250;
constexpr int kPlaceBytes = 250;
constexpr int kSubjectBytes = 250;
constexpr int kMemoBytes = 1000;
constexpr int kMaxEntries = 10;

using msgdlg::Format;
using msgdlg::Notice;

// A text column of the edit cursor.
std::string Column(int code)
{
    // A failed read gives an empty string, so a caller can't tell it from an empty column.
    std::vector<char> buffer(8192, '\0');
    if (SD_honbun_text(buffer.data(), static_cast<int32_t>(buffer.size()), code) != 0) return {};
    return buffer.data();
}

// A raw one-byte column of the edit cursor.
int ColumnByte(int code, int missing)
{
    // The cast keeps bytes of 128 and above positive where char is signed: 200 stays 200 instead
    // of becoming -56. The caller chooses what a failed read returns.
    char raw[8] = {};
    if (SD_honbun_text(raw, sizeof raw, code) != 0) return missing;
    return static_cast<unsigned char>(raw[0]);
}

CDateTime ColumnDate()
{
    // The column delivers the bytes of a CDateTime, so that type must stay plain data of at most
    // 16 bytes. When the read fails, the default-constructed date is returned.
    char raw[16] = {};
    CDateTime date;
    if (SD_honbun_text(raw, sizeof raw, kColumnDateRaw) == 0) std::memcpy(&date, raw, sizeof date);
    return date;
}

std::string FullWidth(const std::string& text)
{
    // Each byte may grow to two, plus the terminator: "abc" gets 7 bytes of room. The resize then
    // cuts the string at the terminator, since comparisons and size checks would otherwise count
    // the unused zeros.
    std::string out(text.size() * 2 + 1, '\0');
    ToFullWidth(text.c_str(), out.data());
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Compares all bytes, the time of day included. SaveHaiku therefore clears the time in its
// reference date before it compares.
bool SameDate(const CDateTime& a, const CDateTime& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

CSyousaiDlg::CSyousaiDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CSyousaiDlg"));
    SetHelpResource(140);
    // A window of its own: the main window is hidden while it runs.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setFont(DialogFont("ＭＳ ゴシック", 14));
    // The units are measured from the dialog's font, so the font must be set before this line.
    // Every position below is given in these units.
    const DialogUnits du(font());
    setFixedSize(du.x(346), du.y(242));

    preview_ = new CHaikuPreview(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setGeometry(du.rect(5, 5, 45, 230));
    calendarLine_ = new CColorStatic(this, CColorStatic::StyleCenter | CColorStatic::StyleCenterImage);
    calendarLine_->setObjectName(QStringLiteral("calendarLine"));
    calendarLine_->setGeometry(du.rect(60, 5, 280, 11));

    // The labels are not kept in members, since nothing changes them later. The dialog is their Qt
    // parent and deletes them.
    auto label = [&](const char* text, int x, int y, int w) {
        auto* l = new CColorStatic(std::string_view(text), this);
        l->setGeometry(du.rect(x, y, w, 10));
        return l;
    };
    label("俳句", 60, 22, 34);
    label("作者", 60, 37, 34);
    label("季節", 60, 52, 34);
    label("詠んだ日", 60, 67, 34);
    label("場所", 217, 37, 18);
    label("対象", 217, 52, 18);
    label("メモ", 217, 67, 18);

    text_ = new CColorEdit(this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setGeometry(du.rect(95, 20, 185, 12));
    derived_ = new QLabel(this);
    derived_->setObjectName(QStringLiteral("derived"));
    derived_->setGeometry(du.rect(285, 20, 45, 12));
    author_ = new CColorCombo(this, CColorCombo::StyleDropDown);
    author_->setObjectName(QStringLiteral("author"));
    author_->setGeometry(du.rect(95, 35, 100, 12));
    season_ = new CColorCombo(this);
    season_->setObjectName(QStringLiteral("season"));
    season_->setGeometry(du.rect(95, 50, 40, 12));

    const DateRowPlace place{.y = 65, .calendarX = 95, .calendarWidth = 28, .editX = {124, 155, 175},
                             .editWidth = {21, 12, 12}, .labelWidth = 8};
    // The callback reports edits in any of the date controls through the same handler as the other
    // fields.
    date_ = MakeDateControls(this, du, place, nullptr, [this] { onFieldChange(); });
    today_ = new CColorButton(std::string_view("今日"), this);
    today_->setObjectName(QStringLiteral("today"));
    today_->setGeometry(du.rect(195, 65, 20, 12));

    place_ = new CColorEdit(this);
    place_->setObjectName(QStringLiteral("place"));
    place_->setGeometry(du.rect(235, 35, 105, 12));
    subject_ = new CColorEdit(this);
    subject_->setObjectName(QStringLiteral("subject"));
    subject_->setGeometry(du.rect(235, 50, 105, 12));
    memo_ = new CColorEdit(this, CColorEdit::StyleMultiLine | CColorEdit::StyleWantReturn |
                                     CColorEdit::StyleVScroll);
    memo_->setObjectName(QStringLiteral("memo"));
    memo_->setGeometry(du.rect(235, 65, 105, 35));

    auto* group = new CColorGroup(this);
    group->SetText("句会／投句情報");
    group->setGeometry(du.rect(60, 105, 280, 110));
    entries_ = new CSpreadList(this, CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways |
                                         CSpreadList::StyleNoSortHeader);
    entries_->setObjectName(QStringLiteral("entries"));
    entries_->setGeometry(du.rect(65, 115, 270, 75));

    // Each row holds the address of the member that receives the new button, so the loop below
    // both creates the buttons and fills the members. A member left out of the table would stay
    // unset and break the connects.
    struct Btn {
        CColorButton** button;
        const char* caption;
        const char* name;
        int x, y, w;
    };
    const Btn buttons[] = {
        {&add_, "追加(&A)", "add", 65, 195, 45},        {&change_, "変更(&C)", "change", 115, 195, 45},
        {&delete_, "削除(&D)", "delete", 165, 195, 45}, {&prev_, "前の句(&B)", "prev", 60, 220, 55},
        {&next_, "次の句(&N)", "next", 120, 220, 55},   {&register_, "登録(&S)", "register", 245, 220, 38},
        {&close_, "一覧へ戻る(&E)", "close", 286, 220, 55},
    };
    for (const Btn& b : buttons) {
        *b.button = new CColorButton(std::string_view(b.caption), this);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setGeometry(du.rect(b.x, b.y, b.w, 15));
    }
    // In a QDialog, push buttons are auto-default, so Enter in a field would press one of them.
    // Switching this off keeps Enter from registering or closing by accident.
    for (CColorButton* b : {today_, add_, change_, delete_, prev_, next_, register_, close_})
        b->setAutoDefault(false);

    connect(today_, &QAbstractButton::clicked, this, &CSyousaiDlg::OnToday);
    connect(add_, &QAbstractButton::clicked, this, &CSyousaiDlg::OnAddSubEntry);
    connect(change_, &QAbstractButton::clicked, this, &CSyousaiDlg::OnChangeSubEntry);
    connect(delete_, &QAbstractButton::clicked, this, &CSyousaiDlg::OnDeleteSubEntry);
    connect(prev_, &QAbstractButton::clicked, this, [this] { MoveTo(false); });
    connect(next_, &QAbstractButton::clicked, this, [this] { MoveTo(true); });
    connect(register_, &QAbstractButton::clicked, this, &CSyousaiDlg::OnRegister);
    connect(close_, &QAbstractButton::clicked, this, &CSyousaiDlg::reject);

    // The text has its own handler because the preview must follow each change. The other fields
    // share onFieldChange, which leaves the preview alone.
    connect(text_, &CColorEdit::changed, this, [this] {
        if (!ready_) return;
        changed_ = 1;
        UpdateControls();
        DrawPreview();
    });
    for (CColorCombo* c : {author_, season_}) {
        connect(c, &CColorCombo::selChange, this, &CSyousaiDlg::onFieldChange);
        connect(c, &CColorCombo::editChange, this, &CSyousaiDlg::onFieldChange);
    }
    for (CColorEdit* e : {place_, subject_, memo_})
        connect(e, &CColorEdit::changed, this, &CSyousaiDlg::onFieldChange);
    // Focus events reach the inner edit widget, not the CColorEdit around it, so the filter has to
    // sit there. eventFilter compares against the same widget.
    text_->EditWidget()->installEventFilter(this);

    // Qt links tab order in pairs, so the array lists the controls in the order the Tab key visits
    // them. A new control belongs here at its place in that order.
    QWidget* order[] = {text_,      author_,  season_,  date_.calendar, date_.year, date_.month,
                        date_.day,  today_,   place_,   subject_,       memo_,      entries_,
                        add_,       change_,  delete_,  prev_,          next_,      register_,
                        close_};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

CSyousaiDlg::~CSyousaiDlg()
{
    // Brings the main window back only if initDialog hid it. A window that was already hidden
    // stays hidden. The main window must outlive this dialog, because the pointer is used here.
    if (hidMainWindow_ && mainWindow_) mainWindow_->show();
}

int CSyousaiDlg::Run(int runMode, CKestrinView* view, int row)
{
    Stepper stepper;
    // Without a view the stepper stays empty. MoveTo then gets no target row and reports that it
    // can't move further.
    if (view) {
        stepper = [view](bool next) {
            return next ? view->GetNextDisplayedRecord() : view->GetPrevDisplayedRecord();
        };
    }
    return Run(runMode, stepper, view ? view->window() : nullptr, row);
}

int CSyousaiDlg::Run(int runMode, Stepper stepper, QWidget* mainWindow, int row)
{
    // The result is 1 once any haiku was stored while the dialog ran, even if later ones were
    // discarded, and 0 if nothing was stored or Prepare failed.
    if (Prepare(runMode, std::move(stepper), mainWindow, row)) exec();
    return saved_;
}

// Loads the cursor and fills the controls without showing the dialog. Run mode 0 adds a haiku, 1
// revises the one at the given row, and any other value is reported and refused. On false the
// dialog must not be run, since its controls were not filled.
bool CSyousaiDlg::Prepare(int runMode, Stepper stepper, QWidget* mainWindow, int row)
{
    saved_ = 0;
    runMode_ = runMode;
    stepper_ = std::move(stepper);
    mainWindow_ = mainWindow;
    changed_ = 0;
    entriesChanged_ = 0;
    // A new haiku has no row of its own. With -1 the duplicate check leaves out no row, while a
    // revision leaves out the row being revised.
    currentRow_ = runMode == 1 ? row : -1;
    if (runMode == 0) {
        SD_honbun_clear(0);
        const char* name = GetSettingText(kSetUserName);
        // A new haiku starts with the user's own name as its author, if one is set.
        if (name && *name) {
            SD_honbun_kosin(kSetFieldAuthor, name);
            SD_honbun_clear(1);
        }
    } else if (runMode == 1) {
        SD_honbun_clear(0);
        const int rc = SD_honbun_get(row);
        if (rc != 0) {
            Notice(mainWindow,
                   Format("指定の俳句を取得できませんでした。\nSD_honbun_get( %d ) error=%d", row, rc));
            return false;
        }
    } else {
        Notice(mainWindow, Format("CSyousaiDlg.Run RunMode=%d error", runMode));
        return false;
    }
    changed_ = 0;
    initDialog();
    return true;
}

void CSyousaiDlg::initDialog()
{
    // Stays 0 until the controls are filled, so that filling them neither marks the haiku as
    // changed nor updates the buttons halfway through.
    ready_ = 0;
    readOnly_ = GetSettingInt(kSetSystemNotebook);
    OptionParams options{};
    LoadOptionParams(&options);
    eraFlag_ = options.eraFlag;
    layoutMode_ = options.layoutMode;
    SetDialogCaption(runMode_ == 0 ? "俳句の追加" : "俳句の推敲");

    calendarLine_->SetColor(1, options.calendarText);
    calendarLine_->SetColor(7, options.calendarBack);
    calendarLine_->SetText(GetCalendarCaption());

    text_->SetLimitText(kTextBytes);
    author_->LimitText(kAuthorBytes);
    place_->SetLimitText(kPlaceBytes);
    subject_->SetLimitText(kSubjectBytes);
    memo_->SetLimitText(kMemoBytes);

    season_->ResetContent();
    for (int i = 0; i < GetSeasonCount(); ++i) {
        int32_t id = 0;
        const char* listText = nullptr;
        if (GetSeasonEntry(i, &id, nullptr, &listText) != 0) continue;
        // The item data carries the season's id. ShowRecord and SaveHaiku go by that id and not by
        // the position in the list, so skipped entries do no harm.
        season_->SetItemData(season_->AddString(listText ? listText : ""), id);
    }
    // The preview starts in the layout from the options. onTextFocus switches it to mode 0 while
    // the text has the focus and back again afterwards.
    previewMode_ = layoutMode_;
    FillCalendarCombo(date_.calendar);
    LoadSubEntryList();
    entries_->SetOpenRecord([this](int record) { editEntry(record); });
    entries_->CacheHintCallback = [this](CSpreadList*, const SpreadCacheHint&) { UpdateControls(); };
    entries_->SelChangeCallback = [this](CSpreadList*) { UpdateControls(); };
    ApplyImeMode();
    if (runMode_ == 0)
        text_->setFocus();
    else
        next_->setFocus();
    ShowRecord();
    changed_ = 0;
    // ready_ must be 1 before UpdateControls, which returns at once otherwise and would leave the
    // buttons in their initial state.
    ready_ = 1;
    UpdateControls();
    // The flag is set only when this dialog really hides the window, because the destructor relies
    // on it to decide whether to show it again.
    if (mainWindow_ && mainWindow_->isVisible()) {
        mainWindow_->hide();
        hidMainWindow_ = true;
    }
}

void CSyousaiDlg::ApplyImeMode()
{
    SetImeOnFocus(text_, true);
    SetImeOnFocus(author_, true);
    SetImeOnFocus(season_, false);
    SetImeOnFocus(date_, false);
    SetImeOnFocus(place_, true);
    SetImeOnFocus(subject_, true);
    SetImeOnFocus(memo_, true);
}

void CSyousaiDlg::LoadSubEntryList()
{
    // The date columns are a little wider than 140 pixels so that an era
    // date ("令和 6年07月14日") is never cut in the installed faces.
    static const SpreadColumnDef columns[] = {
        {"句会／投句先", 180, SpreadLeft, kSpreadCallbackFlag | kEntryColumnName},
        {"句会／投句日", 160, SpreadLeft, kSpreadCallbackFlag | kEntryColumnSubmittedText},
        {"掲載日", 160, SpreadLeft, kSpreadCallbackFlag | kEntryColumnPublishedText},
        {"評価", 70, SpreadLeft, kSpreadCallbackFlag | kEntryColumnEvaluation},
        {"備考", 120, SpreadLeft, kSpreadCallbackFlag | kEntryColumnRemark},
        {nullptr, 0, 0, 0},
    };
    // The list asks for each cell through this callback. Its code argument is the column's entry
    // code from the table above, and the text is read from the cursor by entry index.
    auto text = [](CSpreadList*, int record, std::uint32_t code, int, int, char* out) {
        SD_honbun_to9text(out, kSpreadTextBytes, record, static_cast<int32_t>(code));
        return 0;
    };
    // The list works directly on the cursor's own entry table, so it is attached again after each
    // change of the entries and each time another haiku is shown.
    auto* table = reinterpret_cast<CZfvTable*>(SD_honbun_info(1));
    entries_->SetData(table, columns, text, nullptr, kSpreadExGridLines | kSpreadExFullRowSelect,
                      GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    entries_->SetFontSize(5);
}

void CSyousaiDlg::FillAuthorCombo()
{
    // Walks the author table through its own cursor, which is cleared before each read so that
    // nothing from the previous row remains. Rows that can't be read and empty names are left out.
    // As ShowRecord calls this each time, an author added by RegisterAuthor appears at the next
    // refill.
    author_->ResetContent();
    const int count = static_cast<int>(SD_sakusya_info2(5));
    for (int row = 0; row < count; ++row) {
        SD_sakusya_clear2();
        if (SD_sakusya_get2(row) != 0) continue;
        std::string name;
        if (SD_sakusya_naiyo2(name, 0) != 0 || name.empty()) continue;
        author_->AddString(name);
    }
}

void CSyousaiDlg::ShowRecord()
{
    // Filling the controls is not an edit by the user. Both flags are saved, ready_ is turned off
    // for the refill, and both are restored at the end, so callers decide for themselves whether
    // changed_ is cleared.
    const int keepChanged = changed_, keepReady = ready_;
    ready_ = 0;
    const char* caption = GetCalendarCaption();
    if (calendarLine_->GetWindowText() != (caption ? caption : "")) calendarLine_->SetText(caption);
    text_->SetWindowText(Column(kColumnText));
    derived_->hide();
    derived_->setText(ColumnByte(kColumnIsDerived, 0) == 1 ? qFromCp932("(派生句)") : QString());
    derived_->show();
    FillAuthorCombo();
    author_->SetWindowText(Column(kColumnAuthor));
    const int season = ColumnByte(kColumnSeasonCode, kSeasonNone);
    // The selection is cleared first. A season code that is not in the list then shows no
    // selection instead of that of the haiku shown before.
    season_->SetCurSel(-1);
    for (int i = 0; i < season_->GetCount(); ++i)
        if (season_->GetItemData(i) == season) season_->SetCurSel(i);
    ShowDateInControls(kDateRangeStart, eraFlag_, ColumnDate(), date_);
    place_->SetWindowText(Column(kColumnPlace));
    subject_->SetWindowText(Column(kColumnSubject));
    memo_->SetWindowText(Column(kColumnMemo));
    DrawPreview();
    LoadSubEntryList();
    changed_ = keepChanged;
    ready_ = keepReady;
}

void CSyousaiDlg::UpdateControls()
{
    // Sets the state of all controls from the run mode, the read-only flag, the selected entry and
    // changed_. Calling it again is harmless, so handlers call it after each change.
    if (!ready_) return;
    const bool revise = runMode_ == 1;
    prev_->setVisible(revise);
    prev_->setEnabled(revise);
    next_->setVisible(revise);
    next_->setEnabled(revise);
    CColorEdit* edits[] = {text_, date_.year, date_.month, date_.day, place_, subject_, memo_};
    CColorCombo* combos[] = {author_, season_, date_.calendar};
    // In a read-only notebook the editing buttons disappear and the fields can't be edited. The
    // move buttons were set above this branch, so browsing still works.
    if (readOnly_) {
        for (CColorEdit* e : edits) {
            e->SetColor(3, GetSysColor(SysColor::WindowText));
            e->SetEditable(0);
        }
        for (CColorCombo* c : combos) {
            c->SetColor(3, GetSysColor(SysColor::WindowText));
            c->SetEditable(0);
        }
        for (CColorButton* b : {today_, add_, change_, delete_, register_}) {
            b->setEnabled(false);
            b->hide();
        }
        return;
    }
    for (CColorEdit* e : edits) e->SetEditable(1);
    for (CColorCombo* c : combos) c->SetEditable(1);
    for (CColorButton* b : {today_, add_}) {
        b->setEnabled(true);
        b->show();
    }
    const bool selected = selectedEntry() >= 0;
    for (CColorButton* b : {change_, delete_}) {
        b->show();
        b->setEnabled(selected);
    }
    register_->show();
    // Registering needs both a change and some text. A text of blanks alone counts as empty, as it
    // does in OnRegister.
    register_->setEnabled(changed_ == 1 && !dlgtext::TrimTrailingBlanks(text_->GetWindowText()).empty());
}

void CSyousaiDlg::onFieldChange()
{
    if (!ready_) return;
    changed_ = 1;
    UpdateControls();
}

void CSyousaiDlg::DrawPreview()
{
    const std::string text = text_->GetWindowText();
    DrawHaikuPreview(preview_, previewMode_, text.c_str());
}

void CSyousaiDlg::showEvent(QShowEvent* event)
{
    // Prepare has already filled the controls before the window is shown, so the preview is drawn
    // once more when it appears.
    CKestrinDialog::showEvent(event);
    DrawPreview();
}

bool CSyousaiDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == text_->EditWidget()) {
        if (event->type() == QEvent::FocusIn) onTextFocus(true);
        if (event->type() == QEvent::FocusOut) onTextFocus(false);
    }
    // The event is only observed. Passing it on to the base class lets the edit widget handle its
    // focus as usual.
    return CKestrinDialog::eventFilter(watched, event);
}

void CSyousaiDlg::onTextFocus(bool gained)
{
    // On gaining focus only the preview changes. On losing it the text is normalised too, before
    // the preview returns to the chosen layout, so what is drawn is the text that would be stored.
    if (gained) {
        // While the text is typed the preview packs it from the top.
        previewMode_ = 0;
        DrawPreview();
        return;
    }
    if (!readOnly_) {
        // Full width, trailing blanks removed; the result may exceed the
        // field's limit, which the store then reports.
        const std::string now = text_->GetWindowText();
        const std::string converted = dlgtext::TrimTrailingBlanks(FullWidth(now));
        if (converted != now) text_->SetWindowText(converted);
    }
    previewMode_ = layoutMode_;
    DrawPreview();
}

// ---- the entry list ---------------------------------------------------------

int CSyousaiDlg::selectedEntry() const { return entries_->SelectedRecord(); }

void CSyousaiDlg::selectEntry(int index)
{
    // The list may place a record in a row with another number, so the index is translated first.
    // An index that has no row leaves the selection as it is.
    const int row = entries_->FindRecordRow(index);
    if (row < 0) return;
    // Row -1 addresses all rows, so the old selection is cleared before the new row is marked.
    entries_->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
    entries_->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    entries_->SetSelectionMark(row);
    entries_->EnsureVisible(row, false);
}

int CSyousaiDlg::entryCount() const { return entries_->GetItemCount(); }

void CSyousaiDlg::editEntry(int index)
{
    // The list's open callback leads here too, without passing through a button. Hiding the
    // buttons is therefore not enough, and read-only has to be checked again.
    if (readOnly_ || index < 0) return;
    CToukuInfoInpDlg dlg(this);
    int newIndex = index;
    // The dialog may give the edited entry a new index, and the selection follows that one. A
    // result other than 1 leaves the list and the change flags untouched.
    if (dlg.Run(1, index, &newIndex) == 1) {
        changed_ = 1;
        entriesChanged_ = 1;
        LoadSubEntryList();
        selectEntry(newIndex);
        entries_->viewport()->update();
        UpdateControls();
    }
    entries_->setFocus();
}

void CSyousaiDlg::OnAddSubEntry()
{
    // A haiku holds at most ten entries: with nine the dialog opens, with ten only the notice
    // appears.
    if (entryCount() < kMaxEntries) {
        CToukuInfoInpDlg dlg(this);
        int newIndex = -1;
        if (dlg.Run(0, -1, &newIndex) == 1) {
            changed_ = 1;
            entriesChanged_ = 1;
            LoadSubEntryList();
            selectEntry(newIndex);
            UpdateControls();
        }
    } else {
        Notice(this, "これ以上句会／投句情報を追加できません。");
    }
    entries_->setFocus();
}

void CSyousaiDlg::OnChangeSubEntry()
{
    const int index = selectedEntry();
    if (index < 0) {
        Notice(this, "句会／投句情報を選択して下さい。");
        entries_->setFocus();
        return;
    }
    editEntry(index);
}

void CSyousaiDlg::OnDeleteSubEntry()
{
    const int index = selectedEntry();
    if (index < 0) {
        Notice(this, "句会／投句情報を選択して下さい。");
    } else {
        CMsgDlg ask(this);
        const int answer = ask.ShowMessage2(
            kMsgInformation, "はい(&Y)", "いいえ(&N)",
            "指定の句会／投句情報を削除します。\nいったん削除した句会／投句情報は復元できません。\nよろしいですか？");
        if (answer == 1) {
            // The entry leaves the cursor at once, and the stored haiku changes only when
            // SaveHaiku writes the cursor. Setting entriesChanged_ is what makes the later check
            // see a difference.
            const int rc = SD_honbun_to9del(index);
            if (rc != 0) {
                Notice(this, Format("句会／投句情報の削除に失敗しました。\nSD_honbun_to9del( %d ) error=%d",
                                    index, rc));
            } else {
                changed_ = 1;
                entriesChanged_ = 1;
                LoadSubEntryList();
                UpdateControls();
            }
        }
    }
    entries_->setFocus();
}

void CSyousaiDlg::OnToday()
{
    CDateTime now;
    now.SetNow();
    ShowDateInControls(kDateRangeStart, eraFlag_, now, date_);
    changed_ = 1;
    UpdateControls();
}

// ---- storing ------------------------------------------------------------------

int CSyousaiDlg::SaveHaiku(int check, int kind, int* textChanged)
{
    // With check set, this only compares: 1 means nothing differs, 0 means something does. Without
    // it, 0 means stored and 1 means there was nothing to store. Negative results are failures
    // already reported by a notice: -1 a field could not be set, -2 the write failed, -3 the input
    // is not acceptable, -4 the text exists already. textChanged is filled in either way and tells
    // whether the haiku's text itself differs.
    if (textChanged) *textChanged = 0;
    // A read-only notebook counts as unchanged, so nothing below can write to it.
    if (readOnly_) return 1;

    // Only trailing blanks are cut from the text, so a leading blank counts as a difference. The
    // other fields are trimmed before they are compared, and blanks typed around them alone cause
    // no save question.
    const std::string text = dlgtext::TrimTrailingBlanks(text_->GetWindowText());
    const std::string author = dlgtext::TrimBlanks(author_->GetWindowText());
    const int seasonSel = season_->GetCurSel();
    const int season = seasonSel >= 0 ? static_cast<int>(season_->GetItemData(seasonSel)) : kSeasonNone;
    // The reference is the stored date without its time of day. It is handed to the date reader
    // and is also the value that the result is compared with.
    CDateTime reference = ColumnDate();
    reference.hour = reference.minute = reference.second = 0;
    CDateTime date;
    const int dateCode = ReadDateControls(kDateRangeStart, date_, &reference, &date);
    const std::string place = dlgtext::TrimWhite(place_->GetWindowText());
    const std::string subject = dlgtext::TrimWhite(subject_->GetWindowText());
    const std::string memo = dlgtext::TrimWhite(memo_->GetWindowText());

    const bool textDiffers = text != Column(kColumnText);
    bool differs = textDiffers;
    differs |= author != Column(kColumnAuthor);
    differs |= season != ColumnByte(kColumnSeasonCode, kSeasonNone);
    // A date that can't be read counts as a difference. The user is then asked about saving and
    // gets the error message, instead of the bad input vanishing silently.
    differs |= dateCode < 0 || !SameDate(date, reference);
    differs |= place != Column(kColumnPlace);
    differs |= subject != Column(kColumnSubject);
    differs |= memo != Column(kColumnMemo);
    // The entries live in the cursor only: no control shows a difference.
    differs |= entriesChanged_ != 0;
    if (textChanged) *textChanged = textDiffers ? 1 : 0;
    if (!differs) return 1;
    // The check ends before any validation, so it shows no message and writes nothing. Even an
    // empty or overlong text is simply reported as different here.
    if (check) return 0;

    if (text.empty()) {
        Notice(this, "俳句が入力されていません。");
        return -3;
    }
    // The field's own limit doesn't suffice, since widening happens after typing: 40 half-width
    // letters fit in 60 bytes but become 80.
    if (text.size() > static_cast<size_t>(kTextBytes)) {
        Notice(this, Format("俳句が長すぎます。%d文字以内にで入力してください。", kTextBytes / 2));
        return -3;
    }
    if (dateCode < 0) {
        Notice(this, Format("詠んだ日の%s", DateErrorText(dateCode)));
        return -3;
    }
    // Single-line fields never store a control character.
    const std::string storedText = dlgtext::BlankControls(text);
    // An unchanged text skips the duplicate search, so editing only the place or memo of a haiku
    // can't be refused because of its text.
    if (textDiffers) {
        const int dup = CheckDuplicate(currentRow_, storedText.c_str());
        if (dup < 0) return dup;
        if (dup == 1) {
            Notice(this, "この俳句は既に登録されています。");
            return -4;
        }
    }

    const std::string storedAuthor = dlgtext::BlankControls(author);
    const std::string storedPlace = dlgtext::BlankControls(place);
    const std::string storedSubject = dlgtext::BlankControls(subject);
    const int32_t seasonValue = season;
    int status = ColumnByte(kColumnStatus, kStatusNew);
    // A haiku that is already marked new or changed keeps that mark. Any other status becomes
    // changed when revising and new when adding, so a revised indexed haiku (status 0) is written
    // as changed.
    if (status != kStatusNew && status != kStatusChanged) status = runMode_ == 1 ? kStatusChanged : kStatusNew;
    const int32_t statusValue = status;
    struct Field {
        int code;
        const void* value;
    };
    // The values are passed as untyped pointers, so each must have the type its field code
    // expects. Season and status go through int32_t variables for that reason. The memo is passed
    // with its line breaks, unlike the single-line fields.
    const Field fields[] = {
        {kSetFieldText, storedText.c_str()},       {kSetFieldAuthor, storedAuthor.c_str()},
        {kSetFieldSeason, &seasonValue},           {kSetFieldDate, &date},
        {kSetFieldPlace, storedPlace.c_str()},     {kSetFieldSubject, storedSubject.c_str()},
        {kSetFieldMemo, memo.c_str()},             {kSetFieldStatus, &statusValue},
    };
    for (const Field& f : fields) {
        const int rc = SD_honbun_kosin(f.code, f.value);
        if (rc != 0) {
            Notice(this, Format("俳句レコード項目更新に失敗しました。\nSD_honbun_kosin() error=%d", rc));
            return -1;
        }
    }
    // The run mode is tested first, so a new haiku is appended whatever kind was passed. The kind
    // matters only for a revision.
    const int mode = runMode_ == 0 ? kWriteAppend : kind == kRegisterDerived ? kWriteDerived : kWriteOverwrite;
    int32_t row = -1;
    const int rc = SD_honbun_set(mode, &row);
    if (rc != 0) {
        Notice(this, Format("俳句レコード更新に失敗しました。\nSD_honbun_set() error=%d", rc));
        return -2;
    }
    // A derived haiku is now the cursor's haiku: further stores revise it.
    if (mode == kWriteDerived) currentRow_ = row;
    // The flags are cleared only after the write succeeded. After a failure the haiku still counts
    // as changed, and the user can try again.
    changed_ = 0;
    entriesChanged_ = 0;
    RegisterAuthor(storedAuthor.c_str());
    return 0;
}

int CSyousaiDlg::AskRegisterKind(int textChanged)
{
    // The question is put only when the text of a stored haiku changed. A new haiku, or a change
    // in other fields alone, goes on without it, and so does a haiku that is itself derived.
    if (runMode_ == 0 || !textChanged) return kRegisterOverwrite;
    if (ColumnByte(kColumnIsDerived, 0) == 1) return kRegisterOverwrite;
    CMsgDlg ask(this);
    const int answer = ask.ShowMessage3(kMsgQuestion, "派生句として登録(&H)", "上書(&S)", "中止(&E)",
                                        "「俳句」が変更されています。\n\n登録方法を選択してください。");
    if (answer == 6) return kRegisterDerived;
    if (answer == 7) return kRegisterOverwrite;
    return kRegisterCancel;
}

// The text is compared byte for byte with every live haiku: the new and
// changed ones and the indexed ones (status 0) other than the own row.
// Wildcard characters in a haiku are plain text here.
int CSyousaiDlg::CheckDuplicate(int ownRow, const char* text)
{
    if (!text) return 0;
    if (SD_honbun_exists(text) == 1) return 1;
    const CHaikuTable* table = SD_honbun_table();
    if (!table) return 0;
    // Lengths are compared before the bytes, so a text that merely begins like a stored one is no
    // duplicate.
    const size_t want = std::strlen(text);
    const int32_t count = table->Count();
    for (int32_t r = 0; r < count; ++r) {
        if (r == ownRow) continue;
        const BYTE* image = nullptr;
        uint32_t size = 0;
        if (!table->RowImage(r, &image, &size)) continue;
        // Only indexed rows are compared here. Rows with another status are passed over, and one
        // whose status can't be read is treated as indexed.
        if (RecordImageInt(image, size, kHaikuStatus, kStatusIndexed) != kStatusIndexed) continue;
        uint32_t length = 0;
        const char* stored = RecordImageText(image, size, kHaikuText, &length);
        if (stored && length == want && std::memcmp(stored, text, want) == 0) return 1;
    }
    return 0;
}

void CSyousaiDlg::RegisterAuthor(const char* name)
{
    if (!name || !*name) return;
    int32_t row = -1;
    // A name that is already in the author table is not added twice. Failures here are not
    // reported, since the haiku itself has been stored by then.
    if (SD_sakusya_find(name, &row) == 0) return;
    SD_sakusya_clear2();
    if (SD_sakusya_set2(0, name) != 0) return;
    SD_sakusya_put2(1, &row);
}

// ---- the three flows ---------------------------------------------------------------

int CSyousaiDlg::askAndStore(const char* question, int textChanged)
{
    // Returns 7 when the changes are to be dropped, 2 when the user must stay on this haiku, and
    // otherwise SaveHaiku's 0 or 1. Cancelling either question and a failed store all give 2, so
    // callers need only one test to stop.
    CMsgDlg ask(this);
    const int answer = ask.ShowMessage3(kMsgInformation, "はい(&Y)", "いいえ(&N)", "中止(&E)", question);
    if (answer == 7) return 7;
    if (answer != 6) return 2;
    const int kind = AskRegisterKind(textChanged);
    if (kind == kRegisterCancel) return 2;
    const int rc = SaveHaiku(0, kind, nullptr);
    if (rc < 0) return 2;
    if (rc == 0) saved_ = 1;
    return rc;
}

void CSyousaiDlg::OnRegister()
{
    if (dlgtext::TrimTrailingBlanks(text_->GetWindowText()).empty()) {
        Notice(this, "俳句が入力されていません。");
        return;
    }
    int textChanged = 0;
    // The first pass only finds out whether the text changed, which AskRegisterKind needs to know.
    // The second pass stores with the kind the user chose.
    int rc = SaveHaiku(1, 0, &textChanged);
    if (rc != 1) {
        const int kind = AskRegisterKind(textChanged);
        if (kind == kRegisterCancel) return;
        rc = SaveHaiku(0, kind, nullptr);
    }
    if (rc < 0) return;
    if (rc == 0) saved_ = 1;
    if (runMode_ == 0) SD_honbun_clear(1);
    changed_ = 0;
    if (rc == 0) ShowRecord();
    UpdateControls();
    Notice(this, runMode_ == 1 ? "俳句を変更しました。" : "俳句を追加しました。");
}

void CSyousaiDlg::MoveTo(bool next)
{
    int textChanged = 0;
    const int unchanged = readOnly_ ? 1 : SaveHaiku(1, 0, &textChanged);
    // Remembers whether the controls may differ from the cursor. 1 means nothing was pending, and
    // 0 means that changes were stored or dropped, so the controls must be refilled if there is no
    // haiku to move to.
    int last = unchanged;
    if (unchanged != 1) {
        const int rc = askAndStore(
            "この俳句は変更されています。\n\n変更内容を保存して移動しますか？\n\n「は  い」= "
            "変更を保存して移動します。\n「いいえ」= 変更を破棄して移動します。\n「中  止」= 移動を止めます。",
            textChanged);
        if (rc == 2) return;
        last = rc == 7 ? 0 : rc;
    }
    // The neighbour is looked up only after the question is settled, so cancelling leaves the
    // view's position alone. A negative row means there is no further haiku.
    const int target = stepper_ ? stepper_(next) : -1;
    if (target < 0) {
        if (last == 0) {
            ShowRecord();
            // Entry edits are in the cursor itself: the refill keeps them.
            changed_ = entriesChanged_;
            UpdateControls();
        }
        Notice(this, "これ以上移動できません。");
        return;
    }
    SD_honbun_clear(0);
    const int rc = SD_honbun_get(target);
    if (rc != 0) {
        Notice(this, Format("指定の俳句を取得できませんでした。\nSD_honbun_get( %d ) error=%d", target, rc));
        return;
    }
    changed_ = 0;
    entriesChanged_ = 0;
    // The duplicate check leaves out this row, so it must follow the haiku now shown. With the old
    // row, the haiku could be taken for a duplicate of itself.
    currentRow_ = target;
    ShowRecord();
    UpdateControls();
}

// The close button is connected here, and QDialog also sends Escape and the window's close box
// through reject. Every one of these ways out therefore asks about unsaved changes.
void CSyousaiDlg::reject()
{
    int textChanged = 0;
    const int unchanged = readOnly_ ? 1 : SaveHaiku(1, 0, &textChanged);
    if (unchanged != 1) {
        const int rc = askAndStore(
            "この俳句は変更されています。\n\n変更内容を保存しますか？\n\n「は  い」= "
            "変更を保存して一覧に戻ります。\n「いいえ」= 変更を破棄して一覧に戻ります。\n「中  止」= "
            "一覧に戻るのを止めます。",
            textChanged);
        // Only 2 keeps the dialog open. Stored, nothing to store and dropped all go on to the base
        // class, which ends exec.
        if (rc == 2) return;
    }
    QDialog::reject();
}
