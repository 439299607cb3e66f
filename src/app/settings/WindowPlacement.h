#pragma once

// Where the settings window goes on a screen: a pure function of the screen's
// available area (logical pixels, so any scale factor is already applied),
// the window manager's frame and the size the page wants.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace rovelin {

// The window's client geometry. Its width and height are the wanted ones,
// cut to what fits inside the available area with the frame around them
// (the content then scrolls). With no client position given the frame is
// centred in the area; otherwise the client keeps its top-left corner as far
// as it fits. Either way the whole frame ends up inside the area, title bar
// included, top-left first when nothing fits.
QRect placeWindow(const QRect& available, const QMargins& frame, const QSize& wanted,
                  std::optional<QPoint> clientTopLeft);

// The frame assumed while the window manager has not told it yet: a title bar.
inline constexpr QMargins assumedWindowFrame{0, 37, 0, 0};

} // namespace rovelin
