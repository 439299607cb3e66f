#pragma once

// The display cards' nodes (/dev/dri/cardN, not the render nodes, which
// refuse vblank requests), opened without ever holding DRM master, and what
// their connectors show. libdrm, no Qt.

#include "DisplayCards.h"

#include <memory>
#include <string>
#include <vector>

namespace rovelin {

// An open card node; closed on destruction.
class DrmCard {
public:
    // Read and write where the node allows it, else read only (enough for
    // vblank requests); non-blocking and close-on-exec. If the open made us
    // DRM master (no compositor holds it yet), master is dropped at once so
    // that a compositor started later still gets it. Nothing, with the
    // reason in `problem`, when the node cannot be opened.
    static std::shared_ptr<DrmCard> open(const std::string& path, std::string& problem);
    // A descriptor opened elsewhere, owned from now on (tests: a pipe).
    static std::shared_ptr<DrmCard> adopt(int fd);
    ~DrmCard();
    DrmCard(const DrmCard&) = delete;
    DrmCard& operator=(const DrmCard&) = delete;

    int fd() const { return fd_; }
    // Whether the open had made us master (and master was dropped).
    bool droppedMaster() const { return droppedMaster_; }

    // The connectors that show something, with their CRTCs' modes and EDIDs;
    // from the kernel's current state, without probing the outputs.
    std::vector<ConnectorFacts> connectors() const;

private:
    explicit DrmCard(int fd) : fd_(fd) {}
    int fd_;
    bool droppedMaster_ = false;
};

// The card nodes of a folder ("card0", ...), in number order.
std::vector<std::string> listCardNodes(const std::string& folder);

} // namespace rovelin
