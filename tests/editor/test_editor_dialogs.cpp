// The editor's item and collection dialogs offscreen: the text sizes and
// their preselection, the OK rules, the title check, the deletion questions,
// the picture slider, the page buttons per restriction, the paste file
// checks and the types its file chooser gives, the first layout's options,
// Enter on the focused button (also 削除, whose box then takes its own keys),
// and a picture of each dialog for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/color/ColorShared.h"
#include "collection/PageNumberDlg.h"
#include "collection/PlenarKeys.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "editor/EditImageDlg.h"
#include "editor/EditItemDlg.h"
#include "editor/NewPropertyDlg.h"
#include "editor/NewTextDlg.h"
#include "editor/PageInsDelDlg.h"
#include "editor/PasteFileDlg.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "support/TempDir.h"
#include "support/qt/FieldUndo.h"
#include "support/qt/GuiTestBase.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers every question with `answer` and records what was asked.
class ScriptedUi : public PlenarUi {
public:
    // Yes is the default answer, so a test that looks at what follows a confirmed question needs
    // no setup; a test of refusal passes kMbResultNo.
    explicit ScriptedUi(int answer = kMbResultYes) : answer(answer) {}
    // Returns at once without opening a box, so accept() and OnDelete() run to their end inside
    // the test's own call and their effect can be checked on the next line.
    int Show(const std::string& text, int flags) override
    {
        messages.emplace_back(text, flags);
        return answer;
    }
    // Gives an empty string when nothing was asked, so a row that expects no message can compare
    // with "" and needs no separate branch.
    std::string Last() const { return messages.empty() ? std::string() : messages.back().first; }

    // Read afresh at each question, so a test can change it between two questions of the same
    // dialog, as the page deletion test does.
    int answer;
    // Text and flags of each question, oldest first. The tests also check its size, which shows
    // that a question was not asked twice or asked where none belongs.
    std::vector<std::pair<std::string, int>> messages;
};

// The narrow literals of this file go into the dialogs' std::string fields as they stand and pass
// through here when they meet a widget's QString. Paths from TempDir are UTF-8 and take
// QString::fromStdString instead; mixing the two garbles every kanji.
QString Q(const char* cp932) { return qFromCp932(cp932); }

class EditorDialogsTest : public testsupport::GuiTestBase {};

// Both text dialogs must preselect the same entry for the same stored size, so each row runs
// through the two of them.
TEST_F(EditorDialogsTest, TextSizesAndTheirPreselection)
{
    // If kTextSizeCount grows, the entries missing here are 0 and the comparison below shows the
    // gap; if it shrinks, the initializer no longer compiles.
    const int sizes[kTextSizeCount] = {16, 12, 10, 8, 6, 5, 4, 3};
    for (int i = 0; i < kTextSizeCount; ++i) EXPECT_EQ(TextSizeAt(i), sizes[i]) << i;
    // One step outside either end of the eight positions, -1 and 8, gives the default size and
    // reads nothing beyond the table.
    EXPECT_EQ(TextSizeAt(-1), kDefaultTextSize);
    EXPECT_EQ(TextSizeAt(8), kDefaultTextSize);

    // A size that is not in the list takes the next larger one: 7 shows the entry for 8, 9 the one
    // for 10, 13 the one for 16. Above 16 the largest entry stays, and everything below 3, zero
    // and negative numbers included, shows the smallest.
    const struct {
        int size;
        const char* name;
    } cases[] = {
        {7, "やや大きい"}, {20, "特大"}, {16, "特大"}, {13, "特大"}, {12, "最大"}, {9, "大きい"},
        {6, "中ぐらい"},   {5, "やや小さい"}, {4, "小さい"}, {3, "最小"}, {2, "最小"}, {0, "最小"},
        {-5, "最小"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CEditItemDlg edit;
        // The public fields are the dialog's input and output. They are set before OnInitDialog(),
        // which loads them into the controls, and accept() writes the controls back; a field set
        // after OnInitDialog() would not reach the screen.
        edit.size = c.size;
        edit.text = "句";
        edit.OnInitDialog();
        EXPECT_EQ(edit.SizeList()->currentText(), Q(c.name));
        // listPosition is already filled in by OnInitDialog(), not first at OK.
        EXPECT_EQ(edit.listPosition, TextSizePosition(c.size));
        CNewTextDlg fresh;
        fresh.size = c.size;
        fresh.OnInitDialog();
        EXPECT_EQ(fresh.SizeList()->currentText(), Q(c.name));
    }
}

// Three dialogs in turn: text mode from opening to OK, title mode, and a text that cannot be
// stored.
TEST_F(EditorDialogsTest, EditItemModesOkRuleAndResults)
{
    // Shared by all three blocks, so the count at the end shows that the refused character alone
    // raised a message. The empty text in the first block is turned down silently.
    ScriptedUi ui;
    {
        CEditItemDlg d(nullptr, &ui);
        d.mode = CEditItemDlg::kModeText;
        d.size = 6;
        // The field separates lines with CR LF, the edit control with LF. The checks below follow
        // the conversion in both directions, and losing either half would alter stored texts on
        // every edit.
        d.text = "古池や\r\n蛙飛び込む";
        d.OnInitDialog();
        EXPECT_EQ(d.windowTitle(), Q("文章の修正または削除"));
        EXPECT_FALSE(d.DeleteButton()->isHidden());
        EXPECT_EQ(d.TextEdit()->toPlainText(), Q("古池や\n蛙飛び込む"));
        EXPECT_TRUE(d.OkButton()->isEnabled());
        EXPECT_EQ(d.CancelButton()->text(), Q("中止(&E)"));

        // Empty: OK is disabled and does nothing.
        d.TextEdit()->clear();
        // OnTimer() brings the state of OK up to date with the text. The test calls it after each
        // change, so it does not depend on waiting.
        d.OnTimer();
        EXPECT_FALSE(d.OkButton()->isEnabled());
        // Calls accept() directly, past the disabled button, to show that the rule is kept there
        // as well.
        d.accept();
        // A fresh QDialog has the result 0, so 0 here means that accept() did not go through. The
        // text field must be untouched too: a refused OK writes nothing back.
        EXPECT_EQ(d.result(), 0);
        EXPECT_EQ(d.text, "古池や\r\n蛙飛び込む");

        d.TextEdit()->setPlainText(Q("閑さや\n岩にしみ入る"));
        d.OnTimer();
        EXPECT_TRUE(d.OkButton()->isEnabled());
        // Position 7 is the last entry, size 3, so OK must turn the position back into the size
        // and store both.
        d.SizeList()->setCurrentIndex(7);
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.text, "閑さや\r\n岩にしみ入る");
        EXPECT_EQ(d.size, 3);
        EXPECT_EQ(d.listPosition, 7);
    }
    {
        CEditItemDlg d(nullptr, &ui);
        // A title can be changed but not deleted, so this mode hides 削除 and has its own caption.
        d.mode = CEditItemDlg::kModeTitle;
        d.text = "春の句集";
        d.OnInitDialog();
        EXPECT_EQ(d.windowTitle(), Q("表題の修正"));
        EXPECT_TRUE(d.DeleteButton()->isHidden());
    }
    {
        // A character that has no CP932 code keeps the dialog open with the
        // text as typed.
        CEditItemDlg d(nullptr, &ui);
        d.text = "句";
        d.OnInitDialog();
        // U+20BB7 lies outside the basic plane and takes two UTF-16 units. It is written as an
        // escape in a UTF-16 literal because Q() reads CP932 and could not carry it.
        d.TextEdit()->setPlainText(QString::fromUtf16(u"\U00020BB7野家"));
        d.accept();
        EXPECT_EQ(d.result(), 0);
        EXPECT_EQ(ui.Last(), kTextCharacterRefused);
        // The stored text stays the old one while the control keeps what was typed, so the user
        // can correct the one character and press OK again.
        EXPECT_EQ(d.text, "句");
        EXPECT_EQ(d.TextEdit()->toPlainText(), QString::fromUtf16(u"\U00020BB7野家"));
    }
    EXPECT_EQ(ui.messages.size(), 1u);
}

