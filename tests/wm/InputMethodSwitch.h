// The input method a row runs under (scripts/with-input-method.sh names it
// in KESTRIN_INPUT_METHOD), switched on (anthy) or off for the program's
// focused field through its own commands and read back from it.
#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/qt/GuiTest.h"

namespace wmtest {

// "fcitx5", "ibus", or empty for none.
inline std::string InputMethodName()
{
    const char* im = std::getenv("KESTRIN_INPUT_METHOD");
    return im ? im : "";
}

// The bound of a wait for keys that pass the input method: its round trip
// may hold them many seconds on a busy machine (fcitx5 was seen holding a
// program's keys 16 s, then handing them all on).
constexpr int kInputMethodWaitMs = 3 * testsupport::kLoadedWaitMs;
inline int KeysRoundTripMs()
{
    return InputMethodName().empty() ? testsupport::kLoadedWaitMs : kInputMethodWaitMs;
}

// The output of a command, or nullopt when it did not end well.
inline std::optional<std::string> CommandOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(testsupport::kLoadedWaitMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput().trimmed().toStdString();
}

// fcitx5's input contexts of this program (its debug listing), each with
// whether fcitx5 has it focused; empty when fcitx5 does not answer.
inline std::map<std::string, bool> Fcitx5Contexts(std::string* listing = nullptr)
{
    const std::optional<std::string> out = CommandOutput(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.fcitx.Fcitx5"),
         QStringLiteral("/controller"), QStringLiteral("org.fcitx.Fcitx.Controller1.DebugInfo")});
    if (listing) *listing = out.value_or("(no answer)");
    std::map<std::string, bool> contexts;
    if (!out) return contexts;
    // "  IC [uuid] program:name frontend:dbus cap:... focus:1"
    static const QRegularExpression line(QStringLiteral(R"(IC \[([0-9a-f]+)\] program:(\S*) .*focus:(\d))"));
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    for (auto m = line.globalMatch(QString::fromStdString(*out)); m.hasNext();) {
        const QRegularExpressionMatch ic = m.next();
        if (ic.captured(2) == program) contexts[ic.captured(1).toStdString()] = ic.captured(3) == QStringLiteral("1");
    }
    return contexts;
}

// Switches the input method on or off for the field the program has
// focused. Made before the window of that field opens: fcitx5 keeps a state
// for each input context, and the window's own context (one Qt makes for
// it) comes into fcitx5's focus only some time after the window has the
// keyboard; a switch before that goes to the window beneath. fcitx5 is
// switched once a context new since the making has its focus, and the
// switch is repeated until fcitx5 reads it back for that context (2 on,
// 1 off); ibus's engine is global, and its switch is repeated until ibus
// reads the engine back.
class InputMethodSwitch {
public:
    InputMethodSwitch() : im_(InputMethodName())
    {
        if (im_ == "fcitx5") known_ = Fcitx5Contexts();
    }

    // false, with Why(), when it did not switch within kInputMethodWaitMs.
    bool Switch(bool on)
    {
        why_.clear();
        if (im_ == "ibus") {
            const std::string engine = on ? "anthy" : "xkb:us::eng";
            std::optional<std::string> read;
            const bool done = testsupport::waitFor(
                [&] {
                    CommandOutput(QStringLiteral("ibus"), {QStringLiteral("engine"), QString::fromStdString(engine)});
                    read = CommandOutput(QStringLiteral("ibus"), {QStringLiteral("engine")});
                    return read == engine;
                },
                kInputMethodWaitMs);
            if (!done) why_ = "ibus did not switch to " + engine + " (it reads " + read.value_or("nothing") + ")";
            return done;
        }
        if (im_ != "fcitx5") {
            why_ = "no input method";
            return false;
        }
        std::string listing, focused;
        const bool inFocus = testsupport::waitFor(
            [&] {
                focused = NewFocused(Fcitx5Contexts(&listing));
                return !focused.empty();
            },
            kInputMethodWaitMs);
        if (!inFocus) {
            why_ = "no input context of the program's new window came into fcitx5's focus: " + listing;
            return false;
        }
        const std::string want = on ? "2" : "1";
        std::optional<std::string> state;
        const bool done = testsupport::waitFor(
            [&] {
                CommandOutput(QStringLiteral("fcitx5-remote"), {on ? QStringLiteral("-o") : QStringLiteral("-c")});
                state = CommandOutput(QStringLiteral("fcitx5-remote"), {});
                return state == want && NewFocused(Fcitx5Contexts(&listing)) == focused;
            },
            kInputMethodWaitMs);
        if (!done)
            why_ = "fcitx5 did not switch " + std::string(on ? "on" : "off") + " the field's input context " + focused +
                   " (its state reads " + state.value_or("nothing") + ", " + want + " wanted): " + listing;
        return done;
    }
    const std::string& Why() const { return why_; }

private:
    // The context fcitx5 has focused if it is one new since the making.
    std::string NewFocused(const std::map<std::string, bool>& contexts) const
    {
        for (const auto& [id, focus] : contexts)
            if (focus && !known_.count(id)) return id;
        return {};
    }

    std::string im_;
    std::map<std::string, bool> known_;
    std::string why_;
};

}  // namespace wmtest
