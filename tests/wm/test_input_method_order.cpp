// Keys typed through an input method that cannot run for a while (stopped
// here with SIGSTOP, as busy cores may keep it from running) reach a stock
// Qt field in the order typed once it runs again: a QLineEdit, and an
// editable QComboBox whose list holds the text (its completion takes part).
// Qt's input method module sends each key to the input method and hands it
// on when the answer comes; fcitx5's hands on at once a key whose call the
// bus refused, ahead of the keys still waiting, so the bus of
// scripts/with-input-method.sh must take as many waiting calls as a
// desktop's session bus does. Typed through the X server itself (XTest),
// under with-input-method.sh (KESTRIN_INPUT_METHOD names the input method);
// skipped without fcitx5.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/qt/GuiTest.h"
#include "wm/ServerKeyboard.h"
#include "wm/WmTestSupport.h"

namespace {

using testsupport::kLoadedWaitMs;

// The bound of the wait for the input method's answers: kept from running
// on busy cores, it may answer its backlog many seconds late.
constexpr int kBacklogWaitMs = 6 * kLoadedWaitMs;

std::string InputMethod()
{
    const char* im = std::getenv("KESTRIN_INPUT_METHOD");
    return im ? im : "";
}

// fcitx5's process, the owner of its name on the session bus; 0 when not
// found.
pid_t Fcitx5Pid()
{
    QProcess p;
    p.start(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
             QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
             QStringLiteral("string:org.fcitx.Fcitx5")});
    if (!p.waitForFinished(kLoadedWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return 0;
    const auto m = QRegularExpression(QStringLiteral("uint32 (\\d+)")).match(p.readAllStandardOutput());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The input method stopped while it lives; it runs on however the row ends.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid), ok_(kill(pid, SIGSTOP) == 0) {}
    ~Stopped()
    {
        if (ok_) kill(pid_, SIGCONT);
    }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    bool Ok() const { return ok_; }

private:
    pid_t pid_;
    bool ok_;
};

struct Field {
    const char* name;
    // Makes the field in `window`; returns the line edit the keys go to.
    std::function<QLineEdit*(QWidget* window, const QString& text)> make;
};

class InputMethodOrderTest : public testsupport::GuiTest {};

TEST_F(InputMethodOrderTest, KeysTypedWhileTheInputMethodCannotRunReachAStockFieldInOrder)
{
    const std::string im = InputMethod();
    if (im.empty()) GTEST_SKIP() << "needs an input method (scripts/with-input-method.sh)";
    // Qt's ibus module calls ibus-daemon on ibus's own bus: the session
    // bus's limit does not take part.
    if (im != "fcitx5") GTEST_SKIP() << "only fcitx5's calls go through the session bus";
    const pid_t pid = Fcitx5Pid();
    ASSERT_GT(pid, 0) << "no fcitx5 found on the session bus";
    wmtest::ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok()) << "no X server";

    // Typed before the stop (the input method answers), then while it is
    // stopped: each key makes several calls, more in all than the 128
    // awaiting an answer that a bus takes by its own default.
    const std::string before = "0r49", during = "22wah555sh8192mmsr60rrauuunnyyko9n7t61h45ekrr4750991188";
    const QString whole = QString::fromStdString(before + during);
    const Field fields[] = {
        {"line edit",
         [](QWidget* window, const QString&) {
             auto* edit = new QLineEdit(window);
             window->layout()->addWidget(edit);
             return edit;
         }},
        {"editable combo whose list holds the text",
         [](QWidget* window, const QString& text) {
             auto* combo = new QComboBox(window);
             combo->setEditable(true);
             combo->setInsertPolicy(QComboBox::NoInsert);
             combo->addItem(text);
             combo->setCurrentIndex(-1);
             combo->clearEditText();
             window->layout()->addWidget(combo);
             return combo->lineEdit();
         }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        QWidget window;
        new QVBoxLayout(&window);
        QLineEdit* edit = f.make(&window, whole);
        window.resize(400, 80);
        window.show();
        ASSERT_TRUE(wmtest::WaitFramed(&window)) << "no window manager framed the window";
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window did not get the keyboard";
        edit->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return edit->hasFocus(); }));
        // The text typed so far: up to the cursor (the combo completes
        // beyond it).
        auto typed = [&] { return edit->text().left(edit->cursorPosition()); };
        // Waits until the field holds `text`, or no longer can: a key lost
        // or out of place stays so.
        auto reaches = [&](const QString& text) {
            testsupport::waitFor([&] { return typed() == text || !text.startsWith(typed()); }, kBacklogWaitMs);
            return typed() == text;
        };

        for (const char c : before) keyboard.Type(keyboard.Code(static_cast<xcb_keysym_t>(c)), 30);
        ASSERT_TRUE(reaches(QString::fromStdString(before)))
            << im << " did not hand on the keys typed before the stop (the field reads \""
            << typed().toStdString() << "\")";
        {
            Stopped stopped(pid);
            ASSERT_TRUE(stopped.Ok()) << "could not stop " << im;
            for (const char c : during) keyboard.Type(keyboard.Code(static_cast<xcb_keysym_t>(c)), 30);
        }
        if (!reaches(whole)) {
            EXPECT_EQ(typed().toStdString(), whole.toStdString())
                << (whole.startsWith(typed()) ? "keys late: not all came within the bound" : "keys lost or out of place");
        }
    }
}

}  // namespace
