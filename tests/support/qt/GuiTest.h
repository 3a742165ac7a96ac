// Shared base of the GUI suites: the one QApplication of a test program
// (offscreen unless QT_QPA_PLATFORM says otherwise) and event-loop helpers.
//
//   class MyDialogTest : public testsupport::GuiTest {};
//   TEST_F(MyDialogTest, ...) { ...; ASSERT_TRUE(testsupport::waitFor([&] { return done; })); }
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "support/LoadBounds.h"

class QApplication;

namespace testsupport {

// Made on first use, kept until the program ends.
QApplication& guiApp();

// Processes events until pred() holds or timeoutMs has passed; pred()'s
// last value.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = kLoadedWaitMs);

// Processes events for about ms milliseconds.
void pumpEvents(int ms);

class GuiTest : public ::testing::Test {
protected:
    GuiTest() { guiApp(); }
};

}  // namespace testsupport
