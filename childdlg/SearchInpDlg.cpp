/*
 * Shows a search condition as a form, keeps the form's controls consistent and hands the form over
 * for the search. ShowCondition carries a SearchCondition into the controls; user changes lead to
 * updateControls, which reads the radio pairs into choices_ and derives from them what is enabled.
 * Search takes the way back: ReadForm collects the raw values and BuildSearchCondition judges
 * them. While initialised_ is 0, updateControls does nothing, so controls can be filled without
 * reacting to half a form.
 */
#include "childdlg/SearchInpDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/FramePort.h"
#include "childdlg/KestrinDialog.h"
#include "data/CodeTables.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"

namespace {

constexpr unsigned kHelpContext = 0x20000 + 139;

// The target flags of a condition in the order of the check boxes.
int32_t SearchCondition::* const kTargetFlags[6] = {
    &SearchCondition::targetHaiku,       &SearchCondition::targetAuthor, &SearchCondition::targetPlace,
    &SearchCondition::targetMemo,        &SearchCondition::targetDestination,
    &SearchCondition::targetEvaluation,
};

}  // namespace

// Runs in a fixed order: controls and connections first, then the combo lists with initialised_ at
// 0, and last the current condition, which needs the filled lists to find its season.
CSearchInpDlg::CSearchInpDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CSearchInpDlg"));
    // Has to come before ShowCondition, since updateControls compares the form with these defaults
    // to enable the clear button.
    ResetSearchCondition(&DefaultSearchCondition);
    setFont(DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.x(330), du.y(252));

    auto label = [&](const char* text, int x, int y, int w) {
        auto* l = new QLabel(qFromCp932(text), this);
        l->setGeometry(du.rect(x, y, w, 10));
        return l;
    };
    // Builds one pair of radio buttons whose ids 0 and 1 are the values of the choice. Each pair
    // needs its own group: the buttons all have the dialog as parent, and Qt would otherwise let
    // only one of them be checked across the pairs. The second button stands w + 4 units further
    // right, so the word pair lies at x = 80 and 148.
    auto pair = [&](int choice, const char* name, const char* first, const char* second, int x, int y, int w) {
        groups_[choice] = new QButtonGroup(this);
        for (int v = 0; v < 2; ++v) {
            auto* r = new QRadioButton(qFromCp932(v ? second : first), this);
            r->setObjectName(QString::fromLatin1(name) + QString::number(v));
            r->setGeometry(du.rect(x + (w + 4) * v, y, w, 12));
            groups_[choice]->addButton(r, v);
            radios_[choice][v] = r;
            // Qt emits clicked for user actions but not for setChecked, so code that sets the
            // buttons has to call updateControls itself.
            connect(r, &QRadioButton::clicked, this, &CSearchInpDlg::updateControls);
        }
    };

    // 検索語
    label("検索語", 8, 10, 60);
    pair(kWord, "word", "検索指定なし", "検索指定あり", 80, 8, 64);
    // The check boxes are siblings of this box, not its children. They are created after it so
    // that they lie on top, and updateControls has to disable them one by one.
    targetBox_ = new QGroupBox(qFromCp932("検索対象項目"), this);
    targetBox_->setGeometry(du.rect(20, 22, 302, 28));
    const char* targetNames[6] = {"俳句", "作者", "場所", "メモ", "句会／投句先", "評価"};
    const int targetX[6] = {28, 68, 108, 148, 188, 260};
    const int targetW[6] = {36, 36, 36, 36, 68, 36};
    // The index must keep the order of kTargetFlags, which ShowCondition and differsFromDefault
    // use for the same boxes.
    for (int i = 0; i < 6; ++i) {
        targets_[i] = new QCheckBox(qFromCp932(targetNames[i]), this);
        targets_[i]->setObjectName(QStringLiteral("target") + QString::number(i));
        targets_[i]->setGeometry(du.rect(targetX[i], 34, targetW[i], 12));
        connect(targets_[i], &QCheckBox::clicked, this, &CSearchInpDlg::updateControls);
    }
    pair(kWordMode, "mode", "以下の語をすべて含む", "以下のいずれかの語を含む", 28, 54, 110);
    const char* wordNames[3] = {"言葉１", "言葉２", "言葉３"};
    for (int i = 0; i < 3; ++i) {
        wordLabels_[i] = label(wordNames[i], 28, 70 + 16 * i, 34);
        words_[i] = new CColorEdit(this);
        // The first edit is called "word1" like the second radio button of the word pair, so a
        // lookup by name has to give the type too.
        words_[i]->setObjectName(QStringLiteral("word") + QString::number(i + 1));
        words_[i]->setGeometry(du.rect(64, 68 + 16 * i, 258, 13));
        connect(words_[i], &CColorEdit::changed, this, &CSearchInpDlg::updateControls);
        CKestrinDialog::SetImeOnFocus(words_[i], true);
    }

    // 季節
    label("季節", 8, 122, 60);
    pair(kSeason, "season", "検索指定なし", "検索指定あり", 80, 120, 64);
    season_ = new CColorCombo(this);
    season_->setObjectName(QStringLiteral("season"));
    season_->setGeometry(du.rect(222, 119, 60, 14));
    connect(season_, &CColorCombo::selChange, this, &CSearchInpDlg::updateControls);
    connect(season_, &CColorCombo::editChange, this, &CSearchInpDlg::updateControls);

    // 句会／投句有無
    label("句会／投句有無", 8, 142, 70);
    pair(kEntries, "entries", "検索指定なし", "検索指定あり", 80, 140, 64);
    entriesLabel_ = label("句会／投句", 28, 158, 48);
    pair(kHasEntries, "has", "なし", "あり", 80, 156, 30);
    publishedLabel_ = label("掲載", 164, 158, 24);
    pair(kPublished, "published", "なし", "あり", 190, 156, 30);

    // 詠んだ日
    label("詠んだ日", 8, 178, 60);
    pair(kDate, "date", "検索指定なし", "検索指定あり", 80, 176, 64);
    const unsigned digits = CColorEdit::StyleNumber | CColorEdit::StyleRight;
    // Builds one date row and stores the controls in d. labels must point to three free slots: the
    // first row takes dateLabels_ 0 to 2, the second 3 to 5.
    auto dateRow = [&](DateControls& d, const char* name, int y, const char* dayText, QLabel** labels) {
        const QString n = QString::fromLatin1(name);
        d.calendar = new CColorCombo(this);
        d.calendar->setObjectName(n + QStringLiteral("Calendar"));
        d.calendar->setGeometry(du.rect(28, y, 48, 14));
        d.calendar->setMaxVisibleItems(15);
        struct Part {
            CColorEdit** edit;
            const char* part;
            const char* text;
            int x, w, limit, labelW;
        };
        // The numbers are x, width, digit limit and label width. A label starts one unit after its
        // edit: the year's at 80 + 26 + 1 = 107, ending at 117, just before the month at 118. A
        // longer label text would run into the next edit.
        const Part parts[3] = {{&d.year, "Year", "年", 80, 26, 4, 10},
                               {&d.month, "Month", "月", 118, 16, 2, 10},
                               {&d.day, "Day", dayText, 146, 16, 2, 26}};
        for (int i = 0; i < 3; ++i) {
            const Part& p = parts[i];
            *p.edit = new CColorEdit(this, digits);
            (*p.edit)->setObjectName(n + QString::fromLatin1(p.part));
            (*p.edit)->setGeometry(du.rect(p.x, y, p.w, 14));
            (*p.edit)->SetLimitText(p.limit);
            labels[i] = label(p.text, p.x + p.w + 1, y + 2, p.labelW);
            connect(*p.edit, &CColorEdit::changed, this, &CSearchInpDlg::updateControls);
            CKestrinDialog::SetImeOnFocus(*p.edit, false);
        }
        connect(d.calendar, &CColorCombo::selChange, this, &CSearchInpDlg::updateControls);
        connect(d.calendar, &CColorCombo::editChange, this, &CSearchInpDlg::updateControls);
        CKestrinDialog::SetImeOnFocus(d.calendar, false);
    };
    dateRow(from_, "from", 192, "日から", dateLabels_);
    dateRow(to_, "to", 210, "日まで", dateLabels_ + 3);

    clear_ = new CColorButton(std::string_view("条件消去(&C)"), this);
    clear_->setObjectName(QStringLiteral("clear"));
    clear_->setGeometry(du.rect(8, 230, 60, 16));
    search_ = new CColorButton(std::string_view("新規検索実行(&R)"), this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setGeometry(du.rect(132, 230, 66, 16));
    narrow_ = new CColorButton(std::string_view("絞込検索実行(&S)"), this);
    narrow_->setObjectName(QStringLiteral("narrow"));
    narrow_->setGeometry(du.rect(202, 230, 66, 16));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(272, 230, 50, 16));
    // An auto-default button would become the default as soon as it has the focus, and Enter would
    // press it. With this off, Enter stays with the new search.
    for (CColorButton* b : {clear_, search_, narrow_, cancel_}) b->setAutoDefault(false);
    search_->setDefault(true);
    // Changes the form alone. CurrentSearchCondition is untouched, so cancelling after a clear
    // keeps the condition in force.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        SearchCondition fresh;
        ResetSearchCondition(&fresh);
        ShowCondition(fresh);
    });
    connect(search_, &QAbstractButton::clicked, this, [this] { Search(0); });
    connect(narrow_, &QAbstractButton::clicked, this, [this] { Search(1); });
    connect(cancel_, &QAbstractButton::clicked, this, &CSearchInpDlg::reject);

    // Initialisation.
    initialised_ = 0;
    setWindowTitle(DialogCaption("検索条件入力"));
    setWindowIcon(ApplicationIcon());
    season_->ResetContent();
    for (int32_t i = 0; i < GetSeasonCount(); ++i) {
        int32_t code = -1;
        const char* text = nullptr;
        const char* listText = nullptr;
        // Skipped entries make a row differ from its table index, so the season code is kept as
        // item data and the row number is not used as a code.
        if (GetSeasonEntry(i, &code, &text, &listText) != 0 || !listText) continue;
        const int at = season_->AddString(listText);
        season_->SetItemData(at, code);
    }
    FillCalendarCombo(from_.calendar);
    FillCalendarCombo(to_.calendar);
    // Must be 1 before ShowCondition: that method puts back the value it found and then calls
    // updateControls, which would return at once on 0.
    initialised_ = 1;
    ShowCondition(CurrentSearchCondition);
}

