/*
 * Keeps the settings in memory and mirrors them to a JSON file. The constructor fills stored_ from
 * the file; value() looks there first and then in the registered defaults, and load() and
 * loadChoices() turn the loose values into checked types. A setter changes stored_ at once and
 * queues one sync(), which writes the whole map through replaceFile() and reports the result to
 * the observer. When the file must not be overwritten, blocked_ is set and later saves report that
 * instead of writing.
 */
#include "SettingsStore.h"

#include <rovelin/ScrollPreset.h>
#include "SettingsFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace rovelin {

// Text is trimmed and parsed, so " 2.5 " gives 2.5. Unparsable text, lists and an absent value
// give 0, which the callers then clamp or read as false.
double storedDouble(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString: {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? parsed : 0.0;
    }
    default:
        return 0.0;
    }
}

// Text counts as true when it is true or yes in any letter case, or parses to a nonzero number:
// "Yes" and "1" are true, "no" and "0" false. NaN is false, although it compares unequal to 0.
bool storedBool(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes")) return true;
        const double number = storedDouble(value);
        return number != 0 && !std::isnan(number);
    }
    default: {
        const double number = storedDouble(value);
        return number != 0 && !std::isnan(number);
    }
    }
}

// All or nothing: one element that is not text rejects the whole list, and the callers here then
// use an empty one.
std::optional<QStringList> storedStringArray(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList strings;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QString) return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

double clampedSpeed(double speed) {
    // std::max and std::min would both hand NaN on, since each comparison with it is false.
    // Infinity needs no test and ends at the maximum.
    if (std::isnan(speed)) return minimumScrollSpeed;
    return std::min(std::max(speed, minimumScrollSpeed), maximumScrollSpeed);
}

double clampedSmoothing(double smoothing) {
    // Written so that NaN fails the test and becomes the minimum.
    if (!(smoothing >= minimumScrollSmoothing)) return minimumScrollSmoothing;
    return std::min(smoothing, maximumScrollSmoothing);
}

ScrollSettings settingsFromStored(const QVariant& speed, const QVariant& smoothing, const QVariant& reversed,
                                  const QVariant& excluded) {
    ScrollSettings settings;
    settings.speed = clampedSpeed(storedDouble(speed));
    settings.smoothing = clampedSmoothing(storedDouble(smoothing));
    settings.reversed = storedBool(reversed);
    for (const QString& id : storedStringArray(excluded).value_or(QStringList{})) {
        settings.excluded.insert(id.toStdString());
    }
    return settings;
}

QStringList sortedExclusions(const ExclusionSet& excluded) {
    // std::string compares bytes; UTF-8 byte order is code-point order.
    QStringList list;
    list.reserve(static_cast<qsizetype>(excluded.size()));
    for (const std::string& id : excluded) list.append(QString::fromStdString(id));
    return list;
}

namespace {
// Null becomes an invalid QVariant, which later reads as 0, false or no list.
QVariant fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // JSON has one kind of number; keep it a double even when written as 1.
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray()) list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    default:
        return {};
    }
}
} // namespace

// The map is touched only after the whole document has parsed and proved to be an object, so on
// false it is as it was. Keys the program does not know are taken in too, and so survive the next
// save.
bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(device.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJsonSettings(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(text) == text.size();
}

// Missing permission and a read-only file system give one answer, a full disk and an exhausted
// quota another; the rest, such as EIO, is writeFailed.
SaveProblem saveProblemFromError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return SaveProblem::notWritable;
    case ENOSPC:
    case EDQUOT:
        return SaveProblem::noSpace;
    default:
        return SaveProblem::writeFailed;
    }
}

QString SettingsStore::defaultPath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/rovelin/settings.json");
}

namespace {
QString errorText(int error) { return error ? QString::fromLocal8Bit(std::strerror(error)) : QString(); }
} // namespace

// The store is usable whatever the file holds: stored_ stays empty unless the contents parse, so
// lookups fall to the registered defaults. blocked_ marks the cases in which saving could destroy
// something that was not read.
SettingsStore::SettingsStore(const QString& path) : path_(path), writer_(std::make_unique<QObject>()) {
    const std::string file = QFile::encodeName(path).toStdString();
    const settingsfile::ReadResult read = settingsfile::readRegularFile(file);
    switch (read.kind) {
    case settingsfile::ReadResult::missing:
        break;
    case settingsfile::ReadResult::notRegular:
        blocked_ = SaveFailure{SaveProblem::notARegularFile, path, {}};
        break;
    case settingsfile::ReadResult::tooLarge:
        blocked_ = SaveFailure{SaveProblem::notReadable, path, QStringLiteral("larger than 1 MiB")};
        break;
    case settingsfile::ReadResult::failed:
        blocked_ = SaveFailure{SaveProblem::notReadable, path, errorText(read.error)};
        break;
    case settingsfile::ReadResult::read: {
        // An empty file is treated like a missing one; it would not parse, and there are no bytes
        // to keep.
        if (read.bytes.empty()) break;
        QByteArray bytes = QByteArray::fromStdString(read.bytes);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap map;
        if (readJsonSettings(buffer, map)) {
            stored_ = map;
            break;
        }
        // Unreadable contents load as defaults and the next save replaces
        // them: keep the bytes beside it first, or never replace it at all.
        const QString kept = path + QStringLiteral(".corrupt");
        // The original stays where it is until the next save; an earlier .corrupt copy is
        // replaced.
        const settingsfile::WriteResult copy =
            settingsfile::replaceFile(QFile::encodeName(kept).toStdString(), read.bytes);
        if (copy.kind != settingsfile::WriteResult::written) {
            blocked_ = SaveFailure{SaveProblem::notKeptAside, kept,
                                   copy.kind == settingsfile::WriteResult::notRegular
                                       ? QStringLiteral("something other than a file is in the way")
                                       : errorText(copy.error)};
        }
        break;
    }
    }
}

