// Plenar_V offscreen on a collection laid out from corpus haiku: the
// caption, page turning by the buttons and by clicks on the pages, the
// go-to-page command, the display settings, the close flow and what it
// writes to "俳句集.ini", a file that cannot be opened, printing while the
// user asks to close, printing with the paper, orientation and colour chosen
// under プロパティ (to a PDF file and to the test server's CUPS queue), to a
// PDF file that cannot be made and in monochrome to a PDF file, and a
// picture of a two-page spread for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "collection/ConfigDlg.h"
#include "collection/PageNumberDlg.h"
#include "collection/PageView.h"
#include "collection/PlenarTestSupport.h"
#include "collection/PlenarPrint.h"
#include "collection/PrintWaitDlg.h"
#include "dib/PrinterDevice.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "collection/PlenarWindowTest.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/PdfTools.h"
#include "collection/AboutDlg.h"
#include "viewer/PlenarVApp.h"
#include "viewer/PlenarVDlg.h"

namespace {

using testsupport::onNextModal;
using testsupport::processEvents;

// Before anything asks libcups for its server.
const std::string kTestQueue = testsupport::testPrinterQueue();

class AnsweringUi : public plenartest::RecordingUi {
public:
    int Show(const std::string& text, int flags) override
    {
        RecordingUi::Show(text, flags);
        return answer;
    }
    int answer = kMbResultYes;
};

// haiku corpus haiku, 10 a page: the cover, preface, contents, the haiku
// pages and the afterword (45 haiku: 9 pages; 55: 10). Made once each.
const std::string& CollectionPath(int haiku = 45)
{
    static testsupport::TempDir folder;
    static std::map<int, std::string> made;
    auto it = made.find(haiku);
    if (it == made.end()) {
        const std::string sub = folder.path() + "/" + std::to_string(haiku);
        const bool ok = pfs::makeDir(sub) && plenartest::MakeCorpusCollection(sub, "秋.pld", "秋の句集", haiku);
        it = made.emplace(haiku, ok ? sub + "/秋.pld" : std::string()).first;
    }
    return it->second;
}

class ViewerTest : public plenartest::PlenarWindowTest<CPlenarVApp, CPlenarVDlg, AnsweringUi> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(CollectionPath().empty()) << "the corpus collection could not be made";
        PlenarWindowTest::SetUp();
    }

public:
    void Click(QWidget* view) { dlg->OnLButtonDown(view->geometry().center()); }
};

TEST_F(ViewerTest, CaptionNamesTheFileAndItsPages)
{
    Open(CollectionPath());
    ASSERT_EQ(app->Model().PageCount(), 9);
    EXPECT_EQ(dlg->windowTitle(), qFromCp932("俳句集 【 秋 】 全8頁"));
    EXPECT_EQ(dlg->Spread(), 0);
    // The cover alone, on the left.
    EXPECT_FALSE(dlg->RightView()->isVisible());
    EXPECT_TRUE(dlg->LeftView()->isVisible());
    EXPECT_FALSE(dlg->Button(CPlenarVDlg::kCover)->isEnabled());
    EXPECT_TRUE(dlg->Button(CPlenarVDlg::kNext)->isEnabled());
    // The views keep the page proportion and meet at the spine.
    const QRect l = dlg->LeftView()->geometry(), r = dlg->RightView()->geometry();
    EXPECT_NEAR(l.height(), l.width() * 1.415, 3);
    EXPECT_EQ(l.size(), r.size());
    EXPECT_LT(l.right(), r.left());
    EXPECT_LT(r.left() - l.right(), 12);
}

