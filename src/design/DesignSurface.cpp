/*
 * Paints a flat rounded panel from three stored settings, and offers two helpers that carry the
 * same token colours to dialogs and scroll bars. Setters only store a value and schedule a
 * repaint; colours are resolved for the current appearance inside paintEvent. An appearance change
 * therefore needs no stored state to be refreshed, just another paint. Scroll bars differ, since
 * their colour is written into a style sheet that has to be rebuilt.
 */
#include "DesignSurface.h"

#include "DesignAppearance.h"
#include "DesignGeometry.h"
#include "DesignPaint.h"

#include <QGridLayout>
#include <QPainter>
#include <QScrollBar>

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
    // Fill and outline share this shape. Its inset of 0.5 is half the outline's width, so on a
    // 100-point-wide panel the path runs from 0.5 to 99.5 and the stroke reaches exactly 0 and 100
    // without being clipped.
    const RoundedRect shape = surfaceShape(size(), radius_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(painter, shape, fill_.resolve(appearance));
    if (outlined_) {
        const DesignToken outline = surfaceOutlineToken(increaseContrast());
        strokeRoundedRect(painter, shape, DesignTokens::color(outline).resolve(appearance), surfaceOutlineWidth);
    }
}

// The event still goes on to QWidget after the repaint is scheduled, so its normal handling is
// kept.
bool DesignSurface::event(QEvent* event) {
    if (isAppearanceChangeEvent(event->type())) {
        update();
    }
    return QWidget::event(event);
}

QGridLayout* layPaperBackground(QWidget* dialog) {
    auto* background = new DesignSurface;
    background->setFill(DesignTokens::paper());
    background->setRadius(0);
    background->setOutlined(false);
    // Passing the dialog makes this grid its layout, so the dialog must not have one already.
    // Adding the background to the grid also makes it a child of the dialog, which then owns it.
    // Being added first, it lies below content placed later in the same cell.
    auto* grid = new QGridLayout(dialog);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(background, 0, 0);
    return grid;
}

void styleDesignScrollBar(QScrollBar* bar) {
    // Builds the whole sheet anew for one appearance. Both handle rules use %1, and the single
    // arg() call replaces both, so vertical and horizontal handles get the same colour.
    const auto apply = [bar](DesignAppearance appearance) {
        bar->setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                                          "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                                          " min-height: 32px; margin: 0 2px; }"
                                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                                          " { height: 0; border: none; background: none; }"
                                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                                          " { background: none; }"
                                          // The same across, for a wide command.
                                          "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
                                          "QScrollBar::handle:horizontal { background: %1; border-radius: 3px;"
                                          " min-width: 32px; margin: 2px 0; }"
                                          "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal"
                                          " { width: 0; border: none; background: none; }"
                                          "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal"
                                          " { background: none; }")
                               .arg(DesignTokens::track().resolve(appearance).name()));
    };
    // Colours the bar at once; the watcher is handed the same function for later appearance
    // changes.
    apply(effectiveAppearance(bar));
    new DesignAppearanceWatcher(bar, apply);
}

} // namespace rovelin
