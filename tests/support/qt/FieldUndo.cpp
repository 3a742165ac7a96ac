/*
 * Drives line edits and plain text edits with synthetic keys, clipboard pastes, context menus and
 * input method events, and checks with Google Test what an undo gives back. A check clears the
 * field, types a start text, places the cursor, makes its edit and undoes it, then compares text,
 * cursor and selection with a snapshot or with the values of its row. A key typed after the undo
 * shows where the next input really lands. The tests overwrite the clipboard and give the field
 * the focus.
 */
#include "support/qt/FieldUndo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <string>

#include "support/qt/GuiTestBase.h"

using namespace Qt::StringLiterals;

namespace testsupport {

namespace {

// What the writer sees of a field: its text, cursor and selection.
struct Seen {
    QString text;
    // Both selection values stay 0 without a selection. QLineEdit would report a start of -1 there
    // and a text cursor its own position, so equal states would look different between the two
    // kinds of field.
    int cursor = 0, selStart = 0, selLength = 0;
    bool operator==(const Seen&) const = default;
};

// Google Test finds this by argument-dependent lookup and prints a failed comparison with it, for
// example "abc" cursor 1 selection 0+0.
void PrintTo(const Seen& s, std::ostream* os)
{
    *os << '"' << s.text.toStdString() << "\" cursor " << s.cursor << " selection " << s.selStart << '+'
        << s.selLength;
}

// A widget of neither kind gives the empty snapshot.
Seen seen(QWidget* input)
{
    Seen s;
    if (auto* line = qobject_cast<QLineEdit*>(input)) {
        s.text = line->text();
        s.cursor = line->cursorPosition();
        if (line->hasSelectedText()) {
            s.selStart = line->selectionStart();
            s.selLength = line->selectionLength();
        }
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(input)) {
        const QTextCursor c = memo->textCursor();
        s.text = memo->toPlainText();
        s.cursor = c.position();
        if (c.hasSelection()) {
            s.selStart = c.selectionStart();
            s.selLength = c.selectionEnd() - c.selectionStart();
        }
    }
    return s;
}

// setText() and setPlainText() also drop the undo history, so a case cannot undo into the edits of
// the case before it.
void clear(QWidget* input)
{
    if (auto* line = qobject_cast<QLineEdit*>(input))
        line->setText(QString());
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(input))
        memo->setPlainText(QString());
}

// Puts the cursor at `cursor` with `selected` characters before it selected.
void place(QWidget* input, int cursor, int selected)
{
    if (auto* line = qobject_cast<QLineEdit*>(input)) {
        if (selected > 0)
            line->setSelection(cursor - selected, selected);
        else
            line->setCursorPosition(cursor);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(input)) {
        QTextCursor c = memo->textCursor();
        // The anchor is set first and kept while the cursor moves on: cursor 2 with 1 selected
        // puts the anchor at 1 and selects the "b" of "abc". With nothing selected both land on
        // the same place.
        c.setPosition(cursor - selected);
        c.setPosition(cursor, QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
    }
}

}  // namespace

void typeText(QWidget* input, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the BMP, such as 😀, is two UTF-16 units and has to travel in one key
        // event; sent apart, each half would be an unpaired surrogate. The loop's own ++i takes
        // the first unit, the line after next the second.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        i += n - 1;
        // c is 0 for a character outside ASCII, which sends it to Key_unknown below. Capitals and
        // punctuation end there too, as the ranges cover a to z and 0 to 9; 'c' becomes Key_A + 2,
        // that is Key_C.
        const char c = one.size() == 1 && one.at(0).unicode() < 0x80 ? static_cast<char>(one.at(0).unicode()) : 0;
        // Letters and digits have their keys; other characters come as a
        // key without a code of its own, carrying the character.
        const Qt::Key key = c >= 'a' && c <= 'z'   ? static_cast<Qt::Key>(Qt::Key_A + (c - 'a'))
                            : c >= '0' && c <= '9' ? static_cast<Qt::Key>(Qt::Key_0 + (c - '0'))
                                                   : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, input, key, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, input, key, one, Qt::NoModifier);
    }
}

// The menu is still open on return and the action may belong to it, so the caller triggers the
// action first and calls closePopups() afterwards.
QAction* contextMenuAction(QWidget* field, QKeySequence::StandardKey key)
{
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(2, 2), field->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(field, &menuEvent);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return nullptr;
    // Each action's text ends in its shortcut after a TAB.
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    // section() from 1 on is what follows the first TAB: "Undo", TAB, "Ctrl+Z" yields "Ctrl+Z".
    // Comparing shortcuts keeps the search independent of the translated words.
    for (QAction* a : menu->actions())
        if (a->text().section(QLatin1Char('\t'), 1) == shortcut) return a;
    return nullptr;
}

// Closing one popup may make the one beneath it active, as with a submenu, so the active popup is
// asked for again until there is none.
void closePopups()
{
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    processEvents();
}

