// CPasteFileDlg: "ファイル貼付", a picture or text file to paste and the page
// it goes on. The caller presets restriction (1 or 2: the page is fixed and
// both page buttons are disabled), side (0 right page, 1 left page) and
// folder (where "参照" opens its file chooser: the paste folder), runs it and
// after QDialog::Accepted pastes path (an existing file) with
// CPlenarData::PasteFile. folder comes back as the folder of the last chosen
// file. Paths are CP932.
#pragma once
#include <QDialog>
#include <functional>
#include <string>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class PlenarUi;

class CPasteFileDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasteFileDlg(QWidget* parent = nullptr, PlenarUi* ui = nullptr);

    int restriction = 0;
    std::string folder;
    std::string path;
    int side = -1;

    // Runs the file chooser: its title, the folder it opens in (CP932) and
    // its filters; the chosen file's native path, or "" when cancelled.
    // Replaced by tests; the default is a QFileDialog.
    using Chooser = std::function<QString(const QString& title, const std::string& folder,
                                          const QString& filters)>;
    void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    int exec() override;
    void OnInitDialog();
    void OnTimer();
    void OnBrowse();
    void accept() override;  // OnOK

    QLineEdit* PathEdit() const { return edit_; }
    QPushButton* BrowseButton() const { return browse_; }
    QRadioButton* RightRadio() const { return right_; }
    QRadioButton* LeftRadio() const { return left_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    int Message(const char* text);

    PlenarUi* ui_;
    Chooser chooser_;
    QLineEdit* edit_ = nullptr;
    QPushButton* browse_ = nullptr;
    QRadioButton* right_ = nullptr;
    QRadioButton* left_ = nullptr;
    QButtonGroup* sides_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
};
