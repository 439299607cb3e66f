#pragma once

// Desktop entries (the freedesktop.org application files) as the exclusions
// page needs them: the identifier of a chosen file and the name to show for an
// identifier. Parsing and every decision are pure functions of plain data; the
// few functions at the end read the file system and hand their findings to them.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace rovelin::desktop {

// The keys of the [Desktop Entry] group that matter here.
struct DesktopEntry {
    QString type;
    QString name;
    // Name[locale] values, keyed by the locale exactly as written (de_DE, sr@latin).
    QHash<QString, QString> localizedNames;
    bool hidden = false;
};

// Parses the text of a desktop file. Nothing when the first group is not
// [Desktop Entry] or a line of that group is malformed. Values are unescaped.
std::optional<DesktopEntry> parseDesktopEntry(const QByteArray& text);

// An application that can be excluded: Type=Application with a non-empty Name,
// not marked Hidden (a hidden entry counts as deleted).
bool isApplicationEntry(const DesktopEntry& entry);

// A POSIX locale name (lang_COUNTRY.ENCODING@MODIFIER) in its parts; C and
// POSIX give an empty language.
struct LocaleName {
    QString language;
    QString country;
    QString modifier;
};
LocaleName parseLocale(const QString& locale);

// The locale of messages as the C library picks it: LC_ALL, LC_MESSAGES, LANG,
// the first that is set and not empty.
QString messagesLocale(const QString& lcAll, const QString& lcMessages, const QString& lang);

// Name for the locale: Name[ll_CC@mod], Name[ll_CC], Name[ll@mod], Name[ll], Name.
QString localizedName(const DesktopEntry& entry, const LocaleName& locale);

// The data directories in order of precedence: XDG_DATA_HOME (default
// ~/.local/share), then XDG_DATA_DIRS (default /usr/local/share:/usr/share).
// Relative entries are ignored, as the base-directory rules ask.
QStringList dataDirectories(const QString& home, const QString& xdgDataHome, const QString& xdgDataDirs);

// The desktop-entry id of an absolute, cleaned file path: the path relative
// to the first <data dir>/applications/ that holds it, with '/' turned into
// '-', less ".desktop"; for a file outside those folders, its file name less
// ".desktop". Empty when the name does not end in ".desktop" or nothing is left.
QString desktopEntryId(const QString& filePath, const QStringList& dataDirs);

// Paths relative to an applications folder where the entry with this id may
// lie: the id itself first, then the forms with some of its '-' taken as
// folder separators (only for ids with at most `maxSplitDashes` dashes).
QStringList entryPathCandidates(const QString& id, int maxSplitDashes = 6);

// --- Reading ---------------------------------------------------------------

// Reads and parses a desktop file; nothing when it cannot be read, is larger
// than `maxFileBytes` or does not parse.
inline constexpr qint64 maxFileBytes = 1 << 20;
std::optional<DesktopEntry> readDesktopEntry(const QString& path);

// The identifier to exclude for a chosen file: its desktop-entry id when the
// file is a valid application entry, else nothing.
std::optional<QString> applicationIdForFile(const QString& path, const QStringList& dataDirs);

// The first valid application entry with this id through the data dirs.
std::optional<DesktopEntry> findApplicationEntry(const QString& id, const QStringList& dataDirs);

// The name a row shows: the entry's localised Name, else the id itself.
QString displayName(const QString& id, const QStringList& dataDirs, const LocaleName& locale);

// The data dirs and locale of this process, from its environment.
QStringList environmentDataDirectories();
LocaleName environmentLocale();

} // namespace rovelin::desktop
