// The outer rectangle of a top-level window (its frame included), as the
// programs store it, and the way back from a stored one.
//
// On X11 a window learns its frame only once the window manager has framed
// it, after every show: before that Qt counts no frame and reports the
// client's rectangle as the outer one. A window that is hidden and shown
// again (the main window behind the haiku input dialog, the print settings
// dialog behind its order dialog) loses its frame in between, and the
// window manager may put the client where the frame stood. So a window's
// rectangle counts only from a framed window: after every show the keeper
// of the window waits for the frame, then gives the window the outer
// rectangle it is to have (the one PlaceOuter asked for, or the one it had
// when it was hidden), and only then takes its rectangle again. Without a
// window manager no frame comes; the rectangle counts once none came for a
// while.
#pragma once
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace ui {

// Watches the top-level window from every show to its frame, as told above.
// framed runs each time the window's rectangle starts to count again after a
// show. Calling it again for the same window replaces framed.
void KeepOuterRect(QWidget* window, std::function<void()> framed = {});

// The window's outer rectangle; for a minimised window the one it has in the
// normal state (its normal geometry with the frame around it). While the
// rectangle of a kept window does not count, the last one that did (or the
// one PlaceOuter asked for) stands for it.
QRect OuterRect(const QWidget* window);

// Gives a top-level window that is not shown yet the outer rectangle outer:
// its frame's corner at outer's corner when place is true, and its client
// what the frame leaves of outer's size, at least minimum; until the frame is
// known (and for good without a window manager) the client has outer's size.
// The window gets a keeper (KeepOuterRect) when it has none.
void PlaceOuter(QWidget* window, const QRect& outer, QSize minimum, bool place);

}  // namespace ui