// The check has to read whole CP932 characters. In 表 (95 5C), ソ (83 5C) and 能 (94 5C) the second
// byte equals the code of the backslash, so a search byte by byte would refuse these ordinary
// titles.
TEST_F(EditorDialogsTest, CoverTitleRefusesFileNameCharacters)
{
    // The refused rows hold characters that Windows does not allow in file names, and also a
    // semicolon and a full stop at the end. Half-width kana, a space and digits pass.
    const struct {
        const char* title;
        bool refused;
    } cases[] = {
        {"春の句集", false}, {"表", false},   {"ソ", false},   {"表紙の能", false},
        {"ﾊｲｸ集 2026", false}, {"俳句集.", true}, {"春:夏", true}, {"a\\b", true},
        {"\"句\"", true},    {"a/b", true},  {"a;b", true},   {"a*b", true},
        {"a?b", true},       {"<a", true},   {"a>", true},    {"a|b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(CEditItemDlg::HasRefusedTitleCharacter(c.title), c.refused);
        // Each title also goes through text mode, where the same characters are ordinary text and
        // must be accepted without a message.
        for (int mode : {CEditItemDlg::kModeTitle, CEditItemDlg::kModeText}) {
            ScriptedUi ui;
            CEditItemDlg d(nullptr, &ui);
            d.mode = mode;
            // A value that differs from every row, so that the check after a refusal can tell the
            // old text from the typed one.
            d.text = "元";
            d.OnInitDialog();
            d.TextEdit()->setPlainText(Q(c.title));
            d.accept();
            const bool stays = mode == CEditItemDlg::kModeTitle && c.refused;
            EXPECT_EQ(d.result(), stays ? 0 : QDialog::Accepted) << mode;
            if (stays) {
                // ASSERT, not EXPECT, since the lines below index the first message and an empty
                // list would crash the whole run.
                ASSERT_EQ(ui.messages.size(), 1u);
                EXPECT_EQ(ui.Last(), "表題に使えない文字が含まれています");
                EXPECT_EQ(ui.messages[0].second, kMbWarnClose);
                EXPECT_EQ(d.text, "元");
            } else {
                EXPECT_TRUE(ui.messages.empty());
                // Byte for byte the text put in, which also shows that two-byte characters survive
                // the way through the control and back.
                EXPECT_EQ(d.text, c.title);
            }
        }
    }
}

// One scripted answer serves three dialogs in a row. No must leave each of them open with the
// result 0, Yes must close it.
TEST_F(EditorDialogsTest, DeletionsAreConfirmed)
{
    for (int answer : {kMbResultNo, kMbResultYes}) {
        SCOPED_TRACE(answer);
        // The text and picture dialogs report a deletion with kDeleteItemResult. The page dialog
        // ends with Accepted, as its OK button is the one that deletes.
        const int expected = answer == kMbResultYes ? kDeleteItemResult : 0;
        ScriptedUi ui(answer);
        CEditItemDlg text(nullptr, &ui);
        text.text = "句";
        text.OnInitDialog();
        text.OnDelete();
        EXPECT_EQ(text.result(), expected);
        CEditImageDlg picture(nullptr, &ui);
        picture.OnInitDialog();
        picture.OnDelete();
        EXPECT_EQ(picture.result(), expected);
        CPageInsDelDlg page(nullptr, &ui);
        // In this mode accept() asks first; inserting a page asks nothing, as the table of the
        // page test shows.
        page.mode = CPageInsDelDlg::kDelete;
        page.side = 1;
        page.OnInitDialog();
        page.accept();
        EXPECT_EQ(page.result(), answer == kMbResultYes ? QDialog::Accepted : 0);
        // The messages stand in the order of the calls above: text, picture, page. The count must
        // hold before they are read by index.
        ASSERT_EQ(ui.messages.size(), 3u);
        EXPECT_EQ(ui.messages[0].first, "この文章を削除してよろしいですか？");
        EXPECT_EQ(ui.messages[1].first, "この絵を削除してよろしいですか？");
        EXPECT_EQ(ui.messages[2].first, "この頁を削除してよろしいですか？");
        // No is the default button of all three questions, so a hasty Enter deletes nothing.
        for (const auto& m : ui.messages) EXPECT_EQ(m.second, kMbWarnAskDefaultNo);
    }
}

// The slider holds ten times the governing side; the other side follows in proportion, so the
// picture is not distorted.
TEST_F(EditorDialogsTest, PictureSliderSetsTheGoverningSide)
{
    // The page counts as 100 wide and 141.5 high, hence the maxima 1000 and 1415. Height governs
    // when the picture is taller in proportion than the page: 20 x 100 does, 40 x 56.6 has the
    // page's own proportion and stays with the width. The tick is a tenth of the maximum, cut to a
    // whole number (1415 gives 141). A box without size starts at the minimum 1 and grows as a
    // square.
    const struct {
        const char* what;
        float w, h;
        int maximum, tick, shown, moved;
        float w2, h2;
    } cases[] = {
        {"width governs", 50, 30, 1000, 100, 500, 250, 25, 15},
        {"height governs", 20, 100, 1415, 141, 1000, 1415, 28.3f, 141.5f},
        {"same proportion as the page", 40, 56.6f, 1000, 100, 400, 800, 80, 113.2f},
        {"fraction cut off", 33.9f, 10, 1000, 100, 330, 330, 33, 10 * 33.0f / 33.9f},
        {"smallest", 50, 30, 1000, 100, 500, 1, 0.1f, 0.06f},
        {"box without size", 0, 0, 1000, 100, 1, 300, 30, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEditImageDlg d;
        d.w = c.w;
        d.h = c.h;
        d.OnInitDialog();
        EXPECT_EQ(d.Slider()->minimum(), 1);
        EXPECT_EQ(d.Slider()->maximum(), c.maximum);
        EXPECT_EQ(d.Slider()->tickInterval(), c.tick);
        // The side is cut to a whole number before it is multiplied: 33.9 shows as 330, not 339.
        EXPECT_EQ(d.Slider()->value(), c.shown);
        // For the row 20 x 100, moving to 1415 makes the height 141.5 and the width 20 * 141.5 /
        // 100 = 28.3. For 50 x 30, moving to 250 halves both sides to 25 x 15.
        d.Slider()->setValue(c.moved);
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.sliderValue, c.moved);
        // The sides are floats and values such as 28.3 have no exact form, so the comparison
        // leaves a small tolerance.
        EXPECT_NEAR(d.w, c.w2, 1e-3);
        EXPECT_NEAR(d.h, c.h2, 1e-3);
    }
}

// Side 0 is the right page and 1 the left. With mode 1 the rows fix the page beforehand, so the
// hint is hidden and both page buttons are disabled, yet still show the page.
TEST_F(EditorDialogsTest, NewTextHintPagesAndResults)
{
    const struct {
        int mode, restriction, side;
        bool hint, enabled;
    } cases[] = {
        {0, 0, 0, true, true},
        {0, 0, 1, true, true},
        {1, 2, 1, false, false},
        {1, 1, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.restriction);
        CNewTextDlg d;
        d.mode = c.mode;
        d.restriction = c.restriction;
        d.side = c.side;
        d.OnInitDialog();
        EXPECT_EQ(d.Hint()->isHidden(), !c.hint);
        EXPECT_EQ(d.RightRadio()->isEnabled(), c.enabled);
        EXPECT_EQ(d.LeftRadio()->isEnabled(), c.enabled);
        EXPECT_EQ(d.RightRadio()->isChecked(), c.side == 0);
        EXPECT_EQ(d.LeftRadio()->isChecked(), c.side == 1);
        // No size was set, so this is the dialog's own default, size 6 in the check after OK.
        EXPECT_EQ(d.SizeList()->currentText(), Q("中ぐらい"));
        EXPECT_FALSE(d.OkButton()->isEnabled());
        // An empty text is refused in accept() itself and not just by the disabled button.
        d.accept();
        EXPECT_EQ(d.result(), 0);

        d.TextEdit()->setPlainText(Q("菜の花や\n月は東に"));
        d.OnTimer();
        EXPECT_TRUE(d.OkButton()->isEnabled());
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.text, "菜の花や\r\n月は東に");
        EXPECT_EQ(d.size, 6);
        // The page must come back as given even when its buttons are disabled; otherwise a text
        // placed by a click could land on the wrong page.
        EXPECT_EQ(d.side, c.side);
    }
    // The user picks the other page and the smallest size.
    CNewTextDlg d;
    d.side = 0;
    d.OnInitDialog();
    d.TextEdit()->setPlainText(Q("句"));
    // The two buttons exclude each other, so this click also unchecks the right page, and accept()
    // reads side 1 from the pair.
    d.LeftRadio()->click();
    d.SizeList()->setCurrentIndex(7);
    d.accept();
    EXPECT_EQ(d.side, 1);
    EXPECT_EQ(d.size, 3);
}

