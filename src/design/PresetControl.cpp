/*
 * Builds a row of buttons over a background track and keeps at most one of them selected. The
 * constructor makes one button per label and ties it to its position through its tag. Clicks and
 * the Left and Right keys both end in choose(), which updates the selection and then emits the
 * signal, while setSelectedIndex() alone changes it silently. layoutSegments() places the track
 * and the buttons again on each resize.
 */
#include "PresetControl.h"

#include <QKeyEvent>

#include "DesignAccessibility.h"
#include "DesignButton.h"
#include "DesignGeometry.h"
#include "DesignSurface.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace rovelin {

// The track is created before the segments, so Qt stacks it beneath these later siblings.
PresetControl::PresetControl(const QStringList& labels, bool raisedSelection, QWidget* parent)
    : QWidget(parent), labels_(labels), track_(new DesignSurface(this)) {
    installDesignAccessibility();
    track_->setFill(DesignTokens::track().withAlpha(presetTrackAlpha));
    track_->setRadius(presetTrackRadius);
    track_->setOutlined(false);

    for (int i = 0; i < labels_.size(); ++i) {
        auto* segment = new DesignButton(labels_[i], this);
        segment->setFont(designFont(presetFontSize, QFont::Medium));
        segment->setTag(i);
        segment->setBorderless(true);
        segment->setRaisedSelection(raisedSelection);
        segment->setAccessibilityRole(QAccessible::RadioButton);
        segment->setAccessibleName(labels_[i]);
        connect(segment, &DesignButton::clicked, this, [this, segment] { choose(segment); });
        // Key presses go to the focused segment; the filter lets the control act on the arrows
        // before the button does.
        segment->installEventFilter(this);
        buttons_.push_back(segment);
    }
    setAccessibleName(labels_.join(QStringLiteral(", ")));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layoutSegments();
}

void PresetControl::setSelectedIndex(int index) {
    selectedIndex_ = index;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool chosen = static_cast<int>(i) == index;
        buttons_[i]->setSelected(chosen);
        buttons_[i]->setAccessibilityValue(chosen ? 1 : 0);
    }
}

void PresetControl::choose(DesignButton* segment) {
    setSelectedIndex(segment->tag());
    emit activated(selectedIndex_);
}

QSize PresetControl::sizeHint() const {
    QSizeF widest;
    for (const DesignButton* segment : buttons_) {
        // Width and height grow separately: hints of 80 x 30 and 60 x 34 give 80 x 34.
        widest = widest.expandedTo(segment->sizeHint());
    }
    const QSizeF natural = presetNaturalSize(buttons_.size(), widest);
    return {static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height()))};
}

QSize PresetControl::minimumSizeHint() const {
    return sizeHint();
}

void PresetControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSegments();
}

void PresetControl::layoutSegments() {
    track_->setGeometry(rect());
    const std::vector<QRectF> rects = presetSegmentRects(size(), buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // Widgets sit on whole points: round both edges so neighbours touch and
        // widths differ by at most one point.
        const QRectF& r = rects[i];
        // An edge at 67.67 shared by two segments becomes 68 in both, whereas rounding a left edge
        // and a width separately could open a gap.
        const int left = static_cast<int>(std::lround(r.left()));
        const int right = static_cast<int>(std::lround(r.right()));
        const int top = static_cast<int>(std::lround(r.top()));
        const int bottom = static_cast<int>(std::lround(r.bottom()));
        // A control too small for its insets could yield a negative extent, which is held at 0.
        buttons_[i]->setGeometry(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
    }
}

bool PresetControl::eventFilter(QObject* watched, QEvent* event) {
    // Left and Right move to the neighbouring segment and choose it, as in a
    // group of radio buttons; at either end they stop.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int step = key->key() == Qt::Key_Left ? -1 : key->key() == Qt::Key_Right ? 1 : 0;
        const auto found = std::find(buttons_.begin(), buttons_.end(), watched);
        // Arrows from the numeric keypad carry KeypadModifier and count too; with Shift, Ctrl or
        // Alt the event is passed on.
        if (step != 0 && found != buttons_.end() &&
            (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)) {
            const auto at = static_cast<int>(found - buttons_.begin()) + step;
            if (at >= 0 && at < static_cast<int>(buttons_.size())) {
                DesignButton* next = buttons_[static_cast<std::size_t>(at)];
                // Focus moves first, so a handler of activated() already finds it on the chosen
                // segment.
                next->setFocus(Qt::TabFocusReason);
                choose(next);
            }
            // Consumed even at either end, where nothing moves, so the arrow does not reach the
            // button's own key handling.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace rovelin
