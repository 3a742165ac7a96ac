// Shared fixture of the editor's and the viewer's window tests: a temporary
// program folder made current for each test, the program object and its
// main window made from a command line, and the window ended without its
// questions. AnswerPrintRoad answers the print command's dialogs; the
// checks of printing to a PDF file (one that cannot be made, a file choice
// cancelled or refused, monochrome) are the same in both programs.
//
//   class ViewerTest : public plenartest::PlenarWindowTest<CPlenarVApp, CPlenarVDlg, MyUi> {};
//   TEST_F(ViewerTest, ...) { Open(path); ...; EXPECT_NE(Ini().find(...), npos); }
#pragma once
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "collection/PlenarTestSupport.h"
#include "collection/PlenarPrint.h"
#include "dib/FileDialogs.h"
#include "dib/PrinterPropertiesDlg.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/PdfTools.h"
#include "support/qt/PrintSeam.h"

namespace plenartest {

// How the print command's dialogs are answered: the printer (CP932, as
// listed), what is chosen under プロパティ (the entry of its paper list:
// 0 A5, 1 B5, 2 A4, 3 B4, 4 A3; the orientation; the colour), for
// "PDF ファイル" the file named, and the pages from..to (from -1: the shown
// spread).
struct PrintAnswer {
    std::string printer;
    int paper = 2;
    bool landscape = false;
    bool colour = true;
    QString pdfPath;
    int from = -1, to = -1;
};

// Answers the next print dialog as `answer` says and OK; *paperShown gets
// its 用紙 line as it stood after プロパティ.
inline void AnswerPrintRoad(const PrintAnswer& answer, QString* paperShown)
{
    using testsupport::onNextModal;
    onNextModal<CPlenarPrintDlg>([answer, paperShown](CPlenarPrintDlg* d) {
        const auto& names = d->Printers();
        const auto at = std::find(names.begin(), names.end(), answer.printer);
        if (at == names.end()) {
            ADD_FAILURE() << "not listed: " << answer.printer;
            d->reject();
            return;
        }
        d->PrinterCombo()->setCurrentIndex(static_cast<int>(at - names.begin()));
        onNextModal<CPrinterPropertiesDlg>([answer](CPrinterPropertiesDlg* p) {
            p->PaperCombo()->setCurrentIndex(answer.paper);
            (answer.landscape ? p->LandscapeButton() : p->PortraitButton())->setChecked(true);
            (answer.colour ? p->ColourButton() : p->MonochromeButton())->setChecked(true);
            p->accept();
        });
        d->PropertiesButton()->click();
        if (paperShown) *paperShown = d->findChild<QLabel*>(QStringLiteral("paper"))->text();
        if (answer.from < 0) {
            d->SpreadButton()->setChecked(true);
        } else {
            d->FromBox()->setValue(answer.from);
            d->ToBox()->setValue(answer.to);
            d->RangeButton()->setChecked(true);
        }
        if (!answer.pdfPath.isEmpty()) {
            onNextModal<QFileDialog>([path = answer.pdfPath](QFileDialog* f) {
                f->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
                static_cast<QDialog*>(f)->accept();
            });
        }
        d->accept();
    });
}

// App: the program object (SetProfilePath, SetUi); Dlg: its window, made as
// Dlg(app, command line, pathOk); Ui: what answers the window's messages.
template <typename App, typename Dlg, typename Ui>
class PlenarWindowTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        pfs::currentDir(oldFolder_);
        ASSERT_TRUE(pfs::setCurrentDir(dir.path()));
    }
    void TearDown() override
    {
        Close();
        pfs::setCurrentDir(oldFolder_);
    }
    // Ends the window there is, then makes the program and its window for
    // the command line and shows it.
    void Open(const std::string& commandLine, bool pathOk = true)
    {
        Close();
        app = std::make_unique<App>();
        app->SetProfilePath();
        app->SetUi(&ui);
        PrepareApp(*app);
        dlg = std::make_unique<Dlg>(*app, commandLine, pathOk);
        PrepareWindow(*dlg);
        dlg->show();
        testsupport::processEvents();
    }
    // What a suite sets on the program before its window is made, and on
    // the window before it is shown.
    virtual void PrepareApp(App&) {}
    virtual void PrepareWindow(Dlg&) {}
    // Ends the window without its questions.
    void Close()
    {
        if (dlg && dlg->isVisible()) dlg->done(0);
        dlg.reset();
        app.reset();
    }
    // The print command run to the PDF file pdf on A5 portrait, in colour or
    // monochrome, with every page from the cover; its dialogs answered.
    void PrintEveryPage(const QString& pdf, bool colour)
    {
        PrintAnswer answer{"PDF ファイル", 0, false, colour};
        answer.pdfPath = pdf;
        answer.from = 0;
        answer.to = app->Model().PageCount();
        AnswerPrintRoad(answer, nullptr);
        dlg->Button(Dlg::kPrint)->click();
        testsupport::processEvents();
    }
    // A print to a PDF file in a folder that does not exist is refused
    // before any page is drawn into the job.
    void CheckFileThatCannotBeMadeFailsBeforeTheFirstPage()
    {
        ui.messages.clear();
        testsupport::PagesHanded handed;
        PrintEveryPage(QString::fromStdString(dir.path() + "/no/such/folder/out.pdf"), true);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].first, "印刷できませんでした");
        EXPECT_TRUE(handed.pages.empty()) << handed.pages.size() << " pages drawn";
        EXPECT_FALSE(pfs::exists(dir.path() + "/no"));
    }
    // The print command to a PDF file whose choice is cancelled, or names a
    // file the system cannot hold: a cancel shows the print dialog again
    // with no message; a file that cannot be held is refused with the
    // message box's line for it, the file dialog shows again, and the next
    // name is printed to.
    void CheckFileChoiceCancelledOrRefused()
    {
        const struct {
            const char* what;
            QStringList typed;  // in the file dialogs in turn; "" cancels
            int err;            // the file system's answer to the first new file (the seam), 0 none
            bool refused;
            QString printed;    // the file printed to; "" none: the print dialog shows again
        } cases[] = {
            {"cancelled", {""}, 0, false, ""},
            {"a character CP932 has not, then cancelled", {QString::fromUtf16(u"\U00020BB7.pdf"), ""}, 0, true, ""},
            {"a name of 300 bytes on the disk, then another", {QString(100, QChar(0x53E5)) + ".pdf", "next.pdf"}, 0,
             true, "next.pdf"},
            {"a name the file system refuses, then another", {"bad.pdf", "next.pdf"}, EINVAL, true, "next.pdf"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ui.messages.clear();
            pfs::removeFile(dir.path() + "/next.pdf");
            int shown = 0, answered = 0;
            const bool again = c.printed.isEmpty();
            testsupport::onNextModal<CPlenarPrintDlg>([&, again](CPlenarPrintDlg* d) {
                ++shown;
                const auto& names = d->Printers();
                d->PrinterCombo()->setCurrentIndex(
                    static_cast<int>(std::find(names.begin(), names.end(), "PDF ファイル") - names.begin()));
                d->AllButton()->setChecked(true);
                FileDialogOption(kDlgInitialFolder, dir.path().c_str());
                testsupport::answerFileDialogs(c.typed, &answered);
                if (again)
                    testsupport::onNextModal<CPlenarPrintDlg>([&](CPlenarPrintDlg* back) {
                        ++shown;
                        back->reject();
                    });
                d->accept();
            });
            {
                pfs::fault::Scope seam;
                if (c.err) pfs::fault::failAt(pfs::fault::Op::Open, 1, c.err);
                dlg->Button(Dlg::kPrint)->click();
                testsupport::processEvents();
            }
            EXPECT_EQ(answered, c.typed.size());
            EXPECT_EQ(shown, again ? 2 : 1);
            ASSERT_EQ(ui.messages.size(), c.refused ? 1u : 0u) << ui.Last();
            if (c.refused) {
                EXPECT_EQ(ui.messages[0].first, kPlenarFileNameRefused);
            }
            if (!again) {
                EXPECT_EQ(testsupport::readPdfInfo(QString::fromStdString(dir.path()) + "/" + c.printed).pages,
                          app->Model().PageCount());
            }
        }
    }
    // With a cyan picture and text in a tag's red on page 1, a monochrome
    // PDF file is grey on every page; in colour that page is in colour.
    void CheckMonochromeFileIsGrey()
    {
        QImage cyan(40, 30, QImage::Format_RGB32);
        cyan.fill(Qt::cyan);
        PutPicture(app->Model(), 1, testsupport::encodedImage(cyan, "BMP").toStdString(), {10, 60, 40, 30});
        auto& items = app->Model().Pages()[1]->items;
        items.push_back(CPlenarData::NewTextItem("#!T:FF0000赤い句", kSlotHaiku, 5, 60, 10));
        const int pages = app->Model().PageCount();
        for (const bool colour : {false, true}) {
            SCOPED_TRACE(colour ? "colour" : "monochrome");
            ui.messages.clear();
            const QString pdf = QString::fromStdString(dir.path()) + (colour ? "/colour.pdf" : "/mono.pdf");
            PrintEveryPage(pdf, colour);
            EXPECT_TRUE(ui.messages.empty()) << ui.Last();
            const std::vector<int> coloured = testsupport::colouredPixelsOfPages(pdf);
            ASSERT_EQ(int(coloured.size()), pages);
            for (int page = 0; page < pages; ++page) {
                if (colour && page == 1) {
                    EXPECT_GT(coloured[size_t(page)], 0) << "page " << page;
                } else if (!colour) {
                    EXPECT_EQ(coloured[size_t(page)], 0) << "page " << page;
                }
            }
        }
    }
    // "俳句集.ini" of the program folder as it is now.
    std::string Ini() const
    {
        std::string bytes;
        pfs::readFile(dir.path() + "/俳句集.ini", bytes);
        return bytes;
    }

public:
    testsupport::TempDir dir;
    Ui ui;
    std::unique_ptr<App> app;
    std::unique_ptr<Dlg> dlg;

private:
    std::string oldFolder_;
};

}  // namespace plenartest
