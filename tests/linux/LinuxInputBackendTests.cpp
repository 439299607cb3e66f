// The backend on the host, where there is no uinput and no real device: a
// fake /dev/input and /sys/class/input in a temporary directory. What can be
// shown here is that missing pieces read as missing permissions, never as a
// crash; everything that needs the kernel is tested in the VM (tests/vm).

#include "FakeInputRoot.h"
#include "LinuxInputBackend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rovelin {
namespace {

namespace fs = std::filesystem;

// The input service's side, as far as these tests need it: what it is told.
struct Recorder final : HoldingClient {
    std::vector<TapRecord> held, notices;
    // Both callbacks keep only the record. The device number and the raw report are dropped, since
    // the tests ask no more than whether the client was told anything.
    void wheelHeld(std::uint64_t, const TapRecord& record, const EvdevReport&) override { held.push_back(record); }
    void noticed(std::uint64_t, const TapRecord& record) override { notices.push_back(record); }
};

// Adds an epoll to the faked directories. The fixture owns it: a backend gets it through shared()
// under tag 1, and the destructor closes it after the test body has ended and its local backend is
// gone.
class FakeInputTree : public ::testing::Test, protected test::FakeInputRoot {
protected:
    FakeInputTree() : FakeInputRoot("rovelin-input-"), loop(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~FakeInputTree() override { ::close(loop); }
    // The loop the backend watches its devices in, as the service's.
    SharedEpoll shared() const { return SharedEpoll{loop, 1}; }
    int loop = -1;
};

TEST_F(FakeInputTree, MissingUinputIsAMissingPermission) {
    addDevice("event3", "USB Mouse", "usb-1/input0", "17", "70000 0 0 0 0", "1943");
    LinuxInputBackend backend(options);
    // This test writes no dev/uinput into its root, so posting is impossible and trust falls with
    // it, while the mouse is still described from the faked tree.
    EXPECT_FALSE(backend.canPostEvents());
    EXPECT_FALSE(backend.isTrusted());
    const DeviceAccessReport setup = backend.describeSetup();
    EXPECT_FALSE(setup.uinputPresent);
    ASSERT_EQ(setup.devices.size(), 1u);
    EXPECT_EQ(setup.devices[0].name, "USB Mouse");
    EXPECT_EQ(setup.devices[0].role, DeviceRole::wheelPointer);
    EXPECT_FALSE(backend.attach()) << "without a loop it only describes";
}

TEST_F(FakeInputTree, ReportsEveryDeviceButOurClones) {
    // An empty plain file is enough to stand for uinput here: the setup report calls it present
    // and writable.
    write(root / "dev/uinput", "");
    addDevice("event0", "AT Translated Set 2 keyboard", "isa0060/serio0/input0", "120013",
              "402000002 3803078f800d001 feffffdfffefffff fffffffffffffffe", "0");
    addDevice("event2", "USB Mouse", "usb-1/input0", "17", "70000 0 0 0 0", "1943");
    // Name and capability strings equal those of event2. Only the node and the rovelin-clone:
    // string tell the clone apart, and leaving it out turns four added devices into three reported
    // ones.
    addDevice("event10", "USB Mouse", "rovelin-clone:/dev/input/event2", "17", "70000 0 0 0 0", "1943");
    addDevice("event4", "Power Button", "LNXPWRBN/button/input0", "3", "10000000000000 0", "0");
    LinuxInputBackend backend(options);
    const DeviceAccessReport setup = backend.describeSetup();
    EXPECT_TRUE(setup.uinputPresent && setup.uinputWritable);
    ASSERT_EQ(setup.devices.size(), 3u);
    EXPECT_EQ(setup.devices[0].node, options.inputDirectory + "/event0");
    EXPECT_EQ(setup.devices[0].role, DeviceRole::keyboard);
    EXPECT_EQ(setup.devices[1].node, options.inputDirectory + "/event2");
    EXPECT_EQ(setup.devices[1].role, DeviceRole::wheelPointer);
    EXPECT_EQ(setup.devices[2].node, options.inputDirectory + "/event4");
    EXPECT_EQ(setup.devices[2].role, DeviceRole::other);
    EXPECT_EQ(describeDevice({setup.devices[2].kind, setup.devices[2].role}), "buttons, left alone");
    EXPECT_EQ(setup.modifiers, ModifierSource::keyboards);
    EXPECT_TRUE(backend.isTrusted());
}

TEST_F(FakeInputTree, DevicesThatAreNoDevicesAreLeftAloneWithoutACrash) {
    write(root / "dev/uinput", "");
    addDevice("event2", "USB Mouse", "usb-1/input0", "17", "70000 0 0 0 0", "1943");
    // A character device that answers no input request.
    fs::remove(root / "dev/input/event2");
    // The link leads to a real character device, so the node gets further than event5 does, up to
    // the point where input requests fail.
    fs::create_symlink("/dev/null", root / "dev/input/event2");
    addDevice("event5", "Plain File Mouse", "usb-2/input0", "17", "70000 0 0 0 0", "1943");
    LinuxInputBackend backend(options, shared());
    Recorder recorder;
    backend.setHoldingClient(&recorder);
    EXPECT_FALSE(backend.attached());
    ASSERT_TRUE(backend.attach());
    EXPECT_TRUE(backend.attach()) << "attaching twice is attaching once";
    EXPECT_TRUE(backend.attached());
    EXPECT_FALSE(backend.enabled()) << "nothing is taken over until enabled";
    backend.setEnabled(true);
    EXPECT_TRUE(backend.enabled());
    // /dev/null cannot be read as an input device, so it is not taken; a
    // plain file is no device node at all.
    const std::vector<TakenDevice> devices = backend.takenDevices();
    // The failed device stays in the list with grabbed false and no clone node. Its id is
    // therefore valid to use, and the two calls below must refuse it for want of a clone, not for
    // an unknown id.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].node, options.inputDirectory + "/event2");
    EXPECT_FALSE(devices[0].grabbed);
    EXPECT_TRUE(devices[0].cloneNode.empty());
    EXPECT_FALSE(backend.postFrame(devices[0].id, 5, 0)) << "no clone: nothing to post on";
    EXPECT_FALSE(backend.passWheel(devices[0].id, {{EV_REL, REL_WHEEL, 1}})) << "no clone: a held wheel goes nowhere";
    // Attached and enabled are separate states: disabling ends only the second, while detach ends
    // both and empties the device list.
    backend.setEnabled(false);
    EXPECT_FALSE(backend.enabled());
    EXPECT_TRUE(backend.attached()) << "released, still watching";
    backend.detach();
    EXPECT_FALSE(backend.attached());
    EXPECT_FALSE(backend.enabled());
    EXPECT_TRUE(backend.takenDevices().empty());
    EXPECT_TRUE(recorder.held.empty() && recorder.notices.empty());
    ASSERT_TRUE(backend.attach()) << "attached again after detaching";
    // The list is filled by attaching alone; setEnabled has not been called again at this point.
    EXPECT_EQ(backend.takenDevices().size(), 1u);
}

TEST_F(FakeInputTree, ModifiersFromTheSessionAreSaidSo) {
    write(root / "dev/uinput", "");
    LinuxInputOptions session = options;
    // The two options go together: the backend reads no keyboards and the modifiers come from
    // outside, so its own flags stay 0 and the reported source is external.
    session.readKeyboards = false;
    session.modifiersFromSession = true;
    LinuxInputBackend backend(session, shared());
    ASSERT_TRUE(backend.attach());
    backend.setEnabled(true);
    EXPECT_TRUE(backend.modifierKeyboards().empty());
    EXPECT_EQ(backend.modifierFlags(), EventFlags{0});
    EXPECT_EQ(backend.describeSetup().modifiers, ModifierSource::external);
}

// The descriptors an epoll watches, as the kernel lists them.
std::size_t watchedIn(int epoll) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(epoll));
    std::size_t count = 0;
    // An epoll's fdinfo has one line starting with tfd: for each descriptor it watches, so the
    // count comes from the kernel and not from the backend under test.
    for (std::string line; std::getline(info, line);) count += line.rfind("tfd:", 0) == 0 ? 1 : 0;
    return count;
}

