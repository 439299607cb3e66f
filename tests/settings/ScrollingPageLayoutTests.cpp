// The Scrolling page at its natural size whatever the setup card says: every
// control keeps its size hint and none overlaps another, for short, long and
// very long setup texts in both looks. ctest runs this table again at the
// scales 1.5 and 2 (QT_SCALE_FACTOR).

#include "SettingsTestSupport.h"

#include "ApplicationPicker.h"
#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignSwitch.h"
#include "PresetControl.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLayout>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QSlider>

#include <gtest/gtest.h>

#include <cstdlib>

namespace rovelin::test {
namespace {

struct SetupText {
    const char* name;
    const char* summary;
};

const SetupText setupTexts[] = {
    {"Short", "Allow Rovelin to control scrolling."},
    {"Long",
     "Rovelin's input service is not installed, so Rovelin cannot take over your mouse wheel. Install Rovelin's "
     "package, or follow the steps in Setup Help."},
    {"VeryLong",
     "Rovelin's input service is installed but cannot create its virtual mouse because /dev/uinput is missing and "
     "rovelin-inputd has no access to it, so nothing reaches your mouse wheel. Load the uinput module, reinstall the "
     "udev rule of rovelin-inputd, restart the service, and then turn smoothing on again in this window. Setup Help "
     "has the commands, one a line, with a Copy button."},
};

struct LayoutCase {
    SetupText text;
    DesignAppearance look;
};

std::vector<LayoutCase> layoutCases() {
    std::vector<LayoutCase> cases;
    for (const SetupText& text : setupTexts) {
        for (DesignAppearance look : {DesignAppearance::light, DesignAppearance::dark}) cases.push_back({text, look});
    }
    return cases;
}

// The page's controls: what a user reads or operates. A preset bar counts as
// one control (its buttons are its own affair).
std::vector<QWidget*> controlsOf(QWidget* page) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(page)) continue;
        if (widget->parentWidget() && qobject_cast<PresetControl*>(widget->parentWidget())) continue;
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QSlider*>(widget) || qobject_cast<DesignSwitch*>(widget) ||
            qobject_cast<DesignButton*>(widget) || qobject_cast<PresetControl*>(widget)) {
            controls.push_back(widget);
        }
    }
    return controls;
}

QString describe(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty()) return label->text();
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    return QString::fromLatin1(widget->metaObject()->className());
}

QRect inWindow(const QWidget* widget, const QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Each control at least as tall as its text needs and as wide as its minimum,
// a single-line text uncut; no two controls overlap.
void expectWholeAndApart(const std::vector<QWidget*>& controls, const QWidget* window) {
    for (QWidget* control : controls) {
        SCOPED_TRACE(describe(control).toStdString());
        const int natural = control->hasHeightForWidth() ? control->heightForWidth(control->width())
                                                         : control->sizeHint().height();
        EXPECT_GE(control->height(), natural) << "squeezed";
        EXPECT_GE(control->width(), control->minimumSizeHint().width()) << "narrowed";
        if (const auto* label = qobject_cast<QLabel*>(control); label && !label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << "cut";
        }
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i])) continue;
            EXPECT_FALSE(inWindow(controls[i], window).intersects(inWindow(controls[j], window)))
                << describe(controls[i]).toStdString() << " overlaps " << describe(controls[j]).toStdString();
        }
    }
}

class ScrollingPageLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ScrollingPageLayout, EveryControlKeepsItsSizeAndNoneOverlaps) {
    const LayoutCase& c = GetParam();
    FakeCoordinator coordinator;
    coordinator.advice.summary = QString::fromUtf8(c.text.summary);
    const QString look = c.look == DesignAppearance::dark ? QStringLiteral("--preview-dark") : QStringLiteral("--preview-light");
    auto controller = makeController(coordinator, {QStringLiteral("rovelin"), look});
    QWidget* window = controller->window();
    window->show();
    QApplication::processEvents();
    // The scale under test is the one the window is drawn at.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty()) {
        EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), scale.toDouble());
    }
    EXPECT_EQ(effectiveAppearance(window), c.look);
    ASSERT_TRUE(controller->permissionDetail()->text().startsWith(QString::fromUtf8(c.text.summary).left(20)));

    QWidget* page = controller->pages()[0];
    const std::vector<QWidget*> controls = controlsOf(page);
    ASSERT_GE(controls.size(), 12u);
    expectWholeAndApart(controls, window);
    for (QWidget* control : controls) {
        SCOPED_TRACE(describe(control).toStdString());
        // Inside the window's content, not cut off at its bottom.
        EXPECT_LE(inWindow(control, controller->windowBackground()).bottom(), controller->windowBackground()->height());
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ScrollingPageLayout, ::testing::ValuesIn(layoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& row) {
                             return std::string(row.param.text.name) +
                                    (row.param.look == DesignAppearance::dark ? "Dark" : "Light");
                         });

} // namespace
} // namespace rovelin::test


