/*
 * Turns desktop files into the ids and names of applications, and finds the file again from an id.
 * A chosen path goes through the reader, the parser and the check for an application before an id
 * is made from where the file lies. The way back expands the id into possible paths, tries them in
 * the data directories in order, and picks a name for the locale from the entry it finds. Failures
 * come back as an empty optional, which the name lookup replaces with the id itself. Nothing is
 * cached, so a lookup reads the disk anew.
 */
#include "DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcessEnvironment>

#include <algorithm>

namespace rovelin::desktop {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

// \s, \n, \t, \r and \\ as the format defines them; any other escape is kept.
QString unescape(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has no partner to read and is kept. Elsewhere both
        // characters are taken at once, which matters for \\n: the second backslash is used up by
        // the first, so the result is a backslash and the letter n, not a line feed.
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's': out.append(u' '); break;
        case u'n': out.append(u'\n'); break;
        case u't': out.append(u'\t'); break;
        case u'r': out.append(u'\r'); break;
        case u'\\': out.append(u'\\'); break;
        default:
            out.append(c);
            out.append(next);
        }
    }
    return out;
}

bool isKeyName(QStringView key) {
    if (key.isEmpty()) return false;
    for (QChar c : key) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
        if (!ok) return false;
    }
    return true;
}

} // namespace

std::optional<DesktopEntry> parseDesktopEntry(const QByteArray& text) {
    const QString all = QString::fromUtf8(text);
    // The lines are views into `all`, so that string must stay alive and unchanged until the loop
    // is done.
    const QList<QStringView> lines = QStringView(all).split(u'\n');

    DesktopEntry entry;
    bool inEntryGroup = false;
    bool sawGroup = false;
    bool sawType = false;
    bool sawName = false;
    for (QStringView line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;

        if (trimmed.startsWith(u'[')) {
            // An unclosed bracket fails the whole file, even in the header that would end the
            // entry group.
            if (!trimmed.endsWith(u']')) return std::nullopt;
            const QStringView group = trimmed.mid(1, trimmed.size() - 2);
            if (!sawGroup) {
                if (group != u"Desktop Entry") return std::nullopt;
                sawGroup = inEntryGroup = true;
                continue;
            }
            // Later groups (desktop actions and the like) are not needed.
            break;
        }
        // A key before any group is not a desktop entry.
        if (!inEntryGroup) return std::nullopt;

        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) return std::nullopt;
        QStringView key = line.left(equals).trimmed();
        // Trimmed while still escaped, so a space written as \s at either end survives:
        // "Name=\sFoo" gives " Foo".
        const QStringView value = line.mid(equals + 1).trimmed();

        QStringView locale;
        if (key.endsWith(u']')) {
            const qsizetype open = key.indexOf(u'[');
            if (open < 0) return std::nullopt;
            // For "Name[de_DE]" the size is 11 and `open` is 4, so 5 characters from index 5 give
            // "de_DE"; the key is then cut to "Name".
            locale = key.mid(open + 1, key.size() - open - 2);
            key = key.left(open);
            if (locale.isEmpty()) return std::nullopt;
        }
        // Checked for unused keys too, so one bad key name, or an empty one as in "=x", rejects
        // the whole file.
        if (!isKeyName(key)) return std::nullopt;

        // A repeated key keeps its first value.
        if (key == u"Name") {
            if (!locale.isEmpty()) {
                const QString localeKey = locale.toString();
                if (!entry.localizedNames.contains(localeKey)) entry.localizedNames.insert(localeKey, unescape(value));
            } else if (!sawName) {
                entry.name = unescape(value);
                // A flag rather than a test for empty text: a first "Name=" counts as the value,
                // and a later Name does not replace it.
                sawName = true;
            }
        } else if (key == u"Type" && locale.isEmpty() && !sawType) {
            entry.type = unescape(value);
            sawType = true;
        } else if (key == u"Hidden" && locale.isEmpty()) {
            entry.hidden = value == u"true";
        }
    }
    if (!sawGroup) return std::nullopt;
    return entry;
}

// Looks at the untranslated name: an entry that has just Name[de] is not accepted.
bool isApplicationEntry(const DesktopEntry& entry) {
    return entry.type == u"Application" && !entry.name.isEmpty() && !entry.hidden;
}

