// The print command of the main view, end to end: the selected haiku (not
// widened over revision chains) in the print dialog, the items in the
// list's column order, and the printed PDF.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/ColorCombo.h"
#include "base/color/SpreadList.h"
#include "childdlg/PrinterDlg.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/PdfTools.h"

using apptest::Cp;
using apptest::KestrinAppTest;

namespace {

class PrintCommandsTest : public KestrinAppTest {
protected:
    CSpreadList* Grid() { return app->MainFrame()->View()->List()->Grid(); }
    // Selects the grid rows of these table rows only.
    void SelectRecords(std::initializer_list<int> records)
    {
        CSpreadList* grid = Grid();
        grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        for (int row = 0; row < grid->GetItemCount(); ++row) {
            int record = -1;
            grid->GetCellInfo(0, row, &record, nullptr, nullptr);
            for (int r : records)
                if (r == record) grid->SetItemState(row, kSpreadSelected, kSpreadSelected);
        }
    }
};

TEST_F(PrintCommandsTest, PrintsTheSelectionInTheListsColumnOrder)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    CKestrinView* view = frame->View();
    SelectRecords({});
    EXPECT_FALSE(view->IsCommandEnabled(ID_PRINT));

    // Author before haiku in the list; haiku text and author printed.
    int order[kListColumnCount];
    for (int i = 0; i < kListColumnCount; ++i) order[i] = i;
    std::swap(order[1], order[3]);
    order[2] = 2;
    ASSERT_TRUE(Grid()->SetColumnOrderArray(kListColumnCount, order));
    PrintSettings s;
    s.check[2] = 1;
    s.caption[0] = s.caption[1] = 0;
    s.page[1] = 1;
    s.count = 5;
    StorePrintSettings(s);

    // The parent of a revision chain and two others: its derived haiku
    // stays out.
    SelectRecords({1, 5, 10});
    ASSERT_TRUE(view->IsCommandEnabled(ID_PRINT));
    const std::string pdf = folder->Path("haiku.pdf");
    std::vector<int> codes;
    int tableRows = -1;
    std::string first;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CPrinterDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        CColorCombo* printers = dlg->PrinterCombo();
        for (int i = 0; i < printers->GetCount(); ++i)
            if (printers->GetLBText(i) == "PDF ファイル") printers->SetCurSel(i);
        dlg->OnPrinterChanged();
        dlg->Device().SetOutputFile(pdf.c_str());
        tableRows = dlg->PrintTable().Count();
        dlg->ItemText(0, 0, &first);
        dlg->OnPrint();
        for (const PrintItem& item : dlg->Layout().Items()) codes.push_back(item.code);
        dlg->OnClose();
    });
    view->OnCommand(ID_PRINT);
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    EXPECT_EQ(tableRows, 3);
    EXPECT_EQ(first, Cp("山寺や石にしみつく蝉の声"));
    EXPECT_EQ(codes, (std::vector<int>{3, 0}));
    // The command stored the column layout it printed by.
    const int32_t* stored = GetSettingInts(kSetListColumnOrder);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored[1], 3);

    const QString file = QString::fromStdString(pdf);
    ASSERT_TRUE(QFileInfo::exists(file));
    const testsupport::PdfInfo info = testsupport::readPdfInfo(file);
    EXPECT_EQ(info.pages, 1);
    // The program that printed names itself as the document's Creator.
    EXPECT_EQ(info.creator.toStdString(), "Kestrin");
    // In each column the author stands above the haiku.
    double author = -1, haiku = -1;
    for (const auto& w : testsupport::pdfWords(file, 1)) {
        if (w.text == QStringLiteral("山") && haiku < 0) haiku = w.yMin;
        if (w.text == QStringLiteral("松") && author < 0) author = w.yMin;
    }
    ASSERT_GE(author, 0);
    ASSERT_GE(haiku, 0);
    EXPECT_LT(author, haiku);
}

}  // namespace
