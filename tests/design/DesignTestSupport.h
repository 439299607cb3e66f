#pragma once

#include "DesignTokens.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <ostream>

class QWidget;

namespace rovelin::test {

// The widget and its children painted over an opaque background colour, at
// one pixel per point.
QImage renderOver(QWidget& widget, const QColor& background);

// Source over destination, as the painter composites a translucent fill.
QColor blend(const QColor& under, const QColor& over, double alpha);

// Colours equal within a tolerance per channel (antialiasing, rounding).
::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance = 2);

// Shows a top-level widget on the offscreen platform and makes it active so
// its children can take the keyboard focus.
void showActive(QWidget& window);

} // namespace rovelin::test
