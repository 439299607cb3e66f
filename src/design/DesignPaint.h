#pragma once

// Painting helpers shared by the design controls (not needed by their users).

#include "DesignGeometry.h"

#include <QColor>

class QPainter;
class QWidget;

namespace rovelin {

void fillRoundedRect(QPainter& painter, const RoundedRect& shape, const QColor& color);
void strokeRoundedRect(QPainter& painter, const RoundedRect& shape, const QColor& color, double width);
// Whether a control shows its focus ring: it has the focus and its window
// has seen keyboard navigation (Tab, Backtab, a shortcut) since the last
// click, as Qt's own styles decide; so the focus a window hands its first
// control on activation shows no ring until the user uses the keyboard.
bool showsFocusRing(const QWidget& widget);
// The keyboard-focus ring along the outline of a focus mask.
void drawFocusRing(QPainter& painter, const RoundedRect& mask, DesignAppearance appearance);

} // namespace rovelin
