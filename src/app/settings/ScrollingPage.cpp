#include "SettingsWindowController.h"
#include "DesignTokens.h"

#include "DesignButton.h"
#include "DesignAppearance.h"
#include "DesignSliderCell.h"
#include "DesignSurface.h"
#include "DesignSwitch.h"
#include "PresetControl.h"
#include "SettingsLayout.h"

#include <rovelin/ScrollEngine.h>
#include <rovelin/ScrollPreset.h>

#include <QApplication>
#include <QIcon>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <cmath>

namespace rovelin {

namespace {

// The program's icon (the coral mark the application sets), 46 points wide.
class MarkBadge final : public QWidget {
public:
    MarkBadge() {
        setFixedSize(46, 46);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QIcon icon = QApplication::windowIcon();
        icon.paint(&painter, rect());
    }
};

// What a screen reader hears of a slider: the value as its label shows it
// ("1.0×", "45%") and as that number, not the slider's raw thousandths.
// A slider opts in by carrying the two properties below.
constexpr const char* shownValueProperty = "rovelinShownValue";
constexpr const char* shownScaleProperty = "rovelinShownScale"; // shown number per setting unit

class ShownValueSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ShownValueSliderAccessible(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return slider()->property(shownValueProperty).toString();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return shown(slider()->value()); }
    void setCurrentValue(const QVariant& value) override {
        slider()->setValue(static_cast<int>(std::lround(value.toDouble() / scale() *
                                                        SettingsWindowController::sliderSteps)));
    }
    QVariant maximumValue() const override { return shown(slider()->maximum()); }
    QVariant minimumValue() const override { return shown(slider()->minimum()); }
    QVariant minimumStepSize() const override { return shown(slider()->singleStep()); }

private:
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }
    double scale() const { return slider()->property(shownScaleProperty).toDouble(); }
    double shown(int steps) const { return steps * scale() / SettingsWindowController::sliderSteps; }
};

QAccessibleInterface* shownValueSliderFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QSlider") || object == nullptr || !object->property(shownScaleProperty).isValid()) {
        return nullptr;
    }
    return new ShownValueSliderAccessible(static_cast<QSlider*>(object));
}

} // namespace

// --- Scrolling page ----------------------------------------------------------

double SettingsWindowController::sliderSetting(const QSlider& slider) {
    return static_cast<double>(slider.value()) / sliderSteps;
}

void SettingsWindowController::setSliderSetting(QSlider& slider, double value) {
    // Moving a slider from code is not a change by the user: no action.
    const QSignalBlocker blocker(slider);
    const double steps = std::isfinite(value) ? std::round(value * sliderSteps) : 0.0;
    const double bounded = std::clamp(steps, static_cast<double>(slider.minimum()), static_cast<double>(slider.maximum()));
    slider.setValue(static_cast<int>(bounded));
}

const QString SettingsWindowController::bypassHintText = QStringLiteral("Hold Alt to bypass smoothing.");
const QString SettingsWindowController::noBypassHintText =
    QStringLiteral("No keyboard can be read here, so Alt does not bypass smoothing: pause it with the switch above.");

