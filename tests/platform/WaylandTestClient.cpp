// A window with a given Wayland app_id, for the foreign-toplevel tests:
//   rovelin-wayland-test-client <app_id>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace {
class Window final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::darkCyan); }
};
} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    // Qt's Wayland plugin gives this as the toplevel's app_id.
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    Window window;
    window.resize(320, 240);
    window.show();
    return app.exec();
}
