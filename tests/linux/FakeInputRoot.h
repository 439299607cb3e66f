#pragma once

// A fake /dev/input, /sys/class/input and udev database (/run/udev/data) in
// a temporary directory of the running test, and backend options that point
// at it. Removed with it.

#include "LinuxInputBackend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace rovelin::test {

struct FakeInputRoot {
    explicit FakeInputRoot(const std::string& prefix)
        : root(std::filesystem::temp_directory_path() /
               (prefix + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "dev/input");
        std::filesystem::create_directories(root / "sys/class/input");
        std::filesystem::create_directories(root / "run/udev/data");
        options.inputDirectory = (root / "dev/input").string();
        options.sysClassInput = (root / "sys/class/input").string();
        options.uinputNode = (root / "dev/uinput").string();
        options.udevDataDirectory = (root / "run/udev/data").string();
        options.hotplug = LinuxInputOptions::Hotplug::inotify;
    }
    ~FakeInputRoot() { std::filesystem::remove_all(root); }
    FakeInputRoot(const FakeInputRoot&) = delete;
    FakeInputRoot& operator=(const FakeInputRoot&) = delete;

    // A device as sysfs describes it, with a (regular file) node.
    void addDevice(const std::string& event, const std::string& name, const std::string& phys, const std::string& ev,
                   const std::string& key, const std::string& rel) {
        const std::filesystem::path device = root / "sys/class/input" / event / "device";
        std::filesystem::create_directories(device / "capabilities");
        write(device / "name", name);
        write(device / "phys", phys);
        write(device / "capabilities/ev", ev);
        write(device / "capabilities/key", key);
        write(device / "capabilities/rel", rel);
        write(device / "capabilities/abs", "0");
        write(device / "properties", "0");
        write(root / "dev/input" / event, "");
    }
    // A wheel mouse whose node is the character device `characterDevice`
    // (/dev/null, /dev/zero: no input device, but a device number udev's
    // record is filed under), of `seat` as udev would record it.
    void addSeatMouse(const std::string& event, const std::string& characterDevice, const std::string& seat) {
        addDevice(event, "USB Mouse " + event, "usb-" + event + "/input0", "17", "70000 0 0 0 0", "1943");
        std::filesystem::remove(root / "dev/input" / event);
        std::filesystem::create_symlink(characterDevice, root / "dev/input" / event);
        struct stat node {};
        ASSERT_EQ(::stat(characterDevice.c_str(), &node), 0);
        write(root / "run/udev/data" / ("c" + std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev))),
              "E:ID_INPUT=1\nE:ID_INPUT_MOUSE=1\nE:ID_SEAT=" + seat);
    }
    static void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text << "\n"; }

    std::filesystem::path root;
    LinuxInputOptions options;
};

} // namespace rovelin::test
