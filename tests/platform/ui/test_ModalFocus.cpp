// Which window ModalFocus hands the keyboard to as a modal window closes,
// by the window it asks to activate (the activation seam records it and
// activates nothing, so the program's focus window stays where the window
// system last put it: the time between a modal window's hide and the
// window manager's answer). The rows in tests/wm/test_modal_focus.cpp show
// the effect under a real window manager.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ModalFocus.h"
#include "support/qt/GuiTest.h"

namespace {

using testsupport::waitFor;

class ModalFocusRulesTest : public testsupport::GuiTest {
protected:
    void SetUp() override
    {
        ui::SetModalFocusActivation([this](QWindow* window) { asked.push_back(window); });
    }
    void TearDown() override { ui::SetModalFocusActivation({}); }

    // The windows asked for, by their titles.
    std::vector<std::string> Asked() const
    {
        std::vector<std::string> names;
        for (QWindow* window : asked) names.push_back(window ? window->title().toStdString() : "(none)");
        return names;
    }

    std::vector<QWindow*> asked;
};

// The program's focus window becomes `window` (nullptr: another program's
// window has the keyboard, as far as the program can tell).
bool GiveKeyboard(QWindow* window)
{
    window->requestActivate();
    return waitFor([&] { return QGuiApplication::focusWindow() == window; });
}

// A chain of windows, each the transient parent of the next: the main
// window, a dialog, its box, and a window of the program outside the chain.
struct Chain {
    Chain()
    {
        const char* names[] = {"main", "dialog", "box", "other"};
        for (const char* name : names) {
            auto window = std::make_unique<QWindow>();
            window->setTitle(QString::fromLatin1(name));
            window->resize(200, 100);
            windows[name] = std::move(window);
        }
        (*this)["dialog"]->setTransientParent((*this)["main"]);
        (*this)["box"]->setTransientParent((*this)["dialog"]);
        (*this)["dialog"]->setModality(Qt::WindowModal);
        (*this)["box"]->setModality(Qt::ApplicationModal);
    }
    QWindow* operator[](const std::string& name) { return windows.at(name).get(); }
    std::map<std::string, std::unique_ptr<QWindow>> windows;
};

// One modal window hides: whether it had the keyboard (or a child window of
// it had) and which window of its chain is visible decide the window asked
// for.
TEST_F(ModalFocusRulesTest, TheNearestVisibleWindowBeneathIsAskedForWhenTheClosingWindowHadTheKeyboard)
{
    const struct {
        const char* what;
        std::vector<std::string> shown;  // in this order
        const char* keyboard;            // the program's focus window
        bool childHasIt;                 // a child window of it has the keyboard
        const char* hides;
        std::vector<std::string> asked;
    } rows[] = {
        {"the box had the keyboard: its dialog", {"main", "dialog", "box"}, "box", false, "box", {"dialog"}},
        {"the dialog had the keyboard: the main window, which has no owner",
         {"main", "dialog"}, "dialog", false, "dialog", {"main"}},
        {"a child window of the dialog had the keyboard", {"main", "dialog"}, "dialog", true, "dialog", {"main"}},
        {"the box's dialog is hidden: the main window beneath it", {"main", "box"}, "box", false, "box", {"main"}},
        {"nothing of the chain is visible: none", {"box"}, "box", false, "box", {}},
        {"the main window had the keyboard, not the box: none", {"main", "dialog", "box"}, "main", false, "box", {}},
        {"another window of the program had the keyboard: none",
         {"main", "dialog", "other"}, "other", false, "dialog", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Chain chain;
        for (const std::string& name : row.shown) chain[name]->show();
        QWindow* keyboard = chain[row.keyboard];
        std::unique_ptr<QWindow> child;
        if (row.childHasIt) {
            child = std::make_unique<QWindow>(keyboard);
            child->setTitle(QStringLiteral("child"));
            child->resize(50, 50);
            child->show();
            keyboard = child.get();
        }
        ASSERT_TRUE(GiveKeyboard(keyboard));
        chain[row.hides]->hide();
        ui::ModalWindowHidden(chain[row.hides]);
        EXPECT_EQ(Asked(), row.asked);
        asked.clear();
        child.reset();
    }
}

// A window the keyboard was handed to as a modal window above it closed
// counts as having it until the keyboard goes to any window: a dialog that
// closes within the answer to its box, before the window manager has given
// it the keyboard, hands it on.
TEST_F(ModalFocusRulesTest, AWindowHandedTheKeyboardHasItUntilTheKeyboardGoesElsewhere)
{
    const struct {
        const char* what;
        const char* then;  // the window given the keyboard after the box's close, or none
        std::vector<std::string> asked;
    } rows[] = {
        {"the dialog closes before the keyboard moves", nullptr, {"dialog", "main"}},
        {"the keyboard came to the dialog", "dialog", {"dialog", "main"}},
        {"the keyboard went to another window", "other", {"dialog"}},
        {"the keyboard went to the main window", "main", {"dialog"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Chain chain;
        for (const char* name : {"main", "other", "dialog", "box"}) chain[name]->show();
        ASSERT_TRUE(GiveKeyboard(chain["box"]));
        chain["box"]->hide();
        ui::ModalWindowHidden(chain["box"]);
        if (row.then) {
            ASSERT_TRUE(GiveKeyboard(chain[row.then]));
        }
        chain["dialog"]->hide();
        ui::ModalWindowHidden(chain["dialog"]);
        EXPECT_EQ(Asked(), row.asked);
        asked.clear();
    }
}

// As each window hides (FollowModalWindows, started with the application):
// a modal dialog hands the keyboard beneath, a window that is not modal
// (a tool window, a menu) hands nothing.
TEST_F(ModalFocusRulesTest, OnlyAModalWindowsHideHandsTheKeyboardOn)
{
    ui::FollowModalWindows();
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.resize(300, 200);
    main.show();
    ASSERT_TRUE(GiveKeyboard(main.windowHandle()));

    const struct {
        const char* what;
        bool modal;
        Qt::WindowType type;
        std::vector<std::string> asked;
    } rows[] = {
        {"a modal dialog", true, Qt::Dialog, {"main"}},
        {"a dialog that is not modal", false, Qt::Dialog, {}},
        {"a tool window", false, Qt::Tool, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QDialog window(&main, row.type);
        window.setWindowTitle(QStringLiteral("window"));
        window.setModal(row.modal);
        window.resize(200, 100);
        window.show();
        ASSERT_EQ(window.windowHandle()->transientParent(), main.windowHandle());
        ASSERT_TRUE(GiveKeyboard(window.windowHandle()));
        window.hide();
        EXPECT_EQ(Asked(), row.asked);
        asked.clear();
        ASSERT_TRUE(GiveKeyboard(main.windowHandle()));
    }

    SCOPED_TRACE("a menu");
    QMenu menu(&main);
    menu.setTitle(QStringLiteral("menu"));
    menu.addAction(QStringLiteral("item"));
    menu.popup(main.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitFor([&] { return menu.isVisible(); }));
    ASSERT_TRUE(GiveKeyboard(menu.windowHandle()));
    menu.close();
    EXPECT_EQ(Asked(), std::vector<std::string>{});
}

}  // namespace
