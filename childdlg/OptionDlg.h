// COptionDlg: the option settings of Kestrin: the face of the haiku list, the
// face and layout of the vertical haiku display, Western or era years, the
// input window at start, the user's own name and the automatic backup at
// exit. It only stores the values through the settings store; the parts that
// use them read them there.
//
//   COptionDlg dlg(this);
//   dlg.exec();   // QDialog::Accepted when the options were stored
//
// "決定(&X)" is enabled once something was changed; missing choices are
// reported and keep the dialog open. Enter and Esc do not close it.
#pragma once
#include <QFont>

#include "childdlg/KestrinDialog.h"

class CColorButton;
class CColorCombo;
class CColorEdit;
class CColorStatic;
class QButtonGroup;
class QRadioButton;

class COptionDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit COptionDlg(QWidget* parent = nullptr);
    ~COptionDlg() override;

    // The radio pairs, in the order of their rows.
    enum Choice { kLayout = 0, kEra, kStartWindow, kAutoBackup, kChoiceCount };

    // Controls (object names "listFont", "verticalFont", "listSample",
    // "verticalSample", "name", "ok", "cancel", radios "layout0" / "layout1",
    // "era0" / "era1", "start0" / "start1", "backup0" / "backup1").
    CColorCombo* ListFontCombo() const { return listFont_; }
    CColorCombo* VerticalFontCombo() const { return verticalFont_; }
    CColorStatic* ListSample() const { return listSample_; }
    CColorStatic* VerticalSample() const { return verticalSample_; }
    CColorEdit* NameEdit() const { return name_; }
    QRadioButton* Radio(int choice, int value) const { return radios_[choice][value]; }
    CColorButton* OkButton() const { return ok_; }
    CColorButton* CancelButton() const { return cancel_; }
    // The value of a pair: 0, 1, or -1 when neither button is checked.
    int ChoiceValue(int choice) const;
    void SetChoiceValue(int choice, int value);

public slots:
    void accept() override;

protected:

private:
    void initDialog();
    void onFontSelected(bool vertical);
    void onChange();
    void updateOk();

    CColorCombo* listFont_ = nullptr;
    CColorCombo* verticalFont_ = nullptr;
    CColorStatic* listSample_ = nullptr;
    CColorStatic* verticalSample_ = nullptr;
    CColorEdit* name_ = nullptr;
    QRadioButton* radios_[kChoiceCount][2] = {};
    QButtonGroup* groups_[kChoiceCount] = {};
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
    QFont listSampleFont_;
    QFont verticalSampleFont_;
    int choices_[kChoiceCount] = {-1, -1, -1, -1};
    int initialised_ = 0;
    int changed_ = 0;
};
