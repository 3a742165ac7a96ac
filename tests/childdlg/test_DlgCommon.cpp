// What Kestrin's dialogs share: each dialog is as large as its template,
// counted in dialog units of the template's face at 14 points.
#include "childdlg/DlgCommon.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <functional>
#include <memory>

#include "app/AppTestSupport.h"
#include "childdlg/OptionDlg.h"
#include "childdlg/PrinterDlg.h"
#include "childdlg/kigodlg.h"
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

}  // namespace
