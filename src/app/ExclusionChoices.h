#pragma once

// Which applications' wheel Rovelin leaves alone: those the user excluded,
// and those that animate every wheel event themselves (web browsers), which
// a glide would only make slower, unless the user chose to smooth them. The
// engine gets the effective set; the settings keep the user's choices, so
// that a changed list of such applications never overrides one. The
// standard library only.

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace rovelin {

using ApplicationIds = std::set<std::string, std::less<>>;

// Desktop-entry ids of the applications that smooth the wheel themselves:
// Firefox and the Chromium browsers (their own scroll animation, on by
// default) and WebKitGTK's GNOME Web, as Debian, Flatpak and Snap name them.
const ApplicationIds& selfSmoothingApplications();

struct ExclusionChoices {
    // Excluded by the user ("excluded").
    ApplicationIds excluded;
    // Applications that smooth the wheel themselves, which the user chose
    // to smooth all the same ("smoothedAnyway").
    ApplicationIds smoothedAnyway;
    friend bool operator==(const ExclusionChoices&, const ExclusionChoices&) = default;
};

// What the engine leaves alone.
ApplicationIds effectiveExclusions(const ExclusionChoices& choices, const ApplicationIds& selfSmoothing);
// The user adds an application to the list: left alone from now on.
void excludeApplication(ExclusionChoices& choices, std::string_view id);
// The user removes one from the list: smoothed from now on, also one that
// smooths itself.
void includeApplication(ExclusionChoices& choices, std::string_view id, const ApplicationIds& selfSmoothing);

// The choices after the live set went from `before` to `after` (the page and
// the menu edit the engine's set): each id added is excluded, each removed
// included.
void followLiveSet(ExclusionChoices& choices, const ApplicationIds& before, const ApplicationIds& after,
                   const ApplicationIds& selfSmoothing);

} // namespace rovelin
