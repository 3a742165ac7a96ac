// CNewPropertyDlg: "俳句集の新規作成", the options of the first layout asked
// before a collection is built from "work.csv": the preface, contents and
// afterword pages, the number of haiku per page (list index 0-9 for 1-10)
// and whether the haiku carry their authors' names. The caller sets the
// fields from the settings, runs it and on QDialog::Accepted stores them
// back (haiku per page = perPageIndex + 1).
//
// The list always has a choice: an index outside 0-9 (a damaged setting)
// shows "10", the default, so the import never gets 0 haiku per page.
#pragma once
#include <QDialog>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QPushButton;

class CNewPropertyDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNewPropertyDlg(QWidget* parent = nullptr);

    int32_t preface = 0;
    int32_t afterword = 0;
    int32_t contents = 0;
    int32_t perPageIndex = -1;
    int32_t authorNames = 0;

    // The index for a stored number of haiku per page (1-10; else 10).
    static int32_t IndexForHaikuPerPage(int perPage);

    int exec() override;
    void OnInitDialog();
    void accept() override;  // takes the controls' values

    QCheckBox* PrefaceCheck() const { return preface_; }
    QCheckBox* ContentsCheck() const { return contents_; }
    QCheckBox* AfterwordCheck() const { return afterword_; }
    QCheckBox* AuthorCheck() const { return author_; }
    QComboBox* PerPageList() const { return perPage_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    QCheckBox* preface_ = nullptr;
    QCheckBox* contents_ = nullptr;
    QCheckBox* afterword_ = nullptr;
    QCheckBox* author_ = nullptr;
    QComboBox* perPage_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
