/*
 * Builds a fixed-size window once and afterwards only rewrites the contents of its widgets. It
 * keeps no settings of its own: refresh() and reloadExclusions() read them from the coordinator
 * and its engine, and clicks go back to the coordinator. Changes made elsewhere therefore show
 * only after one of those two is called.
 */
#include "PlaceholderSettingsWindow.h"

#include "SettingsStore.h"

#include <rovelin/ScrollEngine.h>

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace rovelin {

namespace {
// Whatever is not dark gets the light colours, so the caller leaves out Appearance::system. Roles
// not set here, such as the highlight, keep the default palette's colours.
QPalette palette(Appearance appearance) {
    QPalette p;
    const bool dark = appearance == Appearance::dark;
    const QColor window = dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xf6, 0xf5, 0xf2);
    const QColor base = dark ? QColor(0x2a, 0x2b, 0x2f) : QColor(0xff, 0xff, 0xff);
    const QColor text = dark ? QColor(0xec, 0xec, 0xec) : QColor(0x1d, 0x1d, 0x1f);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Button, base);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    return p;
}
} // namespace

PlaceholderSettingsWindow::PlaceholderSettingsWindow(SettingsCoordinator& coordinator, Appearance appearance)
    : coordinator_(coordinator), window_(std::make_unique<QWidget>()) {
    window_->setWindowTitle(QStringLiteral("Rovelin"));
    window_->setFixedSize(560, 660);
    if (appearance != Appearance::system) {
        window_->setPalette(palette(appearance));
        window_->setAutoFillBackground(true);
    }

    // The layout belongs to the window, and widgets added to it become the window's children. The
    // raw member pointers therefore own nothing and last as long as window_.
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* brand = new QLabel(QStringLiteral("Rovelin"));
    QFont brandFont = brand->font();
    brandFont.setPointSize(20);
    brandFont.setBold(true);
    brand->setFont(brandFont);
    layout->addWidget(brand);

    permissionTitle_ = new QLabel;
    QFont titleFont = permissionTitle_->font();
    titleFont.setBold(true);
    permissionTitle_->setFont(titleFont);
    permissionDetail_ = new QLabel;
    permissionDetail_->setWordWrap(true);
    permissionButton_ = new QPushButton(QStringLiteral("Open Settings"));
    // The window is the connection's context object, so the lambda, which holds this, is dropped
    // when the window is destroyed.
    QObject::connect(permissionButton_, &QPushButton::clicked, window_.get(),
                     [this] { coordinator_.openPermissions(); });
    layout->addWidget(permissionTitle_);
    layout->addWidget(permissionDetail_);
    layout->addWidget(permissionButton_, 0, Qt::AlignLeft);

    active_ = new QCheckBox(QStringLiteral("Smooth scrolling"));
    // clicked, not toggled: refresh() sets the state without sending anything.
    QObject::connect(active_, &QCheckBox::clicked, window_.get(), [this] { coordinator_.toggle(); });
    layout->addWidget(active_);

    values_ = new QLabel;
    layout->addWidget(values_);

    layout->addWidget(new QLabel(QStringLiteral("App exclusions")));
    exclusions_ = new QListWidget;
    // The stretch of 1 gives the list the height the other rows leave over.
    layout->addWidget(exclusions_, 1);

    // Both calls write to widgets made above, so they come last. They also read the engine, so the
    // coordinator must be able to supply one by the time this window is built.
    synchronizeControls();
    reloadExclusions();
}

// Defined here because unique_ptr needs the complete QWidget type to delete it.
PlaceholderSettingsWindow::~PlaceholderSettingsWindow() = default;

void PlaceholderSettingsWindow::refresh() {
    const bool trusted = coordinator_.isTrusted();
    permissionTitle_->setText(trusted ? QStringLiteral("Input access is ready") : QStringLiteral("Input access setup"));
    permissionDetail_->setText(trusted ? QStringLiteral("Rovelin can control scrolling.")
                                       : QStringLiteral("Allow Rovelin to control scrolling."));
    ScrollEngine& engine = coordinator_.engine();
    active_->setChecked(engine.enabled);
    // Each arg() fills the lowest-numbered marker left, so their order matters; the percent sign
    // after %2 has no digit behind it and stays as text. Speed 1.5 and smoothing 0.75, not
    // reversed, read "Speed 1.5×   Smoothing 75%   Natural".
    values_->setText(QStringLiteral("Speed %1×   Smoothing %2%   %3")
                         .arg(engine.stream().speed, 0, 'f', 1)
                         .arg(engine.stream().smoothing * 100, 0, 'f', 0)
                         .arg(engine.stream().reversed ? QStringLiteral("Reversed") : QStringLiteral("Natural")));
}

void PlaceholderSettingsWindow::synchronizeControls() { refresh(); }

void PlaceholderSettingsWindow::reloadExclusions() {
    // addItems() appends, so without clearing first each reload would list the exclusions again.
    // The selection is lost with the old items.
    exclusions_->clear();
    exclusions_->addItems(sortedExclusions(coordinator_.engine().excluded));
}

void PlaceholderSettingsWindow::showWindow() { window_->show(); }

// Ownership stays with window_; the caller must not delete the result.
QWidget* PlaceholderSettingsWindow::window() { return window_.get(); }

} // namespace rovelin
