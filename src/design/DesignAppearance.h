#pragma once

// Which appearance (light or dark) a widget is drawn under, and how the rest
// of the program learns that it changed.
//
// A widget's effective appearance is the one forced on it or on its nearest
// ancestor (setForcedAppearance: the window's --preview-light/--preview-dark),
// else the desktop's, read from the application palette (this Qt has no
// colour-scheme query). Tokens are resolved at paint time, so the design
// controls only need a repaint when the appearance changes; they get one for
// a forced change (setForcedAppearance updates the whole tree) and for a
// desktop change (Qt's palette and theme change events).
//
// Code that keeps a resolved colour instead (a QLabel's text colour) uses
// bindTokenColor or a DesignAppearanceWatcher to follow changes.
//
// The desktop appearance is read from QGuiApplication::palette(): style the
// window through forced appearances and bound colours, never by replacing the
// application palette with a token palette.

#include "DesignTokens.h"

#include <QEvent>
#include <QObject>
#include <QPalette>

#include <functional>
#include <optional>

class QWidget;

namespace rovelin {

// Forces (or, with nullopt, stops forcing) an appearance on a widget and all
// its descendants, including child windows such as window-modal sheets. Every
// widget of the tree is told (appearanceChangeEventType) and repainted.
void setForcedAppearance(QWidget* root, std::optional<DesignAppearance> appearance);

// The appearance forced on the widget or its nearest forced ancestor.
std::optional<DesignAppearance> forcedAppearance(const QWidget* widget);

// The desktop's appearance, from the application palette.
DesignAppearance desktopAppearance();

// Forced, else the desktop's. A null widget gets the desktop's.
DesignAppearance effectiveAppearance(const QWidget* widget);

// The event type that setForcedAppearance sends to every widget of the tree.
QEvent::Type appearanceChangeEventType();

// Whether an event may mean that a widget's effective appearance changed:
// a forced change, the application palette or theme, the widget's palette,
// or a new parent.
bool isAppearanceChangeEvent(QEvent::Type type);

// Whether the user asked for increased contrast. Read at every paint through
// this hook; without a query installed the answer is false (the desktop
// cannot tell). Installing nullptr restores that default.
using IncreaseContrastQuery = std::function<bool()>;
void setIncreaseContrastQuery(IncreaseContrastQuery query);
bool increaseContrast();

// Calls back with the new effective appearance of a widget whenever it
// changes (not at construction). Lives as long as the widget (it is the
// widget's child) unless deleted earlier.
class DesignAppearanceWatcher : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(DesignAppearance)>;
    DesignAppearanceWatcher(QWidget* widget, Callback callback);

    DesignAppearance appearance() const { return last_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    Callback callback_;
    DesignAppearance last_;
};

// Sets a palette role of the widget to the token's value under the widget's
// effective appearance now, and again whenever that appearance changes.
// Typical use: bindTokenColor(label, QPalette::WindowText, DesignTokens::textMuted()).
void bindTokenColor(QWidget* widget, QPalette::ColorRole role, const DesignColor& color);

// A palette of token colours for stock Qt widgets that a design window
// hosts (a file dialog, a line edit, a list): window and base in `paper` and
// `surface`, text in `text`, placeholders in `textMuted`, selection in
// `accentWash` with `text`. For one widget tree, never the application.
QPalette designPalette(DesignAppearance appearance);
// Gives the widget designPalette under its effective appearance now and
// whenever that changes.
void bindDesignPalette(QWidget* widget);

} // namespace rovelin
