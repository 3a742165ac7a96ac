// CRecordListDlg: the frame shared by the list pickers over a sorted store
// (destinations, address book): a framed list, Add/Change/Delete beside it,
// Pick and Cancel below, the selected record, the button states and the
// pick itself. A subclass fills the list from its store and runs the
// add/change/delete of its entries.
#pragma once
#include <cstdint>

#include "childdlg/KestrinDialog.h"

class CColorButton;
class CSpreadList;

class CRecordListDlg : public CKestrinDialog {
    Q_OBJECT
public:
    ~CRecordListDlg() override;

    CSpreadList* List() const { return list_; }
    CColorButton* AddButton() const { return add_; }
    CColorButton* ChangeButton() const { return change_; }
    CColorButton* DeleteButton() const { return delete_; }
    CColorButton* PickButton() const { return pick_; }

    virtual void OnAdd() = 0;
    virtual void OnChange() = 0;
    virtual void OnDelete() = 0;

public slots:
    // Picks the selected record; without one, says chooseMessage.
    void accept() override;

protected:
    // The layout in dialog units: the dialog's size, the list's width, where
    // the Add/Change/Delete column and the Pick/Cancel row stand.
    struct Layout {
        const char* fontName;  // at 14 points
        const char* groupCaption;
        unsigned listStyle;
        int width, height, listWidth, sideX, bottomX, bottomY;
    };
    CRecordListDlg(QWidget* parent, const Layout& layout, const char* chooseMessage);

    // Starts a fill: no pick yet, button states held until ready() is called.
    void beginPrepare();
    void ready();
    // After the list's data is set: a double click on a row picks it and
    // closes the dialog (by accept, or as by the close box when asReject),
    // and selection changes update the buttons.
    void hookList(bool doubleClickRejects);

    void selectRecord(int32_t record);
    int32_t selectedRecord() const;
    void updateButtons();
    // Asks the delete question; true on "yes".
    bool confirmDelete(const char* question);

    CSpreadList* list_ = nullptr;
    CColorButton* add_ = nullptr;
    CColorButton* change_ = nullptr;
    CColorButton* delete_ = nullptr;
    CColorButton* pick_ = nullptr;
    CColorButton* cancel_ = nullptr;

    int picked_ = 0;
    int32_t pickedRecord_ = -1;

private:
    int ready_ = 0;
    const char* chooseMessage_;
};
