// CEditImageDlg: "絵の調節または削除", the size of a picture on its page.
// One slider sets the governing side of the picture's box (the side that
// is larger in proportion to the page, whose height is 1.415 times its
// width) in tenths of a page unit; the other side keeps the proportion. The
// caller sets w and h (page units), runs it and reads them back after
// QDialog::Accepted; kDeleteItemResult after a confirmed "削除".
#pragma once
#include <QDialog>

#include "editor/EditItemDlg.h"  // kDeleteItemResult

class QPushButton;
class QSlider;
class PlenarUi;

class CEditImageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CEditImageDlg(QWidget* parent = nullptr, PlenarUi* ui = nullptr);

    float w = 50.0f;
    float h = 50.0f;
    int sliderValue = 0;

    int exec() override;
    void OnInitDialog();
    void OnDelete();
    void accept() override;  // OnOK

    // Whether the width governs a box of w x h.
    static bool WidthGoverns(float w, float h);

    QSlider* Slider() const { return slider_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    PlenarUi* ui_;
    QSlider* slider_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
