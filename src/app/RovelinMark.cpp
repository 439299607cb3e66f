/*
 * Draws the mark in two ways from one set of constants: paintRovelinMark() issues QPainter calls
 * and rovelinMarkSvg() writes the shapes as text. Both pass the mouse and glide coordinates
 * through toSquare(), which shrinks them about the centre of the 128-unit square. The glide's
 * control points and the wheel line are written out in both functions, so a change to one has to
 * be repeated in the other.
 */
#include "RovelinMark.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include <algorithm>
#include <array>

namespace rovelin {

namespace {

// Drawn on a 128-unit square. The mouse and its glide are those of the
// header's capsule (176 x 112 units), scaled by `inner` about the centre.
constexpr double unit = 128;
constexpr double inner = 0.82;
const QColor coralLight(0xFF, 0x93, 0x84);
const QColor coralDeep(0xFF, 0x78, 0x68);
// Left, top, width and height. It maps to x 18.08 to 54.16 and y 36.12 to 91.88 on the square,
// inside the disc.
const QRectF mouseBody(34, 22, 44, 68);
// Half the body's width of 44, so its top and bottom close as half circles.
constexpr double mouseRadius = 22;
constexpr std::array<double, 3> glideAlphas{1.0, 0.75, 0.5};

// Capsule units to square units: the content's centre (90, 56) to (64, 64).
QPointF toSquare(QPointF capsule) { return {64 + (capsule.x() - 90) * inner, 64 + (capsule.y() - 56) * inner}; }

// A stroke of 8 units keeps a pixel wide at 16 pixels.
constexpr double stroke = 8;

// Six significant digits, with a point as decimal separator whatever the locale, as SVG requires.
QString number(double value) { return QString::number(value, 'g', 6); }

} // namespace

void paintRovelinMark(QPainter& painter, double sizePx) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in square units; at 32 pixels the factor is 0.25.
    painter.scale(sizePx / unit, sizePx / unit);
    QLinearGradient fill(QPointF(0, 0), QPointF(unit, unit));
    fill.setColorAt(0, coralLight);
    fill.setColorAt(1, coralDeep);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(2, 2, unit - 4, unit - 4));

    QPen white(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(white);
    painter.setBrush(Qt::NoBrush);
    const QRectF body(toSquare(mouseBody.topLeft()), toSquare(mouseBody.bottomRight()));
    painter.drawRoundedRect(body, mouseRadius * inner, mouseRadius * inner);
    painter.drawLine(toSquare(QPointF(56, 36)), toSquare(QPointF(56, 50)));
    for (std::size_t i = 0; i < glideAlphas.size(); ++i) {
        // The rows lie 18 units apart, with y at 38, 56 and 74. Each stroke rises 14 units, from y
        // + 8 to y - 6: the first from 46 to 32.
        const double y = 38 + static_cast<double>(i) * 18.0;
        QPainterPath glide;
        glide.moveTo(toSquare(QPointF(94, y + 8)));
        glide.cubicTo(toSquare(QPointF(110, y + 8)), toSquare(QPointF(118, y - 6)), toSquare(QPointF(146, y - 6)));
        QColor ink(Qt::white);
        ink.setAlphaF(static_cast<float>(glideAlphas[i]));
        // Only the colour changes between strokes; width, round caps and joins carry over from the
        // body's pen.
        white.setColor(ink);
        painter.setPen(white);
        painter.drawPath(glide);
    }
    painter.restore();
}

// sizePx sets only width and height; the viewBox stays 128 units, so the geometry does not depend
// on it.
QString rovelinMarkSvg(int sizePx) {
    const QRectF body(toSquare(mouseBody.topLeft()), toSquare(mouseBody.bottomRight()));
    const QPointF wheelTop = toSquare(QPointF(56, 36));
    const QPointF wheelBottom = toSquare(QPointF(56, 50));
    QString glides;
    for (std::size_t i = 0; i < glideAlphas.size(); ++i) {
        const double y = 38 + static_cast<double>(i) * 18.0;
        const QPointF a = toSquare(QPointF(94, y + 8)), b = toSquare(QPointF(110, y + 8)),
                      c = toSquare(QPointF(118, y - 6)), d = toSquare(QPointF(146, y - 6));
        // The group in the document below supplies colour, width and caps; a path adds just its
        // shape and opacity.
        glides += QStringLiteral("    <path d=\"M%1 %2C%3 %4 %5 %6 %7 %8\" stroke-opacity=\"%9\"/>\n")
                      .arg(number(a.x()), number(a.y()), number(b.x()), number(b.y()), number(c.x()), number(c.y()),
                           number(d.x()), number(d.y()), number(glideAlphas[i]));
    }
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 128 128\">\n"
               "  <defs><linearGradient id=\"coral\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
               "<stop offset=\"0\" stop-color=\"%2\"/><stop offset=\"1\" stop-color=\"%3\"/></linearGradient></defs>\n"
               "  <circle cx=\"64\" cy=\"64\" r=\"62\" fill=\"url(#coral)\"/>\n"
               "  <g fill=\"none\" stroke=\"#ffffff\" stroke-width=\"%4\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
               "    <rect x=\"%5\" y=\"%6\" width=\"%7\" height=\"%8\" rx=\"%9\" ry=\"%9\"/>\n")
               .arg(QString::number(sizePx), coralLight.name(), coralDeep.name(), number(stroke), number(body.x()),
                    number(body.y()), number(body.width()), number(body.height()), number(mouseRadius * inner)) +
           QStringLiteral("    <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"/>\n")
               .arg(number(wheelTop.x()), number(wheelTop.y()), number(wheelBottom.x()), number(wheelBottom.y())) +
           glides + QStringLiteral("  </g>\n</svg>\n");
}

} // namespace rovelin
