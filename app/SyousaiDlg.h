// CSyousaiDlg: the haiku input dialog, where the user enters new haiku and
// revises existing ones. It edits the edit cursor of the open notebook
// (SD_honbun): the haiku text, author, season, date composed, place,
// subject, memo and up to ten gathering/submission entries, and stores the
// cursor into the haiku table:
//
//   SaveHaiku(check 1)   does the shown haiku differ from the cursor?
//   AskRegisterKind      overwrite, or (a revised text) a derived haiku?
//   SaveHaiku(check 0)   the checks with their messages (empty or too long
//                        text, the date, a duplicate text), then the fields
//                        into the cursor and the cursor into the table; a
//                        new author joins the author list.
//
// The register button, stepping to the previous / next haiku of the main
// list and closing all run these three. In a special notebook (setting 52)
// the fields are read-only and nothing is asked or stored. While the dialog
// runs the main window is hidden; the dialog is a window of its own (its own
// task-bar entry), so the caller creates it without a parent.
//
//   CSyousaiDlg dlg;
//   dlg.Run(1, view, row);   // revise table row `row`; 0 adds new haiku
//
// The caller takes the revision snapshot before and refreshes the list
// afterwards. Run returns 1 when at least one haiku was stored.
#pragma once
#include <QPointer>
#include <functional>
#include <string>

#include "childdlg/DateEntry.h"
#include "childdlg/KestrinDialog.h"

class CColorButton;
class CColorCombo;
class CColorEdit;
class CColorStatic;
class CHaikuPreview;
class CKestrinView;
class CSpreadList;
class QLabel;

enum RegisterKind : int {
    kRegisterCancel = -1,
    kRegisterOverwrite = 0,
    kRegisterDerived = 1,
};

class CSyousaiDlg : public CKestrinDialog {
    Q_OBJECT
public:
    // The table row shown before (next false) or after (next true) the
    // cursor's haiku in the main list, wrapping around; -1 when none.
    using Stepper = std::function<int(bool next)>;

    explicit CSyousaiDlg(QWidget* parent = nullptr);
    ~CSyousaiDlg() override;

    // RunMode 0 add, 1 revise table row `row`; the view (may be null) gives
    // the previous and next haiku and its window is hidden meanwhile.
    int Run(int runMode, CKestrinView* view, int row);
    int Run(int runMode, Stepper stepper, QWidget* mainWindow, int row);
    // Loads the cursor and fills the dialog as Run does, without running
    // it; false when the dialog would not be shown (a message was given).
    bool Prepare(int runMode, Stepper stepper, QWidget* mainWindow, int row);

    // The store transaction (see the top of this file).
    int SaveHaiku(int check, int kind, int* textChanged);
    int AskRegisterKind(int textChanged);
    int CheckDuplicate(int ownRow, const char* text);
    void RegisterAuthor(const char* name);

    // The buttons' actions.
    void OnRegister();
    void MoveTo(bool next);
    void OnToday();
    void OnAddSubEntry();
    void OnChangeSubEntry();
    void OnDeleteSubEntry();

    // State and controls, for tests.
    int Saved() const { return saved_; }
    int Changed() const { return changed_; }
    int CurrentRow() const { return currentRow_; }
    int ReadOnly() const { return readOnly_; }
    CColorEdit* TextEdit() const { return text_; }
    CColorCombo* AuthorCombo() const { return author_; }
    CColorCombo* SeasonCombo() const { return season_; }
    const DateControls& DateFields() const { return date_; }
    CColorEdit* PlaceEdit() const { return place_; }
    CColorEdit* SubjectEdit() const { return subject_; }
    CColorEdit* MemoEdit() const { return memo_; }
    CSpreadList* EntryList() const { return entries_; }
    CHaikuPreview* Preview() const { return preview_; }
    CColorStatic* CalendarLine() const { return calendarLine_; }
    QLabel* DerivedLabel() const { return derived_; }
    CColorButton* TodayButton() const { return today_; }
    CColorButton* AddButton() const { return add_; }
    CColorButton* ChangeButton() const { return change_; }
    CColorButton* DeleteButton() const { return delete_; }
    CColorButton* PrevButton() const { return prev_; }
    CColorButton* NextButton() const { return next_; }
    CColorButton* RegisterButton() const { return register_; }
    CColorButton* CloseButton() const { return close_; }

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initDialog();
    void ShowRecord();
    void UpdateControls();
    void LoadSubEntryList();
    void FillAuthorCombo();
    void DrawPreview();
    void ApplyImeMode();
    void onFieldChange();
    void onTextFocus(bool gained);
    void editEntry(int index);
    int selectedEntry() const;
    void selectEntry(int index);
    int entryCount() const;
    // The three-way question of a changed haiku, then the store: the store's
    // result, 7 when the user chose not to store, or 2 to stop.
    int askAndStore(const char* question, int textChanged);

    CHaikuPreview* preview_ = nullptr;
    CColorStatic* calendarLine_ = nullptr;
    CColorEdit* text_ = nullptr;
    QLabel* derived_ = nullptr;
    CColorCombo* author_ = nullptr;
    CColorCombo* season_ = nullptr;
    DateControls date_;
    CColorButton* today_ = nullptr;
    CColorEdit* place_ = nullptr;
    CColorEdit* subject_ = nullptr;
    CColorEdit* memo_ = nullptr;
    CSpreadList* entries_ = nullptr;
    CColorButton* add_ = nullptr;
    CColorButton* change_ = nullptr;
    CColorButton* delete_ = nullptr;
    CColorButton* prev_ = nullptr;
    CColorButton* next_ = nullptr;
    CColorButton* register_ = nullptr;
    CColorButton* close_ = nullptr;

    int saved_ = 0;
    int runMode_ = 0;
    Stepper stepper_;
    QPointer<QWidget> mainWindow_;
    bool hidMainWindow_ = false;
    int currentRow_ = -1;
    int readOnly_ = 0;
    int changed_ = 0;
    // The cursor's entries were added to, changed or deleted since the
    // haiku was loaded or stored (the entry handlers alone set it).
    int entriesChanged_ = 0;
    int ready_ = 0;
    int previewMode_ = 1;
    int layoutMode_ = 1;
    int eraFlag_ = 1;
};
