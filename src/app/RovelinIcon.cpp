/*
 * Paints the mark separately at each pixel size, so small icons are not scaled from large ones,
 * and gives the result to the theme lookup as fallback.
 */
#include "RovelinIcon.h"

#include "RovelinMark.h"

#include <QPainter>
#include <QPixmap>

namespace rovelin {

QIcon drawnMarkIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintRovelinMark(painter, size);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon applicationIcon() { return QIcon::fromTheme(QStringLiteral("rovelin"), drawnMarkIcon()); }

} // namespace rovelin
