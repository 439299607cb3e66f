/*
 * Opens card nodes and copies what libdrm reports about their connected outputs into plain
 * structs. DrmCard owns the descriptor, and connectors() walks the kernel's resources through it,
 * with helpers that find each output's CRTC, mode timings and EDID. Each libdrm object is freed
 * here once its values are copied, so the returned facts hold no pointer into it. A failed query
 * leaves a gap or an empty result instead of an error.
 */
#include "DrmCards.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

namespace rovelin {
namespace {

// Causes a user would see as the same share one text; other errors keep the system's own words.
std::string openProblem(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT:
    case ENODEV:
    case ENXIO: return "no such card";
    default: return std::strerror(error);
    }
}

ModeTimings timingsOf(const drmModeModeInfo& m) {
    // The kernel's whole-number refresh rate is not copied; modeRefreshHz works out the fraction
    // from these timings.
    ModeTimings t;
    t.clockKilohertz = m.clock;
    t.hdisplay = m.hdisplay;
    t.vdisplay = m.vdisplay;
    t.htotal = m.htotal;
    t.vtotal = m.vtotal;
    t.vscan = m.vscan;
    t.interlaced = (m.flags & DRM_MODE_FLAG_INTERLACE) != 0;
    t.doubleScan = (m.flags & DRM_MODE_FLAG_DBLSCAN) != 0;
    return t;
}

// A property of the connector by name, its value; 0 when it has none.
std::uint64_t propertyValue(int fd, const drmModeConnector& connector, const char* name) {
    // props and prop_values run in parallel, so the index of the matching name also finds its
    // value. Each lookup asks the kernel, and one that fails is skipped.
    for (int i = 0; i < connector.count_props; ++i) {
        drmModePropertyPtr property = drmModeGetProperty(fd, connector.props[i]);
        if (!property) continue;
        // Compared before the free, because the name lives inside the property.
        const bool found = std::strcmp(property->name, name) == 0;
        drmModeFreeProperty(property);
        if (found) return connector.prop_values[i];
    }
    return 0;
}

std::vector<std::uint8_t> edidOf(int fd, const drmModeConnector& connector) {
    // The property holds the id of a blob, not the bytes themselves; id 0 means no EDID is
    // attached.
    const std::uint64_t blobId = propertyValue(fd, connector, "EDID");
    if (blobId == 0) return {};
    drmModePropertyBlobPtr blob = drmModeGetPropertyBlob(fd, static_cast<std::uint32_t>(blobId));
    if (!blob) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(blob->data);
    std::vector<std::uint8_t> edid(bytes, bytes + blob->length);
    drmModeFreePropertyBlob(blob);
    return edid;
}

// The CRTC driving a connector: its encoder's, else (atomic drivers that
// leave the encoder unset) the connector's CRTC_ID property.
std::uint32_t crtcOf(int fd, const drmModeConnector& connector) {
    if (connector.encoder_id != 0) {
        if (drmModeEncoderPtr encoder = drmModeGetEncoder(fd, connector.encoder_id)) {
            const std::uint32_t crtc = encoder->crtc_id;
            drmModeFreeEncoder(encoder);
            // An encoder without a CRTC does not settle it: the property below is still asked, and
            // 0 from there means nothing drives the connector.
            if (crtc != 0) return crtc;
        }
    }
    return static_cast<std::uint32_t>(propertyValue(fd, connector, "CRTC_ID"));
}

} // namespace

std::shared_ptr<DrmCard> DrmCard::open(const std::string& path, std::string& problem) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Only a refusal of rights is worth a second try without write access. If that fails too,
    // errno below is from this second open.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = openProblem(errno);
        return nullptr;
    }
    // From here the card owns the descriptor and closes it when the last shared pointer goes.
    std::shared_ptr<DrmCard> card(new DrmCard(fd));
    // The first opener of a node with no master becomes master; holding it
    // would keep a compositor started later from starting.
    if (drmIsMaster(fd)) {
        drmDropMaster(fd);
        card->droppedMaster_ = true;
    }
    problem.clear();
    return card;
}

// Takes the descriptor as it is: master is neither checked nor dropped, so droppedMaster() stays
// false.
std::shared_ptr<DrmCard> DrmCard::adopt(int fd) { return std::shared_ptr<DrmCard>(new DrmCard(fd)); }

DrmCard::~DrmCard() { ::close(fd_); }

std::vector<ConnectorFacts> DrmCard::connectors() const {
    std::vector<ConnectorFacts> out;
    drmModeResPtr resources = drmModeGetResources(fd_);
    if (!resources) return out;
    for (int i = 0; i < resources->count_connectors; ++i) {
        drmModeConnectorPtr connector = drmModeGetConnectorCurrent(fd_, resources->connectors[i]);
        if (!connector) continue;
        // Disconnected outputs are left out, but a connected one that no CRTC drives is still
        // listed, with crtcId 0 and no mode.
        if (connector->connection == DRM_MODE_CONNECTED) {
            ConnectorFacts facts;
            facts.type = connector->connector_type;
            facts.typeId = connector->connector_type_id;
            facts.crtcId = crtcOf(fd_, *connector);
            if (facts.crtcId != 0) {
                if (drmModeCrtcPtr crtc = drmModeGetCrtc(fd_, facts.crtcId)) {
                    // Without this check an idle CRTC's meaningless timings would pass for a mode.
                    if (crtc->mode_valid) facts.mode = timingsOf(crtc->mode);
                    drmModeFreeCrtc(crtc);
                }
            }
            facts.edid = edidOf(fd_, *connector);
            out.push_back(std::move(facts));
        }
        drmModeFreeConnector(connector);
    }
    drmModeFreeResources(resources);
    return out;
}

std::vector<std::string> listCardNodes(const std::string& folder) {
    std::vector<std::string> entries;
    // A folder that cannot be opened gives an empty list, the same as one without cards.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) entries.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return cardNodeNames(entries);
}

} // namespace rovelin
