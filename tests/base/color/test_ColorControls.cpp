// The colour controls driven as a user drives them (offscreen, QTest): the
// read-only look, focus colours and hooks, file drops, key forwarding, text
// limits in CP932 bytes, hover hints, Enter on a focused button, and what
// the self-drawn controls paint.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <set>
#include <vector>

#include "base/color/ColorButton.h"
#include "base/color/ColorCheck.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorFrame.h"
#include "base/color/ColorGroup.h"
#include "base/color/ColorRDpush.h"
#include "base/color/ColorRadio.h"
#include "base/color/ColorStatic.h"
#include "base/color/SpreadCombo.h"
#include "base/color/SpreadEdit.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ImeState.h"
#include "support/qt/FieldUndo.h"
#include "support/qt/GuiTestBase.h"

using testsupport::colorRefAt;
using testsupport::grabImage;
using testsupport::processEvents;
using namespace Qt::Literals::StringLiterals;

namespace {

class ColorControls : public testsupport::GuiTestBase {};

// Receives the messages controls post.
class Receiver : public QObject {
public:
    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        QObject* from;
    };
    std::vector<Message> got;

protected:
    void customEvent(QEvent* e) override
    {
        if (e->type() == CControlMessage::messageType()) {
            auto* m = static_cast<CControlMessage*>(e);
            got.push_back({m->message, m->wParam, m->from});
        }
    }
};

void sendEnter(QWidget* w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(w, &e);
}

// The colours seen in the middle of a widget's grab.
std::set<unsigned> coloursIn(const QImage& img, const QRect& r)
{
    std::set<unsigned> s;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) s.insert(colorRefAt(img, x, y));
    return s;
}

// Activates a top-level window so that focus changes take place.
void activate(QWidget* top)
{
    top->show();
    QApplication::setActiveWindow(top);
    top->activateWindow();
    (void)QTest::qWaitForWindowActive(top);
    processEvents();
}

}  // namespace

TEST_F(ColorControls, EditCreatedDisabledHasTheReadOnlyLook)
{
    QWidget top;
    CColorEdit edit(&top, CColorEdit::StyleDisabled);
    edit.setGeometry(5, 5, 120, 24);
    activate(&top);

    EXPECT_TRUE(edit.isEnabled());
    EXPECT_EQ(edit.IsEditable(), 0);
    EXPECT_EQ(edit.EditWidget()->focusPolicy(), Qt::NoFocus);
    const QImage img = grabImage(&edit);
    EXPECT_EQ(colorRefAt(img, img.width() / 2, img.height() / 2), GetSysColor(SysColor::BtnFace));
    EXPECT_EQ(edit.GetColor(3), static_cast<int>(GetSysColor(SysColor::GrayText)));

    QTest::keyClicks(edit.LineEdit(), "abc");
    QTest::mouseClick(edit.LineEdit(), Qt::LeftButton);
    QTest::mouseClick(edit.LineEdit(), Qt::RightButton);
    EXPECT_EQ(edit.GetWindowText(), "");
    EXPECT_FALSE(edit.EditWidget()->hasFocus());

    EXPECT_EQ(edit.SetEditable(1), 0);
    EXPECT_EQ(edit.EditWidget()->focusPolicy(), Qt::StrongFocus);
    QTest::keyClicks(edit.LineEdit(), "abc");
    EXPECT_EQ(edit.GetWindowText(), "abc");
    const QImage normal = grabImage(&edit);
    EXPECT_EQ(colorRefAt(normal, normal.width() - 8, normal.height() / 2),
              GetSysColor(SysColor::Window));
}

TEST_F(ColorControls, SetEditableResults)
{
    struct Case {
        int before, arg, result, after;
    } cases[] = {{1, 1, 1, 1}, {1, 2, 1, 0}, {1, 0, 1, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, -1, 0, 0}};
    for (const Case& c : cases) {
        CColorEdit edit(nullptr, c.before ? 0u : unsigned(CColorEdit::StyleDisabled));
        CColorCombo combo(nullptr, c.before ? 0u : unsigned(CColorCombo::StyleDisabled));
        EXPECT_EQ(edit.SetEditable(c.arg), c.result);
        EXPECT_EQ(edit.IsEditable(), c.after);
        EXPECT_EQ(combo.SetEditable(c.arg), c.result);
        EXPECT_EQ(combo.IsSelectable(), c.after);
    }
}

