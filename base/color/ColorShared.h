// What every colour control of the library shares: the colour value type
// (0x00BBGGRR, -1 = unchanged / not drawn), the system colours, the solid
// brush cache, the register of the control that last showed its hover hint,
// the posted control message, virtual-key codes for Qt keys, the window-text
// access every hint window needs, and the classic frame and text drawing the
// self-drawn controls use.
#pragma once
#include "base/core/ColorRef.h"
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QRect>
#include <QString>
#include <QValidator>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QPainter;
class QWidget;
class QLineEdit;
class QObject;
class QKeyEvent;

inline QColor ToQColor(ColorRef c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}
inline ColorRef FromQColor(const QColor& c) { return MakeColorRef(c.red(), c.green(), c.blue()); }

// The system colours the controls default to, taken from the application's
// palette when asked.
enum class SysColor {
    Window,        // background of input fields and lists
    WindowText,    // text of input fields and lists
    BtnFace,       // face of buttons and dialogs
    BtnText,       // caption of buttons
    BtnHighlight,  // light edge of 3D frames
    BtnShadow,     // dark edge of 3D frames
    DarkShadow,    // outer dark edge of 3D frames
    GrayText,      // disabled text
    Highlight,     // selected item background
    HighlightText  // selected item text
};
ColorRef GetSysColor(SysColor which);

// The text and background colours of an input field in its three states:
// codes 1, 2, 3 the text normal, focused, read-only; 7, 8, 9 the background
// likewise. They start as the system colours.
struct FieldColours {
    ColorRef textNormal, textFocus, textReadOnly;
    ColorRef backNormal, backFocus, backReadOnly;
    FieldColours();
    bool Set(int code, ColorRef value);  // false: not one of the codes
    int Get(int code) const;             // -1: not one of the codes
    // The colours to show: focused before read-only.
    void Pick(bool focused, bool editable, ColorRef& text, ColorRef& back) const;
};

// Solid brush cache: one brush per distinct colour for the life of the
// program, found by binary search. The caller never deletes the brush.
const QBrush* GetSolidBrush(ColorRef colour);
// Deletes every brush of the cache; the application calls it when it exits.
void FreeSolidBrushes();
// Number of brushes in the cache (for diagnostics).
int SolidBrushCount();

// The process-wide register of the control that last put its hint into a
// hint window. A destroyed control drops out of the register by itself.
void SetLastHovered(QWidget* control);
QWidget* GetLastHovered();

// Shows a control's hover hint: when a hint window and a text are given and
// the control is not the last hovered one, the text becomes the window's
// text, the window repaints and the control enters the register.
void ShowHoverHint(QWidget* control, QWidget* hintWindow, const char* hintText);

// Window text of the library's own controls (CP932 bytes).
class CWindowText {
public:
    virtual ~CWindowText() = default;
    virtual void SetWindowText(std::string_view text) = 0;
    virtual std::string GetWindowText() const = 0;
};

// Focus partners for the focus hooks. While a FocusIn event is handled,
// PreviousFocusWidget() is the widget that had the focus before; while a
// FocusOut is handled, QApplication::focusWidget() is the one receiving it.
void StartFocusTracking();
QWidget* PreviousFocusWidget();

// Sets the text of any widget that shows one: the library's controls,
// QLabel, QLineEdit, QAbstractButton, QGroupBox, otherwise the title.
void SetWidgetText(QWidget* window, std::string_view cp932);
std::string GetWidgetText(const QWidget* window);

// The beep of a field that left input out. Counted, so that a test can see
// it where the platform makes no sound.
void InputBeep();
int InputBeepCount();

// What fits of an insertion into a field limited to `limit` CP932 bytes (0
// unlimited): `before` is the text before it, `after` the text with it and
// *cursor the position just behind it. Control characters (01-08, 0B, 0C,
// 0E-1F, 7F and NUL) and characters CP932 has no code for are left out,
// and the rest is cut at the limit without splitting a character; TAB
// stays, and a line break counts lineBreakBytes bytes. lineBreakBytes 0
// is a single-line field: the insertion is kept only up to its first line
// break (CR, LF or CR LF), and one that starts with a break keeps nothing.
// Gives the text with the part kept, *cursor behind that part, *leftOut
// whether anything was left out. A change that is no insertion comes back
// as it is.
QString FitInsertion(const QString& before, const QString& after, int* cursor, int limit,
                     int lineBreakBytes, bool* leftOut);

