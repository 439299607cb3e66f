#pragma once

#include <rovelin/Platform.h>

#include <memory>

class QObject;

namespace rovelin {

// Delayed actions on the Qt main loop. Make it on the main thread of a
// QCoreApplication; callAfter may be called from any thread.
class QtRunLoop final : public RunLoop {
public:
    QtRunLoop();
    // Actions still waiting are dropped.
    ~QtRunLoop() override;

    // Runs `action` on the main thread `seconds` from now (rounded up to the
    // millisecond; a negative or unknown delay is 0), with a precise timer.
    void callAfter(double seconds, std::function<void()> action) override;
    bool isMainThread() override;

private:
    std::unique_ptr<QObject> context_;
};

} // namespace rovelin
