#include "support/qt/FieldUndo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <string>

#include "support/qt/GuiTestBase.h"

namespace testsupport {

namespace {

// What the writer sees of a field: its text, cursor and selection.
struct Seen {
    QString text;
    int cursor = 0, selStart = 0, selLength = 0;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os)
{
    *os << '"' << s.text.toStdString() << "\" cursor " << s.cursor << " selection " << s.selStart << '+'
        << s.selLength;
}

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
        c.setPosition(cursor - selected);
        c.setPosition(cursor, QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
    }
}

}  // namespace

void typeText(QWidget* input, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        i += n - 1;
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

QAction* contextMenuAction(QWidget* field, QKeySequence::StandardKey key)
{
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(2, 2), field->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(field, &menuEvent);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return nullptr;
    // Each action's text ends in its shortcut after a TAB.
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    for (QAction* a : menu->actions())
        if (a->text().section(QLatin1Char('\t'), 1) == shortcut) return a;
    return nullptr;
}

void closePopups()
{
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    processEvents();
}

void expectCutPasteUndoes(QWidget* input, const CutPaste& row)
{
    for (const bool byMenu : {true, false}) {
        for (const bool typeOn : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (byMenu ? ", the menu's Undo" : ", Ctrl+Z") +
                         (typeOn ? ", then a key" : ", then Ctrl+Z again"));
            input->setFocus();
            clear(input);
            typeText(input, row.typed);
            ASSERT_EQ(seen(input).text, row.typed);
            const int cursor = row.cursor < 0 ? static_cast<int>(row.typed.size()) : row.cursor;
            place(input, cursor, row.selected);
            const Seen before = seen(input);
            QApplication::clipboard()->setText(row.paste);
            QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
            processEvents();
            EXPECT_EQ(seen(input).text, row.pasted);
            if (byMenu) {
                QAction* undo = contextMenuAction(input, QKeySequence::Undo);
                ASSERT_NE(undo, nullptr);
                EXPECT_TRUE(undo->isEnabled());
                undo->trigger();
                closePopups();
            } else {
                QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
            }
            EXPECT_EQ(seen(input), before);
            if (typeOn) {
                typeText(input, row.key);
                const QString want = row.typed.left(cursor - row.selected) + row.key + row.typed.mid(cursor);
                EXPECT_EQ(seen(input).text, want);
                EXPECT_EQ(seen(input).cursor, cursor - row.selected + row.key.size());
            } else {
                QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
                EXPECT_EQ(seen(input).text, QString());
            }
        }
    }
}

}  // namespace testsupport
