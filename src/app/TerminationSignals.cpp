/*
 * Turns termination signals into ordinary calls on the event loop. The signal handler writes one
 * byte to a pipe, the notifier wakes drain(), and drain() passes each number to the callback,
 * which may therefore do work a signal handler must not. The pipe's write end is shared through a
 * global, as a signal handler gets no context.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace rovelin {

namespace {
constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t signalPipe = -1;

extern "C" void writeSignal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to quit.
    [[maybe_unused]] const auto written = ::write(signalPipe, &byte, 1);
    errno = savedErrno;
}
} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> handler) : handler_(std::move(handler)) {
    int fds[2];
    // Non-blocking at both ends: a full pipe cannot hang the signal handler, and drain() stops
    // once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    signalPipe = writeEnd_;
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : handledSignals) sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Default actions come back before the pipe closes, so no later signal writes to a closed
    // descriptor.
    for (int signal : handledSignals) sigaction(signal, &action, nullptr);
    notifier_.reset();
    signalPipe = -1;
    ::close(readEnd_);
    ::close(writeEnd_);
}

void TerminationSignals::drain() {
    unsigned char buffer[16];
    for (;;) {
        const auto count = ::read(readEnd_, buffer, sizeof buffer);
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) {
            if (handler_) handler_(buffer[i]);
        }
    }
}

} // namespace rovelin
