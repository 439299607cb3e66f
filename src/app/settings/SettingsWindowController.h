#pragma once

// The settings window: a fixed-size window with the brand header, a page
// chooser and three pages (Scrolling, App exclusions, Playground). It reads
// the live settings from the coordinator's engine, writes them back and has
// the coordinator save them.

#include "DesktopEntries.h"
#include "SettingsCoordinator.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QScrollArea;
class QLabel;
class QSlider;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace rovelin {

class ApplicationPicker;
class DesignButton;
class DesignSwitch;
class DesktopEntryCatalog;
class DesktopAppearanceMonitor;
class PresetControl;

// Sets up the file chooser behind "Choose a file…": "Choose an app to
// exclude", desktop entries only, one file, from /usr/share/applications
// with every applications folder of the data dirs at hand in its sidebar.
void configureApplicationDialog(QFileDialog& dialog, const std::vector<std::filesystem::path>& dataDirs = {});

struct SettingsWindowOptions {
    // The command line; "--preview-light" / "--preview-dark" force the look.
    QStringList arguments;
    // Follow the desktop portal's colour scheme and contrast (tests turn it off).
    bool followDesktopPortal = true;
    // Where the portal is asked: the session bus unless given.
    std::optional<QDBusConnection> portalBus;
    // The screen area the window must stay inside, in logical pixels; the
    // available geometry of the window's screen unless given.
    std::function<QRect()> availableArea;
};

class SettingsWindowController final : public QObject, public SettingsWindow {
    Q_OBJECT
public:
    // Asks for one application file, calling back once with its path when
    // one is chosen, or with an empty path when cancelled.
    using ApplicationChooser = std::function<void(QWidget* window, std::function<void(const QString& path)> chosen)>;

    // Page table: chooser labels, in page order.
    static const QStringList pageLabels;
    static constexpr int windowWidth = 560;
    static constexpr int windowHeight = 660;
    static constexpr int exclusionsWindowHeight = 620;
    static constexpr int exclusionsPage = 1;

    SettingsWindowController(SettingsCoordinator& coordinator, const QStringList& arguments);
    SettingsWindowController(SettingsCoordinator& coordinator, SettingsWindowOptions options);
    ~SettingsWindowController() override;
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // SettingsWindow
    void refresh() override;
    void synchronizeControls() override;
    void reloadExclusions() override;
    void showWindow() override;
    QWidget* window() override { return window_.get(); }

    // Actions.
    void navigate();
    void select(int index);
    void changeSettings();
    void applyPreset();
    // Opens the application picker.
    void addExclusion();
    // Opens the file chooser (the picker's "Choose a file…").
    void chooseExclusionFile();
    void removeExclusion(const QObject* sender);
    // The picker while it is open.
    ApplicationPicker* picker() const;

    // The page shown: navigation's selected index.
    int currentPage() const;

    // Seams: the file chooser behind "Choose a file…", and where and in which language application
    // names are looked up (the process environment by default): the XDG data
    // dirs, most important first, and a POSIX locale ("de_CH.UTF-8").
    void setApplicationChooser(ApplicationChooser chooser) { chooser_ = std::move(chooser); }
    void setDesktopEntrySearch(std::vector<std::filesystem::path> dataDirs, std::string locale);

    // The controls, for tests and previews.
    PresetControl* navigation() const { return navigation_; }
    const std::vector<QWidget*>& pages() const { return pages_; }
    QLabel* permissionTitle() const { return permissionTitle_; }
    QLabel* permissionDetail() const { return permissionDetail_; }
    // "Hold Alt to bypass smoothing.", or what applies where Alt does not.
    QLabel* bypassHint() const { return bypassHint_; }
    static const QString bypassHintText;
    static const QString noBypassHintText;
    // The Playground's footnote, which names Alt only where Alt bypasses.
    QLabel* playgroundFootnote() const { return playgroundFootnote_; }
    static const QString playgroundFootnoteText;
    static const QString noBypassFootnoteText;
    DesignButton* permissionButton() const { return permissionButton_; }
    DesignSwitch* activeSwitch() const { return activeSwitch_; }
    DesignSwitch* reverseSwitch() const { return reverse_; }
    QSlider* speedSlider() const { return speed_; }
    QSlider* smoothSlider() const { return smooth_; }
    QLabel* speedValue() const { return speedValue_; }
    QLabel* smoothValue() const { return smoothValue_; }
    PresetControl* presets() const { return presets_; }
    // "Custom", shown while the sliders match no preset.
    QLabel* customNote() const { return customNote_; }
    QWidget* exclusionList() const { return exclusionList_; }
    QLabel* aura() const { return aura_; }
    QTextEdit* practiceView() const { return practice_; }
    QScrollArea* exclusionScrollArea() const { return exclusionScroll_; }
    // The window's content: scrolls when the screen is shorter than the page.
    QScrollArea* windowScrollArea() const { return windowScroll_; }
    // What a press that no control takes lands on; a drag on it moves the window.
    QWidget* windowBackground() const { return canvas_; }
    // Starts the window manager's move of the window (seam for tests).
    void setWindowMover(std::function<bool()> mover);

