// CLogView: a small, resizable, read-only window that shows a longer text
// (the lines a text import rejected, the text of a mail) with one closing
// button. Show returns when the user closes it.
//
// CDialogAnchors keeps controls anchored while a dialog is resized: each
// control's rectangle at the initial update and an anchor kind say how it
// follows the growth (dx, dy) of the client area over its initial size.
#pragma once
#include <QDialog>
#include <QRect>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

// How a control follows the client area growing by (dx, dy).
enum AnchorKind : int {
    kAnchorMoveDown = 0,          // moves down by dy
    kAnchorMoveRight = 1,         // moves right by dx
    kAnchorMoveRightDown = 2,     // moves right by dx and down by dy
    kAnchorGrowHeight = 3,        // grows in height by dy
    kAnchorGrowWidth = 4,         // grows in width by dx
    kAnchorGrowBoth = 5,          // grows in width by dx and height by dy
    kAnchorDownGrowWidth = 6,     // moves down by dy, grows in width by dx
    kAnchorRightGrowHeight = 7,   // moves right by dx, grows in height by dy
};

class CDialogAnchors {
public:
    // Room of the table.
    static constexpr int kMaxEntries = 16;

    // Records the control with its current geometry; false when the table
    // is full.
    bool Add(QWidget* control, int kind);
    // The client size the growth is measured from; marks the table ready.
    void SetBase(const QSize& client);
    bool Ready() const { return ready_; }
    // Lays every control out for the client size (a smaller size counts as
    // no growth).
    void Apply(const QSize& client) const;
    // The rectangle of a kind for a growth (dx, dy >= 0).
    static QRect Place(const QRect& initial, int kind, int dx, int dy);

private:
    struct Entry {
        int kind;
        QRect rect;
        QWidget* control;
    };
    std::vector<Entry> entries_;
    QSize base_;
    bool ready_ = false;
};

class CLogView : public QDialog {
    Q_OBJECT
public:
    explicit CLogView(QWidget* parent = nullptr);
    ~CLogView() override;

    // caption follows the title text ("<title> - <caption>"); text is CP932;
    // noWrap non-zero keeps long lines whole with a horizontal scroll bar.
    // position and size (null: none) place the window; callers pass none.
    // The modal result (2: closed).
    int Show(const char* caption, const char* text, int noWrap, const QPoint* position = nullptr,
             const QSize* size = nullptr);

    // The text with every line ended by CR LF (a lone LF becomes CR LF).
    static std::string NormaliseLineEnds(const char* text);

    // Builds the window without running it (Show does this first).
    void Prepare(const char* caption, const char* text, int noWrap);

    QPlainTextEdit* TextBox() const { return textBox_; }
    QPushButton* CloseButton() const { return close_; }
    const std::string& Text() const { return text_; }
    QSize InitialSize() const { return initialSize_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* textBox_ = nullptr;
    QPushButton* close_ = nullptr;
    CDialogAnchors anchors_;
    std::string text_;
    QSize initialSize_;
};
