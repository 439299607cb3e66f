#pragma once

#include <QColor>
#include <QString>

class QPainter;

namespace rovelin {

// The program's mark: a mouse with its wheel, outlined so that it shows on
// light and dark panels. One geometry for the window icon drawn at run time
// and for the icon files made at build time (PNG and SVG), so they match.
void paintMouseMark(QPainter& painter, double sizePx, const QColor& outline, const QColor& fill);

// The same mark as an SVG document on a square of `sizePx`.
QString mouseMarkSvg(int sizePx, const QColor& outline, const QColor& fill);

// The colours of the application icon.
inline const QColor markOutline{0x30, 0x30, 0x30};
inline const QColor markFill{0xf4, 0xf4, 0xf4};

} // namespace rovelin