TEST_F(ViewerTest, PagesTurnRightToLeft)
{
    Open(CollectionPath());
    struct Step {
        const char* what;
        std::function<void(ViewerTest&)> act;
        int spread;
    };
    const Step steps[] = {
        {"next", [](ViewerTest& t) { t.dlg->Button(CPlenarVDlg::kNext)->click(); }, 2},
        {"click on the left page goes on", [](ViewerTest& t) { t.Click(t.dlg->LeftView()); }, 4},
        {"click on the right page goes back", [](ViewerTest& t) { t.Click(t.dlg->RightView()); }, 2},
        {"last", [](ViewerTest& t) { t.dlg->Button(CPlenarVDlg::kLast)->click(); }, 8},
        {"next at the last spread", [](ViewerTest& t) { t.dlg->OnNextPage(); }, 8},
        {"click where the missing left page would be",
         [](ViewerTest& t) { t.Click(t.dlg->LeftView()); }, 8},
        {"previous", [](ViewerTest& t) { t.dlg->Button(CPlenarVDlg::kPrev)->click(); }, 6},
        {"cover", [](ViewerTest& t) { t.dlg->Button(CPlenarVDlg::kCover)->click(); }, 0},
        {"previous at the cover", [](ViewerTest& t) { t.dlg->OnPrevPage(); }, 0},
        {"click on the missing right page at the cover",
         [](ViewerTest& t) { t.Click(t.dlg->RightView()); }, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(*this);
        processEvents();
        EXPECT_EQ(dlg->Spread(), s.spread);
        EXPECT_EQ(dlg->RightView()->isVisible(), s.spread > 0);
        EXPECT_EQ(dlg->LeftView()->isVisible(), s.spread < 9);
    }
}

// With an even page count the last page stands alone on the right.
TEST_F(ViewerTest, LastSpreadOfAnEvenCollectionShowsItsLastPage)
{
    const std::string& even = CollectionPath(55);
    ASSERT_FALSE(even.empty());
    Open(even);
    ASSERT_EQ(app->Model().PageCount(), 10);
    dlg->Button(CPlenarVDlg::kLast)->click();
    processEvents();
    EXPECT_EQ(dlg->Spread(), 10);
    EXPECT_TRUE(dlg->RightView()->isVisible());
    EXPECT_FALSE(dlg->LeftView()->isVisible());
}

TEST_F(ViewerTest, GoToPageShowsTheSpreadHoldingIt)
{
    Open(CollectionPath());
    const struct {
        const char* number;
        int spread;
    } cases[] = {{"5", 6}, {"6", 6}, {"0", 0}, {"8", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        onNextModal<CPageNumberDlg>([&](CPageNumberDlg* d) {
            EXPECT_EQ(d->Edit()->text(), QStringLiteral("0"));  // no number is remembered
            d->Edit()->setText(QString::fromLatin1(c.number));
            d->ShowButton()->click();
        });
        dlg->OnGoToPage();
        EXPECT_EQ(dlg->Spread(), c.spread);
    }
}

TEST_F(ViewerTest, DisplaySettingsLastUntilTheViewerCloses)
{
    Open(CollectionPath());
    const std::string before = Ini();
    onNextModal<CConfigDlg>([](CConfigDlg* d) {
        d->FaceCombo(2)->setEditText(QString::fromUtf16(u"@IPAexゴシック"));
        d->SetPageColor(0xE0F0FF);
        d->CentreRadio()->setChecked(true);
        d->OkButton()->click();
    });
    dlg->OnSettings();
    EXPECT_EQ(app->Renderer().Face(kSlotHaiku), qToCp932(QString::fromUtf16(u"@IPAexゴシック")));
    EXPECT_EQ(app->Renderer().PageColor(), 0xE0F0FF);
    EXPECT_EQ(app->Renderer().NumberPosition(), 1);
    EXPECT_EQ(app->Model().Modified(), 0);
    EXPECT_EQ(Ini(), before);
}

TEST_F(ViewerTest, CloseFlowAsksAndWritesOnlyTheViewerRectangle)
{
    const std::string editor =
        "[PLENAR_EDIT]\r\nPAGE_HAIKU_SU=7\r\nWIN_RECT_LEFT=1\r\nWIN_RECT_TOP=2\r\n"
        "WIN_RECT_RIGHT=3\r\nWIN_RECT_BOTTOM=4\r\n";
    ASSERT_TRUE(pfs::writeFile(dir.path() + "/俳句集.ini", editor));
    Open(CollectionPath());

    ui.answer = kMbResultNo;
    dlg->Button(CPlenarVDlg::kClose)->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].first, "俳句集を閉じますか？");
    EXPECT_EQ(ui.messages[0].second, kMbAskDefaultNo);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(app->Model().PageCount(), 9);

    ui.answer = kMbResultYes;
    dlg->reject();  // Esc
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(app->Model().PageCount(), 0);
    const std::string ini = Ini();
    EXPECT_EQ(ini.substr(0, editor.size()), editor);
    const QRect outer = dlg->frameGeometry();
    const ProfileRect r =
        ReadWindowRect(CPrivateProfile(dir.path() + "/俳句集.ini"), kPlenarViewSection, {});
    EXPECT_EQ(r.left, outer.left());
    EXPECT_EQ(r.top, outer.top());
    EXPECT_EQ(r.right - r.left, outer.width());
    EXPECT_EQ(r.bottom - r.top, outer.height());

    // The next start takes the stored rectangle.
    ASSERT_TRUE(WriteWindowRect(CPrivateProfile(dir.path() + "/俳句集.ini"), kPlenarViewSection,
                                {40, 30, 40 + 1100, 30 + 900}));
    Open(CollectionPath());
    EXPECT_EQ(dlg->frameGeometry().size(), QSize(1100, 900));
}

