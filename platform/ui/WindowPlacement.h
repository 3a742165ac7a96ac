// The outer rectangle of a main window (its frame included), as the
// programs store it, and the way back from a stored one.
//
// On X11 a window learns its frame only once the window manager has framed
// it, after it is shown: before that Qt counts no frame, and a window sized
// from its outer rectangle at start would come out larger by the frame, a
// little more at every start. PlaceOuter therefore gives the client its size
// again once the frame is known. The frame's corner goes where it is asked
// from the first: Qt asks the window manager to keep the frame's corner
// where move() puts it.
#pragma once
#include <QRect>
#include <QSize>

class QWidget;

namespace ui {

// The window's outer rectangle; for a minimised window the one it has in the
// normal state (its normal geometry with the frame around it).
QRect OuterRect(const QWidget* window);

// Gives a top-level window that is not shown yet the outer rectangle outer:
// its frame's corner at outer's corner when place is true, and its client
// what the frame leaves of outer's size, at least minimum; until the frame is
// known (and for good without a window manager) the client has outer's size.
void PlaceOuter(QWidget* window, const QRect& outer, QSize minimum, bool place);

}  // namespace ui
