// CAdrBookInfoInpDlg: adds one entry to the address book or changes one (a
// name and a mail address), working on the store the caller owns; the
// store is written by the caller.
//
//   CAdrBookInfoInpDlg dlg(this);
//   int32_t row = -1;
//   if (dlg.Run(&book, 0, -1, &row) == 1) ...   // row: the stored entry
//
// runMode 0 adds (record ignored), 1 changes record. The dialog does not
// open when the online settings cannot be fetched (their message was
// shown): the allowed recipient domains, the label and the detail text come
// from there. "決定(&S)" is enabled once the user typed and both fields,
// trimmed, hold something; the address is made half-width, checked against
// the allowed domains and must not be another entry's address.
#pragma once
#include <cstdint>
#include <string>

#include "childdlg/EntryInpDlg.h"

class CColorButton;
class CColorEdit;
class CColorStatic;
class CSD_AdrBook;

class CAdrBookInfoInpDlg : public CEntryInpDlg {
    Q_OBJECT
public:
    explicit CAdrBookInfoInpDlg(QWidget* parent = nullptr);
    ~CAdrBookInfoInpDlg() override;

    // 1 when the entry was stored, else 0; resultRecord: the stored entry's
    // record (the given record, or -1 for an add, when nothing was stored).
    int Run(CSD_AdrBook* store, int runMode, int32_t record, int32_t* resultRecord);

    // Everything Run does before the modal loop; false when the dialog is
    // not to be shown (its message was given).
    bool Prepare(CSD_AdrBook* store, int runMode, int32_t record);

    CColorEdit* NameEdit() const { return name_; }
    CColorEdit* AddressEdit() const { return address_; }
    CColorButton* DetailButton() const { return detail_; }
    CColorStatic* Label() const { return label_; }
    int32_t ResultRecord() const { return resultRecord_; }

public slots:
    void accept() override;

private:
    void initDialog();
    void updateOk() override;
    void onDetail();

    CColorEdit* name_ = nullptr;
    CColorEdit* address_ = nullptr;
    CColorStatic* label_ = nullptr;
    CColorButton* detail_ = nullptr;

    CSD_AdrBook* store_ = nullptr;
    int32_t record_ = -1;
    int32_t resultRecord_ = -1;
    std::string domains_;
    std::string labelText_;
    std::string detailText_;
};