TEST_F(FakeInputTree, InALoopsEpollTheBackendWatchesUnderItsTagAndLeavesTheEpollOpen) {
    write(root / "dev/uinput", "");
    ASSERT_GE(loop, 0);
    {
        LinuxInputBackend untagged(options, SharedEpoll{loop, 0});
        EXPECT_FALSE(untagged.attach()) << "tag 0 is the loop's own";
    }
    {
        LinuxInputBackend backend(options, SharedEpoll{loop, 7});
        ASSERT_TRUE(backend.attach());
        EXPECT_EQ(watchedIn(loop), 1u) << "hot-plug";
        // The device appears after attach, so only the hot-plug watch can bring it in. The wait
        // below has a timeout of 0, which means the notification must be pending as soon as this
        // call returns.
        addSeatMouse("event2", "/dev/null", "seat0");
        std::array<epoll_event, 4> ready{};
        ASSERT_EQ(::epoll_wait(loop, ready.data(), static_cast<int>(ready.size()), 0), 1);
        const std::uint64_t key = ready[0].data.u64;
        EXPECT_EQ(SharedEpoll::tagOf(key), 7);
        // Clears the eight tag bits and writes 8 in their place, leaving the rest of the key
        // alone. If the backend ignores this key, the tag is the only possible reason.
        const std::uint64_t otherTag = (key & ~(std::uint64_t{0xff} << SharedEpoll::tagShift)) |
                                       (std::uint64_t{8} << SharedEpoll::tagShift);
        backend.dispatchReady(otherTag);
        EXPECT_TRUE(backend.takenDevices().empty()) << "another backend's key";
        backend.dispatchReady(key);
        ASSERT_EQ(backend.takenDevices().size(), 1u);
        // The key is still well formed, but its event was consumed by the call before. Dispatching
        // it again must neither block nor list the mouse twice.
        backend.dispatchReady(key);
        EXPECT_EQ(backend.takenDevices().size(), 1u) << "a key read already finds nothing";
    }
    // Read after the backend's scope has ended without a detach(), so it is the destructor that
    // has to unwatch.
    EXPECT_EQ(watchedIn(loop), 0u) << "every descriptor unwatched";
    // A closed descriptor would give -1 here; getting the flag back shows the epoll is open as the
    // fixture made it.
    EXPECT_EQ(::fcntl(loop, F_GETFD), FD_CLOEXEC) << "the loop's epoll stays the loop's";
}

} // namespace
} // namespace rovelin
