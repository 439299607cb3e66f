#pragma once

// A plain settings window: the smoothing switch, the permission state, the
// scroll values and the exclusions, in standard widgets. It stands in until
// the designed window is plugged in through the delegate's window factory.

#include "CommandLine.h"
#include "SettingsCoordinator.h"

#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace rovelin {

class PlaceholderSettingsWindow final : public SettingsWindow {
public:
    explicit PlaceholderSettingsWindow(SettingsCoordinator& coordinator, Appearance appearance = Appearance::system);
    ~PlaceholderSettingsWindow() override;

    void refresh() override;
    void synchronizeControls() override;
    void reloadExclusions() override;
    void showWindow() override;
    QWidget* window() override;

    QCheckBox* activeSwitch() const { return active_; }
    QListWidget* exclusionList() const { return exclusions_; }
    QLabel* permissionTitle() const { return permissionTitle_; }

private:
    SettingsCoordinator& coordinator_;
    std::unique_ptr<QWidget> window_;
    QLabel* permissionTitle_ = nullptr;
    QLabel* permissionDetail_ = nullptr;
    QPushButton* permissionButton_ = nullptr;
    QCheckBox* active_ = nullptr;
    QLabel* values_ = nullptr;
    QListWidget* exclusions_ = nullptr;
};

} // namespace rovelin
