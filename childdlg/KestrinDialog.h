// CKestrinDialog: the base of Kestrin's input dialogs. Enter and Esc never
// act on the dialog (no default button, no cancel by Esc): the focused
// control still gets the key (a new line in a multi-line field, Enter on a
// focused button clicks it), and the dialog closes only by its buttons or by
// the close box, which counts as its cancel button (reject()).
//
// It also carries what every such dialog sets up: the caption
// "<title text> - <name>", the application's icon, and the input-method
// state each input field wants when it gains the focus (on for names and
// texts, off for dates and numbers), and F1: the help at the dialog's
// context, the main window's help showing it.
#pragma once
#include <QDialog>
#include <string>

class CColorCombo;
class CColorEdit;
struct DateControls;
class QFont;

// A dialog's help context: this base plus its resource number.
constexpr unsigned kDialogHelpBase = 0x20000;

class CKestrinDialog : public QDialog {
    Q_OBJECT
public:
    explicit CKestrinDialog(QWidget* parent = nullptr);

    // Caption "<title text> - <name>" (CP932) and the application's icon.
    void SetDialogCaption(const char* name);

    // The input method is switched on or off whenever the field gains the
    // focus (the field's focus hook is taken for this).
    static void SetImeOnFocus(CColorEdit* field, bool on);
    static void SetImeOnFocus(CColorCombo* field, bool on);
    // The four controls of a date alike.
    static void SetImeOnFocus(const DateControls& date, bool on);

    // F1 opens the help at kDialogHelpBase + resource (0: F1 does nothing).
    void SetHelpResource(int resource) { helpContext_ = resource > 0 ? kDialogHelpBase + resource : 0; }
    unsigned HelpContext() const { return helpContext_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    unsigned helpContext_ = 0;
};

// Text clean-up of the input fields (CP932, by whole characters).
namespace dlgtext {
// Leading and trailing ASCII white space (space, tab, CR, LF) removed.
std::string TrimWhite(std::string text);
// Trailing spaces and full-width spaces removed.
std::string TrimTrailingBlanks(std::string text);
// Leading and trailing spaces and full-width spaces removed.
std::string TrimBlanks(std::string text);
// Leading and trailing ASCII white space (blank, tab, LF, VT, FF, CR)
// removed; a full-width blank stays.
std::string TrimAsciiSpace(std::string text);
// Full-width letters, digits and signs made half-width (ToHalfWidth).
std::string HalfWidth(const std::string& text);
// Every control character (TAB, line breaks, DEL, ...) becomes a blank, so a
// single-line field never carries one into a record or an exchange file.
std::string BlankControls(std::string text);
}  // namespace dlgtext
