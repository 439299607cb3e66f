#include "SettingsWindowController.h"

#include "ApplicationPicker.h"
#include "Appearance.h"
#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignSliderCell.h"
#include "DesignSurface.h"
#include "DesignSwitch.h"
#include "DesktopEntryCatalog.h"
#include "PracticeText.h"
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

// Slider units per unit of a setting.
constexpr int sliderSteps = 1000;

// `value` with `decimals` decimals as printf's "%.*f" writes it in the C
// locale: a tie of the exact binary value goes to the even digit (1.25 gives
// 1.2, 12.5 gives 12), where QString::number rounds it up.
QString fixedDecimals(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (error != std::errc{}) return QString();
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(end - buffer.data()));
}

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

// A filled 1-point rule in `line`.
class SeparatorLine final : public QWidget {
public:
    SeparatorLine() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), DesignTokens::line().resolve(this));
    }
    bool event(QEvent* event) override {
        if (isAppearanceChangeEvent(event->type())) update();
        return QWidget::event(event);
    }
};

// A figure with open arms, drawn in `text`: the Accessibility row's icon.
class OpenArmsIcon final : public QWidget {
public:
    OpenArmsIcon() { setAccessibleName(QString()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn on a 24-unit square, centred and scaled to the widget.
        const double side = std::min(width(), height());
        painter.translate((width() - side) / 2.0, (height() - side) / 2.0);
        painter.scale(side / 24.0, side / 24.0);
        const QColor ink = DesignTokens::text().resolve(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(12, 4.2), 2.6, 2.6);
        QPen pen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath arms;
        arms.moveTo(3.2, 7.6);
        arms.quadTo(12, 11.6, 20.8, 7.6);
        painter.drawPath(arms);
        painter.drawLine(QPointF(12, 10), QPointF(12, 14.8));
        QPainterPath legs;
        legs.moveTo(8.2, 21.4);
        legs.lineTo(12, 14.8);
        legs.lineTo(15.8, 21.4);
        painter.drawPath(legs);
    }
    bool event(QEvent* event) override {
        if (isAppearanceChangeEvent(event->type())) update();
        return QWidget::event(event);
    }
};

// Labels show their text as given, never as markup: names and identifiers
// come from files.
QLabel* makeLabel(const QString& text, int size, QFont::Weight weight, const DesignColor& colour, bool wrapping) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrapping);
    label->setFont(designFont(size, weight));
    bindTokenColor(label, QPalette::WindowText, colour);
    return label;
}

QLabel* wrapAnywhere(const QString& text, int size, QFont::Weight weight, const DesignColor& colour) {
    auto* label = new WrapAnywhereLabel(text);
    label->setFont(designFont(size, weight));
    bindTokenColor(label, QPalette::WindowText, colour);
    return label;
}

// A row of views on their vertical centres. The view at `stretchIndex` (none
// when -1) takes all spare width; a text given it also pushes the next view to
// the trailing edge: the empty flexible view between them, folded into the
// text so that a wrapping label gets the width to stay on one line.
QWidget* horizontalStack(const QList<QWidget*>& views, int spacing, qsizetype stretchIndex) {
    auto* stack = new QWidget;
    auto* layout = new QHBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (qsizetype i = 0; i < views.size(); ++i) layout->addWidget(views[i], i == stretchIndex ? 1 : 0, Qt::AlignVCenter);
    return stack;
}

QWidget* verticalStack(const QList<QWidget*>& views, int spacing) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views) layout->addWidget(view);
    return stack;
}

QScrollArea* transparentScrollArea(int height) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFixedHeight(height);
    styleDesignScrollBar(scroll->verticalScrollBar());
    return scroll;
}

// Tells every widget of a subtree to resolve its colours again: bound label
// colours are resolved when bound, before the widget joined the window.
void announceAppearance(QWidget* root) {
    QList<QWidget*> tree = root->findChildren<QWidget*>();
    tree.prepend(root);
    for (QWidget* widget : tree) {
        QEvent event(appearanceChangeEventType());
        QCoreApplication::sendEvent(widget, &event);
    }
}

} // namespace

