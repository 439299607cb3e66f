#include "SettingsWindowController.h"
#include "DesignTokens.h"

#include "ApplicationPicker.h"
#include "Appearance.h"
#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignSliderCell.h"
#include "DesignSurface.h"
#include "DesignSwitch.h"
#include "DesktopEntryCatalog.h"
#include "SettingsLayout.h"
#include "PresetControl.h"
#include "TopAlignedDocumentView.h"
#include "WindowPlacement.h"
#include "WrapAnywhereLabel.h"

#include <rovelin/ScrollEngine.h>
#include <rovelin/ScrollPreset.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <array>
#include <charconv>
#include <cmath>

namespace rovelin {

const QStringList SettingsWindowController::pageLabels{
    QStringLiteral("Scrolling"), QStringLiteral("App exclusions"), QStringLiteral("Playground")};

namespace {

// The window's content under its scroll area: it keeps the header, chooser
// and page host in their places when its size changes, and a drag that
// starts on it (a press no control took) moves the window. The move starts
// only once the pointer has travelled the drag distance with the button held,
// so a click never hands the window to the window manager.
class WindowCanvas final : public QWidget {
public:
    std::function<void()> layoutChrome;
    std::function<bool()> startMove;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            pressedAt_ = event->globalPosition().toPoint();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (pressedAt_ && (event->buttons() & Qt::LeftButton) &&
            (event->globalPosition().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            pressedAt_.reset();
            if (startMove) startMove();
            event->accept();
            return;
        }
        QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        pressedAt_.reset();
        QWidget::mouseReleaseEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (layoutChrome) layoutChrome();
    }

private:
    std::optional<QPoint> pressedAt_;
};

} // namespace

SettingsWindowController::SettingsWindowController(SettingsCoordinator& coordinator, const QStringList& arguments)
    : SettingsWindowController(coordinator, SettingsWindowOptions{arguments, true, std::nullopt, {}}) {}

SettingsWindowController::SettingsWindowController(SettingsCoordinator& coordinator, SettingsWindowOptions options)
    : coordinator_(coordinator), options_(std::move(options)) {
    dataDirs_ = xdgDataDirsFromEnvironment();
    locale_ = messagesLocaleFromEnvironment();
    chooser_ = [this](QWidget* window, std::function<void(const QString&)> chosen) {
        auto* dialog = new QFileDialog(window);
        configureApplicationDialog(*dialog, dataDirs_);
        bindDesignPalette(dialog);
        // Modal to the settings window only.
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { chosen(path); });
        QObject::connect(dialog, &QFileDialog::rejected, dialog, [chosen] { chosen(QString()); });
        dialog->open();
    };

    // The fields.
    content_ = new QWidget;
    navigation_ = new PresetControl(pageLabels, true);
    permissionTitle_ = makeLabel(QStringLiteral("Input access setup"), 14, QFont::DemiBold, DesignTokens::text(), false);
    permissionDetail_ = makeLabel(QStringLiteral("Allow Rovelin to control scrolling."), 12, QFont::Normal,
                                  DesignTokens::textMuted(), true);
    speed_ = new QSlider(Qt::Horizontal);
    smooth_ = new QSlider(Qt::Horizontal);
    speedValue_ = makeLabel(QString(), 15, QFont::Medium, DesignTokens::text(), false);
    smoothValue_ = makeLabel(QString(), 15, QFont::Medium, DesignTokens::text(), false);
    QStringList presetLabels;
    for (ScrollPreset preset : ScrollPreset::allCases) {
        const std::string_view raw = preset.rawValue();
        presetLabels << QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    }
    presets_ = new PresetControl(presetLabels, false);
    customNote_ = makeLabel(QStringLiteral("Custom"), 13, QFont::Medium, DesignTokens::textMuted(), false);
    exclusionList_ = new QWidget;
    exclusionRows_ = new QVBoxLayout(exclusionList_);
    exclusionRows_->setContentsMargins(0, 0, 0, 0);
    exclusionRows_->setSpacing(14);
    aura_ = new QLabel;

