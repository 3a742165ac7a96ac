// CImportCsvDlg: prepares and runs the import of a text (comma-separated)
// file as a notebook. The file is read once, before the dialog opens, for
// its preview: the first line's fields and, per column, the first value
// that is not empty (a file of any length is read through once and only the
// two preview rows are kept). The user names the notebook, says whether
// the first line holds item names ("項目名称の有無") and assigns catalogue
// items to the columns: through the item list ("割当(&W)", a double-click,
// Enter), or all at once from the first line's names ("自動割当(&J)").
//
//   int32_t number = -1;
//   if (CImportCsvDlg::Run(parent, path, &number) == 1) Open(number);
//
// "取込実行(&R)" checks the name (a name that exists: create another, replace
// it, or go back), the assignment ("俳句" always; every gathering or
// submission group in use with its name item), asks, and runs the text
// import under the progress window. The lines the import refuses are shown
// in a text window. Only a successful import stores the title-line choice
// (setting 62) and the assignment (the IMPORT item list, at most 100
// columns) and ends the dialog with 1. Enter and Esc do not close it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "childdlg/ImportItemListDlg.h"
#include "childdlg/KestrinDialog.h"

class CColorButton;
class CColorEdit;
class CSpreadList;
class CZfvTable;
class QButtonGroup;
class QRadioButton;

// The preview of a text file: the first line's fields and a sample per
// column, both padded with "(なし)" to the column count.
struct CsvPreview {
    std::vector<std::string> names;
    std::vector<std::string> samples;
    int32_t lines = 0;
    size_t Columns() const { return names.size(); }
};

// Reads the preview, lines and encoding judged as the import judges them
// (a UTF-8 file in CP932, a character CP932 lacks shown as 〓). 0 ok; -1
// the file cannot be opened; -2 it is not text (a NUL, bytes that are
// neither CP932 nor UTF-8, bytes after a byte-order mark that are not
// UTF-8, a control byte other than TAB, CR, LF, or DEL); -3 no line holds a
// field (every line empty once a last 0x1A is dropped).
int32_t ReadCsvPreview(const char* path, CsvPreview& out);

// One column of the file and the item assigned to it (-1 none).
struct ImportColumn {
    std::string shown;
    int32_t item = -1;
};

// Whether the assignment may be imported: "" when accepted, else the
// refusal's message (CP932). items' columns must be current.
std::string CheckImportAssignments(const std::vector<ImportItemRow>& items);

// The reason shown for a text import's failure code ("" unknown).
const char* TextImportFailureReason(int32_t code);

// Shows the lines an import refused (caption after the title text; CP932).
using ImportErrorViewer = void (*)(QWidget* parent, const char* caption, const char* text);
// Replaces the viewer (null: the text viewer CLogView); returns the previous one.
ImportErrorViewer SetImportErrorViewer(ImportErrorViewer viewer);

class CImportCsvDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CImportCsvDlg(QWidget* parent = nullptr);
    ~CImportCsvDlg() override;

    // 1 after a successful import (*number the new or replaced notebook),
    // else 2 (*number -1).
    static int Run(QWidget* parent, const std::string& path, int32_t* number);

    // Reads the file (telling the user why it cannot): 0, -1, -2 or -3.
    int32_t LoadCsv(const std::string& path);
    int DoModal();
    void OnInitDialog();
    void UpdateButtons();
    // Column texts from the first line (header flag 1) or the samples.
    void ShowNamesOrSamples();
    int SetColumnField(int column, int32_t item);
    void AssignColumn(int row);
    void OnAssign();
    void OnAutoAssign();
    void OnRelease();
    void OnReleaseAll();
    void OnHeaderClicked(int value);
    void OnOK();

    int HeaderFlag() const;
    void SetHeaderFlag(int flag);
    std::string NotebookName() const;
    void SetNotebookName(const std::string& name);
    int32_t ResultNumber() const { return resultNumber_; }
    int AssignedCount() const { return assigned_; }
    const std::vector<ImportColumn>& Columns() const { return columns_; }
    const CsvPreview& Preview() const { return preview_; }
    CSpreadList* Grid() const { return grid_; }
    CColorEdit* NameField() const { return name_; }
    CColorButton* Button(int id) const;

private:
    void refreshItemColumns();
    int selectedColumn() const;
    void bindGrid();

    std::string path_;
    CsvPreview preview_;
    std::vector<ImportColumn> columns_;
    std::vector<ImportItemRow> items_;
    std::unique_ptr<CZfvTable> rows_;
    int assigned_ = 0;
    int32_t resultNumber_ = -1;
    bool initialised_ = false;
    bool showing_ = false;
    CColorEdit* name_ = nullptr;
    QButtonGroup* header_ = nullptr;
    CSpreadList* grid_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
    CColorButton* assign_ = nullptr;
    CColorButton* auto_ = nullptr;
    CColorButton* release_ = nullptr;
    CColorButton* releaseAll_ = nullptr;
};

// The name loop of an import: while a notebook of the name exists, ask
// whether to create one under another name ("はい": asked with CDbcontCld
// in mode 1; a refused character is told and asked again), replace it
// ("いいえ": *target its number) or go back ("中止"). backText is the
// question's last line. true to go on (name possibly changed, *target -1 or
// the notebook to replace), false to return to the dialog.
bool SettleImportName(QWidget* parent, std::string& name, int32_t* target, const char* backText);
