// CSpreadCombo: the Spread grid's in-cell combo box. A coloured combo box that
// posts Tab (9), Shift+Tab (25), Enter (13), Esc (27), Shift+Up (38),
// Shift+Down (40) and the loss of the focus (1) to its owner as a
// CControlMessage; Up and Down without Shift move its selection.
#pragma once
#include "base/color/ColorCombo.h"

class CSpreadCombo : public CColorCombo {
    Q_OBJECT
public:
    explicit CSpreadCombo(QWidget* parent = nullptr, unsigned style = 0);
    void SetOwner(QObject* owner, unsigned message);
    QObject* Owner() const { return owner_; }

protected:
    bool FilterKeyDown(QKeyEvent* e) override;
    void OnKillFocus() override;

private:
    unsigned message_ = 0;
    QPointer<QObject> owner_;
};
