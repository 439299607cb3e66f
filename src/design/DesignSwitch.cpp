/*
 * Draws a checkable button as a track with a knob, taking both colours from the checked state and
 * the current appearance at every paint. QAbstractButton supplies the toggling and the signals. A
 * separate label can be made part of the click area through an event filter, which ends in the
 * same click() path as the button itself.
 */
#include "DesignSwitch.h"

#include "DesignContrast.h"

#include <QMouseEvent>

#include "DesignAccessibility.h"
#include "DesignAppearance.h"
#include "DesignGeometry.h"
#include "DesignPaint.h"

#include <QPainter>


namespace rovelin {

DesignSwitch::DesignSwitch(const QString& accessibilityLabel, QWidget* parent) : QAbstractButton(parent) {
    installDesignAccessibility();
    setCheckable(true);
    setAccessibleName(accessibilityLabel);
    // Tab reaches the switch, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DesignSwitch::sizeHint() const {
    return {static_cast<int>(switchSize.width()), static_cast<int>(switchSize.height())};
}

// Together with the fixed size policy this keeps layouts from shrinking or stretching the switch.
QSize DesignSwitch::minimumSizeHint() const {
    return sizeHint();
}

void DesignSwitch::paintEvent(QPaintEvent*) {
    const DesignAppearance appearance = effectiveAppearance(this);
    const bool on = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Track and knob reach 3:1 on the card and on each other (more when the
    // desktop asks for contrast).
    const bool more = increaseContrast();
    const QColor track = on ? controlAccentColor(appearance, more) : controlTrackColor(appearance, more);
    fillRoundedRect(painter, switchTrack(size()), track);
    painter.setPen(Qt::NoPen);
    // The knob colour is chosen against the track just resolved, so the track has to be settled
    // first.
    painter.setBrush(knobColorOn(track, more ? controlContrastIncreased : controlContrast));
    painter.drawEllipse(switchKnob(size(), on));
    if (showsFocusRing(*this)) {
        drawFocusRing(painter, switchFocusMask(size()), appearance);
    }
}

bool DesignSwitch::event(QEvent* event) {
    if (isAppearanceChangeEvent(event->type())) {
        update();
    }
    return QAbstractButton::event(event);
}

// One label at a time: a second call detaches the filter from the earlier label, and null just
// detaches.
void DesignSwitch::toggleFromLabel(QWidget* label) {
    if (label_) label_->removeEventFilter(this);
    label_ = label;
    if (label_) {
        label_->installEventFilter(this);
        label_->setCursor(Qt::PointingHandCursor);
    }
}

bool DesignSwitch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::MouseButtonRelease && isEnabled()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // As on a button, letting go outside the label cancels the click.
        if (mouse->button() == Qt::LeftButton && label_->rect().contains(mouse->position().toPoint())) {
            // click() toggles and emits clicked(), unlike setChecked(), so listeners act as they
            // do for the switch itself. Returning true stops the release from reaching the label.
            click();
            return true;
        }
    }
    return QAbstractButton::eventFilter(watched, event);
}

} // namespace rovelin
