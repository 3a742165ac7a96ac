// The collection programs' dialogs offscreen: the message box's flags,
// buttons and results and a key held as it shows, the keys that move the
// focus between the buttons and press the focused one (the box, the
// page-number and settings dialogs), the page-number dialog's range checks,
// and the settings dialog's round trip with its margin checks, the types the
// open dialog of a collection file gives its files; pictures of each for a
// person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "PlenarKeys.h"
#include "PlenarTestSupport.h"
#include "base/color/ColorShared.h"
#include "collection/AboutDlg.h"
#include "collection/ConfigDlg.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PageNumberDlg.h"
#include "collection/PlenarPrint.h"
#include "collection/PlenarWidgets.h"
#include "collection/PrintWaitDlg.h"
#include "collection/WaitDlg.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"
#include "support/qt/FieldUndo.h"
#include "support/qt/GuiTestBase.h"

namespace {

using testsupport::processEvents;
using namespace Qt::Literals::StringLiterals;

class PlenarDialogsTest : public testsupport::GuiTestBase {};

TEST_F(PlenarDialogsTest, MessageBoxFlagsButtonsAndResults)
{
    const struct {
        const char* what;
        int flags;
        bool warning, question, cancelShown;
        const char* okText;
        bool cancelDefault;
        int key;
        int result;
    } cases[] = {
        {"warning, Enter", 48, true, false, false, "閉じる", false, Qt::Key_Return, 1},
        {"warning, Esc", 48, true, false, false, "閉じる", false, Qt::Key_Escape, 2},
        {"question, Enter on いいえ", 292, false, true, true, "はい(&Y)", true, Qt::Key_Return, 2},
        {"question, Esc", 292, false, true, true, "はい(&Y)", true, Qt::Key_Escape, 2},
        {"warning question", 308, true, false, true, "はい(&Y)", true, Qt::Key_Return, 2},
        {"yes focused", 0x24, false, true, true, "はい(&Y)", false, Qt::Key_Return, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxDlg box;
        QTimer::singleShot(0, &box, [&] {
            EXPECT_EQ(box.WarningIcon()->isVisible(), c.warning);
            EXPECT_EQ(box.QuestionIcon()->isVisible(), c.question);
            EXPECT_EQ(box.CancelButton()->isVisible(), c.cancelShown);
            EXPECT_EQ(box.OkButton()->text(), qFromCp932(c.okText));
            EXPECT_EQ(box.CancelButton()->isDefault(), c.cancelDefault);
            EXPECT_EQ(box.OkButton()->isDefault(), !c.cancelDefault);
            if (c.flags == 292) testsupport::saveGrab(&box, "plenar_message_box");
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &box,
                            static_cast<Qt::Key>(c.key));
        });
        EXPECT_EQ(box.Show(c.flags == 292 ? "俳句集を閉じますか？" : "ファイルがオープンできません",
                           c.flags),
                  c.result);
    }
}

// The box's keys as the platform delivers them: the focus starts on the
// flags' default; Tab, Shift+Tab and the arrow keys move it between the two
// buttons, and Enter (also the keypad's) and Space press the button that has
// it; a letter answers its own button and Esc いいえ wherever the focus is.
TEST_F(PlenarDialogsTest, MessageBoxKeysPressTheFocusedButton)
{
    const int yesDefault = kMbIconQuestion | kMbYesNo;
    const struct {
        const char* what;
        int flags;
        const char* keys;
        const char* pressed;
        int result;
    } cases[] = {
        {"Enter at the start", kMbAskDefaultNo, "Enter", "いいえ(&N)", 2},
        {"Space at the start", kMbAskDefaultNo, "Space", "いいえ(&N)", 2},
        {"Tab to はい, Enter", kMbAskDefaultNo, "Tab Enter", "はい(&Y)", 1},
        {"Tab to はい, keypad Enter", kMbAskDefaultNo, "Tab Pad", "はい(&Y)", 1},
        {"Tab to はい, Space", kMbAskDefaultNo, "Tab Space", "はい(&Y)", 1},
        {"Shift+Tab to はい, Enter", kMbAskDefaultNo, "S-Tab Enter", "はい(&Y)", 1},
        {"Left to はい, Enter", kMbAskDefaultNo, "Left Enter", "はい(&Y)", 1},
        {"Tab twice is back on いいえ", kMbAskDefaultNo, "Tab Tab Enter", "いいえ(&N)", 2},
        {"Left, Right is back on いいえ", kMbAskDefaultNo, "Left Right Enter", "いいえ(&N)", 2},
        {"warning question: Tab to はい, Enter", kMbWarnAskDefaultNo, "Tab Enter", "はい(&Y)", 1},
        {"はい the default: Enter", yesDefault, "Enter", "はい(&Y)", 1},
        {"はい the default: Tab to いいえ, Enter", yesDefault, "Tab Enter", "いいえ(&N)", 2},
        {"はい the default: Right to いいえ, Enter", yesDefault, "Right Enter", "いいえ(&N)", 2},
        {"one button: Tab stays on 閉じる", kMbWarnClose, "Tab Enter", "閉じる", 1},
        {"N on はい answers いいえ", kMbAskDefaultNo, "Left N", "いいえ(&N)", 2},
        {"Y on いいえ answers はい", yesDefault, "Tab Y", "はい(&Y)", 1},
        {"Esc on はい", kMbAskDefaultNo, "Tab Esc", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxDlg box;
        plenartest::ModalKeys keys({c.keys});
        EXPECT_EQ(box.Show("俳句集を保存しますか？", c.flags), c.result);
        EXPECT_EQ(keys.pressed, std::vector<QString>{qFromCp932(c.pressed)});
    }
}

// The dialogs' keys: Tab and Shift+Tab move the focus, Enter presses the
// button that has it, and Enter in a field presses the default button, also
// after the focus has been on another button.
TEST_F(PlenarDialogsTest, DialogKeysPressTheFocusedButton)
{
    const struct {
        const char* what;
        bool settings;  // the settings dialog (its focus starts on 登録), else the page number's
        std::vector<std::string> keys;  // the dialog's, then a dialog it brings up
        const char* pressed;
        int result;
    } cases[] = {
        {"page number: Enter in the field", false, {"Enter"}, "表示(&V)", QDialog::Accepted},
        {"page number: Tab to 中止, Enter", false, {"Tab Tab Enter"}, "中止(&E)", QDialog::Rejected},
        {"page number: Shift+Tab to 中止, Enter", false, {"S-Tab Enter"}, "中止(&E)",
         QDialog::Rejected},
        {"page number: over 中止 back to the field, Enter", false, {"S-Tab Tab Enter"}, "表示(&V)",
         QDialog::Accepted},
        {"settings: Enter at the start", true, {"Enter"}, "登録(&S)", QDialog::Accepted},
        {"settings: Tab to 中止, Enter", true, {"Tab Enter"}, "中止(&E)", QDialog::Rejected},
        {"settings: Shift+Tab to a margin, Enter", true, {"S-Tab Enter"}, "登録(&S)",
         QDialog::Accepted},
        {"settings: Tab to the cover colour, Enter opens the colour dialog", true,
         {"Tab Tab Enter Esc", "Esc"}, "", QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPageNumberDlg number;
        number.count = 10;
        number.number = 5;
        CConfigDlg settings(nullptr, CConfigDlg::Program::Viewer);
        plenartest::ModalKeys keys(c.keys);
        EXPECT_EQ(c.settings ? settings.exec() : number.exec(), c.result);
        ASSERT_EQ(keys.pressed.size(), c.keys.size());
        EXPECT_EQ(keys.pressed[0], qFromCp932(c.pressed));
        if (!c.settings && c.result == QDialog::Accepted) {
            EXPECT_EQ(number.number, 5);
        }
    }
}

TEST_F(PlenarDialogsTest, PageNumberRangeChecks)
{
    const struct {
        const char* text;
        bool accepted;
        const char* message;
    } cases[] = {
        {"0", true, nullptr},
        {"9", true, nullptr},
        {" 4 ", true, nullptr},
        {"-1", false, "頁番号が小さすぎます"},
        {"10", false, "頁番号が大きすぎます"},
        {"", false, "整数を入力してください。"},
        {"abc", false, "整数を入力してください。"},
        {"3頁", false, "整数を入力してください。"},
        {"99999999999", false, "整数を入力してください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        plenartest::RecordingUi ui;
        CPageNumberDlg dlg(nullptr, &ui);
        dlg.minimum = 0;
        dlg.count = 10;
        dlg.show();
        dlg.Edit()->setText(qFromCp932(c.text));
        dlg.ShowButton()->click();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dlg.isVisible(), !c.accepted);
        if (c.message) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.Last(), c.message);
            EXPECT_EQ(ui.messages[0].second, kMbWarnClose);
        } else {
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_EQ(dlg.number, std::atoi(c.text));
        }
    }
    CPageNumberDlg shown;
    shown.number = 5;
    QTimer::singleShot(0, &shown, [&] {
        EXPECT_EQ(shown.Edit()->text(), QStringLiteral("5"));
        testsupport::saveGrab(&shown, "plenar_page_number");
        shown.reject();
    });
    shown.exec();
}

// A fresh current folder, for the life of the object, whose collection
// folder "俳句集" holds the given files (UTF-8 names).
class CollectionFolder {
public:
    explicit CollectionFolder(std::initializer_list<std::string> names)
    {
        for (const std::string& name : names) dir.write(reinterpret_cast<const char*>(u8"俳句集/") + name, "x");
        EXPECT_NE(getcwd(old_, sizeof old_), nullptr);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }
    ~CollectionFolder() { EXPECT_EQ(chdir(old_), 0); }
    testsupport::TempDir dir;

private:
    char old_[4096] = {};
};

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The open dialog of a collection file: a collection is typed as its
// filter names it, in any letter case and whichever filter is chosen; the
// files of the programs' other kinds, which only "全てのファイル (*)" takes,
// by the names Kestrin's dialogs give them; a picture keeps the system's
// name.
TEST_F(PlenarDialogsTest, CollectionFileDialogTypesTheProgramsKindsAlike)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    CollectionFolder folder({U8(u8"折々の句.pld"), U8(u8"旧稿.PLD"), U8(u8"メモ.txt"), U8(u8"句帳.csv"),
                             U8(u8"名句の手帖.kt"), U8(u8"吟行.png")});
    const std::string collection = U8(u8"俳句集ファイル"), text = U8(u8"テキスト形式");
    const struct {
        int filter;
        std::map<std::u16string, std::string> types;  // empty: the system's name
    } cases[] = {
        {0, {{u"折々の句.pld", collection}, {u"旧稿.PLD", collection}}},  // guard
        {1,
         {{u"折々の句.pld", collection} /* guard */, {u"旧稿.PLD", collection} /* guard */, {u"メモ.txt", text},
          {u"句帳.csv", text}, {u"名句の手帖.kt", U8(u8"Kestrin形式")}, {u"吟行.png", ""} /* guard */}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        bool listed = false;
        std::map<QString, testsupport::FileDialogType> types;
        testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
            d->selectNameFilter(d->nameFilters().value(c.filter));
            listed = testsupport::fileDialogTypes(d, int(c.types.size()), types);
            d->reject();
        });
        EXPECT_EQ(ChooseCollectionFile(nullptr), "");
        ASSERT_TRUE(listed);
        for (const auto& [name, type] : c.types) {
            const testsupport::FileDialogType& row = types[QString::fromStdU16String(name)];
            SCOPED_TRACE(QString::fromStdU16String(name).toStdString());
            EXPECT_FALSE(row.system.isEmpty());
            EXPECT_EQ(row.shown.toStdString(), type.empty() ? row.system.toStdString() : type);
        }
    }
}