CSearchInpDlg::~CSearchInpDlg() = default;

int CSearchInpDlg::ChoiceValue(int choice) const
{
    // Keeps an index outside the pairs away from radios_ and answers it like a pair with no button
    // checked.
    if (choice < 0 || choice >= kChoiceCount) return -1;
    return RadioPairValue(radios_[choice][0], radios_[choice][1]);
}

// A value other than 0 or 1 is recorded as -1, the same as no choice.
void CSearchInpDlg::setChoice(int choice, int value)
{
    SetRadioPair(groups_[choice], radios_[choice][0], radios_[choice][1], value);
    choices_[choice] = value == 0 || value == 1 ? value : -1;
}

void CSearchInpDlg::ShowCondition(const SearchCondition& c)
{
    // The earlier value is saved and not simply set to 1 afterwards, so a call made during
    // initialisation does not switch the updates on too early.
    const int wasInitialised = initialised_;
    initialised_ = 0;
    OptionParams options{};
    // Read anew on each call, so the dates follow the era setting stored at that moment.
    LoadOptionParams(&options);

    setChoice(kWord, c.wordSearchOn);
    // Only the value 1 checks a box; anything else shows as unchecked.
    for (int i = 0; i < 6; ++i) targets_[i]->setChecked(c.*kTargetFlags[i] == 1);
    setChoice(kWordMode, c.wordMode);
    words_[0]->SetWindowText(c.word1);
    words_[1]->SetWindowText(c.word2);
    words_[2]->SetWindowText(c.word3);
    setChoice(kSeason, c.seasonOn);
    // Takes the first row whose item data equals the code. If none matches, selected stays -1 and
    // the combo shows no selection.
    int selected = -1;
    for (int i = 0; i < season_->GetCount() && selected < 0; ++i)
        if (season_->GetItemData(i) == c.seasonCode) selected = i;
    season_->SetCurSel(selected);
    setChoice(kEntries, c.entriesOn);
    setChoice(kHasEntries, c.hasEntries);
    setChoice(kPublished, c.published);
    setChoice(kDate, c.dateOn);
    ShowDateInControls(kDateRangeStart, options.eraFlag, c.dateFrom, from_);
    ShowDateInControls(kDateRangeEnd, options.eraFlag, c.dateTo, to_);

    initialised_ = wasInitialised;
    updateControls();
}

