// The progress window "印刷中" of a collection print under a real window
// manager (Xvfb with openbox, see scripts/with-openbox.sh), through each
// program's print command with its main window modal as the program runs it:
// once the first page has been checked the window is mapped above the main
// window, holds the focus, and the screen shows each page's "%d/%d枚" before
// that page is drawn; 中止 clicked and Esc typed while page 1 is drawn end
// the run after it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collection/PlenarTestSupport.h"
#include "collection/PlenarWindowTest.h"
#include "collection/PrintWaitDlg.h"
#include "collection/QtPicture.h"
#include "editor/EditorScript.h"
#include "editor/PlenarEApp.h"
#include "editor/PlenarEDlg.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/PdfTools.h"
#include "viewer/PlenarVApp.h"
#include "viewer/PlenarVDlg.h"
#include "wm/WmTestSupport.h"

namespace {

// Decodes as the program does, first calling onDecode: the model decodes a
// printed page's pictures after its "%d/%d枚" is set and before it is drawn.
class HookDecoder : public PictureDecoder {
public:
    int Decode(CMemoryStream& stream, std::unique_ptr<CollectionPicture>& out) override
    {
        if (onDecode) onDecode();
        return DefaultPictureDecoder().Decode(stream, out);
    }
    std::function<void()> onDecode;
};

// The visible progress window, or null.
CPrintWaitDlg* ShownProgress()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<CPrintWaitDlg*>(w); p && p->isVisible()) return p;
    return nullptr;
}

// What the screen shows in rect (global coordinates) as grey pixels, taken
// by a client of its own (ImageMagick's import): what a person sees, not
// what this program has drawn but not yet sent.
QImage ScreenArea(const QRect& rect, const testsupport::TempDir& dir)
{
    const QString path = QString::fromStdString(dir.path()) + QStringLiteral("/screen.png");
    const QString crop =
        QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
    testsupport::runTool(QStringLiteral("import"),
                         {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"), crop,
                          QStringLiteral("png:") + path});
    return QImage(path).convertToFormat(QImage::Format_Grayscale8);
}

// The main window as the program runs it: modal. The size asked for leaves
// the progress window no room beside it (a window that applies a stored
// rectangle keeps that; the checks below see the two overlap).
void PrepareMain(QDialog& main)
{
    main.setWindowModality(Qt::ApplicationModal);
    main.setGeometry(40, 40, 1700, 1050);
}