TEST_F(ColorControls, DoubleClicksReachAReadOnlyEditButNotAReadOnlyCombo)
{
    QWidget top;
    CColorEdit edit(&top, CColorEdit::StyleDisabled);
    edit.setGeometry(5, 5, 160, 24);
    edit.SetWindowText("hello world");
    CColorCombo combo(&top, CColorCombo::StyleDropDown | CColorCombo::StyleDisabled);
    combo.setGeometry(5, 40, 160, 24);
    combo.SetWindowText("hello world");
    activate(&top);

    QTest::mouseDClick(edit.LineEdit(), Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_FALSE(edit.LineEdit()->selectedText().isEmpty());
    QTest::mouseDClick(combo.lineEdit(), Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_TRUE(combo.lineEdit()->selectedText().isEmpty());

    combo.AddString("one");
    combo.AddString("two");
    combo.SetCurSel(0);
    QTest::keyClick(&combo, Qt::Key_Down);
    QTest::mouseClick(&combo, Qt::LeftButton);
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_FALSE(combo.view()->isVisible());
}

TEST_F(ColorControls, FocusedColoursEvenInTheReadOnlyLook)
{
    QWidget top;
    QPushButton other(&top);
    other.setGeometry(5, 60, 40, 20);
    CColorEdit edit(&top, CColorEdit::StyleDisabled);
    edit.setGeometry(5, 5, 120, 24);
    const int table[] = {8, 0x0000FF, 2, 0x00FF00, 9, 0x123456, -1};
    edit.SetColors(table);
    activate(&top);
    other.setFocus();
    processEvents();
    EXPECT_EQ(colorRefAt(grabImage(&edit), 60, 12), 0x123456u);
    edit.setFocus();
    processEvents();
    ASSERT_TRUE(edit.EditWidget()->hasFocus());
    EXPECT_EQ(colorRefAt(grabImage(&edit), 60, 12), 0x0000FFu);
}

namespace {
struct HookCall {
    void* control;
    QWidget* other;
    int gained;
};
std::vector<HookCall> g_hookCalls;
void editHook(CColorEdit* c, QWidget* other, int gained) { g_hookCalls.push_back({c, other, gained}); }
void comboHook(CColorCombo* c, int gained) { g_hookCalls.push_back({c, nullptr, gained}); }
}  // namespace

TEST_F(ColorControls, FocusHooksReportEveryChange)
{
    QWidget top;
    QPushButton button(&top);
    button.setGeometry(5, 90, 40, 20);
    CColorEdit edit(&top);
    edit.setGeometry(5, 5, 120, 24);
    CColorCombo combo(&top);
    combo.setGeometry(5, 40, 120, 24);
    edit.FocusHook = &editHook;
    combo.FocusHook = &comboHook;
    activate(&top);
    button.setFocus();
    processEvents();
    g_hookCalls.clear();

    edit.setFocus();
    combo.setFocus();
    button.setFocus();
    processEvents();
    ASSERT_EQ(g_hookCalls.size(), 4u);
    EXPECT_EQ(g_hookCalls[0].control, &edit);
    EXPECT_EQ(g_hookCalls[0].gained, 1);
    EXPECT_EQ(g_hookCalls[0].other, &button);  // the window that lost the focus
    EXPECT_EQ(g_hookCalls[1].gained, 0);
    EXPECT_EQ(g_hookCalls[1].other, &combo);  // the window that receives it
    EXPECT_EQ(g_hookCalls[2].control, &combo);
    EXPECT_EQ(g_hookCalls[2].gained, 1);
    EXPECT_EQ(g_hookCalls[3].control, &combo);
    EXPECT_EQ(g_hookCalls[3].gained, 0);
}

namespace {
int g_dropHookResult = 1;
std::string g_dropHookSaw;
int dropHook(CColorEdit*, char* path)
{
    g_dropHookSaw = path;
    return g_dropHookResult;
}
}  // namespace

TEST_F(ColorControls, DroppedFiles)
{
    struct Case {
        const char* name;
        unsigned style;
        int nameMode;
        int hookResult;  // -1: no hook
        std::vector<QString> files;
        std::string expected;
    } cases[] = {
        {"whole path", CColorEdit::StyleAcceptFiles, 0, -1, {QString::fromStdU16String(u"/tmp/句帳/memo.txt")},
         "/tmp/句帳/memo.txt"},
        {"name and extension", CColorEdit::StyleAcceptFiles, 1, -1,
         {QString::fromStdU16String(u"/tmp/句帳/memo.txt")}, "memo.txt"},
        {"first file only", CColorEdit::StyleAcceptFiles, 1, -1, {"/a/one.csv", "/b/two.csv"}, "one.csv"},
        {"hook refuses", CColorEdit::StyleAcceptFiles, 0, 0, {"/a/one.csv"}, "before"},
        {"hook accepts", CColorEdit::StyleAcceptFiles, 0, 1, {"/a/one.csv"}, "/a/one.csv"},
        {"no drops accepted", 0, 0, -1, {"/a/one.csv"}, "before"},
        {"read-only look", CColorEdit::StyleAcceptFiles | CColorEdit::StyleDisabled, 0, -1,
         {"/a/one.csv"}, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CColorEdit edit(nullptr, c.style);
        edit.SetWindowText("before");
        edit.SetColor(100, static_cast<ColorRef>(c.nameMode), 0);
        EXPECT_EQ(edit.GetColor(100), c.nameMode);
        g_dropHookResult = c.hookResult;
        edit.DropFileHook = c.hookResult >= 0 ? &dropHook : nullptr;
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : c.files) urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(edit.EditWidget(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(edit.EditWidget(), &drop);
        EXPECT_EQ(edit.GetWindowText(), c.expected);
    }
    // The read-only look drops the accepting style; the normal look brings it back.
    CColorEdit edit(nullptr, CColorEdit::StyleAcceptFiles | CColorEdit::StyleDisabled);
    edit.SetEditable(1);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/x/y.txt")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(edit.EditWidget(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(edit.EditWidget(), &drop);
    EXPECT_EQ(edit.GetWindowText(), "/x/y.txt");
}

TEST_F(ColorControls, KeyForwarding)
{
    Receiver receiver;
    CColorEdit edit;
    const std::uint8_t keys[] = {vk::F1 + 1, vk::Down};
    edit.SetKeyForward(keys, 2, &receiver, 777);
    QTest::keyClick(edit.LineEdit(), Qt::Key_F2, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(edit.LineEdit(), Qt::Key_Down);
    QTest::keyClicks(edit.LineEdit(), "ab");
    processEvents();
    ASSERT_EQ(receiver.got.size(), 2u);
    EXPECT_EQ(receiver.got[0].message, 777u);
    EXPECT_EQ(receiver.got[0].wParam, std::uintptr_t(0x71 | 0x20000000 | 0x40000000));
    EXPECT_EQ(receiver.got[0].from, &edit);
    EXPECT_EQ(receiver.got[1].wParam, std::uintptr_t(vk::Down));
    EXPECT_EQ(edit.GetWindowText(), "ab");

    std::uint8_t many[256] = {};
    edit.SetKeyForward(many, 300, &receiver, 1);
    EXPECT_EQ(edit.KeyForwardCount(), 256);
    edit.SetKeyForward(many, -4, &receiver, 1);
    EXPECT_EQ(edit.KeyForwardCount(), 0);
}

TEST_F(ColorControls, TextLimitCountsCp932Bytes)
{
    CColorEdit edit;
    edit.SetLimitText(5);
    QLineEdit* le = edit.LineEdit();
    le->insert(qFromCp932("あいう"));  // 6 bytes: what fits is kept
    EXPECT_EQ(edit.GetWindowText(), "あい");
    le->insert("abc");
    EXPECT_EQ(edit.GetWindowText(), "あいa");
    le->insert("d");
    EXPECT_EQ(edit.GetWindowTextLength(), 5);
    edit.SetWindowText("");
    le->insert(qFromCp932("abcdあ"));  // a double-byte character is never split
    EXPECT_EQ(edit.GetWindowText(), "abcd");
    // A character CP932 has no code for is left out rather than lost later.
    CColorEdit free;
    free.LineEdit()->insert(QString::fromUtf8("a\xF0\x9F\x98\x80" "b"));
    EXPECT_EQ(free.GetWindowText(), "ab");

    // What the field refuses whole, a letter in a digits field or more
    // characters than its character limit, goes with a beep.
    CColorEdit digits(nullptr, CColorEdit::StyleNumber);
    int beeps = InputBeepCount();
    digits.LineEdit()->insert("12a");
    EXPECT_EQ(InputBeepCount() - beeps, 1);
    digits.LineEdit()->insert("12");
    EXPECT_EQ(digits.GetWindowText(), "12");
    EXPECT_EQ(InputBeepCount() - beeps, 1);

    CColorEdit memo(nullptr, CColorEdit::StyleMultiLine | CColorEdit::StyleWantReturn);
    memo.SetLimitText(6);
    memo.TextEdit()->insertPlainText("ab\ncd");  // CR LF counts two: 6 bytes
    EXPECT_EQ(memo.GetWindowText(), "ab\r\ncd");
    memo.TextEdit()->insertPlainText("e");
    EXPECT_EQ(memo.GetWindowText(), "ab\r\ncd");
    memo.SetWindowText("x\r\ny");
    EXPECT_EQ(memo.TextEdit()->toPlainText(), "x\ny");

    // A character limit: a double-byte character and a line break count one each.
    CColorEdit body(nullptr, CColorEdit::StyleMultiLine | CColorEdit::StyleWantReturn);
    body.SetLimitChars(4);
    body.TextEdit()->insertPlainText(qFromCp932("あい\nう"));
    EXPECT_EQ(body.GetWindowText(), "あい\r\nう");
    body.TextEdit()->insertPlainText("x");
    EXPECT_EQ(body.GetWindowText(), "あい\r\nう");
    CColorEdit line;
    line.SetLimitChars(2);
    beeps = InputBeepCount();
    line.LineEdit()->insert(qFromCp932("あいう"));
    EXPECT_EQ(line.GetWindowText(), "");
    EXPECT_EQ(InputBeepCount() - beeps, 1);
    line.LineEdit()->insert(qFromCp932("あい"));
    EXPECT_EQ(line.GetWindowText(), "あい");
    EXPECT_EQ(InputBeepCount() - beeps, 1);
}

TEST_F(ColorControls, HoverHintIsWrittenOncePerEntry)
{
    QWidget top;
    CColorStatic status(&top);
    CColorEdit edit(&top);
    CColorButton button(&top);
    CColorCheck check(&top);
    edit.SetHint(&status, "入力欄の説明");
    button.SetHint(&status, "ボタンの説明");
    check.SetHint(&status, "チェックの説明");
    SetLastHovered(nullptr);

    sendEnter(&edit);
    EXPECT_EQ(status.GetWindowText(), "入力欄の説明");
    EXPECT_EQ(GetLastHovered(), &edit);
    status.SetText("changed meanwhile");
    sendEnter(&edit);  // the same control again: nothing is written
    EXPECT_EQ(status.GetWindowText(), "changed meanwhile");
    sendEnter(&button);
    EXPECT_EQ(status.GetWindowText(), "ボタンの説明");
    sendEnter(&check);
    EXPECT_EQ(status.GetWindowText(), "チェックの説明");

    // A label that is its own hint window shows the hint in itself.
    CColorStatic label(&top);
    label.SetHint(&label, "ラベル");
    sendEnter(&label);
    EXPECT_EQ(label.GetWindowText(), "ラベル");
}

TEST_F(ColorControls, BrushCacheAndColourTables)
{
    FreeSolidBrushes();
    const QBrush* a = GetSolidBrush(0x102030);
    EXPECT_EQ(GetSolidBrush(0x102030), a);
    EXPECT_NE(GetSolidBrush(0x102031), a);
    EXPECT_EQ(SolidBrushCount(), 2);
    EXPECT_EQ(a->color(), QColor(0x30, 0x20, 0x10));
    FreeSolidBrushes();
    EXPECT_EQ(SolidBrushCount(), 0);

    CColorButton b1, b2;
    CColorButton* list[] = {&b1, &b2, nullptr};
    const int table[] = {1, 0x0000FF, 55, 1, 101, 1, -1};
    EXPECT_EQ(ApplyColorTable(list, table), 2);
    EXPECT_EQ(b2.GetColor(1), 0x0000FF);
    EXPECT_EQ(b2.GetColor(101), 1);
    EXPECT_EQ(b2.GetColor(55), -1);  // unknown codes are ignored
    CColorEdit e;
    EXPECT_EQ(e.GetColor(4), -1);
    EXPECT_EQ(e.GetColor(101), -1);
}

TEST_F(ColorControls, EnterOnAFocusedButtonClicksIt)
{
    QDialog dialog;
    CColorButton colour("色(&C)", &dialog);
    colour.setGeometry(5, 5, 80, 24);
    QPushButton def("既定", &dialog);
    def.setGeometry(100, 5, 80, 24);
    def.setDefault(true);
    QSignalSpy colourClicks(&colour, &QAbstractButton::clicked);
    QSignalSpy defaultClicks(&def, &QAbstractButton::clicked);
    activate(&dialog);
    colour.setFocus();
    processEvents();
    QTest::keyClick(&colour, Qt::Key_Return);
    EXPECT_EQ(colourClicks.count(), 0);  // the click comes after the key
    processEvents();
    EXPECT_EQ(colourClicks.count(), 1);
    EXPECT_EQ(defaultClicks.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ColorControls, ButtonCaptionShadow)
{
    struct Case {
        bool enabled;
        int shadowOn;
        bool shadowSeen;
    } cases[] = {{true, 0, false}, {true, 1, true}, {false, 0, true}, {false, 1, true}};
    QFont big;
    big.setPixelSize(28);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << c.shadowOn);
        CColorButton b("WW");
        b.SetCaptionFont(&big);
        const int table[] = {1, 0x0000FF, 3, 0x0000FF, 4, 0x00FF00, 6, 0x00FF00, 101, c.shadowOn, -1};
        b.SetColors(table);
        b.setEnabled(c.enabled);
        b.resize(100, 50);
        const std::set<unsigned> seen = coloursIn(grabImage(&b), QRect(5, 5, 90, 40));
        EXPECT_TRUE(seen.count(0x0000FF));
        EXPECT_EQ(seen.count(0x00FF00) > 0, c.shadowSeen);
    }
}

TEST_F(ColorControls, LabelPaintsOnlyWhatItIsGiven)
{
    QWidget back;
    back.setAutoFillBackground(true);
    QPalette pal = back.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0xEE));
    back.setPalette(pal);
    back.resize(160, 40);
    CColorStatic label("W", &back);
    label.setGeometry(0, 0, 160, 40);
    QFont big;
    big.setPixelSize(30);
    big.setBold(true);
    label.SetLabelFont(&big);
    label.SetColor(1, 0x00FF00);
    // Transparent, no frame: besides the text only the window behind shows.
    std::set<unsigned> seen = coloursIn(grabImage(&back), QRect(100, 2, 50, 30));
    EXPECT_EQ(seen, std::set<unsigned>{0xEE0000});
    // Disabled with shadow offset 0: the shadow is drawn one pixel away.
    label.SetColor(3, 0x0000FF);
    label.SetColor(6, 0xFFFF00);
    label.setEnabled(false);
    seen = coloursIn(grabImage(&back), QRect(0, 0, 40, 40));
    EXPECT_TRUE(seen.count(0x0000FF));
    EXPECT_TRUE(seen.count(0xFFFF00));
    EXPECT_FALSE(seen.count(0x00FF00));
    // With a background and a frame.
    label.setEnabled(true);
    label.SetColor(7, 0x808000);
    label.SetColor(104, 1);
    label.SetColor(10, 0x000080);
    const QImage img = grabImage(&back);
    EXPECT_EQ(colorRefAt(img, 0, 20), 0x000080u);
    EXPECT_EQ(colorRefAt(img, 120, 20), 0x808000u);
}

TEST_F(ColorControls, GroupFrameLiesAtTheCaptionOffset)
{
    CColorGroup group;
    group.resize(120, 60);
    group.SetColor(7, 0x00FFFF);
    QImage img = grabImage(&group);
    EXPECT_EQ(colorRefAt(img, 60, 5), 0x808080u);   // shadow line
    EXPECT_EQ(colorRefAt(img, 60, 6), 0xFFFFFFu);   // highlight below it
    EXPECT_EQ(colorRefAt(img, 60, 58), 0x808080u);  // bottom shadow line
    group.SetText("句会");
    img = grabImage(&group);
    // The caption blanks the frame line behind it with its background.
    EXPECT_TRUE(coloursIn(img, QRect(8, 0, 20, 12)).count(0x00FFFF));
    group.SetColor(102, 10);
    EXPECT_EQ(colorRefAt(grabImage(&group), 100, 10), 0x808080u);
}

TEST_F(ColorControls, CheckBoxStateBelongsToTheOwner)
{
    QWidget top;
    CColorCheck check("季語", &top);
    check.setGeometry(5, 5, 100, 20);
    check.SetColor(7, 0x00FF00);
    QSignalSpy clicks(&check, &QAbstractButton::clicked);
    activate(&top);
    QTest::mouseClick(&check, Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(check.GetCheckState(), 0);
    const QImage unchecked = grabImage(&check);
    // A 20-pixel control with box size 12: the box starts 4 pixels down.
    EXPECT_EQ(colorRefAt(unchecked, 0, 3), 0x00FF00u);
    EXPECT_EQ(colorRefAt(unchecked, 0, 4), GetSysColor(SysColor::BtnShadow));
    EXPECT_EQ(colorRefAt(unchecked, 0, 16), 0x00FF00u);
    check.SetColor(10, 0x0000FF);
    check.SetCheckState(1);
    EXPECT_TRUE(coloursIn(grabImage(&check), QRect(0, 4, 12, 12)).count(0x0000FF));
    EXPECT_FALSE(coloursIn(unchecked, QRect(0, 4, 12, 12)).count(0x0000FF));

    CColorRadio radio("春");
    radio.resize(100, 20);
    radio.SetColor(10, 0x0000FF);
    EXPECT_EQ(radio.GetColor(103), 2);
    EXPECT_EQ(radio.GetColor(105), -1);
    radio.SetCheckState(1);
    EXPECT_TRUE(coloursIn(grabImage(&radio), QRect(0, 4, 12, 12)).count(0x0000FF));

    CColorRDpush push("上詰");
    push.resize(60, 24);
    push.SetColor(8, 0x00FFFF);
    EXPECT_FALSE(coloursIn(grabImage(&push), QRect(10, 8, 40, 8)).count(0x00FFFF));
    push.SetCheckState(1);
    EXPECT_TRUE(coloursIn(grabImage(&push), QRect(10, 8, 40, 8)).count(0x00FFFF));
}

TEST_F(ColorControls, FrameLeavesGapsForWindowsOnIt)
{
    QWidget top;
    top.setAutoFillBackground(true);
    QPalette pal = top.palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0, 0));
    top.setPalette(pal);
    top.resize(240, 80);
    CColorFrame frame(&top);
    frame.setGeometry(10, 10, 220, 60);
    frame.SetColor(106, 1);
    frame.SetColor(7, 0x00FF00);
    QPushButton b1(&top), b2(&top), b3(&top);
    b1.setGeometry(20, 30, 40, 20);
    b2.setGeometry(80, 30, 40, 20);
    b3.setGeometry(140, 30, 40, 20);
    QWidget* row[] = {&b1, &b2, &b3};
    frame.SetGaps(row, 3, 0);
    ASSERT_EQ(frame.GapCountX(), 6);
    ASSERT_EQ(frame.GapCountY(), 2);
    EXPECT_EQ(frame.GapsX()[0], 10);  // frame coordinates
    EXPECT_EQ(frame.GapsY()[0], 20);
    b1.hide();
    b2.hide();
    b3.hide();
    const QImage img = grabImage(&top);
    for (QWidget* b : row) {
        const QRect r = b->geometry();
        EXPECT_EQ(colorRefAt(img, r.center().x(), r.center().y()), 0x0000FFu);  // the hole
        EXPECT_EQ(colorRefAt(img, r.center().x(), r.top() - 1), 0x00FF00u);
        EXPECT_EQ(colorRefAt(img, r.left() - 1, r.center().y()), 0x00FF00u);
    }
    EXPECT_EQ(colorRefAt(img, 200, 40), 0x00FF00u);

    // More windows than the lists hold: the first four are taken.
    QWidget* five[] = {&b1, &b2, &b3, &b1, &b2};
    frame.SetGaps(five, 5, 0);
    EXPECT_EQ(frame.GapCountX(), 8);
    frame.SetGaps(five, 2, 7);  // unknown mode: unchanged
    EXPECT_EQ(frame.GapCountX(), 8);

    // Code 9 is the background a disabled frame paints.
    CColorFrame plain;
    plain.resize(50, 30);
    plain.SetColor(106, 1);
    plain.SetColor(9, 0x0000FF);
    plain.setEnabled(false);
    EXPECT_EQ(colorRefAt(grabImage(&plain), 25, 15), 0x0000FFu);
}

TEST_F(ColorControls, ComboListOperations)
{
    CColorCombo combo;
    for (const char* t : {"春", "夏", "Autumn", "autumn"}) combo.AddString(t);
    EXPECT_EQ(combo.FindStringExact(-1, "AUTUMN"), 2);
    EXPECT_EQ(combo.FindStringExact(2, "autumn"), 3);
    EXPECT_EQ(combo.FindStringExact(3, "autumn"), 2);  // the search wraps
    EXPECT_EQ(combo.FindStringExact(-1, "冬"), -1);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetWindowText(), "夏");
    EXPECT_EQ(combo.SetCurSel(9), -1);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.SetItemData(0, 9), 0);
    EXPECT_EQ(combo.GetItemData(0), 9);
    EXPECT_EQ(combo.GetItemData(7), -1);
    EXPECT_EQ(combo.GetLBText(0), "春");
    EXPECT_EQ(combo.DeleteString(0), 3);

    CColorCombo editable(nullptr, CColorCombo::StyleDropDown);
    editable.LimitText(4);
    editable.lineEdit()->insert(qFromCp932("あいう"));
    EXPECT_EQ(editable.GetWindowText(), "あい");
    editable.lineEdit()->insert(qFromCp932("a"));
    EXPECT_EQ(editable.GetWindowText(), "あい");
}

