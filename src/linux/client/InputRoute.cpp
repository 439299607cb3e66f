/*
 * Turns the facts known about the route input takes into text for the user. Both functions switch
 * on the route's mode and keep no state of their own: one builds status lines plus an optional
 * blocker, the other a single piece of advice. For a refused, lost or failed service the advice is
 * built around the blocker of the first, so the wording of those blockers shows up in both places.
 */
#include "InputRoute.h"

namespace rovelin {

namespace {
// Where the service did not answer, its devices are not known, not absent.
constexpr const char* unknownDevices = "wheel mice: unknown (the input service did not tell)";
} // namespace

// Blockers are phrased as lower-case instructions without a full stop, because inputAccessAdvice
// sets them between "To fix it: " and ".". A case that sets none leaves the blocker as the report
// was constructed.
InputRouteReport describeInputRoute(const InputRouteFacts& facts) {
    InputRouteReport report;
    auto& lines = report.lines;
    switch (facts.mode) {
    case InputRoute::service: {
        const wire::Status& s = facts.status;
        lines.push_back("input: through the input service rovelin-inputd (" + facts.socketPath + ")");
        // Zero counts of busy or unreadable mice are left out: 3 found, 2 taken, 1 busy and 0
        // unreadable gives "wheel mice: 3 found, 2 taken over, 1 held by another program". The
        // parentheses are needed, as + binds tighter than ?:.
        lines.push_back("wheel mice: " + std::to_string(s.wheelMice) + " found, " + std::to_string(s.takenMice) +
                        " taken over" + (s.busyMice ? ", " + std::to_string(s.busyMice) + " held by another program" : "") +
                        (s.unreadableMice ? ", " + std::to_string(s.unreadableMice) + " not readable" : ""));
        lines.push_back(s.uinputWritable ? "uinput: writable by the input service"
                                         : "uinput: the input service cannot write to /dev/uinput");
        if (!s.uinputWritable) {
            report.blocker = "let the input service write to /dev/uinput (sudo modprobe uinput; reinstall its udev rule)";
        }
        // An inactive session adds a line but no blocker here, unlike a refusal for the same
        // reason below.
        if (!s.sessionActive) lines.push_back("session: not the active one of its seat; input is left alone until it is");
        break;
    }
    case InputRoute::serviceNotRunning:
        lines.push_back("input: the input service is installed but not running");
        lines.push_back("devices: uinput and the mice are the input service's to open, not Rovelin's");
        lines.push_back(unknownDevices);
        report.blocker = "start the input service (sudo systemctl enable --now rovelin-inputd)";
        break;
    // Waiting sets no blocker, since there is nothing for the user to do yet.
    case InputRoute::serviceConnecting:
        lines.push_back("input: waiting for the input service rovelin-inputd to answer (" + facts.socketPath + ")");
        lines.push_back(unknownDevices);
        break;
    case InputRoute::serviceRefused:
        lines.push_back("input: " + facts.problem);
        lines.push_back(unknownDevices);
        // A refusal without a reason is treated as malformed and so gets the restart instruction.
        switch (facts.refusal.value_or(wire::RefusalReason::malformed)) {
        case wire::RefusalReason::otherVersion:
            report.blocker = "run the same version of rovelin and rovelin-inputd "
                             "(after an upgrade: sudo systemctl restart rovelin-inputd)";
            break;
        case wire::RefusalReason::busy:
            report.blocker = "quit the other Rovelin that uses the input service";
            break;
        case wire::RefusalReason::notActiveSession:
            report.blocker = "run Rovelin in the session that is active on this seat";
            break;
        case wire::RefusalReason::malformed:
            report.blocker = "restart the input service (sudo systemctl restart rovelin-inputd)";
            break;
        }
        // The breaks above leave just the inner switch. Without this one, control would fall into
        // serviceLost, repeat both lines and overwrite the blocker.
        break;
    case InputRoute::serviceLost:
        lines.push_back("input: " + facts.problem);
        lines.push_back(unknownDevices);
        report.blocker = "restart the input service (sudo systemctl restart rovelin-inputd)";
        break;
    case InputRoute::inProcess:
        lines.push_back("input: in this process (the input service rovelin-inputd is not installed)");
        break;
    case InputRoute::inProcessConnecting:
        lines.push_back("input: in this process, waiting for its input service to answer "
                        "(the input service rovelin-inputd is not installed)");
        lines.push_back(unknownDevices);
        break;
    // An absent refusal compares unequal to notActiveSession, so it leads to the instruction to
    // start again.
    case InputRoute::inProcessFailed:
        lines.push_back("input: in this process: " + facts.problem);
        lines.push_back(unknownDevices);
        // Its service is a thread of ours: a new start brings a new one.
        report.blocker = facts.refusal == wire::RefusalReason::notActiveSession
                             ? "run Rovelin in the session that is active on this seat"
                             : "quit Rovelin and start it again";
        break;
    }
    return report;
}

// An empty result means there is nothing to advise.
std::string inputAccessAdvice(const InputRouteFacts& facts) {
    switch (facts.mode) {
    case InputRoute::service:
        if (facts.status.uinputWritable) return "";
        return "Rovelin's input service cannot create its virtual mouse: load the uinput module "
               "(sudo modprobe uinput).";
    case InputRoute::serviceNotRunning:
        return "Rovelin's input service is installed but not running. Start it: "
               "sudo systemctl enable --now rovelin-inputd";
    case InputRoute::serviceConnecting:
    case InputRoute::inProcessConnecting:
        return "Rovelin's input service has not answered yet: smoothing can start once it does.";
    case InputRoute::serviceRefused:
    case InputRoute::serviceLost:
    case InputRoute::inProcessFailed:
        // Relies on describeInputRoute setting a blocker for these three modes; a new refusal
        // reason needs one there too, or the sentence ends with nothing to do.
        return "Rovelin: " + facts.problem + ". To fix it: " + describeInputRoute(facts).blocker + ".";
    case InputRoute::inProcess: {
        const wire::Status& s = facts.status;
        std::string missing;
        if (!s.uinputWritable) missing = "write access to /dev/uinput (load the uinput module)";
        // Read access is mentioned when no wheel mouse can be read: 2 unreadable of 3 passes, 3 of
        // 3 does not. The first test matters with no mice at all, where 0 >= 0 would ask for
        // access to nothing.
        if (s.wheelMice > 0 && s.unreadableMice >= s.wheelMice) {
            missing += std::string(missing.empty() ? "" : " and ") + "read access to your mice";
        }
        if (missing.empty()) return "";
        return "Rovelin's input service is not installed, so Rovelin opens your mice itself and needs " + missing +
               ": install Rovelin with its service (sudo cmake --install build; "
               "sudo systemctl enable --now rovelin-inputd), or give your user that access as the help page shows.";
    }
    }
    // Reached just for a mode value outside the enumerators above, as each case returns.
    return "";
}

} // namespace rovelin
