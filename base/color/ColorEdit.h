// CColorEdit: the input field of the dialogs. A single-line (or, with
// StyleMultiLine, multi-line) edit whose text and background colours follow
// its state (normal, focused, read-only look), with a read-only look that
// keeps the control enabled while swallowing key and mouse input, a hover
// hint shown in a status window, a focus hook (the dialogs switch the input
// method there), a dropped-file name and key forwarding to another object.
// Texts are CP932 bytes; the text limit counts CP932 bytes.
#pragma once
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/color/ColorShared.h"
#include "base/color/UndoTextEdit.h"

class QLineEdit;

class CColorEdit : public QWidget, public CWindowText {
    Q_OBJECT
public:
    // Creation styles (what the dialog template gave the control).
    enum Style : unsigned {
        StyleMultiLine = 1u << 0,    // several lines
        StyleWantReturn = 1u << 1,   // Enter makes a new line (multi-line only)
        StyleNumber = 1u << 2,       // digits only
        StyleRight = 1u << 3,        // text right-aligned
        StyleCenter = 1u << 4,       // text centred
        StylePassword = 1u << 5,     // characters hidden
        StyleVScroll = 1u << 6,      // vertical scroll bar (multi-line)
        StyleAutoHScroll = 1u << 7,  // multi-line: lines do not wrap
        StyleAcceptFiles = 1u << 8,  // file names may be dropped on it
        StyleDisabled = 1u << 9,     // created disabled: becomes the read-only look
        StyleNoBorder = 1u << 10,    // no frame
    };

    using FocusHookFn = void (*)(CColorEdit* control, QWidget* other, int gained);
    using DropFileHookFn = int (*)(CColorEdit* control, char* path);

    explicit CColorEdit(QWidget* parent = nullptr, unsigned style = 0);
    ~CColorEdit() override;

    // Colour codes: 1-3 text normal / focused / read-only, 7-9 background
    // normal / focused / read-only, 100 dropped-file name mode (1 = name and
    // extension only). Unknown codes are ignored; GetColor gives -1 for them.
    void SetColor(int code, ColorRef value, int redraw = 1);
    void SetColors(const int* table);
    int GetColor(int code) const;

    // 1 gives the normal look and input, any other value the read-only look;
    // returns the previous state (1 or 0).
    int SetEditable(int editable);
    int IsEditable() const { return editable_; }

    // Hover hint: the text (kept as a pointer, CP932) is shown in the window.
    void SetHint(QWidget* window, const char* text);

    // Keys (virtual-key codes) to forward: a key-down of one of them is
    // posted to the target as a CControlMessage {message, key | 0x20000000
    // Shift | 0x40000000 Ctrl | 0x80000000 Alt, this} and goes no further.
    // At most 256 keys; a larger count is cut to 256, a negative one to 0.
    void SetKeyForward(const std::uint8_t* keys, int count, QObject* target, unsigned message);
    int KeyForwardCount() const { return keyCount_; }

    // Text (CP932). A multi-line field gives its line breaks as "\r\n".
    void SetWindowText(std::string_view text) override;
    std::string GetWindowText() const override;
    int GetWindowTextLength() const;
    // Limit in CP932 bytes (0: none). Longer input is refused.
    void SetLimitText(int bytes);
    int GetLimitText() const { return limit_; }
    // Limit in characters (0: none), a line break counting as one; applies
    // besides the byte limit.
    void SetLimitChars(int characters);
    int GetLimitChars() const { return charLimit_; }
    // A single-line field for a file's path: an insertion whose part before
    // its first line break holds a character the field cannot keep (one
    // CP932 lacks, a control character) inserts nothing, with the beep, as a
    // dropped file of such a name is refused.
    void SetPathField(bool on);
    // Selection in characters; start -1 removes it, end -1 means to the end.
    void SetSel(int start, int end);
    void ReplaceSel(std::string_view text);

    bool IsMultiLine() const { return multi_ != nullptr; }
    // The inner editor that holds the focus and receives keys and clicks.
    QWidget* EditWidget() const;
    QLineEdit* LineEdit() const { return line_; }
    UndoTextEdit* TextEdit() const { return multi_; }

    // Public hooks (owned by the dialog).
    FocusHookFn FocusHook = nullptr;
    DropFileHookFn DropFileHook = nullptr;

signals:
    // Every change of the text, by the user or by SetWindowText.
    void changed();

protected:
    bool event(QEvent* event) override;
    // A key-down the field received (after the read-only look and the key
    // forwarding). Return true to consume it; the in-cell editor uses this.
    virtual bool FilterKeyDown(QKeyEvent* event);
    // Focus changes of the field (after the colours changed).
    virtual void OnSetFocus(QWidget* other);
    virtual void OnKillFocus(QWidget* other);
    void applyColours();

private:
    template <class>
    friend class ColorEditInner;
    // What the inner editor does with an event before its own handling.
    enum class Pre { Pass, Swallow, Propagate };
    Pre preEvent(QEvent* event);
    void postEvent(QEvent* event);
    void dropFile(const QString& localPath);
    bool textAcceptable(const QString& text) const;
    // What the memo keeps of `text` inserted at its cursor: false when all
    // of it goes in; else, with a beep, true and *kept the part that fits
    // (empty when nothing does).
    bool fitMemoInsertion(const QString& text, QString* kept) const;
    void onMultiTextChanged();
    QString currentText() const;

    QLineEdit* line_ = nullptr;
    FittingValidator* validator_ = nullptr;
    UndoTextEdit* multi_ = nullptr;
    unsigned style_ = 0;
    FieldColours colours_;
    int nameMode_ = 0;
    int editable_ = 1;
    int acceptsFiles_ = 0;
    bool acceptFilesStyle_ = false;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;
    QPointer<QObject> keyTarget_;
    unsigned keyMessage_ = 0;
    std::uint8_t keys_[256] = {};
    int keyCount_ = 0;
    int limit_ = 0;
    int charLimit_ = 0;
    QString lastGood_;
    bool restoring_ = false;
};