TEST_F(ColorControls, FocusHooksSwitchTheInputMethodPerField)
{
    QWidget top;
    CColorEdit haiku(&top);
    haiku.setGeometry(5, 5, 120, 24);
    CColorEdit year(&top, CColorEdit::StyleNumber | CColorEdit::StyleRight);
    year.setGeometry(5, 40, 60, 24);
    CColorCombo season(&top);
    season.setGeometry(5, 75, 80, 24);
    haiku.FocusHook = [](CColorEdit* c, QWidget*, int gained) {
        if (gained) ime::SetOpen(c, true);
    };
    year.FocusHook = [](CColorEdit* c, QWidget*, int gained) {
        if (gained) ime::SetOpen(c, false);
    };
    season.FocusHook = [](CColorCombo* c, int gained) {
        if (gained) ime::SetOpen(c, false);
    };
    activate(&top);
    year.setFocus();
    processEvents();
    EXPECT_FALSE(ime::IsOpen(&year));
    EXPECT_FALSE(year.EditWidget()->testAttribute(Qt::WA_InputMethodEnabled));
    haiku.setFocus();
    processEvents();
    EXPECT_TRUE(ime::IsOpen(&haiku));
    EXPECT_TRUE(haiku.EditWidget()->testAttribute(Qt::WA_InputMethodEnabled));
    season.setFocus();
    processEvents();
    EXPECT_FALSE(ime::IsOpen(&season));
    // The state holds until a hook changes it again.
    year.setFocus();
    haiku.setFocus();
    processEvents();
    EXPECT_TRUE(ime::IsOpen(&haiku));
    EXPECT_FALSE(ime::IsOpen(&year));
}

