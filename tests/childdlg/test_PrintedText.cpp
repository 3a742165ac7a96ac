// The text of Kestrin's printed PDF is the text printed: every character of
// the haiku, authors, captions and header, in vertical and horizontal
// writing (small kana and the long vowel mark drawn as vertical forms,
// kanji that share a glyph with a radical), the fonts embedded, the
// program named as the Creator; the same bytes handed to a CUPS queue; and
// a page that cannot be written reported, the document not delivered.
#include "childdlg/PrinterDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThread>

#include <functional>

#include "app/AppTestSupport.h"
#include "base/color/ColorCombo.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "platform/fs/Fs.h"
#include "platform/print/PrintQueue.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTestBase.h"
#include "support/TempDir.h"
#include "support/qt/PdfTools.h"

using testsupport::GuiTestBase;

namespace {

// Asked before any printer is listed: it points libcups at the test server.
const std::string kTestQueue = testsupport::testPrinterQueue();

// Small kana, the long vowel mark and the wave dash take vertical forms;
// 月 日 見 水 長 民 西 母 麦 黄 虎 戸 黒 share their glyphs with radicals or
// compatibility characters.
const std::vector<apptest::FixtureHaiku>& Haiku()
{
    static const std::vector<apptest::FixtureHaiku> list = {
        {"名月やちょっと見上げるフォークソング", 3, "長谷川", 2024, 9, 17, "", "", "", false, nullptr, nullptr, nullptr, nullptr},
        {"西日さす母の麦茶のシャーベット", 2, "西村", 2024, 7, 1, "", "", "", false, nullptr, nullptr, nullptr, nullptr},
        {"黄水仙戸口に虎のぬいぐるみ", 1, "黒田", 2024, 3, 2, "", "", "", false, nullptr, nullptr, nullptr, nullptr},
        {"黒猫の長き尻尾やキュウリ漬", 2, "民野", 2024, 8, 3, "", "", "", false, nullptr, nullptr, nullptr, nullptr},
        {"民宿のメニューにきゅうりもみ", 2, "戸田", 2024, 8, 4, "", "", "", false, nullptr, nullptr, nullptr, nullptr},
        {"ちゃぶ台にヴァイオリン置く春～夏", 1, "母袋", 2024, 5, 5, "", "", "", false, nullptr, nullptr, nullptr, nullptr},
        {"ジョギングのイェーイと叫ぶ夏の朝", 2, "虎谷", 2024, 7, 6, "", "", "", false, nullptr, nullptr, nullptr, nullptr},
        {"ティータイム秋の日差しのやわらかさ", 3, "麦田", 2024, 10, 7, "", "", "", false, nullptr, nullptr, nullptr, nullptr},
    };
    return list;
}

// pdftotext's text in drawing order without its line breaks, page breaks
// and spaces, and nothing else changed.
QString PlainText(const QString& pdf)
{
    QString t = testsupport::pdfText(pdf);
    t.remove(u'\n').remove(u' ').remove(u'\f').remove(u'\r');
    return t;
}

class PrintedTextTest : public GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<apptest::ProgramFolder>();
        apptest::MakeNotebook(0, "季節の手帖", Haiku());
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_EQ(SD_honbun_load(), 0);
        ASSERT_TRUE(rows.Create(0x20000));
        for (int r = 0; r < int(Haiku().size()); ++r) rows.Set(r);
    }
    void TearDown() override
    {
        printq::fault::FailPagesFrom(0);
        printq::fault::DrawOverPages(nullptr);
        SD_honbun_table()->Create();
        folder.reset();
    }
    // Haiku and author, 5 haiku a page, both captions, the header with
    // name and date, page numbers.
    static PrintSettings Settings(int direction)
    {
        PrintSettings s;
        s.check[2] = 1;
        s.direction = direction;
        s.paper = 4;
        s.count = 5;
        s.caption[0] = s.caption[1] = 1;
        s.caption1 = "月例句会「黒潮」";
        s.caption2 = "長谷川選・水曜日";
        s.page[0] = 1;
        s.page[1] = 3;
        s.head = 1;
        s.foot = 1;
        return s;
    }
    void ChoosePrinter(CPrinterDlg& dlg, const std::string& name)
    {
        ASSERT_EQ(dlg.Prepare(&rows), 0);
        CColorCombo* printers = dlg.PrinterCombo();
        for (int i = 0; i < printers->GetCount(); ++i)
            if (printers->GetLBText(i) == name) printers->SetCurSel(i);
        ASSERT_EQ(printers->GetWindowText(), name);
        dlg.OnPrinterChanged();
    }
    // Every text printed, as UTF-16.
    std::vector<QString> Printed(CPrinterDlg& dlg) const
    {
        std::vector<QString> out;
        for (const auto& h : Haiku()) {
            out.push_back(qFromCp932(h.text));
            out.push_back(qFromCp932(h.author));
        }
        out.push_back(qFromCp932("月例句会「黒潮」"));
        out.push_back(qFromCp932("長谷川選・水曜日"));
        out.push_back(qFromCp932(dlg.HeaderText()).remove(u' '));
        return out;
    }

    std::unique_ptr<apptest::ProgramFolder> folder;
    apptest::ScriptedSink sink;
    CBitSet rows;
};