SettingsStore::~SettingsStore() {
    // Whoever listened may be half gone by now; nobody is shown anything at exit.
    observer_ = nullptr;
    // Writes what a still queued call would have written; destroying writer_ then discards that
    // call.
    sync();
}

void SettingsStore::registerDefaults(const QVariantMap& defaults) {
    // A later registration of the same key wins. These values are not put in stored_, so they do
    // not reach the file.
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), it.value());
}

QVariantMap SettingsStore::scrollDefaults() {
    // No entry for the exclusions: a key without any value loads as an empty set.
    return {{keys::speed, defaultScrollSpeed}, {keys::smoothing, defaultScrollSmoothing}, {keys::reversed, false}};
}

QVariant SettingsStore::value(const QString& key) const {
    // Presence decides, not validity: a stored null hides the registered default.
    if (const auto it = stored_.find(key); it != stored_.end()) return it.value();
    return registered_.value(key);
}

ScrollSettings SettingsStore::load() const {
    return settingsFromStored(value(keys::speed), value(keys::smoothing), value(keys::reversed),
                              value(keys::excluded));
}

SmoothingChoices choicesFromStored(const QVariant& smoothedAnyway, const QVariant& smoothWholeNotches) {
    SmoothingChoices choices;
    for (const QString& id : storedStringArray(smoothedAnyway).value_or(QStringList{})) {
        choices.smoothedAnyway.insert(id.toStdString());
    }
    choices.smoothWholeNotches = storedBool(smoothWholeNotches);
    return choices;
}

SmoothingChoices SettingsStore::loadChoices() const {
    return choicesFromStored(value(keys::smoothedAnyway), value(keys::smoothWholeNotches));
}

void SettingsStore::setDouble(const QString& key, double value) { set(key, value); }
void SettingsStore::setBool(const QString& key, bool value) { set(key, value); }
void SettingsStore::setStringArray(const QString& key, const QStringList& value) {
    // As a list of variants, so that one element stays a list.
    set(key, QVariantList(value.begin(), value.end()));
}

// Readers see the new value at once; only the write waits for the event loop. Ten calls in one
// pass change the map ten times and queue one write. writer_ is the context of the queued call, so
// that call cannot run once the store has destroyed it.
void SettingsStore::set(const QString& key, const QVariant& value) {
    stored_.insert(key, value);
    dirty_ = true;
    if (writeScheduled_) return;
    writeScheduled_ = true;
    // One write for all the changes of this pass (a slider drag makes many).
    QMetaObject::invokeMethod(
        writer_.get(),
        [this] {
            // Cleared first, so that a set() made by the observer during sync() queues a write of
            // its own.
            writeScheduled_ = false;
            sync();
        },
        Qt::QueuedConnection);
}

bool SettingsStore::sync() {
    if (!dirty_) return true;
    // Cleared before the attempt, so a change made from within report() is not lost. A failed
    // write is not repeated by itself: the next set() marks the store dirty, and the whole map is
    // written again.
    dirty_ = false;
    if (blocked_) {
        report(blocked_);
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeJsonSettings(buffer, stored_);
    const settingsfile::WriteResult written =
        settingsfile::replaceFile(QFile::encodeName(path_).toStdString(), bytes.toStdString());
    switch (written.kind) {
    case settingsfile::WriteResult::written:
        // An empty outcome tells the observer that saving works, for instance after an earlier
        // failure.
        report(std::nullopt);
        return true;
    case settingsfile::WriteResult::notRegular:
        // Something else took its place since the start: leave it be from now on.
        blocked_ = SaveFailure{SaveProblem::notARegularFile, path_, {}};
        report(blocked_);
        return false;
    case settingsfile::WriteResult::failed:
        report(SaveFailure{saveProblemFromError(written.error), path_, errorText(written.error)});
        return false;
    }
    return false;
}

void SettingsStore::setWriteObserver(std::function<void(const std::optional<SaveFailure>&)> observer) {
    observer_ = std::move(observer);
}

void SettingsStore::report(const std::optional<SaveFailure>& outcome) {
    if (observer_) observer_(outcome);
}

} // namespace rovelin
