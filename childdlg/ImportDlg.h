// CImportDlg: the first step of importing a notebook from a file: the
// file's format (the own exchange format, or text) and the file. An own-
// format file is imported here, under its stored name (a name that exists:
// create another, replace it, or go back); a text file goes on to the
// field-assignment dialog (CImportCsvDlg), which imports it.
//
//   int32_t number = -1;
//   if (CImportDlg::Run(parent, &number) != 2 && number != -1) Open(number);
//
// Run first has the main window save the open notebook (a cancelled save
// question ends it with "俳句帳の取込を中止しました。"). When an import
// replaced the notebook open in the main window, the window drops its copy
// held in memory and loads the imported one, so that nothing saves the old
// copy over it later. Only a successful import stores the format and the
// path (settings 60, 61) and ends the dialog. Enter and Esc do not close it.
#pragma once
#include <cstdint>
#include <string>

#include "childdlg/KestrinDialog.h"

class CColorButton;
class CExchangeFileRow;

// The reason shown for an own-format import's failure code ("" unknown).
const char* OwnImportFailureReason(int32_t code);

class CImportDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CImportDlg(QWidget* parent = nullptr);
    ~CImportDlg() override;

    // The dialog's result (2: nothing imported); *number the notebook made
    // or replaced, -1 unless an import succeeded.
    static int Run(QWidget* parent, int32_t* number);

    int DoModal();
    void OnInitDialog();
    void UpdateOk();
    void OnChooseFile();
    void OnOK();

    int Format() const;
    void SetFormat(int format);
    std::string FileName() const;
    void SetFileName(const std::string& path);
    int32_t ResultNumber() const { return resultNumber_; }
    CColorButton* OkButton() const { return ok_; }

private:
    void succeeded(int32_t number, int format, const std::string& path);

    int32_t resultNumber_ = -1;
    bool initialised_ = false;
    CExchangeFileRow* row_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
};
