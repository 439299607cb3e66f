// A virtual touchpad made with uinput, two fingers moved along a glide's
// frames, and libinput (debug-events) reading it as a compositor would.
// Everything here is measured and printed; nothing is asserted beyond
// libinput opening the device, because the figures are what we are after.

#include "VmTouchpadProbe.h"

#include "UinputDevice.h"

#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rovelin::vm {
namespace {

constexpr std::uint64_t msNs = 1'000'000;
// Rounded to whole nanoseconds: 60 frames last 1,000,000,020 ns, a drift of 20 ns a second.
constexpr std::uint64_t framePeriod = 16'666'667; // ns, 60 Hz

// Balanced, one notch at 60 Hz, in px a frame (0: a frame with nothing to post).
const std::vector<int> balancedGlide = {2, 3, 3, 4, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0, 1, 1};

std::string fixed(double value, int digits = 2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// The defaults give axes up to 10000 by 7000 units, 100 by 70 mm at 100 units/mm. A probe that
// varies the pad changes a single field from here, so that a difference in libinput's answer can
// be put down to that field.
struct PadShape {
    std::string name = "Rovelin Touch Scroll";
    int unitsPerMm = 100;
    int widthMm = 100, heightMm = 70;
    bool resolution = true;   // false: the axes say 0 units/mm
    bool pointerProp = true;  // INPUT_PROP_POINTER
    bool buttonpad = false;   // INPUT_PROP_BUTTONPAD, one button under the surface
    std::uint16_t bus = BUS_VIRTUAL;
    std::uint16_t vendor = 0x1d6b, product = 0x0111;
    std::string udev = "E:ID_INPUT=1\nE:ID_INPUT_TOUCHPAD=1\n"; // empty: no record at all
};

// A multitouch pad together with its udev record. The record is written in the constructor, before
// a reader opens the node, because libinput decides from udev properties what kind of device it
// has. Finger positions are kept here since evdev reports absolute coordinates; down() sets them,
// so it comes before move() and lift().
class VirtualTouchpad {
public:
    explicit VirtualTouchpad(const PadShape& shape) : shape_(shape) {
        UinputSpec spec;
        spec.name = shape.name;
        spec.phys = "rovelin-test/touchpad";
        spec.bustype = shape.bus;
        spec.vendor = shape.vendor;
        spec.product = shape.product;
        std::vector<int> keys = {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                                 BTN_TOOL_QUADTAP};
        if (!shape.buttonpad) keys.push_back(BTN_RIGHT);
        for (int code : keys) spec.codes.emplace_back(EV_KEY, static_cast<std::uint16_t>(code));
        // With resolution off only the declared figure becomes 0; the axis ranges and the
        // distances written by the probes still use unitsPerMm.
        const int resolution = shape.resolution ? shape.unitsPerMm : 0;
        const int width = shape.widthMm * shape.unitsPerMm, height = shape.heightMm * shape.unitsPerMm;
        auto axis = [&](int code, int maximum, int res) {
            spec.codes.emplace_back(EV_ABS, static_cast<std::uint16_t>(code));
            // The fields are value, minimum, maximum, fuzz, flat and resolution, so an axis runs
            // from 0 to maximum with no fuzz.
            spec.absolute.emplace_back(static_cast<std::uint16_t>(code), input_absinfo{0, 0, maximum, 0, 0, res});
        };
        axis(ABS_X, width, resolution);
        axis(ABS_Y, height, resolution);
        axis(ABS_MT_SLOT, 4, 0);
        axis(ABS_MT_TRACKING_ID, 65535, 0);
        axis(ABS_MT_POSITION_X, width, resolution);
        axis(ABS_MT_POSITION_Y, height, resolution);
        if (shape.pointerProp) spec.properties.push_back(INPUT_PROP_POINTER);
        if (shape.buttonpad) spec.properties.push_back(INPUT_PROP_BUTTONPAD);
        std::string error;
        device_ = UinputDevice::create("/dev/uinput", spec, &error);
        if (!device_) throw std::runtime_error("cannot make the touchpad: " + error);
        // Only possible after creation, as the record is named after the node's device number.
        record_ = udevRecordOf(device_->node());
        // A node number is reused: never leave an earlier device's record.
        ::unlink(record_.c_str());
        // With an empty text the unlink above is all that happens, which leaves the node without a
        // record.
        if (!shape.udev.empty()) {
            if (FILE* file = std::fopen(record_.c_str(), "w")) {
                std::fputs(shape.udev.c_str(), file);
                std::fclose(file);
            }
        }
    }
    ~VirtualTouchpad() {
        // Runs before the members are destroyed, so the record goes while the node still exists.
        if (!record_.empty()) ::unlink(record_.c_str());
    }
    VirtualTouchpad(const VirtualTouchpad&) = delete;
    VirtualTouchpad& operator=(const VirtualTouchpad&) = delete;

    const std::string& node() const { return device_->node(); }
    int unitsPerMm() const { return shape_.unitsPerMm; }

    // Two fingers 20 mm apart side by side, mid-pad.
    void down() {
        const int u = shape_.unitsPerMm;
        // With the default shape the fingers land at x 4000 and 6000 and y 2500: 40 and 60 mm from
        // the left edge, 25 mm from the top.
        x_[0] = (shape_.widthMm / 2 - 10) * u;
        x_[1] = (shape_.widthMm / 2 + 10) * u;
        y_[0] = y_[1] = (shape_.heightMm / 2 - 10) * u;
        EvdevReport report;
        for (int slot : {0, 1}) {
            report.push_back({EV_ABS, ABS_MT_SLOT, slot});
            // The counter goes on across touches, so a second down() on the same pad starts new
            // contacts instead of seeming to continue the old ones.
            report.push_back({EV_ABS, ABS_MT_TRACKING_ID, nextId_++});
            report.push_back({EV_ABS, ABS_MT_POSITION_X, x_[slot]});
            report.push_back({EV_ABS, ABS_MT_POSITION_Y, y_[slot]});
        }
        report.push_back({EV_KEY, BTN_TOUCH, 1});
        report.push_back({EV_KEY, BTN_TOOL_DOUBLETAP, 1});
        // The single-touch axes repeat the first finger, in step with slot 0, for readers that do
        // not use the slots.
        report.push_back({EV_ABS, ABS_X, x_[0]});
        report.push_back({EV_ABS, ABS_Y, y_[0]});
        write(report);
    }

    // Both fingers by the same device units.
    void move(int dx, int dy) {
        // Steps are added to the stored positions and the results are written. A step of 100 at
        // 100 units/mm moves both fingers 1 mm and keeps the 20 mm between them.
        EvdevReport report;
        for (int slot : {0, 1}) {
            x_[slot] += dx;
            y_[slot] += dy;
            report.push_back({EV_ABS, ABS_MT_SLOT, slot});
            report.push_back({EV_ABS, ABS_MT_POSITION_X, x_[slot]});
            report.push_back({EV_ABS, ABS_MT_POSITION_Y, y_[slot]});
        }
        report.push_back({EV_ABS, ABS_X, x_[0]});
        report.push_back({EV_ABS, ABS_Y, y_[0]});
        write(report);
    }

    void lift() {
        EvdevReport report;
        for (int slot : {0, 1}) {
            report.push_back({EV_ABS, ABS_MT_SLOT, slot});
            // A tracking id of -1 ends the contact in its slot. The positions are left as they
            // were, because the next down() sets them anew.
            report.push_back({EV_ABS, ABS_MT_TRACKING_ID, -1});
        }
        report.push_back({EV_KEY, BTN_TOUCH, 0});
        report.push_back({EV_KEY, BTN_TOOL_DOUBLETAP, 0});
        write(report);
    }

private:
    void write(const EvdevReport& report) {
        // A lost report would silently falsify the measurement, so it ends the check instead:
        // runChecks records the exception as a failure.
        if (!device_->write(report)) throw std::runtime_error("cannot write to the touchpad");
    }
    PadShape shape_;
    std::optional<UinputDevice> device_;
    std::string record_;
    int x_[2] = {0, 0}, y_[2] = {0, 0};
    int nextId_ = 1;
};

// One line of debug-events, as parsed.
struct LibEvent {
    std::string kind; // POINTER_SCROLL_FINGER, GESTURE_HOLD_BEGIN, ...
    // libinput's own printed time, whereas arrivedNs is our monotonic clock when the line was
    // read. Subtract only times of the same sort from each other.
    double printedMs = 0;
    double v = 0, h = 0;
    bool hasV = false, hasH = false;
    std::uint64_t arrivedNs = 0;
    std::string raw;
    bool fingerScroll() const { return kind == "POINTER_SCROLL_FINGER"; }
    // A finger scroll ends with an event whose set axis is 0. The flags are needed because an axis
    // that took no part also prints 0.00: "vert 3.21/0.0* horiz 0.00/0.0" is no stop, "vert
    // 0.00/0.0* horiz 0.00/0.0" is one. One set axis at 0 is enough, whatever the other says.
    bool stop() const { return fingerScroll() && ((hasV && v == 0) || (hasH && h == 0)); }
};

// "vert 3.21/0.0* horiz 0.00/0.0 (finger)": the value and whether the axis is set.
void axisValue(const std::string& line, const std::string& key, double& value, bool& has) {
    // For "vert 3.21/0.0* " the value is 3.21; the second strtod then reads 0.0 and leaves end on
    // the star, so has becomes true. Without the star, end stands on a space and has is false. A
    // line without the key leaves both outputs as they were.
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return;
    value = std::strtod(line.c_str() + at + key.size(), nullptr);
    const std::size_t slash = line.find('/', at);
    if (slash == std::string::npos) return;
    char* end = nullptr;
    std::strtod(line.c_str() + slash + 1, &end);
    has = end && *end == '*';
}

// Turns the watcher's growing text into events stamped with the time they were read. Those stamps
// are only as good as the polling, so waits go through wait() or until(), which drain about once a
// millisecond. The event list only grows: events().size() marks a moment, and since() with that
// index gives what came later.
class Reading {
public:
    explicit Reading(const std::vector<std::string>& arguments) : watcher_(arguments) {}

    // True once libinput has added `devices` devices.
    bool ready(int devices, Check& check) {
        // Counts the announcements in the whole output on each pass, for up to 30 seconds. The
        // result of watcher_.ready() is ignored, as it is called here to collect text and it is
        // satisfied by the first device already.
        const bool ok = waitUntil([&] {
            watcher_.ready();
            std::size_t n = 0, at = 0;
            while ((at = watcher_.output().find("DEVICE_ADDED", at)) != std::string::npos) ++n, ++at;
            return n >= static_cast<std::size_t>(devices);
        }, 30000);
        // Parses the startup lines now, so that the added devices can be noted and an index taken
        // after ready() lies past them.
        drain();
        for (const std::string& line : added_) check.note("libinput: " + line);
        if (!ok) check.note("libinput said: " + watcher_.output());
        return ok;
    }

    // Parses complete lines only; an unfinished one stays beyond scanned_ until its newline
    // arrives. Lines found in one pass share one arrival time, taken after the read.
    void drain() {
        watcher_.ready();
        const std::string& out = watcher_.output();
        const std::uint64_t now = nowNanoseconds();
        for (;;) {
            const std::size_t end = out.find('\n', scanned_);
            if (end == std::string::npos) break;
            std::string line = out.substr(scanned_, end - scanned_);
            scanned_ = end + 1;
            // The terminal turns a newline into carriage return and newline, which would otherwise
            // stick to the last word.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            parse(line, now);
        }
    }

    // Drains for `ns`, 1 ms at a time.
    void wait(std::uint64_t ns) { until(nowNanoseconds() + ns); }
    // Drains at least once, even when the time has already passed. The sleep is 1 ms at most and
    // shorter near the end; the added microsecond keeps it from becoming 0 while less than one
    // remains.
    void until(std::uint64_t at) {
        for (;;) {
            drain();
            const std::uint64_t now = nowNanoseconds();
            if (now >= at) return;
            ::usleep(static_cast<useconds_t>(std::min<std::uint64_t>(1000, (at - now) / 1000 + 1)));
        }
    }

    const std::vector<LibEvent>& events() const { return events_; }
    // Returns a copy, so a later drain cannot invalidate it. An index beyond the end gives an
    // empty list.
    std::vector<LibEvent> since(std::size_t index) const {
        return {events_.begin() + static_cast<std::ptrdiff_t>(std::min(index, events_.size())), events_.end()};
    }

private:
    // Splits at blanks and takes the first word as the device and the second as the kind.
    // DEVICE_ADDED lines are kept apart for ready(), so they do not show up in event counts.
    void parse(const std::string& line, std::uint64_t now) {
        std::vector<std::string> words;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t start = line.find_first_not_of(" \t", at);
            if (start == std::string::npos) break;
            std::size_t end = line.find_first_of(" \t", start);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(start, end - start));
            at = end;
        }
        if (words.size() < 2) return;
        if (words[1] == "DEVICE_ADDED") {
            added_.push_back(line);
            return;
        }
        // Leaves out lines that do not begin with a device name such as "event4", for instance
        // messages the tool prints to the same terminal.
        if (words[0].find("event") == std::string::npos) return;
        LibEvent e;
        e.kind = words[1];
        e.raw = line;
        e.arrivedNs = now;
        for (const std::string& w : words) {
            // The printed time looks like "+1.250s": strtod starts after the plus, stops at the s,
            // and 1.25 becomes 1250 ms.
            if (w.size() > 2 && w[0] == '+' && w.back() == 's') e.printedMs = std::strtod(w.c_str() + 1, nullptr) * 1000;
        }
        if (e.kind.rfind("POINTER_SCROLL", 0) == 0) {
            axisValue(line, "vert ", e.v, e.hasV);
            axisValue(line, "horiz ", e.h, e.hasH);
        }
        events_.push_back(e);
    }