namespace rovelin::test {
namespace {

TEST(BypassHint, SaysAltOnlyWhereAltBypasses) {
    for (const bool bypass : {true, false}) {
        SCOPED_TRACE(bypass ? "modifiers read" : "no modifier readable");
        FakeCoordinator coordinator;
        coordinator.bypass = bypass;
        auto controller = makeController(coordinator);
        controller->refresh();
        ASSERT_NE(controller->bypassHint(), nullptr);
        EXPECT_EQ(controller->bypassHint()->text().contains("Hold Alt"), bypass);
        ASSERT_NE(controller->playgroundFootnote(), nullptr);
        EXPECT_EQ(controller->playgroundFootnote()->text().startsWith("Alt"), bypass);
        if (!bypass) {
            EXPECT_TRUE(controller->bypassHint()->text().contains("does not bypass"));
        }
    }
}

TEST(SliderAccessibility, ScreenReadersHearTheValuesAsShown) {
    FakeCoordinator coordinator;
    auto controller = makeController(coordinator);
    struct Row {
        double speed;
        double smoothing;
        const char* speedText;
        const char* smoothText;
    };
    const Row rows[] = {{1.0, 0.45, "1.0×", "45%"}, {0.3, 0.0, "0.3×", "0%"}, {3.0, 1.0, "3.0×", "100%"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.speedText);
        coordinator.engine().stream().speed = row.speed;
        coordinator.engine().stream().smoothing = row.smoothing;
        controller->synchronizeControls();
        QAccessibleInterface* speed = QAccessible::queryAccessibleInterface(controller->speedSlider());
        QAccessibleInterface* smooth = QAccessible::queryAccessibleInterface(controller->smoothSlider());
        ASSERT_NE(speed, nullptr);
        ASSERT_NE(smooth, nullptr);
        EXPECT_EQ(speed->text(QAccessible::Value), QString::fromUtf8(row.speedText));
        EXPECT_EQ(smooth->text(QAccessible::Value), QString::fromUtf8(row.smoothText));
        ASSERT_NE(speed->valueInterface(), nullptr);
        EXPECT_NEAR(speed->valueInterface()->currentValue().toDouble(), row.speed, 1e-9);
        EXPECT_NEAR(smooth->valueInterface()->currentValue().toDouble(), row.smoothing * 100, 1e-9);
    }
    QAccessibleInterface* smooth = QAccessible::queryAccessibleInterface(controller->smoothSlider());
    EXPECT_DOUBLE_EQ(smooth->valueInterface()->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(smooth->valueInterface()->maximumValue().toDouble(), 100);
    EXPECT_DOUBLE_EQ(smooth->valueInterface()->minimumStepSize().toDouble(), 5);
    QAccessibleInterface* speed = QAccessible::queryAccessibleInterface(controller->speedSlider());
    EXPECT_DOUBLE_EQ(speed->valueInterface()->minimumValue().toDouble(), 0.3);
    EXPECT_DOUBLE_EQ(speed->valueInterface()->maximumValue().toDouble(), 3.0);
    speed->valueInterface()->setCurrentValue(1.5);
    EXPECT_EQ(controller->speedValue()->text(), "1.5×") << "set through the reader, applied as by a drag";
}

} // namespace
} // namespace rovelin::test

namespace rovelin::test {
namespace {

// The Tab stops of the window from its first, once round.
std::vector<QWidget*> tabStops(QWidget* window) {
    std::vector<QWidget*> stops;
    QWidget* start = window;
    for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled() && w->window() == window) {
            stops.push_back(w);
        }
    }
    return stops;
}

// Every stop has a size; rows top to bottom, each row left to right
// (stops of one row share their top within 2 points).
void expectReadingOrder(QWidget* window, const std::vector<QWidget*>& stops) {
    ASSERT_FALSE(stops.empty());
    QPoint previous(-1, -1);
    for (QWidget* stop : stops) {
        SCOPED_TRACE(stop->metaObject()->className());
        EXPECT_FALSE(stop->size().isEmpty());
        const QPoint at = stop->mapTo(window, QPoint(0, 0));
        EXPECT_GE(at.y(), previous.y() - 2) << "out of reading order";
        if (std::abs(at.y() - previous.y()) <= 2) {
            EXPECT_GT(at.x(), previous.x()) << "right to left in a row";
        }
        previous = at;
    }
}

TEST(FocusChain, EveryPagesTabStopsAreVisibleControlsInReadingOrder) {
    FakeCoordinator coordinator;
    coordinator.engine().excluded = {"com.example.A", "com.example.B"};
    auto controller = makeController(coordinator);
    controller->window()->show();
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        controller->select(page);
        QApplication::processEvents();
        QWidget* window = controller->window();
        const std::vector<QWidget*> stops = tabStops(window);
        ASSERT_FALSE(stops.empty());
        for (QWidget* stop : stops) {
            SCOPED_TRACE(stop->metaObject()->className());
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(stop), nullptr) << "no invisible stop on a scroll area";
        }
        expectReadingOrder(window, stops);
    }
}

