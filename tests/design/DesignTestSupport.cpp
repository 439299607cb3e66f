/*
 * Gives the design tests a running QApplication and the helpers for checking painted widgets. The
 * application is created by a GoogleTest environment that registers itself during static
 * initialisation, so tests need no setup of their own. A typical check renders a widget into an
 * image, works out the expected colour by blending, and compares the two within a tolerance.
 */
#include <gtest/gtest.h>

#include "DesignTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace rovelin::test {

namespace {

// One QApplication for the whole test program, made before the first test.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The platform must be chosen before QApplication is constructed, which is when Qt reads
        // it. A value already set by the caller is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication keeps referring to argc and argv for its whole life, so they are static and
        // not locals that end with SetUp.
        static int argc = 1;
        static char name[] = "RovelinDesignTests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

// The variable exists to make the registration run before main; GoogleTest owns the environment
// and deletes it.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QImage renderOver(QWidget& widget, const QColor& background) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    // DrawChildren without DrawWindowBackground keeps the fill visible wherever the widget paints
    // nothing.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor blend(const QColor& under, const QColor& over, double alpha) {
    auto mix = [alpha](int u, int o) { return static_cast<int>(std::lround(u * (1.0 - alpha) + o * alpha)); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance) {
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance &&
        std::abs(actual.alpha() - expected.alpha()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "colour " << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                         << expected.name(QColor::HexArgb).toStdString();
}

// ASSERT_TRUE needs a void function and returns from this one only, so the calling test carries on
// after a failure.
void showActive(QWidget& window) {
    window.show();
    window.activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(&window);
#endif
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace rovelin::test