    LibinputWatcher watcher_;
    std::size_t scanned_ = 0;
    std::vector<std::string> added_;
    std::vector<LibEvent> events_;
};

// One refresh of a played movement: what was written, and what libinput made of it. A latencyMs of
// -1 says that no scroll was credited to the frame, and sum() leaves such frames out of the
// latencies.
struct Frame {
    int dx = 0, dy = 0;      // device units, both fingers
    std::uint64_t writtenNs = 0;
    double v = 0, h = 0;     // libinput's finger scroll in this frame
    int events = 0;
    double latencyMs = -1;   // write to debug-events' line
};

// Moves the fingers once a refresh; libinput's lines are handed to the frame
// they arrived after.
std::vector<Frame> play(VirtualTouchpad& pad, Reading& reading, const std::vector<std::pair<int, int>>& moves,
                        std::uint64_t period = framePeriod) {
    std::vector<Frame> frames;
    // Marks the start of this run, so that events from earlier touches on the same reader are not
    // credited to its frames.
    const std::size_t first = reading.events().size();
    std::uint64_t due = nowNanoseconds();
    for (const auto& [dx, dy] : moves) {
        // Counted from the schedule and not from the present time, so a frame that is written late
        // does not push back the ones after it.
        due += period;
        reading.until(due);
        Frame f;
        f.dx = dx;
        f.dy = dy;
        f.writtenNs = nowNanoseconds();
        // A frame without movement writes nothing but is still recorded with its time, so the
        // pause stays visible and lines arriving in it are credited to it.
        if (dx != 0 || dy != 0) pad.move(dx, dy);
        frames.push_back(f);
    }
    // One more period, so that the answer to the last frame can arrive before the lines are shared
    // out.
    reading.until(due + period);
    for (const LibEvent& e : reading.since(first)) {
        if (!e.fingerScroll() || e.stop()) continue;
        // Frames are in time order, so the last one written before the line arrived becomes its
        // owner: with frames at 0, 16.7 and 33.3 ms, a line at 20 ms goes to the second. A line
        // slower than one period therefore counts for a later frame.
        Frame* owner = nullptr;
        for (Frame& f : frames) {
            if (e.arrivedNs >= f.writtenNs) owner = &f;
        }
        // Came before the first frame was written, for example from a pre-move made ahead of
        // play(). It is left out of the frames and their totals.
        if (!owner) continue;
        owner->v += e.v;
        owner->h += e.h;
        // The latency is that of the frame's first scroll event; further events add only to the
        // sums.
        if (owner->events++ == 0) owner->latencyMs = static_cast<double>(e.arrivedNs - owner->writtenNs) / 1e6;
    }
    return frames;
}

