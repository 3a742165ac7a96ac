// Keys typed into the collection programs' dialogs as the platform delivers
// them: to the dialog's window, which hands them to its focus widget.
//
//   plenartest::ModalKeys keys({"Tab Enter", "Enter"});  // one entry a dialog
//   dlg->Button(CPlenarEDlg::kClose)->click();
//   EXPECT_EQ(keys.pressed, (std::vector<QString>{"はい(&Y)", "いいえ(&N)"}));
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace plenartest {

// Types the keys into the dialog's window, one after the other; keys is a
// list of tokens split by spaces: Tab, S-Tab (Shift+Tab), Left, Right, Enter
// (Return), Pad (the keypad's Enter), Space, Esc, or a capital letter. A key
// is pressed and released; "+Enter" only presses it, "-Enter" only releases
// it (the writer lifts the finger while the box that the press brought up
// is shown).
inline void TypeKeys(QWidget* dialog, const std::string& keys)
{
    QWindow* window = dialog->window()->windowHandle();
    ASSERT_NE(window, nullptr) << "the dialog is not shown";
    std::istringstream in(keys);
    for (std::string token; in >> token;) {
        enum { Click, Press, Release } action = Click;
        if (token.size() > 1 && (token[0] == '+' || token[0] == '-')) {
            action = token[0] == '+' ? Press : Release;
            token.erase(0, 1);
        }
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (token == "Tab") {
            key = Qt::Key_Tab;
        } else if (token == "S-Tab") {
            key = Qt::Key_Backtab;
            modifiers = Qt::ShiftModifier;
        } else if (token == "Left") {
            key = Qt::Key_Left;
        } else if (token == "Right") {
            key = Qt::Key_Right;
        } else if (token == "Enter") {
            key = Qt::Key_Return;
        } else if (token == "Pad") {
            key = Qt::Key_Enter;
            modifiers = Qt::KeypadModifier;
        } else if (token == "Space") {
            key = Qt::Key_Space;
        } else if (token == "Esc") {
            key = Qt::Key_Escape;
        } else if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') {
            key = static_cast<Qt::Key>(token[0]);
        } else {
            ADD_FAILURE() << "no key " << token;
            return;
        }
        if (action == Click) QTest::keyClick(window, key, modifiers);
        if (action == Press) QTest::keyPress(window, key, modifiers);
        if (action == Release) QTest::keyRelease(window, key, modifiers);
    }
}

// While it lives, each modal dialog that comes up gets the next entry of
// keys typed into it (a dialog that comes up from within a key, such as a
// box a button asks, gets its entry before that key returns). pressed[i]
// is the text of the first button clicked in the i-th dialog ("" none).
class ModalKeys {
public:
    explicit ModalKeys(std::vector<std::string> keys) : keys_(std::move(keys))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
        timer_.start();
    }
    ModalKeys(const ModalKeys&) = delete;
    ModalKeys& operator=(const ModalKeys&) = delete;

    std::vector<QString> pressed;

private:
    void Poll()
    {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || pressed.size() >= keys_.size()) return;
        if (std::find(seen_.begin(), seen_.end(), modal) != seen_.end()) return;
        seen_.emplace_back(modal);
        const size_t index = pressed.size();
        pressed.emplace_back();
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            QObject::connect(b, &QAbstractButton::clicked, &timer_, [this, index, b] {
                if (pressed[index].isEmpty()) pressed[index] = b->text();
            });
        // Typed from a timer of their own: a dialog a key brings up runs its
        // loop within the key, and the poll (a timer is not fired again while
        // it runs) must go on to find it.
        QTimer::singleShot(0, modal, [modal, keys = keys_[index]] { TypeKeys(modal, keys); });
    }

    std::vector<std::string> keys_;
    std::vector<QPointer<QDialog>> seen_;
    QTimer timer_;
};

}  // namespace plenartest