// Recomputes the whole state from the radio buttons, so it can be called after any change and in
// any order. Controls are disabled but not emptied: switching a part off and on again brings back
// what was entered.
void CSearchInpDlg::updateControls()
{
    if (!initialised_) return;
    for (int c = 0; c < kChoiceCount; ++c) choices_[c] = ChoiceValue(c);
    const bool word = choices_[kWord] == 1;
    const bool season = choices_[kSeason] == 1;
    const bool entries = choices_[kEntries] == 1;
    const bool date = choices_[kDate] == 1;
    // Counts the parts switched on, 0 to 4; word and date together give 2. One is enough to enable
    // the search buttons, even if its fields are still blank, as the content is checked only in
    // BuildSearchCondition.
    const int parts = int(word) + int(season) + int(entries) + int(date);

    targetBox_->setEnabled(word);
    for (QCheckBox* t : targets_) t->setEnabled(word);
    radios_[kWordMode][0]->setEnabled(word);
    radios_[kWordMode][1]->setEnabled(word);
    for (int i = 0; i < 3; ++i) {
        wordLabels_[i]->setEnabled(word);
        words_[i]->SetEditable(word ? 1 : 0);
    }
    season_->SetEditable(season ? 1 : 0);
    entriesLabel_->setEnabled(entries);
    radios_[kHasEntries][0]->setEnabled(entries);
    radios_[kHasEntries][1]->setEnabled(entries);
    // Depends on two levels: with entries on but "なし" chosen, the published pair is disabled and
    // keeps its value.
    const bool published = entries && choices_[kHasEntries] == 1;
    publishedLabel_->setEnabled(published);
    radios_[kPublished][0]->setEnabled(published);
    radios_[kPublished][1]->setEnabled(published);
    for (const DateControls* d : {&from_, &to_}) {
        d->calendar->SetEditable(date ? 1 : 0);
        d->year->SetEditable(date ? 1 : 0);
        d->month->SetEditable(date ? 1 : 0);
        d->day->SetEditable(date ? 1 : 0);
    }
    for (QLabel* l : dateLabels_) l->setEnabled(date);

    search_->setVisible(true);
    search_->setEnabled(parts > 0);
    // Narrowing needs an earlier search to work within, so at level 0 the button is hidden and not
    // merely disabled.
    narrow_->setVisible(GetSearchLevel() != 0);
    narrow_->setEnabled(parts > 0);
    clear_->setVisible(true);
    // Comes after the refresh of choices_ at the top, because differsFromDefault compares those
    // stored values and does not read the radio buttons.
    clear_->setEnabled(differsFromDefault());
}

