/*
 * Gives the input dialogs a common key handling, an input-method state per field and text clean-up
 * helpers. The wanted input-method state is stored as a property on the field itself, and the
 * focus hooks read it back at each focus gain, so the dialog keeps no list of fields.
 */
#include "childdlg/KestrinDialog.h"

#include <QKeyEvent>
#include <QVariant>

#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "childdlg/DateEntry.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/FramePort.h"
#include "base/core/SjisText.h"
#include "platform/ui/ImeState.h"

namespace {

constexpr const char* kImeProperty = "kestrinImeOpen";

void ApplyWanted(QWidget* field)
{
    const QVariant wanted = field->property(kImeProperty);
    // A field without the property is left in whatever state it has.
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

// Each overload ignores null, so a date that lacks one of the controls is accepted.
void CKestrinDialog::SetImeOnFocus(const DateControls& date, bool on)
{
    SetImeOnFocus(date.calendar, on);
    SetImeOnFocus(date.year, on);
    SetImeOnFocus(date.month, on);
    SetImeOnFocus(date.day, on);
}

// Return, Enter and Esc are accepted here because QDialog would otherwise click the default button
// or reject. F1 with a modifier, or without a help context, goes to the base class.
void CKestrinDialog::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        e->accept();
        return;
    case Qt::Key_F1:
        if (helpContext_ && e->modifiers() == Qt::NoModifier) {
            e->accept();
            FrameHelp(helpContext_);
            return;
        }
        QDialog::keyPressEvent(e);
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

namespace dlgtext {

namespace {
std::string Trim(std::string text, int32_t mode, int32_t flags)
{
    // TrimText works in place and the string keeps its old size, so the length is counted again up
    // to the NUL: "ab  " with size 4 becomes "ab" with size 2.
    TrimText(text.data(), mode, flags);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}
}  // namespace

std::string TrimWhite(std::string text)
{
    return Trim(std::move(text), 2, kTrimSpace | kTrimTab | kTrimCrLf | kTrimCr);
}

std::string TrimTrailingBlanks(std::string text)
{
    return Trim(std::move(text), 1, kTrimSpace | kTrimFullSpace);
}

std::string TrimBlanks(std::string text) { return Trim(std::move(text), 2, kTrimSpace | kTrimFullSpace); }

std::string TrimAsciiSpace(std::string text)
{
    // None of these bytes is ever the second byte of a double-byte character.
    static const char kSpace[] = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(kSpace);
    // For " a b\n" first is 1 and last is 3, so three characters remain: "a b".
    return text.substr(first, last - first + 1);
}

std::string HalfWidth(const std::string& text)
{
    // Room for the input's length plus the terminator; this relies on the half-width text never
    // being longer than the input.
    std::string out(text.size() + 1, '\0');
    ToHalfWidth(text.c_str(), out.data());
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string BlankControls(std::string text)
{
    // Control bytes never occur as the second byte of a CP932 character.
    for (char& c : text) {
        // Where char is signed, a lead byte such as 0x8A would be negative, pass the < 0x20 test
        // and be blanked.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = ' ';
    }
    return text;
}

}  // namespace dlgtext
