// The keyboard stays with the program when a modal window closes.
//
// When a modal window that has the keyboard closes, the window manager is
// left to choose which window gets it next, and a window manager may choose
// none: openbox, when the modal window's owner closes at once behind it (a
// dialog that ends within the answer to its own last box), finds the owner
// about to go and every window beneath it still blocked by that owner, and
// leaves the keyboard on a window of its own. The program therefore hands
// the keyboard on itself, to the window beneath, as every modal window
// closes; only when the program had the keyboard, so that a window of
// another program the writer has moved to keeps it.
#pragma once
#include <functional>

class QWindow;

namespace ui {

// Starts handing the keyboard on as each modal window hides (once; later
// calls do nothing). The programs start it with the application object
// (HeldKeys.cpp).
void FollowModalWindows();

// Called as a modal window hides (FollowModalWindows): when the window had
// the keyboard, or had been handed it as a modal window
// above it closed and the keyboard has gone nowhere since, the nearest
// visible window of its transient-parent chain is activated.
void ModalWindowHidden(QWindow* window);

// For the test rows: `activate` is called in place of
// QWindow::requestActivate with each window ModalWindowHidden hands the
// keyboard to (it may activate the window itself); an empty one restores
// requestActivate.
void SetModalFocusActivation(std::function<void(QWindow*)> activate);

}  // namespace ui
