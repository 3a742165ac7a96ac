// The message box: its sizing rules (height by the number of lines, width
// never below the template, long captions widening their buttons to the
// left with the gaps kept), the captions and icons by kind, which buttons a
// form shows, the result codes of each form (Esc and the close box give the
// right-hand result), the sink that answers in place of the window, and the
// lower layers' question, memory notice and online messages routed through
// it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "base/core/MemPool.h"
#include "childdlg/MsgPorts.h"
#include "childdlg/msgdlg.h"
#include "data/MessagePort.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/port/UiPort.h"
#include "support/qt/GuiTestBase.h"

using testsupport::processEvents;

namespace {

// Finds the box's buttons and labels by object name and drives a box that blocks while it is up.
// Tests of layout call Prepare and read the geometry without a show; tests of result codes go
// through RunWith, which queues the user's action before the blocking call starts.
class MsgDlgTest : public testsupport::GuiTestBase {
protected:
    // Gives null when the box has no child of that name and type. Most callers use the pointer
    // unchecked, so a renamed child crashes the test instead of failing an expectation.
    QPushButton* Button(CMsgDlg& box, const char* name)
    {
        return box.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QLabel* Label(CMsgDlg& box, const char* name) { return box.findChild<QLabel*>(QString::fromLatin1(name)); }

    // Runs show() while act() is done to the box once it is up.
    int RunWith(CMsgDlg& box, const std::function<int()>& show, const std::function<void(CMsgDlg&)>& act)
    {
        // Queued before show() because show() does not return until the box is answered; the zero
        // timer fires from the box's own event loop. The lambda holds references to box and act,
        // so it relies on running while both still exist.
        QTimer::singleShot(0, [&] {
            // When a form answers without opening the window, the timer fires later with the box
            // hidden, and this test keeps act from being called.
            if (QApplication::activeModalWidget() == &box || box.isVisible()) act(box);
        });
        return show();
    }
};

// Captions go left, middle, right. The third has a default because the right button is the one
// every form shows, so a one-button request needs only kind, count and text.
MsgRequest Request(int kind, int buttons, const char* text, const char* c0 = "", const char* c1 = "",
                   const char* c2 = "確認(&X)")
{
    MsgRequest r;
    r.kind = kind;
    r.buttons = buttons;
    r.captions[0] = c0;
    r.captions[1] = c1;
    r.captions[2] = c2;
    r.text = text;
    return r;
}

TEST_F(MsgDlgTest, HeightFollowsTheLinesAndWidthNeverFallsBelowTheTemplate)
{
    CMsgDlg box;
    const QSize tmpl = box.TemplateSize();
    const QRect text0 = box.TemplateTextRect();
    const int h = box.LineHeight();
    // Width allowed for one byte of text: half the line height, rounded up, so a height of 15
    // gives 8.
    const int c = (h + 1) / 2;

    struct Case {
        const char* text;
        int lines;
        // A full-width character counts as two, so the fourteen characters of the first case make
        // 28 and 十一 makes 4.
        int longest;  // bytes
    } cases[] = {
        {"俳句のコピーが完了しました。", 1, 28},
        {"一\n二\n三\n四\n五\n六\n七\n八\n九\n十\n十一\n十二", 12, 4},
        {"", 1, 0},
        {"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789",
         1, 100},
    };
    for (const Case& k : cases) {
        // One box serves the cases in turn, so each size must be worked out from the template;
        // growth left over from an earlier text would fail the next case.
        box.Prepare(Request(kMsgExclamation, 1, k.text));
        // The floor is 12 cells for each button plus 10, here 22. The empty text and the twelve
        // short lines use that floor; the first case uses its own 28.
        const int cells = std::max(k.longest, 12 * 1 + 10);
        // Negative when the text needs less height than the template's text area, which makes the
        // box lower than its template.
        const int dH = k.lines * h - text0.height();
        // Clamped at zero, so the width only grows. With a line height of 16 the hundred digits
        // need 100 * 8 = 800 pixels, and the box widens by whatever the template's text area
        // lacks.
        const int dW = std::max(0, cells * c - text0.width());
        EXPECT_EQ(box.size(), QSize(tmpl.width() + dW, tmpl.height() + dH)) << k.text;
        EXPECT_EQ(Label(box, "text")->geometry(),
                  QRect(text0.x(), text0.y(), text0.width() + dW, text0.height() + dH))
            << k.text;
        EXPECT_GE(box.width(), tmpl.width());
        // The button moves with the text's height and keeps the right edge.
        const QRect right0 = box.TemplateButtonRect(2);
        EXPECT_EQ(Button(box, "right")->geometry().top(), right0.top() + dH);
        EXPECT_EQ(Button(box, "right")->geometry().right(), right0.right() + dW);
    }
    // One line: lower than the template; twelve lines: taller.
    box.Prepare(Request(kMsgExclamation, 1, "一行"));
    EXPECT_LT(box.height(), tmpl.height());
    box.Prepare(Request(kMsgExclamation, 1, "一\n二\n三\n四\n五\n六\n七\n八\n九\n十\n十一\n十二"));
    EXPECT_GT(box.height(), tmpl.height());
}

TEST_F(MsgDlgTest, LongCaptionsWidenTheirButtonsToTheLeftKeepingTheGaps)
{
    CMsgDlg box;
    const int c = (box.LineHeight() + 1) / 2;
    const QRect m0 = box.TemplateButtonRect(1), r0 = box.TemplateButtonRect(2);
    // Left plus width is the first pixel past the middle button; QRect::right() would be one less
    // and make the gap one too large.
    const int gap = r0.left() - (m0.left() + m0.width());
    const int bw = r0.width();
    box.Prepare(Request(kMsgQuestion, 3, "現在操作中の俳句帳には、データや並び順に変更がありました。",
                        "保存する(&Y)", "保存しない(&N)", "処理を中止する(&X)"));
    QPushButton* l = Button(box, "left");
    QPushButton* m = Button(box, "middle");
    QPushButton* r = Button(box, "right");
    // Each width is the caption's bytes times the cell width plus 20, never below the template's.
    // The access key's four characters count too: 保存する(&Y) is 8 + 4 = 12, which at a cell of 8
    // gives 116.
    const int widths[3] = {std::max(bw, 12 * c + 20), std::max(bw, 14 * c + 20), std::max(bw, 18 * c + 20)};
    EXPECT_EQ(r->width(), widths[2]);
    EXPECT_EQ(m->width(), widths[1]);
    EXPECT_EQ(l->width(), widths[0]);
    // Right-aligned on the box's right edge as the template's, one gap apart.
    const int dW = box.width() - box.TemplateSize().width();
    EXPECT_EQ(r->geometry().right(), r0.right() + dW);
    // right() is the last pixel inside the button, so 1 is added before the gap to reach the
    // neighbour's left edge.
    EXPECT_EQ(m->geometry().right() + 1 + gap, r->geometry().left());
    EXPECT_EQ(l->geometry().right() + 1 + gap, m->geometry().left());
    for (QPushButton* b : {l, m, r}) EXPECT_EQ(b->height(), r0.height());
    // The ampersand stays in the text, where Qt reads it as the mark of the access key.
    EXPECT_EQ(l->text(), QStringLiteral(u"保存する(&Y)"));
    EXPECT_EQ(r->text(), QStringLiteral(u"処理を中止する(&X)"));
}

TEST_F(MsgDlgTest, KindSetsCaptionAndIconAndTheFormSetsTheButtons)
{
    CMsgDlg box;
    struct Case {
        int kind;
        const char16_t* caption;
    } kinds[] = {{kMsgExclamation, u"お知らせ"}, {kMsgQuestion, u"お問い合わせ"}, {kMsgInformation, u"お知らせ"}};
    for (const Case& k : kinds) {
        box.Prepare(Request(k.kind, 1, "本文"));
        EXPECT_EQ(box.windowTitle(), QString::fromUtf16(k.caption));
        for (int i = 0; i < 3; ++i) {
            // The box is never shown here, so isVisible() would be false throughout; isVisibleTo
            // tells what would appear if it were. The icon's number equals the kind.
            EXPECT_EQ(Label(box, ("icon" + std::to_string(i)).c_str())->isVisibleTo(&box), i == k.kind);
        }
    }
    // The same box shows a three-button question, then a two-button one:
    // only the second form's buttons are visible.
    box.Prepare(Request(kMsgQuestion, 3, "三つ", "はい", "いいえ", "中止"));
    EXPECT_TRUE(Button(box, "left")->isVisibleTo(&box));
    box.Prepare(Request(kMsgQuestion, 2, "二つ", "", "実行(&E)", "中止(&X)"));
    EXPECT_FALSE(Button(box, "left")->isVisibleTo(&box));
    EXPECT_TRUE(Button(box, "middle")->isVisibleTo(&box));
    EXPECT_TRUE(Button(box, "right")->isVisibleTo(&box));
    box.Prepare(Request(kMsgExclamation, 1, "一つ"));
    EXPECT_FALSE(Button(box, "left")->isVisibleTo(&box));
    EXPECT_FALSE(Button(box, "middle")->isVisibleTo(&box));
    EXPECT_TRUE(Button(box, "right")->isVisibleTo(&box));
}

TEST_F(MsgDlgTest, EachFormReturnsItsCodesAndEscOrCloseGiveTheRightHandOne)
{
    CMsgDlg box;
    // Builds the action for RunWith. The name is captured by value because this outer call has
    // returned by the time the click happens.
    auto click = [this](const char* name) {
        return [this, name](CMsgDlg& b) { QTest::mouseClick(Button(b, name), Qt::LeftButton); };
    };
    auto esc = [](CMsgDlg& b) { QTest::keyClick(&b, Qt::Key_Escape); };
    auto closeBox = [](CMsgDlg& b) { b.close(); };
    auto one = [&] { return box.ShowMessage1(kMsgExclamation, "確認(&X)", "一つ"); };
    auto two = [&] { return box.ShowMessage2(kMsgQuestion, "実行(&E)", "中止(&X)", "二つ"); };
    auto three = [&] {
        return box.ShowMessage3(kMsgQuestion, "保存する(&Y)", "保存しない(&N)", "終了しない(&X)", "三つ");
    };
    EXPECT_EQ(RunWith(box, one, click("right")), 2);
    EXPECT_EQ(RunWith(box, one, esc), 2);
    // The middle button gives 1 in the two-button form but 7 in the three-button form, so a code
    // has meaning only together with the form that was asked.
    EXPECT_EQ(RunWith(box, two, click("middle")), 1);
    EXPECT_EQ(RunWith(box, two, click("right")), 2);
    EXPECT_EQ(RunWith(box, two, esc), 2);
    EXPECT_EQ(RunWith(box, two, closeBox), 2);
    EXPECT_EQ(RunWith(box, three, click("left")), 6);
    EXPECT_EQ(RunWith(box, three, click("middle")), 7);
    EXPECT_EQ(RunWith(box, three, click("right")), 2);
    EXPECT_EQ(RunWith(box, three, esc), 2);
    EXPECT_EQ(RunWith(box, three, closeBox), 2);
    // Enter presses the focused button: the first one shown.
    EXPECT_EQ(RunWith(box, three, [](CMsgDlg& b) { QTest::keyClick(&b, Qt::Key_Return); }), 6);
}

// Keeps a copy of each request in call order and returns a preset answer. The answer is a button's
// index, 0 left to 2 right, not a result code; the form turns it into its code.
class RecordingSink : public MsgSink {
public:
    int Answer(const MsgRequest& request) override
    {
        seen.push_back(request);
        return answer;
    }
    std::vector<MsgRequest> seen;
    int answer = 2;
};

TEST_F(MsgDlgTest, SinkAnswersInPlaceOfTheWindowWithTheFormsCodes)
{
    RecordingSink sink;
    // The earlier sink is kept and put back at the end, since this one is a local and must not
    // stay registered after the test.
    MsgSink* previous = SetMessageSink(&sink);
    CMsgDlg box;
    struct Case {
        // An index without a button in the form falls back to the right-hand result: 0 gives 6
        // with three buttons but 2 with two, and 7 gives 2 in each form.
        int answer;
        int one, two, three;
    } cases[] = {{0, 2, 2, 6}, {1, 2, 1, 7}, {2, 2, 2, 2}, {7, 2, 2, 2}};
    for (const Case& c : cases) {
        sink.answer = c.answer;
        EXPECT_EQ(box.ShowMessage1(kMsgExclamation, "確認(&X)", "a"), c.one) << c.answer;
        EXPECT_EQ(box.ShowMessage2(kMsgQuestion, "はい", "いいえ", "b"), c.two) << c.answer;
        EXPECT_EQ(box.ShowMessage3(kMsgQuestion, "1", "2", "3", "c"), c.three) << c.answer;
    }
    ASSERT_GE(sink.seen.size(), 3u);
    // Each case asks the one-, two- and three-button forms in that order, so entry 1 is the first
    // two-button request.
    EXPECT_EQ(sink.seen[1].buttons, 2);
    EXPECT_EQ(sink.seen[1].captions[1], std::string("はい"));
    EXPECT_EQ(sink.seen[1].captions[2], std::string("いいえ"));
    // Two captions fill slots 1 and 2, and the left slot stays empty, matching the buttons that
    // form shows.
    EXPECT_EQ(sink.seen[1].captions[0], std::string());
    SetMessageSink(previous);
}

// While the gate is shut (the program ends) no box shows and no sink is
// asked: each form answers as its Esc does, whatever a click on the window
// or the sink would have chosen.
TEST_F(MsgDlgTest, AShutGateAnswersEachFormAsItsEscWithoutShowingTheBox)
{
    // Static, so that the gate's lambda can read it without a capture.
    static bool shut = false;
    SetMessageGate([] { return shut; });
    RecordingSink sink;
    const struct Case {
        const char* what;
        bool gateShut;
        bool throughSink;
        int one, two, three;  // the forms' results
    } cases[] = {
        {"window, gate open", false, false, 2, 1, 6},
        {"window, gate shut", true, false, 2, 2, 2},
        {"sink, gate open", false, true, 2, 2, 6},  // its left button: none in two
        {"sink, gate shut", true, true, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shut = c.gateShut;
        sink.seen.clear();
        sink.answer = 0;
        // A null sink sends the forms to the real window.
        MsgSink* previous = SetMessageSink(c.throughSink ? &sink : nullptr);
        CMsgDlg box;
        int shown = 0;
        // Presses the first button shown, once the box is up.
        auto first = [&](CMsgDlg& b) {
            // Counts boxes that came up, not buttons. The first visible button is the right one of
            // one, the middle of two and the left of three, hence 2, 1 and 6 with the gate open.
            ++shown;
            for (const char* name : {"left", "middle", "right"}) {
                QPushButton* button = Button(b, name);
                if (button && button->isVisible()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
        };
        EXPECT_EQ(RunWith(box, [&] { return box.ShowMessage1(kMsgExclamation, "確認(&X)", "一つ"); }, first), c.one);
        EXPECT_EQ(RunWith(box, [&] { return box.ShowMessage2(kMsgQuestion, "実行(&E)", "中止(&X)", "二つ"); }, first),
                  c.two);
        EXPECT_EQ(RunWith(box, [&] { return box.ShowMessage3(kMsgQuestion, "保存(&Y)", "破棄(&N)", "中止(&X)", "三つ"); },
                          first),
                  c.three);
        // The index left by the last call, the three-button form: 0 for its left button, although
        // the code returned was 6, and 2 when the gate answered.
        EXPECT_EQ(box.ResultIndex(), c.gateShut ? 2 : 0);
        // Forms that opened no window leave their timers pending. They fire here while box still
        // exists, find it hidden and do nothing, so a box wrongly shown would be counted below.
        processEvents();
        EXPECT_EQ(shown, c.gateShut || c.throughSink ? 0 : 3);
        EXPECT_EQ(sink.seen.size(), c.gateShut || !c.throughSink ? 0u : 3u);
        SetMessageSink(previous);
    }
    // The last case leaves the gate shut, so without this the boxes of later tests would answer at
    // once as Esc.
    SetMessageGate(nullptr);
    shut = false;
}

TEST_F(MsgDlgTest, LowerLayersAskAndReportThroughTheBox)
{
    RecordingSink sink;
    MsgSink* previous = SetMessageSink(&sink);
    InstallMsgDlgPorts();
    uiport::Question* q = uiport::ports().question.load();
    ASSERT_NE(q, nullptr);
    // Index 1 is the middle button, the OK of the two-button question, and comes back as true;
    // index 2 is the cancel button and comes back as false.
    sink.answer = 1;
    EXPECT_TRUE(q->askOkCancel(nullptr, "お問い合わせ", "指定されたフォルダは存在しません。"));
    sink.answer = 2;
    EXPECT_FALSE(q->askOkCancel(nullptr, "お問い合わせ", "指定されたフォルダは存在しません。"));
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[0].kind, kMsgQuestion);
    EXPECT_EQ(sink.seen[0].captions[2], std::string("キャンセル"));

    // The memory pool's notice: a heap failure is shown once in the box.
    MemSetFailHook([](size_t, bool) { return true; });
    BYTE* block = MemAlloc(100000);
    MemSetFailHook(nullptr);
    EXPECT_EQ(block, nullptr);
    // Two questions came before, so a count of 3 proves the failure was reported once and not
    // repeated by a retry.
    ASSERT_EQ(sink.seen.size(), 3u);
    EXPECT_EQ(sink.seen[2].kind, kMsgExclamation);
    EXPECT_EQ(sink.seen[2].captions[2], std::string("確認(&X)"));

    // The online services' messages.
    EXPECT_EQ(PortShowMessage1(kMessageInformation, "送信しました。", kMessageButtonConfirm), 2);
    ASSERT_EQ(sink.seen.size(), 4u);
    EXPECT_EQ(sink.seen[3].kind, kMsgInformation);
    EXPECT_EQ(sink.seen[3].text, std::string("送信しました。"));
    EXPECT_EQ(sink.seen[3].captions[2], std::string("確認(&X)"));
    RemoveMsgDlgPorts();
    EXPECT_EQ(GetMessagePort(), nullptr);
    SetMessageSink(previous);
}

TEST_F(MsgDlgTest, IconsArePaintedDiscsOfTheirColours)
{
    struct Case {
        int kind;
        QColor disc;
    } cases[] = {{0, QColor(255, 220, 0)}, {1, QColor(0, 128, 128)}, {2, QColor(0, 64, 200)}};
    for (const Case& c : cases) {
        const QImage img = MsgDlgIcon(c.kind).toImage();
        // Ten pixels left of the centre column at mid height. The mask drops the alpha byte so
        // that only the colour is compared.
        EXPECT_EQ(img.size(), QSize(32, 32));
        // Near the disc's edge inside, away from the mark.
        EXPECT_EQ(img.pixelColor(6, 16).rgb() & 0xFFFFFF, c.disc.rgb() & 0xFFFFFF) << c.kind;
        // The corner lies outside the disc and must stay transparent, or the icon would show a
        // square on the box's background.
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    }
    CMsgDlg box;
    box.Prepare(Request(kMsgQuestion, 3, "現在操作中の俳句帳には、データや並び順に変更がありました。\n"
                                         "プログラムを終了する前に、俳句帳のデータを保存しますか。",
                        "保存する(&Y)", "保存しない(&N)", "終了しない(&X)"));
    // Shown at the size Prepare has just set, so the saved picture has the computed layout.
    showAt(&box, box.width(), box.height());
    testsupport::saveGrab(&box, "kestrin_message_box");
    box.hide();
}

}  // namespace