    // The page heights the window wants, in points.
    static int pageHeight(int index) { return index == exclusionsPage ? exclusionsWindowHeight : windowHeight; }
    // Where the page host starts and how far it stays off the bottom, in points.
    static constexpr int contentTop = 148;
    static constexpr int contentBottom = 10;
    // The height the window wants for a page: its usual height, or more when
    // the page's content needs it at its natural size (a long setup text).
    int wantedHeight(int index) const;

    // A slider's position as a setting, and back; sliders count in
    // thousandths of a unit, QSlider being integral.
    static constexpr int sliderSteps = 1000;
    static double sliderSetting(const QSlider& slider);
    static void setSliderSetting(QSlider& slider, double value);

    // Layout helpers shared by the pages.
    // Adds the view to the container, its edges `inset` points inside.
    static void pin(QWidget* view, QWidget* container, int inset);
    // A container whose vertical stack of the views sits at its top, each
    // view as wide as the stack, `spacing` points apart.
    static QWidget* page(const QList<QWidget*>& views, int spacing);
    // A 1-point `line` rule as wide as its stack.
    static QWidget* separator();
    // Title (122 wide), slider (28 high) and value label (48 wide), 10 apart.
    static QWidget* sliderRow(const QString& title, QSlider* slider, QLabel* value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* scrollingPage();
    QWidget* permissionRow();
    QWidget* exclusionsPageView();
    QWidget* playgroundPage();
    void applyAppearance();
    // Sizes the window for the page and keeps it inside the screen's area.
    void placeWindow(bool centre);
    QRect availableArea() const;
    void updateAura();
    void activeSwitchClicked();

    SettingsCoordinator& coordinator_;
    SettingsWindowOptions options_;
    std::unique_ptr<QWidget> window_;
    QWidget* content_ = nullptr;
    std::vector<QWidget*> pages_;
    PresetControl* navigation_ = nullptr;
    QLabel* permissionTitle_ = nullptr;
    QLabel* permissionDetail_ = nullptr;
    QLabel* bypassHint_ = nullptr;
    QLabel* playgroundFootnote_ = nullptr;
    DesignButton* permissionButton_ = nullptr;
    DesignSwitch* activeSwitch_ = nullptr;
    DesignSwitch* reverse_ = nullptr;
    QSlider* speed_ = nullptr;
    QSlider* smooth_ = nullptr;
    QLabel* speedValue_ = nullptr;
    QLabel* smoothValue_ = nullptr;
    PresetControl* presets_ = nullptr;
    QLabel* customNote_ = nullptr;
    QWidget* exclusionList_ = nullptr;
    QVBoxLayout* exclusionRows_ = nullptr;
    DesignButton* addButton_ = nullptr;
    QLabel* aura_ = nullptr;
    QTextEdit* practice_ = nullptr;
    QScrollArea* exclusionScroll_ = nullptr;
    QScrollArea* windowScroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    bool placed_ = false;
    // The file chooser was opened from the picker: a cancel reopens it.
    bool returnToPicker_ = false;
    int placedHeight_ = 0;

    // The installed applications for the picker, read in the background
    // from the first time the exclusions page is shown.
    DesktopEntryCatalog& catalog();
    void fillPicker();
    void excludeApplication(const std::string& id);

    ApplicationChooser chooser_;
    std::unique_ptr<DesktopEntryCatalog> catalog_;
    QPointer<ApplicationPicker> picker_;
    std::vector<std::filesystem::path> dataDirs_;
    std::string locale_;
    DesktopAppearanceMonitor* appearanceMonitor_ = nullptr;
    bool installedContrastQuery_ = false;
};

} // namespace rovelin
