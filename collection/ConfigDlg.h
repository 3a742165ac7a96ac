// CConfigDlg: the settings dialog (設定) of both collection programs: the
// background colours of the cover and of the other pages, the position of
// the page numbers, the vertical face of each of the five text roles (font
// slots 1-5) and the print margins. The caller fills the public fields, runs
// the dialog and on OK takes them back; the dialog changes nothing else.
//
// The face lists hold "@" + each installed Japanese family: this platform
// has no separate vertical variants of its faces, and the renderer draws
// "@X" as face X written vertically. A face that is not listed (such as the
// default "@ＭＳ 明朝") stays in the combo's text as it is.
#pragma once
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class PlenarUi;

class CConfigDlg : public QDialog {
    Q_OBJECT
public:
    enum class Program { Editor, Viewer };  // two group captions differ

    explicit CConfigDlg(QWidget* parent = nullptr, Program program = Program::Editor,
                        PlenarUi* ui = nullptr);

    // Faces of font slots 1-5: cover title, cover author, haiku, haiku
    // author, other (CP932).
    std::array<std::string, 5> faces;
    int32_t coverColor = 0xFFFFFF;
    int32_t pageColor = 0xFFFFFF;
    int numberPosition = -1;  // -1 none chosen, 0 outer edges, 1 centre
    int marginTop = 0;        // mm, 0-999
    int marginBottom = 0;
    int marginLeft = 0;
    int marginRight = 0;

    int exec() override;
    // Fills the controls from the fields (exec does this first).
    void OnInitDialog();
    // Takes the controls' values into the fields; stays open on a bad margin.
    void accept() override;

    void OnCoverColor();
    void OnPageColor();
    // Sets a colour as a colour button shows it (what the colour dialog's
    // choice does).
    void SetCoverColor(int32_t color);
    void SetPageColor(int32_t color);

    // The entry of the combo equal to text, when there is one.
    static void SelectComboString(QComboBox* combo, const QString& text);
    // "@" + every installed Japanese family, sorted.
    static QStringList VerticalFaces();

    QComboBox* FaceCombo(int role) const { return combos_[static_cast<size_t>(role)]; }
    QLineEdit* MarginEdit(int index) const { return margins_[static_cast<size_t>(index)]; }  // top, bottom, left, right
    QRadioButton* EdgeRadio() const { return edges_; }
    QRadioButton* CentreRadio() const { return centre_; }
    QPushButton* CoverColorButton() const { return coverButton_; }
    QPushButton* PageColorButton() const { return pageButton_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    void PaintColorButton(QPushButton* button, int32_t color);
    void PickColor(QPushButton* button, int32_t* color);
    int Message(const std::string& text);

    PlenarUi* ui_;
    int32_t shownCover_ = 0xFFFFFF;  // the colours as the buttons show them
    int32_t shownPage_ = 0xFFFFFF;
    std::array<QComboBox*, 5> combos_{};
    std::array<QLineEdit*, 4> margins_{};
    QButtonGroup* position_ = nullptr;
    QRadioButton* edges_ = nullptr;
    QRadioButton* centre_ = nullptr;
    QPushButton* coverButton_ = nullptr;
    QPushButton* pageButton_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
