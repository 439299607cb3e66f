#include "AppDelegate.h"

#include "DesignAppearance.h"
#include "DesignGeometry.h"
#include "DesignPaint.h"
#include "DesignTokens.h"
#include "PlaceholderSettingsWindow.h"
#include "RovelinIcon.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWidget>

namespace rovelin {

namespace {

// A tray menu's shortcuts do nothing by themselves: Qt matches an action's
// shortcut only in the window of a widget it belongs to, and a popup menu is
// none. While the menu is open, its items' shortcuts are taken here.
class MenuShortcuts final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu == nullptr) return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
                menu->close();
                action->trigger();
                return true;
            }
        }
        return false;
    }
};

// The ⋯ button: the style's look, but the focus ring every design control
// draws instead of the style's focus box, and no menu arrow beside the dots
// (the dots say "menu" already). A square the size of a small design button.
class MenuButton final : public QToolButton {
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override { return {designScaled(28), designScaled(28)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.state &= ~QStyle::State_HasFocus;
        option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        if (showsFocusRing(*this)) {
            painter.setRenderHint(QPainter::Antialiasing);
            drawFocusRing(painter, buttonShape(size()), effectiveAppearance(this));
        }
    }
};

// A menu is a window of its own, outside the settings window's forced or
// portal appearance: it takes the window's look each time it opens.
void followAppearance(QMenu& menu, const QWidget* window) {
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu, window = QPointer<const QWidget>(window)] {
        menu.setPalette(designPalette(window ? effectiveAppearance(window) : desktopAppearance()));
    });
}

} // namespace

const QString AppDelegate::keepRunningMessage = QStringLiteral("Keep smoothing in the background?");
const QString AppDelegate::keepRunningInformative = QStringLiteral(
    "This desktop shows no tray icon, so this window is Rovelin. Keep Running hides it and smoothing goes on; "
    "launch Rovelin again to bring it back. Quit Rovelin stops smoothing and releases the mouse.");

QToolButton* AppDelegate::windowMenuButton() const { return windowMenuButton_.data(); }

void AppDelegate::buildMenus() {
    // 3. and 4. One action a command, shown by the tray's menu and by the
    // window's own ⋯ menu alike, so that each shortcut is bound once.
    const auto command = [this](const QString& text, QKeySequence shortcut = {}) {
        auto* action = new QAction(text, this);
        action->setShortcut(shortcut);
        return action;
    };
    QAction* settingsItem = command(QStringLiteral("Rovelin Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsItem, &QAction::triggered, this, &AppDelegate::showSettings);
    toggleItem_ = command(QStringLiteral("Enable Smoothing"));
    connect(toggleItem_, &QAction::triggered, this, &AppDelegate::toggle);
    excludeItem_ = command(QStringLiteral("Exclude Current App"));
    connect(excludeItem_, &QAction::triggered, this, &AppDelegate::excludeCurrent);
    QAction* resetItem = command(QStringLiteral("Reset Scrolling Settings"));
    connect(resetItem, &QAction::triggered, this, &AppDelegate::resetScrolling);
    startAtLoginItem_ = command(QStringLiteral("Start at Login"));
    startAtLoginItem_->setCheckable(true);
    connect(startAtLoginItem_, &QAction::triggered, this, &AppDelegate::setStartAtLogin);
    QAction* helpItem = command(QStringLiteral("Rovelin Help"), QKeySequence(Qt::Key_F1));
    connect(helpItem, &QAction::triggered, this, &AppDelegate::openPermissions);
    QAction* aboutItem = command(QStringLiteral("About Rovelin"));
    connect(aboutItem, &QAction::triggered, this, &AppDelegate::showAbout);
    QAction* quitItem = command(QStringLiteral("Quit Rovelin"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitItem, &QAction::triggered, this, &AppDelegate::quitApp);
    // Both menus end with these, in this order.
    const auto addShared = [&](QMenu& menu) {
        menu.addActions({resetItem, startAtLoginItem_});
        menu.addSeparator();
        menu.addActions({helpItem, aboutItem});
        menu.addSeparator();
        menu.addAction(quitItem);
    };

    menu_ = std::make_unique<QMenu>();
    menu_->addActions({settingsItem, toggleItem_, excludeItem_});
    menu_->addSeparator();
    addShared(*menu_);
    connect(menu_.get(), &QMenu::aboutToShow, this, &AppDelegate::prepareMenu);
    menu_->installEventFilter(new MenuShortcuts(menu_.get()));

    item_ = std::make_unique<QSystemTrayIcon>(applicationIcon());
    item_->setContextMenu(menu_.get());
    // A left click (StatusNotifier's Activate, an XEmbed tray's click) shows or
    // hides the window, as Linux tray programs do; the menu is the context
    // menu. A tray that shows no menu asks for it with ContextMenu: the
    // window comes, with its ⋯ menu.
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) toggleWindow();
        else if (reason == QSystemTrayIcon::Context && !trayMenusShown_) showSettings();
    });

    // 5. The settings window, kept for the life of the process.
    settings_ = options_.makeWindow ? options_.makeWindow(*this) : std::make_unique<PlaceholderSettingsWindow>(*this);
    // The menu's shortcuts work in the window too; Escape and Ctrl+W close it.
    if (QWidget* window = settings_->window()) {
        window->addActions({settingsItem, helpItem, quitItem});
        auto* close = new QAction(window);
        close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
        connect(close, &QAction::triggered, window, &QWidget::close);
        window->addAction(close);
    }
    followAppearance(*menu_, settings_->window());

    // Where the tray shows no menu, or there is no tray, the window carries
    // the menu's commands behind a button in its top right corner.
    windowMenu_ = std::make_unique<QMenu>();
    addShared(*windowMenu_);
    windowMenu_->installEventFilter(new MenuShortcuts(windowMenu_.get()));
    followAppearance(*windowMenu_, settings_->window());
    connect(windowMenu_.get(), &QMenu::aboutToShow, this,
            [this] { startAtLoginItem_->setChecked(autostart_->isEnabled()); });
    if (QWidget* window = settings_->window()) {
        windowMenuButton_ = new MenuButton(window);
        windowMenuButton_->setText(QStringLiteral("⋯"));
        windowMenuButton_->setFont(designFont(17, QFont::Bold));
        windowMenuButton_->setToolTip(QStringLiteral("Rovelin menu"));
        windowMenuButton_->setAccessibleName(QStringLiteral("Rovelin menu"));
        windowMenuButton_->setAutoRaise(true);
        windowMenuButton_->setPopupMode(QToolButton::InstantPopup);
        windowMenuButton_->setMenu(windowMenu_.get());
        bindDesignPalette(windowMenuButton_);
        windowMenuButton_->hide();
        window->installEventFilter(this);
    }
    followTray();
}

