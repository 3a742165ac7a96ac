// CPageInsDelDlg: on which of the two shown pages a page is inserted after
// ("頁の挿入", mode 0) or which one is deleted ("頁の削除", mode 1). The
// restriction says which pages exist (0 both, 1 only the right page, 2 only
// the left page): the button of the missing one is disabled and the other
// chosen. The caller
// presets side (0 right page, 1 left page) and reads it after
// QDialog::Accepted. A deletion is confirmed first; "いいえ" keeps the dialog
// open.
#pragma once
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;
class PlenarUi;

class CPageInsDelDlg : public QDialog {
    Q_OBJECT
public:
    enum Mode { kInsert = 0, kDelete = 1 };

    explicit CPageInsDelDlg(QWidget* parent = nullptr, PlenarUi* ui = nullptr);

    int mode = kInsert;
    int restriction = 0;
    int side = -1;

    int exec() override;
    void OnInitDialog();
    void accept() override;  // OnOK

    QRadioButton* RightRadio() const { return right_; }
    QRadioButton* LeftRadio() const { return left_; }
    QGroupBox* Group() const { return group_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    PlenarUi* ui_;
    QGroupBox* group_ = nullptr;
    QRadioButton* right_ = nullptr;
    QRadioButton* left_ = nullptr;
    QButtonGroup* sides_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
