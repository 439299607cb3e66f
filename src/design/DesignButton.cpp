/*
 * Paints a capsule button whose look is worked out afresh at every paint. The setters store a flag
 * and ask for a repaint; paintEvent() then has drawState() join the flags with Qt's enabled and
 * pressed states, and buttonLook() turns the result into tokens and an opacity, which are resolved
 * for the widget's current appearance. No colour is kept between paints, so an appearance change
 * needs only an update(). Pointer events feed the hovered flag, and Return and Enter are turned
 * into clicks.
 */
#include "DesignButton.h"
#include "DesignTokens.h"

#include <QKeyEvent>

#include "DesignAccessibility.h"
#include "DesignAppearance.h"
#include "DesignPaint.h"

#include <QAccessibleEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace rovelin {

DesignButton::DesignButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    installDesignAccessibility();
    setText(title);
    setFont(designFont(buttonFontSize, QFont::Medium));
    // Reachable by Tab; a click does not take the focus, so the ring shows
    // only for keyboard users.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void DesignButton::setPrimary(bool primary) {
    primary_ = primary;
    update();
}

void DesignButton::setSelected(bool selected) {
    // The health check sets it every 2 s: repaint only on a change.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void DesignButton::setBorderless(bool borderless) {
    borderless_ = borderless;
    update();
}

void DesignButton::setRaisedSelection(bool raisedSelection) {
    raisedSelection_ = raisedSelection;
    update();
}

void DesignButton::setHovered(bool hovered) {
    hovered_ = hovered;
    update();
}

// The new value is stored before the notification, so a client that reads it back while handling
// the event gets the new one. Setting an equal value stays silent.
void DesignButton::setAccessibilityValue(std::optional<int> value) {
    const bool changed = value != accessibilityValue_;
    accessibilityValue_ = value;
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // Names the state that changed, not its new setting, so it is true for a deselected
        // segment as well.
        state.checked = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

DesignButtonState DesignButton::drawState() const {
    DesignButtonState state;
    state.primary = primary_;
    state.selected = selected_;
    state.borderless = borderless_;
    state.raisedSelection = raisedSelection_;
    state.hovered = hovered_;
    state.enabled = isEnabled();
    state.pressed = isDown();
    state.increaseContrast = increaseContrast();
    return state;
}

QSize DesignButton::sizeHint() const {
    // The capsule grows with the desktop's text; the title's padding with it.
    const double scale = designTextScale();
    // The measured width is divided by the scale because buttonSizeHint() works in unscaled
    // points. At scale 1.5 a 150-pixel title counts as 100 points, giving 130 x 38, which is
    // scaled back to 195 x 57.
    const QSizeF hint = buttonSizeHint(QFontMetricsF(font()).horizontalAdvance(text()) / scale);
    return {static_cast<int>(std::ceil(hint.width() * scale)), static_cast<int>(std::ceil(hint.height() * scale))};
}

QSize DesignButton::minimumSizeHint() const {
    return sizeHint();
}

void DesignButton::paintEvent(QPaintEvent*) {
    const DesignAppearance appearance = effectiveAppearance(this);
    const DesignButtonLook look = buttonLook(drawState());
    const RoundedRect shape = buttonShape(size());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.background) {
        fillRoundedRect(painter, shape,
                        DesignTokens::color(*look.background).withAlpha(look.backgroundAlpha).resolve(appearance));
    }
    if (look.outline) {
        strokeRoundedRect(painter, shape, DesignTokens::color(*look.outline).resolve(appearance), 1.0);
    }

    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(DesignTokens::color(look.title).resolve(appearance));
    // buttonTitleRect() has already centred the line vertically, hence AlignTop.
    painter.drawText(buttonTitleRect(size(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     text());

    if (showsFocusRing(*this)) {
        drawFocusRing(painter, shape, appearance);
    }
}

void DesignButton::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void DesignButton::leaveEvent(QEvent*) {
    setHovered(false);
}

void DesignButton::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, so it has to count as unmodified. Other
    // combinations, and Space, go to QAbstractButton.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool DesignButton::event(QEvent* event) {
    if (isAppearanceChangeEvent(event->type())) {
        update();
    }
    return QAbstractButton::event(event);
}

} // namespace rovelin
