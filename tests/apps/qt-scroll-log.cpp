// A QScrollArea that logs, with CLOCK_MONOTONIC time in ms, every change of
// its vertical scroll bar and every paint of its content, so that the apps
// harness can see what a wheel did on screen.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

double clockMs(clockid_t id)
{
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void logLine(const char* kind, int value)
{
    std::printf("%.3f %s %d\n", clockMs(CLOCK_MONOTONIC), kind, value);
    std::fflush(stdout);
}

constexpr int rowPixels = 20;

// A tall page of rows; paints only the exposed rows.
class Page : public QWidget {
public:
    explicit Page(QScrollBar* bar) : bar_(bar) { setFixedSize(600, 400000); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        logLine("paint", bar_->value());
        QPainter painter(this);
        const QRect area = event->rect();
        for (int row = area.top() / rowPixels; row * rowPixels <= area.bottom(); ++row) {
            const QRect line(0, row * rowPixels, width(), rowPixels);
            painter.fillRect(line, row % 2 ? QColor(236, 236, 236) : QColor(255, 255, 255));
            painter.drawText(line.adjusted(8, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("row %1 of a long page").arg(row));
        }
    }

private:
    QScrollBar* bar_;
};

} // namespace

int main(int argc, char** argv)
{
    // Both clocks, so that WAYLAND_DEBUG's wall-clock stamps can be put on ours.
    std::printf("clocks %.3f %.3f\n", clockMs(CLOCK_MONOTONIC), clockMs(CLOCK_REALTIME));
    QApplication app(argc, argv);
    QScrollArea area;
    area.setWindowTitle(QStringLiteral("rovelin-qt-scroll-log"));
    QScrollBar* bar = area.verticalScrollBar();
    area.setWidget(new Page(bar));
    QObject::connect(bar, &QScrollBar::valueChanged, [](int value) { logLine("change", value); });
    area.resize(640, 440);
    area.show();
    QTimer::singleShot(0, [bar] { logLine("ready", bar->value()); });
    return app.exec();
}