TEST_F(ViewerTest, FileThatCannotBeOpenedEndsTheViewer)
{
    const struct {
        const char* what;
        std::string commandLine;
        bool pathOk;
    } cases[] = {
        {"missing file", dir.path() + "/無い.pld", true},
        {"name CP932 cannot hold", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.messages.clear();
        Open(c.commandLine, c.pathOk);
        processEvents();
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages[0].first, "ファイルがオープンできません");
        // No pages: the close flow ends the window without a question.
        EXPECT_EQ(ui.messages.size(), 1u);
        EXPECT_FALSE(dlg->isVisible());
    }
}

TEST_F(ViewerTest, StartedWithoutAPathAsksForAFileInTheCollectionFolder)
{
    QString folder;
    onNextModal<QDialog>([&](QDialog* d) {
        folder = d->windowTitle();
        d->reject();
    });
    Open("");
    processEvents();
    EXPECT_EQ(folder, qFromCp932("俳句集ファイルの選択"));
    EXPECT_TRUE(pfs::isDir(dir.path() + "/俳句集"));
    EXPECT_FALSE(dlg->isVisible());
}

// A progress window on which the user asks the viewer to close while the
// job runs.
class ClosingProgress : public CPrintWaitDlg {
public:
    explicit ClosingProgress(CPlenarVDlg* dlg) : dlg_(dlg) {}
    int CheckCancel() override
    {
        if (++calls == 2) dlg_->OnCancel();
        return CPrintWaitDlg::CheckCancel();
    }
    int calls = 0;

private:
    CPlenarVDlg* dlg_;
};

TEST_F(ViewerTest, CloseIsDeferredWhileAJobPrints)
{
    Open(CollectionPath());
    CPrinterDevice device;
    ASSERT_EQ(device.SelectPrinter("PDF ファイル"), 0);
    device.SetOutputFile((dir.path() + "/out.pdf").c_str());
    ClosingProgress progress(dlg.get());
    int printed = 0;
    EXPECT_EQ(app->Renderer().PrintPages(app->Model(), device, QRect(0, 0, 400, 566), 0, 8, "t",
                                         &progress, &printed),
              kPrintDone);
    EXPECT_EQ(printed, 9);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(app->Model().PageCount(), 9);
}

