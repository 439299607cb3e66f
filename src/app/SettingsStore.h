#pragma once

#include <rovelin/ScrollPreset.h>

// The user's persistent settings: four keys in a JSON file under the XDG
// config directory, in a JSON format of our own, so that a double stays a
// double, a boolean a boolean and a list of one string a list. The file is
// read and replaced by SettingsFile, never opened when it is not a regular
// file and never overwritten in place.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QIODevice;

namespace rovelin {

namespace keys {
inline const QString speed = QStringLiteral("speed");
inline const QString smoothing = QStringLiteral("smoothing");
inline const QString reversed = QStringLiteral("reversed");
inline const QString excluded = QStringLiteral("excluded");
// Applications that smooth the wheel themselves which the user chose to smooth.
inline const QString smoothedAnyway = QStringLiteral("smoothedAnyway");
// Smooth the wheel on a desktop that passes only whole notches to applications.
inline const QString smoothWholeNotches = QStringLiteral("smoothWholeNotches");
} // namespace keys

using ExclusionSet = std::set<std::string, std::less<>>;

// The settings as the program runs with them.
struct ScrollSettings {
    double speed = defaultScrollSpeed;
    double smoothing = defaultScrollSmoothing;
    bool reversed = false;
    ExclusionSet excluded;
    friend bool operator==(const ScrollSettings&, const ScrollSettings&) = default;
};

// What the user chose where smoothing would make scrolling worse; missing
// from files written before the keys existed: nothing chosen yet.
struct SmoothingChoices {
    ExclusionSet smoothedAnyway;
    bool smoothWholeNotches = false;
    friend bool operator==(const SmoothingChoices&, const SmoothingChoices&) = default;
};

// What the stored values load as.
SmoothingChoices choicesFromStored(const QVariant& smoothedAnyway, const QVariant& smoothWholeNotches);

// --- Deciding: pure functions of stored values -----------------------------

// A stored value read as a double: numbers as they are, booleans as 1 or 0, a
// string that is a number in full as that number; anything else (missing
// included) as 0.
double storedDouble(const QVariant& value);
// A stored value read as a boolean: booleans as they are, numbers as non-zero,
// the strings "true"/"yes" (any case) or a non-zero number as true.
bool storedBool(const QVariant& value);
// A stored list of strings, or nothing when the value is missing or anything
// else, including a single string or a list holding a non-string.
std::optional<QStringList> storedStringArray(const QVariant& value);

// Speed within 0.3 … 3.0; a value that is not a number becomes 0.3.
double clampedSpeed(double speed);
// Smoothing within 0 … 1; a value that is not at least 0 becomes 0.
double clampedSmoothing(double smoothing);

// What the stored values (registered defaults already applied) load as.
ScrollSettings settingsFromStored(const QVariant& speed, const QVariant& smoothing, const QVariant& reversed,
                                  const QVariant& excluded);

// The exclusion list as it is written: ascending by code point, case-sensitive.
QStringList sortedExclusions(const ExclusionSet& excluded);

// The JSON file format: a top-level object of keys to values. Reading fails
// (and the map then holds nothing) for anything that is not such an object;
// JSON numbers read as doubles.
bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map);
bool writeJsonSettings(QIODevice& device, const QSettings::SettingsMap& map);

// --- Reading and writing ---------------------------------------------------

// Why settings could not be saved. The first three are found when the file is
// read at start-up and hold for the rest of the run: the file is never
// replaced. The others come from a write and may clear at the next one.
enum class SaveProblem {
    notARegularFile,   // a FIFO, device or folder stands at the path
    notReadable,       // the file is there but cannot be read (or is too large)
    notKeptAside,      // unreadable contents, and the copy beside it failed
    notWritable,       // permission denied, read-only file or file system
    noSpace,           // the disk or the quota is full
    writeFailed,       // anything else
};

struct SaveFailure {
    SaveProblem problem = SaveProblem::writeFailed;
    QString path;   // the file concerned
    QString detail; // the system's words for the error; may be empty
};

// The problem an errno from writing the file stands for.
SaveProblem saveProblemFromError(int error);

class SettingsStore {
public:
    // $XDG_CONFIG_HOME/rovelin/settings.json (~/.config when unset).
    static QString defaultPath();

    // Reads the file: only a regular file, without ever blocking. A file whose
    // contents cannot be read is copied to PATH.corrupt first; when that copy
    // fails, or the path holds no regular file, or the file cannot be read at
    // all, the values live in memory only and the file is never replaced.
    explicit SettingsStore(const QString& path);
    // Writes pending changes.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Values a missing key reads as; "excluded" has none.
    void registerDefaults(const QVariantMap& defaults);
    static QVariantMap scrollDefaults();

    // The stored value, else the registered default, else an invalid value.
    QVariant value(const QString& key) const;
    ScrollSettings load() const;
    SmoothingChoices loadChoices() const;

    // Change the value at once and write the file on the next pass of the
    // event loop (changes in between are written together).
    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void setStringArray(const QString& key, const QStringList& value);

    QString path() const { return path_; }
    // Writes pending changes now; false when they could not be written (the
    // observer hears why). Nothing pending: true, and nothing is written.
    bool sync();

    // Hears the outcome of every write: nothing when it succeeded.
    void setWriteObserver(std::function<void(const std::optional<SaveFailure>&)> observer);
    // Why the file will not be replaced this run, when it will not.
    const std::optional<SaveFailure>& blocked() const { return blocked_; }

private:
    void set(const QString& key, const QVariant& value);
    void report(const std::optional<SaveFailure>& outcome);

    QString path_;
    QVariantMap stored_; // the file's keys, with this run's changes
    QVariantMap registered_;
    bool dirty_ = false;
    bool writeScheduled_ = false;
    std::optional<SaveFailure> blocked_;
    std::function<void(const std::optional<SaveFailure>&)> observer_;
    // Context of the deferred write: gone with the store, and the write with it.
    std::unique_ptr<QObject> writer_;
};

} // namespace rovelin