// Runs the row four times, two ways of undoing by two next steps, each time from a cleared field.
// A failed ASSERT leaves the function, so the remaining combinations are then not run.
void expectCutPasteUndoes(QWidget* input, const CutPaste& row, const std::function<QAction*()>& menuUndo)
{
    for (const bool byMenu : {true, false}) {
        for (const bool typeOn : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (byMenu ? ", the menu's Undo" : ", Ctrl+Z") +
                         (typeOn ? ", then a key" : ", then Ctrl+Z again"));
            input->setFocus();
            clear(input);
            typeText(input, row.typed);
            ASSERT_EQ(seen(input).text, row.typed);
            // Positions count UTF-16 units, as Qt does. With -1 the cursor is at the end of the
            // typed text: 3 for "古池や".
            const int cursor = row.cursor < 0 ? static_cast<int>(row.typed.size()) : row.cursor;
            place(input, cursor, row.selected);
            // Taken after place() and before the paste, this is the state that a single undo has
            // to restore, selection included.
            const Seen before = seen(input);
            QApplication::clipboard()->setText(row.paste);
            QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
            processEvents();
            EXPECT_EQ(seen(input).text, row.pasted);
            if (byMenu) {
                QAction* undo = menuUndo ? menuUndo() : contextMenuAction(input, QKeySequence::Undo);
                ASSERT_NE(undo, nullptr);
                EXPECT_TRUE(undo->isEnabled());
                undo->trigger();
                // trigger() runs the action without closing the popup, so it is closed here before
                // further keys are sent.
                closePopups();
            } else {
                QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
            }
            EXPECT_EQ(seen(input), before);
            if (typeOn) {
                typeText(input, row.key);
                // The key replaces the selection that the undo brought back: "abc" with cursor 2,
                // 1 selected and key "x" wants "a" + "x" + "c", with the cursor at 2 - 1 + 1 = 2.
                const QString want = row.typed.left(cursor - row.selected) + row.key + row.typed.mid(cursor);
                EXPECT_EQ(seen(input).text, want);
                EXPECT_EQ(seen(input).cursor, cursor - row.selected + row.key.size());
            } else {
                // The first undo took back the paste, so this one has to take back the whole
                // typing as one step.
                QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
                EXPECT_EQ(seen(input).text, QString());
            }
        }
    }
}

const std::vector<UndoCase>& undoCases()
{
    // A kana or kanji takes two bytes in CP932 and an ASCII letter one: "w" and four kana make 1 +
    // 4 × 2 = 9, so the limit row loses "おか". In the last row 😀 is dropped, 蛙 brings the text to 8
    // bytes and 飛 would make it 10. Numbers after the texts are the cursor and the count selected
    // before it.
    static const std::vector<UndoCase> cases = {
        {{"a line break", u"w"_s, u"古池や\n蛙"_s, u"w古池や"_s}, u"w古池や\n"_s},
        {{"a CR LF after typed kanji", u"古池や"_s, u"蛙\r\n飛び込む"_s, u"古池や蛙"_s}, u"古池や蛙"_s},
        {{"the limit", u"w"_s, u"あいうえおか"_s, u"wあいうえ"_s}, u"wあいうえ"_s},
        {{"characters CP932 lacks", u"w"_s, u"a😀b𠮷c"_s, u"wabc"_s}, u"wabc"_s},
        {{"a line break beyond the limit", u"w"_s, u"あい\nうえお"_s, u"wあい"_s}, u"wあい\nう"_s},
        {{"the cursor at the start", u"ab"_s, u"X😀Y\nZ"_s, u"XYab"_s, 0}, u"XY\nZab"_s},
        {{"the cursor inside", u"ab"_s, u"X😀Y\nZ"_s, u"aXYb"_s, 1}, u"aXY\nZb"_s},
        {{"into a selection", u"abc"_s, u"X😀Y\nZ"_s, u"aXYc"_s, 2, 1}, u"aXY\nZc"_s},
        {{"a CR LF before typed kanji", u"古池や"_s, u"蛙\r\n飛び込む"_s, u"蛙古池や"_s, 0}, u"蛙古池や"_s},
        {{"a cut paste before typed kanji", u"古池や"_s, u"蛙😀飛"_s, u"蛙古池や"_s, 0}, u"蛙古池や"_s},
    };
    return cases;
}

CutPaste pastedWhole(CutPaste row)
{
    QString paste = row.paste;
    // CR LF goes first; with the lone CR replaced first, each CR LF would become two line breaks.
    paste.replace(u"\r\n"_s, u"\n"_s);
    paste.replace(u'\r', u'\n');
    const qsizetype cursor = row.cursor < 0 ? row.typed.size() : row.cursor;
    // The selected characters before the cursor give way to the paste: "abc" with cursor 2 and 1
    // selected becomes "a" + paste + "c". The row's paste itself keeps its line ends for the
    // clipboard.
    row.pasted = row.typed.left(cursor - row.selected) + paste + row.typed.mid(cursor);
    return row;
}

