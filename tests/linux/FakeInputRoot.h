#pragma once

// A fake /dev/input and /sys/class/input in a temporary directory of the
// running test, and backend options that point at it. Removed with it.

#include "LinuxInputBackend.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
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
        options.inputDirectory = (root / "dev/input").string();
        options.sysClassInput = (root / "sys/class/input").string();
        options.uinputNode = (root / "dev/uinput").string();
        options.hotplug = LinuxInputOptions::Hotplug::inotify;
    }
    ~FakeInputRoot() { std::filesystem::remove_all(root); }
    FakeInputRoot(const FakeInputRoot&) = delete;
    FakeInputRoot& operator=(const FakeInputRoot&) = delete;

    std::filesystem::path root;
    LinuxInputOptions options;
};

} // namespace rovelin::test
