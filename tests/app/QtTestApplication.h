#pragma once

#include <QApplication>
#include <QString>

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace rovelin::test {

// One QApplication for the whole test program (offscreen in CTest).
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "AppTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return created;
    }();
    return *app;
}

} // namespace rovelin::test

#include <QTest>
#include <QWidget>

namespace rovelin::test {

// Shows a window and waits until it is the active one, so keys reach it.
inline void showActiveWindow(QWidget& window) {
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
}

} // namespace rovelin::test
