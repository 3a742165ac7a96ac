// CMsgDlg: Kestrin's own message box. Every message of the program to the
// user (errors, notices, questions) goes through it: a multi-line text
// beside one of three icons, with one, two or three buttons whose captions
// the caller gives per call. The box sizes itself to the text.
//
//   CMsgDlg msg(this);
//   if (msg.ShowMessage2(kMsgQuestion, "実行(&E)", "中止(&X)", text) != 1) return;
//
// Results: ShowMessage1 2; ShowMessage2 1 (caption 1) or 2 (caption 2);
// ShowMessage3 6, 7 or 2. Esc and the close box count as the right-hand
// button in every form. A button's letter (Y for "はい(&Y)") presses it
// with or without Alt; a key already held when the box shows (Enter, Esc and
// Space too) answers only once it has been released and pressed again
// (HeldKeys.h).
// Texts are CP932; lines are separated by '\n'.
//
// Template (dialog units of its font, "ＭＳ ゴシック" at kDialogPoints): client
// 204 x 94; left, middle and right buttons 52 x 16 at x 32, 88, 144, y 72;
// icons 20 x 20 at (4, 4); the text at (24, 4), 172 x 60. Sizing (Prepare):
// N lines, the longest L bytes, button count n, line height h, half-width
// cell c = ceil(h / 2): W = max(L, 12n + 10) cells; the text area and the
// box grow by dW = max(0, W c - w0) and dH = N h - h0 (the box shrinks for
// short texts); the buttons are laid out from the right, each as wide as its
// caption needs (bytes x c + 20) but never narrower than the template
// button, one template gap apart, moved down by dH.
//
// A message sink (SetMessageSink) takes the place of the window: tests and
// headless runs answer the questions by script.
#pragma once
#include <QDialog>
#include <cstdio>
#include <string>

class QLabel;
class QPushButton;

enum MsgDlgKind : int {
    kMsgExclamation = 0,  // "お知らせ", exclamation mark
    kMsgQuestion = 1,     // "お問い合わせ", question mark
    kMsgInformation = 2,  // "お知らせ", information mark
};

// Object names of the parts, for tests: "left", "middle", "right", "text",
// "icon0", "icon1", "icon2".

// One message as the box would show it.
struct MsgRequest {
    int kind = 0;
    int buttons = 1;            // 1, 2 or 3
    std::string captions[3];    // left, middle, right (unused ones empty)
    std::string text;
};

// Answers messages in place of the window: returns the button pressed
// (0 left, 1 middle, 2 right; anything else counts as 2).
class MsgSink {
public:
    virtual ~MsgSink() = default;
    virtual int Answer(const MsgRequest& request) = 0;
};

// Installs a sink for every CMsgDlg of the process (null: show windows);
// returns the previous one.
MsgSink* SetMessageSink(MsgSink* sink);

// Asked before every box (the sink's included): true when no box may show,
// as while the program ends; the box then answers as Esc does (its last
// button). Null: every box shows.
using MsgGate = bool (*)();
void SetMessageGate(MsgGate gate);

class CMsgDlg : public QDialog {
    Q_OBJECT
public:
    // parent null: the application's active window.
    explicit CMsgDlg(QWidget* parent = nullptr);
    ~CMsgDlg() override;

    int ShowMessage1(int kind, const char* caption, const char* text);
    int ShowMessage2(int kind, const char* caption1, const char* caption2, const char* text);
    int ShowMessage3(int kind, const char* caption1, const char* caption2, const char* caption3,
                     const char* text);

    // Builds the box for a message as it is shown, without running it.
    void Prepare(const MsgRequest& request);
    // The index of the last button pressed: 0 left, 1 middle, 2 right.
    int ResultIndex() const { return result_; }

    // The template's geometry in pixels of the dialog font (for tests).
    QRect TemplateTextRect() const;
    QRect TemplateButtonRect(int index) const;
    QSize TemplateSize() const;
    int LineHeight() const;

public slots:
    void reject() override;

protected:
    // A button's letter typed without Alt presses it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int run(const MsgRequest& request);
    void press(int index);

    QLabel* text_ = nullptr;
    QLabel* icons_[3] = {};
    QPushButton* buttons_[3] = {};
    MsgRequest request_;
    int result_ = 2;
};

// The icon of a kind (32 x 32): 0 a red exclamation mark on a yellow disc,
// 1 a yellow question mark on a teal disc, 2 a white "i" on a blue disc.
QPixmap MsgDlgIcon(int kind);

namespace msgdlg {

// The dialogs' one-button notice: kind 2 with "確認(&X)".
void Notice(QWidget* owner, const std::string& text);

// A message text from a printf pattern of the system's own (at most 1023 bytes).
template <class... Args>
std::string Format(const char* pattern, Args... args)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

}  // namespace msgdlg