// The open dialog in a collection folder that holds one collection among
// pictures: the writer turns the filter to 全てのファイル, which brings
// rows enough for the vertical scroll bar, and reads every text of the
// rows in sight whole, the dates to their minutes, with no horizontal
// scroll bar.
TEST_F(PlenarDialogsTest, CollectionFileDialogKeepsEveryColumnWholeAfterTheFilterChange)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    CollectionFolder folder({U8(u8"折々の句.pld")});
    for (int i = 0; i < 40; ++i) folder.dir.write(U8(u8"俳句集/吟行の写真") + std::to_string(i) + ".png", "x");
    bool listed = false, vertical = false, horizontal = true;
    std::vector<std::string> cut;
    testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
        auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(tree && combo);
        const auto rows = [&](int n) {
            const bool shown = testsupport::waitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == n; });
            testsupport::pumpEvents(50);
            testsupport::processEvents();
            return shown;
        };
        listed = rows(1);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        listed = listed && combo->currentIndex() == 1 && rows(41);
        vertical = tree->verticalScrollBar()->isVisible();
        horizontal = tree->horizontalScrollBar()->isVisible();
        cut = testsupport::textsCutInSight(tree);
        testsupport::saveGrab(d, "collection_file_dialog_all_files");
        d->reject();
    });
    EXPECT_EQ(ChooseCollectionFile(nullptr), "");
    ASSERT_TRUE(listed);
    EXPECT_TRUE(vertical) << "the rows need the vertical bar";
    EXPECT_FALSE(horizontal);
    EXPECT_EQ(cut, std::vector<std::string>{});
}

