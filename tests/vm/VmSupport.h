#pragma once

// Helpers of the in-VM checks: fake devices made with uinput, readers of
// device nodes, waiting in real time, libinput as a witness, and the check
// runner.

#include "EvdevReport.h"
#include "UinputDevice.h"

#include <rovelin/ScrollSmoother.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rovelin::vm {

std::uint64_t nowNanoseconds();

// A device made with uinput, destroyed with the object.
class FakeDevice {
public:
    static FakeDevice mouse(const std::string& name, bool hiRes, std::uint16_t vendor = 0x1d6b,
                            std::uint16_t product = 0x0101, const std::string& phys = "rovelin-test/mouse");
    static FakeDevice keyboard(const std::string& name);

    const std::string& node() const { return device_.node(); }
    // One report: the events and a SYN_REPORT, in one write.
    void write(const EvdevReport& report);

private:
    explicit FakeDevice(UinputDevice device) : device_(std::move(device)) {}
    UinputDevice device_;
};

// Reads a node without grabbing it, as any client of the session would.
class CloneReader {
public:
    explicit CloneReader(const std::string& node);
    ~CloneReader();
    CloneReader(const CloneReader&) = delete;
    CloneReader& operator=(const CloneReader&) = delete;

    // Reads what is there; returns every complete report so far.
    const std::vector<EvdevReport>& poll();
    const std::vector<EvdevReport>& reports() const { return reports_; }
    void clear() { reports_.clear(); }

private:
    int fd_ = -1;
    EvdevReport partial_;
    std::vector<EvdevReport> reports_;
};
using DeviceObserver = CloneReader;

struct DeviceFacts {
    std::string name, phys;
    int vendor = 0, product = 0;
    bool hasHiResWheels = false, hasHorizontalWheel = false;
    static DeviceFacts of(const std::string& node);
};

HeldKeys keysDown(const std::string& node);
// True when another client cannot grab the node (someone holds it).
bool otherGrabFails(const std::string& node);
// True while `node` exists and is one of our clones.
bool isOurClone(const std::string& node);
std::string describe(const std::vector<EvdevReport>& reports);
std::string readLine(int fd, int milliseconds);

bool waitUntil(const std::function<bool()>& done, int milliseconds);

// Where udevd would keep its record of `node` (/run/udev/data/c13:70), made
// ready to be written; empty without the node.
std::string udevRecordOf(const std::string& node);
// What udevd would have recorded, so that libinput accepts the device.
void markAsUdevMouse(const std::string& node);

// `libinput debug-events --device NODE`, on a terminal so that it prints at once.
class LibinputWatcher {
public:
    explicit LibinputWatcher(const std::string& node);
    // `libinput debug-events ARGUMENTS...` (options, then one --device NODE a device).
    explicit LibinputWatcher(const std::vector<std::string>& arguments);
    ~LibinputWatcher();
    LibinputWatcher(const LibinputWatcher&) = delete;
    LibinputWatcher& operator=(const LibinputWatcher&) = delete;

    // True once libinput has added the device.
    bool ready();
    // Stops libinput; the vertical v120 value of every wheel event it reported.
    std::vector<double> finish();
    const std::string& output() const { return output_; }

private:
    void read();
    pid_t child_ = -1;
    int terminal_ = -1;
    std::string output_;
};

struct Check {
    std::vector<std::string> lines;
    bool failed = false;
    void expect(bool ok, const std::string& what);
    template <typename T>
    void expectEqual(const T& got, const T& want, const std::string& what) {
        expect(got == want, what + " (got " + text(got) + ", want " + text(want) + ")");
    }
    void note(const std::string& what) { lines.push_back("  note: " + what); }

private:
    template <typename T>
    static std::string text(const T& value) {
        if constexpr (std::is_convertible_v<T, std::string>) return value;
        else return std::to_string(value);
    }
};

int runChecks(const std::vector<std::pair<std::string, void (*)(Check&)>>& checks, const std::string& filter);
int runBenchmark(int events, int hertz);

} // namespace rovelin::vm
