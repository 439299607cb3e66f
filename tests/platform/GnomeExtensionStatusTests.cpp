// What GNOME Shell says of Rovelin's extension, and what we tell the user.

#include "GnomeExtensionStatus.h"

#include <gtest/gtest.h>

namespace rovelin {
namespace {

// The boundary lies at 45: majors 42 to 44 take the legacy UUID, 45 and later the other one. A
// version without a leading whole number gives no major and falls to the newer variant. "45.rc"
// still counts as 45 because the digits end at a dot, while "43x" does not count as 43.
TEST(GnomeExtensionStatus, TheShellsVersionPicksTheVariant) {
    struct Row {
        const char* version;
        std::optional<int> major;
        const char* uuid;
    };
    const Row rows[] = {
        {"42.9", 42, gnomeLegacyExtensionUuid},
        {"43.9", 43, gnomeLegacyExtensionUuid},
        {"44.10", 44, gnomeLegacyExtensionUuid},
        {"45.rc", 45, gnomeExtensionUuid},
        {"47.4", 47, gnomeExtensionUuid},
        {"48", 48, gnomeExtensionUuid},
        {"", std::nullopt, gnomeExtensionUuid},
        {"x43", std::nullopt, gnomeExtensionUuid},
        {"43x", std::nullopt, gnomeExtensionUuid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        EXPECT_EQ(gnomeShellMajor(row.version), row.major);
        EXPECT_STREQ(gnomeExtensionUuidFor(gnomeShellMajor(row.version)), row.uuid);
    }
}

TEST(GnomeExtensionStatus, EachStateHasItsAdvice) {
    // Base facts for a Shell that answers as 43.9 with the legacy variant; the argument sets the
    // state, and std::nullopt stands for a Shell that knows nothing of the extension.
    const auto facts = [](std::optional<int> state) {
        GnomeExtensionFacts f;
        f.uuid = gnomeLegacyExtensionUuid;
        f.shellVersion = "43.9";
        f.shellAnswered = true;
        f.state = state;
        return f;
    };
    const std::string enable = "`gnome-extensions enable rovelin-gnome42@rovelin.org`";
    struct Row {
        const char* name;
        GnomeExtensionFacts facts;
        GnomeExtensionStatus status;
        std::vector<std::string> saying;
    };
    // The order of the rows matters: three of them get one more fact by index below, so a row put
    // in before them must move those indexes too.
    std::vector<Row> rows{
        {"no Shell", GnomeExtensionFacts{gnomeExtensionUuid, "", false, std::nullopt, "", true, true},
         GnomeExtensionStatus::shellSilent, {"did not answer", "`gnome-extensions enable rovelin@rovelin.org`"}},
        {"unknown to the Shell and to the disk", facts(std::nullopt), GnomeExtensionStatus::notInstalled,
         {"is not installed", "log out and back in", enable}},
        {"the Shell's 'uninstalled'", facts(99), GnomeExtensionStatus::notInstalled, {"is not installed"}},
        {"on disk, not yet loaded", facts(std::nullopt), GnomeExtensionStatus::restartNeeded,
         {"installed after GNOME Shell 43.9 started", "log out and back in", enable}},
        {"enabled", facts(1), GnomeExtensionStatus::working, {}},
        {"disabled", facts(2), GnomeExtensionStatus::disabled, {"is off", enable}},
        {"loaded, never enabled", facts(6), GnomeExtensionStatus::disabled, {"is off", enable}},
        {"user extensions off", facts(2), GnomeExtensionStatus::userExtensionsOff,
         {"user extensions are switched off", "disable-user-extensions false", enable}},
        {"out of date", facts(4), GnomeExtensionStatus::outOfDate, {"not written for GNOME Shell 43.9", "42 to 51"}},
        {"failed", facts(3), GnomeExtensionStatus::failed,
         {"failed in GNOME Shell 43.9: \"TypeError: x is undefined\"", "report this error"}},
        {"failed without a word", facts(3), GnomeExtensionStatus::failed, {"\"no error given\""}},
        {"being enabled", facts(8), GnomeExtensionStatus::busy, {"check again"}},
        {"a state of a later GNOME", facts(12), GnomeExtensionStatus::failed, {"(12)", enable}},
    };
    // Row 3 has no state, just like row 1. This flag alone turns "not installed" into "restart
    // needed".
    rows[3].facts.installedOnDisk = true;
    // Row 7 has state 2 like the plain "disabled" row, so the global switch must win over the
    // extension's own state.
    rows[7].facts.userExtensionsEnabled = false;
    // Row 10 has the same state 3 but is given no error text, which is why it expects "no error
    // given".
    rows[9].facts.error = "TypeError: x is undefined";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GnomeExtensionVerdict verdict = judgeGnomeExtension(row.facts);
        EXPECT_EQ(verdict.status, row.status);
        // Advice must be empty exactly where the row lists no words, which is the enabled
        // extension alone.
        EXPECT_EQ(verdict.advice.empty(), row.saying.empty()) << verdict.advice;
        for (const std::string& words : row.saying) EXPECT_NE(verdict.advice.find(words), std::string::npos) << verdict.advice;
    }
}

TEST(GnomeExtensionStatus, ARunawayErrorIsCut) {
    GnomeExtensionFacts f{gnomeExtensionUuid, "46.0", true, 3, std::string(5000, 'e'), true, true};
    const GnomeExtensionVerdict verdict = judgeGnomeExtension(f);
    EXPECT_EQ(verdict.status, GnomeExtensionStatus::failed);
    // The advice quotes the Shell's error, here 5000 characters long, so a length under 600 is
    // possible only if the quotation was shortened.
    EXPECT_LT(verdict.advice.size(), 600u);
}

} // namespace
} // namespace rovelin