// The print command keeps what was chosen under プロパティ: the dialog
// shows it, the sheets come out in that size, and a CUPS job carries the
// colour chosen. A PDF file names the viewer as its Creator.
TEST_F(ViewerTest, PrintKeepsThePropertiesChosen)
{
    Open(CollectionPath());
    const std::string pdfFile = "PDF ファイル";
    const struct {
        const char* what;
        plenartest::PrintAnswer answer;
        const char* shown;  // the dialog's 用紙 line, CP932
        double widthPt, heightPt;
        const char* colourMode;   // the CUPS job's print-color-mode
        const char* orientation;  // its orientation-requested: 3 portrait, 4 landscape
    } cases[] = {
        {"A3 landscape to a PDF file", {pdfFile, 4, true, true}, "A3 横（420 × 297 mm）", 1190.6, 841.9, "", ""},
        {"A5 portrait monochrome on the CUPS queue", {kTestQueue, 0, false, false}, "A5 縦", 419.5, 595.3,
         "monochrome", "3"},
        {"A4 portrait colour on the CUPS queue", {kTestQueue, 2, false, true}, "A4 縦", 595.3, 841.9, "color", "3"},
        // cups-pdf lays a landscape page on the portrait sheet of its media.
        {"A3 landscape on the CUPS queue", {kTestQueue, 4, true, true}, "A3 横", 841.9, 1190.6, "color", "4"},
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.what);
        const bool cups = c.answer.printer != pdfFile;
        if (cups && kTestQueue.empty()) {
            std::printf("skipped without a CUPS test queue: %s\n", c.what);
            continue;
        }
        // A title of its own names the job and the file cups-pdf writes
        // (which spells the title's other bytes in octal).
        const QString title = QStringLiteral("props-%1-%2").arg(QCoreApplication::applicationPid()).arg(row);
        auto& cover = app->Model().Pages()[0]->items;
        cover.insert(cover.begin(), CPlenarData::NewTextItem(title.toStdString(), kSlotCoverTitle, 20, 8, 10));
        ASSERT_EQ(app->Model().GetTitle(), title.toStdString());
        plenartest::PrintAnswer answer = c.answer;
        const QString file = QString::fromStdString(dir.path()) + QStringLiteral("/%1.pdf").arg(title);
        if (!cups) answer.pdfPath = file;
        QString shown;
        plenartest::AnswerPrintRoad(answer, &shown);
        dlg->Button(CPlenarVDlg::kPrint)->click();
        EXPECT_TRUE(shown.startsWith(qFromCp932(c.shown))) << shown.toStdString();
        EXPECT_TRUE(ui.messages.empty()) << ui.Last();
        const QString pdf = cups ? testsupport::waitForPrinterOutput(QStringLiteral("*") + title) : file;
        const testsupport::PdfInfo info = testsupport::readPdfInfo(pdf);
        EXPECT_EQ(info.pages, 1);
        EXPECT_NEAR(info.widthPt, c.widthPt, 2.0);
        EXPECT_NEAR(info.heightPt, c.heightPt, 2.0);
        // The document names the program that printed it.
        if (!cups) {
            EXPECT_EQ(info.creator.toStdString(), "Plenar_V");
        }
        if (cups) {
            const QString job = qFromCp932("俳句集：") + title;
            EXPECT_EQ(testsupport::printerJobAttribute(kTestQueue, job, "print-color-mode"), c.colourMode);
            EXPECT_EQ(testsupport::printerJobAttribute(kTestQueue, job, "orientation-requested"), c.orientation);
            QFile::remove(pdf);
        }
        cover.erase(cover.begin());
    }
}

TEST_F(ViewerTest, PrintToAFileThatCannotBeMadeFailsBeforeTheFirstPage)
{
    Open(CollectionPath());
    CheckFileThatCannotBeMadeFailsBeforeTheFirstPage();
}

TEST_F(ViewerTest, AFileChoiceCancelledOrRefusedAsksAgain)
{
    Open(CollectionPath());
    CheckFileChoiceCancelledOrRefused();
}

TEST_F(ViewerTest, MonochromePrintToAFileIsGreyOnEveryPage)
{
    Open(CollectionPath());
    CheckMonochromeFileIsGrey();
}