    // The window: fixed size, not resizable, paper background. The title
    // stays for the window manager's title bar and the task switcher.
    auto* view = new QWidget;
    window_.reset(view);
    view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    view->setWindowTitle(QStringLiteral("Rovelin"));
    view->setFixedSize(designScaled(windowWidth), windowHeight);

    build();
    placeWindow(true);
    // The window itself holds the keyboard focus at first, so no control
    // shows a focus ring until the user tabs to it.
    view->setFocusPolicy(Qt::ClickFocus);
    view->setFocus();

    // Light or dark: forced by an option, else the desktop's.
    if (options_.followDesktopPortal) {
        appearanceMonitor_ = options_.portalBus ? new DesktopAppearanceMonitor(*options_.portalBus, this)
                                                : new DesktopAppearanceMonitor(this);
        QPointer<DesktopAppearanceMonitor> monitor = appearanceMonitor_;
        setIncreaseContrastQuery([monitor] { return monitor && increasedContrast(monitor->current()); });
        installedContrastQuery_ = true;
        connect(appearanceMonitor_, &DesktopAppearanceMonitor::changed, this, &SettingsWindowController::applyAppearance);
        appearanceMonitor_->start();
    }
    applyAppearance();
    // Desktop palette changes (no portal) reach the aura here too.
    new DesignAppearanceWatcher(view, [this](DesignAppearance) { updateAura(); });
}

SettingsWindowController::~SettingsWindowController() {
    if (installedContrastQuery_) setIncreaseContrastQuery(nullptr);
    // Windows first: the picker listens to the catalog.
    delete picker_.data();
}

void SettingsWindowController::build() {
    QWidget* root = window_.get();
    if (root == nullptr) return;

    auto* background = new DesignSurface;
    background->setFill(DesignTokens::paper());
    background->setRadius(0);
    background->setOutlined(false);
    pin(background, root, 0);

    // Everything else lies on a canvas of the page's height, which scrolls
    // when the screen is shorter than that.
    auto* canvas = new WindowCanvas;
    canvas_ = canvas;
    canvas->startMove = [root] { return root->windowHandle() != nullptr && root->windowHandle()->startSystemMove(); };
    windowScroll_ = new QScrollArea;
    windowScroll_->setFrameShape(QFrame::NoFrame);
    windowScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    windowScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    windowScroll_->setWidgetResizable(true);
    // Scrolled by the wheel and by focus moving; never a Tab stop of its own.
    windowScroll_->setFocusPolicy(Qt::NoFocus);
    windowScroll_->setAutoFillBackground(false);
    windowScroll_->viewport()->setAutoFillBackground(false);
    styleDesignScrollBar(windowScroll_->verticalScrollBar());
    windowScroll_->setWidget(canvas);
    canvas->setAutoFillBackground(false);
    pin(windowScroll_, root, 0);

    // Heading aura: stretched over its frame, never sizing anything.
    aura_->setParent(canvas);
    aura_->setPixmap(QPixmap(QStringLiteral(":/heading-aura.png")));
    aura_->setScaledContents(true);
    aura_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    aura_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* mark = new QLabel;
    mark->setPixmap(QPixmap(QStringLiteral(":/brand-mark.png")));
    mark->setScaledContents(true);
    mark->setFixedSize(44, 28);
    auto* name = makeLabel(QStringLiteral("Rovelin"), 25, QFont::Bold, DesignTokens::text(), true);
    QWidget* brand = horizontalStack({mark, name}, 8, -1);
    brand->setParent(canvas);

    navigation_->setParent(canvas);
    connect(navigation_, &PresetControl::activated, this, &SettingsWindowController::navigate);

    content_->setParent(canvas);

    canvas->layoutChrome = [this, canvas, brand] {
        const int width = canvas->width();
        const int height = canvas->height();
        // The header's rows grow with the desktop's text.
        aura_->setGeometry(0, designScaled(112), width, designScaled(122));
        const QSize brandSize = brand->sizeHint();
        brand->setGeometry((width - brandSize.width()) / 2, designScaled(27), brandSize.width(), brandSize.height());
        navigation_->setGeometry(24, designScaled(76), width - 48, designScaled(42));
        const int top = designScaled(contentTop);
        content_->setGeometry(18, top, width - 36, height - top - contentBottom);
    };
    canvas->layoutChrome();

    pages_ = {scrollingPage(), exclusionsPageView(), playgroundPage()};
    for (QWidget* built : pages_) {
        pin(built, content_, 0);
        built->hide();
        // A longer or shorter text (the setup card's) changes the height the page needs.
        built->installEventFilter(this);
    }
    select(0);
}

