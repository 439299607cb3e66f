#pragma once

// SIGTERM, SIGINT and SIGHUP end the program the same way as "Quit Rovelin":
// the handler only writes the signal number into a pipe, and the main loop
// reads it and calls the handler given here.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace rovelin {

class TerminationSignals final : public QObject {
public:
    // Installs the handlers; only one instance may exist at a time.
    explicit TerminationSignals(std::function<void(int signal)> handler);
    // Restores the default actions.
    ~TerminationSignals() override;

    bool isInstalled() const { return notifier_ != nullptr; }

private:
    void drain();

    std::function<void(int)> handler_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace rovelin
