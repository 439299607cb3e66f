// Writes the application icon (the coral mark) into a hicolor tree, from the
// same geometry as the icon the program draws: rovelin-icon <output folder>
//   hicolor/<n>x<n>/apps/rovelin.png for the usual sizes
//   hicolor/scalable/apps/rovelin.svg
// Raster painting only: no fonts, no display, so it runs during the build.

#include "RovelinMark.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rovelin-icon OUTPUT-FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            rovelin::paintRovelinMark(painter, size);
        }
        if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/rovelin.png"), "PNG")) {
            std::fprintf(stderr, "rovelin-icon: cannot write %s/rovelin.png\n", qPrintable(dir));
            return 1;
        }
    }
    // The SVG's own size only sets its aspect; 128 keeps the numbers short.
    const QString svgDir = root + QStringLiteral("/scalable/apps");
    QFile svg(svgDir + QStringLiteral("/rovelin.svg"));
    if (!QDir().mkpath(svgDir) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(rovelin::rovelinMarkSvg(128).toUtf8()) < 0 || !svg.flush()) {
        std::fprintf(stderr, "rovelin-icon: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    return 0;
}
