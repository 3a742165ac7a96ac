// CMailSendDlg: sends the selected haiku as a text mail through the Brisel
// mail service. The body is made from the selected haiku; the user gives the
// own address, the recipient (typed, or picked from the address book), the
// subject and may edit the body. The service's parameters come from the
// online settings when the dialog opens; the address book and the send
// history are loaded before it opens and written after it closes, if they
// changed (and by the session's end, as the close writes them, while the
// dialog is open). A failed send keeps the dialog open with everything typed.
//
//   CMailSendDlg dlg(this);
//   dlg.Run(&selectedRows);   // 1 sent, 2 cancelled or not shown
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "childdlg/KestrinDialog.h"
#include "childdlg/LogView.h"
#include "childdlg/SessionEndWrites.h"
#include "data/SD_AdrBook.h"
#include "data/SD_MailRireki.h"

class CBitSet;
class CColorButton;
class CColorEdit;
class CColorStatic;
class QMenu;

class CMailSendDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CMailSendDlg(QWidget* parent = nullptr);
    ~CMailSendDlg() override;

    static constexpr int kResultSent = 1;
    static constexpr int kResultCancelled = 2;

    // selection: record rows of the open notebook's haiku table (may be
    // null). 1 after a successful send, 2 otherwise.
    int Run(const CBitSet* selection);

    // The steps of Run around the modal loop, for tests and pictures:
    // Prepare builds the body, fetches the service's parameters, loads the
    // stores and fills the dialog (false: not to be shown, told); Finish
    // writes the stores that changed (failures told).
    bool Prepare(const CBitSet* selection);
    void Finish();

    CColorEdit* FromEdit() const { return from_; }
    CColorEdit* ToEdit() const { return to_; }
    CColorEdit* SubjectEdit() const { return subject_; }
    CColorEdit* BodyEdit() const { return body_; }
    CColorButton* SendButton() const { return send_; }
    CColorButton* CancelButton() const { return cancel_; }
    CColorButton* PickButton() const { return pick_; }
    CColorButton* DetailButton() const { return detail_; }
    CColorStatic* Label() const { return label_; }
    CSD_AdrBook& AddressBook() { return book_; }
    CSD_MailRireki& History() { return history_; }
    QSize InitialSize() const { return initialSize_; }

    void OnPick();
    void OnDetail();
    // The body's context menu as it would open now (the caller owns it).
    QMenu* BodyMenu();

public slots:
    void accept() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initDialog();
    void updateSend();
    // The stores that changed written (failures told); the close's write
    // and the session's end's.
    void writeStores();

    CColorEdit* from_ = nullptr;
    CColorEdit* to_ = nullptr;
    CColorEdit* subject_ = nullptr;
    CColorEdit* body_ = nullptr;
    CColorStatic* label_ = nullptr;
    CColorButton* pick_ = nullptr;
    CColorButton* detail_ = nullptr;
    CColorButton* send_ = nullptr;
    CColorButton* cancel_ = nullptr;

    std::string bodyText_;
    int ready_ = 0;
    QSize initialSize_;
    CDialogAnchors anchors_;

    int32_t mode_ = -1;
    std::string cgiUrl_;
    std::string template_;
    std::string domains_;
    std::string labelText_;
    std::string detailText_;
    std::string notice_;

    CSD_AdrBook book_;
    CSD_MailRireki history_;
    // From a successful Prepare to Finish: the stores' write, for the
    // session's end (and every commit request before it).
    std::optional<SessionEndWrite> endWrite_;
};
