// The print settings dialog: its control rules, the settings it corrects and
// stores, the order dialog over its print table, and real jobs to a PDF file
// and to the cups-pdf queue, checked with poppler against the preview; a
// PDF file that cannot be made, a file choice cancelled or naming a file
// the system cannot hold, and one printed in monochrome.
#include "childdlg/PrinterDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/AppTestSupport.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorStatic.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/onlykudlg.h"
#include "childdlg/previewdlg.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "base/color/SpreadList.h"
#include "dib/DibImage.h"
#include "dib/FileDialogs.h"
#include "dib/PictureStatic.h"
#include "dib/PrinterPropertiesDlg.h"
#include "dib/cpicframe.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/FaceResolver.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/PdfTools.h"
#include "support/qt/PrintSeam.h"

using apptest::Cp;
using testsupport::GuiTestBase;

namespace {

// Asked before any printer is listed: it points libcups at the test server.
const std::string kTestQueue = testsupport::testPrinterQueue();

class PrinterDlgTest : public GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<apptest::ProgramFolder>();
        std::filesystem::copy(std::string(KESTRIN_SOURCE_DIR) + "/resources/program/PicParts",
                              folder->Path("PicParts"), std::filesystem::copy_options::recursive);
        apptest::MakeNotebook(0, "名句の手帖", apptest::ClassicHaiku());
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_EQ(SD_honbun_load(), 0);
        ASSERT_TRUE(rows.Create(0x20000));
        for (int r : {0, 3, 4, 7, 10, 11, 12, 13, 15, 16, 18, 19}) rows.Set(r);
    }
    void TearDown() override
    {
        SD_honbun_table()->Create();
        folder.reset();
    }
    // Settings as the tests print them: vertical writing, haiku text and
    // author, 5 haiku a page on A4 portrait, no caption lines.
    static PrintSettings Vertical()
    {
        PrintSettings s;
        s.check[2] = 1;
        s.paper = 4;
        s.count = 5;
        s.caption[0] = s.caption[1] = 0;
        s.page[0] = 1;
        s.page[1] = 3;
        s.head = 2;
        s.foot = 2;
        return s;
    }
    // The dialog prepared over the rows, its printer the PDF-file
    // destination writing to name.
    void Open(CPrinterDlg& dlg, const std::string& name = "out.pdf")
    {
        ASSERT_EQ(dlg.Prepare(&rows), 0);
        CColorCombo* printers = dlg.PrinterCombo();
        for (int i = 0; i < printers->GetCount(); ++i)
            if (printers->GetLBText(i) == "PDF ファイル") printers->SetCurSel(i);
        dlg.OnPrinterChanged();
        pdf = folder->Path(name);
        dlg.Device().SetOutputFile(pdf.c_str());
    }
    // Page p as the preview shows it (grey pixels).
    QImage PreviewPage(CPrinterDlg& dlg, int p)
    {
        const int mode = 1;
        dlg.Device().SetSetting(kPrnMode, &mode);
        if (!dlg.PreparePrint()) return QImage();
        CPreviewDlg preview(&dlg);
        const PrintTextFunc texts = [&dlg](int row, int code, std::string* out) {
            return dlg.ItemText(row, code, out);
        };
        PrintSettings s = dlg.Settings();
        if (preview.Begin({&dlg.Device(), &dlg.Layout(), &s, texts, dlg.HeaderText()}, p) != 0)
            return QImage();
        const QImage image = DibToQImage(preview.Frame()->Image()).convertToFormat(QImage::Format_Grayscale8);
        preview.EndPreview();
        return image;
    }

    std::unique_ptr<apptest::ProgramFolder> folder;
    apptest::ScriptedSink sink;
    CBitSet rows;
    std::string pdf;
};