// Cuts from the right, so each step sees only what is left: "sr_RS.UTF-8@latin" gives the modifier
// "latin", loses ".UTF-8", then splits into the country "RS" and the language "sr".
LocaleName parseLocale(const QString& locale) {
    LocaleName out;
    QStringView rest(locale);
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        out.modifier = rest.mid(at + 1).toString();
        rest = rest.left(at);
    }
    const qsizetype dot = rest.indexOf(u'.');
    if (dot >= 0) rest = rest.left(dot);
    const qsizetype underscore = rest.indexOf(u'_');
    if (underscore >= 0) {
        out.country = rest.mid(underscore + 1).toString();
        rest = rest.left(underscore);
    }
    out.language = rest.toString();
    // Compared after the encoding is gone, so "C.UTF-8" is caught too. Country and modifier are
    // cleared along with the language.
    if (out.language == u"C" || out.language == u"POSIX") out = LocaleName{};
    return out;
}

QString messagesLocale(const QString& lcAll, const QString& lcMessages, const QString& lang) {
    for (const QString* value : {&lcAll, &lcMessages, &lang}) {
        if (!value->isEmpty()) return *value;
    }
    return {};
}

QString localizedName(const DesktopEntry& entry, const LocaleName& locale) {
    if (!locale.language.isEmpty()) {
        QStringList keys;
        const QString& ll = locale.language;
        const QString& cc = locale.country;
        const QString& mod = locale.modifier;
        if (!cc.isEmpty() && !mod.isEmpty()) keys << ll + u'_' + cc + u'@' + mod;
        if (!cc.isEmpty()) keys << ll + u'_' + cc;
        if (!mod.isEmpty()) keys << ll + u'@' + mod;
        keys << ll;
        for (const QString& key : keys) {
            const auto found = entry.localizedNames.constFind(key);
            // An empty translation is passed over like an absent one: with Name=Foo and an empty
            // Name[de], the locale de_AT tries "de_AT" and "de" and ends at "Foo".
            if (found != entry.localizedNames.constEnd() && !found->isEmpty()) return *found;
        }
    }
    return entry.name;
}

QStringList dataDirectories(const QString& home, const QString& xdgDataHome, const QString& xdgDataDirs) {
    QStringList dirs;
    const auto add = [&dirs](const QString& dir) {
        if (!QDir::isAbsolutePath(dir)) return;
        const QString cleaned = QDir::cleanPath(dir);
        // Compared in cleaned form, so "/usr/share/" and "/usr/share" count as one, which keeps
        // its earliest and so highest place.
        if (!dirs.contains(cleaned)) dirs << cleaned;
    };
    if (QDir::isAbsolutePath(xdgDataHome)) {
        add(xdgDataHome);
    } else if (QDir::isAbsolutePath(home)) {
        add(home + QStringLiteral("/.local/share"));
    }
    QStringList system;
    for (const QString& dir : xdgDataDirs.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir)) system << dir;
    }
    // Tested after the relative paths are dropped: a list of nothing but relative paths gets the
    // defaults, just like an empty one.
    if (system.isEmpty()) system = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : system) add(dir);
    return dirs;
}

// With /usr/share among the data dirs, /usr/share/applications/kde/foo.desktop gives "kde-foo".
// The match is on plain text, so a path with ".." or doubled slashes must be cleaned by the caller
// first.
QString desktopEntryId(const QString& filePath, const QStringList& dataDirs) {
    if (!filePath.endsWith(desktopSuffix)) return {};
    QString relative;
    for (const QString& dir : dataDirs) {
        const QString prefix = QDir::cleanPath(dir) + QStringLiteral("/applications/");
        if (filePath.startsWith(prefix)) {
            relative = filePath.mid(prefix.size());
            relative.replace(u'/', u'-');
            break;
        }
    }
    if (relative.isEmpty()) relative = filePath.mid(filePath.lastIndexOf(u'/') + 1);
    relative.chop(desktopSuffix.size());
    return relative;
}

