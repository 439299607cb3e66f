#pragma once

// Accessibility of the design controls through QAccessible: a factory that
// describes DesignButton (its accessibilityRole, its title or accessible
// name, its accessibilityValue; a radio button is checked when its value is
// 1), DesignSwitch (a check box named by its label, value 1 or 0) and
// PresetControl (a group named by its joined labels whose children are its
// segments, in order). Each control installs it on construction.

namespace rovelin {

// Idempotent.
void installDesignAccessibility();

} // namespace rovelin