void configureApplicationDialog(QFileDialog& dialog, const std::vector<std::filesystem::path>& dataDirs) {
    dialog.setWindowTitle(QStringLiteral("Choose an app to exclude"));
    // Qt's own dialog, drawn in the window's colours.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setDirectory(QStringLiteral("/usr/share/applications"));
    QList<QUrl> places;
    for (const std::filesystem::path& dir : dataDirs) {
        const QString applications = QFile::decodeName((dir / "applications").c_str());
        if (QFileInfo(applications).isDir()) places << QUrl::fromLocalFile(applications);
    }
    if (!places.isEmpty()) dialog.setSidebarUrls(places);
    dialog.setNameFilter(QStringLiteral("Applications (*.desktop)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The identifier comes from where the entry lies, not where a link points.
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
}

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
        // A sheet: modal to the settings window only.
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { chosen(path); });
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
    view->setFixedSize(windowWidth, windowHeight);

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
        aura_->setGeometry(0, 112, width, 122);
        const QSize brandSize = brand->sizeHint();
        brand->setGeometry((width - brandSize.width()) / 2, 27, brandSize.width(), brandSize.height());
        navigation_->setGeometry(24, 76, width - 48, 42);
        content_->setGeometry(18, 148, width - 36, height - 148 - 10);
    };
    canvas->layoutChrome();

    pages_ = {scrollingPage(), exclusionsPageView(), playgroundPage()};
    for (QWidget* built : pages_) {
        pin(built, content_, 0);
        built->hide();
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

    if (trusted) {
        permissionTitle_->setText(QStringLiteral("Input access is ready"));
        permissionDetail_->setText(QStringLiteral("Rovelin can control scrolling."));
    } else {
        permissionTitle_->setText(QStringLiteral("Input access setup"));
        const QString missing = coordinator_.inputAccess();
        permissionDetail_->setText(missing.isEmpty() ? QStringLiteral("Allow Rovelin to control scrolling.") : missing);
    }

    speedValue_->setText(fixedDecimals(stream.speed, 1) + QChar(0x00D7));
    smoothValue_->setText(fixedDecimals(stream.smoothing * 100, 0) + u'%');

    const auto preset = ScrollPreset::matching(stream.speed, stream.smoothing);
    presets_->setSelectedIndex(preset ? static_cast<int>(static_cast<ScrollPreset::Case>(*preset)) : -1);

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

QRect SettingsWindowController::availableArea() const {
    if (options_.availableArea) return options_.availableArea();
    const QScreen* screen = window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, windowWidth, windowHeight);
}

void SettingsWindowController::placeWindow(bool centre) {
    QWidget* root = window_.get();
    if (root == nullptr || canvas_ == nullptr) return;
    const int wanted = pageHeight(navigation_->selectedIndex());
    canvas_->setMinimumSize(windowWidth - 40, wanted);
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
    const QRect placed = rovelin::placeWindow(availableArea(), frame, QSize(windowWidth, wanted),
                                              centre ? std::nullopt : std::optional<QPoint>(clientTopLeft));
    root->setFixedSize(placed.size());
    // move() places the frame's corner.
    root->move(placed.topLeft() - frameOffset);
}

void SettingsWindowController::setWindowMover(std::function<bool()> mover) {
    static_cast<WindowCanvas*>(canvas_)->startMove = std::move(mover);
}

// --- Layout helpers --------------------------------------------------------

void SettingsWindowController::pin(QWidget* view, QWidget* container, int inset) {
    auto* grid = qobject_cast<QGridLayout*>(container->layout());
    if (grid == nullptr) {
        grid = new QGridLayout(container);
        grid->setSpacing(0);
    }
    grid->setContentsMargins(inset, inset, inset, inset);
    grid->addWidget(view, 0, 0);
}

QWidget* SettingsWindowController::page(const QList<QWidget*>& views, int spacing) {
    auto* container = new QWidget;
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    for (QWidget* view : views) stack->addWidget(view);
    // The content sits at the top; spare height stays empty below it.
    stack->addStretch(1);
    return container;
}

QWidget* SettingsWindowController::separator() { return new SeparatorLine; }

QWidget* SettingsWindowController::sliderRow(const QString& title, QSlider* slider, QLabel* value) {
    QLabel* titleLabel = makeLabel(title, 16, QFont::Medium, DesignTokens::text(), true);
    titleLabel->setFixedWidth(122);
    slider->setFixedHeight(28);
    // Digits of the system font are of equal width, so the value never jitters.
    value->setFont(designFont(15, QFont::Medium));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setFixedWidth(48);
    return horizontalStack({titleLabel, slider, value}, 10, 1);
}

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

// --- Scrolling page ----------------------------------------------------------