void SettingsWindowController::select(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    navigation_->setSelectedIndex(index);
    for (std::size_t i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(static_cast<int>(i) == index);
    // The top edge stays put; the window grows or shrinks downwards.
    placeWindow(false);
    if (index == exclusionsPage) {
        reloadExclusions();
        // Read in the background now, so the picker opens filled.
        catalog();
    }
}

void SettingsWindowController::navigate() { select(navigation_->selectedIndex()); }

int SettingsWindowController::currentPage() const { return navigation_->selectedIndex(); }

void SettingsWindowController::refresh() {
    const bool trusted = coordinator_.isTrusted();
    ScrollEngine& engine = coordinator_.engine();
    const ScrollEventStream& stream = engine.stream();

    activeSwitch_->setChecked(engine.enabled);
    reverse_->setChecked(stream.reversed);

    const WheelPathNotice wheelPath = coordinator_.wheelPathNotice();
    permissionButton_->setText(QStringLiteral("Setup Help"));
    if (trusted && !wheelPath.limit.isEmpty()) {
        // The desktop's limit, and the choice it leaves: the button turns it over.
        permissionTitle_->setText(wheelPath.smoothingAnyway ? QStringLiteral("Smoothing all the same")
                                                            : QStringLiteral("Leaving the wheel alone"));
        permissionDetail_->setText(wheelPath.limit + (wheelPath.smoothingAnyway
                                                          ? QStringLiteral(" You chose to smooth it anyway.")
                                                          : QStringLiteral(" A glide would only make each notch late.")));
        permissionButton_->setText(wheelPath.smoothingAnyway ? QStringLiteral("Leave It Alone")
                                                             : QStringLiteral("Smooth Anyway"));
    } else if (trusted) {
        permissionTitle_->setText(QStringLiteral("Input access is ready"));
        permissionDetail_->setText(QStringLiteral("Rovelin can control scrolling."));
    } else {
        permissionTitle_->setText(QStringLiteral("Input access setup"));
        const SetupAdvice advice = coordinator_.setupAdvice();
        permissionDetail_->setText(advice.empty() ? QStringLiteral("Allow Rovelin to control scrolling.")
                                                  : unbreakablePaths(advice.summary));
    }

    const bool bypass = coordinator_.modifiersBypass();
    if (bypassHint_) bypassHint_->setText(bypass ? bypassHintText : noBypassHintText);
    if (playgroundFootnote_) playgroundFootnote_->setText(bypass ? playgroundFootnoteText : noBypassFootnoteText);

    speedValue_->setText(fixedDecimals(stream.speed, 1) + QChar(0x00D7));
    smoothValue_->setText(fixedDecimals(stream.smoothing * 100, 0) + u'%');
    // What a screen reader says of the sliders.
    speed_->setProperty("rovelinShownValue", speedValue_->text());
    smooth_->setProperty("rovelinShownValue", smoothValue_->text());

    const auto preset = ScrollPreset::matching(stream.speed, stream.smoothing);
    presets_->setSelectedIndex(preset ? static_cast<int>(static_cast<ScrollPreset::Case>(*preset)) : -1);
    // Values of no preset say so beside the presets.
    customNote_->setVisible(!preset);

    updateAura();
}

void SettingsWindowController::synchronizeControls() {
    const ScrollEventStream& stream = coordinator_.engine().stream();
    setSliderSetting(*speed_, stream.speed);
    setSliderSetting(*smooth_, stream.smoothing);
    refresh();
}

void SettingsWindowController::showWindow() {
    // Placed again for the screen it opens on; the first time centred.
    if (!window_->isVisible()) placeWindow(!placed_);
    placed_ = true;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowController::setDesktopEntrySearch(std::vector<std::filesystem::path> dataDirs, std::string locale) {
    dataDirs_ = std::move(dataDirs);
    locale_ = std::move(locale);
    catalog_.reset();
}

// --- Appearance ----------------------------------------------------------

void SettingsWindowController::applyAppearance() {
    const PortalAppearance portal = appearanceMonitor_ ? appearanceMonitor_->current() : PortalAppearance{};
    setForcedAppearance(window_.get(), windowAppearance(appearanceOverride(options_.arguments), portal));
    updateAura();
}

void SettingsWindowController::updateAura() {
    // The desktop offers no reduced-transparency setting to follow.
    constexpr bool reduceTransparency = false;
    aura_->setVisible(auraVisible(effectiveAppearance(window_.get()), increaseContrast(), reduceTransparency));
}

// --- Window size and place -------------------------------------------------

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && placedHeight_ != 0 &&
        watched == pages_[static_cast<std::size_t>(std::max(0, navigation_->selectedIndex()))] &&
        wantedHeight(navigation_->selectedIndex()) != placedHeight_) {
        placeWindow(false);
    }
    return QObject::eventFilter(watched, event);
}

