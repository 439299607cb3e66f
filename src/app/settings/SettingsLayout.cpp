#include "SettingsLayout.h"
#include "DesignTokens.h"

#include "DesignAppearance.h"
#include "DesignSliderCell.h"
#include "DesignSurface.h"
#include "SettingsWindowController.h"
#include "WrapAnywhereLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace rovelin {

namespace {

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

} // namespace

QString fixedDecimals(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (error != std::errc{}) return QString();
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(end - buffer.data()));
}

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
    // Its rows' buttons are the Tab stops, not the area.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFixedHeight(height);
    styleDesignScrollBar(scroll->verticalScrollBar());
    return scroll;
}

// Tells every widget of a subtree to resolve its colours again: bound label

void announceAppearance(QWidget* root) {
    QList<QWidget*> tree = root->findChildren<QWidget*>();
    tree.prepend(root);
    for (QWidget* widget : tree) {
        QEvent event(appearanceChangeEventType());
        QCoreApplication::sendEvent(widget, &event);
    }
}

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
    // Every view keeps its natural height: the window grows (or scrolls)
    // rather than squeezing a control.
    for (QWidget* view : views) {
        // A wrapping view takes the height its width gives it, which a fixed policy would ignore.
        view->setSizePolicy(view->sizePolicy().horizontalPolicy(),
                            view->hasHeightForWidth() ? QSizePolicy::Minimum : QSizePolicy::Fixed);
        stack->addWidget(view);
    }
    // The content sits at the top; spare height stays empty below it.
    stack->addStretch(1);
    return container;
}

QWidget* SettingsWindowController::separator() { return new SeparatorLine; }

QWidget* SettingsWindowController::sliderRow(const QString& title, QSlider* slider, QLabel* value) {
    QLabel* titleLabel = makeLabel(title, 16, QFont::Medium, DesignTokens::text(), true);
    titleLabel->setFixedWidth(designScaled(122));
    slider->setFixedHeight(28);
    // Digits of the system font are of equal width, so the value never jitters.
    value->setFont(designFont(15, QFont::Medium));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setFixedWidth(designScaled(48));
    return horizontalStack({titleLabel, slider, value}, 10, 1);
}

QString unbreakablePaths(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool inWord = i > 0 && i + 1 < text.size() && !text[i + 1].isSpace() && !text[i - 1].isSpace();
        if (c == QLatin1Char('-') && inWord) {
            out += QChar(0x2011); // non-breaking hyphen
        } else if (c == QLatin1Char('/') && i + 1 < text.size() && !text[i + 1].isSpace()) {
            out += c;
            out += QChar(0x2060); // word joiner: no break after the slash
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace rovelin
