#pragma once

// A keyboard read for its modifier keys alone: the kernel filters every
// other key and type away before anything reaches us. Never grabbed.

#include "EvdevReader.h"
#include "ModifierKeys.h"
#include "ReadNode.h"

#include <functional>

namespace rovelin {

class ModifierKeyboard final : public ReadNode {
public:
    using ReadNode::ReadNode;

    // Restricts `fd` to the modifier keys; false (errno set) when the kernel
    // refuses, and then it must not be read at all.
    static bool restrictToModifiers(int fd);

    // The modifier keys it holds now, as the kernel records them.
    HeldKeys heldModifiers() const;
    // Reads what is queued into `tracker` (as keyboard `id()`), calling
    // `reportEnded(nanoseconds)` after each report or resync while it returns true.
    ReadEnd read(ModifierTracker& tracker, const std::function<bool(std::uint64_t)>& reportEnded);
};

} // namespace rovelin
