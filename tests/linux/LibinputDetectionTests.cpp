/*
 * Plants a fake libinput.so.10 in a temporary directory tree and checks what the search reports
 * about it. The fixture puts root_ in front of each path it creates and hands the same root to
 * libinputLibraryPaths, so the expected paths start there too. The version comes out of a
 * documentation address inside the file's bytes. Two tests carry the search result on into the
 * front-loading decision.
 */
#include "LibinputDetection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace rovelin {
namespace {

namespace fs = std::filesystem;

class LibinputDetection : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rovelin-libinput-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and is
        // copied to root_ only afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    void install(const std::string& directory, const std::string& bytes) {
        fs::create_directories(root_ + directory);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a search opens it.
        std::ofstream(root_ + directory + "/libinput.so.10", std::ios::binary) << bytes;
    }
    std::string root_;
};

TEST_F(LibinputDetection, FindsTheLibraryAndItsVersion) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded null bytes, where a plain C string would end. The literal is
    // split after \x7f because the E of ELF would otherwise be read as one more hex digit.
    install("/usr/lib/x86_64-linux-gnu", "\x7f" "ELF\0x\0https://wayland.freedesktop.org/libinput/doc/1.22.1\0"s);
    const InstalledLibinput found = findInstalledLibinput(libinputLibraryPaths(root_));
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.path, root_ + "/usr/lib/x86_64-linux-gnu/libinput.so.10");
    EXPECT_EQ(found.version, (LibinputVersion{1, 22, 1}));
}

TEST_F(LibinputDetection, FindsItUnderLibWhereLibIsADirectory) {
    install("/lib/x86_64-linux-gnu", "https://wayland.freedesktop.org/libinput/doc/1.28.1");
    const InstalledLibinput found = findInstalledLibinput(libinputLibraryPaths(root_));
    EXPECT_EQ(found.path, root_ + "/lib/x86_64-linux-gnu/libinput.so.10");
    EXPECT_EQ(found.version, (LibinputVersion{1, 28, 1}));
}

TEST_F(LibinputDetection, ALibraryWithoutAVersionIsStillFound) {
    install("/usr/lib64", "https://wayland.freedesktop.org/libinput/doc/latest");
    const InstalledLibinput found = findInstalledLibinput(libinputLibraryPaths(root_));
    EXPECT_TRUE(found.found);
    EXPECT_FALSE(found.version);
    // An unknown version counts in favour of front-loading; only a missing library turns the
    // automatic setting off in these tests.
    EXPECT_TRUE(decideFrontLoading(FrontLoadingSetting::automatic, found).on);
}

TEST_F(LibinputDetection, NoLibraryNoLibinput) {
    fs::create_directories(root_ + "/usr/lib/aarch64-linux-gnu");
    const InstalledLibinput found = findInstalledLibinput(libinputLibraryPaths(root_));
    EXPECT_FALSE(found.found);
    EXPECT_FALSE(decideFrontLoading(FrontLoadingSetting::automatic, found).on);
}

} // namespace
} // namespace rovelin
