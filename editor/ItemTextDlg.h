// CItemTextDlg: what the two text dialogs (CEditItemDlg, CNewTextDlg) share:
// the multi-line text field, the size group "文字の大きさ" with its eight
// named sizes and the note beside it, "登録" enabled while the text is not
// empty (checked every 200 ms), "中止", and the text handed back as CP932
// with "\r\n" line ends.
#pragma once
#include <QDialog>
#include <string>

#include "platform/ui/DialogUnits.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class PlenarUi;

// The default size of a new text ("中ぐらい").
constexpr int kDefaultTextSize = 6;
constexpr int kTextSizeCount = 8;
// The size at a list position (0 "特大" 16 ... 7 "最小" 3); the default size
// outside 0-7.
int TextSizeAt(int position);
// The position a dialog preselects for a size: the smallest listed size at
// least that big, "特大" above 16.
int TextSizePosition(int size);

// An item's text (CP932, "\r\n" line ends) as an edit field shows it.
QString ItemTextForEdit(const std::string& text);
// An edit field's text as an item holds it; false when it holds a
// character that CP932 has no code for (*text is then left alone).
bool ItemTextFromEdit(const QString& shown, std::string* text);
// The message for a text that ItemTextFromEdit refused.
extern const char kTextCharacterRefused[];

class CItemTextDlg : public QDialog {
    Q_OBJECT
public:
    int size = kDefaultTextSize;  // in: preselects the list; out: the chosen size
    std::string text;             // CP932
    int listPosition = -1;

    int exec() override;
    // Enables "登録" while the text is not empty (every 200 ms).
    void OnTimer();

    QPlainTextEdit* TextEdit() const { return edit_; }
    QComboBox* SizeList() const { return sizes_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    CItemTextDlg(QWidget* parent, PlenarUi* ui);
    // Lays out the text field at the rectangle, the size group with its top
    // at sizeTop and the note beside it, and "登録" and "中止" from okLeft on
    // the line buttonTop (dialog units).
    void BuildTextControls(const ui::DialogUnits& du, const QRect& edit, int sizeTop,
                           int noteWidth, int okLeft, int buttonTop);
    // Puts text and size into the controls and starts the timer.
    void FillTextControls();
    // The text of the field: false when it is empty or holds a character
    // that an item cannot (its message then shown). Reads the list position.
    bool TakeText(std::string* value);
    // Keeps the text and the chosen size and ends with OK.
    void Finish(std::string value);
    int Message(const char* text, int flags);

private:
    PlenarUi* ui_;
    QPlainTextEdit* edit_ = nullptr;
    QComboBox* sizes_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
};