std::vector<std::pair<int, int>> repeat(int count, int dx, int dy) {
    return std::vector<std::pair<int, int>>(static_cast<std::size_t>(count), {dx, dy});
}

// The engine's px a frame as device units, the remainder carried.
std::vector<std::pair<int, int>> glideMoves(const std::vector<int>& px, double unitsPerPx, double hShare = 0,
                                            double vShare = 1) {
    std::vector<std::pair<int, int>> moves;
    double wantX = 0, wantY = 0;
    int atX = 0, atY = 0;
    for (int p : px) {
        // The running total is rounded, not the single step, so rounding errors do not add up.
        // Three frames of 1 px at 2.5 units/px want 2.5, 5 and 7.5, which round to 3, 5 and 8 and
        // give steps of 3, 2 and 3. Rounding each step alone would end at 9.
        wantX += p * unitsPerPx * hShare;
        wantY += p * unitsPerPx * vShare;
        const int x = static_cast<int>(std::lround(wantX)), y = static_cast<int>(std::lround(wantY));
        moves.emplace_back(x - atX, y - atY);
        atX = x;
        atY = y;
    }
    return moves;
}

// Lifts, waits, and says what came after the lift.
std::vector<LibEvent> liftAndRead(VirtualTouchpad& pad, Reading& reading, std::uint64_t& liftedNs) {
    const std::size_t first = reading.events().size();
    // Taken before the write, so times measured from it include the write itself.
    liftedNs = nowNanoseconds();
    pad.lift();
    // A fixed wait, long enough to catch the stop and late events such as a tap's button; lines
    // after these 400 ms are not in the result.
    reading.wait(400 * msNs);
    return reading.since(first);
}

std::string kinds(const std::vector<LibEvent>& events) {
    std::map<std::string, int> counts;
    // Stops are counted under a name of their own, giving text such as "POINTER_SCROLL_FINGER x12,
    // POINTER_SCROLL_FINGER(stop) x1", sorted by name.
    for (const LibEvent& e : events) ++counts[e.kind + (e.stop() ? "(stop)" : "")];
    std::string text;
    for (const auto& [kind, n] : counts) text += (text.empty() ? "" : ", ") + kind + " x" + std::to_string(n);
    return text.empty() ? "nothing" : text;
}

struct Sums {
    double v = 0, h = 0, mmX = 0, mmY = 0;
    int events = 0;
    std::vector<double> latencies;
};

// Adds up the frames from `from` up to but not including `to`, cut off at the last frame. Device
// units become millimetres here, while v and h stay in libinput's values.
Sums sum(const std::vector<Frame>& frames, int unitsPerMm, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    Sums s;
    for (std::size_t i = from; i < std::min(to, frames.size()); ++i) {
        s.v += frames[i].v;
        s.h += frames[i].h;
        s.mmX += static_cast<double>(frames[i].dx) / unitsPerMm;
        s.mmY += static_cast<double>(frames[i].dy) / unitsPerMm;
        s.events += frames[i].events;
        if (frames[i].latencyMs >= 0) s.latencies.push_back(frames[i].latencyMs);
    }
    return s;
}

std::string latencyText(std::vector<double> l) {
    if (l.empty()) return "no events";
    std::sort(l.begin(), l.end());
    // With an even count this is the upper of the two middle values: of four latencies, the third.
    return "latency write->line median " + fixed(l[l.size() / 2]) + " ms, max " + fixed(l.back()) + " ms over " +
           std::to_string(l.size()) + " frames";
}

// Shows vertical travel against what came of it: 50 units at 100 units/mm answered by 3.2 print as
// "[0.500mm:3.20]", and a frame with no scroll event shows "-". A horizontal value follows a slash
// when there is one.
std::string frameTable(const std::vector<Frame>& frames, int unitsPerMm) {
    std::string text;
    for (const Frame& f : frames) {
        text += "[" + fixed(static_cast<double>(f.dy) / unitsPerMm, 3) + "mm:" +
                (f.events ? fixed(f.v) + (f.h != 0 ? "/" + fixed(f.h) : "") : std::string("-")) + "]";
    }
    return text;
}