class ConfigDlgTest : public testsupport::GuiTestBase {
protected:
    void Fill(CConfigDlg& d)
    {
        const QStringList listed = CConfigDlg::VerticalFaces();
        ASSERT_GE(listed.size(), 2);
        first = qToCp932(listed[0]);
        second = qToCp932(listed[1]);
        d.faces = {"@ＭＳ 明朝", first, second, "@ＭＳ 明朝", first};
        d.coverColor = 0xC0E0FF;
        d.pageColor = 0xFFFFFF;
        d.numberPosition = -1;
        d.marginTop = 20;
        d.marginBottom = 25;
        d.marginLeft = 15;
        d.marginRight = 10;
    }
    plenartest::RecordingUi ui;
    std::string first, second;  // two listed faces
};

TEST_F(ConfigDlgTest, RoundTrip)
{
    CConfigDlg d(nullptr, CConfigDlg::Program::Viewer, &ui);
    Fill(d);
    d.OnInitDialog();
    d.show();
    processEvents();
    testsupport::saveGrab(&d, "plenar_config_dialog");
    // Listed faces are selected, an unlisted one stays as the text.
    EXPECT_EQ(d.FaceCombo(0)->currentText(), qFromCp932("@ＭＳ 明朝"));
    EXPECT_EQ(d.FaceCombo(1)->currentIndex(), 0);
    EXPECT_EQ(d.FaceCombo(2)->currentIndex(), 1);
    EXPECT_EQ(d.FaceCombo(0)->currentIndex(), -1);
    for (const QString& face : CConfigDlg::VerticalFaces()) EXPECT_TRUE(face.startsWith(u'@'));
    EXPECT_FALSE(d.EdgeRadio()->isChecked());
    EXPECT_FALSE(d.CentreRadio()->isChecked());
    EXPECT_EQ(d.MarginEdit(0)->text(), QStringLiteral("20"));  // top
    EXPECT_EQ(d.MarginEdit(3)->text(), QStringLiteral("10"));  // right
    d.OkButton()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.numberPosition, -1);  // still none chosen
    EXPECT_EQ(d.faces[0], "@ＭＳ 明朝");
    EXPECT_EQ(d.faces[2], second);
    EXPECT_EQ(d.coverColor, 0xC0E0FF);
    EXPECT_EQ(d.marginTop, 20);
    EXPECT_EQ(d.marginBottom, 25);
    EXPECT_EQ(d.marginLeft, 15);
    EXPECT_EQ(d.marginRight, 10);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ConfigDlgTest, ChangesComeBackOnOkOnly)
{
    CConfigDlg d(nullptr, CConfigDlg::Program::Editor, &ui);
    Fill(d);
    d.OnInitDialog();
    d.show();
    d.SetCoverColor(0x102030);
    d.CentreRadio()->setChecked(true);
    d.FaceCombo(4)->setEditText(QString::fromUtf16(u"@IPA P明朝"));
    d.CancelButton()->click();
    EXPECT_EQ(d.coverColor, 0xC0E0FF);
    EXPECT_EQ(d.numberPosition, -1);
    EXPECT_EQ(d.faces[4], first);

    d.OnInitDialog();
    d.show();
    d.SetPageColor(0x102030);
    d.EdgeRadio()->setChecked(true);
    d.FaceCombo(4)->setEditText(QString::fromUtf16(u"@IPA P明朝"));
    d.OkButton()->click();
    EXPECT_EQ(d.pageColor, 0x102030);
    EXPECT_EQ(d.numberPosition, 0);
    EXPECT_EQ(d.faces[4], "@IPA P明朝");
}