TEST_F(ColorControls, DestroyingAFocusedFieldReportsNothing)
{
    QWidget top;
    auto* edit = new CColorEdit(&top, CColorEdit::StyleMultiLine);
    edit->setGeometry(5, 5, 120, 40);
    edit->FocusHook = &editHook;
    activate(&top);
    edit->setFocus();
    processEvents();
    g_hookCalls.clear();
    delete edit;
    processEvents();
    EXPECT_TRUE(g_hookCalls.empty());
}

namespace {

// Ways a writer puts text into a line edit. The text is on the clipboard
// (the drop carries it itself); the cursor is at the end of the field.
enum class Insert { CtrlV, ShiftInsert, ContextMenu, Drop };

void insertInto(QLineEdit* le, const QString& text, Insert how)
{
    QApplication::clipboard()->setText(text);
    switch (how) {
    case Insert::CtrlV: QTest::keyClick(le, Qt::Key_V, Qt::ControlModifier); break;
    case Insert::ShiftInsert: QTest::keyClick(le, Qt::Key_Insert, Qt::ShiftModifier); break;
    case Insert::ContextMenu: {
        // The line edit pops its own menu up and returns.
        QAction* paste = testsupport::contextMenuAction(le, QKeySequence::Paste);
        ASSERT_NE(paste, nullptr);
        paste->trigger();
        testsupport::closePopups();
        break;
    }
    case Insert::Drop: {
        QMimeData mime;
        mime.setText(text);
        const QPointF at(le->width() - 3, le->height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(le, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(le, &drop);
        break;
    }
    }
    processEvents();
}

}  // namespace

// A single-line field, the grid's in-cell editors among them, keeps an
// insertion up to its first line break (CR, LF or CR LF) by every way text
// comes in, then fits it to the limit, with a beep when anything was left
// out; a memo keeps its line breaks.
TEST_F(ColorControls, ALineBreakEndsAnInsertionIntoASingleLineField)
{
    QWidget top;
    top.resize(400, 200);
    auto* edit = new CColorEdit(&top);
    auto* cellEdit = new CSpreadEdit(&top);
    auto* combo = new CColorCombo(&top, CColorCombo::StyleDropDown);
    auto* cellCombo = new CSpreadCombo(&top, CColorCombo::StyleDropDown);
    edit->SetLimitText(6);
    cellEdit->SetLimitText(6);
    combo->LimitText(6);
    cellCombo->LimitText(6);
    const struct Field {
        const char* name;
        CWindowText* text;
        QLineEdit* line;
    } kFields[] = {
        {"edit", edit, edit->LineEdit()},
        {"in-cell edit", cellEdit, cellEdit->LineEdit()},
        {"combo", combo, combo->lineEdit()},
        {"in-cell combo", cellCombo, cellCombo->lineEdit()},
    };
    int y = 5;
    for (const Field& f : kFields) {
        dynamic_cast<QWidget*>(f.text)->setGeometry(5, y, 300, 24);
        y += 30;
    }
    activate(&top);
    const struct Case {
        const char* what;
        QString paste;
        const char* after;  // the field held "x"
        bool beep;
    } kCases[] = {
        {"no break", u"ab"_s, "xab", false},
        {"LF", u"ab\ncd"_s, "xab", true},
        {"CR", u"ab\rcd"_s, "xab", true},
        {"CR LF", u"ab\r\ncd"_s, "xab", true},
        {"starting with a break", u"\r\nab"_s, "x", true},
        {"the kept part fitted to the limit", u"abcdefgh\nij"_s, "xabcde", true},
        {"a double-byte character before the break", u"あいう\nえ"_s, "xあい", true},
    };
    const struct Way {
        const char* name;
        Insert how;
    } kWays[] = {{"Ctrl+V", Insert::CtrlV},
                 {"Shift+Insert", Insert::ShiftInsert},
                 {"context menu", Insert::ContextMenu},
                 {"drop", Insert::Drop}};
    for (const Field& f : kFields) {
        for (const Way& w : kWays) {
            for (const Case& c : kCases) {
                SCOPED_TRACE(std::string(f.name) + ", " + w.name + ", " + c.what);
                f.text->SetWindowText("x");
                f.line->setFocus();
                f.line->end(false);
                const int beeps = InputBeepCount();
                insertInto(f.line, c.paste, w.how);
                EXPECT_EQ(f.text->GetWindowText(), c.after);
                EXPECT_EQ(InputBeepCount() - beeps, c.beep ? 1 : 0);
            }
        }
    }
    // A text set whole is the field's text as it is.
    edit->SetWindowText("a\nb");
    EXPECT_EQ(edit->GetWindowText(), "a\nb");

    // The memo keeps its breaks, CR LF counting two bytes of its limit.
    auto* memo = new CColorEdit(&top, CColorEdit::StyleMultiLine | CColorEdit::StyleWantReturn);
    memo->setGeometry(5, y, 300, 60);
    memo->SetLimitText(8);
    memo->SetWindowText("");  // as a dialog fills it
    memo->show();
    memo->TextEdit()->setFocus();
    QApplication::clipboard()->setText(u"ab\ncd\nef"_s);
    const int beeps = InputBeepCount();
    QTest::keyClick(memo->TextEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->GetWindowText(), "ab\r\ncd\r\n");
    EXPECT_EQ(InputBeepCount() - beeps, 1);
    EXPECT_FALSE(testsupport::saveGrab(&top, "ColorControls_line_break_paste").empty());
}


// An insertion the field cuts (at a line break, at the limit, characters
// CP932 lacks) is one undo step: 元に戻す(U) or Ctrl+Z gives back exactly
// the text, cursor and selection before it, so the next key types at the
// cursor and replaces nothing, and the typing before it stays undoable.
TEST_F(ColorControls, ACutInsertionIsOneUndoStep)
{
    QWidget top;
    top.resize(400, 220);
    auto* edit = new CColorEdit(&top);
    auto* combo = new CColorCombo(&top, CColorCombo::StyleDropDown);
    auto* memo = new CColorEdit(&top, CColorEdit::StyleMultiLine | CColorEdit::StyleWantReturn);
    auto* cellEdit = new CSpreadEdit(&top);
    auto* cellCombo = new CSpreadCombo(&top, CColorCombo::StyleDropDown);
    edit->SetLimitText(9);
    combo->LimitText(9);
    memo->SetLimitText(9);
    cellEdit->SetLimitText(9);
    cellCombo->LimitText(9);
    edit->setGeometry(5, 5, 300, 24);
    combo->setGeometry(5, 35, 300, 24);
    memo->setGeometry(5, 65, 300, 60);
    cellEdit->setGeometry(5, 130, 300, 24);
    cellCombo->setGeometry(5, 160, 300, 24);
    const struct Field {
        const char* name;
        QWidget* input;
    } kFields[] = {
        {"edit", edit->LineEdit()},
        {"combo", combo->lineEdit()},
        {"memo", memo->TextEdit()},
        {"in-cell edit", cellEdit->LineEdit()},
        {"in-cell combo", cellCombo->lineEdit()},
    };
    activate(&top);
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        for (const testsupport::UndoCase& c : testsupport::undoCases()) {
            testsupport::CutPaste row = c.single;
            if (f.input == memo->TextEdit()) {
                if (c.memo.isEmpty()) continue;
                row.pasted = c.memo;
            }
            const int beeps = InputBeepCount();
            testsupport::expectCutPasteUndoes(f.input, row);
            EXPECT_EQ(InputBeepCount() - beeps, 4);  // one a paste
        }
    }
    // A field emptied by deleting its selected text: the undo takes back the
    // paste alone, and the next one the deletion.
    for (const Field& f : kFields) {
        auto* line = qobject_cast<QLineEdit*>(f.input);
        if (!line) continue;
        SCOPED_TRACE(std::string(f.name) + ", emptied");
        line->setText(QString());
        line->setFocus();
        testsupport::typeText(line, u"ab"_s);
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(line, Qt::Key_Delete);
        QApplication::clipboard()->setText(u"X\nY"_s);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(line->text(), u"X"_s);
        QTest::keyClick(line, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(line->text(), QString());
        QTest::keyClick(line, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(line->text(), u"ab"_s);
    }
    // Enter in the memo with no room for a line break (CR LF, two bytes)
    // makes none, with a beep, and the typing before it stays undoable.
    for (const char* typed : {"abcdefghi", "abcdefgh"}) {
        SCOPED_TRACE(typed);
        memo->SetWindowText("");
        memo->TextEdit()->setFocus();
        QTest::keyClicks(memo->TextEdit(), typed);
        const int beeps = InputBeepCount();
        QTest::keyClick(memo->TextEdit(), Qt::Key_Return);
        EXPECT_EQ(memo->GetWindowText(), typed);
        EXPECT_EQ(InputBeepCount() - beeps, 1);
        QTest::keyClick(memo->TextEdit(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(memo->GetWindowText(), "");
    }
    // The memo's undo after more edits: a cut paste undone and made again
    // by the menu's 貼り付け into a selection undoes to that selection, not
    // to the cursor of the first; an insertion by the program after typing
    // undoes as the editor puts it, not to the cursor of the last key typed.
    // A paste that goes in whole, after Ctrl+Home, undoes to the start too.
    {
        QPlainTextEdit* text = memo->TextEdit();
        auto undoThenType = [&](const char* what, const QString& want) {
            SCOPED_TRACE(what);
            QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
            testsupport::typeText(text, u"x"_s);
            EXPECT_EQ(text->toPlainText(), want);
        };
        memo->SetWindowText("");
        text->setFocus();
        testsupport::typeText(text, u"ab"_s);
        QApplication::clipboard()->setText(u"X😀Y"_s);
        memo->SetSel(0, 0);
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(text->textCursor().position(), 0);
        memo->SetSel(1, 2);
        QAction* paste = testsupport::contextMenuAction(text, QKeySequence::Paste);
        ASSERT_NE(paste, nullptr);
        paste->trigger();
        testsupport::closePopups();
        EXPECT_EQ(text->toPlainText(), u"aXY"_s);
        undoThenType("a paste again, by the menu", u"ax"_s);

        memo->SetWindowText("");
        testsupport::typeText(text, u"abc"_s);
        memo->SetSel(0, 0);
        text->insertPlainText(u"Z"_s);
        undoThenType("the program's insertion", u"xabc"_s);

        memo->SetLimitText(0);
        memo->SetWindowText("");
        testsupport::typeText(text, u"古池や"_s);
        QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
        QApplication::clipboard()->setText(u"蛙\r\n飛び込む"_s);
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(memo->GetWindowText(), qToCp932(u"蛙\r\n飛び込む古池や"_s));
        undoThenType("a paste that goes in whole", u"x古池や"_s);
        memo->SetLimitText(9);
    }
    // An edit by the program after an undone paste undoes as the editor
    // puts it, not to the cursor before the paste.
    testsupport::expectProgramEditsUndoAsTheEditorDoes(memo->TextEdit());
    // Text typed through the input method undoes as a key's does.
    testsupport::expectInputMethodCommitsUndo(memo->TextEdit());
    EXPECT_FALSE(testsupport::saveGrab(&top, "ColorControls_cut_paste_undo").empty());
}

// A text set whole over the field's limit stays as it is, and the field
// still refuses an insertion soundly, with one beep: with the limit raised
// the part kept goes in once, without the line break, as one undo step;
// without it nothing goes in, also after an undo. A deletion shortens such
// a text, and an undo or a redo is taken as it is.
TEST_F(ColorControls, ATextSetOverTheLimit)
{
    QWidget top;
    top.resize(400, 160);
    auto* edit = new CColorEdit(&top);
    auto* combo = new CColorCombo(&top, CColorCombo::StyleDropDown);
    auto* cellEdit = new CSpreadEdit(&top);
    auto* cellCombo = new CSpreadCombo(&top, CColorCombo::StyleDropDown);
    const struct Field {
        const char* name;
        CWindowText* text;
        QLineEdit* line;
        std::function<void(int)> limit;
    } kFields[] = {
        {"edit", edit, edit->LineEdit(), [edit](int n) { edit->SetLimitText(n); }},
        {"combo", combo, combo->lineEdit(), [combo](int n) { combo->LimitText(n); }},
        {"in-cell edit", cellEdit, cellEdit->LineEdit(), [cellEdit](int n) { cellEdit->SetLimitText(n); }},
        {"in-cell combo", cellCombo, cellCombo->lineEdit(), [cellCombo](int n) { cellCombo->LimitText(n); }},
    };
    int y = 5;
    for (const Field& f : kFields) {
        dynamic_cast<QWidget*>(f.text)->setGeometry(5, y, 300, 24);
        y += 30;
    }
    activate(&top);
    enum Op { Limit, Type, Paste, Back, Home, Del, Undo, Redo };
    struct Step {
        Op op;
        QString text = {};
        int limit = 0;
    };
    const struct Case {
        const char* what;
        std::vector<Step> steps;  // after "abcdef" was set with the limit 4
        const char* after;
        int beeps;
    } kCases[] = {
        {"the limit raised, a cut paste", {{Limit, {}, 9}, {Paste, u"x\ny"_s}}, "abcdefx", 1},
        {"the limit raised, a cut paste undone",
         {{Limit, {}, 9}, {Paste, u"x\ny"_s}, {Undo}, {Type, u"z"_s}}, "abcdefz", 1},
        {"a cut paste", {{Paste, u"x\ny"_s}}, "abcdef", 1},
        {"a typed character", {{Type, u"z"_s}}, "abcdef", 1},
        {"a deletion", {{Back}, {Back}}, "abcd", 0},
        {"a deletion undone, then a cut paste", {{Back}, {Undo}, {Paste, u"x\ny"_s}}, "abcdef", 1},
        {"an earlier deletion undone, then a cut paste",
         {{Back}, {Home}, {Del}, {Undo}, {Paste, u"x\ny"_s}}, "abcde", 1},
        // The last step redone beyond a limit lowered meanwhile looks like
        // an insertion the field refuses, but the field keeps it as it does
        // any redo: nothing is added to it.
        {"a redo beyond a lowered limit",
         {{Limit, {}, 9}, {Back}, {Type, u"xyz"_s}, {Undo}, {Limit, {}, 6}, {Redo}}, "abcdexyz", 1},
    };
    for (const Field& f : kFields) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.what);
            f.limit(4);
            f.text->SetWindowText("abcdef");
            EXPECT_EQ(f.text->GetWindowText(), "abcdef");
            f.line->setFocus();
            f.line->end(false);
            const int beeps = InputBeepCount();
            for (const Step& s : c.steps) {
                switch (s.op) {
                case Limit: f.limit(s.limit); break;
                case Type: testsupport::typeText(f.line, s.text); break;
                case Paste:
                    QApplication::clipboard()->setText(s.text);
                    QTest::keyClick(f.line, Qt::Key_V, Qt::ControlModifier);
                    break;
                case Back: QTest::keyClick(f.line, Qt::Key_Backspace); break;
                case Home: QTest::keyClick(f.line, Qt::Key_Home); break;
                case Del: QTest::keyClick(f.line, Qt::Key_Delete); break;
                case Undo: QTest::keyClick(f.line, Qt::Key_Z, Qt::ControlModifier); break;
                case Redo: f.line->redo(); break;
                }
                processEvents();
            }
            EXPECT_EQ(f.text->GetWindowText(), c.after);
            EXPECT_FALSE(f.line->hasSelectedText());
            EXPECT_EQ(InputBeepCount() - beeps, c.beeps);
        }
    }
}

// No field stores a control character of an insertion: each is left out
// with a beep, while TAB goes in.
TEST_F(ColorControls, AnInsertionLeavesControlCharactersOut)
{
    QWidget top;
    top.resize(400, 120);
    auto* edit = new CColorEdit(&top);
    auto* memo = new CColorEdit(&top, CColorEdit::StyleMultiLine | CColorEdit::StyleWantReturn);
    edit->setGeometry(5, 5, 300, 24);
    memo->setGeometry(5, 35, 300, 60);
    activate(&top);
    const struct Field {
        const char* name;
        CColorEdit* edit;
        QWidget* input;
    } kFields[] = {{"edit", edit, edit->LineEdit()}, {"memo", memo, memo->TextEdit()}};
    const struct Case {
        const char* what;
        QString paste;
        const char* after;
        bool beep;
    } kCases[] = {
        {"VT", u"a\x0B" "b"_s, "ab", true},
        {"0x01", u"a\x01" "b"_s, "ab", true},
        {"DEL", u"a\x7F" "b"_s, "ab", true},
        {"ESC and FF", u"\x1B" "a\x0C" "b"_s, "ab", true},
        {"SO and US, the ends of the second run", u"a\x0E" "b\x1F"_s, "ab", true},
        {"TAB", u"a\tb"_s, "a\tb", false},
    };
    for (const Field& f : kFields) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.what);
            f.edit->SetWindowText("");
            f.input->setFocus();
            QApplication::clipboard()->setText(c.paste);
            const int beeps = InputBeepCount();
            QTest::keyClick(f.input, Qt::Key_V, Qt::ControlModifier);
            processEvents();
            EXPECT_EQ(f.edit->GetWindowText(), c.after);
            EXPECT_EQ(InputBeepCount() - beeps, c.beep ? 1 : 0);
        }
    }
}