// The text field of both text dialogs keeps a paste whole, line breaks
// and all; 元に戻す or Ctrl+Z gives back the text, cursor and selection
// before it, so the next key types where it would have before the paste.
// An edit by the program undoes as the editor puts it.
TEST_F(EditorDialogsTest, TheTextFieldGivesBackTheCursorOnUndo)
{
    ScriptedUi ui;
    CNewTextDlg fresh(nullptr, &ui);
    fresh.OnInitDialog();
    CEditItemDlg edit(nullptr, &ui);
    edit.mode = CEditItemDlg::kModeText;
    edit.text = "句";
    edit.OnInitDialog();
    // Each row gives the text before, the paste, the text after it and the cursor. In the second
    // row 2 and 1 are the two ends of the selection around 池, which the paste replaces. The pasted
    // CR LF becomes the single LF of the control.
    std::vector<testsupport::CutPaste> rows = {
        {"the cursor at the start", u"古池や"_s, u"蛙\r\n飛び込む"_s, u"蛙\n飛び込む古池や"_s, 0},
        {"a kanji selected", u"古池や"_s, u"蛙\r\n飛び込む"_s, u"古蛙\n飛び込むや"_s, 2, 1},
    };
    // The shared undo cases run here too, passed through pastedWhole because this field keeps line
    // breaks, where the path field ends a paste at the first one.
    for (const testsupport::UndoCase& c : testsupport::undoCases())
        rows.push_back(testsupport::pastedWhole(c.single));
    // The list type is spelled out because the two addresses have different types, and a plain
    // braced list would not compile. The rows need nothing beyond the common base class.
    for (CItemTextDlg* d : std::initializer_list<CItemTextDlg*>{&fresh, &edit}) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        d->show();
        // Keys and focus belong to the active window, so each dialog is shown and activated before
        // its rows and hidden after them to make way for the next.
        QApplication::setActiveWindow(d);
        (void)QTest::qWaitForWindowActive(d);
        for (const testsupport::CutPaste& row : rows) testsupport::expectCutPasteUndoes(d->TextEdit(), row);
        testsupport::expectProgramEditsUndoAsTheEditorDoes(d->TextEdit());
        d->hide();
    }
}

// Adds what the path tests share: a folder on disk and the conversion from the disk's UTF-8 names
// to the CP932 paths the dialog returns.
class PasteFileDlgTest : public EditorDialogsTest {
protected:
    // A path that cannot be converted is reported as a failure of the test. It has to be EXPECT,
    // since ASSERT does not compile in a function that returns a value.
    std::string Cp932(const std::string& utf8Path)
    {
        std::string path;
        EXPECT_TRUE(pfs::fromNative(utf8Path, path));
        return path;
    }
    // GoogleTest builds a new fixture for each test, so every test starts with an empty folder of
    // its own.
    testsupport::TempDir dir;
};