void expectProgramEditsUndoAsTheEditorDoes(QPlainTextEdit* memo)
{
    const struct Case {
        const char* what;
        int from, to;  // the program's edit: what it replaces
        QString text;  // and with what
        // The "x" shows where the undo left the cursor: before the removed "Z" (0), behind the
        // restored "c" (3), or behind the restored "b" (2). In the last row a selection given back
        // would let "x" replace "b" and give "axc".
        QString after;  // the text after the undos and a key typed
        // Made by a handler of the step of the writer's paste (over the
        // selected "b"), inside the paste's key event: its second step.
        bool inThePaste = false;
    } kCases[] = {
        {"an insertion at the start", 0, 0, u"Z"_s, u"xabc"_s},
        {"a deletion at the end", 2, 3, QString(), u"abcx"_s},
        {"an insertion at the start within the writer's paste", 0, 0, u"Z"_s, u"abxc"_s, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        memo->setFocus();
        clear(memo);
        typeText(memo, u"abc"_s);
        QApplication::clipboard()->setText(u"XY"_s);
        const auto programsEdit = [&] {
            // A separate cursor edits the document directly, past the memo's key handling.
            // Inserting over its selection replaces it, and an empty text just deletes.
            QTextCursor edit(memo->document());
            edit.setPosition(c.from);
            edit.setPosition(c.to, QTextCursor::KeepAnchor);
            edit.insertText(c.text);
        };
        if (!c.inThePaste) {
            // The writer's paste inside the text, undone: its cursor comes
            // back.
            place(memo, 1, 0);
            QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
            ASSERT_EQ(memo->toPlainText(), u"aXYbc"_s);
            QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(seen(memo), (Seen{u"abc"_s, 1, 0, 0}));
            // The program's edit in its place, undone.
            programsEdit();
        } else {
            // The program's step comes after the writer's in one event: it
            // is the program's, and neither undo gives back the writer's
            // selection.
            place(memo, 2, 1);
            // The program's edit adds an undo step itself and so raises the same signal again.
            // Clearing armed before the edit keeps the handler from calling itself and ties it to
            // the paste's first step.
            bool armed = true;
            const QMetaObject::Connection handler =
                QObject::connect(memo->document(), &QTextDocument::undoCommandAdded, memo, [&] {
                    if (!armed) return;
                    armed = false;
                    programsEdit();
                });
            QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
            QObject::disconnect(handler);
            ASSERT_EQ(memo->toPlainText(), u"ZaXYc"_s);
            // The program's edit is a step of its own, so this undo removes the "Z" and leaves the
            // paste standing.
            QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(memo->toPlainText(), u"aXYc"_s);
        }
        // Takes back the program's edit in the first two cases and the writer's paste in the
        // third; all three then read "abc".
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(memo->toPlainText(), u"abc"_s);
        typeText(memo, u"x"_s);
        EXPECT_EQ(memo->toPlainText(), c.after);
    }
}

void expectInputMethodCommitsUndo(QPlainTextEdit* memo)
{
    const struct Case {
        const char* what;
        QString typed;
        int cursor, selected;  // the writer's selection then
        QString paste;         // pasted there with Ctrl+V first, or none
        QString commit;        // committed by the input method
        QString committed;     // the text then
        int undos;             // Ctrl+Z's
        Seen undone;           // what they give back
        QString typedOn;       // the text once "x" is typed there
    } kCases[] = {
        {"a commit over a selected kanji", u"古池や"_s, 2, 1, QString(), u"沼"_s, u"古沼や"_s, 1,
         {u"古池や"_s, 2, 1, 1}, u"古xや"_s},
        {"a commit after a paste with a line break", u"ab"_s, 0, 0, u"X\nY"_s, u"沼"_s, u"X\nY沼ab"_s, 2,
         {u"ab"_s, 0, 0, 0}, u"xab"_s},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        memo->setFocus();
        clear(memo);
        typeText(memo, c.typed);
        place(memo, c.cursor, c.selected);
        if (!c.paste.isEmpty()) {
            QApplication::clipboard()->setText(c.paste);
            QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        }
        // A commit string without composing text goes in at the cursor or replaces the selection,
        // without any key press reaching the memo.
        QInputMethodEvent commit;
        commit.setCommitString(c.commit);
        QCoreApplication::sendEvent(memo, &commit);
        ASSERT_EQ(memo->toPlainText(), c.committed);
        // The second row needs two: one for the committed 沼, one for the pasted lines before it.
        for (int i = 0; i < c.undos; ++i) QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(seen(memo), c.undone);
        // With 池 selected again "x" replaces it and gives 古xや; with a bare cursor at 0 it goes in
        // front and gives xab.
        typeText(memo, u"x"_s);
        EXPECT_EQ(memo->toPlainText(), c.typedOn);
    }
}

}  // namespace testsupport
