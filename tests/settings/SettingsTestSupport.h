#pragma once

// Shared pieces of the settings window tests: the Qt application, a fake
// coordinator over the simulated platform, and readers of the exclusion rows.

#include "SettingsCoordinator.h"
#include "SettingsWindowController.h"

#include <rovelin/ScrollEngine.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <QRect>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

class QApplication;

namespace rovelin::test {

// The one application of the test process (offscreen unless told otherwise).
QApplication& application();

QString fixture(const QString& relative);

// Counts what the window asks of it and behaves as the delegate does: a save
// and a toggle end in the window's refresh.
class FakeCoordinator final : public SettingsCoordinator {
public:
    FakeCoordinator();
    ~FakeCoordinator();

    ScrollEngine& engine() override { return *engine_; }
    void saveSettings() override;
    void toggle() override;
    void openPermissions() override { ++permissionOpenings; }
    bool isTrusted() override { return sim.events.trusted; }
    SetupAdvice setupAdvice() override { return advice; }
    bool smoothsItself(std::string_view id) const override { return selfSmoothing.contains(id); }
    WheelPathNotice wheelPathNotice() override { return wheelPath; }
    void setSmoothWholeNotches(bool smooth) override {
        wheelPath.smoothingAnyway = smooth;
        ++wheelPathChoices;
    }
    bool modifiersBypass() override { return bypass; }

    sim::SimulatedPlatform sim;
    std::unique_ptr<ScrollEngine> engine_;
    SettingsWindow* window = nullptr;
    int saves = 0;
    int toggles = 0;
    int permissionOpenings = 0;
    // What the setup card says while input cannot be taken over.
    SetupAdvice advice;
    // Excluded because they smooth the wheel themselves.
    std::set<std::string, std::less<>> selfSmoothing;
    // The desktop's limit the Scrolling page shows, and how often the user turned the choice.
    WheelPathNotice wheelPath;
    int wheelPathChoices = 0;
    // Whether Alt and the others bypass smoothing here.
    bool bypass = true;
};

struct ExclusionRow {
    QString name;
    QString identifier;
    QString removeIdentifier;  // the Remove button's identifier
    QString removeLabel;       // its accessible name
    QObject* removeButton = nullptr;
};

struct ExclusionListView {
    std::vector<ExclusionRow> rows;
    QStringList emptyState;  // the texts of the empty-state labels
};
ExclusionListView readExclusions(const SettingsWindowController& controller);

// A controller whose window follows nothing but its options, with desktop
// entries looked up in the fixtures' data dir in English, on a screen whose
// available area is given (a large one unless told).
std::unique_ptr<SettingsWindowController> makeController(FakeCoordinator& coordinator,
                                                         QStringList arguments = {},
                                                         QRect availableArea = QRect(0, 0, 1920, 1080));
std::vector<std::filesystem::path> fixtureDataDirs();

// Runs the Qt loop until `done` holds or five seconds pass; whether it held.
// Waits on events, never sleeps.
bool runLoopUntil(const std::function<bool()>& done);

} // namespace rovelin::test
