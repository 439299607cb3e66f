#pragma once

// Letting go of the input on the way out. Whatever way the process ends, the
// kernel closes its descriptors: a grab ends with its descriptor and a uinput
// device is destroyed with its own (releasing whatever it held), so even a
// crash or SIGKILL leaves the mice working. What this adds is doing it at the
// moment a termination signal arrives, from inside the signal handler, in
// the right order: every grab first, then every clone.

namespace rovelin {

// Every descriptor the backend grabbed or made a clone with is registered
// here while it lives; these are called by the backend only.
void registerGrabbedDevice(int fd);
void unregisterGrabbedDevice(int fd);
void registerCloneDevice(int fd);
void unregisterCloneDevice(int fd);

// Releases every grab and destroys every clone. Async-signal-safe: only
// ioctl and atomic loads; safe to call from any signal handler, and harmless
// twice. The backend's objects are left as they are, so call it only on the
// way out.
void releaseInputForExit() noexcept;

// Installs handlers for SIGINT, SIGTERM and SIGHUP that call
// releaseInputForExit() and then end the process by the same signal with its
// default action. For programs without an event loop of their own (a loop
// that quits cleanly on those signals does not need it). False when a handler
// could not be installed.
bool installExitReleaseHandlers();

} // namespace rovelin
