// Renders every page in both appearances to PNG files in the build folder
// (settings-snapshots/), for a person to look at.

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace rovelin::test {
namespace {

// Builds a fresh coordinator and window for each appearance, then walks the three pages and saves
// one picture of each, such as scrolling-light.png. The checks cover the image's size and that it
// was written, not how it looks.
TEST(SettingsSnapshots, RenderEveryPageInBothAppearances) {
    const QDir out(QStringLiteral(ROVELIN_SETTINGS_SNAPSHOT_DIR));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    const char* pageNames[] = {"scrolling", "exclusions", "playground"};
    for (const char* appearance : {"light", "dark"}) {
        FakeCoordinator coordinator;
        // Set before makeController, which ends in a refresh, so the first view already has these
        // entries.
        coordinator.engine().excluded = {"org.example.Viewer", "kde-org.example.Editor", "com.example.Retired"};
        auto controller = makeController(coordinator, {"rovelin", QStringLiteral("--preview-%1").arg(appearance)});
        controller->window()->show();
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(testing::Message() << appearance << " " << pageNames[page]);
            controller->select(page);
            // Lets pending layout and paint events run before the grab.
            QApplication::processEvents();
            const QImage image = controller->window()->grab().toImage();
            // The image is in device pixels: at a ratio of 2, a window 560 wide gives 1120.
            EXPECT_EQ(image.size(), controller->window()->size() * controller->window()->devicePixelRatio());
            const QString file = out.filePath(QStringLiteral("%1-%2.png").arg(pageNames[page], appearance));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
        controller->window()->hide();
    }
}

} // namespace
} // namespace rovelin::test
