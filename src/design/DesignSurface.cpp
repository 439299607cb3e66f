#include "DesignSurface.h"

#include "DesignAppearance.h"
#include "DesignGeometry.h"
#include "DesignPaint.h"

#include <QPainter>

namespace rovelin {

DesignSurface::DesignSurface(QWidget* parent)
    : QWidget(parent), fill_(DesignTokens::surface()), radius_(surfaceDefaultRadius) {}

void DesignSurface::setFill(const DesignColor& fill) {
    fill_ = fill;
    update();
}

void DesignSurface::setRadius(double radius) {
    radius_ = radius;
    update();
}

void DesignSurface::setOutlined(bool outlined) {
    outlined_ = outlined;
    update();
}

void DesignSurface::paintEvent(QPaintEvent*) {
    const DesignAppearance appearance = effectiveAppearance(this);
    const RoundedRect shape = surfaceShape(size(), radius_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(painter, shape, fill_.resolve(appearance));
    if (outlined_) {
        const DesignToken outline = surfaceOutlineToken(increaseContrast());
        strokeRoundedRect(painter, shape, DesignTokens::color(outline).resolve(appearance), surfaceOutlineWidth);
    }
}

bool DesignSurface::event(QEvent* event) {
    if (isAppearanceChangeEvent(event->type())) {
        update();
    }
    return QWidget::event(event);
}

} // namespace rovelin
