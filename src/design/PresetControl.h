#pragma once

// PresetControl: a segmented chooser, a row of equally wide borderless
// DesignButton segments on a tinted capsule track (`track` at alpha 0.4,
// radius 21), of which at most one is selected. The segments sit 3 points
// inside the track on every side. The window makes two: the page navigation
// (raisedSelection true: the selected segment is a raised `surfaceRaised`
// capsule) and the preset chooser (raisedSelection false: a filled `primary`
// capsule).
//
// A click on a segment sets selectedIndex to the segment's position and then
// emits activated(index) once; the owner's handler reads selectedIndex (or
// the argument). Assigning selectedIndex from code never emits activated().
// -1, or any value that is no position, selects nothing.
//
//     auto* presets = new PresetControl({"Precise", "Balanced", "Relaxed"}, false);
//     connect(presets, &PresetControl::activated, this, &Window::applyPreset);
//     presets->setSelectedIndex(1);
//
// Left and Right on a focused segment move the focus to its neighbour and
// choose it (activated() as for a click).
//
// Accessibility: the control is a group named by its labels joined with ", "
// whose children are the segments, each a radio button named by its label
// with the value 1 when selected and 0 otherwise (no value until the first
// assignment of selectedIndex).
//
// Size hint: 6 + segments x widest segment's width by 44 points; segments
// keep equal widths at any size.

#include <QStringList>
#include <QWidget>

#include <vector>

namespace rovelin {

class DesignButton;
class DesignSurface;

class PresetControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex)

public:
    PresetControl(const QStringList& labels, bool raisedSelection, QWidget* parent = nullptr);

    // The segments in label order; segment i has tag i.
    const std::vector<DesignButton*>& buttons() const { return buttons_; }
    const QStringList& labels() const { return labels_; }
    // The track behind the segments.
    DesignSurface* track() const { return track_; }

    // -1 (none) after construction, with no segment selected.
    int selectedIndex() const { return selectedIndex_; }
    // Marks the segment at the index selected and every other unselected, sets
    // the segments' accessibility values to 1 and 0, and emits nothing.
    void setSelectedIndex(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A segment was clicked; selectedIndex already equals index.
    void activated(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(DesignButton* segment);
    void layoutSegments();

    std::vector<DesignButton*> buttons_;
    QStringList labels_;
    int selectedIndex_ = -1;
    DesignSurface* track_;
};

} // namespace rovelin