TEST_F(PrinterDlgTest, ControlRules)
{
    StorePrintSettings(PrintSettings{});  // vertical, right, top; count on; both caption lines
    CPrinterDlg dlg;
    ASSERT_EQ(dlg.Prepare(&rows), 0);
    const auto click = [](QAbstractButton* b) { return [b](CPrinterDlg&) { b->click(); }; };
    struct Step {
        const char* what;
        std::function<void(CPrinterDlg&)> act;
        bool countOn, countEnabled, caption1, box2Enabled, caption2;
        const char* picture;
    } steps[] = {
        {"as loaded", [](CPrinterDlg&) {}, true, true, true, true, true, "a16"},
        {"count box off", click(dlg.CountBox()), false, false, true, true, true, "a16"},
        {"even across the columns", click(dlg.AlignHRadio(3)), true, true, true, true, true, "a19"},
        {"count box stays on", click(dlg.CountBox()), true, true, true, true, true, "a19"},
        {"centred along", click(dlg.AlignVRadio(1)), true, true, true, true, true, "a23"},
        {"horizontal writing", click(dlg.DirectionRadio(0)), true, true, true, true, true, "a13"},
        {"count box off again", click(dlg.CountBox()), false, false, true, true, true, "a13"},
        {"even down the lines", click(dlg.AlignVRadio(3)), true, true, true, true, true, "a15"},
        {"first caption off", click(dlg.CaptionBox(0)), true, true, false, false, false, "a15"},
        {"first caption on", click(dlg.CaptionBox(0)), true, true, true, true, true, "a15"},
        {"second caption off", click(dlg.CaptionBox(1)), true, true, true, true, false, "a15"},
        {"first off, second stays off", click(dlg.CaptionBox(0)), true, true, false, false, false, "a15"},
        {"first on, second still off", click(dlg.CaptionBox(0)), true, true, true, true, false, "a15"},
        {"left, top", [](CPrinterDlg& d) { d.AlignHRadio(0)->click(); d.AlignVRadio(0)->click(); },
         true, true, true, true, false, "a00"},
    };
    for (const Step& st : steps) {
        st.act(dlg);
        SCOPED_TRACE(st.what);
        EXPECT_EQ(dlg.CountBox()->isChecked(), st.countOn);
        EXPECT_EQ(dlg.CountEdit()->isEnabled(), st.countEnabled);
        EXPECT_EQ(dlg.CaptionEdit(0)->IsEditable(), st.caption1 ? 1 : 0);
        EXPECT_EQ(dlg.CaptionBox(1)->isEnabled(), st.box2Enabled);
        EXPECT_EQ(dlg.CaptionEdit(1)->IsEditable(), st.caption2 ? 1 : 0);
        EXPECT_EQ(dlg.LayoutPictureShown(), st.picture);
        // Exactly the radio buttons of the three values are on.
        int on = 0;
        for (QRadioButton* r : dlg.findChildren<QRadioButton*>()) on += r->isChecked();
        EXPECT_EQ(on, 3);
    }
    EXPECT_FALSE(dlg.LayoutPicture()->Image().IsEmpty());
    // Caption input stops at 63 bytes.
    EXPECT_EQ(dlg.CaptionEdit(0)->GetLimitText(), 63);
}

TEST_F(PrinterDlgTest, LoadsShowsAndStoresCorrectedSettings)
{
    PrintSettings s = Vertical();
    s.font = "どこにもない書体";
    s.caption1 = "春の句";
    StorePrintSettings(s);
    CPrinterDlg dlg;
    Open(dlg);
    EXPECT_EQ(dlg.FontCombo()->GetCurSel(), -1);  // a face no longer installed
    EXPECT_EQ(dlg.PaperCombo()->GetCurSel(), 4);
    EXPECT_TRUE(dlg.TallSample()->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.WideSample()->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.PrintTable().Count(), rows.Count());
    EXPECT_EQ(dlg.HeaderText(), Cp("名句の手帖"));

    // Landscape paper shows the wide sample.
    dlg.PaperCombo()->SetCurSel(3);
    dlg.OnPaperChanged();
    EXPECT_TRUE(dlg.WideSample()->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.Device().GetSetting(kPrnPaper), 1);
    EXPECT_EQ(dlg.Device().GetSetting(kPrnOrientation), 1);

    // Closing with a top margin of 0 under a header stores the corrected
    // margin without asking.
    dlg.MarginEdit(0)->SetWindowText("0");
    dlg.OnClose();
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(dlg.MarginEdit(0)->GetWindowText(), "15");
    const PrintSettings stored = LoadPrintSettings();
    EXPECT_EQ(stored.margin[0], 15);
    EXPECT_EQ(stored.paper, 3);
    EXPECT_EQ(stored.font, "");  // the empty combo text replaces the lost face
    EXPECT_EQ(stored.caption1, Cp("春の句"));
}

