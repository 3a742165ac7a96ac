// CKigoDlg: the modeless browser of the season-word dictionary (季語.dat,
// loaded beforehand into the notebook data store). It lists the season
// words with season and reading, narrows them by season, head character
// and text, sorts them by a clicked column, and finds the haiku of a chosen
// notebook that hold the selected word or its reading (searched as plain
// text: "*" or "?" in a word is a character like any other), shown in the
// haiku-only list. Closing only hides it; the view shows it again.
#pragma once
#include <QDialog>
#include <memory>

class CBitSet;
class CColorEdit;
class CHaikuTable;
class CSpreadList;
class QComboBox;
class QLabel;
class QPushButton;

class CKigoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKigoDlg(QWidget* parent = nullptr);
    ~CKigoDlg() override;

    // The dialog while it exists (for the grid's callbacks), else null.
    static CKigoDlg* Current();

    // Rebinds the grid to the dictionary with the visible entries of set
    // (null: the dictionary's own visibility) and refills the notebooks.
    void FillLists(const CBitSet* visibleSet);
    // "全件表示(&A)": every entry visible, filters emptied.
    void OnShowAll();
    // The filter button (and Enter, and a change of the season).
    void OnFilter();
    // A click on a column header.
    void OnColumnClick(int column);
    // "該当句の検索(&D)".
    void OnFindHaiku();

    CSpreadList* Grid() const { return grid_; }
    QComboBox* SeasonCombo() const { return season_; }
    QComboBox* NotebookCombo() const { return notebook_; }
    CColorEdit* HeadEdit() const { return head_; }
    CColorEdit* TextEdit() const { return text_; }
    QPushButton* FilterButton() const { return filter_; }
    QPushButton* ShowAllButton() const { return showAll_; }
    QPushButton* FindButton() const { return find_; }
    int LastSortColumn() const { return sortColumn_; }
    int SortDescending() const { return descending_; }

    // The found haiku, as the list dialog shows them (for tests): a hook
    // that takes the place of running the list; the dialog's own table and
    // rows are passed.
    using ResultHook = void (*)(CHaikuTable* table, const CBitSet* rows, const char* caption,
                                const char* line1, const char* line2);
    static void SetResultHook(ResultHook hook);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void onEditChanged();
    void onSelectionChanged();
    void fillNotebooks();
    void showResult(CHaikuTable* table, const CBitSet* rows, const char* caption, const char* line1,
                    const char* line2);
    int notice(int kind, const char* text);

    QComboBox* season_ = nullptr;
    CColorEdit* head_ = nullptr;
    CColorEdit* text_ = nullptr;
    QPushButton* filter_ = nullptr;
    CSpreadList* grid_ = nullptr;
    QComboBox* notebook_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* showAll_ = nullptr;
    QPushButton* close_ = nullptr;
    int sortColumn_ = -1;
    int descending_ = 0;
};
