#include "RovelinMark.h"

#include <QPainter>
#include <QPen>
#include <QRectF>

#include <algorithm>

namespace rovelin {

namespace {
// In pixels of a square of `size`: the body is a tall rounded shape 0.56 wide
// and 0.88 high, the wheel a stroke on the centre line.
struct MarkGeometry {
    double stroke;
    QRectF body;
    double cornerRadius;
    QPointF wheelTop;
    QPointF wheelBottom;
};

MarkGeometry geometry(double size) {
    const double stroke = std::max(1.0, size / 12);
    const QRectF body(size * 0.22 + stroke / 2, size * 0.06 + stroke / 2, size * 0.56 - stroke, size * 0.88 - stroke);
    return {stroke, body, body.width() * 0.5, QPointF(size * 0.5, size * 0.2), QPointF(size * 0.5, size * 0.38)};
}

QString number(double value) { return QString::number(value, 'g', 6); }
} // namespace

void paintMouseMark(QPainter& painter, double sizePx, const QColor& outline, const QColor& fill) {
    const MarkGeometry mark = geometry(sizePx);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(outline, mark.stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawRoundedRect(mark.body, mark.cornerRadius, mark.cornerRadius);
    painter.drawLine(mark.wheelTop, mark.wheelBottom);
}

QString mouseMarkSvg(int sizePx, const QColor& outline, const QColor& fill) {
    const MarkGeometry mark = geometry(sizePx);
    const QString size = QString::number(sizePx);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n"
               "  <g stroke=\"%2\" stroke-width=\"%3\" stroke-linecap=\"round\">\n"
               "    <rect x=\"%4\" y=\"%5\" width=\"%6\" height=\"%7\" rx=\"%8\" ry=\"%8\" fill=\"%9\"/>\n"
               "    <line x1=\"%10\" y1=\"%11\" x2=\"%12\" y2=\"%13\" fill=\"none\"/>\n"
               "  </g>\n"
               "</svg>\n")
        .arg(size, outline.name(), number(mark.stroke), number(mark.body.x()), number(mark.body.y()),
             number(mark.body.width()), number(mark.body.height()), number(mark.cornerRadius), fill.name())
        .arg(number(mark.wheelTop.x()), number(mark.wheelTop.y()), number(mark.wheelBottom.x()),
             number(mark.wheelBottom.y()));
}

} // namespace rovelin
