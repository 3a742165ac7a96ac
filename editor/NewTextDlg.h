// CNewTextDlg: "文章の新規作成", a new text and the page it goes on. Mode 0
// comes from the new-text command and shows the hint that a right click on a
// page does the same; mode 1 comes from that right click and hides it. A
// restriction of 1 or 2 means the caller fixed the page: both page buttons
// are disabled. The caller presets side (0 right page, 1 left page) and
// reads text (CP932, "\r\n" line ends), size and side after
// QDialog::Accepted.
#pragma once
#include "editor/ItemTextDlg.h"

class QButtonGroup;
class QLabel;
class QRadioButton;
class PlenarUi;

class CNewTextDlg : public CItemTextDlg {
    Q_OBJECT
public:
    explicit CNewTextDlg(QWidget* parent = nullptr, PlenarUi* ui = nullptr);

    int mode = 0;         // 0 new-text command, 1 right click
    int restriction = 0;  // 0 both pages exist, 1 or 2 the page is fixed
    int side = -1;        // 0 right page, 1 left page

    int exec() override;
    void OnInitDialog();
    void accept() override;  // OnOK

    QRadioButton* RightRadio() const { return right_; }
    QRadioButton* LeftRadio() const { return left_; }
    QLabel* Hint() const { return hint_; }

private:
    QRadioButton* right_ = nullptr;
    QRadioButton* left_ = nullptr;
    QButtonGroup* sides_ = nullptr;
    QLabel* hint_ = nullptr;
};
