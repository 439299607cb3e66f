#pragma once

// KWin's scripting service as far as Rovelin uses it: load a script by path
// and name, run it, unload it by name. Served on a private bus from a thread
// of its own, as KWin answers from a process of its own while Rovelin waits;
// the script itself is not run here (the harness runs it under node).

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QThread>

namespace rovelin::test {

class FakeKWinScript : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")
public:
    QStringList* calls = nullptr;
public slots:
    void run() { *calls << "run"; }
};

class FakeKWinScripting : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
public:
    // Plasma 6 serves the loaded script at /Scripting/Script<id>, Plasma 5 at /<id>.
    FakeKWinScripting(QDBusConnection bus, bool plasma6) : bus_(std::move(bus)), plasma6_(plasma6) {
        script_.calls = &calls;
        script_.setParent(this);
    }

    bool registerOn() {
        return bus_.registerService("org.kde.KWin") &&
               bus_.registerObject("/Scripting", this, QDBusConnection::ExportAllSlots);
    }

    // Read only while no call is under way.
    QStringList calls;
    bool refuse = false;

public slots:
    int loadScript(const QString& path, const QString& name) {
        calls << "loadScript " + name + " " + path;
        if (refuse) return -1;
        bus_.registerObject(plasma6_ ? "/Scripting/Script3" : "/3", &script_, QDBusConnection::ExportAllSlots);
        return 3;
    }
    bool unloadScript(const QString& name) {
        calls << "unloadScript " + name;
        return true;
    }

private:
    QDBusConnection bus_;
    bool plasma6_;
    FakeKWinScript script_;
};

// The fake on its own thread, for as long as this lives.
class FakeKWinThread {
public:
    FakeKWinThread(QDBusConnection bus, bool plasma6) : kwin(std::move(bus), plasma6) {
        kwin.moveToThread(&thread_);
        thread_.start();
    }
    ~FakeKWinThread() {
        thread_.quit();
        thread_.wait();
    }
    FakeKWinScripting kwin;

private:
    QThread thread_;
};

} // namespace rovelin::test
