/*
 * Lets assistive technology read and operate three custom widgets through QAccessible. Qt hands
 * the factory a class name and an object, and the factory wraps the object in the matching
 * interface or returns null. The interfaces keep no copies of widget state: each query reads the
 * widget at that moment, and press or toggle actions end in the widget's click().
 */
#include "DesignAccessibility.h"

#include "DesignButton.h"
#include "DesignSwitch.h"
#include "PresetControl.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <mutex>

namespace rovelin {

namespace {

class DesignButtonAccessible : public QAccessibleWidget {
public:
    explicit DesignButtonAccessible(DesignButton* button) : QAccessibleWidget(button, button->accessibilityRole()) {}

    // Asks the button again rather than relying on the role given to the base constructor, so a
    // role changed after construction is reported correctly.
    QAccessible::Role role() const override { return button()->accessibilityRole(); }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            // An explicit accessible name wins; the visible text is the fallback when that name is
            // empty.
            return button()->accessibleName().isEmpty() ? button()->text() : button()->accessibleName();
        case QAccessible::Value: {
            const auto value = button()->accessibilityValue();
            // A button without a value reports an empty string, which differs from a value of 0,
            // reported as "0".
            return value ? QString::number(*value) : QString();
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        if (role() == QAccessible::RadioButton) {
            s.checkable = true;
            // Comparing an empty optional with 1 gives false, so a radio button without a value
            // reads as unchecked.
            s.checked = button()->accessibilityValue() == 1;
        }
        return s;
    }

    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            if (button()->isEnabled()) {
                button()->click();
            }
            // Returns even when the button is disabled, so a press is never passed on to the base
            // class.
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts only a DesignButton, and that is the widget
    // handed to the base class.
    DesignButton* button() const { return static_cast<DesignButton*>(widget()); }
};

// Reports a switch as a check box. The checked state appears twice, as a state flag and as the
// value text, and both come from isChecked() so they cannot disagree.
class DesignSwitchAccessible : public QAccessibleWidget {
public:
    explicit DesignSwitchAccessible(DesignSwitch* control) : QAccessibleWidget(control, QAccessible::CheckBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return control()->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = control()->isChecked();
        s.pressed = control()->isDown();
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        // Press and toggle are two names for the same single click.
        if (action == pressAction() || action == toggleAction()) {
            if (control()->isEnabled()) {
                control()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    DesignSwitch* control() const { return static_cast<DesignSwitch*>(widget()); }
};

// Exposes the segments as the group's children. childCount(), child() and indexOfChild() must all
// use buttons() in the same order, so that the index of child i is i again.
class PresetControlAccessible : public QAccessibleWidget {
public:
    explicit PresetControlAccessible(PresetControl* control) : QAccessibleWidget(control, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return control()->accessibleName();
        }
        return QAccessibleWidget::text(t);
    }

    // The segments only: the track is decoration.
    int childCount() const override { return static_cast<int>(control()->buttons().size()); }

    QAccessibleInterface* child(int index) const override {
        const auto& buttons = control()->buttons();
        // The negative check must come before the cast to std::size_t below, which would turn -1
        // into a huge index.
        if (index < 0 || index >= static_cast<int>(buttons.size())) {
            return nullptr;
        }
        // Qt creates the interface on first request, through the installed factories, and keeps
        // ownership of it; callers must not delete it.
        return QAccessible::queryAccessibleInterface(buttons[static_cast<std::size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        const auto& buttons = control()->buttons();
        // Matches on the underlying object, not on the interface pointer. An object that is not a
        // segment gives -1.
        const auto it = std::find(buttons.begin(), buttons.end(), child->object());
        return it == buttons.end() ? -1 : static_cast<int>(it - buttons.begin());
    }

private:
    PresetControl* control() const { return static_cast<PresetControl*>(widget()); }
};

// Qt tries the class names from the object's own class up through its base classes, so a subclass
// without its own interface is still served when its base name comes up. Null tells Qt that this
// factory has no answer for the name.
QAccessibleInterface* designAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(DesignButton::staticMetaObject.className())) {
        if (auto* button = qobject_cast<DesignButton*>(object)) {
            return new DesignButtonAccessible(button);
        }
    } else if (className == QLatin1String(DesignSwitch::staticMetaObject.className())) {
        if (auto* control = qobject_cast<DesignSwitch*>(object)) {
            return new DesignSwitchAccessible(control);
        }
    } else if (className == QLatin1String(PresetControl::staticMetaObject.className())) {
        if (auto* control = qobject_cast<PresetControl*>(object)) {
            return new PresetControlAccessible(control);
        }
    }
    return nullptr;
}

} // namespace

void installDesignAccessibility() {
    // Calls after the first do nothing, and concurrent first calls wait until the factory is
    // installed.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(designAccessibleFactory); });
}

} // namespace rovelin
