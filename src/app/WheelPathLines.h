#pragma once

// `rovelin --check`'s lines on what the desktop passes on of a glide, and
// what Rovelin therefore leaves alone.

#include "ExclusionChoices.h"

#include <WheelPath.h>

#include <QStringList>

namespace rovelin {

QStringList wheelPathLines(const WheelPathVerdict& verdict, bool smoothWholeNotches,
                           const ApplicationIds& selfSmoothing, const ApplicationIds& smoothedAnyway);

} // namespace rovelin