// libinput's value for one mm of finger travel, over the frames that scrolled.
double valuePerMm(const std::vector<Frame>& frames, int unitsPerMm, std::size_t from) {
    // Travel in frames without an event counts too, so `from` has to lie past the distance
    // libinput needs before it scrolls, or the ratio comes out too low. Without travel the result
    // is 0, which callers take as no scale.
    const Sums s = sum(frames, unitsPerMm, from);
    const double mm = std::hypot(s.mmX, s.mmY);
    return mm > 0 ? std::hypot(s.v, s.h) / mm : 0;
}

std::string describeEnd(const std::vector<Frame>& frames, const std::vector<LibEvent>& after, std::uint64_t liftedNs,
                        Reading& reading, std::size_t glideStart) {
    // libinput's own times of the glide's last events and of the stop.
    std::vector<const LibEvent*> scrolls;
    // glideStart is an index into the events, not the frames. The pointers stay valid because
    // nothing here drains the reader, which could make the vector grow and move.
    for (std::size_t i = glideStart; i < reading.events().size(); ++i) {
        const LibEvent& e = reading.events()[i];
        if (e.fingerScroll() && !e.stop()) scrolls.push_back(&e);
    }
    std::string text;
    if (scrolls.size() >= 2) {
        const LibEvent& last = *scrolls.back();
        const LibEvent& before = *scrolls[scrolls.size() - 2];
        // Both times are libinput's own, so polling delay does not enter the speed. A value of 2
        // after 16 ms gives 2 / 16 * 1000 = 125 units/s; two events with the same time print "?"
        // instead of dividing by 0.
        const double dt = last.printedMs - before.printedMs;
        text += "last two scroll events " + fixed(before.v) + " then " + fixed(last.v) + " " + fixed(dt, 0) +
                " ms apart (" + (dt > 0 ? fixed(last.v / dt * 1000, 0) : std::string("?")) + " units/s); ";
    }
    const LibEvent* stop = nullptr;
    for (const LibEvent& e : after) {
        if (e.stop()) stop = &e;
    }
    // Two separate measures: from the last scroll to the stop by libinput's clock, and from
    // writing the lift to reading the stop's line by ours.
    if (stop && !scrolls.empty()) {
        text += "stop " + fixed(stop->printedMs - scrolls.back()->printedMs, 0) + " ms after the last scroll (" +
                fixed(static_cast<double>(stop->arrivedNs - liftedNs) / 1e6) + " ms after the lift was written): " +
                stop->raw;
    } else {
        text += "no stop event; after the lift: " + kinds(after);
    }
    (void)frames;
    return text;
}

// ---------------------------------------------------------------------------

void whatLibinputTakesForATouchpad(Check& check) {
    struct Variant {
        std::string name;
        PadShape shape;
    };
    std::vector<Variant> variants;
    variants.push_back({"100 units/mm, pointer, two buttons, udev touchpad", {}});
    {
        PadShape s;
        s.buttonpad = true;
        variants.push_back({"as above, a clickpad (INPUT_PROP_BUTTONPAD)", s});
    }
    {
        PadShape s;
        s.unitsPerMm = 1000;
        variants.push_back({"1000 units/mm", s});
    }
    {
        PadShape s;
        s.resolution = false;
        variants.push_back({"no resolution (0 units/mm)", s});
    }
    {
        PadShape s;
        s.pointerProp = false;
        variants.push_back({"without INPUT_PROP_POINTER", s});
    }
    {
        PadShape s;
        s.udev = "E:ID_INPUT=1\nE:ID_INPUT_MOUSE=1\n";
        variants.push_back({"udev says mouse", s});
    }
    {
        PadShape s;
        s.udev = "";
        variants.push_back({"no udev record", s});
    }
    for (const Variant& variant : variants) {
        check.note("== " + variant.name);
        VirtualTouchpad pad(variant.shape);
        // Declared after the pad and so destroyed before it: libinput is stopped while its device
        // still exists. The other probes rely on the same order.
        Reading reading({"--device", pad.node()});
        // Here a refused touchpad is a finding like any other, so it is noted and the next variant
        // runs.
        if (!reading.ready(1, check)) {
            check.note("not added by libinput");
            continue;
        }
        const std::size_t first = reading.events().size();
        pad.down();
        // Half a millimetre a frame whatever the scale, 50 units at 100 units/mm and 500 at 1000,
        // so the totals of the variants can be compared: 30 frames make 15 mm.
        const std::vector<Frame> frames = play(pad, reading, repeat(30, 0, variant.shape.unitsPerMm / 2));
        std::uint64_t lifted = 0;
        liftAndRead(pad, reading, lifted);
        const Sums s = sum(frames, variant.shape.unitsPerMm);
        check.note("15 mm down in 30 frames: " + kinds(reading.since(first)) + "; finger scroll total " + fixed(s.v));
    }
    // Puts an ok line in the result; the figures themselves are in the notes.
    check.expect(true, "measured");
}