// The '/' to '-' step of desktopEntryId loses which dashes were folders, so this lists the
// possible ways back. Each bit of `mask` stands for one dash: "a-b-c" gives a-b-c, then a/b-c (1),
// a-b/c (2) and a/b/c (3), each with the suffix.
QStringList entryPathCandidates(const QString& id, int maxSplitDashes) {
    QStringList out{id + desktopSuffix};
    if (id.isEmpty()) return out;
    QList<qsizetype> dashes;
    for (qsizetype i = 0; i < id.size(); ++i) {
        if (id[i] == u'-') dashes << i;
    }
    // The count doubles with each dash: six give 63 forms beside the plain one. Beyond the limit
    // only the plain form is tried. A limit passed in must stay below the bit width of `unsigned`,
    // or the shift below is undefined.
    if (dashes.isEmpty() || dashes.size() > maxSplitDashes) return out;
    const unsigned combinations = 1U << dashes.size();
    for (unsigned mask = 1; mask < combinations; ++mask) {
        QString path = id;
        for (qsizetype bit = 0; bit < dashes.size(); ++bit) {
            if (mask & (1U << bit)) path[dashes[bit]] = u'/';
        }
        // Every folder needs a name, and none may lead out of the folder.
        const QStringList parts = path.split(u'/');
        const bool plainFolders = std::none_of(parts.begin(), parts.end() - 1, [](const QString& part) {
            return part.isEmpty() || part == u"." || part == u"..";
        });
        // The check above stops before the last part, the file name. That one must only be
        // non-empty: "a-" split as "a/" would leave a file called just ".desktop".
        if (!plainFolders || parts.constLast().isEmpty()) continue;
        out << path + desktopSuffix;
    }
    return out;
}

std::optional<DesktopEntry> readDesktopEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte more than allowed tells an oversized file from one at the limit.
    const QByteArray text = file.read(maxFileBytes + 1);
    if (text.size() > maxFileBytes) return std::nullopt;
    // A read that fails leaves empty text, which the parser refuses because it finds no group.
    return parseDesktopEntry(text);
}

std::optional<QString> applicationIdForFile(const QString& path, const QStringList& dataDirs) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    const auto entry = readDesktopEntry(path);
    if (!entry || !isApplicationEntry(*entry)) return std::nullopt;
    // Made absolute and cleaned as desktopEntryId needs it, but links are not resolved: a linked
    // entry gets the id of the place where the link lies.
    const QString id = desktopEntryId(QDir::cleanPath(info.absoluteFilePath()), dataDirs);
    if (id.isEmpty()) return std::nullopt;
    return id;
}

std::optional<DesktopEntry> findApplicationEntry(const QString& id, const QStringList& dataDirs) {
    // Ids carry '-' where the path had '/', so one with a slash cannot come from desktopEntryId
    // and is not used to build a path.
    if (id.isEmpty() || id.contains(u'/')) return std::nullopt;
    const QStringList candidates = entryPathCandidates(id);
    // The directory outranks the spelling: all forms are tried in one data dir before the next, so
    // a nested match in the user's folder wins over a plain one in a system folder.
    for (const QString& dir : dataDirs) {
        for (const QString& relative : candidates) {
            const QString path = dir + QStringLiteral("/applications/") + relative;
            if (!QFileInfo(path).isFile()) continue;
            // The first file with the id shadows the later ones, valid or not.
            auto entry = readDesktopEntry(path);
            if (entry && isApplicationEntry(*entry)) return entry;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QString displayName(const QString& id, const QStringList& dataDirs, const LocaleName& locale) {
    const auto entry = findApplicationEntry(id, dataDirs);
    if (!entry) return id;
    return localizedName(*entry, locale);
}

QStringList environmentDataDirectories() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An unset variable reads as an empty string, so an unset XDG variable leads to the same
    // defaults as an empty one.
    return dataDirectories(env.value(QStringLiteral("HOME")), env.value(QStringLiteral("XDG_DATA_HOME")),
                           env.value(QStringLiteral("XDG_DATA_DIRS")));
}

LocaleName environmentLocale() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return parseLocale(messagesLocale(env.value(QStringLiteral("LC_ALL")), env.value(QStringLiteral("LC_MESSAGES")),
                                      env.value(QStringLiteral("LANG"))));
}

} // namespace rovelin::desktop
