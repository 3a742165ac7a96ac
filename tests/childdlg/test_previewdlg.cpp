// The print preview: pages, buttons and zoom, the page it shows is the page
// the layout draws, and dropped files do not replace it.
#include "childdlg/previewdlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "dib/DibImage.h"
#include "dib/PrinterDevice.h"
#include "dib/cpicframe.h"
#include "platform/text/qt/QtText.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"

using testsupport::GuiTestBase;

namespace {

const char* const kHaiku[] = {"古池や蛙飛び込む水の音", "夏草や兵どもが夢の跡",
                              "閑さや岩にしみ入る蝉の声"};

bool Texts(int row, int code, std::string* out)
{
    if (code == 0) *out = kHaiku[row % 3];
    if (code == 3) *out = "芭蕉";
    return true;
}

QPushButton* Button(QWidget* dlg, const char* text)
{
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == qFromCp932(text)) return b;
    return nullptr;
}

class PreviewDlgTest : public GuiTestBase {
protected:
    // Nine haiku with their authors, 5 a page under two caption lines, laid
    // out for the preview of A4 on the PDF-file destination.
    void Paginate()
    {
        ASSERT_EQ(dev.SelectPrinter("PDF ファイル"), 0);
        int paper = 2, mode = 1;
        int margins[4] = {20, 20, 20, 20};
        dev.SetSetting(kPrnPaper, &paper);
        dev.SetSetting(kPrnMargins, margins);
        dev.SetSetting(kPrnMode, &mode);
        ASSERT_EQ(dev.ReadDeviceSettings(), 0);
        s.check[2] = 1;  // author
        s.count = 5;
        s.caption1 = "春の句";
        s.caption2 = "選者　某";
        ASSERT_EQ(layout.Paginate(&s, dev.PreviewMetrics(), 9, DefaultColumnOrder(), Texts, nullptr), 1);
        ASSERT_EQ(layout.PageCount(), 3);  // 2 haiku under the captions, then 5 and 2
    }

    CPrinterDevice dev;
    PrintSettings s;
    CPrintLayout layout;
};

TEST_F(PreviewDlgTest, PagesButtonsAndZoom)
{
    ASSERT_NO_FATAL_FAILURE(Paginate());
    CPreviewDlg dlg;
    ASSERT_EQ(dlg.Begin({&dev, &layout, &s, Texts, "句帳 - 今日"}, 1), 0);
    showAt(&dlg, 700, 900);
    QDir().mkpath("test-output");
    dlg.grab().save("test-output/print_preview.png");

    // The frame shows what RenderPage draws on a white page.
    const PageMetrics& m = dev.PreviewMetrics();
    QImage own(m.physicalWidth, m.physicalHeight, QImage::Format_RGB32);
    own.fill(Qt::white);
    {
        QPainter p(&own);
        layout.RenderPage(&p, 1, s, Texts, "句帳 - 今日");
    }
    const QImage shown = DibToQImage(dlg.Frame()->Image()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), own.size());
    long long diff = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            diff += (qGray(own.pixel(x, y)) < 128) != (qGray(shown.pixel(x, y)) < 128);
    EXPECT_LT(diff, own.width() * own.height() / 1000);

    struct Step {
        void (CPreviewDlg::*action)();
        int page, zoom;
        bool prev, next, actual, whole;
    } steps[] = {
        {&CPreviewDlg::PrevPage, 1, 0, false, true, true, false},  // nothing before page 1
        {&CPreviewDlg::NextPage, 2, 0, true, true, true, false},
        {&CPreviewDlg::NextPage, 3, 0, true, false, true, false},
        {&CPreviewDlg::NextPage, 3, 0, true, false, true, false},  // nothing after the last
        {&CPreviewDlg::ActualSize, 3, 2, true, false, false, true},
        {&CPreviewDlg::ActualSize, 3, 2, true, false, false, true},
        {&CPreviewDlg::WholePage, 3, 0, true, false, true, false},
        {&CPreviewDlg::PrevPage, 2, 0, true, true, true, false},
    };
    int i = 0;
    for (const Step& st : steps) {
        (dlg.*st.action)();
        EXPECT_EQ(dlg.Page(), st.page) << i;
        EXPECT_EQ(dlg.ZoomMode(), st.zoom) << i;
        EXPECT_EQ(Button(&dlg, "前頁(&B)")->isEnabled(), st.prev) << i;
        EXPECT_EQ(Button(&dlg, "次頁(&N)")->isEnabled(), st.next) << i;
        EXPECT_EQ(Button(&dlg, "等倍(&L)")->isEnabled(), st.actual) << i;
        EXPECT_EQ(Button(&dlg, "全体(&S)")->isEnabled(), st.whole) << i;
        ++i;
    }
    dlg.EndPreview();
    EXPECT_FALSE(dev.IsDocumentOpen());
}

TEST_F(PreviewDlgTest, RefusesDroppedFiles)
{
    // The frame would take dropped pictures in place of the page, but the
    // preview never turns drops on.
    ASSERT_NO_FATAL_FAILURE(Paginate());
    CPreviewDlg dlg;
    ASSERT_EQ(dlg.Begin({&dev, &layout, &s, Texts, ""}, 1), 0);
    showAt(&dlg, 700, 900);
    CPictureFrame* frame = dlg.Frame();
    const int pageWidth = frame->Image().Width();
    testsupport::TempDir dir;
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("photo.png"))));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("photo.png")))});
    const auto drop = [&] {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(frame, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(frame, &drop);
        return enter.isAccepted();
    };
    EXPECT_EQ(frame->GetStatus(30), 1);  // the drop option as the frame starts
    EXPECT_FALSE(frame->acceptDrops());
    EXPECT_FALSE(drop());
    EXPECT_EQ(frame->Image().Width(), pageWidth);
    EXPECT_EQ(frame->GetStatus(1), 0);  // no file taken into the list

    // Turned on by its owner, the frame takes the picture.
    frame->SetOption(kPfAcceptDrops, 1);
    EXPECT_TRUE(drop());
    EXPECT_EQ(frame->Image().Width(), 30);
    frame->SetOption(kPfAcceptDrops, 0);
    EXPECT_FALSE(drop());
    dlg.EndPreview();
}

TEST_F(PreviewDlgTest, NoPreviewWithoutADocument)
{
    // The fixture's device with no printer selected.
    CPreviewDlg dlg;
    EXPECT_NE(dlg.Begin({&dev, &layout, &s, Texts, ""}, 1), 0);
    EXPECT_EQ(dlg.Begin({nullptr, &layout, &s, Texts, ""}, 1), 30);
}

}  // namespace