// Fingers crawl until libinput scrolls; then steady speeds give its scale.
void thresholdAndScale(Check& check) {
    struct Setting {
        std::string name;
        std::vector<std::string> options;
    };
    const std::vector<Setting> settings = {
        {"default (adaptive, speed 0)", {}},
        {"speed -1", {"--set-speed=-1"}},
        {"speed +1", {"--set-speed=1"}},
        {"flat profile", {"--set-profile=flat"}},
        {"natural scrolling", {"--enable-natural-scrolling"}},
    };
    for (const Setting& setting : settings) {
        check.note("== " + setting.name);
        // A new pad and a new libinput for each setting, so no filter state or finger position is
        // carried from one to the next.
        VirtualTouchpad pad{PadShape{}};
        std::vector<std::string> arguments = setting.options;
        arguments.insert(arguments.end(), {"--device", pad.node()});
        Reading reading(arguments);
        if (!reading.ready(1, check)) {
            check.expect(false, "libinput added the touchpad");
            continue;
        }
        const int u = pad.unitsPerMm();
        const std::size_t start = reading.events().size();
        pad.down();
        // 0.05 mm a frame (3 mm/s) for 60 frames, then steady speeds.
        std::vector<std::pair<int, int>> moves = repeat(60, 0, u / 20);
        // In tenths of a millimetre a frame: 5 means 100 * 5 / 10 = 50 units. The order has to
        // match the names printed below, and the 20 frames a speed match the offsets used to cut
        // the run apart.
        for (int mmTenths : {5, 20, 1, 50}) {
            const std::vector<std::pair<int, int>> part = repeat(20, 0, u * mmTenths / 10);
            moves.insert(moves.end(), part.begin(), part.end());
        }
        const std::vector<Frame> frames = play(pad, reading, moves);
        std::uint64_t lifted = 0;
        const std::vector<LibEvent> after = liftAndRead(pad, reading, lifted);
        std::size_t firstScroll = frames.size();
        double travelled = 0;
        // Looks for the first frame that was credited with a scroll. Its own movement is already
        // in travelled when the loop ends.
        for (std::size_t i = 0; i < frames.size(); ++i) {
            travelled += static_cast<double>(frames[i].dy) / u;
            if (frames[i].events > 0) {
                firstScroll = i;
                break;
            }
        }
        // The time is worked out from the frame number, as the first frame is written one period
        // after touch-down: frame 59 stands for 60 * 16.667, or 1000 ms.
        if (firstScroll < frames.size()) {
            check.note("first finger scroll at frame " + std::to_string(firstScroll) + " after " + fixed(travelled, 2) +
                       " mm of travel, " + fixed(static_cast<double>(firstScroll + 1) * 16.667, 0) +
                       " ms after touch-down; it carried " + fixed(frames[firstScroll].v) + " (that frame moved " +
                       fixed(static_cast<double>(frames[firstScroll].dy) / u, 2) + " mm)");
        } else {
            check.note("no finger scroll at all: " + kinds(reading.since(start)));
        }
        check.note("crawl frames (mm:value): " +
                   frameTable(std::vector<Frame>(frames.begin(), frames.begin() + std::min<std::ptrdiff_t>(
                                                                               static_cast<std::ptrdiff_t>(frames.size()), 60)),
                              u));
        const char* names[] = {"0.5 mm/frame (30 mm/s)", "2 mm/frame (120 mm/s)", "0.1 mm/frame (6 mm/s)",
                               "5 mm/frame (300 mm/s)"};
        for (int part = 0; part < 4; ++part) {
            // The crawl takes frames 0 to 59 and each speed the next 20, so part 2 is frames 100
            // to 119 and its average covers 105 to 119.
            const std::size_t from = 60 + static_cast<std::size_t>(part) * 20;
            // The first frames of a new speed are left out: filters settle.
            const Sums s = sum(frames, u, from + 5, from + 20);
            check.note(std::string(names[part]) + ": " + fixed(s.v / s.mmY, 3) + " per mm (" + fixed(s.v) + " over " +
                       fixed(s.mmY) + " mm, " + std::to_string(s.events) + " events); " + latencyText(s.latencies));
            std::string perFrame;
            // Starts at the change of speed and so includes the five frames the average leaves
            // out; this is where the settling can be seen.
            for (std::size_t i = from; i < from + 8 && i < frames.size(); ++i) perFrame += fixed(frames[i].v) + " ";
            check.note("  its first frames: " + perFrame);
        }
        check.note("after the lift: " + kinds(after));
        for (const LibEvent& e : after) {
            if (e.stop()) check.note("  " + e.raw);
        }
        const std::vector<LibEvent> all = reading.since(start);
        for (const LibEvent& e : all) {
            if (e.kind.rfind("GESTURE", 0) == 0) check.note("  gesture: " + e.raw);
        }
    }
    check.expect(true, "measured");
}

// Fingers down and still, as a glide would wait for its first frame: what
// libinput makes of the wait, and how far the fingers then go before it scrolls.
void restingFingers(Check& check) {
    // Three rests with two directions make six runs, each with a fresh pad and reader. A rest of 0
    // still drains once before the crawl begins.
    for (int restMs : {0, 100, 300}) {
        for (const bool horizontal : {false, true}) {
            check.note(std::string("== rest ") + std::to_string(restMs) + " ms, then crawl " +
                       (horizontal ? "sideways" : "down"));
            VirtualTouchpad pad{PadShape{}};
            Reading reading({"--device", pad.node()});
            if (!reading.ready(1, check)) continue;
            const int u = pad.unitsPerMm();
            const std::size_t start = reading.events().size();
            pad.down();
            reading.wait(static_cast<std::uint64_t>(restMs) * msNs);
            const std::vector<Frame> frames =
                play(pad, reading, horizontal ? repeat(40, u / 20, 0) : repeat(40, 0, u / 20));
            std::uint64_t lifted = 0;
            liftAndRead(pad, reading, lifted);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (frames[i].events == 0) continue;
                // The crawl is 0.05 mm a frame, so a first scroll at frame 19 came after 20 * 0.05
                // = 1 mm, that frame's own step included.
                check.note("first scroll at frame " + std::to_string(i) + " (" + fixed(static_cast<double>(i + 1) * 0.05) + " mm): " +
                           fixed(frames[i].v) + "/" + fixed(frames[i].h));
                break;
            }
            for (const LibEvent& e : reading.since(start)) {
                // Whatever is not a finger scroll, such as a hold or another gesture, shows how
                // libinput took the resting fingers.
                if (!e.fingerScroll()) check.note("  " + e.raw);
            }
        }
    }
    check.expect(true, "measured");
}

// The scale libinput applies by default: value per mm, from a steady run.
double measuredValuePerMm(Check& check) {
    VirtualTouchpad pad{PadShape{}};
    Reading reading({"--device", pad.node()});
    if (!reading.ready(1, check)) return 0;
    pad.down();
    const int u = pad.unitsPerMm();
    // 20 mm in 40 frames, of which valuePerMm skips the first 10. The first 5 mm, where the scroll
    // starts and filters settle, therefore do not lower the ratio.
    const std::vector<Frame> frames = play(pad, reading, repeat(40, 0, u / 2));
    std::uint64_t lifted = 0;
    liftAndRead(pad, reading, lifted);
    return valuePerMm(frames, u, 10);
}

struct GlideVariant {
    std::string name;
    double preMoveMm = 0;     // in one report right after touch-down
    bool preMoveOwnFrame = false; // a frame of its own before the glide
    // The glide's direction as a vector of length 1, so that a diagonal glide is as long as a
    // straight one: 1:3 is 1/√10 and 3/√10, or 0.316 and 0.949. The pre-move follows the same
    // direction.
    double hShare = 0, vShare = 1;
    int holdBeforeLiftMs = 0;
};

