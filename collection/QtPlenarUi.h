// The collection programs' PlenarUi: the model's messages in CMessageBoxDlg,
// its long operations under the "処理中" wait window.
#pragma once
#include <memory>

#include "collection/PlenarUi.h"

class CWaitDlg;
class QWidget;

class QtPlenarUi : public PlenarUi {
public:
    QtPlenarUi();
    ~QtPlenarUi() override;
    // The window the message boxes stand over (none: no owner).
    void SetParent(QWidget* parent) { parent_ = parent; }

    int Show(const std::string& text, int flags) override;
    void BeginWait() override;
    void EndWait() override;

private:
    QWidget* parent_ = nullptr;
    std::unique_ptr<CWaitDlg> wait_;
    int waitDepth_ = 0;
};
