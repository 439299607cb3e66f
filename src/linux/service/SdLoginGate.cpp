/*
 * Answers from sd-login which seat a user is active on, and owns the monitor whose descriptor
 * tells the loop to ask again.
 */
#include "SdLoginGate.h"

#include <systemd/sd-login.h>

#include <cstdlib>
#include <string_view>

namespace rovelin {

std::unique_ptr<SdLoginGate> SdLoginGate::open() {
    sd_login_monitor* monitor = nullptr;
    // Every category: seats, sessions, users.
    if (sd_login_monitor_new(nullptr, &monitor) < 0) return nullptr;
    return std::unique_ptr<SdLoginGate>(new SdLoginGate(monitor));
}

SdLoginGate::~SdLoginGate() { sd_login_monitor_unref(monitor_); }

std::optional<std::string> SdLoginGate::activeSeat(uid_t uid) {
    char** seats = nullptr;
    const int count = sd_get_seats(&seats);
    std::optional<std::string> found;
    // An error gives a negative count: the loop is skipped, and freeing the null list does
    // nothing.
    for (int i = 0; i < count; ++i) {
        char* session = nullptr;
        uid_t active = 0;
        // seat0 wins where one user is active on several seats.
        if ((!found || seats[i] == std::string_view("seat0")) && sd_seat_get_active(seats[i], &session, &active) >= 0 &&
            active == uid) {
            found = seats[i];
        }
        // sd-login hands over the session, each seat name and the list; `found` has its own copy
        // by now.
        std::free(session);
        std::free(seats[i]);
    }
    std::free(seats);
    return found;
}

int SdLoginGate::fd() const { return sd_login_monitor_get_fd(monitor_); }

void SdLoginGate::flush() { sd_login_monitor_flush(monitor_); }

// 0 counts inactive sessions too; an error is negative and reads as no seat.
bool SdLoginGate::hasSeatSession(uid_t uid) { return sd_uid_get_seats(uid, 0, nullptr) > 0; }

} // namespace rovelin
