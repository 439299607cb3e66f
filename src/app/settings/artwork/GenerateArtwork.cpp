// Draws the settings window's two images, so that they are ours and live in
// the repository as code: rovelin-settings-artwork <output folder>
//   brand-mark.png    176 x 112 (shown at 44 x 28 points, four times over)
//   heading-aura.png 1120 x 244 (shown stretched over 560 x 122 points)
// Only raster painting: no fonts, no display, so it runs during the build.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

constexpr QRgb accentLight = 0xFF7868;
constexpr QRgb accentDark = 0xFF9384;
constexpr QRgb warmWash = 0xF9E5E0;

QColor withAlpha(QRgb rgb, double alpha) {
    QColor color(rgb);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// A coral capsule with a white wheel mouse and three strokes of glide.
QImage brandMark() {
    const QSize size(176, 112);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF badge(2, 2, size.width() - 4, size.height() - 4);
    QLinearGradient fill(badge.topLeft(), badge.bottomRight());
    fill.setColorAt(0, QColor(accentDark));
    fill.setColorAt(1, QColor(accentLight));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);

    // Mouse body with its wheel.
    const QRectF body(34, 22, 44, 68);
    QPen outline(Qt::white, 7);
    outline.setJoinStyle(Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 22, 22);
    QPen wheel(Qt::white, 7, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wheel);
    p.drawLine(QPointF(body.center().x(), 36), QPointF(body.center().x(), 50));

    // Glide: three easing curves, fading as they trail off.
    const double alphas[] = {1.0, 0.75, 0.5};
    for (int i = 0; i < 3; ++i) {
        const double y = 38 + i * 18.0;
        QPainterPath glide;
        glide.moveTo(94, y + 8);
        glide.cubicTo(110, y + 8, 118, y - 6, 146, y - 6);
        QPen stroke(withAlpha(0xFFFFFF, alphas[i]), 7, Qt::SolidLine, Qt::RoundCap);
        p.setPen(stroke);
        p.drawPath(glide);
    }
    p.end();
    return image;
}

// Soft coral and peach light that fades out towards every edge.
QImage headingAura() {
    const QSize size(1120, 244);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    struct Glow {
        QPointF centre;
        double radiusX;
        double radiusY;
        QRgb colour;
        double alpha;
    };
    const Glow glows[] = {
        {{300, 120}, 360, 110, accentLight, 0.22},
        {{760, 110}, 420, 115, warmWash, 0.85},
        {{560, 150}, 300, 90, accentDark, 0.14},
    };
    for (const Glow& glow : glows) {
        p.save();
        p.translate(glow.centre);
        p.scale(glow.radiusX / glow.radiusY, 1.0);
        QRadialGradient gradient(QPointF(0, 0), glow.radiusY);
        gradient.setColorAt(0.0, withAlpha(glow.colour, glow.alpha));
        gradient.setColorAt(0.55, withAlpha(glow.colour, glow.alpha * 0.45));
        gradient.setColorAt(1.0, withAlpha(glow.colour, 0.0));
        p.setBrush(gradient);
        p.drawEllipse(QPointF(0, 0), glow.radiusY, glow.radiusY);
        p.restore();
    }
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const bool ok = brandMark().save(out.filePath(QStringLiteral("brand-mark.png")), "PNG") &&
                    headingAura().save(out.filePath(QStringLiteral("heading-aura.png")), "PNG");
    if (!ok) {
        std::fprintf(stderr, "cannot write the images to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
