// COnlyKuDlg: a list of haiku (number, text, author, date composed) under a
// caption and two lines of explanation, over any haiku table the caller
// hands over. Three modes: the haiku a season-word search found, the haiku
// to print put into their order of printing (the table's key order is
// changed in memory, nothing is written), and the haiku that could not be
// copied or moved to another notebook.
//
//   COnlyKuDlg dlg(parent);
//   dlg.table = &table;          // lives until the dialog ends
//   dlg.records = &rows;         // null: every record
//   dlg.mode = kOnlyKuSearchResult;
//   dlg.SetTexts(caption, line1, line2);
//   dlg.exec();
#pragma once
#include <QDialog>
#include <cstdint>

#include "data/HaikuRecord.h"

class CBitSet;
class CHaikuTable;
class CSpreadList;
class QLabel;
class QPushButton;

enum OnlyKuMode : int {
    kOnlyKuSearchResult = 0,
    kOnlyKuPrintOrder = 1,
    kOnlyKuNotCopied = 2,
};

// Help contexts of the three modes.
constexpr unsigned kOnlyKuHelpContext[3] = {132304, 132305, 132306};

class COnlyKuDlg : public QDialog {
    Q_OBJECT
public:
    explicit COnlyKuDlg(QWidget* parent = nullptr);
    ~COnlyKuDlg() override;

    // Filled by the caller before the dialog runs.
    CHaikuTable* table = nullptr;
    CHaikuRecord cursor;               // the dialog's own, attached to table
    const CBitSet* records = nullptr;  // null: all records
    int mode = kOnlyKuSearchResult;
    char caption[256] = {};
    char line1[256] = {};
    char line2[256] = {};

    // Copies the three texts (CP932, cut to 255 bytes at a character).
    void SetTexts(const char* captionText, const char* firstLine, const char* secondLine);

    // The dialog while it runs (for the list's callbacks), else null.
    static COnlyKuDlg* Current();

    // Builds the list from the members; exec() calls it when it has not
    // run yet.
    void InitDialog();
    int exec() override;

    // The buttons of the reorder mode: top, up, down, bottom.
    void MoveTop();
    void MoveUp();
    void MoveDown();
    void MoveBottom();

    CSpreadList* List() const { return list_; }
    QPushButton* MoveButton(int index) const { return moveButtons_[index]; }
    QLabel* Line(int index) const { return lines_[index]; }

    // Default widths back (for tests; the stored widths of the main list
    // replace them once seen).
    static void ResetColumnWidths();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateMoveButtons();
    // Widens the dialog and its list by what the columns need beyond the
    // list's viewport (never below the template, at most the screen's
    // width); the move buttons keep their places, the close button its
    // margin from the right edge.
    void fitWidth();
    int selectedRow() const;
    // Moves the record at the selected row to `to` (a key position) and
    // selects the row that shows it afterwards.
    void moveSelected(int32_t to);

    CSpreadList* list_ = nullptr;
    QLabel* lines_[2] = {};
    QPushButton* moveButtons_[4] = {};
    QPushButton* close_ = nullptr;
    bool initialised_ = false;
    int fittedFrame_ = -1;  // the frame's width counted in the last fit
};
