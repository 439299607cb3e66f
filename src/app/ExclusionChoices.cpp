/*
 * Keeps the user's choices apart from the built-in list of self-smoothing applications and
 * combines the two into the set to leave alone. Edits to that combined set come back through
 * followLiveSet(), which turns the differences into choices again.
 */
#include "ExclusionChoices.h"

namespace rovelin {

const ApplicationIds& selfSmoothingApplications() {
    static const ApplicationIds ids{
        // Firefox: general.smoothScroll, on by default.
        "firefox", "firefox-esr", "org.mozilla.firefox", "firefox_firefox", "librewolf", "io.gitlab.librewolf-community",
        // Chromium and the browsers built on it: their wheel animation, on by default.
        "chromium", "chromium-browser", "chromium_chromium", "org.chromium.Chromium",
        "google-chrome", "google-chrome-beta", "google-chrome-unstable", "com.google.Chrome",
        "brave-browser", "com.brave.Browser",
        "microsoft-edge", "microsoft-edge-beta", "microsoft-edge-dev", "com.microsoft.Edge",
        "vivaldi-stable", "com.vivaldi.Vivaldi",
        "opera", "com.opera.Opera",
        // GNOME Web: WebKitGTK's enable-smooth-scrolling, on by default.
        "org.gnome.Epiphany",
    };
    return ids;
}

ApplicationIds effectiveExclusions(const ExclusionChoices& choices, const ApplicationIds& selfSmoothing) {
    // The user's own exclusions go in unconditionally; smoothedAnyway only holds back ids from the
    // list. With gimp excluded, firefox smoothed anyway and a list of firefox and chromium, the
    // result is gimp and chromium.
    ApplicationIds effective = choices.excluded;
    for (const std::string& id : selfSmoothing) {
        if (!choices.smoothedAnyway.contains(id)) effective.insert(id);
    }
    return effective;
}

void excludeApplication(ExclusionChoices& choices, std::string_view id) {
    if (id.empty()) return;
    // Kept as the user's own too: it stays excluded whatever the list becomes.
    choices.excluded.emplace(id);
    if (const auto found = choices.smoothedAnyway.find(id); found != choices.smoothedAnyway.end()) {
        choices.smoothedAnyway.erase(found);
    }
}

void includeApplication(ExclusionChoices& choices, std::string_view id, const ApplicationIds& selfSmoothing) {
    if (id.empty()) return;
    if (const auto found = choices.excluded.find(id); found != choices.excluded.end()) choices.excluded.erase(found);
    // Only listed applications need a note; for others, not being excluded is enough.
    if (selfSmoothing.contains(id)) choices.smoothedAnyway.emplace(id);
}

void followLiveSet(ExclusionChoices& choices, const ApplicationIds& before, const ApplicationIds& after,
                   const ApplicationIds& selfSmoothing) {
    // Ids in both sets are left untouched, so a listed browser that merely stayed in the set does
    // not become the user's own exclusion. From {firefox, gimp} to {gimp, kate}, kate is excluded
    // and firefox, being listed, is smoothed anyway.
    for (const std::string& id : after) {
        if (!before.contains(id)) excludeApplication(choices, id);
    }
    for (const std::string& id : before) {
        if (!after.contains(id)) includeApplication(choices, id, selfSmoothing);
    }
}

} // namespace rovelin