void AppDelegate::toggleWindow() {
    QWidget* window = settings_ ? settings_->window() : nullptr;
    if (window != nullptr && window->isVisible() && !window->isMinimized()) window->close();
    else showSettings();
}

void AppDelegate::followTray() {
    const bool available =
        options_.trayAvailable ? options_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (trayDecided_ && available == trayShown_) return;
    trayDecided_ = true;
    trayShown_ = available;
    // Asked once a tray comes: reading the host is a few calls to the bus.
    trayMenusShown_ = available && (!options_.trayShowsMenus || options_.trayShowsMenus());
    if (available) {
        // Shown again, so that a tray that came later embeds the icon.
        item_->hide();
        item_->show();
    } else {
        item_->hide();
    }
    if (windowMenuButton_) {
        windowMenuButton_->setVisible(!trayMenusShown_);
        placeWindowMenuButton();
    }
}

void AppDelegate::placeWindowMenuButton() {
    if (!windowMenuButton_ || !settings_ || !settings_->window()) return;
    // 12 px from the top and right edges: clear of the sidebar and the page heading.
    constexpr int margin = 12;
    const QSize size = windowMenuButton_->sizeHint();
    windowMenuButton_->setGeometry(settings_->window()->width() - size.width() - margin, margin, size.width(),
                                   size.height());
    windowMenuButton_->raise();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (settings_ && watched == settings_->window()) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            placeWindowMenuButton();
        } else if (event->type() == QEvent::Close && !trayShown_ && !quitting_) {
            // Paused, a hidden window would do nothing and leave no trace: quit.
            if (!engine_.enabled) {
                quitApp();
                return false;
            }
            // Hiding the only way back to Quit would leave the mouse held: ask.
            event->ignore();
            askKeepRunning();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::askKeepRunning() {
    if (askingKeepRunning_) return;
    askingKeepRunning_ = true;
    showAlert(keepRunningMessage, keepRunningInformative,
               {QStringLiteral("Keep Running"), QStringLiteral("Quit Rovelin"), QStringLiteral("Cancel")},
               [this](int chosen) {
                   askingKeepRunning_ = false;
                   if (chosen == 0) settings_->window()->hide();
                   else if (chosen == 1) quitApp();
               });
}

void AppDelegate::setStartAtLogin(bool enabled) {
    const QString problem = autostart_->setEnabled(enabled);
    const bool now = autostart_->isEnabled();
    startAtLoginItem_->setChecked(now);
    if (!problem.isEmpty()) {
        showAlert(QStringLiteral("Start at Login could not be changed."), problem, {QStringLiteral("Done")}, {});
    }
}

void AppDelegate::prepareMenu() {
    excludedApp_ = platform_.workspace.frontmostApplication();
    const QString id = excludedApp_ && excludedApp_->desktopEntryId
                           ? QString::fromStdString(*excludedApp_->desktopEntryId)
                           : QString();
    const bool own = excludedApp_ && isOwnApplication(*excludedApp_);
    excludeItem_->setEnabled(!id.isEmpty() && !own);
    const QString name = own ? QStringLiteral("Rovelin")
                       : excludedApp_ && !excludedApp_->displayName.empty()
                           ? QString::fromStdString(excludedApp_->displayName)
                           : QStringLiteral("Current App");
    excludeItem_->setText(QStringLiteral("Exclude ") + name);
    // Checkable only while on, so that styles draw a check mark then and no
    // empty box otherwise.
    const bool excluded = !id.isEmpty() && engine_.excluded.contains(id.toStdString());
    excludeItem_->setCheckable(excluded);
    excludeItem_->setChecked(excluded);
    startAtLoginItem_->setChecked(autostart_->isEnabled());
}

bool AppDelegate::isOwnApplication(const RunningApplication& application) const {
    if (application.desktopEntryId) {
        return !application.desktopEntryId->empty() &&
               QString::fromStdString(*application.desktopEntryId) == options_.ownIdentifier;
    }
    // Without an entry the workspace names a window by its WM_CLASS class,
    // which Qt sets to the application name.
    const QString windowClass = QCoreApplication::applicationName();
    return !windowClass.isEmpty() && QString::fromStdString(application.displayName) == windowClass;
}

void AppDelegate::excludeCurrent() {
    if (!excludedApp_ || !excludedApp_->desktopEntryId) return;
    const std::string& id = *excludedApp_->desktopEntryId;
    if (const auto found = engine_.excluded.find(id); found != engine_.excluded.end()) engine_.excluded.erase(found);
    else engine_.excluded.insert(id);
    saveSettings();
    settings_->reloadExclusions();
}

void AppDelegate::showAbout() { showAlert(aboutTitle, aboutInformative, {QStringLiteral("Done")}, {}); }
} // namespace rovelin
