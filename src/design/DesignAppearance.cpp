/*
 * Decides whether a widget is light or dark and keeps stored colours in step with that. A forced
 * appearance lives as a dynamic property on the widget it was set on and is found by walking up
 * the parents; without one, the application palette decides. Forcing sends a custom event through
 * the widget tree. DesignAppearanceWatcher filters that event and Qt's own change events, and
 * calls back only if the result differs. The bind functions apply colours at once, then leave a
 * watcher to repeat it.
 */
#include "DesignAppearance.h"

#include "DesignGeometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace rovelin {

namespace {

constexpr const char* forcedProperty = "rovelinForcedAppearance";

// The static inside the function is built on first use, so a query can be installed even during
// static initialisation elsewhere.
IncreaseContrastQuery& contrastQuery() {
    static IncreaseContrastQuery query;
    return query;
}

void applyColor(QWidget* widget, QPalette::ColorRole role, const DesignColor& color, DesignAppearance appearance) {
    QPalette palette = widget->palette();
    const QColor resolved = color.resolve(appearance);
    // Skips setPalette(), and the PaletteChange event it causes, when nothing would change.
    // isBrushSet() matters because an inherited colour may match by chance; it must still be set
    // explicitly, or it would later follow the parent.
    if (palette.isBrushSet(QPalette::Active, role) && palette.color(QPalette::Active, role) == resolved &&
        palette.color(QPalette::Inactive, role) == resolved && palette.color(QPalette::Disabled, role) == resolved) {
        return;
    }
    palette.setColor(role, resolved);
    widget->setPalette(palette);
}

} // namespace

QEvent::Type appearanceChangeEventType() {
    // registerEventType() hands out a new number on each call, so the static keeps the one that
    // senders and receivers share.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool isAppearanceChangeEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::ThemeChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
        return true;
    default:
        // Compared here because a number registered at run time cannot be a case label.
        return type == appearanceChangeEventType();
    }
}

void setForcedAppearance(QWidget* root, std::optional<DesignAppearance> appearance) {
    if (root == nullptr) {
        return;
    }
    // Writing an invalid QVariant removes the property, so lookups move on to the ancestors again.
    // This must come before the events below, whose receivers read the new value.
    root->setProperty(forcedProperty, appearance ? QVariant(static_cast<int>(*appearance)) : QVariant());
    // The search is recursive and includes child windows. A descendant with its own forced
    // appearance gets the event too, but its effective appearance stays the same, so its watcher
    // stays quiet.
    QList<QWidget*> tree = root->findChildren<QWidget*>();
    tree.prepend(root);
    for (QWidget* widget : tree) {
        QEvent event(appearanceChangeEventType());
        QCoreApplication::sendEvent(widget, &event);
        widget->update();
    }
}

std::optional<DesignAppearance> forcedAppearance(const QWidget* widget) {
    // The nearest setting wins: in a window forced dark, a panel forced light makes its own
    // children light. parentWidget() also leads from a dialog to its owner, so dialogs follow
    // their window.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(forcedProperty);
        if (value.isValid()) {
            return value.toInt() == static_cast<int>(DesignAppearance::dark) ? DesignAppearance::dark
                                                                             : DesignAppearance::light;
        }
    }
    return std::nullopt;
}

DesignAppearance desktopAppearance() {
    const QPalette palette = QGuiApplication::palette();
    return appearanceForPalette(palette.color(QPalette::Active, QPalette::Window),
                                palette.color(QPalette::Active, QPalette::WindowText));
}

DesignAppearance effectiveAppearance(const QWidget* widget) {
    // For a null widget the walk ends at once, which leads to the desktop's appearance.
    if (auto forced = forcedAppearance(widget)) {
        return *forced;
    }
    return desktopAppearance();
}

void setIncreaseContrastQuery(IncreaseContrastQuery query) {
    contrastQuery() = std::move(query);
}

