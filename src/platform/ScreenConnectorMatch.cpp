#include "ScreenConnectorMatch.h"

#include "EdidIdentity.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <vector>

namespace rovelin {
namespace {

// Rates of the same mode as Qt and the kernel compute them (Wayland rounds to mHz).
constexpr double refreshSlackHz = 0.01;

enum class Verdict { unknown, same, different };

std::string folded(std::string_view s) {
    std::string out;
    for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
}

char hexDigit(unsigned v, bool upper) { return static_cast<char>(v < 10 ? '0' + v : (upper ? 'A' : 'a') + v - 10); }

std::string hex(unsigned v) {
    std::string out;
    do {
        out.insert(out.begin(), hexDigit(v % 16, false));
        v /= 16;
    } while (v);
    return out;
}

// Qt gives the descriptor's text where there is one, else the number.
Verdict serialVerdict(const ScreenIdentity& screen, const EdidIdentity& edid) {
    const std::string given = folded(screen.serialNumber);
    if (given.empty() || given == "0") return Verdict::unknown;
    if (edid.serialText.empty() && edid.serialNumber == 0) return Verdict::unknown;
    if (!edid.serialText.empty() && given == folded(edid.serialText)) return Verdict::same;
    if (edid.serialNumber != 0 && (given == std::to_string(edid.serialNumber) || given == hex(edid.serialNumber)))
        return Verdict::same;
    return Verdict::different;
}

Verdict modelVerdict(const ScreenIdentity& screen, const EdidIdentity& edid) {
    const std::string given = folded(screen.model);
    if (given.empty()) return Verdict::unknown;
    if (!edid.monitorName.empty() && given == folded(edid.monitorName)) return Verdict::same;
    if (given == std::to_string(edid.productCode) || given == hex(edid.productCode)) return Verdict::same;
    return edid.monitorName.empty() ? Verdict::unknown : Verdict::different;
}

// A vendor's full name ("Dell Inc.") cannot be checked without the PNP
// table; only a three-letter id can contradict.
Verdict manufacturerVerdict(const ScreenIdentity& screen, const EdidIdentity& edid) {
    const std::string& given = screen.manufacturer;
    const bool isId =
        given.size() == 3 && std::all_of(given.begin(), given.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!isId) return Verdict::unknown;
    return given == edid.manufacturerId ? Verdict::same : Verdict::different;
}

Verdict edidVerdict(const ScreenIdentity& screen, const ConnectorFacts& connector) {
    const std::optional<EdidIdentity> edid = parseEdid(connector.edid);
    if (!edid) return Verdict::unknown;
    const Verdict serial = serialVerdict(screen, *edid);
    const Verdict model = modelVerdict(screen, *edid);
    const Verdict maker = manufacturerVerdict(screen, *edid);
    if (serial == Verdict::different || model == Verdict::different || maker == Verdict::different)
        return Verdict::different;
    return serial == Verdict::same || model == Verdict::same ? Verdict::same : Verdict::unknown;
}

// An X driver's output name as a type family and a number: "DisplayPort-0"
// (amdgpu, radeon), "DP-0" (nvidia), "HDMI1" (intel), "HDMI-1-0" (modesetting
// on a second GPU: the last number is the connector's).
struct DriverName {
    std::string family;
    // The kernel's number for it: amdgpu, radeon and nvidia count from 0,
    // modesetting and intel from 1 as the kernel does.
    long kernelNumber = -1;
};

std::string familyOf(std::string prefix) {
    if (prefix == "DisplayPort" || prefix == "DP") return "DP";
    if (prefix == "HDMI" || prefix == "HDMI-A") return "HDMI-A";
    if (prefix.starts_with("DVI")) return "DVI";
    return prefix;
}

std::optional<DriverName> parseDriverName(std::string_view name) {
    std::size_t end = name.size();
    std::size_t digits = end;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    if (digits == end) return std::nullopt;
    DriverName out;
    const long number = std::stol(std::string(name.substr(digits)));
    std::string prefix(name.substr(0, digits));
    if (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
    // "HDMI-1-0": a GPU's number before the connector's.
    while (!prefix.empty() && std::isdigit(static_cast<unsigned char>(prefix.back()))) prefix.pop_back();
    if (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
    if (prefix.empty()) return std::nullopt;
    const bool fromZero = number == 0 || prefix == "DisplayPort" || prefix == "HDMI-A";
    out.family = familyOf(prefix);
    out.kernelNumber = fromZero ? number + 1 : number;
    return out;
}

struct Candidate {
    std::size_t card;
    std::size_t connector;
    const ConnectorFacts* facts;
    Verdict edid;
};

bool sameMode(const ScreenIdentity& screen, const ConnectorFacts& connector) {
    if (!connector.mode || screen.widthPixels <= 0) return false;
    const int w = connector.mode->hdisplay, h = connector.mode->vdisplay;
    const bool size = (w == screen.widthPixels && h == screen.heightPixels) ||
                      (h == screen.widthPixels && w == screen.heightPixels);
    return size && std::abs(modeRefreshHz(*connector.mode) - screen.refreshHz) <= refreshSlackHz;
}

// The one candidate that passes, or nothing (none, or several).
const Candidate* single(const std::vector<Candidate>& candidates, const std::function<bool(const Candidate&)>& test) {
    const Candidate* found = nullptr;
    for (const Candidate& c : candidates) {
        if (!test(c)) continue;
        if (found) return nullptr;
        found = &c;
    }
    return found;
}

} // namespace

std::optional<ScreenConnector> matchScreenConnector(const ScreenIdentity& screen, std::span<const CardFacts> cards) {
    std::vector<Candidate> candidates;
    for (std::size_t c = 0; c < cards.size(); ++c) {
        if (!cards[c].readable) continue;
        for (std::size_t k = 0; k < cards[c].connectors.size(); ++k) {
            const ConnectorFacts& connector = cards[c].connectors[k];
            if (connector.crtcId == 0 || !connector.mode) continue;
            candidates.push_back({c, k, &connector, edidVerdict(screen, connector)});
        }
    }
    const auto found = [&](const Candidate* c, ScreenConnector::Basis basis) -> std::optional<ScreenConnector> {
        if (!c) return std::nullopt;
        return ScreenConnector{c->card, c->connector, c->facts->crtcId, kernelConnectorName(*c->facts),
                               modeRefreshHz(*c->facts->mode), basis};
    };

    // The same name on two cards (DP-1 on both GPUs): the EDID and mode decide between them.
    std::vector<Candidate> named;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(named),
                 [&](const Candidate& c) { return kernelConnectorName(*c.facts) == screen.name; });
    if (named.size() == 1) return found(&named.front(), ScreenConnector::Basis::name);
    if (named.size() > 1) candidates = named;

    if (const Candidate* c = single(candidates, [](const Candidate& k) { return k.edid == Verdict::same; }))
        return found(c, ScreenConnector::Basis::edid);

    // An EDID that names another monitor rules a connector out from here on.
    std::erase_if(candidates, [](const Candidate& c) { return c.edid == Verdict::different; });
    if (const std::optional<DriverName> driver = parseDriverName(screen.name)) {
        const Candidate* c = single(candidates, [&](const Candidate& k) {
            return familyOf(connectorTypeName(k.facts->type)) == driver->family &&
                   static_cast<long>(k.facts->typeId) == driver->kernelNumber;
        });
        if (c) return found(c, ScreenConnector::Basis::driverName);
    }
    return found(single(candidates, [&](const Candidate& c) { return sameMode(screen, *c.facts); }),
                 ScreenConnector::Basis::mode);
}

} // namespace rovelin
