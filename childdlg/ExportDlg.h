// CExportDlg: exports one notebook, as read from its folder, to a file in
// the own exchange format ("Kestrin形式", extension of setting 39) or as
// comma-separated text with a choice of items and of derived haiku.
//
//   CExportDlg::Run(parent, number);   // 1 exported, 2 not
//
// Run first has the main window save the open notebook (a cancelled save
// question ends it with "俳句帳の書出を中止しました。"). The file is chosen
// with "設定(&S)" (the file field cannot be typed into); "書出実行(&R)"
// checks the choices, settles the extension (text: ".csv" added to a name
// without one, the own extension refused; own format: the own extension
// added, another one refused), asks before overwriting and before the
// export, runs CSD_export and reports the outcome. Only a successful export
// stores the choices (settings 65-67 and the EXPORT item list) and ends the
// dialog; every refusal and failure leaves it open. Enter and Esc do not
// close it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "childdlg/KestrinDialog.h"

class CColorButton;
class CExchangeFileRow;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;

constexpr int kExportItemCount = 12;

// The check boxes and their items, in the order of the stored item list:
// 俳句 (always on) 0, 作者 .. メモ 1-6, 名称 .. 備考 1001-1005.
struct ExportItemPair {
    int index;  // position in the check table
    int32_t id;
};
void GetExportItemTable(const ExportItemPair** table, int* count);

// Whether a text export may go with these checks: "" when accepted, else
// the refusal's message (CP932).
std::string CheckExportItems(const int checks[kExportItemCount]);
// The column ids of a text export: the checked haiku items in table order,
// then for each of the ten positions the checked position items.
std::vector<int32_t> BuildExportIds(const int checks[kExportItemCount]);
// Settles a path's extension for the format (0 own, 1 text): "" with path
// changed as needed, else the refusal's message.
std::string SettleExportExtension(int format, std::string& path);
// The reason shown for an export failure code of a format ("" unknown).
const char* ExportFailureReason(int format, int32_t code);

class CExportDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CExportDlg(QWidget* parent = nullptr);
    ~CExportDlg() override;

    static int Run(QWidget* parent, int32_t number);

    // What Run gives the dialog before it is shown.
    void Prepare(int32_t number);
    int DoModal();
    void OnInitDialog();
    void UpdateControls();
    void OnChooseFile();
    void OnOK();

    // The values as the controls hold them (-1: no radio chosen).
    int Format() const;
    int Derived() const;
    void SetFormat(int format);
    void SetDerived(int derived);
    std::string FileName() const;
    void SetFileName(const std::string& path);
    int Check(int index) const;
    void SetCheck(int index, int on);

    QAbstractButton* OkButton() const;
    QCheckBox* CheckBox(int index) const { return checks_[index]; }
    QAbstractButton* DerivedRadio(int value) const;
    const std::string& Title() const { return title_; }

private:
    int32_t number_ = -1;
    int32_t index_ = -1;
    std::string title_;
    bool initialised_ = false;
    CExchangeFileRow* row_ = nullptr;
    QButtonGroup* derived_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
    QCheckBox* checks_[kExportItemCount] = {};
    std::vector<QWidget*> textOnly_;
};
