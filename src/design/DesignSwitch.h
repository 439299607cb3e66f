#pragma once

// DesignSwitch: an on/off switch drawn as a pill (`accent` when on, `track`
// when off) with a plain white knob at its right or left end. It shows no
// text: the window puts its own label beside it; the label given here is the
// switch's accessible name.
//
// Its value is the checked state. A click (or Space while focused) toggles
// it and then emits clicked(bool) (its action); setChecked() from code only
// redraws, it emits no clicked(). Size hint 54 x 30 points. Enabled or not,
// pressed or hovered, it draws the same; the knob moves without animation.
// Reachable by Tab; with keyboard focus an `accent` ring follows the bounds'
// capsule (radius 15).
//
//     auto* reverse = new DesignSwitch(QStringLiteral("Reverse mouse scroll direction"));
//     connect(reverse, &DesignSwitch::clicked, this, &Window::changeSettings);
//     reverse->setChecked(stream.reversed);   // no clicked()

#include <QAbstractButton>

namespace rovelin {

class DesignSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit DesignSwitch(const QString& accessibilityLabel, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A click on `label` (the text the window puts beside the switch)
    // toggles the switch as a click on it does.
    void toggleFromLabel(QWidget* label);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* label_ = nullptr;
};

} // namespace rovelin