// Prints pages 1 and 2 of the program's collection through its print
// command, its main window prepared by PrepareMain, three times:
// to the end, stopped by the button during page 1, stopped by Esc during
// page 1. messages counts what the program has told the user.
void CheckProgressWindow(QDialog* main, CPlenarData& model, QPushButton* print, const testsupport::TempDir& dir,
                         const std::string& program, const std::function<size_t()>& messages)
{
    // Pages 1 and 2 get a picture each that is not decoded: printing
    // decodes it.
    ASSERT_GE(model.PageCount(), 3);
    const std::string bmp = plenartest::FixtureBytes("pictures/tiny.bmp");
    for (int p = 1; p <= 2; ++p) {
        auto block = plenartest::PictureBlock(bmp.data(), bmp.size());
        model.Pages()[static_cast<size_t>(p)]->items.push_back(model.NewPictureItem(
            std::move(block), static_cast<int32_t>(bmp.size()), 10, 10, {400, 566, 96, 96}));
        model.LoadPictures(p, 0);
    }
    HookDecoder decoder;
    model.SetPictureDecoder(&decoder);

    ASSERT_TRUE(wmtest::WaitFramed(main)) << "no window manager framed the window";
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main, testsupport::kLoadedWaitMs));

    enum Stop { kNone, kClick, kEsc };
    const struct {
        const char* what;
        Stop stop;
        int pages;
    } cases[] = {
        {"printed to the end", kNone, 2},
        {"the stop button clicked during page 1", kClick, 1},
        {"Esc typed during page 1", kEsc, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // What each page's decode saw of the progress window.
        struct Seen {
            bool owned = false, focused = false, overMain = false;
            QString text;
            int ink = 0, mismatch = 0;            // the whole window
            int labelInk = 0, labelMismatch = 0;  // the "%d/%d枚" line
        };
        std::vector<Seen> seen;
        decoder.onDecode = [&] {
            CPrintWaitDlg* progress = ShownProgress();
            if (!progress) return;
            Seen s;
            s.owned = progress->windowHandle()->transientParent() == main->windowHandle();
            s.focused = QGuiApplication::focusWindow() == progress->windowHandle();
            s.overMain = progress->frameGeometry().intersects(main->frameGeometry());
            s.text = progress->Progress();
            // The screen at the window's client area against the window's
            // own drawing of what it holds now.
            const QImage own = progress->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
            const QImage screen = ScreenArea(progress->geometry(), dir);
            auto differ = [](const QImage& a, const QImage& b) {
                return static_cast<int>(testsupport::inkMismatch(a, b) * a.width() * a.height());
            };
            s.ink = testsupport::darkPixels(own);
            s.mismatch = differ(own, screen);
            const QRect label = progress->findChild<QLabel*>(QStringLiteral("progress"))->geometry();
            s.labelInk = testsupport::darkPixels(own.copy(label));
            s.labelMismatch = differ(own.copy(label), screen.copy(label));
            testsupport::savePng(screen, program + "_print_progress_" + std::to_string(c.stop) + "_page" +
                                             std::to_string(seen.size() + 1));
            if (c.stop == kNone && seen.empty())
                testsupport::savePng(ScreenArea(progress->screen()->geometry(), dir),
                                     program + "_print_progress_screen");
            if (seen.empty() && c.stop == kClick) {
                // A click where the button shows on the screen, to the window
                // the server finds there.
                const QPoint at = progress->StopButton()->mapToGlobal(progress->StopButton()->rect().center());
                if (QWindow* target = QGuiApplication::topLevelAt(at)) {
                    const QPointF local = target->mapFromGlobal(QPointF(at));
                    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                        QCoreApplication::postEvent(
                            target, new QMouseEvent(t, local, QPointF(at), Qt::LeftButton,
                                                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                    Qt::NoModifier));
                }
            } else if (seen.empty() && c.stop == kEsc) {
                // The key goes to the window that has the focus.
                if (QWindow* target = QGuiApplication::focusWindow())
                    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
                        QCoreApplication::postEvent(target, new QKeyEvent(t, Qt::Key_Escape, Qt::NoModifier));
            }
            seen.push_back(s);
        };
        plenartest::PrintAnswer answer{"PDF ファイル"};
        answer.pdfPath = QString::fromStdString(dir.path()) + QStringLiteral("/out%1.pdf").arg(c.stop);
        answer.from = 1;
        answer.to = 2;
        plenartest::AnswerPrintRoad(answer, nullptr);
        print->click();
        decoder.onDecode = nullptr;

        EXPECT_EQ(messages(), 0u);
        EXPECT_EQ(testsupport::readPdfInfo(answer.pdfPath).pages, c.pages);
        ASSERT_EQ(seen.size(), static_cast<size_t>(c.pages));
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const Seen& s = seen[i];
            EXPECT_TRUE(s.owned);
            EXPECT_TRUE(s.focused);
            EXPECT_TRUE(s.overMain);
            EXPECT_EQ(s.text, qFromCp932(std::to_string(i + 1) + "/2枚"));
            EXPECT_GT(s.ink, 0);
            EXPECT_LT(s.mismatch * 4, s.ink) << s.mismatch << " of " << s.ink << " dark pixels differ";
            EXPECT_GT(s.labelInk, 0);
            EXPECT_LT(s.labelMismatch * 4, s.labelInk)
                << s.labelMismatch << " of the line's " << s.labelInk << " dark pixels differ";
        }
        EXPECT_EQ(ShownProgress(), nullptr);
    }
    model.SetPictureDecoder(&DefaultPictureDecoder());
}

class ViewerProgressTest
    : public plenartest::PlenarWindowTest<CPlenarVApp, CPlenarVDlg, plenartest::RecordingUi> {
protected:
    void PrepareWindow(CPlenarVDlg& d) override { PrepareMain(d); }
};

TEST_F(ViewerProgressTest, ShownAboveTheMainWindowAndStoppedByItsButtonOrEsc)
{
    dir.write("haru.pld", plenartest::FixtureBytes("pld/golden_haru.pld"));
    Open(dir.path() + "/haru.pld");
    CPlenarData& model = app->Model();
    ASSERT_EQ(model.PageCount(), 1) << ui.Last();
    // Two pages with a haiku after the cover.
    for (int p = 1; p <= 2; ++p) {
        auto page = std::make_unique<CollectionPage>();
        page->items.push_back(CPlenarData::NewTextItem("古池や蛙飛び込む水の音", kSlotHaiku, 5, 48, 10));
        model.Pages().push_back(std::move(page));
    }
    CheckProgressWindow(dlg.get(), model, dlg->Button(CPlenarVDlg::kPrint), dir, "viewer",
                        [this] { return ui.messages.size(); });
}

// The editor answers its new-collection dialog from a script.
class EditorProgressTest : public plenartest::PlenarWindowTest<CPlenarEApp, CPlenarEDlg, EditorScript> {
protected:
    void PrepareApp(CPlenarEApp& a) override
    {
        std::string error;
        ASSERT_TRUE(ui.Parse("new 10\n", &error)) << error;
        a.SetPrompts(&ui);
    }
    void PrepareWindow(CPlenarEDlg& d) override { PrepareMain(d); }
};

TEST_F(EditorProgressTest, ShownAboveTheMainWindowAndStoppedByItsButtonOrEsc)
{
    dir.write("temp/work.csv", plenartest::FixtureBytes("csv/work_seven.csv"));
    Open(dir.path() + "/temp/work.csv");
    CheckProgressWindow(dlg.get(), app->Model(), dlg->Button(CPlenarEDlg::kPrint), dir, "editor",
                        [this] { return ui.Messages().size(); });
}

}  // namespace