// Tells whether clearing would change anything. Values in disabled controls count as well, so a
// word left behind in a part that is switched off still keeps the clear button enabled.
bool CSearchInpDlg::differsFromDefault() const
{
    const SearchCondition& d = DefaultSearchCondition;
    // The entries must follow the order of the enum Choice, as the loop compares them by index.
    const int defaults[kChoiceCount] = {d.wordSearchOn, d.wordMode, d.seasonOn, d.entriesOn,
                                        d.hasEntries,   d.published, d.dateOn};
    for (int c = 0; c < kChoiceCount; ++c)
        if (choices_[c] != defaults[c]) return true;
    for (int i = 0; i < 6; ++i)
        if ((targets_[i]->isChecked() ? 1 : 0) != d.*kTargetFlags[i]) return true;
    const char* stored[3] = {d.word1, d.word2, d.word3};
    // The texts are compared exactly, so a single blank already counts as a difference.
    for (int i = 0; i < 3; ++i)
        if (words_[i]->GetWindowText() != stored[i]) return true;
    const int sel = season_->GetCurSel();
    // No selection is taken as -1, as in ReadForm, so it matches a default whose season code is
    // -1.
    const intptr_t seasonData = sel >= 0 ? season_->GetItemData(sel) : -1;
    if (seasonData != d.seasonCode) return true;
    // The calendar combos do not count: an unset date shows the blank item
    // or "西暦" by the era display, and both are the defaults' form.
    for (const DateControls* g : {&from_, &to_})
        for (const CColorEdit* e : {g->year, g->month, g->day})
            if (e->GetWindowTextLength() > 0) return true;
    return false;
}

