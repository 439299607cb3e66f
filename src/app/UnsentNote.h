#pragma once

// What the running app could not tell the input service (its socket was
// full), kept in the app's private runtime folder so that `rovelin --check`,
// a process of its own, can say it. Written only when the count changes.

#include <QString>

#include <cstdint>
#include <optional>

namespace rovelin {

QString unsentNotePath(const QString& folder);
// Replaces the note atomically, readable by this user only; 0 removes it.
bool writeUnsentNote(const QString& folder, std::uint64_t count);
// The running app's count; nothing without a note, or when the app that
// wrote it is gone (its lock in `folder` is not held by a live process).
std::optional<std::uint64_t> readUnsentNote(const QString& folder);
// --check's line; empty for none.
QString unsentLine(std::uint64_t count);

} // namespace rovelin
