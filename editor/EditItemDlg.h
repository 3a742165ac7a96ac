// CEditItemDlg: changes or deletes a text of a page (mode 1, "文章の修正また
// は削除"), or changes the cover title (mode 3, "表題の修正", no delete).
// The caller sets mode, text and size, runs it and reads them back:
// exec() gives QDialog::Accepted after "登録", kDeleteItemResult after a
// confirmed "削除", QDialog::Rejected after "中止".
//
// The text sizes of the two text dialogs (this one and CNewTextDlg) are
// eight named cell sizes in a drop-down list; both use the helpers below.
#pragma once
#include <QDialog>
#include <string>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class PlenarUi;

// exec() result of a confirmed deletion (CEditItemDlg, CEditImageDlg).
constexpr int kDeleteItemResult = 1004;

// The default size of a new text ("中ぐらい").
constexpr int kDefaultTextSize = 6;
constexpr int kTextSizeCount = 8;
// The size at a list position (0 "特大" 16 ... 7 "最小" 3); the default size
// outside 0-7.
int TextSizeAt(int position);
// The position a dialog preselects for a size: the smallest listed size at
// least that big, "特大" above 16.
int TextSizePosition(int size);
// Fills a drop-down list with the eight size names.
void FillTextSizeList(QComboBox* list);

// An item's text (CP932, "\r\n" line ends) as an edit field shows it.
QString ItemTextForEdit(const std::string& text);
// An edit field's text as an item holds it; false when it holds a
// character that CP932 has no code for (*text is then left alone).
bool ItemTextFromEdit(const QString& shown, std::string* text);
// The message for a text that ItemTextFromEdit refused.
extern const char kTextCharacterRefused[];

class CEditItemDlg : public QDialog {
    Q_OBJECT
public:
    enum Mode { kModeText = 1, kModeTitle = 3 };

    // ui shows the messages (CMessageBoxDlg when none is given).
    explicit CEditItemDlg(QWidget* parent = nullptr, PlenarUi* ui = nullptr);

    int mode = kModeText;
    int size = kDefaultTextSize;  // in: the item's size; out: the chosen one
    std::string text;             // CP932
    int listPosition = -1;

    int exec() override;
    // Fills the controls from the fields and starts the timer (exec does
    // this first).
    void OnInitDialog();
    // Enables "登録" while the text is not empty (every 200 ms).
    void OnTimer();
    // Asks, and ends with kDeleteItemResult on "はい".
    void OnDelete();
    void accept() override;  // OnOK

    // Whether a cover title holds one of the characters a file name cannot
    // (\ " / : . ; * ? < > |), looked for character by character.
    static bool HasRefusedTitleCharacter(const std::string& title);

    QPlainTextEdit* TextEdit() const { return edit_; }
    QComboBox* SizeList() const { return sizes_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    PlenarUi* ui_;
    QPlainTextEdit* edit_ = nullptr;
    QComboBox* sizes_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
};
