#pragma once

// DesignButton: the push button of the settings window, a capsule with a
// centred title drawn entirely from token colours. It behaves as a standard
// momentary push button: it shows as pressed while held and emits clicked()
// (its action) on release, or on Space, Return or Enter while it has keyboard
// focus (in a dialog too: a QDialog presses only QPushButtons by itself).
//
// Five flags select its look (all false after construction):
//   primary          filled: `primary` background, `onPrimary` title
//   selected         the selected item of a group (PresetControl); independent
//                    of the checked state
//   borderless       no background and no outline unless selected
//   raisedSelection  when selected, look like a raised ordinary button
//                    instead of a filled one
//   hovered          the pointer is over the button; kept by the button itself
// Hover, press and the disabled state change the opacity of the background
// and the title colour; see buttonLook() in DesignGeometry.h for the rules.
//
// Size hint: max(title width + 30, 80) x 38 points with the button's font
// (system font, 14 points, medium). Reachable by Tab (a click does not take
// the focus); while it has the focus after keyboard navigation an `accent`
// ring follows the capsule.
//
//     auto* add = new DesignButton(QStringLiteral("Add an application…"));
//     add->setPrimary(true);
//     connect(add, &DesignButton::clicked, this, &Window::addApplication);

#include "DesignGeometry.h"

#include <QAbstractButton>
#include <QAccessible>

#include <optional>

namespace rovelin {

class DesignButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool primary READ primary WRITE setPrimary)
    Q_PROPERTY(bool selected READ selected WRITE setSelected)
    Q_PROPERTY(bool borderless READ borderless WRITE setBorderless)
    Q_PROPERTY(bool raisedSelection READ raisedSelection WRITE setRaisedSelection)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered)
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit DesignButton(const QString& title, QWidget* parent = nullptr);

    bool primary() const { return primary_; }
    void setPrimary(bool primary);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool borderless() const { return borderless_; }
    void setBorderless(bool borderless);
    bool raisedSelection() const { return raisedSelection_; }
    void setRaisedSelection(bool raisedSelection);
    // Set by the button on pointer enter and leave; settable for previews.
    bool hovered() const { return hovered_; }
    void setHovered(bool hovered);

    // A number the owner gives the button (PresetControl: the segment's position).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Accessibility: the role reported (a push button by default; PresetControl
    // makes its segments radio buttons) and an optional integer value (the
    // segments' 1 when selected, 0 otherwise; none until first set). The
    // accessible name is the title unless setAccessibleName() says otherwise.
    QAccessible::Role accessibilityRole() const { return accessibilityRole_; }
    void setAccessibilityRole(QAccessible::Role role) { accessibilityRole_ = role; }
    std::optional<int> accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::optional<int> value);

    // The flags and the platform states (enabled, pressed) as drawn now.
    DesignButtonState drawState() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool primary_ = false;
    bool selected_ = false;
    bool borderless_ = false;
    bool raisedSelection_ = false;
    bool hovered_ = false;
    int tag_ = 0;
    QAccessible::Role accessibilityRole_ = QAccessible::Button;
    std::optional<int> accessibilityValue_;
};

} // namespace rovelin
