#pragma once

// DesignSurface: the one panel shape of the settings window, a rounded
// rectangle filled with a token colour and, optionally, outlined with a
// 1-point hairline (`line`, or `textMuted` while the user asks for increased
// contrast, read at every paint). Used for the window background, the cards
// and tinted panels of the pages, and the track of PresetControl.
//
//     auto* card = new DesignSurface;                 // surface, radius 22, outlined
//     auto* badge = new DesignSurface;
//     badge->setFill(DesignTokens::accentWash());
//     badge->setRadius(23);
//     badge->setOutlined(false);
//
// It has no hover, selection or disabled look and no size of its own.

#include "DesignTokens.h"

#include <QWidget>

class QGridLayout;
class QScrollBar;

namespace rovelin {

class DesignSurface : public QWidget {
    Q_OBJECT

public:
    explicit DesignSurface(QWidget* parent = nullptr);

    // Fill colour; default DesignTokens::surface().
    const DesignColor& fill() const { return fill_; }
    void setFill(const DesignColor& fill);

    // Corner radius in points, both axes; default 22. Clamped to half the
    // shorter side when drawn.
    double radius() const { return radius_; }
    void setRadius(double radius);

    // Whether the 1-point outline is drawn; default true.
    bool outlined() const { return outlined_; }
    void setOutlined(bool outlined);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    DesignColor fill_;
    double radius_;
    bool outlined_ = true;
};

// Lays a paper-coloured DesignSurface under the whole of `dialog` and returns
// the grid that holds it: add the content at (0, 0) to stack it on top.
QGridLayout* layPaperBackground(QWidget* dialog);

// Thin scroll bars in token colours instead of the style's own, following
// the appearance.
void styleDesignScrollBar(QScrollBar* bar);

} // namespace rovelin
