// What Kestrin's dialogs share: each dialog is as large as its template,
// counted in dialog units of the template's face at 14 points; the widest
// era date that the date columns are fitted to.
#include "childdlg/DlgCommon.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/AppTestSupport.h"
#include "base/color/SpreadList.h"
#include "base/core/ZfvTable.h"
#include "base/core/DateTime.h"
#include "childdlg/OptionDlg.h"
#include "childdlg/PrinterDlg.h"
#include "childdlg/kigodlg.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTestBase.h"

namespace {

class DlgCommonTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<apptest::ProgramFolder>();
    }
    void TearDown() override { folder.reset(); }

    std::unique_ptr<apptest::ProgramFolder> folder;
};

TEST_F(DlgCommonTest, DialogsAreTheirTemplatesSizeInTheTemplateFont)
{
    const struct {
        const char* dialog;
        std::function<std::unique_ptr<QDialog>()> make;
        const char* face;  // the template's font, 14 points
        int width, height;  // the template's size in dialog units
    } kTemplates[] = {
        {"print settings", [] { return std::make_unique<CPrinterDlg>(); }, "ＭＳ Ｐゴシック", 366, 252},
        {"options", [] { return std::make_unique<COptionDlg>(); }, "ＭＳ Ｐゴシック", 262, 176},
        {"season words", [] { return std::make_unique<CKigoDlg>(); }, "ＭＳ ゴシック", 296, 211},
    };
    for (const auto& t : kTemplates) {
        SCOPED_TRACE(t.dialog);
        const DialogUnits du(DialogFont(t.face, 14));
        const std::unique_ptr<QDialog> dialog = t.make();
        EXPECT_EQ(dialog->width(), du.x(t.width));
        EXPECT_EQ(dialog->height(), du.y(t.height));
    }
}

// A made-up measure of texts: `wide` is the widest digit and 1 the
// narrowest; 嘉 (嘉永 only) and 来 are wider than any other character.
std::function<int(const QString&)> madeUpWidth(char wide)
{
    return [wide](const QString& text) {
        int w = 0;
        for (const QChar c : text) {
            if (c == QChar(wide)) w += 9;
            else if (c == QChar('1')) w += 3;
            else if (c.isDigit()) w += 6;
            else if (c == QChar(u'嘉') || c == QChar(u'来')) w += 30;
            else w += 20;
        }
        return w;
    };
}

// The widest date of any era, in a face whose digits and era names are not
// all as wide: the widest digit in every place (the first and the last
// digit tried too), the widest era's name, an era added to the table
// counted too.
TEST(WidestEraDate, WidestDigitInEveryPlaceAndTheWidestEra)
{
    const struct {
        const char* what;
        char wide;          // the face's widest digit
        const char* added;  // an era added to the table, or null
        const char* widest;
    } kCases[] = {
        {"the shipped eras", '8', nullptr, "嘉永88年88月88日"},
        {"9 the widest digit", '9', nullptr, "嘉永99年99月99日"},
        {"0 the widest digit", '0', nullptr, "嘉永00年00月00日"},
        {"a longer era added", '8', "未来来", "未来来88年88月88日"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ResetEraTable();
        if (c.added) AddEra(2100, 1, 1, c.added);
        EXPECT_EQ(qFromCp932(WidestEraDate(madeUpWidth(c.wide))).toStdString(), qFromCp932(c.widest).toStdString());
    }
    ResetEraTable();
}

// The widest number of a count's digits: each digit the widest of the face,
// then the suffix.
TEST(WidestDigits, CountsDigitsOfTheWidestDigit)
{
    const struct {
        long long count;
        char wide;
        const char* suffix;
        const char* widest;
    } kCases[] = {
        {0, '8', "", "8"},          {9, '9', "*", "9*"},         {10, '0', "", "00"},
        {2001, '8', "*", "8888*"}, {99999, '9', "", "99999"},   {100000, '9', "*", "999999*"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(WidestDigits(madeUpWidth(c.wide), DecimalDigits(c.count), c.suffix), c.widest);
    }
}

// A number column at the lists' default (60) or the stored default (66)
// shows every number up to a count whole in the list's font, as the cell
// paints it (a made-up count of 100,000 with the mark of a derived haiku);
// a width the writer gave it is kept.
TEST_F(DlgCommonTest, NumberColumnShowsTheLargestNumberWhole)
{
    constexpr long long kCount = 100000;
    CZfvTable table;
    CZfvTable rec;
    for (uint32_t k = 0; k < 3; ++k) {
        rec.Reset();
        rec.SetString(1, "r");
        table.SetTable(k, &rec);
    }
    const struct {
        const char* what;
        int width;
        bool fitted;
    } kCases[] = {{"the lists' default", 60, true}, {"the stored default", 66, true}, {"the writer's", 64, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const SpreadColumnDef columns[] = {
            {"番号", c.width, SpreadRight, kSpreadCallbackFlag | 1},
            {"俳句", 120, SpreadLeft, kSpreadCallbackFlag | 2},
            {nullptr, 0, 0, 0},
        };
        CSpreadList grid(nullptr, 0);
        ASSERT_EQ(grid.SetData(&table, columns,
                               [](CSpreadList*, int, uint32_t code, int, int row, char* out) {
                                   std::snprintf(out, kSpreadTextBytes, "%s",
                                                 code == 1 ? std::to_string(kCount - 2 + row).append("*").c_str() : "");
                                   return 0;
                               },
                               nullptr, kSpreadExGridLines, 0x000000, 0xFFFFFF),
                  1);
        grid.SetFontSize(9);
        FitNumberColumn(&grid, 0, kCount, "*");
        showAt(&grid, 400, 200);
        if (c.fitted) {
            EXPECT_EQ(testsupport::paintedCellText(&grid, 0, 2).toStdString(), "100000*");
            EXPECT_EQ(grid.GetStoredColumnWidth(0), c.width);
        } else {
            EXPECT_EQ(grid.GetColumnWidth(0), c.width);
        }
    }
}

}  // namespace