void balancedGlides(Check& check) {
    const double perMm = measuredValuePerMm(check);
    check.note("default scale: " + fixed(perMm, 3) + " per mm of finger travel");
    // The scale is a divisor below, so without one there is nothing to play.
    if (perMm <= 0) {
        check.expect(false, "a scale was measured");
        return;
    }
    const std::vector<GlideVariant> variants = {
        {"from rest", 0, false},
        {"pre-moved 1 mm at touch-down", 1.0, false},
        {"pre-moved 2 mm at touch-down", 2.0, false},
        {"pre-moved 3 mm at touch-down", 3.0, false},
        {"pre-moved 2 mm a frame before", 2.0, true},
        {"pre-moved 2 mm, held 200 ms before the lift", 2.0, false, 0, 1, 200},
        {"diagonal 1:1, pre-moved 2 mm diagonally", 2.0, false, std::sqrt(0.5), std::sqrt(0.5)},
        {"diagonal 1:3, pre-moved 2 mm along it", 2.0, false, 0.316, 0.949},
    };
    for (const GlideVariant& variant : variants) {
        check.note("== Balanced one notch (30 px, 16 frames), " + variant.name);
        VirtualTouchpad pad{PadShape{}};
        Reading reading({"--device", pad.node()});
        if (!reading.ready(1, check)) continue;
        const int u = pad.unitsPerMm();
        // Units per mm divided by libinput's value per mm gives the device units for one px. If a
        // mm scrolled 4 px, that would be 100 / 4 = 25 units, and the 30 px notch would take 750
        // units or 7.5 mm.
        const double unitsPerPx = u / perMm;
        const std::size_t start = reading.events().size();
        pad.down();
        // Written straight after the touch-down, one period before the glide's first frame. What
        // libinput answers within that period has no frame to belong to and stays out of the
        // totals.
        if (variant.preMoveMm > 0 && !variant.preMoveOwnFrame) {
            pad.move(static_cast<int>(std::lround(variant.preMoveMm * u * variant.hShare)),
                     static_cast<int>(std::lround(variant.preMoveMm * u * variant.vShare)));
        }
        std::vector<std::pair<int, int>> moves;
        // Here the pre-move is frame 0 of the run and the glide begins at frame 1, which glideFrom
        // accounts for further down.
        if (variant.preMoveOwnFrame) {
            moves.emplace_back(static_cast<int>(std::lround(variant.preMoveMm * u * variant.hShare)),
                               static_cast<int>(std::lround(variant.preMoveMm * u * variant.vShare)));
        }
        const std::vector<std::pair<int, int>> glide = glideMoves(balancedGlide, unitsPerPx, variant.hShare, variant.vShare);
        moves.insert(moves.end(), glide.begin(), glide.end());
        const std::vector<Frame> frames = play(pad, reading, moves);
        // Separates the glide's events from those that come while the fingers are held still.
        // Without a hold, held stays empty, as nothing is drained in between.
        const std::size_t before = reading.events().size();
        if (variant.holdBeforeLiftMs > 0) reading.wait(static_cast<std::uint64_t>(variant.holdBeforeLiftMs) * msNs);
        const std::vector<LibEvent> held = reading.since(before);
        std::uint64_t lifted = 0;
        const std::vector<LibEvent> after = liftAndRead(pad, reading, lifted);
        std::string table;
        const std::size_t glideFrom = variant.preMoveOwnFrame ? 1 : 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Shifts back by the pre-move's frame so that wanted and measured values line up. The
            // run has the glide's 17 entries plus that frame, so the index stays inside
            // balancedGlide.
            const int px = i >= glideFrom ? balancedGlide[i - glideFrom] : 0;
            table += std::to_string(px) + ":" + (frames[i].events ? fixed(frames[i].v, 2) : std::string("-")) +
                     (frames[i].h != 0 ? "/" + fixed(frames[i].h, 2) : "") + " ";
        }
        check.note("px wanted : libinput value per frame: " + table);
        const Sums s = sum(frames, u, glideFrom);
        // Without a frame of its own for the pre-move this range is empty and the sum is 0.
        const Sums pre = sum(frames, u, 0, glideFrom);
        check.note("totals: libinput " + fixed(s.v) + " vertical, " + fixed(s.h) + " horizontal, wanted 30 px along " +
                   fixed(variant.hShare, 3) + "/" + fixed(variant.vShare, 3) + "; pre-move frame gave " + fixed(pre.v) +
                   "; " + latencyText(s.latencies));
        if (!held.empty()) check.note("while held still: " + kinds(held));
        check.note("end: " + describeEnd(frames, after, lifted, reading, start));
        for (const LibEvent& e : reading.since(start)) {
            // A gesture or pointer motion means that libinput took some of the movement for
            // something other than scrolling.
            if (e.kind.rfind("GESTURE", 0) == 0 || e.kind.rfind("POINTER_MOTION", 0) == 0) check.note("  " + e.raw);
        }
    }
    check.expect(true, "measured");
}

// A glide cut short (a click at 50 ms) with tapping on: a two-finger tap is a
// right click. And the order of a lift and a mouse click.
void tapsAndClicks(Check& check) {
    const double perMm = measuredValuePerMm(check);
    if (perMm <= 0) return;
    for (const double preMoveMm : {0.0, 2.0}) {
        // Three frames carry 2 + 3 + 3 = 8 px and twelve carry 26. play() waits a period before
        // the first frame and after the last, so the fingers lift about 67 or 217 ms after
        // touch-down.
        for (const int frames : {3, 12}) {
            check.note("== tapping on, pre-move " + fixed(preMoveMm, 1) + " mm, lifted after " + std::to_string(frames) +
                       " frames");
            VirtualTouchpad pad{PadShape{}};
            // Tapping is off by default for a touchpad with real buttons, so it has to be asked
            // for.
            Reading reading({"--enable-tap", "--device", pad.node()});
            if (!reading.ready(1, check)) continue;
            const int u = pad.unitsPerMm();
            const std::size_t start = reading.events().size();
            pad.down();
            if (preMoveMm > 0) pad.move(0, static_cast<int>(std::lround(preMoveMm * u)));
            const std::vector<int> part(balancedGlide.begin(), balancedGlide.begin() + frames);
            play(pad, reading, glideMoves(part, u / perMm));
            std::uint64_t lifted = 0;
            liftAndRead(pad, reading, lifted);
            check.note("events: " + kinds(reading.since(start)));
            for (const LibEvent& e : reading.since(start)) {
                // A button event can only come from a tap here, as the probe writes no button.
                if (e.kind == "POINTER_BUTTON") check.note("  " + e.raw);
            }
        }
    }
    // A mouse beside the touchpad: fingers lifted, then the click, in that order.
    check.note("== lift, then a mouse click, in the same millisecond");
    VirtualTouchpad pad{PadShape{}};
    FakeDevice mouse = FakeDevice::mouse("Rovelin Probe Mouse", true);
    // Has to be done before the reader starts, or libinput finds no udev properties for the mouse
    // and does not take it.
    markAsUdevMouse(mouse.node());
    Reading reading({"--device", pad.node(), "--device", mouse.node()});
    if (!reading.ready(2, check)) return;
    const int u = pad.unitsPerMm();
    const std::size_t start = reading.events().size();
    pad.down();
    pad.move(0, 2 * u);
    play(pad, reading, glideMoves({2, 3, 3}, u / perMm));
    // The lift and the press are written back to back to two different devices. The order of the
    // stop and the button in the lines printed below shows which one libinput handled first.
    pad.lift();
    mouse.write({{EV_KEY, BTN_LEFT, 1}});
    reading.wait(50 * msNs);
    mouse.write({{EV_KEY, BTN_LEFT, 0}});
    reading.wait(300 * msNs);
    for (const LibEvent& e : reading.since(start)) {
        // Ordinary scroll events are left out so that the stop and the button stand next to each
        // other.
        if (!e.fingerScroll() || e.stop()) check.note("  " + e.raw);
    }
    check.note("== a mouse click with the fingers still down, then more frames");
    // The same pad and reader go on, so an index separates this part's events from those of the
    // first click.
    const std::size_t second = reading.events().size();
    pad.down();
    pad.move(0, 2 * u);
    play(pad, reading, glideMoves({2, 3, 3}, u / perMm));
    // Two writes, so that press and release are two reports; this time no lift comes before them.
    mouse.write({{EV_KEY, BTN_LEFT, 1}});
    mouse.write({{EV_KEY, BTN_LEFT, 0}});
    const std::vector<Frame> more = play(pad, reading, glideMoves({2, 2, 2}, u / perMm));
    std::uint64_t lifted = 0;
    liftAndRead(pad, reading, lifted);
    check.note("frames after the click: " + frameTable(more, u));
    for (const LibEvent& e : reading.since(second)) {
        if (!e.fingerScroll() || e.stop()) check.note("  " + e.raw);
    }
    check.expect(true, "measured");
}