TEST_F(PrintedTextTest, PdfTextIsEveryCharacterPrinted)
{
    for (int direction : {1, 0}) {
        SCOPED_TRACE(direction ? "vertical" : "horizontal");
        StorePrintSettings(Settings(direction));
        CPrinterDlg dlg;
        ChoosePrinter(dlg, "PDF ファイル");
        const std::string path = folder->Path("text" + std::to_string(direction) + ".pdf");
        dlg.Device().SetOutputFile(path.c_str());
        dlg.OnPrint();
        ASSERT_TRUE(sink.seen.empty()) << sink.LastText();
        const QString pdf = QString::fromStdString(path);
        const testsupport::PdfInfo info = testsupport::readPdfInfo(pdf);
        EXPECT_EQ(info.pages, 3);
        EXPECT_EQ(info.creator, QCoreApplication::applicationName());

        const QString text = PlainText(pdf);
        for (const QString& want : Printed(dlg))
            EXPECT_TRUE(text.contains(want)) << want.toStdString() << " not in " << text.toStdString();

        const auto fonts = testsupport::pdfFonts(pdf);
        EXPECT_FALSE(fonts.empty());
        for (const auto& f : fonts) EXPECT_TRUE(f.embedded) << f.name.toStdString();
    }
}

// Latin letters and digits printed horizontally sit one to a half-width
// cell. Drawn in a face whose letters are not one half cell wide they run
// into each other or gap, and the PDF's text layer splits or merges words
// ("PDF t est", "Sat o123"). Printed in the default face, each word comes out
// whole, the words of a line do not overlap, and every character of every
// word takes the same width.
TEST_F(PrintedTextTest, HalfWidthTextPrintsWholeWords)
{
    apptest::MakeNotebook(1, "英字の手帖",
                          {{"PDF test (1)", 1, "Sato123", 2024, 4, 1, "", "", "", false, nullptr, nullptr, nullptr,
                            nullptr},
                           {"ABC Ken", 1, "Ken", 2024, 4, 2, "", "", "", false, nullptr, nullptr, nullptr, nullptr}});
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    SetSettingInt(kSetCurrentNotebook, 1);
    ASSERT_EQ(SD_honbun_load(), 0);
    CBitSet two;
    ASSERT_TRUE(two.Create(0x20000));
    two.Set(0);
    two.Set(1);

    PrintSettings s;  // the default face
    s.check[2] = 1;   // and the author
    s.direction = 0;
    s.alignH = 0;
    s.paper = 4;
    s.count = 5;
    s.caption[0] = 1;
    s.caption[1] = 0;
    s.caption1 = "Sato123 PDF";
    s.page[0] = s.page[1] = 1;
    s.head = 0;
    s.foot = 0;
    StorePrintSettings(s);
    CPrinterDlg dlg;
    ASSERT_EQ(dlg.Prepare(&two), 0);
    CColorCombo* printers = dlg.PrinterCombo();
    for (int i = 0; i < printers->GetCount(); ++i)
        if (printers->GetLBText(i) == "PDF ファイル") printers->SetCurSel(i);
    dlg.OnPrinterChanged();
    const std::string path = folder->Path("latin.pdf");
    dlg.Device().SetOutputFile(path.c_str());
    dlg.OnPrint();
    ASSERT_TRUE(sink.seen.empty()) << sink.LastText();
    const QString pdf = QString::fromStdString(path);

    const QString text = testsupport::pdfText(pdf);
    for (const char* want : {"PDF test (1)", "Sato123", "ABC Ken", "Sato123 PDF"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(want))) << want << " not in " << text.toStdString();

    std::vector<testsupport::PdfWord> words = testsupport::pdfWords(pdf, 1);
    QStringList seen;
    for (const auto& w : words) seen << w.text;
    for (const char* want : {"PDF", "test", "(1)", "Sato123", "ABC", "Ken"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(want))) << want << " not a word of " << seen.join(u'|').toStdString();
    ASSERT_FALSE(words.empty());
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
        return a.yMin != b.yMin ? a.yMin < b.yMin : a.xMin < b.xMin;
    });
    const double cell = (words[0].xMax - words[0].xMin) / words[0].text.size();
    for (size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        EXPECT_NEAR((w.xMax - w.xMin) / w.text.size(), cell, cell * 0.02) << w.text.toStdString();
        if (i + 1 < words.size() && std::abs(words[i + 1].yMin - w.yMin) < 0.5) {
            EXPECT_LE(w.xMax, words[i + 1].xMin + 0.01) << w.text.toStdString() << " runs into "
                                                          << words[i + 1].text.toStdString();
        }
    }
}