// Two separate rules: OK is enabled as soon as the field holds something, and whether the file
// exists is looked up when OK is pressed.
TEST_F(PasteFileDlgTest, OkNeedsAnExistingFile)
{
    dir.write("sample.jpg", "jpeg");
    // Writing the inner file creates a folder named folder.txt. It exists and has a file's
    // extension, but must be refused like a missing file.
    dir.write("folder.txt/inner.txt", "text");
    // The message is null where none is expected: for the file that exists, and for the empty
    // field, which accept() turns down silently.
    const struct {
        std::string typed;
        const char* message;
    } cases[] = {
        {dir.file("sample.jpg"), nullptr},
        {dir.file("missing.jpg"), "ファイルがありません"},
        {dir.file("folder.txt"), "ファイルがありません"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ScriptedUi ui;
        CPasteFileDlg d(nullptr, &ui);
        d.side = 1;
        d.OnInitDialog();
        d.PathEdit()->setText(QString::fromStdString(c.typed));
        d.OnTimer();
        EXPECT_EQ(d.OkButton()->isEnabled(), !c.typed.empty());
        d.accept();
        // Both conditions are needed, since the empty row has no message either and still must not
        // be accepted.
        const bool accepted = !c.typed.empty() && !c.message;
        EXPECT_EQ(d.result(), accepted ? QDialog::Accepted : 0);
        if (c.message) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.Last(), c.message);
            EXPECT_EQ(ui.messages[0].second, kMbWarnClose);
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
        if (accepted) {
            // The field shows the path as Qt text, while the path handed to the caller is CP932.
            EXPECT_EQ(d.path, Cp932(c.typed));
            EXPECT_EQ(d.side, 1);
        }
        // Holds after a refusal as well: the typed path stays for the user to correct.
        EXPECT_EQ(d.PathEdit()->text(), QString::fromStdString(c.typed));
    }
}

