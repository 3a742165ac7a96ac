// CListDlg: the main haiku list. A child of the main view that always fills
// it: the grid of 18 columns over the displayed haiku of the open notebook
// and, when setting 54 ("Vview") is on, the vertical preview of the
// selected haiku in a pane on the left (x 0-98, the grid from x 100).
//
// Rows come from the list filter's displayed set; cell texts are fetched
// through the list cursor while the grid paints, so a notebook of 100,000
// haiku costs what the screen shows. The column widths and order the user
// drags survive every refill, and are kept in the settings (20, 27).
#pragma once
#include <QWidget>
#include <cstdint>
#include <string>

class CSpreadList;
class CHaikuPreview;
class CKestrinView;

constexpr int kListColumnCount = 18;

// One column of the main list.
struct ListColumn {
    const char* title;
    int width;   // pixels
    int format;  // 0 left, 1 right
};

// The column table (widths as loaded and last saved).
ListColumn* ListColumns();
// Default widths back (for tests).
void ResetListColumns();

// Start-up: the stored widths (setting 20) into the column table when the
// first stored width is not 0.
void LoadColumnWidths();
// The grid's current widths into the column table and setting 20, the
// header's order (position -> column) into setting 27. Nothing when the
// list does not exist.
void SaveColumnLayout();

// The text of one cell of the main list for the record at a table row,
// shown at grid row `row`; derived tells whether it is a derived haiku.
// Returns 0, or non-zero when the record cannot be loaded (the text is then
// empty).
int ListCellText(int record, int column, int row, char* text, int size, bool* derived);

class CListDlg : public QWidget {
    Q_OBJECT
public:
    explicit CListDlg(CKestrinView* view, QWidget* parent);
    ~CListDlg() override;

    // The list, once its initial update ran (the column store reads it).
    static CListDlg* Instance();

    void InitialUpdate();
    // focus: a table row to select, -1 the last row, 0 the first row, -2 none.
    void Refill(int focus);
    // key 0-3, 10, 11 toggles the direction when it repeats the last key;
    // key + 1000 sorts without toggling.
    void SortBy(int key);
    void Layout();
    // Fits the number and date columns that the writer has not resized to
    // the list's font: every number up to the notebook's haiku count with
    // the mark of a derived haiku, every era date. After every binding and
    // every change of the font size.
    void FitColumns();

    CSpreadList* Grid() const { return grid_; }
    CHaikuPreview* Preview() const { return preview_; }
    int LastSortKey() const { return lastSortKey_; }
    int LastPreviewRow() const { return lastPreviewRow_; }
    const std::string& PreviewText() const { return previewText_; }

    // The table rows of the selected grid rows, in grid order.
    int FirstSelectedRecord() const;

    // Builds the pop-up menu as a right click shows it (for tests); the
    // caller owns it.
    class QMenu* BuildPopup();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void customEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void bind();
    void onSelectionChanged();
    void onColumnClicked(int column);
    void onRightButton(int row);
    void onDoubleClick(int row);
    int onKey(uint32_t keys);
    void clearPreview();

    CKestrinView* view_;
    CSpreadList* grid_ = nullptr;
    CHaikuPreview* preview_ = nullptr;
    int lastSortKey_ = -1;
    int lastPreviewRow_ = -1;
    std::string previewText_;
};
