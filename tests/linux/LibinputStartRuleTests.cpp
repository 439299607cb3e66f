/*
 * Checks three steps that need no device or file: reading a version out of a library's bytes,
 * deciding on front-loading, and parsing the setting's text. The decision takes the setting first
 * and looks at the installed library only when the setting is automatic. Each decision carries a
 * reason in words next to its yes or no.
 */
#include "LibinputStartRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rovelin {
namespace {

TEST(LibinputStartRule, ReadsTheVersionALibraryLinksItsDocumentationWith) {
    using namespace std::string_literals;
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<LibinputVersion> version;
    };
    // A version ends at a null byte or at a slash, so 1.26.0 is found although a page name follows
    // it. A documentation path without a version does not end the search: /doc/x is passed over
    // and 1.29.0 behind it is taken.
    const std::vector<Case> cases = {
        {"Debian 12", "\x7f" "ELF\0\0junk\0https://wayland.freedesktop.org/libinput/doc/1.22.1\0more"s,
         LibinputVersion{1, 22, 1}},
        {"a page after the version", "…/libinput/doc/1.26.0/incorrectly-enabled-hires.html"s, LibinputVersion{1, 26, 0}},
        {"a pre-release links the latest pages", "https://wayland.freedesktop.org/libinput/doc/latest\0"s, std::nullopt},
        {"the first good one of several", "/libinput/doc/x\0/libinput/doc/1.29.0\0"s, LibinputVersion{1, 29, 0}},
        {"nothing", "\x7f" "ELF"s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(libinputVersionInLibrary(c.bytes), c.version);
    }
    EXPECT_EQ(parseLibinputVersion("1.22.1"), (LibinputVersion{1, 22, 1}));
    // Exactly three non-negative numbers make a version. Two parts, four parts or a negative part
    // give no value rather than a partly filled one.
    EXPECT_FALSE(parseLibinputVersion("1.22"));
    EXPECT_FALSE(parseLibinputVersion("1.22.1.4"));
    EXPECT_FALSE(parseLibinputVersion("1.-2.1"));
}

TEST(LibinputStartRule, FrontLoadsOnlyWhereLibinputHoldsTheClonesStart) {
    struct Case {
        std::string name;
        FrontLoadingSetting setting;
        InstalledLibinput libinput;
        bool on;
    };
    // The path is the same for every installed library, so these cases differ only in setting and
    // version.
    auto installed = [](std::optional<LibinputVersion> version) {
        return InstalledLibinput{true, "/usr/lib/libinput.so.10", version};
    };
    // Automatic works as a range: 1.19.4 lies below it, 1.20.0 and 1.28.1 inside, 1.29.0 above. An
    // unreadable version counts as inside, no library as outside. The last two rows show a forced
    // setting winning over that: on without a library, off with a 1.22.1 that automatic would
    // accept.
    const std::vector<Case> cases = {
        {"no libinput: nothing holds the start", FrontLoadingSetting::automatic, {}, false},
        {"1.19 had no start rule", FrontLoadingSetting::automatic, installed(LibinputVersion{1, 19, 4}), false},
        {"1.20 brought it", FrontLoadingSetting::automatic, installed(LibinputVersion{1, 20, 0}), true},
        {"Debian 12's 1.22", FrontLoadingSetting::automatic, installed(LibinputVersion{1, 22, 1}), true},
        {"1.28, the last to hold virtual devices", FrontLoadingSetting::automatic, installed(LibinputVersion{1, 28, 1}),
         true},
        {"1.29 passes virtual devices through", FrontLoadingSetting::automatic, installed(LibinputVersion{1, 29, 0}),
         false},
        {"a version that cannot be told", FrontLoadingSetting::automatic, installed(std::nullopt), true},
        {"forced on", FrontLoadingSetting::on, {}, true},
        {"forced off", FrontLoadingSetting::off, installed(LibinputVersion{1, 22, 1}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrontLoadingDecision decision = decideFrontLoading(c.setting, c.libinput);
        EXPECT_EQ(decision.on, c.on);
        EXPECT_FALSE(decision.reason.empty());
    }
    // The reason has to name the version it was decided on, not just the outcome.
    EXPECT_NE(decideFrontLoading(FrontLoadingSetting::automatic, installed(LibinputVersion{1, 22, 1})).reason.find("1.22.1"),
              std::string::npos);
}

TEST(LibinputStartRule, ParsesTheSetting) {
    EXPECT_EQ(parseFrontLoadingSetting(""), FrontLoadingSetting::automatic);
    EXPECT_EQ(parseFrontLoadingSetting("auto"), FrontLoadingSetting::automatic);
    EXPECT_EQ(parseFrontLoadingSetting("on"), FrontLoadingSetting::on);
    EXPECT_EQ(parseFrontLoadingSetting("off"), FrontLoadingSetting::off);
    // Empty text means automatic, but unknown text gives no value, so a caller can tell a mistyped
    // setting from one left unset.
    EXPECT_FALSE(parseFrontLoadingSetting("yes"));
}

} // namespace
} // namespace rovelin
