#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace rovelin {

// Where the permissions help page may be, best first: beside the executable
// (the build tree), in ../share/rovelin of the executable (an installation),
// then rovelin/ in each XDG data directory.
QStringList permissionsPageCandidates(const QString& applicationDir, const QStringList& dataDirs);

// The first candidate that exists, as a file URL; an empty URL when none does.
QUrl firstExistingPage(const QStringList& candidates, const std::function<bool(const QString&)>& exists);

// The page for this process.
QUrl permissionsPage();

} // namespace rovelin