QWidget* SettingsWindowController::scrollingPage() {
    ScrollEventStream& stream = coordinator_.engine().stream();

    activeSwitch_ = new DesignSwitch(QStringLiteral("Enable smooth scrolling"));
    connect(activeSwitch_, &DesignSwitch::clicked, this, &SettingsWindowController::activeSwitchClicked);
    reverse_ = new DesignSwitch(QStringLiteral("Reverse mouse scroll direction"));
    connect(reverse_, &DesignSwitch::clicked, this, &SettingsWindowController::changeSettings);

    QWidget* smoothingHeader = horizontalStack(
        {makeLabel(QStringLiteral("Enable smoothing"), 20, QFont::Medium, DesignTokens::text(), true), activeSwitch_},
        16, 0);
    auto* headerSurface = new DesignSurface;
    pin(smoothingHeader, headerSurface, 18);
    headerSurface->setFixedHeight(66);

    // Ranges and values first: a range that moves the value sends no action yet.
    speed_->setRange(static_cast<int>(0.3 * sliderSteps), 3 * sliderSteps);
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
    presets_->setFixedHeight(40);

    QWidget* directionRow = horizontalStack(
        {makeLabel(QStringLiteral("Reverse direction"), 16, QFont::Medium, DesignTokens::text(), true), reverse_}, 16,
        0);

    QWidget* controls = verticalStack({presets_, sliderRow(QStringLiteral("Scroll speed"), speed_, speedValue_),
                                       sliderRow(QStringLiteral("Smoothing"), smooth_, smoothValue_), separator(),
                                       directionRow},
                                      19);
    auto* controlsSurface = new DesignSurface;
    pin(controls, controlsSurface, 18);

    QLabel* heading = makeLabel(QStringLiteral("Find your flow."), 40, QFont::Bold, DesignTokens::text(), true);
    QLabel* hint =
        makeLabel(QStringLiteral("Hold Alt to bypass smoothing."), 11, QFont::Normal, DesignTokens::textMuted(), true);

    return page({heading, headerSurface, controlsSurface, permissionRow(), hint}, 16);
}

QWidget* SettingsWindowController::permissionRow() {
    auto* badge = new DesignSurface;
    badge->setFill(DesignTokens::accentWash());
    badge->setRadius(23);
    badge->setOutlined(false);
    badge->setFixedSize(46, 46);
    pin(new OpenArmsIcon, badge, 10);

    permissionButton_ = new DesignButton(QStringLiteral("Open Settings"));
    permissionButton_->setFixedWidth(124);
    connect(permissionButton_, &DesignButton::clicked, this, [this] { coordinator_.openPermissions(); });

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

// --- App exclusions page -----------------------------------------------------

QWidget* SettingsWindowController::exclusionsPageView() {
    auto* document = new TopAlignedDocumentView;
    document->rowLayout()->addWidget(exclusionList_);
    QScrollArea* scroll = transparentScrollArea(280);
    exclusionScroll_ = scroll;
    scroll->setWidget(document);
    // The scroll area paints its document's background unless told otherwise.
    document->setAutoFillBackground(false);
    auto* surface = new DesignSurface;
    pin(scroll, surface, 18);

    QLabel* heading = makeLabel(QStringLiteral("Make exceptions."), 32, QFont::Bold, DesignTokens::text(), true);
    QLabel* subtitle = makeLabel(QStringLiteral("Keep games, remote desktops, or any app you prefer unchanged."), 15,
                                 QFont::Normal, DesignTokens::textMuted(), true);
    // Where this desktop does not tell which app is in front, say so and how to change it.
    if (const QString notice = coordinator_.exclusionsNotice(); !notice.isEmpty()) {
        subtitle->setText(subtitle->text() + QStringLiteral("\n\n") + notice);
    }
    auto* add = new DesignButton(QStringLiteral("Add an application\u2026"));
    add->setPrimary(true);
    connect(add, &DesignButton::clicked, this, &SettingsWindowController::addExclusion);

    return page({heading, subtitle, surface, add}, 16);
}

void SettingsWindowController::reloadExclusions() {
    while (QLayoutItem* item = exclusionRows_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Deleted later: the Remove button that asked for this reload is one of them.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }

    const auto& excluded = coordinator_.engine().excluded;
    if (excluded.empty()) {
        exclusionRows_->addWidget(
            makeLabel(QStringLiteral("No exceptions yet."), 15, QFont::DemiBold, DesignTokens::text(), true));
        exclusionRows_->addWidget(makeLabel(QStringLiteral("Smoothing is available in every app unless you add it here."),
                                            13, QFont::Normal, DesignTokens::textMuted(), true));
    }
    // The set keeps its strings in byte order, which for UTF-8 is code-point order.
    for (const std::string& stored : excluded) {
        const QString id = QString::fromStdString(stored);
        const QString name = QString::fromStdString(applicationDisplayName(stored, dataDirs_, locale_));

        auto* remove = new DesignButton(QStringLiteral("Remove"));
        remove->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        remove->setObjectName(id);
        remove->setAccessibleName(QStringLiteral("Remove ") + name + QStringLiteral(" from exclusions"));
        connect(remove, &DesignButton::clicked, this, [this, remove] { removeExclusion(remove); });

        // Names and ids wrap anywhere: a long one never widens the list
        // past its visible width nor pushes the button out of it.
        QWidget* text = verticalStack({wrapAnywhere(name, 15, QFont::DemiBold, DesignTokens::text()),
                                       wrapAnywhere(id, 11, QFont::Normal, DesignTokens::textMuted())},
                                      4);
        text->setMinimumWidth(0);
        exclusionRows_->addWidget(horizontalStack({text, remove}, 10, 0));
    }
    announceAppearance(exclusionList_);
}

void SettingsWindowController::addExclusion() {
    QWidget* root = window_.get();
    if (root == nullptr) return;
    if (picker_ && picker_->isVisible()) {
        picker_->raise();
        picker_->activateWindow();
        return;
    }
    auto* picker = new ApplicationPicker(root);
    picker_ = picker;
    picker->setWindowModality(Qt::WindowModal);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &ApplicationPicker::applicationChosen, this,
            [this](const QString& id) { excludeApplication(id.toStdString()); });
    connect(picker, &ApplicationPicker::fileRequested, this, &SettingsWindowController::chooseExclusionFile);
    connect(&catalog(), &DesktopEntryCatalog::changed, picker, [this] { fillPicker(); });
    fillPicker();
    picker->open();
}