// Disable-while-typing: a key on a keyboard libinput takes for the laptop's
// own, then a glide 100 ms later, for touchpads on different buses.
void typingBeforeAGlide(Check& check) {
    const double perMm = measuredValuePerMm(check);
    if (perMm <= 0) return;
    struct Bus {
        std::string name;
        std::uint16_t bus;
    };
    // Three touchpad buses with two keyboard buses make six runs, since libinput may judge from
    // the bus whether the two belong to one laptop.
    for (const Bus& bus : {Bus{"virtual", BUS_VIRTUAL}, Bus{"usb", BUS_USB}, Bus{"bluetooth", BUS_BLUETOOTH}}) {
        for (const std::uint16_t keyboardBus : {std::uint16_t{BUS_I8042}, std::uint16_t{BUS_USB}}) {
            check.note("== touchpad on " + bus.name + ", keyboard on " + (keyboardBus == BUS_I8042 ? "i8042" : "usb"));
            PadShape shape;
            shape.bus = bus.bus;
            VirtualTouchpad pad(shape);
            UinputSpec spec;
            spec.name = "Rovelin Probe Keyboard";
            spec.phys = "rovelin-test/keyboard";
            spec.bustype = keyboardBus;
            spec.vendor = 0x0001;
            spec.product = 0x0001;
            for (std::uint16_t code = KEY_ESC; code <= KEY_COMPOSE; ++code) spec.codes.emplace_back(EV_KEY, code);
            std::string error;
            std::optional<UinputDevice> keyboard = UinputDevice::create("/dev/uinput", spec, &error);
            if (!keyboard) {
                check.note("no keyboard: " + error);
                continue;
            }
            const std::string record = udevRecordOf(keyboard->node());
            // Written before the reader starts, because libinput learns from these properties that
            // the device is a keyboard. It is removed at the end of the run, as node numbers are
            // used again.
            if (FILE* file = std::fopen(record.c_str(), "w")) {
                std::fputs("E:ID_INPUT=1\nE:ID_INPUT_KEY=1\nE:ID_INPUT_KEYBOARD=1\n", file);
                std::fclose(file);
            }
            {
                // The inner scope stops libinput before the keyboard's record is removed and the
                // devices go away.
                Reading reading({"--device", pad.node(), "--device", keyboard->node()});
                if (reading.ready(2, check)) {
                    const int u = pad.unitsPerMm();
                    // Taken before the key, so the printed kinds include the key's own events. If
                    // libinput holds back the touchpad after typing, finger scrolls are absent
                    // from that list and the total falls.
                    const std::size_t start = reading.events().size();
                    keyboard->write({{EV_KEY, KEY_A, 1}});
                    keyboard->write({{EV_KEY, KEY_A, 0}});
                    reading.wait(100 * msNs);
                    pad.down();
                    pad.move(0, 2 * u);
                    const std::vector<Frame> frames = play(pad, reading, glideMoves(balancedGlide, u / perMm));
                    std::uint64_t lifted = 0;
                    liftAndRead(pad, reading, lifted);
                    check.note("glide 100 ms after a key: " + kinds(reading.since(start)) + "; total " +
                               fixed(sum(frames, u).v));
                }
            }
            ::unlink(record.c_str());
        }
    }
    check.expect(true, "measured");
}

// The wheel beside it: how soon debug-events prints a hi-res step on a plain
// mouse, for the same write-to-line latency.
void wheelLatencyBaseline(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Probe Wheel", true);
    markAsUdevMouse(mouse.node());
    Reading reading({"--device", mouse.node()});
    if (!reading.ready(1, check)) return;
    std::vector<double> latencies;
    std::uint64_t due = nowNanoseconds();
    for (int i = 0; i < 20; ++i) {
        due += framePeriod;
        reading.until(due);
        // Taken after the drain in until(), so a late line from the notch before is not mistaken
        // for the answer to this one.
        const std::size_t seen = reading.events().size();
        const std::uint64_t written = nowNanoseconds();
        // One whole notch in both units, 120 hi-res steps and 1 low-res step in the same report,
        // as a hi-res wheel sends it.
        mouse.write({{EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}});
        // Stops 1 ms before the next notch is due, so that its write stays on the schedule.
        reading.until(due + framePeriod - msNs);
        for (const LibEvent& e : reading.since(seen)) {
            if (e.kind == "POINTER_SCROLL_WHEEL") {
                // Only the first wheel line counts. A notch without one adds nothing, so the
                // number of frames in the summary says how many were answered.
                latencies.push_back(static_cast<double>(e.arrivedNs - written) / 1e6);
                break;
            }
        }
    }
    check.note("wheel notches, one a frame: " + latencyText(latencies));
    check.expect(true, "measured");
}


