// The printer's properties as the programs keep them: the paper, the
// orientation and the colour of the jobs. "プロパティ(&P)" of the print
// dialogs opens it through CPrinterDevice::ShowProperties.
//
// The paper list holds the five sheets of the print settings in their
// order (A5, B5, A4, B4, A3) and, when the settings name another sheet, that
// sheet at the end, so that confirming without a change keeps it. The
// dialog takes the font of the dialog that opens it.
#pragma once
#include <QDialog>

#include "platform/print/PrintQueue.h"

class QComboBox;
class QRadioButton;

class CPrinterPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    // printer: the printer's name as listed (UTF-16).
    CPrinterPropertiesDlg(QWidget* parent, const QString& printer, const printq::JobSettings& settings);

    // The settings as chosen.
    printq::JobSettings Settings() const;

    QComboBox* PaperCombo() const { return paper_; }
    QRadioButton* PortraitButton() const { return portrait_; }
    QRadioButton* LandscapeButton() const { return landscape_; }
    QRadioButton* ColourButton() const { return colour_; }
    QRadioButton* MonochromeButton() const { return mono_; }

private:
    printq::JobSettings settings_;
    QComboBox* paper_ = nullptr;
    QRadioButton* portrait_ = nullptr;
    QRadioButton* landscape_ = nullptr;
    QRadioButton* colour_ = nullptr;
    QRadioButton* mono_ = nullptr;
};