TEST_F(ViewerTest, WindowMenuOpensTheAboutBox)
{
    Open(CollectionPath());
    // The program icon on the window, at the sizes a window manager asks for.
    EXPECT_FALSE(dlg->windowIcon().isNull());
    for (int size : {16, 32, 48}) {
        const QImage icon = PlenarIcon(PlenarProgram::Viewer).pixmap(size, size).toImage();
        ASSERT_EQ(icon.size(), QSize(size, size));
        EXPECT_NE(icon.pixelColor(size / 2, size / 2).alpha(), 0) << size;
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << size;  // transparent corners
    }
    QImage big = PlenarIcon(PlenarProgram::Viewer).pixmap(128, 128).toImage();
    testsupport::savePng(big, "viewer_icon");

    QString caption;
    onNextModal<CAboutDlg>([&](CAboutDlg* d) {
        caption = d->windowTitle();
        testsupport::saveGrab(d, "viewer_about");
        d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    dlg->OnSysCommand(CPlenarVDlg::kSysAbout);
    EXPECT_EQ(caption, qFromCp932("Plenar_V のﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_TRUE(dlg->isVisible());
}

// Under an X server (run the program with QT_QPA_PLATFORM=xcb under Xvfb):
// the window as the server shows it, taken from the screen, with the
// spread of pages 3 and 4 of the corpus collection.
TEST_F(ViewerTest, ScreenshotUnderAnXServer)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server: QT_QPA_PLATFORM=xcb under Xvfb";
    Open(CollectionPath());
    dlg->setGeometry(40, 40, 1100, 820);
    dlg->ShowSpread(4);
    for (int i = 0; i < 20; ++i) {
        processEvents();
        QTest::qWait(50);
    }
    QScreen* screen = dlg->screen();
    ASSERT_TRUE(screen);
    const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(testsupport::savePng(shot, "viewer_xvfb_spread").empty());
    auto ink = [&](const QWidget* view) {
        const QRect area(view->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft(), view->size());
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); y += 2)
            for (int x = area.left(); x <= area.right(); x += 2)
                if (shot.rect().contains(x, y) && qGray(shot.pixel(x, y)) < 100) ++n;
        return n;
    };
    EXPECT_GT(ink(dlg->RightView()), 100);
    EXPECT_GT(ink(dlg->LeftView()), 100);
}

TEST_F(ViewerTest, SpreadPicture)
{
    Open(CollectionPath());
    dlg->resize(1200, 860);
    dlg->ShowSpread(4);
    processEvents();
    const QImage image = testsupport::grabImage(dlg.get());
    ASSERT_FALSE(testsupport::savePng(image, "viewer_spread").empty());
    // The buttons' and labels' texts are whole, clear of the pages.
    int texts = 0;
    EXPECT_EQ(testsupport::textsNotWhole(dlg.get(), &texts), std::vector<std::string>{});
    EXPECT_GE(texts, 8);
    // Ink on both pages.
    auto ink = [&](const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); y += 2)
            for (int x = area.left(); x <= area.right(); x += 2)
                if (qGray(image.pixel(x, y)) < 100) ++n;
        return n;
    };
    EXPECT_GT(ink(dlg->RightView()->geometry()), 100);
    EXPECT_GT(ink(dlg->LeftView()->geometry()), 100);
}

TEST(ViewerCommandLineTest, ArgumentsAreThePath)
{
    const struct {
        std::vector<std::string> args;
        bool ok;
        std::string path;
    } cases[] = {
        {{"Plenar_V"}, true, ""},
        {{"Plenar_V", "/home/u/俳句集/秋.pld"}, true, "/home/u/俳句集/秋.pld"},
        {{"Plenar_V", "/home/u/my", "book.pld"}, true, "/home/u/my book.pld"},
        {{"Plenar_V", "/home/u/\xF0\x9F\x8D\x82.pld"}, false, ""},  // a leaf emoji
    };
    for (const auto& c : cases) {
        std::vector<std::string> utf8;
        for (const std::string& a : c.args) {
            std::string u;
            ASSERT_TRUE(cp932::toUtf8(a, u) || a.find('\xF0') != std::string::npos);
            utf8.push_back(a.find('\xF0') != std::string::npos ? a : u);
        }
        std::vector<char*> argv;
        for (std::string& a : utf8) argv.push_back(a.data());
        std::string path;
        EXPECT_EQ(ViewerCommandLine(static_cast<int>(argv.size()), argv.data(), &path), c.ok);
        if (c.ok) {
            EXPECT_EQ(path, c.path);
        }
    }
}

}  // namespace
