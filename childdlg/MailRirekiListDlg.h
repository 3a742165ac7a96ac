// CMailRirekiListDlg: the history of the mails sent through the Brisel mail
// service ("送信履歴.dat", setting 87). Lists the sent mails (date, recipient,
// subject), shows one in full, sorts them by a click on a column header and
// deletes one, all, or all sent up to a date. The dialog loads its own copy
// of the store when it opens and writes it back when it closes, if anything
// was deleted or sorted; the session's end writes it as the close does
// while the dialog is open.
//
//   CMailRirekiListDlg dlg(this);
//   dlg.Run();
#pragma once
#include <cstdint>
#include <optional>

#include "childdlg/KestrinDialog.h"
#include "childdlg/SessionEndWrites.h"
#include "data/SD_MailRireki.h"

class CColorButton;
class CSpreadList;

class CMailRirekiListDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CMailRirekiListDlg(QWidget* parent = nullptr);
    ~CMailRirekiListDlg() override;

    void Run();

    // The steps of Run around the modal loop, for tests and pictures:
    // Load gives false when the file could not be read (told); Prepare fills
    // the dialog; Finish writes the store when it changed (a failure told).
    bool Load();
    void Prepare();
    void Finish();

    CSpreadList* List() const { return list_; }
    CColorButton* ShowButton() const { return show_; }
    CColorButton* DeleteButton() const { return delete_; }
    CColorButton* DeleteAllButton() const { return deleteAll_; }
    CColorButton* DeleteUpToButton() const { return deleteUpTo_; }
    CColorButton* BackButton() const { return back_; }
    CSD_MailRireki& Store() { return store_; }

    void OnShow();
    void OnDelete();
    void OnDeleteAll();
    void OnDeleteUpTo();
    // A click on the header of column 0 (date), 1 (recipient) or 2 (subject).
    void OnColumnClick(int column);

public slots:
    void accept() override;

private:
    void fillList();
    // The store written when it changed (a failure told); the close's write
    // and the session's end's.
    void writeStore();
    void showRecord(int32_t record);
    int32_t selectedRecord() const;
    void updateButtons();
    int32_t recordCount() { return static_cast<int32_t>(store_.info(5)); }

    CSpreadList* list_ = nullptr;
    CColorButton* show_ = nullptr;
    CColorButton* delete_ = nullptr;
    CColorButton* deleteAll_ = nullptr;
    CColorButton* deleteUpTo_ = nullptr;
    CColorButton* back_ = nullptr;

    CSD_MailRireki store_;
    int ready_ = 0;
    int sortDirection_ = -1;
    int sortKey_ = -1;
    // From a successful Load to Finish: the store's write, for the
    // session's end (and every commit request before it).
    std::optional<SessionEndWrite> endWrite_;
};
