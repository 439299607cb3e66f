#pragma once

// A wheel mouse taken over: its node grabbed and read, everything but a
// held wheel written to its uinput clone at once, glide frames posted there
// through its WheelPoster, and let go with nothing lost. What it decides is
// in TakenMouseRules; this reads, writes and grabs around it.

#include "EvdevReader.h"
#include "SeatDevices.h"
#include "UinputDevice.h"
#include "WheelPoster.h"

#include <rovelin/ScrollEvent.h>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

struct libevdev;

namespace rovelin {

class RetiredClones;

// What a taken mouse needs of the backend that holds it.
class MouseHost {
public:
    // Watches the mouse's descriptor in the loop.
    virtual bool watchMouse(int fd, std::uint64_t id) = 0;
    virtual void unwatch(int fd) = 0;
    virtual void noteProblem(const std::string& node, const char* what, int error) = 0;
    // Something the status shows changed.
    virtual void changed() = 0;
    // The mouse is gone or unusable: the backend forgets it (kept alive
    // until the read in progress unwinds).
    virtual void unplug(std::uint64_t id) = 0;
    virtual bool listening() const = 0;
    virtual EventFlags currentFlags() const = 0;
    virtual HoldingClient* holding() const = 0;

protected:
    ~MouseHost() = default;
};

// Where its clone is made, and where a clone let go of waits for its readers.
struct CloneSetup {
    std::string uinputNode;
    RetiredClones* retired = nullptr; // none: removed at once
};

class TakenMouse final {
public:
    TakenMouse(MouseHost& host, CloneSetup clones, std::uint64_t id, std::string node, std::string name, dev_t device,
               bool frontLoading);
    ~TakenMouse();
    TakenMouse(const TakenMouse&) = delete;
    TakenMouse& operator=(const TakenMouse&) = delete;

    std::uint64_t id() const { return id_; }
    const std::string& node() const { return node_; }
    dev_t device() const { return device_; }
    bool reading() const { return fd_ >= 0; }
    bool failed() const { return failed_; } // no clone could be made: left alone
    bool busy() const { return busy_; }     // another program held it at the last try
    bool retired() const { return retired_; }
    bool hasClone() const { return clone_.has_value(); }
    // Whether `sysname` (input12) is this mouse's clone.
    bool clonedAs(const std::string& sysname) const { return clone_ && clone_->sysname() == sysname; }
    TakenDevice status() const;

    // Opens, clones and grabs it (once no button is held). May unplug it.
    void takeOver();
    // Its descriptor is ready. May unplug it, or a callback may release it.
    void read();
    // Lets go of the grab: what it queued before goes out on the clone, and
    // whatever the clone holds is released there. The clone stays.
    void releaseReading();
    // A clone let go of with its mouse still there waits for its readers to
    // read the last reports; one whose mouse is gone or never moved goes at once.
    enum class CloneEnd { atOnce, afterItsReaders };
    void removeClone(CloneEnd end);
    void retire() { retired_ = true; }

    // A held wheel passes on to the clone as it came; false without a clone.
    bool passWheel(const EvdevReport& wheel);
    // A glide frame in pixels (evdev signs), on the clock read as it goes out.
    bool postFrame(std::int32_t verticalPixels, std::int32_t horizontalPixels);
    void glideEnded() { poster_.cancel(); }
    void setFrontLoading(bool on) { poster_.setFrontLoading(on); }

private:
    bool createClone();
    void tryGrab();
    bool drain();
    HeldKeys deviceKeys() const;
    // Writes to the clone the reports queued on the mouse stamped before `before`.
    void forwardQueued(std::uint64_t before);
    void resync();
    void handleReport(std::uint64_t nanoseconds);
    void writeToClone(const EvdevReport& events);

    MouseHost& host_;
    CloneSetup clones_;
    std::uint64_t id_ = 0; // stays while the device stays; never reused
    std::string node_;
    std::string name_;
    dev_t device_ = 0;

    int fd_ = -1; // reading side; -1 while released
    libevdev* evdev_ = nullptr;
    bool grabbed_ = false;
    bool waiting_ = false;    // a key was down: grab once all are up
    bool unreadable_ = false; // the last open was refused
    bool failed_ = false;
    bool busy_ = false;
    bool retired_ = false;    // unplugged; freed when the read unwinds
    unsigned resyncs_ = 0;
    WheelResolution wheels_;
    ReportFramer framer_;
    HeldKeys held_;           // keys and buttons the device holds, as read

    std::optional<UinputDevice> clone_;
    std::string cloneNode_;
    HeldKeys cloneHeld_;
    WheelPoster poster_;
};

} // namespace rovelin
