/*
 * Works in two stages: the client size is cut to the area less the frame, then the corner is
 * clamped with bounds computed from that cut size.
 */
#include "WindowPlacement.h"

#include <algorithm>

namespace rovelin {

QRect placeWindow(const QRect& available, const QMargins& frame, const QSize& wanted,
                  std::optional<QPoint> clientTopLeft) {
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int width = std::max(1, std::min(wanted.width(), available.width() - frameWidth));
    const int height = std::max(1, std::min(wanted.height(), available.height() - frameHeight));

    QPoint topLeft;
    if (clientTopLeft) {
        topLeft = *clientTopLeft;
    } else {
        // An area of 1920 x 1080 at the origin, a 37-pixel title bar and a wanted 560 x 660 give x
        // = 680 and y = 383 / 2 + 37 = 228.
        topLeft = QPoint(available.left() + (available.width() - width - frameWidth) / 2 + frame.left(),
                         available.top() + (available.height() - height - frameHeight) / 2 + frame.top());
    }
    // The frame's far edge inside first, then its near edge: when nothing
    // fits, the title bar stays reachable.
    const int maxX = available.left() + available.width() - frame.right() - width;
    // Adds height() to top() because QRect::bottom() is one pixel less.
    const int maxY = available.top() + available.height() - frame.bottom() - height;
    topLeft.setX(std::max(std::min(topLeft.x(), maxX), available.left() + frame.left()));
    topLeft.setY(std::max(std::min(topLeft.y(), maxY), available.top() + frame.top()));
    return {topLeft, QSize(width, height)};
}

} // namespace rovelin
