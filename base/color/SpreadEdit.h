// CSpreadEdit: the Spread grid's in-cell edit box. A coloured edit box that
// posts the keys which end or move an edit (Tab 9, Shift+Tab 25, Enter 13,
// Esc 27, Up 38, Down 40) and the loss of the focus (1) to its owner as a
// CControlMessage, consuming those keys even without an owner.
#pragma once
#include "base/color/ColorEdit.h"

class CSpreadEdit : public CColorEdit {
    Q_OBJECT
public:
    explicit CSpreadEdit(QWidget* parent = nullptr);
    void SetOwner(QObject* owner, unsigned message);
    QObject* Owner() const { return owner_; }
    unsigned Message() const { return message_; }

protected:
    bool FilterKeyDown(QKeyEvent* e) override;
    void OnKillFocus(QWidget* other) override;

private:
    unsigned message_ = 0;
    QPointer<QObject> owner_;
};
