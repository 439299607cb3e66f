#include "RovelinIcon.h"

#include "RovelinMark.h"

#include <QPainter>
#include <QPixmap>

namespace rovelin {

namespace {
QPixmap drawMouse(int size, const QColor& outline, const QColor& fill) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMouseMark(painter, size, outline, fill);
    return pixmap;
}
} // namespace

QIcon drawnMouseIcon(const QColor& outline, const QColor& fill) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(drawMouse(size, outline, fill));
    return icon;
}

QIcon trayIcon() { return QIcon::fromTheme(QStringLiteral("input-mouse"), drawnMouseIcon(markOutline, markFill)); }

QIcon applicationIcon() { return QIcon::fromTheme(QStringLiteral("rovelin"), drawnMouseIcon(markOutline, markFill)); }

} // namespace rovelin
