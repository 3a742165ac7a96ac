#include "childdlg/KestrinDialog.h"

#include <QKeyEvent>
#include <QVariant>

#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "childdlg/DlgCommon.h"
#include "platform/ui/ImeState.h"

namespace {

constexpr const char* kImeProperty = "kestrinImeOpen";

void ApplyWanted(QWidget* field)
{
    const QVariant wanted = field->property(kImeProperty);
    if (wanted.isValid()) ime::SetOpen(field, wanted.toBool());
}

void EditFocusHook(CColorEdit* control, QWidget*, int gained)
{
    if (gained) ApplyWanted(control);
}

void ComboFocusHook(CColorCombo* control, int gained)
{
    if (gained) ApplyWanted(control);
}

}  // namespace

CKestrinDialog::CKestrinDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void CKestrinDialog::SetDialogCaption(const char* name)
{
    setWindowTitle(DialogCaption(name));
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
}

void CKestrinDialog::SetImeOnFocus(CColorEdit* field, bool on)
{
    if (!field) return;
    field->setProperty(kImeProperty, on);
    field->FocusHook = EditFocusHook;
    // Set now as well, so a field that has the focus already is right.
    ime::SetOpen(field, on);
}

void CKestrinDialog::SetImeOnFocus(CColorCombo* field, bool on)
{
    if (!field) return;
    field->setProperty(kImeProperty, on);
    field->FocusHook = ComboFocusHook;
    ime::SetOpen(field, on);
}

void CKestrinDialog::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        e->accept();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}