QWidget* SettingsWindowController::scrollingPage() {
    ScrollEventStream& stream = coordinator_.engine().stream();

    // Heard as shown: speed as a factor, smoothing in percent. Marked before
    // anything asks for their accessible interfaces, which are kept.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(shownValueSliderFactory);
        return true;
    }();
    (void)factoryInstalled;
    speed_->setProperty(shownScaleProperty, 1.0);
    smooth_->setProperty(shownScaleProperty, 100.0);

    activeSwitch_ = new DesignSwitch(QStringLiteral("Enable smooth scrolling"));
    connect(activeSwitch_, &DesignSwitch::clicked, this, &SettingsWindowController::activeSwitchClicked);
    reverse_ = new DesignSwitch(QStringLiteral("Reverse mouse scroll direction"));
    connect(reverse_, &DesignSwitch::clicked, this, &SettingsWindowController::changeSettings);

    QLabel* smoothingLabel = makeLabel(QStringLiteral("Enable smoothing"), 20, QFont::Medium, DesignTokens::text(), true);
    activeSwitch_->toggleFromLabel(smoothingLabel);
    QWidget* smoothingHeader = horizontalStack({smoothingLabel, activeSwitch_}, 16, 0);
    auto* headerSurface = new DesignSurface;
    pin(smoothingHeader, headerSurface, 18);
    headerSurface->setFixedHeight(designScaled(66));

    // Ranges and values first: a range that moves the value sends no action yet.
    speed_->setRange(static_cast<int>(minimumScrollSpeed * sliderSteps),
                     static_cast<int>(maximumScrollSpeed * sliderSteps));
    setSliderSetting(*speed_, stream.speed);
    speed_->setAccessibleName(QStringLiteral("Scroll speed"));
    smooth_->setRange(0, sliderSteps);
    setSliderSetting(*smooth_, stream.smoothing);
    smooth_->setAccessibleName(QStringLiteral("Smoothing amount"));
    // Keys step by what the value labels show: 0.1x and 5 %, pages by five steps.
    speed_->setSingleStep(sliderSteps / 10);
    speed_->setPageStep(sliderSteps / 2);
    smooth_->setSingleStep(sliderSteps / 20);
    smooth_->setPageStep(sliderSteps / 4);
    for (QSlider* slider : {speed_, smooth_}) {
        DesignSliderCell::install(slider);
        slider->setTracking(true);
        connect(slider, &QSlider::valueChanged, this, &SettingsWindowController::changeSettings);
    }

    connect(presets_, &PresetControl::activated, this, &SettingsWindowController::applyPreset);
    // 40 points at least, and never below what its buttons need.
    presets_->setMinimumHeight(40);

    QLabel* directionLabel = makeLabel(QStringLiteral("Reverse direction"), 16, QFont::Medium, DesignTokens::text(), true);
    reverse_->toggleFromLabel(directionLabel);
    QWidget* directionRow = horizontalStack({directionLabel, reverse_}, 16, 0);

    QWidget* presetRow = horizontalStack({presets_, customNote_}, 12, 0);
    customNote_->setVisible(!ScrollPreset::matching(stream.speed, stream.smoothing));
    QWidget* controls = verticalStack({presetRow, sliderRow(QStringLiteral("Scroll speed"), speed_, speedValue_),
                                       sliderRow(QStringLiteral("Smoothing"), smooth_, smoothValue_), separator(),
                                       directionRow},
                                      19);
    auto* controlsSurface = new DesignSurface;
    pin(controls, controlsSurface, 18);

    QLabel* heading = makeLabel(QStringLiteral("Find your flow."), 40, QFont::Bold, DesignTokens::text(), true);
    bypassHint_ = makeLabel(bypassHintText, 11, QFont::Normal, DesignTokens::textMuted(), true);

    return page({heading, headerSurface, controlsSurface, permissionRow(), bypassHint_}, 16);
}

QWidget* SettingsWindowController::permissionRow() {
    auto* badge = new MarkBadge;

    permissionButton_ = new DesignButton(QStringLiteral("Setup Help"));
    // 124 points, or what a longer title ("Smooth Anyway") needs.
    permissionButton_->setMinimumWidth(designScaled(124));
    permissionButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(permissionButton_, &DesignButton::clicked, this, [this] {
        // Where the desktop passes only whole notches (and input is ready) the
        // button turns the choice over; otherwise it opens the setup help.
        const WheelPathNotice wheelPath = coordinator_.wheelPathNotice();
        if (coordinator_.isTrusted() && !wheelPath.limit.isEmpty()) {
            coordinator_.setSmoothWholeNotches(!wheelPath.smoothingAnyway);
            refresh();
            return;
        }
        coordinator_.openPermissions();
    });

    QWidget* text = verticalStack({permissionTitle_, permissionDetail_}, 3);
    // The text column takes the spare width.
    QWidget* row = horizontalStack({badge, text, permissionButton_}, 12, 1);

    auto* surface = new DesignSurface;
    pin(row, surface, 12);
    return surface;
}

void SettingsWindowController::activeSwitchClicked() {
    coordinator_.toggle();
    // The switch flipped itself on the click; show what the engine decided
    // even when the coordinator could not enable smoothing.
    refresh();
}

void SettingsWindowController::changeSettings() {
    ScrollEventStream& stream = coordinator_.engine().stream();
    stream.speed = sliderSetting(*speed_);
    stream.smoothing = sliderSetting(*smooth_);
    stream.reversed = reverse_->isChecked();
    coordinator_.saveSettings();
}

void SettingsWindowController::applyPreset() {
    const int index = presets_->selectedIndex();
    if (index < 0 || index >= static_cast<int>(ScrollPreset::allCases.size())) return;
    const ScrollPreset preset = ScrollPreset::allCases[static_cast<std::size_t>(index)];
    setSliderSetting(*speed_, preset.speed());
    setSliderSetting(*smooth_, preset.smoothing());
    changeSettings();
}

} // namespace rovelin