TEST(FocusChain, ThePickersTabStopsAreInReadingOrder) {
    application();
    QWidget parent;
    auto* picker = new ApplicationPicker(&parent);
    picker->setRows({{"org.example.A", "Alpha", QString(), false}, {"org.example.B", "Beta", QString(), false}});
    // Something typed makes a row current, so Exclude is a stop too.
    picker->searchField()->setText("a");
    picker->show();
    QApplication::processEvents();
    const std::vector<QWidget*> stops = tabStops(picker);
    const std::vector<QWidget*> expected{picker->searchField(), picker->list(), picker->fileButton(),
                                         picker->cancelButton(), picker->excludeButton()};
    EXPECT_EQ(stops, expected);
    expectReadingOrder(picker, stops);
}

} // namespace
} // namespace rovelin::test

namespace rovelin::test {
namespace {

// The desktop's font at 11, 14 and 18 pt: the text grows, every control keeps
// its size, none overlaps another, no single-line text is cut, and the
// window still fits a 1366 × 768 screen's width (its height scrolls).
TEST(DesktopFontSizes, TheWindowGrowsWithTheDesktopsText) {
    const QFont desktop = QApplication::font();
    double lastBody = 0;
    for (const int points : {11, 14, 18}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        QFont font = desktop;
        font.setPointSize(points);
        QApplication::setFont(font);
        {
            FakeCoordinator coordinator;
            coordinator.advice.summary = QString::fromUtf8(setupTexts[1].summary);
            auto controller = makeController(coordinator);
            QWidget* window = controller->window();
            window->show();
            QApplication::processEvents();

            const double body = QFontInfo(controller->permissionDetail()->font()).pixelSize();
            EXPECT_GT(body, lastBody) << "the text follows the desktop's size";
            lastBody = body;
            EXPECT_LE(window->width(), 1366);

            // The Scrolling page holds every kind of control.
            expectWholeAndApart(controlsOf(controller->pages()[0]), window);
            // The header: the name above the page tabs, apart.
            const PresetControl* tabs = controller->navigation();
            for (const QLabel* label : window->findChildren<QLabel*>()) {
                if (label->text() != QLatin1String("Rovelin")) continue;
                EXPECT_FALSE(inWindow(label, window).intersects(inWindow(tabs, window))) << "the name on the tabs";
                EXPECT_LT(inWindow(tabs, window).bottom(), inWindow(controller->pages()[0], window).top() + 1);
            }
            // The page tabs' titles are whole.
            for (const QWidget* segment : controller->window()->findChildren<DesignButton*>()) {
                if (!segment->isVisible()) continue;
                EXPECT_GE(segment->width(), segment->sizeHint().width() - 1) << describe(segment).toStdString();
            }
        }
    }
    QApplication::setFont(desktop);
}

} // namespace
} // namespace rovelin::test

namespace rovelin::test {
namespace {

// On a screen shorter than the window (a small one at scale 2) the window
// scrolls, and its scroll bar's width does not squeeze what wraps below it.
TEST(ShortScreen, TheScrollingWindowSqueezesNothing) {
    // Texts of every length, so that one wraps to a line more in the width
    // the scroll bar leaves.
    const QString longest = QString::fromUtf8(setupTexts[2].summary);
    for (qsizetype length = 40; length <= longest.size(); length += 6) {
        const QString text = longest.left(length);
        SCOPED_TRACE(text.toStdString());
        FakeCoordinator coordinator;
        coordinator.advice.summary = text;
        auto controller = makeController(coordinator, {}, QRect(0, 0, 640, 512));
        QWidget* window = controller->window();
        window->show();
        QApplication::processEvents();
        ASSERT_LE(window->height(), 512);
        expectWholeAndApart(controlsOf(controller->pages()[0]), window);
    }
}

} // namespace
} // namespace rovelin::test
