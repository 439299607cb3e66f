/*
 * Checks trayShowsMenus against a table of tray hosts. An embedding tray passes with no names at
 * all; otherwise one name without menus, or an empty list, is enough for false.
 */
#include "TrayMenus.h"

#include <gtest/gtest.h>

namespace rovelin {
namespace {

TEST(TrayMenus, OnlyHostsKnownToDrawMenusAreTrusted) {
    struct Row {
        const char* name;
        TrayHostFacts facts;
        bool shows;
    };
    const Row rows[] = {
        {"an embedding tray draws Qt's own menu", {false, {}}, true},
        {"Plasma", {true, {"plasmashell"}}, true},
        {"waybar", {true, {"waybar"}}, true},
        {"swaybar shows no menu", {true, {"swaybar"}}, false},
        {"an unknown host", {true, {"sometray"}}, false},
        {"a host that could not be read", {true, {}}, false},
        {"two hosts, one without menus", {true, {"waybar", "swaybar"}}, false},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message, since all rows share one EXPECT_EQ.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trayShowsMenus(row.facts), row.shows);
    }
}

} // namespace
} // namespace rovelin
