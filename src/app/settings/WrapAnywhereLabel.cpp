#include "WrapAnywhereLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace rovelin {

namespace {

// Lays the text out at `width` and returns the height it takes.
double layOut(QTextLayout& layout, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// Line feeds of the text as QTextLayout wants them.
QString layoutText(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

WrapAnywhereLabel::WrapAnywhereLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrapAnywhereLabel::heightForWidth(int width) const {
    QTextLayout layout(layoutText(text()), font());
    const double height = layOut(layout, width);
    return static_cast<int>(std::ceil(std::max(height, QFontMetricsF(font()).height())));
}

QSize WrapAnywhereLabel::sizeHint() const {
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
    return {width, heightForWidth(width)};
}

QSize WrapAnywhereLabel::minimumSizeHint() const {
    // A few characters wide and one line high: the layout asks
    // heightForWidth for the height at the width it gives.
    return {QFontMetrics(font()).averageCharWidth() * 4, QFontMetrics(font()).height()};
}

void WrapAnywhereLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Box layouts inside a scroll area give rows their minimum height: keep
    // it at what the text needs at this width (width never follows height,
    // so this settles in one more pass).
    const int needed = heightForWidth(width());
    if (needed != minimumHeight()) setMinimumHeight(needed);
}

void WrapAnywhereLabel::paintEvent(QPaintEvent*) {
    QTextLayout layout(layoutText(text()), font());
    layOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace rovelin
