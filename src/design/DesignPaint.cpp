/*
 * Turns the shapes computed in DesignGeometry into QPainter calls. Filling and stroking go through
 * the same path builder, and the focus ring is two strokes laid over a control that has already
 * been painted.
 */
#include "DesignPaint.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace rovelin {

namespace {

QPainterPath pathFor(const RoundedRect& shape) {
    QPainterPath path;
    path.addRoundedRect(shape.rect, shape.radius, shape.radius);
    return path;
}

} // namespace

// A zero or negative side draws nothing, so a slider fill at fraction 0 leaves no mark.
void fillRoundedRect(QPainter& painter, const RoundedRect& shape, const QColor& color) {
    if (shape.rect.width() <= 0.0 || shape.rect.height() <= 0.0) {
        return;
    }
    painter.fillPath(pathFor(shape), color);
}

// The pen straddles the path, half its width on either side, so callers pass a shape already inset
// by that half. Pen and brush are restored for the caller.
void strokeRoundedRect(QPainter& painter, const RoundedRect& shape, const QColor& color, double width) {
    if (shape.rect.width() <= 0.0 || shape.rect.height() <= 0.0) {
        return;
    }
    painter.save();
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(pathFor(shape));
    painter.restore();
}

bool showsFocusRing(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const RoundedRect& mask, DesignAppearance appearance) {
    strokeRoundedRect(painter, focusRingGapStroke(mask), DesignTokens::color(focusRingGapToken).resolve(appearance),
                      focusRingGapWidth);
    strokeRoundedRect(painter, focusRingStroke(mask), DesignTokens::color(focusRingToken).resolve(appearance),
                      focusRingWidth);
}

} // namespace rovelin
