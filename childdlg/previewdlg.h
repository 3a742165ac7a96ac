// CPreviewDlg: the pages of a printout on screen, one at a time, drawn by
// the print layout into the printer object's preview page and shown on a
// picture frame, with grey dashed guides at the margins.
#pragma once
#include <string>

#include "childdlg/KestrinDialog.h"
#include "childdlg/PrintLayout.h"

class CPictureFrame;
class CPrinterDevice;
class QPainter;
class QPushButton;

// What the preview draws: the printer object (in preview mode, margins and
// settings applied) and a layout paginated for its preview page.
struct PreviewSource {
    CPrinterDevice* device = nullptr;
    CPrintLayout* layout = nullptr;
    const PrintSettings* settings = nullptr;
    PrintTextFunc text;
    std::string header;  // CP932
};

class CPreviewDlg : public CKestrinDialog {
public:
    explicit CPreviewDlg(QWidget* parent = nullptr);
    ~CPreviewDlg() override;

    // 0 after the dialog closed; else the printer object's code from
    // BeginDocument (the dialog is not shown).
    int Run(const PreviewSource& source, int firstPage);
    // The preview without running modally (for tests): begins the document
    // and shows the first page; EndPreview ends it.
    int Begin(const PreviewSource& source, int firstPage);
    void EndPreview();

    int Page() const { return page_; }
    int ZoomMode() const { return zoom_; }
    CPictureFrame* Frame() const { return frame_; }
    void PrevPage();
    void NextPage();
    void ActualSize();
    void WholePage();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowPage();
    void UpdateButtons();

    PreviewSource source_;
    int page_ = 1;
    int zoom_ = 0;
    bool open_ = false;
    QPainter* painter_ = nullptr;
    CPictureFrame* frame_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* actual_ = nullptr;
    QPushButton* whole_ = nullptr;
    QPushButton* close_ = nullptr;
};