TEST_F(PrintedTextTest, FailedPageIsReportedAndNothingDelivered)
{
    // Page 2 of 3 cannot go into the document, or gets a call of the test
    // seam drawn over it: the run ends at a page that failed, with the
    // message, and an existing file keeps its bytes.
    const struct {
        const char* what;
        int failFrom;  // fault::FailPagesFrom, 0 none
        std::function<void(QPainter&)> draw;
        bool delivered;
        bool inked;  // the box (1000, 1000, 3000, 1000) on page 2
    } cases[] = {
        {"the document cannot be written from page 2 on", 2, nullptr, false, false},
        {"a transform cairo refuses (scale 1e160)", 0,
         [](QPainter& p) {
             p.scale(1e160, 1e160);
             p.fillRect(QRectF(0, 0, 1, 1), Qt::black);
         },
         false, false},
        {"a 32768 x 300 picture, over cairo's limit", 0,
         [](QPainter& p) {
             QImage wide(32768, 300, QImage::Format_RGB32);
             wide.fill(Qt::black);
             p.drawImage(QRectF(1000, 1000, 3000, 1000), wide);
         },
         true, true},
        {"a singular transform (scale 0)", 0,
         [](QPainter& p) {
             p.scale(0, 0);
             p.fillRect(QRectF(1000, 1000, 3000, 1000), Qt::black);
         },
         true, false},
    };
    StorePrintSettings(Settings(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.seen.clear();
        CPrinterDlg dlg;
        ChoosePrinter(dlg, "PDF ファイル");
        const std::string path = folder->Path("failed.pdf");
        ASSERT_TRUE(pfs::writeFile(path, "the old file"));
        dlg.Device().SetOutputFile(path.c_str());
        printq::fault::FailPagesFrom(c.failFrom);
        std::vector<int> handed;
        printq::fault::DrawOverPages([&handed, &c](int page, QPainter& p) {
            handed.push_back(page);
            if (page == 2 && c.draw) c.draw(p);
        });
        dlg.OnPrint();
        printq::fault::DrawOverPages(nullptr);
        printq::fault::FailPagesFrom(0);
        if (!c.delivered) {
            ASSERT_EQ(sink.seen.size(), 1u);
            EXPECT_NE(sink.seen.back().text.find("印刷に失敗しました"), std::string::npos) << sink.LastText();
            EXPECT_NE(sink.LastText().find("[20]"), std::string::npos) << sink.LastText();
            // Printing stopped at the page that failed.
            EXPECT_EQ(dlg.Device().PagesEnded(), 1);
            EXPECT_EQ(handed, (std::vector<int>{1, 2}));
            EXPECT_EQ(testsupport::readFile(path), "the old file");
            continue;
        }
        EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
        EXPECT_EQ(dlg.Device().PagesEnded(), 3);
        EXPECT_EQ(handed, (std::vector<int>{1, 2, 3}));
        const QString pdf = QString::fromStdString(path);
        ASSERT_EQ(testsupport::readPdfInfo(pdf).pages, 3);
        // The box on page 2 only (A4 at 600 dpi rastered at 60 dpi).
        const QImage second = testsupport::rasterPdfPage(pdf, 2, 496, 702);
        const QImage third = testsupport::rasterPdfPage(pdf, 3, 496, 702);
        if (c.inked) testsupport::savePng(second, "printed_text_wide_picture_page2");
        EXPECT_GT(qGray(third.pixel(150, 150)), 224);  // left of the columns
        EXPECT_EQ(qGray(second.pixel(150, 150)) < 96, c.inked);
        EXPECT_TRUE(PlainText(pdf).contains(qFromCp932(Haiku()[7].text)));  // the last page's haiku
    }
}

TEST_F(PrintedTextTest, CupsQueueGetsTheSameDocument)
{
    if (kTestQueue.empty()) GTEST_SKIP() << "no CUPS test queue";
    // A stopped queue of the test server keeps the job's document in its
    // spool, as it was submitted.
    const QString queue = QStringLiteral("kestrin-held-%1").arg(QCoreApplication::applicationPid());
    int code = -1;
    testsupport::runTool("lpadmin", {"-p", queue, "-E", "-v", QString("cups-pdf:/%1").arg(QString::fromStdString(kTestQueue)),
                                     "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"},
                         &code);
    ASSERT_EQ(code, 0);
    // The queue goes with the test, whatever stops it.
    struct QueueRemover {
        QString queue;
        ~QueueRemover() { testsupport::runTool("lpadmin", {"-x", queue}); }
    } remover{queue};
    testsupport::runTool("cupsdisable", {queue}, &code);
    ASSERT_EQ(code, 0);
    StorePrintSettings(Settings(1));
    CPrinterDlg dlg;
    ChoosePrinter(dlg, queue.toStdString());
    dlg.OnPrint();
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    const QByteArray sent = dlg.Device().Job().LastDocument();
    ASSERT_FALSE(sent.isEmpty());
    // The job's id from the queue's list ("queue-id user size date").
    const QString jobs = testsupport::runTool("lpstat", {"-o", queue});
    const QString id = jobs.section(u' ', 0, 0).section(u'-', -1);
    ASSERT_FALSE(id.isEmpty()) << jobs.toStdString();
    // The server's spool lies beside its socket (CUPS_SERVER).
    const QString spool = QFileInfo(qEnvironmentVariable("CUPS_SERVER")).absolutePath() + QStringLiteral("/spool");
    QFile spooled(spool + QStringLiteral("/d%1-001").arg(id.toInt(), 5, 10, QChar(u'0')));
    ASSERT_TRUE(spooled.open(QIODevice::ReadOnly)) << spooled.fileName().toStdString();
    EXPECT_TRUE(spooled.readAll() == sent);
}

}  // namespace