int SettingsWindowController::wantedHeight(int index) const {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return pageHeight(index);
    const QLayout* layout = pages_[static_cast<std::size_t>(index)]->layout();
    if (layout == nullptr) return pageHeight(index);
    // Wrapping texts are as tall as the page's width makes them; on a screen
    // too short for the window its scroll bar takes from that width.
    const auto wanted = [&](int width) {
        const int content = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        return std::max(pageHeight(index), designScaled(contentTop) + content + contentBottom);
    };
    const int full = wanted(designScaled(windowWidth) - 36);
    const QMargins frame = assumedWindowFrame;
    if (full + frame.top() + frame.bottom() <= availableArea().height()) return full;
    const int scrollBar = windowScroll_ ? windowScroll_->verticalScrollBar()->sizeHint().width() : 0;
    return wanted(designScaled(windowWidth) - 36 - scrollBar);
}

QRect SettingsWindowController::availableArea() const {
    if (options_.availableArea) return options_.availableArea();
    const QScreen* screen = window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, designScaled(windowWidth), windowHeight);
}

void SettingsWindowController::placeWindow(bool centre) {
    QWidget* root = window_.get();
    if (root == nullptr || canvas_ == nullptr) return;
    const int wanted = wantedHeight(navigation_->selectedIndex());
    placedHeight_ = wanted;
    canvas_->setMinimumSize(designScaled(windowWidth) - 40, wanted);
    // A shown window has its frame as the window manager drew it (none on
    // some platforms); before that, pos() is where the frame's corner will
    // go and a title bar is assumed under it.
    const bool shown = root->isVisible();
    const QRect client = root->geometry();
    const QRect frameRect = root->frameGeometry();
    const QMargins frame = shown ? QMargins(client.left() - frameRect.left(), client.top() - frameRect.top(),
                                            frameRect.right() - client.right(), frameRect.bottom() - client.bottom())
                                 : assumedWindowFrame;
    const QPoint frameOffset(frame.left(), frame.top());
    const QPoint clientTopLeft = shown ? client.topLeft() : root->pos() + frameOffset;
    const QRect placed = rovelin::placeWindow(availableArea(), frame, QSize(designScaled(windowWidth), wanted),
                                              centre ? std::nullopt : std::optional<QPoint>(clientTopLeft));
    root->setFixedSize(placed.size());
    // move() places the frame's corner.
    root->move(placed.topLeft() - frameOffset);
}

void SettingsWindowController::setWindowMover(std::function<bool()> mover) {
    static_cast<WindowCanvas*>(canvas_)->startMove = std::move(mover);
}

} // namespace rovelin
