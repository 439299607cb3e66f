#pragma once

#include <QString>

class QPainter;

namespace rovelin {

// The program's one mark, the coral one of the window's header: a coral disc
// with a white wheel mouse and three strokes of glide. One geometry for the
// icon drawn at run time (window, tray, alerts, setup card) and for the icon
// files made at build time (PNG and SVG), so they match.
void paintRovelinMark(QPainter& painter, double sizePx);

// The same mark as an SVG document on a square of `sizePx`.
QString rovelinMarkSvg(int sizePx);

} // namespace rovelin