TEST_F(ConfigDlgTest, MarginsAreIntegersFrom0To999)
{
    const struct {
        int edit;  // top, bottom, left, right
        const char* text;
        const char* message;  // none: accepted
    } cases[] = {
        {0, "0", nullptr},
        {3, "999", nullptr},
        {1, "1000", "0 から 999 までの整数を入力してください。"},
        {2, "-1", "0 から 999 までの整数を入力してください。"},
        {0, "abc", "整数を入力してください。"},
        {3, "", "整数を入力してください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ui.messages.clear();
        CConfigDlg d(nullptr, CConfigDlg::Program::Editor, &ui);
        Fill(d);
        d.OnInitDialog();
        d.show();
        d.MarginEdit(c.edit)->setText(qFromCp932(c.text));
        d.OkButton()->click();
        if (c.message) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.Last(), c.message);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.marginTop, 20);
        } else {
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
        }
    }
}

// A line break pasted into a margin or the page number ends the insertion,
// with a beep, so the field keeps the number OK takes; a cut paste is one
// undo step, after which the next digit types at the cursor, and the typing
// before it stays undoable.
TEST_F(ConfigDlgTest, APastedLineBreakEndsANumber)
{
    CConfigDlg config(nullptr, CConfigDlg::Program::Editor, &ui);
    Fill(config);
    config.OnInitDialog();
    CPageNumberDlg page(nullptr, &ui);
    page.minimum = 0;
    page.count = 100;
    const struct {
        const char* name;
        QDialog* dialog;
        QLineEdit* field;
        QPushButton* ok;
        std::function<int()> value;
    } fields[] = {
        {"top margin", &config, config.MarginEdit(0), config.OkButton(), [&] { return config.marginTop; }},
        {"page number", &page, page.Edit(), page.ShowButton(), [&] { return page.number; }},
    };
    const testsupport::CutPaste kUndoRows[] = {
        {"a line break", u"23"_s, u"4\r\n5"_s, u"234"_s, -1, 0, u"1"_s},
        {"a character CP932 lacks", u"23"_s, u"4😀"_s, u"234"_s, -1, 0, u"1"_s},
        {"the cursor at the start", u"23"_s, u"1\n"_s, u"123"_s, 0, 0, u"9"_s},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        ui.messages.clear();
        f.dialog->show();
        for (const testsupport::CutPaste& row : kUndoRows) testsupport::expectCutPasteUndoes(f.field, row);
        f.field->clear();
        f.field->setFocus();
        QTest::keyClicks(f.field, "23");
        const int beeps = InputBeepCount();
        QApplication::clipboard()->setText(QStringLiteral("\n5"));
        QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(f.field->text(), QStringLiteral("23"));
        QApplication::clipboard()->setText(QStringLiteral("4\r\n5"));
        QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(f.field->text(), QStringLiteral("234"));
        EXPECT_EQ(InputBeepCount() - beeps, 2);
        QTest::keyClick(f.field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(f.field->text(), QStringLiteral("23"));
        f.ok->click();
        EXPECT_TRUE(ui.messages.empty()) << (ui.messages.empty() ? "" : ui.Last());
        EXPECT_EQ(f.dialog->result(), QDialog::Accepted);
        EXPECT_EQ(f.value(), 23);
    }
}

TEST_F(PlenarDialogsTest, PrintProgressStops)
{
    CPrintWaitDlg progress;
    progress.SetProgress("2/10枚");
    processEvents();
    testsupport::saveGrab(&progress, "plenar_print_progress");
    EXPECT_EQ(progress.CheckCancel(), 0);
    progress.StopButton()->click();
    EXPECT_EQ(progress.CheckCancel(), 1);
    EXPECT_FALSE(progress.isVisible());
}

// Every label, button and group title of the collection programs' dialogs
// (both programs' variants) shows whole in its control at the dialog font,
// inside the dialog and clear of its neighbours. The print dialog is
// checked with the printing tests.
TEST_F(PlenarDialogsTest, EveryTextShowsWhole)
{
    plenartest::RecordingUi ui;
    const auto box = [](const char* text, int flags) {
        return [text, flags]() -> std::unique_ptr<QDialog> {
            auto d = std::make_unique<CMessageBoxDlg>();
            d->OnInitDialog(text, flags);
            return d;
        };
    };
    const auto settings = [&ui](CConfigDlg::Program program) {
        return [&ui, program]() -> std::unique_ptr<QDialog> {
            auto d = std::make_unique<CConfigDlg>(nullptr, program, &ui);
            d->OnInitDialog();
            return d;
        };
    };
    const std::vector<testsupport::DialogToCheck> dialogs = {
        {"settings, editor", settings(CConfigDlg::Program::Editor)},
        {"settings, viewer", settings(CConfigDlg::Program::Viewer)},
        {"message, question", box("俳句集を閉じますか？", 292)},
        {"message, warning", box("ファイルがオープンできません", 48)},
        {"message, a file the system cannot hold", box(kPlenarFileNameRefused, 48)},
        {"page number", [&ui] { return std::make_unique<CPageNumberDlg>(nullptr, &ui); }},
        {"print progress", [] { return std::make_unique<CPrintWaitDlg>(); }},
        {"wait", [] { return std::make_unique<CWaitDlg>(); }},
        {"about, editor", [] { return std::make_unique<CAboutDlg>(PlenarProgram::Editor, nullptr); }},
        {"about, viewer", [] { return std::make_unique<CAboutDlg>(PlenarProgram::Viewer, nullptr); }},
    };
    testsupport::expectEveryTextWhole(dialogs, 1);
}

// The collection programs follow the held keys with nothing but their box
// linked: Y down before the box shows and repeated there answers nothing;
// released and pressed again, it answers はい.
TEST_F(PlenarDialogsTest, AKeyHeldWhenTheBoxShowsAnswersOnlyWhenPressedAgain)
{
    QWidget main;
    main.winId();
    ulong time = 1000;
    const auto send = [&time](QWindow* to, QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_Y, Qt::NoModifier, 0, 0, 0, u"y"_s);
        event.setTimestamp(time += 40);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(to, &event);
    };
    send(main.windowHandle(), QEvent::KeyPress);
    CMessageBoxDlg box;
    bool answeredHeld = true;
    QTimer::singleShot(0, &box, [&] {
        send(box.windowHandle(), QEvent::KeyPress);  // a repeat, as a plain press
        answeredHeld = !box.isVisible();
        send(box.windowHandle(), QEvent::KeyRelease);
        send(box.windowHandle(), QEvent::KeyPress);
        if (box.isVisible()) box.reject();
    });
    EXPECT_EQ(box.Show("俳句集を閉じますか？", kMbAskDefaultNo), 1);
    EXPECT_FALSE(answeredHeld) << "the held Y answered the box";
    send(main.windowHandle(), QEvent::KeyRelease);
}

}  // namespace
