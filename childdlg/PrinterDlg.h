// CPrinterDlg: prints the haiku selected in the main list. The user picks
// printer, paper, font, the items to print, writing direction and
// alignment, margins, haiku per page, line spacing, page range, two caption
// lines for the first page, header and page number; can reorder the haiku,
// look at the pages in the preview and print them. Every setting lives in
// section PrinterDlg of the settings file (PrintLayout.h).
//
//   CBitSet rows;            // table rows of the open notebook
//   CPrinterDlg dlg(frame);
//   dlg.Run(&rows);          // 2 without any printer (after the message)
//
// The dialog prints copies of the haiku (its print table, in notebook order
// until "順序(&J)" changes it); the notebook is not touched. Enter prints,
// Esc closes (both after the settings are stored).
#pragma once
#include <QDialog>
#include <QFont>
#include <string>

#include "base/core/BitSet.h"
#include "base/core/ZfvTable.h"
#include "childdlg/PrintLayout.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "dib/PrinterDevice.h"

class CColorCombo;
class CColorEdit;
class CColorStatic;
class CPictureStatic;
class QCheckBox;
class QPushButton;
class QRadioButton;

// The printers the last Run listed (CP932 names under keys 0..n-1) and the
// index of the system's default among them.
CZfvTable& PrinterList();
extern int DefaultPrinterIndex;

// The layout picture of a direction and the two alignments: "a00" to "a31".
std::string LayoutPictureName(int direction, int alignH, int alignV);

class CPrinterDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPrinterDlg(QWidget* parent = nullptr);
    ~CPrinterDlg() override;

    // Lists the printers; none: the message and 2. Else the dialog runs
    // over the selected rows and its modal result is returned.
    int Run(const CBitSet* rows);
    // Everything Run does before the dialog is shown (for tests): 0 ready,
    // 2 no printer (after the message).
    int Prepare(const CBitSet* rows);

    // The buttons.
    void OnPreview();   // "確認(&P)"
    void OnPrint();     // "印刷(&E)"
    void OnOrder();     // "順序(&J)"
    void OnClose();     // "閉じる(&X)"
    void OnProperties();  // "設定(&S)"

    // 1 go on, 0 stop (a message was shown or the user chose to set again).
    int PreparePrint();
    // Reads, corrects and stores the settings of the controls; corrected
    // values go back into their controls. 1 when something was corrected
    // (texts appended to *message, which may be null).
    int ReadPrintSettings(std::string* message);
    // 0, or the printer object's (or the preview's) error code.
    int RunPrint(bool preview);

    CPrinterDevice& Device() { return device_; }
    CPrintLayout& Layout() { return layout_; }
    const PrintSettings& Settings() const { return settings_; }
    CHaikuTable& PrintTable() { return table_; }
    // The text of one item of the print table's row (CP932, line breaks
    // left in); false when it cannot be read.
    bool ItemText(int row, int code, std::string* out);
    // The header of the pages (CP932).
    std::string HeaderText() const;

    // Controls (object names in brackets).
    QCheckBox* ItemBox(int index) const { return items_[index]; }  // 0-11 ["item0".."item11"]
    CColorCombo* PrinterCombo() const { return printer_; }     // ["printer"]
    CColorCombo* FontCombo() const { return font_; }           // ["font"]
    CColorCombo* PaperCombo() const { return paper_; }         // ["paper"]
    CColorStatic* TallSample() const { return tall_; }         // ["tallSample"]
    CColorStatic* WideSample() const { return wide_; }         // ["wideSample"]
    CColorEdit* MarginEdit(int index) const { return margins_[index]; }  // top, bottom, left, right
    QCheckBox* CountBox() const { return countBox_; }          // ["countBox"]
    CColorEdit* CountEdit() const { return count_; }           // ["count"]
    CColorEdit* SpacingEdit() const { return spacing_; }       // ["spacing"]
    CColorEdit* PageEdit(int index) const { return pages_[index]; }  // first, last
    CColorCombo* HeaderCombo() const { return head_; }         // ["head"]
    CColorCombo* FooterCombo() const { return foot_; }         // ["foot"]
    QCheckBox* CaptionBox(int index) const { return captionBoxes_[index]; }
    CColorEdit* CaptionEdit(int index) const { return captions_[index]; }
    QRadioButton* DirectionRadio(int direction) const { return direction_[direction]; }
    QRadioButton* AlignHRadio(int value) const { return alignH_[value]; }
    QRadioButton* AlignVRadio(int value) const { return alignV_[value]; }
    CPictureStatic* LayoutPicture() const { return picture_; }
    const std::string& LayoutPictureShown() const { return pictureName_; }
    QPushButton* Button(const char* objectName) const;  // "order", "preview", "print", "close", "properties"

    // The radio handlers: 0 direction, 1 horizontal, 2 vertical alignment.
    void Choose(int which, int value);
    void OnCountBox();
    void OnCaptionBox(int index);
    void OnPrinterChanged();
    void OnFontChanged();
    void OnPaperChanged();

public slots:
    void reject() override;  // Esc and the close box: as "閉じる(&X)"

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void InitDialog();
    void UpdateLayoutPicture();
    void ApplyPaperSelection();
    void ShowSample(bool wide);
    void UpdateCaptionControls();
    void ShowSettings();
    bool EvenAcross() const;
    void Notice(const std::string& text, const char* button);
    bool AskToGoOn(const std::string& corrections);

    CPrinterDevice device_;
    CPrintLayout layout_;
    PrintSettings settings_;
    CHaikuTable table_;
    CHaikuRecord cursor_;
    CBitSet rows_;
    QFont sampleFont_;
    std::string pictureName_;
    int direction_value_ = 1;
    int alignHValue_ = 2;
    int alignVValue_ = 0;

    QCheckBox* items_[12] = {};
    CColorCombo* printer_ = nullptr;
    CColorCombo* font_ = nullptr;
    CColorCombo* paper_ = nullptr;
    CColorStatic* tall_ = nullptr;
    CColorStatic* wide_ = nullptr;
    CColorEdit* margins_[4] = {};
    QCheckBox* countBox_ = nullptr;
    CColorEdit* count_ = nullptr;
    CColorEdit* spacing_ = nullptr;
    CColorEdit* pages_[2] = {};
    CColorCombo* head_ = nullptr;
    CColorCombo* foot_ = nullptr;
    QCheckBox* captionBoxes_[2] = {};
    CColorEdit* captions_[2] = {};
    QRadioButton* direction_[2] = {};
    QRadioButton* alignH_[4] = {};
    QRadioButton* alignV_[4] = {};
    CPictureStatic* picture_ = nullptr;
};