bool increaseContrast() {
    const auto& query = contrastQuery();
    // Calling an empty std::function throws, hence the test first.
    return query ? query() : false;
}

// The widget must not be null. last_ holds the appearance at construction, so the first callback
// reports a later change and the caller must apply the initial state itself.
DesignAppearanceWatcher::DesignAppearanceWatcher(QWidget* widget, Callback callback)
    : QObject(widget), widget_(widget), callback_(std::move(callback)), last_(effectiveAppearance(widget)) {
    widget_->installEventFilter(this);
}

bool DesignAppearanceWatcher::eventFilter(QObject* watched, QEvent* event) {
    // Show and Polish catch a widget whose ancestor moved into another tree:
    // only the moved widget itself gets ParentChange.
    const QEvent::Type type = event->type();
    if (watched == widget_ && (isAppearanceChangeEvent(type) || type == QEvent::Show || type == QEvent::Polish)) {
        const DesignAppearance now = effectiveAppearance(widget_);
        if (now != last_) {
            // Must be updated before the callback. A callback that sets the palette sends
            // PaletteChange back into this filter; the nested call then finds now equal to last_
            // and stops.
            last_ = now;
            if (callback_) {
                callback_(now);
            }
        }
    }
    // The base implementation returns false, so the event still reaches the widget.
    return QObject::eventFilter(watched, event);
}

void bindTokenColor(QWidget* widget, QPalette::ColorRole role, const DesignColor& color) {
    if (widget == nullptr) {
        return;
    }
    applyColor(widget, role, color, effectiveAppearance(widget));
    // The widget owns the watcher as its child, so the raw pointer in the lambda does not outlive
    // the widget. The colour is captured by value because the argument may be a temporary.
    new DesignAppearanceWatcher(
        widget, [widget, role, color](DesignAppearance appearance) { applyColor(widget, role, color, appearance); });
}

QPalette designPalette(DesignAppearance appearance) {
    QPalette palette;
    // setColor() without a colour group writes the role for Active, Inactive and Disabled alike.
    const auto set = [&palette, appearance](QPalette::ColorRole role, const DesignColor& color) {
        palette.setColor(role, color.resolve(appearance));
    };
    set(QPalette::Window, DesignTokens::paper());
    set(QPalette::WindowText, DesignTokens::text());
    set(QPalette::Base, DesignTokens::surface());
    set(QPalette::AlternateBase, DesignTokens::surfaceRaised());
    set(QPalette::Text, DesignTokens::text());
    set(QPalette::PlaceholderText, DesignTokens::textMuted());
    set(QPalette::Button, DesignTokens::surfaceRaised());
    set(QPalette::ButtonText, DesignTokens::text());
    set(QPalette::BrightText, DesignTokens::accent());
    set(QPalette::Highlight, DesignTokens::accentWash());
    set(QPalette::HighlightedText, DesignTokens::text());
    set(QPalette::ToolTipBase, DesignTokens::surfaceRaised());
    set(QPalette::ToolTipText, DesignTokens::text());
    set(QPalette::Light, DesignTokens::surfaceRaised());
    set(QPalette::Midlight, DesignTokens::line());
    set(QPalette::Mid, DesignTokens::line());
    set(QPalette::Dark, DesignTokens::track());
    set(QPalette::Shadow, DesignTokens::track());
    set(QPalette::Link, DesignTokens::accent());
    // The three Disabled entries must follow the calls above, which would otherwise overwrite them
    // with the normal text colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, DesignTokens::textMuted().resolve(appearance));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, DesignTokens::textMuted().resolve(appearance));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, DesignTokens::textMuted().resolve(appearance));
    return palette;
}

// Sets a whole palette rather than one role, so colours given earlier to roles that
// designPalette() fills are replaced.
void bindDesignPalette(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    widget->setPalette(designPalette(effectiveAppearance(widget)));
    new DesignAppearanceWatcher(widget, [widget](DesignAppearance appearance) {
        widget->setPalette(designPalette(appearance));
    });
}

} // namespace rovelin