// Collects the values without judging them. Disabled controls are read too; the choice fields tell
// which parts are switched on. A date that cannot be read does not stop it: the result code and
// its text travel in the form for BuildSearchCondition to deal with.
SearchForm CSearchInpDlg::ReadForm()
{
    for (int c = 0; c < kChoiceCount; ++c) choices_[c] = ChoiceValue(c);
    SearchForm f;
    f.wordChoice = choices_[kWord];
    for (int i = 0; i < 6; ++i) f.targets[i] = targets_[i]->isChecked() ? 1 : 0;
    f.wordMode = choices_[kWordMode];
    for (int i = 0; i < 3; ++i) {
        // The form holds bare pointers, so the text is stored in a member first. The next call
        // overwrites these strings, which means that two forms cannot be kept side by side.
        wordTexts_[i] = words_[i]->GetWindowText();
        f.words[i] = wordTexts_[i].c_str();
    }
    f.seasonChoice = choices_[kSeason];
    const int sel = season_->GetCurSel();
    f.seasonCode = sel >= 0 ? int32_t(season_->GetItemData(sel)) : -1;
    f.entriesChoice = choices_[kEntries];
    f.hasEntriesChoice = choices_[kHasEntries];
    f.publishedChoice = choices_[kPublished];
    f.dateChoice = choices_[kDate];
    f.fromResult = ReadDateControls(kDateRangeStart, from_, nullptr, &f.from);
    // Stored in a member for the same reason as the words: fromError points into it.
    fromError_ = DateErrorText(f.fromResult);
    f.fromError = fromError_.c_str();
    f.toResult = ReadDateControls(kDateRangeEnd, to_, nullptr, &f.to);
    toError_ = DateErrorText(f.toResult);
    f.toError = toError_.c_str();
    return f;
}

void CSearchInpDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        FrameHelp(kHelpContext);
        return;
    }
    // Passed on so that QDialog can handle Enter for the default button and Esc for cancelling.
    QDialog::keyPressEvent(e);
}

// narrow is 0 for a new search and 1 for one within the present result. The temporary form can be
// passed directly, since its pointers lead to members of the dialog. A code other than
// kSearchApplied leaves the dialog open and goes back to the caller.
int CSearchInpDlg::Search(int narrow)
{
    const int rc = BuildSearchCondition(ReadForm(), narrow);
    if (rc == kSearchApplied) accept();
    return rc;
}
