// What Kestrin's dialogs share: each dialog is as large as its template,
// counted in dialog units of the template's face at 14 points; the widest
// era date that the date columns are fitted to.
#include "childdlg/DlgCommon.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <functional>
#include <memory>

#include "app/AppTestSupport.h"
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

// The widest date of any era, in a face whose digits and era names are not
// all as wide: the widest digit in every place, the widest era's name, an
// era added to the table counted too.
TEST(WidestEraDate, WidestDigitInEveryPlaceAndTheWidestEra)
{
    // 8 is the widest digit and 1 the narrowest; 嘉 (嘉永 only) is wider than
    // any other character.
    const auto width = [](const QString& text) {
        int w = 0;
        for (const QChar c : text) {
            if (c == QChar('8')) w += 9;
            else if (c == QChar('1')) w += 3;
            else if (c.isDigit()) w += 6;
            else if (c == QChar(u'嘉') || c == QChar(u'来')) w += 30;
            else w += 20;
        }
        return w;
    };
    const struct {
        const char* what;
        const char* added;  // an era added to the table, or null
        const char* widest;
    } kCases[] = {
        {"the shipped eras", nullptr, "嘉永88年88月88日"},
        {"a longer era added", "未来来", "未来来88年88月88日"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ResetEraTable();
        if (c.added) AddEra(2100, 1, 1, c.added);
        EXPECT_EQ(qFromCp932(WidestEraDate(width)).toStdString(), qFromCp932(c.widest).toStdString());
    }
    ResetEraTable();
}

}  // namespace
