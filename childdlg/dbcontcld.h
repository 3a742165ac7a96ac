// CDbcontCld: the one-line input dialog. It asks for one line of text (at
// most 127 CP932 bytes) for one of three purposes, chosen by its mode:
//   0  the title of a new notebook   "%s - 俳句帳の新規作成"
//   1  a notebook's name (rename, or another name after an import's name
//      clash)                        "%s - 俳句帳の名称変更"
//   2  a line number to move to      "%s - 任意の行に移動"
// The dialog only checks that something was typed: OK ("決定(&E)") is
// enabled once the user has changed the text and the text, without its
// surrounding blanks, is not empty. The caller checks the content, says
// what is wrong and shows the same object again, which still holds the
// rejected text. Enter presses OK, Esc cancels. In modes 0 and 1 the input
// method is switched on while the field has the focus and off after it.
//
//   CDbcontCld input(this);
//   input.SetMode(2);
//   input.SetText("");
//   while (input.DoModal() == 1) {
//       const std::string& line = input.Text();   // exactly as typed
//       if (acceptable(line)) break;               // else tell the user, loop
//   }
//
// DoModal returns 1 (OK: Text() holds what was typed, blanks included) or
// 2 (cancel: Text() unchanged). A line-input sink (SetLineInputSink) takes
// the place of the window: tests and scripted runs answer by script.
#pragma once
#include <QDialog>
#include <string>

class CColorButton;
class CColorEdit;
class QLabel;

// Answers a CDbcontCld in place of the window: returns 1 with text set to
// the answer, or 2 (text left as it is).
class LineInputSink {
public:
    virtual ~LineInputSink() = default;
    virtual int Answer(int mode, std::string& text) = 0;
};

// Installs a sink for every CDbcontCld of the process (null: show the
// window); returns the previous one.
LineInputSink* SetLineInputSink(LineInputSink* sink);

class CDbcontCld : public QDialog {
    Q_OBJECT
public:
    explicit CDbcontCld(QWidget* parent = nullptr);
    ~CDbcontCld() override;

    void SetMode(int mode) { mode_ = mode; }
    int Mode() const { return mode_; }
    // CP932; cut to 127 bytes at a character boundary when shown.
    void SetText(const std::string& text) { text_ = text; }
    const std::string& Text() const { return text_; }

    int DoModal();

    // The initial update (DoModal runs it; tests call it to look at the
    // dialog without running it).
    void OnInitDialog();
    bool OkEnabled() const;
    CColorEdit* Edit() const { return edit_; }
    QLabel* Prompt() const { return prompt_; }
    // The help context of the mode, 0 for a mode outside 0-2.
    unsigned HelpContext() const;

public slots:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onEditChange();
    void updateOk();

    int mode_ = 0;
    std::string text_;
    CColorEdit* edit_ = nullptr;
    QLabel* prompt_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
    bool initialised_ = false;
    bool edited_ = false;
};

// The text without leading and trailing one-byte blanks (CP932).
std::string TrimBlanks(const std::string& text);