ApplicationPicker* SettingsWindowController::picker() const { return picker_.data(); }

DesktopEntryCatalog& SettingsWindowController::catalog() {
    if (!catalog_) catalog_ = std::make_unique<DesktopEntryCatalog>(dataDirs_, locale_);
    return *catalog_;
}

void SettingsWindowController::fillPicker() {
    if (!picker_) return;
    // Until the first read is handed over the picker says it is loading.
    const auto index = catalog().published();
    if (!index) return;
    picker_->setRows(
        ApplicationPicker::rowsFor(*index, currentDesktopsFromEnvironment(), coordinator_.engine().excluded));
}

void SettingsWindowController::excludeApplication(const std::string& id) {
    if (id.empty()) return;
    coordinator_.engine().excluded.insert(id);
    coordinator_.saveSettings();
    reloadExclusions();
}

void SettingsWindowController::chooseExclusionFile() {
    QWidget* root = window_.get();
    if (root == nullptr || !chooser_) return;
    QPointer<SettingsWindowController> self(this);
    chooser_(root, [self](const QString& path) {
        if (!self || path.isEmpty()) return;
        // The path as the file system spells it, not as Qt shows it.
        const auto id = applicationIdForFile(QFile::encodeName(path).toStdString(), self->dataDirs_);
        if (!id) return;
        self->excludeApplication(*id);
    });
}

void SettingsWindowController::removeExclusion(const QObject* sender) {
    if (sender == nullptr || sender->objectName().isEmpty()) return;
    const std::string id = sender->objectName().toStdString();
    auto& excluded = coordinator_.engine().excluded;
    if (auto found = excluded.find(id); found != excluded.end()) excluded.erase(found);
    coordinator_.saveSettings();
    reloadExclusions();
}

// --- Playground page ---------------------------------------------------------

QWidget* SettingsWindowController::playgroundPage() {
    practice_ = new QTextEdit;
    practice_->setFrameShape(QFrame::NoFrame);
    practice_->setReadOnly(true);
    practice_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    practice_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    practice_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    practice_->setLineWrapMode(QTextEdit::WidgetWidth);
    practice_->setAutoFillBackground(false);
    practice_->viewport()->setAutoFillBackground(false);
    practice_->setFixedHeight(340);
    practice_->document()->setDocumentMargin(12);
    styleDesignScrollBar(practice_->verticalScrollBar());
    buildPracticeDocument(*practice_->document(), effectiveAppearance(practice_));
    // Building moved the view's cursor to the end; the text starts at its top.
    practice_->moveCursor(QTextCursor::Start);
    QTextEdit* text = practice_;
    new DesignAppearanceWatcher(practice_,
                                [text](DesignAppearance appearance) { colourPracticeDocument(*text->document(), appearance); });

    auto* surface = new DesignSurface;
    pin(practice_, surface, 18);

    QLabel* heading = makeLabel(QStringLiteral("Get into the flow."), 32, QFont::Bold, DesignTokens::text(), true);
    QLabel* subtitle = makeLabel(QStringLiteral("Enable smoothing, then use this space to find your feel."), 15,
                                 QFont::Normal, DesignTokens::textMuted(), true);
    QLabel* footnote = makeLabel(QStringLiteral("Alt = original scrolling. Reverse direction to cancel the old movement."),
                                 12, QFont::Normal, DesignTokens::textMuted(), true);
    return page({heading, subtitle, surface, footnote}, 16);
}

} // namespace rovelin