// With no print face stored, the font box shows the installed face that
// stands for the built-in default, selected, and nothing is stored for it
// until the dialog stores its settings: then the face shown is stored.
TEST_F(PrinterDlgTest, TheDefaultFaceIsShownAndStoredWithTheSettings)
{
    SetDefaultFaceSource(&textqt::installedFamilyCp932);
    InitSettings();
    SetSettingInt(kSetCurrentNotebook, 0);
    const auto storedFace = [&] {
        EXPECT_EQ(FlushSettings(), 0);
        const std::string ini = folder->dir.read("Kestrin.ini");
        const size_t at = ini.find("\nfont=");
        return at == std::string::npos ? std::string("(none)") : ini.substr(at + 6, ini.find('\r', at) - at - 6);
    };
    {
        CPrinterDlg dlg;
        Open(dlg);
        EXPECT_EQ(dlg.FontCombo()->GetWindowText(), "IPA明朝");
        EXPECT_GE(dlg.FontCombo()->GetCurSel(), 0);
        EXPECT_EQ(storedFace(), "(none)");
        dlg.OnClose();
        EXPECT_TRUE(sink.seen.empty());
    }
    EXPECT_EQ(storedFace(), "IPA明朝");
    SetDefaultFaceSource(nullptr);
}

TEST_F(PrinterDlgTest, OrderDialogSetsThePrintOrderInsideTheRunningDialog)
{
    StorePrintSettings(Vertical());
    CPrinterDlg dlg;
    bool ordered = false, hiddenMeanwhile = false, backInItsLoop = false;
    std::string first, now, last;
    // Each step runs inside the loop of the dialog on top; the timers die
    // with the print dialog, should it have stopped running.
    QTimer::singleShot(0, &dlg, [&] {
        ASSERT_TRUE(dlg.ItemText(0, 0, &first));
        dlg.MarginEdit(0)->SetWindowText("25");  // a choice of this showing
        QTimer::singleShot(0, &dlg, [&] {
            auto* order = qobject_cast<COnlyKuDlg*>(QApplication::activeModalWidget());
            if (!order) {
                ADD_FAILURE() << "the order dialog is not running";
                return;
            }
            hiddenMeanwhile = !dlg.isVisible();
            EXPECT_EQ(order->mode, kOnlyKuPrintOrder);
            EXPECT_EQ(std::string(order->line1), Cp("印刷順序を変更します。"));
            order->List()->SetItemState(0, kSpreadSelected | kSpreadFocused,
                                        kSpreadSelected | kSpreadFocused);
            order->MoveBottom();
            ordered = true;
            order->reject();
        });
        dlg.Button("order")->click();
        QTimer::singleShot(0, &dlg, [&] {
            backInItsLoop = QApplication::activeModalWidget() == &dlg && dlg.isVisible();
            testsupport::saveGrab(&dlg, "print_settings_after_order");
            EXPECT_TRUE(dlg.ItemText(0, 0, &now));
            EXPECT_TRUE(dlg.ItemText(dlg.PrintTable().Count() - 1, 0, &last));
            dlg.Button("close")->click();
        });
    });
    EXPECT_EQ(dlg.Run(&rows), QDialog::Rejected);
    // Read before anything else runs the event loop.
    const PrintSettings stored = LoadPrintSettings();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(backInItsLoop);
    EXPECT_EQ(first, Cp("古池や蛙飛びこむ水の音"));
    EXPECT_EQ(now, Cp("夏草や兵どもが夢の跡"));  // the old second
    EXPECT_EQ(last, first);
    EXPECT_EQ(stored.margin[0], 25);
}

