// What --check and the permission texts say about how input is reached.

#include "InputRoute.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rovelin {
namespace {

std::string joined(const InputRouteReport& report) {
    std::string text;
    for (const std::string& line : report.lines) text += line + "\n";
    return text;
}

TEST(InputRoute, EachModeSaysWhatIsMissingAndTheOneCommand) {
    wire::Status serving;
    serving.wheelMice = 2;
    serving.takenMice = 1;
    serving.busyMice = 1;
    serving.uinputWritable = true;
    serving.sessionActive = true;
    const struct {
        const char* name;
        InputRouteFacts facts;
        const char* mentions;
        const char* blocker;
    } rows[] = {
        {"served", {InputRoute::service, "/run/rovelin/inputd.sock", {}, "", serving},
         "2 found, 1 taken over, 1 held by another program", ""},
        {"installed, not running", {InputRoute::serviceNotRunning, "/run/rovelin/inputd.sock", {}, "", {}},
         "installed but not running", "start the input service (sudo systemctl enable --now rovelin-inputd)"},
        {"another version",
         {InputRoute::serviceRefused, "", wire::RefusalReason::otherVersion,
          "the input service refused this user: the input service speaks version 2, not 1", {}},
         "speaks version 2, not 1", "run the same version of rovelin and rovelin-inputd (after an upgrade: "
                                    "sudo systemctl restart rovelin-inputd)"},
        {"another Rovelin", {InputRoute::serviceRefused, "", wire::RefusalReason::busy, "refused", {}}, "refused",
         "quit the other Rovelin that uses the input service"},
        {"not the active session",
         {InputRoute::serviceRefused, "", wire::RefusalReason::notActiveSession, "refused", {}}, "refused",
         "run Rovelin in the session that is active on this seat"},
        {"in process", {InputRoute::inProcess, "", {}, "", {}}, "in this process", ""},
        // Its own service is a thread of ours: no package to install, no unit to restart.
        {"in process, not the active session",
         {InputRoute::inProcessFailed, "", wire::RefusalReason::notActiveSession,
          "the input service refused this user: your session is not the active one of a seat", {}},
         "in this process: the input service refused", "run Rovelin in the session that is active on this seat"},
        {"in process, gone quiet", {InputRoute::inProcessFailed, "", {}, "the input service does not answer", {}},
         "in this process: the input service does not answer", "quit Rovelin and start it again"},
    };
    for (const auto& row : rows) {
        const InputRouteReport report = describeInputRoute(row.facts);
        EXPECT_NE(joined(report).find(row.mentions), std::string::npos) << row.name << "\n" << joined(report);
        EXPECT_EQ(report.blocker, row.blocker) << row.name;
    }
}

TEST(InputRoute, WhatTheServiceDidNotTellIsUnknown) {
    const struct {
        const char* name;
        InputRoute mode;
    } rows[] = {{"not running", InputRoute::serviceNotRunning},
                {"refused", InputRoute::serviceRefused},
                {"lost", InputRoute::serviceLost},
                {"not answered yet", InputRoute::serviceConnecting},
                {"in process, not answered yet", InputRoute::inProcessConnecting},
                {"in process, failed", InputRoute::inProcessFailed}};
    for (const auto& row : rows) {
        const InputRouteReport report = describeInputRoute({row.mode, "/run/rovelin/inputd.sock", {}, "refused", {}});
        EXPECT_NE(joined(report).find("wheel mice: unknown"), std::string::npos) << row.name;
        EXPECT_EQ(joined(report).find("0 found"), std::string::npos) << row.name;
    }
    for (const InputRoute waiting : {InputRoute::serviceConnecting, InputRoute::inProcessConnecting}) {
        EXPECT_EQ(describeInputRoute({waiting, "", {}, "", {}}).blocker, "") << "waiting for an answer blocks nothing";
    }
}

TEST(InputRoute, AServiceWithoutUinputBlocksAndSaysSo) {
    wire::Status status;
    status.sessionActive = true;
    const InputRouteReport report = describeInputRoute({InputRoute::service, "/run/rovelin/inputd.sock", {}, "", status});
    EXPECT_NE(joined(report).find("cannot write to /dev/uinput"), std::string::npos);
    EXPECT_FALSE(report.blocker.empty());
}

TEST(InputRoute, AdviceNamesTheOneStep) {
    wire::Status noUinput;
    noUinput.wheelMice = 1;
    const struct {
        const char* name;
        InputRouteFacts facts;
        const char* advice;
    } rows[] = {
        {"not running", {InputRoute::serviceNotRunning, "", {}, "", {}},
         "Rovelin's input service is installed but not running. Start it: sudo systemctl enable --now rovelin-inputd"},
        {"busy", {InputRoute::serviceRefused, "", wire::RefusalReason::busy, "the input service refused this user: "
                  "another Rovelin is using the service", {}},
         "Rovelin: the input service refused this user: another Rovelin is using the service. "
         "To fix it: quit the other Rovelin that uses the input service."},
        {"in process without uinput", {InputRoute::inProcess, "", {}, "", noUinput},
         "Rovelin's input service is not installed, so Rovelin opens your mice itself and needs write access to "
         "/dev/uinput (load the uinput module): install Rovelin with its service (sudo cmake --install build; "
         "sudo systemctl enable --now rovelin-inputd), or give your user that access as the help page shows."},
        // No status yet is no missing access.
        {"in process, not answered yet", {InputRoute::inProcessConnecting, "", {}, "", noUinput},
         "Rovelin's input service has not answered yet: smoothing can start once it does."},
        // What a status never heard seems to lack is not the problem.
        {"in process, gone quiet", {InputRoute::inProcessFailed, "", {}, "the input service does not answer", noUinput},
         "Rovelin: the input service does not answer. To fix it: quit Rovelin and start it again."},
    };
    for (const auto& row : rows) EXPECT_EQ(inputAccessAdvice(row.facts), row.advice) << row.name;
    wire::Status fine;
    fine.uinputWritable = true;
    fine.wheelMice = 1;
    EXPECT_EQ(inputAccessAdvice({InputRoute::inProcess, "", {}, "", fine}), "");
}

} // namespace
} // namespace rovelin
