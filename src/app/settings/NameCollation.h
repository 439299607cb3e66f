#pragma once

// How application names are ordered and searched for the user: in the order
// of their language (case aside, digits as numbers: "aardvark" before
// "Zeta", "14" before "134", "Über" among the U), and found without their
// accents and case ("uber" finds "Über…").

#include <QCollator>
#include <QString>

#include <string>

namespace rovelin {

// For a POSIX locale ("de_CH.UTF-8"); C, POSIX or none sort as English does.
QCollator nameCollator(const std::string& posixLocale);

// The text with accents and other marks taken off and case folded, for
// matching a search against it.
QString foldedForSearch(const QString& text);

} // namespace rovelin