// The validator of a single-line field limited in CP932 bytes (0: no
// limit): an insertion (typed, pasted, dropped, insert()) keeps its text up
// to its first line break, and one that `acceptable` refuses keeps the part
// of it that fits; either way with a beep. The raw insertion is refused and
// the part kept inserted in its place as an undo step of its own, so one
// undo gives back the text, cursor and selection before it and earlier
// steps stay undoable. An insertion is refused whole, with the beep as
// well, when even what is kept is not acceptable. A text set whole
// (setText), an undo or a redo is left as it is, and so is a deletion from
// a text that is not acceptable.
class FittingValidator : public QValidator {
    Q_OBJECT
public:
    FittingValidator(QLineEdit* edit, std::function<bool(const QString&)> acceptable,
                     std::function<int()> limit);
    State validate(QString& input, int& pos) const override;
    // Gives a plain text field the validator with no byte limit.
    static FittingValidator* Attach(QLineEdit* edit);
    // A field for a file's path: an insertion whose part before its first
    // line break holds anything the field would leave out (a character
    // CP932 lacks, a control character) inserts nothing, with the beep.
    void SetPathField(bool on) { wholePaths_ = on; }

private slots:
    // Inserts the part kept of a refused insertion once the field has taken
    // the raw one back.
    void insertKept();

private:
    std::function<bool(const QString&)> acceptable_;
    std::function<int()> limit_;
    QLineEdit* edit_;
    QString last_;  // the field's text before the change
    // The part kept of the insertion being refused, waiting for the field
    // to take the raw one back.
    mutable QString kept_;
    mutable QString refusedFrom_;  // the text the insertion was refused from
    mutable bool pending_ = false;
    bool wholePaths_ = false;
    bool inserting_ = false;
    bool hooked_ = false;
};

// A message a control posts to its owner (the Qt form of a posted window
// message): the owner receives it in customEvent() / event() after the
// event that caused it has been fully handled.
class CControlMessage : public QEvent {
public:
    CControlMessage(unsigned message, std::uintptr_t wParam, QObject* from)
        : QEvent(messageType()), message(message), wParam(wParam), from(from)
    {
    }
    static QEvent::Type messageType();
    unsigned message;
    std::uintptr_t wParam;
    QObject* from;
};
void PostControlMessage(QObject* target, unsigned message, std::uintptr_t wParam, QObject* from);

// The program's key numbers (virtual-key codes) for Qt keys; 0 for keys
// without one.
namespace vk {
enum : int {
    Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Pause = 19,
    Capital = 20, Escape = 27, Space = 32, Prior = 33, Next = 34, End = 35, Home = 36,
    Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46, F1 = 0x70
};
}
int VirtualKeyFromQt(const QKeyEvent* event);
int VirtualKeyFromQtKey(int qtKey);

// Walks a colour table {code, value, code, value, ..., -1}.
template <class F>
void ForEachColorEntry(const int* table, F f)
{
    if (!table) return;
    for (const int* p = table; *p != -1; p += 2) f(p[0], static_cast<ColorRef>(p[1]));
}

// Calls SetColors with one table on a NULL-ended list of controls of one
// class; returns the number of controls.
template <class Control>
int ApplyColorTable(Control* const* controls, const int* table)
{
    int n = 0;
    if (!controls) return 0;
    for (; controls[n]; ++n) controls[n]->SetColors(table);
    return n;
}

// ---- drawing in the classic look ------------------------------------------
// Rectangles follow the system's rule: right and bottom are exclusive, so a
// rectangle {l, t, r, b} is QRect(l, t, r - l, b - t).

// Fills a rectangle with a colour (nothing for kNoColor).
void FillSolid(QPainter& p, const QRect& r, ColorRef colour);
// A one-pixel frame on the inside edge of r.
void FrameRect(QPainter& p, const QRect& r, ColorRef colour);
// A dotted focus frame on the inside edge of r.
void DrawFocusFrame(QPainter& p, const QRect& r);
// The raised (or pressed) two-pixel edge of a push button; r becomes the face.
void DrawPushFrame(QPainter& p, QRect& r, bool pushed);
// The sunken two-pixel edge of a check box or radio box; r becomes the inside.
void DrawSunkenBox(QPainter& p, QRect& r);
// A one- (thin) or two-pixel sunken window edge; r becomes the client area.
void DrawSunkenEdge(QPainter& p, QRect& r, int thickness);

// Text drawing flags (the classic text-drawing options).
namespace dt {
enum : unsigned {
    Left = 0, Center = 1, Right = 2, VCenter = 4, Bottom = 8, SingleLine = 0x20, CalcRect = 0x400,
    NoPrefix = 0x800  // '&' is drawn as it is instead of underlining the next character
};
}
// Draws text in a rectangle. With dt::CalcRect nothing is drawn and *calc
// gets the rectangle the text needs (top-left kept). A single-line text
// ignores line breaks; otherwise "\n" (and "\r\n") break lines. Unless
// dt::NoPrefix is given, "&x" underlines x and "&&" draws one '&'.
void DrawTextFlags(QPainter& p, const QRect& r, const QString& text, unsigned flags,
                   QRect* calc = nullptr);
// Caption of a button: one line centred, or several lines centred as a block.
void DrawCaptionText(QPainter& p, const QString& text, const QRect& r);
