#include "RovelinIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace rovelin {

namespace {
QPixmap drawMouse(int size, const QColor& outline, const QColor& fill) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const double stroke = std::max(1.0, s / 12);
    QPen pen(outline, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(fill);
    // Body: a tall rounded shape, 10/16 wide and 14/16 high of the square.
    const QRectF body(s * 0.22 + stroke / 2, s * 0.06 + stroke / 2, s * 0.56 - stroke, s * 0.88 - stroke);
    painter.drawRoundedRect(body, body.width() * 0.5, body.width() * 0.5);
    // Wheel on the centre line.
    painter.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.38));
    return pixmap;
}
} // namespace

QIcon drawnMouseIcon(const QColor& outline, const QColor& fill) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(drawMouse(size, outline, fill));
    return icon;
}

QIcon trayIcon() { return QIcon::fromTheme(QStringLiteral("input-mouse"), drawnMouseIcon(QColor(0x30, 0x30, 0x30), QColor(0xf4, 0xf4, 0xf4))); }

QIcon applicationIcon() { return QIcon::fromTheme(QStringLiteral("rovelin"), drawnMouseIcon(QColor(0x30, 0x30, 0x30), QColor(0xf4, 0xf4, 0xf4))); }

} // namespace rovelin