// The edges of what the glides above found: how far a pre-move must go, at
// which angle both axes pass, sub-pixel frames, and a touchpad the desktop
// takes for an external one.
void edges(Check& check) {
    const double perMm = measuredValuePerMm(check);
    if (perMm <= 0) return;
    // Steps between the 1 mm and 2 mm pre-moves of the Balanced glides, to narrow down where the
    // glide's first frames begin to scroll.
    for (const double preMoveMm : {1.1, 1.25, 1.5}) {
        VirtualTouchpad pad{PadShape{}};
        Reading reading({"--device", pad.node()});
        if (!reading.ready(1, check)) continue;
        const int u = pad.unitsPerMm();
        const std::size_t start = reading.events().size();
        pad.down();
        pad.move(0, static_cast<int>(std::lround(preMoveMm * u)));
        const std::vector<Frame> frames = play(pad, reading, glideMoves(balancedGlide, u / perMm));
        std::uint64_t lifted = 0;
        liftAndRead(pad, reading, lifted);
        std::string table;
        for (const Frame& f : frames) table += (f.events ? fixed(f.v) : std::string("-")) + " ";
        check.note("pre-move " + fixed(preMoveMm) + " mm: " + table + "total " + fixed(sum(frames, u).v) + "; " +
                   kinds(reading.since(start)));
    }
    for (const int degrees : {10, 20, 25, 30, 35, 40}) {
        VirtualTouchpad pad{PadShape{}};
        Reading reading({"--device", pad.node()});
        if (!reading.ready(1, check)) continue;
        const int u = pad.unitsPerMm();
        // Degrees from vertical, so sine is the horizontal share and cosine the vertical one. At
        // 30 degrees the 2 mm pre-move is 100 units across and 173 down, and of 30 px the glide
        // wants 25.98 vertical and 15.00 horizontal.
        const double a = degrees * 3.14159265358979 / 180;
        pad.down();
        pad.move(static_cast<int>(std::lround(2 * u * std::sin(a))), static_cast<int>(std::lround(2 * u * std::cos(a))));
        const std::vector<Frame> frames =
            play(pad, reading, glideMoves(balancedGlide, u / perMm, std::sin(a), std::cos(a)));
        std::uint64_t lifted = 0;
        liftAndRead(pad, reading, lifted);
        const Sums s = sum(frames, u);
        check.note(std::to_string(degrees) + " degrees off vertical: vertical " + fixed(s.v) + " (wanted " +
                   fixed(30 * std::cos(a)) + "), horizontal " + fixed(s.h) + " (wanted " + fixed(30 * std::sin(a)) + ")");
    }
    {
        // 1000 units/mm: frames of a quarter pixel.
        PadShape shape;
        // Ten times finer than the default, so that a fraction of a pixel is still many units.
        shape.unitsPerMm = 1000;
        VirtualTouchpad pad(shape);
        Reading reading({"--device", pad.node()});
        if (reading.ready(1, check)) {
            const int u = pad.unitsPerMm();
            pad.down();
            pad.move(0, 2 * u);
            std::vector<std::pair<int, int>> moves;
            double want = 0;
            int at = 0;
            for (int i = 0; i < 20; ++i) {
                // perMm was measured at 100 units/mm but holds per millimetre, so it is used here
                // with the finer u. With 4 px a mm, a frame wants 62.5 units and the rounded
                // totals give steps of 63, then 62. Twenty frames make the 5 px wanted.
                want += 0.25 * u / perMm;
                const int y = static_cast<int>(std::lround(want));
                moves.emplace_back(0, y - at);
                at = y;
            }
            const std::vector<Frame> frames = play(pad, reading, moves);
            std::uint64_t lifted = 0;
            liftAndRead(pad, reading, lifted);
            std::string table;
            for (const Frame& f : frames) table += (f.events ? fixed(f.v) : std::string("-")) + " ";
            check.note("0.25 px a frame at 1000 units/mm: " + table + "total " + fixed(sum(frames, u).v) + " (wanted 5)");
        }
    }
    {
        // Down, then back up 100 ms later: one touch sequence, the fingers turn.
        VirtualTouchpad pad{PadShape{}};
        Reading reading({"--device", pad.node()});
        if (reading.ready(1, check)) {
            const int u = pad.unitsPerMm();
            const std::size_t start = reading.events().size();
            pad.down();
            pad.move(0, 2 * u);
            // The first six frames, 2 + 3 + 3 + 4 + 3 + 2 = 17 px, last 100 ms; the whole glide
            // then runs backwards for -30, which leaves the -13 printed as wanted.
            std::vector<int> px(balancedGlide.begin(), balancedGlide.begin() + 6);
            for (int p : balancedGlide) px.push_back(-p);
            const std::vector<Frame> frames = play(pad, reading, glideMoves(px, u / perMm));
            std::uint64_t lifted = 0;
            liftAndRead(pad, reading, lifted);
            std::string table;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                table += std::to_string(px[i]) + ":" + (frames[i].events ? fixed(frames[i].v) : std::string("-")) + " ";
            }
            check.note("down, then up: " + table + "total " + fixed(sum(frames, u).v) + " (wanted -13); " +
                       kinds(reading.since(start)));
        }
    }
    {
        // Touch-down, pre-move and the first frame in the same millisecond.
        VirtualTouchpad pad{PadShape{}};
        Reading reading({"--device", pad.node()});
        if (reading.ready(1, check)) {
            const int u = pad.unitsPerMm();
            const std::size_t start = reading.events().size();
            const std::vector<std::pair<int, int>> moves = glideMoves(balancedGlide, u / perMm);
            const std::uint64_t written = nowNanoseconds();
            pad.down();
            pad.move(0, 2 * u);
            // The glide's first step is written by hand, with no wait after the touch-down, and
            // play() gets only the rest. Its frames therefore aim at 28 px, and the first 2 px
            // have to be looked up in the event list.
            pad.move(moves.front().first, moves.front().second);
            const std::vector<Frame> frames =
                play(pad, reading, std::vector<std::pair<int, int>>(moves.begin() + 1, moves.end()));
            std::uint64_t lifted = 0;
            liftAndRead(pad, reading, lifted);
            // -1 stays when libinput printed no scroll at all.
            double firstMs = -1, firstValue = 0;
            for (const LibEvent& e : reading.since(start)) {
                if (e.fingerScroll() && !e.stop()) {
                    firstMs = static_cast<double>(e.arrivedNs - written) / 1e6;
                    firstValue = e.v;
                    break;
                }
            }
            check.note("first frame with the touch-down: its event " + fixed(firstMs) + " ms after the write, value " +
                       fixed(firstValue) + " (wanted 2); the rest total " + fixed(sum(frames, u).v) + " (wanted 28)");
        }
    }
    for (const std::string& integration : {std::string("external"), std::string("internal")}) {
        PadShape shape;
        // Added to the default record, so the pad is still marked as a touchpad.
        shape.udev += "E:ID_INPUT_TOUCHPAD_INTEGRATION=" + integration + "\n";
        VirtualTouchpad pad(shape);
        check.note("== virtual bus, ID_INPUT_TOUCHPAD_INTEGRATION=" + integration);
        Reading reading({"--device", pad.node()});
        // Called for its notes: it prints the line with which libinput adds the device, where a
        // difference between the two would show. No finger is put down.
        reading.ready(1, check);
    }
    check.expect(true, "measured");
}

} // namespace

// The way into the probes from outside, as the functions themselves are local to this unit. The
// shared beginning of the names lets a runChecks filter of "touch_scroll_probe" pick them all, and
// a later part such as "taps_and_clicks" just one.
std::vector<std::pair<std::string, void (*)(Check&)>> touchpadProbes() {
    return {
        {"touch scroll probe: what libinput takes for a touchpad", whatLibinputTakesForATouchpad},
        {"touch scroll probe: threshold and scale", thresholdAndScale},
        {"touch scroll probe: resting fingers", restingFingers},
        {"touch scroll probe: Balanced glides", balancedGlides},
        {"touch scroll probe: taps and clicks", tapsAndClicks},
        {"touch scroll probe: typing before a glide", typingBeforeAGlide},
        {"touch scroll probe: wheel latency baseline", wheelLatencyBaseline},
        {"touch scroll probe: edges", edges},
    };
}

} // namespace rovelin::vm