// The printer's properties feed the paper and orientation chosen back into
// the paper list, and the sample follows the orientation; Cancel changes
// nothing.
TEST_F(PrinterDlgTest, PropertiesFeedThePaperListBack)
{
    StorePrintSettings(Vertical());  // A4 portrait: entry 4
    CPrinterDlg dlg;
    Open(dlg);
    ASSERT_EQ(dlg.PaperCombo()->GetCurSel(), 4);
    const struct {
        const char* what;
        bool ok;
        int paper;  // entry of the properties' paper list: 0 A5 .. 4 A3
        bool landscape;
        int entry;  // of the print dialog's paper list afterwards
    } cases[] = {
        {"B4 landscape", true, 3, true, 7},
        {"cancel", false, 0, false, 7},
        {"A5 portrait", true, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::onNextModal<CPrinterPropertiesDlg>([&c](CPrinterPropertiesDlg* d) {
            // Drawn in the dialog font of the print settings that open it.
            const std::string want = DialogFont().toString().toStdString();
            EXPECT_EQ(d->font().toString().toStdString(), want);
            EXPECT_EQ(d->PaperCombo()->font().toString().toStdString(), want);
            if (c.ok) testsupport::saveGrab(d, "printer_properties_dialog");
            d->PaperCombo()->setCurrentIndex(c.paper);
            (c.landscape ? d->LandscapeButton() : d->PortraitButton())->setChecked(true);
            c.ok ? d->accept() : d->reject();
        });
        dlg.Button("properties")->click();
        EXPECT_EQ(dlg.PaperCombo()->GetCurSel(), c.entry);
        EXPECT_EQ(dlg.WideSample()->isVisibleTo(&dlg), c.entry % 2 == 1);
        EXPECT_EQ(dlg.Device().GetSetting(kPrnPaper), c.entry / 2);
        EXPECT_EQ(dlg.Device().GetSetting(kPrnOrientation), c.entry % 2);
    }
}

TEST_F(PrinterDlgTest, ItemTextReadsTheItemOfTheCode)
{
    StorePrintSettings(Vertical());
    CPrinterDlg dlg;
    Open(dlg);
    // Print rows 0 and 10 are the notebook's first haiku and the one with a
    // gathering and a submission entry.
    const struct {
        int row, code;
        const char* text;
    } cases[] = {
        {0, 0, "古池や蛙飛びこむ水の音"},
        {0, 3, "松尾芭蕉"},
        {0, 64, "蛙合"},
        {0, 80, "第一番"},
        {10, 64, "鎌倉月例句会"},
        {10, 80, "特選"},
        {10, 65, "俳句朝日"},
        {10, 81, "佳作"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row * 1000 + c.code);
        std::string text;
        ASSERT_TRUE(dlg.ItemText(c.row, c.code, &text));
        EXPECT_EQ(text, Cp(c.text));
    }
}

TEST_F(PrinterDlgTest, PdfPagesAreThePreviewPages)
{
    StorePrintSettings(Vertical());
    CPrinterDlg dlg;
    Open(dlg);
    dlg.OnPrint();
    ASSERT_TRUE(sink.seen.empty()) << sink.LastText();
    const QString file = QString::fromStdString(pdf);
    const testsupport::PdfInfo info = testsupport::readPdfInfo(file);
    EXPECT_EQ(info.pages, 3);  // 12 haiku, 5 a page
    EXPECT_NEAR(info.widthPt, 595.3, 2.0);
    EXPECT_NEAR(info.heightPt, 841.9, 2.0);

    // Vertical columns from the right: the first haiku's column right of
    // the second's; the page number centred in the bottom margin.
    const auto words = testsupport::pdfWords(file, 1);
    const auto column = [&](const QString& text) {
        for (const auto& w : words)
            if (w.text.startsWith(text)) return (w.xMin + w.xMax) / 2;
        return -1.0;
    };
    const double first = column(QStringLiteral("古")), second = column(QStringLiteral("夏"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_GT(first, second);
    EXPECT_GT(first, 595.3 / 2);
    bool number = false;
    for (const auto& w : words) {
        if (w.text != "1") continue;
        number = true;
        EXPECT_NEAR((w.xMin + w.xMax) / 2, 595.3 / 2, 20);
        EXPECT_GT(w.yMin, 841.9 - 20 / 25.4 * 72);
    }
    EXPECT_TRUE(number);

    // Each printed page is its preview (the preview's 1-bit glyph edges aside),
    // and not the next one.
    QImage previous;
    for (int p = 1; p <= 3; ++p) {
        const QImage preview = PreviewPage(dlg, p);
        ASSERT_FALSE(preview.isNull());
        const QImage printed = testsupport::rasterPdfPage(file, p, preview.width(), preview.height());
        EXPECT_LT(testsupport::inkMismatch(preview, printed), 0.02) << p;
        if (!previous.isNull()) {
            EXPECT_GT(testsupport::inkMismatch(previous, printed), 0.02) << p;
        }
        previous = preview;
        if (p == 1) testsupport::savePng(preview, "print_page1_preview");
    }
}

TEST_F(PrinterDlgTest, PageRangeAndSheetQuestion)
{
    struct Case {
        int first, last, count;
        int answer;              // to the sheet question: 1 "実行(&E)", 2 "中止(&X)"
        bool asked;
        int pages;               // in the PDF, 0 none written
        int firstNumber;         // page number printed on the first sheet
        int foot;
    } cases[] = {
        {2, 12, 1, 1, true, 11, 2, 2},   // 11 sheets: asked
        {2, 12, 1, 2, true, 0, 0, 2},    // asked and stopped
        {1, 10, 1, 1, false, 10, 1, 2},  // 10 sheets: not asked
        {3, 5, 1, 1, false, 3, 1, 1},    // numbered from 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first * 100 + c.last);
        PrintSettings s = Vertical();
        s.count = c.count;
        s.page[0] = c.first;
        s.page[1] = c.last;
        s.foot = c.foot;
        StorePrintSettings(s);
        sink.seen.clear();
        sink.answers = {c.answer};
        CPrinterDlg dlg;
        Open(dlg, "range" + std::to_string(c.first) + "_" + std::to_string(c.last) + "_" +
                      std::to_string(c.answer) + ".pdf");
        dlg.OnPrint();
        ASSERT_EQ(sink.seen.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(sink.seen[0].text, Cp("印刷用紙が 11 枚必要です。\n印刷を実行してもよろしいでしょうか。"));
            EXPECT_EQ(sink.seen[0].captions[1], Cp("実行(&E)"));
        }
        const QString file = QString::fromStdString(pdf);
        EXPECT_EQ(QFileInfo::exists(file), c.pages > 0);
        if (c.pages == 0) continue;
        EXPECT_EQ(testsupport::readPdfInfo(file).pages, c.pages);
        bool found = false;
        for (const auto& w : testsupport::pdfWords(file, 1)) found |= w.text == QString::number(c.firstNumber);
        EXPECT_TRUE(found);
    }
}

TEST_F(PrinterDlgTest, ImpossibleLayoutsSendNothing)
{
    struct Case {
        const char* what;
        int paper;
        int margin[4];
        int count;
        const char* message;
    } cases[] = {
        // A5 portrait is 148 mm wide: left and right fill it exactly.
        {"no printable width", 0, {20, 20, 74, 74}, 5,
         "印刷できる範囲がありません。\n余白を小さくして、再度お試し下さい。"},
        // 2 mm left for 20 columns.
        {"too many lines", 0, {20, 20, 73, 73}, 20,
         "１ページの行数が多すぎるため、文字サイズが判読できないほど小さくなります。\n"
         "「俳句数」の値を減らして、再度お試し下さい。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintSettings s = Vertical();
        s.paper = c.paper;
        s.head = s.foot = 0;
        std::copy(c.margin, c.margin + 4, s.margin);
        s.count = c.count;
        StorePrintSettings(s);
        sink.seen.clear();
        CPrinterDlg dlg;
        Open(dlg, std::string("none_") + std::to_string(c.margin[2]) + ".pdf");
        dlg.OnPrint();
        ASSERT_EQ(sink.seen.size(), 1u);
        EXPECT_EQ(sink.seen[0].text, Cp(c.message));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(pdf)));
        dlg.OnPreview();
        EXPECT_EQ(sink.seen.size(), 2u);
    }
}

// A PDF file that cannot be made in its folder is reported before the first
// page is drawn into the job, and a file of that name is left as it was.
TEST_F(PrinterDlgTest, AFileThatCannotBeMadeFailsBeforeTheFirstPage)
{
    StorePrintSettings(Vertical());
    ASSERT_TRUE(pfs::writeFile(folder->Path("plain"), "a file"));
    ASSERT_TRUE(pfs::writeFile(folder->Path("kept.pdf"), "the old file"));
    const struct {
        const char* what;
        const char* name;
        bool seam;  // the folder takes no new file (the seam refuses its opens)
    } cases[] = {
        {"a folder that does not exist", "no/such/out.pdf", false},
        {"a folder that is a file", "plain/out.pdf", false},
        {"a folder that takes no new file", "kept.pdf", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.seen.clear();
        CPrinterDlg dlg;
        Open(dlg, c.name);
        testsupport::PagesHanded handed;
        {
            pfs::fault::Scope seam;
            if (c.seam) pfs::fault::failAt(pfs::fault::Op::Open, 1, EACCES, -1);
            dlg.OnPrint();
        }
        ASSERT_EQ(sink.seen.size(), 1u);
        EXPECT_EQ(sink.seen[0].text, Cp("印刷に失敗しました。\nエラーコードは[20]です。\n"
                                        "プリンタが正常に動作していることを確認の\n上で、再度印刷を実行して下さい。"));
        EXPECT_TRUE(handed.pages.empty()) << handed.pages.size() << " pages drawn";
        std::string kept;
        ASSERT_TRUE(pfs::readFile(folder->Path("kept.pdf"), kept));
        EXPECT_EQ(kept, "the old file");
    }
}

// The PDF file's name asked for when printing: a cancel leaves the dialog
// open with no message; a file the system cannot hold is refused with its
// message, the file dialog opens again, and the next name is printed to; a
// name the disk holds, however long, is printed to.
TEST_F(PrinterDlgTest, AFileChoiceCancelledOrRefusedAsksAgainWithoutAFailure)
{
    StorePrintSettings(Vertical());
    const std::string refused = "選択されたファイルの名前には、使用できない文字が含まれています。\n"
                                "別の名前のファイルを選択して下さい。";
    const QString kanji83 = QString(83, QChar(0x53E5)) + ".pdf";  // 253 bytes on the disk
    const struct {
        const char* what;
        QStringList typed;    // in the file dialogs in turn; "" cancels
        int err;              // the file system's answer to the first new file (the seam), 0 none
        int refusals;
        QString printed;      // the file printed to, "" none
    } cases[] = {
        {"cancelled", {""}, 0, 0, ""},
        {"a character CP932 has not, then cancelled", {QString::fromUtf16(u"\U00020BB7.pdf"), ""}, 0, 1, ""},
        {"a name of 300 bytes on the disk, then another", {QString(100, QChar(0x53E5)) + ".pdf", "next.pdf"}, 0, 1,
         "next.pdf"},
        {"a one-byte backslash, then another", {"a\\b.pdf", "next.pdf"}, 0, 1, "next.pdf"},
        {"a name the file system refuses, then another", {"bad.pdf", "next.pdf"}, EINVAL, 1, "next.pdf"},
        {"a name of 253 bytes on the disk", {kanji83}, 0, 0, kanji83},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.seen.clear();
        pfs::removeFile(folder->Path("next.pdf"));
        CPrinterDlg dlg;
        Open(dlg);
        dlg.Device().SetOutputFile("");
        dlg.show();
        FileDialogOption(kDlgInitialFolder, folder->dir.path().c_str());
        int answered = 0;
        testsupport::answerFileDialogs(c.typed, &answered);
        {
            pfs::fault::Scope seam;
            if (c.err) pfs::fault::failAt(pfs::fault::Op::Open, 1, c.err);
            dlg.OnPrint();
        }
        EXPECT_EQ(answered, c.typed.size());
        ASSERT_EQ(sink.seen.size(), size_t(c.refusals)) << sink.LastText();
        for (const MsgRequest& r : sink.seen) EXPECT_EQ(r.text, Cp(refused.c_str()));
        EXPECT_TRUE(dlg.isVisible());
        if (!c.printed.isEmpty()) {
            EXPECT_EQ(testsupport::readPdfInfo(QString::fromStdString(folder->dir.path()) + "/" + c.printed).pages, 3);
        }
        dlg.hide();
    }
}

// In monochrome a PDF file is grey on every page, a coloured picture and
// coloured text drawn over each; in colour they keep their colours.
TEST_F(PrinterDlgTest, MonochromePdfFilesAreGreyOnEveryPage)
{
    StorePrintSettings(Vertical());
    QImage cyan(40, 30, QImage::Format_RGB32);
    cyan.fill(Qt::cyan);
    testsupport::PagesHanded colours([&cyan](int, QPainter& p) {
        p.drawImage(QRect(600, 600, 1200, 900), cyan);
        QFont font(QStringLiteral("IPAexGothic"));
        font.setPixelSize(200);
        p.setFont(font);
        p.setPen(Qt::red);
        p.drawText(QPointF(600, 2000), QString::fromUtf16(u"赤い句"));
    });
    for (const int colour : {0, 1}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        sink.seen.clear();
        CPrinterDlg dlg;
        Open(dlg, colour ? "colour.pdf" : "mono.pdf");
        ASSERT_EQ(dlg.Device().SetSetting(kPrnColour, &colour), 0);
        dlg.OnPrint();
        ASSERT_TRUE(sink.seen.empty()) << sink.LastText();
        const std::vector<int> coloured = testsupport::colouredPixelsOfPages(QString::fromStdString(pdf));
        ASSERT_EQ(coloured.size(), 3u);
        for (size_t page = 0; page < coloured.size(); ++page) {
            if (colour) {
                EXPECT_GT(coloured[page], 0) << "page " << page + 1;
            } else {
                EXPECT_EQ(coloured[page], 0) << "page " << page + 1;
            }
        }
    }
}

TEST_F(PrinterDlgTest, PrintsThroughTheCupsQueue)
{
    const std::string& queue = kTestQueue;
    if (queue.empty()) GTEST_SKIP() << "no CUPS test queue";
    // cups-pdf names the file after the job's title, the program title.
    const QString title = QString::fromUtf8(GetSettingText(kSetTitle)).section(' ', 0, 0);
    const QDir out(QString::fromLocal8Bit(std::getenv("KESTRIN_TEST_PRINTER_OUT")));
    for (const QString& old : out.entryList({title + "*.pdf"}, QDir::Files | QDir::CaseSensitive)) QFile::remove(out.filePath(old));
    StorePrintSettings(Vertical());
    CPrinterDlg dlg;
    ASSERT_EQ(dlg.Prepare(&rows), 0);
    CColorCombo* printers = dlg.PrinterCombo();
    for (int i = 0; i < printers->GetCount(); ++i)
        if (printers->GetLBText(i) == queue) printers->SetCurSel(i);
    ASSERT_EQ(printers->GetWindowText(), queue);
    dlg.OnPrinterChanged();
    dlg.OnPrint();
    ASSERT_TRUE(sink.seen.empty()) << sink.LastText();
    const QString printed = testsupport::waitForPrinterOutput(title);
    ASSERT_FALSE(printed.isEmpty());
    const testsupport::PdfInfo info = testsupport::readPdfInfo(printed);
    EXPECT_EQ(info.pages, 3);
    EXPECT_NEAR(info.widthPt, 595.3, 2.0);
    const QImage preview = PreviewPage(dlg, 2);
    EXPECT_LT(testsupport::inkMismatch(preview, testsupport::rasterPdfPage(printed, 2, preview.width(),
                                                                             preview.height())),
              0.02);
    QFile::remove(printed);
}

// Every text of the dialog shows whole at the dialog's font: the labels,
// the check boxes, the radio buttons, the push buttons and the group's
// title each have the room their text needs, inside the dialog.
TEST_F(PrinterDlgTest, EveryLabelShowsWhole)
{
    StorePrintSettings(PrintSettings{});
    CPrinterDlg dlg;
    ASSERT_EQ(dlg.Prepare(&rows), 0);
    int texts = 0;
    EXPECT_EQ(testsupport::textsNotWhole(&dlg, &texts), std::vector<std::string>{});
    EXPECT_GT(texts, 50);
    dlg.show();
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&dlg, "print_settings_labels").empty());
}

TEST_F(PrinterDlgTest, Grab)
{
    StorePrintSettings(PrintSettings{});
    CPrinterDlg dlg;
    ASSERT_EQ(dlg.Prepare(&rows), 0);
    dlg.CaptionEdit(0)->SetWindowText("平成句集");
    dlg.show();
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&dlg, "print_settings_dialog").empty());
}

}  // namespace
