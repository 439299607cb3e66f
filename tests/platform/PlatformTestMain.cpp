// The tests share one QGuiApplication, on the offscreen platform with two
// screens side by side (fixtures/screens.json): 1920x1080 at (0,0), primary,
// and 1280x1024 at (1920,0).

#include "TestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string platform = "offscreen:configfile=" + rovelin::test::fixturePath("screens.json");
    std::string program = argc > 0 ? argv[0] : "RovelinDesktopPlatformTests";
    std::string platformOption = "-platform";
    std::vector<char*> qtArgs{program.data(), platformOption.data(), platform.data(), nullptr};
    int qtArgc = 3;
    QGuiApplication app(qtArgc, qtArgs.data());
    return RUN_ALL_TESTS();
}
