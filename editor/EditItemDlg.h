// CEditItemDlg: changes or deletes a text of a page (mode 1, "文章の修正また
// は削除"), or changes the cover title (mode 3, "表題の修正", no delete).
// The caller sets mode, text and size, runs it and reads them back:
// exec() gives QDialog::Accepted after "登録", kDeleteItemResult after a
// confirmed "削除", QDialog::Rejected after "中止".
#pragma once
#include <string>

#include "editor/ItemTextDlg.h"

class QPushButton;
class PlenarUi;

// exec() result of a confirmed deletion (CEditItemDlg, CEditImageDlg).
constexpr int kDeleteItemResult = 1004;

class CEditItemDlg : public CItemTextDlg {
    Q_OBJECT
public:
    enum Mode { kModeText = 1, kModeTitle = 3 };

    // ui shows the messages (CMessageBoxDlg when none is given).
    explicit CEditItemDlg(QWidget* parent = nullptr, PlenarUi* ui = nullptr);

    int mode = kModeText;

    int exec() override;
    // Fills the controls from the fields and starts the timer (exec does
    // this first).
    void OnInitDialog();
    // Asks, and ends with kDeleteItemResult on "はい".
    void OnDelete();
    void accept() override;  // OnOK

    // Whether a cover title holds one of the characters a file name cannot
    // (\ " / : . ; * ? < > |), looked for character by character.
    static bool HasRefusedTitleCharacter(const std::string& title);

    QPushButton* DeleteButton() const { return delete_; }

private:
    QPushButton* delete_ = nullptr;
};
