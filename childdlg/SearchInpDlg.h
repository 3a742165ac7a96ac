// CSearchInpDlg: the search condition dialog. The user sets a condition of up
// to four parts (words in chosen fields, the season, the gathering/submission
// status, a range of the date composed) and starts a new search over the
// whole notebook or a narrowing search inside the haiku the list shows.
//
//   CSearchInpDlg dlg(this);
//   if (dlg.exec() == QDialog::Accepted) { /* the list filter changed: refill */ }
//
// It opens showing CurrentSearchCondition and changes the search globals only
// through BuildSearchCondition (data/SearchCondition.h), which checks the
// form, searches and commits; on any failure the dialog stays open as the
// user left it. Enter presses "新規検索実行(&R)", Esc cancels.
#pragma once
#include <QDialog>
#include <string>

#include "childdlg/DateEntry.h"
#include "data/SearchCondition.h"

class CColorButton;
class CColorCombo;
class CColorEdit;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;

class CSearchInpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSearchInpDlg(QWidget* parent = nullptr);
    ~CSearchInpDlg() override;

    // The radio pairs: 0 the first button ("検索指定なし", "なし", AND), 1 the second.
    enum Choice { kWord = 0, kWordMode, kSeason, kEntries, kHasEntries, kPublished, kDate, kChoiceCount };

    // Puts a condition into the form (the era display of the options decides
    // how the dates are shown).
    void ShowCondition(const SearchCondition& condition);
    // Reads the form as the search buttons do. The texts stay owned by the
    // dialog until the next call.
    SearchForm ReadForm();
    // A search button: BuildSearchCondition with the form; 0 closes the
    // dialog with OK.
    int Search(int narrow);

    // Controls, for tests (object names in brackets): radios (word0 / word1,
    // mode0 / mode1, season0 / season1, entries0 / entries1, has0 / has1,
    // published0 / published1, date0 / date1), the targets ("target0" ..
    // "target5": 俳句 作者 場所 メモ 句会／投句先 評価), "word1" .. "word3",
    // "season", the date groups ("from*", "to*": calendar, year, month, day),
    // the buttons "clear", "search", "narrow", "cancel".
    QRadioButton* Radio(int choice, int value) const { return radios_[choice][value]; }
    QCheckBox* Target(int i) const { return targets_[i]; }
    CColorEdit* Word(int i) const { return words_[i]; }
    CColorCombo* SeasonCombo() const { return season_; }
    const DateControls& FromDate() const { return from_; }
    const DateControls& ToDate() const { return to_; }
    CColorButton* ClearButton() const { return clear_; }
    CColorButton* SearchButton() const { return search_; }
    CColorButton* NarrowButton() const { return narrow_; }
    CColorButton* CancelButton() const { return cancel_; }
    QGroupBox* TargetBox() const { return targetBox_; }
    // The labels of the word rows and of the two entry rows (for the tests
    // of what is enabled).
    QLabel* WordLabel(int i) const { return wordLabels_[i]; }
    QLabel* EntriesLabel() const { return entriesLabel_; }
    QLabel* PublishedLabel() const { return publishedLabel_; }
    int ChoiceValue(int choice) const;

protected:
    // F1: the help at the dialog's context (0x20000 + 139).
    void keyPressEvent(QKeyEvent* e) override;

private:
    void setChoice(int choice, int value);
    void updateControls();
    bool differsFromDefault() const;

    QRadioButton* radios_[kChoiceCount][2] = {};
    QButtonGroup* groups_[kChoiceCount] = {};
    QGroupBox* targetBox_ = nullptr;
    QCheckBox* targets_[6] = {};
    QLabel* wordLabels_[3] = {};
    CColorEdit* words_[3] = {};
    CColorCombo* season_ = nullptr;
    QLabel* entriesLabel_ = nullptr;
    QLabel* publishedLabel_ = nullptr;
    DateControls from_;
    DateControls to_;
    QLabel* dateLabels_[6] = {};
    CColorButton* clear_ = nullptr;
    CColorButton* search_ = nullptr;
    CColorButton* narrow_ = nullptr;
    CColorButton* cancel_ = nullptr;

    // The choices as last read: 0, 1 or -1 when neither button is checked.
    int choices_[kChoiceCount] = {-1, -1, -1, -1, -1, -1, -1};
    int initialised_ = 0;
    // The texts of the last ReadForm.
    std::string wordTexts_[3];
    std::string fromError_, toError_;
};