// A pasted path is taken whole or not at all. A copied path ending in a
// line break finds its file: the break ends the insertion, with a beep. A
// path whose part before its first line break holds a character the field
// cannot keep (one CP932 lacks, a control character) inserts nothing, with
// the beep, so OK never takes the file whose name is what is left of it.
TEST_F(PasteFileDlgTest, APastedPathIsTakenWholeOrNotAtAll)
{
    const QString folder = QString::fromStdString(dir.path()) + u"/"_s;
    // Leaving out the odd character of either longer name gives a.jpg. That file is there on
    // purpose, so that a field which merely dropped characters would find a wrong file and fail
    // the test.
    for (const QString& name : {u"a.jpg"_s, u"a😀.jpg"_s, u"a\x01.jpg"_s}) dir.write(name.toStdString(), "jpeg");
    // The last row splits the path: the folder is typed and the refused name pasted after it. The
    // field keeps the folder alone, which OK then reports as no file. In the third row the
    // character CP932 lacks comes after the line break, so it is cut away with the rest and does
    // no harm.
    const struct Case {
        const char* what;
        QString typed, paste;
        QString field;        // after the paste
        const char* message;  // at OK
    } kCases[] = {
        {"LF", {}, folder + u"a.jpg\n"_s, folder + u"a.jpg"_s, nullptr},
        {"CR LF", {}, folder + u"a.jpg\r\n"_s, folder + u"a.jpg"_s, nullptr},
        {"a character CP932 lacks after the line break", {}, folder + u"a.jpg\n😀"_s, folder + u"a.jpg"_s, nullptr},
        {"a character CP932 lacks", {}, folder + u"a😀.jpg"_s, {}, nullptr},
        {"a control character", {}, folder + u"a\x01.jpg"_s, {}, nullptr},
        {"a character CP932 lacks before a line break", {}, folder + u"a😀.jpg\r\n"_s, {}, nullptr},
        {"a name with a character CP932 lacks after its folder", folder, u"a😀.jpg"_s, folder,
         "ファイルがありません"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScriptedUi ui;
        CPasteFileDlg d(nullptr, &ui);
        d.side = 1;
        d.OnInitDialog();
        d.show();
        d.PathEdit()->setFocus();
        // setText() leaves the cursor at the end, so the paste is appended to what was typed.
        d.PathEdit()->setText(c.typed);
        // The counter runs on from row to row, so the rows compare the difference and not the
        // total.
        const int beeps = InputBeepCount();
        QApplication::clipboard()->setText(c.paste);
        // The paste comes through the keyboard and clipboard as a user's would; setText() would go
        // round the handling under test.
        QTest::keyClick(d.PathEdit(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(d.PathEdit()->text(), c.field);
        // Exactly one beep in each row, whether the paste was cut at a line break or refused
        // altogether.
        EXPECT_EQ(InputBeepCount() - beeps, 1);
        d.OnTimer();
        EXPECT_EQ(d.OkButton()->isEnabled(), !c.field.isEmpty());
        d.accept();
        const bool accepted = !c.field.isEmpty() && !c.message;
        EXPECT_EQ(d.result(), accepted ? QDialog::Accepted : 0);
        EXPECT_EQ(ui.Last(), c.message ? c.message : "");
        // A row that is not accepted must also not have left the path of a.jpg behind in the
        // result.
        if (accepted)
            EXPECT_EQ(d.path, Cp932(c.field.toStdString()));
        else
            EXPECT_NE(d.path, Cp932((folder + u"a.jpg"_s).toStdString()));
    }

    // A cut paste is one undo step.
    CPasteFileDlg d(nullptr, nullptr);
    d.OnInitDialog();
    d.show();
    // Both kinds of line break are covered, once with the cursor after the existing text and once
    // before it.
    for (const testsupport::CutPaste& row : {
             testsupport::CutPaste{"a line break", u"/tmp/"_s, u"a.jpg\n"_s, u"/tmp/a.jpg"_s},
             testsupport::CutPaste{"a line break, the cursor at the start", u"a.jpg"_s, u"/tmp/\r\n"_s,
                                   u"/tmp/a.jpg"_s, 0, 0, u"/"_s},
         })
        testsupport::expectCutPasteUndoes(d.PathEdit(), row);
}

// Choosing a file fills in the path and the folder at once, before OK, while a cancelled chooser
// leaves the dialog as it was.
TEST_F(PasteFileDlgTest, BrowseTakesThePathAndItsFolder)
{
    // Names on disk are UTF-8; the dialog hands back CP932.
    const std::string name = Q("絵/桜.gif").toStdString();
    dir.write(name, "gif");
    const std::string chosen = dir.file(name);
    // 0 leaves both pages free. 1 and 2 fix the page, and side must then come back as it was set.
    for (int restriction : {0, 1, 2}) {
        SCOPED_TRACE(restriction);
        CPasteFileDlg d;
        d.restriction = restriction;
        d.side = restriction == 2 ? 1 : 0;
        d.folder = "/start/here";
        std::vector<std::string> asked;
        int calls = 0;
        // Replaces the system's chooser. The first call returns an empty string, which stands for
        // cancelling, the second the file. The folder of each call is recorded to show where the
        // chooser would have opened.
        d.SetChooser([&](const QString& title, const std::string& folder, const QString& filters) {
            ++calls;
            EXPECT_EQ(title, Q("頁に貼付するファイルの選択"));
            EXPECT_TRUE(filters.contains(QStringLiteral("*.jpeg")));
            asked.push_back(folder);
            return calls == 1 ? QString() : QString::fromStdString(chosen);
        });
        d.OnInitDialog();
        EXPECT_EQ(d.RightRadio()->isEnabled(), restriction == 0);
        EXPECT_EQ(d.LeftRadio()->isEnabled(), restriction == 0);
        d.OnBrowse();  // cancelled: nothing changes
        EXPECT_TRUE(d.PathEdit()->text().isEmpty());
        EXPECT_EQ(d.folder, "/start/here");
        d.OnBrowse();
        // Checked before accept(): the path is already stored in CP932 while the field shows the
        // UTF-8 name.
        EXPECT_EQ(d.path, Cp932(chosen));
        // The folder of the chosen file takes the place of the start folder, so a later chooser
        // can open there.
        EXPECT_EQ(d.folder, Cp932(dir.file(Q("絵").toStdString())));
        EXPECT_EQ(d.PathEdit()->text(), QString::fromStdString(chosen));
        // The second call still starts in the old folder, because the cancelled first call must
        // not change it.
        EXPECT_EQ(asked, (std::vector<std::string>{"/start/here", "/start/here"}));
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.side, restriction == 2 ? 1 : 0);
    }
}

// The paste dialog's file chooser: a text file is typed as its filter
// "文章のファイル(txt)" names it, under 全てのファイル too; the programs'
// other kinds, which no filter of the chooser takes, by the names the
// programs give them; a picture keeps the system's name.
TEST_F(PasteFileDlgTest, TheFileChooserTypesTheProgramsKinds)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    for (const char* name : {"貼付/句.txt", "貼付/名句の手帖.kt", "貼付/折々の句.pld", "貼付/句帳.csv", "貼付/桜.gif"})
        dir.write(Q(name).toStdString(), "x");
    // The filter is counted from 0. Position 1 lists text files and 2 all files, so the second
    // case can show every kind in the folder.
    const struct {
        int filter;  // the one the writer chooses
        std::map<std::string, const char*> types;  // null: the system's name
    } cases[] = {
        {1, {{"句.txt", "文章のファイル"}}},  // guard
        {2,
         {{"句.txt", "文章のファイル"} /* guard */, {"名句の手帖.kt", "Kestrin形式"}, {"折々の句.pld", "俳句集ファイル"},
          {"句帳.csv", "テキスト形式"}, {"桜.gif", nullptr} /* guard */}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        ScriptedUi ui;
        CPasteFileDlg d(nullptr, &ui);
        d.folder = Cp932(dir.file(Q("貼付").toStdString()));
        d.OnInitDialog();
        // Set inside the handler and checked after the click. It stays false if the chooser has no
        // type list or the rows could not be read, which keeps an unread list from passing.
        bool listed = false;
        std::map<QString, testsupport::FileDialogType> types;
        // Registered before the click, because click() does not return until the modal chooser has
        // closed.
        testsupport::onNextModal<QFileDialog>([&](QFileDialog* chooser) {
            // The object name that Qt's own file dialog gives its type list; the lookup yields
            // null if another kind of dialog opens.
            auto* combo = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            if (combo) {
                combo->setFocus();
                // One Down key for each step from the first entry, as a user would choose the
                // filter.
                for (int k = 0; k < c.filter; ++k) QTest::keyClick(combo, Qt::Key_Down);
                listed = combo->currentIndex() == c.filter &&
                         testsupport::fileDialogTypes(chooser, int(c.types.size()), types);
            }
            // Outside the condition, so the chooser closes and the click returns even when nothing
            // could be read.
            chooser->reject();
        });
        d.BrowseButton()->click();
        ASSERT_TRUE(listed);
        for (const auto& [name, type] : c.types) {
            SCOPED_TRACE(Q(name.c_str()).toStdString());
            // A file that was not listed gets an empty row here, and the check of the system's
            // name then fails.
            const testsupport::FileDialogType& row = types[Q(name.c_str())];
            EXPECT_FALSE(row.system.isEmpty());
            // Where the table has null, the name shown must equal the one the system gives.
            EXPECT_EQ(row.shown.toStdString(), (type ? Q(type) : row.system).toStdString());
        }
    }
}

// The focus chain runs through the controls in the templates' order.
TEST_F(EditorDialogsTest, TabOrderFollowsTheTemplates)
{
    CNewTextDlg text;
    CPasteFileDlg paste;
    const struct {
        const char* dialog;
        // Serves twice: as the set of controls to look up in the focus chain and as the order
        // expected back.
        std::vector<QWidget*> order;
    } kChains[] = {
        {"new text",
         {text.TextEdit(), text.SizeList(), text.RightRadio(), text.LeftRadio(), text.OkButton(),
          text.CancelButton()}},
        {"paste file",
         {paste.PathEdit(), paste.BrowseButton(), paste.RightRadio(), paste.LeftRadio(), paste.OkButton(),
          paste.CancelButton()}},
    };
    for (const auto& c : kChains) {
        SCOPED_TRACE(c.dialog);
        EXPECT_EQ(testsupport::focusChainOrder(c.order), c.order);
    }
}

// The keyboard walks the new-text and paste dialogs as their templates
// order them, both pages free: from the start focus in the text or path box
// Tab, Tab, Tab reach the default button over the size list or the chooser
// and the checked page (the pair is one stop), Shift+Tab walks back, and
// Space then presses 登録(&S) / 実行(&G).
TEST_F(EditorDialogsTest, KeyboardWalksTheTabOrder)
{
    testsupport::TempDir dir;
    dir.write("sample.jpg", "jpeg");
    const QString file = QString::fromStdString(dir.file("sample.jpg"));
    // Both preselected pages are walked, because the checked button of the pair is the one Tab
    // stops at.
    for (int side : {0, 1}) {
        CNewTextDlg text;
        text.side = side;
        CPasteFileDlg paste;
        paste.side = side;
        const struct {
            const char* dialog;
            QDialog* d;
            QString typed;
            std::vector<QWidget*> stops;  // the start focus, then after each Tab
        } kWalks[] = {
            {"new text", &text, QStringLiteral("furuike"),
             {text.TextEdit(), text.SizeList(), side ? text.LeftRadio() : text.RightRadio(),
              text.OkButton()}},
            {"paste file", &paste, file,
             {paste.PathEdit(), paste.BrowseButton(), side ? paste.LeftRadio() : paste.RightRadio(),
              paste.OkButton()}},
        };
        for (const auto& w : kWalks) {
            SCOPED_TRACE(testing::Message() << w.dialog << ", side " << side);
            std::vector<QWidget*> forward, back;
            // The handler has to be in place before exec(), which blocks until the dialog closes.
            // It only records the stops; they are compared after exec() has returned.
            testsupport::onNextModal<QDialog>([&](QDialog* d) {
                // Sends the key to the window and not to a widget, so Qt itself picks the receiver
                // by focus, and returns where the focus is afterwards.
                const auto press = [d](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
                    QTest::keyClick(d->windowHandle(), key, mods);
                    return d->focusWidget();
                };
                forward.push_back(d->focusWidget());
                QTest::keyClicks(d->focusWidget(), w.typed);
                for (int i = 0; i < 3; ++i) forward.push_back(press(Qt::Key_Tab));
                for (int i = 0; i < 3; ++i) back.push_back(press(Qt::Key_Backtab, Qt::ShiftModifier));
                // The way back ended at the first field, so three more Tabs return to the default
                // button for Space.
                for (int i = 0; i < 3; ++i) press(Qt::Key_Tab);
                press(Qt::Key_Space);
                // A key that pressed something else leaves the dialog to close here.
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                // Without this a wrong stop would leave exec() waiting for ever. Rejecting turns
                // it into an ordinary failure of the Accepted check below.
                if (d->isVisible()) d->reject();
            });
            EXPECT_EQ(w.d->exec(), QDialog::Accepted);
            EXPECT_EQ(forward, w.stops);
            // The way back starts on the last stop, so the first Shift+Tab reaches the one before
            // it. Hence the reversed list without its first element: three entries against four
            // forward.
            EXPECT_EQ(back, std::vector<QWidget*>(w.stops.rbegin() + 1, w.stops.rend()));
        }
        EXPECT_EQ(text.text, "furuike");
        EXPECT_EQ(text.side, side);
        EXPECT_EQ(paste.path, dir.file("sample.jpg"));
        EXPECT_EQ(paste.side, side);
    }

    // An arrow key moves within the pair and chooses that page, which then
    // is the pair's stop.
    CNewTextDlg text;
    text.side = 1;
    // Three stops are kept: the pair as Tab first finds it, the pair after the arrow key, and the
    // pair on coming back from the default button.
    std::vector<QWidget*> stops;
    testsupport::onNextModal<QDialog>([&](QDialog* d) {
        const auto press = [d](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QTest::keyClick(d->windowHandle(), key, mods);
            return d->focusWidget();
        };
        QTest::keyClicks(d->focusWidget(), QStringLiteral("ku"));
        press(Qt::Key_Tab);
        stops.push_back(press(Qt::Key_Tab));
        // The left page was preselected. The arrow key moves the focus to the right page and
        // checks it in the same step, so OK returns side 0.
        stops.push_back(press(Qt::Key_Right));
        press(Qt::Key_Tab);
        // From the default button back into the pair: the stop must be the newly checked button,
        // not the one that was checked at the start.
        stops.push_back(press(Qt::Key_Backtab, Qt::ShiftModifier));
        press(Qt::Key_Tab);
        press(Qt::Key_Space);
        if (d->isVisible()) d->reject();
    });
    EXPECT_EQ(text.exec(), QDialog::Accepted);
    EXPECT_EQ(stops, (std::vector<QWidget*>{text.LeftRadio(), text.RightRadio(), text.RightRadio()}));
    EXPECT_EQ(text.side, 0);
}

// Enter presses the button that has the focus, the default button while a
// field or a check box has it. 削除 pressed by Enter asks while Enter is
// still down: the box takes no answer from that press, and its own keys
// answer it once Enter is up.
TEST_F(EditorDialogsTest, EnterPressesTheFocusedButton)
{
    // In the key strings S- means with Shift, +Enter presses without releasing, and -Enter
    // releases. In the last row いいえ leaves the edit dialog open, so the Esc among its own keys is
    // what ends it with Rejected.
    const struct {
        const char* what;
        bool edit;  // 文章の修正または削除 (focus in the text), else 俳句集の新規作成
        std::vector<std::string> keys;     // the dialog's, then its box's
        std::vector<const char*> pressed;  // the first button clicked in each
        int result;
    } cases[] = {
        {"new: Enter at the start", false, {"Enter"}, {"作成(&S)"}, QDialog::Accepted},
        {"new: Tab to 中止, Enter", false, {"Tab Enter"}, {"中止(&E)"}, QDialog::Rejected},
        {"new: Tab to 中止, Space", false, {"Tab Space"}, {"中止(&E)"}, QDialog::Rejected},
        {"new: Shift+Tab to a check box, Enter", false, {"S-Tab Enter"}, {"作成(&S)"},
         QDialog::Accepted},
        {"new: over 中止 on to a check box, Enter", false, {"Tab Tab Enter"}, {"作成(&S)"},
         QDialog::Accepted},
        {"edit: Shift+Tab to 削除, Enter; Tab to はい, Enter", true,
         {"S-Tab +Enter", "-Enter Tab Enter"}, {"削除(&D)", "はい(&Y)"}, kDeleteItemResult},
        {"edit: Shift+Tab to 削除, Enter; Enter at いいえ", true,
         {"S-Tab +Enter Esc", "-Enter Enter"}, {"削除(&D)", "いいえ(&N)"}, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CNewPropertyDlg fresh;
        CEditItemDlg edit(nullptr, nullptr);  // its questions in the real box
        edit.text = "古池や";
        // Made before exec(), as the keys have to reach a dialog that is already running modally.
        plenartest::ModalKeys keys(c.keys);
        EXPECT_EQ(c.edit ? edit.exec() : fresh.exec(), c.result);
        std::vector<QString> expected;
        for (const char* p : c.pressed) expected.push_back(Q(p));
        // Holds the button texts in the order of the dialogs, the editor's dialog first and its
        // question box second.
        EXPECT_EQ(keys.pressed, expected);
        if (!c.edit) {
            // The check box Enter reached is left as it was.
            EXPECT_EQ(fresh.authorNames, 0);
        }
    }
}

// Each dialog is as large as its template, counted in dialog units of the
// collection programs' face at the templates' 14 points.
TEST_F(EditorDialogsTest, DialogsAreTheirTemplatesSizeInTheTemplateFont)
{
    // The width and height are fixed by the constructor, so neither OnInitDialog() nor show() is
    // needed before measuring.
    const struct {
        const char* dialog;
        // A factory rather than a dialog, so each one is built in its own turn and destroyed
        // before the next.
        std::function<std::unique_ptr<QDialog>()> make;
        int width, height;  // the template's size in dialog units
    } kTemplates[] = {
        {"new text", [] { return std::make_unique<CNewTextDlg>(); }, 221, 219},
        {"paste file", [] { return std::make_unique<CPasteFileDlg>(); }, 226, 128},
        {"page number", [] { return std::make_unique<CPageNumberDlg>(); }, 153, 64},
    };
    // The point size is set here and not taken from the face, since dialog units are derived from
    // the font and another size would scale both measures.
    QFont font = PlenarDialogFont();
    font.setPointSize(14);
    const ui::DialogUnits du(font);
    for (const auto& t : kTemplates) {
        SCOPED_TRACE(t.dialog);
        const std::unique_ptr<QDialog> dialog = t.make();
        EXPECT_EQ(dialog->width(), du.x(t.width));
        EXPECT_EQ(dialog->height(), du.y(t.height));
    }
}

// Every label, button and group title of the editor's dialogs shows whole
// in its control at the dialog font, inside the dialog and clear of its
// neighbours, in each mode that changes the texts.
TEST_F(EditorDialogsTest, EveryTextShowsWhole)
{
    ScriptedUi ui;
    // Returns a factory for one mode. The mode is captured by value because the parameter is gone
    // when the factory runs; ui is captured by reference and outlives every dialog made here.
    const auto item = [&ui](int mode) {
        return [&ui, mode]() -> std::unique_ptr<QDialog> {
            auto d = std::make_unique<CEditItemDlg>(nullptr, &ui);
            d->mode = mode;
            d->text = "春夏秋冬句集";
            d->OnInitDialog();
            return d;
        };
    };
    // Side 1 goes with both calls below, since restriction 2 leaves the left page as the one to
    // use.
    const auto fresh = [&ui](int mode, int restriction) {
        return [&ui, mode, restriction]() -> std::unique_ptr<QDialog> {
            auto d = std::make_unique<CNewTextDlg>(nullptr, &ui);
            d->mode = mode;
            d->restriction = restriction;
            d->side = 1;
            d->OnInitDialog();
            return d;
        };
    };
    // Inserting and deleting differ in caption, group title and both page buttons, so both modes
    // have to be measured.
    const auto pages = [&ui](int mode) {
        return [&ui, mode]() -> std::unique_ptr<QDialog> {
            auto d = std::make_unique<CPageInsDelDlg>(nullptr, &ui);
            d->mode = mode;
            d->side = 0;
            d->OnInitDialog();
            return d;
        };
    };
    // Each entry builds a dialog that has been through OnInitDialog(), because that is where the
    // texts for the mode are set.
    const std::vector<testsupport::DialogToCheck> dialogs = {
        {"edit text", item(CEditItemDlg::kModeText)},
        {"edit title", item(CEditItemDlg::kModeTitle)},
        {"edit picture", [&ui]() -> std::unique_ptr<QDialog> {
             auto d = std::make_unique<CEditImageDlg>(nullptr, &ui);
             d->w = 50;
             d->h = 30;
             d->OnInitDialog();
             return d;
         }},
        {"new text", fresh(0, 0)},
        {"new text by a click", fresh(1, 2)},
        {"paste file", [&ui]() -> std::unique_ptr<QDialog> {
             auto d = std::make_unique<CPasteFileDlg>(nullptr, &ui);
             d->OnInitDialog();
             return d;
         }},
        {"new collection", []() -> std::unique_ptr<QDialog> {
             auto d = std::make_unique<CNewPropertyDlg>();
             d->OnInitDialog();
             return d;
         }},
        {"insert page", pages(CPageInsDelDlg::kInsert)},
        {"delete page", pages(CPageInsDelDlg::kDelete)},
    };
    testsupport::expectEveryTextWhole(dialogs, 3);
}

TEST_F(EditorDialogsTest, NewCollectionOptions)
{
    // 1 to 10 are taken as stored. Anything outside, here 0, 11 and -3, shows 10.
    const struct {
        int stored;      // PAGE_HAIKU_SU
        const char* shown;
    } cases[] = {{4, "4"}, {1, "1"}, {10, "10"}, {0, "10"}, {11, "10"}, {-3, "10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CNewPropertyDlg d;
        EXPECT_EQ(d.preface, 0);
        EXPECT_EQ(d.authorNames, 0);
        // The list is counted from 0 and the number of haiku from 1, so a stored 4 becomes index
        // 3, and the check after OK adds the 1 again.
        d.perPageIndex = CNewPropertyDlg::IndexForHaikuPerPage(c.stored);
        d.OnInitDialog();
        EXPECT_EQ(d.PerPageList()->count(), 10);
        EXPECT_EQ(d.PerPageList()->currentText(), QString::fromLatin1(c.shown));
        d.accept();
        EXPECT_EQ(d.perPageIndex + 1, QString::fromLatin1(c.shown).toInt());
    }
    // An index that lies outside the list shows the default too.
    CNewPropertyDlg stray;
    // Set past IndexForHaikuPerPage(), so OnInitDialog() has to catch the bad index itself; an
    // unguarded list would show no entry at all.
    stray.perPageIndex = -1;
    stray.OnInitDialog();
    EXPECT_EQ(stray.PerPageList()->currentText(), QStringLiteral("10"));

    CNewPropertyDlg d;
    // The options are ints holding 0 or 1. The mixed values would expose two check boxes connected
    // to each other's field.
    d.preface = 1;
    d.contents = 0;
    d.afterword = 1;
    d.authorNames = 1;
    d.perPageIndex = 3;
    d.OnInitDialog();
    EXPECT_TRUE(d.PrefaceCheck()->isChecked());
    EXPECT_FALSE(d.ContentsCheck()->isChecked());
    EXPECT_TRUE(d.AfterwordCheck()->isChecked());
    EXPECT_TRUE(d.AuthorCheck()->isChecked());
    // Three of the four boxes are flipped. The afterword is left alone and must come back as 1,
    // which shows that OK reads each box for itself.
    d.PrefaceCheck()->click();
    d.ContentsCheck()->click();
    d.AuthorCheck()->click();
    d.PerPageList()->setCurrentIndex(9);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.preface, 0);
    EXPECT_EQ(d.contents, 1);
    EXPECT_EQ(d.afterword, 1);
    EXPECT_EQ(d.authorNames, 0);
    EXPECT_EQ(d.perPageIndex + 1, 10);
}

// The captions and button texts depend on the mode, the enabled pages on the restriction.
TEST_F(EditorDialogsTest, PageInsertAndDeleteTextsAndPages)
{
    // Restriction 2 leaves the left page, 1 the right, 0 both. A side that is not available gives
    // way to the one that is: with restriction 1 both side 1 and side -1 end up as 0, the right
    // page.
    const struct {
        int mode, restriction, side;
        const char *caption, *group, *left, *right;
        bool rightEnabled, leftEnabled;
        int chosen;
    } cases[] = {
        {0, 0, 0, "頁の挿入", "挿入する頁", "左頁の後ろに\n新しい頁を挿入", "右頁の後ろに\n新しい頁を挿入",
         true, true, 0},
        {0, 2, 1, "頁の挿入", "挿入する頁", "左頁の後ろに\n新しい頁を挿入", "右頁の後ろに\n新しい頁を挿入",
         false, true, 1},  // the cover spread
        {0, 1, 1, "頁の挿入", "挿入する頁", "左頁の後ろに\n新しい頁を挿入", "右頁の後ろに\n新しい頁を挿入",
         true, false, 0},  // only the right page exists
        {1, 0, 1, "頁の削除", "削除する頁", "左頁を削除", "右頁を削除", true, true, 1},
        {1, 1, -1, "頁の削除", "削除する頁", "左頁を削除", "右頁を削除", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.restriction);
        ScriptedUi ui;
        CPageInsDelDlg d(nullptr, &ui);
        d.mode = c.mode;
        d.restriction = c.restriction;
        d.side = c.side;
        d.OnInitDialog();
        EXPECT_EQ(d.windowTitle(), Q(c.caption));
        EXPECT_EQ(d.Group()->title(), Q(c.group));
        EXPECT_EQ(d.LeftRadio()->text(), Q(c.left));
        EXPECT_EQ(d.RightRadio()->text(), Q(c.right));
        EXPECT_EQ(d.RightRadio()->isEnabled(), c.rightEnabled);
        EXPECT_EQ(d.LeftRadio()->isEnabled(), c.leftEnabled);
        EXPECT_EQ(d.RightRadio()->isChecked(), c.chosen == 0);
        EXPECT_EQ(d.LeftRadio()->isChecked(), c.chosen == 1);
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.side, c.chosen);
        // Only a deletion asks, and just once; inserting goes through without a question.
        EXPECT_EQ(ui.messages.size(), c.mode == 1 ? 1u : 0u);
    }
    // Answering "いいえ" keeps the dialog open; the user may choose the other page.
    ScriptedUi ui(kMbResultNo);
    // The first OK is refused by the answer No, and the dialog must still be usable afterwards.
    CPageInsDelDlg d(nullptr, &ui);
    d.mode = CPageInsDelDlg::kDelete;
    d.side = 0;
    d.OnInitDialog();
    d.accept();
    EXPECT_EQ(d.result(), 0);
    // The dialog holds a pointer to this object, so the new answer counts from its next question
    // on.
    ui.answer = kMbResultYes;
    d.LeftRadio()->click();
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The page chosen after the refusal is the one returned, not the one first offered.
    EXPECT_EQ(d.side, 1);
}

// The pictures are for the eye; the test itself fails only if one cannot be saved.
TEST_F(EditorDialogsTest, PicturesOfEveryDialog)
{
    CEditItemDlg text;
    text.text = "古池や\r\n蛙飛び込む\r\n水の音";
    // 7 is not in the list, so the picture also shows a preselection that was rounded up.
    text.size = 7;
    text.OnInitDialog();
    CEditItemDlg title;
    title.mode = CEditItemDlg::kModeTitle;
    title.text = "春夏秋冬句集";
    title.OnInitDialog();
    CEditImageDlg picture;
    picture.w = 50;
    picture.h = 30;
    picture.OnInitDialog();
    CNewTextDlg fresh;
    fresh.side = 0;
    fresh.OnInitDialog();
    CNewTextDlg clicked;
    // The state with the page fixed: no hint, and both page buttons disabled with the left one
    // checked.
    clicked.mode = 1;
    clicked.restriction = 2;
    clicked.side = 1;
    clicked.OnInitDialog();
    CPasteFileDlg paste;
    paste.side = 0;
    // The file need not exist, as its presence is first looked up at OK, which is not pressed
    // here.
    paste.path = "/home/haiku/俳句集/桜.jpg";
    paste.OnInitDialog();
    CNewPropertyDlg options;
    options.perPageIndex = 3;
    options.preface = 1;
    options.OnInitDialog();
    CPageInsDelDlg insert;
    insert.restriction = 2;
    insert.OnInitDialog();
    CPageInsDelDlg remove;
    remove.mode = CPageInsDelDlg::kDelete;
    remove.side = 0;
    remove.OnInitDialog();
    // Plain pointers to the dialogs above, which live until the end of the test. The second value
    // names the picture.
    const std::pair<QDialog*, const char*> shots[] = {
        {&text, "editor_edit_item"},       {&title, "editor_edit_title"},
        {&picture, "editor_edit_image"},   {&fresh, "editor_new_text"},
        {&clicked, "editor_new_text_click"}, {&paste, "editor_paste_file"},
        {&options, "editor_new_property"}, {&insert, "editor_page_insert"},
        {&remove, "editor_page_delete"},
    };
    for (const auto& [dialog, name] : shots) {
        dialog->show();
        // Lets the pending layout and paint events run first, so that the picture does not catch a
        // half-drawn dialog.
        testsupport::processEvents();
        // An empty result means that no picture was saved. EXPECT lets the remaining dialogs still
        // be taken.
        EXPECT_FALSE(testsupport::saveGrab(dialog, name).empty()) << name;
        dialog->hide();
    }
}

}  // namespace
